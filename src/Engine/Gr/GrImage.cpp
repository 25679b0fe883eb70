/*
 * Decodes image files into level tables in memory, encodes them back, and converts, scales, flips
 * and extends such images. Reading goes through READERS, where the first header reader that
 * accepts the bytes also settles the decoder; writing goes through WRITERS, chosen by extension.
 * No state is kept between calls: the functions here settle formats, palettes and level counts and
 * leave the pixel work to the Img functions. Bicubic scaling works on ARGB 8888, so images in
 * other formats pass through temporaries that are freed before return. DDS cube maps are turned
 * down by the 2D path and have a reader of their own.
 */
#include "Engine/Gr/GrImage.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPcx.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgRaw.h"
#include "Engine/Gr/Img/ImgScale.h"
#include "Engine/Gr/Img/ImgTga.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using ReadHeaderFn = uint32_t (*)(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                                  uint32_t* levels);
using ReadFn = uint32_t (*)(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                            void* const* bits, uint32_t* palette);
using WriteFn = uint32_t (*)(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                             uint32_t levels, TArray<uint8_t>* sink);

// A cube map has a valid DDS header too, so the kind is tested as well and only a 2D texture goes
// on to ImgDdsRead. kind is looked at only once the header reader has accepted the data, which is
// why it can start unset.
uint32_t DdsHeader2d(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    uint32_t kind;
    return ImgDdsReadHeader(data, bytes, format, dims, levels, &kind) && kind == IMG_DDS_2D;
}

// Both functions of a pair must belong to the same file type: the format, size and level count
// that header fills in are passed straight to read.
struct Reader {
    ReadHeaderFn header;
    ReadFn read;
};

// Tried in this order; the first whose header reader accepts the data decodes it.
constexpr Reader READERS[] = {
    {ImgAtexReadHeader, ImgAtexRead},    {DdsHeader2d, ImgDdsRead},           {ImgBmpReadHeader, ImgBmpRead}, {ImgDcxReadHeader, ImgDcxRead},
    {ImgPcxReadHeader, ImgPcxRead},      {ImgPsdReadHeader, ImgPsdRead}, {ImgTgaReadHeader, ImgTgaRead},
};

struct Writer {
    const char16_t* extension;
    WriteFn write;
};

// Not every type here has an entry of its own in READERS (jpg and raw have none), so being
// writable does not make a type readable by GrImageReadMemory.
constexpr Writer WRITERS[] = {
    {u"atex", ImgAtexWrite}, {u"attx", ImgAttxWrite}, {u"bmp", ImgBmpWrite}, {u"dcx", ImgDcxWrite}, {u"dds", ImgDdsWrite}, {u"jpg", ImgJpegWrite},
    {u"pcx", ImgPcxWrite}, {u"psd", ImgPsdWrite}, {u"raw", ImgRawWrite}, {u"rle", ImgBmpRleWrite},
    {u"tga", ImgTgaWrite},
};

// Turns a requested level count into one the image can have. With a chain of 9 levels, 0 gives 9,
// 4 gives 4 and 12 gives 9. Level tables are then used up to this count, so a caller passing 0
// must supply a table for the whole chain.
uint32_t Chain(const Coord2u& dims, uint32_t levels) {
    uint32_t chain = ImgCalcLevelCount(dims);
    return levels ? std::min(levels, chain) : chain;
}

// Gives each requested output a defined value before anything can fail. GR_FORMATS lies just past
// the valid formats, so a result left over from a failed read trips the format < GR_FORMATS
// asserts if it is used as a format.
void ResetOutputs(void*** bits, uint32_t** palette, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    if (bits)
        *bits = nullptr;
    if (palette)
        *palette = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        *dims = {0, 0};
    if (levels)
        *levels = 0;
}

// Null passes for formats without a palette. The text comes from the caller so that the message
// names its own argument, such as destPalette.
void CheckPalette(const uint32_t* palette, uint32_t format, const char* text) {
    ASSERTMSG(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED), text);
}

}  // namespace

void** GrImageAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette) {
    return ImgMemAlloc(format, dims, levels, palette);
}

void GrImageFree(void* bits) {
    if (bits)
        MemFree(bits);
}

uint32_t GrImageCalcLevelCount(const Coord2u& dims) {
    return ImgCalcLevelCount(dims);
}

bool GrImageReadMemory(uint32_t bytes, const void* data, void*** bits, uint32_t** palette, uint32_t* format,
                       Coord2u* dims, uint32_t* levels) {
    // The palette is handed out only along with the decoded bits, which are freed below when bits
    // is null, so asking for the palette alone is refused up front.
    ASSERTMSG(bits || !palette, "bits || !palette");
    ResetOutputs(bits, palette, format, dims, levels);
    if (!data || !bytes)
        return false;
    const Reader* reader = nullptr;
    uint32_t fileFormat = GR_FORMATS, fileLevels = 0;
    Coord2u fileDims{};
    // Order matters here: TGA data has no signature at its start to be told by, so its reader gets
    // its turn only after the others have refused.
    for (const Reader& r : READERS) {
        if (r.header(data, bytes, &fileFormat, &fileDims, &fileLevels)) {
            reader = &r;
            break;
        }
    }
    if (!reader)
        return false;
    bool paletted = ImgFmtClassify(fileFormat) & IMG_FMT_PALETTED;
    // A paletted file is decoded even when only its format is wanted, because the reported format
    // depends on whether the palette has alpha, and that is known only after the read. For other
    // formats without bits the header alone is enough.
    if (bits || (format && paletted)) {
        uint32_t* filePalette = nullptr;
        // The palette is requested only for paletted formats; otherwise filePalette stays null and
        // a caller asking for a palette gets null.
        void** decoded = ImgMemAlloc(fileFormat, fileDims, 0, paletted ? &filePalette : nullptr);
        reader->read(data, bytes, fileFormat, fileDims, fileLevels, decoded, filePalette);
        // Indices mean nothing to a caller who gets no palette, so they are expanded to colours.
        // One entry that is not opaque makes the target ARGB 8888, otherwise it is RGB 888.
        // fileFormat changes along with the bits so that the reported format matches them.
        if (paletted && !palette) {
            uint32_t target = ImgPalHasAlpha(filePalette) ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB888;
            void** converted = ImgMemAlloc(target, fileDims, 0, nullptr);
            // Has to come before decoded is freed, since it still reads the indices and
            // filePalette.
            ImgBlt(converted, nullptr, target, nullptr, decoded, filePalette, fileFormat, nullptr, fileDims,
                   fileLevels, 0, nullptr);
            MemFree(decoded);
            decoded = converted;
            fileFormat = target;
        } else if (palette) {
            *palette = filePalette;
        }
        // Ownership passes to the caller, who ends it with GrImageFree. Bits decoded merely to
        // settle the format are freed here.
        if (bits)
            *bits = decoded;
        else
            MemFree(decoded);
    }
    if (format)
        *format = fileFormat;
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = fileLevels;
    return true;
}

bool GrImageReadFile(const char16_t* path, void*** bits, uint32_t** palette, uint32_t* format, Coord2u* dims,
                     uint32_t* levels) {
    // GrImageReadMemory resets the outputs too, but it is not reached when the file cannot be
    // opened or is empty.
    ResetOutputs(bits, palette, format, dims, levels);
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    // An empty file skips the decode, yet the unlock and close below still run. Decoded bits have
    // their own allocation, so the result does not point into the locked data.
    bool ok = bytes && GrImageReadMemory(bytes, data, bits, palette, format, dims, levels);
    FileUnlock(file, data);
    HandleClose(file);
    return ok;
}

bool GrImageReadCube(uint32_t bytes, const void* data, void**** faces, uint32_t* format, Coord2u* dims,
                     uint32_t* levels) {
    if (faces)
        *faces = nullptr;
    ResetOutputs(nullptr, nullptr, format, dims, levels);
    uint32_t fileFormat, fileLevels, kind;
    Coord2u fileDims;
    // Evaluated left to right, so kind and the file values are read only after the header has been
    // accepted. A DDS with a plain 2D texture ends here with false.
    if (!data || !ImgDdsReadHeader(data, bytes, &fileFormat, &fileDims, &fileLevels, &kind) || kind != IMG_DDS_CUBE)
        return false;
    if (faces) {
        void*** cube = ImgMemAllocCube(fileFormat, fileDims, 0);
        // When decoding fails the cube is freed and the outputs keep their reset values, since
        // they are filled in only after this point.
        if (!ImgDdsReadLevels(data, bytes, fileFormat, fileDims, fileLevels, cube)) {
            MemFree(cube);
            return false;
        }
        *faces = cube;
    }
    if (format)
        *format = fileFormat;
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = fileLevels;
    return true;
}

bool GrImageEncodeByExt(const char16_t* name, const void* const* bits, const uint32_t* palette, uint32_t format,
                        const Coord2u& dims, uint32_t levels, TArray<uint8_t>* sink) {
    const char16_t* dot = StrChrR(name, u'.');
    // "sky.tga" gives "tga"; a name without a dot is taken whole, which is how a bare "tga" works.
    const char16_t* extension = dot ? dot + 1 : name;
    for (const Writer& w : WRITERS) {
        if (!StrCmpI(extension, w.extension, 0xFFFFFFFF)) {
            sink->Grow(0, 0);
            // levels goes on as it is, without the clamping and the palette check that
            // GrImageWriteMemory and GrImageWriteFile do first, so a direct caller has to see to
            // both.
            return w.write(bits, palette, format, dims, levels, sink);
        }
    }
    return false;
}

bool GrImageWriteMemory(TArray<uint8_t>* sink, const char16_t* name, const void* const* bits, const uint32_t* palette,
                        uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERTMSG(sink, "fileData");
    CheckPalette(palette, format, "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    return GrImageEncodeByExt(name, bits, palette, format, dims, Chain(dims, levels), sink);
}

void GrImageBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat, const Coord2u& destPos,
                const Coord2u& destDims, const void* const* sourceBits, const uint32_t* sourcePalette,
                uint32_t sourceFormat, const Rect2u& sourceRect, const Coord2u& sourceDims, uint32_t levels,
                uint32_t flags) {
    CheckPalette(destPalette, destFormat, "destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)");
    CheckPalette(sourcePalette, sourceFormat,
                 "sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)");
    // The block side is a power of two, so OR-ing the values and masking with side - 1 tests them
    // together: position 4 and width 8 give 12 & 3 = 0, while 2 and 8 give 10 & 3 = 2 and fail. An
    // uncompressed destination has a mask of 0, which passes everything. The source rectangle is
    // held to the destination's block too.
    Coord2u destBlock = ImgFmtClassify(destFormat) & IMG_FMT_COMPRESSED ? Coord2u{4, 4} : Coord2u{1, 1};
    ASSERTMSG(!((destPos.x | destDims.x) & (destBlock.x - 1)), "!((destPos.x | destDims.x) & (destBlock.x - 1))");
    ASSERTMSG(!((destPos.y | destDims.y) & (destBlock.y - 1)), "!((destPos.y | destDims.y) & (destBlock.y - 1))");
    ASSERTMSG(!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1)),
              "!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1))");
    ASSERTMSG(!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1)),
              "!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1))");
    ASSERTMSG(MathIsPow2(destDims.x), "MathIsPow2(destDims.x)");
    ASSERTMSG(MathIsPow2(destDims.y), "MathIsPow2(destDims.y)");
    ASSERTMSG(MathIsPow2(sourceDims.x), "MathIsPow2(sourceDims.x)");
    ASSERTMSG(MathIsPow2(sourceDims.y), "MathIsPow2(sourceDims.y)");
    // One count serves both level tables, so the shorter chain is the limit: chains of 7 and 5
    // levels give 5, and levels 3 cuts that to 3.
    uint32_t count = std::min(ImgCalcLevelCount(destDims), ImgCalcLevelCount(sourceDims));
    if (levels)
        count = std::min(count, levels);
    ImgBltRect(destBits, destPalette, destFormat, destPos, destDims, nullptr, sourceBits, sourcePalette, sourceFormat,
               sourceRect, sourceDims, nullptr, count, flags, nullptr);
}

void GrImageBltAll(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                   const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                   const Coord2u& dims, uint32_t levels, uint32_t flags) {
    CheckPalette(destPalette, destFormat, "destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)");
    CheckPalette(sourcePalette, sourceFormat,
                 "sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)");
    // One dims serves both images, so source and destination must have the same size and both
    // tables must reach the clamped level count.
    ImgBlt(destBits, destPalette, destFormat, nullptr, sourceBits, sourcePalette, sourceFormat, nullptr, dims,
           Chain(dims, levels), flags, nullptr);
}

void GrImageGenerateMips(void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                         uint32_t provided, uint32_t wanted, float sharpness) {
    ASSERT(format < GR_FORMATS);
    // The first new level is scaled from level provided - 1, so at least level 0 must already be
    // filled.
    ASSERTMSG(provided, "levelsProvided");
    wanted = Chain(dims, wanted);
    if (provided >= wanted)
        return;
    void* const* argb = bits;
    void** temporary = nullptr;
    // An ARGB 8888 image is extended in place. Any other format is built in a temporary with room
    // for all wanted levels, so the loop below can index either table the same way.
    if (format != GR_FORMAT_ARGB8888) {
        temporary = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, wanted, nullptr);
        ImgBlt(temporary, nullptr, GR_FORMAT_ARGB8888, nullptr, bits, palette, format, nullptr, dims, provided, 0,
               nullptr);
        argb = temporary;
    }
    // Each level is scaled from the one before it, so they must be built in rising order. Sides
    // stop at 1: for a 64 x 16 image, level 5 goes from 4 x 1 to 2 x 1, where 16 >> 5 alone would
    // give 0.
    for (uint32_t level = provided; level < wanted; ++level) {
        Coord2u from = {std::max(1u, dims.x >> (level - 1)), std::max(1u, dims.y >> (level - 1))};
        Coord2u to = {std::max(1u, dims.x >> level), std::max(1u, dims.y >> level)};
        ImgScaleBicubic(static_cast<uint32_t*>(argb[level]), to, static_cast<const uint32_t*>(argb[level - 1]), from,
                        sharpness);
    }
    if (temporary) {
        // Only the new levels are converted back, so the caller's provided levels keep their exact
        // contents. The one-entry tables present each level to ImgBlt as a single image of its own
        // size.
        for (uint32_t level = provided; level < wanted; ++level) {
            Coord2u to = {std::max(1u, dims.x >> level), std::max(1u, dims.y >> level)};
            void* const dest[1] = {bits[level]};
            const void* const source[1] = {temporary[level]};
            ImgBlt(dest, palette, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr, to, 1, 0, nullptr);
        }
        MemFree(temporary);
    }
}

void GrImageFlip(void* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags) {
    ASSERT(format < GR_FORMATS);
    // Flags 3 flips both ways; higher bits are ignored.
    ImgFlip(bits, format, dims, Chain(dims, levels), flags & 1, (flags >> 1) & 1);
}

void GrImageScale(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat, const Coord2u& destDims,
                  const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                  const Coord2u& sourceDims, float sharpness) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(destDims.x);
    ASSERT(destDims.y);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(sourceDims.x);
    ASSERT(sourceDims.y);
    const void* const* source = sourceBits;
    void** sourceTemp = nullptr;
    // Each side that is not ARGB 8888 gets its own one-level temporary; when both already are, the
    // scaler works directly on the caller's bits.
    if (sourceFormat != GR_FORMAT_ARGB8888) {
        sourceTemp = ImgMemAlloc(GR_FORMAT_ARGB8888, sourceDims, 1, nullptr);
        ImgBlt(sourceTemp, nullptr, GR_FORMAT_ARGB8888, nullptr, sourceBits, sourcePalette, sourceFormat, nullptr,
               sourceDims, 1, 0, nullptr);
        source = sourceTemp;
    }
    if (destFormat == GR_FORMAT_ARGB8888) {
        ImgScaleBicubic(static_cast<uint32_t*>(destBits[0]), destDims, static_cast<const uint32_t*>(source[0]),
                        sourceDims, sharpness);
    } else {
        void** destTemp = ImgMemAlloc(GR_FORMAT_ARGB8888, destDims, 1, nullptr);
        ImgScaleBicubic(static_cast<uint32_t*>(destTemp[0]), destDims, static_cast<const uint32_t*>(source[0]),
                        sourceDims, sharpness);
        ImgBlt(destBits, destPalette, destFormat, nullptr, destTemp, nullptr, GR_FORMAT_ARGB8888, nullptr, destDims,
               1, 0, nullptr);
        MemFree(destTemp);
    }
    if (sourceTemp)
        MemFree(sourceTemp);
}

uint32_t GrImageReadAtex(uint32_t bytes, const void* data, void*** bits, uint32_t* format, Coord2u* dims,
                         uint32_t* levels) {
    // The length is tested first so that memcmp does not read beyond a shorter input. Returning
    // here leaves the outputs as they were, unlike a failure inside GrImageReadMemory, which
    // resets them.
    if (bytes <= 3 || std::memcmp(data, "ATEX", 4) != 0)
        return 0;
    return GrImageReadMemory(bytes, data, bits, nullptr, format, dims, levels);
}

uint32_t GrImageAtexBuildMips(uint32_t bytes, const void* data, TArray<uint8_t>* sink, ImgAtexMipState** state) {
    if (bytes <= 3 || std::memcmp(data, "ATEX", 4) != 0)
        return 0;
    return ImgAtexBuildMips(bytes, data, sink, state);
}

bool GrImageWriteFile(const char16_t* path, const void* const* bits, const uint32_t* palette, uint32_t format,
                      const Coord2u& dims, uint32_t levels) {
    CheckPalette(palette, format, "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    TArray<uint8_t> sink;
    // Encoding into memory comes before the file is opened for writing, so an unknown extension or
    // a failed encode leaves a file already at path untouched.
    if (!GrImageEncodeByExt(path, bits, palette, format, dims, Chain(dims, levels), &sink))
        return false;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    // The file layer replaces the contents as a whole.
    FileWrite(file, sink.Ptr(), sink.Count());
    HandleClose(file);
    return true;
}
