// The check of typed chat text: only the scripts allowed for the player's language group
// may stand in it; every other character shows as '#' in the display copy. The check
// marks, it never refuses the text.
#pragma once

#include <cstdint>

// Failures of GmChatTextCheck.
inline constexpr uint32_t CHAT_TEXT_FAIL_TOO_LONG = 0x01;  // the copy filled the buffer
inline constexpr uint32_t CHAT_TEXT_FAIL_INVALID = 0x02;   // a control character or one outside every range
inline constexpr uint32_t CHAT_TEXT_FAIL_SCRIPT = 0x08;    // a script the group does not allow
// Result of a check with any failure.
inline constexpr uint32_t GM_CHAT_TEXT_MARKED = 138;

// Copies src into dst (maxDstChars units with the terminator) for language group
// 0..7 (any other means 0), or for every script when unfiltered; returns 0, or
// GM_CHAT_TEXT_MARKED with the failures in *failureFlags.
uint32_t GmChatTextCheck(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t languageGroup,
                         bool unfiltered, uint32_t* failureFlags);
