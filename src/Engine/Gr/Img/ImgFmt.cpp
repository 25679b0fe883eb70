/*
 * Answers questions about pixel formats from one constant table indexed by format value, so a
 * getter is an assert and a table read. Channel masks are not stored but derived from the channel
 * widths, and the lookup by masks and the BGR variant build on that derivation. Converting a pixel
 * walks the same widths twice: once to unpack the source into four 8-bit channels, once to pack
 * them for the destination. Nothing here changes at run time, so calls may come in any order.
 */
#include "Engine/Gr/Img/ImgFmt.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

struct FormatInfo {
    const char16_t* name;
    uint32_t bitCount;
    uint32_t flags;
    uint32_t alphaBits;
    uint8_t widths[4];  // blue, green, red, alpha (red, green, blue, alpha for IMG_FMT_BGR)
};

// Rows stand in the order of the GrFormat values, since the value is the index; a row out of step
// would shift the data of the formats after it. The static asserts below notice that just for the
// three rows they test.
constexpr FormatInfo FORMATS[GR_FORMATS] = {
    {u"ARGB 8888", 32, 0x0b2, 8, {8, 8, 8, 8}},
    {u"XRGB 8888", 32, 0x012, 8, {8, 8, 8, 0}},
    {u"ARGB 4444", 16, 0x0b2, 4, {4, 4, 4, 4}},
    {u"ARGB 1555", 16, 0x072, 1, {5, 5, 5, 1}},
    {u"RGB 888", 24, 0x012, 0, {8, 8, 8, 0}},
    {u"RGB 565", 16, 0x012, 0, {5, 6, 5, 0}},
    {u"RGB 555", 16, 0x012, 0, {5, 5, 5, 0}},
    {u"R 32F", 32, 0x100, 0, {0, 0, 32, 0}},
    {u"AL 88", 16, 0x1a4, 8, {0, 0, 8, 8}},
    {u"AL 44", 8, 0x1a4, 4, {0, 0, 4, 4}},
    {u"AL 8", 8, 0x1a4, 8, {0, 0, 8, 0}},
    {u"L 8", 8, 0x104, 0, {0, 0, 8, 0}},
    {u"A 8", 8, 0x0a2, 8, {0, 0, 0, 8}},
    {u"P 8", 8, 0x078, 1, {0, 0, 0, 0}},
    {u"VU 88", 16, 0x400, 0, {0, 0, 0, 0}},
    {u"DXT1", 4, 0x071, 1, {0, 0, 0, 0}},
    {u"DXT2", 8, 0x0b1, 4, {0, 0, 0, 0}},
    {u"DXT3", 8, 0x0b1, 4, {0, 0, 0, 0}},
    {u"DXT4", 8, 0x0b1, 4, {0, 0, 0, 0}},
    {u"DXT5", 8, 0x0b1, 4, {0, 0, 0, 0}},
    {u"DXTA", 4, 0x0a1, 4, {0, 0, 0, 0}},
    {u"DXTL", 8, 0x011, 0, {0, 0, 0, 0}},
    {u"DXTN", 8, 0x201, 0, {0, 0, 0, 0}},
    {u"INTZ", 32, 0x100, 0, {24, 8, 0, 0}},
    {u"ABGR 8888", 32, 0x8b2, 8, {8, 8, 8, 8}},
    {u"BGR 888", 24, 0x812, 0, {8, 8, 8, 0}},
    {u"UV 88", 16, 0x400, 0, {8, 8, 0, 0}},
};

static_assert(FORMATS[GR_FORMAT_DXT1].flags & IMG_FMT_COMPRESSED);
static_assert(FORMATS[GR_FORMAT_ABGR8888].flags & IMG_FMT_BGR);
static_assert(FORMATS[GR_FORMAT_P8].flags & IMG_FMT_PALETTED);

constexpr uint32_t PACKED = IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE;

// Masks of a packed format's channel widths filled from bit 0 upward, in table order.
constexpr ImgChannelMasks MasksOf(uint32_t format) {
    // The table gives this format a single 8-bit width, under red, so the loop below would report
    // no alpha; one byte serves both channels and both masks must cover it.
    if (format == GR_FORMAT_AL8)
        return {0, 0, 0xff, 0xff};
    // Its widths are all 0, which would yield four empty masks.
    if (format == GR_FORMAT_VU88)
        return {0, 0xff00, 0xff, 0};
    uint32_t masks[4] = {};
    uint32_t shift = 0;
    // For RGB 565 the widths 5, 6, 5 put blue at 0x001f, green at 0x07e0 and red at 0xf800; the
    // absent alpha gets 0.
    for (int k = 0; k < 4; ++k) {
        uint32_t w = FORMATS[format].widths[k];
        // An absent channel after a full 32-bit one must not shift by 32.
        masks[k] = !w ? 0 : w >= 32 ? 0xFFFFFFFFu : ((1u << w) - 1) << shift;
        shift += w;
    }
    return {masks[0], masks[1], masks[2], masks[3]};
}

// MasksOf puts the first width under blue even where the lowest bits hold red, so BGR formats need
// the two exchanged: BGR 888 has blue 0xff by its widths but 0xff0000 here.
constexpr ImgChannelMasks StoredMasksOf(uint32_t format) {
    ImgChannelMasks m = MasksOf(format);
    if (FORMATS[format].flags & IMG_FMT_BGR)
        return {m.redMask, m.greenMask, m.blueMask, m.alphaMask};
    return m;
}
static_assert(StoredMasksOf(GR_FORMAT_BGR888).redMask == 0xff && StoredMasksOf(GR_FORMAT_BGR888).blueMask == 0xff0000);

}  // namespace

uint32_t ImgFmtClassify(uint32_t format) {
    ASSERT(format < GR_FORMATS);
    return FORMATS[format].flags;
}

uint32_t ImgFmtGetBitCount(uint32_t format) {
    ASSERT(format < GR_FORMATS);
    return FORMATS[format].bitCount;
}

uint32_t ImgFmtGetAlphaBits(uint32_t format) {
    ASSERT(format < GR_FORMATS);
    return FORMATS[format].alphaBits;
}

void ImgFmtGetBlockDims(Coord2u* dims, uint32_t format) {
    ASSERT(format < GR_FORMATS);
    uint32_t side = (FORMATS[format].flags & IMG_FMT_COMPRESSED) ? 4 : 1;
    *dims = {side, side};
}

const char16_t* ImgFmtGetName(uint32_t format) {
    ASSERT(format < GR_FORMATS);
    return FORMATS[format].name;
}

void ImgFmtGetChannelMasks(ImgChannelMasks* masks, uint32_t format) {
    ASSERT(format < GR_FORMATS);
    *masks = MasksOf(format);
}

void ImgFmtGetStoredMasks(ImgChannelMasks* masks, uint32_t format) {
    ASSERT(format < GR_FORMATS);
    *masks = StoredMasksOf(format);
}

uint32_t ImgFmtFindByMasks(const ImgChannelMasks& masks, bool luminance, uint32_t bitCount) {
    uint32_t wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        // R 32F, INTZ and the signed pairs carry neither packed flag, so they are not found even
        // by their exact masks.
        if (!(FORMATS[format].flags & wanted) || (bitCount && FORMATS[format].bitCount != bitCount))
            continue;
        // Without a bit count the width-order masks are compared, and 8-8-8 masks with no alpha
        // stop at XRGB 8888, the first row that has them.
        ImgChannelMasks m = bitCount ? StoredMasksOf(format) : MasksOf(format);
        if (m.blueMask == masks.blueMask && m.greenMask == masks.greenMask &&
            m.redMask == masks.redMask && m.alphaMask == masks.alphaMask)
            return format;
    }
    return GR_FORMAT_NONE;
}

uint32_t ImgFmtConvertPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t value) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    const FormatInfo& dest = FORMATS[destFormat];
    const FormatInfo& source = FORMATS[sourceFormat];
    // The loops below handle widths 0, 1, 4, 5, 6 and 8, and packed formats have no others; the 32
    // of R 32F would already be an undefined shift.
    ASSERTMSG(dest.flags & PACKED, "s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    ASSERTMSG(source.flags & PACKED, "s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");

    // Channels 0-3 are blue, green, red, alpha; a BGR layout swaps the first and third field.
    uint32_t channels[4];
    for (int k = 0; k < 4; ++k) {
        uint32_t w = source.widths[k];
        uint32_t field = value & ((1u << w) - 1);
        value >>= w;
        uint32_t c;
        switch (w) {
        // An absent channel reads as full, so XRGB 8888 comes out opaque and A 8 comes out white.
        case 0: c = 255; break;
        case 1: c = field ? 255 : 0; break;
        case 4:
        case 5:
        case 6: c = ImgPrecUp8(w, field); break;
        case 8: c = field; break;
        default: FATAL_SWITCH(w);
        }
        int slot = (source.flags & IMG_FMT_BGR) && k < 3 ? 2 - k : k;
        channels[slot] = c;
    }
    // The byte was unpacked as red alone and alpha got 255 from its zero width, so the shared
    // value replaces it.
    if (sourceFormat == GR_FORMAT_AL8)
        channels[3] = channels[2];

    bool sourceLum = source.flags & IMG_FMT_PACKED_LUMINANCE;
    bool destLum = dest.flags & IMG_FMT_PACKED_LUMINANCE;
    // Luminance travels in the red slot. Towards colour it is spread to blue and green, which held
    // 255; towards luminance the three colours are averaged and rounded down, so 10, 20 and 31
    // give 20.
    if (sourceLum && !destLum) {
        channels[0] = channels[2];
        channels[1] = channels[2];
    } else if (destLum && !sourceLum) {
        channels[2] = (channels[0] + channels[1] + channels[2]) / 3;
    }

    uint32_t result = 0;
    uint32_t shift = 0;
    for (int k = 0; k < 4; ++k) {
        uint32_t w = dest.widths[k];
        // The same red and blue exchange on the way out: ARGB 8888 0x80112233 becomes 0x80332211
        // in ABGR 8888.
        uint32_t c = channels[(dest.flags & IMG_FMT_BGR) && k < 3 ? 2 - k : k];
        uint32_t field;
        switch (w) {
        // An absent channel writes nothing, which leaves the top byte of XRGB 8888 at 0.
        case 0: continue;
        // The cut is at half: 127 gives 0 and 128 gives 1.
        case 1: field = c >> 7; break;
        case 4:
        case 5:
        case 6: field = ImgPrecDown8(w, c); break;
        case 8: field = c; break;
        default: FATAL_SWITCH(w);
        }
        result |= field << shift;
        shift += w;
    }
    return result;
}
