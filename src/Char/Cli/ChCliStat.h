// The player character's statistics, faction counters, visibility flags, titles and
// labelled values, and a pair of server values, kept for the character, faction, title and
// merchant windows, which are told of every change. Gains of some statistics show over the
// controlled character; the report of changed statistics waits behind the character
// actions already queued in the agent views, so it follows the animations under way.
// Policies: the getters hold the program's own contract (a stat, flag or title index out
// of range is fatal). Server values out of range (a stat of CHAR_STATS or more, a title or
// label index of CHAR_TITLES_MAX or more) are logged and refused.
#pragma once

#include "Char/Cli/ChCliContext.h"

#include <cstdint>

inline constexpr uint32_t CHAR_STATS_VIS = 8;
inline constexpr uint32_t CHAR_TITLES_MAX = 65536;  // titles and labelled values
inline constexpr uint32_t CHAR_STAT_CHAT_CHANNEL = 10;
inline constexpr uint32_t CHAR_STAT_CHAT_TEXT = 84410;  // for stat 9
inline constexpr uint32_t CHAR_STAT_WORDS_TITLE = 8;

// UI_MSG_STAT_VIS_CHANGED.
struct CharUiStatVis {
    uint32_t mask;
    uint32_t bits;
};

// ---- Getters ----------------------------------------------------------------------------

// The reported value of a stat.
uint32_t CharCliGetStat(uint32_t stat);
// The stats the level bar shows.
inline constexpr uint32_t CHAR_STAT_EXPERIENCE = 0;
inline constexpr uint32_t CHAR_STAT_LEVEL = 9;
// The experience at which the level of experience began and the one at which the next
// begins (start <= experience < term; term saturates at the top of the 32-bit range).
void CharCliGetExperienceBand(uint32_t experience, uint32_t* start, uint32_t* term);
// 4 when the reported stats 1 and 3 are equal, else 1 when stat 3's is larger, 0 otherwise.
uint32_t CharCliCompareStats13();
// The character levels: level n + 1 begins where the n-th skill point does, up to the last.
inline constexpr uint32_t CHAR_LEVEL_LAST = 20;
inline constexpr uint32_t CHAR_LEVEL_END_NONE = UINT32_MAX;
// The experience at which the level of experience began and the one at which the next
// begins (CHAR_LEVEL_END_NONE at the last level).
void CharCliGetLevelRange(uint32_t experience, uint32_t* start, uint32_t* end);
uint32_t CharCliGetFactionCounter0();
uint32_t CharCliGetFactionCounter1();
uint32_t CharCliGetFactionCounter2();
uint32_t CharCliGetFactionCounter3();
uint32_t CharCliGetAppearanceFlags();
bool CharCliTestAppearanceFlag(uint32_t vis);
// The next title index after *iterator whose value word is non-zero; -1 at the end.
int32_t CharCliTitleEnum(uint32_t* iterator);
const char16_t* CharCliTitleGetName(uint32_t index);
const char16_t* CharCliTitleGetDescription(uint32_t index);
const CharTitle* CharCliTitleGetRecord(uint32_t index);
// The value word; 0 beyond the titles.
uint32_t CharCliTitleGetValue(uint32_t index);
const CharLabelledPair* CharCliLabelGetRecord(uint32_t index);
// The record, or null beyond the labels (for indexes a server chose).
const CharLabelledPair* CharCliLabelFind(uint32_t index);
// The label, or with value text 10 (style non-zero) or 11 followed by text 33146 with the
// label and the formatted value (a scratch coded string).
const char16_t* CharCliLabelGetText(uint32_t index, uint32_t style, bool withValue);
// Flags bit 0: text 33145 with value / 10 and value % 10; else text 4 with the value.
const char16_t* CharCliFormatValue(uint32_t flags, uint32_t value);
// The current map's two counters (the server's value pair).
uint32_t CharCliMapCountFirst();
uint32_t CharCliMapCountSecond();

// ---- Server messages --------------------------------------------------------------------

// values: CHAR_STATS words.
void CharCliStatSetAll(const uint32_t* values);
void CharCliFactionCounterSet0(uint32_t value);
void CharCliFactionCounterSet1(uint32_t value);
void CharCliFactionCounterSet2(uint32_t value);
void CharCliFactionCounterSet3(uint32_t value);
void CharCliStatAdd(uint32_t stat, uint32_t delta);
// Runs when the queued character actions are done: reports every changed stat.
void CharCliPendingStatCallback(void* argument);
void CharCliStatVisSet(uint32_t bits, uint32_t mask);
void CharCliLabelSet(uint32_t index, uint32_t flags, uint32_t value, const char16_t* label);
void CharCliTitleSetValue(uint32_t title, uint32_t value);
// words: CHAR_STAT_WORDS_TITLE words.
void CharCliTitleSet(uint32_t title, const uint32_t* words, const char16_t* name, const char16_t* description);
void CharCliServerValuePairSet(uint32_t a, uint32_t b);
