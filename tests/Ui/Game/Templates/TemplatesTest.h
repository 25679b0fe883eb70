// The fixture of the template windows' tests: the own character (agent 40 of player 77)
// with its professions, secondary unlocks, attribute state and skill bar, its inventory 7
// (an ordinary item 6 worn in equipment slot 3), and hero 43 in the party with inventory 9,
// all seeded by the test game server.
//
// Constant rows kept for these tests: skills 3380 (profession 9, attribute 40), 3381 (9,
// attribute 41), 3382 (10), 3383 (no profession), 3384 (9, standing for its linked skill
// 3385), 3385 (9), 3386 (3, attribute 5); attributes 40 (9, primary, "Windcraft") and 41
// (9, "Tidecall"); PvP items 330 (profession 9), 331 and 332 (2), 333 (any); PvP unlocks
// 380 (profession 2) and 381 (any).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../GmUiTest.h"
#include "Char/Cli/AcctTemplate.h"

inline constexpr uint32_t TPL_OWN = 40, TPL_HERO = 43, TPL_INVENTORY = 7, TPL_HERO_INVENTORY = 9;
inline constexpr uint32_t TPL_ORDINARY_ITEM = 6, TPL_ORDINARY_SLOT = 3;
enum : uint32_t {
    TPL_SK_A = 3380,
    TPL_SK_B = 3381,
    TPL_SK_SECOND = 3382,
    TPL_SK_COMMON = 3383,
    TPL_SK_LINKING = 3384,
    TPL_SK_LINKED = 3385,
    TPL_SK_OTHER = 3386,
};
inline constexpr uint32_t TPL_ATTR_A = 40, TPL_ATTR_B = 41;
inline constexpr uint32_t TPL_PVP_OWN_ARMOUR = 330, TPL_PVP_OTHER_ARMOUR = 331, TPL_PVP_OTHER_WEAPON = 332,
                          TPL_PVP_ANY = 333;
inline constexpr uint32_t TPL_RUNE_OTHER = 380, TPL_RUNE_ANY = 381;

struct TplCharacter {
    uint32_t primary = 9, secondary = 0, secondaryBits = 0;
    bool pvp = false;
    uint32_t heroPrimary = 9, heroSecondary = 0;
};

class TemplatesTest : public GmUiTest {
protected:
    void TearDown() override;
    // Enters map 11 as an outpost or a game map (mapKind), observing or not, with the
    // character and hero, and the extra steps.
    void Enter(uint32_t mapKind, const TplCharacter& who, const std::string& steps = "", uint32_t observer = 0);
    // Steps putting skills on an agent's bar and ranks into its attribute state.
    static std::string Bar(uint32_t agent, const std::vector<uint32_t>& skills);
    static std::string Ranks(uint32_t agent, const std::vector<std::pair<uint32_t, uint32_t>>& ranks);
    // A skill template of profession 9 (secondary 10) with attributes 20 and 21.
    static AccountTemplateDataSkill Skills(uint32_t primary, uint32_t secondary, std::vector<uint32_t> skills);
    // The display text of a coded text (the interface's English string files; LoadForms first).
    std::u16string Decoded(const char16_t* coded);
    static AccountTemplateDataEquip Equip(const std::vector<AccountTemplateItem>& items);
};
