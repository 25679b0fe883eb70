// The world travel map under the real pointer on the test's own X server: a held press
// zooms the close view out, a press moved three units drags the map, which then follows
// the pointer, and the hold no longer fires.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Char/CharMsg.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "GmMapTestRows.h"
#include "Mission/Cli/MsCliContext.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "../../UiXGameTest.h"
#include "Support/XTestInput.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "../../UiTest.h"

namespace GmMapWorldXTest_cpp {

using namespace GmMapTest;

namespace {

// The current map 11 lies in world 0 (our own 4096-pixel parchment, so it zooms); the
// player's point is unknown, so the map opens on the whole world.
constexpr uint32_t kMap = 11, kWorld = 0;
FrameId g_worldMap;

const CompassOps kNoPlayerPoint = [] {
    CompassOps ops = *CompassDefaultOps();
    ops.agentValid = [](uint32_t) { return false; };
    return ops;
}();

// The mission client's and the game interface's state live in the window's event context.
void GmMapWorldXOnQuit(const EvtMsgHdr*, const void*) {
    GmContextDestroy();
}

void GmMapWorldXOnStart(const EvtMsgHdr*, const void*) {
    UiXGameTest::StartGame(CharMsgRegister, [](const void*, void*) { return true; });
    MsCliContextGet()->mapId = kMap;
    GmContextCreate();
    EvtRegisterHandler(EVENT_QUIT, GmMapWorldXOnQuit, 0);
    g_worldMap = FrameCreate(0, 0, 1, GmMapWorldProc, reinterpret_cast<void*>(uintptr_t{kWorld}), nullptr);
    FrameSetRect(g_worldMap, Coord2f{0, 0}, FrameGetScreenSize());
}

class GmMapWorldX : public UiXGameTest {
protected:
    GmMapWorldX() { m_withContent = true; }
    void SetUp() override {
        UiXGameTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const float mapRect[4] = {-4800, -3840, 4800, 3840};
        std::copy_n(mapRect, 4, m_rows->mapRect);
        const uint32_t area[4] = {1000, 1000, 1100, 1080};
        std::copy_n(area, 4, m_rows.Map(kMap, kWorld, 1050, 1040) + GM_MAP_WORD_GAME_RECT);
        CompassSetOps(&kNoPlayerPoint);
        GmMapWorldReset();
    }
    void TearDown() override {
        g_worldMap = 0;
        CompassSetOps(nullptr);
        GmMapWorldReset();
        UiXGameTest::TearDown();
    }
    static CGmMapWorld* World() { return GmMapWorldGet(g_worldMap); }
    static uint32_t State() { return World()->state; }
    // Whether the map has seen the pointer near `at` (frame units).
    static bool PointerSeenAt(Coord2f at, float within) {
        return CXGameWindow::PassUntil([&] {
            const Coord2f seen = World()->lastMouse;
            return std::fabs(seen.x - at.x) <= within && std::fabs(seen.y - at.y) <= within;
        });
    }

    Rows m_rows;
};

TEST_F(GmMapWorldX, AHeldPressZoomsOutAndAPressMovedThreeUnitsDragsTheMapUnderThePointer) {
    CXGameWindow window;
    ASSERT_TRUE(window.Start("world map", 800, 600, GmMapWorldXOnStart));
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return World() && World()->frameSize.x > 1; }));
    ASSERT_EQ(State(), GM_MAP_WORLD_WHOLE);
    const float unit = UnitsPerPixel(window);
    const Coord2f p{World()->frameSize.x / 2, World()->frameSize.y / 2};
    PointAtScreen(window, p);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameGetHovered() == g_worldMap; }));
    // A click on the whole world zooms in.
    TestXButton(1, true);
    TestXButton(1, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return State() == GM_MAP_WORLD_ZOOMED_IN; }));

    // A press moved less than three units stays a press: held, it zooms the map out.
    const float small = std::max(1.0f, std::floor(2 / unit)) * unit;
    ASSERT_LT(small, 3.0f);
    TestXButton(1, true);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameIsMouseButtonDown(0); }));
    PointAtScreen(window, {p.x + small, p.y});
    ASSERT_TRUE(PointerSeenAt({p.x + small, p.y}, unit));
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return State() != GM_MAP_WORLD_ZOOMED_IN; }));
    EXPECT_NE(State(), GM_MAP_WORLD_DRAGGING);
    TestXButton(1, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return State() == GM_MAP_WORLD_WHOLE; }));
    TestXButton(1, true);
    TestXButton(1, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return State() == GM_MAP_WORLD_ZOOMED_IN; }));

    // Three units: a drag, and the map point under the pointer stays under it.
    const float far = std::ceil(3.5f / unit) * unit;
    TestXButton(1, true);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameIsMouseButtonDown(0); }));
    PointAtScreen(window, {p.x + far, p.y});
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return State() == GM_MAP_WORLD_DRAGGING; }));
    ASSERT_TRUE(PointerSeenAt({p.x + far, p.y}, unit));
    const Coord2f grabbed = GmMapWorldFrameToMap(World(), World()->lastMouse);
    for (int step = 1; step <= 6; ++step)
        PointAtScreen(window, {p.x + far + 10.0f * static_cast<float>(step), p.y - 5.0f * static_cast<float>(step)});
    const Coord2f end{p.x + far + 60, p.y - 30};
    ASSERT_TRUE(PointerSeenAt(end, unit));
    const Coord2f under = GmMapWorldFrameToMap(World(), World()->lastMouse);
    EXPECT_NEAR(under.x, grabbed.x, 0.01f);
    EXPECT_NEAR(under.y, grabbed.y, 0.01f);
    // The hold was called off: well past its 0.2 s the map is still being dragged.
    const auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(CXGameWindow::PassUntil(
        [&] { return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500); }));
    EXPECT_EQ(State(), GM_MAP_WORLD_DRAGGING);
    TestXButton(1, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return State() == GM_MAP_WORLD_ZOOMED_IN; }));
    FrameDestroy(g_worldMap);
}

}  // namespace

}  // namespace GmMapWorldXTest_cpp
