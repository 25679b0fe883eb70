// Number text, hexadecimal bytes and tokens.
// The integer parsers follow strtol/strtoul with the original's 32-bit long, in
// both widths, so results do not depend on the host's long or wchar_t size.
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/StrToken.h"

namespace {

template <typename C>
bool IsSpace(C ch) {
    return ch == C(' ') || (ch >= C('\t') && ch <= C('\r'));
}

template <typename C>
int DigitValue(C ch) {
    if (ch >= C('0') && ch <= C('9'))
        return ch - C('0');
    if (ch >= C('a') && ch <= C('z'))
        return ch - C('a') + 10;
    if (ch >= C('A') && ch <= C('Z'))
        return ch - C('A') + 10;
    return 99;
}

struct Parsed {
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;  // the magnitude exceeded 64 bits
    bool valid = false;
};

// The common part of strtol/strtoul/strtoll: white space, sign, base prefix and
// digits. *end is the text itself when no digit was read.
template <typename C>
Parsed ParseInteger(const C* text, const C** end, int base) {
    Parsed result;
    const C* p = text;
    if (end)
        *end = text;
    if (base < 0 || base == 1 || base > 36) {
        errno = EINVAL;
        return result;
    }
    while (IsSpace(*p))
        ++p;
    if (*p == C('-') || *p == C('+'))
        result.negative = *p++ == C('-');
    // "0x" counts as a prefix only when a hexadecimal digit follows; otherwise the "0" is the number.
    if ((base == 0 || base == 16) && p[0] == C('0') && (p[1] == C('x') || p[1] == C('X')) &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == C('0') ? 8 : 10;
    }
    const C* digits = p;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        if (result.magnitude > (UINT64_MAX - d) / base)
            result.overflow = true;
        else
            result.magnitude = result.magnitude * base + d;
    }
    if (p == digits)
        return result;
    result.valid = true;
    if (end)
        *end = p;
    return result;
}

// strtol for a signed result type R: out-of-range values clamp and set ERANGE.
template <typename R, typename C>
R ToSigned(const C* text, const C** end, int base) {
    using U = std::make_unsigned_t<R>;
    Parsed parsed = ParseInteger(text, end, base);
    if (!parsed.valid)
        return 0;
    uint64_t limit = static_cast<U>(std::numeric_limits<R>::max()) + (parsed.negative ? 1u : 0u);
    if (parsed.overflow || parsed.magnitude > limit) {
        errno = ERANGE;
        return parsed.negative ? std::numeric_limits<R>::min() : std::numeric_limits<R>::max();
    }
    U magnitude = static_cast<U>(parsed.magnitude);
    return static_cast<R>(parsed.negative ? U(0) - magnitude : magnitude);
}

template <typename C>
uint32_t ToUnsigned(const C* text, const C** end, int base) {
    Parsed parsed = ParseInteger(text, end, base);
    if (!parsed.valid)
        return 0;
    if (parsed.overflow || parsed.magnitude > UINT32_MAX) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    // A minus sign negates in unsigned arithmetic, as strtoul does.
    uint32_t value = static_cast<uint32_t>(parsed.magnitude);
    return parsed.negative ? 0u - value : value;
}

}  // namespace

int32_t StrToInt(const char16_t* text, const char16_t** end, int base) {
    return ToSigned<int32_t>(text, end, base);
}

int32_t StrToIntAnsi(const char* text, const char** end, int base) {
    return ToSigned<int32_t>(text, end, base);
}

uint32_t StrToUnsigned(const char16_t* text, const char16_t** end, int base) {
    return ToUnsigned(text, end, base);
}

uint32_t StrToUnsignedAnsi(const char* text, const char** end, int base) {
    return ToUnsigned(text, end, base);
}

int64_t StrToInt64Ansi(const char* text, const char** end, int base) {
    return ToSigned<int64_t>(text, end, base);
}

namespace {

// A double as the nearest float, beyond the float range as the infinity of its sign,
// as the hardware's rounding conversion gives it; a plain cast of a value that far out
// is undefined.
float DoubleToFloat(double value) {
    // Half a unit above the largest float: from here on, rounding goes to infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    if (value >= kOverflow)
        return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

}  // namespace

float StrToFloat(const char16_t* text, const char16_t** end) {
    // A number is plain ASCII, so the C library's strtod reads a narrow copy of
    // the leading ASCII run and the end offset carries over one to one.
    size_t run = 0;
    while (text[run] && text[run] < 0x80)
        ++run;
    char local[128];
    char* narrow = run < sizeof(local) ? local : static_cast<char*>(MEMALLOC(run + 1, 0));
    for (size_t i = 0; i < run; ++i)
        narrow[i] = static_cast<char>(text[i]);
    narrow[run] = 0;
    char* narrowEnd = narrow;
    double value = strtod(narrow, &narrowEnd);
    if (end)
        *end = text + (narrowEnd - narrow);
    if (narrow != local)
        MemFree(narrow);
    return DoubleToFloat(value);
}

bool StrHexToBytes(const char** cursor, uint32_t bytes, uint8_t* out, const char* skip) {
    const char* p = *cursor;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    uint64_t digits = static_cast<uint64_t>(bytes) * 2;
    for (uint64_t i = 0; i < digits;) {
        int value = DigitValue(*p);
        if (value >= 16) {
            if (*p && skip && StrChrAnsi(skip, *p, STR_COUNT_ALL)) {
                ++p;
                continue;
            }
            return false;
        }
        ++p;
        if (i & 1)
            out[i / 2] = static_cast<uint8_t>(out[i / 2] | value);
        else
            out[i / 2] = static_cast<uint8_t>(value << 4);
        ++i;
    }
    *cursor = p;
    return true;
}

bool StrGetToken(const char16_t** cursor, char16_t* out, uint32_t chars, const char16_t* separators) {
    uint32_t offset = 0;
    bool result = IStr::GetToken(cursor, separators, [&](char16_t ch) {
        if (offset + 1 >= chars)
            return false;  // consumed but dropped
        out[offset++] = ch;
        return true;
    });
    ASSERTMSG(offset < chars, "offset < chars");
    out[offset] = 0;
    return result;
}
