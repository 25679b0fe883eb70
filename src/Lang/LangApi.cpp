// Language ids, the selectable list and the second language.
#include "Lang/LangApi.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsSysInfo.h"
#include "Engine/Text/TextApi.h"

#include <iterator>

namespace {

constexpr uint32_t s_nameText[LANGUAGES] = {
    2563, 2564, 2565, 2566, 2567, 2568, 2569, 2570, 57795, 44179, 58781,
    TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, 2572,
};
constexpr uint32_t s_nameTextAlt[LANGUAGES] = {
    57796, 57797, 57798, 57799, 57800, 57801, 57802, 57803, 57804, 57805, 58782,
    TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, 57806,
};

// The ids 11..16, which have no name text, are left out. The length of this table, 12, also sizes
// the two arrays below, so LangInit has to write each id exactly once.
constexpr uint32_t s_baseOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};

uint32_t s_systemLanguage;
uint32_t s_langEnumLUT[std::size(s_baseOrder)];
uint32_t s_langEnumName[std::size(s_baseOrder)];

}  // namespace

// Rebuilds the whole list, so a later call fully replaces an earlier one. System language 3 gives
// 3, 0, 1, 2, 4 and so on; an id outside the base order, such as 12, leaves that order unchanged.
void LangInit(uint32_t systemLanguage) {
    s_systemLanguage = systemLanguage;
    bool listed = false;
    for (uint32_t language : s_baseOrder)
        listed = listed || language == systemLanguage;
    uint32_t n = 0;
    if (listed)
        s_langEnumLUT[n++] = systemLanguage;
    for (uint32_t language : s_baseOrder) {
        // A listed system language already sits in slot 0; adding it again would write a 13th
        // entry past the end of the array.
        if (!listed || language != systemLanguage)
            s_langEnumLUT[n++] = language;
    }
    for (uint32_t i = 0; i < n; ++i)
        s_langEnumName[i] = s_nameText[s_langEnumLUT[i]];
}

[[maybe_unused]] static const bool s_langInit = (LangInit(OsGetDefaultLanguage()), true);

bool LangIsSelectable(uint32_t language) {
    return language != LANGUAGE_CHINESE_SIMPLIFIED;
}

bool LangIsAlternateLanguage(uint32_t language) {
    return language <= LANGUAGE_SPANISH || language == LANGUAGE_CHINESE_SIMPLIFIED;
}

// With system language 3, a request for 8 gives 3; with system language 10, which fails the same
// test, it gives 0.
uint32_t LangGetAlternateFallback(uint32_t language) {
    if (LangIsAlternateLanguage(language))
        return language;
    if (LangIsAlternateLanguage(s_systemLanguage))
        return s_systemLanguage;
    return LANGUAGE_ENGLISH;
}

uint32_t LangGetEnumCount() {
    return static_cast<uint32_t>(std::size(s_langEnumLUT));
}

uint32_t LangGetEnum(uint32_t index) {
    ASSERTMSG(index < std::size(s_langEnumLUT), "index < arrsize(s_langEnumLUT)");
    return s_langEnumLUT[index];
}

uint32_t LangGetEnumNameText(uint32_t index) {
    ASSERTMSG(index < std::size(s_langEnumName), "index < arrsize(s_langEnumLUT)");
    return s_langEnumName[index];
}

// An id of 18 or more gives TEXT_ID_NONE, while the list getters above assert on a bad index.
uint32_t LangGetNameText(uint32_t language) {
    return language < LANGUAGES ? s_nameText[language] : TEXT_ID_NONE;
}

uint32_t LangGetNameTextAlt(uint32_t language) {
    return language < LANGUAGES ? s_nameTextAlt[language] : TEXT_ID_NONE;
}
