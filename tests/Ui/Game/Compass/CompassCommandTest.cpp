// Commanding heroes from the compass: flags armed by key (a press arms after 0.2 s, a second
// press within it clears) or by the command buttons, dropped on a marker or the disc, and the
// buttons' states and tips, with the requests read back at the test game server.
#include "../Hero/GmCommanderTest.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Compass/CompassAIControl.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Compass/CompassMarker.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmWalk.h"

namespace CompassCommandTest_cpp {

namespace {

constexpr uint32_t kCmdHeroAgent = 35300;  // hero h is agent kCmdHeroAgent + h
constexpr uint32_t kCmdInfBits = 0x7F800000;

uint32_t CmdBits(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return bits;
}

// A point on the middle of the button band of a 200-unit control at the given cosine.
Coord2f CmdBand(float cosine) {
    const float r = 0.42f * 200, sine = std::sqrt(1 - cosine * cosine);
    return {100 + r * cosine, 100 - r * sine};
}

// The views centred on the own character, as the agent views have it.
const CompassOps kCmdOps = {
    .viewAgent = [] { return GM_HUD_TEST_OWN; },
    .viewMarker = []() -> uint32_t { return 0; },
    .agentValid = [](uint32_t agent) { return agent == GM_HUD_TEST_OWN; },
    .enumAgents = [](uint32_t, std::vector<uint32_t>*) {},
    .target = []() -> uint32_t { return 0; },
    .nameColor = [](uint32_t) { return 0xFFFFFFFFu; },
    .agentPoint =
        [](uint32_t agent) {
            float xy[2];
            AgentGetPoint(xy, agent);
            return Coord2f{xy[0], xy[1]};
        },
};

AgentPoint s_cmdGround{};
bool s_cmdGroundHit = false;

class CompassCommandTest : public GmCommanderTest {
protected:
    void SetUp() override {
        CompassSetOps(&kCmdOps);
        GmCommanderTest::SetUp();
        Serve(kCommanderParty);
        PrefStoreFlag(PREF_FLAG_COMPASS_LOCK, 1, false);
        FrameSetSize(Compass(), {200, 220});
        Tick();
        Sent();
    }
    void TearDown() override {
        PrefStoreFlag(PREF_FLAG_COMPASS_LOCK, 0, false);
        GmWalkSetOps(nullptr);
        GmCommanderTest::TearDown();
        CompassSetOps(nullptr);
    }
    FrameId Compass() const { return ViewChild(GM_VIEW_CHILD_COMPASS); }
    CompassState State() const {
        CompassState state{};
        CompassGetState(Compass(), &state);
        return state;
    }
    // Heroes 1..n join the map and the party; the compass paints again.
    void Heroes(uint32_t n) {
        for (uint32_t hero = 1; hero <= n; ++hero) {
            Serve(GmCommanderHeroRecords(hero, kCmdHeroAgent + hero));
            Join(hero);
        }
        Tick();
    }
    void Join(uint32_t hero) { Serve(GmCommanderJoin(hero, kCmdHeroAgent + hero)); }
    // The server moves a flag (0 the party's) to (x, y), or clears it.
    void Flag(uint32_t flag, float x, float y) {
        if (flag == 0)
            Serve("words 102 " + std::to_string(CmdBits(x)) + " " + std::to_string(CmdBits(y)) + " 0");
        else
            Serve("words 101 " + std::to_string(kCmdHeroAgent + flag) + " " + std::to_string(CmdBits(x)) + " " +
                  std::to_string(CmdBits(y)) + " 0");
        Tick();
    }
    uint32_t Armed() const { return State().armedFlag; }
    void Arm(uint32_t flag) {
        FrameSendMsg(Compass(), COMPASS_MSG_ARM_FLAG, reinterpret_cast<void*>(uintptr_t{flag}), nullptr);
    }
    void Mouse(uint32_t msgId, Coord2f at) {
        FrameMouseMsg mouse{0, 0, at.x, at.y, 1, 0, 0};
        FrMsgSend(FrameFromId(Compass()), msgId, &mouse, nullptr);
    }
    void Drop(Coord2f at, uint32_t clearBit = 0) {
        uint32_t accepted = 0;
        FrameDropMsg drop{at.x, at.y, 0, nullptr, &accepted, 0, clearBit};
        FrMsgSend(FrameFromId(Compass()), FRAME_MSG_DROP, &drop, nullptr);
        FrameDragCancel();  // the drop ends the frame system's drag
    }
    const CompassAIControlView& Buttons() {
        FrameInvalidate(Compass());
        Tick();
        return CompassAIControlGetView(State().ai);
    }
    // A request to send flag 0 (27) or a hero's flag (26) to (x, y, plane).
    static std::vector<uint32_t> Mark(uint32_t flag, uint32_t xBits, uint32_t yBits, uint32_t plane = 0) {
        if (flag == 0)
            return {27, xBits, yBits, plane};
        return {26, kCmdHeroAgent + flag, xBits, yBits, plane};
    }
};

}  // namespace

TEST_F(CompassCommandTest, AKeyArmsAfterAFifthOfASecondAndASecondPressClearsThePlacedFlag) {
    // Without command buttons (no heroes) nothing arms.
    Arm(1);
    Run(0.3f);
    EXPECT_EQ(State().ai, nullptr);
    EXPECT_EQ(Armed(), AI_COMMAND_FLAGS);

    Heroes(2);
    ASSERT_NE(State().ai, nullptr);
    struct Step {
        const char* what;
        uint32_t press;  // a flag, or none
        float wait;
        uint32_t armed;
        std::vector<std::vector<uint32_t>> sent;
    };
    const Step steps[] = {
        {"a press waits", 2, 0.15f, AI_COMMAND_FLAGS, {}},
        {"and arms after 0.2 s", AI_COMMAND_FLAGS + 1, 0.1f, 2, {}},
        {"a press while armed disarms", 2, 0.25f, AI_COMMAND_FLAGS, {}},
        {"hero 3 has no hero: nothing", 3, 0.3f, AI_COMMAND_FLAGS, {}},
        {"the cancel key", AI_COMMAND_FLAGS, 0.3f, AI_COMMAND_FLAGS, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.press <= AI_COMMAND_FLAGS)
            Arm(s.press);
        Run(s.wait);
        EXPECT_EQ(Armed(), s.armed);
        EXPECT_EQ(Sent(), s.sent);
    }
    // Two presses within 0.2 s: hero 2's placed flag is cleared and nothing is armed.
    Flag(2, 500, 600);
    Sent();
    Arm(2);
    Run(0.1f);
    Arm(2);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{Mark(2, kCmdInfBits, kCmdInfBits)}));
    Run(0.5f);
    EXPECT_EQ(Armed(), AI_COMMAND_FLAGS);
    // The same double press with no flag placed sends nothing.
    Arm(1);
    Run(0.05f);
    Arm(1);
    Run(0.5f);
    EXPECT_EQ(Armed(), AI_COMMAND_FLAGS);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CompassCommandTest, ADropSendsTheArmedFlagToAMarkerOrTheDiscPointAndNothingElsewhere) {
    Heroes(2);
    constexpr uint32_t marker = 35301;
    const float mx = 1100, my = 600;  // 1000 east, 500 north of the own character at (100, 100)
    Serve("words 140 " + std::to_string(marker) + " " + std::to_string(CmdBits(mx)) + " " +
          std::to_string(CmdBits(my)) + " 3 0 " +
          std::to_string(COMPASS_MARKER_FLAG_ALWAYS | COMPASS_MARKER_FLAG_SHOWN) + " 50465");
    Tick();
    const CompassState s = State();
    const float side = s.rect.x1 - s.rect.x0;
    const Coord2f onMarker =
        CompassToLayer(CompassRotate(CompassOffset({mx, my}, s.centre), s.rotation), side, side, s.rect.y0);
    const Coord2f inDisc{140, 90};  // above the buttons' band, inside the disc
    const Coord2f world = CompassToWorld(inDisc, s.rect, {0, 1}, {100, 100});
    struct Case {
        const char* what;
        uint32_t flag;
        Coord2f at;
        uint32_t clearBit;
        std::vector<std::vector<uint32_t>> sent;
    };
    const Case cases[] = {
        {"on a marker: the marker's place", 1, onMarker, 0, {Mark(1, CmdBits(mx), CmdBits(my), 3)}},
        {"party flag in the disc", 0, inDisc, 0, {Mark(0, CmdBits(world.x), CmdBits(world.y))}},
        {"hero 2 in the disc", 2, inDisc, 0, {Mark(2, CmdBits(world.x), CmdBits(world.y))}},
        {"outside the disc, off markers", 1, {4, 216}, 0, {}},
        {"the clear bit clears instead (nothing placed)", 1, inDisc, COMPASS_DROP_CLEAR, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arm(c.flag);
        Run(0.25f);
        ASSERT_EQ(Armed(), c.flag);
        Drop(c.at, c.clearBit);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(Armed(), AI_COMMAND_FLAGS);
    }
    // Hero 2 leaves the map while its flag is armed: the drop sends nothing.
    Arm(2);
    Run(0.25f);
    ASSERT_EQ(Armed(), 2u);
    Serve("words 116 " + std::to_string(kCmdHeroAgent + 2));
    Drop(inDisc);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Armed(), AI_COMMAND_FLAGS);

    // With flags placed, a drop with the clear bit off the buttons clears them all.
    Flag(0, 300, 300);
    Flag(1, 400, 400);
    Sent();
    Arm(2);
    Run(0.25f);
    Drop(inDisc, COMPASS_DROP_CLEAR);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{Mark(0, kCmdInfBits, kCmdInfBits),
                                                          Mark(1, kCmdInfBits, kCmdInfBits)}));
}

TEST_F(CompassCommandTest, PlacingAtAScreenPointSendsTheGroundHitAndAnswersWhetherAFlagWasArmed) {
    Heroes(1);
    GmWalkOps ops = GmWalkGetOps();
    ops.pickGround = [](const Coord2f&, AgentPoint* hit) {
        *hit = s_cmdGround;
        return s_cmdGroundHit;
    };
    GmWalkSetOps(&ops);
    struct Case {
        bool armed, hit;
        uint32_t answer;
        std::vector<std::vector<uint32_t>> sent;
    };
    s_cmdGround = {250, -75, 2, 0};
    for (const Case& c : {Case{true, true, 1, {Mark(1, CmdBits(250), CmdBits(-75), 2)}}, Case{true, false, 1, {}},
                          Case{false, true, 0, {}}}) {
        SCOPED_TRACE(std::to_string(c.armed) + std::to_string(c.hit));
        s_cmdGroundHit = c.hit;
        if (c.armed) {
            Arm(1);
            Run(0.25f);
        }
        Coord2f screen{0.1f, -0.2f};
        uint32_t answer = 7;
        FrameSendMsg(Compass(), COMPASS_MSG_PLACE_FLAG_AT_SCREEN, &screen, &answer);
        FrameDragCancel();  // the view's drop ended the drag
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(Armed(), AI_COMMAND_FLAGS);
    }
}

TEST_F(CompassCommandTest, ButtonsShowTheirStatesAndTipsAndTheClearButtonCountsOnlyWhileAFlagIsPlaced) {
    Heroes(2);
    bool clear = true;
    // Straight below the centre on the band is button 1; the clear button is not there while
    // nothing is placed.
    EXPECT_EQ(CompassAIControlButtonAt(State().ai, Compass(), CmdBand(0), &clear), 1u);
    EXPECT_EQ(CompassAIControlButtonAt(State().ai, Compass(), CmdBand(0.75f), &clear), COMPASS_AI_NONE);
    EXPECT_FALSE(clear);
    EXPECT_EQ(CompassAIControlButtonAt(State().ai, Compass(), {100, 190}, &clear), COMPASS_AI_NONE)
        << "the upper half is no button";

    // Hero 3's button shows its unavailable image and ignores hover and click.
    EXPECT_EQ(Buttons().images[3], 3 + COMPASS_AI_IMAGE_UNAVAILABLE);
    Mouse(FRAME_MSG_MOUSE_MOVE, CmdBand(0.45f));
    EXPECT_EQ(Buttons().hover, COMPASS_AI_NONE);
    Mouse(FRAME_MSG_MOUSE_UP, CmdBand(0.45f));
    Run(0.1f);
    EXPECT_EQ(Armed(), AI_COMMAND_FLAGS);

    // The player leads: the party button's tip is 51766; once the party flag is placed, 51741.
    Mouse(FRAME_MSG_MOUSE_MOVE, CmdBand(-0.4f));
    EXPECT_EQ(Buttons().hover, 0u);
    EXPECT_EQ(Buttons().tipState, 3u);
    EXPECT_EQ(Buttons().images[0], 0 + COMPASS_AI_IMAGE_HOVER);
    Flag(0, 700, 700);
    EXPECT_EQ(Buttons().tipState, 1u);
    EXPECT_EQ(Buttons().images[0], 0 + COMPASS_AI_IMAGE_HOVER_SET);
    EXPECT_EQ(Buttons().clearImage, COMPASS_AI_IMAGE_CLEAR);

    // A click on button 2 arms it at once; its image shows it.
    Mouse(FRAME_MSG_MOUSE_UP, CmdBand(0.2f));
    EXPECT_EQ(Armed(), 2u);
    Mouse(FRAME_MSG_MOUSE_MOVE, {100, 150});
    EXPECT_EQ(Buttons().images[2], 2 + COMPASS_AI_IMAGE_ARMED);
    EXPECT_EQ(Buttons().images[0], 0 + COMPASS_AI_IMAGE_PLACED);
    // The clear button clears the placed flag and disarms.
    Sent();
    Mouse(FRAME_MSG_MOUSE_UP, CmdBand(0.75f));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{Mark(0, kCmdInfBits, kCmdInfBits)}));
    EXPECT_EQ(Armed(), AI_COMMAND_FLAGS);
}

}  // namespace CompassCommandTest_cpp
