// The character doll under the real pointer on the game window, on the test's own X server:
// over the doll the cursor is the rotate art (its hot spot in the middle); the right button
// pressed on the doll captures the mouse, and the relative motion the window layer reports
// turns the doll by -0.002 radians per frame unit to the right.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Ui/Game/GmDoll.h"
#include "UiChFake.h"
#include "UiTest.h"
#include "fakes/FakeGrBackEnd.h"

#include <cmath>
#include <utility>
#include <vector>

namespace GmDollXTest_cpp {

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;
FrameId g_doll = 0;
float g_motion = 0;  // the horizontal relative motion the doll was given

uintptr_t MotionProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_MOUSE_DRAG_RELATIVE)
        g_motion += static_cast<const FrameMouseMsg*>(data)->x;
    return FrameCallBaseProc(hdr, data, result);
}

void OnQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

void OnStart(const EvtMsgHdr*, const void*) {
    FrameStartup(CXGameWindow::Device());
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    g_doll = FrameCreate(0, 0, 1, GmDollProc, nullptr, nullptr);
    FrameAddClass(g_doll, MotionProbeProc, 0);
    const Coord2f screen = FrameGetScreenSize();
    FrameSetRect(g_doll, Coord2f{screen.x / 4, screen.y / 4}, Coord2f{screen.x / 2, screen.y / 2});
    FrameSendMsg(g_doll, GMDOLL_MSG_APPEARANCE, reinterpret_cast<void*>(uintptr_t{0x10}), nullptr);
    GmDollZoom zoom{1, 1, DOLL_VIEWS};
    FrameSendMsg(g_doll, GMDOLL_MSG_ZOOM, &zoom, nullptr);
}

class GmDollX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestStartXServer())
            GTEST_SKIP() << "no X server";
        m_archive = UiTestOpenContentArchive(m_folder);
        ASSERT_NE(m_archive, nullptr);
        UiChFakeStart();
        m_backEnd.SetAdapterCaps(GR_INTERFACE_GLES3, kHardwareCursor);
    }
    void TearDown() override {
        UiChFakeStop();
        HandleCloseSafe(m_archive);
    }

    // The hot spot of the last cursor the device was given.
    std::pair<int32_t, int32_t> CursorHotSpot() const {
        const std::vector<FakeGrRecord> records = m_backEnd.Records(DDI_CMD_SET_CURSOR);
        if (records.empty())
            return {-1, -1};
        const auto cursor = records.back().As<DdiCmdSetCursor>();
        return {cursor.hotSpotX, cursor.hotSpotY};
    }

    static constexpr uint32_t kHardwareCursor = 0x40;
    CFakeGrBackEnd m_backEnd;
    CTempFolder m_folder;
    HArchive m_archive = nullptr;
};

TEST_F(GmDollX, OverTheDollTheCursorIsTheRotateArtAndARightButtonDragTurnsIt) {
    CXGameWindow window;
    ASSERT_TRUE(window.Start("doll", kWidth, kHeight, OnStart));
    int x = 0, y = 0;
    uint32_t w = 0, h = 0;
    TestXGeometry(window.Handle(), &x, &y, &w, &h);
    g_motion = 0;
    const float start = GmDollGetYaw(g_doll);
    TestXFocus(window.Handle());  // the capture goes to the window with the focus
    TestXMove(x + 50, y + 50);  // outside the doll: the arrow
    ASSERT_TRUE(CXGameWindow::PassUntil([this] { return CursorHotSpot() == std::make_pair(0, 0); }));
    TestXMove(x + 400, y + 300);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameGetHovered() == g_doll; }));
    EXPECT_TRUE(CXGameWindow::PassUntil([this] { return CursorHotSpot() == std::make_pair(16, 16); }));
    TestXButton(3, true);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameIsMouseButtonDown(2); }));
    TestXMove(x + 500, y + 300);
    const bool turned = CXGameWindow::PassUntil([start] { return GmDollGetYaw(g_doll) != start; });
    TestXButton(3, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return !FrameIsMouseButtonDown(2); }));
    ASSERT_TRUE(turned);
    EXPECT_GT(g_motion, 0);  // the pointer went to the right
    EXPECT_NEAR(GmDollGetYaw(g_doll) - start, -g_motion * DOLL_TURN_PER_DRAG, 1e-4f);
}

}  // namespace

}  // namespace GmDollXTest_cpp
