/*
 * Fills in missing mip levels by halving the last provided one repeatedly, each new level being
 * the source of the next. A filter per format comes from a registry built on first use, and the
 * driver picks its XY, X or Y method by which axes still shrink. Two filter templates share one
 * routine that combines samples: the pixel one loads and stores packed pixels directly, the DXT
 * one decodes blocks to 32-bit pixels, combines those and encodes the result. A rule in the pixel
 * layout decides how samples mix, so that transparent pixels need not bleed their colour into
 * visible ones.
 */
#include "Engine/Gr/Img/ImgMip.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

// ---- Pixel rules --------------------------------------------------------------------

enum class Rule { Plain, AlphaWeighted, OpaqueOnly };

struct Field {
    uint32_t shift, width;
};

// A pixel as bit fields; the alpha field, when there is one, is the last.
struct PixelLayout {
    uint32_t bytes;
    uint32_t fieldCount;
    Field fields[4];
    // False does not mean the top field is absent: LAYOUT_32_PLAIN has four fields without alpha,
    // so its top byte is averaged like the others and weights nothing.
    bool hasAlpha;
    Rule rule;
};

constexpr PixelLayout LAYOUT_32_WEIGHTED = {4, 4, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}, true, Rule::AlphaWeighted};
constexpr PixelLayout LAYOUT_32_OPAQUE = {4, 4, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}, true, Rule::OpaqueOnly};
constexpr PixelLayout LAYOUT_32_PLAIN = {4, 4, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}, false, Rule::Plain};
constexpr PixelLayout LAYOUT_4444 = {2, 4, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}, true, Rule::AlphaWeighted};
// One alpha bit cannot hold an average, so this layout decides between opaque and clear instead of
// weighting.
constexpr PixelLayout LAYOUT_1555 = {2, 4, {{0, 5}, {5, 5}, {10, 5}, {15, 1}}, true, Rule::OpaqueOnly};
constexpr PixelLayout LAYOUT_24 = {3, 3, {{0, 8}, {8, 8}, {16, 8}}, false, Rule::Plain};
constexpr PixelLayout LAYOUT_565 = {2, 3, {{0, 5}, {5, 6}, {11, 5}}, false, Rule::Plain};
constexpr PixelLayout LAYOUT_555 = {2, 3, {{0, 5}, {5, 5}, {10, 5}}, false, Rule::Plain};  // bit 15 left 0
constexpr PixelLayout LAYOUT_AL88 = {2, 2, {{0, 8}, {8, 8}}, true, Rule::AlphaWeighted};
constexpr PixelLayout LAYOUT_AL44 = {1, 2, {{0, 4}, {4, 4}}, true, Rule::AlphaWeighted};
constexpr PixelLayout LAYOUT_8 = {1, 1, {{0, 8}}, false, Rule::Plain};

template <const PixelLayout& L>
inline uint32_t FieldOf(uint32_t pixel, uint32_t k) {
    return (pixel >> L.fields[k].shift) & ((1u << L.fields[k].width) - 1);
}

// Combines n (2 or 4) samples by the layout's rule.
template <const PixelLayout& L>
inline uint32_t Combine(const uint32_t* s, uint32_t n) {
    // As alpha is the last field, this number is both the count of colour fields and the index of
    // alpha.
    const uint32_t colours = L.hasAlpha ? L.fieldCount - 1 : L.fieldCount;
    // Adding half the count before the shift rounds to nearest: 1 and 2 give (1 + 2 + 1) >> 1 = 2.
    const uint32_t round = n / 2, shift = n == 4 ? 2 : 1;
    uint32_t out = 0;
    uint32_t alpha[4] = {};
    bool sameAlpha = true;
    if constexpr (L.hasAlpha) {
        for (uint32_t k = 0; k < n; ++k) {
            alpha[k] = FieldOf<L>(s[k], colours);
            sameAlpha = sameAlpha && alpha[k] == alpha[0];
        }
    }
    // Equal alphas make the weights equal, so the plain average is right and also rounds. This
    // must catch the case of all alphas 0 before the branches below divide by the alpha total or
    // the opaque count; past it the alphas differ and at least one is not 0.
    if (L.rule == Rule::Plain || sameAlpha) {
        for (uint32_t f = 0; f < L.fieldCount; ++f) {
            uint32_t sum = round;
            for (uint32_t k = 0; k < n; ++k)
                sum += FieldOf<L>(s[k], f);
            out |= (sum >> shift) << L.fields[f].shift;
        }
        return out;
    }
    // Colours count in proportion to their alpha. A pair of 200 at alpha 255 and 0 at alpha 0
    // gives 200 * 255 / 255 = 200 with alpha 127; a plain average would darken it to 100.
    if (L.rule == Rule::AlphaWeighted) {
        uint32_t total = 0;
        for (uint32_t k = 0; k < n; ++k)
            total += alpha[k];
        for (uint32_t f = 0; f < colours; ++f) {
            uint32_t sum = 0;
            for (uint32_t k = 0; k < n; ++k)
                sum += FieldOf<L>(s[k], f) * alpha[k];
            out |= (sum / total) << L.fields[f].shift;
        }
        return out | (total / n) << L.fields[colours].shift;
    }
    // Opaque only: a pair gives its opaque sample; a square averages its opaque samples
    // and stays opaque when at least two of them were.
    if (n == 2)
        return alpha[0] ? s[0] : s[1];
    // With one opaque sample of four the result keeps that sample's colour but gets alpha 0; with
    // two it is their average at full alpha.
    uint32_t opaque = 0;
    for (uint32_t k = 0; k < 4; ++k)
        opaque += alpha[k] != 0;
    for (uint32_t f = 0; f < colours; ++f) {
        uint32_t sum = 0;
        for (uint32_t k = 0; k < 4; ++k)
            sum += alpha[k] ? FieldOf<L>(s[k], f) : 0;
        out |= (sum / opaque) << L.fields[f].shift;
    }
    uint32_t opaqueAlpha = (1u << L.fields[colours].width) - 1;
    return out | (opaque >= 2 ? opaqueAlpha : 0) << L.fields[colours].shift;
}

template <uint32_t Bytes>
inline uint32_t LoadPixel(const uint8_t* p) {
    // Three-byte pixels are read byte by byte, since a four-byte load would run past the end of
    // the level at its last pixel.
    if constexpr (Bytes == 1)
        return p[0];
    else if constexpr (Bytes == 3)
        return p[0] | p[1] << 8 | p[2] << 16;
    // Two and four bytes go into the low end of v, as little-endian pixels need, and memcpy puts
    // no alignment demand on rows.
    uint32_t v = 0;
    std::memcpy(&v, p, Bytes);
    return v;
}

template <uint32_t Bytes>
inline void StorePixel(uint8_t* p, uint32_t v) {
    // A four-byte store would overwrite the first byte of the next pixel.
    if constexpr (Bytes == 3) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
    } else {
        std::memcpy(p, &v, Bytes);
    }
}

// ---- Filter objects --------------------------------------------------------------------

class CImgMipFilter {
public:
    // Halves both axes, x only (a source one pixel high) or y only (one pixel wide).
    virtual void ShrinkXY(void* destBits, uint32_t destPitch, const Coord2u& destDims, const void* sourceBits,
                          uint32_t sourcePitch) const = 0;
    // In all three methods destDims belong to the smaller level, and a pitch of 0 means rows
    // stored without gaps.
    virtual void ShrinkX(void* destBits, uint32_t destPitch, const Coord2u& destDims, const void* sourceBits,
                         uint32_t sourcePitch) const = 0;
    virtual void ShrinkY(void* destBits, uint32_t destPitch, const Coord2u& destDims, const void* sourceBits,
                         uint32_t sourcePitch) const = 0;

    // GR_FORMATS marks a filter that is not registered yet.
    uint32_t m_format = GR_FORMATS;

protected:
    // Protected and not virtual: filters are static objects and cannot be deleted through this
    // base.
    ~CImgMipFilter() = default;
};

// The layout is a template argument, so pixel size, fields and rule are constants within each
// filter.
template <const PixelLayout& L>
class CMipPixelFilter final : public CImgMipFilter {
public:
    void ShrinkXY(void* destBits, uint32_t destPitch, const Coord2u& destDims, const void* sourceBits,
                  uint32_t sourcePitch) const override {
        constexpr uint32_t B = L.bytes;
        size_t dPitch = destPitch ? destPitch : destDims.x * B;
        // Halving x means a gapless source row is twice as long: 24 bytes for a 24-bit destination
        // row of 4 pixels, which takes 12.
        size_t sPitch = sourcePitch ? sourcePitch : destDims.x * 2 * B;
        for (uint32_t y = 0; y < destDims.y; ++y) {
            uint8_t* d = static_cast<uint8_t*>(destBits) + y * dPitch;
            // Destination row y is made from source rows 2y and 2y + 1.
            const uint8_t* s0 = static_cast<const uint8_t*>(sourceBits) + 2 * y * sPitch;
            const uint8_t* s1 = s0 + sPitch;
            for (uint32_t x = 0; x < destDims.x; ++x, d += B, s0 += 2 * B, s1 += 2 * B) {
                const uint32_t s[4] = {LoadPixel<B>(s0), LoadPixel<B>(s0 + B), LoadPixel<B>(s1), LoadPixel<B>(s1 + B)};
                StorePixel<B>(d, Combine<L>(s, 4));
            }
        }
    }
    void ShrinkX(void* destBits, uint32_t destPitch, const Coord2u& destDims, const void* sourceBits,
                 uint32_t sourcePitch) const override {
        constexpr uint32_t B = L.bytes;
        size_t dPitch = destPitch ? destPitch : destDims.x * B;
        size_t sPitch = sourcePitch ? sourcePitch : destDims.x * 2 * B;
        for (uint32_t y = 0; y < destDims.y; ++y) {
            uint8_t* d = static_cast<uint8_t*>(destBits) + y * dPitch;
            // Rows map one to one here; pixels are paired within the row.
            const uint8_t* s0 = static_cast<const uint8_t*>(sourceBits) + y * sPitch;
            for (uint32_t x = 0; x < destDims.x; ++x, d += B, s0 += 2 * B) {
                const uint32_t s[2] = {LoadPixel<B>(s0), LoadPixel<B>(s0 + B)};
                StorePixel<B>(d, Combine<L>(s, 2));
            }
        }
    }
    void ShrinkY(void* destBits, uint32_t destPitch, const Coord2u& destDims, const void* sourceBits,
                 uint32_t sourcePitch) const override {
        constexpr uint32_t B = L.bytes;
        size_t dPitch = destPitch ? destPitch : destDims.x * B;
        // The width does not change in this direction, so the gapless source row has no factor of
        // 2.
        size_t sPitch = sourcePitch ? sourcePitch : destDims.x * B;
        for (uint32_t y = 0; y < destDims.y; ++y) {
            uint8_t* d = static_cast<uint8_t*>(destBits) + y * dPitch;
            const uint8_t* s0 = static_cast<const uint8_t*>(sourceBits) + 2 * y * sPitch;
            const uint8_t* s1 = s0 + sPitch;
            for (uint32_t x = 0; x < destDims.x; ++x, d += B, s0 += B, s1 += B) {
                const uint32_t s[2] = {LoadPixel<B>(s0), LoadPixel<B>(s1)};
                StorePixel<B>(d, Combine<L>(s, 2));
            }
        }
    }
};

// How one DXT format is decoded, filtered and encoded again.
struct DxtCoding {
    uint32_t blockBytes;
    uint32_t decodeAlphaEnc, decodeColorMode;
    // Premultiplied colour is divided by alpha after decoding, because the weighting in Combine
    // expects straight colour; otherwise alpha would count twice.
    bool unpremultiply;
    uint32_t encodeAlphaEnc, encodeColorMode;
};

// DXT2 and DXT4 differ from DXT3 and DXT5 in two entries, unpremultiply and the encoder's colour
// mode, and those two belong together.
constexpr DxtCoding DXT1_CODING = {8, 1, 0, false, 1, 0};
constexpr DxtCoding DXT2_CODING = {16, 2, 0, true, 2, 1};
constexpr DxtCoding DXT3_CODING = {16, 2, 0, false, 2, 0};
constexpr DxtCoding DXT4_CODING = {16, 3, 0, true, 3, 1};
constexpr DxtCoding DXT5_CODING = {16, 3, 0, false, 3, 0};
constexpr DxtCoding DXTA_CODING = {8, 3, 3, false, 3, 3};
constexpr DxtCoding DXTL_CODING = {16, 3, 0, false, 3, 0};  // the luminance scale filtered as alpha

// L describes the decoded 32-bit pixels, not the stored format, and so selects how they combine.
// Each method hands Walk a builder that fills the 16 pixels of one destination block from up to
// four source blocks.
template <const DxtCoding& C, const PixelLayout& L>
class CMipDxtFilter final : public CImgMipFilter {
public:
    void ShrinkXY(void* destBits, uint32_t destPitch, const Coord2u& destDims, const void* sourceBits,
                  uint32_t sourcePitch) const override {
        Walk(destBits, destPitch, destDims, sourceBits, sourcePitch, destDims.x * 2,
             [&](const uint8_t* source, size_t sPitch, uint32_t bx, uint32_t by, uint32_t out[16]) {
                 // Declared outside the loops so that a skipped decode leaves the previous block
                 // in it. Quadrant 0, 0 is always decoded, because bx and by stay within the
                 // level. A 2 x 2 destination has a single source block, and fetching the
                 // neighbours would read past the level.
                 uint32_t px[16];
                 // Quadrant (qx, qy) of the destination block is source block (2 * bx + qx, 2 * by
                 // + qy) halved to 2 x 2 pixels.
                 for (uint32_t qy = 0; qy < 2; ++qy) {
                     for (uint32_t qx = 0; qx < 2; ++qx) {
                         // Quadrants past the level's edge repeat the block decoded last.
                         if (bx * 4 + 2 * qx < destDims.x && by * 4 + 2 * qy < destDims.y)
                             Decode(px, source + (2 * by + qy) * sPitch + (2 * bx + qx) * C.blockBytes);
                         for (uint32_t j = 0; j < 2; ++j) {
                             for (uint32_t i = 0; i < 2; ++i) {
                                 // Points at row 2j, column 2i of the source block. With qx 1, qy
                                 // 0, j 1 and i 0 the square is px 8, 9, 12 and 13, and the result
                                 // goes to out[6].
                                 const uint32_t* s = px + 2 * j * 4 + 2 * i;
                                 const uint32_t square[4] = {s[0], s[1], s[4], s[5]};
                                 out[(2 * qy + j) * 4 + 2 * qx + i] = Combine<L>(square, 4);
                             }
                         }
                     }
                 }
             });
    }
    void ShrinkX(void* destBits, uint32_t destPitch, const Coord2u& destDims, const void* sourceBits,
                 uint32_t sourcePitch) const override {
        Walk(destBits, destPitch, destDims, sourceBits, sourcePitch, destDims.x * 2,
             [&](const uint8_t* source, size_t sPitch, uint32_t bx, uint32_t by, uint32_t out[16]) {
                 uint32_t px[16];
                 // Two source blocks side by side give the left and right half of the destination
                 // block.
                 for (uint32_t h = 0; h < 2; ++h) {
                     // The right-hand block exists when the destination reaches past the block's
                     // second column. At a width of 2 the source is 4 wide, one block, and fills
                     // both halves.
                     if (!h || bx * 4 + 2 < destDims.x)
                         Decode(px, source + by * sPitch + (2 * bx + h) * C.blockBytes);
                     // Four rows are filtered although the level is one pixel high, because the
                     // encoder takes a full block of 16 pixels.
                     for (uint32_t y = 0; y < 4; ++y) {
                         for (uint32_t i = 0; i < 2; ++i) {
                             const uint32_t pair[2] = {px[y * 4 + 2 * i], px[y * 4 + 2 * i + 1]};
                             out[y * 4 + 2 * h + i] = Combine<L>(pair, 2);
                         }
                     }
                 }
             });
    }
    void ShrinkY(void* destBits, uint32_t destPitch, const Coord2u& destDims, const void* sourceBits,
                 uint32_t sourcePitch) const override {
        Walk(destBits, destPitch, destDims, sourceBits, sourcePitch, destDims.x,
             [&](const uint8_t* source, size_t sPitch, uint32_t bx, uint32_t by, uint32_t out[16]) {
                 uint32_t px[16];
                 // Two source blocks, one above the other, give the upper and lower half; the
                 // lower one is decoded when the destination reaches past the block's second row.
                 for (uint32_t h = 0; h < 2; ++h) {
                     if (!h || by * 4 + 2 < destDims.y)
                         Decode(px, source + (2 * by + h) * sPitch + bx * C.blockBytes);
                     for (uint32_t j = 0; j < 2; ++j) {
                         for (uint32_t x = 0; x < 4; ++x) {
                             // Pairs rows 2j and 2j + 1 within one column.
                             const uint32_t pair[2] = {px[2 * j * 4 + x], px[(2 * j + 1) * 4 + x]};
                             out[(2 * h + j) * 4 + x] = Combine<L>(pair, 2);
                         }
                     }
                 }
             });
    }

private:
    static void Decode(uint32_t px[16], const uint8_t* block) {
        ImgDxtDecodeBlock(px, block, C.decodeAlphaEnc, C.decodeColorMode);
        if (C.unpremultiply) {
            for (int p = 0; p < 16; ++p)
                px[p] = ImgUnpremultiply(px[p]);
        }
    }

    // Destination blocks row by row; build(source, source pitch, block x, block y, pixels)
    // fills the 16 pixels of one, which are then encoded into it.
    template <class Build>
    static void Walk(void* destBits, uint32_t destPitch, const Coord2u& destDims, const void* sourceBits,
                     uint32_t sourcePitch, uint32_t sourceWidth, Build build) {
        // Rounded up, so a level 1 or 2 pixels wide still has a whole block.
        uint32_t blocksX = (destDims.x + 3) / 4, blocksY = (destDims.y + 3) / 4;
        size_t dPitch = destPitch ? destPitch : blocksX * C.blockBytes;
        // The source width comes from the caller because it depends on the direction: double the
        // destination's for XY and X, the same for Y.
        size_t sPitch = sourcePitch ? sourcePitch : ((sourceWidth + 3) / 4) * C.blockBytes;
        const uint8_t* source = static_cast<const uint8_t*>(sourceBits);
        for (uint32_t by = 0; by < blocksY; ++by) {
            uint8_t* d = static_cast<uint8_t*>(destBits) + by * dPitch;
            for (uint32_t bx = 0; bx < blocksX; ++bx, d += C.blockBytes) {
                uint32_t out[16];
                build(source, sPitch, bx, by, out);
                // Holds the larger block size of 16 bytes; for 8-byte formats the copy below takes
                // the first half, so the next block stays intact.
                uint32_t words[4], count = 0;
                ImgDxtEncodeBlock(words, &count, out, C.encodeAlphaEnc, C.encodeColorMode);
                std::memcpy(d, words, C.blockBytes);
            }
        }
    }
};

// Initialised without run-time constructors, so they are ready whenever the registry is first
// built. They are not const, as registration writes m_format.
constinit CMipPixelFilter<LAYOUT_32_WEIGHTED> s_mip32;
constinit CMipPixelFilter<LAYOUT_4444> s_mip4444;
constinit CMipPixelFilter<LAYOUT_1555> s_mip1555;
constinit CMipPixelFilter<LAYOUT_24> s_mip24;
constinit CMipPixelFilter<LAYOUT_565> s_mip565;
constinit CMipPixelFilter<LAYOUT_555> s_mip555;
constinit CMipPixelFilter<LAYOUT_AL88> s_mipAl88;
constinit CMipPixelFilter<LAYOUT_AL44> s_mipAl44;
constinit CMipPixelFilter<LAYOUT_8> s_mip8;
// DXT1 leaves clear pixels out of the average, the formats with graded alpha weight by it, and
// DXTA and DXTL average their four bytes independently.
constinit CMipDxtFilter<DXT1_CODING, LAYOUT_32_OPAQUE> s_mipDxt1;
constinit CMipDxtFilter<DXT2_CODING, LAYOUT_32_WEIGHTED> s_mipDxt2;
constinit CMipDxtFilter<DXT3_CODING, LAYOUT_32_WEIGHTED> s_mipDxt3;
constinit CMipDxtFilter<DXT4_CODING, LAYOUT_32_WEIGHTED> s_mipDxt4;
constinit CMipDxtFilter<DXT5_CODING, LAYOUT_32_WEIGHTED> s_mipDxt5;
constinit CMipDxtFilter<DXTA_CODING, LAYOUT_32_PLAIN> s_mipDxta;
constinit CMipDxtFilter<DXTL_CODING, LAYOUT_32_PLAIN> s_mipDxtl;

// A null entry means the format has no filter.
struct MipRegistry {
    const CImgMipFilter* byFormat[GR_FORMATS] = {};
};

void ImgMipRegister(MipRegistry* registry, CImgMipFilter* filter, uint32_t format) {
    // A second filter for the same format would silently replace the first.
    ASSERT(!registry->byFormat[format]);
    // A filter serving several formats keeps the first; lookups go by the table's index.
    if (filter->m_format == GR_FORMATS)
        filter->m_format = format;
    registry->byFormat[format] = filter;
}

// Every mip filter, registered once on first use.
void ImgMipRegisterAll(MipRegistry* r) {
    // Red and blue have equal widths and are treated alike, so their order does not matter: one
    // filter serves ARGB 8888 and ABGR 8888, another RGB 888 and BGR 888.
    ImgMipRegister(r, &s_mip32, GR_FORMAT_ARGB8888);
    ImgMipRegister(r, &s_mip32, GR_FORMAT_ABGR8888);
    ImgMipRegister(r, &s_mip32, GR_FORMAT_XRGB8888);
    ImgMipRegister(r, &s_mip4444, GR_FORMAT_ARGB4444);
    ImgMipRegister(r, &s_mip1555, GR_FORMAT_ARGB1555);
    ImgMipRegister(r, &s_mip24, GR_FORMAT_RGB888);
    ImgMipRegister(r, &s_mip24, GR_FORMAT_BGR888);
    ImgMipRegister(r, &s_mip565, GR_FORMAT_RGB565);
    ImgMipRegister(r, &s_mip555, GR_FORMAT_RGB555);
    ImgMipRegister(r, &s_mipAl88, GR_FORMAT_AL88);
    ImgMipRegister(r, &s_mipAl44, GR_FORMAT_AL44);
    ImgMipRegister(r, &s_mip8, GR_FORMAT_AL8);
    ImgMipRegister(r, &s_mip8, GR_FORMAT_L8);
    ImgMipRegister(r, &s_mip8, GR_FORMAT_A8);
    ImgMipRegister(r, &s_mipDxt1, GR_FORMAT_DXT1);
    ImgMipRegister(r, &s_mipDxt2, GR_FORMAT_DXT2);
    ImgMipRegister(r, &s_mipDxt3, GR_FORMAT_DXT3);
    ImgMipRegister(r, &s_mipDxt4, GR_FORMAT_DXT4);
    ImgMipRegister(r, &s_mipDxt5, GR_FORMAT_DXT5);
    ImgMipRegister(r, &s_mipDxta, GR_FORMAT_DXTA);
    ImgMipRegister(r, &s_mipDxtl, GR_FORMAT_DXTL);
}

// Gives null for R 32F, P 8, VU 88, DXTN, INTZ and UV 88, which are not registered. The format is
// an array index and must be below GR_FORMATS; ImgMipGenerate has ImgFmtClassify assert that
// first.
const CImgMipFilter* ImgMipFind(uint32_t format) {
    // The language builds a local static once, even if several threads make the first call
    // together, and the table is const from then on.
    static const MipRegistry s_registry = [] {
        MipRegistry registry;
        ImgMipRegisterAll(&registry);
        return registry;
    }();
    return s_registry.byFormat[format];
}

inline uint32_t HalfDim(uint32_t v, uint32_t shift) {
    // Shifting 32 bits by 32 or more is undefined, so it counts as 0, and 0 becomes the smallest
    // dim, 1: HalfDim(16, 2) is 4 and HalfDim(2, 5) is 1.
    v = shift < 32 ? v >> shift : 0;
    return v ? v : 1;
}

}  // namespace

// Works on 32-bit pixels with alpha in the top byte: 0xFFFF0000 and 0 give 0x7FFF0000, the full
// red at half the alpha.
uint32_t ImgMipAverage2(uint32_t a, uint32_t b) {
    const uint32_t s[2] = {a, b};
    return Combine<LAYOUT_32_WEIGHTED>(s, 2);
}

// One 0xFFFF0000 among three zero pixels gives 0x3FFF0000: alpha is 255 / 4 = 63 and the red is
// not diluted.
uint32_t ImgMipAverage4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t s[4] = {a, b, c, d};
    return Combine<LAYOUT_32_WEIGHTED>(s, 4);
}

uint32_t ImgUnpremultiply(uint32_t pixel) {
    // At alpha 0 there is nothing to divide by, so the pixel goes back as it came.
    uint32_t a = pixel >> 24;
    if (!a)
        return pixel;
    uint32_t out = pixel & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (pixel >> shift) & 0xFF;
        // A colour of 64 at alpha 128 becomes 127. A colour above its alpha would overflow the
        // byte, as 200 at alpha 100 gives 510, and is held at 255.
        uint32_t v = c * 255 / a;
        out |= (v > 255 ? 255 : v) << shift;
    }
    return out;
}

void ImgMipGenerate(void* const* levels, uint32_t format, const Coord2u& dims, const uint32_t* pitches,
                    uint32_t levelsProvided, uint32_t levelsRequested) {
    // Palette pixels are indices, and the average of two indices names an unrelated colour.
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT(levelsProvided);
    ASSERT(levelsProvided <= levelsRequested);
    const CImgMipFilter* shrink = ImgMipFind(format);
    if (!shrink) {
        // Images of these formats can come from files; their missing levels stay as they are.
        if (levelsProvided < levelsRequested) {
            LogMsgOnceAnsi(2, __FILE__, __LINE__, "No mip filter for format %S: levels %u to %u left as they are",
                           ImgFmtGetName(format), levelsProvided, levelsRequested - 1);
        }
        return;
    }

    // Starts at the last provided level: for 16 x 8 with 2 levels provided this is 8 x 4, and
    // level 2 is made from levels[1].
    Coord2u prevDims = {HalfDim(dims.x, levelsProvided - 1), HalfDim(dims.y, levelsProvided - 1)};
    // Without a pitch table the filters receive 0 and work out gapless rows themselves.
    uint32_t sourcePitch = pitches ? pitches[levelsProvided - 1] : 0;
    for (uint32_t i = levelsProvided; i < levelsRequested; ++i) {
        // Samples are taken in pairs, so an odd dim above 1 would lose its last column or row. A
        // width of 12 gets through 12 and 6 and stops at 3.
        ASSERT((prevDims.x == 1) || !(prevDims.x & 1));
        ASSERT((prevDims.y == 1) || !(prevDims.y & 1));
        Coord2u nextDims = {HalfDim(prevDims.x, 1), HalfDim(prevDims.y, 1)};
        uint32_t destPitch = pitches ? pitches[i] : 0;
        // An 8 x 2 level shrinks on both axes to 4 x 1, then on x to 2 x 1 and 1 x 1; a 1 x 4
        // level takes the y branch.
        if (prevDims.x > nextDims.x) {
            if (prevDims.y > nextDims.y)
                shrink->ShrinkXY(levels[i], destPitch, nextDims, levels[i - 1], sourcePitch);
            else
                shrink->ShrinkX(levels[i], destPitch, nextDims, levels[i - 1], sourcePitch);
        } else {
            // Fails when both dims are already 1, that is, when more levels are requested than the
            // chain holds.
            ASSERT(prevDims.y > nextDims.y);
            shrink->ShrinkY(levels[i], destPitch, nextDims, levels[i - 1], sourcePitch);
        }
        // The level just written is the next source, so its dims and pitch are carried over
        // together.
        prevDims = nextDims;
        sourcePitch = destPitch;
    }
}
