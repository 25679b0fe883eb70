// The token reader shared by the fixed-buffer and the array forms (private to Base/Rtl/Str).
#pragma once

#include "Base/Rtl/Str.h"

namespace IStr {

inline bool IsSeparator(const char16_t* separators, char16_t ch) {
    return ch && StrChr(separators, ch, STR_COUNT_ALL);
}

// Reads the next token, handing each of its characters to store (which returns
// whether it kept the character). Returns true when a character was kept or the
// token was quoted.
template <typename Store>
inline bool GetToken(const char16_t** cursor, const char16_t* separators, Store store) {
    const char16_t* p = *cursor;
    bool quoted = false;
    while (IsSeparator(separators, *p)) {
        if (*p++ == u'"') {
            quoted = true;
            break;
        }
    }
    bool kept = false;
    for (; *p; ++p) {
        // Inside quotes only the closing quote ends the token.
        if (quoted ? *p == u'"' : IsSeparator(separators, *p))
            break;
        kept |= store(*p);
    }
    if (quoted && *p == u'"')
        ++p;
    *cursor = p;
    return kept || quoted;
}

}  // namespace IStr
