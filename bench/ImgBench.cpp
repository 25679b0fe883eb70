// The image library against stb: DXT block encoding (blocks/s, and the RMSE of each
// encoder's blocks decoded by the same decoder), mip generation of one ARGB 8888 level
// and bicubic scaling (source Mpixel/s) against stb_image_resize.
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgScale.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace {

// Compares encoders and resizers on one generated 256 x 256 image, built on first use and shared
// by all cases. Each encoder goes through EncodeBlock and each resizer through one common function
// signature, so DxtEncode and Resize can drive either side with the same loop. Both check the
// result before timing starts: DxtEncode decodes its blocks and measures the error, Resize
// requires a flat image to stay flat.
constexpr uint32_t SIDE = 256;

// Smooth ramps, hard edges, a little noise and an alpha ramp: ARGB 8888 words.
const std::vector<uint32_t>& TestImage() {
    static const std::vector<uint32_t> image = [] {
        std::vector<uint32_t> img(SIDE * SIDE);
        uint32_t seed = 1;
        for (uint32_t y = 0; y < SIDE; ++y) {
            for (uint32_t x = 0; x < SIDE; ++x) {
                seed = seed * 1664525 + 1013904223;
                uint32_t noise = (seed >> 28);
                // Red wraps past 255 near the right edge (x = 250 with noise 10 gives 4), which
                // makes a hard edge there. Green switches between 200 and 60 to 75 in a
                // checkerboard of 64-pixel squares. Blue reaches at most 127 + 63 = 190.
                uint32_t r = (x + noise) & 0xFF, g = ((x ^ y) & 0x40) ? 200 : 60 + noise, b = (y / 2 + x / 4) & 0xFF;
                // At most (255 + 255) / 2 = 255, so the shift into the top byte loses nothing.
                uint32_t a = (x + y) / 2;
                img[y * SIDE + x] = a << 24 | r << 16 | g << 8 | b;
            }
        }
        return img;
    }();
    return image;
}

void GatherBlock(const std::vector<uint32_t>& img, uint32_t bx, uint32_t by, uint32_t out[16]) {
    // p runs row by row: p / 4 is the row and p % 4 the column within the block. Block (1, 0) with
    // p = 5 reads x = 5, y = 1, index 261.
    for (uint32_t p = 0; p < 16; ++p)
        out[p] = img[(by * 4 + p / 4) * SIDE + bx * 4 + p % 4];
}

void ToRgba(const uint32_t px[16], unsigned char rgba[64]) {
    for (int p = 0; p < 16; ++p) {
        // stb_dxt takes bytes in R, G, B, A order whatever the machine's word layout: 0x80112233
        // becomes 11 22 33 80.
        rgba[p * 4] = static_cast<unsigned char>(px[p] >> 16);
        rgba[p * 4 + 1] = static_cast<unsigned char>(px[p] >> 8);
        rgba[p * 4 + 2] = static_cast<unsigned char>(px[p]);
        rgba[p * 4 + 3] = static_cast<unsigned char>(px[p] >> 24);
    }
}

// Root mean square error over the compared channels of a decoded block.
void AddError(const uint32_t src[16], const uint32_t out[16], bool withAlpha, double* sum, double* count) {
    for (int p = 0; p < 16; ++p) {
        // Without alpha a block adds 48 samples, with it 64. The sums run on over all blocks; the
        // caller divides and takes the root.
        for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8) {
            double d = static_cast<double>((src[p] >> shift) & 0xFF) - ((out[p] >> shift) & 0xFF);
            *sum += d * d;
            *count += 1;
        }
    }
}

enum class Encoder { Ours, Stb, StbHigh };

// One block with the encoder asked for, into 8 (DXT1) or 16 (DXT5) bytes.
void EncodeBlock(Encoder encoder, bool alpha, const uint32_t src[16], unsigned char block[16]) {
    if (encoder == Encoder::Ours) {
        // The encoder gets a copy, so the source blocks stay as they were for the error
        // measurement and for later passes. Both this copy and the conversion to bytes for stb
        // fall inside the timed loop.
        uint32_t scratch[16], words[4], n = 0;
        std::memcpy(scratch, src, sizeof(scratch));
        ImgDxtEncodeBlock(words, &n, scratch, alpha ? IMG_DXT_ALPHA_INTERP : IMG_DXT_ALPHA_NONE,
                          IMG_DXT_COLOR_STRAIGHT);
        // n is the number of words the encoder reports, so the copy is 8 bytes for DXT1 and 16 for
        // DXT5.
        std::memcpy(block, words, n * 4);
    } else {
        unsigned char rgba[64];
        ToRgba(src, rgba);
        stb_compress_dxt_block(block, rgba, alpha, encoder == Encoder::StbHigh ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
    }
}

// Blocks of the test image, opaque for DXT1.
std::vector<uint32_t> SourceBlocks(bool alpha) {
    const auto& img = TestImage();
    // Ends up with 64 x 64 = 4096 blocks of 16 consecutive pixels, so block b starts at index b *
    // 16.
    std::vector<uint32_t> blocks;
    for (uint32_t by = 0; by < SIDE / 4; ++by) {
        for (uint32_t bx = 0; bx < SIDE / 4; ++bx) {
            uint32_t px[16];
            GatherBlock(img, bx, by, px);
            for (uint32_t p : px)
                blocks.push_back(alpha ? p : p | 0xFF000000);
        }
    }
    return blocks;
}

void DxtEncode(benchmark::State& state, Encoder encoder, bool alpha) {
    const std::vector<uint32_t> blocks = SourceBlocks(alpha);
    const size_t count = blocks.size() / 16;
    double sum = 0, samples = 0;
    for (size_t b = 0; b < count; ++b) {
        unsigned char block[16];
        uint32_t out[16];
        EncodeBlock(encoder, alpha, &blocks[b * 16], block);
        // The same decoder serves all three encoders, so differences in the error come from the
        // encoding alone.
        ImgDxtDecodeBlock(out, block, alpha ? IMG_DXT_ALPHA_INTERP : IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_STRAIGHT);
        AddError(&blocks[b * 16], out, alpha, &sum, &samples);
    }
    double rmse = std::sqrt(sum / samples);
    BenchCheck(rmse < 6, "DXT encode and decode keep the image within 6 RMSE");
    for (auto _ : state) {
        for (size_t b = 0; b < count; ++b) {
            unsigned char block[16];
            EncodeBlock(encoder, alpha, &blocks[b * 16], block);
            benchmark::DoNotOptimize(block);
        }
    }
    // An item is one 4 x 4 block here, not a pixel.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.counters["rmse"] = rmse;
}

void SetPixelRate(benchmark::State& state, uint64_t sourcePixels) {
    // Call this after the timed loop, when the iteration count is complete. The library divides by
    // the elapsed time: 1000 passes over 65,536 pixels are 65.5 Mpixel, so half a second gives
    // about 131 Mpixel/s.
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(sourcePixels) * state.iterations() / 1e6,
                                                    benchmark::Counter::kIsRate);
}

void StbResize(const uint32_t* source, uint32_t side, uint32_t* dest, uint32_t destSide, stbir_filter filter,
               stbir_edge edge) {
    // A stride of 0 means tightly packed rows. Alpha is channel 3 because a little-endian ARGB
    // word lies in memory as B, G, R, A. With flags at 0, stb weights the colours by alpha while
    // filtering.
    int ok = stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(source), side, side, 0,
                                        reinterpret_cast<unsigned char*>(dest), destSide, destSide, 0, 4, 3, 0, edge,
                                        filter, STBIR_COLORSPACE_LINEAR, nullptr);
    BenchCheck(ok, "stbir_resize_uint8_generic");
}

// Whether a flat image stays flat: both sides must do the job before they are timed.
bool KeepsFlat(void (*resize)(const uint32_t*, uint32_t*, uint32_t), uint32_t destSide) {
    // The four channels hold different values, so a swapped channel shows up as well as a drifting
    // one. The output starts at zero, so a resize that writes nothing fails too.
    std::vector<uint32_t> flat(SIDE * SIDE, 0xC0804020), out(destSide * destSide);
    resize(flat.data(), out.data(), destSide);
    return std::all_of(out.begin(), out.end(), [](uint32_t p) { return p == 0xC0804020; });
}

// The destination side is ignored: the level after 256 x 256 is 128 x 128, so this must be
// registered with SIDE / 2 for the buffer to match.
void OursMip(const uint32_t* source, uint32_t* dest, uint32_t) {
    void* levels[2] = {const_cast<uint32_t*>(source), dest};
    ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {SIDE, SIDE}, nullptr, 1, 2);
}

void StbBox(const uint32_t* source, uint32_t* dest, uint32_t destSide) {
    StbResize(source, SIDE, dest, destSide, STBIR_FILTER_BOX, STBIR_EDGE_CLAMP);
}

void OursBicubic(const uint32_t* source, uint32_t* dest, uint32_t destSide) {
    ImgScaleBicubic(dest, {destSide, destSide}, source, {SIDE, SIDE}, 0.5f);
}

// Catmull-Rom is the cubic convolution of sharpness 0.5; edges wrap as ours do.
void StbCatmullRom(const uint32_t* source, uint32_t* dest, uint32_t destSide) {
    StbResize(source, SIDE, dest, destSide, STBIR_FILTER_CATMULLROM, STBIR_EDGE_WRAP);
}

void Resize(benchmark::State& state, void (*resize)(const uint32_t*, uint32_t*, uint32_t), uint32_t destSide) {
    BenchCheck(KeepsFlat(resize, destSide), "a flat image stays flat");
    const auto& img = TestImage();
    // Allocated once, outside the loop, so the harness adds no allocation to the timing.
    std::vector<uint32_t> out(destSide * destSide);
    for (auto _ : state) {
        resize(img.data(), out.data(), destSide);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts source pixels whatever the output size, so the 100 x 100 cases also count 65,536 per
    // pass.
    SetPixelRate(state, SIDE * SIDE);
}

const bool s_registered = [] {
    for (bool alpha : {false, true}) {
        const std::string name = alpha ? "DxtEncode/dxt5" : "DxtEncode/dxt1";
        BenchRegister((name + "/ours").c_str(), DxtEncode, Encoder::Ours, alpha);
        BenchRegister((name + "/stb_dxt").c_str(), DxtEncode, Encoder::Stb, alpha);
        BenchRegister((name + "/stb_dxt-highqual").c_str(), DxtEncode, Encoder::StbHigh, alpha);
    }
    BenchNote("DxtEncode/dxt1", "ours: YCbCr least-squares fit, refined until a few luma steps per pixel (see rmse); "
                                "palette matching eight pixels a vector with AVX2 (same blocks as the plain loop)");
    BenchNote("Bicubic/halve", "ours filters eight pixels a vector with AVX2, each lane summing its taps as the plain "
                               "loop does (same pixels)");
    BenchRegister("MipHalve/argb8888/ours", Resize, OursMip, SIDE / 2);
    BenchRegister("MipHalve/argb8888/stb-box", Resize, StbBox, SIDE / 2);
    BenchRegister("Bicubic/halve/ours", Resize, OursBicubic, SIDE / 2);
    BenchRegister("Bicubic/halve/stb-catmullrom", Resize, StbCatmullRom, SIDE / 2);
    // 256 / 100 = 2.56 is not a whole ratio, so the filter position shifts from one output pixel
    // to the next, unlike in the halving cases.
    BenchRegister("Bicubic/256to100/ours", Resize, OursBicubic, 100);
    BenchRegister("Bicubic/256to100/stb-catmullrom", Resize, StbCatmullRom, 100);
    BenchNotSameWork("Bicubic/256to100", "stb widens its kernel when shrinking; ours keeps four taps");
    return true;
}();

}  // namespace
