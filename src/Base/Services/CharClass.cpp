/*
 * Classifies UTF-16 code units by table: a binary search over block ranges gives a row index, a
 * linear scan of a second table tells name letters, and a direct lookup gives ideograph flags. The
 * narrow and wide packed-string readers share one template.
 */
#include "Base/Services/CharClass.h"

#include "Base/Rtl/Mem.h"
#include "Const/Tool/ConstTables.h"

namespace {

struct CharRange {
    char16_t first;
    char16_t last;
};

// Rows must stay ascending and apart, because CharGetRangeIndex searches them by last character. A
// row's position is the index returned, so inserting one shifts the results after it.
constexpr CharRange s_ranges[CHAR_RANGE_COUNT] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};

constexpr CharRange s_nameLetters[] = {
    {'A', 'Z'},       {'a', 'z'},       {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3131, 0x318E},
    {0xAC00, 0xD7A3}, {0x3105, 0x3129}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x4E00, 0x9FA5},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

// Ties the table's length, 0x9FA5 - 0x4E00 + 1 = 20902 entries, to the bounds CharCjkClass checks
// before indexing it.
static_assert(IConst::s_charCjkFlags.size() == CHAR_CJK_LAST - CHAR_CJK_FIRST + 1);

template <class Ch>
const Ch* StrNextPackedT(const Ch** cursor, const Ch* end) {
    const Ch* start = *cursor;
    for (const Ch* p = start; p < end; ++p) {
        if (!*p) {
            *cursor = p + 1;
            // An empty string comes back as a pointer to its terminator, so null means only that
            // no terminator was found.
            return start;
        }
    }
    return nullptr;
}

}  // namespace

int CharGetRangeIndex(char16_t ch) {
    int low = 0;
    int high = CHAR_RANGE_COUNT;
    // The first row whose last character is not below ch.
    while (low < high) {
        int mid = (low + high) / 2;
        if (s_ranges[mid].last < ch)
            low = mid + 1;
        else
            high = mid;
    }
    // The search ignores gaps between rows: 0x0080 lands on row 2, which begins at 0x00A1, and
    // gives -1. The count is tested first because a character above the last row leaves low one
    // past the table.
    if (low == CHAR_RANGE_COUNT || ch < s_ranges[low].first)
        return -1;
    return low;
}

bool CharIsNameLetter(char16_t ch) {
    for (const CharRange& range : s_nameLetters)
        if (ch >= range.first && ch <= range.last)
            return true;
    return false;
}

char16_t CharToLowerAscii(char16_t ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char16_t>(ch + ('a' - 'A')) : ch;
}

char16_t CharToUpperAscii(char16_t ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char16_t>(ch - ('a' - 'A')) : ch;
}

uint8_t CharCjkClass(char16_t ch) {
    if (ch < CHAR_CJK_FIRST || ch > CHAR_CJK_LAST)
        return 0;
    return static_cast<uint8_t>(IConst::s_charCjkFlags[ch - CHAR_CJK_FIRST]);
}

const char* StrNextPackedAnsi(const char** cursor, const char* end) {
    return StrNextPackedT(cursor, end);
}

const char16_t* StrNextPacked(const char16_t** cursor, const char16_t* end) {
    return StrNextPackedT(cursor, end);
}

void MemCopyWords(uint32_t* dst, const uint32_t* src, uint32_t count) {
    MemCopy(dst, src, count * sizeof(uint32_t));
}
