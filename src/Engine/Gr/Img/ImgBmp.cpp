#include "Engine/Gr/Img/ImgBmp.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t FILE_HEADER = 14;
constexpr uint32_t INFO_HEADER = 40;
constexpr uint32_t MASK_BYTES = 12;
constexpr uint32_t PALETTE_ENTRIES = 256;
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_BITFIELDS = 3;
constexpr uint32_t RLE_MAX_RUN = 255;
// Run-length images up to this many pixels (a megabyte of 8-bit level) are read however
// little data they hold; larger ones must be able to fill themselves from their codes.
constexpr uint64_t RLE_FREE_PIXELS = 1u << 20;

struct BmpInfo {
    uint32_t offset, headerSize, width, height, bitCount, compression, imageSize, colorsUsed;
};

// The header fields. The caller has checked that both headers lie inside the data and
// that the information header holds at least the fields up to the bit count; a field past
// the end of a shorter header than 40 bytes is not there and reads as 0.
BmpInfo Info(const uint8_t* p) {
    const uint64_t end = uint64_t{FILE_HEADER} + ImgGet32(p + 14);
    auto optional = [&](uint32_t at) { return at + 4 <= end ? ImgGet32(p + at) : 0; };
    return {ImgGet32(p + 10), ImgGet32(p + 14), ImgGet32(p + 18), ImgGet32(p + 22),
            ImgGet16(p + 28), optional(30),       optional(34),       optional(46)};
}

uint64_t Stride(uint32_t width, uint32_t bitCount) {
    return (uint64_t{width} * bitCount / 8 + 3) & ~uint64_t{3};
}

// Where the palette starts: after the headers, and the masks of a 40-byte bit-field header.
uint32_t PaletteStart(const BmpInfo& info) {
    return FILE_HEADER + info.headerSize + (info.headerSize == INFO_HEADER && info.compression == BI_BITFIELDS
                                                ? MASK_BYTES
                                                : 0);
}

uint32_t FormatOf(const uint8_t* p, uint32_t bytes, const BmpInfo& info) {
    if (info.compression == BI_RLE8 && info.bitCount != 8)
        return GR_FORMAT_NONE;
    if (info.compression == BI_RGB || info.compression == BI_RLE8 || info.headerSize < INFO_HEADER) {
        switch (info.bitCount) {
        case 8:
            return GR_FORMAT_P8;
        case 16:
            return GR_FORMAT_RGB555;
        default:
            return GR_FORMAT_RGB888;
        }
    }
    if (info.compression != BI_BITFIELDS || bytes <= 65)
        return GR_FORMAT_NONE;
    ImgChannelMasks masks = {ImgGet32(p + 62), ImgGet32(p + 58), ImgGet32(p + 54),
                             info.headerSize >= 56 ? ImgGet32(p + 66) : 0};
    if (info.bitCount == 8 && info.colorsUsed && !masks.blueMask && !masks.greenMask && !masks.redMask &&
        !masks.alphaMask)
        return GR_FORMAT_P8;
    // A format of the file's own pixel size first (24-bit 8-8-8 masks are RGB 888 or
    // BGR 888); then any narrower one.
    uint32_t format = ImgFmtFindByMasks(masks, false, info.bitCount);
    if (format >= GR_FORMATS)
        format = ImgFmtFindByMasks(masks, false);
    if (format >= GR_FORMATS || ImgFmtGetBitCount(format) > info.bitCount)
        return GR_FORMAT_NONE;
    return format;
}

// Run-length decoding of 8-bit rows, bottom row first, into a top-down level.
void DecodeRle(const uint8_t* p, uint32_t bytes, const BmpInfo& info, uint8_t* level) {
    const uint32_t width = info.width, height = info.height;
    size_t pos = info.offset;
    auto next = [&]() -> uint32_t { return pos < bytes ? p[pos++] : (pos++, 0); };
    uint32_t x = 0, row = 0;  // row counts from the bottom
    bool wrapped = false;     // the last row was completed by wrapping, no end-of-row seen yet
    auto put = [&](uint8_t value) {
        if (row >= height || wrapped)
            return;
        level[size_t{height - 1 - row} * width + x] = value;
        if (++x == width) {
            x = 0;
            ++row;
            wrapped = true;
        }
    };
    auto fillRow = [&](uint8_t value) {
        while (x < width && row < height)
            level[size_t{height - 1 - row} * width + x++] = value;
        x = 0;
        ++row;
    };
    while (row < height && pos < bytes) {
        uint32_t n = next(), v = next();
        if (n) {
            for (uint32_t i = 0; i < n; ++i)
                put(static_cast<uint8_t>(v));
            continue;
        }
        if (v == 0) {
            if (wrapped)
                wrapped = false;
            else
                fillRow(255);
        } else if (v == 1) {
            wrapped = false;
            while (row < height)
                fillRow(255);
        } else if (v == 2) {
            uint64_t skip = next();
            skip += uint64_t{next()} * width;
            wrapped = false;
            for (uint64_t i = 0; i < skip && row < height; ++i)
                put(0), wrapped = false;
        } else {
            for (uint32_t i = 0; i < v; ++i)
                put(static_cast<uint8_t>(next()));
            if (v & 1)
                next();
        }
    }
    // Missing bytes read as zeros, that is end-of-row codes: what is left becomes 255.
    while (row < height)
        fillRow(255);
}

}  // namespace

uint32_t ImgBmpReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || bytes < 30 || p[0] != 'B' || p[1] != 'M' || ImgGet32(p + 2) != bytes || ImgGet32(p + 6))
        return 0;
    // Both headers must lie inside the data before any field of the second is read (the
    // pixel data offset, checked below against the data, lies past them anyway).
    const uint32_t headerSize = ImgGet32(p + 14);
    if (headerSize <= 15 || uint64_t{FILE_HEADER} + headerSize > bytes)
        return 0;
    BmpInfo info = Info(p);
    if (uint64_t{info.offset} < uint64_t{info.headerSize} + 14 || ImgGet16(p + 26) != 1)
        return 0;
    if (info.bitCount != 8 && info.bitCount != 16 && info.bitCount != 24 && info.bitCount != 32)
        return 0;
    // Top-down (negative height) files are refused.
    if (!info.width || !info.height || info.width > IMG_MAX_DIM || info.height > IMG_MAX_DIM)
        return 0;
    if (info.compression != BI_RGB && info.compression != BI_RLE8 && info.compression != BI_BITFIELDS)
        return 0;
    uint32_t fileFormat = FormatOf(p, bytes, info);
    if (fileFormat >= GR_FORMATS)
        return 0;
    if (fileFormat == GR_FORMAT_P8) {
        if (info.headerSize < INFO_HEADER ||
            uint64_t{PaletteStart(info)} + uint64_t{info.colorsUsed} * 4 > info.offset)
            return 0;
    }
    if (uint64_t{info.offset} + info.imageSize > bytes)
        return 0;
    uint64_t need = uint64_t{info.height} * Stride(info.width, info.bitCount);
    if (info.compression != BI_RLE8) {
        // Image size 0 does not excuse missing rows: the pixel data must hold them all.
        if (info.imageSize && info.imageSize < need)
            return 0;
        if (uint64_t{info.offset} + need > bytes)
            return 0;
    } else if (uint64_t{info.width} * info.height > RLE_FREE_PIXELS) {
        // The coded data must be able to fill the image before the image is allocated.
        // Every code is at least 2 bytes and fills at most a run of 255 pixels or the
        // rest of one row; images that need more (end-of-bitmap or skip codes covering
        // most of a large image) are refused.
        uint64_t codes = info.offset < bytes ? (bytes - info.offset) / 2 : 0;
        if (codes * std::max(info.width, RLE_MAX_RUN) < uint64_t{info.width} * info.height)
            return 0;
    }
    if (format)
        *format = fileFormat;
    if (dims)
        *dims = {info.width, info.height};
    if (levels)
        *levels = 1;
    return 1;
}

uint32_t ImgBmpRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette) {
    ASSERT(levels == 1);
    const auto* p = static_cast<const uint8_t*>(data);
    BmpInfo info = Info(p);
    if (palette) {
        uint32_t start = PaletteStart(info);
        uint32_t count = info.offset > start ? std::min((info.offset - start) / 4, PALETTE_ENTRIES) : 0;
        for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) {
            const uint8_t* e = p + start + 4 * i;
            palette[i] = i < count ? 0xFF000000 | e[2] << 16 | e[1] << 8 | e[0] : 0xFF000000;
        }
    }
    auto* level = static_cast<uint8_t*>(bits[0]);
    if (info.headerSize >= INFO_HEADER && info.compression == BI_RLE8) {
        DecodeRle(p, bytes, info, level);
        return 1;
    }
    uint32_t sourceBpp = info.bitCount / 8, destBpp = ImgFmtGetBitCount(format) / 8;
    size_t stride = Stride(dims.x, info.bitCount);
    ASSERTMSG(bytes - info.offset >= dims.y * stride,
              "bytes - fileHeader.offsetBits >= dims.y * MathNextMultiplePow2(sourceBpp, RGB_ALIGNMENT)");
    for (uint32_t y = 0; y < dims.y; ++y) {
        const uint8_t* source = p + info.offset + size_t{dims.y - 1 - y} * stride;
        uint8_t* dest = level + size_t{y} * dims.x * destBpp;
        if (sourceBpp == destBpp) {
            MemCopy(dest, source, size_t{dims.x} * destBpp);
        } else {
            for (uint32_t x = 0; x < dims.x; ++x)
                MemCopy(dest + size_t{x} * destBpp, source + size_t{x} * sourceBpp, destBpp);
        }
    }
    return 1;
}

namespace {

// Codes one row of 8-bit pixels.
void CodeRow(const uint8_t* row, uint32_t width, std::vector<uint8_t>* out) {
    uint32_t x = 0;
    std::vector<uint8_t> literal;
    auto flush = [&] {
        if (literal.size() >= 3) {
            out->push_back(0);
            out->push_back(static_cast<uint8_t>(literal.size()));
            out->insert(out->end(), literal.begin(), literal.end());
            if (literal.size() & 1)
                out->push_back(0);
        } else {
            for (uint8_t v : literal) {
                out->push_back(1);
                out->push_back(v);
            }
        }
        literal.clear();
    };
    while (x < width) {
        uint32_t run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x])
            ++run;
        if (run >= 4) {
            flush();
            out->push_back(static_cast<uint8_t>(run));
            out->push_back(row[x]);
            x += run;
            continue;
        }
        literal.push_back(row[x++]);
        if (literal.size() == 254)
            flush();
    }
    flush();
}

uint32_t Write(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
               uint32_t levels, TArray<uint8_t>* sink, bool rle) {
    uint32_t classes = ImgFmtClassify(format);
    bool paletted = classes & IMG_FMT_PALETTED;
    bool packedOpaque = (classes & IMG_FMT_PACKED_COLOR) && !(classes & IMG_FMT_ALPHA);
    if (levels != 1 || (!paletted && !packedOpaque))
        return 0;
    bool bitFields = !paletted && format != GR_FORMAT_RGB888 && format != GR_FORMAT_RGB555;
    uint32_t bitCount = ImgFmtGetBitCount(format), bpp = bitCount / 8;
    uint32_t h = 54 + (bitFields ? MASK_BYTES : 0) + (paletted ? 1024 : 0);
    uint32_t offset = (h + 3) & ~3u;
    uint64_t stride = Stride(dims.x, bitCount);
    uint64_t plainSize = offset + dims.y * stride;
    if (plainSize > 0xFFFFFFFFu)
        return 0;
    std::vector<uint8_t> coded;
    bool useRle = false;
    if (rle && paletted) {
        for (uint32_t y = 0; y < dims.y && coded.size() + h < plainSize; ++y) {
            CodeRow(static_cast<const uint8_t*>(bits[0]) + size_t{dims.y - 1 - y} * dims.x, dims.x, &coded);
            coded.push_back(0);
            coded.push_back(y + 1 == dims.y ? 1 : 0);
        }
        useRle = h + coded.size() < plainSize;
    }
    uint32_t fileSize = useRle ? h + static_cast<uint32_t>(coded.size()) : static_cast<uint32_t>(plainSize);
    uint32_t dataOffset = useRle ? h : offset;
    sink->Grow(fileSize, fileSize);
    uint8_t* out = sink->Ptr();
    MemZero(out, fileSize);
    out[0] = 'B';
    out[1] = 'M';
    ImgPut32(out + 2, fileSize);
    ImgPut32(out + 10, dataOffset);
    ImgPut32(out + 14, INFO_HEADER);
    ImgPut32(out + 18, dims.x);
    ImgPut32(out + 22, dims.y);
    ImgPut16(out + 26, 1);
    ImgPut16(out + 28, bitCount);
    ImgPut32(out + 30, useRle ? BI_RLE8 : bitFields ? BI_BITFIELDS : BI_RGB);
    ImgPut32(out + 34, fileSize - dataOffset);
    if (paletted) {
        ImgPut32(out + 46, PALETTE_ENTRIES);
        ImgPut32(out + 50, PALETTE_ENTRIES);
    }
    if (bitFields) {
        ImgChannelMasks masks;
        ImgFmtGetStoredMasks(&masks, format);
        ImgPut32(out + 54, masks.redMask);
        ImgPut32(out + 58, masks.greenMask);
        ImgPut32(out + 62, masks.blueMask);
    }
    if (paletted) {
        uint8_t* entries = out + 54;
        for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) {
            entries[4 * i] = static_cast<uint8_t>(palette[i]);
            entries[4 * i + 1] = static_cast<uint8_t>(palette[i] >> 8);
            entries[4 * i + 2] = static_cast<uint8_t>(palette[i] >> 16);
        }
    }
    if (useRle) {
        MemCopy(out + h, coded.data(), coded.size());
        return 1;
    }
    for (uint32_t y = 0; y < dims.y; ++y)
        MemCopy(out + offset + y * stride,
                static_cast<const uint8_t*>(bits[0]) + size_t{dims.y - 1 - y} * dims.x * bpp, size_t{dims.x} * bpp);
    return 1;
}

}  // namespace

uint32_t ImgBmpWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink) {
    return Write(bits, palette, format, dims, levels, sink, false);
}

uint32_t ImgBmpRleWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                        uint32_t levels, TArray<uint8_t>* sink) {
    return Write(bits, palette, format, dims, levels, sink, true);
}
