// String functions of every module.
//
// There is no string class: text is a terminated buffer of UTF-16 units
// (char16_t, "wide") passed with its capacity, or a growable character array
// that keeps its terminator as its last element. Narrow text (char) is UTF-8,
// which stands in for the system code page; each function whose name ends in
// Ansi is the narrow twin of the wide one, with the same rules on bytes.
//
// Policies:
// - A capacity ("chars") counts destination characters including the
//   terminator. Nothing writes more than chars characters, and a destination is
//   terminated whenever chars >= 1. Overflow is never an error: the result is
//   cut and terminated.
// - A count limits the characters a comparison, search or hash examines; pass
//   STR_COUNT_ALL for the whole string.
// - Wide characters compare as unsigned 16-bit values, narrow ones as signed
//   bytes (so 0x80-0xFF sort before 0x00-0x7F).
// - Case folding is ASCII-only everywhere except StrCharToLower.
// - Formats: in a wide format "%s" takes a wide string and "%S" a narrow one;
//   in a narrow format "%s" takes a narrow string and "%S" a wide one; "%c"
//   and "%C" likewise. Cross-width text is converted with the UTF-8 rules below.
//   "l" is 32 bits wide, "ll"/"I64" 64 bits, "I" and "z" pointer-sized.
//   Field widths, and precisions of numbers, are capped at STR_FORMAT_MAX_FIELD
//   characters: formats can come from text files, and "%999999999d" must not ask
//   for a gigabyte. A string's precision only limits what is read and stays as given.
// - Only StrDup, the array formatters and StrGetTokenArray allocate.
#pragma once

#include <cstdarg>
#include <cstdint>

template <typename T>
class TArray;

inline constexpr int STR_FORMAT_MAX_FIELD = 4096;

// Pass as a count to examine a whole string.
inline constexpr uint32_t STR_COUNT_ALL = 0xFFFFFFFF;

// ---- Lengths, copies and case --------------------------------------------

// Characters before the terminator.
uint32_t StrLen(const char16_t* str);
uint32_t StrLenAnsi(const char* str);
// Size in bytes including the terminator.
uint32_t StrBytes(const char16_t* str);
uint32_t StrBytesAnsi(const char* str);
// Copies at most chars - 1 characters and terminates; chars 0 writes nothing.
void StrCopy(char16_t* dst, const char16_t* src, uint32_t chars);
void StrCopyAnsi(char* dst, const char* src, uint32_t chars);
// StrCopy returning the characters copied (terminator excluded).
uint32_t StrCopyLen(char16_t* dst, const char16_t* src, uint32_t chars);
// Appends src behind dst; the result holds at most chars - 1 characters and is terminated.
void StrAppend(char16_t* dst, const char16_t* src, uint32_t chars);
void StrAppendAnsi(char* dst, const char* src, uint32_t chars);
// New heap copy of src; the caller frees it with MemFree.
char16_t* StrDup(const char16_t* src);
char* StrDupAnsi(const char* src);
// Lower-cases ASCII letters in place, at most chars - 1 characters.
void StrLower(char16_t* str, uint32_t chars);
// StrCopy with ASCII letters lower-cased.
void StrCopyLower(char16_t* dst, const char16_t* src, uint32_t chars);
// Lower case of ASCII and the Latin-1 capitals 0xC0-0xD6, 0xD9-0xDD.
char16_t StrCharToLower(char16_t ch);
// The upper-case hexadecimal digit of v & 15.
char16_t StrHexDigit(uint32_t v);

// ---- Comparisons and searches ----------------------------------------------

// 1, -1 or 0 at the first difference within count characters.
int StrCmp(const char16_t* a, const char16_t* b, uint32_t count);
int StrCmpAnsi(const char* a, const char* b, uint32_t count);
// StrCmp with 'A'-'Z' folded to lower case.
int StrCmpI(const char16_t* a, const char16_t* b, uint32_t count);
int StrCmpIAnsi(const char* a, const char* b, uint32_t count);
// First ch within count characters (ch 0 finds the terminator); null if absent.
const char16_t* StrChr(const char16_t* str, char16_t ch, uint32_t count);
const char* StrChrAnsi(const char* str, char ch, uint32_t count);
// Last ch before the terminator; null if absent.
const char16_t* StrChrR(const char16_t* str, char16_t ch);
const char* StrChrRAnsi(const char* str, char ch);
// First occurrence of sub; an empty sub gives str; null if absent.
const char16_t* StrStr(const char16_t* str, const char16_t* sub);
const char* StrStrAnsi(const char* str, const char* sub);
// StrStr with ASCII case folding.
const char16_t* StrStrI(const char16_t* str, const char16_t* sub);
const char* StrStrIAnsi(const char* str, const char* sub);

// Mutable-text forms of the searches.
inline char16_t* StrChr(char16_t* str, char16_t ch, uint32_t count) {
    return const_cast<char16_t*>(StrChr(static_cast<const char16_t*>(str), ch, count));
}
inline char* StrChrAnsi(char* str, char ch, uint32_t count) {
    return const_cast<char*>(StrChrAnsi(static_cast<const char*>(str), ch, count));
}
inline char16_t* StrChrR(char16_t* str, char16_t ch) {
    return const_cast<char16_t*>(StrChrR(static_cast<const char16_t*>(str), ch));
}
inline char* StrChrRAnsi(char* str, char ch) {
    return const_cast<char*>(StrChrRAnsi(static_cast<const char*>(str), ch));
}
inline char16_t* StrStr(char16_t* str, const char16_t* sub) {
    return const_cast<char16_t*>(StrStr(static_cast<const char16_t*>(str), sub));
}
inline char* StrStrAnsi(char* str, const char* sub) {
    return const_cast<char*>(StrStrAnsi(static_cast<const char*>(str), sub));
}
inline char16_t* StrStrI(char16_t* str, const char16_t* sub) {
    return const_cast<char16_t*>(StrStrI(static_cast<const char16_t*>(str), sub));
}
inline char* StrStrIAnsi(char* str, const char* sub) {
    return const_cast<char*>(StrStrIAnsi(static_cast<const char*>(str), sub));
}

// ---- Hashing (keys of in-memory hash tables only) ----------------------------

uint32_t StrHash(const char16_t* str, uint32_t count);
// Bytes enter sign-extended.
uint32_t StrHashAnsi(const char* str, uint32_t count);
// StrHash with 'a'-'z' folded to upper case.
uint32_t StrHashI(const char16_t* str, uint32_t count);

// The 16 words the string hashes mix in.
inline constexpr uint32_t STR_HASH_TABLE[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};
// StrHashI at compile time, for tables keyed by the hashes of fixed names.
constexpr uint32_t StrHashIConst(const char16_t* str, uint32_t count) {
    uint32_t h = 0xE2C15C9D;
    uint32_t a = 0x2170A28A;
    uint32_t r = 0x325D1EAE;
    for (uint32_t i = 0; i < count && str[i]; ++i) {
        uint32_t c = str[i] >= u'a' && str[i] <= u'z' ? str[i] - 0x20u : str[i];
        h = c ^ (h << 3);
        a += STR_HASH_TABLE[h & 15];
        r ^= a + h;
    }
    return r;
}

// ---- Formatting ----------------------------------------------------------------

// printf into buf; returns the characters written (chars - 1 when cut); chars 0 writes nothing.
uint32_t StrPrintf(char16_t* buf, uint32_t chars, const char16_t* fmt, ...);
uint32_t StrPrintfAnsi(char* buf, uint32_t chars, const char* fmt, ...);
uint32_t StrVPrintf(char16_t* buf, uint32_t chars, const char16_t* fmt, va_list args);
uint32_t StrVPrintfAnsi(char* buf, uint32_t chars, const char* fmt, va_list args);
// Appends formatted text to an array holding a terminated string; returns the characters appended.
uint32_t StrArrayPrintf(TArray<char16_t>* array, const char16_t* fmt, ...);
uint32_t StrArrayPrintfAnsi(TArray<char>* array, const char* fmt, ...);
uint32_t StrArrayVPrintfAnsi(TArray<char>* array, const char* fmt, va_list args);
// Decimal digits of value, the most significant ones when cut; returns the digits written.
uint32_t StrFromU64Ansi(char* buf, uint32_t chars, uint64_t value);

// ---- Parsing -------------------------------------------------------------------

// strtol / strtoul with 32-bit results (range errors clamp and set ERANGE).
int32_t StrToInt(const char16_t* text, const char16_t** end, int base);
int32_t StrToIntAnsi(const char* text, const char** end, int base);
uint32_t StrToUnsigned(const char16_t* text, const char16_t** end, int base);
uint32_t StrToUnsignedAnsi(const char* text, const char** end, int base);
// strtoll.
int64_t StrToInt64Ansi(const char* text, const char** end, int base);
// wcstod converted to float.
float StrToFloat(const char16_t* text, const char16_t** end);
// Reads 2 * bytes hexadecimal digits (after an optional "0x") into out, skipping
// characters of skip (may be null); false leaves the cursor unchanged.
bool StrHexToBytes(const char** cursor, uint32_t bytes, uint8_t* out, const char* skip);
// Next token of a separator-delimited text (double quotes group when they are
// separators); advances the cursor; false at the end of the text.
bool StrGetToken(const char16_t** cursor, char16_t* out, uint32_t chars, const char16_t* separators);
// StrGetToken into an empty growable array, which ends up terminated.
bool StrGetTokenArray(const char16_t** cursor, TArray<char16_t>* array, const char16_t* separators);

// ---- UTF-8 ---------------------------------------------------------------------

// Encodes each UTF-16 unit by itself (surrogates become 3-byte sequences);
// returns bytes written without the terminator.
uint32_t StrToUtf8(char* dst, const char16_t* src, uint32_t dstBytes);
// Bytes StrToUtf8 needs for at most count characters, terminator included.
uint32_t StrUtf8Bytes(const char16_t* src, uint32_t count);
// Decodes 1- to 3-byte sequences (others are dropped); returns characters written.
uint32_t StrFromUtf8(char16_t* dst, const char* src, uint32_t dstChars);
// StrFromUtf8 reading at most srcBytes bytes.
uint32_t StrFromUtf8Len(char16_t* dst, const char* src, uint32_t dstChars, uint32_t srcBytes);
