// Rules a player-chosen name must follow before it is offered to the server, and the
// check of a typed e-mail address. A name is checked under a name mode, one per writing
// system; every check copies the text into a display buffer with each offending
// character replaced by '#', reports the failed rules as a bit set and how many English
// characters would still fit. Checks mark, they never refuse the call: bad text is the
// user's to fix. Programming errors (null buffers, a bad mode) are fatal.
#pragma once

#include <cstdint>

// Name modes (writing systems).
inline constexpr uint32_t NAME_MODE_CHS = 0;  // Simplified Chinese
inline constexpr uint32_t NAME_MODE_CHT = 1;  // Traditional Chinese
inline constexpr uint32_t NAME_MODE_ENGLISH = 2;
inline constexpr uint32_t NAME_MODE_JPN = 3;
inline constexpr uint32_t NAME_MODE_KOREAN = 4;
inline constexpr uint32_t NAME_MODES = 5;
// Kinds of names: 0 characters, 1 guilds, 2 guild tags.
inline constexpr uint32_t NAME_CREATOR_TYPES = 3;

// Rules of a mode.
inline constexpr uint32_t NAME_RULE_FLAG_MAXIMUM_CHARS = 0x01;
inline constexpr uint32_t NAME_RULE_FLAG_MINIMUM_CHARS = 0x02;
inline constexpr uint32_t NAME_RULE_FLAG_SCRIPT_CHAR = 0x04;  // needs a character of the mode's script
inline constexpr uint32_t NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10;
inline constexpr uint32_t NAME_RULE_FLAG_NO_DIGITS = 0x20;
inline constexpr uint32_t NAME_RULE_FLAG_NO_SPACES = 0x40;
// The least set each validator works with.
inline constexpr uint32_t NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
inline constexpr uint32_t NAME_RULE_FLAGS_CHS_FORCE = 0x73;
inline constexpr uint32_t NAME_RULE_FLAGS_CHT_FORCE = 0x73;
inline constexpr uint32_t NAME_RULE_FLAGS_JPN_FORCE = 0x73;

// Failed rules (failedRuleFlags).
inline constexpr uint32_t NAME_FAIL_TOO_LONG = 0x01;     // or not terminated within the buffer
inline constexpr uint32_t NAME_FAIL_TOO_SHORT = 0x02;
inline constexpr uint32_t NAME_FAIL_NO_SCRIPT = 0x04;    // no character of the mode's script
inline constexpr uint32_t NAME_FAIL_ONE_WORD = 0x08;     // English name without a space, or empty
inline constexpr uint32_t NAME_FAIL_INVALID = 0x10;      // bad character, misplaced letter, trailing space
inline constexpr uint32_t NAME_FAIL_DIGIT = 0x20;
inline constexpr uint32_t NAME_FAIL_SPACE = 0x40;

// Results of GmNameCanonicalize and GmNameValidateEmail.
inline constexpr uint32_t GM_NAME_OK = 0;
inline constexpr uint32_t GM_NAME_INCOMPLETE = 27;
inline constexpr uint32_t GM_NAME_INVALID_CHAR = 28;
inline constexpr uint32_t GM_NAME_TOO_LONG = 30;

// Options of the e-mail check.
inline constexpr uint32_t GM_EMAIL_FLAG_NO_DOT = 0x01;     // "*@*": no '.' needed after the '@'
inline constexpr uint32_t GM_EMAIL_FLAG_SEPARATORS = 0x02;  // ';' and '\' allowed ('\' counts as '@')

// The mode's rule flags (0 above the last mode); guild tags always use 0x73.
uint32_t GmNameGetModeRules(uint32_t mode);
// The modes offered for character and guild names in a language group (0..6, any
// other means 0), in order; *count gets their number.
const uint32_t* GmNameGetModes(uint32_t languageGroup, uint32_t* count);
// The same for guild tags: the group's first mode alone.
const uint32_t* GmNameGetTagModes(uint32_t languageGroup, uint32_t* count);
// Length limits of character names, guild names and guild tags (0 and 0 above the last mode).
void GmNameGetLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax);
void GmNameGetGuildLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax);
void GmNameGetTagLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax);

// Checks a character name: copies src into dst (maxDstChars units with the terminator),
// '#' for each offending character, and reports the failed rules and the English
// characters that would still fit (negative when over).
void GmNameValidate(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t mode,
                    uint32_t* failedRuleFlags, int32_t* vacantEnglishCount);
// The same for a guild name and a guild tag.
void GmNameValidateGuild(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t mode,
                         uint32_t* failedRuleFlags, int32_t* vacantEnglishCount);
void GmNameValidateTag(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t mode,
                       uint32_t* failedRuleFlags, int32_t* vacantEnglishCount);

// The form names are compared in, written over name: single spaces between words, no
// blanks around, each word capitalised. GM_NAME_INCOMPLETE when fewer than 2 non-blank
// characters remain.
uint32_t GmNameCanonicalize(char16_t* name);

// Checks an e-mail address into dst (cchMaxDst units): GM_NAME_OK, GM_NAME_INCOMPLETE,
// GM_NAME_INVALID_CHAR (offenders shown as '#') or GM_NAME_TOO_LONG.
uint32_t GmNameValidateEmail(char16_t* dst, const char16_t* src, uint32_t cchMaxDst, uint32_t flags);
// Whether ch may stand in an e-mail address under flags.
bool ValidateEmailChar(char16_t ch, uint32_t flags);
