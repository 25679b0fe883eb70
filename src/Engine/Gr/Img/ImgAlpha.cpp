/*
 * Builds the two alpha tables at compile time, pins known entries with static_asserts and
 * publishes them as constants. A dynamic initialiser at the end checks the published tables again,
 * through the same function that callers can give other tables.
 */
#include "Engine/Gr/Img/ImgAlpha.h"

#include "Base/Os/Assert.h"

namespace {

constexpr ImgAlphaBlendTable BuildBlend() {
    ImgAlphaBlendTable table{};
    for (uint32_t n = 0; n < 8; ++n) {
        for (uint32_t v = 0; v < 256; ++v) {
            // v * n / 15, rounded: v = 1 in row 7 is 15 / 15 = 1, so row 8 gets 0.
            table[n][v] = (v * n + 8) / 15;
            // The upper rows are the complements, so each pair sums to v exactly.
            table[15 - n][v] = v - table[n][v];
        }
    }
    return table;
}

constexpr ImgAlphaExpandTable BuildExpand() {
    ImgAlphaExpandTable table{};
    for (uint32_t n = 0; n < 16; ++n)
        table[n] = n * 0x11000000u;
    return table;
}

constexpr ImgAlphaBlendTable BLEND = BuildBlend();
constexpr ImgAlphaExpandTable EXPAND = BuildExpand();

static_assert(BLEND[8][1] == 0 && BLEND[7][1] == 1);
static_assert(BLEND[0][255] == 0 && BLEND[15][255] == 255 && BLEND[15][17] == 17);
static_assert(EXPAND[15] == 0xFF000000u && EXPAND[1] == 0x11000000u);

}  // namespace

// constinit makes these static data, ready before any dynamic initialiser runs, in whichever file.
constinit const ImgAlphaBlendTable g_alphaBlendTable = BLEND;
constinit const ImgAlphaExpandTable g_alphaExpandTable = EXPAND;

void ImgAlphaCheckTables(const ImgAlphaBlendTable& blend, const ImgAlphaExpandTable& expand) {
    for (uint32_t alpha = 0; alpha < 8; ++alpha) {
        for (uint32_t value = 0; value < 256; ++value) {
            ASSERTMSG(blend[alpha][value] == (value * alpha + 0x8) / 0xf,
                      "g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf");
            ASSERTMSG(blend[0xf - alpha][value] == value - blend[alpha][value],
                      "g_alphaBlendTable[0xf - alpha][value] == value - g_alphaBlendTable[alpha][value]");
        }
    }
    for (uint32_t alpha = 0; alpha < 16; ++alpha)
        ASSERTMSG(expand[alpha] == 0x11000000u * alpha, "g_alphaExpandTable[alpha] == 0x11000000 * alpha");
}

void ImgAlphaSelfCheck() {
    ImgAlphaCheckTables(g_alphaBlendTable, g_alphaExpandTable);
}

// The comma expression runs the check for its effect during dynamic initialisation; the value
// itself is unused.
[[maybe_unused]] static const bool s_alphaChecked = (ImgAlphaSelfCheck(), true);
