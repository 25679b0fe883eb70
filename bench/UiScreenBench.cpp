// Screenshots written as JPEG files (ms per picture, file bytes): a synthetic 1920 x 1080
// and 3840 x 2160 back buffer encoded at quality 95 and written as a new file, by our
// image writer (libjpeg-turbo's TurboJPEG interface, into the sink) and by libjpeg-turbo's
// libjpeg interface (4:2:0 and the fast integer DCT as ours, into memory), both through the
// same exclusive file write. TurboJPEG takes the fast DCT below quality 96, so the reference
// asks for it too: both files must then be the same bytes.
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

struct Size {
    uint32_t width, height;
};
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};

// A picture with gradients, edges and some texture, as a rendered frame has.
const std::vector<uint32_t>& Picture(int which) {
    static std::vector<uint32_t> pictures[2];
    std::vector<uint32_t>& p = pictures[which];
    if (p.empty()) {
        const Size s = kSizes[which];
        p.resize(size_t{s.width} * s.height);
        uint32_t seed = 7;
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t r = (x * 255 / s.width + (seed >> 28)) & 0xff;
                const uint32_t g = ((x / 64 + y / 64) % 2 ? 200 : 40) + (seed >> 29);
                const uint32_t b = y * 255 / s.height;
                p[size_t{y} * s.width + x] = 0xff000000u | r << 16 | (g & 0xff) << 8 | b;
            }
    }
    return p;
}

std::u16string TempFolder() {
    static std::u16string folder = [] {
        char pattern[] = "/tmp/ks-bench-XXXXXX";
        BenchCheck(mkdtemp(pattern) != nullptr, "a temporary folder");
        char16_t path[MAX_PATH];
        BenchCheck(OsPathFromSystem(pattern, path, MAX_PATH), "its program path");
        return std::u16string(path);
    }();
    return folder;
}

// The picture written as a new file, then removed (the next iteration writes it again).
void WriteNew(const uint8_t* bytes, size_t count) {
    const std::u16string path = TempFolder() + u"\\ks001.jpg";
    BenchCheck(OsWriteFileNew(path.c_str(), bytes, count), "the file is written");
    OsDeleteFile(path.c_str());
}

bool OursEncode(int which, TArray<uint8_t>* sink) {
    const Size s = kSizes[which];
    const void* bits[1] = {Picture(which).data()};
    return GrImageEncodeByExt(u"jpg", bits, nullptr, GR_FORMAT_XRGB8888, {s.width, s.height}, 1, sink);
}

std::vector<uint8_t> TurboEncode(int which) {
    const Size s = kSizes[which];
    const std::vector<uint32_t>& p = Picture(which);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outBytes = 0;
    jpeg_mem_dest(&cinfo, &out, &outBytes);
    cinfo.image_width = s.width;
    cinfo.image_height = s.height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;  // the bytes of XRGB 8888 words
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(p.data() + size_t{cinfo.next_scanline} * s.width));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + outBytes);
    free(out);
    return bytes;
}

// Both files decode to the picture's size.
void CheckDecodes(const uint8_t* bytes, size_t count, int which, const char* who) {
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(count), &w, &h, &n, 3);
    BenchCheck(pixels && w == static_cast<int>(kSizes[which].width) && h == static_cast<int>(kSizes[which].height),
               std::string(who) + "'s JPEG decodes at its size");
    stbi_image_free(pixels);
}

void Ours(benchmark::State& state, int which) {
    TArray<uint8_t> sink;
    BenchCheck(OursEncode(which, &sink), "our writer encodes");
    CheckDecodes(sink.Ptr(), sink.Count(), which, "our writer");
    for (auto _ : state) {
        TArray<uint8_t> file;  // a new sink per picture, as the screenshot service has
        OursEncode(which, &file);
        WriteNew(file.Ptr(), file.Count());
    }
    state.counters["bytes"] = static_cast<double>(sink.Count());
}

void Turbo(benchmark::State& state, int which) {
    std::vector<uint8_t> bytes = TurboEncode(which);
    CheckDecodes(bytes.data(), bytes.size(), which, "libjpeg-turbo");
    TArray<uint8_t> ours;
    BenchCheck(OursEncode(which, &ours) && ours.Count() == bytes.size() &&
                   std::equal(bytes.begin(), bytes.end(), ours.Ptr()),
               "libjpeg-turbo's file is our writer's, byte for byte");
    for (auto _ : state) {
        bytes = TurboEncode(which);
        WriteNew(bytes.data(), bytes.size());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

const bool s_registered = [] {
    const char* names[2] = {"Screenshot/1920x1080", "Screenshot/3840x2160"};
    for (int which = 0; which < 2; ++which) {
        BenchRegister((std::string(names[which]) + "/ours").c_str(), Ours, which)
            ->Unit(benchmark::kMillisecond);
        BenchRegister((std::string(names[which]) + "/libjpeg-turbo").c_str(), Turbo, which)
            ->Unit(benchmark::kMillisecond);
    }
    for (const char* name : names)
        BenchNote(name, "both sides are libjpeg-turbo writing the same bytes (checked); ours writes into a sink "
                        "sized for the worst case (tjBufSize: 25 MB at 3840 x 2160), the reference grows and copies "
                        "its buffer; at 3840 x 2160 ours takes about 120 more page faults per picture (perf stat)");
    return true;
}();

}  // namespace
