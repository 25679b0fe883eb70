// The character selection screen under a recording parent: the account's characters as
// cards, the buttons, play, delete, sorting and the account's refresh, with the game-client
// layer's account data set directly and its requests and preferences recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrDev.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcTrans.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Char/UiChSelectList.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/UiCardSelect.h"
#include "UiChFake.h"
#include "UiTest.h"

namespace UiChSelectTest_cpp {

namespace {

std::vector<std::string> s_journal;
// The stored custom order, two characters to a unit with the low byte first. A byte is a slot
// number counted from 1, and 0 stands for no character.
std::u16string s_slotOrder;
int32_t s_sortOrder = 0;

// Keeps the low byte of each unit, which is enough for the plain ASCII names used here. Null and
// empty text both give "", so a cleared selection reads "selected " with nothing after it.
std::string UiChSelectNarrow(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; p && *p; ++p)
        out.push_back(static_cast<char>(*p));
    return out;
}

// A dialog the test stands in for: it tells the screen the player confirmed with its name.
uintptr_t ConfirmingDialogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Only creation is journalled, with the child code the screen gave the dialog: "dialog 20" for
    // renaming, "dialog 15" for deleting.
    if (hdr->msgId == FRAME_MSG_CREATE)
        s_journal.push_back("dialog " + std::to_string(FrameGetChildCode(hdr->frameId)));
    return FrameCallBaseProc(hdr, data, result);
}

// The entries are matched to the fields by position, so their order must follow the struct. The
// lambdas capture nothing, which is why the state they work on lives in the statics above.
const UiChSelectOps kUiChSelectOps = {
    [](const char16_t* name) { s_journal.push_back("play " + UiChSelectNarrow(name)); },
    [](const char16_t* name) { s_journal.push_back("delete " + UiChSelectNarrow(name)); },
    [](uint32_t kind) { s_journal.push_back("cancel " + std::to_string(kind)); },
    [] { s_journal.push_back("promotion bits"); },
    [] { return s_slotOrder.c_str(); },
    [](const char16_t* order) {
        // Copies up to the first zero unit. A unit with only one zero byte, such as 0x0002, does
        // not end the order, so an odd number of characters is stored whole.
        s_slotOrder = order;
        std::string bytes = "slot order";
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (char16_t unit : s_slotOrder) {
            // Low byte, then high byte: the unit 0x0201 is written as "1 2", the first character
            // in slot 0 and the second in slot 1.
            bytes += ' ';
            bytes += std::to_string(unit & 0xFF);
            bytes += ' ';
            bytes += std::to_string(unit >> 8);
        }
        s_journal.push_back(bytes);
    },
    [] { return s_sortOrder; },
    [](int32_t mode) {
        s_sortOrder = mode;
        s_journal.push_back("sort order " + std::to_string(mode));
    },
    ConfirmingDialogProc,
    ConfirmingDialogProc,
    ConfirmingDialogProc,
};

// The scene's side: every notification of the screen as a line.
uintptr_t UiChSelectSceneProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Other messages keep the frame's normal behaviour; only what a child reports upward is of
    // interest.
    if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY)
        return FrameCallBaseProc(hdr, data, result);
    const auto& n = *static_cast<const FrameNotifyMsg*>(data);
    std::string line;
    switch (n.notifyId) {
    case CHSELECT_NOTIFY_PREPARE_MODEL: {
        const auto* prepare = static_cast<const UiChSelectPrepare*>(n.data);
        // A card for a free slot comes without an entry and is written "card -".
        line = "card " + (prepare->entry ? UiChSelectNarrow(prepare->entry->name) : std::string("-"));
        break;
    }
    case CHSELECT_NOTIFY_SELECTED: line = "selected " + UiChSelectNarrow(static_cast<const char16_t*>(n.data)); break;
    case CHSELECT_NOTIFY_LIST_CLEARED: line = "cleared"; break;
    // The data word is the slot number itself, not a pointer to it.
    case CHSELECT_NOTIFY_CREATE: line = "create " + std::to_string(reinterpret_cast<uintptr_t>(n.data)); break;
    case CHSELECT_NOTIFY_DELETED: line = "deleted " + UiChSelectNarrow(static_cast<const char16_t*>(n.data)); break;
    case CHSELECT_NOTIFY_PLAY: {
        const auto& play = *static_cast<const UiChSelectPlay*>(n.data);
        // This line carries a status and so differs from the op's plain "play Ann": the op's is
        // the request to the server, this one the finished record handed up. One id byte suffices,
        // as AddCharacter fills only the first.
        line = "play " + UiChSelectNarrow(play.name) + " status " + std::to_string(play.statusOverride) + " id " +
               std::to_string(play.characterId[0]) + " summary " + std::to_string(play.summaryBytes);
        break;
    }
    default: return 0;  // the frame system's own
    }
    s_journal.push_back(line);
    return 0;
}

class UiChSelectTest : public UiFrameTest {
protected:
    // The ops and an empty account must be in place before a screen is made. The statics outlive a
    // test, so they are cleared here too. Sorting starts by name, whatever the order of adding.
    void SetUp() override {
        UiFrameTest::SetUp();
        UiChFakeStart();
        UiChSelectSetOps(&kUiChSelectOps);
        GcAcctReset();
        s_journal.clear();
        s_slotOrder.clear();
        s_sortOrder = CHSELECT_SORT_NAME;
    }
    // The scene goes first, while the ops, the account and the fakes that its screen works with
    // are still there. A test that destroyed the scene itself must have set m_scene to 0.
    void TearDown() override {
        if (m_scene)
            FrameDestroy(m_scene);
        FrGamepadReset();
        GcAcctReset();
        UiChSelectSetOps(nullptr);
        UiChFakeStop();
        UiFrameTest::TearDown();
    }

    // Call before Open, or the screen will not have the character when it builds its cards. Ids
    // count from 1 in order of adding, so the fourth character gets id 4.
    static void AddCharacter(const char16_t* name, uint32_t playStatus = 0, uint32_t pvp = 0) {
        GcCharacterEntry e{};
        StrCopy(e.name, name, GC_CHAR_NAME_CHARS);
        e.id[0] = static_cast<uint8_t>(GcAcct().characters.size() + 1);
        e.value = playStatus;
        // The summary is all zero except for the word the PvP sort compares. Packed it takes 37
        // bytes, the size the play lines end with.
        uint32_t words[CHAR_SUMMARY_WORDS] = {};
        words[CHAR_SUMMARY_PVP] = pvp;
        TArray<uint8_t> packed;
        CharSummaryPack(words, &packed);
        std::memcpy(e.summary, packed.Ptr(), packed.Count());
        e.summaryBytes = packed.Count();
        GcAcct().characters.push_back(e);
    }
    // Replaces both features at once, with the count in the upper 16 bits of each word. The slots
    // come on top of the two an account has anyway: 8 here makes 10 cards.
    static void SetFeatures(uint32_t slots, uint32_t renames) {
        GcAcct().features = {CHSELECT_FEATURE_SLOTS | slots << 16, CHSELECT_FEATURE_PAID_RENAMES | renames << 16};
    }
    // The account, the stored orders and the gamepad state have to be set before this call,
    // because building the screen already reads them and fills the journal.
    void Open() {
        m_scene = Make(UiChSelectSceneProc, nullptr, 0, {0, 0}, {640, 480});
        m_screen = FrameCreate(m_scene, FRAME_STYLE_FILL_PARENT, 1, UiChSelectProc, nullptr, u"ChSelect");
        Tick();
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_screen, code); }
    // Empties the journal as it returns it, so the next call sees only what happened in between.
    std::vector<std::string> Take() { return std::exchange(s_journal, {}); }
    // The message points into words and gives its size in bytes. The vector is this call's own
    // copy and lives until the broadcast returns.
    void Event(uint32_t msgId, std::vector<uint32_t> words) {
        FrameEventMessageMsg msg{0, msgId, static_cast<uint32_t>(4 * words.size()), words.data()};
        FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
    }
    // Speaks to the screen in the child's name, without any input to the control itself.
    void ChildSays(int32_t code, uint32_t notifyId, void* data = nullptr) {
        FrameNotifyParent(Child(code), notifyId, data, nullptr);
    }
    void Click(int32_t code) { ChildSays(code, 7); }
    // Reads the coded text, not the decoded one, so no string file is needed. In "[41843|3|2]" the
    // text id is followed by the slots, 3, and the characters, 2.
    std::string SlotCount() {
        TArray<char16_t> coded;
        FrameSendMsg(Child(CHSELECT_CHILD_SLOT_COUNT), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return UiTestCoded(coded.Ptr());
    }
    bool Enabled(int32_t code) const { return FrameIsEnabled(Child(code)); }
    // Counts free slots as well: two characters and one free slot give 3.
    uint32_t Cards() {
        std::vector<UiCardSelectCard> cards;
        return UiCardSelectGetCards(FrameGetChild(Child(CHSELECT_CHILD_SELECTOR), CHSELECTOR_CHILD_CAROUSEL), &cards);
    }

    FrameId m_scene = 0, m_screen = 0;
};

using Lines = std::vector<std::string>;

TEST_F(UiChSelectTest, TheCardsFollowTheListAndANewSlotEnablesCreation) {
    // No bought slot: the two characters fill the two basic ones, which is what keeps creation
    // disabled below.
    SetFeatures(0, 0);
    AddCharacter(u"Bo");
    AddCharacter(u"Ann");
    GcAcct().loginValueC = 0;
    FrameGamepadEnable();
    Open();
    // Bo was added first, but the name order puts Ann's card ahead. The rebuild ends with an empty
    // selection.
    EXPECT_EQ(Take(), (Lines{"promotion bits", "cleared", "card Ann", "card Bo", "selected "}));
    EXPECT_TRUE(FrameFromId(m_screen)->gamepad.modal);  // gamepad navigation stays on the screen
    EXPECT_EQ(SlotCount(), "[41843|2|2]");
    EXPECT_EQ(Cards(), 2u);
    EXPECT_FALSE(Enabled(CHSELECT_CHILD_CREATE));
    EXPECT_FALSE(Enabled(CHSELECT_CHILD_CREATE_NO_CHAR));
    // Paid renames all used: renaming stays off and unseen.
    EXPECT_FALSE(Enabled(CHSELECT_CHILD_RENAME));
    EXPECT_EQ(FrameGetOpacity(Child(CHSELECT_CHILD_RENAME)), 0.0f);
    // A slot and a rename bought later.
    SetFeatures(1, 1);
    // The screen takes up the changed features on this event, not when they are written.
    Event(GC_EVENT_RIGHTS_UPDATED, {0});
    // There is no "cleared": the two existing cards stay and only the new slot's card is
    // announced.
    EXPECT_EQ(Take(), (Lines{"card -"}));
    EXPECT_EQ(Cards(), 3u);
    EXPECT_EQ(SlotCount(), "[41843|3|2]");
    EXPECT_TRUE(Enabled(CHSELECT_CHILD_CREATE_NO_CHAR));
    EXPECT_EQ(FrameGetOpacity(Child(CHSELECT_CHILD_RENAME)), 1.0f);
    // Create and play each exist as two buttons, one for a selected character and one for none.
    // Selecting Bo swaps the pair, which the checks below follow.
    FrameSendMsg(m_screen, CHSELECT_MSG_SELECT, const_cast<char16_t*>(u"Bo"), nullptr);
    EXPECT_TRUE(Enabled(CHSELECT_CHILD_CREATE));
    EXPECT_TRUE(Enabled(CHSELECT_CHILD_RENAME));
    EXPECT_TRUE(Enabled(CHSELECT_CHILD_DELETE));
    EXPECT_TRUE(FrameIsShown(Child(CHSELECT_CHILD_PLAY)));
    EXPECT_FALSE(FrameIsShown(Child(CHSELECT_CHILD_PLAY_NO_CHAR)));
    // The odd start value shows whether the message was answered at all; the same trick serves the
    // other queries here.
    uint32_t slot = 0xDEAD;
    FrameSendMsg(m_screen, CHSELECT_MSG_GET_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, 0u);  // the selection message leaves the slot to the selector's notification
}

TEST_F(UiChSelectTest, AnAccountWithoutCharactersGoesStraightToCreation) {
    Open();
    const Lines lines = Take();
    // Guards back(), which must not be called on an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "create 0");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "card -"), 2);  // the two free slots
}

TEST_F(UiChSelectTest, PlaySendsARequestOnlyWhenItMustAndHandsThePlayRecordUp) {
    // Two bought slots and the two basic ones hold the four characters.
    SetFeatures(2, 0);
    AddCharacter(u"Ann");
    AddCharacter(u"Bo", CHSELECT_PLAY_STATUS_RENAME);
    AddCharacter(u"Cy", 7);
    AddCharacter(u"Dee");
    // Makes Ann the character the account is already on, so that playing her needs no request.
    StrCopy(GcAcct().characterName, u"Ann", GC_CHAR_NAME_CHARS);
    Open();
    Take();
    // The status list's second item enters the game as status 3.
    FrameSendMsg(Child(CHSELECT_CHILD_STATUS), CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{1}),
                 nullptr);
    struct Case {
        const char16_t* name;
        Lines lines;
        int32_t child;  // the child the play opens, 0 none
    };
    // Four ways a play can go. Ann's record goes straight up, Bo's status asks for a new name
    // first, Cy's status 7 opens the error child without a journal line, and Dee needs a request
    // and a wait.
    const Case cases[] = {
        {u"Ann", {"play Ann status 3 id 1 summary 37"}, 0},  // the current character: no request
        {u"Bo", {"dialog 20"}, CHSELECT_CHILD_RENAME_DIALOG},
        {u"Cy", {}, CHSELECT_CHILD_ERROR},
        {u"Dee", {"play Dee"}, CHSELECT_CHILD_PLAY_WAIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(UiChSelectNarrow(c.name));
        FrameSendMsg(m_screen, CHSELECT_MSG_SELECT_AND_PLAY, const_cast<char16_t*>(c.name), nullptr);
        EXPECT_EQ(Take(), c.lines);
        if (c.child) {
            EXPECT_NE(Child(c.child), 0u);
            // The opened child is removed by hand so that the next case starts without one.
            FrameDestroy(Child(c.child));
        }
        // A play that waits leaves the screen disabled until its answer comes. These cases send no
        // answer, so the screen is enabled here for the next one.
        FrameEnable(m_screen, 1);
    }
    // The request is answered: cancelled first, then played.
    FrameSendMsg(m_screen, CHSELECT_MSG_SELECT_AND_PLAY, const_cast<char16_t*>(u"Dee"), nullptr);
    EXPECT_FALSE(FrameIsEnabled(m_screen));
    // The wait child's notification 8 asks for the cancel, kind 17. The screen stays in its
    // waiting state until the event below answers the request.
    ChildSays(CHSELECT_CHILD_PLAY_WAIT, 8);
    // The first word is the result. With 1 the wait ends and no play record goes up; with 0,
    // further down, the record follows.
    Event(GC_EVENT_CHARACTER_PLAY, {1, 0});
    EXPECT_EQ(Take(), (Lines{"play Dee", "cancel 17"}));
    EXPECT_TRUE(FrameIsEnabled(m_screen));
    EXPECT_EQ(Child(CHSELECT_CHILD_PLAY_WAIT), 0u);
    FrameSendMsg(m_screen, CHSELECT_MSG_SELECT_AND_PLAY, const_cast<char16_t*>(u"Dee"), nullptr);
    Event(GC_EVENT_CHARACTER_PLAY, {0, 0});
    // The status chosen in the list still applies after the cancelled try, and Dee, added fourth,
    // has id 4.
    EXPECT_EQ(Take(), (Lines{"play Dee", "play Dee status 3 id 4 summary 37"}));
    // A result nobody waits for (the sign-in's own play) changes nothing.
    Event(GC_EVENT_CHARACTER_PLAY, {0, 0});
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(UiChSelectTest, PlayForANameThatLeftTheListRebuildsIt) {
    AddCharacter(u"Ann");
    Open();
    FrameSendMsg(m_screen, CHSELECT_MSG_SELECT, const_cast<char16_t*>(u"Ann"), nullptr);
    // Emptied without an event, so the screen still has Ann selected when play is clicked.
    GcAcct().characters.clear();
    Take();
    Click(CHSELECT_CHILD_PLAY);
    const Lines lines = Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "cleared"), 1);
    // The prefix covers both kinds of play line, the op's request and the scene's record.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("play", 0) == 0; }),
              0);
}

TEST_F(UiChSelectTest, DeletingKeepsTheOtherSlotsAndTheLastOneLeadsToCreation) {
    SetFeatures(1, 0);
    AddCharacter(u"Ann");
    AddCharacter(u"Bo");
    AddCharacter(u"Cy");
    s_sortOrder = CHSELECT_SORT_CUSTOM;
    // The bytes are taken in list order: 3 puts Ann in slot 2, 1 puts Bo in slot 0, 2 puts Cy in
    // slot 1, and the last 0 fills the unit.
    s_slotOrder = {char16_t(0x0103), char16_t(0x0002)};  // Ann 2, Bo 0, Cy 1
    Open();
    Take();
    FrameSendMsg(m_screen, CHSELECT_MSG_SELECT, const_cast<char16_t*>(u"Ann"), nullptr);
    Click(CHSELECT_CHILD_DELETE);
    // The notification takes a pointer to writable data, so the name is held in a string and not
    // passed as a literal.
    std::u16string name = u"Ann";
    ChildSays(CHSELECT_CHILD_DELETE_DIALOG, 7, name.data());
    EXPECT_EQ(Take(), (Lines{"dialog 15", "delete Ann"}));
    ChildSays(CHSELECT_CHILD_DELETE_WAIT, 8);
    EXPECT_EQ(Take(), (Lines{"cancel 12"}));
    // The entry stays in the vector and only its state marks it as gone. The positions of Bo, 1,
    // and Cy, 2, therefore hold for the rest of the test.
    GcAcct().characters[0].state = 3600;  // gone from the list
    // The deletion went through although a cancel was asked for; the result in the event decides,
    // not the cancel.
    Event(GC_EVENT_CHARACTER_DELETED, {0, 0});
    // Bo and Cy keep slots 0 and 1; Ann's slot stays an empty card.
    EXPECT_EQ(Take(), (Lines{"deleted Ann", "slot order 1 2", "cleared", "card Bo", "card Cy", "card -", "selected "}));
    // The last ones go: nothing is selected and creation starts in slot 0.
    for (const char16_t* who : {u"Bo", u"Cy"}) {
        FrameSendMsg(m_screen, CHSELECT_MSG_SELECT, const_cast<char16_t*>(who), nullptr);
        // data() is taken after this assignment, as assigning may move the buffer.
        name = who;
        ChildSays(CHSELECT_CHILD_DELETE_DIALOG, 7, name.data());
        GcAcct().characters[who[0] == u'B' ? 1 : 2].state = 3600;
        Event(GC_EVENT_CHARACTER_DELETED, {0, 0});
    }
    const Lines lines = Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "create 0"), lines.end());
    // A delete result with no character left is ignored.
    ChildSays(CHSELECT_CHILD_DELETE_DIALOG, 7, name.data());
    // Drops what the dialog's confirmation wrote, leaving only the event's effect to be checked.
    Take();
    Event(GC_EVENT_CHARACTER_DELETED, {0, 0});
    EXPECT_EQ(Take(), Lines{});
    EXPECT_TRUE(FrameIsEnabled(m_screen));
}

TEST_F(UiChSelectTest, ChoosingTheSortModeStoresItAndRebuildsTheCards) {
    SetFeatures(0, 0);
    AddCharacter(u"Ann");
    AddCharacter(u"Bo", 0, 1);
    Open();
    Take();
    // The mode travels in the data pointer itself.
    ChildSays(CHSELECT_CHILD_SORT, 7, reinterpret_cast<void*>(uintptr_t{CHSELECT_SORT_PVP}));
    // The mode is stored before the cards are rebuilt. Bo's PvP word of 1 puts him ahead of Ann's
    // 0.
    EXPECT_EQ(Take(), (Lines{"sort order 2", "cleared", "card Bo", "card Ann", "selected "}));
    // A custom order that names a slot twice is written anew.
    s_slotOrder = {char16_t(0x0101)};
    // 0x0101 would put both characters in slot 0, so the order becomes 0x0201, Ann in slot 0 and
    // Bo in slot 1, and is stored before the cards are built.
    ChildSays(CHSELECT_CHILD_SORT, 7, reinterpret_cast<void*>(uintptr_t{CHSELECT_SORT_CUSTOM}));
    EXPECT_EQ(Take(), (Lines{"sort order 0", "slot order 1 2", "cleared", "card Ann", "card Bo", "selected "}));
}

TEST_F(UiChSelectTest, TheSelectorSelectsByNameAndLeavesAnEmptyCardForARemovedOne) {
    SetFeatures(1, 0);
    AddCharacter(u"Ann");
    AddCharacter(u"Bo");
    Open();
    const FrameId selector = Child(CHSELECT_CHILD_SELECTOR);
    // The index is read as signed because -1 means that nothing is selected.
    auto current = [&] {
        uint32_t index = 0xDEAD;
        FrameSendMsg(selector, CHSELECTOR_MSG_GET_SELECTED, nullptr, &index);
        return static_cast<int32_t>(index);
    };
    struct Case {
        const char16_t* name;
        int32_t index;
    };
    // The order matters: an unknown name keeps Bo's index 1 from the case before, null clears the
    // selection, and Ann then sets it from nothing.
    const Case cases[] = {{u"Bo", 1}, {u"Nobody", 1}, {nullptr, -1}, {u"Ann", 0}};
    for (const Case& c : cases) {
        FrameSendMsg(selector, CHSELECTOR_MSG_SELECT, const_cast<char16_t*>(c.name), nullptr);
        EXPECT_EQ(current(), c.index);
    }
    // Every card shows the empty frame until a portrait replaces it; a removed card shows
    // the frame again.
    const FrameId carousel = FrameGetChild(selector, CHSELECTOR_CHILD_CAROUSEL);
    std::vector<UiCardSelectCard> cards;
    UiCardSelectGetCards(carousel, &cards);
    ASSERT_EQ(cards.size(), 3u);
    void* const frame = cards[0].material;
    EXPECT_NE(frame, nullptr);
    EXPECT_EQ(cards[1].material, frame);
    EXPECT_EQ(cards[2].material, frame);
    // Takes the frame off card 0 first. Otherwise the check after the removal would hold even if
    // removing did not put the frame back.
    UiCardSelectMaterial portrait{0, nullptr};
    FrameSendMsg(carousel, CARDSELECT_MSG_SET_CARD_MATERIAL, &portrait, nullptr);
    FrameSendMsg(selector, CHSELECTOR_MSG_REMOVE, const_cast<char16_t*>(u"Ann"), nullptr);
    // A removed card is emptied, not taken out, so the cards behind it keep their indices.
    EXPECT_EQ(Cards(), 3u);
    UiCardSelectGetCards(carousel, &cards);
    EXPECT_EQ(cards[0].material, frame);
    FrameSendMsg(selector, CHSELECTOR_MSG_SELECT, const_cast<char16_t*>(u"Bo"), nullptr);
    EXPECT_EQ(current(), 1);  // Bo keeps its index
    FrameSendMsg(selector, CHSELECTOR_MSG_SELECT, const_cast<char16_t*>(u"Ann"), nullptr);
    EXPECT_EQ(current(), 1);  // gone: the selection stays
    // A card chosen on the carousel selects its character on the screen.
    Take();
    UiCardSelectNotify chosen{0, 0};
    FrameNotifyParent(FrameGetChild(selector, CHSELECTOR_CHILD_CAROUSEL), CARDSELECT_NOTIFY_CURRENT, &chosen, nullptr);
    EXPECT_EQ(Take(), (Lines{"selected "}));  // the removed card is an empty slot
    chosen.index = 1;
    FrameNotifyParent(FrameGetChild(selector, CHSELECTOR_CHILD_CAROUSEL), CARDSELECT_NOTIFY_CURRENT, &chosen, nullptr);
    EXPECT_EQ(Take(), (Lines{"selected Bo"}));
    // Starts at 0 so that the 1 must come from the carousel's choice, the path that does set the
    // slot.
    uint32_t slot = 0;
    FrameSendMsg(m_screen, CHSELECT_MSG_GET_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, 1u);
}

// Every tick each visible card's portrait goes into the next of the eight targets, so the
// ninth portrait drawn reuses the first one's target; without render targets on the device
// every card keeps the empty frame.
TEST_F(UiChSelectTest, PortraitsTakeTheEightTargetsInTurnAndNeedRenderTargets) {
    for (const bool renderTargets : {true, false}) {
        SCOPED_TRACE(renderTargets);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        const int32_t caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
        // Sets or clears the one capability bit and keeps the others. This comes before Open, so
        // the screen is built under the changed value.
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS,
                          renderTargets ? caps | 0x100000 : caps & ~0x100000);
        // Two basic and eight bought slots make ten cards for nine characters, which leaves the
        // last card empty.
        SetFeatures(8, 0);
        for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I"})
            AddCharacter(name);
        Open();
        const FrameId selector = Child(CHSELECT_CHILD_SELECTOR);
        const FrameId carousel = FrameGetChild(selector, CHSELECTOR_CHILD_CAROUSEL);
        std::vector<UiCardSelectCard> cards;
        UiCardSelectGetCards(carousel, &cards);
        ASSERT_EQ(cards.size(), 10u);
        void* const frame = cards.back().material;  // the empty slot's
        // The portraits drawn, tick after tick: the visible cards' materials in card order.
        std::vector<void*> drawn;
        // A card that was visible once may keep its portrait after it is hidden. Only those not
        // yet seen must still show the frame.
        std::vector<bool> everVisible(cards.size());
        for (int tick = 0; tick < 3; ++tick) {
            Tick();
            float seconds = 0.016f;
            FrMsgBroadcast(FRAME_MSG_PREPARE, &seconds, nullptr);
            UiCardSelectGetCards(carousel, &cards);
            // Stops before the last card, the empty slot, which is checked by itself after the
            // ticks.
            for (uint32_t i = 0; i + 1 < cards.size(); ++i) {
                uint32_t visible = 0;
                FrameSendMsg(carousel, CARDSELECT_MSG_IS_CARD_VISIBLE, reinterpret_cast<void*>(uintptr_t{i}), &visible);
                everVisible[i] = everVisible[i] || visible;
                if (visible) {
                    drawn.push_back(cards[i].material);
                } else if (!everVisible[i]) {
                    EXPECT_EQ(cards[i].material, frame) << i;
                }
            }
        }
        // More than sixteen portraits are needed for the turn through the eight targets to come
        // round twice; with fewer the loops below would prove little.
        ASSERT_GT(drawn.size(), 2 * CHSELECTOR_PORTRAITS);
        EXPECT_EQ(cards.back().material, frame);  // the empty slot has no portrait
        if (!renderTargets) {
            EXPECT_EQ(std::count(drawn.begin(), drawn.end(), frame), static_cast<ptrdiff_t>(drawn.size()));
        } else {
            for (size_t r = 0; r < drawn.size(); ++r) {
                EXPECT_NE(drawn[r], frame) << r;
                // Eight in a row are eight different targets; the ninth is the first again.
                for (size_t back = 1; back < CHSELECTOR_PORTRAITS && back <= r; ++back) {
                    EXPECT_NE(drawn[r], drawn[r - back]) << r << " " << back;
                }
                // Portrait 8 is compared with portrait 0, 9 with 1 and so on. The first eight have
                // no earlier partner.
                if (r >= CHSELECTOR_PORTRAITS) {
                    EXPECT_EQ(drawn[r], drawn[r - CHSELECTOR_PORTRAITS]) << r;
                }
            }
        }
        FrameDestroy(m_scene);
        // Keeps TearDown from destroying the same scene a second time.
        m_scene = 0;
        // The second pass adds its nine characters again; without the reset there would be
        // eighteen.
        GcAcctReset();
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
    }
}

TEST(UiChSelectorTest, TheCardBackgroundFollowsTheAreaOfTheLastMap) {
    struct Case {
        bool valid;
        uint32_t mapId, area, art;
    };
    // The edges of the choice: on map 10 area 26 still gives 164400, while 27 gives 164404, the
    // same as an invalid map and as map 877. Map 876 is still accepted.
    const Case cases[] = {
        {true, 10, 5, 164402},  {true, 10, 0, 164400},   {true, 10, 13, 256674}, {true, 10, 22, 256674},
        {true, 10, 26, 164400}, {true, 10, 27, 164404},  {true, 877, 5, 164404}, {false, 10, 5, 164404},
        {true, 876, 21, 293931},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiChSelectorAreaArt(c.valid, c.mapId, c.area), c.art) << c.mapId << " " << c.area;
}

}  // namespace

}  // namespace UiChSelectTest_cpp
