// A drag across the compass with the real pointer on the test's own X server: the window
// layer's presses and motion reach the compass, which sends the drawing to the test game
// server as char messages 43 of at most 16 knots each.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Char/CharMsg.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "GamePeer/GamePeer.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgChannel.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "../../UiXGameTest.h"
#include "Support/XTestInput.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "fakes/FakeGrBackEnd.h"
#include "../../UiTest.h"

namespace CompassXTest_cpp {

namespace {

struct CompassXRun {
    FrameId compass = 0;
    std::vector<uint32_t> knotCounts;  // of each message 43 the server took
};
CompassXRun* g_compassX;

bool CompassXOnServer(const void* record, void*) {
    uint32_t words[3];
    memcpy(words, record, sizeof words);
    if (words[0] == 43 && g_compassX)
        g_compassX->knotCounts.push_back(words[2]);
    return true;
}

const CompassOps kCompassXViews = {
    .viewAgent = [] { return 1u; },
    .viewMarker = [] { return 0u; },
    .agentValid = [](uint32_t agent) { return agent == 1; },
    .enumAgents = [](uint32_t, std::vector<uint32_t>*) {},
    .target = [] { return 0u; },
    .nameColor = [](uint32_t) { return 0xFFFFFFFFu; },
    .agentPoint = [](uint32_t) { return Coord2f{0, 0}; },
};

void CompassXOnStart(const EvtMsgHdr*, const void*) {
    UiXGameTest::StartGame(CharMsgRegister, CompassXOnServer);
    g_compassX->compass = FrameCreate(0, 0, 1, CompassProc, nullptr, nullptr);
    FrameSetRect(g_compassX->compass, Coord2f{100, 100}, Coord2f{200, 220});
}

class CompassX : public UiXGameTest {
protected:
    CompassX() { m_withContent = true; }
    void SetUp() override {
        UiXGameTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CompassSetOps(&kCompassXViews);
        g_compassX = &m_run;
    }
    void TearDown() override {
        g_compassX = nullptr;
        CompassSetOps(nullptr);
        UiXGameTest::TearDown();
    }
    // Moves the pointer to a point of the compass frame (frame units from its corner).
    void PointAt(const CXGameWindow& window, Coord2f at) const {
        FrameRect r{};
        FrameGetOuterRect(m_run.compass, &r);
        PointAtScreen(window, {r.x0 + at.x, r.y0 + at.y});
    }

    CompassXRun m_run;
};

TEST_F(CompassX, ADragAcrossTheCompassReachesTheServerInMessagesOfAtMost16Knots) {
    CXGameWindow window;
    ASSERT_TRUE(window.Start("compass", 800, 600, CompassXOnStart));
    // The canvas comes with the compass's first layout, on a pass that ticks the frames.
    CompassState state{};
    ASSERT_TRUE(CXGameWindow::PassUntil([&] {
        CompassGetState(m_run.compass, &state);
        return state.canvas != nullptr;
    }));
    PointAt(window, {60, 120});
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameGetHovered() == g_compassX->compass; }));
    TestXButton(1, true);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameIsMouseButtonDown(0); }));
    // Across the disc in small steps, each held for a few passes (the knots are 25 ms apart).
    for (int step = 0; step <= 40; ++step) {
        PointAt(window, {60 + 2.0f * static_cast<float>(step), 120 + static_cast<float>(step % 10)});
        for (int i = 0; i < 3; ++i)
            CXGameWindow::Pass();
        // Every ten steps the pointer rests a little over a knot's spacing.
        if (step % 10 == 9) {
            const uint32_t since = TimeGetMs();
            ASSERT_TRUE(CXGameWindow::PassUntil([since] { return TimeGetMs() - since > 30; }));
        }
    }
    TestXButton(1, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([this] {
        m_loop.Deliver();
        return !m_run.knotCounts.empty() && CompassCanvasGetView(
                                                 [this] {
                                                     CompassState s{};
                                                     CompassGetState(m_run.compass, &s);
                                                     return s.canvas;
                                                 }())
                                                    .outgoing == 0;
    }));
    uint32_t knots = 0;
    for (uint32_t count : m_run.knotCounts) {
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT);
        knots += count;
    }
    EXPECT_GE(knots, 6u) << "the first point, a knot for each of the four pauses, the end";
    FrameDestroy(m_run.compass);
}

}  // namespace

}  // namespace CompassXTest_cpp
