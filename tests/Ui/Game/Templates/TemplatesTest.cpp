/*
 * Builds the journal text and template records that the template window tests work from. Enter
 * joins the seeded state and a test's extra steps into one semicolon-separated script and enters
 * the game with it. Bar and Ranks return text in that same form, so their results can be joined
 * with ';' and passed to Enter. Skills and Equip fill plain records and touch no game state.
 */
#include "TemplatesTest.h"

#include "Char/Cli/ChCliRoster.h"
#include "Engine/Event/EvtOs.h"
#include "Support/Journal.h"
#include "Ui/UiIcon.h"
#include "../../UiTest.h"

void TemplatesTest::TearDown() {
    GmUiTest::TearDown();
    // Released after the base teardown, so the icon caches go last.
    UiIconShutdown();
}

void TemplatesTest::Enter(uint32_t mapKind, const TplCharacter& who, const std::string& steps, uint32_t observer) {
    SetMap(11, 2);
    const std::string own =
        "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
        "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40 0 0 0 0 7209025 110;msg 34 40 1;"
        "msg 182 40 " + std::to_string(who.primary) + " " +
        std::to_string(who.secondary) + " 0;msg 181 40 " + std::to_string(who.secondaryBits) + ";msg 55 40 0 200";
    const std::string party =
        "words 465 5;words 458 5 77 1;words 466 5;words 433 5 1;words 114 5 1;words 113 5 43 9 0;"
        "words 449 5 77 43 1 0;msg 182 43 " +
        std::to_string(who.heroPrimary) + " " + std::to_string(who.heroSecondary) + " 0;msg 55 43 0 200";
    const std::string items =
        "words 323 7 0;words 318 7 2 0 60 9 0;words 352 6 256 2 0 0 0 0 0 10 4006 1;words 317 7 6 60 3;"
        "words 323 9 1;words 318 9 2 0 61 9 0";
    // The extra steps come last, so they can build on the character, hero and items already
    // seeded. Without any, no trailing ';' is added.
    EnterGame(11, mapKind, observer, 0, own + ";" + party + ";" + items + (steps.empty() ? "" : ";" + steps));
    // The player record the server sends carries no flags word: the PvP mark is set here.
    if (who.pvp)
        CharCliPlayerGetData(77)[CHAR_PLAYER_DATA_FLAGS] |= CHAR_PLAYER_FLAG_PVP;
    Tick();
    // The result is dropped on purpose: what entering sent is taken here, so a test sees its own
    // messages.
    Sent();
}

std::string TemplatesTest::Bar(uint32_t agent, const std::vector<uint32_t>& skills) {
    std::string step = "words 217 " + std::to_string(agent) + " 8";
    // The bar is always eight words long: {3380} gives 3380 and seven zeros, and a ninth skill is
    // dropped.
    for (uint32_t i = 0; i < 8; ++i)
        JournalWord(&step, i < skills.size() ? skills[i] : 0u);
    return step + " 8 0 0 0 0 0 0 0 0 1";
}

std::string TemplatesTest::Ranks(uint32_t agent, const std::vector<std::pair<uint32_t, uint32_t>>& ranks) {
    std::string steps;
    for (const auto& [attribute, rank] : ranks) {
        // The separator goes between steps only, so no ranks give an empty string, which Enter
        // accepts as no steps.
        if (!steps.empty())
            steps += ';';
        steps += "msg 59";
        JournalWord(&steps, agent);
        JournalWord(&steps, attribute);
        JournalWord(&steps, rank);
        JournalWord(&steps, rank);
    }
    return steps;
}

AccountTemplateDataSkill TemplatesTest::Skills(uint32_t primary, uint32_t secondary, std::vector<uint32_t> skills) {
    // Zeroed first, so skill slots beyond the given ones stay 0. The two attributes keep ranks 10
    // and 8 whatever professions are passed.
    AccountTemplateDataSkill data{};
    data.profPrimary = primary;
    data.profSecondary = secondary;
    data.attribCount = 2;
    data.attrib[0] = TPL_ATTR_A;
    data.attribValue[0] = 10;
    data.attrib[1] = TPL_ATTR_B;
    data.attribValue[1] = 8;
    for (size_t i = 0; i < skills.size() && i < 8; ++i)
        data.skill[i] = skills[i];
    return data;
}

AccountTemplateDataEquip TemplatesTest::Equip(const std::vector<AccountTemplateItem>& items) {
    AccountTemplateDataEquip data{};
    data.itemCount = static_cast<uint32_t>(items.size());
    for (size_t i = 0; i < items.size() && i < 7; ++i)
        data.item[i] = items[i];
    return data;
}

std::u16string TemplatesTest::Decoded(const char16_t* coded) {
    UiTestTextUseStringFiles();
    return UiTestShown(coded);
}
