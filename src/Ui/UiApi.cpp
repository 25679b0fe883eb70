/*
 * Turns ids, preferences and account state into what windows show or play. The work is table
 * lookup plus questions to the operations table from UiGetOps and to the constant, region and
 * sound services. No function here keeps state between calls, so an answer depends on its
 * arguments and on what those services report at that moment. The unlock functions share kUnlocks,
 * and the preference mapping hands out pointers into constant tables.
 */
#include "Ui/UiApi.h"

#include "Engine/Text/TextApi.h"

#include <cmath>

#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"
#include "Const/GmRegion.h"
#include "Download/FeatureToggle.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndSound.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrIds.h"
#include "Ui/UiOps.h"
#include "Ui/UiStartup.h"

namespace {

constexpr PrefCodePair kAutoTournPartySort[] = {{1, 0}, {0, 1}};
constexpr PrefCodePair kSkillListFilterRarity[] = {{2, 2}, {0, 0}, {1, 1}};
// Value and code part ways from 3 on: value 3 is code 7, and values 4 to 7 are codes 3 to 6, so
// one must not be cast to the other.
constexpr PrefCodePair kSkillListSortMethod[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
constexpr PrefCodePair kSkillListViewMode[] = {{2, 2}, {0, 0}, {1, 1}};
constexpr PrefCodePair kLastLoginMethod[] = {{0, 0}, {1, 1}, {2, 2}};

// N is deduced from the array, so the reported size follows when a pair is added.
template <uint32_t N>
void Give(const PrefCodePair (&pairs)[N], const PrefCodePair** table, uint32_t* tableSize) {
    *table = pairs;
    *tableSize = N;
}

}  // namespace

void UiPrefGetMapping(uint32_t pref, const PrefCodePair** table, uint32_t* tableSize) {
    *table = nullptr;
    *tableSize = 0;
    switch (pref) {
        case PREF_VALUE_AUTO_TOURN_PARTY_SORT: Give(kAutoTournPartySort, table, tableSize); break;
        case PREF_VALUE_SKILL_LIST_FILTER_RARITY: Give(kSkillListFilterRarity, table, tableSize); break;
        case PREF_VALUE_SKILL_LIST_SORT_METHOD: Give(kSkillListSortMethod, table, tableSize); break;
        case PREF_VALUE_SKILL_LIST_VIEW_MODE: Give(kSkillListViewMode, table, tableSize); break;
        case PREF_VALUE_LAST_LOGIN_METHOD: Give(kLastLoginMethod, table, tableSize); break;
        default: break;
    }
}

namespace {

constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t LANGUAGE_LIMIT = 11;
constexpr int32_t TERRITORY_LIMIT = 7;
constexpr int32_t TERRITORY_INTERNATIONAL = -2;
constexpr uint32_t MAP_KIND_WORD = 3;
constexpr uint32_t MAP_KIND_INTERNATIONAL = 19;

// The unlock's account features: the one that names it, and the one that also counts.
struct Unlock {
    uint32_t feature, extra;
};
// The index is the unlock number; an extra of 0 means that no second feature counts.
constexpr Unlock kUnlocks[UI_UNLOCKS] = {{5, 0}, {36, 0}, {4, 0}, {2, 44}, {3, 45}};

const Unlock& UnlockOf(uint32_t unlock) {
    ASSERTMSG(unlock < UI_UNLOCKS, "No valid case for switch variable");
    return kUnlocks[unlock];
}

}  // namespace

// The territory is settled first because the language is checked against it. The last visited
// territory is taken if below the limit, then the district's region, then the account's.
void UiGetPreferredDistrict(uint32_t mapId, int32_t* territory, uint32_t* language) {
    ASSERTMSG(mapId != MISSIONS, "MISSIONS != mission");
    ASSERTMSG(territory, "preferredTerritory");
    ASSERTMSG(language, "preferredLanguage");
    const UiOps* ops = UiGetOps();
    *territory = static_cast<int32_t>(ops->prefValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2));
    *language = ops->prefValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE);
    // The comparison is signed, so a stored -2 (international) is kept, while 7 or more falls
    // through to the regions.
    if (*territory >= TERRITORY_LIMIT) {
        *territory = ops->districtRegion();
        if (*territory >= TERRITORY_LIMIT)
            *territory = static_cast<int32_t>(ops->accountRegion());
    }
    // A stored language survives only if GmRegionLanguage gives it back unchanged for this
    // territory.
    if (static_cast<int32_t>(*language) >= static_cast<int32_t>(LANGUAGE_LIMIT) ||
        GmRegionLanguage(*territory, *language) != *language)
        *language = GmRegionLanguage(*territory, ops->districtLanguage());
    const ConstMissionRec* map = ConstMissionTryGetClientData(mapId);
    if (map && map->word[MAP_KIND_WORD] == MAP_KIND_INTERNATIONAL &&
        GmRegionMatch(static_cast<int32_t>(ops->accountRegion()), TERRITORY_INTERNATIONAL)) {
        *territory = TERRITORY_INTERNATIONAL;
        *language = GmRegionLanguage(TERRITORY_INTERNATIONAL, *language);
    }
}

std::u16string UiCarriedText(const char16_t* text) {
    std::u16string carried;
    for (; *text; ++text) {
        if (*text >= STRING_CHAR_FIRST)
            carried += *text;
    }
    return carried;
}

void UiPlaySound(const char16_t* soundFile, bool positional) {
    SndPlay(soundFile, positional ? 0x2062 : 0x2042);
}

void UiPlaySoundId(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    HandleCloseSafe(SndPlay(path, flags));
}

// The high-resolution icon is tried first, so it also wins in an alternative territory. The record
// is read unchecked: skillId must name a skill.
uint32_t UiGetSkillIcon(uint32_t skillId) {
    constexpr uint32_t ICON = 35, HD_ICON = 36, ALT_ICON = 37;  // words of the skill record
    const ConstSkillRec* skill = ConstSkillGet(skillId);
    const UiOps* ops = UiGetOps();
    if (skill->word[HD_ICON] && ops->featureOn(FEATURE_TOGGLE_HD_UI) && ops->prefFlag(PREF_FLAG_HD_UI))
        return skill->word[HD_ICON];
    if (skill->word[ALT_ICON] && MissionCliIsAltTerritory())
        return skill->word[ALT_ICON];
    return skill->word[ICON];
}

uint32_t UiGetTerritoryText(int32_t territory) {
    switch (territory) {
        case 0: return 2576;
        case 1: return 2580;
        case 2: return 2578;
        case 3: return 2581;
        case 4: return 2579;
        case 5:
        case 6: return 2577;
        case TERRITORY_INTERNATIONAL: return 2575;
        default: return TEXT_NONE;
    }
}

// A stored 51 gives 0.5. The cast to signed comes before the subtraction, so the unset value 0
// gives -0.01 rather than a huge number.
float UiPercentToScale(uint32_t value) {
    return static_cast<float>(static_cast<int32_t>(value) - 1) / 100.0f;
}

// Rounds to the nearest percent: 0.5 becomes 50 and is stored as 51.
uint32_t UiScaleToPercent(float scale) {
    return static_cast<uint32_t>(std::lround(scale * 100.0f)) + 1;
}

float UiGetGamepadDefaultCursorSpeed() {
    return UiGetGamepadSettings()->cursorSpeeds[1];
}

uint32_t UiAccountFeatureGetName(uint32_t unlock) {
    return ConstAccountGetFeatureName(UnlockOf(unlock).feature);
}

uint32_t UiAccountFeatureGetCount(uint32_t unlock) {
    const Unlock& u = UnlockOf(unlock);
    const UiOps* ops = UiGetOps();
    return ops->featureAvailable(u.feature) + (u.extra ? ops->featureAvailable(u.extra) : 0);
}

// The test of extra against 0 keeps feature 0 from matching an unlock without a second feature. An
// unknown feature returns UI_UNLOCKS, which UnlockOf does not accept, so check it before asking
// for a name or count.
uint32_t UiAccountFeatureToUnlock(uint32_t feature) {
    for (uint32_t unlock = 0; unlock < UI_UNLOCKS; ++unlock)
        if (kUnlocks[unlock].feature == feature || (kUnlocks[unlock].extra && kUnlocks[unlock].extra == feature))
            return unlock;
    return UI_UNLOCKS;
}
