// The options window driven through the test's own X server: real key presses and pointer
// input on the game window reach the root's options key, the tabs, the master volume
// slider and the key-binding page; a key assigned there then acts in the game at once.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Sound/SndMain.h"
#include "Pref/PrApi.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Ui/Dialog/DlgKey.h"
#include "Ui/Dialog/DlgOptSound.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"
#include "Ui/UiRoot.h"
#include "fakes/FakeGrBackEnd.h"
#include "UiTest.h"

#include <vector>

namespace DlgOptionsXTest_cpp {

namespace {

constexpr uint32_t KEY_DELETE = 19, KEY_F11 = 42;
constexpr uint32_t ACTION = CONST_KEY_FIRST;  // the action the key page selects at opening

FrameId g_root = 0;
std::vector<uint32_t> g_gameKeys;  // what reached the game's frame

void OnQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

// Stands for the game: it acts on the action's hot key.
uintptr_t GameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_KEY_DOWN)
        g_gameKeys.push_back(static_cast<const FrameKeyMsg*>(data)->key);
    return FrameCallBaseProc(hdr, data, result);
}

void OnStart(const EvtMsgHdr*, const void*) {
    FrameStartup(CXGameWindow::Device());
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
    g_root = FrameCreate(0, 0, 1, UiRootMenuProc, nullptr, nullptr);
    FrameSetAnchors(g_root, {0, 0}, FrameGetScreenSize(), FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const FrameId game = FrameCreate(0, 0, 2, GameProc, nullptr, nullptr);
    FrameRegisterHotkey(game, ACTION, 4);
}

// The key position (X key code - 8) that gives an engine key.
uint32_t PositionOf(uint32_t key) {
    for (uint32_t position = 1; position < 248; ++position)
        if (OsInputTranslateKey(OsInputKeyMessage(0, position, true, false, false)) == key)
            return position;
    return 0;
}

void PressKey(uint32_t key) {
    const uint32_t position = PositionOf(key);
    ASSERT_NE(position, 0u) << key;
    TestXKey(position, true);
    TestXKey(position, false);
}

void Settle() {
    for (int i = 0; i < 30; ++i)
        CXGameWindow::Pass();
}

int32_t CurrentPage(FrameId options) {
    uintptr_t page = 0;
    FrameSendMsg(FrameGetChild(options, DLG_OPTIONS_CHILD_TABS), CTL_PAGE_MSG_GET_PAGE, nullptr, &page);
    return static_cast<int32_t>(static_cast<intptr_t>(page));
}

FrameId Options() {
    return FrameIsValid(g_root) ? FrameGetChild(g_root, UI_ROOT_CHILD_OPTIONS) : 0;
}

class DlgOptionsX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestStartXServer())
            GTEST_SKIP() << "no X server";
        g_gameKeys.clear();
        m_archive = UiTestOpenArchive(m_folder);
        ASSERT_NE(m_archive, nullptr);
        UiTestStartServices();
        m_ops = *UiDefaultOps();
        m_ops.uiState = [] { return uint32_t{UI_STATE_GAME}; };
        m_ops.featureOn = [](uint32_t) { return false; };
        m_ops.accountRegion = [] { return 0u; };
        m_ops.installTerritory = [] { return 0; };
        UiSetOps(&m_ops);
        m_master = SndGetMasterVolume();
    }
    void TearDown() override {
        if (!m_archive)
            return;
        SndSetMasterVolume(m_master);
        UiSetOps(nullptr);
        UiTestStopServices();
        HandleCloseSafe(m_archive);
    }
    // A screen point of the window at a frame-unit point.
    void PointAt(const CXGameWindow& window, float fx, float fy) const {
        int x = 0, y = 0;
        uint32_t width = 0, height = 0;
        TestXGeometry(window.Handle(), &x, &y, &width, &height);
        const Coord2f screen = FrameGetScreenSize();
        TestXMove(x + static_cast<int>(fx / screen.x * static_cast<float>(width)),
                  y + static_cast<int>((1 - fy / screen.y) * static_cast<float>(height)));
    }

    CFakeGrBackEnd m_backEnd;
    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    UiOps m_ops{};
    float m_master = 1;
};

TEST_F(DlgOptionsX, TheOptionsKeyTabsSliderAndAKeyAssignedThereActInGame) {
    CXGameWindow window;
    ASSERT_TRUE(window.Start("options", 800, 600, OnStart));
    TestXFocus(window.Handle());

    // The options key opens the window (its form would place it; here the test does).
    PressKey(KEY_F11);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return Options() != 0; }));
    const Coord2f screen = FrameGetScreenSize();
    FrameSetRect(Options(), {screen.x * 0.1f, screen.y * 0.1f}, {screen.x * 0.8f, screen.y * 0.8f});
    Settle();

    // A click on the sound tab shows the sound page.
    window.ClickOn(FrameGetChild(FrameGetChild(Options(), DLG_OPTIONS_CHILD_TABS), ~DLG_OPTIONS_PAGE_SOUND));
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return CurrentPage(Options()) == DLG_OPTIONS_PAGE_SOUND; }));
    Settle();

    // Held on the master slider's track, the pointer walks the thumb towards it step by
    // step, and every step lowers the volume at once.
    const FrameId master = FrameGetChild(DlgOptionsGetPage(Options(), DLG_OPTIONS_PAGE_SOUND), DLG_OPT_SOUND_MASTER);
    ASSERT_NE(master, 0u);
    SndSetMasterVolume(1);
    FrameRect track{};
    FrameGetOuterRect(master, &track);
    PointAt(window, track.x0 + (track.x1 - track.x0) * 0.4f, (track.y0 + track.y1) / 2);
    TestXButton(1, true);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return SndGetMasterVolume() < 0.95f; }));
    const float first = SndGetMasterVolume();
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return SndGetMasterVolume() < 0.6f; }));
    EXPECT_GT(first, SndGetMasterVolume());
    TestXButton(1, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return !FrameIsMouseButtonDown(0); }));
    EXPECT_TRUE(CXGameWindow::PassUntil([] {
        return PrefGetValue(PREF_VALUE_VOL_MASTER) == static_cast<uint32_t>(SndGetMasterVolume() * 100 + 0.5f);
    })) << PrefGetValue(PREF_VALUE_VOL_MASTER) << " " << SndGetMasterVolume();

    // On the keys page: Delete captured in the box and assigned to the selected action.
    window.ClickOn(FrameGetChild(FrameGetChild(Options(), DLG_OPTIONS_CHILD_TABS), ~DLG_OPTIONS_PAGE_KEYS));
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return CurrentPage(Options()) == DLG_OPTIONS_PAGE_KEYS; }));
    Settle();
    const FrameId keys = DlgOptionsGetPage(Options(), DLG_OPTIONS_PAGE_KEYS);
    const FrameId capture = FrameGetChild(keys, DLG_KEY_CHILD_CAPTURE);
    window.ClickOn(capture);
    ASSERT_TRUE(CXGameWindow::PassUntil([capture] { return FrameHasFocus(capture); }));
    PressKey(KEY_DELETE);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return DlgKeyGetCapturedKey() == KEY_DELETE; }));
    Settle();
    window.ClickOn(FrameGetChild(keys, DLG_KEY_CHILD_ASSIGN));
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return PrefGetKeys()[KEY_DELETE] == ACTION; }));
    EXPECT_TRUE(g_gameKeys.empty());

    // Closed again with the options key, Delete now does what the action does in the game.
    window.ClickOn(FrameGetChild(FrameGetChild(Options(), DLG_OPTIONS_CHILD_TABS), ~DLG_OPTIONS_PAGE_GENERAL));
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return CurrentPage(Options()) == DLG_OPTIONS_PAGE_GENERAL; }));
    PressKey(KEY_F11);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return Options() == 0; }));
    PressKey(KEY_DELETE);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return !g_gameKeys.empty(); }));
    EXPECT_EQ(g_gameKeys, (std::vector<uint32_t>{ACTION}));
}

}  // namespace

}  // namespace DlgOptionsXTest_cpp
