/*
 * Reads and writes run-coded 8-bit and 24-bit images, alone or as the mip chain of a container.
 * The header readers do the checking and report format, size and level count, from which the
 * caller provides the level buffers; the decoders then rely on those checks and only assert a few
 * of them. The container functions handle the offset table and pass each page to the single-image
 * functions as a one-level image. Pixel rows in memory are packed, with no padding between them.
 */
#include "Engine/Gr/Img/ImgPcx.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>

namespace {

constexpr uint32_t HEADER_BYTES = 128;
constexpr uint8_t MANUFACTURER = 10;
constexpr uint8_t SIGNATURE2 = 12;  // first byte of the palette footer
constexpr uint32_t FOOTER_BYTES = 769;
constexpr uint32_t DCX_MAGIC = 0x3ADE68B1;
constexpr uint32_t DCX_MAX_PAGES = 1024;
constexpr uint32_t MAX_RUN = 63;  // the most copies one run byte announces

struct PcxHeader {
    uint32_t planes;
    uint32_t bytesPerLine;
    uint32_t paletteInfo;
};

// Repeated halving gives the same sizes as the shift in ImgDcxReadHeader: 5, 2, 1, then 1 again.
inline uint32_t HalfDim(uint32_t v) {
    return v > 1 ? v / 2 : 1;
}

// Levels from dims down to 1 x 1.
inline uint32_t ChainLength(const Coord2u& dims) {
    return MathHighBitPos(std::max(dims.x, dims.y)) + 1;
}

}  // namespace

// The outputs are written only after the last check, so a result of 0 leaves them untouched.
uint32_t ImgPcxReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (bytes < HEADER_BYTES)
        return 0;
    if (p[0] != MANUFACTURER || p[1] <= 4 || p[2] != 1 || p[3] != 8 || p[64] != 0)
        return 0;
    uint32_t xMin = ImgGet16(p + 4), yMin = ImgGet16(p + 6), xMax = ImgGet16(p + 8), yMax = ImgGet16(p + 10);
    if (xMax < xMin || yMax < yMin)
        return 0;
    uint32_t planes = p[65], bytesPerLine = ImgGet16(p + 66), paletteInfo = ImgGet16(p + 68);
    // Both corners are inclusive: 0 and 639 make a width of 640. The order check above keeps the
    // subtraction from wrapping.
    Coord2u size = {xMax - xMin + 1, yMax - yMin + 1};
    if ((planes != 1 && planes != 3) || bytesPerLine != size.x || (paletteInfo != 1 && paletteInfo != 2))
        return 0;
    if (size.x > IMG_MAX_DIM || size.y > IMG_MAX_DIM)
        return 0;
    uint32_t fmt = planes == 3 ? GR_FORMAT_RGB888 : paletteInfo == 1 ? GR_FORMAT_P8 : GR_FORMAT_L8;
    // Every row of every plane takes at least one byte for each MAX_RUN pixels: data
    // shorter than that cannot fill the image, and is refused before it is allocated.
    uint64_t least = HEADER_BYTES + static_cast<uint64_t>(planes) * size.y * ((size.x + MAX_RUN - 1) / MAX_RUN);
    // The palette footer is found from the end of the data, so the size test must come first: at
    // least 897 bytes, 128 of header and 769 of footer. Those 769 bytes hold no pixels and are
    // added to the minimum.
    if (fmt == GR_FORMAT_P8) {
        if (bytes <= 896 || p[bytes - FOOTER_BYTES] != SIGNATURE2)
            return 0;
        least += FOOTER_BYTES;
    }
    if (bytes < least)
        return 0;
    *format = fmt;
    *dims = size;
    *levels = 1;
    return 1;
}

// Expects data that ImgPcxReadHeader accepted, with the format and dims it reported. The palette
// is written for P 8 only.
uint32_t ImgPcxRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette) {
    ASSERT(levels == 1);
    ASSERT(bytes >= HEADER_BYTES);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint32_t planes = format == GR_FORMAT_RGB888 ? 3 : 1;
    const uint32_t bytesPerLine = ImgGet16(p + 66);
    ASSERT(bytesPerLine == dims.x);
    uint32_t end = bytes;
    if (format == GR_FORMAT_P8) {
        ASSERT(bytes >= HEADER_BYTES + FOOTER_BYTES);
        end = bytes - FOOTER_BYTES;
        const uint8_t* footer = p + end;
        ASSERTMSG(footer[0] == SIGNATURE2, "footer.signature2 == SIGNATURE2");
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000 | static_cast<uint32_t>(footer[1 + 3 * i]) << 16 |
                         static_cast<uint32_t>(footer[2 + 3 * i]) << 8 | footer[3 + 3 * i];
    }

    uint8_t* out = static_cast<uint8_t*>(bits[0]);
    uint32_t pos = HEADER_BYTES;
    // Covers a run byte that is the last byte of the data: its missing value reads as 0.
    auto next = [&]() -> uint32_t { return pos < end ? p[pos++] : 0; };
    for (uint32_t y = 0; y < dims.y; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * dims.x * planes;
        for (uint32_t plane = 0; plane < planes; ++plane) {
            // Planes of an RGB row are red, green, blue: bytes 2, 1, 0 of each pixel.
            uint8_t* dest = row + (planes == 3 ? 2 - plane : 0);
            uint32_t filled = 0;
            while (filled < bytesPerLine) {
                uint32_t count = 1, value;
                if (pos >= end) {
                    count = bytesPerLine - filled;
                    value = 0;
                } else {
                    value = next();
                    // A byte of 192 or more is a run count in its low six bits, followed by the
                    // value: 0xC5 0x20 gives five samples of 0x20. 0xC0 is a run of none and
                    // writes nothing, but it still moves pos on, so the loop ends.
                    if (value >= 192) {
                        count = value & 0x3F;
                        value = next();
                    }
                }
                // A run longer than the rest of the row is cut here; the surplus does not carry
                // over into the next plane or row.
                count = std::min(count, bytesPerLine - filled);
                for (uint32_t k = 0; k < count; ++k, ++filled)
                    dest[static_cast<size_t>(filled) * planes] = static_cast<uint8_t>(value);
            }
        }
    }
    return 1;
}

uint32_t ImgPcxWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink) {
    if (levels != 1 || (format != GR_FORMAT_RGB888 && format != GR_FORMAT_L8 && format != GR_FORMAT_P8))
        return 0;
    if (!dims.x || !dims.y || dims.x > 65536 || dims.y > 65536)
        return 0;
    const uint32_t planes = format == GR_FORMAT_RGB888 ? 3 : 1;
    // The worst case is two bytes per sample, when each one is a lone value of 192 or more. A 256
    // x 256 L 8 image gives 128 + 131072 + 769 = 131969. The sum is made in 64 bits so that the
    // limit below sees the true size.
    uint64_t worst = HEADER_BYTES + static_cast<uint64_t>(dims.x) * dims.y * planes * 2 +
                     (planes == 1 ? FOOTER_BYTES : 0);
    if (worst > UINT32_MAX / 2)
        return 0;
    // Room for the worst case is requested before the pointer is taken, because the loops below
    // write through it without checking or growing.
    sink->Grow(static_cast<uint32_t>(worst), static_cast<uint32_t>(worst));
    uint8_t* out = sink->Ptr();
    // The fields not set below stay 0, among them the minimum corner and byte 64, which
    // ImgPcxReadHeader requires to be 0.
    MemZero(out, HEADER_BYTES);
    out[0] = MANUFACTURER;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    ImgPut16(out + 8, dims.x - 1);
    ImgPut16(out + 10, dims.y - 1);
    ImgPut16(out + 12, 72);
    ImgPut16(out + 14, 72);
    out[65] = static_cast<uint8_t>(planes);
    ImgPut16(out + 66, dims.x);
    ImgPut16(out + 68, format == GR_FORMAT_L8 ? 2 : 1);

    uint32_t at = HEADER_BYTES;
    const uint8_t* in = static_cast<const uint8_t*>(bits[0]);
    for (uint32_t y = 0; y < dims.y; ++y) {
        const uint8_t* row = in + static_cast<size_t>(y) * dims.x * planes;
        for (uint32_t plane = 0; plane < planes; ++plane) {
            const uint8_t* src = row + (planes == 3 ? 2 - plane : 0);
            for (uint32_t x = 0; x < dims.x;) {
                uint8_t value = src[static_cast<size_t>(x) * planes];
                uint32_t run = 1;
                while (run < MAX_RUN && x + run < dims.x && src[static_cast<size_t>(x + run) * planes] == value)
                    ++run;
                // A lone value of 192 or more needs a run byte too, or the reader would take it
                // for a count: a single 0xC8 becomes 0xC1 0xC8. Four samples of 5 become 0xC4
                // 0x05, and a single 5 stays one byte.
                if (run > 1 || value >= 192)
                    out[at++] = static_cast<uint8_t>(0xC0 | run);
                out[at++] = value;
                x += run;
            }
        }
    }
    if (planes == 1) {
        uint8_t* footer = out + at;
        footer[0] = SIGNATURE2;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = format == GR_FORMAT_P8 ? palette[i] : i * 0x010101u;
            footer[1 + 3 * i] = static_cast<uint8_t>(c >> 16);
            footer[2 + 3 * i] = static_cast<uint8_t>(c >> 8);
            footer[3 + 3 * i] = static_cast<uint8_t>(c);
        }
        // Entries 240 to 255 also go into the header, 48 bytes at offsets 16 to 63. This has to
        // follow the loop that fills the footer.
        MemCopy(out + 16, footer + 1 + 3 * 240, 48);
        at += FOOTER_BYTES;
    }
    sink->SetCount(at, at);
    return 1;
}

uint32_t ImgDcxReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (bytes <= 11 || ImgGet32(p) != DCX_MAGIC || ImgGet32(p + 4) == 0)
        return 0;
    // The offset table is read only within the data and must end in a 0 entry (unless it
    // holds the most pages a file may have).
    uint32_t pages = 0;
    // Offsets must rise strictly, since each page ends where the next begins. The first one is
    // known not to be 0, so there is at least one page.
    for (;;) {
        if (pages == DCX_MAX_PAGES)
            break;
        uint64_t at = 4 + 4 * static_cast<uint64_t>(pages);
        if (at + 4 > bytes)
            return 0;
        uint32_t offset = ImgGet32(p + at);
        if (!offset)
            break;
        if (pages && offset <= ImgGet32(p + at - 4))
            return 0;
        ++pages;
    }
    uint32_t pageFormat = GR_FORMAT_NONE;
    Coord2u pageDims = {};
    const uint32_t tableEnd = 4 + 4 * pages;
    Coord2u first = {};
    uint32_t firstFormat = GR_FORMAT_NONE;
    for (uint32_t k = 0; k < pages; ++k) {
        uint32_t offset = ImgGet32(p + 4 + 4 * k);
        uint32_t pageEnd = k + 1 < pages ? ImgGet32(p + 8 + 4 * k) : bytes;
        if (offset < tableEnd || pageEnd > bytes || offset >= pageEnd)
            return 0;
        uint32_t pageLevels = 0;
        if (!ImgPcxReadHeader(p + offset, pageEnd - offset, &pageFormat, &pageDims, &pageLevels) || pageLevels != 1)
            return 0;
        if (k == 0) {
            first = pageDims;
            firstFormat = pageFormat;
            // Pages past the 1 x 1 level cannot be levels of one image.
            if (pages > ChainLength(first))
                return 0;
            continue;
        }
        // The chain length check on page 0 keeps k at 16 or less for 16-bit corners, so the shifts
        // are defined. With a first page of 640 x 480, page 3 must be 80 x 60 and page 9 must be 1
        // x 1.
        Coord2u want = {std::max(1u, first.x >> k), std::max(1u, first.y >> k)};
        if (pageFormat != firstFormat || pageDims.x != want.x || pageDims.y != want.y)
            return 0;
    }
    *format = firstFormat;
    *dims = first;
    *levels = pages;
    return 1;
}

// Needs data accepted by ImgDcxReadHeader and the full level count it reported: the last level is
// taken to reach the end of the data, and a P 8 page finds its palette from its end.
uint32_t ImgDcxRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    Coord2u pageDims = dims;
    for (uint32_t k = 0; k < levels; ++k) {
        uint32_t offset = ImgGet32(p + 4 + 4 * k);
        uint32_t pageEnd = k + 1 < levels ? ImgGet32(p + 8 + 4 * k) : bytes;
        ImgPcxRead(p + offset, pageEnd - offset, format, pageDims, 1, bits + k, palette);
        pageDims = {HalfDim(pageDims.x), HalfDim(pageDims.y)};
    }
    return 1;
}

uint32_t ImgDcxWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink) {
    if (!levels || levels > DCX_MAX_PAGES)
        return 0;
    // Magic, one offset per level and a closing 0, which is left out at 1024 levels. Three levels
    // take 4 + 12 + 4 = 20 bytes, so the first page starts at offset 20.
    uint32_t tableBytes = 4 + 4 * levels + (levels < DCX_MAX_PAGES ? 4 : 0);
    sink->SetCount(tableBytes, tableBytes);
    MemZero(sink->Ptr(), tableBytes);
    ImgPut32(sink->Ptr(), DCX_MAGIC);
    Coord2u pageDims = dims;
    TArray<uint8_t> page(256);
    for (uint32_t k = 0; k < levels; ++k) {
        // The current count is the offset at which the page is about to be appended. The pointer
        // is fetched anew for each page because appending may move the array.
        ImgPut32(sink->Ptr() + 4 + 4 * k, sink->Count());
        // On failure the sink keeps the table and the pages appended so far, so its content is of
        // use only when the result is 1.
        if (!ImgPcxWrite(bits + k, palette, format, pageDims, 1, &page))
            return 0;
        sink->AppendRun(page.Ptr(), page.Count());
        pageDims = {HalfDim(pageDims.x), HalfDim(pageDims.y)};
    }
    return 1;
}
