// Gold in the game windows: the money limits, the display of an amount and of the
// player's gold as the test game server changes it, the entry's typing and steps, and the
// amount dialog.
#include "GmItemTest.h"

#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "Support/CodedText.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmGold.h"

namespace GmGoldTest_cpp {

namespace {

class GmGoldTest : public GmItemTest {
protected:
    // The player's carried and stored gold as the server sets them (319/320 add, 334/335 take).
    void SetGold(uint32_t carried, uint32_t stored) {
        Serve("words 334 7 " + std::to_string(m_carried) + ";words 319 7 " + std::to_string(carried) +
              ";words 335 7 " + std::to_string(m_stored) + ";words 320 7 " + std::to_string(stored));
        m_carried = carried;
        m_stored = stored;
    }
    static std::string Coded(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return CodedText(coded.Ptr());
    }
    static uint32_t Color(FrameId text) {
        uintptr_t color = 0;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
        return static_cast<uint32_t>(color);
    }
    static void Set(FrameId frame, uint32_t msgId, uintptr_t value) {
        FrameSendMsg(frame, msgId, reinterpret_cast<void*>(value), nullptr);
    }
    static uintptr_t Get(FrameId frame, uint32_t msgId) {
        uintptr_t value = 0;
        FrameSendMsg(frame, msgId, nullptr, &value);
        return value;
    }

    uint32_t m_carried = 0, m_stored = 0;
};

TEST_F(GmGoldTest, WhatCanBeWithdrawnAndDepositedStaysWithinTheLimits) {
    struct Case {
        uint32_t carried, stored, withdrawable, depositable;
    };
    const Case cases[] = {
        {100000, 5000, 0, 100000}, {99999, 5000, 1, 99999},     {99000, 5000, 1000, 99000}, {99000, 500, 500, 99000},
        {500, 1000000, 99500, 0},  {500, 999800, 99500, 200},   {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SetGold(c.carried, c.stored);
        EXPECT_EQ(GmGoldGetWithdrawable(), c.withdrawable) << c.carried << " " << c.stored;
        EXPECT_EQ(GmGoldGetDepositable(), c.depositable) << c.carried << " " << c.stored;
    }
}

TEST_F(GmGoldTest, TheDisplaySplitsThousandsFromUnitsAndTurnsRedWhenUnaffordable) {
    struct Case {
        uint32_t styles, amount;
        const char* thousands;
        const char* units;
        bool platShown;
    };
    const Case cases[] = {
        {0, 1234567, "[4|1234]", "[4|567]", true},
        {0, 999, "[4|0]", "[4|999]", false},
        {GMGOLD_STYLE_ALWAYS_THOUSANDS, 999, "[4|0]", "[4|999]", true},
        {GMGOLD_STYLE_SINGLE, 1234567, "", "[4|1234567]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        const FrameId gold = Make(GmGoldProc, nullptr, c.styles, {0, 0}, {200, 32});
        Set(gold, GMGOLD_MSG_SET_AMOUNT, c.amount);
        Tick();
        if (c.styles != GMGOLD_STYLE_SINGLE) {
            EXPECT_EQ(Coded(FrameGetChild(gold, GMGOLD_CHILD_THOUSANDS)), c.thousands);
        }
        EXPECT_EQ(Coded(FrameGetChild(gold, GMGOLD_CHILD_UNITS)), c.units);
        EXPECT_EQ(FrameIsShown(FrameGetChild(gold, GMGOLD_CHILD_PLAT_ICON)), c.platShown);
        EXPECT_EQ(FrameIsShown(FrameGetChild(gold, GMGOLD_CHILD_THOUSANDS)), c.platShown);
        EXPECT_EQ(FrameGetChild(gold, GMGOLD_CHILD_LABEL) != 0, c.styles == GMGOLD_STYLE_SINGLE);
        FrameDestroy(gold);
    }
    // A price of 600 against carried gold, then against carried and stored gold.
    SetGold(500, 200);
    const FrameId price = Make(GmGoldProc, nullptr, GMGOLD_STYLE_AFFORDABILITY, {0, 0}, {200, 32});
    const FrameId account = Make(GmGoldProc, nullptr, GMGOLD_STYLE_AFFORDABILITY_WITH_ACCOUNT, {0, 40}, {200, 32});
    Set(price, GMGOLD_MSG_SET_AMOUNT, 600);
    Set(account, GMGOLD_MSG_SET_AMOUNT, 600);
    EXPECT_EQ(Color(FrameGetChild(price, GMGOLD_CHILD_UNITS)), GMGOLD_COLOR_UNAFFORDABLE);
    EXPECT_EQ(Color(FrameGetChild(account, GMGOLD_CHILD_UNITS)), GMGOLD_COLOR_NORMAL);
    SetGold(600, 0);
    EXPECT_EQ(Color(FrameGetChild(price, GMGOLD_CHILD_UNITS)), GMGOLD_COLOR_NORMAL);
    EXPECT_EQ(Coded(FrameGetChild(price, GMGOLD_CHILD_UNITS)), "[4|600]");  // the price, not the gold
}

TEST_F(GmGoldTest, TheCarriedDisplayFollowsTheServer) {
    SetGold(2500, 0);
    const FrameId gold = Make(GmGoldProc, nullptr, GMGOLD_STYLE_CARRIED, {0, 0}, {200, 32});
    EXPECT_EQ(Coded(FrameGetChild(gold, GMGOLD_CHILD_UNITS)), "[4|500]");
    SetGold(1234567 % GOLD_CARRIED_MAX, 0);
    EXPECT_EQ(Coded(FrameGetChild(gold, GMGOLD_CHILD_THOUSANDS)), "[4|34]");
    EXPECT_EQ(Coded(FrameGetChild(gold, GMGOLD_CHILD_UNITS)), "[4|567]");
}

TEST_F(GmGoldTest, TheEntryTakesTypedAndSteppedAmountsWithinItsRange) {
    const FrameId entry = Make(GmGoldEditProc, nullptr, 0, {0, 0}, {240, 24});
    const FrameId plat = FrameGetChild(entry, GMGOLDEDIT_CHILD_EDIT_PLAT);
    const FrameId gold = FrameGetChild(entry, GMGOLDEDIT_CHILD_EDIT_GOLD);
    // Each step: an action on the entry at 1,500 with the maximum given; the value after it.
    struct Step {
        const char* what;
        uint32_t maximum;
        int32_t code;          // the edit typed into, or the spinner stepped (-1 none)
        std::u16string typed;  // with a spinner: "+" or "-"
        uint32_t value;
        std::u16string platText, goldText;
    };
    const Step steps[] = {
        {"platinum typed", 10000, GMGOLDEDIT_CHILD_EDIT_PLAT, u"2", 2500, u"2", u"500"},
        {"platinum above the maximum", 2000, GMGOLDEDIT_CHILD_EDIT_PLAT, u"2", 1500, u"1", u"500"},
        {"gold typed", 10000, GMGOLDEDIT_CHILD_EDIT_GOLD, u"7", 1007, u"1", u"7"},
        {"platinum step up", 10000, GMGOLDEDIT_CHILD_SPIN_PLAT, u"+", 2500, u"2", u"500"},
        {"platinum step past the maximum", 2000, GMGOLDEDIT_CHILD_SPIN_PLAT, u"+", 2000, u"2", u"0"},
        {"platinum step below zero", 10000, GMGOLDEDIT_CHILD_SPIN_PLAT, u"-", 500, u"0", u"500"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Set(entry, GMGOLDEDIT_MSG_SET_MAXIMUM, s.maximum);
        Set(entry, GMGOLDEDIT_MSG_SET_VALUE, 1500);
        m_notices.clear();
        if (s.code == GMGOLDEDIT_CHILD_SPIN_PLAT)
            FrameNotifyParent(FrameGetChild(entry, s.code), s.typed == u"+" ? 8 : 7, nullptr, nullptr);
        else
            Enter(FrameGetChild(entry, s.code), s.typed);
        EXPECT_EQ(Get(entry, GMGOLDEDIT_MSG_GET_VALUE), s.value);
        EXPECT_EQ(EditText(plat), s.platText);
        EXPECT_EQ(EditText(gold), s.goldText);
        // A changed value is reported to the parent.
        const std::vector<CtlNotice> notices = Notices(entry);
        EXPECT_EQ(notices.size(), s.value == 1500 ? 0u : 1u);
    }
    // From 0 a step down does nothing; the messages clamp into [minimum, maximum].
    Set(entry, GMGOLDEDIT_MSG_SET_VALUE, 0);
    FrameNotifyParent(FrameGetChild(entry, GMGOLDEDIT_CHILD_SPIN_GOLD), 7, nullptr, nullptr);
    EXPECT_EQ(Get(entry, GMGOLDEDIT_MSG_GET_VALUE), 0u);
    Set(entry, GMGOLDEDIT_MSG_SET_MINIMUM, 100);
    EXPECT_EQ(Get(entry, GMGOLDEDIT_MSG_GET_VALUE), 100u);
    Set(entry, GMGOLDEDIT_MSG_SET_VALUE, 99999);
    EXPECT_EQ(Get(entry, GMGOLDEDIT_MSG_GET_VALUE), 10000u);
    Set(entry, GMGOLDEDIT_MSG_SET_MAXIMUM, 5000);
    EXPECT_EQ(Get(entry, GMGOLDEDIT_MSG_GET_VALUE), 5000u);
    Set(entry, GMGOLDEDIT_MSG_SET_TO_MAXIMUM, 0);
    EXPECT_EQ(Get(entry, GMGOLDEDIT_MSG_GET_MAXIMUM), 5000u);
}

TEST_F(GmGoldTest, TheAmountDialogFollowsTheCarriedGoldAndReportsItsAmount) {
    SetGold(1500, 0);
    const GmGoldSplitParam param{TextEncodeId(809), TextEncodeId(808)};
    const FrameId dialog = Make(GmGoldSplitProc, &param, 0, {100, 100}, {280, 130});
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    const FrameId entry = FrameGetChild(dialog, GMGOLDSPLIT_CHILD_EDIT);
    const FrameId ok = FrameGetChild(dialog, GMGOLDSPLIT_CHILD_OK);
    EXPECT_EQ(FrameTestStyles(dialog, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP), FRAME_STYLE_MODAL | FRAME_STYLE_POPUP);
    EXPECT_EQ(Get(entry, GMGOLDEDIT_MSG_GET_MAXIMUM), 1500u);
    EXPECT_FALSE(FrameIsEnabled(ok));
    ProbeButtonTexts(FrameGetChild(dialog, GMGOLDSPLIT_CHILD_MAX));
    SetGold(2000, 0);  // the carried gold rises: the maximum and its button follow
    EXPECT_EQ(Get(entry, GMGOLDEDIT_MSG_GET_MAXIMUM), 2000u);
    ASSERT_FALSE(ButtonTexts().empty());
    EXPECT_EQ(ButtonTexts().back().rfind("[963|", 0), 0u) << ButtonTexts().back();
    FrameNotifyParent(FrameGetChild(dialog, GMGOLDSPLIT_CHILD_MAX), 7, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(ok));
    EXPECT_EQ(Get(entry, GMGOLDEDIT_MSG_GET_VALUE), 2000u);
    Enter(FrameGetChild(entry, GMGOLDEDIT_CHILD_EDIT_PLAT), u"0");
    EXPECT_FALSE(FrameIsEnabled(ok));  // 0 cannot be confirmed
    Enter(FrameGetChild(entry, GMGOLDEDIT_CHILD_EDIT_GOLD), u"42");
    EXPECT_TRUE(FrameIsEnabled(ok));
    m_notices.clear();
    FrameNotifyParent(ok, 7, nullptr, nullptr);
    EXPECT_EQ(Notices(dialog), (std::vector<CtlNotice>{{dialog, GMGOLDSPLIT_NOTIFY_OK, 42, 0}}));
    EXPECT_TRUE(!FrameIsValid(dialog) || FrameIsDestroying(dialog));
}


// The display's window in the view: it keeps the accept word of every drag end its display
// reports (the record lives only during the notice).
std::vector<uint32_t> s_gmGoldDragEnds;
uintptr_t GmGoldDragWindowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == GMGOLD_NOTIFY_DRAG_END && n.data)
            s_gmGoldDragEnds.push_back(static_cast<const FrameDragMsg*>(n.data)->accepted);
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Coins dragged off a display: a press on the gold coin, the pointer taken over the world in
// the game map, released there.
class GmGoldDragTest : public GmGoldTest {
protected:
    // The view's own windows hidden but one, so that the pointer meets the world around it.
    void HideTheViewsWindowsBut(FrameId kept) {
        for (FrameId child = FrameGetRelative(View(), FRAME_RELATION_CHILD_FIRST, 0); child;
             child = FrameGetRelative(View(), FRAME_RELATION_CHILD_NEXT, child))
            if (child != kept)
                FrameShow(child, 0);
        Tick();
    }
    void DragCoinToTheWorld(FrameId coin) {
        const Coord2f world{40, 400};
        Coord2f size{}, at{};
        FrameGetPlacement(coin, nullptr, &size, nullptr, nullptr);
        FrameMapPoint(&at, coin, Coord2f{size.x / 2, size.y / 2}, 0);
        Move(at.x, at.y);
        Tick();
        Down(at.x, at.y);
        Move(at.x + 10, at.y + 10, 1);
        Tick();
        Move(world.x, world.y, 1);
        Tick();
        Up(world.x, world.y);
        Tick();
    }
};

TEST_F(GmGoldDragTest, ACoinDraggedOntoTheWorldDropsCarriedGoldAndTheDisplayReportsTheEnd) {
    struct Case {
        const char* what;
        uint32_t styles, carried, stored;
        bool asks;                    // the world's gold drop dialog opened
        std::vector<uint32_t> sent;   // requests to the server
        std::vector<uint32_t> ends;   // accept words of the drag ends reported
    };
    const Case cases[] = {
        {"carried gold asks how much", GMGOLD_STYLE_CARRIED, 500, 0, true, {}, {5}},
        {"a single carried gold goes at once", GMGOLD_STYLE_CARRIED, 1, 0, false, {47}, {5}},
        {"no carried gold: no drag", GMGOLD_STYLE_CARRIED, 0, 700, false, {}, {}},
        {"stored gold is refused by the world", GMGOLD_STYLE_STORAGE, 0, 700, false, {}, {0}},
        {"a coin that is not dragged", GMGOLD_STYLE_CARRIED | GMGOLD_STYLE_NO_DRAG, 500, 0, false, {}, {}},
        {"a price's coin", 0, 500, 0, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetGold(c.carried, c.stored);
        Sent();
        // The display stands in a window of the view (a code no other child of the view has).
        const FrameId window = Make(GmGoldDragWindowProc, nullptr, 0, {300, 200}, {200, 32}, View(), 999);
        const FrameId gold = Make(GmGoldProc, nullptr, c.styles, {0, 0}, {200, 32}, window);
        Tick();
        HideTheViewsWindowsBut(window);
        s_gmGoldDragEnds.clear();
        DragCoinToTheWorld(FrameGetChild(gold, GMGOLD_CHILD_GOLD_ICON));
        EXPECT_EQ(ViewChild(116) != 0, c.asks);
        EXPECT_EQ(SentIds(), c.sent);
        EXPECT_EQ(s_gmGoldDragEnds, c.ends);
        if (const FrameId dialog = ViewChild(116))
            FrameDestroy(dialog);
        FrameDestroy(window);  // after a drag the coin closes nothing twice
        Tick();
    }
}

}  // namespace

}  // namespace GmGoldTest_cpp
