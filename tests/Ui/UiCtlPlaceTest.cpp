// The placement handle and the window layout page, headless: handles and their windows
// side by side in one holder on the recording parent (for the page, a stand-in game view
// that answers with its placeable windows), with the real window preferences; the frame
// system's drags are played as the non-client state and position messages it sends.
#include "UiGameFake.h"

#include <string>
#include <vector>

#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "Pref/PrApi.h"
#include "Support/Fatal.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Dialog/DlgCustomize.h"
#include "Ui/Dialog/DlgOptControls.h"
#include "Ui/Game/GmView.h"
#include "Ui/Dialog/DlgOptions.h"
#include "UiTest.h"

namespace UiCtlPlaceTest_cpp {

namespace {

// The preference slot that ties the tests together: SetUp fills it, the handle is told to write to
// it, and Stored reads it back.
constexpr uint32_t kPref = 10;
// Both are child codes under the same holder. The handle gets kWindowCode as a parameter to name
// the sibling it stands for.
constexpr int32_t kWindowCode = 3, kHandleCode = 40;
// Kept unlike the 150 x 90 of the dragged handle, so that a window which took the handle's size
// would fail the drag test.
constexpr Coord2f kMeasured{80, 40};

// A window that needs 80 x 40.
uintptr_t UiCtlPlaceWindowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The measuring ends here without the base procedure, so 80 x 40 is the final answer whatever
    // size the handle is given.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<FrameMeasureMsg*>(data)->size = kMeasured;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class UiCtlPlaceTest : public UiShellTest {
protected:
    void SetUp() override {
        // The base fixture goes first. The steps below change its operations and create a frame,
        // so both must already be set up.
        UiShellTest::SetUp();
        // Reads and writes are pointed at the real preference store, so what a handle writes can
        // be read back with PrefGetWindow.
        m_ops.prefWindow = PrefGetWindow;
        m_ops.prefSetWindow = [](uint32_t pref, const PrefWindow& window) { PrefStoreWindow(pref, window, false); };
        // The rectangle runs from 5 to 85 and from 6 to 46, which is 80 x 40, the size the window
        // measures. Its position differs from those the tests give their windows, so a restored
        // placement can't be mistaken for the current one.
        m_stored = PrefWindow{PREF_WINDOW_SHOWN | 12, 5, 6, 85, 46};
        PrefStoreWindow(kPref, m_stored, false);
        m_holder = Make(nullptr, nullptr, 0, {0, 0}, {800, 600});
    }

    // Laid out before its handle comes.
    FrameId MakeWindow(Coord2f position, Coord2f size, FrameProc proc = UiCtlPlaceWindowProc) {
        // A null proc is allowed and gives a plain frame that does not answer with kMeasured. The
        // first test uses that for a window without a size.
        const FrameId window = Make(proc, nullptr, 0, position, size, m_holder, kWindowCode);
        Tick();
        return window;
    }
    // Call this after MakeWindow and after the preference holds the placement to restore, since
    // the handle remembers what was stored when it was made.
    FrameId MakeHandle() {
        const UiCtlPlaceParam param{kWindowCode, kPref};
        // The holder is the parent, as it is for the window, so the placements of the two can be
        // compared directly.
        const FrameId handle = FrameCreate(m_holder, 0x1, kHandleCode, UiCtlPlaceProc, const_cast<UiCtlPlaceParam*>(&param),
                                           nullptr);
        Tick();
        return handle;
    }
    static std::pair<Coord2f, Coord2f> Placement(FrameId frame) {
        Coord2f offset{}, size{};
        FrameGetPlacement(frame, &offset, &size, nullptr, nullptr);
        return {offset, size};
    }
    // Plays the state message of a pressed element straight to the handle, with no mouse position
    // involved. A mouse value of 0 serves as a plain press and 1 as a double click.
    static void Press(FrameId handle, uint32_t element, uint32_t mouse = 0) {
        FrameNonclientStateMsg state{mouse, 1, element, element};
        FrMsgSend(FrameFromId(handle), FRAME_MSG_NONCLIENT_STATE, &state, nullptr);
    }
    static PrefWindow Stored() {
        PrefWindow window{};
        PrefGetWindow(kPref, &window);
        return window;
    }

    FrameId m_holder = 0;
    // What the preference held before the handle was made, and so what a double click is expected
    // to bring back.
    PrefWindow m_stored{};
};

// Compares offset and size with a float tolerance, since positions built up from pixel steps need
// not be exact.
void ExpectPlacement(FrameId frame, Coord2f offset, Coord2f size) {
    const auto [o, s] = [frame] {
        Coord2f a{}, b{};
        FrameGetPlacement(frame, &a, &b, nullptr, nullptr);
        return std::pair{a, b};
    }();
    EXPECT_FLOAT_EQ(o.x, offset.x);
    EXPECT_FLOAT_EQ(o.y, offset.y);
    EXPECT_FLOAT_EQ(s.x, size.x);
    EXPECT_FLOAT_EQ(s.y, size.y);
}

TEST_F(UiCtlPlaceTest, AWindowWithoutASizeIsTrackedUntilItHasOne) {
    const FrameId window = MakeWindow({0, 0}, {0, 0}, nullptr);
    const FrameId handle = MakeHandle();
    Tick();
    EXPECT_FALSE(Placement(handle).second.x > 0);
    // Nothing is sent to the handle itself. It has to notice the window's new size on its own
    // during the ticks that follow.
    FrameSetAnchors(window, Coord2f{100, 200}, Coord2f{120, 60}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Tick();
    Tick();
    ExpectPlacement(handle, {100, 200}, {120, 60});
}

// The handle covers 40 to 190 across and 60 to 150 up. A drag on the left edge keeps the right and
// top edges, so the 80 x 40 window lands at 190 - 80 = 110 and 150 - 40 = 110. A drag at the top
// right keeps the left and bottom edges, so it lands at (40, 60).
TEST_F(UiCtlPlaceTest, TheWindowFollowsItsHandleKeepingTheEdgesTheDragDoesNotMove) {
    const struct {
        uint32_t element;
        Coord2f position;  // where the window goes for the handle at (40, 60) sized 150 x 90
    } cases[] = {
        {UI_CTL_PLACE_LEFT, {40 + 150 - 80, 60 + 90 - 40}},
        {UI_CTL_PLACE_BOTTOM_LEFT, {40 + 150 - 80, 60 + 90 - 40}},
        {UI_CTL_PLACE_TOP_LEFT, {40 + 150 - 80, 60}},
        {UI_CTL_PLACE_TOP_RIGHT, {40, 60}},
        {UI_CTL_PLACE_BODY, {40, 60 + 90 - 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const FrameId window = MakeWindow({10, 10}, kMeasured);
        const FrameId handle = MakeHandle();
        // The press has to come before the move, because the handle learns from it which edges the
        // window must keep.
        Press(handle, c.element);
        // The handle is made larger than the window on both axes. With equal sizes every element
        // would give the same position and the cases would prove nothing.
        FrameSetAnchors(handle, Coord2f{40, 60}, Coord2f{150, 90}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Tick();
        ExpectPlacement(window, c.position, kMeasured);
        // The end of the drag lays the handle over the window and stores the placement.
        FrMsgSend(FrameFromId(handle), FRAME_MSG_SIZE_END, nullptr, nullptr);
        Tick();
        ExpectPlacement(handle, c.position, kMeasured);
        const PrefWindow stored = Stored();
        // The half unit of tolerance leaves room for rounding in the stored coordinates.
        EXPECT_NEAR(stored.left, c.position.x, 0.5f);
        EXPECT_NEAR(stored.right, c.position.x + kMeasured.x, 0.5f);
        // Both frames go before the next case, which uses the same two child codes in the same
        // holder.
        FrameDestroy(handle);
        FrameDestroy(window);
        Tick();
    }
}

TEST_F(UiCtlPlaceTest, EachArrowKeyMovesOnePixelAndStoresAndADoubleClickRestores) {
    const FrameId window = MakeWindow({100, 100}, kMeasured);
    const FrameId handle = MakeHandle();
    // The step is one pixel in frame units, which need not be 1, so expected positions are scaled
    // by it.
    const float pixel = FrameGetPixelSize();
    const struct {
        uint32_t key;
        // The steps add up in `at`: right, up, left, down and right again end one pixel to the
        // right of the start at (100, 100).
        float dx, dy;
    } keys[] = {{30, 1, 0}, {31, 0, 1}, {29, -1, 0}, {28, 0, -1}, {30, 1, 0}};
    Coord2f at{100, 100};
    for (const auto& k : keys) {
        FrameKeyMsg key{k.key, 0, 0};
        FrMsgSend(FrameFromId(handle), FRAME_MSG_KEY_DOWN, &key, nullptr);
        // Stored at once; laid out at the next tick.
        const PrefWindow stored = Stored();
        Tick();
        Tick();
        at = Coord2f{at.x + k.dx * pixel, at.y + k.dy * pixel};
        ExpectPlacement(window, at, kMeasured);
        ExpectPlacement(handle, at, kMeasured);
        PrefWindow now{};
        // Works out the preference from the laid out window and compares it with the one written
        // at the key press. The two agree only if the handle stored the position that the layout
        // later reached.
        PrefWindowFromFrame(kPref, window, &now);
        EXPECT_TRUE(PrefWindowEqual(stored, now)) << k.key;
    }
    // A double click on the body writes back the placement of the handle's making, with
    // the window's visibility as it is now.
    PrefWindow hidden = Stored();
    // Visibility is changed after the handle was made, so a restore that wrote back the remembered
    // flags as well would show the window again and fail.
    hidden.flags &= ~PREF_WINDOW_SHOWN;
    PrefStoreWindow(kPref, hidden, false);
    Press(handle, UI_CTL_PLACE_BODY, 1);
    // The expected rectangle is the one from SetUp, 5 to 85 by 6 to 46, and not the (100, 100)
    // where the window was first laid out.
    PrefWindow expected = m_stored;
    expected.flags &= ~PREF_WINDOW_SHOWN;
    EXPECT_TRUE(PrefWindowEqual(Stored(), expected));
}

TEST_F(UiCtlPlaceTest, HitTestsFindTheGrabSquaresFirstThenTheBody) {
    MakeWindow({100, 100}, {100, 50});
    const FrameId handle = MakeHandle();
    // Here y counts up, so 49 of 50 is near the top. A corner square ends just short of 4 units:
    // (3.99, 3.99) still grabs the bottom left, while (4, 3.99) falls through to the body. At x =
    // 150 the point is past the 100 wide handle and the element stays 0.
    const struct {
        float x, y;
        uint32_t element;
    } cases[] = {{1, 49, UI_CTL_PLACE_TOP_LEFT}, {99, 49, UI_CTL_PLACE_TOP_RIGHT}, {99, 1, UI_CTL_PLACE_BOTTOM_RIGHT},
                 {1, 1, UI_CTL_PLACE_BOTTOM_LEFT}, {50, 47, UI_CTL_PLACE_TOP},      {97, 25, UI_CTL_PLACE_RIGHT},
                 {52, 2, UI_CTL_PLACE_BOTTOM},     {3, 27, UI_CTL_PLACE_LEFT},      {30, 30, UI_CTL_PLACE_BODY},
                 {4, 3.99f, UI_CTL_PLACE_BODY}, {3.99f, 3.99f, UI_CTL_PLACE_BOTTOM_LEFT}, {150, 30, 0}};
    for (const auto& c : cases) {
        // Cleared for each point, so a hit left over from the case before can't pass for an
        // answer.
        uint32_t element = 0;
        FrameHitTestMsg hit{c.x, c.y, 100, 50, &element};
        FrMsgSend(FrameFromId(handle), FRAME_MSG_HIT_TEST, &hit, nullptr);
        EXPECT_EQ(element, c.element) << c.x << "," << c.y;
    }
}

TEST_F(UiCtlPlaceTest, TheHandleWritesItsWindowsTitleOnLayerThreeAndNothingThereWithoutOne) {
    // The layer count is checked first, so a handle that never made layer three counts as having
    // no models there.
    auto models = [](FrameId frame, uint32_t layer) {
        const Frame* content = FrameFromId(frame);
        return layer < FrContentGetLayerCount(content) ? FrContentGetLayer(content, layer).size() : size_t{0};
    };
    for (const bool titled : {false, true}) {
        SCOPED_TRACE(titled ? "titled" : "untitled");
        const FrameId window = MakeWindow({100, 100}, kMeasured);
        if (titled) {
            FrameSetTitle(window, TextEncodeId(7));  // "Apply"
            // The title's text is served over several ticks. The limit of 50 rounds turns a text
            // that never comes into a failed assertion below instead of an endless loop.
            for (int i = 0; i < 50 && !*FrameGetTitle(window); ++i) {
                ServeTexts();
                Tick();
            }
            ASSERT_EQ(std::u16string(FrameGetTitle(window)), u"Apply");
        }
        const FrameId handle = MakeHandle();
        // Turns the edit mode on before the models are counted, because handles are hidden outside
        // it.
        FrameBroadcast(UI_MSG_LAYOUT_EDIT_MODE, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
        Tick();
        EXPECT_GT(models(handle, 0), 0u);  // the outline
        EXPECT_EQ(models(handle, 3) > 0, titled);
        FrameDestroy(handle);
        FrameDestroy(window);
        Tick();
    }
}

TEST_F(UiCtlPlaceTest, HandlesHideOutsideTheEditModeAndGoWhenTheLayoutPageCloses) {
    MakeWindow({100, 100}, kMeasured);
    const FrameId handle = MakeHandle();
    FrameBroadcast(UI_MSG_LAYOUT_EDIT_MODE, reinterpret_cast<void*>(uintptr_t{0}), nullptr);
    EXPECT_FALSE(FrameIsShown(handle));
    FrameBroadcast(UI_MSG_LAYOUT_EDIT_MODE, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    EXPECT_TRUE(FrameIsShown(handle));
    // Hiding and showing are checked right after their broadcasts, but the closing is given a tick
    // before the handle must be gone.
    FrameBroadcast(UI_MSG_LAYOUT_HANDLES_CLOSE, nullptr, nullptr);
    Tick();
    EXPECT_FALSE(FrameIsValid(handle));
}

TEST_F(UiCtlPlaceTest, APlainLabelIsAStaticTextInTextStyleThree) {
    const FrameId label = Make(UiCtlPlainLabelProc, TextEncodeId(30), 0, {0, 0}, {100, 20});
    EXPECT_EQ(FrameGetTextStyle(label), 3u);
    EXPECT_TRUE(FrameHasClass(label, CtlTextProc));
}

// ---- The window layout page -----------------------------------------------------------

// Three windows: one with both a box and a handle, one without a box, one with neither.
constexpr GmViewHudEntry kEntries[] = {{20, 0, 30}, {21, DLG_CUSTOMIZE_NO_CHECK, 31}, {22, DLG_CUSTOMIZE_NO_HANDLE, 32}};
// The first child code for handles in the view: the entry at index 0 gets its handle at 146 and
// the entry at index 1 at 147.
constexpr uint32_t kTerm = 146;
FrameId g_view;

// Stands in for the game view. It names itself as the frame that holds the windows and hands out a
// pointer to kEntries, which is static and so stays valid after the call.
uintptr_t ViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_HUD_GET_CUSTOMIZATION) {
        *static_cast<GmViewCustomization*>(result) =
            GmViewCustomization{hdr->frameId, static_cast<uint32_t>(std::size(kEntries)), kEntries, kTerm};
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class DlgCustomizeTest : public UiCtlPlaceTest {
protected:
    void SetUp() override {
        UiCtlPlaceTest::SetUp();
        g_view = Make(ViewProc, nullptr, 0, {0, 0}, {800, 600}, m_holder, 1);
        // The page looks for the view by broadcast, so the view must be registered for this
        // message before the page is created.
        FrameRegisterBroadcast(g_view, UI_MSG_HUD_GET_CUSTOMIZATION);
        for (const GmViewHudEntry& e : kEntries) {
            // The stored rectangle, 10 to 90 by 10 to 50, matches where the window is placed
            // below, so preference and layout agree when the page opens.
            PrefStoreWindow(e.windowPref, PrefWindow{PREF_WINDOW_SHOWN | 12, 10, 10, 90, 50}, false);
            const FrameId window = Make(UiCtlPlaceWindowProc, nullptr, 0, {10, 10}, kMeasured, g_view, e.childCode);
            FrameSetTitle(window, TextEncodeId(30));
        }
        Tick();
        // Created last, once the view can answer and its windows are laid out. The preferences as
        // they stand now become the opening state that Revert goes back to.
        m_page = Make(DlgCustomizeProc, nullptr, 0, {0, 0}, {500, 400});
        Tick();
    }
    // The boxes sit on the scrolled page inside the list, not on the dialog itself, and their
    // child code is the preference number of their window.
    FrameId Box(uint32_t pref) const {
        return FrameGetChild(CtlViewGetPage(FrameGetChild(m_page, DLG_CUSTOMIZE_LIST)), static_cast<int32_t>(pref));
    }
    bool Enabled(int32_t button) const { return FrameIsEnabled(FrameGetChild(m_page, button)); }
    // Raises the button's click notification directly, without the mouse and without asking
    // whether the button is enabled.
    void Click(int32_t button) const {
        FrameNotifyParent(FrameGetChild(m_page, button), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    }
    static PrefWindow WindowPref(uint32_t pref) {
        PrefWindow window{};
        PrefGetWindow(pref, &window);
        return window;
    }

    FrameId m_page = 0;
};

TEST_F(DlgCustomizeTest, HandlesAndBoxesFollowTheGameViewsAnswerAndGoWithThePage) {
    EXPECT_NE(FrameGetChild(g_view, kTerm), 0u);
    EXPECT_NE(FrameGetChild(g_view, kTerm + 1), 0u);
    EXPECT_EQ(FrameGetChild(g_view, kTerm + 2), 0u);
    EXPECT_NE(Box(30), 0u);
    EXPECT_EQ(Box(31), 0u);  // no box
    EXPECT_NE(Box(32), 0u);  // a box without a handle
    // The handles are children of the view, not of the page, so they would outlive it unless the
    // page removed them.
    FrameDestroy(m_page);
    Tick();
    EXPECT_EQ(FrameGetChild(g_view, kTerm), 0u);
    EXPECT_EQ(FrameGetChild(g_view, kTerm + 1), 0u);
}

TEST_F(DlgCustomizeTest, TheWindowListStandsOnThePanelBackground) {
    const FrameId list = FrameGetChild(m_page, DLG_CUSTOMIZE_LIST);
    EXPECT_TRUE(FrameHasClass(list, UiCtlPanelProc));
    // The panel's border is kept clear of the check boxes.
    float insets[4] = {};
    FrameGetInsets(list, insets);
    // These are the insets the panel class gives without its wide or overlay flags.
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{6, 4, 6, 4}));
}

TEST_F(DlgCustomizeTest, DefaultsEnableRevertAndMovingBackDisablesIt) {
    // The stored placements differ from the defaults, so Defaults is on. Nothing has changed since
    // the page opened, so Revert is off.
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_REVERT));
    Click(DLG_CUSTOMIZE_DEFAULTS);
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_REVERT));
    EXPECT_TRUE(PrefWindowEqual(WindowPref(30), PrefGetWindowDefault(30)));
    EXPECT_FALSE(PrefWindowEqual(WindowPref(32), PrefGetWindowDefault(32)));  // not listed: kept
    Click(DLG_CUSTOMIZE_REVERT);
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_REVERT));
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    // A window moved with its handle and moved back to exactly its opening placement.
    const PrefWindow opened = WindowPref(31);
    PrefWindow moved = opened;
    // Both sides move by 5, which shifts the window and keeps its width.
    moved.left += 5;
    moved.right += 5;
    // The store is written without telling the page, which must hear of the change through the
    // preferences and update its buttons at once, with no tick between.
    PrefStoreWindow(31, moved, false);
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_REVERT));
    // Revert goes off again because the values equal the opening ones. A mere mark that something
    // had changed would leave it on.
    PrefStoreWindow(31, opened, false);
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_REVERT));
}

TEST_F(DlgCustomizeTest, VisibilityBoxesWriteTheirWindowsBitAndFollowChangesElsewhere) {
    const FrameId box = Box(30);
    EXPECT_TRUE(DlgOptIsChecked(box));
    // The box's state and its notification are given separately, since setting the state from code
    // stands in for just half of a user's click.
    DlgOptSetChecked(box, false);
    FrameNotifyParent(box, CTL_BTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    EXPECT_EQ(WindowPref(30).flags & PREF_WINDOW_SHOWN, 0u);
    PrefWindow shown = WindowPref(30);
    shown.flags |= PREF_WINDOW_SHOWN;
    // The other direction: the bit is set in the store and the box must show it without being
    // touched.
    PrefStoreWindow(30, shown, false);
    EXPECT_TRUE(DlgOptIsChecked(box));
}

}  // namespace

}  // namespace UiCtlPlaceTest_cpp
