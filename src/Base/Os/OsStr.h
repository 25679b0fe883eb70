// Conversion between wide text and the system's narrow text. The system code
// page here is UTF-8, so these are the string module's UTF-8 converters with
// the contract the system-call wrappers rely on: the output is always
// terminated, and a text that does not fit is cut at a whole character.
#pragma once

#include <cstdint>

// Wide to narrow into destBytes bytes; returns the bytes written without the terminator.
uint32_t OsStrToNarrow(char* dest, uint32_t destBytes, const char16_t* src);
// Narrow to wide into destChars characters; returns the characters written without the terminator.
uint32_t OsStrToWide(char16_t* dest, uint32_t destChars, const char* src);
