/*
 * Converts between PSD bytes, which store each channel as a separate plane, and interleaved
 * pixels. Reading takes two steps: ImgPsdReadHeader validates the file, including a trial decode
 * of its planes, and reports format and size; ImgPsdRead then expects the same data with those
 * results and asserts instead of refusing. Both go through Layout, which finds the pixel data, and
 * Planes, which checks or stores it. Writing produces uncompressed planes and uses the same
 * plane-to-byte mapping as reading.
 */
#include "Engine/Gr/Img/ImgPsd.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t HEADER = 26;
// Three runs of 256 bytes: the reds, then the greens, then the blues.
constexpr uint32_t PALETTE_BYTES = 0x300;
constexpr uint32_t MODE_GREY = 1, MODE_INDEXED = 2, MODE_RGB = 3;
constexpr uint32_t COMP_RAW = 0, COMP_RLE = 1;

uint32_t Be16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    // The top byte becomes unsigned before its shift, because a value of 0x80 or more moved up by
    // 24 does not fit a signed int.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1] << 16 | p[2] << 8 | p[3]);
}
void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The pixel byte of a plane (planes past the fourth, and past the first of a one-byte
// format, have none).
int PlaneByte(uint32_t plane, uint32_t pixelBytes) {
    if (pixelBytes == 1)
        return plane == 0 ? 0 : -1;
    // File planes run red, green, blue, alpha, while a pixel in memory is blue, green, red, alpha,
    // so red goes to byte 2 and blue to byte 0.
    static constexpr int BYTES[4] = {2, 1, 0, 3};
    return plane < pixelBytes ? BYTES[plane] : -1;
}

struct PsdLayout {
    uint32_t channels, mode, colorModeLength;
    size_t dataOffset;  // the compression word
};

// Walks the sections; false when one reaches past the data.
bool Layout(const uint8_t* p, uint32_t bytes, PsdLayout* layout) {
    // Reads up to byte 29 without a check of its own, so the caller must already know that there
    // are at least 30 bytes.
    layout->channels = Be16(p + 12);
    layout->mode = Be16(p + 24);
    layout->colorModeLength = Be32(p + 26 - 0);
    // Each section is a four-byte length followed by that many bytes. The 64-bit offset cannot
    // wrap when 32-bit lengths are added. With all three empty, the compression word is at 26 + 3
    // * 4 = 38.
    uint64_t offset = HEADER;
    for (int section = 0; section < 3; ++section) {
        if (offset + 4 > bytes)
            return false;
        offset += uint64_t{4} + Be32(p + offset);
        if (offset >= bytes)
            return false;
    }
    if (offset + 2 > bytes)
        return false;
    layout->dataOffset = offset;
    return true;
}

// Decodes or copies the planes into the level; false when the data does not hold them.
bool Planes(const uint8_t* p, uint32_t bytes, const PsdLayout& layout, const Coord2u& dims, uint32_t pixelBytes,
            uint8_t* level) {
    // A null level asks for the checks alone: the same tests run, but nothing is stored.
    uint32_t compression = Be16(p + layout.dataOffset);
    size_t offset = layout.dataOffset + 2;
    uint32_t planes = std::min(layout.channels, 4u);
    size_t planeBytes = size_t{dims.x} * dims.y;
    if (compression == COMP_RAW) {
        if (offset + planes * planeBytes > bytes)
            return false;
        if (!level)
            return true;
        for (uint32_t plane = 0; plane < planes; ++plane) {
            int byte = PlaneByte(plane, pixelBytes);
            if (byte < 0)
                continue;
            const uint8_t* source = p + offset + plane * planeBytes;
            for (size_t i = 0; i < planeBytes; ++i)
                level[i * pixelBytes + byte] = source[i];
        }
        return true;
    }
    if (compression != COMP_RLE)
        return false;
    // The row-length table has an entry for each row of every channel, including channels past the
    // fourth that are not decoded. Using planes here instead of channels would start the pixel
    // data too early.
    uint64_t table = uint64_t{layout.channels} * dims.y * 2;
    if (offset + table > bytes)
        return false;
    const uint8_t* lengths = p + offset;
    size_t source = offset + table;
    for (uint32_t plane = 0; plane < planes; ++plane) {
        int byte = PlaneByte(plane, pixelBytes);
        for (uint32_t y = 0; y < dims.y; ++y) {
            // Rows lie back to back, so source moves from one row's end straight to the next row's
            // start. The bound on rowTerm, with the per-run test below, keeps reads inside the
            // data.
            size_t rowTerm = source + Be16(lengths + 2 * (size_t{plane} * dims.y + y));
            if (rowTerm > bytes)
                return false;
            uint32_t x = 0;
            while (source < rowTerm) {
                uint32_t d = p[source++];
                // A control byte below 128 announces d + 1 literal bytes; a larger one repeats the
                // next byte 257 - d times. So 2 is followed by three literals, and 254 repeats one
                // byte three times.
                uint32_t n = d < 128 ? d + 1 : 257 - d;
                // Tested before the run is expanded, so neither the row's width nor its coded
                // bytes are overrun. A run cannot continue into the next row.
                if (x + n > dims.x || (d < 128 ? source + n : source + 1) > rowTerm)
                    return false;
                for (uint32_t k = 0; k < n; ++k, ++x) {
                    uint8_t value = d < 128 ? p[source + k] : p[source];
                    // Planes without a pixel byte, such as extra channels of a grey file, are
                    // still walked, which keeps source in step.
                    if (level && byte >= 0)
                        level[(size_t{y} * dims.x + x) * pixelBytes + byte] = value;
                }
                source += d < 128 ? n : 1;
            }
            // A row must fill the width: short rows would let a few bytes stand for an
            // image of any size.
            if (x != dims.x)
                return false;
        }
    }
    return true;
}

}  // namespace

uint32_t ImgPsdReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Thirty bytes cover the fixed header and the first section length, which Layout reads
    // unchecked. The version must be 1 and the depth 8 bits.
    if (!p || bytes < 30 || std::memcmp(p, "8BPS", 4) != 0 || Be16(p + 4) != 1 || Be16(p + 22) != 8)
        return 0;
    uint32_t channels = Be16(p + 12), mode = Be16(p + 24);
    uint32_t fileFormat;
    if (mode == MODE_GREY && channels)
        fileFormat = GR_FORMAT_L8;
    else if (mode == MODE_INDEXED && channels == 1)
        fileFormat = GR_FORMAT_P8;
    else if (mode == MODE_RGB && channels == 3)
        fileFormat = GR_FORMAT_RGB888;
    else if (mode == MODE_RGB && channels >= 4)
        fileFormat = GR_FORMAT_ARGB8888;
    else
        return 0;
    // The file stores height before width. The size limits come before Planes, which multiplies
    // the two and loops over them.
    Coord2u fileDims = {Be32(p + 18), Be32(p + 14)};
    if (!fileDims.x || !fileDims.y || fileDims.x > IMG_MAX_DIM || fileDims.y > IMG_MAX_DIM)
        return 0;
    // Everything the level reader will touch is checked here, so a file that passes reads whole.
    PsdLayout layout;
    if (!Layout(p, bytes, &layout))
        return 0;
    if (fileFormat == GR_FORMAT_P8 && layout.colorModeLength != PALETTE_BYTES)
        return 0;
    // The trial decode finds bad rows here, where they can still be refused; in ImgPsdRead they
    // would trip an assertion. Compressed files are therefore decoded twice.
    if (!Planes(p, bytes, layout, fileDims, ImgFmtGetBitCount(fileFormat) / 8, nullptr))
        return 0;
    if (format)
        *format = fileFormat;
    if (dims)
        *dims = fileDims;
    if (levels)
        *levels = 1;
    return 1;
}

uint32_t ImgPsdRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette) {
    ASSERT(levels == 1);
    const auto* p = static_cast<const uint8_t*>(data);
    PsdLayout layout;
    // Layout fills the structure inside the assertion, and Planes below does its storing the same
    // way, so ASSERT must evaluate its argument.
    ASSERT(Layout(p, bytes, &layout));
    if (palette) {
        ASSERTMSG(layout.colorModeLength == PALETTE_BYTES, "colorModeLength == 0x300");
        const uint8_t* map = p + HEADER + 4;
        // Gathers entry i from the three runs, 256 bytes apart, and makes it opaque.
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000 | map[i] << 16 | map[256 + i] << 8 | map[512 + i];
    }
    uint32_t pixelBytes = ImgFmtGetBitCount(format) / 8;
    // Pixel bytes that no plane supplies stay 0.
    MemZero(bits[0], size_t{dims.x} * dims.y * pixelBytes);
    ASSERT(Planes(p, bytes, layout, dims, pixelBytes, static_cast<uint8_t*>(bits[0])));
    return 1;
}

uint32_t ImgPsdWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink) {
    uint32_t mode;
    switch (format) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_RGB888:
        mode = MODE_RGB;
        break;
    case GR_FORMAT_L8:
        mode = MODE_GREY;
        break;
    case GR_FORMAT_P8:
        mode = MODE_INDEXED;
        break;
    default:
        return 0;
    }
    if (levels != 1)
        return 0;
    uint32_t pixelBytes = ImgFmtGetBitCount(format) / 8;
    uint32_t paletteBytes = format == GR_FORMAT_P8 ? PALETTE_BYTES : 0;
    uint64_t planeBytes = uint64_t{dims.x} * dims.y;
    // The 40 is 26 header bytes, three four-byte section lengths and the compression word. A 2 by
    // 2 P8 image takes 40 + 768 + 4 = 812 bytes.
    uint64_t total = 40 + paletteBytes + planeBytes * pixelBytes;
    if (total > 0xFFFFFFFFu)
        return 0;
    sink->Grow(static_cast<uint32_t>(total), static_cast<uint32_t>(total));
    uint8_t* out = sink->Ptr();
    // The zeros are part of the file: they supply the reserved header bytes, the two empty section
    // lengths and the compression word, where 0 means raw.
    MemZero(out, static_cast<size_t>(total));
    MemCopy(out, "8BPS", 4);
    PutBe16(out + 4, 1);
    // Each accepted format has one byte per channel, so the pixel size is also the channel count,
    // and PlaneByte below never yields -1.
    PutBe16(out + 12, pixelBytes);
    PutBe32(out + 14, dims.y);
    PutBe32(out + 18, dims.x);
    PutBe16(out + 22, 8);
    PutBe16(out + 24, mode);
    PutBe32(out + 26, paletteBytes);
    if (paletteBytes) {
        for (uint32_t i = 0; i < 256; ++i) {
            out[30 + i] = static_cast<uint8_t>(palette[i] >> 16);
            out[30 + 256 + i] = static_cast<uint8_t>(palette[i] >> 8);
            out[30 + 512 + i] = static_cast<uint8_t>(palette[i]);
        }
    }
    // Resources and layers empty, raw planes.
    uint8_t* planes = out + 40 + paletteBytes;
    const auto* level = static_cast<const uint8_t*>(bits[0]);
    for (uint32_t plane = 0; plane < pixelBytes; ++plane) {
        int byte = PlaneByte(plane, pixelBytes);
        for (uint64_t i = 0; i < planeBytes; ++i)
            planes[plane * planeBytes + i] = level[i * pixelBytes + byte];
    }
    return 1;
}
