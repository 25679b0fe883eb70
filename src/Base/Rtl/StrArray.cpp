// The forms that write into growable character arrays: formatted appends and tokens.
#include "Base/Rtl/Str.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/StrFormat.h"
#include "Base/Rtl/StrToken.h"

namespace {

// The array holds a terminated string: its terminator is dropped, the text is
// formatted behind the old end with a doubling room until it fits, and the
// count then covers the text and exactly one terminator.
template <typename C>
uint32_t ArrayVPrintf(TArray<C>* dest, const C* fmt, va_list args) {
    uint32_t count = dest->Count();
    if (count && !dest->Ptr()[count - 1])
        --count;
    uint32_t room = 128;
    uint64_t length;
    for (;;) {
        dest->Grow(count + room, count);
        length = IStr::FormatLength(dest->Ptr() + count, room, fmt, args);
        if (length < room)
            break;
        ASSERT(room <= 0x7FFFFFFF - count);
        room *= 2;
    }
    uint32_t total = count + static_cast<uint32_t>(length) + 1;
    dest->Grow(total, total);
    ASSERTMSG(!dest->Last(), "!*dest->Top()");
    return static_cast<uint32_t>(length);
}

}  // namespace

uint32_t StrArrayPrintf(TArray<char16_t>* array, const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    uint32_t length = ArrayVPrintf(array, fmt, args);
    va_end(args);
    return length;
}

uint32_t StrArrayPrintfAnsi(TArray<char>* array, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    uint32_t length = ArrayVPrintf(array, fmt, args);
    va_end(args);
    return length;
}

uint32_t StrArrayVPrintfAnsi(TArray<char>* array, const char* fmt, va_list args) {
    return ArrayVPrintf(array, fmt, args);
}

bool StrGetTokenArray(const char16_t** cursor, TArray<char16_t>* array, const char16_t* separators) {
    ASSERTMSG(!array->Count(), "!destArray->Count()");
    bool result = IStr::GetToken(cursor, separators, [array](char16_t ch) {
        array->Append(ch);
        return true;
    });
    array->Append(u'\0');
    return result;
}
