// The dialog frame: insets and hit codes by dialog flags, the close keys and their
// preference, the collapse flag, the fill colour and the placement broadcast.
#include "UiTest.h"

#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Ui/Controls/UiCtlDlg.h"

#include <vector>

namespace UiCtlDlgTests_cpp {

namespace {

// Checks the dialog class on windows that are made without it and then get it by FrameAddClass.
// Some tests go through the frame system with keys, ticks and preferences, while others hand a
// single message straight to UiCtlDlgProc by Send, which needs the class index that Dialog stored.
// The window procedure counts paints and the listener records placement broadcasts; both pass each
// message on, so the frames behave as usual. SetUp clears both records before each test.
uint32_t s_paints;
std::vector<uint32_t> s_placements;

// A window under the dialog class that counts its paints.
uintptr_t WindowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT)
        ++s_paints;
    return FrameCallBaseProc(hdr, data, result);
}

// Hears the placement broadcasts.
uintptr_t ListenerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The broadcast's data points to the id of the dialog that moved, and the id is copied because
    // the pointer is only used during the call.
    if (hdr->msgId == UI_MSG_DIALOG_PLACEMENT_CHANGED)
        s_placements.push_back(*static_cast<const FrameId*>(data));
    return FrameCallBaseProc(hdr, data, result);
}

class UiCtlDlgTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        s_paints = 0;
        s_placements.clear();
    }
    // Makes the window first and adds the dialog class on top. The class index is overwritten by
    // each call, so Send is used with the dialog made last.
    FrameId Dialog(uint32_t flags, Coord2f size = {200, 100}) {
        FrameId id = Make(WindowProc, nullptr, 0, {100, 100}, size);
        m_index = FrameAddClass(id, UiCtlDlgProc, flags);
        return id;
    }
    // A message handed to the dialog class of frame as the frame system would.
    uintptr_t Send(FrameId frame, uint32_t flags, uint32_t msgId, void* data, void* result) {
        void* slot = nullptr;
        FrameMsgHdr hdr{frame, msgId, &slot, 0, flags, m_index};
        return UiCtlDlgProc(&hdr, data, result);
    }
    uint32_t Hit(uint32_t flags, float x, float y, float w, float h) {
        FrameId id = Dialog(flags, {w, h});
        // The code starts as the client area, so a point that no part of the dialog claims comes
        // back as client.
        uint32_t code = FRAME_NC_CLIENT;
        FrameHitTestMsg msg{x, y, w, h, &code};
        Send(id, flags, FRAME_MSG_HIT_TEST, &msg, nullptr);
        FrameDestroy(id);
        return code;
    }
    uint32_t m_index = 0;
};

}  // namespace

TEST_F(UiCtlDlgTest, InsetsFollowTheFlags) {
    // The fourth value is the top side. A title adds 20 there, 10 to 30 or 3 to 23 with the thin
    // border, while a close or collapse button raises it to at least 16. With both, the larger one
    // holds: 23 and not 16.
    const struct {
        uint32_t flags;
        float insets[4];
    } cases[] = {
        {0, {14, 16, 14, 10}},     {UI_DLG_FLAG_TITLE, {14, 16, 14, 30}},
        {UI_DLG_FLAG_SIZE_X, {14, 16, 14, 30}},  // the title is implied
        {UI_DLG_FLAG_CLOSE, {14, 16, 14, 16}},   {UI_DLG_FLAG_COLLAPSE, {14, 16, 14, 16}},
        {UI_DLG_FLAG_THIN_BORDER, {9, 10, 9, 3}}, {UI_DLG_FLAG_THIN_BORDER | UI_DLG_FLAG_CLOSE, {9, 10, 9, 16}},
        {UI_DLG_FLAG_THIN_BORDER | UI_DLG_FLAG_TITLE | UI_DLG_FLAG_CLOSE, {9, 10, 9, 23}},
    };
    for (const auto& c : cases) {
        FrameId id = Dialog(c.flags);
        float insets[4] = {};
        FrameGetInsets(id, insets);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(insets[i], c.insets[i]) << "flags " << c.flags << " side " << i;
        FrameDestroy(id);
    }
}

TEST_F(UiCtlDlgTest, HitCodesInTheirOrder) {
    // Points count from the lower left corner, so a y near the height is at the top. The grip
    // begins 28 from the right edge: in a width of 200, x 172 hits and 171 does not. Which way it
    // sizes follows the flags: right, bottom or both. The untitled close button reaches above the
    // frame, as y 101 in a height of 100 still hits it.
    const struct {
        uint32_t flags;
        float x, y, w, h;
        uint32_t code;
    } cases[] = {
        // Lower than 44: a point in both the grip and the title strip is the grip.
        {UI_DLG_FLAG_SIZE_X | UI_DLG_FLAG_SIZE_Y, 190, 22, 200, 40, FRAME_NC_BOTTOM_RIGHT},
        {UI_DLG_FLAG_SIZE_X, 190, 22, 200, 40, FRAME_NC_RIGHT},
        {UI_DLG_FLAG_SIZE_Y, 172, 0, 200, 100, FRAME_NC_BOTTOM},
        {UI_DLG_FLAG_SIZE_Y, 171, 0, 200, 100, FRAME_NC_CLIENT},
        {UI_DLG_FLAG_SIZE_X, 100, 85, 200, 100, FRAME_NC_CAPTION},  // the implied title moves it
        {UI_DLG_FLAG_TITLE | UI_DLG_FLAG_CLOSE, 176, 82, 200, 100, FRAME_NC_CLOSE},
        {UI_DLG_FLAG_TITLE | UI_DLG_FLAG_CLOSE, 192, 82, 200, 100, FRAME_NC_CAPTION},
        {UI_DLG_FLAG_TITLE | UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_COLLAPSE, 158, 97, 200, 100, FRAME_NC_TOGGLE},
        {UI_DLG_FLAG_TITLE | UI_DLG_FLAG_COLLAPSE, 174, 90, 200, 100, FRAME_NC_CAPTION},
        // Untitled: the close button's hit box sits 2 left and 4 up of where it is drawn.
        {UI_DLG_FLAG_CLOSE, 174, 101, 200, 100, FRAME_NC_CLOSE},
        {UI_DLG_FLAG_CLOSE, 190, 90, 200, 100, FRAME_NC_CLIENT},
        {0, 100, 95, 200, 100, FRAME_NC_CLIENT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hit(c.flags, c.x, c.y, c.w, c.h), c.code) << "flags " << c.flags << " at " << c.x << "," << c.y;
}

TEST_F(UiCtlDlgTest, ThePreferenceKeepsEscapeFromClosing) {
    FrameId plain = Dialog(UI_DLG_FLAG_CLOSE);
    Press(UI_DLG_KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(plain));

    // With the preference set Escape closes nothing, but the close key still works.
    PrefStoreFlag(PREF_FLAG_WINDOW_DISABLE_CLOSE, 1, false);
    FrameId first = Dialog(UI_DLG_FLAG_CLOSE);
    FrameId second = Dialog(UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE);
    Press(UI_DLG_KEY_ESCAPE);
    EXPECT_TRUE(FrameIsValid(first) && FrameIsValid(second));
    Press(UI_DLG_KEY_CLOSE);
    // One press closes exactly one of the two dialogs; which one is left open to the frame system.
    EXPECT_NE(FrameIsValid(first), FrameIsValid(second));

    FrameId third = Dialog(UI_DLG_FLAG_CLOSE);
    PrefStoreFlag(PREF_FLAG_WINDOW_DISABLE_CLOSE, 0, false);  // announced to every dialog
    Press(UI_DLG_KEY_ESCAPE);
    // The survivor and the third dialog are open, and each Escape closes one, so two presses are
    // needed.
    Press(UI_DLG_KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(first) || FrameIsValid(second) || FrameIsValid(third));
}

TEST_F(UiCtlDlgTest, DialogsWithoutCloseButtonOrKeysIgnoreTheKeys) {
    // The first has no close button at all; the second has one but gives up the keys by its flag.
    FrameId none = Dialog(UI_DLG_FLAG_TITLE);
    FrameId noKeys = Dialog(UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_NO_CLOSE_KEYS);
    Press(UI_DLG_KEY_ESCAPE);
    Press(UI_DLG_KEY_CLOSE);
    EXPECT_TRUE(FrameIsValid(none) && FrameIsValid(noKeys));
}

TEST_F(UiCtlDlgTest, ACollapsedDialogHasNoCloseKeysAndOnlyCollapsibleOnesStayCollapsed) {
    FrameId collapsible = Dialog(UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_COLLAPSE | UI_DLG_FLAG_TITLE);
    FrameId plain = Dialog(UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE);
    for (FrameId id : {collapsible, plain}) {
        // The position is read, changed and written back, so that only the toggled flag differs.
        FramePosition position{};
        FrameGetPosition(id, &position);
        position.anchorFlags |= FRAME_ANCHOR_TOGGLED;
        FrameSetPosition(id, position);
    }
    // The flag set from outside is corrected by the time this tick is over: the dialog without the
    // collapse flag loses it, the collapsible one keeps it.
    Tick();
    uint32_t anchors = 0;
    FrameGetPlacement(plain, nullptr, nullptr, nullptr, &anchors);
    EXPECT_FALSE(anchors & FRAME_ANCHOR_TOGGLED);
    FrameGetPlacement(collapsible, nullptr, nullptr, nullptr, &anchors);
    EXPECT_TRUE(anchors & FRAME_ANCHOR_TOGGLED);

    Press(UI_DLG_KEY_CLOSE);  // only the open one closes
    EXPECT_TRUE(FrameIsValid(collapsible));
    EXPECT_FALSE(FrameIsValid(plain));
}

TEST_F(UiCtlDlgTest, TheSameColourTwiceRepaintsOnce) {
    FrameId id = Dialog(UI_DLG_FLAG_TITLE);
    // Gets the first paint out of the way, so the count taken next moves only for the colour.
    Tick();
    const uint32_t before = s_paints;
    // The colour travels in the data pointer itself and not behind it.
    FrameSendMsg(id, UI_DLG_MSG_SET_COLOR, reinterpret_cast<void*>(uintptr_t{0x40ff0000}), nullptr);
    Tick();
    EXPECT_EQ(s_paints, before + 1);
    // The same value again must not mark the dialog for painting, so the tick leaves the count
    // alone.
    FrameSendMsg(id, UI_DLG_MSG_SET_COLOR, reinterpret_cast<void*>(uintptr_t{0x40ff0000}), nullptr);
    Tick();
    EXPECT_EQ(s_paints, before + 1);
    // The colour fills the body behind the art.
    const auto& fill = Models(id, 0);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_TRUE(IsSolid(fill[0], 0x40ff0000));
}

TEST_F(UiCtlDlgTest, MovesAndResizesAreBroadcastUnlessTheFlagSaysNo) {
    FrameId listener = Make(ListenerProc, nullptr, 0, {0, 0}, {1, 1});
    // Without this registration the listener would hear no broadcast and the list would stay
    // empty.
    FrameRegisterBroadcast(listener, UI_MSG_DIALOG_PLACEMENT_CHANGED);
    FrameId loud = Dialog(UI_DLG_FLAG_TITLE);
    Send(loud, UI_DLG_FLAG_TITLE, FRAME_MSG_MOVE_END, nullptr, nullptr);
    Send(loud, UI_DLG_FLAG_TITLE, FRAME_MSG_SIZE_END, nullptr, nullptr);
    FrameId quiet = Dialog(UI_DLG_FLAG_TITLE | UI_DLG_FLAG_NO_MOVE_BROADCAST);
    Send(quiet, UI_DLG_FLAG_TITLE | UI_DLG_FLAG_NO_MOVE_BROADCAST, FRAME_MSG_MOVE_END, nullptr, nullptr);
    // The flag silences the end of a move but not a toggle, so the quiet dialog appears once in
    // the list, after the two entries of the loud one.
    FrameNonclientToggleMsg toggle{quiet, 1};
    Send(quiet, UI_DLG_FLAG_TITLE | UI_DLG_FLAG_NO_MOVE_BROADCAST, FRAME_MSG_NONCLIENT_TOGGLE, &toggle, nullptr);
    EXPECT_EQ(s_placements, (std::vector<uint32_t>{loud, loud, quiet}));
}

TEST_F(UiCtlDlgTest, ASecondClassStartIsFatal) {
    FrameMsgHdr hdr{0, FRAME_MSG_CLASS_INIT, nullptr, 0, 0, 0};
    // Making a dialog starts the class and its image list; a second start message then hits the
    // check that the list is still absent.
    Dialog(0);  // the class has started
    EXPECT_FATAL(UiCtlDlgProc(&hdr, nullptr, nullptr), "!s_imgList");
}

TEST_F(UiCtlDlgTest, TheTitleShowsTheHotkeyTextInBrackets) {
    FrameId titled = Dialog(UI_DLG_FLAG_TITLE | UI_DLG_FLAG_CLOSE);
    FrameSetTitle(titled, TextEncodeId(7));
    // Text 0 reads "Ok" and is set in brackets after the title; the plain dialog gets no hotkey
    // text and so no brackets.
    FrameSetHotkeyText(titled, TextEncodeId(0));
    FrameId plain = Dialog(UI_DLG_FLAG_TITLE);
    FrameSetTitle(plain, TextEncodeId(7));
    Tick();
    // The texts are served between two ticks: the first lets the dialogs ask for them, the second
    // lays out what has arrived.
    ServeTexts();
    Tick();
    EXPECT_EQ(Strings(titled, 3), (std::vector<std::u16string>{u"Apply  [Ok]"}));
    EXPECT_EQ(Strings(plain, 3), (std::vector<std::u16string>{u"Apply"}));
    // The close button leaves room on the right of the title.
    const auto texts = Texts(titled, 3);
    ASSERT_EQ(texts.size(), 1u);
    // In a width of 200 the title must end at 154 or before, with half a unit allowed for
    // rounding.
    EXPECT_LE(texts[0].rect.x1, 200 - 46 + 0.5f);
}

}  // namespace UiCtlDlgTests_cpp
