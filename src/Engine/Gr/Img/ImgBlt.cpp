/*
 * Copies, converts and blends images between pixel formats and DXT block formats, using a table of
 * routines keyed by destination format, source format and mode. ImgBlt handles a whole image with
 * its mip levels and ImgBltRect a rectangle; both get one direct routine, or two that meet in ARGB
 * 8888, from ImgBltChoose and run them through RunPasses. The table is filled on the first lookup.
 * ImgBltRect copies whole blocks at each level while the positions line up, then rebuilds the rest
 * from the next finer level. For a paletted destination, an inverse palette is built before the
 * levels are walked and freed after them.
 */
#include "Engine/Gr/Img/ImgBlt.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Cpu.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBltVec.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

// Load32 and Store32 copy bytes as they lie in memory, so ARGB 8888 is stored as B, G, R, A. The
// tests on whole words of DXT parts rest on the same order.
static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

namespace {

// ---- Channels and pixels ------------------------------------------------------------

inline uint32_t A(uint32_t p) {
    return p >> 24;
}
inline uint32_t R(uint32_t p) {
    return (p >> 16) & 0xFF;
}
inline uint32_t G(uint32_t p) {
    return (p >> 8) & 0xFF;
}
inline uint32_t B(uint32_t p) {
    return p & 0xFF;
}
// Nothing is masked here: a channel above 255 would spill into the one next to it, so callers pass
// values that fit 8 bits.
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
// Alpha and green stay in place while red and blue trade: 0x11223344 becomes 0x11443322. Applying
// it twice gives the pixel back, so ABGR 8888 uses it for reading and writing alike.
inline uint32_t SwapRB(uint32_t p) {
    return (p & 0xFF00FF00) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
}

// The six helpers index one shared table without a range check. The Up helpers need a value
// already cut to its 4, 5 or 6 bits, the Dn helpers a value up to 255; anything larger reads
// another section of the table.
inline uint32_t Up4(uint32_t v) {
    return g_imgPrecTable[IMG_PREC_UP_8_4 + v];
}
inline uint32_t Up5(uint32_t v) {
    return g_imgPrecTable[IMG_PREC_UP_8_5 + v];
}
inline uint32_t Up6(uint32_t v) {
    return g_imgPrecTable[IMG_PREC_UP_8_6 + v];
}
inline uint32_t Dn4(uint32_t v) {
    return g_imgPrecTable[IMG_PREC_DN_4_8 + v];
}
inline uint32_t Dn5(uint32_t v) {
    return g_imgPrecTable[IMG_PREC_DN_5_8 + v];
}
inline uint32_t Dn6(uint32_t v) {
    return g_imgPrecTable[IMG_PREC_DN_6_8 + v];
}

// Weighted luminance; the weights sum to 65536 + 257, so grey v gives exactly v.
inline uint32_t Lum(uint32_t p) {
    // Grey 255 gives 255 * 65793 = 16777215, and shifting right by 16 leaves 255, so the result
    // fits a byte without a clamp.
    return (R(p) * 14443 + G(p) * 46649 + B(p) * 4701) >> 16;
}

// The 4-bit blend factor of an alpha byte (not the rounding narrowing of the tables).
inline uint32_t Factor(uint32_t alpha) {
    // Rounds to the nearest of 16 steps: alpha 128 gives 2048 / 255 = 8, alpha 255 gives 15.
    // Alphas up to 8 give 0 and alphas from 247 up give 15, so nearly clear and nearly opaque
    // pixels blend as fully clear and fully opaque.
    return (alpha * 15 + 128) / 255;
}

// The two factors add up to 15, the 4-bit form of one: with f = 8 the destination is weighted by
// 7. The sum goes unmasked into Argb, so the table rows must keep it within 255.
inline uint32_t BlendChannel(uint32_t f, uint32_t s, uint32_t d) {
    return g_alphaBlendTable[f][s] + g_alphaBlendTable[15 - f][d];
}

// Colour of s over d with factor f; alpha as given.
inline uint32_t BlendColor(uint32_t f, uint32_t s, uint32_t d, uint32_t alpha) {
    return Argb(alpha, BlendChannel(f, R(s), R(d)), BlendChannel(f, G(s), G(d)), BlendChannel(f, B(s), B(d)));
}

// The blend of one source pixel over one destination pixel, alpha the larger of the two.
inline uint32_t Blend(uint32_t s, uint32_t d) {
    return BlendColor(Factor(A(s)), s, d, std::max(A(s), A(d)));
}

// Adds two colours whose alpha bytes are zero, each channel clamped at 255.
inline uint32_t SaturatingAdd(uint32_t a, uint32_t b) {
    // Alpha is left out of the sum, so a caller has to mask it off first; the blends below do so
    // with 0xFFFFFF.
    ASSERTMSG(!(a & ~0xffffff), "!(a & ~0xffffff)");
    ASSERTMSG(!(b & ~0xffffff), "!(b & ~0xffffff)");
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        // Channels are summed one at a time so that no carry reaches the next: 200 + 100 is
        // clamped to 255 instead of adding one to the channel above.
        uint32_t v = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
        out |= std::min(v, 255u) << shift;
    }
    return out;
}

inline uint32_t Load16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}
// The copy through memcpy lets p have any alignment, which matters for 3-byte pixels and for rows
// with odd pitches.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Keeps the low 16 bits of v and drops the rest.
inline void Store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// ---- Pixel formats as ARGB 8888 -------------------------------------------------------

// Reads one pixel as ARGB 8888.
using ReadFn = uint32_t (*)(const uint8_t* p, const uint32_t* palette);
// Writes one ARGB 8888 pixel; match is the destination's inverse palette.
using WriteFn = void (*)(uint8_t* p, uint32_t argb, const uint8_t* match);

uint32_t ReadArgb8888(const uint8_t* p, const uint32_t*) {
    return Load32(p);
}
uint32_t ReadXrgb8888(const uint8_t* p, const uint32_t*) {
    // The fourth byte of XRGB holds no alpha, so it is replaced by 255. The blends read XRGB
    // through ReadArgb8888 instead and do use that byte.
    return Load32(p) | 0xFF000000;
}
uint32_t ReadArgb4444(const uint8_t* p, const uint32_t*) {
    uint32_t v = Load16(p);
    return Argb(Up4(v >> 12), Up4(v >> 8 & 15), Up4(v >> 4 & 15), Up4(v & 15));
}
uint32_t ReadArgb1555(const uint8_t* p, const uint32_t*) {
    uint32_t v = Load16(p);
    // One alpha bit becomes 0 or 255, so a blend with such a source either keeps or replaces the
    // colour.
    return Argb(v & 0x8000 ? 255 : 0, Up5(v >> 10 & 31), Up5(v >> 5 & 31), Up5(v & 31));
}
uint32_t ReadRgb888(const uint8_t* p, const uint32_t*) {
    return Argb(255, p[2], p[1], p[0]);
}
uint32_t ReadRgb565(const uint8_t* p, const uint32_t*) {
    uint32_t v = Load16(p);
    return Argb(255, Up5(v >> 11), Up6(v >> 5 & 63), Up5(v & 31));
}
uint32_t ReadRgb555(const uint8_t* p, const uint32_t*) {
    uint32_t v = Load16(p);
    return Argb(255, Up5(v >> 10 & 31), Up5(v >> 5 & 31), Up5(v & 31));
}
uint32_t ReadR32f(const uint8_t* p, const uint32_t*) {
    float v;
    std::memcpy(&v, p, 4);
    // Takes the low byte of floor(v * 255): 1.0 gives 255 and 0.5 gives 127. Outside 0 to 1 the
    // value wraps, so 2.0 gives 510 and then 254. The saturating cast gives huge values a defined
    // integer first.
    uint32_t g = static_cast<uint32_t>(MathTruncSaturate<int64_t>(std::floor(static_cast<double>(v) * 255.0))) & 0xFF;
    return Argb(255, g, g, g);
}
uint32_t ReadAl88(const uint8_t* p, const uint32_t*) {
    return Argb(p[1], p[0], p[0], p[0]);
}
uint32_t ReadAl44(const uint8_t* p, const uint32_t*) {
    uint32_t l = Up4(p[0] & 15);
    return Argb(Up4(p[0] >> 4), l, l, l);
}
uint32_t ReadAl8(const uint8_t* p, const uint32_t*) {
    // The multiplication repeats the byte in all four channels, so 0x40 becomes 0x40404040 with
    // alpha equal to the luminance.
    return p[0] * 0x01010101u;
}
uint32_t ReadL8(const uint8_t* p, const uint32_t*) {
    return Argb(255, p[0], p[0], p[0]);
}
uint32_t ReadA8(const uint8_t* p, const uint32_t*) {
    return Argb(p[0], 255, 255, 255);
}
uint32_t ReadP8(const uint8_t* p, const uint32_t* palette) {
    // The palette entry is returned with its own alpha; a null palette is not handled here,
    // CheckPalettes asserts it earlier.
    return palette[p[0]];
}
uint32_t ReadVu88(const uint8_t* p, const uint32_t*) {
    // Flipping the top bit turns a signed byte into an offset one: 0 becomes 128 and -128 becomes
    // 0. The first byte goes to red and the second to green, while blue is fixed at 255.
    return Argb(255, p[0] ^ 0x80u, p[1] ^ 0x80u, 255);
}
uint32_t ReadAbgr8888(const uint8_t* p, const uint32_t*) {
    return SwapRB(Load32(p));
}

void WriteArgb8888(uint8_t* p, uint32_t c, const uint8_t*) {
    // Also used for XRGB 8888, so the alpha byte of the colour lands in the byte XRGB ignores.
    Store32(p, c);
}
void WriteArgb4444(uint8_t* p, uint32_t c, const uint8_t*) {
    Store16(p, Dn4(A(c)) << 12 | Dn4(R(c)) << 8 | Dn4(G(c)) << 4 | Dn4(B(c)));
}
void WriteArgb1555(uint8_t* p, uint32_t c, const uint8_t*) {
    // The alpha bit is the top bit of the alpha byte: 128 and above is opaque, 127 and below is
    // clear.
    Store16(p, (c >> 31) << 15 | Dn5(R(c)) << 10 | Dn5(G(c)) << 5 | Dn5(B(c)));
}
void WriteRgb888(uint8_t* p, uint32_t c, const uint8_t*) {
    p[0] = static_cast<uint8_t>(B(c));
    p[1] = static_cast<uint8_t>(G(c));
    p[2] = static_cast<uint8_t>(R(c));
}
void WriteRgb565(uint8_t* p, uint32_t c, const uint8_t*) {
    Store16(p, Dn5(R(c)) << 11 | Dn6(G(c)) << 5 | Dn5(B(c)));
}
void WriteRgb555(uint8_t* p, uint32_t c, const uint8_t*) {
    Store16(p, Dn5(R(c)) << 10 | Dn5(G(c)) << 5 | Dn5(B(c)));
}
void WriteAl88(uint8_t* p, uint32_t c, const uint8_t*) {
    p[0] = static_cast<uint8_t>(Lum(c));
    p[1] = static_cast<uint8_t>(A(c));
}
void WriteAl44(uint8_t* p, uint32_t c, const uint8_t*) {
    // Alpha goes in the high nibble and luminance in the low one, matching ReadAl44.
    p[0] = static_cast<uint8_t>(Dn4(A(c)) << 4 | Dn4(Lum(c)));
}
void WriteLum8(uint8_t* p, uint32_t c, const uint8_t*) {
    p[0] = static_cast<uint8_t>(Lum(c));
}
void WriteA8(uint8_t* p, uint32_t c, const uint8_t*) {
    p[0] = static_cast<uint8_t>(A(c));
}
// Opaque colours (alpha bit 7) look up their RGB 565 key; the rest take the transparent entry.
void WriteP8(uint8_t* p, uint32_t c, const uint8_t* match) {
    // The key is computed in full even for clear colours, but then IMG_PAL_TRANSPARENT indexes the
    // table in its place. match must therefore hold one entry more than the opaque keys need,
    // which ImgPalBuildInverse provides.
    uint32_t key = Dn5(R(c)) << 11 | Dn6(G(c)) << 5 | Dn5(B(c));
    p[0] = match[c & 0x80000000 ? key : IMG_PAL_TRANSPARENT];
}
void WriteVu88(uint8_t* p, uint32_t c, const uint8_t*) {
    // The reverse of ReadVu88; blue and alpha are dropped because the format has no room for them.
    p[0] = static_cast<uint8_t>(R(c) ^ 0x80);
    p[1] = static_cast<uint8_t>(G(c) ^ 0x80);
}
void WriteAbgr8888(uint8_t* p, uint32_t c, const uint8_t*) {
    Store32(p, SwapRB(c));
}
void WriteBgr888(uint8_t* p, uint32_t c, const uint8_t*) {
    p[0] = static_cast<uint8_t>(R(c));
    p[1] = static_cast<uint8_t>(G(c));
    p[2] = static_cast<uint8_t>(B(c));
}
void WriteUv88(uint8_t* p, uint32_t c, const uint8_t*) {
    p[0] = static_cast<uint8_t>(G(c) ^ 0x80);
    p[1] = static_cast<uint8_t>(R(c) ^ 0x80);
}

// BGR888 and UV88 have no reader, so they can be destinations but not sources. Convert and
// BlendPixels call this while compiling, EncodeBlocks and BlendIntoBlocks while running.
constexpr ReadFn ReaderOf(uint32_t format) {
    switch (format) {
    case GR_FORMAT_ARGB8888: return ReadArgb8888;
    case GR_FORMAT_XRGB8888: return ReadXrgb8888;
    case GR_FORMAT_ARGB4444: return ReadArgb4444;
    case GR_FORMAT_ARGB1555: return ReadArgb1555;
    case GR_FORMAT_RGB888: return ReadRgb888;
    case GR_FORMAT_RGB565: return ReadRgb565;
    case GR_FORMAT_RGB555: return ReadRgb555;
    case GR_FORMAT_R32F: return ReadR32f;
    case GR_FORMAT_AL88: return ReadAl88;
    case GR_FORMAT_AL44: return ReadAl44;
    case GR_FORMAT_AL8: return ReadAl8;
    case GR_FORMAT_L8: return ReadL8;
    case GR_FORMAT_A8: return ReadA8;
    case GR_FORMAT_P8: return ReadP8;
    case GR_FORMAT_VU88: return ReadVu88;
    case GR_FORMAT_ABGR8888: return ReadAbgr8888;
    default: FATAL_SWITCH(format);
    }
}

// R32F has no writer, so it can be copied or read but not produced from other formats. AL8 shares
// the luminance writer, which means the alpha of the source is not stored separately.
constexpr WriteFn WriterOf(uint32_t format) {
    switch (format) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_XRGB8888: return WriteArgb8888;
    case GR_FORMAT_ARGB4444: return WriteArgb4444;
    case GR_FORMAT_ARGB1555: return WriteArgb1555;
    case GR_FORMAT_RGB888: return WriteRgb888;
    case GR_FORMAT_RGB565: return WriteRgb565;
    case GR_FORMAT_RGB555: return WriteRgb555;
    case GR_FORMAT_AL88: return WriteAl88;
    case GR_FORMAT_AL44: return WriteAl44;
    case GR_FORMAT_AL8:
    case GR_FORMAT_L8: return WriteLum8;
    case GR_FORMAT_A8: return WriteA8;
    case GR_FORMAT_P8: return WriteP8;
    case GR_FORMAT_VU88: return WriteVu88;
    case GR_FORMAT_ABGR8888: return WriteAbgr8888;
    case GR_FORMAT_BGR888: return WriteBgr888;
    case GR_FORMAT_UV88: return WriteUv88;
    default: FATAL_SWITCH(format);
    }
}

// Counts bits per pixel, so it suits formats of whole bytes; the block routines take their sizes
// from PairOf.
inline uint32_t BytesPerPixel(uint32_t format) {
    return ImgFmtGetBitCount(format) / 8;
}

// Bytes of a pixel format known when compiling.
constexpr uint32_t PixelBytes(uint32_t format) {
    // Must agree with BytesPerPixel. The default of 4 also catches block formats, so a format of
    // another size needs its own case here before it is used in Convert or BlendPixels.
    switch (format) {
    case GR_FORMAT_RGB888:
    case GR_FORMAT_BGR888: return 3;
    case GR_FORMAT_ARGB4444:
    case GR_FORMAT_ARGB1555:
    case GR_FORMAT_RGB565:
    case GR_FORMAT_RGB555:
    case GR_FORMAT_AL88:
    case GR_FORMAT_VU88:
    case GR_FORMAT_UV88: return 2;
    case GR_FORMAT_AL44:
    case GR_FORMAT_AL8:
    case GR_FORMAT_L8:
    case GR_FORMAT_A8:
    case GR_FORMAT_P8: return 1;
    default: return 4;
    }
}

// ---- DXT blocks -----------------------------------------------------------------------

struct DxtPair {
    // blockBytes is 8 where a block has a single part and 16 where an alpha part comes before the
    // colour part.
    uint32_t alphaEnc, colorMode, blockBytes;
};

// DXT2 and DXT4 differ from DXT3 and DXT5 in holding colour already multiplied by alpha. DXTN has
// the layout of DXT5; its channel swap is done in DecodeBlock and EncodeBlock.
DxtPair PairOf(uint32_t format) {
    switch (format) {
    case GR_FORMAT_DXT1: return {IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT, 8};
    case GR_FORMAT_DXT2: return {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED, 16};
    case GR_FORMAT_DXT3: return {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_STRAIGHT, 16};
    case GR_FORMAT_DXT4: return {IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_PREMULTIPLIED, 16};
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTN: return {IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_STRAIGHT, 16};
    case GR_FORMAT_DXTA: return {IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_NONE, 8};
    case GR_FORMAT_DXTL: return {IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_INTENSITY, 16};
    default: FATAL_SWITCH(format);
    }
}

// A block's 16 pixels as the blitters read them: DXTA is white with its alpha, DXTN
// carries the alpha block in red (as ARGB 8888 decoders show a normal map).
void DecodeBlock(uint32_t* px, const uint8_t* block, uint32_t format) {
    DxtPair pair = PairOf(format);
    ImgDxtDecodeBlock(px, block, pair.alphaEnc, pair.colorMode);
    if (format == GR_FORMAT_DXTA) {
        for (int i = 0; i < 16; ++i)
            px[i] |= 0x00FFFFFF;
    } else if (format == GR_FORMAT_DXTN) {
        for (int i = 0; i < 16; ++i)
            px[i] = Argb(255, A(px[i]), G(px[i]), B(px[i]));
    }
}

// Encodes 16 pixels (scratch) with the format's pair; returns the words written.
uint32_t EncodeBlock(uint32_t* words, uint32_t* px, uint32_t format) {
    // The counterpart of the DXTN step in DecodeBlock: red moves into the alpha part and its own
    // place is filled with the constant 0x80. The pixels are changed in place, so a caller cannot
    // use px afterwards.
    if (format == GR_FORMAT_DXTN) {
        for (int i = 0; i < 16; ++i)
            px[i] = Argb(R(px[i]), 0x80, G(px[i]), B(px[i]));
    }
    DxtPair pair = PairOf(format);
    // The encoder reports its length through this counter: 2 words for an 8-byte block, 4 for a
    // 16-byte one.
    uint32_t count = 0;
    ImgDxtEncodeBlock(words, &count, px, pair.alphaEnc, pair.colorMode);
    return count;
}

// The 16 pixels of a DXT1 block re-encoded; DXT1 always takes exactly two words.
void EncodeDxt1(uint8_t* dest, uint32_t* px) {
    uint32_t words[4];
    uint32_t resultCount = EncodeBlock(words, px, GR_FORMAT_DXT1);
    ASSERT(resultCount == 2);
    std::memcpy(dest, words, 8);
}

inline uint32_t Color0(const uint8_t* colorPart) {
    return Load16(colorPart);
}
inline uint32_t Color1(const uint8_t* colorPart) {
    return Load16(colorPart + 2);
}
// In DXT1 the order of the two endpoints picks the mode: with the first larger there are four
// opaque colours, otherwise three colours and index 3 is transparent. Equal endpoints count as
// three-colour.
inline bool FourColor(const uint8_t* colorPart) {
    return Color0(colorPart) > Color1(colorPart);
}
// Pixel i is counted row by row from the top left, two bits each from the lowest bit, so i = 5
// reads bits 10 and 11.
inline uint32_t ColorIndex(const uint8_t* colorPart, uint32_t i) {
    return Load32(colorPart + 4) >> (2 * i) & 3;
}

// The 3-bit indices of an interpolated alpha part.
inline uint64_t AlphaIndexBits(const uint8_t* part) {
    // Bytes 2 to 7 are joined with byte 7 on top, which puts the index of pixel i at bit 3 * i of
    // a 48-bit number.
    uint64_t bits = 0;
    for (int i = 7; i >= 2; --i)
        bits = bits << 8 | part[i];
    return bits;
}
inline bool AllIndices(uint64_t bits, uint32_t index) {
    for (int i = 0; i < 16; ++i)
        if ((bits >> (3 * i) & 7) != index)
            return false;
    return true;
}
bool InterpOpaque(const uint8_t* part) {
    uint64_t bits = AlphaIndexBits(part);
    // Index 0 selects the first endpoint. With the first endpoint not above the second, index 7
    // stands for a fixed 255. Other opaque mixes, such as indices 0 and 1 with both endpoints 255,
    // return false and take the slower per-pixel path.
    return (part[0] == 255 && AllIndices(bits, 0)) || (part[0] <= part[1] && AllIndices(bits, 7));
}
bool InterpTransparent(const uint8_t* part) {
    uint64_t bits = AlphaIndexBits(part);
    // Index 1 selects the second endpoint and index 0 the first. A block that is clear by other
    // indices returns false and is worked out pixel by pixel.
    return (part[1] == 0 && AllIndices(bits, 1)) || (part[0] == 0 && AllIndices(bits, 0));
}
// The 16 alpha values of an interpolated alpha part.
void InterpAlphas(const uint8_t* part, uint32_t* alphas) {
    uint32_t px[16] = {};
    // The decoder works on whole pixels, so the alpha bytes are picked out of a scratch block
    // afterwards.
    ImgDxtDecodeAlpha8(px, part);
    for (int i = 0; i < 16; ++i)
        alphas[i] = A(px[i]);
}
inline uint32_t ExplicitNibble(const uint8_t* part, uint32_t i) {
    // Two pixels share a byte with the even one in the low nibble: pixel 5 is the high nibble of
    // byte 2.
    return part[i / 2] >> (4 * (i & 1)) & 15;
}
// The colour entries of a colour part, per pixel, opaque (the alpha parts carry alpha).
void ColorEntries(const uint8_t* colorPart, uint32_t* px) {
    // The colour part is set behind eight zero bytes to form a whole DXT3 block, so the decoder
    // reads it by the rules of 16-byte blocks. The callers mask off or ignore the alpha byte of
    // the result.
    uint8_t block[16] = {};
    std::memcpy(block + 8, colorPart, 8);
    ImgDxtDecodeBlock(px, block, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_STRAIGHT);
}

// ---- Walks ----------------------------------------------------------------------------

struct BltArgs {
    // For block formats a pitch is the byte step from one row of blocks to the next, not from one
    // row of pixels. match is used by WriteP8 alone, and dims counts pixels even for blocks.
    uint8_t* dest;
    const uint32_t* destPalette;
    const uint8_t* match;
    uint32_t destPitch;
    const uint8_t* source;
    const uint32_t* sourcePalette;
    uint32_t sourcePitch;
    Coord2u dims;
};

struct Triple {
    // mode adds up bits: 1 blends, 2 keeps the destination alpha, 4 keeps the destination colour.
    // So 3 blends colour under an untouched alpha, and 5 blends alpha under an untouched colour.
    uint32_t dest, source, mode;
};

using RoutineFn = void (*)(const BltArgs& a, const Triple& t);

// Rounds up, so a partly covered block counts as one: a width of 5 gives 2 blocks.
inline uint32_t BlocksX(const BltArgs& a) {
    return (a.dims.x + 3) / 4;
}
inline uint32_t BlocksY(const BltArgs& a) {
    return (a.dims.y + 3) / 4;
}

// Byte copies of pixel and block formats.
void Copy(const BltArgs& a, const Triple& t) {
    uint32_t rowBytes, rows;
    // The table uses Copy for equal formats, so the source format gives the size of both sides. A
    // 10 x 6 DXT1 image is 3 blocks of 8 bytes across, 24 bytes a row, in 2 rows.
    if (ImgFmtClassify(t.source) & IMG_FMT_COMPRESSED) {
        rowBytes = BlocksX(a) * PairOf(t.source).blockBytes;
        rows = BlocksY(a);
    } else {
        rowBytes = a.dims.x * BytesPerPixel(t.source);
        rows = a.dims.y;
    }
    // One copy will do when neither side has padding. Otherwise the rows go one at a time, which
    // leaves the bytes between destination rows untouched.
    if (a.destPitch == rowBytes && a.sourcePitch == rowBytes) {
        MemCopy(a.dest, a.source, static_cast<size_t>(rowBytes) * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y)
        MemCopy(a.dest + static_cast<size_t>(y) * a.destPitch, a.source + static_cast<size_t>(y) * a.sourcePitch, rowBytes);
}

// A vector kernel for the leading pixels of a row (ImgBltVec.h); null where the pair has
// none or the processor lacks AVX2.
using RowFn = uint32_t (*)(uint8_t* dest, const uint8_t* source, uint32_t count);

inline RowFn WhenVector(RowFn kernel) {
    // A null kernel passes straight through, so callers need one test to choose between kernel and
    // plain loop.
    return kernel && (CpuFeatures() & CPU_AVX2) ? kernel : nullptr;
}

template <uint32_t D, uint32_t S>
constexpr RowFn VectorConvert() {
    // A kernel gets neither palette nor inverse palette, so paletted formats cannot be listed
    // here. A new pair has to give the same pixels as its reader and writer, because both may work
    // on one row.
    if constexpr (D == GR_FORMAT_RGB565 && S == GR_FORMAT_ARGB8888)
        return ImgBltVecArgbTo565;
    if constexpr (D == GR_FORMAT_ARGB8888 && S == GR_FORMAT_RGB565)
        return ImgBltVec565ToArgb;
    if constexpr ((D == GR_FORMAT_ABGR8888 && S == GR_FORMAT_ARGB8888) ||
                  (D == GR_FORMAT_ARGB8888 && S == GR_FORMAT_ABGR8888))
        return ImgBltVecSwapRedBlue;
    if constexpr (D == GR_FORMAT_ARGB8888 && S == GR_FORMAT_XRGB8888)
        return ImgBltVecSetAlpha;
    return nullptr;
}

// XRGB 8888 blends as ARGB 8888 (by its fourth byte).
template <uint32_t D, uint32_t S>
constexpr RowFn VectorBlend() {
    // All four pairings of ARGB and XRGB can share a kernel because BlendPixels treats the fourth
    // byte of either as alpha.
    if constexpr ((D == GR_FORMAT_ARGB8888 || D == GR_FORMAT_XRGB8888) &&
                  (S == GR_FORMAT_ARGB8888 || S == GR_FORMAT_XRGB8888))
        return ImgBltVecBlendArgb;
    if constexpr (D == GR_FORMAT_RGB565 && S == GR_FORMAT_ARGB8888)
        return ImgBltVecBlendArgbOnto565;
    return nullptr;
}

// Pixel to pixel through ARGB 8888; one instance per pair, so the pixel reads and writes
// inline into the loop. A vector kernel, where there is one, takes each row's lead.
template <uint32_t D, uint32_t S>
void Convert(const BltArgs& a, const Triple&) {
    constexpr ReadFn read = ReaderOf(S);
    constexpr WriteFn write = WriterOf(D);
    constexpr uint32_t sb = PixelBytes(S), db = PixelBytes(D);
    const RowFn vector = WhenVector(VectorConvert<D, S>());
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        const uint8_t* s = a.source + static_cast<size_t>(y) * a.sourcePitch;
        uint8_t* d = a.dest + static_cast<size_t>(y) * a.destPitch;
        // With a width of 19 and a kernel that returns 16, the loop below converts pixels 16, 17
        // and 18. Without a kernel it starts at 0 and does the whole row.
        uint32_t x = vector ? vector(d, s, a.dims.x) : 0;
        for (s += size_t{x} * sb, d += size_t{x} * db; x < a.dims.x; ++x, s += sb, d += db)
            write(d, read(s, a.sourcePalette), a.match);
    }
}

// Blends into an uncompressed destination: unpack, blend, pack. XRGB 8888 blends by its
// fourth byte, so it is read as ARGB 8888.
template <uint32_t D, uint32_t S>
void BlendPixels(const BltArgs& a, const Triple&) {
    // Only the readers are swapped for XRGB; the writer stays that of the real destination. A
    // destination without alpha, such as RGB 565, reads as 255, so the larger alpha is then 255
    // too.
    constexpr ReadFn readSource = ReaderOf(S == GR_FORMAT_XRGB8888 ? GR_FORMAT_ARGB8888 : S);
    constexpr ReadFn readDest = ReaderOf(D == GR_FORMAT_XRGB8888 ? GR_FORMAT_ARGB8888 : D);
    constexpr WriteFn write = WriterOf(D);
    constexpr uint32_t sb = PixelBytes(S), db = PixelBytes(D);
    const RowFn vector = WhenVector(VectorBlend<D, S>());
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        const uint8_t* s = a.source + static_cast<size_t>(y) * a.sourcePitch;
        uint8_t* d = a.dest + static_cast<size_t>(y) * a.destPitch;
        uint32_t x = vector ? vector(d, s, a.dims.x) : 0;
        // Each destination pixel is read before it is overwritten, since the blend needs its old
        // colour and alpha.
        for (s += size_t{x} * sb, d += size_t{x} * db; x < a.dims.x; ++x, s += sb, d += db)
            write(d, Blend(readSource(s, a.sourcePalette), readDest(d, a.destPalette)), a.match);
    }
}

// ARGB 1555 onto itself: the source pixel where its alpha bit is set.
void Blend1555(const BltArgs& a, const Triple&) {
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        const uint8_t* s = a.source + static_cast<size_t>(y) * a.sourcePitch;
        uint8_t* d = a.dest + static_cast<size_t>(y) * a.destPitch;
        // The test is on the high byte, whose top bit is the alpha bit. One bit of alpha needs no
        // blend factor, so the pixel is moved as it is and its colour goes through no rounding.
        for (uint32_t x = 0; x < a.dims.x; ++x, s += 2, d += 2)
            if (s[1] & 0x80)
                Store16(d, Load16(s));
    }
}

// P 8 onto itself: an opaque source colour, else the destination's own colour, matched.
void BlendP8(const BltArgs& a, const Triple&) {
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        const uint8_t* s = a.source + static_cast<size_t>(y) * a.sourcePitch;
        uint8_t* d = a.dest + static_cast<size_t>(y) * a.destPitch;
        for (uint32_t x = 0; x < a.dims.x; ++x, ++s, ++d) {
            // Indices cannot be mixed, so the choice is made on palette colours and matched again
            // into the destination palette. A kept pixel is rewritten too: entries that share one
            // RGB 565 key all come out as the single index stored for that key.
            uint32_t c = a.sourcePalette[*s];
            WriteP8(d, c & 0x80000000 ? c : a.destPalette[*d], a.match);
        }
    }
}

// Blocks into pixels: each block decoded once, only the pixels inside dims written.
void DecodeBlocks(const BltArgs& a, const Triple& t) {
    // ABGR 8888 shows a normal map as DXT5 (its alpha block into alpha).
    uint32_t format = t.dest == GR_FORMAT_ABGR8888 && t.source == GR_FORMAT_DXTN ? GR_FORMAT_DXT5 : t.source;
    // DXTN and DXT5 blocks are both 16 bytes, so the size holds whichever of the two formats the
    // pixels are decoded as.
    uint32_t blockBytes = PairOf(t.source).blockBytes;
    WriteFn write = WriterOf(t.dest);
    uint32_t db = BytesPerPixel(t.dest);
    for (uint32_t by = 0; by < BlocksY(a); ++by) {
        const uint8_t* block = a.source + static_cast<size_t>(by) * a.sourcePitch;
        for (uint32_t bx = 0; bx < BlocksX(a); ++bx, block += blockBytes) {
            uint32_t px[16];
            DecodeBlock(px, block, format);
            // Allowed only when the block lies wholly inside dims, because 16 bytes are written
            // per row. Comparing the writer covers ARGB and XRGB destinations alike.
            if (write == WriteArgb8888 && by * 4 + 4 <= a.dims.y && bx * 4 + 4 <= a.dims.x) {
                // A whole block into 32-bit pixels: its rows go as they are.
                uint8_t* d = a.dest + static_cast<size_t>(by * 4) * a.destPitch + static_cast<size_t>(bx) * 16;
                for (uint32_t r = 0; r < 4; ++r)
                    std::memcpy(d + static_cast<size_t>(r) * a.destPitch, px + r * 4, 16);
                continue;
            }
            // Blocks over the right or bottom edge are cut here: with dims 6 x 5, the second block
            // writes columns 4 and 5, and the second row of blocks writes row 4.
            for (uint32_t r = 0; r < 4 && by * 4 + r < a.dims.y; ++r) {
                uint8_t* d = a.dest + static_cast<size_t>(by * 4 + r) * a.destPitch + static_cast<size_t>(bx) * 4 * db;
                for (uint32_t c = 0; c < 4 && bx * 4 + c < a.dims.x; ++c, d += db)
                    write(d, px[r * 4 + c], a.match);
            }
        }
    }
}

// Gathers the block at (bx, by) of a pixel source: positions outside dims repeat the
// value placed last in this block (0 at its start).
void Gather(const BltArgs& a, ReadFn read, uint32_t sb, uint32_t bx, uint32_t by, uint32_t* px) {
    // The walk visits blocks whose first pixel is inside dims, so the 0 is replaced at once. For a
    // width of 2 a row p0 p1 becomes p0 p1 p1 p1, and rows below the image repeat the last pixel
    // read. This keeps stray colours from pulling the endpoints.
    uint32_t last = 0;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t x = bx * 4 + c, y = by * 4 + r;
            if (x < a.dims.x && y < a.dims.y)
                last = read(a.source + static_cast<size_t>(y) * a.sourcePitch + static_cast<size_t>(x) * sb, a.sourcePalette);
            px[r * 4 + c] = last;
        }
}

template <class Fn>
void ForEachDestBlock(const BltArgs& a, uint32_t destBlockBytes, Fn fn) {
    // Calls fn row by row with the block's address and its block coordinates; fn has to find its
    // source pixels from those.
    for (uint32_t by = 0; by < BlocksY(a); ++by) {
        uint8_t* d = a.dest + static_cast<size_t>(by) * a.destPitch;
        for (uint32_t bx = 0; bx < BlocksX(a); ++bx, d += destBlockBytes)
            fn(d, bx, by);
    }
}

// Pixels into blocks (mode 0), and alpha-only writes into DXT3 and DXT5 (mode 4).
void EncodeBlocks(const BltArgs& a, const Triple& t) {
    ReadFn read = ReaderOf(t.source);
    uint32_t sb = BytesPerPixel(t.source);
    uint32_t blockBytes = PairOf(t.dest).blockBytes;
    ForEachDestBlock(a, blockBytes, [&](uint8_t* d, uint32_t bx, uint32_t by) {
        uint32_t px[16], words[4];
        // The pixels come in as ARGB 8888 whatever the source, so one routine serves all pixel
        // formats with a reader.
        Gather(a, read, sb, bx, by, px);
        uint32_t resultCount = EncodeBlock(words, px, t.dest);
        // In a 16-byte block the alpha part comes first, so storing the first 8 bytes alone leaves
        // the old colour part in place. The assert refuses formats with 8-byte blocks, where those
        // bytes would be the whole block.
        if (t.mode == GR_BLT_PRESERVE_DEST_RGB) {
            ASSERT(resultCount == 4);
            std::memcpy(d, words, 8);
        } else {
            std::memcpy(d, words, blockBytes);
        }
    });
}

// DXT1 from ARGB 8888 keeping one side of the destination: mode 4 writes the source alpha
// over the destination colour, mode 2 the source colour over the destination alpha.
void Dxt1Preserve(const BltArgs& a, const Triple& t) {
    uint32_t sb = 4;
    ForEachDestBlock(a, 8, [&](uint8_t* d, uint32_t bx, uint32_t by) {
        uint32_t dp[16], px[16];
        // DXT1 has no separate alpha part to overwrite, so the old block is decoded, merged pixel
        // by pixel and encoded anew. The side that is kept passes through the encoder as well.
        DecodeBlock(dp, d, GR_FORMAT_DXT1);
        // Positions outside dims take the last merged pixel, as in Gather, and not the old
        // destination pixel.
        uint32_t last = 0;
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
            if (x < a.dims.x && y < a.dims.y) {
                uint32_t s = ReadArgb8888(a.source + static_cast<size_t>(y) * a.sourcePitch + static_cast<size_t>(x) * sb, nullptr);
                last = t.mode == GR_BLT_PRESERVE_DEST_RGB ? (s & 0xFF000000) | (dp[i] & 0xFFFFFF)
                                                          : (dp[i] & 0xFF000000) | (s & 0xFFFFFF);
            }
            px[i] = last;
        }
        EncodeDxt1(d, px);
    });
}

// Blends of a pixel source into DXT blocks (modes 1 and 3): positions outside dims keep
// the decoded destination.
void BlendIntoBlocks(const BltArgs& a, const Triple& t) {
    ReadFn read = ReaderOf(t.source);
    uint32_t sb = BytesPerPixel(t.source);
    DxtPair pair = PairOf(t.dest);
    ForEachDestBlock(a, pair.blockBytes, [&](uint8_t* d, uint32_t bx, uint32_t by) {
        uint32_t px[16], words[4];
        // Uses the raw pair and not DecodeBlock, so the pixels keep the channel layout of the
        // format itself. DXTN, which would need the channel swap, has no blend entry in the table.
        ImgDxtDecodeBlock(px, d, pair.alphaEnc, pair.colorMode);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
            if (x >= a.dims.x || y >= a.dims.y)
                continue;
            uint32_t s = read(a.source + static_cast<size_t>(y) * a.sourcePitch + static_cast<size_t>(x) * sb, a.sourcePalette);
            // The blend factor comes from the source alpha in both modes; mode 3 merely stores the
            // old destination alpha in place of the larger one.
            uint32_t alpha = t.mode & GR_BLT_PRESERVE_DEST_ALPHA ? A(px[i]) : std::max(A(s), A(px[i]));
            px[i] = BlendColor(Factor(A(s)), s, px[i], alpha);
        }
        // The block is encoded whole, so pixels outside dims are compressed again along with the
        // blended ones.
        uint32_t count = EncodeBlock(words, px, t.dest);
        std::memcpy(d, words, count * 4);
    });
}

// Walks source and destination blocks side by side.
template <class Fn>
void ForEachBlockPair(const BltArgs& a, uint32_t destBlockBytes, uint32_t sourceBlockBytes, Fn fn) {
    // Block sizes are given separately because the two sides may differ, for example 8 bytes for
    // DXT1 against 16 for DXT3. fn gets addresses alone and always handles full blocks.
    for (uint32_t by = 0; by < BlocksY(a); ++by) {
        uint8_t* d = a.dest + static_cast<size_t>(by) * a.destPitch;
        const uint8_t* s = a.source + static_cast<size_t>(by) * a.sourcePitch;
        for (uint32_t bx = 0; bx < BlocksX(a); ++bx, d += destBlockBytes, s += sourceBlockBytes)
            fn(d, s);
    }
}

// A colour part copied into a DXT1 block must stay opaque: a three-colour part would turn
// its index-3 texels transparent, so only a four-colour part is copied.
inline bool CopyableIntoDxt1(const uint8_t* colorPart) {
    return FourColor(colorPart);
}

// DXT1 onto DXT1, modes 1 and 3: transparent source texels show the destination.
void BlendDxt1(const BltArgs& a, const Triple& t) {
    ForEachBlockPair(a, 8, 8, [&](uint8_t* d, const uint8_t* s) {
        bool four = FourColor(s);
        uint32_t idx = Load32(s + 4);
        // A four-colour block is opaque all over, so in mode 1 it replaces the destination. Mode 3
        // cannot take this way out, as the copy would also replace the destination's alpha.
        if (t.mode == GR_BLT_BLEND && four) {
            std::memcpy(d, s, 8);
            return;
        }
        // With index 3 everywhere a three-colour block is fully transparent. Returning here also
        // spares the destination a needless new encoding.
        if (!four && idx == 0xFFFFFFFF)
            return;
        uint32_t sp[16], dp[16];
        DecodeBlock(sp, s, GR_FORMAT_DXT1);
        DecodeBlock(dp, d, GR_FORMAT_DXT1);
        for (uint32_t i = 0; i < 16; ++i) {
            bool transparent = !four && ColorIndex(s, i) == 3;
            if (transparent)
                continue;
            // DXT1 alpha is all or nothing, so no factor is needed: the source colour replaces the
            // old one, with the source alpha in mode 1 and the old alpha in mode 3.
            dp[i] = t.mode == GR_BLT_BLEND ? sp[i] : (sp[i] & 0xFFFFFF) | (dp[i] & 0xFF000000);
        }
        EncodeDxt1(d, dp);
    });
}

// Blends of an explicit-alpha source block (DXT2, DXT3) into DXT1, DXT2 or DXT3.
void BlendExplicit(const BltArgs& a, const Triple& t) {
    DxtPair dpair = PairOf(t.dest);
    ForEachBlockPair(a, dpair.blockBytes, 16, [&](uint8_t* d, const uint8_t* s) {
        uint32_t w0 = Load32(s), w1 = Load32(s + 4);
        // The 16 alpha nibbles fill the first two words, so two comparisons settle whether the
        // block is opaque or clear. A clear block leaves the destination as it was.
        bool opaque = w0 == 0xFFFFFFFF && w1 == 0xFFFFFFFF;
        if (!w0 && !w1)
            return;
        // At full alpha, premultiplied and straight colours are the same, so a DXT2 part can be
        // copied into a DXT3 block unchanged. An opaque block headed for DXT1 whose colour part is
        // three-colour falls through to the per-pixel path.
        if (opaque) {
            if (t.dest == GR_FORMAT_DXT1) {
                if (CopyableIntoDxt1(s + 8)) {
                    std::memcpy(d, s + 8, 8);
                    return;
                }
            } else if (t.mode == GR_BLT_BLEND) {
                std::memcpy(d, s, 16);
                return;
            } else {
                std::memcpy(d + 8, s + 8, 8);
                return;
            }
        }
        uint32_t entries[16], dp[16], words[4];
        ColorEntries(s + 8, entries);
        ImgDxtDecodeBlock(dp, d, dpair.alphaEnc, dpair.colorMode);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t sa = ExplicitNibble(s, i);
            // DXT3 colour is straight and must be scaled by its alpha; DXT2 colour already is, and
            // scaling it again would darken it.
            uint32_t term = entries[i] & 0xFFFFFF;
            if (t.source == GR_FORMAT_DXT3)
                term = BlendColor(sa, term, 0, 0) & 0xFFFFFF;
            // The destination gives the remaining share: with sa = 6 it is weighted by 9. The sum
            // must clamp because a premultiplied colour need not be within the limit its alpha
            // sets.
            uint32_t destTerm = BlendColor(15 - sa, dp[i], 0, 0) & 0xFFFFFF;
            uint32_t color = SaturatingAdd(term, destTerm);
            // The expand table holds the alpha byte in place (bits 24-31).
            uint32_t alpha;
            if (t.dest == GR_FORMAT_DXT1) {
                // The old alpha is joined by OR, so a pixel opaque before the blend stays opaque.
                alpha = g_alphaExpandTable[sa] | (dp[i] & 0xFF000000);
            } else {
                // Decoded 4-bit alphas are multiples of 17, so the division gives the nibble back:
                // 136 / 17 = 8. With sa = 9 and da = 8, mode 1 stores 9 and mode 3 stores 8.
                uint32_t da = A(dp[i]) / 17;
                alpha = g_alphaExpandTable[t.mode == GR_BLT_BLEND ? std::max(sa, da) : da];
            }
            dp[i] = alpha | color;
        }
        uint32_t count = EncodeBlock(words, dp, t.dest);
        std::memcpy(d, words, count * 4);
    });
}

// Blends of an interpolated-alpha source block (DXT4, DXT5) onto its own format, modes 1,
// 3 and 5 (mode 5 keeps the destination colour).
void BlendInterp(const BltArgs& a, const Triple& t) {
    ForEachBlockPair(a, 16, 16, [&](uint8_t* d, const uint8_t* s) {
        // An opaque source needs no arithmetic: mode 1 takes the whole block, mode 3 the colour
        // part at byte 8, and mode 5 the alpha part at byte 0. The other part stays bit for bit.
        if (InterpOpaque(s)) {
            if (t.mode == GR_BLT_BLEND)
                std::memcpy(d, s, 16);
            else if (t.mode == (GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA))
                std::memcpy(d + 8, s + 8, 8);
            else
                std::memcpy(d, s, 8);
            return;
        }
        // A clear source changes neither colour nor alpha in any of the three modes, so the block
        // is not encoded again.
        if (InterpTransparent(s))
            return;
        DxtPair pair = PairOf(t.dest);
        uint32_t alphas[16], entries[16], dp[16], words[4];
        InterpAlphas(s, alphas);
        ColorEntries(s + 8, entries);
        ImgDxtDecodeBlock(dp, d, pair.alphaEnc, pair.colorMode);
        for (uint32_t i = 0; i < 16; ++i) {
            // The colour is weighted by the 4-bit factor, but the alpha stored below uses the full
            // 8-bit value.
            uint32_t sa = alphas[i], f = Factor(sa);
            // Mode 5 raises the alpha to the larger value and carries the old colour through
            // unchanged to the encoder.
            if (t.mode == (GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB)) {
                dp[i] = std::max(sa, A(dp[i])) << 24 | (dp[i] & 0xFFFFFF);
                continue;
            }
            uint32_t term = entries[i] & 0xFFFFFF;
            // DXT5 colour is straight and is scaled here; DXT4 colour already holds that product.
            if (t.source == GR_FORMAT_DXT5)
                term = BlendColor(f, term, 0, 0) & 0xFFFFFF;
            uint32_t color = SaturatingAdd(term, BlendColor(15 - f, dp[i], 0, 0) & 0xFFFFFF);
            uint32_t alpha = t.mode == GR_BLT_BLEND ? std::max(sa, A(dp[i])) : A(dp[i]);
            dp[i] = alpha << 24 | color;
        }
        uint32_t count = EncodeBlock(words, dp, t.dest);
        std::memcpy(d, words, count * 4);
    });
}

// DXT1 from DXT5 keeping the destination alpha.
void BlendDxt5IntoDxt1(const BltArgs& a, const Triple&) {
    ForEachBlockPair(a, 8, 16, [&](uint8_t* d, const uint8_t* s) {
        // Copying is allowed only if the old block is four-colour as well: it is then opaque all
        // over, and so is the copied part, which keeps the destination alpha as promised.
        if (InterpOpaque(s) && FourColor(d) && CopyableIntoDxt1(s + 8)) {
            std::memcpy(d, s + 8, 8);
            return;
        }
        if (InterpTransparent(s))
            return;
        uint32_t alphas[16], entries[16], dp[16];
        InterpAlphas(s, alphas);
        ColorEntries(s + 8, entries);
        DecodeBlock(dp, d, GR_FORMAT_DXT1);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t f = Factor(alphas[i]);
            uint32_t color = SaturatingAdd(BlendColor(f, entries[i], 0, 0) & 0xFFFFFF,
                                           BlendColor(15 - f, dp[i], 0, 0) & 0xFFFFFF);
            // The old alpha byte is put back over the blended colour, so transparent pixels of the
            // old block go to the encoder as transparent.
            dp[i] = (dp[i] & 0xFF000000) | color;
        }
        EncodeDxt1(d, dp);
    });
}

// DXT3 from DXT1: the colour part copied, index-3 texels of a three-colour block clear.
void Dxt3FromDxt1(const BltArgs& a, const Triple&) {
    ForEachBlockPair(a, 16, 8, [&](uint8_t* d, const uint8_t* s) {
        uint8_t alpha[8];
        std::memset(alpha, 0xFF, 8);
        // All nibbles start clear and every pixel whose index is not 3 gets 15. Pixel 5, for
        // example, sets the high nibble of byte 2. A four-colour block skips this and stays at
        // 0xFF throughout.
        if (!FourColor(s)) {
            std::memset(alpha, 0, 8);
            for (uint32_t i = 0; i < 16; ++i)
                if (ColorIndex(s, i) != 3)
                    alpha[i / 2] = static_cast<uint8_t>(alpha[i / 2] | 15 << (4 * (i & 1)));
        }
        std::memcpy(d, alpha, 8);
        std::memcpy(d + 8, s, 8);
    });
}

// DXT5 from DXT1: the colour part copied, the one-bit alpha as an interpolated part.
void Dxt5FromDxt1(const BltArgs& a, const Triple&) {
    ForEachBlockPair(a, 16, 8, [&](uint8_t* d, const uint8_t* s) {
        if (FourColor(s)) {
            // Eight bytes of 0xFF mean both endpoints 255 and index 7 everywhere. Equal endpoints
            // make index 7 a fixed 255, so the block is opaque, and InterpOpaque recognises it.
            std::memset(d, 0xFF, 8);
        } else {
            uint32_t px[16], part[2];
            // Colour is left at zero because the alpha encoder is given these pixels for their
            // alpha alone.
            for (uint32_t i = 0; i < 16; ++i)
                px[i] = ColorIndex(s, i) == 3 ? 0 : 0xFF000000;
            ImgDxtEncodeAlpha8(part, px);
            std::memcpy(d, part, 8);
        }
        std::memcpy(d + 8, s, 8);
    });
}

// DXT1 from DXT3: opaque blocks keep their colour part, clear ones become clear blocks.
void Dxt1FromDxt3(const BltArgs& a, const Triple&) {
    ForEachBlockPair(a, 8, 16, [&](uint8_t* d, const uint8_t* s) {
        uint32_t w0 = Load32(s), w1 = Load32(s + 4);
        // An opaque block with a three-colour part is not copied, since index 3 would turn
        // transparent in DXT1; it is decoded and encoded below.
        if (w0 == 0xFFFFFFFF && w1 == 0xFFFFFFFF && CopyableIntoDxt1(s + 8)) {
            std::memcpy(d, s + 8, 8);
            return;
        }
        if (!w0 && !w1) {
            // Equal endpoints select the three-colour mode and 0xFFFFFFFF sets index 3 everywhere,
            // so the block is transparent. The first endpoint is kept as its stored colour.
            uint32_t c0 = Color0(s + 8);
            Store32(d, c0 | c0 << 16);
            Store32(d + 4, 0xFFFFFFFF);
            return;
        }
        uint32_t px[16];
        DecodeBlock(px, s, GR_FORMAT_DXT3);
        EncodeDxt1(d, px);
    });
}

// DXT3 from DXT5: the colour part copied, each alpha rounded to 4 bits.
void Dxt3FromDxt5(const BltArgs& a, const Triple&) {
    ForEachBlockPair(a, 16, 16, [&](uint8_t* d, const uint8_t* s) {
        uint32_t alphas[16];
        InterpAlphas(s, alphas);
        uint8_t part[8] = {};
        // Alpha 128 becomes nibble 8. part starts at zero because the two pixels of a byte are
        // joined by OR.
        for (uint32_t i = 0; i < 16; ++i)
            part[i / 2] = static_cast<uint8_t>(part[i / 2] | Factor(alphas[i]) << (4 * (i & 1)));
        std::memcpy(d, part, 8);
        std::memcpy(d + 8, s + 8, 8);
    });
}

// DXT1 from DXTL: the colour scaled by the luminance, encoded opaque.
void Dxt1FromDxtl(const BltArgs& a, const Triple&) {
    ForEachBlockPair(a, 8, 16, [&](uint8_t* d, const uint8_t* s) {
        // InterpOpaque here means luminance 255 everywhere, which leaves the colour as it is, so
        // the part can be copied.
        if (InterpOpaque(s) && CopyableIntoDxt1(s + 8)) {
            std::memcpy(d, s + 8, 8);
            return;
        }
        // Zero luminance is black. The words store endpoints 1 and 0, a four-colour block since 1
        // > 0, and 0x55555555 picks index 1 everywhere, the second endpoint. The result is
        // therefore opaque black and not transparent.
        if (InterpTransparent(s)) {
            Store32(d, 1);
            Store32(d + 4, 0x55555555);
            return;
        }
        uint32_t alphas[16], px[16], words[4], resultCount = 0;
        InterpAlphas(s, alphas);
        ColorEntries(s + 8, px);
        // The luminance travels in the alpha byte for the premultiplied colour mode to apply; with
        // no alpha asked for, the encoder returns the two words of an opaque block.
        for (uint32_t i = 0; i < 16; ++i)
            px[i] = alphas[i] << 24 | (px[i] & 0xFFFFFF);
        ImgDxtEncodeBlock(words, &resultCount, px, IMG_DXT_ALPHA_NONE, IMG_DXT_COLOR_PREMULTIPLIED);
        ASSERT(resultCount == 2);
        std::memcpy(d, words, 8);
    });
}

// DXT5 from DXTA: the alpha part copied; mode 0 adds a white colour part.
void Dxt5FromDxta(const BltArgs& a, const Triple& t) {
    ForEachBlockPair(a, 16, 8, [&](uint8_t* d, const uint8_t* s) {
        std::memcpy(d, s, 8);
        // Endpoints 0xFFFF and 0xFFFE with all indices 0 give white, and the first being larger
        // marks four colours. In mode 4 these 8 bytes are not written, so the destination keeps
        // its colour.
        if (t.mode == 0) {
            Store32(d + 8, 0xFFFEFFFF);
            Store32(d + 12, 0);
        }
    });
}

// DXT3 from DXTA, alpha only.
void Dxt3FromDxtaAlpha(const BltArgs& a, const Triple&) {
    ForEachBlockPair(a, 16, 8, [&](uint8_t* d, const uint8_t* s) {
        uint32_t alphas[16];
        InterpAlphas(s, alphas);
        // Alphas are cut to nibbles as in Dxt3FromDxt5, but the colour half of the destination
        // block is not touched.
        uint8_t part[8] = {};
        for (uint32_t i = 0; i < 16; ++i)
            part[i / 2] = static_cast<uint8_t>(part[i / 2] | Factor(alphas[i]) << (4 * (i & 1)));
        std::memcpy(d, part, 8);
    });
}

// DXT3 onto DXT3 and DXT5 onto DXT5, alpha only: the source's alpha part.
void CopyAlphaPart(const BltArgs& a, const Triple&) {
    ForEachBlockPair(a, 16, 16, [&](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 8); });
}

// DXT1 onto DXT1, alpha only: the destination's colours with the source's transparency.
void Dxt1AlphaOnly(const BltArgs& a, const Triple&) {
    ForEachBlockPair(a, 8, 8, [&](uint8_t* d, const uint8_t* s) {
        uint32_t sIdx = Load32(s + 4), dIdx = Load32(d + 4);
        // Two four-colour blocks are both opaque, so there is no transparency to carry over and
        // the destination keeps its exact bits.
        if (FourColor(s) && FourColor(d))
            return;
        // Both blocks are already transparent all over. The strict comparison leaves blocks with
        // equal endpoints to the code below.
        if (Color0(s) < Color1(s) && sIdx == 0xFFFFFFFF && Color0(d) < Color1(d) && dIdx == 0xFFFFFFFF)
            return;
        uint32_t c0 = Color0(d), c1 = Color1(d);
        uint32_t idx = 0;
        for (uint32_t i = 0; i < 16; ++i)
            if ((sIdx >> (2 * i) & 3) == 3)
                idx |= 3u << (2 * i);
        // Storing the smaller endpoint first selects the three-colour mode, the one in which index
        // 3 is transparent.
        Store32(d, std::min(c0, c1) | std::max(c0, c1) << 16);
        Store32(d + 4, idx);
    });
}

// ---- Registry -------------------------------------------------------------------------

class CImgBltRoutine final : public CImgBlitter {
public:
    void Blt(void* destBits, const uint32_t* destPalette, const uint8_t* destPaletteMatch, uint32_t destPitch,
             const void* sourceBits, const uint32_t* sourcePalette, uint32_t sourcePitch,
             const Coord2u* dims) const override {
        // Packs the loose arguments once so that routines share one signature. The routine also
        // gets the triple this object was registered under, because one function serves several
        // entries and tells them apart by it.
        BltArgs a = {static_cast<uint8_t*>(destBits), destPalette, destPaletteMatch, destPitch,
                     static_cast<const uint8_t*>(sourceBits), sourcePalette, sourcePitch, *dims};
        m_fn(a, {m_destFormat, m_sourceFormat, m_mode});
    }
    // Set by ImgBltRegisterAll before the object enters the table; calling Blt on an object that
    // was not set up would jump through null.
    RoutineFn m_fn = nullptr;
};

struct Registration {
    uint32_t dest, source, mode;
    RoutineFn fn;
};

constexpr uint32_t ARGB = GR_FORMAT_ARGB8888, XRGB = GR_FORMAT_XRGB8888, C4444 = GR_FORMAT_ARGB4444,
                   C1555 = GR_FORMAT_ARGB1555, RGB888 = GR_FORMAT_RGB888, C565 = GR_FORMAT_RGB565,
                   C555 = GR_FORMAT_RGB555, R32F = GR_FORMAT_R32F, AL88 = GR_FORMAT_AL88, AL44 = GR_FORMAT_AL44,
                   AL8 = GR_FORMAT_AL8, L8 = GR_FORMAT_L8, A8 = GR_FORMAT_A8, P8 = GR_FORMAT_P8,
                   VU88 = GR_FORMAT_VU88, DXT1 = GR_FORMAT_DXT1, DXT2 = GR_FORMAT_DXT2, DXT3 = GR_FORMAT_DXT3,
                   DXT4 = GR_FORMAT_DXT4, DXT5 = GR_FORMAT_DXT5, DXTA = GR_FORMAT_DXTA, DXTL = GR_FORMAT_DXTL,
                   DXTN = GR_FORMAT_DXTN, ABGR = GR_FORMAT_ABGR8888, BGR888 = GR_FORMAT_BGR888,
                   UV88 = GR_FORMAT_UV88;

// Each row is destination, source, mode and routine, and a triple may appear once. A missing pair
// still works if {ARGB, source, 0} and {dest, ARGB, mode} both exist: DXT1 to AL8 has no row, so
// it is decoded to ARGB 8888 and then written as AL8. Rows are needed for speed or to spare a
// block a new encoding.
constexpr Registration REGISTRATIONS[] = {
    // Copies.
    {ARGB, ARGB, 0, Copy}, {XRGB, XRGB, 0, Copy}, {R32F, R32F, 0, Copy},
    {RGB888, RGB888, 0, Copy}, {RGB888, RGB888, 1, Copy},
    {C4444, C4444, 0, Copy}, {C1555, C1555, 0, Copy}, {C565, C565, 0, Copy}, {C565, C565, 1, Copy},
    {C555, C555, 0, Copy}, {C555, C555, 1, Copy}, {AL88, AL88, 0, Copy}, {VU88, VU88, 0, Copy},
    {VU88, VU88, 1, Copy},
    {AL44, AL44, 0, Copy}, {AL8, AL8, 0, Copy}, {L8, L8, 0, Copy}, {L8, L8, 1, Copy}, {A8, A8, 0, Copy},
    {P8, P8, 0, Copy},
    {DXT1, DXT1, 0, Copy}, {DXTA, DXTA, 0, Copy}, {DXTA, DXTA, 1, Copy},
    {DXT2, DXT2, 0, Copy}, {DXT3, DXT3, 0, Copy}, {DXT4, DXT4, 0, Copy}, {DXT5, DXT5, 0, Copy},
    {DXTN, DXTN, 0, Copy}, {DXTL, DXTL, 0, Copy}, {DXTL, DXTL, 1, Copy},
    // Decoders into ARGB 8888.
    {ARGB, C4444, 0, Convert<ARGB, C4444>}, {ARGB, C1555, 0, Convert<ARGB, C1555>}, {ARGB, RGB888, 0, Convert<ARGB, RGB888>}, {ARGB, C565, 0, Convert<ARGB, C565>},
    {ARGB, C555, 0, Convert<ARGB, C555>}, {ARGB, AL88, 0, Convert<ARGB, AL88>}, {ARGB, AL44, 0, Convert<ARGB, AL44>}, {ARGB, AL8, 0, Convert<ARGB, AL8>},
    {ARGB, L8, 0, Convert<ARGB, L8>}, {ARGB, A8, 0, Convert<ARGB, A8>}, {ARGB, R32F, 0, Convert<ARGB, R32F>}, {ARGB, P8, 0, Convert<ARGB, P8>},
    {ARGB, VU88, 0, Convert<ARGB, VU88>}, {ARGB, DXT1, 0, DecodeBlocks}, {ARGB, DXT2, 0, DecodeBlocks},
    {ARGB, DXT3, 0, DecodeBlocks}, {ARGB, DXT4, 0, DecodeBlocks}, {ARGB, DXT5, 0, DecodeBlocks},
    {ARGB, DXTA, 0, DecodeBlocks}, {ARGB, DXTL, 0, DecodeBlocks}, {ARGB, DXTN, 0, DecodeBlocks},
    {ARGB, ABGR, 0, Convert<ARGB, ABGR>}, {ARGB, XRGB, 0, Convert<ARGB, XRGB>},
    // Encoders from ARGB 8888.
    {XRGB, ARGB, 0, Convert<XRGB, ARGB>}, {C4444, ARGB, 0, Convert<C4444, ARGB>}, {C1555, ARGB, 0, Convert<C1555, ARGB>}, {RGB888, ARGB, 0, Convert<RGB888, ARGB>},
    {C565, ARGB, 0, Convert<C565, ARGB>}, {C555, ARGB, 0, Convert<C555, ARGB>}, {AL88, ARGB, 0, Convert<AL88, ARGB>}, {AL44, ARGB, 0, Convert<AL44, ARGB>},
    {ABGR, ARGB, 0, Convert<ABGR, ARGB>}, {BGR888, ARGB, 0, Convert<BGR888, ARGB>}, {AL8, ARGB, 0, Convert<AL8, ARGB>}, {L8, ARGB, 0, Convert<L8, ARGB>},
    {A8, ARGB, 0, Convert<A8, ARGB>}, {P8, ARGB, 0, Convert<P8, ARGB>}, {VU88, ARGB, 0, Convert<VU88, ARGB>},
    {DXT1, ARGB, 0, EncodeBlocks}, {DXT2, ARGB, 0, EncodeBlocks}, {DXT3, ARGB, 0, EncodeBlocks},
    {DXT4, ARGB, 0, EncodeBlocks}, {DXT5, ARGB, 0, EncodeBlocks}, {DXTA, ARGB, 0, EncodeBlocks},
    {DXTL, ARGB, 0, EncodeBlocks}, {DXTN, ARGB, 0, EncodeBlocks},
    // Other direct conversions.
    {RGB888, P8, 0, Convert<RGB888, P8>}, {C4444, A8, 0, Convert<C4444, A8>}, {C565, L8, 0, Convert<C565, L8>},
    {C565, DXT1, 0, DecodeBlocks}, {L8, DXT1, 0, DecodeBlocks}, {A8, DXT1, 0, DecodeBlocks},
    {C1555, DXT1, 0, DecodeBlocks}, {C4444, DXT2, 0, DecodeBlocks}, {C4444, DXT3, 0, DecodeBlocks},
    {C4444, DXT4, 0, DecodeBlocks}, {C4444, DXT5, 0, DecodeBlocks}, {DXT5, DXTA, 0, Dxt5FromDxta},
    {C565, DXTL, 0, DecodeBlocks}, {C4444, DXTA, 0, DecodeBlocks},
    {DXT5, C4444, 0, EncodeBlocks}, {ABGR, P8, 0, Convert<ABGR, P8>}, {ABGR, C4444, 0, Convert<ABGR, C4444>},
    {ABGR, DXT1, 0, DecodeBlocks}, {ABGR, DXT2, 0, DecodeBlocks}, {ABGR, DXT3, 0, DecodeBlocks},
    {ABGR, DXT4, 0, DecodeBlocks}, {ABGR, DXT5, 0, DecodeBlocks}, {ABGR, DXTA, 0, DecodeBlocks},
    {ABGR, DXTL, 0, DecodeBlocks}, {ABGR, DXTN, 0, DecodeBlocks}, {BGR888, DXT1, 0, DecodeBlocks},
    {BGR888, DXT2, 0, DecodeBlocks}, {BGR888, RGB888, 0, Convert<BGR888, RGB888>}, {UV88, VU88, 0, Convert<UV88, VU88>},
    {DXT3, DXT1, 0, Dxt3FromDxt1}, {DXT5, DXT1, 0, Dxt5FromDxt1}, {DXT1, DXT3, 0, Dxt1FromDxt3},
    {DXT3, DXT5, 0, Dxt3FromDxt5}, {DXT1, DXTL, 0, Dxt1FromDxtl},
    // Blending.
    {ARGB, ARGB, 1, BlendPixels<ARGB, ARGB>}, {XRGB, XRGB, 1, BlendPixels<XRGB, XRGB>}, {C4444, C4444, 1, BlendPixels<C4444, C4444>},
    {C1555, C1555, 1, Blend1555}, {AL88, AL88, 1, BlendPixels<AL88, AL88>}, {AL44, AL44, 1, BlendPixels<AL44, AL44>},
    {AL8, AL8, 1, BlendPixels<AL8, AL8>}, {A8, A8, 1, BlendPixels<A8, A8>}, {P8, P8, 1, BlendP8},
    {DXT1, DXT1, 1, BlendDxt1}, {DXT2, DXT2, 1, BlendExplicit}, {DXT3, DXT3, 1, BlendExplicit},
    {DXT4, DXT4, 1, BlendInterp}, {DXT5, DXT5, 1, BlendInterp},
    {XRGB, ARGB, 1, BlendPixels<XRGB, ARGB>}, {C4444, ARGB, 1, BlendPixels<C4444, ARGB>}, {C1555, ARGB, 1, BlendPixels<C1555, ARGB>},
    {RGB888, ARGB, 1, BlendPixels<RGB888, ARGB>}, {C565, ARGB, 1, BlendPixels<C565, ARGB>}, {C555, ARGB, 1, BlendPixels<C555, ARGB>},
    {AL88, ARGB, 1, BlendPixels<AL88, ARGB>}, {AL44, ARGB, 1, BlendPixels<AL44, ARGB>}, {AL8, ARGB, 1, BlendPixels<AL8, ARGB>},
    {L8, ARGB, 1, BlendPixels<L8, ARGB>}, {A8, ARGB, 1, BlendPixels<A8, ARGB>}, {P8, ARGB, 1, BlendPixels<P8, ARGB>},
    {DXT1, ARGB, 1, BlendIntoBlocks}, {DXT2, ARGB, 1, BlendIntoBlocks}, {DXT3, ARGB, 1, BlendIntoBlocks},
    {DXT4, ARGB, 1, BlendIntoBlocks}, {DXT5, ARGB, 1, BlendIntoBlocks}, {DXTA, ARGB, 1, BlendIntoBlocks},
    {DXTL, ARGB, 1, BlendIntoBlocks},
    {DXT3, DXT2, 1, BlendExplicit}, {DXT1, DXT2, 1, BlendExplicit}, {DXT1, DXT3, 1, BlendExplicit},
    {DXT5, C4444, 1, BlendIntoBlocks},
    // Blending keeping the destination alpha.
    {DXT1, DXT1, 3, BlendDxt1}, {DXT2, DXT2, 3, BlendExplicit}, {DXT3, DXT3, 3, BlendExplicit},
    {DXT4, DXT4, 3, BlendInterp}, {DXT5, DXT5, 3, BlendInterp},
    {DXT1, ARGB, 3, BlendIntoBlocks}, {DXT2, ARGB, 3, BlendIntoBlocks}, {DXT3, ARGB, 3, BlendIntoBlocks},
    {DXT4, ARGB, 3, BlendIntoBlocks}, {DXT5, ARGB, 3, BlendIntoBlocks}, {DXTA, ARGB, 3, BlendIntoBlocks},
    {DXTL, ARGB, 3, BlendIntoBlocks},
    {DXT3, DXT2, 3, BlendExplicit}, {DXT1, DXT5, 3, BlendDxt5IntoDxt1},
    // Blending keeping the destination colour.
    {DXT5, DXT5, 5, BlendInterp},
    // Alpha only.
    {DXT3, ARGB, 4, EncodeBlocks}, {DXT5, ARGB, 4, EncodeBlocks}, {DXT1, ARGB, 4, Dxt1Preserve},
    {DXT3, DXTA, 4, Dxt3FromDxtaAlpha}, {DXT5, DXTA, 4, Dxt5FromDxta}, {DXT1, DXT1, 4, Dxt1AlphaOnly},
    {DXT3, DXT3, 4, CopyAlphaPart}, {DXT5, DXT5, 4, CopyAlphaPart},
    // Colour only.
    {DXT1, ARGB, 2, Dxt1Preserve},
};
constexpr uint32_t REGISTRATION_COUNT = sizeof(REGISTRATIONS) / sizeof(REGISTRATIONS[0]);
// Has to be changed with the table, so a row cannot be lost or added unnoticed. s_routines takes
// its size from the same count.
static_assert(REGISTRATION_COUNT == 171);

struct BltRegistry {
    // Indexed by destination, then source, then mode. Null means there is no direct routine, which
    // sends FindPasses on to the two-step route.
    const CImgBlitter* byTriple[GR_FORMATS][GR_FORMATS][IMG_BLT_MODES] = {};
};

BltRegistry s_registry;
// The registry points into this array, one object per row, so both last as long as the program.
CImgBltRoutine s_routines[REGISTRATION_COUNT];

const BltRegistry& Registry() {
    // The local static makes the filling run once, even if several threads look up a blitter first
    // at the same moment.
    static const bool s_filled = [] {
        ImgBltRegisterAll();
        return true;
    }();
    (void)s_filled;
    return s_registry;
}

// ---- Driver helpers -------------------------------------------------------------------

struct BlockGeometry {
    // The masks and shifts stand for a division by the block size, which works because block
    // dimensions are powers of two. Pixel formats have 1 x 1 blocks and so masks and shifts of 0.
    uint32_t maskX, maskY, shiftX, shiftY, bytesPerBlock;
};

BlockGeometry GeometryOf(uint32_t format) {
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    BlockGeometry g;
    g.maskX = block.x - 1;
    g.maskY = block.y - 1;
    g.shiftX = MathHighBitPos(block.x);
    g.shiftY = MathHighBitPos(block.y);
    // Bits per pixel times pixels per block, in bytes: DXT1 has 4 bits and 4 x 4 pixels, so 4 << 4
    // = 64 bits, or 8 bytes.
    g.bytesPerBlock = ImgFmtGetBitCount(format) << (g.shiftX + g.shiftY) >> 3;
    return g;
}

inline uint32_t HalfDim(uint32_t v, uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the test. Sizes stop at 1: a width
    // of 5 gives 2 at level 1 and 1 from level 2 on.
    v = level < 32 ? v >> level : 0;
    return v ? v : 1;
}

// One call of the chosen blitter(s) on one region.
struct Passes {
    // With two null, one goes straight from source to destination. Otherwise one writes ARGB 8888
    // into buffer and two reads it from there; the buffer belongs to the caller.
    const CImgBlitter* one;
    const CImgBlitter* two;
    uint32_t* buffer;
};

void RunPasses(const Passes& p, void* dest, const uint32_t* destPalette, const uint8_t* match, uint32_t destPitch,
               const void* source, const uint32_t* sourcePalette, uint32_t sourcePitch, const Coord2u& dims) {
    if (!p.two) {
        p.one->Blt(dest, destPalette, match, destPitch, source, sourcePalette, sourcePitch, &dims);
        return;
    }
    // The middle image is packed at 4 bytes a pixel for the current dims, so one buffer serves
    // smaller levels as well. The source palette belongs to the first pass; the destination
    // palette and its inverse belong to the second.
    p.one->Blt(p.buffer, nullptr, nullptr, dims.x * 4, source, sourcePalette, sourcePitch, &dims);
    p.two->Blt(dest, destPalette, match, destPitch, p.buffer, nullptr, dims.x * 4, &dims);
}

// A palette counts only for a paletted format, which must have one.
inline void CheckPalettes(uint32_t destFormat, const uint32_t** destPalette, uint32_t sourceFormat,
                          const uint32_t** sourcePalette) {
    // Clearing the palette of an unpaletted format matters later: callers compare the two pointers
    // to learn whether the palettes are the same, and build an inverse palette whenever the
    // destination one is not null.
    if (ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)
        ASSERTMSG(*destPalette, "destPalette");
    else
        *destPalette = nullptr;
    if (ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)
        ASSERTMSG(*sourcePalette, "sourcePalette");
    else
        *sourcePalette = nullptr;
}

// The given pitches, or packed ones computed into buffer.
inline const uint32_t* PitchesFor(const uint32_t* pitches, uint32_t format, uint32_t width, uint32_t levels,
                                  uint32_t* buffer) {
    // The result may point into buffer, so the caller's array has to live as long as the pitches
    // are used.
    if (pitches)
        return pitches;
    ImgBltCalcPitches(format, width, levels, buffer);
    return buffer;
}

}  // namespace

void ImgBltRegister(CImgBlitter* blitter, uint32_t destFormat, uint32_t sourceFormat, uint32_t mode) {
    ASSERT(destFormat < GR_FORMATS && sourceFormat < GR_FORMATS && mode < IMG_BLT_MODES);
    // A taken slot is an error, not a replacement, so two table rows for one triple are caught
    // here.
    ASSERT(!s_registry.byTriple[destFormat][sourceFormat][mode]);
    // The triple is stored in the blitter itself, so one object can stand for one entry only. The
    // registry keeps the bare pointer and does not own it.
    blitter->m_destFormat = destFormat;
    blitter->m_sourceFormat = sourceFormat;
    blitter->m_mode = mode;
    s_registry.byTriple[destFormat][sourceFormat][mode] = blitter;
}

void ImgBltRegisterAll() {
    // Starting from an empty table lets this run again without tripping the check for taken slots.
    // It also drops blitters added earlier by ImgBltRegister, so additions belong after the table
    // has been filled.
    s_registry = {};
    for (uint32_t i = 0; i < REGISTRATION_COUNT; ++i) {
        const Registration& r = REGISTRATIONS[i];
        // The function is set before the object goes into the table.
        s_routines[i].m_fn = r.fn;
        ImgBltRegister(&s_routines[i], r.dest, r.source, r.mode);
    }
}

const CImgBlitter* ImgBltFind(const ImgBltIdentity& identity) {
    // Values out of range give null like an unknown pair, so callers can ask without checking
    // first.
    if (identity.destFormat >= GR_FORMATS || identity.sourceFormat >= GR_FORMATS || identity.mode >= IMG_BLT_MODES)
        return nullptr;
    return Registry().byTriple[identity.destFormat][identity.sourceFormat][identity.mode];
}

namespace {
// True for a direct blitter (passTwo null).
bool FindPasses(uint32_t destFormat, uint32_t sourceFormat, uint32_t mode, bool samePalette,
                const CImgBlitter** passOne, const CImgBlitter** passTwo) {
    // With equal formats but different palettes, a direct copy would carry over indices that mean
    // other colours, so the pair goes through ARGB 8888. Blends may still be direct because
    // BlendP8 reads both palettes.
    if (destFormat != sourceFormat || samePalette || (mode & GR_BLT_BLEND)) {
        if (const CImgBlitter* direct = ImgBltFind({destFormat, sourceFormat, mode})) {
            *passOne = direct;
            *passTwo = nullptr;
            return true;
        }
    }
    *passOne = ImgBltFind({GR_FORMAT_ARGB8888, sourceFormat, 0});
    *passTwo = ImgBltFind({destFormat, GR_FORMAT_ARGB8888, mode});
    // Either pass may be null here and the callers decide what that means. The first pass is a
    // plain conversion and the mode acts in the second: DXT1 blended onto ARGB 8888 is decoded,
    // then blended as ARGB onto ARGB.
    return false;
}
}  // namespace

void ImgBltChoose(uint32_t destFormat, uint32_t sourceFormat, uint32_t mode, bool samePalette,
                  const CImgBlitter** passOne, const CImgBlitter** passTwo) {
    if (FindPasses(destFormat, sourceFormat, mode, samePalette, passOne, passTwo))
        return;
    // A missing route is a caller's error here; ImgBltHasPath answers the same question without
    // asserting.
    ASSERTMSG(*passOne, "*passOne");
    ASSERTMSG(*passTwo, "*passTwo");
}

bool ImgBltHasPath(uint32_t destFormat, uint32_t sourceFormat, uint32_t mode, bool samePalette) {
    const CImgBlitter *one = nullptr, *two = nullptr;
    // A direct routine is enough by itself; the route through ARGB 8888 needs both halves.
    return FindPasses(destFormat, sourceFormat, mode, samePalette, &one, &two) || (one && two);
}

void ImgBltCalcPitches(uint32_t format, uint32_t width, uint32_t levels, uint32_t* pitches) {
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    uint32_t multiple = block.x;
    ASSERT(multiple);
    // The rounding below masks with multiple - 1, which is right for powers of two only.
    ASSERT(MathIsPow2(multiple));
    uint32_t bits = ImgFmtGetBitCount(format);
    for (uint32_t level = 0; level < levels; ++level) {
        // Gives the bytes of one row of blocks. For DXT1 at width 10: rounded up to 12, times 4
        // rows, times 4 bits, over 8 is 24, three blocks of 8 bytes.
        pitches[level] = ((width + multiple - 1) & ~(multiple - 1)) * block.y * bits / 8;
        // The unrounded width is halved, and it stops at 1 so that the smallest levels still get
        // one block.
        width = std::max(1u, width / 2);
    }
}

void ImgBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat, const uint32_t* destPitches,
            const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
            const uint32_t* sourcePitches, const Coord2u& dims, uint32_t levels, uint32_t bltFlags,
            uint32_t* passes) {
    // Has to come before ImgBltChoose, which is told whether the two palette pointers are equal;
    // both are null for unpaletted formats and so count as the same.
    CheckPalettes(destFormat, &destPalette, sourceFormat, &sourcePalette);
    ASSERT(levels < MAX_LEVEL_COUNT);

    uint32_t destPitchBuf[MAX_LEVEL_COUNT], sourcePitchBuf[MAX_LEVEL_COUNT];
    destPitches = PitchesFor(destPitches, destFormat, dims.x, levels, destPitchBuf);
    sourcePitches = PitchesFor(sourcePitches, sourceFormat, dims.x, levels, sourcePitchBuf);

    Passes p = {};
    ImgBltChoose(destFormat, sourceFormat, bltFlags, sourcePalette == destPalette, &p.one, &p.two);
    std::unique_ptr<uint32_t[]> buffer;
    // Sized for level 0 and reused for the smaller levels. A direct blit needs no middle image and
    // allocates nothing.
    if (p.two && dims.x && dims.y) {
        buffer.reset(new uint32_t[static_cast<size_t>(dims.x) * dims.y]);
        p.buffer = buffer.get();
    }
    // Built once for all levels, as it depends on the palette alone, and released after the loop.
    uint8_t* match = destPalette ? ImgPalBuildInverse(destPalette) : nullptr;

    for (uint32_t level = 0; level < levels; ++level) {
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        // Levels are halved from the full size and not below 1, so a 16 x 4 image has levels of 8
        // x 2, 4 x 1 and 2 x 1.
        Coord2u levelDims = {HalfDim(dims.x, level), HalfDim(dims.y, level)};
        RunPasses(p, destBits[level], destPalette, match, destPitches[level], sourceBits[level], sourcePalette,
                  sourcePitches[level], levelDims);
    }

    if (match)
        ImgPalFreeInverse(match);
    // passes may be null; it receives 2 when the image went through ARGB 8888 and 1 when it went
    // direct.
    if (passes)
        *passes = p.two ? 2 : 1;
}

namespace {

// Regenerates a region of level L (in destination blocks) from level L-1 with the
// destination's mip filter.
void ImgBltRegenerateRect(void* const* destBits, uint32_t destFormat, const Coord2u& destDims,
                          const uint32_t* destPitches, const BlockGeometry& g, uint32_t level, const Rect2u& rect) {
    // Level 0 has no finer level to be made from, and the rectangle must not be empty.
    ASSERT(level);
    ASSERT(MathIsPow2(destDims.x) && MathIsPow2(destDims.y));
    ASSERT(rect.x1 > rect.x0);
    ASSERT(rect.y1 > rect.y0);
    uint8_t* dest = static_cast<uint8_t*>(destBits[level]) + static_cast<size_t>(rect.x0) * g.bytesPerBlock +
                    static_cast<size_t>(rect.y0) * destPitches[level];
    // One block here covers two by two blocks of the finer level, so both offsets are doubled:
    // block 3 is made from blocks 6 and 7.
    uint8_t* source = static_cast<uint8_t*>(destBits[level - 1]) +
                      2 * (static_cast<size_t>(rect.x0) * g.bytesPerBlock + static_cast<size_t>(rect.y0) * destPitches[level - 1]);
    // The size is in pixels of the finer level and is held to that level's real size. For a
    // 4-pixel-wide DXT1 image at level 1, one block asks for 8 pixels but level 0 has 4.
    Coord2u size = {std::min(2 * ((rect.x1 - rect.x0) << g.shiftX), HalfDim(destDims.x, level - 1)),
                    std::min(2 * ((rect.y1 - rect.y0) << g.shiftY), HalfDim(destDims.y, level - 1))};
    // Handed over as a two-level chain, finer level first, so the generator fills just this
    // region.
    void* levelsPair[2] = {source, dest};
    uint32_t pitches[2] = {destPitches[level - 1], destPitches[level]};
    ImgMipGenerate(levelsPair, destFormat, size, pitches, 1, 2);
}

inline uint32_t CeilDiv(uint64_t v, uint64_t d) {
    // Takes 64-bit values because a block size shifted by the level, added to a position, can pass
    // 32 bits.
    return static_cast<uint32_t>((v + d - 1) / d);
}

}  // namespace

void ImgBltRect(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat, const Coord2u& destPos,
                const Coord2u& destDims, const uint32_t* destPitches, const void* const* sourceBits,
                const uint32_t* sourcePalette, uint32_t sourceFormat, const Rect2u& sourceRect,
                const Coord2u& sourceDims, const uint32_t* sourcePitches, uint32_t levels, uint32_t bltFlags,
                uint32_t* passes) {
    CheckPalettes(destFormat, &destPalette, sourceFormat, &sourcePalette);
    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(MathIsPow2(sourceDims.x));
    ASSERT(MathIsPow2(sourceDims.y));
    // Together with the sourceRect order checks below, this keeps the clipping subtractions from
    // wrapping around.
    ASSERT(destPos.x <= destDims.x);
    ASSERT(destPos.y <= destDims.y);
    ASSERT(sourceRect.x0 <= sourceDims.x);
    ASSERT(sourceRect.y0 <= sourceDims.y);
    ASSERT(sourceRect.x1 >= sourceRect.x0);
    ASSERT(sourceRect.y1 >= sourceRect.y0);
    // Keeping both colour and alpha would leave nothing to write, and a part can be kept only if
    // the destination format has it.
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA));

    const BlockGeometry dg = GeometryOf(destFormat), sg = GeometryOf(sourceFormat);
    const uint32_t destBlockMaskX = dg.maskX, destBlockMaskY = dg.maskY;
    const uint32_t sourceBlockMaskX = sg.maskX, sourceBlockMaskY = sg.maskY;
    ASSERT(!(destDims.x & destBlockMaskX));
    ASSERT(!(destDims.y & destBlockMaskY));
    ASSERT(!(sourceDims.x & sourceBlockMaskX));
    ASSERT(!(sourceDims.y & sourceBlockMaskY));

    // The rectangle is cut at the right and bottom edges of the destination: 64 pixels placed at
    // 224 in a 256-wide image become 32.
    uint32_t width = std::min(sourceRect.x1 - sourceRect.x0, destDims.x - destPos.x);
    uint32_t height = std::min(sourceRect.y1 - sourceRect.y0, destDims.y - destPos.y);
    const Rect2u destRect = {destPos.x, destPos.y, destPos.x + width, destPos.y + height};

    ASSERT(levels);
    // Corners must fall on block bounds at level 0, so a blit there never has to split a block.
    // The destination is checked after clipping, the source as it was given.
    ASSERT(!(destRect.x0 & destBlockMaskX));
    ASSERT(!(destRect.y0 & destBlockMaskY));
    ASSERT(!(destRect.x1 & destBlockMaskX));
    ASSERT(!(destRect.y1 & destBlockMaskY));
    ASSERT(!(sourceRect.x0 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y0 & sourceBlockMaskY));
    ASSERT(!(sourceRect.x1 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y1 & sourceBlockMaskY));

    Passes p = {};
    ImgBltChoose(destFormat, sourceFormat, bltFlags, sourcePalette == destPalette, &p.one, &p.two);
    std::unique_ptr<uint32_t[]> buffer;
    // Sized for the level 0 region; regions at later levels are rounded inwards and shrink, so
    // they fit too.
    if (p.two && width && height) {
        buffer.reset(new uint32_t[static_cast<size_t>(width) * height]);
        p.buffer = buffer.get();
    }

    ASSERT(levels < MAX_LEVEL_COUNT);
    uint32_t destPitchBuf[MAX_LEVEL_COUNT], sourcePitchBuf[MAX_LEVEL_COUNT];
    // Pitches come from the full image widths and not from the rectangle, since rows are stepped
    // over in the whole image.
    destPitches = PitchesFor(destPitches, destFormat, destDims.x, levels, destPitchBuf);
    sourcePitches = PitchesFor(sourcePitches, sourceFormat, sourceDims.x, levels, sourcePitchBuf);
    uint8_t* match = destPalette ? ImgPalBuildInverse(destPalette) : nullptr;

    // Positions are kept exactly in level-0 pixels: at level L a start lies at
    // pos / (blockW << L) blocks of its own format, whole blocks plus a fraction.
    const uint32_t dbw = 1u << dg.shiftX, dbh = 1u << dg.shiftY, sbw = 1u << sg.shiftX, sbh = 1u << sg.shiftY;
    // The finer of the two block sizes is the smallest step both formats could share; the
    // alignment test at the end of the loop uses it.
    const uint32_t fineW = std::min(dbw, sbw), fineH = std::min(dbh, sbh);

    // The destination's covering region at level L, in its blocks.
    auto covering = [&](uint32_t level) {
        // One destination block at this level, measured in level-0 pixels: a 4-pixel block at
        // level 2 spans 16. Starts round down and ends round up, so x from 8 to 24 covers blocks 0
        // and 1.
        uint64_t uw = static_cast<uint64_t>(dbw) << level, uh = static_cast<uint64_t>(dbh) << level;
        return Rect2u{static_cast<uint32_t>(destRect.x0 / uw), static_cast<uint32_t>(destRect.y0 / uh),
                      CeilDiv(destRect.x1, uw), CeilDiv(destRect.y1, uh)};
    };
    auto regenerateWhole = [&](uint32_t from) {
        // Goes from finer to coarser because each level is made from the one just before it.
        for (uint32_t level = from; level < levels; ++level)
            ImgBltRegenerateRect(destBits, destFormat, destDims, destPitches, dg, level, covering(level));
    };

    uint32_t level = 0;
    bool regenerate = false;
    // Each turn copies the whole blocks of one level and rebuilds its rim, then decides whether
    // the next level can be copied as well. Breaking with regenerate set leaves level at the first
    // one still to be made.
    for (;;) {
        const uint64_t dux = static_cast<uint64_t>(dbw) << level, duy = static_cast<uint64_t>(dbh) << level;
        const uint64_t sux = static_cast<uint64_t>(sbw) << level, suy = static_cast<uint64_t>(sbh) << level;
        const Rect2u cover = covering(level);
        // Ends round down here, unlike in covering, because a partly covered block must not be
        // overwritten by a copy.
        const uint32_t x1Floor = static_cast<uint32_t>(destRect.x1 / dux), y1Floor = static_cast<uint32_t>(destRect.y1 / duy);

        // Copy starts: each start rounded up to a whole block of its format; the finer side
        // then follows the coarser side's rounding so both start at the same image position.
        auto alignStart = [](uint64_t destPos0, uint64_t sourcePos0, uint64_t du, uint64_t su, uint32_t* destStart,
                             uint32_t* sourceStart) {
            if (du >= su) {
                *destStart = CeilDiv(destPos0, du);
                uint64_t rounding = *destStart * du - destPos0;
                *sourceStart = static_cast<uint32_t>((sourcePos0 + rounding) / su);
            } else {
                *sourceStart = CeilDiv(sourcePos0, su);
                uint64_t rounding = *sourceStart * su - sourcePos0;
                *destStart = static_cast<uint32_t>((destPos0 + rounding) / du);
            }
        };
        // Example at level 1 with DXT1 from ARGB 8888, so units of 8 and 2: destination 12 rounds
        // up to block 2, at 16, which is 4 further on. Source 4 moves by the same 4 to 8, which is
        // pixel 4 of its level.
        uint32_t dStartX, dStartY, sStartX, sStartY;
        alignStart(destRect.x0, sourceRect.x0, dux, sux, &dStartX, &sStartX);
        alignStart(destRect.y0, sourceRect.y0, duy, suy, &dStartY, &sStartY);

        // No whole block is left once the start is rounded up. At level 0 starts and ends are
        // exact, so only an empty rectangle would get here, and the assert rules that out.
        if (dStartX >= x1Floor || dStartY >= y1Floor) {
            ASSERT(level);
            regenerate = true;
            break;
        }
        uint8_t* dest = static_cast<uint8_t*>(destBits[level]) + static_cast<size_t>(dStartX) * dg.bytesPerBlock +
                        static_cast<size_t>(dStartY) * destPitches[level];
        const uint8_t* source = static_cast<const uint8_t*>(sourceBits[level]) +
                                static_cast<size_t>(sStartX) * sg.bytesPerBlock +
                                static_cast<size_t>(sStartY) * sourcePitches[level];
        // Block counts turned back into pixels of this level, the unit the blitters expect.
        Coord2u regionDims = {(x1Floor - dStartX) * dbw, (y1Floor - dStartY) * dbh};
        RunPasses(p, dest, destPalette, match, destPitches[level], source, sourcePalette, sourcePitches[level],
                  regionDims);

        // Level 0 needs no rim because its corners lie on block bounds.
        if (level) {
            // Top and bottom strips run the full width and the side strips fill the rows between,
            // so no block is made twice. With x from 4 to 24 at level 1 and units of 8, block 0 is
            // the left strip, blocks 1 and 2 are copied, and the right strip is empty.
            const Rect2u strips[4] = {{cover.x0, cover.y0, cover.x1, dStartY},
                                      {cover.x0, y1Floor, cover.x1, cover.y1},
                                      {cover.x0, dStartY, dStartX, y1Floor},
                                      {x1Floor, dStartY, cover.x1, y1Floor}};
            // Rebuilt from the finer level, which is complete by now; it blends the new pixels
            // with the neighbours that share the block.
            for (const Rect2u& strip : strips)
                if (strip.x1 > strip.x0 && strip.y1 > strip.y0)
                    ImgBltRegenerateRect(destBits, destFormat, destDims, destPitches, dg, level, strip);
        }

        if (level + 1 >= levels)
            break;
        // Raised before the tests, so that a break hands regenerateWhole the first level that was
        // not copied.
        ++level;
        // Copy the next level too only where whole blocks remain and both starts sit at the
        // same offset within a pixel and within the finer block.
        const uint64_t nx = static_cast<uint64_t>(dbw) << level, ny = static_cast<uint64_t>(dbh) << level;
        // Both ends round down, so this is a first sieve: x from 4 to 12 in units of 8 gives 0 < 1
        // and passes, then the start rounds up to 1 and the check near the top of the loop ends
        // the copying.
        bool blocksLeft = destRect.x0 / nx < destRect.x1 / nx && destRect.y0 / ny < destRect.y1 / ny;
        uint64_t fx = static_cast<uint64_t>(fineW) << level, fy = static_cast<uint64_t>(fineH) << level;
        // For ARGB 8888 at destination 5 and source 3, level 1 compares 1 with 1 and goes on,
        // while level 2 compares 1 with 3. From there the source's pixels no longer match the
        // destination's grid, so the levels are made from the destination itself.
        bool aligned = destRect.x0 % fx == sourceRect.x0 % fx && destRect.y0 % fy == sourceRect.y0 % fy;
        if (!blocksLeft || !aligned) {
            regenerate = true;
            break;
        }
    }
    // Skipped when the loop ended because all levels were copied.
    if (regenerate)
        regenerateWhole(level);

    if (match)
        ImgPalFreeInverse(match);
    // Tells how the pixels were transferred; regenerated levels do not change the count.
    if (passes)
        *passes = p.two ? 2 : 1;
}
