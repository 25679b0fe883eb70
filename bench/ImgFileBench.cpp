// Image file decoding against stb_image (MB/s of file): a 512 x 512 BMP of 8-bit indices, a
// run-length coded TGA of ARGB 8888, a raw PSD of RGB and a raw TGA of ARGB 8888 (noise, which
// the writer leaves uncoded), each written by our writers and decoded from memory by both
// readers (ours to the file's format, stb to 4 channels).
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SIDE = 512;
constexpr int KINDS = 4;

struct File {
    std::vector<uint8_t> bytes;
};

// Smooth ramps with flat stretches, so run-length coding has something to do; or noise,
// which no run-length coding shortens.
File Make(const char16_t* name, uint32_t format, bool noise = false) {
    std::vector<uint32_t> argb(SIDE * SIDE);
    std::vector<uint8_t> indices(SIDE * SIDE);
    for (uint32_t y = 0; y < SIDE; ++y)
        for (uint32_t x = 0; x < SIDE; ++x) {
            uint32_t flat = (x / 16) * 16;
            argb[y * SIDE + x] = 0xFF000000 | (flat & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0x80);
            indices[y * SIDE + x] = static_cast<uint8_t>((x / 8 + y / 8) & 0xFF);
        }
    if (noise) {
        uint32_t seed = 11;
        for (uint32_t& p : argb)
            p = seed = seed * 1664525u + 1013904223u;
    }
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i << 16 | (255 - i) << 8 | (i * 7 & 0xFF);
    std::vector<uint8_t> rgb(SIDE * SIDE * 3);
    for (size_t i = 0; i < argb.size(); ++i)
        std::memcpy(&rgb[3 * i], &argb[i], 3);
    void* bits[1] = {format == GR_FORMAT_P8 ? static_cast<void*>(indices.data())
                     : format == GR_FORMAT_RGB888 ? static_cast<void*>(rgb.data())
                                                  : static_cast<void*>(argb.data())};
    TArray<uint8_t> sink;
    BenchCheck(GrImageWriteMemory(&sink, name, bits, palette, format, {SIDE, SIDE}, 1), "the writer makes the file");
    return {std::vector<uint8_t>(sink.Ptr(), sink.Ptr() + sink.Count())};
}

const File& FileFor(int kind) {
    static const File files[KINDS] = {Make(u"bmp", GR_FORMAT_P8), Make(u"tga", GR_FORMAT_ARGB8888),
                                      Make(u"psd", GR_FORMAT_RGB888), Make(u"tga", GR_FORMAT_ARGB8888, true)};
    return files[kind];
}

// Both readers must see the same picture: ours (in the file's own format) as RGBA bytes
// next to stb's 4-channel output.
void CheckSamePixels(int kind) {
    const File& file = FileFor(kind);
    if (kind == 3)
        BenchCheck(file.bytes.size() > SIDE * SIDE * 4, "the noise TGA is stored uncoded");
    uint32_t* palette = nullptr;
    void** bits = nullptr;
    uint32_t format = 0;
    Coord2u dims{};
    BenchCheck(GrImageReadMemory(static_cast<uint32_t>(file.bytes.size()), file.bytes.data(), &bits,
                                 kind == 0 ? &palette : nullptr, &format, &dims, nullptr),
               "ours decodes the file");
    int w, h, n;
    stbi_uc* stb = stbi_load_from_memory(file.bytes.data(), static_cast<int>(file.bytes.size()), &w, &h, &n, 4);
    BenchCheck(stb && w == int(SIDE) && h == int(SIDE) && dims.x == SIDE && dims.y == SIDE,
               "both decode the file at its size");
    const auto* p8 = static_cast<const uint8_t*>(bits[0]);
    bool same = true;
    for (uint32_t i = 0; i < SIDE * SIDE && same; ++i) {
        uint32_t argb;
        if (format == GR_FORMAT_P8)
            argb = palette[p8[i]];
        else if (format == GR_FORMAT_RGB888)
            argb = 0xFF000000 | p8[3 * i] | p8[3 * i + 1] << 8 | p8[3 * i + 2] << 16;
        else if (format == GR_FORMAT_ARGB8888 || format == GR_FORMAT_XRGB8888) {
            std::memcpy(&argb, p8 + 4 * i, 4);
            if (format == GR_FORMAT_XRGB8888)
                argb |= 0xFF000000;
        } else {
            BenchCheck(false, "ours decodes to a format the comparison knows");
            break;
        }
        const uint8_t rgba[4] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
        // Colours only: where a file gives no alpha (BMP palettes, TGA without attribute
        // bits) the readers may fill it differently.
        same = std::memcmp(rgba, stb + 4 * i, 3) == 0;
    }
    BenchCheck(same, "ours decodes the same colours as stb_image");
    stbi_image_free(stb);
    GrImageFree(bits);
}

void Ours(benchmark::State& state, int kind) {
    const File& file = FileFor(kind);
    uint32_t* palette = nullptr;
    void** bits = nullptr;
    CheckSamePixels(kind);
    for (auto _ : state) {
        GrImageReadMemory(static_cast<uint32_t>(file.bytes.size()), file.bytes.data(), &bits,
                          kind == 0 ? &palette : nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(bits);
        GrImageFree(bits);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
}

void Stb(benchmark::State& state, int kind) {
    const File& file = FileFor(kind);
    int w, h, n;
    stbi_uc* check = stbi_load_from_memory(file.bytes.data(), static_cast<int>(file.bytes.size()), &w, &h, &n, 4);
    BenchCheck(check && w == int(SIDE), "stb_image decodes the file");
    stbi_image_free(check);
    for (auto _ : state) {
        stbi_uc* pixels = stbi_load_from_memory(file.bytes.data(), static_cast<int>(file.bytes.size()), &w, &h, &n, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
}

const bool s_registered = [] {
    const char* names[KINDS] = {"FileDecode/bmp-p8", "FileDecode/tga-rle-argb", "FileDecode/psd-rgb",
                                "FileDecode/tga-raw-argb"};
    for (int kind = 0; kind < KINDS; ++kind) {
        BenchRegister((std::string(names[kind]) + "/ours").c_str(), Ours, kind);
        BenchRegister((std::string(names[kind]) + "/stb_image").c_str(), Stb, kind);
    }
    BenchNotSameWork("FileDecode/bmp-p8", "ours keeps 8-bit indices and the palette; stb expands to 4 channels");
    return true;
}();

}  // namespace
