// The deck builder's golden picture on the OpenGL ES 3 device, opened from its row of the
// game view's dialogs in an outpost for the own character (warrior with a second profession)
// with a hero in the party: the roster, the profession list, the skill list of the owned
// skills with one selected, its description, and the character's bar.
#include "../../GmGoldenFixture.h"

#include "Engine/Frame/FrApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/Deck/DeckBuilder.h"
#include "Ui/UiIcon.h"

namespace DeckGoldenTest_cpp {

namespace {

constexpr uint32_t kMap = 11, kOwn = 40, kDeckBuilderDialog = 10;

class DeckGoldenTest : public GmGoldenFixture {
protected:
    void TearDown() override {
        GmGoldenFixture::TearDown();
        UiIconShutdown();
    }
};

}  // namespace

TEST_F(DeckGoldenTest, TheDeckBuilderWithRosterProfessionsSkillsAndDescriptionMatchesItsGolden) {
    SetMap(kMap, 2);
    // Professions 1 and 2; the party with hero 5 out as agent 43; three skills owned, two of
    // them on the bar.
    Enter(kMap, MISSION_MAP_OUTPOST,
          OwnCharacter(kOwn) +
              ";msg 182 40 1 2 0;words 465 5;words 458 5 77 1;words 466 5;words 433 5 1;words 114 5 1;"
              "words 113 5 43 9 0;words 449 5 77 43 1 0;msg 219 3370 1;msg 219 3371 1;msg 219 3375 1;"
              "words 217 40 8 3370 3371 0 0 0 0 0 0 8 0 0 0 0 0 0 0 0 1");
    uint32_t agent = kOwn;
    const FrameId window = OpenDialog(kDeckBuilderDialog, &agent);
    ASSERT_NE(window, 0u);
    Settle();
    const FrameId list = FrameGetChild(FrameGetChild(window, DECK_CHILD_CHOOSER), DECK_CHOOSER_CHILD_LIST);
    ASSERT_NE(list, 0u);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT_SKILL, reinterpret_cast<void*>(uintptr_t{3375}), nullptr);
    Settle();
    Check("Ui/DeckBuilder", SteadyPicture());
}

}  // namespace DeckGoldenTest_cpp
