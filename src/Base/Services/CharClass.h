// Character classes: the Unicode blocks the client knows, which characters may stand in a
// character name, and the per-ideograph flags the name and chat-text rules of each language
// test (one bit per rule). Pure functions, no locks.
#pragma once

#include <cstdint>

// Rows of the Unicode range table.
inline constexpr int CHAR_RANGE_COUNT = 17;
// First and last ideograph with a flag byte.
inline constexpr char16_t CHAR_CJK_FIRST = 0x4E00;
inline constexpr char16_t CHAR_CJK_LAST = 0x9FA5;

// Index (0-16) of the range-table row holding ch, -1 when no row does.
int CharGetRangeIndex(char16_t ch);
// Whether ch may stand in a name (letters of the supported scripts; no digits or spaces).
bool CharIsNameLetter(char16_t ch);
// ASCII letters to lower case; every other character unchanged.
char16_t CharToLowerAscii(char16_t ch);
// ASCII letters to upper case; every other character unchanged.
char16_t CharToUpperAscii(char16_t ch);
// The flag byte of an ideograph U+4E00-U+9FA5, 0 for any other character.
uint8_t CharCjkClass(char16_t ch);

// In back-to-back NUL-terminated strings ending at end: the string at *cursor, the cursor
// moved past its terminator; null (cursor unchanged) when no terminator lies before end.
const char* StrNextPackedAnsi(const char** cursor, const char* end);
const char16_t* StrNextPacked(const char16_t** cursor, const char16_t* end);
// Copies count 32-bit words.
void MemCopyWords(uint32_t* dst, const uint32_t* src, uint32_t count);
