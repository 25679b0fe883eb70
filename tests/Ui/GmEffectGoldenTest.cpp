// The effect and damage monitors' golden picture on the OpenGL ES 3 device: an effect
// monitor with the morale icon (+10%), the counter icon (3), a lasting effect and a short
// timed one run past its end (blinked, then dimmed for good: the ticks are of a fixed
// length, so the picture does not hang on the clock), an upkeep monitor with one upkeep, and
// a damage monitor with three rows (the first skill hit twice).
#include "UiGoldenFixture.h"

#include <vector>

#include "AgentView/AvChar.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmDmgMonitor.h"
#include "Ui/Game/GmEffect.h"
#include "Ui/UiIcon.h"

namespace GmEffectGoldenTest_cpp {

namespace {

constexpr uint32_t kGmEffectGoldenAgent = 40;
constexpr uint32_t kGmEffectGoldenType8 = 3428, kGmEffectGoldenType4 = 3429;
constexpr uint32_t kGmEffectGoldenHitA = 3426, kGmEffectGoldenHitB = 3427;

// Skill icons as skill art is drawn: a square of one colour per skill on a dark ground.
HGrTexture GmEffectGoldenIcon(uint32_t skill) {
    static constexpr uint32_t kColors[4] = {0xFFE0E0E0, 0xFF909090, 0xFFB0B0B0, 0xFF606060};
    std::vector<uint32_t> pixels(16 * 16, 0xFF202020);
    for (int y = 3; y < 13; ++y)
        for (int x = 3; x < 13; ++x)
            pixels[static_cast<size_t>(y * 16 + x)] = kColors[skill % 4];
    void* levels[1] = {pixels.data()};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, Coord2u{16, 16}, 1, 0);
}
const UiIconOps kGmEffectGoldenIcons = {nullptr, nullptr, nullptr, GmEffectGoldenIcon};

class GmEffectGoldenTest : public UiGoldenFixture {};

}  // namespace

TEST_F(GmEffectGoldenTest, MonitorsWithMoraleAnUpkeepATimedEffectAndThreeDamageRowsMatchTheirGolden) {
    UiIconSetOps(&kGmEffectGoldenIcons);
    UiIconCreateOverlays();  // as the game view makes them; the counter and morale pictures use them
    GmContextCreate();  // the monitors note the skills they show in the help guide's history
    const FrameId ground = StartGround();
    auto agent = reinterpret_cast<void*>(uintptr_t{kGmEffectGoldenAgent});
    const FrameId effects = Make(ground, GmEffectProc, nullptr, 0, {8, 186}, {200, 40});
    const FrameId upkeeps = Make(ground, GmEffectProc, nullptr, GM_EFFECT_STYLE_UPKEEP, {8, 140}, {200, 40});
    const FrameId damage = Make(ground, GmDmgMonitorProc, nullptr, 0, {8, 8}, {220, 124});
    FrameSendMsg(effects, GM_EFFECT_MSG_SET_AGENT, agent, nullptr);
    FrameSendMsg(upkeeps, GM_EFFECT_MSG_SET_AGENT, agent, nullptr);
    MoraleSet(kGmEffectGoldenAgent, 110);
    CharCliAgentValueSet(kGmEffectGoldenAgent, 3);
    BuffTargetAdd(kGmEffectGoldenAgent, 0, kGmEffectGoldenType8, 0, 11);
    BuffTargetAddTimed(kGmEffectGoldenAgent, kGmEffectGoldenType4, 0, 12, 0.5f);
    BuffSourceAdd(99, kGmEffectGoldenAgent, kGmEffectGoldenType8, 0, 21);
    Settle();
    // The hits come after the settling, so that their rows are well inside their 4.75 s.
    for (uint32_t skill : {kGmEffectGoldenHitA, kGmEffectGoldenHitB, kGmEffectGoldenHitA, kGmEffectGoldenType8}) {
        AvUiCharLoss loss{-10, skill};
        FrameBroadcast(UI_MSG_AV_CHAR_LOSS, &loss, nullptr);
    }
    for (int i = 0; i < 4; ++i) {
        Tick();
        WaitFilesIdle(1);
        TextUpdate(300);
    }
    Check("Ui/GmEffectMonitors", Picture());
    FrameDestroy(effects);
    FrameDestroy(upkeeps);
    FrameDestroy(damage);
    BuffClearAll();
    MoraleClearAll();
    CharCliAgentValueSet(kGmEffectGoldenAgent, 0);
    GmContextDestroy();
    UiIconShutdown();
    UiIconSetOps(nullptr);
}

}  // namespace GmEffectGoldenTest_cpp
