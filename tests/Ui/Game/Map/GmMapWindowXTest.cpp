// The map window with the real pointer on the test's own X server: wheel notches through the
// window layer zoom it, and a left drag pans it keeping the map point under the pointer.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include <cmath>

#include "GmMapTestRows.h"
#include "Char/CharMsg.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "../../UiTest.h"
#include "../../UiXGameTest.h"

namespace GmMapWindowXTest_cpp {

using namespace GmMapTest;

namespace {

constexpr uint32_t kMap = 11;
constexpr Coord2f kAt{200, 150}, kSize{400, 300};

FrameId g_mapX;

const CompassOps kNoViews = {
    .viewAgent = [] { return 0u; },
    .viewMarker = [] { return 0u; },
    .agentValid = [](uint32_t) { return false; },
    .enumAgents = [](uint32_t, std::vector<uint32_t>*) {},
    .target = [] { return 0u; },
    .nameColor = [](uint32_t) { return 0xFFFFFFFFu; },
    .agentPoint = [](uint32_t) { return Coord2f{}; },
};

void MapXOnStart(const EvtMsgHdr*, const void*) {
    UiXGameTest::StartGame(CharMsgRegister, [](const void*, void*) { return true; });
    MsCliContextGet()->mapId = kMap;
    GmContextCreate();
    GmContextGet()->worldMapZoom = 1;
    g_mapX = FrameCreate(0, 0, 8, MapWindowProc, nullptr, nullptr);
    FrameSetRect(g_mapX, kAt, kSize);
}

class GmMapWindowX : public UiXGameTest {
protected:
    GmMapWindowX() { m_withContent = true; }
    void SetUp() override {
        UiXGameTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Map 11 of world 1: 100 x 80 map pixels at (600, 500), inside the world's bounds, which
        // the map may pan over; nobody to follow, so the window opens on the area's middle.
        uint32_t* w = m_rows.Map(kMap, 1);
        const uint32_t area[4] = {600, 500, 700, 580};
        std::copy_n(area, 4, w + GM_MAP_WORD_GAME_RECT);
        const float mapRect[4] = {-4800, -3840, 4800, 3840};
        std::copy_n(mapRect, 4, m_rows->mapRect);
        CompassSetOps(&kNoViews);
    }
    void TearDown() override {
        g_mapX = 0;
        GmContextDestroy();
        CompassSetOps(nullptr);
        UiXGameTest::TearDown();
    }
    static CGmMapCamera* Cam() { return GmMapWindowGet(g_mapX)->camera; }
    // The screen point of a normalised point of the window.
    static void PointAt(const CXGameWindow& window, Coord2f n) {
        PointAtScreen(window, {kAt.x + (n.x + 1) / 2 * kSize.x, kAt.y + (n.y + 1) / 2 * kSize.y});
    }
    static bool ZoomIs(float zoom) {
        return std::fabs(Cam()->GetZoom() - zoom) < 1e-4f;
    }

    Rows m_rows;
};

TEST_F(GmMapWindowX, WheelNotchesZoomAndALeftDragKeepsTheMapPointUnderThePointer) {
    CXGameWindow window;
    ASSERT_TRUE(window.Start("map", 800, 600, MapXOnStart));
    ASSERT_TRUE(GmMapWindowGet(g_mapX));
    PointAt(window, {0, 0});
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameGetHovered() == g_mapX; }));
    // X's buttons 4 and 5 are the wheel's notches.
    for (float zoom : {1.5f, 2.0f}) {
        TestXButton(4, true);
        TestXButton(4, false);
        ASSERT_TRUE(CXGameWindow::PassUntil([zoom] { return ZoomIs(zoom); })) << Cam()->GetZoom();
    }
    TestXButton(5, true);
    TestXButton(5, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return ZoomIs(1.5f); })) << Cam()->GetZoom();

    // A drag from left of the middle to the right: the map point first under the pointer
    // follows it (within a screen pixel's worth of map).
    const Coord2f from{-0.4f, 0.2f}, to{0.3f, -0.1f};
    const Coord2f under = Cam()->NormalizedToMap(from);
    PointAt(window, from);  // the server takes the move before the press
    TestXButton(1, true);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameIsMouseButtonDown(0); }));
    for (int step = 1; step <= 10; ++step) {
        const float t = static_cast<float>(step) / 10;
        PointAt(window, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        for (int i = 0; i < 2; ++i)
            CXGameWindow::Pass();
    }
    ASSERT_TRUE(CXGameWindow::PassUntil([&] {
        const Coord2f p = Cam()->NormalizedToMap(to);
        return std::fabs(p.x - under.x) < 0.6f && std::fabs(p.y - under.y) < 0.6f;
    })) << Cam()->NormalizedToMap(to).x << " " << Cam()->NormalizedToMap(to).y << " want " << under.x << " "
        << under.y;
    EXPECT_TRUE(GmMapWindowGet(g_mapX)->dragging);
    TestXButton(1, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return !GmMapWindowGet(g_mapX)->dragging; }));
    EXPECT_TRUE(ZoomIs(1.5f)) << "a left drag does not zoom";
    FrameDestroy(g_mapX);
}

}  // namespace

}  // namespace GmMapWindowXTest_cpp
