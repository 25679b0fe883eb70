// Language ids: which string files, fix-ups and districts a player gets. The list of
// selectable languages puts the system's language first; the second (audio) language is
// one of the few that have their own spoken content, else falls back to the system's.
#pragma once

#include <cstdint>

// Language ids. 11..16 have no string files, no name and no locale that maps to them.
enum : uint32_t {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_KOREAN = 1,
    LANGUAGE_FRENCH = 2,
    LANGUAGE_GERMAN = 3,
    LANGUAGE_ITALIAN = 4,
    LANGUAGE_SPANISH = 5,
    LANGUAGE_CHINESE_TRADITIONAL = 6,
    LANGUAGE_CHINESE_SIMPLIFIED = 7,
    LANGUAGE_JAPANESE = 8,
    LANGUAGE_POLISH = 9,
    LANGUAGE_RUSSIAN = 10,
    LANGUAGE_FURTHER = 17,
    LANGUAGES = 18,
};

// True for the languages a player may choose as the interface language: all but 7.
bool LangIsSelectable(uint32_t language);
// True for the languages that may be the second language: 0..5 and 7.
bool LangIsAlternateLanguage(uint32_t language);
// language when it may be the second language, else the system's when that may be, else 0.
uint32_t LangGetAlternateFallback(uint32_t language);
// The number of selectable languages (12).
uint32_t LangGetEnumCount();
// The index-th selectable language, the system's first.
uint32_t LangGetEnum(uint32_t index);
// The name text id of a language, 100298 (no text) for 11..16.
uint32_t LangGetNameText(uint32_t language);
// The second name text id (party search), 100298 for 11..16.
uint32_t LangGetNameTextAlt(uint32_t language);
// The selectable list's name text ids, in list order.
uint32_t LangGetEnumNameText(uint32_t index);

// Takes the system's language and builds the selectable list; done before main from the
// user's locale, and by tests for other systems.
void LangInit(uint32_t systemLanguage);
