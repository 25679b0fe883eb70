// The commanders' golden pictures on the OpenGL ES 3 device, the windows opened from their
// rows of the game view's dialogs in a game map: a hero's agent commander in guard mode with
// its flag locked on a foe, its skill bar, an effect on it and an upkeep it maintains; and
// the player's pet commander in avoid-combat mode.
#include "../../GmGoldenFixture.h"
#include "GmCommanderTest.h"

#include "Engine/Frame/FrApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Hero/GmAgentCommander.h"
#include "Ui/Game/Hero/GmHeroCommander.h"
#include "Ui/UiIcon.h"

namespace GmCommanderGoldenTest_cpp {

namespace {

constexpr uint32_t kMap = 11, kOwn = 40, kHero = 1, kHeroAgent = 201, kPet = 44, kFoe = 300;
constexpr uint32_t kPetCommanderDialog = 31;

class GmCommanderGoldenTest : public GmGoldenFixture {
protected:
    void SetUp() override {
        GmGoldenFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetMap(kMap, 2);
    }
    void TearDown() override {
        GmGoldenFixture::TearDown();
        UiIconShutdown();
    }
};

}  // namespace

TEST_F(GmCommanderGoldenTest, AHerosCommanderWithModeFlagBarAndEffectsMatchesItsGolden) {
    // The hero in guard mode (1) with four skills, one effect on it from the foe, one buff it
    // maintains on the own character, and its attack target locked on the foe.
    Enter(kMap, MISSION_MAP_GAME,
          OwnCharacter(kOwn) + ";" + kCommanderParty + ";" + GmCommanderHeroRecords(kHero, kHeroAgent, 1) + ";" +
              GmCommanderJoin(kHero, kHeroAgent) + ";" + GmCommanderAgentRecord(kFoe, 3) +
              ";words 217 201 4 3411 3412 3413 345 0 0 0 0 4 0 0 0 0 0 0 0 0 1" +
              ";words 64 201 300 3428 0 11;words 62 40 201 3429 0 21;words 98 201 300",
          true);
    // What the game view does when the party is set: the own heroes take their slots.
    GmHeroCommanderRefreshAll();
    const GmHeroCommanderEntry* entry = GmHeroCommanderFind(kHero);
    ASSERT_NE(entry, nullptr);
    const FrameId commander = OpenDialog(entry->slot, nullptr);
    ASSERT_NE(commander, 0u);
    FrameSendMsg(commander, AGENT_COMMANDER_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kHeroAgent}), nullptr);
    Settle();
    EXPECT_EQ(GmAgentCommanderButtonImage(FrameGetChild(commander, AGENT_COMMANDER_CHILD_MODE_FIRST + 1)), 3u);
    EXPECT_EQ(GmAgentCommanderButtonImage(FrameGetChild(commander, AGENT_COMMANDER_CHILD_FLAG)), AGENT_COMMANDER_FLAG_IMAGE_LOCKED);
    Check("Ui/GmAgentCommander", SteadyPicture());
}

TEST_F(GmCommanderGoldenTest, ThePlayersPetCommanderMatchesItsGolden) {
    Enter(kMap, MISSION_MAP_GAME,
          OwnCharacter(kOwn) + ";" + GmCommanderAgentRecord(kPet, 1) + ";words 177 44 40;words 97 44 2", true);
    const FrameId commander = OpenDialog(kPetCommanderDialog, reinterpret_cast<void*>(uintptr_t{kPet}));
    ASSERT_NE(commander, 0u);
    Settle();
    Check("Ui/GmPetCommander", SteadyPicture());
}

}  // namespace GmCommanderGoldenTest_cpp
