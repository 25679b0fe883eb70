#include "Ui/UiApi.h"

namespace {

constexpr PrefCodePair kAutoTournPartySort[] = {{1, 0}, {0, 1}};
constexpr PrefCodePair kSkillListFilterRarity[] = {{2, 2}, {0, 0}, {1, 1}};
constexpr PrefCodePair kSkillListSortMethod[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
constexpr PrefCodePair kSkillListViewMode[] = {{2, 2}, {0, 0}, {1, 1}};
constexpr PrefCodePair kLastLoginMethod[] = {{0, 0}, {1, 1}, {2, 2}};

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
