/*
 * Turns bytes into Base64 text and back, three bytes to four characters, keeping no state between
 * calls. Encoding indexes the alphabet table; decoding maps each character through Value, whose
 * negative result ends the loop. Neither truncates to fit: the destination's size is only asserted
 * on entry.
 */
#include "Base/Services/Base64.h"

#include "Base/Os/Assert.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a character, or -1 outside the alphabet ("=" included).
int Value(char ch) {
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9')
        return ch - '0' + 52;
    if (ch == '+')
        return 62;
    if (ch == '/' || ch == '-')
        return 63;
    return -1;
}

}  // namespace

uint32_t Base64Encode(uint32_t srcBytes, const void* src, uint32_t dstChars, char* dst) {
    ASSERTMSG(dstChars >= Base64EncodeSize(srcBytes), "dstChars >= Base64EncodeSize(srcChars)");
    const uint8_t* in = static_cast<const uint8_t*>(src);
    char* out = dst;
    uint32_t i = 0;
    for (; i + 3 <= srcBytes; i += 3) {
        // At most 24 bits, so the top index v >> 18 stays below 64 without a mask.
        const uint32_t v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    // One or two bytes are left, padded with zero bits: the single byte 0x4D gives indices 19 and
    // 16, hence "TQ==".
    if (const uint32_t rest = srcBytes - i) {
        const uint32_t v = in[i] << 16 | (rest == 2 ? in[i + 1] << 8 : 0);
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out++ = 0;
    return static_cast<uint32_t>(out - dst);
}

uint32_t Base64Decode(uint32_t srcChars, const char* src, uint32_t dstBytes, void* dst) {
    ASSERTMSG(dstBytes >= Base64DecodeSize(srcChars), "dstChars >= Base64DecodeSize(srcChars)");
    uint8_t* out = static_cast<uint8_t*>(dst);
    uint32_t written = 0;
    for (uint32_t i = 0; i + 4 <= srcChars; i += 4) {
        const int a = Value(src[i]);
        const int b = Value(src[i + 1]);
        if (a < 0 || b < 0)
            break;  // nothing of this group means anything
        out[written++] = static_cast<uint8_t>(a << 2 | b >> 4);
        const int c = Value(src[i + 2]);
        // "TQ==" stops here with one byte, 19 << 2 | 16 >> 4 = 0x4D; b's low four bits are dropped
        // unchecked.
        if (c < 0)
            break;
        out[written++] = static_cast<uint8_t>((b & 15) << 4 | c >> 2);
        const int d = Value(src[i + 3]);
        if (d < 0)
            break;
        out[written++] = static_cast<uint8_t>((c & 3) << 6 | d);
    }
    // No terminator is added, so this count alone marks the end of the data.
    return written;
}
