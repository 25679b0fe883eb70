// The blit driver against reference libraries: pixel conversions and the OVER blend of
// ARGB 8888 at 1024 x 1024 against pixman (Mpixel/s), DXT block decoding against libsquish
// (with the largest channel difference on random blocks), and the inverse palette's build
// and per-pixel matching against a brute-force nearest-colour search.
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <pixman.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SIDE = 1024;
constexpr uint32_t PIXELS = SIDE * SIDE;

uint32_t Next(uint32_t* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return *seed;
}

const std::vector<uint32_t>& Source() {
    static const std::vector<uint32_t> image = [] {
        std::vector<uint32_t> v(PIXELS);
        uint32_t seed = 5;
        for (uint32_t& p : v)
            p = Next(&seed);
        return v;
    }();
    return image;
}

void OursBlt(uint32_t destFormat, uint32_t sourceFormat, const void* source, void* dest, uint32_t mode,
             const uint32_t* destPalette = nullptr, uint32_t side = SIDE) {
    void* d[1] = {dest};
    const void* s[1] = {source};
    ImgBlt(d, destPalette, destFormat, nullptr, s, nullptr, sourceFormat, nullptr, {side, side}, 1, mode, nullptr);
}

// ---- Conversions and blending against pixman -----------------------------------------------

struct Conversion {
    const char* name;
    uint32_t destFormat, sourceFormat, destBytes, sourceBytes;
    pixman_format_code_t destPixman, sourcePixman;
    int tolerance;  // per 8-bit channel after widening both results (one 5-bit step is 9)
};

const Conversion CONVERSIONS[] = {
    {"argb8888-to-rgb565", GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 2, 4, PIXMAN_r5g6b5, PIXMAN_a8r8g8b8, 9},
    {"argb8888-to-abgr8888", GR_FORMAT_ABGR8888, GR_FORMAT_ARGB8888, 4, 4, PIXMAN_a8b8g8r8, PIXMAN_a8r8g8b8, 0},
    {"rgb565-to-argb8888", GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 4, 2, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5, 0},
};

void PixmanComposite(pixman_op_t op, pixman_format_code_t destFormat, void* dest, uint32_t destBytes,
                     pixman_format_code_t sourceFormat, const void* source, uint32_t sourceBytes) {
    pixman_image_t* s = pixman_image_create_bits(sourceFormat, SIDE, SIDE,
                                                 static_cast<uint32_t*>(const_cast<void*>(source)), SIDE * sourceBytes);
    pixman_image_t* d = pixman_image_create_bits(destFormat, SIDE, SIDE, static_cast<uint32_t*>(dest), SIDE * destBytes);
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
    pixman_image_unref(s);
    pixman_image_unref(d);
}

std::vector<uint8_t> SourceIn(const Conversion& c) {
    std::vector<uint8_t> in(static_cast<size_t>(PIXELS) * c.sourceBytes);
    std::memcpy(in.data(), Source().data(), in.size());
    return in;
}

// Both outputs back in ARGB 8888 for comparison.
std::vector<uint32_t> Widen(const Conversion& c, const std::vector<uint8_t>& out) {
    std::vector<uint32_t> wide(PIXELS);
    OursBlt(GR_FORMAT_ARGB8888, c.destFormat, out.data(), wide.data(), 0);
    return wide;
}

int LargestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool skipClear = false) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (skipClear && (!(a[i] >> 24) || !(b[i] >> 24)))
            continue;
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)));
    }
    return worst;
}

// The check of one table entry as a function of its own, which BenchCheckOnce runs once
// for the process, for the first of the entry's cases.
template <const auto& TABLE, auto CHECK, size_t I>
void CheckEntry() {
    CHECK(TABLE[I]);
}

void CheckConversion(const Conversion& c);

void (*const CONVERSION_CHECKS[])() = {CheckEntry<CONVERSIONS, CheckConversion, 0>,
                                       CheckEntry<CONVERSIONS, CheckConversion, 1>,
                                       CheckEntry<CONVERSIONS, CheckConversion, 2>};
static_assert(std::size(CONVERSION_CHECKS) == std::size(CONVERSIONS));

void Convert(benchmark::State& state, const Conversion* c, bool pixman) {
    BenchCheckOnce(CONVERSION_CHECKS[c - CONVERSIONS]);
    std::vector<uint8_t> in = SourceIn(*c), out(static_cast<size_t>(PIXELS) * c->destBytes);
    for (auto _ : state) {
        if (pixman)
            PixmanComposite(PIXMAN_OP_SRC, c->destPixman, out.data(), c->destBytes, c->sourcePixman, in.data(),
                            c->sourceBytes);
        else
            OursBlt(c->destFormat, c->sourceFormat, in.data(), out.data(), 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * PIXELS);
}

void CheckConversion(const Conversion& c) {
    std::vector<uint8_t> in = SourceIn(c), ours(size_t(PIXELS) * c.destBytes), theirs(ours.size());
    OursBlt(c.destFormat, c.sourceFormat, in.data(), ours.data(), 0);
    PixmanComposite(PIXMAN_OP_SRC, c.destPixman, theirs.data(), c.destBytes, c.sourcePixman, in.data(), c.sourceBytes);
    // pixman truncates when it narrows; the blitters round.
    BenchCheck(LargestDifference(Widen(c, ours), Widen(c, theirs)) <= c.tolerance,
               std::string(c.name) + " differs from pixman by more than rounding");
}

// OVER of straight-alpha ARGB 8888 (ours, a 4-bit factor) and of the same pixels
// premultiplied (pixman) onto an opaque destination.
std::vector<uint32_t> Premultiplied() {
    std::vector<uint32_t> v = Source();
    for (uint32_t& p : v) {
        uint32_t a = p >> 24, out = p & 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8)
            out |= ((p >> shift & 0xFF) * a + 127) / 255 << shift;
        p = out;
    }
    return v;
}

std::vector<uint32_t> OpaqueDest() {
    std::vector<uint32_t> v(PIXELS);
    uint32_t seed = 9;
    for (uint32_t& p : v)
        p = Next(&seed) | 0xFF000000;
    return v;
}

void CheckOver();

void Over(benchmark::State& state, bool pixman) {
    BenchCheckOnce(CheckOver);
    std::vector<uint32_t> src = pixman ? Premultiplied() : Source(), dst = OpaqueDest();
    for (auto _ : state) {
        if (pixman)
            PixmanComposite(PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, dst.data(), 4, PIXMAN_a8r8g8b8, src.data(), 4);
        else
            OursBlt(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, src.data(), dst.data(), GR_BLT_BLEND);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * PIXELS);
}

void CheckOver() {
    std::vector<uint32_t> ours = OpaqueDest(), theirs = OpaqueDest(), pre = Premultiplied();
    OursBlt(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, Source().data(), ours.data(), GR_BLT_BLEND);
    PixmanComposite(PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, theirs.data(), 4, PIXMAN_a8r8g8b8, pre.data(), 4);
    int worst = LargestDifference(ours, theirs);
    // The 4-bit factor moves a channel by at most half a factor step of the difference.
    BenchCheck(worst <= 10, "OVER differs from pixman by more than the 4-bit factor allows");
    BenchNote("Blt1024/over-argb8888", "straight alpha with a 4-bit factor against premultiplied OVER; largest channel "
                                       "difference " + std::to_string(worst));
}

// ---- DXT decoding against libsquish --------------------------------------------------------
// Ours writes a whole block's rows straight into 32-bit pixels, with each DXT1 entry's
// alpha set once per block (it was behind when every texel went through the pixel writer).

struct DxtCase {
    const char* name;
    uint32_t format, blockBytes;
    int squishFlags;
};

const DxtCase DXT_CASES[] = {
    {"dxt1", GR_FORMAT_DXT1, 8, squish::kDxt1},
    {"dxt3", GR_FORMAT_DXT3, 16, squish::kDxt3},
    {"dxt5", GR_FORMAT_DXT5, 16, squish::kDxt5},
};

// Random blocks; the colour parts of alpha formats are four-colour, since libsquish reads
// colour0 <= colour1 there as four colours where these formats repeat the average.
std::vector<uint8_t> RandomBlocks(uint32_t blockBytes) {
    std::vector<uint8_t> blocks(static_cast<size_t>(PIXELS) / 16 * blockBytes);
    uint32_t seed = 77;
    for (uint8_t& b : blocks)
        b = static_cast<uint8_t>(Next(&seed) >> 24);
    if (blockBytes == 16) {
        for (size_t at = 8; at < blocks.size(); at += 16) {
            uint8_t* c = blocks.data() + at;
            if ((c[0] | c[1] << 8) <= (c[2] | c[3] << 8)) {
                std::swap(c[0], c[2]);
                std::swap(c[1], c[3]);
            }
            if ((c[0] | c[1] << 8) == (c[2] | c[3] << 8))
                c[0] = static_cast<uint8_t>(c[0] ^ 1);  // cannot be equal after this
        }
    }
    return blocks;
}

// squish writes R, G, B, A bytes; as ARGB 8888 words that is ABGR 8888.
std::vector<uint32_t> SquishAsArgb(const std::vector<uint8_t>& rgba) {
    std::vector<uint32_t> out(PIXELS);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t(rgba[4 * i + 3]) << 24 | uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 |
                 rgba[4 * i + 2];
    return out;
}

void CheckDxt(const DxtCase& c);

void (*const DXT_CHECKS[])() = {CheckEntry<DXT_CASES, CheckDxt, 0>, CheckEntry<DXT_CASES, CheckDxt, 1>,
                                CheckEntry<DXT_CASES, CheckDxt, 2>};
static_assert(std::size(DXT_CHECKS) == std::size(DXT_CASES));

void DxtDecode(benchmark::State& state, const DxtCase* c, bool squishLib) {
    BenchCheckOnce(DXT_CHECKS[c - DXT_CASES]);
    std::vector<uint8_t> blocks = RandomBlocks(c->blockBytes);
    std::vector<uint32_t> out(PIXELS);
    for (auto _ : state) {
        if (squishLib)
            squish::DecompressImage(reinterpret_cast<squish::u8*>(out.data()), SIDE, SIDE, blocks.data(), c->squishFlags);
        else
            OursBlt(GR_FORMAT_ARGB8888, c->format, blocks.data(), out.data(), 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * PIXELS);
}

void CheckDxt(const DxtCase& c) {
    std::vector<uint8_t> blocks = RandomBlocks(c.blockBytes), rgba(size_t(PIXELS) * 4);
    std::vector<uint32_t> ours(PIXELS);
    OursBlt(GR_FORMAT_ARGB8888, c.format, blocks.data(), ours.data(), 0);
    squish::DecompressImage(rgba.data(), SIDE, SIDE, blocks.data(), c.squishFlags);
    // Transparent DXT1 texels keep their colour here and are black in squish: compare the
    // visible ones. The interpolated colours round differently by a step or two.
    int worst = LargestDifference(ours, SquishAsArgb(rgba), true);
    BenchCheck(worst <= 8, std::string(c.name) + " decoding differs from libsquish by more than rounding");
    BenchNote(std::string("DxtDecode1024/") + c.name,
              "largest channel difference on random blocks (visible texels): " + std::to_string(worst));
}

// ---- Palette matching against a brute-force search ---------------------------------------

const std::vector<uint32_t>& BenchPalette() {
    static const std::vector<uint32_t> palette = [] {
        std::vector<uint32_t> p(256);
        uint32_t seed = 3;
        for (uint32_t& e : p)
            e = Next(&seed) | 0xFF000000;
        return p;
    }();
    return palette;
}

uint8_t Nearest(const std::vector<uint32_t>& pal, uint32_t r, uint32_t g, uint32_t b) {
    uint32_t best = 0, bestDist = UINT32_MAX;
    for (uint32_t e = 0; e < 256; ++e) {
        int dr = int(pal[e] >> 16 & 255) - int(r), dg = int(pal[e] >> 8 & 255) - int(g), db = int(pal[e] & 255) - int(b);
        uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        if (d < bestDist) {
            bestDist = d;
            best = e;
        }
    }
    return static_cast<uint8_t>(best);
}

void BruteInverse(const std::vector<uint32_t>& pal, uint8_t* table) {
    for (uint32_t key = 0; key < 65536; ++key) {
        uint32_t r = key >> 11, g = key >> 5 & 63, b = key & 31;
        table[key] = Nearest(pal, r * 8 + r / 4, g * 4 + g / 16, b * 8 + b / 4);
    }
}

void InverseBuild(benchmark::State& state, bool brute) {
    std::vector<uint8_t> table(IMG_PAL_INVERSE_BYTES);
    for (auto _ : state) {
        if (brute) {
            BruteInverse(BenchPalette(), table.data());
        } else {
            uint8_t* inv = ImgPalBuildInverse(BenchPalette().data());
            benchmark::DoNotOptimize(inv);
            ImgPalFreeInverse(inv);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}

// Matching a 256 x 256 image: the blit (one inverse build, then table lookups) against a
// nearest search per pixel.
constexpr uint32_t MATCH_SIDE = 256;

void Match(benchmark::State& state, bool brute) {
    std::vector<uint32_t> src(Source().begin(), Source().begin() + MATCH_SIDE * MATCH_SIDE);
    for (uint32_t& p : src)
        p |= 0xFF000000;
    std::vector<uint8_t> out(MATCH_SIDE * MATCH_SIDE);
    for (auto _ : state) {
        if (brute) {
            for (uint32_t i = 0; i < MATCH_SIDE * MATCH_SIDE; ++i)
                out[i] = Nearest(BenchPalette(), src[i] >> 16 & 255, src[i] >> 8 & 255, src[i] & 255);
        } else {
            OursBlt(GR_FORMAT_P8, GR_FORMAT_ARGB8888, src.data(), out.data(), 0, BenchPalette().data(), MATCH_SIDE);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * MATCH_SIDE * MATCH_SIDE);
}

// Share of RGB 565 colours whose cell search picks another entry than the exact nearest,
// and the worst extra squared distance of those picks.
std::string InverseQuality() {
    const std::vector<uint32_t>& pal = BenchPalette();
    std::vector<uint8_t> exact(IMG_PAL_INVERSE_BYTES);
    BruteInverse(pal, exact.data());
    uint8_t* inv = ImgPalBuildInverse(pal.data());
    uint32_t differ = 0;
    for (uint32_t key = 0; key < 65536; ++key)
        differ += inv[key] != exact[key];
    ImgPalFreeInverse(inv);
    return std::to_string(differ * 100.0 / 65536).substr(0, 4) + "% of colours match another entry than the exact nearest";
}

const bool s_registered = [] {
    for (const Conversion& c : CONVERSIONS) {
        std::string name = std::string("Blt1024/") + c.name;
        BenchRegister((name + "/ours").c_str(), Convert, &c, false);
        BenchRegister((name + "/pixman").c_str(), Convert, &c, true);
    }
    BenchRegister("Blt1024/over-argb8888/ours", Over, false);
    BenchRegister("Blt1024/over-argb8888/pixman", Over, true);
    for (const DxtCase& c : DXT_CASES) {
        std::string name = std::string("DxtDecode1024/") + c.name;
        BenchRegister((name + "/ours").c_str(), DxtDecode, &c, false);
        BenchRegister((name + "/libsquish").c_str(), DxtDecode, &c, true);
    }
    BenchRegister("PalInverseBuild/ours", InverseBuild, false);
    BenchRegister("PalInverseBuild/brute-force", InverseBuild, true);
    BenchNote("PalInverseBuild", InverseQuality());
    BenchRegister("PalMatch256/ours", Match, false);
    BenchRegister("PalMatch256/brute-force", Match, true);
    return true;
}();

}  // namespace
