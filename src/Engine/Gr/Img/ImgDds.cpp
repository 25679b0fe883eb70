/*
 * Reads and writes DDS files held in memory. ImgDdsReadHeader checks the header, has FormatOf turn
 * its pixel fields into a format and lowers the level count until one chain fits the data;
 * ImgDdsRead or ImgDdsReadLevels then copies the pixels out with those results. The writer lays
 * out the same header fields and level order, so offsets on both sides must change together. Level
 * sizes come from ImgCalcFormatLevelSize throughout, and no state is kept between calls.
 */
#include "Engine/Gr/Img/ImgDds.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The 4-byte magic plus a 124-byte header, which is also where the writer's pixel data starts. A
// file with the shorter header must still be this long.
constexpr uint32_t MIN_FILE_BYTES = 128;
constexpr uint32_t HEADER_SIZE = 124;
constexpr uint32_t OLD_HEADER_SIZE = 120;
constexpr uint32_t FLAGS_REQUIRED = 0x1006;
constexpr uint32_t FLAG_MIPMAP_COUNT = 0x20000;
constexpr uint32_t PF_ALPHA_PIXELS = 0x1;
constexpr uint32_t PF_ALPHA = 0x2;
constexpr uint32_t PF_FOURCC = 0x4;
constexpr uint32_t PF_RGB = 0x40;
constexpr uint32_t PF_LUMINANCE = 0x20000;
constexpr uint32_t PF_BUMP_DUDV = 0x80000;
constexpr uint32_t CAPS2_CUBE = 0x200;
constexpr uint32_t CAPS2_ALL_FACES = 0xFC00;
constexpr uint32_t CAPS2_VOLUME = 0x200000;
constexpr uint32_t FACES = 6;

// Codes of GR_FORMAT_DXT1 .. GR_FORMAT_DXTN, in format order, as the file stores them.
constexpr const char* FOURCCS[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

// The pixel format of a header (file offsets), GR_FORMAT_NONE when refused.
uint32_t FormatOf(const uint8_t* h) {
    // Offsets here count from the start of the file, so each is 4 more than the header-relative
    // offset of the same field in ImgDdsReadHeader and ImgDdsWrite.
    uint32_t pfFlags = ImgGet32(h + 80);
    if (pfFlags & PF_FOURCC) {
        for (uint32_t i = 0; i < std::size(FOURCCS); ++i)
            if (!std::memcmp(h + 84, FOURCCS[i], 4))
                return GR_FORMAT_DXT1 + i;
        return GR_FORMAT_NONE;
    }
    uint32_t bitCount = ImgGet32(h + 88), red = ImgGet32(h + 92), green = ImgGet32(h + 96);
    if (pfFlags & PF_BUMP_DUDV)
        return bitCount == 16 && red == 0xFF && green == 0xFF00 ? GR_FORMAT_VU88 : GR_FORMAT_NONE;
    ImgChannelMasks masks{};
    bool luminance = pfFlags & PF_LUMINANCE;
    // An alpha-only file leaves the colour masks zero whatever its fields hold, and a luminance
    // file counts only the red mask, so stray values there do not spoil the match.
    if (!(pfFlags & PF_ALPHA)) {
        masks.redMask = red;
        if (!luminance) {
            masks.greenMask = green;
            masks.blueMask = ImgGet32(h + 100);
        }
    }
    if (pfFlags & (PF_ALPHA_PIXELS | PF_ALPHA))
        masks.alphaMask = ImgGet32(h + 104);
    return ImgFmtFindByMasks(masks, luminance, bitCount);
}

// The 64-bit sum lets callers compare a chain beyond 4 GB with a 32-bit file size.
uint64_t ChainBytes(uint32_t format, const Coord2u& dims, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels; ++level)
        total += ImgCalcFormatLevelSize(format, dims, level);
    return total;
}

}  // namespace

uint32_t ImgDdsReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels,
                          uint32_t* kind) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || bytes < MIN_FILE_BYTES || std::memcmp(p, "DDS ", 4) != 0)
        return 0;
    const uint8_t* h = p + 4;
    uint32_t size = ImgGet32(h);
    uint32_t flags = ImgGet32(h + 4);
    if ((size < HEADER_SIZE && size != OLD_HEADER_SIZE) || (flags & FLAGS_REQUIRED) != FLAGS_REQUIRED)
        return 0;
    uint32_t mipCount = ImgGet32(h + 24);
    if ((flags & FLAG_MIPMAP_COUNT) && !mipCount)
        return 0;
    if (ImgGet32(h + 72) != 32)
        return 0;
    // The flag and the code must agree: a flag with a zero code, or a code without the flag, is
    // refused.
    bool fourCcFlag = ImgGet32(h + 76) & PF_FOURCC;
    if (fourCcFlag != (ImgGet32(h + 80) != 0))
        return 0;
    uint32_t caps2 = ImgGet32(h + 108);
    uint32_t fileKind = IMG_DDS_2D;
    if (caps2 & CAPS2_CUBE) {
        // A cube must declare all its faces, because ImgDdsReadLevels copies six.
        if ((caps2 & CAPS2_ALL_FACES) != CAPS2_ALL_FACES)
            return 0;
        fileKind = IMG_DDS_CUBE;
    } else if (caps2 & CAPS2_VOLUME) {
        fileKind = IMG_DDS_VOLUME;
    }
    uint32_t fileFormat = FormatOf(p);
    if (fileFormat >= GR_FORMATS)
        return 0;
    Coord2u fileDims = {ImgGet32(h + 12), ImgGet32(h + 8)};
    // Dims outside the image core's range are refused before any size is computed.
    if (!fileDims.x || !fileDims.y || fileDims.x > IMG_MAX_DIM || fileDims.y > IMG_MAX_DIM)
        return 0;
    uint32_t chain = ImgCalcLevelCount(fileDims);
    // Capped before the fit, so the fit loop stays short whatever the file claims.
    uint32_t fileLevels = flags & FLAG_MIPMAP_COUNT ? std::min(mipCount, chain) : 1;
    // Clamped before subtracting, and added in 64 bits: a huge header size gives 0 available bytes
    // instead of wrapping round to a large count.
    uint64_t available = uint64_t{bytes} - std::min<uint64_t>(bytes, uint64_t{4} + size);
    // Drops the smallest levels first. A 4 x 4 image of 32-bit pixels needs 64 + 16 + 4 = 84 bytes
    // for 3 levels; with 80 available it keeps 2. For a cube this measures one face, and
    // ImgDdsReadLevels checks all six.
    while (fileLevels && ChainBytes(fileFormat, fileDims, fileLevels) > available)
        --fileLevels;
    if (!fileLevels)
        return 0;
    if (format)
        *format = fileFormat;
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = fileLevels;
    if (kind)
        *kind = fileKind;
    return 1;
}

uint32_t ImgDdsRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette) {
    ASSERT(!palette);
    const auto* p = static_cast<const uint8_t*>(data);
    // Pixel data starts after the magic and the header size stored in the file, not at a fixed
    // 128.
    size_t offset = size_t{4} + ImgGet32(p + 4);
    for (uint32_t level = 0; level < levels; ++level) {
        size_t size = ImgCalcFormatLevelSize(format, dims, level);
        ASSERTMSG(offset + size <= bytes, "offset + size <= bytes");
        MemCopy(bits[level], p + offset, size);
        offset += size;
    }
    return 1;
}

uint32_t ImgDdsReadLevels(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                          void* const* const* faces) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t offset = size_t{4} + ImgGet32(p + 4);
    // A truncated cube is refused whole rather than read past the data.
    if (offset + FACES * ChainBytes(format, dims, levels) > bytes)
        return 0;
    // The file holds one face's whole level chain before the next face begins.
    for (uint32_t face = 0; face < FACES; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            size_t size = ImgCalcFormatLevelSize(format, dims, level);
            MemCopy(faces[face][level], p + offset, size);
            offset += size;
        }
    }
    return 1;
}

uint32_t ImgDdsWrite(const void* const* bits, const uint32_t*, uint32_t format, const Coord2u& dims, uint32_t levels,
                     TArray<uint8_t>* sink) {
    uint32_t classes = ImgFmtClassify(format);
    if (classes & IMG_FMT_PALETTED)
        return 0;
    // The total must fit 32 bits, the width of the counts handed to the sink.
    uint64_t total = MIN_FILE_BYTES + ChainBytes(format, dims, levels);
    if (total > 0xFFFFFFFFu)
        return 0;
    sink->Grow(static_cast<uint32_t>(total), static_cast<uint32_t>(total));
    uint8_t* out = sink->Ptr();
    MemZero(out, MIN_FILE_BYTES);
    MemCopy(out, "DDS ", 4);
    uint8_t* h = out + 4;
    bool compressed = classes & IMG_FMT_COMPRESSED;
    uint32_t bitCount = ImgFmtGetBitCount(format);
    uint32_t flags = compressed ? 0x81007 : 0x100F;
    if (levels > 1)
        flags |= FLAG_MIPMAP_COUNT;
    ImgPut32(h, HEADER_SIZE);
    ImgPut32(h + 4, flags);
    ImgPut32(h + 8, dims.y);
    ImgPut32(h + 12, dims.x);
    // Holds the whole size of level 0 for block formats and the bytes of one row for the others;
    // the flags chosen above differ to match.
    ImgPut32(h + 16, compressed ? static_cast<uint32_t>(ImgCalcFormatLevelSize(format, dims, 0))
                                : bitCount * dims.x / 8);
    if (levels > 1)
        ImgPut32(h + 24, levels);
    ImgPut32(h + 72, 32);
    uint32_t pfFlags = 0;
    if (compressed) {
        pfFlags = PF_FOURCC;
        // Relies on the block formats being numbered without gaps from GR_FORMAT_DXT1 in the order
        // of FOURCCS, the same mapping FormatOf inverts.
        MemCopy(h + 80, FOURCCS[format - GR_FORMAT_DXT1], 4);
    } else {
        ImgChannelMasks masks;
        ImgFmtGetStoredMasks(&masks, format);
        if (classes & IMG_FMT_SIGNED) {
            pfFlags = PF_BUMP_DUDV;
        } else {
            if (classes & IMG_FMT_COLOR)
                pfFlags |= PF_RGB;
            if (classes & IMG_FMT_ALPHA)
                pfFlags |= PF_ALPHA_PIXELS;
            if (classes & IMG_FMT_LUMINANCE)
                pfFlags |= PF_LUMINANCE;
            // Assigned rather than or-ed: an alpha-only format carries this flag alone, and
            // FormatOf then takes nothing but the alpha mask.
            if ((classes & IMG_FMT_ALPHA) && !(classes & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)))
                pfFlags = PF_ALPHA;
        }
        ImgPut32(h + 84, bitCount);
        ImgPut32(h + 88, masks.redMask);
        ImgPut32(h + 92, masks.greenMask);
        ImgPut32(h + 96, masks.blueMask);
        ImgPut32(h + 100, masks.alphaMask);
    }
    ImgPut32(h + 76, pfFlags);
    ImgPut32(h + 104, 0x1000 | (levels > 1 ? 0x400008 : 0));
    size_t offset = MIN_FILE_BYTES;
    for (uint32_t level = 0; level < levels; ++level) {
        size_t size = ImgCalcFormatLevelSize(format, dims, level);
        MemCopy(out + offset, bits[level], size);
        offset += size;
    }
    return 1;
}
