// libFuzzer target for the image writers: the input chooses a small image (format, dims,
// pixels, palette) that every writer (JPEG and RAW included) encodes; what a reader exists
// for is read back. Nothing may read or write out of bounds nor trip an assertion.
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    uint32_t format = data[0] % GR_FORMATS;
    // Power-of-two dims from 1 to 64; block formats at least 4.
    Coord2u dims = {1u << (data[1] % 7), 1u << (data[2] % 7)};
    uint32_t levels = data[3] % 3 + 1;
    if (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) {
        dims.x = dims.x < 4 ? 4 : dims.x;
        dims.y = dims.y < 4 ? 4 : dims.y;
    }
    levels = levels < ImgCalcLevelCount(dims) ? levels : ImgCalcLevelCount(dims);
    uint32_t* palette = nullptr;
    void** bits = ImgMemAlloc(format, dims, levels, &palette);
    // Pixels (and palette) from the rest of the input, repeated.
    size_t at = 4;
    auto fill = [&](void* dest, size_t bytes) {
        auto* out = static_cast<uint8_t*>(dest);
        for (size_t i = 0; i < bytes; ++i, ++at)
            out[i] = size > 4 ? data[4 + (at - 4) % (size - 4)] : 0;
    };
    for (uint32_t level = 0; level < levels; ++level)
        fill(bits[level], ImgCalcFormatLevelSize(format, dims, level));
    if (palette)
        fill(palette, 256 * 4);
    static const char16_t* const NAMES[] = {u"atex", u"attx", u"bmp", u"dcx", u"dds", u"jpg", u"pcx", u"psd", u"raw", u"rle", u"tga"};
    for (const char16_t* name : NAMES) {
        TArray<uint8_t> sink;
        if (!GrImageWriteMemory(&sink, name, bits, palette, format, dims, levels))
            continue;
        void** read = nullptr;
        uint32_t* readPalette = nullptr;
        uint32_t readFormat, readLevels;
        Coord2u readDims;
        if (GrImageReadMemory(sink.Count(), sink.Ptr(), &read, &readPalette, &readFormat, &readDims, &readLevels) &&
            readDims.x == dims.x && readDims.y == dims.y && readFormat == format && format != GR_FORMAT_P8) {
            // Uncompressed formats come back byte for byte (RAW and JPEG have no reader); ATEX
            // rewrites uniform blocks in their canonical form, so block formats are not compared.
            size_t levelBytes = ImgCalcFormatLevelSize(format, dims, 0);
            if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED) && std::memcmp(read[0], bits[0], levelBytes) != 0)
                __builtin_trap();
        }
        GrImageFree(read);
    }
    MemFree(bits);
    return 0;
}
