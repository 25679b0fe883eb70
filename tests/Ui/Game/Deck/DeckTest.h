// The fixture of the deck builder's and the skill dialogs' tests: the own character (agent
// 40 of player 77) made and declared with its professions, a hero (agent 43) in the
// player's party, and skill rows of the constant table kept for these tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../GmUiTest.h"
#include "Ui/Game/Controls/GmCtlSkList.h"

inline constexpr uint32_t DECK_TEST_MAP = 11;
inline constexpr uint32_t DECK_TEST_OWN = 40;
inline constexpr uint32_t DECK_TEST_HERO = 43;
// Skill rows: 3370 a warrior's (1), 3371 a second profession's, 3372 its elite, 3373 an
// elite of 1, 3374 a third profession's, 3375 a common one, 3376 a titled one of 1, 3377 one
// of 1 heroes may not take, 3378 a skill of 1 standing for its linked skill 3379.
enum : uint32_t {
    SK_P1 = 3370,
    SK_P2 = 3371,
    SK_P2_ELITE = 3372,
    SK_P1_ELITE = 3373,
    SK_P3 = 3374,
    SK_COMMON = 3375,
    SK_P1_TITLED = 3376,
    SK_P1_LIMITED = 3377,
    SK_P1_LINKING = 3378,
    SK_P1_LINKED = 3379,
};

class DeckTest : public GmUiTest {
protected:
    void TearDown() override;
    // Enters map (of kind) as an outpost or a game map with the own character of
    // professions primary/secondary, the party with the hero, and the extra steps.
    void Enter(uint32_t map, uint32_t kind, uint32_t mapKind, uint32_t primary, uint32_t secondary,
               const std::string& steps = "");
    // The account's unlocked skills (as the account channel's message sets them).
    static void Unlock(const std::vector<uint32_t>& skills);
    // The entries a skill list holds, by skill id (the list itself orders them by its
    // grouping and the skills' names).
    static std::vector<GmCtlSkListEntryData> Entries(FrameId list);
    static std::vector<uint32_t> Skills(FrameId list);
    static std::vector<uint32_t> Flags(FrameId list);
    static GmCtlSkListEntryData Selection(FrameId list);
    static void Select(FrameId list, uint32_t skill);
};
