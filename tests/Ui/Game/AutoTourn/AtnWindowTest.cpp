/*
 * Drives the tournament window through a fixture and checks the pairing function apart from it. A
 * typical run serves tournaments, opens the window, moves from the list page to the view by a
 * button click or a direct message, serves parties, and compares what the frames then hold. Order
 * matters: the record of poll requests is emptied by reading it, and an instance choice, the view
 * mode and the collapse flags outlive a closed window, so later steps in a case build on earlier
 * ones. Texts are compared in coded form, except for the window title, which is resolved to real
 * text.
 */
#include "AtnTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Support/FilesIdle.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlGroupHeader.h"

namespace AtnWindowTest_cpp {

namespace {

// The coded name an entry shows outside state 0 (a party without number or tag).
std::string AtnNamed(const std::string& name) {
    // The inner part is the bare name as state 0 shows it, and text 64873 wraps it: "Al" gives
    // "[64873|[8|Al]]".
    return "[64873|[8|" + name + "]]";
}

}  // namespace

// The pairing of an instance's parties, without the window: mutual opponents in pairs with
// alternating bands, the rest alone at the end.
TEST(AtnPartyPlaceTest, PairsMutualOpponentsAndLeavesTheRestAlone) {
    // Defaults describe a party that can be paired (status 1, active), so each row below spells
    // out just what departs from that. The opponent is an index into the same vector, and a
    // negative one means none.
    auto party = [](int32_t opponent, uint32_t status = 1, bool active = true) {
        AtnParty p{};
        p.name = u"";
        p.tag = u"";
        p.opponent = opponent;
        p.status = status;
        p.active = active;
        return p;
    };
    struct Case {
        const char* what;
        std::vector<AtnParty> parties;
        uint32_t group;
        bool pairs;
        // Positions 0 and 1 are the two sides of a pair in the first band, 2 and 3 those in the
        // second, and 4 marks a party that stands alone. The third pair of the first row wraps
        // round to 0 and 1 again.
        std::vector<std::pair<uint32_t, uint32_t>> placed;  // {index, position}
    };
    // The filter for group 1 also breaks pairs: with parties 0 and 1 naming each other but 1
    // inactive, 1 is dropped and 0 is left alone at position 4, whereas group 2 gives the same two
    // positions 0 and 1.
    const std::vector<Case> cases = {
        {"two mutual pairs and a third: bands 0, 2, 0",
         {party(1), party(0), party(3), party(2), party(5), party(4)}, 2, true,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 1}}},
        {"both of status 5 stay unpaired", {party(1, 5), party(0, 5)}, 2, true, {{0, 4}, {1, 4}}},
        {"one of status 5 is paired", {party(1, 5), party(0, 1)}, 2, true, {{0, 0}, {1, 1}}},
        {"a one-sided opponent goes alone at the end",
         {party(2), party(2), party(1)}, 2, true, {{1, 0}, {2, 1}, {0, 4}}},
        {"an opponent outside the instance, the party itself, or none: alone",
         {party(7), party(1), party(-1), party(-5)}, 2, true, {{0, 4}, {1, 4}, {2, 4}, {3, 4}}},
        {"group 1 leaves out parties without the active flag",
         {party(1), party(0, 1, false), party(-1)}, 1, true, {{0, 4}, {2, 4}}},
        {"group 2 keeps them", {party(1), party(0, 1, false)}, 2, true, {{0, 0}, {1, 1}}},
        {"a plain group lists in index order", {party(1), party(0, 1, false), party(-1)}, 1, false, {{0, 4}, {2, 4}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const AtnPlacement& p : AtnPartyPlace(c.parties, c.group, c.pairs))
            got.emplace_back(p.index, p.position);
        // The order of the result counts as well as its content. In the one-sided row, parties 1
        // and 2 name each other and come first, and party 0 follows them despite its lower index.
        EXPECT_EQ(got, c.placed) << c.what;
    }
}

TEST_F(AtnWindowTest, WithoutTournamentsTheListIsEmptyAndTheStatusButtonStaysDisabledWhileOpen) {
    UiTestTextUseStringFiles();  // the title's text from the interface's own strings
    uintptr_t open = 0;
    FrameBroadcast(UI_MSG_AUTO_TOURN_IS_OPEN, nullptr, &open);
    EXPECT_EQ(open, 0u);
    ASSERT_TRUE(Open(4242));
    // Agent 4242 does not exist: the title is text 63120, not a name.
    for (int i = 0; i < 4 && !*FrameGetTitle(Window()); ++i) {
        // The title stays empty until its string has been loaded, so each round waits for the
        // files and then lets the text system advance. The loop ends at the first non-empty title
        // or after four rounds, and a title still empty then fails the comparison below.
        WaitFilesIdle(1);
        TextUpdate(300);
    }
    EXPECT_EQ(std::u16string(FrameGetTitle(Window())), u"Tournaments");
    EXPECT_TRUE(FrameIsShown(Page()));
    EXPECT_FALSE(FrameIsShown(View()));
    EXPECT_TRUE(Listed().empty());
    // With nothing listed there is nothing to view, so the button that leads to the view is
    // disabled; one listed tournament is enough to enable it, as the next case shows.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(Page(), ATN_PAGE_CHILD_VIEW)));
    FrameBroadcast(UI_MSG_AUTO_TOURN_IS_OPEN, nullptr, &open);
    EXPECT_EQ(open, 1u) << "the mission status display keeps its tournament button disabled";
    Close();
    // Cleared first because the broadcast reports through this variable: if nobody answers once
    // the window is gone, the 1 from the previous query would still be there.
    open = 0;
    FrameBroadcast(UI_MSG_AUTO_TOURN_IS_OPEN, nullptr, &open);
    EXPECT_EQ(open, 0u);
}

TEST_F(AtnWindowTest, ListSortsByStartThenIdKeepsItsItemsOnRefillAndMarksParticipation) {
    // 35203 and 35201 start together (same elapsed), 35202 later; 0 is left out.
    ServeTourns({{35203, 0, 2, 3, 1, 2, 600}, {35201, 1, 2, 3, 1, 2, 600}, {35202, 0, 2, 3, 1, 2, 60}},
                {{35202, 1}});
    ASSERT_TRUE(Open());
    // The last served number is the elapsed time, so the largest started first: the two with 600
    // precede the one with 60, and the tie is settled by the lower id, 35201 before 35203.
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{35201, 35203, 35202}));
    EXPECT_EQ(Selected(), 35201u) << "a first fill selects the first tournament";
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(Page(), ATN_PAGE_CHILD_VIEW)));
    // Participation is read from whether the item has a mark child at all, not from whether such a
    // child is shown.
    auto marked = [&](uint32_t id) {
        return FrameGetChild(CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(id)), ATN_ITEM_CHILD_MARK) != 0;
    };
    EXPECT_TRUE(marked(35202));
    EXPECT_FALSE(marked(35201));

    // A refill keeps the items still there (and the selection), deletes the vanished one.
    CtlSendMsgArg(List(), CTL_FRAMELIST_MSG_SET_SELECTION, 35203);
    // The frame id is kept to tell a reused item from a rebuilt one: an item deleted and created
    // again could list the same tournament under another frame.
    const FrameId kept = CtlFrameListGetItemFrameId(List(), 35203);
    // No registrations are passed this time, which is why 35202 loses its mark although it stays
    // listed. 35204, with 30 elapsed, is the latest start and goes last.
    ServeTourns({{35203, 0, 2, 3, 1, 2, 600}, {35202, 0, 2, 3, 1, 2, 60}, {35204, 0, 2, 3, 1, 2, 30}});
    Tick();
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{35203, 35202, 35204}));
    EXPECT_EQ(CtlFrameListGetItemFrameId(List(), 35203), kept);
    EXPECT_EQ(Selected(), 35203u);
    EXPECT_FALSE(marked(35202)) << "the registration went with the batch";

    // No tournaments at all: the list empties.
    ServeTourns({});
    EXPECT_TRUE(Listed().empty());
}

TEST_F(AtnWindowTest, ViewingPollsEveryFiveSecondsAndRemembersTheInstanceWithItsFallback) {
    ServeTourns({{35210, 0, 2, 3, 1, 3, 600}}, {{35210, 2}});
    ASSERT_TRUE(Open());
    // Reading empties the record, so this discards whatever opening the window asked for and the
    // next read holds just what the click caused. Entries read "tournament/instance".
    Requests();
    CtlSendMsgNone(FrameGetChild(Page(), ATN_PAGE_CHILD_VIEW), CTL_BTN_MSG_CLICK);
    EXPECT_TRUE(FrameIsShown(View()));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"35210/2"})) << "the player's instance first";
    // 4000 and then 1000 more make up the five-second interval, so the check between them catches
    // a poll that comes too early.
    Wait(4000);
    EXPECT_TRUE(Requests().empty());
    Wait(1000);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"35210/2"}));
    Wait(5000);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"35210/2"}));

    // Choosing instance 3 remembers it across closing and opening.
    FrameNotifyMsg choose{};
    const FrameId chooser = FrameGetChild(View(), ATN_VIEW_CHILD_INSTANCE);
    EXPECT_EQ(CtlSendMsgGetInData(chooser, CTL_DROPLIST_MSG_GET_COUNT), 3u);
    // The list counts from 0 and instances from 1, so index 2 stands for instance 3. The selection
    // is set first and the parent is then notified by hand, which is what makes the view send its
    // request at once.
    CtlSendMsgArg(chooser, CTL_DROPLIST_MSG_SET_SELECTION, 2);
    FrameNotifyParent(chooser, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(uintptr_t{2}), nullptr);
    (void)choose;
    EXPECT_EQ(Requests(), (std::vector<std::string>{"35210/3"}));
    EXPECT_EQ(AtnContextGetInstance(35210), 3u);
    Close();
    ASSERT_TRUE(Open());
    CtlSendMsgNone(FrameGetChild(Page(), ATN_PAGE_CHILD_VIEW), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"35210/3"}));

    // The count shrinks below the remembered instance: the player's instance, else 1.
    Close();
    Wait(3000);
    // The sixth number is the instance count, now 2. The remembered 3 no longer fits, so the view
    // falls back to instance 2, where the player is registered.
    ServeTourns({{35210, 0, 2, 3, 1, 2, 600}}, {{35210, 2}});
    ASSERT_TRUE(Open());
    CtlSendMsgNone(FrameGetChild(Page(), ATN_PAGE_CHILD_VIEW), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"35210/2"}));
    Close();
    Wait(3000);
    // 9 lies beyond the two instances served next, and no registration comes with them, so both
    // the remembered and the player's instance are ruled out and 1 remains.
    AtnContextSetInstance(35210, 9);
    ServeTourns({{35210, 0, 2, 3, 1, 2, 600}});
    ASSERT_TRUE(Open());
    CtlSendMsgNone(FrameGetChild(Page(), ATN_PAGE_CHILD_VIEW), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"35210/1"}));

    // The tournament leaves the table: back to the list.
    ServeTourns({});
    Tick();
    EXPECT_TRUE(FrameIsShown(Page()));
    EXPECT_FALSE(FrameIsShown(View()));
}

TEST_F(AtnWindowTest, PartiesAreGroupedByStateInPairsOrAsAPlainList) {
    // State 2 (running): group 1 in pairs (active parties), then group 2 plainly.
    ServeTourns({{35220, 0, 2, 3, 1, 1, 600}});
    ASSERT_TRUE(Open());
    // The message carries the tournament id in its data pointer and skips the list page, so there
    // is no page to go back to. That also decides what happens when the tournament vanishes: this
    // window closes, while one that came from the list returns to it.
    FrameSendMsg(Window(), ATN_MSG_OPEN_TOURNAMENT, reinterpret_cast<void*>(uintptr_t{35220}), nullptr);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(View(), ATN_VIEW_CHILD_BACK))) << "opened directly";
    EXPECT_TRUE(FrameIsShown(FrameGetChild(View(), ATN_VIEW_CHILD_MODE)));
    const FrameId empty = FrameGetChild(PartyList(), ATN_PARTIES_CHILD_EMPTY);
    EXPECT_TRUE(FrameIsShown(empty));
    EXPECT_EQ(Coded(CtlViewGetPage(empty)), "[61759]");

    // The second number is the opponent's index. Al (0) and Cy (2) name each other and lead group
    // 1, then Bo and Ed follow alone. Di is inactive, so group 1 omits him and Ed loses his
    // partner; group 2 keeps all five in index order.
    ServeParties(35220, 1, {{u"Al", 2, 1}, {u"Bo", -1, 1}, {u"Cy", 0, 1}, {u"Di", 4, 1, 0}, {u"Ed", 3, 1}});
    EXPECT_EQ(Groups(), (std::vector<std::string>{
                            "group 1: " + AtnNamed("Al") + " " + AtnNamed("Cy") + " " + AtnNamed("Bo") + " " +
                                AtnNamed("Ed"),
                            "group 2: " + AtnNamed("Al") + " " + AtnNamed("Bo") + " " + AtnNamed("Cy") + " " +
                                AtnNamed("Di") + " " + AtnNamed("Ed"),
                        }));
    EXPECT_TRUE(FrameIsShown(CtlViewGetHeader(FrameGetChild(PartyList(), ATN_PARTIES_CHILD_VIEW))));

    // View mode 1: stored, and group 1 listed plainly.
    FrameNotifyParent(FrameGetChild(View(), ATN_VIEW_CHILD_MODE), UI_DROP_MENU_NOTIFY_CHOSEN,
                      reinterpret_cast<void*>(uintptr_t{ATN_VIEW_MODE_LIST}), nullptr);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 1u);
    // Di is still absent: the view mode changes the order within group 1, not which parties belong
    // to it.
    EXPECT_EQ(Groups().front(), "group 1: " + AtnNamed("Al") + " " + AtnNamed("Bo") + " " + AtnNamed("Cy") + " " +
                                    AtnNamed("Ed"));

    // The server removes the tournament: a window opened on it closes.
    ServeTourns({});
    Tick();
    EXPECT_FALSE(Window());
}

TEST_F(AtnWindowTest, WithoutStateOnlyNamesShowInOneGroupWithoutHeaderOrModeChooser) {
    // Period 1: state 0.
    ServeTourns({{35230, 1, 1, 3, 1, 2, 600}});
    ASSERT_TRUE(Open());
    CtlSendMsgNone(FrameGetChild(Page(), ATN_PAGE_CHILD_VIEW), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Coded(CtlViewGetPage(FrameGetChild(PartyList(), ATN_PARTIES_CHILD_EMPTY))), "[61758]");
    EXPECT_FALSE(FrameIsShown(FrameGetChild(View(), ATN_VIEW_CHILD_MODE)));
    ServeParties(35230, 1, {{u"Al", 1, 1}, {u"Bo", 0, 1}});
    // Al and Bo name each other as opponents, yet they appear under the single group 0 with bare
    // names, without the 64873 wrapping used in other states.
    EXPECT_EQ(Groups(), (std::vector<std::string>{"group 0: [8|Al] [8|Bo]"}));
    const FrameId view = FrameGetChild(PartyList(), ATN_PARTIES_CHILD_VIEW);
    EXPECT_FALSE(FrameIsShown(CtlViewGetHeader(view)));
    const FrameId category = CtlFrameListGetItemFrameId(CtlViewGetPage(view), 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(category, ATN_CATEGORY_CHILD_HEADER)));
    const FrameId entry = FrameGetRelative(FrameGetChild(category, ATN_CATEGORY_CHILD_ENTRIES),
                                           FRAME_RELATION_CHILD_FIRST, 0);
    // Walks the child codes from rating to status as one unbroken range, so a child whose code is
    // placed between the two must also be hidden in state 0.
    for (int32_t code = ATN_ENTRY_CHILD_RATING; code <= ATN_ENTRY_CHILD_STATUS; ++code)
        EXPECT_FALSE(FrameIsShown(FrameGetChild(entry, code))) << code;
}

TEST_F(AtnWindowTest, TheViewModeAndCollapsedGroupsAreStoredAndShapeTheNextOpening) {
    ServeTourns({{35240, 0, 2, 3, 1, 1, 600}});
    ASSERT_TRUE(Open());
    CtlSendMsgNone(FrameGetChild(Page(), ATN_PAGE_CHILD_VIEW), CTL_BTN_MSG_CLICK);
    ServeParties(35240, 1, {{u"Al", 2, 1}, {u"Bo", -1, 1}, {u"Cy", 0, 1}});
    const std::string paired = "group 1: " + AtnNamed("Al") + " " + AtnNamed("Cy") + " " + AtnNamed("Bo");
    ASSERT_EQ(Groups().front(), paired);

    // Looks the frame up afresh on each call, since the window is closed and reopened below and a
    // stored id would belong to the old one.
    auto category = [&](int32_t group) {
        return CtlFrameListGetItemFrameId(CtlViewGetPage(FrameGetChild(PartyList(), ATN_PARTIES_CHILD_VIEW)), group);
    };
    FrameNotifyParent(FrameGetChild(View(), ATN_VIEW_CHILD_MODE), UI_DROP_MENU_NOTIFY_CHOSEN,
                      reinterpret_cast<void*>(uintptr_t{ATN_VIEW_MODE_LIST}), nullptr);
    // The notification's data is the new open state: null closes the group and 1, sent further
    // down, opens it. The stored flag is the reverse, 1 for collapsed.
    FrameNotifyParent(FrameGetChild(category(2), ATN_CATEGORY_CHILD_HEADER), UI_GROUP_HEADER_NOTIFY_TOGGLED, nullptr,
                      nullptr);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT), ATN_VIEW_MODE_LIST);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_AUTO_TOURN_COLLAPSE_2), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_AUTO_TOURN_COLLAPSE_1), 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(category(2), ATN_CATEGORY_CHILD_ENTRIES)));

    // A new window reads both back: group 1 plainly, group 2 closed; opening it clears the flag.
    Close();
    ASSERT_TRUE(Open());
    CtlSendMsgNone(FrameGetChild(Page(), ATN_PAGE_CHILD_VIEW), CTL_BTN_MSG_CLICK);
    // No parties are served after reopening, so the new window fills from those received earlier;
    // Bo now stands before Cy because the stored list mode replaces the pairing.
    EXPECT_EQ(Groups().front(), "group 1: " + AtnNamed("Al") + " " + AtnNamed("Bo") + " " + AtnNamed("Cy"));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(category(1), ATN_CATEGORY_CHILD_ENTRIES)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(category(2), ATN_CATEGORY_CHILD_ENTRIES)));
    FrameNotifyParent(FrameGetChild(category(2), ATN_CATEGORY_CHILD_HEADER), UI_GROUP_HEADER_NOTIFY_TOGGLED,
                      reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_AUTO_TOURN_COLLAPSE_2), 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(category(2), ATN_CATEGORY_CHILD_ENTRIES)));
}

}  // namespace AtnWindowTest_cpp
