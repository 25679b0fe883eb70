// The hide-UI toggle on a real window of the test's own X server: checked with a real click,
// it leaves cursor and mouse hits alone through the quiet second and the ten-second
// count-down, then tells the device to show no cursor; a real pointer move, which reaches
// the toggle as the window layer's event, brings both back.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Ui/Controls/UiCtlHideUi.h"
#include "Ui/UiTest.h"
#include "fakes/FakeGrBackEnd.h"

namespace UiCtlHideUiXTest_cpp {

namespace {

constexpr uint32_t kHideUiXWidth = 800, kHideUiXHeight = 600;
FrameId g_hideUiXToggle = 0;

void HideUiXOnQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

void HideUiXOnStart(const EvtMsgHdr*, const void*) {
    FrameStartup(CXGameWindow::Device());
    EvtRegisterHandler(EVENT_QUIT, HideUiXOnQuit, 0);
    g_hideUiXToggle = FrameCreate(0, 0, 1, UiCtlHideUiProc, nullptr, nullptr);
    FrameSetRect(g_hideUiXToggle, Coord2f{100, 100}, Coord2f{300, 40});
}

bool HideUiXChecked() {
    uintptr_t checked = 0;
    FrameSendMsg(g_hideUiXToggle, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
    return checked != 0;
}

// Passes until done() holds; false after the given time (the count-down alone takes 11 s).
bool HideUiXPassWithin(std::chrono::seconds limit, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        CXGameWindow::Pass();
        if (done())
            return true;
    }
    return false;
}

class UiCtlHideUiX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestStartXServer())
            GTEST_SKIP() << "no X server";
        UiTestStartServices();
        m_started = true;
        m_archive = UiTestOpenContentArchive(m_folder);
        ASSERT_NE(m_archive, nullptr);
        m_backEnd.SetAdapterCaps(GR_INTERFACE_GLES3, kHardwareCursor);
    }
    void TearDown() override {
        if (!m_started)
            return;
        HandleCloseSafe(m_archive);
        g_hideUiXToggle = 0;
        UiTestStopServices();
    }

    // The texture of the last cursor the device was told to show (DDI_INVALID_ID: none).
    uint32_t DeviceCursor() const {
        const std::vector<FakeGrRecord> records = m_backEnd.Records(DDI_CMD_SET_CURSOR);
        return records.empty() ? 0 : records.back().As<DdiCmdSetCursor>().textureId;
    }

    static constexpr uint32_t kHardwareCursor = 0x40;
    CFakeGrBackEnd m_backEnd;
    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    bool m_started = false;
};

}  // namespace

TEST_F(UiCtlHideUiX, TheCursorGoesAfterTheCountDownAndAPointerMoveBringsItBack) {
    CXGameWindow window;
    ASSERT_TRUE(window.Start("hide ui", kHideUiXWidth, kHideUiXHeight, HideUiXOnStart));
    TestXFocus(window.Handle());
    window.ClickOn(g_hideUiXToggle);
    ASSERT_TRUE(CXGameWindow::PassUntil(HideUiXChecked));
    const auto armed = std::chrono::steady_clock::now();
    ASSERT_TRUE(HideUiXPassWithin(std::chrono::seconds(30), [] { return !FrameIsCursorShown(); }));
    // Not before the quiet second and the count-down. Both run on the frame clock, whose
    // first tick of each may carry a frame's worth of time from before it started: on a
    // loaded machine, where a frame takes hundreds of milliseconds, that is most of a second.
    EXPECT_GE(std::chrono::steady_clock::now() - armed, std::chrono::milliseconds(10000));
    EXPECT_FALSE(FrameIsMouseEnabled());
    EXPECT_EQ(DeviceCursor(), DDI_INVALID_ID);

    int x = 0, y = 0;
    uint32_t w = 0, h = 0;
    TestXGeometry(window.Handle(), &x, &y, &w, &h);
    TestXMove(x + static_cast<int>(w) / 2, y + static_cast<int>(h) / 2);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameIsCursorShown() && FrameIsMouseEnabled(); }));
    EXPECT_TRUE(CXGameWindow::PassUntil([this] { return DeviceCursor() != DDI_INVALID_ID; }));
    EXPECT_TRUE(HideUiXChecked());  // only the hiding ends; the wait starts over
}

}  // namespace UiCtlHideUiXTest_cpp
