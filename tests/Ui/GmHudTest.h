// The fixture of the heads-up windows' tests: a game map entered with the own character
// (agent GM_HUD_TEST_OWN) made and declared, and time run in 50 ms ticks. The skill slots'
// overlays stand, as the program makes them when the game view is created (the fixture
// records the view's call instead).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "GmUiTest.h"
#include "Ui/UiIcon.h"

inline constexpr uint32_t GM_HUD_TEST_MAP = 11;
inline constexpr uint32_t GM_HUD_TEST_OWN = 40;

class GmHudTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(GM_HUD_TEST_MAP, 2);
        UiIconCreateOverlays();
        EnterGame(GM_HUD_TEST_MAP, 1, 0, 0,
                  "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 "
                  "0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1");
        Tick();
    }
    void TearDown() override {
        GmUiTest::TearDown();
        UiIconShutdown();
    }
    // The child codes of a frame in child order, without children on their way out.
    static std::vector<int32_t> Codes(FrameId parent) {
        std::vector<int32_t> codes;
        for (FrameId c = FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, c))
            if (!FrameIsDestroying(c))
                codes.push_back(FrameGetChildCode(c));
        return codes;
    }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 20)); ++i)
            Tick(50);
    }
};

// The same with the agent views standing and another player's character (agent
// GM_HUD_TEST_FOE) beside the own one, whose health maximum is 480: what the server says a
// character does reaches the windows through the views' own messages, and agents can be
// targeted.
inline constexpr uint32_t GM_HUD_TEST_FOE = 50;

class GmHudAgentsTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(GM_HUD_TEST_MAP, 2);
        UiIconCreateOverlays();
        StartAgentViews();
        EnterGame(GM_HUD_TEST_MAP, 1, 0, 0,
                  OwnCharacter(GM_HUD_TEST_OWN) + ";" + PlayerCharacter(GM_HUD_TEST_FOE, 79) + ";msg 158 42 40 480");
        Tick();
    }
    void TearDown() override {
        GmUiTest::TearDown();
        UiIconShutdown();
    }
};
