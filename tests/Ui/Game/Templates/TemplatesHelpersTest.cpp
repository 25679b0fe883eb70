// The template rules through the test game server: what the checks refuse and why, the
// requests applying a template makes, and the capture of a build.
#include "TemplatesTest.h"

#include <string>
#include <vector>

#include "Char/Cli/ChCliRoster.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/Fatal.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"

namespace TemplatesHelpersTest_cpp {

namespace {

class TemplatesHelpersTest : public TemplatesTest {
protected:
    // Set in the constructor because googletest runs it before SetUp, so the flag is in place when
    // the base fixture starts up.
    TemplatesHelpersTest() { m_withContent = true; }
};

// Each case enters a game of its own and leaves it again, so no unlocks or professions carry over
// to the next one.
TEST_F(TemplatesHelpersTest, SkillChecksGiveTheirReasons) {
    struct Case {
        const char* what;
        uint32_t mapKind, observer;
        TplCharacter who;
        uint32_t target;
        AccountTemplateDataSkill data;
        uint32_t flags;
    };
    const AccountTemplateDataSkill plain = Skills(9, 0, {TPL_SK_A, TPL_SK_COMMON});
    const AccountTemplateDataSkill second = Skills(9, 10, {TPL_SK_A, TPL_SK_SECOND});
    // Names secondary 10 like the template above but has no skill that needs it, so the missing
    // unlock must not matter.
    const AccountTemplateDataSkill unused = Skills(9, 10, {TPL_SK_A, TPL_SK_COMMON});
    // The unlocked secondaries are a bit mask indexed by profession: 1u << 10 admits the
    // template's secondary 10, while 1u << 3 unlocks only profession 3 and is refused. The hero
    // case would fail on its primary, 3 against 9, and must report that bit alone.
    const Case cases[] = {
        {"a matching build in an outpost", MISSION_MAP_OUTPOST, 0, {}, TPL_OWN, plain, 0},
        {"an explorable map: the location alone", MISSION_MAP_GAME, 0, {}, TPL_OWN, plain,
         TEMPLATES_APPLY_ERROR_LOCATION},
        {"another primary", MISSION_MAP_OUTPOST, 0, {.primary = 3}, TPL_OWN, plain, TEMPLATES_APPLY_ERROR_PROFESSION},
        {"a hero of another primary: never the secondary", MISSION_MAP_OUTPOST, 0, {.heroPrimary = 3}, TPL_HERO,
         second, TEMPLATES_APPLY_ERROR_PROFESSION},
        {"a used secondary the character has not unlocked", MISSION_MAP_OUTPOST, 0, {.secondaryBits = 1u << 3},
         TPL_OWN, second, TEMPLATES_APPLY_ERROR_SECONDARY},
        {"a used secondary the character has unlocked", MISSION_MAP_OUTPOST, 0, {.secondaryBits = 1u << 10},
         TPL_OWN, second, 0},
        {"a secondary nothing uses", MISSION_MAP_OUTPOST, 0, {}, TPL_OWN, unused, 0},
        {"observing, even for no target", MISSION_MAP_OUTPOST, 1, {}, 0, plain, TEMPLATES_APPLY_ERROR_LOCATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(c.mapKind, c.who, "", c.observer);
        // Starts as a stray bit, so a case expecting 0 passes only if the check overwrites the
        // value rather than adding to it or leaving it alone.
        uint32_t flags = 0x80;
        EXPECT_EQ(TemplatesSkillsCanApply(c.target, c.data, &flags), c.flags == 0);
        EXPECT_EQ(flags, c.flags);
        LeaveGame();
    }
}

TEST_F(TemplatesHelpersTest, EquipmentChecksLookAtArmourOnlyAndOnlyForPvpCharactersAndHeroes) {
    // An entry starts with its slot and PvP item index, followed by the number of upgrades and the
    // upgrades themselves. Index 0 means there is no base item, so only the upgrades can tie such
    // an entry to a profession.
    const AccountTemplateItem ownArmour{4, TPL_PVP_OWN_ARMOUR, 0, {}, 0};
    const AccountTemplateItem otherWeapon{0, TPL_PVP_OTHER_WEAPON, 0, {}, 0};
    const AccountTemplateItem otherRuneAlone{5, 0, 2, {TPL_RUNE_OTHER, TPL_RUNE_ANY}, 0};
    const AccountTemplateItem anyRuneAlone{5, 0, 1, {TPL_RUNE_ANY}, 0};
    const AccountTemplateItem otherArmour{6, TPL_PVP_OTHER_ARMOUR, 1, {TPL_RUNE_ANY}, 0};
    // The result is kept apart from the flags because a character that is no PvP character is
    // refused with no flag set at all.
    struct Case {
        const char* what;
        uint32_t mapKind;
        TplCharacter who;
        uint32_t target;
        std::vector<AccountTemplateItem> items;
        bool can;
        uint32_t flags, profession;
    };
    // The last column is the profession the check reports. 99 is the caller's own value left
    // untouched, and 11 comes back when only a rune of any profession was found. With armour of 9
    // followed by armour of 2, the hero's case reports the mismatching 2. The weapon comes first
    // in its case, yet 9 is reported, so weapons do not count.
    const Case cases[] = {
        {"the character is no PvP character", MISSION_MAP_OUTPOST, {}, TPL_OWN, {ownArmour}, false, 0, 99},
        {"its own profession's armour", MISSION_MAP_OUTPOST, {.pvp = true}, TPL_OWN, {ownArmour}, true, 0, 9},
        {"another profession's weapon", MISSION_MAP_OUTPOST, {.pvp = true}, TPL_OWN, {otherWeapon, ownArmour}, true,
         0, 9},
        {"another profession's rune without a base item", MISSION_MAP_OUTPOST, {.pvp = true}, TPL_OWN,
         {otherRuneAlone}, false, TEMPLATES_APPLY_ERROR_PROFESSION, 2},
        {"a rune of any profession alone", MISSION_MAP_OUTPOST, {.pvp = true}, TPL_OWN, {anyRuneAlone}, true, 0, 11},
        {"a hero of another profession than the armour", MISSION_MAP_OUTPOST, {}, TPL_HERO, {ownArmour, otherArmour},
         false, TEMPLATES_APPLY_ERROR_PROFESSION, 2},
        {"a hero in an explorable map", MISSION_MAP_GAME, {}, TPL_HERO, {ownArmour}, false,
         TEMPLATES_APPLY_ERROR_LOCATION, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(c.mapKind, c.who);
        uint32_t flags = 0x80, profession = 99;
        EXPECT_EQ(TemplatesEquipmentCanApply(c.target, Equip(c.items), &flags, &profession), c.can);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(profession, c.profession);
        LeaveGame();
    }
    // An observer is refused for the location even with target 0, before any character is looked
    // at.
    Enter(MISSION_MAP_OUTPOST, {.pvp = true}, "", 1);
    uint32_t flags = 0, profession = 99;
    EXPECT_FALSE(TemplatesEquipmentCanApply(0, Equip({ownArmour}), &flags, &profession));
    EXPECT_EQ(flags, TEMPLATES_APPLY_ERROR_LOCATION);
}

TEST_F(TemplatesHelpersTest, ApplyingSkillsSendsTheSecondaryTheRanksAndTheBarInThatOrder) {
    Enter(MISSION_MAP_OUTPOST, {.secondaryBits = 1u << 10}, Bar(TPL_OWN, {TPL_SK_A}));
    TemplatesSkillsApply(TPL_OWN, Skills(9, 10, {TPL_SK_A, TPL_SK_SECOND, 0, TPL_SK_COMMON}));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    // The message number is compared with itself, so only the agent and the requested profession
    // 10 are checked here.
    EXPECT_EQ(sent[0], (std::vector<uint32_t>{sent[0][0], TPL_OWN, 10}));
    EXPECT_EQ(sent[1][1], TPL_OWN);
    std::vector<uint32_t> ranks(34, 0);  // the count and 16 ids, the count and 16 ranks
    // Two blocks of 1 + 16 values make 34: the ids start at index 1, the second count sits at 17
    // and the ranks start at 18, so attribute A has rank 10 and B has rank 8.
    ranks[0] = 2, ranks[1] = TPL_ATTR_A, ranks[2] = TPL_ATTR_B, ranks[17] = 2, ranks[18] = 10, ranks[19] = 8;
    EXPECT_EQ(std::vector<uint32_t>(sent[1].begin() + 2, sent[1].end()), ranks);
    EXPECT_EQ(sent[2][1], TPL_OWN);

    // A secondary profession nothing uses is not asked for.
    TemplatesSkillsApply(TPL_OWN, Skills(9, 10, {TPL_SK_A, TPL_SK_COMMON}));
    // Holds only the requests made since the previous Sent(). Their message numbers must equal
    // those of the earlier ranks and bar requests, which shows that the secondary request is the
    // one left out.
    const auto again = Sent();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0][0], sent[1][0]);
    EXPECT_EQ(again[1][0], sent[2][0]);

    // A template that fails its check is never applied.
    EXPECT_FATAL(TemplatesSkillsApply(TPL_OWN, Skills(3, 0, {})),
                 "TemplatesSkillsCanApply(targetAgentId, templateData, NULL)");
}

TEST_F(TemplatesHelpersTest, ApplyingEquipmentCreatesPvpItemsButLeavesOrdinaryItems) {
    const AccountTemplateDataEquip data = Equip({
        {TPL_ORDINARY_SLOT, TPL_PVP_OWN_ARMOUR, 0, {}, 0},  // over the ordinary item: left
        {4, TPL_PVP_OWN_ARMOUR, 1, {TPL_RUNE_ANY}, 3},      // an empty slot: made
        {5, 0, 1, {TPL_RUNE_ANY}, 0},                       // upgrades for no PvP item of the character's
        {0, TPL_PVP_OTHER_WEAPON, 0, {}, 0},
    });
    Enter(MISSION_MAP_OUTPOST, {.pvp = true});
    TemplatesEquipmentApply(TPL_OWN, data);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The second entry comes back as its item index, upgrade count 1 and rune, with its last value
    // 3 and its slot 4 towards the end.
    EXPECT_EQ(sent[0], (std::vector<uint32_t>{134, TPL_INVENTORY, TPL_PVP_OWN_ARMOUR, 1, TPL_RUNE_ANY, 0, 3, 4, 255}));
    EXPECT_EQ(sent[1][2], TPL_PVP_OTHER_WEAPON);
    LeaveGame();

    // A hero's entry without a base item is asked for with index 0.
    Enter(MISSION_MAP_OUTPOST, {});
    // For the hero all four entries are requested, including the two that were passed over for the
    // character.
    TemplatesEquipmentApply(TPL_HERO, data);
    std::vector<uint32_t> indices, slots;
    for (const auto& record : Sent()) {
        indices.push_back(record[2]);
        // The slot is the last but one value of a record, as the 4 before the closing 255 above.
        slots.push_back(record[record.size() - 2]);
    }
    EXPECT_EQ(indices, (std::vector<uint32_t>{TPL_PVP_OWN_ARMOUR, TPL_PVP_OWN_ARMOUR, 0, TPL_PVP_OTHER_WEAPON}));
    EXPECT_EQ(slots, (std::vector<uint32_t>{TPL_ORDINARY_SLOT, 4, 5, 0}));
}

TEST_F(TemplatesHelpersTest, ACaptureStoresRankedAttributesAndTheOriginalsOfStandInSkills) {
    // Attribute A has rank 0 and must be dropped, which leaves one stored attribute. On the bar,
    // 3068 must be stored as 411 and the linking skill as its linked one, while the empty fourth
    // place stays empty so that later skills keep their positions.
    Enter(MISSION_MAP_OUTPOST, {.secondary = 10},
          Bar(TPL_OWN, {TPL_SK_A, 3068, TPL_SK_LINKING, 0, TPL_SK_COMMON}) + ";" +
              Ranks(TPL_OWN, {{TPL_ATTR_B, 7}, {TPL_ATTR_A, 0}}));
    AccountTemplateDataSkill data{};
    TemplatesSkillsFromAgent(TPL_OWN, &data);
    EXPECT_EQ(data.profPrimary, 9u);
    EXPECT_EQ(data.profSecondary, 0u);  // nothing of profession 10 on the bar
    ASSERT_EQ(data.attribCount, 1u);
    EXPECT_EQ(data.attrib[0], TPL_ATTR_B);
    EXPECT_EQ(data.attribValue[0], 7u);
    EXPECT_EQ(std::vector<uint32_t>(data.skill, data.skill + 8),
              (std::vector<uint32_t>{TPL_SK_A, 411, TPL_SK_LINKED, 0, TPL_SK_COMMON, 0, 0, 0}));
}

TEST_F(TemplatesHelpersTest, ErrorTextsExplainTheProfessionFirstThenTheSecondary) {
    LoadForms();
    Enter(MISSION_MAP_OUTPOST, {});
    // The location error has no text of its own, so callers have to cope with a null result.
    EXPECT_EQ(TemplatesSkillsGetErrorText(TPL_OWN, TEMPLATES_APPLY_ERROR_LOCATION, 9, 10), nullptr);
    // With both bits set only the profession sentence comes back: primary 3 is the Healer the
    // template wants, 9 the Herald that Ann is.
    const char16_t* both =
        TemplatesSkillsGetErrorText(TPL_OWN, TEMPLATES_APPLY_ERROR_PROFESSION | TEMPLATES_APPLY_ERROR_SECONDARY, 3, 10);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(Decoded(both), u"This template is for a Healer, and Ann is a Herald.");
    EXPECT_EQ(Decoded(TemplatesSkillsGetErrorText(TPL_OWN, TEMPLATES_APPLY_ERROR_SECONDARY, 9, 10)),
              u"You have not unlocked Mystic as a secondary profession.");
    // The secondary text is only for the controlled character; asking for it with a hero is a
    // fatal error, in line with the skill check above that gives a hero the profession bit alone.
    EXPECT_FATAL(TemplatesSkillsGetErrorText(TPL_HERO, TEMPLATES_APPLY_ERROR_SECONDARY, 9, 10),
                 "targetAgentId == CharCliAgentGetControlled()");
    EXPECT_FATAL(TemplatesGetStoreName(1, ACCOUNT_TEMPLATE_TYPE_SKILL), "No valid case");
}

}  // namespace

}  // namespace TemplatesHelpersTest_cpp
