// libFuzzer target for the image file readers: arbitrary bytes through the ATEX, DDS (2D and cube),
// BMP, PSD and TGA header readers and, when one accepts them, its level reader into freshly
// allocated bits; then through GrImageReadMemory and GrImageReadCube as the texture loader
// uses them. Nothing may read or write out of bounds nor trip an assertion, and a header
// that passes must be backed by data able to fill its image: the run's malloc limit
// catches a reader that allocates a huge image for a few bytes. ATEX is the exception:
// its level flags let a few bytes stand for a solid texture of any size, so its images
// are only decoded up to a cap. On start-up an empty corpus folder is seeded with files
// our writers make.
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgTga.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t MAX_ATEX_PIXELS = 1u << 22;

bool IsAtex(const uint8_t* data, uint32_t bytes) {
    return bytes >= 4 && (std::memcmp(data, "ATEX", 4) == 0 || std::memcmp(data, "ATTX", 4) == 0);
}

// Images the reader may allocate for these bytes.
bool Bounded(const uint8_t* data, uint32_t bytes, const Coord2u& dims) {
    return !IsAtex(data, bytes) || uint64_t{dims.x} * dims.y <= MAX_ATEX_PIXELS;
}

using HeaderFn = uint32_t (*)(const void*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using ReadFn = uint32_t (*)(const void*, uint32_t, uint32_t, const Coord2u&, uint32_t, void* const*, uint32_t*);

uint32_t DdsHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    uint32_t kind;
    return ImgDdsReadHeader(data, bytes, format, dims, levels, &kind) && kind != IMG_DDS_CUBE;
}

void Run(const uint8_t* data, uint32_t bytes, HeaderFn header, ReadFn read) {
    uint32_t format = GR_FORMAT_NONE, levels = 0;
    Coord2u dims = {};
    if (!header(data, bytes, &format, &dims, &levels) || !Bounded(data, bytes, dims))
        return;
    uint32_t* palette = nullptr;
    void** bits = ImgMemAlloc(format, dims, levels, format == GR_FORMAT_P8 ? &palette : nullptr);
    read(data, bytes, format, dims, levels, bits, palette);
    MemFree(bits);
}

// Seeds: one small file of every reader, made by our writers.
void Seed(const std::string& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error) || !std::filesystem::is_empty(folder, error))
        return;
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i * 0x010101;
    std::vector<uint32_t> argb(16 * 8);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = static_cast<uint32_t>(i * 0x01030507 + 0x80000000);
    std::vector<uint8_t> indices(16 * 8);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint8_t>(i / 3);
    struct Seed {
        const char16_t* name;
        uint32_t format;
        void* bits;
    };
    const Seed seeds[] = {{u"atex", GR_FORMAT_DXT5, argb.data()},  {u"attx", GR_FORMAT_DXT1, argb.data()},
                          {u"dds", GR_FORMAT_ARGB8888, argb.data()}, {u"tga", GR_FORMAT_ARGB8888, argb.data()},
                          {u"psd", GR_FORMAT_ARGB8888, argb.data()}, {u"bmp", GR_FORMAT_P8, indices.data()},
                          {u"rle", GR_FORMAT_P8, indices.data()},    {u"tga", GR_FORMAT_P8, indices.data()}};
    int n = 0;
    for (const Seed& s : seeds) {
        void* levels[1] = {s.bits};
        TArray<uint8_t> sink;
        if (GrImageWriteMemory(&sink, s.name, levels, palette, s.format, {16, 8}, 1))
            std::ofstream(folder + "/seed" + std::to_string(n++), std::ios::binary)
                .write(reinterpret_cast<const char*>(sink.Ptr()), sink.Count());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-')
            Seed((*argv)[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t bytes = static_cast<uint32_t>(size);
    Run(data, bytes, ImgAtexReadHeader, ImgAtexRead);
    Run(data, bytes, DdsHeader, ImgDdsRead);
    Run(data, bytes, ImgBmpReadHeader, ImgBmpRead);
    Run(data, bytes, ImgPsdReadHeader, ImgPsdRead);
    Run(data, bytes, ImgTgaReadHeader, ImgTgaRead);
    uint32_t format, levels;
    Coord2u dims;
    if (GrImageReadMemory(bytes, data, nullptr, nullptr, &format, &dims, &levels) && Bounded(data, bytes, dims)) {
        void** bits = nullptr;
        GrImageReadMemory(bytes, data, &bits, nullptr, &format, &dims, &levels);
        GrImageFree(bits);
    }
    if (GrImageReadCube(bytes, data, nullptr, &format, &dims, &levels)) {
        void*** faces = nullptr;
        GrImageReadCube(bytes, data, &faces, &format, &dims, &levels);
        GrImageFree(faces);
    }
    return 0;
}
