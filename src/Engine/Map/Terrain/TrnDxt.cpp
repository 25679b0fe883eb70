/*
 * Turns light intensities and tile layers into compressed texture blocks, and shrinks finished
 * blocks for the next level. Blending and downsampling share one path: DecodePalette fills
 * s_palette from a block's two endpoints, the caller gathers sixteen texels in s_colors, and
 * EncodeColors packs those into a DXT1 block. Decoding overwrites s_palette, so the texels of one
 * block must be read before the next is decoded.
 */
#include "Engine/Map/Terrain/TrnDxt.h"

#include <array>
#include <cstring>

#include "Engine/Gr/Img/ImgBytes.h"

namespace {

// Luminance keys run 0 .. 31 + 5·63 + 3·31.
constexpr uint32_t LUM_KEYS = 440;

// 0x70000 / range: the 3-bit alpha level of (b − min) is ((b − min)·scale + 0x8000) >> 16.
constexpr std::array<uint32_t, 256> MakeDxt5Scale() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 1; i < 256; ++i)
        t[i] = 0x70000u / i;
    return t;
}
// 0x30000 / range as a 16-bit factor: the 2-bit colour level of a luminance step.
constexpr std::array<uint16_t, LUM_KEYS> MakeDxt1Scale() {
    // Range times factor stays within 0x30000 and the bias adds at most 0x8000, so a level cannot
    // exceed 3, the last entry of DXT1_INDEX.
    std::array<uint16_t, LUM_KEYS> t{};
    t[0] = 1;
    for (uint32_t i = 1; i < LUM_KEYS; ++i)
        t[i] = uint16_t(0x30000u / i < 0xFFFFu ? 0x30000u / i : 0xFFFFu);
    return t;
}
// Half a level in luminance steps, so levels round to nearest.
constexpr std::array<uint16_t, LUM_KEYS> MakeDxt1Bias(const std::array<uint16_t, LUM_KEYS>& scale) {
    std::array<uint16_t, LUM_KEYS> t{};
    t[0] = 0x8000;
    for (uint32_t i = 1; i < LUM_KEYS; ++i)
        t[i] = uint16_t(0x8000u / scale[i]);
    return t;
}

constexpr std::array<uint32_t, 256> TrnDxt5Scale = MakeDxt5Scale();
constexpr std::array<uint16_t, LUM_KEYS> TrnDxt1Scale = MakeDxt1Scale();
constexpr std::array<uint16_t, LUM_KEYS> TrnDxt1Bias = MakeDxt1Bias(TrnDxt1Scale);
static_assert(TrnDxt5Scale[0] == 0 && TrnDxt5Scale[7] == 0x10000 && TrnDxt5Scale[255] == 1799);
static_assert(TrnDxt1Scale[0] == 1 && TrnDxt1Scale[1] == 0xFFFF && TrnDxt1Scale[3] == 0xFFFF &&
              TrnDxt1Scale[4] == 0xC000 && TrnDxt1Scale[439] == 447);
static_assert(TrnDxt1Bias[0] == 0x8000 && TrnDxt1Bias[1] == 0 && TrnDxt1Bias[100] == 16 && TrnDxt1Bias[439] == 73);

// Linear alpha level (0 = lowest intensity) to DXT5 index; linear colour level to DXT1 index.
constexpr uint8_t DXT5_INDEX[8] = {0, 2, 3, 4, 5, 6, 7, 1};
constexpr uint8_t DXT1_INDEX[4] = {0, 2, 3, 1};

struct Rgb {
    uint32_t r, g, b;
};

// Working state of one call (one thread at a time).
Rgb s_palette[4];
Rgb s_colors[16];

// Always derives two colours between the endpoints, whichever is larger. The + 1 rounds to
// nearest: reds 10 and 20 give (20 + 20 + 1) / 3 = 13 and (10 + 40 + 1) / 3 = 17.
void DecodePalette(const uint8_t* colorPart) {
    uint32_t c0 = ImgGet16(colorPart), c1 = ImgGet16(colorPart + 2);
    s_palette[0] = {c0 >> 11, (c0 >> 5) & 63, c0 & 31};
    s_palette[1] = {c1 >> 11, (c1 >> 5) & 63, c1 & 31};
    const Rgb& p = s_palette[0];
    const Rgb& q = s_palette[1];
    s_palette[2] = {(2 * p.r + q.r + 1) / 3, (2 * p.g + q.g + 1) / 3, (2 * p.b + q.b + 1) / 3};
    s_palette[3] = {(p.r + 2 * q.r + 1) / 3, (p.g + 2 * q.g + 1) / 3, (p.b + 2 * q.b + 1) / 3};
}

uint32_t Pack(const Rgb& c) {
    return c.r << 11 | c.g << 5 | c.b;
}

uint32_t Lum(const Rgb& c) {
    return c.b + 5 * c.g + 3 * c.r;
}

// Encodes s_colors (texel t = 4·row + column) as one DXT1 block.
void EncodeColors(uint8_t* output) {
    uint32_t lum[16];
    uint32_t low = ~0u, high = 0;
    for (uint32_t t = 0; t < 16; ++t) {
        lum[t] = Lum(s_colors[t]);
        // The position rides in the low four bits, so one comparison finds both the extreme
        // luminance and its texel. Among equal luminances the dark end takes the lowest position
        // and the bright end the highest.
        uint32_t key = lum[t] << 4 | (4 * (t & 3) + (t >> 2));
        low = key < low ? key : low;
        high = key > high ? key : high;
    }
    uint32_t minLum = low >> 4;
    uint32_t range = (high >> 4) - minLum;
    uint32_t a = TrnDxt1Scale[range], b = TrnDxt1Bias[range];
    uint32_t indices = 0;
    for (uint32_t t = 0; t < 16; ++t) {
        // With a range of 100 the factor is 1966 and the bias 16: a step of 50 gives 66 · 1966 >>
        // 16 = 1, a step of 51 gives 67 · 1966 >> 16 = 2.
        uint32_t q = ((lum[t] - minLum + b) * a) >> 16;
        indices |= uint32_t(DXT1_INDEX[q]) << (2 * t);
    }
    // Positions are 4·column + row.
    uint32_t dark = low & 15, bright = high & 15;
    uint32_t j = Pack(s_colors[(dark & 3) * 4 + (dark >> 2)]);
    uint32_t k = Pack(s_colors[(bright & 3) * 4 + (bright >> 2)]);
    // DXT1 uses four opaque colours only when colour0 is the larger. Flipping the low bit of each
    // index swaps 0 with 1 and 2 with 3, matching the exchanged endpoints. Equal endpoints imply a
    // luminance range of 0, so every index is then 0.
    if (j < k) {
        std::swap(j, k);
        indices ^= 0x55555555u;
    }
    ImgPut32(output, j | k << 16);
    ImgPut32(output + 4, indices);
}

uint64_t Alpha(const uint8_t* block) {
    return uint64_t(ImgGet32(block)) | uint64_t(ImgGet32(block + 4)) << 32;
}

// s_colors from the base layer's palette, then each further layer over it by its alpha.
void BlendRun(const uint8_t* const* layers, uint32_t count, uint8_t* output) {
    DecodePalette(layers[0] + 8);
    uint32_t indices = ImgGet32(layers[0] + 12);
    for (uint32_t t = 0; t < 16; ++t)
        s_colors[t] = s_palette[(indices >> (2 * t)) & 3];
    for (uint32_t l = 1; l < count; ++l) {
        uint64_t alpha = Alpha(layers[l]);
        if (!alpha)
            continue;
        DecodePalette(layers[l] + 8);
        indices = ImgGet32(layers[l] + 12);
        for (uint32_t t = 0; t < 16; ++t) {
            // The 4-bit alpha spreads over 0 to 255, and · 258 >> 16 stands in for a division by
            // 255. Alpha 8 with red 31 over red 0 gives 31 · 136 · 258 >> 16 = 16.
            uint32_t a = uint32_t((alpha >> (4 * t)) & 15) * 17;
            const Rgb& top = s_palette[(indices >> (2 * t)) & 3];
            Rgb& c = s_colors[t];
            c.r = ((top.r * a + c.r * (255 - a)) * 258) >> 16;
            c.g = ((top.g * a + c.g * (255 - a)) * 258) >> 16;
            c.b = ((top.b * a + c.b * (255 - a)) * 258) >> 16;
        }
    }
    EncodeColors(output);
}

}  // namespace

void TrnDxt5LightBlock(const uint8_t* source, uint32_t stride, uint32_t colorWord, uint8_t* output, uint8_t* mip) {
    // The averages go out last: the encoder writes each level's input over the one before,
    // so the first block's averages land on its own top-left texels.
    uint8_t averages[4];
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            const uint8_t* s = source + 2 * y * stride + 2 * x;
            averages[2 * y + x] = uint8_t((s[0] + s[1] + s[stride] + s[stride + 1]) >> 2);
        }
    uint32_t lo = 255, hi = 0;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            uint32_t b = source[y * stride + x];
            lo = b < lo ? b : lo;
            hi = b > hi ? b : hi;
        }
    uint32_t scale = TrnDxt5Scale[hi - lo];
    // The bias may wrap below zero; adding b · scale wraps it back, as b is at least lo. With lo
    // 100 and hi 200 the scale is 4587, and b = 150 gives (50 · 4587 + 0x8000) >> 16 = 3, stored
    // as index 4.
    uint32_t bias = 0x8000u - lo * scale;
    uint64_t bits = 0;
    for (uint32_t t = 0; t < 16; ++t) {
        uint32_t q = (source[(t >> 2) * stride + (t & 3)] * scale + bias) >> 16;
        bits |= uint64_t(DXT5_INDEX[q]) << (3 * t);
    }
    // The lowest intensity gives the larger alpha, which selects DXT5's eight-level form. In a
    // flat block both ends are equal and every index is 0.
    output[0] = uint8_t(255 - lo);
    output[1] = uint8_t(255 - hi);
    for (uint32_t i = 0; i < 6; ++i)
        output[2 + i] = uint8_t(bits >> (8 * i));
    ImgPut32(output + 8, colorWord);
    ImgPut32(output + 12, 0);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            mip[y * stride + x] = averages[2 * y + x];
}

// An opaque layer hides all below it, so a run starts at the highest opaque layer, or at layer 0.
// A block in which one layer alone shows has its colour half copied, which avoids the loss of a
// second encoding.
void TrnDxtBlendLayers(const uint8_t* layer0, const uint8_t* layer1, const uint8_t* layer2, uint8_t* output) {
    uint64_t top = Alpha(layer2), middle = Alpha(layer1);
    const uint8_t* only = nullptr;
    const uint8_t* run[3] = {};
    uint32_t count = 0;
    if (top == ~0ull) {
        only = layer2;
    } else if (!top) {
        if (middle == ~0ull)
            only = layer1;
        else if (!middle)
            only = layer0;
        else
            run[count++] = layer0, run[count++] = layer1;
    } else if (middle == ~0ull) {
        run[count++] = layer1, run[count++] = layer2;
    } else {
        // Also reached when layer 1 is fully transparent; BlendRun then passes over it.
        run[count++] = layer0, run[count++] = layer1, run[count++] = layer2;
    }
    if (only) {
        std::memcpy(output, only + 8, 8);
        return;
    }
    BlendRun(run, count, output);
}

void TrnDxt1Downsample(const uint8_t* source, uint32_t stride, uint8_t* output) {
    Rgb sums[16] = {};
    for (uint32_t block = 0; block < 4; ++block) {
        const uint8_t* s = source + (block >> 1) * stride + (block & 1) * 8;
        DecodePalette(s);
        uint32_t indices = ImgGet32(s + 4);
        for (uint32_t t = 0; t < 16; ++t) {
            // Source texel (x, y) of the 8 × 8 area to output texel (x / 2, y / 2).
            uint32_t x = (block & 1) * 4 + (t & 3), y = (block >> 1) * 4 + (t >> 2);
            const Rgb& c = s_palette[(indices >> (2 * t)) & 3];
            // Four source texels meet in each output texel, so a sum is at most 4 · 63 = 252. The
            // later shift truncates: reds 10, 10, 11 and 11 give 42 >> 2 = 10.
            Rgb& sum = sums[(y >> 1) * 4 + (x >> 1)];
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
        }
    }
    for (uint32_t t = 0; t < 16; ++t)
        s_colors[t] = {sums[t].r >> 2, sums[t].g >> 2, sums[t].b >> 2};
    EncodeColors(output);
}
