// The game view's key actions under the default key map: the walking keys walk and turn the
// player's character until released, and the held camera keys last as long as the key.
#include "GmUiTest.h"

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamCtl.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmWalk.h"

namespace {

constexpr uint32_t kMap = 11;
// The player's own character, agent 40 of player 77.
const std::string kOwnCharacter =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
    "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1";

// Walking as the program has it, its requests going to the test's game connection; only the
// agent view, the camera's view vector and the map, which the fixture lacks, are answered
// here (the character stands still, facing and looking along +x, on open ground).
bool KeyActionHeld(uint32_t action) {
    uint32_t key = 0;
    for (uint32_t index = 0; FrameEnumRemappedKeys(action, &index, &key); ++index)
        if (FrameIsKeyDown(key))
            return true;
    return false;
}
const GmWalkOps kWalkOps = {
    .timeMs = TimeGetMs,
    .playerAgent = CharCliPlayerGetAgent,
    .agentHasView = [](uint32_t agent) { return agent != 0; },
    .agentPosition = [](uint32_t agent, AgentPoint* out) { AgentGetPosition(out, agent); },
    .agentVelocity = [](uint32_t, float out[3]) { out[0] = out[1] = out[2] = 0.0f; },
    .charGetFacing = CharCliGetFacing,
    .charSetFacing = CharCliSetFacing,
    .charTurnLocked = CharCliIsTurnLocked,
    .charMoveDirection = CharCliMoveDirection,
    .charWalkToPoint = CharCliMoveToward,
    .charMoveToPoint = CharCliMoveToPoint,
    .charSetTurnRate = CharCliRotate,
    .charStopMoving = CharCliStopMoving,
    .camViewVector = [](Coord3f* out) { *out = {1.0f, 0.0f, 0.0f}; },
    .camSetRequest = GmCamSetRequest,
    .camFreeLook = GmCamIsFreeLook,
    .camMarkKeyTurn = GmCamMarkKeyTurn,
    .camStickDirection = GmCamSetStickDirection,
    .pickGround = [](const Coord2f&, AgentPoint*) { return false; },
    .insideMap = [](const AgentPoint&) { return true; },
    .showTargetCursor = [](const AgentPoint&) {},
    .setAimDirection = [](const float*) {},
    .keyActionHeld = KeyActionHeld,
    .autorunCancel = [] { return 0.5f; },
};

class GmViewKeysTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        m_registerHotkeys = true;
        FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
        GmWalkSetOps(&kWalkOps);
        GmWalkShutdown();
        GmCamReset();
    }
    void TearDown() override {
        GmWalkShutdown();
        GmWalkSetOps(nullptr);
        GmCamReset();
        GmUiTest::TearDown();
    }
    void Enter(uint32_t observer = 0) {
        SetMap(kMap, 2);
        EnterGame(kMap, MISSION_MAP_GAME, observer, 0, kOwnCharacter);
        ASSERT_NE(View(), 0u);
        GmWalkSetPlayer(m_playerId);  // the recording table only notes the view's call
        Sent();
    }
    void Update(float seconds = 0.05f) {
        FrameUpdateMsg update{seconds, seconds};
        FrMsgSend(FrameFromId(View()), FRAME_MSG_UPDATE, &update, nullptr);
    }
};

}  // namespace

TEST_F(GmViewKeysTest, Probe) {
    Enter();
    for (uint32_t k : {87u, 83u, 65u, 68u, 81u, 69u}) {
    Key(k);
    Update();
    for (auto& r : Sent()) {
        std::string line;
        for (uint32_t w : r) line += std::to_string(w) + " ";
        ADD_FAILURE() << k << " " << line << " req4 " << GmCamGetRequest(GMCAM_REQUEST_KEY_WALK);
    }
    KeyUp(k);
    Update();
    for (auto& r : Sent()) {
        std::string line;
        for (uint32_t w : r) line += std::to_string(w) + " ";
        ADD_FAILURE() << "up " << line;
    }
    ADD_FAILURE() << "req4 " << GmCamGetRequest(GMCAM_REQUEST_KEY_WALK);
    }
}
