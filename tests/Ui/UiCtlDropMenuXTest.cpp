// The drop menu clicked through the test's own X server: real pointer presses on the game
// window reach the frame system through the window layer and the event context, which also
// runs the render ticks between them. A click on the button opens the list; a click on the
// button of the open list closes it and does not open it again on the same press; a click
// on an entry reports the entry's id and closes the list; a disabled entry and a separator
// take no clicks.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"
#include "fakes/FakeGrBackEnd.h"
#include "UiTest.h"

#include <vector>

namespace UiCtlDropMenuXTest_cpp {

namespace {

constexpr int kWindowWidth = 800, kWindowHeight = 600;
constexpr uint32_t kEntryIds[] = {21, 22, 23};  // the second one disabled, a separator before the last

struct MenuRun {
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

UiDropMenuCreate g_create{UiTestMenuButtonProc, nullptr};

void OnQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

void OnStart(const EvtMsgHdr*, const void*) {
    FrameStartup(CXGameWindow::Device());
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    const FrameId holder = FrameCreate(0, 0, 1, HolderProc, nullptr, nullptr);
    FrameSetAnchors(holder, {0, 0}, FrameGetScreenSize(), FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    g_run.menu = FrameCreate(holder, 0, 0, UiCtlDropMenuProc, &g_create, nullptr);
    const Coord2f screen = FrameGetScreenSize();
    FrameSetRect(g_run.menu, Coord2f{screen.x / 4, screen.y * 3 / 4}, Coord2f{screen.x / 8, screen.y / 20});
}

FrameId List() {
    return FrameIsValid(g_run.menu) ? FrameGetChild(g_run.menu, UI_DROP_MENU_CHILD_LIST) : 0;
}

// Passes enough for a click to be taken and the render ticks after it to run.
void Settle() {
    for (int i = 0; i < 40; ++i)
        CXGameWindow::Pass();
    FrameLayoutPass();
}

class UiDropMenuX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestStartXServer())
            GTEST_SKIP() << "no X server";
        g_run = MenuRun{};
        // An empty default archive, in which the controls look their art up.
        m_archive = UiTestOpenArchive(m_folder);
        ASSERT_NE(m_archive, nullptr);
    }
    void TearDown() override { HandleCloseSafe(m_archive); }

    CFakeGrBackEnd m_backEnd;
    CTempFolder m_folder;
    HArchive m_archive = nullptr;
};

TEST_F(UiDropMenuX, RealClicksOpenCloseAndChooseFromTheList) {
    CXGameWindow window;
    ASSERT_TRUE(window.Start("dropmenu", 800, 600, OnStart));
    const FrameId button = FrameGetChild(g_run.menu, UI_DROP_MENU_CHILD_BUTTON);
    ASSERT_NE(button, 0u);

    // A click on the button opens the list, filled once.
    window.ClickOn(button);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return List() != 0; }));
    EXPECT_EQ(g_run.fills, 1u);
    EXPECT_EQ(CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED), 1u);
    Settle();

    // A second click on the button closes it, and that press does not open it again.
    window.ClickOn(button);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return List() == 0; }));
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return !FrameIsMouseButtonDown(0); }));  // the release taken too
    Settle();
    EXPECT_EQ(List(), 0u);
    EXPECT_EQ(g_run.fills, 1u);
    EXPECT_EQ(CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED), 0u);
    // The next render start lets a press open the list again.
    ASSERT_TRUE(CXGameWindow::PassUntil([button] { return FrameGetUserData(button) == 0; }));

    // Open again; the disabled entry and the separator take no clicks.
    window.ClickOn(button);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return List() != 0; }));
    Settle();
    const FrameId list = List();
    const FrameId disabled = CtlFrameListGetItemFrameId(list, 1);
    const FrameId separator = CtlFrameListGetItemFrameId(list, 2);
    ASSERT_TRUE(FrameHasClass(separator, UiCtlSeparatorProc));
    const FrameId live = CtlFrameListGetItemFrameId(list, 3);
    for (FrameId dead : {disabled, separator}) {
        window.ClickOn(dead);
        // The server keeps its events in order: once the move after the click has reached
        // another entry, the click has been taken.
        window.PointAt(live);
        ASSERT_TRUE(CXGameWindow::PassUntil([live] { return FrameIsAncestor(live, FrameGetHovered()); }));
        EXPECT_EQ(List(), list);
        window.PointAt(dead);
        ASSERT_TRUE(CXGameWindow::PassUntil([live] { return !FrameIsAncestor(live, FrameGetHovered()); }));
    }
    EXPECT_TRUE(g_run.chosen.empty());

    // A click on an entry reports its id and closes the list.
    window.ClickOn(live);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return !g_run.chosen.empty(); }));
    EXPECT_EQ(g_run.chosen, (std::vector<uintptr_t>{kEntryIds[2]}));
    EXPECT_EQ(List(), 0u);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return !FrameIsMouseButtonDown(0); }));
    Settle();
    EXPECT_EQ(CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED), 0u);
    EXPECT_EQ(g_run.fills, 2u);
}

}  // namespace

}  // namespace UiCtlDropMenuXTest_cpp
