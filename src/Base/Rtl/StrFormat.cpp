// The printf-style formatter, written once for both widths. Text arguments,
// widths and the %s/%S width swap are handled here; the digits of numbers come
// from the C library's snprintf, which is exact and locale-free for them.
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/StrUtf8.h"

namespace {

// Output that keeps counting past the capacity, so a caller can learn the full
// length of a result that was cut.
template <typename C>
struct Sink {
    C* buf;
    uint64_t cap;  // characters that may be stored (terminator excluded)
    uint64_t len;  // characters produced so far

    void Put(C ch) {
        if (len < cap)
            buf[len] = ch;
        ++len;
    }
    void Pad(uint64_t n, C ch) {
        while (n--)
            Put(ch);
    }
};

struct Spec {
    bool left = false;
    bool zero = false;
    char flags[6] = {};  // printf flags in the order given, for the number formatter
    uint32_t flagCount = 0;
    int width = 0;
    int precision = -1;  // -1: none
    enum Size { SIZE_DEFAULT, SIZE_HH, SIZE_H, SIZE_L, SIZE_64, SIZE_PTR } size = SIZE_DEFAULT;
    bool forceNarrow = false;  // "h" on %s/%c
    bool forceWide = false;    // "l"/"w" on %s/%c
};

template <typename C>
void PutAscii(Sink<C>& out, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out.Put(static_cast<C>(static_cast<unsigned char>(text[i])));
}

// Places already-finished text (numbers, pointers) in the field width.
template <typename C>
void PutField(Sink<C>& out, const Spec& spec, const char* text, size_t n) {
    uint64_t pad = spec.width > 0 && static_cast<uint64_t>(spec.width) > n ? spec.width - n : 0;
    if (!spec.left)
        out.Pad(pad, C(' '));
    PutAscii(out, text, n);
    if (spec.left)
        out.Pad(pad, C(' '));
}

// Runs snprintf for one floating-point conversion; the text is already padded to the width.
template <typename C, typename V>
void PutNumber(Sink<C>& out, const Spec& spec, const char* length, char conv, V value) {
    char fmt[48];
    char* f = fmt;
    *f++ = '%';
    for (uint32_t i = 0; i < spec.flagCount; ++i)
        *f++ = spec.flags[i];
    if (spec.width > 0)
        f += snprintf(f, fmt + sizeof(fmt) - f, "%d", spec.width);
    if (spec.precision >= 0)
        f += snprintf(f, fmt + sizeof(fmt) - f, ".%d", std::min(spec.precision, STR_FORMAT_MAX_FIELD));
    snprintf(f, fmt + sizeof(fmt) - f, "%s%c", length, conv);

    char local[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = snprintf(local, sizeof(local), fmt, value);
    if (n < 0)
        return;  // width or precision beyond what the C library can produce
    if (static_cast<size_t>(n) < sizeof(local)) {
        PutAscii(out, local, n);
        return;
    }
    char* big = static_cast<char*>(MEMALLOC(static_cast<size_t>(n) + 1, 0));
    snprintf(big, static_cast<size_t>(n) + 1, fmt, value);
#pragma GCC diagnostic pop
    PutAscii(out, big, n);
    MemFree(big);
}

bool HasFlag(const Spec& spec, char flag) {
    for (uint32_t i = 0; i < spec.flagCount; ++i) {
        if (spec.flags[i] == flag)
            return true;
    }
    return false;
}

// Integer conversions (d i u x X o) with the C library's rules for flags, width and
// precision, written here because the crash report formats numbers too: it must not
// call into the C library, which may allocate or take locks.
template <typename C>
void PutInteger(Sink<C>& out, const Spec& spec, char conv, bool negative, unsigned long long magnitude) {
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const char* set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];  // least significant first
    uint32_t count = 0;
    for (unsigned long long v = magnitude; v; v /= base)
        digits[count++] = set[v % base];

    uint64_t precision = spec.precision < 0 ? 1 : static_cast<uint64_t>(std::min(spec.precision, STR_FORMAT_MAX_FIELD));
    uint64_t zeros = precision > count ? precision - count : 0;
    bool alt = HasFlag(spec, '#');
    // "#" on octal makes the first digit a zero.
    if (conv == 'o' && alt && !zeros && (!count || digits[count - 1] != '0'))
        zeros = 1;
    char prefix[2];
    uint32_t prefixLength = 0;
    if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (HasFlag(spec, '+'))
            prefix[prefixLength++] = '+';
        else if (HasFlag(spec, ' '))
            prefix[prefixLength++] = ' ';
    } else if (base == 16 && alt && magnitude) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = conv;
    }
    uint64_t body = prefixLength + zeros + count;
    uint64_t pad = spec.width > 0 && static_cast<uint64_t>(spec.width) > body ? spec.width - body : 0;
    // Zero padding applies only without a precision and without left alignment.
    bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
    if (!spec.left && !zeroPad)
        out.Pad(pad, C(' '));
    PutAscii(out, prefix, prefixLength);
    if (zeroPad)
        out.Pad(pad, C('0'));
    out.Pad(zeros, C('0'));
    while (count)
        out.Put(static_cast<C>(digits[--count]));
    if (spec.left)
        out.Pad(pad, C(' '));
}

template <typename C>
void PutPadded(Sink<C>& out, const Spec& spec, uint64_t n, bool before) {
    if (spec.width > 0 && static_cast<uint64_t>(spec.width) > n && before != spec.left)
        out.Pad(spec.width - n, spec.zero && !spec.left ? C('0') : C(' '));
}

// Text in the output's own width; the precision limits the characters read.
template <typename C>
void PutSameWidth(Sink<C>& out, const Spec& spec, const C* text) {
    uint64_t n = 0;
    while ((spec.precision < 0 || n < static_cast<uint64_t>(spec.precision)) && text[n])
        ++n;
    PutPadded(out, spec, n, true);
    for (uint64_t i = 0; i < n; ++i)
        out.Put(text[i]);
    PutPadded(out, spec, n, false);
}

// Narrow text into a wide output: decoded as UTF-8; the precision counts wide characters.
uint64_t PutDecoded(Sink<char16_t>* out, const Spec& spec, const char* text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t left = SIZE_MAX;
    uint64_t n = 0;
    char16_t ch;
    for (;;) {
        if (spec.precision >= 0 && n >= static_cast<uint64_t>(spec.precision))
            break;
        IStr::Utf8Step step = IStr::Utf8Decode(p, left, ch);
        if (step == IStr::UTF8_END)
            break;
        if (step == IStr::UTF8_CHAR) {
            if (out)
                out->Put(ch);
            ++n;
        }
    }
    return n;
}

// Wide text into a narrow output: encoded as UTF-8; the precision counts bytes
// and no character is cut in the middle.
uint64_t PutEncoded(Sink<char>* out, const Spec& spec, const char16_t* text) {
    uint64_t n = 0;
    for (; *text; ++text) {
        uint8_t bytes[3];
        uint32_t size = IStr::Utf8Encode(*text, bytes);
        if (spec.precision >= 0 && n + size > static_cast<uint64_t>(spec.precision))
            break;
        if (out) {
            for (uint32_t i = 0; i < size; ++i)
                out->Put(static_cast<char>(bytes[i]));
        }
        n += size;
    }
    return n;
}

void PutOtherWidth(Sink<char16_t>& out, const Spec& spec, const char* text) {
    uint64_t n = PutDecoded(nullptr, spec, text);
    PutPadded(out, spec, n, true);
    PutDecoded(&out, spec, text);
    PutPadded(out, spec, n, false);
}

void PutOtherWidth(Sink<char>& out, const Spec& spec, const char16_t* text) {
    uint64_t n = PutEncoded(nullptr, spec, text);
    PutPadded(out, spec, n, true);
    PutEncoded(&out, spec, text);
    PutPadded(out, spec, n, false);
}

template <typename C>
using OtherChar = std::conditional_t<std::is_same_v<C, char>, char16_t, char>;

template <typename C>
void PutString(Sink<C>& out, const Spec& spec, bool ownWidth, va_list& args) {
    const void* ptr = va_arg(args, const void*);
    if (!ptr) {
        static const C s_null[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
        PutSameWidth(out, spec, s_null);
    } else if (ownWidth) {
        PutSameWidth(out, spec, static_cast<const C*>(ptr));
    } else {
        PutOtherWidth(out, spec, static_cast<const OtherChar<C>*>(ptr));
    }
}

template <typename C>
void PutChar(Sink<C>& out, const Spec& spec, bool ownWidth, va_list& args) {
    int value = va_arg(args, int);
    Spec charSpec = spec;
    charSpec.precision = -1;
    if (ownWidth) {
        // A zero character is output like any other, as printf does.
        PutPadded(out, charSpec, 1, true);
        out.Put(static_cast<C>(value));
        PutPadded(out, charSpec, 1, false);
    } else {
        OtherChar<C> text[2] = {static_cast<OtherChar<C>>(value), 0};
        PutOtherWidth(out, charSpec, text);
    }
}

template <typename C>
void PutSigned(Sink<C>& out, const Spec& spec, char conv, va_list& args) {
    long long value;
    switch (spec.size) {
    case Spec::SIZE_HH: value = static_cast<signed char>(va_arg(args, int)); break;
    case Spec::SIZE_H: value = static_cast<short>(va_arg(args, int)); break;
    case Spec::SIZE_64: value = va_arg(args, long long); break;
    case Spec::SIZE_PTR: value = va_arg(args, intptr_t); break;
    default: value = va_arg(args, int); break;  // "l" is 32 bits, as in the original's data model
    }
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    PutInteger(out, spec, conv, value < 0, magnitude);
}

template <typename C>
void PutUnsigned(Sink<C>& out, const Spec& spec, char conv, va_list& args) {
    unsigned long long value;
    switch (spec.size) {
    case Spec::SIZE_HH: value = static_cast<unsigned char>(va_arg(args, unsigned)); break;
    case Spec::SIZE_H: value = static_cast<unsigned short>(va_arg(args, unsigned)); break;
    case Spec::SIZE_64: value = va_arg(args, unsigned long long); break;
    case Spec::SIZE_PTR: value = va_arg(args, uintptr_t); break;
    default: value = va_arg(args, unsigned); break;
    }
    PutInteger(out, spec, conv, false, value);
}

template <typename C>
void PutPointer(Sink<C>& out, const Spec& spec, va_list& args) {
    // Upper-case hexadecimal digits over the full pointer width, without prefix.
    uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
    char text[2 * sizeof(uintptr_t)];
    for (uint32_t i = 0; i < sizeof(text); ++i)
        text[i] = "0123456789ABCDEF"[(value >> (4 * (sizeof(text) - 1 - i))) & 15];
    PutField(out, spec, text, sizeof(text));
}

template <typename C>
bool IsDigit(C ch) {
    return ch >= C('0') && ch <= C('9');
}

template <typename C>
int ReadNumber(const C*& f) {
    int value = 0;
    while (IsDigit(*f)) {
        if (value < 100000000)  // absurd widths are clamped rather than overflowing
            value = value * 10 + (*f - C('0'));
        ++f;
    }
    return value;
}

template <typename C>
uint64_t Format(Sink<C>& out, const C* fmt, va_list& args) {
    constexpr bool wide = std::is_same_v<C, char16_t>;
    const C* f = fmt;
    while (*f) {
        if (*f != C('%')) {
            out.Put(*f++);
            continue;
        }
        const C* start = f++;
        Spec spec;
        for (;; ++f) {
            C ch = *f;
            if (ch != C('-') && ch != C('+') && ch != C(' ') && ch != C('#') && ch != C('0'))
                break;
            if (ch == C('-'))
                spec.left = true;
            if (ch == C('0'))
                spec.zero = true;
            if (spec.flagCount < sizeof(spec.flags) - 1)
                spec.flags[spec.flagCount++] = static_cast<char>(ch);
        }
        if (*f == C('*')) {
            ++f;
            spec.width = va_arg(args, int);
            if (spec.width < 0) {
                // A negative width argument means left alignment, as in printf.
                spec.left = true;
                spec.width = spec.width == INT32_MIN ? STR_FORMAT_MAX_FIELD : -spec.width;
                if (spec.flagCount < sizeof(spec.flags) - 1)
                    spec.flags[spec.flagCount++] = '-';
            }
        } else {
            spec.width = ReadNumber(f);
        }
        spec.width = std::min(spec.width, STR_FORMAT_MAX_FIELD);
        if (*f == C('.')) {
            ++f;
            if (*f == C('*')) {
                ++f;
                spec.precision = va_arg(args, int);
                if (spec.precision < 0)
                    spec.precision = -1;
            } else {
                spec.precision = ReadNumber(f);
            }
        }
        switch (*f) {
        case C('h'):
            ++f;
            spec.forceNarrow = true;
            spec.size = Spec::SIZE_H;
            if (*f == C('h')) {
                ++f;
                spec.size = Spec::SIZE_HH;
            }
            break;
        case C('l'):
            ++f;
            spec.forceWide = true;
            spec.size = Spec::SIZE_L;
            if (*f == C('l')) {
                ++f;
                spec.forceWide = false;
                spec.size = Spec::SIZE_64;
            }
            break;
        case C('w'):
            ++f;
            spec.forceWide = true;
            break;
        case C('L'):  // long double is double in the original; nothing to change
            ++f;
            break;
        case C('j'):
            ++f;
            spec.size = Spec::SIZE_64;
            break;
        case C('z'):
        case C('t'):
            ++f;
            spec.size = Spec::SIZE_PTR;
            break;
        case C('I'):
            ++f;
            if (f[0] == C('6') && f[1] == C('4')) {
                f += 2;
                spec.size = Spec::SIZE_64;
            } else if (f[0] == C('3') && f[1] == C('2')) {
                f += 2;
                spec.size = Spec::SIZE_DEFAULT;
            } else {
                spec.size = Spec::SIZE_PTR;
            }
            break;
        default:
            break;
        }

        C conv = *f;
        if (conv)
            ++f;
        switch (conv) {
        case C('%'):
            out.Put(C('%'));
            break;
        case C('s'):
        case C('S'):
        case C('c'):
        case C('C'): {
            // The lower-case letter names the format's own width, the capital the other;
            // "h" and "l"/"w" name narrow and wide outright.
            bool ownWidth = conv == C('s') || conv == C('c');
            if (spec.forceNarrow)
                ownWidth = !wide;
            else if (spec.forceWide)
                ownWidth = wide;
            if (conv == C('s') || conv == C('S'))
                PutString(out, spec, ownWidth, args);
            else
                PutChar(out, spec, ownWidth, args);
            break;
        }
        case C('d'):
        case C('i'):
            PutSigned(out, spec, static_cast<char>(conv), args);
            break;
        case C('u'):
        case C('x'):
        case C('X'):
        case C('o'):
            PutUnsigned(out, spec, static_cast<char>(conv), args);
            break;
        case C('f'):
        case C('F'):
        case C('e'):
        case C('E'):
        case C('g'):
        case C('G'):
        case C('a'):
        case C('A'):
            PutNumber(out, spec, "", static_cast<char>(conv), va_arg(args, double));
            break;
        case C('p'):
            PutPointer(out, spec, args);
            break;
        default:
            // Unknown conversions (including %n, which writes through an argument)
            // are output as they stand and consume no argument.
            for (const C* p = start; p < f; ++p)
                out.Put(*p);
            break;
        }
    }
    return out.len;
}

template <typename C>
uint64_t FormatInto(C* buf, uint32_t chars, const C* fmt, va_list args) {
    Sink<C> out{buf, chars ? chars - 1u : 0u, 0};
    va_list ap;
    va_copy(ap, args);
    uint64_t len = Format(out, fmt, ap);
    va_end(ap);
    if (chars)
        buf[len < out.cap ? len : out.cap] = 0;
    return len;
}

// A cut result reports the characters kept.
template <typename C>
uint32_t PrintInto(C* buf, uint32_t chars, const C* fmt, va_list args) {
    if (!chars)
        return 0;
    uint64_t len = FormatInto(buf, chars, fmt, args);
    return len < chars - 1u ? static_cast<uint32_t>(len) : chars - 1u;
}

}  // namespace

namespace IStr {

uint64_t FormatLength(char16_t* buf, uint32_t chars, const char16_t* fmt, va_list args) {
    return FormatInto(buf, chars, fmt, args);
}

uint64_t FormatLength(char* buf, uint32_t chars, const char* fmt, va_list args) {
    return FormatInto(buf, chars, fmt, args);
}

}  // namespace IStr

uint32_t StrVPrintf(char16_t* buf, uint32_t chars, const char16_t* fmt, va_list args) {
    return PrintInto(buf, chars, fmt, args);
}

uint32_t StrVPrintfAnsi(char* buf, uint32_t chars, const char* fmt, va_list args) {
    return PrintInto(buf, chars, fmt, args);
}

uint32_t StrPrintf(char16_t* buf, uint32_t chars, const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    uint32_t len = StrVPrintf(buf, chars, fmt, args);
    va_end(args);
    return len;
}

uint32_t StrPrintfAnsi(char* buf, uint32_t chars, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    uint32_t len = StrVPrintfAnsi(buf, chars, fmt, args);
    va_end(args);
    return len;
}

uint32_t StrFromU64Ansi(char* buf, uint32_t chars, uint64_t value) {
    if (!chars)
        return 0;
    char digits[20];
    uint32_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    // Keep the most significant digits when the buffer is short.
    uint32_t keep = count < chars - 1u ? count : chars - 1u;
    for (uint32_t i = 0; i < keep; ++i)
        buf[i] = digits[count - 1 - i];
    buf[keep] = 0;
    return keep;
}
