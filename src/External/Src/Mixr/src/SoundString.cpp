/*
 * Handles zero-terminated byte strings, 16-bit strings and raw memory with plain loops that keep
 * no state. The four byte-string comparisons share one loop, steered by a byte limit and a folding
 * flag, and concatenation finds the end of the destination before copying there. Destinations come
 * without a size, so the caller must provide the room. Duplication is the one operation that
 * allocates, from the sound pool.
 */
#include "External/Src/Mixr/src/SoundString.h"

#include "External/Src/Mixr/src/SoundMemory.h"

#include <cstring>

// The int8_t cast fixes the sign of bytes from 0x80 up, whatever plain char is on the platform:
// 0xE9 gives -23 everywhere.
static int32_t Signed(char ch) {
    return static_cast<int8_t>(ch);
}

uint32_t SoundStrLen(const char* text) {
    uint32_t length = 0;
    while (text[length])
        ++length;
    return length;
}

char* SoundStrCopy(char* dst, const char* src) {
    char* out = dst;
    while ((*out++ = *src++) != 0) {
    }
    return dst;
}

char* SoundStrCopyN(char* dst, const char* src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (!src[i])
            break;
    }
    return dst;
}

char* SoundStrCat(char* dst, const char* src) {
    SoundStrCopy(dst + SoundStrLen(dst), src);
    return dst;
}

char* SoundStrCatN(char* dst, const char* src, uint32_t n) {
    if (!n)
        return dst;
    char* out = dst + SoundStrLen(dst);
    uint32_t i = 0;
    // The limit is tested before the byte is read, so an unterminated source of n bytes works. The
    // terminator comes on top of n: "ab" in dst with n = 3 can use 6 bytes.
    while (i < n && src[i]) {
        out[i] = src[i];
        ++i;
    }
    out[i] = 0;
    return dst;
}

int32_t SoundCharToLower(int32_t ch) {
    return (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch;
}

// Compares at most limit bytes (the first always); fold applies SoundCharToLower.
static int32_t Compare(const char* a, const char* b, uint32_t limit, bool fold) {
    uint32_t i = 0;
    for (;;) {
        int32_t ca = Signed(a[i]);
        int32_t cb = Signed(b[i]);
        if (fold) {
            ca = SoundCharToLower(ca);
            cb = SoundCharToLower(cb);
        }
        // Once both characters are equal, a zero in a means b ended too, so testing a is enough.
        // Folded, "Abc" against "abd" returns 'c' - 'd' = -1.
        if (ca != cb || !a[i])
            return ca - cb;
        if (++i >= limit)
            return 0;
    }
}

int32_t SoundStrCmp(const char* a, const char* b) {
    return Compare(a, b, UINT32_MAX, false);
}

int32_t SoundStrCmpN(const char* a, const char* b, uint32_t n) {
    return Compare(a, b, n, false);
}

int32_t SoundStrCaseCmp(const char* a, const char* b) {
    return Compare(a, b, UINT32_MAX, true);
}

int32_t SoundStrCaseCmpN(const char* a, const char* b, uint32_t n) {
    return Compare(a, b, n, true);
}

const char* SoundStrStr(const char* text, const char* pattern) {
    if (!*pattern)
        return text;
    for (; *text; ++text) {
        uint32_t i = 0;
        // If text ends first, its zero differs from the pattern byte and stops the loop before it
        // reads further.
        while (pattern[i] && text[i] == pattern[i])
            ++i;
        if (!pattern[i])
            return text;
    }
    return nullptr;
}

int32_t SoundMemCmp(const void* a, const void* b, int32_t n) {
    auto* pa = static_cast<const char*>(a);
    auto* pb = static_cast<const char*>(b);
    for (int32_t i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return Signed(pa[i]) - Signed(pb[i]);
    }
    return 0;
}

void* SoundMemMove(void* dst, const void* src, int32_t n) {
    // Without the test a negative n would become a huge size_t.
    if (n > 0)
        memmove(dst, src, static_cast<size_t>(n));
    return dst;
}

char* SoundStrDup(const char* text, const char* file, int line) {
    uint32_t bytes = SoundStrLen(text) + 1;
    auto* copy = static_cast<char*>(SoundPoolAlloc(bytes, file, line, 0));
    if (copy)
        memcpy(copy, text, bytes);
    return copy;
}

const char* SoundSkipSpace(const char* text) {
    while (*text == '\t' || *text == '\n' || *text == ' ')
        ++text;
    return text;
}

uint32_t SoundWideStrLen(const char16_t* text) {
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

char16_t* SoundWideStrCopyN(char16_t* dst, const char16_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (!src[i])
            break;
    }
    return dst;
}

char16_t SoundWideToLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

int32_t SoundWideStrCmpNoCase(const char16_t* a, const char16_t* b, uint32_t n) {
    int32_t diff = 0;
    uint32_t i = 0;
    do {
        char16_t x = SoundWideToLower(a[i]), y = SoundWideToLower(b[i]);
        // char16_t is unsigned, so units from 0x8000 up sort above ASCII, unlike high bytes in the
        // byte comparisons.
        diff = static_cast<int32_t>(x) - static_cast<int32_t>(y);
        if (!a[i] || diff)
            break;
    } while (++i < n);
    return diff;
}
