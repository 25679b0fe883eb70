// The skill trainer against the test game server: the offers and what the character knows,
// the price of the next skill against gold and unspent points, the variants of the other
// rules' maps, learning, refusals and a profession change.
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItemName.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnLearnSkill.h"
#include "Ui/GmItemTest.h"

namespace VnLearnSkillTest_cpp {

namespace {

using Words = std::vector<uint32_t>;
using Calls = std::vector<std::string>;

// Skills of the constant table: plain ones, one shown as its counterpart under the other
// rules (3378 as 3379), and one learned as the skill it stands for (3384 for 3385).
constexpr uint32_t kTrainPlain = 3370, kTrainOther = 3372, kTrainHasVariant = 3378, kTrainVariant = 3379,
                   kTrainLinked = 3384, kTrainLinkedTarget = 3385;

std::string TrainN(uint32_t value) {
    return std::to_string(value);
}

class VnLearnSkillTest : public GmItemTest {
protected:
    // The unspent skill points and their running total (stats 13 and 14).
    void Points(uint32_t unspent, uint32_t total) {
        std::string stats = "words 232";
        for (int stat = 0; stat < 13; ++stat)
            stats += " 0";
        Serve(stats + " " + TrainN(unspent) + " " + TrainN(total));
        Tick();  // the report of changed stats follows the queued character actions
    }
    void Gold(uint32_t gold) {
        const uint32_t now = ItemCliGetGold();
        if (gold != now)
            Serve(gold > now ? "words 319 7 " + TrainN(gold - now) : "words 334 7 " + TrainN(now - gold));
    }
    // The trainer's offers (a flagged offer has the top bit).
    void Open(const Words& offers) {
        std::string list = "words 131 " + TrainN(static_cast<uint32_t>(offers.size()));
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (uint32_t offer : offers) {
            list += ' ';
            list += TrainN(offer);
        }
        Serve("words 195 33;" + list + ";words 202 10");
    }
    FrameId Page() const {
        const FrameId window = DialogGetFrame(View(), DLG_VENDOR);
        uintptr_t page = 0;
        if (window)
            FrameSendMsg(FrameGetChild(window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
        return static_cast<FrameId>(page);
    }
    FrameId Child(int32_t code) const { return Page() ? FrameGetChild(Page(), code) : 0; }
    FrameId List() const { return Child(VN_LEARN_SKILL_CHILD_LIST); }
    static bool Enabled(FrameId frame) { return frame && FrameIsEnabled(frame); }
    static void Click(FrameId button) { FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    static std::string Markup(FrameId text) {
        TArray<char16_t> coded;
        if (text)
            FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    std::string ErrorText() const {
        const FrameId dialog = Child(VN_LEARN_SKILL_CHILD_ERROR);
        return dialog ? Markup(CtlViewGetPage(FrameGetChild(FrameGetChild(dialog, 0), DLG_MSG_CHILD_BODY))) : "";
    }
    void SelectSkill(uint32_t skill) const {
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_SELECT_SKILL, reinterpret_cast<void*>(uintptr_t{skill}), nullptr);
    }
    uint32_t Copies(uint32_t skill) const {
        uint32_t copies = 0;
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_COUNT_COPIES, reinterpret_cast<void*>(uintptr_t{skill}), &copies);
        return copies;
    }
    GmCtlSkListEntryData Selection() const {
        GmCtlSkListEntryData selection{};
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
        return selection;
    }
    // The cost line as the page builds it: the point part, then the gold part, each in the
    // warning colour when short.
    static std::string Cost(bool pointsShort, uint32_t gold, bool goldShort) {
        const std::string open = "[8|<c=@Warning>]", close = "[8|</c>]";
        const std::string goldText = UiTestCoded(ItemCliFormatGold(gold, true));
        return "[1047|" + (pointsShort ? open : "") + "[2507|1]" + (pointsShort ? close : "") + "[9]" +
               (goldShort ? open : "") + goldText + (goldShort ? close : "") + "]";
    }
};

TEST_F(VnLearnSkillTest, TheNextSkillCostsAPointAndGoldByHowManyWereBought) {
    struct Case {
        uint32_t unspent, total, gold;
        uint32_t price;
        bool accept;
    };
    const Case cases[] = {
        {0, 0, 1000, 50, false},   // no unspent point
        {1, 1, 1000, 50, true},    {1, 1, 49, 50, false},  // gold short
        {1, 7, 1000, 125, true},   // six bought
        {1, 21, 1000, 1000, true}, {2, 40, 999, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        Points(c.unspent, c.total);
        Gold(c.gold);
        Open({kTrainPlain, kTrainOther});
        ASSERT_NE(Page(), 0u);
        SelectSkill(kTrainPlain);
        EXPECT_EQ(Markup(Child(VN_LEARN_SKILL_CHILD_COST)), Cost(c.unspent == 0, c.price, c.gold < c.price));
        EXPECT_EQ(Enabled(Child(VN_LEARN_SKILL_CHILD_ACCEPT)), c.accept);
    }
}

TEST_F(VnLearnSkillTest, LearningAsksForTheSkillAndOnlyItsArrivalSounds) {
    Serve("words 219 " + TrainN(kTrainOther) + " 1");  // known already
    Serve("msg 182 " + TrainN(GM_HUD_TEST_OWN) + " 2 0 0");
    Points(1, 1);
    Gold(1000);
    CLogCapture log;
    Open({kTrainPlain, kTrainOther | 0x80000000u, 3434, kTrainLinked});
    std::vector<std::string> refusals;
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        if (line.rfind("VnLearnSkill:", 0) == 0)
            refusals.push_back(line);
    EXPECT_EQ(refusals.size(), 1u) << testing::PrintToString(refusals);  // 3434
    SelectSkill(kTrainOther);
    EXPECT_EQ(Selection().flags, VN_LEARN_SKILL_KNOWN | VN_LEARN_SKILL_OFFER);
    EXPECT_FALSE(Enabled(Child(VN_LEARN_SKILL_CHILD_ACCEPT)));
    SelectSkill(kTrainPlain);
    EXPECT_EQ(Selection().flags, 0u);
    Click(Child(VN_LEARN_SKILL_CHILD_ACCEPT));
    EXPECT_EQ(Sent(), (std::vector<Words>{{59, VN_LEARN_SKILL_REQUEST | kTrainPlain}}));
    EXPECT_FALSE(Enabled(Child(VN_LEARN_SKILL_CHILD_ACCEPT)));
    // Another skill arriving is marked known without a sound; the asked one sounds.
    Serve("words 219 " + TrainN(kTrainLinked) + " 1");
    EXPECT_EQ(ViewCalls(), Calls{});
    SelectSkill(kTrainLinked);
    EXPECT_EQ(Selection().flags, VN_LEARN_SKILL_KNOWN);
    Serve("words 219 " + TrainN(kTrainPlain) + " 1");
    EXPECT_EQ(ViewCalls(), (Calls{"sound 0x23577 0x2042"}));
    // A refusal recreates the error dialog whether or not a request was outstanding.
    Serve("words 197 10 3");
    EXPECT_EQ(ErrorText(), "[1083]");
    const FrameId first = Child(VN_LEARN_SKILL_CHILD_ERROR);
    Serve("words 197 10 5");
    EXPECT_NE(Child(VN_LEARN_SKILL_CHILD_ERROR), first);
    EXPECT_EQ(ErrorText(), "[1085]");
    // A profession change of the own character closes the window.
    Serve("msg 182 " + TrainN(GM_HUD_TEST_OWN) + " 3 0 0");
    Tick();
    EXPECT_EQ(Page(), 0u);
}

TEST_F(VnLearnSkillTest, UnderTheOtherRulesTheVariantsShowAndALinkedSkillIsLearnedAsItsTarget) {
    Points(1, 1);
    Gold(1000);
    struct Case {
        uint32_t kind, flags;
        bool variants;
    };
    for (const Case& c : {Case{2, 0, false}, Case{2, 0x40000, true}, Case{4, 0, true}}) {
        SCOPED_TRACE(c.kind * 0x100000 + c.flags);
        SetMap(GM_HUD_TEST_MAP, c.kind, c.flags);
        Open({kTrainHasVariant, kTrainLinked});
        EXPECT_EQ(Copies(kTrainVariant), c.variants ? 1u : 0u);
        EXPECT_EQ(Copies(kTrainHasVariant), c.variants ? 0u : 1u);
        SelectSkill(kTrainLinked);
        Sent();
        Click(Child(VN_LEARN_SKILL_CHILD_ACCEPT));
        EXPECT_EQ(Sent(), (std::vector<Words>{{59, VN_LEARN_SKILL_REQUEST | kTrainLinkedTarget}}));
        Serve("words 197 10 3");
    }
    SetMap(GM_HUD_TEST_MAP, 2);
}

}  // namespace

}  // namespace VnLearnSkillTest_cpp
