// Bit-width changes of colour channels. Every widening (4, 5 or 6 bits to more) and every
// narrowing (to 4, 5 or 6 bits) in the image library is one load from g_imgPrecTable, a
// constant table of twelve sections indexed by the source value: widening replicates the
// top bits into the new low bits, narrowing rounds without a division by 255.
// The table is checked against its rules at compile time and once more at start-up.
#pragma once

#include <array>
#include <cstdint>

// Widens an m-bit value a to n bits by bit replication.
constexpr uint32_t EQ_UP(uint32_t n, uint32_t m, uint32_t a) {
    return (a << (n - m)) | (a >> (2 * m - n));
}
// Narrows an m-bit value a to n bits with rounding.
constexpr uint32_t EQ_DN(uint32_t n, uint32_t m, uint32_t a) {
    return (a - (a >> n) + (1u << (m - n - 1))) >> (m - n);
}

static_assert(EQ_UP(8, 5, 31) == 255 && EQ_UP(8, 6, 32) == 130);
static_assert(EQ_DN(5, 8, 255) == 31 && EQ_DN(6, 8, 2) == 1 && EQ_DN(5, 8, 4) == 1 &&
              EQ_DN(4, 8, 8) == 1);

// Section starts: IMG_PREC_UP_n_m widens m bits to n, IMG_PREC_DN_n_m narrows m bits to n.
inline constexpr uint32_t IMG_PREC_UP_5_4 = 0;
inline constexpr uint32_t IMG_PREC_UP_6_4 = 16;
inline constexpr uint32_t IMG_PREC_UP_8_4 = 32;
inline constexpr uint32_t IMG_PREC_DN_4_5 = 48;
inline constexpr uint32_t IMG_PREC_UP_6_5 = 80;
inline constexpr uint32_t IMG_PREC_UP_8_5 = 112;
inline constexpr uint32_t IMG_PREC_DN_4_6 = 144;
inline constexpr uint32_t IMG_PREC_DN_5_6 = 208;
inline constexpr uint32_t IMG_PREC_UP_8_6 = 272;
inline constexpr uint32_t IMG_PREC_DN_4_8 = 336;
inline constexpr uint32_t IMG_PREC_DN_5_8 = 592;
inline constexpr uint32_t IMG_PREC_DN_6_8 = 848;
inline constexpr uint32_t IMG_PREC_ENTRIES = 1104;

// The table; index it by a section start plus the source value.
extern const std::array<uint32_t, IMG_PREC_ENTRIES> g_imgPrecTable;

// Widens a 4-, 5- or 6-bit value to 8 bits.
inline uint32_t ImgPrecUp8(uint32_t bits, uint32_t value) {
    return g_imgPrecTable[(bits == 4 ? IMG_PREC_UP_8_4 : bits == 5 ? IMG_PREC_UP_8_5 : IMG_PREC_UP_8_6) + value];
}
// Narrows an 8-bit value to 4, 5 or 6 bits.
inline uint32_t ImgPrecDown8(uint32_t bits, uint32_t value) {
    return g_imgPrecTable[(bits == 4 ? IMG_PREC_DN_4_8 : bits == 5 ? IMG_PREC_DN_5_8 : IMG_PREC_DN_6_8) + value];
}

// Recomputes every entry from its section's rule; a mismatch is fatal, naming the rule.
// Runs once at start-up; tests call it again.
void ImgPrecSelfCheck();
// The same check over any table of IMG_PREC_ENTRIES entries.
void ImgPrecCheckTable(const uint32_t* table);
