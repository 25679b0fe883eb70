// The drop menu clicked through the test's own X server: real pointer presses on the game
// window reach the frame system through the window layer and the event context, which also
// runs the render ticks between them. A click on the button opens the list; a click on the
// button of the open list closes it and does not open it again on the same press; a click
// on an entry reports the entry's id and closes the list; a disabled entry and a separator
// take no clicks.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Window/Win32Window.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"
#include "fakes/FakeGrBackEnd.h"
#include "fakes/QuietEvents.h"
#include "UiTest.h"

#include <chrono>
#include <functional>
#include <vector>

namespace {

constexpr int kWindowWidth = 800, kWindowHeight = 600;
constexpr uint32_t kEntryIds[] = {21, 22, 23};  // the second one disabled, a separator before the last

struct MenuRun {
    HGrDevice device = nullptr;
    FrameId menu = 0;
    uint32_t fills = 0;
    std::vector<uintptr_t> chosen;
};
MenuRun g_run;

// The menu's parent fills the list when asked and records the entries chosen.
uintptr_t HolderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY)
        return FrameCallBaseProc(hdr, data, result);
    const auto& n = *static_cast<const FrameNotifyMsg*>(data);
    if (n.frameId != g_run.menu)
        return 0;
    if (n.notifyId == UI_DROP_MENU_NOTIFY_CHOSEN)
        g_run.chosen.push_back(reinterpret_cast<uintptr_t>(n.data));
    if (n.notifyId != UI_DROP_MENU_NOTIFY_FILL)
        return 0;
    ++g_run.fills;
    // Icon-only rows: a static toggle icon gives each row its height without a font.
    for (uint32_t id : kEntryIds) {
        if (id == kEntryIds[2])
            FrameSendMsg(g_run.menu, UI_DROP_MENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
        UiDropMenuEntry entry{id, {nullptr, UiCtlToggleIconProc, nullptr, nullptr}};
        FrameSendMsg(g_run.menu, id == kEntryIds[1] ? UI_DROP_MENU_MSG_ADD_DISABLED_ENTRY : UI_DROP_MENU_MSG_ADD_ENTRY,
                     &entry, nullptr);
    }
    return 0;
}

// The menu's button: a skinned check button that clicks on the press.
uintptr_t MenuButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_CLASS_CREATE)
        return FrameCallBaseProc(hdr, data, result);
    auto& create = *static_cast<FrameClassCreateMsg*>(data);
    *create.baseProc = UiCtlBtnProc;
    *create.styles |= UI_BTN_STYLE_SKINNED | CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_DOWN;
    return 0;
}

UiDropMenuCreate g_create{MenuButtonProc, nullptr};

void OnQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

void OnStart(const EvtMsgHdr*, const void*) {
    FrameStartup(g_run.device);
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    const FrameId holder = FrameCreate(0, 0, 1, HolderProc, nullptr, nullptr);
    FrameSetAnchors(holder, {0, 0}, FrameGetScreenSize(), FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    g_run.menu = FrameCreate(holder, 0, 0, UiCtlDropMenuProc, &g_create, nullptr);
    const Coord2f screen = FrameGetScreenSize();
    FrameSetRect(g_run.menu, Coord2f{screen.x / 4, screen.y * 3 / 4}, Coord2f{screen.x / 8, screen.y / 20});
}

void Pass() {
    EvtSchedulerIdle(TimeGetSystemMs(), 1);
}

bool PassUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        Pass();
        if (done())
            return true;
    }
    return false;
}

FrameId List() {
    return FrameIsValid(g_run.menu) ? FrameGetChild(g_run.menu, UI_DROP_MENU_CHILD_LIST) : 0;
}

class UiDropMenuX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestStartXServer())
            GTEST_SKIP() << "no X server";
        m_ready = true;
        g_run = MenuRun{};
        OsInputReset();
        EvtOsReset();
        GrDevShutdown();
        // An empty default archive, in which the controls look their art up.
        m_archive = UiTestOpenArchive(m_folder);
        ASSERT_NE(m_archive, nullptr);
    }
    void TearDown() override {
        if (!m_ready)
            return;
        if (m_context) {
            EvtRequestQuit();
            for (int i = 0; i < 5; ++i)
                Pass();
            EvtShutdown();
        }
        QuietEventsRemove();
        if (m_window)
            m_window->ops->Destroy(m_window);
        FrCursorSetDevice(nullptr, 0);  // the frame system outlives this device
        if (g_run.device)
            HandleClose(g_run.device);
        g_run.device = nullptr;
        GrDevShutdown();
        OsInputReset();
        EvtOsReset();
        HandleCloseSafe(m_archive);
    }

    // The game window with the frame system in its event context, laid out and shown.
    void Start() {
        g_run.device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(g_run.device);
        m_window = Win32WindowCreate("dropmenu", 0, [](void*, const GrWindowNotify&) {}, nullptr);
        ASSERT_TRUE(m_window);
        m_window->ops->SetMode(m_window, 2, GR_WINDOW_STYLE_FRAMED, 0);
        m_window->ops->Move(m_window, 50, 60, kWindowWidth, kWindowHeight);
        m_window->ops->Show(m_window);
        m_handle = static_cast<Window>(m_window->ops->Handle(m_window));
        QuietEventsInstall();
        EvtOsSetOps(nullptr);  // the real window layer's input
        EvtCreateContext(OnStart, 0, nullptr, nullptr);
        m_context = true;
        ASSERT_TRUE(PassUntil([] {
            uint32_t w, h;
            EvtGetClientSize(&w, &h);
            return w == kWindowWidth && h == kWindowHeight && g_run.menu;
        }));
        Pass();
        FrameLayoutPass();
        TestXGeometry(m_handle, &m_x, &m_y, &m_width, &m_height);
    }

    // A left click on the window at a frame's centre (frame units, y up).
    void ClickOn(FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        const Coord2f screen = FrameGetScreenSize();
        const float x = (r.x0 + r.x1) / 2 / screen.x * static_cast<float>(m_width);
        const float y = (1 - (r.y0 + r.y1) / 2 / screen.y) * static_cast<float>(m_height);
        TestXMove(m_x + static_cast<int>(x), m_y + static_cast<int>(y));
        TestXButton(1, true);
        TestXButton(1, false);
    }
    // Passes until the click has been taken (the pointer's release reached the frames), then a few more.
    static void Settle() {
        for (int i = 0; i < 40; ++i)
            Pass();
    }

    GrWindow* m_window = nullptr;
    Window m_handle = 0;
    int m_x = 0, m_y = 0;
    uint32_t m_width = 0, m_height = 0;
    bool m_ready = false;
    bool m_context = false;
    CFakeGrBackEnd m_backEnd;
    CTempFolder m_folder;
    HArchive m_archive = nullptr;
};

TEST_F(UiDropMenuX, RealClicksOpenCloseAndChooseFromTheList) {
    Start();
    if (HasFatalFailure())
        return;
    const FrameId button = FrameGetChild(g_run.menu, UI_DROP_MENU_CHILD_BUTTON);
    ASSERT_NE(button, 0u);

    // A click on the button opens the list, filled once.
    ClickOn(button);
    ASSERT_TRUE(PassUntil([] { return List() != 0; }));
    EXPECT_EQ(g_run.fills, 1u);
    EXPECT_EQ(CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED), 1u);
    Settle();
    FrameLayoutPass();

    // A second click on the button closes it, and that press does not open it again.
    ClickOn(button);
    ASSERT_TRUE(PassUntil([] { return List() == 0; }));
    Settle();
    EXPECT_EQ(List(), 0u);
    EXPECT_EQ(g_run.fills, 1u);
    EXPECT_EQ(CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED), 0u);

    // Open again; the disabled entry and the separator take no clicks.
    ClickOn(button);
    ASSERT_TRUE(PassUntil([] { return List() != 0; }));
    Settle();
    FrameLayoutPass();
    const FrameId list = List();
    const FrameId disabled = CtlFrameListGetItemFrameId(list, 1);
    const FrameId separator = CtlFrameListGetItemFrameId(list, 2);
    ASSERT_TRUE(FrameHasClass(separator, UiCtlSeparatorProc));
    for (FrameId dead : {disabled, separator}) {
        ClickOn(dead);
        Settle();
        EXPECT_EQ(List(), list);
    }
    EXPECT_TRUE(g_run.chosen.empty());

    // A click on an entry reports its id and closes the list.
    ClickOn(CtlFrameListGetItemFrameId(list, 3));
    ASSERT_TRUE(PassUntil([] { return !g_run.chosen.empty(); }));
    EXPECT_EQ(g_run.chosen, (std::vector<uintptr_t>{kEntryIds[2]}));
    EXPECT_EQ(List(), 0u);
    Settle();
    EXPECT_EQ(CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED), 0u);
    EXPECT_EQ(g_run.fills, 2u);
}

}  // namespace
