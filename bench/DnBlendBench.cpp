// Blended fills of the software-drawn dialogs beside pixman doing the same job: a
// translucent colour over a 512 x 360 window of 24-bit pixels.
#include "Download/DnDlg.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <vector>

namespace {

// Times one translucent fill of a whole dialog window, once through DnFillBlend and once through
// pixman. Each case hands CheckSame to BenchCheckOnce before its loop, so the two results are
// compared byte by byte outside the timing. The loops then blend into the same buffer without
// refilling it, so the pixels drift towards the colour while the area covered stays the same.
constexpr uint32_t W = 512, H = 360;
constexpr uint32_t COLOUR = 0x80FF8040;  // 0xAARRGGBB

std::vector<uint8_t> Background() {
    std::vector<uint8_t> b(static_cast<size_t>(W) * H * 3);
    // The factor 7 is odd, so any 256 successive bytes, wrapping modulo 256, hold every value
    // once; the comparison therefore meets every background level.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 7);
    return b;
}

void FillPixman(pixman_image_t* image) {
    // Solid fills take premultiplied 16-bit channels.
    uint16_t a = (COLOUR >> 24) * 257;
    // For c = 0x40 and alpha 0x80: 16448 * 32896 / 65535 rounds to 8256. The largest product plus
    // 32767 still fits in 32 bits.
    auto pre = [a](uint32_t c) { return static_cast<uint16_t>((c * 257 * a + 32767) / 65535); };
    pixman_color_t colour{pre((COLOUR >> 16) & 0xFF), pre((COLOUR >> 8) & 0xFF), pre(COLOUR & 0xFF), a};
    pixman_rectangle16_t rect{0, 0, W, H};
    pixman_image_fill_rectangles(PIXMAN_OP_OVER, image, &colour, 1, &rect);
}

void CheckSame() {
    std::vector<uint8_t> ours = Background(), theirs = Background();
    DnFillBlend(ours.data(), W, H, {0, 0, W, H}, COLOUR);
    // The image draws straight into the vector, which must outlive it. The stride, 1536 bytes, is
    // a multiple of four, as pixman requires.
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_r8g8b8, W, H, reinterpret_cast<uint32_t*>(theirs.data()), W * 3);
    FillPixman(image);
    pixman_image_unref(image);
    bool same = true;
    for (size_t i = 0; i < ours.size() && same; ++i)
        same = std::abs(ours[i] - theirs[i]) <= 1;  // the libraries round differently
    BenchCheck(same, "blended fill differs from pixman's by more than rounding");
}

void Ours(benchmark::State& state) {
    BenchCheckOnce(CheckSame);
    std::vector<uint8_t> buffer = Background();
    for (auto _ : state) {
        DnFillBlend(buffer.data(), W, H, {0, 0, W, H}, COLOUR);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * W * H);
}

void Pixman(benchmark::State& state) {
    BenchCheckOnce(CheckSame);
    std::vector<uint8_t> buffer = Background();
    pixman_image_t* image =
        pixman_image_create_bits(PIXMAN_r8g8b8, W, H, reinterpret_cast<uint32_t*>(buffer.data()), W * 3);
    for (auto _ : state) {
        FillPixman(image);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(image);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * W * H);
}

const bool s_registered = [] {
    BenchRegister("DialogFillBlend/ours", Ours);
    BenchRegister("DialogFillBlend/pixman", Pixman);
    BenchNote("DialogFillBlend", "ours blends 16 pixels (48 bytes) a step with SSE2, each byte rounded as the "
                                 "per-pixel blend rounds it");
    return true;
}();

}  // namespace
