// The background panel, the tip frame, the framed check box, the triangular button and
// the time-out dialog: art, layers and insets by class flag; the check box inside its
// frame; the triangle's hit area; the count that answers for the player.
#include "UiTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Dialog/DlgTimeout.h"

#include <algorithm>
#include <string>
#include <vector>

namespace UiCtlPanelTests_cpp {

namespace {

using UiCtlPanelTest = UiFrameTest;

uintptr_t PlainProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

// Every notification an owner hears, frame-system ones included.
std::vector<uint32_t> s_heard;
uintptr_t OwnerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY)
        s_heard.push_back(static_cast<const FrameNotifyMsg*>(data)->notifyId);
    return FrameCallBaseProc(hdr, data, result);
}

// The coded texts the time-out dialog puts into its body.
std::vector<std::string> s_bodies;
uintptr_t BodyRecorderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == DLG_MSG_MSG_SET_TEXT)
        s_bodies.push_back(UiTestCoded(static_cast<const char16_t*>(data)));
    return FrameCallBaseProc(hdr, data, result);
}

uint32_t MouseFlags(FrameId id) {
    return FrMouseFlagsOf(FrameFromId(id));
}

}  // namespace

TEST_F(UiCtlPanelTest, PanelArtLayerAndInsetsFollowTheClassFlags) {
    const struct {
        uint32_t flags;
        uint32_t art, operation, layer;
        float insets[4];  // all -1: the window's own
    } cases[] = {
        {0, 134698, 7, 0, {6, 4, 6, 4}},
        {UI_PANEL_FLAG_2, 134696, 7, 0, {6, 4, 6, 4}},
        {UI_PANEL_FLAG_4, 134697, 7, 0, {6, 4, 6, 4}},
        {UI_PANEL_FLAG_10, 191395, 7, 0, {6, 4, 6, 4}},
        {UI_PANEL_FLAG_WIDE, 156340, 4, 0, {4, 9, 4, 10}},
        {UI_PANEL_FLAG_WIDE | UI_PANEL_FLAG_4, 156340, 4, 0, {4, 9, 4, 10}},
        {UI_PANEL_FLAG_OVERLAY | UI_PANEL_FLAG_WIDE, 144524, 7, 9, {-1, -1, -1, -1}},
        {UI_PANEL_FLAG_TINT, 134698, 7, 0, {6, 4, 6, 4}},
    };
    for (const auto& c : cases) {
        const UiCtlPanelArtChoice art = UiCtlPanelArt(c.flags);
        EXPECT_EQ(art.art, c.art) << c.flags;
        EXPECT_EQ(art.operation, c.operation) << c.flags;
        EXPECT_EQ(art.layer, c.layer) << c.flags;

        FrameId id = Make(PlainProc, nullptr, 0, {10, 10}, {120, 60});
        FrameAddClass(id, UiCtlPanelProc, c.flags);
        float insets[4] = {-1, -1, -1, -1};
        FrameGetInsets(id, insets);
        const bool own = c.insets[0] < 0;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(insets[i], own ? 0.0f : c.insets[i]) << c.flags << " side " << i;
        Tick();
        // The art lands on its layer only.
        EXPECT_EQ(Models(id, c.layer).size(), 1u) << c.flags;
        EXPECT_TRUE(Models(id, c.layer == 0 ? 9 : 0).empty()) << c.flags;
        FrameDestroy(id);
    }
}

TEST_F(UiCtlPanelTest, TipFrameInsetsCloseButtonAndArt) {
    const struct {
        uint32_t flags;
        float insets[4];
        Coord2f point;
        uint32_t hit;  // the code the frame system's own test left, unless the close button
    } cases[] = {
        {0, {7, 9, 7, 9}, {110, 50}, FRAME_NC_CLIENT},
        {UI_TIP_FLAG_CLOSE, {7, 9, 7, 20}, {110, 50}, FRAME_NC_CLOSE},
        {UI_TIP_FLAG_CLOSE, {7, 9, 7, 20}, {116, 50}, FRAME_NC_CLIENT},  // past the button's right edge
        {UI_TIP_FLAG_CLOSE, {7, 9, 7, 20}, {110, 39}, FRAME_NC_CLIENT},  // below it
    };
    for (const auto& c : cases) {
        FrameId id = Make(PlainProc, nullptr, 0, {10, 10}, {120, 60});
        FrameAddClass(id, UiCtlTipProc, c.flags);
        float insets[4] = {};
        FrameGetInsets(id, insets);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(insets[i], c.insets[i]) << c.flags << " side " << i;
        uint32_t code = FRAME_NC_CLIENT;
        FrameHitTestMsg hit{c.point.x, c.point.y, 120, 60, &code};
        FrMsgSend(FrameFromId(id), FRAME_MSG_HIT_TEST, &hit, nullptr);
        EXPECT_EQ(code, c.hit) << c.flags << " at " << c.point.x << "," << c.point.y;
        FrameDestroy(id);
    }
    EXPECT_EQ(UiCtlTipArt(0), 143005u);
    EXPECT_EQ(UiCtlTipArt(0x00ffffff), 143005u);  // a colour without alpha does not show
    EXPECT_EQ(UiCtlTipArt(0x40ff0000), 284000u);

    // A colour that shows adds the fill.
    FrameId id = Make(PlainProc, nullptr, 0, {10, 10}, {120, 60});
    FrameAddClass(id, UiCtlTipProc, 0);
    Tick();
    EXPECT_TRUE(Models(id, 0).empty());
    FrameSendMsg(id, UI_DLG_MSG_SET_COLOR, reinterpret_cast<void*>(uintptr_t{0x40ff0000}), nullptr);
    Tick();
    ASSERT_EQ(Models(id, 0).size(), 1u);
    EXPECT_TRUE(IsSolid(Models(id, 0)[0], 0x40ff0000));
}

TEST_F(UiCtlPanelTest, TheFramedCheckBoxCarriesACheckSkinnedButton) {
    FrameId frame = Make(UiCtlCheckFrameProc, TextEncodeId(5), 0x40380, {100, 100}, {160, 30});
    const FrameId box = FrameGetChild(frame, 0);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(FrameTestStyles(box, 0xFFFFFFFF), 0x40280u);
    EXPECT_TRUE(FrameHasClass(box, UiCtlBtnProc));
    EXPECT_TRUE(FrameHasClass(frame, UiCtlTipProc));
    float insets[4] = {};
    FrameGetInsets(frame, insets);
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{5, 7, 5, 7}));

    // Control messages reach the box; its notifications reach the frame's owner as the frame's.
    CtlSendMsg85Arg(frame, 1);
    EXPECT_EQ(CtlSendMsg86Get(box), 1u);
    FrameNotifyParent(box, 7, nullptr, nullptr);
    FrameNotifyParent(box, 9, nullptr, nullptr);
    std::vector<uint32_t> raised;
    for (const CtlNotice& n : Notices(frame))
        raised.push_back(n.notifyId);
    EXPECT_EQ(raised, (std::vector<uint32_t>{7, 9}));

    // Disabled, neither frame nor box takes the mouse.
    FrameEnable(frame, 0);
    EXPECT_FALSE(FrameIsEnabled(box));
    EXPECT_EQ(MouseFlags(frame), 0u);
    EXPECT_EQ(MouseFlags(box), 0u);
    FrameEnable(frame, 1);
    EXPECT_TRUE(FrameIsEnabled(box));
    EXPECT_EQ(MouseFlags(frame), FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER);
    EXPECT_EQ(MouseFlags(box), FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER);
}

TEST_F(UiCtlPanelTest, TheTriangleHitsOnOneSideOfItsDiagonal) {
    // A 20 x 20 button; y counts up from the bottom.
    const struct {
        uint32_t direction;
        float fraction, x, y;
        bool hit;
    } cases[] = {
        {0, 0.5f, 5, 15, true},  {0, 0.5f, 15, 5, false},   // the upper-left half
        {1, 0.5f, 15, 15, true}, {1, 0.5f, 5, 5, false},    // the upper-right half
        {2, 0.5f, 5, 5, true},   {2, 0.5f, 15, 15, false},  // the lower-left half
        {3, 0.5f, 15, 5, true},  {3, 0.5f, 5, 15, false},   // the lower-right half
        {0, 1.0f, 15, 5, true},                             // the diagonal moved down by the height
        {0, 0.0f, 5, 15, false},                            // and up
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiCtlTriangleHit(c.direction, c.fraction, c.x, c.y, 20, 20), c.hit)
            << c.direction << " " << c.fraction << " at " << c.x << "," << c.y;

    // On the button: a click on the cut-away half does not press it.
    FrameId button = Make(UiCtlTriangleBtnProc, nullptr, 0, {100, 100}, {20, 20});
    Tick();
    Click(115, 105);
    EXPECT_TRUE(Notices(button).empty());
    Click(105, 115);
    ASSERT_EQ(Notices(button).size(), 1u);
    EXPECT_EQ(Notices(button)[0].notifyId, 7u);
}

TEST_F(UiCtlPanelTest, TheTimeOutDialogCountsDownAndAnswersOnce) {
    s_heard.clear();
    s_bodies.clear();
    FrameId owner = Make(OwnerProc, nullptr, 0, {0, 0}, {400, 300});
    FrameId dialog = Make(DlgTimeoutProc, TextEncodeId(3), 0x20, {50, 50}, {300, 150}, owner, 8);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    FrameAddClass(dialog, BodyRecorderProc, 0);
    // Yes keeps the change, no reverts it.
    EXPECT_NE(FrameGetChild(dialog, DLG_MSG_CHILD_YES), 0u);
    EXPECT_NE(FrameGetChild(dialog, DLG_MSG_CHILD_NO), 0u);
    FrameSetTimer(dialog, 3, 0);
    for (int second = 0; second < 5 && FrameIsValid(dialog); ++second) {
        Tick(16);
        Tick(984);
    }
    EXPECT_EQ(s_bodies, (std::vector<std::string>{"[1416|[3]|3]", "[1416|[3]|2]", "[1416|[3]|1]",
                                                  "[1416|[3]|0]"}));
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_EQ(std::count(s_heard.begin(), s_heard.end(), DLG_TIMEOUT_NOTIFY_EXPIRED), 1);
}

TEST_F(UiCtlPanelTest, ATimeOutDialogWithoutItsRecordIsFatal) {
    void* none = nullptr;
    FrameMsgHdr hdr{1, FRAME_MSG_TIMER, &none, 0, 0, 0};
    FrameTimerMsg timer{5, 0};
    EXPECT_FATAL(DlgTimeoutProc(&hdr, &timer, nullptr), "prop");
}

TEST_F(UiCtlPanelTest, TheWaitDialogsOwnerHearsItGoOnce) {
    const struct {
        const char* name;
        uintptr_t param;
        uint32_t ms;  // before the owner ends the wait
    } cases[] = {{"unseen", 0, 1000}, {"shown", 0, 4000}, {"shown at once", DLG_NET_CANCEL_SHOW_AT_ONCE, 16}};
    for (const auto& c : cases) {
        s_heard.clear();
        FrameId owner = Make(OwnerProc, nullptr, 0, {0, 0}, {400, 300});
        FrameId wait = Make(DlgNetCancelProc, reinterpret_cast<void*>(c.param), 0, {100, 100}, {300, 150}, owner, 8);
        Tick(c.ms);
        s_heard.clear();  // what its creation raised
        FrameDestroy(wait);
        EXPECT_EQ(std::count(s_heard.begin(), s_heard.end(), FRAME_NOTIFY_DESTROYING), 1) << c.name;
        FrameDestroy(owner);
    }
}

}  // namespace UiCtlPanelTests_cpp
