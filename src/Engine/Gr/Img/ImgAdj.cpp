/*
 * Applies a colour matrix to image levels in place, working directly on the stored pixels or
 * blocks. The builders compose float matrices; ImgAdjust converts the finished one to fixed point,
 * looks up the adjuster registered for the format and runs it over each level in turn. An adjuster
 * brings its channels to 8 bits, sends them through ApplyRgb or ApplyLuminance and packs the
 * results back. DXT1 to DXT5 blocks are changed through their two endpoints, DXTL blocks by
 * decoding and encoding again.
 */
#include "Engine/Gr/Img/ImgAdj.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// ---- Matrices -----------------------------------------------------------------------

void Identity(ImgAdjMatrix* m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m->m[r][c] = r == c ? 1.0f : 0.0f;
}

// A diagonal matrix with an offset column.
ImgAdjMatrix Diagonal(float d0, float d1, float d2, float o0, float o1, float o2) {
    return {{{d0, 0, 0, o0}, {0, d1, 0, o1}, {0, 0, d2, o2}}};
}

// ---- Fixed-point application ------------------------------------------------------------

struct Fixed {
    // Entries in 16.16: 1.0 is 65536. Column 3 has the same scale as an entry times a channel, so
    // it is added without a shift.
    int32_t m[3][4];
};

// Clamps before the shift: 0xFFFFFF is just under 256.0, so larger sums give 255 and negative ones
// 0. The fraction is dropped, not rounded: 50.5 (0x328000) gives 50.
inline uint32_t Saturate16(int64_t v) {
    return static_cast<uint32_t>(v < 0 ? 0 : v > 0xFFFFFF ? 0xFFFFFF : v) >> 16;
}

// Output channel k of the colour (blue, green, red).
inline uint32_t Apply(const Fixed& f, int k, uint32_t b, uint32_t g, uint32_t r) {
    const int32_t* row = f.m[k];
    // 64-bit products, because an entry may use all 32 bits and is multiplied by up to 255.
    return Saturate16(static_cast<int64_t>(row[0]) * b + static_cast<int64_t>(row[1]) * g +
                      static_cast<int64_t>(row[2]) * r + row[3]);
}

inline void ApplyRgb(const Fixed& f, uint32_t* b, uint32_t* g, uint32_t* r) {
    // All three outputs are computed before one is stored; storing blue first would feed the new
    // blue into green and red.
    uint32_t nb = Apply(f, 0, *b, *g, *r), ng = Apply(f, 1, *b, *g, *r), nr = Apply(f, 2, *b, *g, *r);
    *b = nb;
    *g = ng;
    *r = nr;
}

// A luminance l treated as the grey (l, l, l); the new luminance is the weighted one.
inline uint32_t ApplyLuminance(const Fixed& f, uint32_t l) {
    uint32_t out[3];
    for (int k = 0; k < 3; ++k) {
        const int32_t* row = f.m[k];
        out[k] = Saturate16(static_cast<int64_t>(l) *
                                (static_cast<int64_t>(row[0]) + row[1] + row[2]) + row[3]);
    }
    // The weights sum to 65793, not 65536, so that the truncating shift loses nothing on a grey:
    // 65793 x 255 is 0xFFFFFF, which gives 255. An identity matrix therefore leaves a luminance
    // unchanged.
    return (out[2] * 14443 + out[1] * 46649 + out[0] * 4701) >> 16;
}

inline uint32_t PixelCount(const Coord2u& dims) {
    return dims.x * dims.y;
}

// Partial blocks count as whole: a 5 x 1 level has two blocks, a 1 x 1 level one.
inline uint32_t BlockCount(const Coord2u& dims) {
    return ((dims.x + 3) / 4) * ((dims.y + 3) / 4);
}

// memcpy allows any alignment; the value is in the machine's byte order.
inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// ---- Adjusters -------------------------------------------------------------------------

class CImgAdjuster {
public:
    // Changes one level of dims, stored contiguously.
    virtual void Adjust(void* bits, const Coord2u& dims, const Fixed& fixed) const = 0;

protected:
    // Not virtual, as nothing deletes an adjuster through the base; being trivial, it lets the
    // derived classes be constexpr objects.
    ~CImgAdjuster() = default;
};

// Bytes 0 to 2 are blue, green and red. Byte 3 is never written, so ARGB 8888 keeps its alpha.
class CAdjPixel32 final : public CImgAdjuster {
public:
    void Adjust(void* bits, const Coord2u& dims, const Fixed& f) const override {
        uint8_t* p = static_cast<uint8_t*>(bits);
        for (uint32_t n = PixelCount(dims); n--; p += 4) {
            uint32_t b = p[0], g = p[1], r = p[2];
            ApplyRgb(f, &b, &g, &r);
            p[0] = static_cast<uint8_t>(b);
            p[1] = static_cast<uint8_t>(g);
            p[2] = static_cast<uint8_t>(r);
        }
    }
};

class CAdjPixel24 final : public CImgAdjuster {
public:
    void Adjust(void* bits, const Coord2u& dims, const Fixed& f) const override {
        uint8_t* p = static_cast<uint8_t*>(bits);
        for (uint32_t n = PixelCount(dims); n--; p += 3) {
            uint32_t b = p[0], g = p[1], r = p[2];
            ApplyRgb(f, &b, &g, &r);
            p[0] = static_cast<uint8_t>(b);
            p[1] = static_cast<uint8_t>(g);
            p[2] = static_cast<uint8_t>(r);
        }
    }
};

// 16-bit pixels of blue, green and red fields from bit 0 upward; the bits of keepMask
// (the alpha) stay, the other bits above the colour are written as 0.
class CAdjPacked16 final : public CImgAdjuster {
public:
    // The widths fix the shifts: 5, 6, 5 puts green at bit 5 and red at bit 11. keepMask must not
    // overlap the colour fields, as the new fields are ORed over the kept bits.
    constexpr CAdjPacked16(uint32_t blueBits, uint32_t greenBits, uint32_t redBits, uint32_t keepMask)
        : m_blueBits(blueBits), m_greenBits(greenBits), m_redBits(redBits), m_keepMask(keepMask) {}

    void Adjust(void* bits, const Coord2u& dims, const Fixed& f) const override {
        uint8_t* p = static_cast<uint8_t*>(bits);
        const uint32_t gShift = m_blueBits, rShift = m_blueBits + m_greenBits;
        for (uint32_t n = PixelCount(dims); n--; p += 2) {
            uint32_t v = Load16(p);
            // Fields are widened to 8 bits first because the matrix offsets are in 8-bit units.
            uint32_t b = ImgPrecUp8(m_blueBits, v & ((1u << m_blueBits) - 1));
            uint32_t g = ImgPrecUp8(m_greenBits, (v >> gShift) & ((1u << m_greenBits) - 1));
            uint32_t r = ImgPrecUp8(m_redBits, (v >> rShift) & ((1u << m_redBits) - 1));
            ApplyRgb(f, &b, &g, &r);
            uint32_t out = (v & m_keepMask) | ImgPrecDown8(m_blueBits, b) | ImgPrecDown8(m_greenBits, g) << gShift |
                           ImgPrecDown8(m_redBits, r) << rShift;
            Store16(p, static_cast<uint16_t>(out));
        }
    }

private:
    uint32_t m_blueBits, m_greenBits, m_redBits, m_keepMask;
};

class CAdjAl88 final : public CImgAdjuster {
public:
    void Adjust(void* bits, const Coord2u& dims, const Fixed& f) const override {
        uint8_t* p = static_cast<uint8_t*>(bits);
        for (uint32_t n = PixelCount(dims); n--; p += 2)
            p[0] = static_cast<uint8_t>(ApplyLuminance(f, p[0]));
    }
};

// Luminance sits in the low nibble, alpha in the high one, which is carried over unchanged.
class CAdjAl44 final : public CImgAdjuster {
public:
    void Adjust(void* bits, const Coord2u& dims, const Fixed& f) const override {
        uint8_t* p = static_cast<uint8_t*>(bits);
        for (uint32_t n = PixelCount(dims); n--; ++p) {
            uint32_t l = ApplyLuminance(f, g_imgPrecTable[IMG_PREC_UP_8_4 + (*p & 15)]);
            *p = static_cast<uint8_t>((*p & 0xF0) | g_imgPrecTable[IMG_PREC_DN_4_8 + l]);
        }
    }
};

// AL 8 and L 8: the byte (and with it the alpha of AL 8) becomes the new luminance.
class CAdjLum8 final : public CImgAdjuster {
public:
    void Adjust(void* bits, const Coord2u& dims, const Fixed& f) const override {
        uint8_t* p = static_cast<uint8_t*>(bits);
        for (uint32_t n = PixelCount(dims); n--; ++p)
            *p = static_cast<uint8_t>(ApplyLuminance(f, *p));
    }
};

// Maps one RGB 565 endpoint. c must fit in 16 bits, since red is c >> 11 without a mask and
// indexes the table directly.
uint32_t AdjustEndpoint(const Fixed& f, uint32_t c) {
    uint32_t b = g_imgPrecTable[IMG_PREC_UP_8_5 + (c & 31)];
    uint32_t g = g_imgPrecTable[IMG_PREC_UP_8_6 + ((c >> 5) & 63)];
    uint32_t r = g_imgPrecTable[IMG_PREC_UP_8_5 + (c >> 11)];
    ApplyRgb(f, &b, &g, &r);
    return g_imgPrecTable[IMG_PREC_DN_5_8 + r] << 11 | g_imgPrecTable[IMG_PREC_DN_6_8 + g] << 5 |
           g_imgPrecTable[IMG_PREC_DN_5_8 + b];
}

// Adjusts the endpoints of a colour part, keeping the block's mode. A three-colour block
// (only where threeColourAllowed, i.e. DXT1) keeps the smaller endpoint first.
void AdjustColorPart(uint8_t* part, const Fixed& f, bool threeColourAllowed) {
    uint32_t ends = Load32(part), indices = Load32(part + 4);
    uint32_t c0 = ends & 0xFFFF, c1 = ends >> 16;
    // In DXT1 the order of the endpoints selects the mode; in the other formats a colour part has
    // four colours whatever the order.
    bool fourColour = !threeColourAllowed || c0 > c1;
    uint32_t n0 = AdjustEndpoint(f, c0), n1 = AdjustEndpoint(f, c1);
    if (fourColour) {
        // The matrix can reverse the order, for example with a negative scale. Swapping the ends
        // back needs the indices remapped so that each pixel keeps its colour.
        if (n0 < n1) {
            std::swap(n0, n1);
            indices ^= 0x55555555;  // 0 <-> 1, 2 <-> 3
        } else if (n0 == n1) {
            // Equal endpoints would put a DXT1 block in three-colour mode, where index 3 is
            // transparent. Index 0 throughout keeps it opaque and looks the same, both ends being
            // one colour.
            indices = 0;
        }
    } else if (n0 >= n1) {
        std::swap(n0, n1);
        // Flips the low bit only where the high bit is clear: indices 3, 2, 1, 0 in a byte (0xE4)
        // become 3, 2, 0, 1 (0xE1). The midpoint and the transparent entry do not depend on the
        // order of the ends.
        indices ^= ~(indices >> 1) & 0x55555555;  // 0 <-> 1; 2 and 3 stay
    }
    Store32(part, n0 | n1 << 16);
    Store32(part + 4, indices);
}

class CAdjDxt1 final : public CImgAdjuster {
public:
    void Adjust(void* bits, const Coord2u& dims, const Fixed& f) const override {
        uint8_t* p = static_cast<uint8_t*>(bits);
        for (uint32_t n = BlockCount(dims); n--; p += 8)
            AdjustColorPart(p, f, true);
    }
};

// DXT2 to DXT5: the colour part after the alpha part; premultiplied colours as stored.
class CAdjDxtAlpha final : public CImgAdjuster {
public:
    void Adjust(void* bits, const Coord2u& dims, const Fixed& f) const override {
        uint8_t* p = static_cast<uint8_t*>(bits);
        for (uint32_t n = BlockCount(dims); n--; p += 16)
            AdjustColorPart(p + 8, f, false);
    }
};

// The whole block is encoded again, so its alpha part passes through the encoder too, from
// unchanged alpha values.
class CAdjDxtl final : public CImgAdjuster {
public:
    void Adjust(void* bits, const Coord2u& dims, const Fixed& f) const override {
        uint8_t* p = static_cast<uint8_t*>(bits);
        for (uint32_t n = BlockCount(dims); n--; p += 16) {
            uint32_t pixels[16];
            ImgDxtDecodeBlock(pixels, p, IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_INTENSITY);
            for (uint32_t& px : pixels) {
                uint32_t b = px & 0xFF, g = (px >> 8) & 0xFF, r = (px >> 16) & 0xFF;
                ApplyRgb(f, &b, &g, &r);
                px = (px & 0xFF000000) | r << 16 | g << 8 | b;
            }
            uint32_t words[4], count = 0;
            ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_INTENSITY);
            std::memcpy(p, words, 16);
        }
    }
};

constexpr CAdjPixel32 s_adjPixel32;
constexpr CAdjPixel24 s_adjPixel24;
constexpr CAdjPacked16 s_adjArgb4444(4, 4, 4, 0xF000);
constexpr CAdjPacked16 s_adjArgb1555(5, 5, 5, 0x8000);
constexpr CAdjPacked16 s_adjRgb565(5, 6, 5, 0);
constexpr CAdjPacked16 s_adjRgb555(5, 5, 5, 0);  // bit 15 written as 0
constexpr CAdjAl88 s_adjAl88;
constexpr CAdjAl44 s_adjAl44;
constexpr CAdjLum8 s_adjLum8;
constexpr CAdjDxt1 s_adjDxt1;
constexpr CAdjDxtAlpha s_adjDxtAlpha;
constexpr CAdjDxtl s_adjDxtl;

struct AdjRegistry {
    const CImgAdjuster* byFormat[GR_FORMATS] = {};
};

// A second adjuster for the same format asserts instead of silently replacing the first.
void ImgAdjRegister(AdjRegistry* registry, const CImgAdjuster* adjuster, uint32_t format) {
    ASSERT(!registry->byFormat[format]);
    registry->byFormat[format] = adjuster;
}

// Every adjuster, registered once on first use.
void ImgAdjRegisterAll(AdjRegistry* r) {
    ImgAdjRegister(r, &s_adjPixel32, GR_FORMAT_ARGB8888);
    ImgAdjRegister(r, &s_adjPixel32, GR_FORMAT_XRGB8888);
    ImgAdjRegister(r, &s_adjArgb4444, GR_FORMAT_ARGB4444);
    ImgAdjRegister(r, &s_adjArgb1555, GR_FORMAT_ARGB1555);
    ImgAdjRegister(r, &s_adjPixel24, GR_FORMAT_RGB888);
    ImgAdjRegister(r, &s_adjRgb565, GR_FORMAT_RGB565);
    ImgAdjRegister(r, &s_adjRgb555, GR_FORMAT_RGB555);
    ImgAdjRegister(r, &s_adjAl88, GR_FORMAT_AL88);
    ImgAdjRegister(r, &s_adjAl44, GR_FORMAT_AL44);
    ImgAdjRegister(r, &s_adjLum8, GR_FORMAT_AL8);
    ImgAdjRegister(r, &s_adjLum8, GR_FORMAT_L8);
    ImgAdjRegister(r, &s_adjDxt1, GR_FORMAT_DXT1);
    ImgAdjRegister(r, &s_adjDxtAlpha, GR_FORMAT_DXT2);
    ImgAdjRegister(r, &s_adjDxtAlpha, GR_FORMAT_DXT3);
    ImgAdjRegister(r, &s_adjDxtAlpha, GR_FORMAT_DXT4);
    ImgAdjRegister(r, &s_adjDxtAlpha, GR_FORMAT_DXT5);
    ImgAdjRegister(r, &s_adjDxtl, GR_FORMAT_DXTL);
}

// Null for a format without an adjuster. format must be below GR_FORMATS, as it indexes the table
// unchecked.
const CImgAdjuster* ImgAdjFind(uint32_t format) {
    static const AdjRegistry s_registry = [] {
        AdjRegistry registry;
        ImgAdjRegisterAll(&registry);
        return registry;
    }();
    return s_registry.byFormat[format];
}

}  // namespace

void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix) {
    Identity(matrix);
}

void ImgAdjMatrixConcat(const ImgAdjMatrix& a, ImgAdjMatrix* b) {
    // Both matrices have an implied last row 0 0 0 1, which is why column 3 also picks up a's
    // offset. The product is built in a local because its entries need b's old values; a may even
    // be *b.
    ImgAdjMatrix out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = a.m[r][0] * b->m[0][c] + a.m[r][1] * b->m[1][c] + a.m[r][2] * b->m[2][c];
            out.m[r][c] = c == 3 ? sum + a.m[r][3] : sum;
        }
    }
    *b = out;
}

void ImgAdjMatrixBrightnessContrast(float blue, float green, float red, float contrast, ImgAdjMatrix* matrix) {
    // The offset is the constant part of the formula: contrast 2 with brightness 0 gives -128, so
    // 128 stays 128 and 200 becomes 272, saturated to 255 when applied. Brightness 0.25 at
    // contrast 1 adds 64.
    ImgAdjMatrix m = Diagonal(contrast, contrast, contrast, 128.0f * (2.0f * blue + 1.0f - contrast),
                              128.0f * (2.0f * green + 1.0f - contrast), 128.0f * (2.0f * red + 1.0f - contrast));
    ImgAdjMatrixConcat(m, matrix);
}

void ImgAdjMatrixBrightnessContrastUniform(float brightness, float contrast, ImgAdjMatrix* matrix) {
    ImgAdjMatrixBrightnessContrast(brightness, brightness, brightness, contrast, matrix);
}

void ImgAdjMatrixScale(float blue, float green, float red, ImgAdjMatrix* matrix) {
    ImgAdjMatrixConcat(Diagonal(blue, green, red, 0, 0, 0), matrix);
}

void ImgAdjMatrixHueSatVal(float hue, float saturation, float value, ImgAdjMatrix* matrix) {
    // A turns colour space so that the grey axis is the third axis; B turns it back.
    const ImgAdjMatrix a = {{{0.707107f, 0.0f, -0.707107f, 0.0f},
                             {-0.408248f, 0.816497f, -0.408248f, 0.0f},
                             {0.57735f, 0.57735f, 0.57735f, 0.0f}}};
    const ImgAdjMatrix b = {{{0.707107f, -0.408248f, 0.57735f, 0.0f},
                             {0.0f, 0.816497f, 0.57735f, 0.0f},
                             {-0.707107f, -0.408248f, 0.57735f, 0.0f}}};
    // Hue rotates the plane across the grey axis, saturation scales that plane and value scales
    // the grey axis alone. Saturation 0 with value 1 leaves the mean: blue 30, green 60, red 90
    // all become about 60.
    float sc = saturation * std::cos(hue), ss = saturation * std::sin(hue);
    const ImgAdjMatrix r = {{{sc, ss, 0.0f, 0.0f}, {-ss, sc, 0.0f, 0.0f}, {0.0f, 0.0f, value, 0.0f}}};
    // Concat applies its first argument last, so these calls build b x r x a: turn, adjust, turn
    // back.
    ImgAdjMatrix m = a;
    ImgAdjMatrixConcat(r, &m);
    ImgAdjMatrixConcat(b, &m);
    ImgAdjMatrixConcat(m, matrix);
}

void ImgAdjust(void* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels, const ImgAdjMatrix* matrix) {
    ASSERTMSG(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE),
              "ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)");
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT(levels);
    ASSERT(matrix);
    const CImgAdjuster* adj = ImgAdjFind(format);
    ASSERT(adj);

    // Converted once for all levels. A scale of 0.5 becomes 32768; values beyond the 32-bit range
    // are clamped rather than wrapped.
    Fixed fixed;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            fixed.m[r][c] = MathTruncSaturate<int32_t>(static_cast<double>(matrix->m[r][c]) * 65536.0);

    Coord2u level = dims;
    for (uint32_t i = 0; i < levels; ++i) {
        adj->Adjust(bits[i], level, fixed);
        level.x = level.x > 1 ? level.x >> 1 : 1;
        level.y = level.y > 1 ? level.y >> 1 : 1;
    }
}
