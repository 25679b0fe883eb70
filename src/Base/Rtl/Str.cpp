// Lengths, copies, case, comparisons, searches, hashing and UTF-8 conversion.
// Each operation is written once for both widths; the narrow forms compare and
// hash their bytes as signed values, as the original's char type did.
#include "Base/Rtl/Str.h"

#include <cstring>

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/StrUtf8.h"

namespace {

// The value a character compares and hashes as.
inline int32_t CharValue(char16_t ch) {
    return ch;
}
// The explicit signed char cast fixes the result on platforms where plain char is unsigned. Byte
// 0xE9 becomes -23, so it sorts before 'A' (65) and enters the hash as 0xFFFFFFE9.
inline int32_t CharValue(char ch) {
    return static_cast<signed char>(ch);
}

// Bytes from 0x80 up fall outside the range whether char is signed or not, so UTF-8 sequences pass
// through unchanged.
template <typename C>
C FoldLower(C ch) {
    return ch >= C('A') && ch <= C('Z') ? static_cast<C>(ch + 0x20) : ch;
}

template <typename C>
C FoldUpper(C ch) {
    return ch >= C('a') && ch <= C('z') ? static_cast<C>(ch - 0x20) : ch;
}

template <typename C>
uint32_t Len(const C* str) {
    const C* p = str;
    while (*p)
        ++p;
    return static_cast<uint32_t>(p - str);
}

// Core of the copy functions: map runs on each character as it is copied, and the terminator is
// not counted in the result. With chars 4, "abcdef" gives "abc" and returns 3. Copying runs
// forward, so dst may equal src.
template <typename C, typename Map>
uint32_t CopyMapped(C* dst, const C* src, uint32_t chars, Map map) {
    // Without this test chars - 1 would wrap to 0xFFFFFFFF and the copy would lose its bound.
    if (!chars)
        return 0;
    uint32_t i = 0;
    for (; i < chars - 1 && src[i]; ++i)
        dst[i] = map(src[i]);
    dst[i] = 0;
    return i;
}

template <typename C>
C Same(C ch) {
    return ch;
}

// With dst "ab", chars 5 and src "cdef", end is 2 and three slots remain, so "cd" and a terminator
// are added: "abcd".
template <typename C>
void Append(C* dst, const C* src, uint32_t chars) {
    if (!chars)
        return;
    uint32_t end = 0;
    // end never passes chars - 1, so the copy below gets a capacity of at least 1 and can write
    // its terminator.
    while (end < chars - 1 && dst[end])
        ++end;
    // A dst without a terminator in range is cut at its last slot.
    CopyMapped(dst + end, src, chars - end, Same<C>);
}

template <typename C>
C* Dup(const C* src) {
    // Widening before the + 1 keeps the size from wrapping in 32 bits.
    size_t bytes = (static_cast<size_t>(Len(src)) + 1) * sizeof(C);
    return static_cast<C*>(MemAllocCopy(src, bytes, 0, __FILE__, __LINE__));
}

template <typename C, typename Fold>
int Cmp(const C* a, const C* b, uint32_t count, Fold fold) {
    for (uint32_t i = 0; i < count; ++i) {
        int32_t ca = CharValue(fold(a[i]));
        int32_t cb = CharValue(fold(b[i]));
        // A shorter string differs at its terminator: "ab" against "abc" compares 0 with 99 and
        // gives -1. In narrow text a byte from 0x80 up is negative, so there the longer string can
        // sort first.
        if (ca != cb)
            return ca > cb ? 1 : -1;
        // Both characters are equal here, so testing one detects the end of both strings.
        if (!ca)
            break;
    }
    return 0;
}

template <typename C>
const C* Chr(const C* str, C ch, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // The match is tested before the terminator, which is what lets a search for 0 succeed.
        if (str[i] == ch)
            return str + i;
        if (!str[i])
            break;
    }
    return nullptr;
}

template <typename C>
const C* ChrR(const C* str, C ch) {
    const C* found = nullptr;
    // The loop stops before comparing the terminator, so unlike Chr a search for 0 gives null.
    for (; *str; ++str) {
        if (*str == ch)
            found = str;
    }
    return found;
}

template <typename C, typename Fold>
const C* Find(const C* str, const C* sub, Fold fold) {
    // Needed when str is empty too: the loop below would not run and the result would be null.
    if (!*sub)
        return str;
    for (; *str; ++str) {
        uint32_t i = 0;
        // A terminator in str cannot match a nonzero sub[i], since the folds map only 0 to 0, so
        // str is never read past its end.
        while (sub[i] && fold(str[i]) == fold(sub[i]))
            ++i;
        if (!sub[i])
            return str;
    }
    return nullptr;
}


// StrHashIConst in Str.h repeats these start values and steps; change both together or
// compile-time keys stop matching StrHashI. Sums and shifts wrap modulo 2^32.
template <typename C, typename Fold>
uint32_t Hash(const C* str, uint32_t count, Fold fold) {
    uint32_t h = 0xE2C15C9D;
    uint32_t a = 0x2170A28A;
    uint32_t r = 0x325D1EAE;
    for (uint32_t i = 0; i < count && str[i]; ++i) {
        uint32_t c = static_cast<uint32_t>(CharValue(fold(str[i])));
        h = c ^ (h << 3);
        // The index mixes the low four bits of c with the lowest bit of the previous h, moved to
        // bit 3. For a first 'A' (0x41) that bit is 1, so the index is 1 ^ 8 = 9. a keeps a
        // running sum, which makes the result depend on character order.
        a += STR_HASH_TABLE[h & 15];
        r ^= a + h;
    }
    return r;
}

}  // namespace

uint32_t StrLen(const char16_t* str) {
    return Len(str);
}
uint32_t StrLenAnsi(const char* str) {
    return Len(str);
}
uint32_t StrBytes(const char16_t* str) {
    return (Len(str) + 1) * 2;
}
uint32_t StrBytesAnsi(const char* str) {
    return Len(str) + 1;
}
void StrCopy(char16_t* dst, const char16_t* src, uint32_t chars) {
    CopyMapped(dst, src, chars, Same<char16_t>);
}
void StrCopyAnsi(char* dst, const char* src, uint32_t chars) {
    CopyMapped(dst, src, chars, Same<char>);
}
uint32_t StrCopyLen(char16_t* dst, const char16_t* src, uint32_t chars) {
    return CopyMapped(dst, src, chars, Same<char16_t>);
}
void StrAppend(char16_t* dst, const char16_t* src, uint32_t chars) {
    Append(dst, src, chars);
}
void StrAppendAnsi(char* dst, const char* src, uint32_t chars) {
    Append(dst, src, chars);
}
char16_t* StrDup(const char16_t* src) {
    return Dup(src);
}
char* StrDupAnsi(const char* src) {
    return Dup(src);
}

void StrLower(char16_t* str, uint32_t chars) {
    // Writing i + 1 < chars avoids a wrap when chars is 0. No terminator is written, so text that
    // fills the buffer keeps its last slot as it was.
    for (uint32_t i = 0; i + 1 < chars && str[i]; ++i)
        str[i] = FoldLower(str[i]);
}

void StrCopyLower(char16_t* dst, const char16_t* src, uint32_t chars) {
    CopyMapped(dst, src, chars, FoldLower<char16_t>);
}

char16_t StrCharToLower(char16_t ch) {
    // Latin-1 capitals, skipping the multiplication sign 0xD7, 0xD8 and thorn 0xDE.
    if ((ch >= 0x41 && ch <= 0x5A) || (ch >= 0xC0 && ch <= 0xD6) || (ch >= 0xD9 && ch <= 0xDD))
        return static_cast<char16_t>(ch + 0x20);
    return ch;
}

char16_t StrHexDigit(uint32_t v) {
    return static_cast<char16_t>("0123456789ABCDEF"[v & 15]);
}

int StrCmp(const char16_t* a, const char16_t* b, uint32_t count) {
    return Cmp(a, b, count, Same<char16_t>);
}
int StrCmpAnsi(const char* a, const char* b, uint32_t count) {
    return Cmp(a, b, count, Same<char>);
}
int StrCmpI(const char16_t* a, const char16_t* b, uint32_t count) {
    return Cmp(a, b, count, FoldLower<char16_t>);
}
int StrCmpIAnsi(const char* a, const char* b, uint32_t count) {
    return Cmp(a, b, count, FoldLower<char>);
}
const char16_t* StrChr(const char16_t* str, char16_t ch, uint32_t count) {
    return Chr(str, ch, count);
}
const char* StrChrAnsi(const char* str, char ch, uint32_t count) {
    return Chr(str, ch, count);
}
const char16_t* StrChrR(const char16_t* str, char16_t ch) {
    return ChrR(str, ch);
}
const char* StrChrRAnsi(const char* str, char ch) {
    return ChrR(str, ch);
}
const char16_t* StrStr(const char16_t* str, const char16_t* sub) {
    return Find(str, sub, Same<char16_t>);
}
const char* StrStrAnsi(const char* str, const char* sub) {
    return Find(str, sub, Same<char>);
}
const char16_t* StrStrI(const char16_t* str, const char16_t* sub) {
    return Find(str, sub, FoldLower<char16_t>);
}
const char* StrStrIAnsi(const char* str, const char* sub) {
    return Find(str, sub, FoldLower<char>);
}

uint32_t StrHash(const char16_t* str, uint32_t count) {
    return Hash(str, count, Same<char16_t>);
}
uint32_t StrHashAnsi(const char* str, uint32_t count) {
    return Hash(str, count, Same<char>);
}
// Folds up where StrCmpI folds down, yet both treat the same letters as equal, so strings equal
// under StrCmpI hash alike.
uint32_t StrHashI(const char16_t* str, uint32_t count) {
    return Hash(str, count, FoldUpper<char16_t>);
}

uint32_t StrToUtf8(char* dst, const char16_t* src, uint32_t dstBytes) {
    if (!dstBytes)
        return 0;
    uint32_t written = 0;
    const uint32_t room = dstBytes - 1;  // keeps the slot for the terminator; no character is cut
    for (char16_t ch; (ch = *src) != 0; ++src) {
        if (ch < 0x80) {
            // Text is mostly ASCII: one compare and one store.
            if (written == room)
                break;
            dst[written++] = static_cast<char>(ch);
            continue;
        }
        // written never exceeds room, so the subtraction cannot wrap. Stopping at the first
        // character that does not fit keeps the output a prefix of the text: with dstBytes 4, 'a'
        // and U+00E9 fill the 3 usable bytes and a following U+20AC ends the copy.
        if (IStr::Utf8Size(ch) > room - written)
            break;
        written += IStr::Utf8Encode(ch, reinterpret_cast<uint8_t*>(dst + written));
    }
    dst[written] = 0;
    return written;
}

// Passing this result as dstBytes also limits StrToUtf8 to the first count characters, because its
// room is then used up exactly. 'a' followed by U+00E9 needs 1 + 2 + 1 = 4 bytes.
uint32_t StrUtf8Bytes(const char16_t* src, uint32_t count) {
    uint32_t bytes = 1;
    for (uint32_t i = 0; i < count && src[i]; ++i)
        bytes += IStr::Utf8Size(src[i]);
    return bytes;
}

namespace {

// The end of the source (terminator or byte limit) ends decoding, also inside a
// sequence, so a cut sequence yields no character.
uint32_t FromUtf8(char16_t* dst, const char* src, uint32_t dstChars, size_t left) {
    if (!dstChars)
        return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
    uint32_t written = 0;
    char16_t ch;
    while (written < dstChars - 1) {
        // Nothing else in the loop moves p or left, so progress depends on this call advancing
        // them.
        IStr::Utf8Step step = IStr::Utf8Decode(p, left, ch);
        if (step == IStr::UTF8_END)
            break;
        // Any other step writes nothing and decoding goes on, so dropped bytes leave no
        // replacement character.
        if (step == IStr::UTF8_CHAR)
            dst[written++] = ch;
    }
    dst[written] = 0;
    return written;
}

}  // namespace

uint32_t StrFromUtf8Len(char16_t* dst, const char* src, uint32_t dstChars, uint32_t srcBytes) {
    return FromUtf8(dst, src, dstChars, srcBytes);
}

uint32_t StrFromUtf8(char16_t* dst, const char* src, uint32_t dstChars) {
    // With no practical byte limit, src must be terminated unless dst fills first.
    return FromUtf8(dst, src, dstChars, SIZE_MAX);
}
