/*
 * Builds the channel-width lookup table during compilation from a list of sections, each giving a
 * start offset, two bit widths and a direction. Static assertions test the layout and some sample
 * values, and the result is then published as g_imgPrecTable. At run time ImgPrecCheckTable walks
 * a table front to back with separately written arithmetic, so its loops must follow the order of
 * the section starts.
 */
#include "Engine/Gr/Img/ImgPrec.h"

#include "Base/Os/Assert.h"

#include <array>

namespace {

// Covers 1 << m entries, one per source value. The flag up must agree with n > m: the wrong
// formula would shift by a wrapped unsigned count, which cannot be evaluated at compile time.
struct Section {
    uint32_t start;
    uint32_t n;  // bits out
    uint32_t m;  // bits in
    bool up;
};

constexpr Section SECTIONS[] = {
    {IMG_PREC_UP_5_4, 5, 4, true},  {IMG_PREC_UP_6_4, 6, 4, true},  {IMG_PREC_UP_8_4, 8, 4, true},
    {IMG_PREC_DN_4_5, 4, 5, false}, {IMG_PREC_UP_6_5, 6, 5, true},  {IMG_PREC_UP_8_5, 8, 5, true},
    {IMG_PREC_DN_4_6, 4, 6, false}, {IMG_PREC_DN_5_6, 5, 6, false}, {IMG_PREC_UP_8_6, 8, 6, true},
    {IMG_PREC_DN_4_8, 4, 8, false}, {IMG_PREC_DN_5_8, 5, 8, false}, {IMG_PREC_DN_6_8, 6, 8, false},
};

constexpr std::array<uint32_t, IMG_PREC_ENTRIES> BuildTable() {
    std::array<uint32_t, IMG_PREC_ENTRIES> table{};
    for (const Section& s : SECTIONS) {
        // For example, value 9 in the 4-to-5 section gives 18 | 1 = 19 at entry 9, and value 200
        // in the 8-to-5 section gives (200 - 6 + 4) >> 3 = 24 at entry 592 + 200.
        for (uint32_t a = 0; a < (1u << s.m); ++a)
            table[s.start + a] = s.up ? EQ_UP(s.n, s.m, a) : EQ_DN(s.n, s.m, a);
    }
    return table;
}

constexpr std::array<uint32_t, IMG_PREC_ENTRIES> TABLE = BuildTable();

// The sections tile the table exactly.
constexpr bool SectionsTile() {
    // Holds the start the next section must have. A gap would leave zero entries and an overlap
    // would overwrite a neighbour; the last section starts at 848 and ends at 848 + 256 = 1104.
    uint32_t next = 0;
    for (const Section& s : SECTIONS) {
        if (s.start != next)
            return false;
        next += 1u << s.m;
    }
    return next == IMG_PREC_ENTRIES;
}
static_assert(SectionsTile());
static_assert(TABLE[IMG_PREC_UP_8_5 + 31] == 255 && TABLE[IMG_PREC_UP_8_6 + 32] == 130);
static_assert(TABLE[IMG_PREC_DN_5_8 + 255] == 31 && TABLE[IMG_PREC_DN_6_8 + 2] == 1 &&
              TABLE[IMG_PREC_DN_5_8 + 4] == 1 && TABLE[IMG_PREC_DN_4_8 + 8] == 1);
static_assert(TABLE[IMG_PREC_UP_8_4 + 15] == 255 && TABLE[IMG_PREC_UP_5_4 + 15] == 31 &&
              TABLE[IMG_PREC_UP_6_4 + 15] == 63 && TABLE[IMG_PREC_UP_6_5 + 31] == 63 &&
              TABLE[IMG_PREC_UP_8_6 + 63] == 255);

}  // namespace

// Constant initialisation fills the table before dynamic initialisers run, so start-up code in
// other files can read it whatever the link order.
constinit const std::array<uint32_t, IMG_PREC_ENTRIES> g_imgPrecTable = TABLE;

void ImgPrecCheckTable(const uint32_t* table) {
    // Each section against the rule written out for its widths, so the check does not
    // merely repeat the general formulas the table was built from.
    uint32_t offset = 0;
    // The offset carries on through all the loops, so a wrong count in one would misalign those
    // after it.
    for (uint32_t a = 0; a < 16; ++a, ++offset)
        ASSERTMSG(table[offset] == 2 * a + a / 8, "g_imgPrecTable[offset] == EQ_UP(5, 4, a)");
    for (uint32_t a = 0; a < 16; ++a, ++offset)
        ASSERTMSG(table[offset] == 4 * a + a / 4, "g_imgPrecTable[offset] == EQ_UP(6, 4, a)");
    for (uint32_t a = 0; a < 16; ++a, ++offset)
        ASSERTMSG(table[offset] == 17 * a, "g_imgPrecTable[offset] == EQ_UP(8, 4, a)");
    for (uint32_t a = 0; a < 32; ++a, ++offset)
        ASSERTMSG(table[offset] == (a - a / 16 + 1) >> 1, "g_imgPrecTable[offset] == EQ_DN(4, 5, a)");
    for (uint32_t a = 0; a < 32; ++a, ++offset)
        ASSERTMSG(table[offset] == 2 * a + a / 16, "g_imgPrecTable[offset] == EQ_UP(6, 5, a)");
    for (uint32_t a = 0; a < 32; ++a, ++offset)
        ASSERTMSG(table[offset] == 8 * a + a / 4, "g_imgPrecTable[offset] == EQ_UP(8, 5, a)");
    for (uint32_t a = 0; a < 64; ++a, ++offset)
        ASSERTMSG(table[offset] == (a - a / 16 + 2) >> 2, "g_imgPrecTable[offset] == EQ_DN(4, 6, a)");
    for (uint32_t a = 0; a < 64; ++a, ++offset)
        ASSERTMSG(table[offset] == (a - a / 32 + 1) >> 1, "g_imgPrecTable[offset] == EQ_DN(5, 6, a)");
    for (uint32_t a = 0; a < 64; ++a, ++offset)
        ASSERTMSG(table[offset] == 4 * a + a / 16, "g_imgPrecTable[offset] == EQ_UP(8, 6, a)");
    // Subtracting a / 16 keeps the top value in range: 255 gives (255 - 15 + 8) >> 4 = 15, while
    // 263 >> 4 would be 16, too large for four bits.
    for (uint32_t a = 0; a < 256; ++a, ++offset)
        ASSERTMSG(table[offset] == (a - a / 16 + 8) >> 4, "g_imgPrecTable[offset] == EQ_DN(4, 8, a)");
    for (uint32_t a = 0; a < 256; ++a, ++offset)
        ASSERTMSG(table[offset] == (a - a / 32 + 4) >> 3, "g_imgPrecTable[offset] == EQ_DN(5, 8, a)");
    for (uint32_t a = 0; a < 256; ++a, ++offset)
        ASSERTMSG(table[offset] == (a - a / 64 + 2) >> 2, "g_imgPrecTable[offset] == EQ_DN(6, 8, a)");
}

void ImgPrecSelfCheck() {
    ImgPrecCheckTable(g_imgPrecTable.data());
}

// Before any image work: the library's start-up initialisers run before the program's entry.
[[maybe_unused]] static const bool s_precChecked = (ImgPrecSelfCheck(), true);
