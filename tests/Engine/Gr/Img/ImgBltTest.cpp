// The blit driver and its registered blitters: the registry over every (destination,
// source, mode) triple, the two-pass path, rectangle copies with level regeneration, and
// literal pixels and blocks for the converters, blends, decoders and block writers.
#include "Engine/Gr/Img/ImgBlt.h"

#include "Base/Rtl/Cpu.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Support/Fatal.h"

#include <cstring>
#include <set>
#include <vector>

namespace ImgBltTest_cpp {

namespace {

// The channels are not masked, so each argument must lie in 0 to 255; a larger one would spill
// into the channel above it. Argb(255, 128, 255, 0) gives 0xFF80FF00.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// One level of dims through ImgBlt; returns the destination bytes.
std::vector<uint8_t> Blt1(uint32_t destFormat, uint32_t sourceFormat, const std::vector<uint8_t>& source,
                          std::vector<uint8_t> dest, Coord2u dims, uint32_t mode = 0,
                          const uint32_t* destPalette = nullptr, const uint32_t* sourcePalette = nullptr,
                          uint32_t* passes = nullptr) {
    // dest was taken by value, so the blit writes into this function's own copy and the caller's
    // vector stays as it was. That lets a test compare the result with the old contents, and lets
    // blending modes read real destination pixels. The null pitches mean tightly packed rows, so
    // the vectors need just the bytes of the level itself.
    void* d[1] = {dest.data()};
    const void* s[1] = {source.data()};
    ImgBlt(d, destPalette, destFormat, nullptr, s, sourcePalette, sourceFormat, nullptr, dims, 1, mode, passes);
    return dest;
}

// Writes each word low byte first: 0x80112233 becomes 33 22 11 80. The order is fixed by the
// shifts, so expected byte lists do not depend on how the host stores integers.
std::vector<uint8_t> Bytes32(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}
// Like Bytes32 but with two bytes a value; bits above the low 16 are dropped without notice.
std::vector<uint8_t> Bytes16(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}
// The index counts 32-bit words, not bytes. The copy takes the host's byte order, so it undoes
// Bytes32 on a little-endian machine; memcpy also avoids an unaligned or aliasing read through a
// cast pointer.
uint32_t Word(const std::vector<uint8_t>& b, size_t i) {
    uint32_t w;
    std::memcpy(&w, b.data() + 4 * i, 4);
    return w;
}
// The index counts 16-bit values. The shift binds tighter than the or, so the second byte becomes
// the high one: bytes 00 F8 read as 0xF800.
uint32_t Half(const std::vector<uint8_t>& b, size_t i) {
    return static_cast<uint32_t>(b[2 * i] | b[2 * i + 1] << 8);
}

// A colour part: endpoints and the index word.
std::vector<uint8_t> ColorPart(uint32_t c0, uint32_t c1, uint32_t indices) {
    // The first endpoint lands in bytes 0-1 and the second in bytes 2-3. Each pixel has two index
    // bits, with pixel 0 in the lowest: 0xE4 is 11 10 01 00, so the first four pixels take entries
    // 0, 1, 2 and 3. In DXT1 the order of the endpoints matters too: c0 > c1 selects four colours,
    // otherwise three colours and a transparent entry 3.
    return Bytes32({c0 | c1 << 16, indices});
}
// Used to put an 8-byte alpha part in front of an 8-byte colour part, which is the order in a
// 16-byte block; swapping the arguments would give a block of the right size with the wrong
// meaning.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// An interpolated alpha part of alpha0, alpha1 and one index for every pixel.
std::vector<uint8_t> InterpPart(uint32_t a0, uint32_t a1, uint32_t index) {
    // Sixteen 3-bit indices fill 48 bits, so they need a 64-bit accumulator and then six bytes.
    // The index must be 0 to 7, or it would run into its neighbours. Index 1 gives 0x249249249249,
    // stored as 49 92 24 49 92 24.
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= static_cast<uint64_t>(index) << (3 * i);
    // The endpoints come first and their order is kept, because it selects how the other indices
    // are read. Index 0 is alpha0 and index 1 is alpha1 in either order, so tests that use just
    // these two need not care which endpoint is larger.
    std::vector<uint8_t> out = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
    for (int i = 0; i < 6; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return out;
}

// The 16 ARGB 8888 pixels of one block as the blitters read it.
std::vector<uint32_t> Decode(uint32_t format, const std::vector<uint8_t>& block) {
    // Goes through the blit itself in mode 0, so every test that uses this helper also relies on
    // the decoder of the format. Exactly one block is expected: 16 pixels of 4 bytes make the
    // 64-byte buffer, and pixel (x, y) ends up at index 4 * y + x.
    std::vector<uint8_t> out = Blt1(GR_FORMAT_ARGB8888, format, block, std::vector<uint8_t>(64), {4, 4});
    std::vector<uint32_t> px(16);
    std::memcpy(px.data(), out.data(), 64);
    return px;
}

// The first three are the formats that have no mode 0 blitter into ARGB 8888, so they cannot be
// the source of a two-pass conversion.
constexpr uint32_t INTZ = GR_FORMAT_INTZ, BGR = GR_FORMAT_BGR888, UV = GR_FORMAT_UV88, ARGB = GR_FORMAT_ARGB8888;

}  // namespace

// ---- Registry -------------------------------------------------------------------------

TEST(ImgBltRegistry, EveryTripleIsDirectTwoPassOrWithoutPath) {
    // The second pass (destination <- ARGB 8888) by mode, as the registrations promise.
    const std::set<uint32_t> blendTargets = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21};
    // The expected table for the second pass, kept by hand apart from the registry so that the two
    // check each other. A new or removed blitter from ARGB 8888 must be entered here as well. Mode
    // bits combine: 1 blends, 2 keeps the destination's alpha and 4 keeps its colour, so 3 is a
    // blend that keeps alpha. No destination takes ARGB 8888 in mode 5.
    auto secondPass = [&](uint32_t d, uint32_t m) {
        switch (m) {
        case 0: return d != GR_FORMAT_R32F && d != INTZ && d != UV;
        case 1: return blendTargets.count(d) > 0;
        case 2: return d == GR_FORMAT_DXT1;
        case 3: return d >= GR_FORMAT_DXT1 && d <= GR_FORMAT_DXTL && d != GR_FORMAT_DXTN;
        case 4: return d == GR_FORMAT_DXT1 || d == GR_FORMAT_DXT3 || d == GR_FORMAT_DXT5;
        default: return false;
        }
    };
    // Counts the filled slots of the whole table. The per-entry checks below pass for any
    // well-formed entry, so this total is what notices an extra or lost blitter between two
    // formats of which neither is ARGB 8888.
    uint32_t direct = 0;
    for (uint32_t d = 0; d < GR_FORMATS; ++d)
        for (uint32_t s = 0; s < GR_FORMATS; ++s)
            for (uint32_t m = 0; m < IMG_BLT_MODES; ++m) {
                // An empty slot is a normal answer here, not an error. A filled one must carry the
                // very key it was found under, or the lookup has mixed up two triples.
                const CImgBlitter* b = ImgBltFind({d, s, m});
                if (b) {
                    ++direct;
                    EXPECT_EQ(b->m_destFormat, d);
                    EXPECT_EQ(b->m_sourceFormat, s);
                    EXPECT_EQ(b->m_mode, m);
                    EXPECT_NE(d, INTZ);
                    EXPECT_NE(s, INTZ);
                }
                // This is the first pass of the two-pass path. It does not depend on d or m and is
                // simply repeated by the loops; the line after it checks the second pass and does
                // not depend on s.
                EXPECT_EQ(ImgBltFind({ARGB, s, 0}) != nullptr, s != INTZ && s != BGR && s != UV) << s;
                EXPECT_EQ(ImgBltFind({d, ARGB, m}) != nullptr, secondPass(d, m)) << d << " " << m;
            }
    // The exact number of registered blitters; adding or removing one on purpose means changing
    // this figure.
    EXPECT_EQ(direct, 171u);
    // Sample triples without any path and with only one.
    auto hasPath = [](uint32_t d, uint32_t s, uint32_t m) { return ImgBltHasPath(d, s, m, true); };
    // Mode 5 has no second pass for any destination, so only a direct blitter can serve it. DXT5
    // onto itself has one and DXT3 onto itself has none.
    EXPECT_TRUE(hasPath(GR_FORMAT_DXT5, GR_FORMAT_DXT5, 5));
    EXPECT_FALSE(hasPath(GR_FORMAT_DXT3, GR_FORMAT_DXT3, 5));
    EXPECT_FALSE(hasPath(INTZ, ARGB, 0));
    EXPECT_FALSE(hasPath(UV, ARGB, 0));
    // The reverse case of the lines around it: UV 88 cannot be reached from ARGB 8888, yet a
    // direct blitter from VU 88 gives it a path.
    EXPECT_TRUE(hasPath(UV, GR_FORMAT_VU88, 0));
    EXPECT_FALSE(hasPath(ARGB, UV, 0));
    EXPECT_FALSE(hasPath(ARGB, ARGB, 4));  // alpha only into ARGB 8888
    EXPECT_TRUE(hasPath(GR_FORMAT_DXT5, ARGB, 4));
    // The last argument tells whether both sides share one palette. When they do not, index
    // copying is no path, but P 8 to ARGB 8888 and back to P 8 still is.
    EXPECT_TRUE(ImgBltHasPath(GR_FORMAT_P8, GR_FORMAT_P8, 0, false));  // expanded and matched back
    // Running the registration again gives the same registry.
    const CImgBlitter* before = ImgBltFind({GR_FORMAT_DXT1, ARGB, 2});
    // The comparison after this call is of pointers, so the entry must still be the same object
    // and not merely one with an equal key; pointers handed out earlier stay usable.
    ImgBltRegisterAll();
    EXPECT_EQ(ImgBltFind({GR_FORMAT_DXT1, ARGB, 2}), before);
}

// ImgBltChoose reports a direct conversion as a first blitter with a null second one, and a
// two-pass conversion as both set. Callers can therefore tell the cases apart by the second
// pointer alone.
TEST(ImgBltRegistry, ChooseDirectOrThroughArgb) {
    const CImgBlitter *one, *two;
    ImgBltChoose(GR_FORMAT_DXT5, ARGB, 0, true, &one, &two);
    EXPECT_TRUE(one && !two);
    ImgBltChoose(GR_FORMAT_DXT1, GR_FORMAT_DXTA, 0, true, &one, &two);
    EXPECT_EQ(one, ImgBltFind({ARGB, GR_FORMAT_DXTA, 0}));
    EXPECT_EQ(two, ImgBltFind({GR_FORMAT_DXT1, ARGB, 0}));
    ImgBltChoose(GR_FORMAT_P8, GR_FORMAT_P8, 0, true, &one, &two);
    EXPECT_TRUE(one && !two);
    ImgBltChoose(GR_FORMAT_P8, GR_FORMAT_P8, 0, false, &one, &two);
    EXPECT_TRUE(one && two);
    // Equal formats do not imply a direct copy: ABGR 8888 onto itself has no blitter of its own,
    // so it goes to ARGB 8888 and back even with the palettes reported as equal.
    ImgBltChoose(GR_FORMAT_ABGR8888, GR_FORMAT_ABGR8888, 0, true, &one, &two);
    EXPECT_TRUE(one && two);
    // The failing assertion names the missing half. INTZ lacks a way in from ARGB 8888, UV 88
    // lacks a way out to it, and DXT3 in mode 5 can be decoded but has no second pass for that
    // mode.
    EXPECT_FATAL(ImgBltChoose(INTZ, ARGB, 0, true, &one, &two), "*passTwo");
    EXPECT_FATAL(ImgBltChoose(ARGB, UV, 0, true, &one, &two), "*passOne");
    EXPECT_FATAL(ImgBltChoose(GR_FORMAT_DXT3, GR_FORMAT_DXT3, 5, true, &one, &two), "*passTwo");
}

TEST(ImgBlt, PassesLevelsAndPalettes) {
    uint32_t passes = 0;
    // DXT1 from DXTA has no direct blitter, so this small block is enough to see a count of 2.
    Blt1(GR_FORMAT_DXT1, GR_FORMAT_DXTA, InterpPart(255, 0, 0), std::vector<uint8_t>(8), {4, 4}, 0, nullptr,
         nullptr, &passes);
    EXPECT_EQ(passes, 2u);
    // P 8 onto P 8: the same palette copies indices, another matches colours.
    uint32_t palA[256] = {}, palB[256] = {};
    palA[1] = 0xFFFF0000;
    palB[5] = 0xFFFF0000;
    // Filling the rest with blue leaves entry 5 as the one red in palB, and entries 0 to 4 stay
    // fully transparent. Index 1 of palA can therefore match nothing but 5, and a result of 1
    // would betray a plain index copy.
    for (int i = 6; i < 256; ++i)
        palB[i] = 0xFF0000FF;
    std::vector<uint8_t> idx = {1};
    EXPECT_EQ(Blt1(GR_FORMAT_P8, GR_FORMAT_P8, idx, {0}, {1, 1}, 0, palA, palA, &passes)[0], 1);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(Blt1(GR_FORMAT_P8, GR_FORMAT_P8, idx, {0}, {1, 1}, 0, palB, palA, &passes)[0], 5);
    EXPECT_EQ(passes, 2u);
    // levels = 0 converts nothing but still reports the passes.
    void* d[1] = {nullptr};
    // Both level arrays hold a null pointer, so the call with zero levels would crash if it
    // touched pixels. The choice of blitters, and with it the pass count, has to happen before the
    // level loop.
    const void* s[1] = {nullptr};
    ImgBlt(d, nullptr, GR_FORMAT_DXT1, nullptr, s, nullptr, GR_FORMAT_DXTA, nullptr, {4, 4}, 0, 0, &passes);
    EXPECT_EQ(passes, 2u);
    // The pointers are still null, so these argument checks must fire before any level is read.
    // The second one shows that MAX_LEVEL_COUNT itself is already too many.
    EXPECT_FATAL(ImgBlt(d, nullptr, GR_FORMAT_P8, nullptr, s, nullptr, ARGB, nullptr, {1, 1}, 1, 0, nullptr),
                 "destPalette");
    EXPECT_FATAL(ImgBlt(d, nullptr, ARGB, nullptr, s, nullptr, ARGB, nullptr, {1, 1}, MAX_LEVEL_COUNT, 0, nullptr),
                 "levels < MAX_LEVEL_COUNT");
}

// 16384 is 2 to the 14th, so halving down to a width of 1 gives levels 0 to 14. This is the
// accepted side of the limit on the level count, whose refused side is tested above.
TEST(ImgBlt, FullChainOfTheLargestImage) {
    // 16384 x 1 has 15 levels; all pass through one call.
    const uint32_t levels = 15;
    std::vector<std::vector<uint8_t>> src(levels), dst(levels);
    std::vector<void*> d(levels);
    std::vector<const void*> s(levels);
    for (uint32_t l = 0; l < levels; ++l) {
        uint32_t w = 16384 >> l;
        // The fill value grows with the level and is never zero. The last level holds bytes of
        // 0x0F, which still leave non-zero channels in RGB 565, while its destination starts at
        // zero; that makes the check at the end proof that the loop reached level 14.
        src[l].assign(w * 4, static_cast<uint8_t>(l + 1));
        dst[l].assign(w * 2, 0);
        d[l] = dst[l].data();
        s[l] = src[l].data();
    }
    ImgBlt(d.data(), nullptr, GR_FORMAT_RGB565, nullptr, s.data(), nullptr, ARGB, nullptr, {16384, 1}, levels, 0,
           nullptr);
    EXPECT_NE(Half(dst[14], 0), 0u);
}

// ---- Rectangles -----------------------------------------------------------------------

namespace {

// A mip chain that owns its bytes, with ptrs in the form the blit functions take. The pointers
// refer to the buffers inside levels, so a copied Chain would still point into the original, and
// resizing a level would leave its pointer stale. Pass it by reference and keep it alive during
// the blit.
struct Chain {
    std::vector<std::vector<uint8_t>> levels;
    std::vector<void*> ptrs;
    Chain(uint32_t format, Coord2u dims, uint32_t count, uint8_t seed) {
        for (uint32_t l = 0; l < count; ++l) {
            // Each side halves on its own and stops at 1, so long thin images keep valid levels
            // after the short side has run out.
            Coord2u ld = {std::max(1u, dims.x >> l), std::max(1u, dims.y >> l)};
            // Compressed levels are counted in blocks, rounded up: a 2 x 2 level still takes one
            // whole block. The sizes of 8 and 16 bytes fit the DXT1 and DXT5 chains built in these
            // tests.
            size_t bytes = (ImgFmtClassify(format) & IMG_FMT_COMPRESSED)
                               ? ((ld.x + 3) / 4) * ((ld.y + 3) / 4) * (format == GR_FORMAT_DXT1 ? 8 : 16)
                               : size_t(ld.x) * ld.y * ImgFmtGetBitCount(format) / 8;
            std::vector<uint8_t> v(bytes);
            // The step of 37 is odd, so 256 consecutive bytes are all different and a copy from a
            // wrong offset shows. With seed 1, level 1 starts 12, 49, 86. Source and destination
            // use different seeds, and no level is the true reduction of the one above, so a
            // regenerated level differs from an untouched one.
            for (size_t i = 0; i < bytes; ++i)
                v[i] = static_cast<uint8_t>(seed + i * 37 + l * 11);
            levels.push_back(v);
        }
        // The pointers are gathered only now because each push_back stored a copy: the address of
        // the local vector v would have died with its loop turn.
        for (auto& v : levels)
            ptrs.push_back(v.data());
    }
};

// Level l of dest regenerated from level l-1 (whole).
std::vector<uint8_t> Regenerated(uint32_t format, const Chain& c, Coord2u dims, uint32_t l) {
    // Works on a copy, so the chain under test is not altered by computing what it should hold.
    // Level l - 1 is taken as it is now: call this after the blit, and check level 0 separately,
    // since an error there would carry over into the expected bytes.
    std::vector<uint8_t> out = c.levels[l];
    void* pair[2] = {const_cast<uint8_t*>(c.levels[l - 1].data()), out.data()};
    // The dimensions are those of the larger level, l - 1, because the generator sees a chain of
    // two whose first entry is that level.
    ImgMipGenerate(pair, format, {std::max(1u, dims.x >> (l - 1)), std::max(1u, dims.y >> (l - 1))}, nullptr, 1, 2);
    return out;
}

}  // namespace

// The start (4, 4) is on a block edge in level 0 but becomes (2, 2) in level 1, the middle of a
// block. Blocks cannot be copied there, so level 1 and everything below it must be rebuilt from
// the level above.
TEST(ImgBltRect, Dxt1CopyToHalfBlockRegeneratesSmallerLevels) {
    Chain src(GR_FORMAT_DXT1, {8, 8}, 3, 1);
    Chain dst(GR_FORMAT_DXT1, {16, 16}, 3, 90);
    uint32_t passes = 0;
    // Source and destination are both DXT1, so level 0 moves as whole blocks in one pass. A
    // destination row has 4 blocks, 32 bytes, and a source row 2 blocks, 16 bytes; the first
    // copied row therefore starts at byte 40 of the destination.
    ImgBltRect(dst.ptrs.data(), nullptr, GR_FORMAT_DXT1, {4, 4}, {16, 16}, nullptr,
               const_cast<const void* const*>(src.ptrs.data()), nullptr, GR_FORMAT_DXT1, {0, 0, 8, 8}, {8, 8},
               nullptr, 3, 0, &passes);
    EXPECT_EQ(passes, 1u);
    // Level 0: blocks (1..2, 1..2) are the source's four blocks.
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(0, std::memcmp(dst.levels[0].data() + (1 + r) * 32 + 8, src.levels[0].data() + r * 16, 16));
    // The whole level is compared, not just the part under the rectangle: regeneration covers the
    // full level.
    EXPECT_EQ(dst.levels[1], Regenerated(GR_FORMAT_DXT1, dst, {16, 16}, 1));
    EXPECT_EQ(dst.levels[2], Regenerated(GR_FORMAT_DXT1, dst, {16, 16}, 2));
}

// Here the start (8, 8) halves to (4, 4), still a block edge, so level 1 can be copied from the
// source's own level 1. Level 2 would start at (2, 2) and is regenerated.
TEST(ImgBltRect, Dxt1CopyToWholeBlockCopiesLevelOne) {
    Chain src(GR_FORMAT_DXT1, {8, 8}, 3, 1);
    Chain dst(GR_FORMAT_DXT1, {16, 16}, 3, 90);
    // Must be saved before the blit, which changes this level in place; it is the only record of
    // the three blocks that have to survive.
    std::vector<uint8_t> level1Before = dst.levels[1];
    ImgBltRect(dst.ptrs.data(), nullptr, GR_FORMAT_DXT1, {8, 8}, {16, 16}, nullptr,
               const_cast<const void* const*>(src.ptrs.data()), nullptr, GR_FORMAT_DXT1, {0, 0, 8, 8}, {8, 8},
               nullptr, 3, 0, nullptr);
    // Level 1 (2 x 2 blocks): block (1, 1) is the source's level 1, the others untouched.
    EXPECT_EQ(0, std::memcmp(dst.levels[1].data() + 24, src.levels[1].data(), 8));
    EXPECT_EQ(0, std::memcmp(dst.levels[1].data(), level1Before.data(), 24));
    EXPECT_EQ(dst.levels[2], Regenerated(GR_FORMAT_DXT1, dst, {16, 16}, 2));
}

// An odd start has no whole pixel in level 1: (1, 1) would halve to (0.5, 0.5). The two source
// positions show that this holds whether or not the source start is odd as well.
TEST(ImgBltRect, HalfPixelStartRegeneratesLevelOne) {
    for (uint32_t sourceX : {0u, 1u}) {
        // The source has a single level although the call asks for two. The blit must therefore
        // not look at a second source pointer when it regenerates level 1.
        Chain src(ARGB, {4, 4}, 1, 3);
        Chain dst(ARGB, {4, 4}, 2, 50);
        ImgBltRect(dst.ptrs.data(), nullptr, ARGB, {1, 1}, {4, 4}, nullptr,
                   const_cast<const void* const*>(src.ptrs.data()), nullptr, ARGB,
                   {sourceX, sourceX, sourceX + 2, sourceX + 2}, {4, 4}, nullptr, 2, 0, nullptr);
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(0, std::memcmp(dst.levels[0].data() + (1 + y) * 16 + 4,
                                     src.levels[0].data() + (sourceX + y) * 16 + sourceX * 4, 8));
        EXPECT_EQ(dst.levels[1], Regenerated(ARGB, dst, {4, 4}, 1));
    }
}

// An 8 x 8 source placed at (6, 4) leaves room for 2 x 4 pixels. The rest must be cut off rather
// than wrap into the next row or run past the buffer.
TEST(ImgBltRect, ClipsAtTheDestinationEdge) {
    Chain src(ARGB, {8, 8}, 1, 3);
    Chain dst(ARGB, {8, 8}, 1, 50);
    std::vector<uint8_t> before = dst.levels[0];
    ImgBltRect(dst.ptrs.data(), nullptr, ARGB, {6, 4}, {8, 8}, nullptr, const_cast<const void* const*>(src.ptrs.data()),
               nullptr, ARGB, {0, 0, 8, 8}, {8, 8}, nullptr, 1, 0, nullptr);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            uint32_t got = Word(dst.levels[0], y * 8 + x);
            // Inside the visible part the source is read from its own corner, so destination pixel
            // (7, 5) is source pixel (1, 1). Everywhere else the old pixel must remain.
            uint32_t want = (x >= 6 && y >= 4) ? Word(src.levels[0], (y - 4) * 8 + (x - 6)) : Word(before, y * 8 + x);
            EXPECT_EQ(got, want) << x << "," << y;
        }
    // Clipping needs at least one pixel left: a start at x = 8 in an image 8 wide is a fatal error
    // and not an empty blit.
    EXPECT_FATAL(ImgBltRect(dst.ptrs.data(), nullptr, ARGB, {8, 0}, {8, 8}, nullptr,
                            const_cast<const void* const*>(src.ptrs.data()), nullptr, ARGB, {0, 0, 8, 8}, {8, 8},
                            nullptr, 1, 0, nullptr),
                 "level");
    EXPECT_FATAL(ImgBltRect(dst.ptrs.data(), nullptr, ARGB, {0, 0}, {8, 8}, nullptr,
                            const_cast<const void* const*>(src.ptrs.data()), nullptr, ARGB, {0, 0, 8, 8}, {8, 8},
                            nullptr, 0, 0, nullptr),
                 "levels");
    // A compressed destination accepts only starts on a block edge, even when the source is plain
    // pixels; x = 2 lies inside a block.
    EXPECT_FATAL(ImgBltRect(dst.ptrs.data(), nullptr, GR_FORMAT_DXT1, {2, 0}, {8, 8}, nullptr,
                            const_cast<const void* const*>(src.ptrs.data()), nullptr, ARGB, {0, 0, 4, 4}, {8, 8},
                            nullptr, 1, 0, nullptr),
                 "!(destRect.x0 & destBlockMaskX)");
}

// The alignment rule applies to each side by its own format: the ARGB source may start at (1, 1)
// while the DXT5 destination has to start at a multiple of 4.
TEST(ImgBltRect, ArgbIntoDxtAtMixedBlockSizes) {
    // 4 x 4 ARGB pixels from (1, 1) of the source into block (1, 0) of an 8 x 4 DXT5 image.
    Chain src(ARGB, {8, 8}, 1, 3);
    Chain dst(GR_FORMAT_DXT5, {8, 4}, 1, 50);
    std::vector<uint8_t> first = dst.levels[0];
    ImgBltRect(dst.ptrs.data(), nullptr, GR_FORMAT_DXT5, {4, 0}, {8, 4}, nullptr,
               const_cast<const void* const*>(src.ptrs.data()), nullptr, ARGB, {1, 1, 5, 5}, {8, 8}, nullptr, 1, 0,
               nullptr);
    EXPECT_EQ(0, std::memcmp(dst.levels[0].data(), first.data(), 16));
    // Rebuilds the rectangle as a packed 4 x 4 image. A source row is 32 bytes, one row and one
    // pixel are skipped, and 16 bytes are taken, so the first copy starts at byte 36. Encoding
    // this through Blt1 gives the expected block, so the test checks the addressing and not the
    // quality of the encoder.
    std::vector<uint8_t> block(64);
    for (int y = 0; y < 4; ++y)
        std::memcpy(block.data() + y * 16, src.levels[0].data() + (1 + y) * 32 + 4, 16);
    EXPECT_EQ(0, std::memcmp(dst.levels[0].data() + 16, Blt1(GR_FORMAT_DXT5, ARGB, block, std::vector<uint8_t>(16), {4, 4}).data(), 16));
}

// ---- Pixel converters -----------------------------------------------------------------

TEST(ImgBltConvert, LiteralPixels) {
    struct Case {
        uint32_t dest, source;
        std::vector<uint8_t> in, want;
    };
    // Several inputs sit on a rounding edge. ARGB 4444 from A 8 turns alpha 7 into 0 and 8 into 1.
    // Grey 4 in RGB 565 becomes 1 in all three channels, 0x0821, where cutting off low bits would
    // leave red and blue at 0. One-bit alpha switches between 0x7F and 0x80. Widening repeats the
    // bits, so nibble 8 becomes 0x88. VU 88 stores signed values: red 128 becomes 0 and red 0
    // becomes 0x80.
    const Case cases[] = {
        {GR_FORMAT_L8, ARGB, Bytes32({0xFF808080, 0xFFFFFFFF, 0x00FF0000}), {128, 255, 56}},
        {GR_FORMAT_AL8, ARGB, Bytes32({0x00FF0000}), {56}},
        {GR_FORMAT_A8, ARGB, Bytes32({0x7F123456}), {0x7F}},
        {GR_FORMAT_VU88, ARGB, Bytes32({Argb(255, 128, 255, 0), Argb(255, 0, 255, 0)}), {0x00, 0x7F, 0x80, 0x7F}},
        {GR_FORMAT_ARGB4444, GR_FORMAT_A8, {0x80, 0x07, 0x08}, Bytes16({0x8FFF, 0x0FFF, 0x1FFF})},
        {GR_FORMAT_RGB565, GR_FORMAT_L8, {4}, Bytes16({0x0821})},
        {ARGB, GR_FORMAT_XRGB8888, Bytes32({0x12345678}), Bytes32({0xFF345678})},
        {GR_FORMAT_XRGB8888, ARGB, Bytes32({0x12345678}), Bytes32({0x12345678})},
        {GR_FORMAT_BGR888, GR_FORMAT_RGB888, {1, 2, 3}, {3, 2, 1}},
        {GR_FORMAT_BGR888, ARGB, Bytes32({0x80112233}), {0x11, 0x22, 0x33}},
        {GR_FORMAT_ABGR8888, ARGB, Bytes32({0x80112233}), Bytes32({0x80332211})},
        {ARGB, GR_FORMAT_ABGR8888, Bytes32({0x80112233}), Bytes32({0x80332211})},
        {GR_FORMAT_UV88, GR_FORMAT_VU88, {0x12, 0x34}, {0x34, 0x12}},
        {GR_FORMAT_ARGB1555, ARGB, Bytes32({0x7FFFFFFF, 0x80000000}), Bytes16({0x7FFF, 0x8000})},
        {GR_FORMAT_RGB555, ARGB, Bytes32({0xFFFFFFFF}), Bytes16({0x7FFF})},
        {GR_FORMAT_AL44, ARGB, Bytes32({0x80FFFFFF}), {0x8F}},
        {GR_FORMAT_AL88, ARGB, Bytes32({0x40808080}), {0x80, 0x40}},
        {ARGB, GR_FORMAT_VU88, {0x80, 0x7F}, Bytes32({0xFF00FFFF})},
        {ARGB, GR_FORMAT_ARGB4444, Bytes16({0x8F1A}), Bytes32({0x88FF11AA})},
        {ARGB, GR_FORMAT_ARGB1555, Bytes16({0xFC00}), Bytes32({0xFFFF0000})},
        {ARGB, GR_FORMAT_RGB565, Bytes16({0x07E0}), Bytes32({0xFF00FF00})},
        {ARGB, GR_FORMAT_AL88, {0x40, 0x80}, Bytes32({0x80404040})},
        {ARGB, GR_FORMAT_AL44, {0x8F}, Bytes32({0x88FFFFFF})},
        {ARGB, GR_FORMAT_AL8, {0x40}, Bytes32({0x40404040})},
        {ARGB, GR_FORMAT_L8, {0x40}, Bytes32({0xFF404040})},
        {ARGB, GR_FORMAT_A8, {0x40}, Bytes32({0x40FFFFFF})},
    };
    for (const Case& c : cases) {
        // Widths come from whole bytes per pixel, so this table suits only uncompressed formats of
        // 8 bits or more; a smaller bit count would make sb zero and the division below fail.
        uint32_t sb = ImgFmtGetBitCount(c.source) / 8, db = ImgFmtGetBitCount(c.dest) / 8;
        Coord2u dims = {static_cast<uint32_t>(c.in.size() / sb), 1};
        EXPECT_EQ(Blt1(c.dest, c.source, c.in, std::vector<uint8_t>(dims.x * db), dims), c.want)
            << ImgFmtGetBitCount(c.dest) << " " << c.dest << " <- " << c.source;
    }
}

// Grey is 255 times the value, cut to an integer and then to its low byte. 0.5 gives 127.5, so
// 0x7F. Values above 1 wrap instead of saturating: 1.5 gives 382, which is 0x17E, and 0x7E
// remains.
TEST(ImgBltConvert, FloatGreyLevels) {
    std::vector<uint8_t> in(16);
    const float values[] = {0.5f, 1.0f, 1.5f, 0.0f};
    std::memcpy(in.data(), values, 16);
    std::vector<uint8_t> out = Blt1(ARGB, GR_FORMAT_R32F, in, std::vector<uint8_t>(16), {4, 1});
    EXPECT_EQ(Word(out, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(Word(out, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Word(out, 2), 0xFF7E7E7Eu);
    EXPECT_EQ(Word(out, 3), 0xFF000000u);
}

TEST(ImgBltConvert, PaletteMatchAndExpansion) {
    uint32_t pal[256];
    // Each index equals its red value, so a matched or expanded entry can be read straight off the
    // result.
    for (int i = 0; i < 256; ++i)
        pal[i] = 0xFF000000 | static_cast<uint32_t>(i) << 16;  // a ramp of reds
    pal[0] = 0x00000000;  // the transparent entry
    std::vector<uint8_t> out = Blt1(GR_FORMAT_P8, ARGB, Bytes32({0x7FFF0000, 0x80FF0000, 0xFF808080}), {0, 0, 0},
                                    {3, 1}, 0, pal);
    EXPECT_EQ(out[0], 0);    // alpha 127: the transparent entry whatever the colour
    EXPECT_EQ(out[1], 255);  // alpha 128: matched
    // RGB 888 keeps blue in the first byte, so the red of entry 200 comes out third. In ABGR 8888
    // the same red sits in the low byte, as 0xC8.
    EXPECT_EQ(Blt1(GR_FORMAT_RGB888, GR_FORMAT_P8, {200}, {0, 0, 0}, {1, 1}, 0, nullptr, pal),
              (std::vector<uint8_t>{0, 0, 200}));
    EXPECT_EQ(Word(Blt1(GR_FORMAT_ABGR8888, GR_FORMAT_P8, {200}, std::vector<uint8_t>(4), {1, 1}, 0, nullptr, pal), 0),
              0xFF0000C8u);
}

TEST(ImgBltConvert, CopiesRespectPitches) {
    // A 16-byte block copy of a 4 x 8 region with pitches 16 and 64.
    std::vector<uint8_t> src(128), dst(128, 0xEE);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i);
    void* d[1] = {dst.data()};
    const void* s[1] = {src.data()};
    // For compressed formats a pitch is the distance between rows of blocks, not rows of pixels.
    // Eight pixel rows make two block rows, read at bytes 0 and 64 and written at 0 and 16. The
    // untouched byte 32 shows that the copy stops after two.
    uint32_t dp = 16, sp = 64;
    ImgBlt(d, nullptr, GR_FORMAT_DXT5, &dp, s, nullptr, GR_FORMAT_DXT5, &sp, {4, 8}, 1, 0, nullptr);
    EXPECT_EQ(0, std::memcmp(dst.data(), src.data(), 16));
    EXPECT_EQ(0, std::memcmp(dst.data() + 16, src.data() + 64, 16));
    EXPECT_EQ(dst[32], 0xEE);
    // A DXT1 copy of a 2 x 2 level copies one block.
    std::vector<uint8_t> block = Blt1(GR_FORMAT_DXT1, GR_FORMAT_DXT1, ColorPart(1, 2, 3), std::vector<uint8_t>(8), {2, 2});
    EXPECT_EQ(block, ColorPart(1, 2, 3));
}

// ---- Blending -------------------------------------------------------------------------

TEST(ImgBltBlend, LiteralPixels) {
    struct Case {
        uint32_t dest, source;
        std::vector<uint8_t> source1, dest1, want;
    };
    // The colour results fit a weight in fifteenths: alpha 0x80 counts as 8 of 15, so full red
    // over blue gives 255 * 8 / 15 = 136 (0x88) and 119 (0x77). Alpha 8 weighs nothing, and the
    // colour stays. The resulting alpha is the larger of the two, not a mix. One-bit alpha either
    // replaces or leaves the pixel, and a source format without alpha, such as RGB 565, replaces
    // it.
    const Case cases[] = {
        {ARGB, ARGB, Bytes32({0x80FF0000}), Bytes32({0xFF0000FF}), Bytes32({0xFF880077})},
        {ARGB, ARGB, Bytes32({0x00FFFFFF}), Bytes32({0x40123456}), Bytes32({0x40123456})},
        {ARGB, ARGB, Bytes32({0x08FFFFFF}), Bytes32({0x04123456}), Bytes32({0x08123456})},
        {GR_FORMAT_XRGB8888, ARGB, Bytes32({0x80FF0000}), Bytes32({0x000000FF}), Bytes32({0x80880077})},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, Bytes16({0x7FFF}), Bytes16({0x1234}), Bytes16({0x1234})},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, Bytes16({0x8000}), Bytes16({0x1234}), Bytes16({0x8000})},
        {GR_FORMAT_A8, GR_FORMAT_A8, {0x40}, {0x80}, {0x80}},
        {GR_FORMAT_AL8, GR_FORMAT_AL8, {0xFF}, {0x12}, {0xFF}},
        {GR_FORMAT_AL8, GR_FORMAT_AL8, {0x00}, {0x12}, {0x12}},
        {GR_FORMAT_L8, ARGB, Bytes32({0xFFFF0000}), {0x99}, {56}},
        {GR_FORMAT_RGB565, GR_FORMAT_RGB565, Bytes16({0x1234}), Bytes16({0xFFFF}), Bytes16({0x1234})},
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, Bytes16({0x8F00}), Bytes16({0xF00F}), Bytes16({0xF807})},
        {GR_FORMAT_AL88, GR_FORMAT_AL88, {0xFF, 0x80}, {0x00, 0x40}, {0x88, 0x80}},
        {GR_FORMAT_RGB888, ARGB, Bytes32({0x80FF0000}), {0xFF, 0, 0}, {0x77, 0, 0x88}},
    };
    for (const Case& c : cases) {
        uint32_t sb = ImgFmtGetBitCount(c.source) / 8;
        Coord2u dims = {static_cast<uint32_t>(c.source1.size() / sb), 1};
        EXPECT_EQ(Blt1(c.dest, c.source, c.source1, c.dest1, dims, GR_BLT_BLEND), c.want)
            << c.dest << " <- " << c.source;
    }
}

// The vector kernels of the common pairs give the table paths' bytes: random images (every
// alpha, every 16-bit value) converted and blended with and without AVX2, at a width that
// leaves a tail for the per-pixel loop.
TEST(ImgBltVector, CommonPairsMatchTheTablePaths) {
    // Lifting the limit first makes the feature query below see all that the processor offers; the
    // call returns the limit that was in force, which is put back at the end.
    const uint32_t saved = CpuLimitFeatures(~0u);
    if (!(CpuFeatures() & CPU_AVX2))
        GTEST_SKIP() << "no AVX2 on this processor";
    struct Pair {
        uint32_t dest, source, mode;
    };
    const Pair pairs[] = {
        {GR_FORMAT_RGB565, ARGB, 0},        {ARGB, GR_FORMAT_RGB565, 0},     {GR_FORMAT_ABGR8888, ARGB, 0},
        {ARGB, GR_FORMAT_ABGR8888, 0},      {ARGB, GR_FORMAT_XRGB8888, 0},   {ARGB, ARGB, GR_BLT_BLEND},
        {GR_FORMAT_XRGB8888, ARGB, GR_BLT_BLEND}, {GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, GR_BLT_BLEND},
        {GR_FORMAT_RGB565, ARGB, GR_BLT_BLEND},
    };
    // 263 x 257 is 67591 pixels, enough for the 65536 source values written below. A smaller size
    // would let that loop write past the buffer.
    const Coord2u dims = {263, 257};  // 263 = 16 x 16 + 7
    uint32_t seed = 17;
    // The seed is fixed and captured by reference, so runs repeat exactly while each call
    // continues the sequence, giving source and destination different bytes. The top byte is used
    // because the low bits of such a generator repeat after short periods.
    auto random = [&seed](size_t bytes) {
        std::vector<uint8_t> v(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            v[i] = static_cast<uint8_t>(seed >> 24);
        }
        return v;
    };
    for (const Pair& p : pairs) {
        const size_t pixels = size_t{dims.x} * dims.y;
        std::vector<uint8_t> source = random(pixels * ImgFmtGetBitCount(p.source) / 8);
        std::vector<uint8_t> dest = random(pixels * ImgFmtGetBitCount(p.dest) / 8);
        // Every 16-bit value and every alpha with every channel value appear in the source.
        const size_t sb = ImgFmtGetBitCount(p.source) / 8;
        // Overwrites the first 65536 source pixels and leaves the rest random. For 4-byte pixels
        // the high byte of i is the alpha and the low byte fills all three channels: 0x80FF
        // becomes 0x80FFFFFF. For 2-byte pixels, i itself is the pixel.
        for (uint32_t i = 0; i < 65536; ++i) {
            const uint32_t word = sb == 2 ? i : (i >> 8) << 24 | (i & 255) * 0x010101u;
            std::memcpy(source.data() + sb * i, &word, sb);
        }
        CpuLimitFeatures(~0u);
        std::vector<uint8_t> vector = Blt1(p.dest, p.source, source, dest, dims, p.mode);
        // A limit of 0 hides every processor feature, which forces the table path. Both runs take
        // the same source and destination, since Blt1 works on copies.
        CpuLimitFeatures(0);
        std::vector<uint8_t> table = Blt1(p.dest, p.source, source, dest, dims, p.mode);
        EXPECT_EQ(vector, table) << p.dest << " <- " << p.source << " mode " << p.mode;
        // Two paths that both did nothing would agree as well; this rules that out.
        EXPECT_NE(vector, dest) << p.dest << " <- " << p.source;
    }
    // The limit outlives this test, so leaving it at 0 would keep later tests in the same process
    // on the slow paths.
    CpuLimitFeatures(saved);
}

TEST(ImgBltBlend, PalettedDestinations) {
    uint32_t pal[256] = {};
    // Three entries have colours that count; all others are zero. Green can match only 3 and red
    // only 9, so each result tells which pixel won.
    pal[3] = 0xFF00FF00;
    pal[9] = 0xFFFF0000;
    pal[7] = 0x10000000;  // the smallest alpha after entry 0 ... entry 0 has alpha 0
    // A source below alpha 128 over an opaque palette colour: that colour matched again.
    EXPECT_EQ(Blt1(GR_FORMAT_P8, ARGB, Bytes32({0x40FF0000}), {3}, {1, 1}, GR_BLT_BLEND, pal)[0], 3);
    // P 8 onto P 8: an opaque source colour wins; a transparent one shows the destination.
    uint32_t srcPal[256] = {};
    // The two source entries differ in alpha only, 255 against 127, which are on either side of
    // the limit of 128 at which a pixel counts as opaque.
    srcPal[1] = 0xFFFF0000;
    srcPal[2] = 0x7FFF0000;
    EXPECT_EQ(Blt1(GR_FORMAT_P8, GR_FORMAT_P8, {1}, {3}, {1, 1}, GR_BLT_BLEND, pal, srcPal)[0], 9);
    EXPECT_EQ(Blt1(GR_FORMAT_P8, GR_FORMAT_P8, {2}, {3}, {1, 1}, GR_BLT_BLEND, pal, srcPal)[0], 3);
    // The transparent source shows entry 7, whose own alpha of 0x10 is below 128 too, so the
    // result is matched to transparent entry 0 and the index 7 is not kept.
    EXPECT_EQ(Blt1(GR_FORMAT_P8, GR_FORMAT_P8, {2}, {7}, {1, 1}, GR_BLT_BLEND, pal, srcPal)[0], 0);
}

// ---- Decoders and transcoders ---------------------------------------------------------

TEST(ImgBltDecode, Dxt1Forms) {
    // colour0 = colour1: three-colour, index 3 transparent with the same colour.
    std::vector<uint8_t> red = ColorPart(0xF800, 0xF800, 0xFFFFFFFF);
    // One block seen through four formats: RGB 565 has no alpha and keeps the red, A 8 gives 0,
    // ARGB 1555 keeps red with a clear alpha bit (0x7C00), and ARGB 8888 gives red with alpha 0.
    EXPECT_EQ(Half(Blt1(GR_FORMAT_RGB565, GR_FORMAT_DXT1, red, std::vector<uint8_t>(32), {4, 4}), 5), 0xF800u);
    EXPECT_EQ(Blt1(GR_FORMAT_A8, GR_FORMAT_DXT1, red, std::vector<uint8_t>(16), {4, 4})[7], 0);
    EXPECT_EQ(Half(Blt1(GR_FORMAT_ARGB1555, GR_FORMAT_DXT1, red, std::vector<uint8_t>(32), {4, 4}), 0), 0x7C00u);
    EXPECT_EQ(Decode(GR_FORMAT_DXT1, red)[0], 0x00FF0000u);
    // Four colours: 255, 0, 170, 85.
    std::vector<uint8_t> grey = Blt1(GR_FORMAT_L8, GR_FORMAT_DXT1, ColorPart(0xFFFF, 0, 0xE4), std::vector<uint8_t>(16), {4, 4});
    // Index byte 0xE4 walks through entries 0 to 3. Entry 2 is two thirds of the way to white,
    // 170, and entry 3 one third, 85.
    EXPECT_EQ(std::vector<uint8_t>(grey.begin(), grey.begin() + 4), (std::vector<uint8_t>{255, 0, 170, 85}));
    // A 1 x 1 level writes exactly one pixel.
    std::vector<uint8_t> one = Blt1(GR_FORMAT_RGB565, GR_FORMAT_DXT1, red, {0xEE, 0xEE, 0xEE, 0xEE}, {1, 1});
    EXPECT_EQ(one, (std::vector<uint8_t>{0x00, 0xF8, 0xEE, 0xEE}));
}

TEST(ImgBltDecode, AlphaBlocks) {
    // DXT5 with colour0 < colour1: indices 2 and 3 the same opaque average.
    std::vector<uint32_t> px = Decode(GR_FORMAT_DXT5, Concat(InterpPart(255, 0, 0), ColorPart(0, 0xFFFF, 0xF0)));
    EXPECT_EQ(px[2], px[3]);
    EXPECT_EQ(px[2] >> 24, 255u);
    // DXT2: nibble 8 over stored red 68 unpremultiplies to 128; as ARGB 4444 alpha 8, red 8.
    std::vector<uint8_t> dxt2 = Concat(std::vector<uint8_t>(8, 0x88), ColorPart(0x5000, 0x2800, 0xAAAAAAAA));
    // Entry 2 mixes the reds 82 and 41, the expanded 5-bit values 10 and 5: (2 * 82 + 41) / 3 is
    // 68. Alpha nibble 8 stands for 136, and 68 * 255 / 136 is 127.5, rounded to 128.
    EXPECT_EQ(Half(Blt1(GR_FORMAT_ARGB4444, GR_FORMAT_DXT2, dxt2, std::vector<uint8_t>(32), {4, 4}), 0), 0x8800u);
    EXPECT_EQ(Decode(GR_FORMAT_DXT2, dxt2)[0], 0x88800000u);
    // DXT2 alpha 0 keeps its colour.
    EXPECT_EQ(Decode(GR_FORMAT_DXT2, Concat(std::vector<uint8_t>(8, 0), ColorPart(0x5000, 0x2800, 0xAAAAAAAA)))[0],
              0x00440000u);
    // DXT4 unpremultiplies by its interpolated alpha, and keeps the colour at alpha 0.
    EXPECT_EQ(Decode(GR_FORMAT_DXT4, Concat(InterpPart(136, 136, 0), ColorPart(0x5000, 0x2800, 0xAAAAAAAA)))[0],
              0x88800000u);
    // At alpha 0 the division has no answer, so the stored 68 (0x44) comes through as it is.
    EXPECT_EQ(Decode(GR_FORMAT_DXT4, Concat(InterpPart(0, 0, 0), ColorPart(0x5000, 0x2800, 0xAAAAAAAA)))[0],
              0x00440000u);
    // DXTL: luminance 0 is opaque black, 255 the colour itself.
    EXPECT_EQ(Decode(GR_FORMAT_DXTL, Concat(InterpPart(0, 0, 0), ColorPart(0xFFFF, 0xFFFF, 0)))[0], 0xFF000000u);
    EXPECT_EQ(Decode(GR_FORMAT_DXTL, Concat(InterpPart(255, 0, 0), ColorPart(0xF800, 0xF800, 0)))[0], 0xFFFF0000u);
    // DXTN: the alpha block into red for ARGB 8888, into alpha for ABGR 8888.
    std::vector<uint8_t> normal = Concat(InterpPart(0x40, 0, 0), ColorPart(0x07E0, 0x07E0, 0));
    EXPECT_EQ(Decode(GR_FORMAT_DXTN, normal)[0], 0xFF40FF00u);
    EXPECT_EQ(Word(Blt1(GR_FORMAT_ABGR8888, GR_FORMAT_DXTN, normal, std::vector<uint8_t>(64), {4, 4}), 0), 0x4000FF00u);
    // DXTA: white with its alpha.
    EXPECT_EQ(Half(Blt1(GR_FORMAT_ARGB4444, GR_FORMAT_DXTA, InterpPart(255, 0, 0), std::vector<uint8_t>(32), {4, 4}), 0),
              0xFFFFu);
    EXPECT_EQ(Half(Blt1(GR_FORMAT_ARGB4444, GR_FORMAT_DXTA, InterpPart(0, 0, 0), std::vector<uint8_t>(32), {4, 4}), 0),
              0x0FFFu);
    EXPECT_EQ(Decode(GR_FORMAT_DXTA, InterpPart(0x80, 0, 0))[0], 0x80FFFFFFu);
    // DXT5 from DXTA of a 2 x 2 level writes one whole block with a white colour part.
    EXPECT_EQ(Blt1(GR_FORMAT_DXT5, GR_FORMAT_DXTA, InterpPart(9, 8, 0), std::vector<uint8_t>(16), {2, 2}),
              Concat(InterpPart(9, 8, 0), ColorPart(0xFFFF, 0xFFFE, 0)));
}

// Converting between block formats keeps the colour part where it can. The opaque black written
// for DXT1 uses endpoints 1 and 0 with every index 1: the first must be larger to select the
// four-colour form, and index 1 then picks the black endpoint. Two equal endpoints would select
// the three-colour form.
TEST(ImgBltDecode, BlockTranscoders) {
    // DXT3 from a four-colour DXT1 block: opaque whatever the indices.
    std::vector<uint8_t> four = ColorPart(0xFFFF, 0, 0xFFFFFFFF);
    EXPECT_EQ(Blt1(GR_FORMAT_DXT3, GR_FORMAT_DXT1, four, std::vector<uint8_t>(16), {4, 4}),
              Concat(std::vector<uint8_t>(8, 0xFF), four));
    // Three-colour: index-3 texels clear.
    std::vector<uint8_t> three = ColorPart(0, 0xFFFF, 0x3);
    // Index word 0x3 gives entry 3 to pixel 0 alone. Its alpha nibble is the low half of byte 0,
    // hence 0xF0 there and 0xFF in the next byte.
    std::vector<uint8_t> dxt3 = Blt1(GR_FORMAT_DXT3, GR_FORMAT_DXT1, three, std::vector<uint8_t>(16), {4, 4});
    EXPECT_EQ(dxt3[0], 0xF0);
    EXPECT_EQ(dxt3[1], 0xFF);
    // DXT5 from DXT1: four colours give eight 0xFF bytes.
    EXPECT_EQ(Blt1(GR_FORMAT_DXT5, GR_FORMAT_DXT1, four, std::vector<uint8_t>(16), {4, 4}),
              Concat(std::vector<uint8_t>(8, 0xFF), four));
    EXPECT_EQ(Decode(GR_FORMAT_DXT5, Blt1(GR_FORMAT_DXT5, GR_FORMAT_DXT1, three, std::vector<uint8_t>(16), {4, 4}))[0] >> 24,
              0u);
    // DXT1 from a clear DXT3 block: both endpoints colour0, every index 3.
    EXPECT_EQ(Blt1(GR_FORMAT_DXT1, GR_FORMAT_DXT3, Concat(std::vector<uint8_t>(8, 0), ColorPart(0x1234, 0x5678, 0)),
                   std::vector<uint8_t>(8), {4, 4}),
              ColorPart(0x1234, 0x1234, 0xFFFFFFFF));
    // DXT3 from DXT5: each alpha rounded to 4 bits as (a * 15 + 128) / 255.
    std::vector<uint8_t> d35 = Blt1(GR_FORMAT_DXT3, GR_FORMAT_DXT5, Concat(InterpPart(8, 0, 0), four),
                                    std::vector<uint8_t>(16), {4, 4});
    // Alpha 8 gives (120 + 128) / 255, which is below 1 and becomes 0. ARGB 4444 from A 8 rounds
    // the same value up to 1, so the two conversions must not share one rounding.
    EXPECT_EQ(d35[0], 0x00);
    // DXT1 from DXTL: uniformly 0 is opaque black.
    EXPECT_EQ(Blt1(GR_FORMAT_DXT1, GR_FORMAT_DXTL, Concat(InterpPart(0, 0, 0), four), std::vector<uint8_t>(8), {4, 4}),
              ColorPart(1, 0, 0x55555555));
    EXPECT_EQ(Blt1(GR_FORMAT_DXT1, GR_FORMAT_DXTL, Concat(InterpPart(255, 0, 0), four), std::vector<uint8_t>(8), {4, 4}),
              four);
}

TEST(ImgBltDecode, OpaqueSourcesStayOpaqueInDxt1) {
    // A three-colour part copied into DXT1 would read index 3 as transparent: re-encoded.
    std::vector<uint8_t> threeColor = ColorPart(0x0000, 0xFFFF, 0xFFFFFFFF);
    // The destination block matters for the blending modes. For mode 3 it has to be opaque itself,
    // since that mode keeps the destination's alpha.
    struct Case {
        uint32_t source, mode;
        std::vector<uint8_t> block, dest;
    };
    const Case cases[] = {
        {GR_FORMAT_DXT3, 0, Concat(std::vector<uint8_t>(8, 0xFF), threeColor), std::vector<uint8_t>(8)},
        {GR_FORMAT_DXT3, 1, Concat(std::vector<uint8_t>(8, 0xFF), threeColor), std::vector<uint8_t>(8)},
        {GR_FORMAT_DXT2, 1, Concat(std::vector<uint8_t>(8, 0xFF), threeColor), std::vector<uint8_t>(8)},
        {GR_FORMAT_DXTL, 0, Concat(InterpPart(255, 0, 0), threeColor), std::vector<uint8_t>(8)},
        {GR_FORMAT_DXT5, 3, Concat(InterpPart(255, 0, 0), threeColor), ColorPart(0xFFFF, 0, 0)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out = Blt1(GR_FORMAT_DXT1, c.source, c.block, c.dest, {4, 4}, c.mode);
        // Only the decoded alpha is checked, so the encoder remains free to choose any endpoints
        // and indices that stay opaque.
        for (uint32_t p : Decode(GR_FORMAT_DXT1, out))
            EXPECT_EQ(p >> 24, 255u) << c.source << " mode " << c.mode;
    }
}

// ---- Writing blocks -------------------------------------------------------------------

TEST(ImgBltWrite, EncodersAndPreserveModes) {
    // A 1 x 1 level encodes 16 copies of the pixel.
    std::vector<uint8_t> dxt1 = Blt1(GR_FORMAT_DXT1, ARGB, Bytes32({0xFF00FF00}), std::vector<uint8_t>(8), {1, 1});
    // All 16 texels are looked at, not just the visible one: the whole block is filled with the
    // pixel, so nothing undefined is left in the hidden part.
    for (uint32_t p : Decode(GR_FORMAT_DXT1, dxt1))
        EXPECT_EQ(p, 0xFF00FF00u);
    // DXTN: red moves into alpha, red becomes 0x80, alpha is dropped.
    std::vector<uint8_t> n = Blt1(GR_FORMAT_DXTN, ARGB, Bytes32({Argb(0x40, 255, 128, 0)}), std::vector<uint8_t>(16), {1, 1});
    // Read as ABGR 8888, byte 3 is the alpha part and so the old red. The others allow 4 because
    // endpoints are coarse: 128 in 5 bits is 16, which expands to 132.
    std::vector<uint8_t> asDxt5 = Blt1(GR_FORMAT_ABGR8888, GR_FORMAT_DXTN, n, std::vector<uint8_t>(4), {1, 1});
    EXPECT_EQ(asDxt5[3], 0xFF);
    EXPECT_NEAR(asDxt5[0], 0x80, 4);
    EXPECT_NEAR(asDxt5[1], 0x80, 4);
    // Mode 4 into DXT5 leaves bytes 8-15.
    std::vector<uint8_t> dest5 = Concat(InterpPart(1, 2, 0), ColorPart(0x1234, 0x5678, 0x9ABCDEF0));
    // Every byte is 0x80, so alpha is uniform and can be stored exactly, while the colour differs
    // from the destination's and would show if it leaked in.
    std::vector<uint8_t> src(64, 0x80);
    std::vector<uint8_t> out = Blt1(GR_FORMAT_DXT5, ARGB, src, dest5, {4, 4}, GR_BLT_PRESERVE_DEST_RGB);
    EXPECT_EQ(0, std::memcmp(out.data() + 8, dest5.data() + 8, 8));
    EXPECT_EQ(Decode(GR_FORMAT_DXT5, out)[0] >> 24, 0x80u);
    // Mode 4 into DXT1 over a transparent texel: its average colour with the source alpha.
    std::vector<uint8_t> three = ColorPart(0x0000, 0xFFFF, 0xFFFFFFFF);
    out = Blt1(GR_FORMAT_DXT1, ARGB, Bytes32({0xFF000000}), three, {1, 1}, GR_BLT_PRESERVE_DEST_RGB);
    // The source is opaque black and the destination averages black and white. A result near 128
    // therefore proves that the colour came from the destination, and alpha 255 that the rest came
    // from the source.
    uint32_t combined = Decode(GR_FORMAT_DXT1, out)[0];
    EXPECT_EQ(combined >> 24, 255u);
    EXPECT_NEAR(static_cast<int>(combined >> 16 & 0xFF), 128, 4);
    EXPECT_NEAR(static_cast<int>(combined & 0xFF), 128, 4);
    // Mode 2 into DXT1: the source colour with the destination alpha (transparent stays).
    out = Blt1(GR_FORMAT_DXT1, ARGB, Bytes32({0xFFFF0000}), three, {1, 1}, GR_BLT_PRESERVE_DEST_ALPHA);
    EXPECT_EQ(Decode(GR_FORMAT_DXT1, out)[0] >> 24, 0u);
}

TEST(ImgBltWrite, BlendsIntoBlocks) {
    // A 2 x 2 blend into a DXT5 block changes only the top-left pixels.
    std::vector<uint8_t> white = Blt1(GR_FORMAT_DXT5, ARGB, Bytes32({0xFFFFFFFF}), std::vector<uint8_t>(16), {1, 1});
    std::vector<uint8_t> out = Blt1(GR_FORMAT_DXT5, ARGB, Bytes32({0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}),
                                    white, {2, 2}, GR_BLT_BLEND);
    std::vector<uint32_t> px = Decode(GR_FORMAT_DXT5, out);
    // Exact equality is possible because only black and white occur, and both can be endpoints
    // without loss. Column is i % 4 and row i / 4.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(px[i], (i % 4 < 2 && i / 4 < 2) ? 0xFF000000u : 0xFFFFFFFFu) << i;
    // DXTA with mode 3 keeps its own alpha.
    std::vector<uint8_t> dxta = InterpPart(0x60, 0x61, 0);
    // The source alpha of 255 would win over 0x60 in a plain blend, so the unchanged value comes
    // from the mode bit that keeps the destination's alpha.
    out = Blt1(GR_FORMAT_DXTA, ARGB, std::vector<uint8_t>(64, 0xFF), dxta, {4, 4}, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
    EXPECT_EQ(Decode(GR_FORMAT_DXTA, out)[5] >> 24, 0x60u);
    // DXTL blends against its opaque decoded colour: alpha stays 255.
    std::vector<uint8_t> dxtl = Concat(InterpPart(255, 0, 0), ColorPart(0xF800, 0xF800, 0));
    // The half-transparent source has alpha 0x80; carrying it into the luminance part would darken
    // the block rather than make it transparent.
    out = Blt1(GR_FORMAT_DXTL, ARGB, Bytes32({0x80000000}), dxtl, {1, 1}, GR_BLT_BLEND);
    EXPECT_EQ(Decode(GR_FORMAT_DXTL, out)[0] >> 24, 255u);
}

TEST(ImgBltWrite, BlockOntoBlockBlends) {
    std::vector<uint8_t> four = ColorPart(0xFFFF, 0, 0xFFFFFFFF);  // every texel entry 3 (dark grey)
    // The first endpoint is the smaller one, so this is the three-colour form, and with every
    // index 3 the whole destination is transparent.
    std::vector<uint8_t> dest = ColorPart(0x0000, 0xF800, 0xFFFFFFFF);
    // DXT1 mode 1 with a four-colour source replaces byte for byte.
    EXPECT_EQ(Blt1(GR_FORMAT_DXT1, GR_FORMAT_DXT1, four, dest, {4, 4}, GR_BLT_BLEND), four);
    // Mode 3: source colour, destination alpha (transparent here).
    for (uint32_t p : Decode(GR_FORMAT_DXT1, Blt1(GR_FORMAT_DXT1, GR_FORMAT_DXT1, four, dest, {4, 4}, 3)))
        EXPECT_EQ(p >> 24, 0u);
    // DXT3 mode 1: an opaque source replaces, a clear one leaves.
    std::vector<uint8_t> opaque3 = Concat(std::vector<uint8_t>(8, 0xFF), four);
    // Alpha nibble 3 throughout lies between the clear and the opaque source used next, so each
    // outcome can be told apart by its first byte.
    std::vector<uint8_t> dest3 = Concat(std::vector<uint8_t>(8, 0x33), ColorPart(0xF800, 0xF800, 0));
    EXPECT_EQ(Blt1(GR_FORMAT_DXT3, GR_FORMAT_DXT3, opaque3, dest3, {4, 4}, GR_BLT_BLEND), opaque3);
    EXPECT_EQ(Blt1(GR_FORMAT_DXT3, GR_FORMAT_DXT3, Concat(std::vector<uint8_t>(8, 0), four), dest3, {4, 4}, GR_BLT_BLEND),
              dest3);
    // Nibble 8 over nibble 3: alpha 8 (mode 1) or 3 (mode 3).
    std::vector<uint8_t> half3 = Concat(std::vector<uint8_t>(8, 0x88), four);
    EXPECT_EQ(Blt1(GR_FORMAT_DXT3, GR_FORMAT_DXT3, half3, dest3, {4, 4}, GR_BLT_BLEND)[0], 0x88);
    EXPECT_EQ(Blt1(GR_FORMAT_DXT3, GR_FORMAT_DXT3, half3, dest3, {4, 4}, 3)[0], 0x33);
    // DXT5 mode 5: an opaque source overwrites bytes 0-7 only.
    std::vector<uint8_t> opaque5 = Concat(InterpPart(255, 0, 0), four);
    // Every pixel has index 1 and so alpha 9, less than the source's 255; the larger alpha wins,
    // and the source's alpha bytes can be taken over whole.
    std::vector<uint8_t> dest5 = Concat(InterpPart(7, 9, 1), ColorPart(0x1234, 0x5678, 0x9ABCDEF0));
    EXPECT_EQ(Blt1(GR_FORMAT_DXT5, GR_FORMAT_DXT5, opaque5, dest5, {4, 4}, 5),
              Concat(InterpPart(255, 0, 0), ColorPart(0x1234, 0x5678, 0x9ABCDEF0)));
    // DXT5 mode 1 of a half-transparent source: alpha the larger, colour blended.
    std::vector<uint8_t> red5 = Concat(InterpPart(128, 128, 0), ColorPart(0xF800, 0xF800, 0));
    // Alpha 128 weighs 8 of 15, so red should be 136 and blue 119. The margin of 8 allows for
    // 5-bit endpoints, which can hold 132 or 140 but not 136.
    std::vector<uint8_t> blue5 = Concat(InterpPart(255, 0, 0), ColorPart(0x001F, 0x001F, 0));
    std::vector<uint32_t> px = Decode(GR_FORMAT_DXT5, Blt1(GR_FORMAT_DXT5, GR_FORMAT_DXT5, red5, blue5, {4, 4}, 1));
    EXPECT_EQ(px[0] >> 24, 255u);
    EXPECT_NEAR(static_cast<int>(px[0] >> 16 & 0xFF), 136, 8);
    EXPECT_NEAR(static_cast<int>(px[0] & 0xFF), 119, 8);
    // Alpha only, DXT1 onto DXT1: the destination's colours with the source's transparency.
    EXPECT_EQ(Blt1(GR_FORMAT_DXT1, GR_FORMAT_DXT1, ColorPart(0, 1, 0x3), ColorPart(0xF800, 0x001F, 0xAAAAAAAA), {4, 4},
                   GR_BLT_PRESERVE_DEST_RGB),
              ColorPart(0x001F, 0xF800, 0x3));
}

}  // namespace ImgBltTest_cpp
