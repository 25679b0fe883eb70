/*
 * Answers region questions from constant tables. Two regions match when their s_regionGroup
 * entries are equal, and region 2 alone has a language list, while every other value gets language
 * 0.
 */
#include "Const/GmRegion.h"

#include "Const/Tool/ConstTables.h"

namespace {

constexpr int32_t REGION_WITH_LANGUAGES = 2;
constexpr uint32_t s_singleLanguage[] = {0};

bool RegionValid(int32_t region) {
    return region >= 0 && region < GM_REGION_COUNT;
}

}  // namespace

bool GmRegionMatch(int32_t region, int32_t other) {
    if (!RegionValid(region))
        return false;
    // GM_REGION_ANY is negative, so it must be handled before the range check on other. It stands
    // for the group of region 0.
    if (other == GM_REGION_ANY)
        return IConst::s_regionGroup[region] == IConst::s_regionGroup[0];
    return RegionValid(other) && IConst::s_regionGroup[region] == IConst::s_regionGroup[other];
}

uint32_t GmRegionLanguage(int32_t region, uint32_t language) {
    if (region != REGION_WITH_LANGUAGES)
        return 0;
    for (uint32_t offered : IConst::s_regionLanguages)
        if (offered == language)
            return language;
    return 0;
}

const uint32_t* GmRegionLanguageList(int32_t region, uint32_t* count) {
    if (region == REGION_WITH_LANGUAGES) {
        *count = static_cast<uint32_t>(IConst::s_regionLanguages.size());
        return IConst::s_regionLanguages.data();
    }
    *count = 1;
    return s_singleLanguage;
}
