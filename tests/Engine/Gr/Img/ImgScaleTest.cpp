// Bicubic scaling: kernel shape, wrapped taps, the alpha-weighted colour and both paths
// against a reference computed in double precision.
#include "Engine/Gr/Img/ImgScale.h"

#include "Base/Rtl/Cpu.h"
#include "Support/Fatal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ImgScaleTest_cpp {

namespace {

uint32_t ImgScaleArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

uint32_t Channel(uint32_t p, int k) {
    return (p >> (8 * k)) & 0xFF;
}

std::vector<uint32_t> Scale(const std::vector<uint32_t>& source, Coord2u sourceDims, Coord2u destDims, float sharpness) {
    std::vector<uint32_t> dest(static_cast<size_t>(destDims.x) * destDims.y, 0x5A5A5A5A);
    ImgScaleBicubic(dest.data(), destDims, source.data(), sourceDims, sharpness);
    return dest;
}

// The convolution written out in double precision from its definition.
std::vector<uint32_t> Reference(const std::vector<uint32_t>& source, Coord2u sd, Coord2u dd, double s) {
    auto kernel = [s](double x) {  // cubic convolution with parameter -s at distance x
        x = std::fabs(x);
        if (x < 1)
            return (2 - s) * x * x * x + (s - 3) * x * x + 1;
        if (x < 2)
            return -s * x * x * x + 5 * s * x * x - 8 * s * x + 4 * s;
        return 0.0;
    };
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < dd.y; ++i) {
        for (uint32_t j = 0; j < dd.x; ++j) {
            double x = (j + 0.5) * sd.x / dd.x - 0.5, y = (i + 0.5) * sd.y / dd.y - 0.5;
            double fx = std::floor(x), fy = std::floor(y);
            double a = 0, wc[3] = {}, pc[3] = {};
            for (int r = -1; r <= 2; ++r) {
                for (int c = -1; c <= 2; ++c) {
                    double w = kernel(y - (fy + r)) * kernel(x - (fx + c));
                    long sx = (static_cast<long>(fx) + c) % static_cast<long>(sd.x);
                    long sy = (static_cast<long>(fy) + r) % static_cast<long>(sd.y);
                    uint32_t p = source[(sy < 0 ? sy + sd.y : sy) * sd.x + (sx < 0 ? sx + sd.x : sx)];
                    a += w * (p >> 24);
                    for (int k = 0; k < 3; ++k) {
                        wc[k] += w * (p >> 24) * Channel(p, k);
                        pc[k] += w * Channel(p, k);
                    }
                }
            }
            a = std::min(255.0, std::max(0.0, a));
            uint32_t ai = static_cast<uint32_t>(std::round(a));
            uint32_t px = ai << 24;
            for (int k = 0; k < 3; ++k) {
                double v = (ai && ai != 255) ? wc[k] / a : pc[k];
                px |= static_cast<uint32_t>(std::round(std::min(255.0, std::max(0.0, v)))) << (8 * k);
            }
            out.push_back(px);
        }
    }
    return out;
}

std::vector<uint32_t> Pattern(Coord2u dims) {
    std::vector<uint32_t> img;
    uint32_t seed = 99;
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x) {
            seed = seed * 1664525 + 1013904223;
            uint32_t a = (x + y) % 3 == 0 ? 255 : (seed >> 24);
            img.push_back(ImgScaleArgb(a, (x * 37) & 0xFF, (y * 53) & 0xFF, seed >> 8 & 0xFF));
        }
    }
    return img;
}

void ExpectNear(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        for (int k = 0; k < 4; ++k)
            ASSERT_LE(std::abs(static_cast<int>(Channel(got[i], k)) - static_cast<int>(Channel(want[i], k))), 1)
                << what << " pixel " << i << " channel " << k;
    }
}

}  // namespace

TEST(ImgScale, SharpnessZeroIsASmoothStepBetweenTheInnerTaps) {
    // 4 x 1 to 8 x 1: pixel 1 sits at x = 0.25 between source columns 0 and 1; the outer
    // taps (columns 3 and 2) carry weight 0 whatever they hold.
    std::vector<uint32_t> source = {ImgScaleArgb(255, 0, 0, 0), ImgScaleArgb(255, 160, 160, 160), ImgScaleArgb(255, 255, 255, 255),
                                    ImgScaleArgb(255, 255, 255, 255)};
    auto out = Scale(source, {4, 1}, {8, 1}, 0.0f);
    double t = 0.25, up = 3 * t * t - 2 * t * t * t;  // 0.15625
    EXPECT_EQ(out[1], ImgScaleArgb(255, 25, 25, 25));
    EXPECT_EQ(Channel(out[1], 0), static_cast<uint32_t>(std::lround(160 * up)));
}

TEST(ImgScale, HalvingTwoByTwoWrapsEveryTap) {
    std::vector<uint32_t> source = {ImgScaleArgb(255, 0, 10, 20), ImgScaleArgb(255, 40, 50, 60), ImgScaleArgb(255, 80, 90, 100),
                                    ImgScaleArgb(255, 120, 130, 140)};
    for (float s : {1.0f, 0.5f, 0.065f}) {
        auto out = Scale(source, {2, 2}, {1, 1}, s);
        EXPECT_EQ(out[0], ImgScaleArgb(255, 60, 70, 80)) << s;  // each source pixel weighs a quarter
    }
}

TEST(ImgScale, OnePixelUpscaledIsThatPixelEverywhere) {
    for (uint32_t pixel : {ImgScaleArgb(255, 0x80, 0x40, 0x20), ImgScaleArgb(0x80, 0xC0, 0x60, 0x20), ImgScaleArgb(0, 1, 2, 3)}) {
        auto out = Scale({pixel}, {1, 1}, {4, 4}, 1.0f);
        for (uint32_t p : out)
            EXPECT_EQ(p, pixel) << std::hex << pixel;
    }
}

TEST(ImgScale, TransparentPixelsLendNoColour) {
    // Left half clear red, right half opaque blue.
    std::vector<uint32_t> source;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            source.push_back(x < 8 ? ImgScaleArgb(0, 255, 0, 0) : ImgScaleArgb(255, 0, 0, 255));
    auto out = Scale(source, {16, 8}, {24, 8}, 1.0f);
    // Deep inside the clear half: alpha 0 with the plain weighted colour.
    EXPECT_EQ(out[3 * 24 + 5], ImgScaleArgb(0, 255, 0, 0));
    int partial = 0;
    for (uint32_t p : out) {
        uint32_t a = p >> 24;
        if (a && a != 255) {
            ++partial;
            EXPECT_EQ(p & 0xFFFFFF, 0x0000FFu) << std::hex << p;  // only the visible blue taps count
        }
    }
    EXPECT_GT(partial, 0);
}

TEST(ImgScale, BothPathsFollowTheKernel) {
    struct Case {
        Coord2u source, dest;
        float sharpness;
    };
    const Case cases[] = {
        {{8, 4}, {4, 2}, 1.0f},      // fast path
        {{16, 16}, {8, 8}, 0.3f},    // fast path
        {{6, 6}, {3, 3}, 1.0f},      // halving, but not to a power of two
        {{5, 3}, {7, 4}, 0.75f},     // upscaling
        {{256, 256}, {100, 100}, 1.0f},
    };
    for (const Case& c : cases) {
        auto source = Pattern(c.source);
        ExpectNear(Scale(source, c.source, c.dest, c.sharpness), Reference(source, c.source, c.dest, c.sharpness),
                   "scale");
    }
}

// Halving works eight pixels at a time with AVX2 away from the wrapped edges: every pixel
// must be the plain loop's to the bit, at widths with and without a vector run, over
// opaque, clear and partly clear areas.
TEST(ImgScale, VectorAndPlainHalvingGiveTheSamePixels) {
    const uint32_t saved = CpuLimitFeatures(~0u);
    if (!(CpuFeatures() & CPU_AVX2))
        GTEST_SKIP() << "no AVX2 on this processor";
    int differing = 0;
    for (Coord2u dims : {Coord2u{16, 4}, Coord2u{32, 8}, Coord2u{64, 2}, Coord2u{256, 16}, Coord2u{512, 128}}) {
        auto source = Pattern(dims);
        for (size_t i = 0; i < source.size(); ++i)
            if ((i / 7) % 4 == 1)
                source[i] &= 0x00FFFFFF;  // clear runs: sums of alpha 0 and nearly 0
        for (float sharpness : {1.0f, 0.5f, 0.0f}) {
            const Coord2u half{dims.x / 2, dims.y / 2};
            CpuLimitFeatures(~0u);
            const auto vector = Scale(source, dims, half, sharpness);
            CpuLimitFeatures(0);
            const auto plain = Scale(source, dims, half, sharpness);
            for (size_t i = 0; i < plain.size(); ++i)
                differing += vector[i] != plain[i];
        }
    }
    CpuLimitFeatures(saved);
    EXPECT_EQ(differing, 0);
}

}  // namespace ImgScaleTest_cpp
