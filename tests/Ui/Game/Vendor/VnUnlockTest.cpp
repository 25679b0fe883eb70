// The account unlock pages at a merchant: the allowance summary and the cost line, the
// upgrade-component page and the skill page against the test game server (their offers,
// filters and unlocks as the server sends and receives them).
#include <string>
#include <vector>

#include "Char/Cli/AcctCliApi.h"
#include "Char/Cli/AcctCliContext.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliList.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/GmItemTest.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Vendor/VnAccountFeaturesSummary.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnRewardPoints.h"
#include "Ui/Game/Vendor/VnUnlockItem.h"
#include "Ui/Game/Vendor/VnUnlockSkill.h"

namespace VnUnlockTest_cpp {

namespace {

using Words = std::vector<uint32_t>;

// Talk sends this id in record 195 before the records that open a service, so the item page and
// the skill page are both opened at this one merchant.
constexpr uint32_t kMerchant = 33;
// The account features behind the allowance kinds 0..4 (kinds 3 and 4 add a second one).
constexpr uint32_t kKindFeature[VN_UNLOCK_KINDS] = {5, 36, 4, 44, 45};
// Skills of the constant table: a plain one, an elite one, one shown as its counterpart
// (3378 as 3379) and one that stands for its counterpart when unlocked (3384 for 3385).
constexpr uint32_t kPlain = 3370, kElite = 3372, kHasCounterpart = 3378, kCounterpart = 3379, kLinked = 3384,
                   kLinkedTarget = 3385;
// Components of the test's own range.
constexpr uint32_t kRuneA = 34100, kRuneB = 34101, kRuneC = 34102, kForOther = 34103, kUnlocked = 34104,
                   kWarrior = 34105, kReplacement = 34106, kNotComponent = 34107;

// The pages' own refusals among the log's error lines (the test's texts log others).
size_t Refusals(CLogCapture* log) {
    size_t count = 0;
    // rfind with start position 0 can match at the front of the line only, so this is a prefix
    // test: a line that mentions VnUnlock further on is not counted.
    for (const std::string& line : log->Take(LOG_TYPE_ERROR))
        count += line.rfind("VnUnlock", 0) == 0 ? 1 : 0;
    return count;
}

std::string VnUnlockN(uint32_t value) {
    return std::to_string(value);
}
uint32_t Word(uintptr_t value) {
    return static_cast<uint32_t>(value);
}
// Frame messages take their argument as a pointer. Here the pointer carries the number itself,
// such as an item id, a cost or an unlock type, and points at nothing.
void* VnUnlockAsData(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Shared base of the item and skill page tests. State goes in by two ways: Serve feeds server
// records (stats, components, offers, answers), while Allow writes the account client's features
// directly. Results come out by asking the live frames through messages, and Sent or SentIds give
// what the page sent to the server. Frames are looked up again from the open vendor dialog on each
// call to Page, so the helpers hold no frame ids between steps.
class VnUnlockTest : public GmItemTest {
protected:
    // Allowances and skill unlocks are written into the account client's context, which is not a
    // member of this fixture. They are reset here so that one test's counts do not pay for the
    // next test's unlocks.
    void TearDown() override {
        AccountCliReset();
        GmItemTest::TearDown();
    }
    // The remaining allowances of each kind (by their first feature).
    static void Allow(const std::vector<uint32_t>& counts) {
        // Runs over all kinds, not just the counts given, so a short list also clears the rest:
        // {0, 1} sets feature 36 to 1 and features 5, 4, 44 and 45 to 0, and {} clears all five.
        // The second feature of kinds 3 and 4 is left alone.
        for (uint32_t kind = 0; kind < VN_UNLOCK_KINDS; ++kind)
            AcctCliFeatureSet(AcctCliContextGet(), kKindFeature[kind], kind < counts.size() ? counts[kind] : 0, 0);
    }
    void Points(uint32_t points) {
        // Record 232 lists the stats by position, so the points must follow exactly
        // VN_REWARD_POINTS_STAT zeros. Serving it also sets the stats before that position to
        // zero.
        std::string stats = "words 232";
        for (uint32_t stat = 0; stat < VN_REWARD_POINTS_STAT; ++stat)
            stats += " 0";
        Serve(stats + " " + VnUnlockN(points));
    }
    // A component with an unlock cost, the item type it upgrades (none: no such modifier) and
    // a profession (11: none).
    void Component(uint32_t id, uint32_t cost, int32_t target, uint32_t profession = 11, uint32_t type = 8) {
        // The first word is the number of modifier words after it and has to agree with them: 1
        // for the cost alone, 2 when a target type follows. A modifier has its id from bit 20 up;
        // the cost fills the bits below, so it must stay under 1 << 20, and the target starts at
        // bit 8. Target 27 gives 603 << 20 | 0x1B00.
        std::string words = target < 0 ? "1" : "2";
        words += " " + VnUnlockN(614u << 20 | cost);
        if (target >= 0)
            words += " " + VnUnlockN(603u << 20 | static_cast<uint32_t>(target) << 8);
        std::string noName;  // the record's name area, 64 characters
        // Two 16-bit characters share a word, hence 32 words. The area has a fixed length, so with
        // fewer zeros the modifier count behind it would be read from the wrong position.
        for (int i = 0; i < 32; ++i)
            noName += "0 ";
        // A component takes two records: 352 with the item and its modifiers, then 345 with its
        // profession. Both go out in one Serve, so no test sees a component without its
        // profession.
        Serve("words 352 " + VnUnlockN(id) + " " + VnUnlockN(kFileId) + " " + VnUnlockN(type) + " 0 0 0 0 0 10 " + VnUnlockN(4000 + id) + " 1 " + noName +
              words +
              ";words 345 " + VnUnlockN(id) + " " + VnUnlockN(profession));
    }
    void Talk(const std::string& closings) { Serve("words 195 " + VnUnlockN(kMerchant) + ";" + closings); }
    // The server's offers of the item page.
    void OfferItems(const Words& items) {
        // Record 131 carries the count and then the ids, in the order the page is to list them.
        // Record 132 with 15, the same service number that opens the item page, ends the offer. A
        // new offer replaces the groups of the one before.
        std::string list = "words 131 " + VnUnlockN(static_cast<uint32_t>(items.size()));
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (uint32_t item : items) {
            list += ' ';
            list += VnUnlockN(item);
        }
        Serve(list + ";words 132 15");
    }
    FrameId Page() const {
        // The page is reached in two steps: the vendor dialog of the view, then the frame that its
        // page control currently shows. With the dialog closed the result stays 0, which Child
        // passes on as 0 too.
        const FrameId window = DialogGetFrame(View(), DLG_VENDOR);
        uintptr_t page = 0;
        if (window)
            FrameSendMsg(FrameGetChild(window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
        return static_cast<FrameId>(page);
    }
    FrameId Child(int32_t code) const { return Page() ? FrameGetChild(Page(), code) : 0; }
    // Frame 0 counts as disabled, and in Shown as hidden, so a lookup can be passed in directly. A
    // false result therefore does not tell a missing frame from a disabled one; tests that care
    // check Page first.
    static bool Enabled(FrameId frame) { return frame && FrameIsEnabled(frame); }
    static bool Shown(FrameId frame) { return frame && FrameIsShown(frame); }
    static void Click(FrameId button) { FrameSendMsg(button, CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    // The coded text is compared, not the displayed one, so the expectations name string ids and
    // arguments, as in "[1070|40]" for string 1070 with 40, and need no string files. A frame
    // without text gives "".
    static std::string Text(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    // The same as Text for markup controls, which have a message of their own. The allowance
    // summary and the error dialog's body are read this way, the cost line through Text.
    static std::string MarkupText(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    static uint32_t Colour(FrameId text) {
        uintptr_t colour = 0;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
        return Word(colour);
    }
    // The message sits several levels down: the dialog's child 0, its body view, then the page
    // inside that view. Without an error dialog the result is "".
    static std::string ErrorText(FrameId dialog) {
        return dialog ? MarkupText(CtlViewGetPage(FrameGetChild(FrameGetChild(dialog, 0), DLG_MSG_CHILD_BODY))) : "";
    }
    // The cost line's text, colour and whether it pays.
    static std::string CostText(FrameId cost) { return Text(FrameGetChild(cost, VN_REWARD_POINTS_CHILD_TEXT)); }
    static bool Affordable(FrameId cost) {
        // Starts at 0, so a cost line that gives no answer counts as not affordable.
        uintptr_t affordable = 0;
        FrameSendMsg(cost, VN_REWARD_POINTS_MSG_AFFORDABLE, nullptr, &affordable);
        return affordable != 0;
    }
    // The item page's groups and their items.
    FrameId Groups() const { return CtlViewGetPage(Child(VN_UNLOCK_ITEM_CHILD_GROUPS)); }
    // Groups are keyed by profession number, so Group(1) holds the offers for profession 1, while
    // those with profession 11 go to VN_UNLOCK_GROUP_SHARED. The result is 0 when the current
    // offer made no such group.
    FrameId Group(int32_t code) const { return CtlFrameListGetItemFrameId(Groups(), code); }
    static FrameId GroupList(FrameId group) { return FrameGetChild(group, VN_UNLOCK_GROUP_CHILD_LIST); }
    // Walks the list's child frames from first to next and reads the item id from each child code.
    // The result keeps the order of the frames, so comparing it checks the order of the entries as
    // well as their presence.
    static Words ItemsOf(FrameId group) {
        Words items;
        for (FrameId item = FrameGetRelative(GroupList(group), FRAME_RELATION_CHILD_FIRST, 0); item;
             item = FrameGetRelative(GroupList(group), FRAME_RELATION_CHILD_NEXT, item))
            items.push_back(static_cast<uint32_t>(FrameGetChildCode(item)));
        return items;
    }
    void SelectItem(int32_t group, uint32_t item) const {
        FrameSendMsg(GroupList(Group(group)), CTL_FRAMELIST_MSG_SET_SELECTION, VnUnlockAsData(item), nullptr);
    }
    uint32_t DetailItem() const {
        // This message fills in a 32-bit id, so the variable is a uint32_t, unlike the uintptr_t
        // passed for a colour or an affordable flag.
        uint32_t item = 0;
        FrameSendMsg(Child(VN_UNLOCK_ITEM_CHILD_DETAIL), VN_ITEM_MSG_GET_ITEM, nullptr, &item);
        return item;
    }
    // The default is the item page's summary; the skill page has its summary under another child
    // code and must pass it.
    std::string Summary(int32_t code = VN_UNLOCK_ITEM_CHILD_SUMMARY) const {
        return MarkupText(FrameGetChild(Child(code), VN_ACCOUNT_SUMMARY_CHILD_TEXT));
    }
};

// ---- Allowances and costs ------------------------------------------------------------

TEST_F(VnUnlockTest, TheSummaryListsTheKindsLeftFromKindFourAndMarksTheOneThatPays) {
    // The counts are written into these entries, so a case can use an entry only with that count:
    // e0 needs 3 of kind 0, e2 needs 2 of kind 2, and the others need 1.
    const std::string e0 = "[1065|3|[2076]]", e1 = "[1065|1|[78987]]", e2 = "[1065|2|[2077]]", e3 = "[1065|1|[2074]]",
                      e4 = "[1065|1|[2075]]";
    const auto marked = [](const std::string& entry) { return "[8|<c=@Quest>]" + entry + "[8|</c>]"; };
    struct Case {
        std::vector<uint32_t> counts;
        uint32_t unlockType;
        uint32_t kind;  // the kind that pays
        std::string text;
    };
    // Kinds with nothing left are skipped and the rest nest from the highest down: {3, 0, 2, 0, 1}
    // gives e4, then e2, then e0. The expected kind is the one that would pay even when it is
    // spent. An elite skill still names kind 4 with only kind 3 left, so nothing is marked, and
    // VN_UNLOCK_KINDS stands for no paying kind.
    const Case cases[] = {
        {{}, VN_UNLOCK_TYPE_COMPONENT, 1, "[1066|[3]]"},
        {{3, 0, 2, 0, 1}, VN_UNLOCK_TYPE_NONE, VN_UNLOCK_KINDS, "[1066|[1068|" + e4 + "|[1069|" + e2 + "|" + e0 + "]]]"},
        {{3, 0, 2, 0, 1}, VN_UNLOCK_TYPE_COMPONENT, 0, "[1066|[1068|" + e4 + "|[1069|" + e2 + "|" + marked(e0) + "]]]"},
        {{0, 1}, VN_UNLOCK_TYPE_COMPONENT, 1, "[1066|" + marked(e1) + "]"},  // kind 0 spent: kind 1 pays
        {{0, 1, 2}, VN_UNLOCK_TYPE_COMPONENT_OTHER, 2, "[1066|[1067|" + marked(e2) + "|" + e1 + "]]"},
        {{0, 1}, VN_UNLOCK_TYPE_COMPONENT_OTHER, 1, "[1066|" + marked(e1) + "]"},
        {{0, 0, 0, 1}, VN_UNLOCK_TYPE_SKILL, 3, "[1066|" + marked(e3) + "]"},
        {{0, 0, 0, 1}, VN_UNLOCK_TYPE_ELITE_SKILL, 4, "[1066|" + e3 + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        Allow(c.counts);
        EXPECT_EQ(VnUnlockKindFor(c.unlockType), c.kind);
        EXPECT_EQ(UiTestCoded(VnAccountSummaryText(c.unlockType)), c.text);
        const FrameId summary = FrameCreate(View(), VN_ACCOUNT_SUMMARY_STYLE_UNLOCKS, 900, VnAccountFeaturesSummaryProc,
                                            nullptr, nullptr);
        FrameSendMsg(summary, VN_ACCOUNT_SUMMARY_MSG_SET_UNLOCK, VnUnlockAsData(c.unlockType), nullptr);
        EXPECT_EQ(MarkupText(FrameGetChild(summary, VN_ACCOUNT_SUMMARY_CHILD_TEXT)), c.text);
        // 2 is neither of the expected answers, so the check also fails if the summary does not
        // answer the message at all.
        uintptr_t depleted = 2;
        FrameSendMsg(summary, VN_ACCOUNT_SUMMARY_MSG_DEPLETED, nullptr, &depleted);
        EXPECT_EQ(depleted, c.counts.empty() ? 1u : 0u);
        FrameDestroy(summary);
    }
    // The summary follows the account's features as they change.
    Allow({});
    // Created while nothing is left, so the text expected after the next Allow can come only from
    // the summary updating itself. It was given no unlock type, which is why e1 appears without
    // the mark.
    const FrameId summary =
        FrameCreate(View(), VN_ACCOUNT_SUMMARY_STYLE_UNLOCKS, 900, VnAccountFeaturesSummaryProc, nullptr, nullptr);
    Allow({0, 1});
    EXPECT_EQ(MarkupText(FrameGetChild(summary, VN_ACCOUNT_SUMMARY_CHILD_TEXT)), "[1066|" + e1 + "]");
    FrameDestroy(summary);
}

TEST_F(VnUnlockTest, TheCostIsOneAllowanceOfThePayingKindElseRewardPoints) {
    struct Case {
        std::vector<uint32_t> counts;
        uint32_t points, unlockType, cost;
        std::string text;
        bool affordable;
    };
    // Components use strings 1074 for an allowance and 1075 for points, skills 1080 and 1081. The
    // point cases sit on both sides of the limit: 5000 covers 3000, 2999 is one short. With an
    // allowance of the right kind 0 points are enough, and without an unlock type even 9999 points
    // pay for nothing.
    const Case cases[] = {
        {{}, 5000, VN_UNLOCK_TYPE_ELITE_SKILL, 3000, "[1081|3000]", true},
        {{0, 0, 0, 0, 1}, 0, VN_UNLOCK_TYPE_ELITE_SKILL, 3000, "[1080|1|[2075]]", true},
        {{}, 2999, VN_UNLOCK_TYPE_ELITE_SKILL, 3000, "[1081|3000]", false},
        {{0, 0, 0, 1}, 0, VN_UNLOCK_TYPE_ELITE_SKILL, 3000, "[1081|3000]", false},  // a plain skill's allowance
        {{0, 0, 0, 1}, 0, VN_UNLOCK_TYPE_SKILL, 1000, "[1080|1|[2074]]", true},
        {{}, 100, VN_UNLOCK_TYPE_COMPONENT, 200, "[1075|200]", false},
        {{0, 1}, 0, VN_UNLOCK_TYPE_COMPONENT, 200, "[1074|1|[78987]]", true},
        {{5, 5, 5, 5, 5}, 9999, VN_UNLOCK_TYPE_NONE, 200, "[3]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        Allow(c.counts);
        Points(c.points);
        const FrameId cost = FrameCreate(View(), VN_REWARD_POINTS_STYLE_COLOR, 900, VnRewardPointsProc, nullptr, nullptr);
        FrameSendMsg(cost, VN_REWARD_POINTS_MSG_SET_UNLOCK, VnUnlockAsData(c.unlockType), nullptr);
        FrameSendMsg(cost, VN_REWARD_POINTS_MSG_SET_COST, VnUnlockAsData(c.cost), nullptr);
        EXPECT_EQ(CostText(cost), c.text);
        // The cost line and the free function must give the same verdict, since one drives the
        // display and the other can be asked without a frame.
        EXPECT_EQ(Affordable(cost), c.affordable);
        EXPECT_EQ(VnUnlockAffordable(c.unlockType, c.cost), c.affordable);
        EXPECT_EQ(Colour(FrameGetChild(cost, VN_REWARD_POINTS_CHILD_TEXT)),
                  c.affordable ? VN_REWARD_POINTS_COLOR : VN_REWARD_POINTS_COLOR_SHORT);
        FrameDestroy(cost);
    }
    // The points line follows stat 11; without points it turns red.
    Points(40);
    const FrameId points = FrameCreate(View(), VN_REWARD_POINTS_STYLE_COLOR | VN_REWARD_POINTS_STYLE_SHOW_POINTS, 900,
                                       VnRewardPointsProc, nullptr, nullptr);
    // The same text frame is read before and after the points drop to 0, so the new text and
    // colour have to come from the line updating itself.
    const FrameId text = FrameGetChild(points, VN_REWARD_POINTS_CHILD_TEXT);
    EXPECT_EQ(Text(text), "[1070|40]");
    EXPECT_EQ(Colour(text), VN_REWARD_POINTS_COLOR);
    Points(0);
    EXPECT_EQ(Text(text), "[1070|0]");
    EXPECT_EQ(Colour(text), VN_REWARD_POINTS_COLOR_SHORT);
    FrameDestroy(points);
}

// ---- Upgrade components ------------------------------------------------------------------

class VnUnlockItemTest : public VnUnlockTest {
protected:
    // The components are served before the merchant opens the item service, number 15. A cost of 0
    // makes an offer count as unlocked, as for kUnlocked and kReplacement. The 1000 points cover
    // the dearest offer, 700. The final Sent takes what opening the page sent, so that later
    // checks see just their own messages.
    void SetUp() override {
        VnUnlockTest::SetUp();
        Component(kRuneA, 500, 0, 11);  // for item type 0, no profession
        Component(kRuneB, 500, 0, 11);
        Component(kRuneC, 500, 0, 11);
        Component(kForOther, 700, 27);
        Component(kUnlocked, 0, 27);
        Component(kWarrior, 300, 0, 1);
        Component(kReplacement, 0, 0, 11);
        // The target -1 leaves out the target modifier, and the type is 2 where the others have 8.
        // The page refuses this item when it is offered.
        Component(kNotComponent, 100, -1, 11, 2);
        Points(1000);
        Talk("words 194 15 0");
        Sent();
    }
};

TEST_F(VnUnlockItemTest, OffersFallIntoGroupsAndGroupZeroHasAHeaderOnlyWhenAProfessionlessOfferCameFirst) {
    ASSERT_NE(Page(), 0u);
    struct Case {
        Words offers;
        bool sharedHeader;
        Words shared, warrior;
    };
    // The first two cases hold the same offers in a different order. Both kRuneA and kForOther
    // have profession 11, but kRuneA upgrades item type 0 and kForOther type 27. The header
    // appears when kRuneA comes first and is missing when kForOther does, so the first offer
    // decides it. Within a group the entries keep the order of the offer.
    const Case cases[] = {
        {{kRuneA, kForOther, kWarrior}, true, {kRuneA, kForOther}, {kWarrior}},
        {{kForOther, kRuneA, kWarrior}, false, {kForOther, kRuneA}, {kWarrior}},
        {{kUnlocked, kWarrior}, false, {kUnlocked}, {kWarrior}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        OfferItems(c.offers);
        const FrameId shared = Group(VN_UNLOCK_GROUP_SHARED), warrior = Group(1);
        ASSERT_NE(shared, 0u);
        ASSERT_NE(warrior, 0u);
        const FrameId header = FrameGetChild(shared, VN_UNLOCK_GROUP_CHILD_HEADER);
        EXPECT_EQ(header != 0, c.sharedHeader);
        EXPECT_EQ(ItemsOf(shared), c.shared);
        EXPECT_EQ(ItemsOf(warrior), c.warrior);
        EXPECT_NE(FrameGetChild(warrior, VN_UNLOCK_GROUP_CHILD_HEADER), 0u);
    }
    // Offers the page cannot show are left out, logged.
    CLogCapture log;
    OfferItems({kNotComponent, 34199, kRuneB, kRuneB});
    // One refusal each for kNotComponent, for 34199, which has no item record, and for the second
    // kRuneB. The first kRuneB is listed, once.
    EXPECT_EQ(Refusals(&log), 3u);
    EXPECT_EQ(ItemsOf(Group(VN_UNLOCK_GROUP_SHARED)), (Words{kRuneB}));
    // The warrior group of the last case is gone, because the new offer has nothing for profession
    // 1.
    EXPECT_EQ(Group(1), 0u);
}

TEST_F(VnUnlockItemTest, AnUnlockedOfferIsTaggedAndNeverUnlockableWhileAPricedOneIs) {
    Allow({});
    OfferItems({kForOther, kUnlocked, kRuneA});
    struct Case {
        int32_t group;
        uint32_t item;
        bool tagged, costShown;
        std::string cost;
        bool accept;
    };
    // With no allowances set, the costs are in points. The order matters: kRuneA comes last and
    // stays selected for the checks after the loop, where 400 points fall short of its 500 and
    // 1000 cover it.
    const Case cases[] = {
        {VN_UNLOCK_GROUP_SHARED, kUnlocked, true, false, "[3]", false},
        {VN_UNLOCK_GROUP_SHARED, kForOther, false, true, "[1075|700]", true},
        {VN_UNLOCK_GROUP_SHARED, kRuneA, false, true, "[1075|500]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        SelectItem(c.group, c.item);
        EXPECT_EQ(DetailItem(), c.item);
        EXPECT_TRUE(Shown(Child(VN_UNLOCK_ITEM_CHILD_DETAIL)));
        const FrameId row = CtlFrameListGetItemFrameId(GroupList(Group(c.group)), static_cast<int32_t>(c.item));
        // The list row and the detail panel use the same child code for their tag, and both have
        // to agree with the offer's state.
        EXPECT_EQ(Shown(FrameGetChild(row, VN_UNLOCK_ITEM_CHILD_TAG)), c.tagged);
        EXPECT_EQ(Shown(FrameGetChild(Child(VN_UNLOCK_ITEM_CHILD_DETAIL), VN_UNLOCK_ITEM_CHILD_TAG)), c.tagged);
        EXPECT_EQ(Shown(Child(VN_UNLOCK_ITEM_CHILD_COST)), c.costShown);
        EXPECT_EQ(CostText(Child(VN_UNLOCK_ITEM_CHILD_COST)), c.cost);
        EXPECT_EQ(Enabled(Child(VN_UNLOCK_ITEM_CHILD_ACCEPT)), c.accept);
    }
    // Too few points: the cost turns red and accept turns off; points back, accept back.
    Points(400);
    EXPECT_FALSE(Enabled(Child(VN_UNLOCK_ITEM_CHILD_ACCEPT)));
    EXPECT_EQ(Colour(FrameGetChild(Child(VN_UNLOCK_ITEM_CHILD_COST), VN_REWARD_POINTS_CHILD_TEXT)),
              VN_REWARD_POINTS_COLOR_SHORT);
    Points(1000);
    EXPECT_TRUE(Enabled(Child(VN_UNLOCK_ITEM_CHILD_ACCEPT)));
    // An allowance of the paying kind shows in the summary, marked.
    Allow({1});
    // kRuneA upgrades item type 0 and is paid by kind 0, whose one allowance is therefore the
    // marked entry.
    EXPECT_EQ(Summary(), "[1066|[8|<c=@Quest>][1065|1|[2076]][8|</c>]]");
}

TEST_F(VnUnlockItemTest, AFilterAsksTheServerAndAnUnlockIsSentAndAnswered) {
    Allow({});
    // A type button empties the list and asks for the type's offers.
    OfferItems({kRuneA});
    Click(Child(VN_UNLOCK_ITEM_CHILD_TYPE_FIRST + 1));  // item type 27
    // The list is emptied on the click itself, before the server has answered, so no offers of the
    // old type can be chosen in between.
    EXPECT_EQ(Group(VN_UNLOCK_GROUP_SHARED), 0u);
    // The request has the service number in its top byte and the item type in the low bits: 15 and
    // 27 give 0x0F00001B.
    EXPECT_EQ(Sent(), (std::vector<Words>{{59, 0x0F000000 | 27}}));
    Click(Child(VN_UNLOCK_ITEM_CHILD_TYPE_LAST));  // item type 40
    EXPECT_EQ(Sent(), (std::vector<Words>{{59, 0x0F000000 | 40}}));
    OfferItems({kForOther, kRuneA});
    SelectItem(VN_UNLOCK_GROUP_SHARED, kForOther);
    const FrameId accept = Child(VN_UNLOCK_ITEM_CHILD_ACCEPT);
    ASSERT_TRUE(Enabled(accept));
    Click(accept);
    // The unlock goes out as record 74, not as the record 59 of the filter; just the id is
    // compared here.
    EXPECT_EQ(SentIds(), (Words{74}));
    EXPECT_FALSE(Enabled(accept));  // pending
    // A refusal shows its text and leaves the selection.
    Serve("words 197 15 3");
    EXPECT_EQ(ErrorText(Child(VN_UNLOCK_ITEM_CHILD_ERROR)), "[1083]");
    EXPECT_TRUE(Enabled(accept));
    EXPECT_EQ(DetailItem(), kForOther);
    // Another service's answer is not the page's.
    Click(accept);
    // The click's own message and the view calls made so far are taken here, so that the sound
    // expected below can come only from the server's answer.
    Sent();
    ViewCalls();
    Serve("words 203 16");
    // 16 is the skill service. If the page took that answer for its own, accept would come back
    // while the item unlock is still pending.
    EXPECT_FALSE(Enabled(accept));
    Serve("words 203 15");
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"sound 0x23577 0x2042"}));
    // The answer ends the pending state but does not mark the offer as unlocked: kForOther still
    // costs 700 of the 1000 points, so accept is on again. The offer itself changes with record
    // 205.
    EXPECT_TRUE(Enabled(accept));
}

TEST_F(VnUnlockItemTest, TheReplacementTakesTheUnlockedOffersPlaceAndSelection) {
    // Three offers, so that the middle one has a neighbour on both sides and a replacement put at
    // either end would show in the order.
    OfferItems({kRuneA, kRuneB, kRuneC});
    SelectItem(VN_UNLOCK_GROUP_SHARED, kRuneB);
    Serve("words 205 " + VnUnlockN(kRuneB) + " " + VnUnlockN(kReplacement));
    const FrameId group = Group(VN_UNLOCK_GROUP_SHARED);
    EXPECT_EQ(ItemsOf(group), (Words{kRuneA, kReplacement, kRuneC}));
    uint32_t selected = 0;
    FrameSendMsg(group, VN_UNLOCK_GROUP_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, kReplacement);
    EXPECT_EQ(DetailItem(), kReplacement);
    // kReplacement has cost 0, so accept must go off although the points would pay for any offer
    // here.
    EXPECT_FALSE(Enabled(Child(VN_UNLOCK_ITEM_CHILD_ACCEPT)));  // now unlocked
    // The last offer replaced goes after its predecessor; an unselected one stays unselected.
    Serve("words 205 " + VnUnlockN(kRuneC) + " " + VnUnlockN(kForOther));
    EXPECT_EQ(ItemsOf(group), (Words{kRuneA, kReplacement, kForOther}));
    FrameSendMsg(group, VN_UNLOCK_GROUP_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, kReplacement);
    // A replacement the page cannot show leaves the offer.
    CLogCapture log;
    Serve("words 205 " + VnUnlockN(kRuneA) + " 34199");
    EXPECT_EQ(Refusals(&log), 1u);
    // 34199 has no item record. The old entry must stay, because removing it before the
    // replacement is checked would leave a gap in the list.
    EXPECT_EQ(ItemsOf(group), (Words{kRuneA, kReplacement, kForOther}));
}

// ---- Skills ---------------------------------------------------------------------------

class VnUnlockSkillTest : public VnUnlockTest {
protected:
    // The same steps as for the item page, with service 16. The skills come from the constant
    // table, so no records have to be served for them.
    void SetUp() override {
        VnUnlockTest::SetUp();
        Points(1000);
        Talk("words 194 16 0");
        Sent();
    }
    FrameId List() const { return Child(VN_UNLOCK_SKILL_CHILD_LIST); }
    // The server's offers: the unlocked ones, then the others.
    void OfferSkills(const Words& unlocked, const Words& locked) {
        std::string steps;
        // The record number tells the two lists apart: 131 for unlocked skills, 215 for the
        // others. Both are sent even when empty, with a count of 0, and record 224 with service 16
        // closes the offer in the same Serve.
        for (auto [list, words] : {std::pair{"131", &unlocked}, std::pair{"215", &locked}}) {
            steps += std::string("words ") + list + " " + VnUnlockN(static_cast<uint32_t>(words->size()));
            // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
            // for an overlapping copy (-Wrestrict, a false positive).
            for (uint32_t skill : *words) {
                steps += ' ';
                steps += VnUnlockN(skill);
            }
            steps += ";";
        }
        Serve(steps + "words 224 16");
    }
    // Counts the list's entries for a skill: 0 means it is not listed, and more than 1 would mean
    // that it was added twice.
    uint32_t Copies(uint32_t skill) const {
        uint32_t copies = 0;
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_COUNT_COPIES, VnUnlockAsData(skill), &copies);
        return copies;
    }
    void SelectSkill(uint32_t skill) const {
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_SELECT_SKILL, VnUnlockAsData(skill), nullptr);
    }
};

TEST_F(VnUnlockSkillTest, AProfessionEmptiesTheListUntilItsOffersArriveAsTheirShownSkills) {
    ASSERT_NE(Page(), 0u);
    OfferSkills({kPlain}, {kElite});
    EXPECT_EQ(Copies(kPlain), 1u);
    Click(Child(VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST + 8));  // profession 10
    // The profession sits at bit 16 below the service number: 16 and 10 give 0x100A0000. The low
    // bits stay free, where an unlock request carries its skill id.
    EXPECT_EQ(Sent(), (std::vector<Words>{{59, 0x10000000 | 10 << 16}}));
    EXPECT_EQ(Copies(kPlain), 0u);
    EXPECT_EQ(Copies(kElite), 0u);
    CLogCapture log;
    OfferSkills({kHasCounterpart}, {kLinked, 3434, kElite});
    // The one refusal is for 3434. kHasCounterpart is accepted but listed under 3379, so its own
    // id has no entry, while kLinked is listed as itself and is exchanged only when it is sent.
    EXPECT_EQ(Refusals(&log), 1u);
    EXPECT_EQ(Copies(kHasCounterpart), 0u);
    EXPECT_EQ(Copies(kCounterpart), 1u);
    EXPECT_EQ(Copies(kLinked), 1u);
    EXPECT_EQ(Copies(kElite), 1u);
}

TEST_F(VnUnlockSkillTest, AnEliteSkillCostsItsAllowanceOrThreeThousandPointsAndIsSentAsTheSkillItStandsFor) {
    OfferSkills({kCounterpart}, {kPlain, kElite, kLinked});
    struct Case {
        std::vector<uint32_t> counts;
        uint32_t points, skill;
        std::string cost, summary;
        bool accept;
    };
    const std::string noneLeft = "[1066|[3]]";
    // An elite skill costs 3000 points and a plain one 1000, and having exactly the cost is
    // enough. The elite allowance pays with 0 points. kCounterpart was offered as unlocked, so it
    // shows no cost and accept stays off even though 1000 points are there.
    const Case cases[] = {
        {{}, 5000, kElite, "[1081|3000]", noneLeft, true},
        {{}, 2999, kElite, "[1081|3000]", noneLeft, false},
        {{0, 0, 0, 0, 1}, 0, kElite, "[1080|1|[2075]]", "[1066|[8|<c=@Quest>][1065|1|[2075]][8|</c>]]", true},
        {{}, 1000, kPlain, "[1081|1000]", noneLeft, true},
        {{}, 1000, kCounterpart, "[3]", noneLeft, false},  // unlocked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        // Allowances and points are set before the skill is selected, so the cost, the summary and
        // accept are all read for the new amounts.
        Allow(c.counts);
        Points(c.points);
        SelectSkill(c.skill);
        EXPECT_EQ(CostText(Child(VN_UNLOCK_SKILL_CHILD_COST)), c.cost);
        EXPECT_EQ(Summary(VN_UNLOCK_SKILL_CHILD_SUMMARY), c.summary);
        EXPECT_EQ(Enabled(Child(VN_UNLOCK_SKILL_CHILD_ACCEPT)), c.accept);
    }
    // A linked skill is unlocked as its counterpart; once the account has it, it is owned.
    Allow({});
    Points(1000);
    SelectSkill(kLinked);
    Click(Child(VN_UNLOCK_SKILL_CHILD_ACCEPT));
    // The list shows 3384, but the request names 3385: 0x10000000 + 3385 is 0x10000D39.
    EXPECT_EQ(Sent(), (std::vector<Words>{{59, 0x10000000 + kLinkedTarget}}));
    EXPECT_FALSE(Enabled(Child(VN_UNLOCK_SKILL_CHILD_ACCEPT)));
    Serve("words 203 16");
    // As on the item page, the answer only ends the pending state. The skill counts as owned once
    // the account's unlocks contain it, which the next call does.
    EXPECT_TRUE(Enabled(Child(VN_UNLOCK_SKILL_CHILD_ACCEPT)));
    AcctCliSkillUnlockSet(&AcctCliContextGet()->unlocks, kLinked, false);
    // The change in the account's unlocks must not add a second entry or drop the existing one.
    EXPECT_EQ(Copies(kLinked), 1u);
    SelectSkill(kLinked);
    EXPECT_FALSE(Enabled(Child(VN_UNLOCK_SKILL_CHILD_ACCEPT)));
}

}  // namespace

}  // namespace VnUnlockTest_cpp
