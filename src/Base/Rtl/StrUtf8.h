// UTF-8 steps shared by the converters and the formatter (private to Base/Rtl/Str).
#pragma once

#include <cstddef>
#include <cstdint>

namespace IStr {

enum Utf8Step { UTF8_END, UTF8_SKIP, UTF8_CHAR };

// Encodes one UTF-16 unit by itself (no surrogate pairing); returns 1 to 3 bytes.
inline uint32_t Utf8Encode(char16_t ch, uint8_t out[3]) {
    if (ch < 0x80) {
        out[0] = static_cast<uint8_t>(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (ch >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (ch & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | (ch >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((ch >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (ch & 0x3F));
    return 3;
}

inline uint32_t Utf8Size(char16_t ch) {
    return ch < 0x80 ? 1 : ch < 0x800 ? 2 : 3;
}

// Decodes one step of UTF-8 at *p, reading at most *left bytes. A lead byte
// takes its following bytes whatever they are, so a damaged sequence costs
// exactly its own length and never resynchronises into the next character;
// the terminator (or the byte limit) ends decoding even inside a sequence.
inline Utf8Step Utf8Decode(const uint8_t*& p, size_t& left, char16_t& ch) {
    if (!left || !*p)
        return UTF8_END;
    uint8_t lead = *p++;
    --left;
    if (lead < 0x80) {
        ch = lead;
        return UTF8_CHAR;
    }
    uint32_t follow;
    uint32_t value;
    if ((lead & 0xE0) == 0xC0) {
        follow = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        follow = 2;
        value = lead & 0x0F;
    } else {
        return UTF8_SKIP;  // stray continuation byte or a 4-byte-and-longer lead
    }
    while (follow--) {
        if (!left || !*p)
            return UTF8_END;
        uint8_t next = *p++;
        --left;
        if ((next & 0xC0) == 0x80)
            value = (value << 6) | (next & 0x3F);
    }
    ch = static_cast<char16_t>(value);
    return UTF8_CHAR;
}

}  // namespace IStr
