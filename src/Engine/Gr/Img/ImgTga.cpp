/*
 * Turns TGA files into pixels and back. The reading side is split in two: ImgTgaReadHeader decodes
 * the header, maps it to an engine format and proves that the sizes fit the data, while ImgTgaRead
 * relies on that and checks little more than asserts. A caller therefore runs the header check
 * first, allocates from its format and dims, and passes the same data on. Both halves find the
 * pixels with the same arithmetic and stop at the same terminator. The writer builds the whole
 * file in memory and touches the sink only at the end, so a refusal leaves the sink as it was.
 */
#include "Engine/Gr/Img/ImgTga.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t HEADER = 18;
constexpr uint32_t FOOTER = 26;
constexpr char SIGNATURE[] = "TRUEVISION-XFILE.";  // 17 characters and the terminating zero
constexpr uint32_t SIGNATURE_BYTES = 18;
constexpr uint32_t MAX_PACKET = 128;

// Header fields widened to 32 bits, in the order in which Info fills them by position.
struct TgaInfo {
    uint32_t idLength, mapType, imageType, mapFirst, mapLength, mapEntryBits, width, height, depth, descriptor;
    // Entry sizes round up to whole bytes, so a 15-bit entry takes 2 and 256 entries of 24 bits
    // take 768. The map counts for true-colour images too, because their pixels start after it.
    uint32_t MapBytes() const { return mapType & 1 ? mapLength * ((mapEntryBits + 7) / 8) : 0; }
    uint32_t DataStart() const { return HEADER + idLength + MapBytes(); }
};

// Reads up to p[17], so the caller must have at least 18 bytes. Bytes 8 to 11 are skipped.
TgaInfo Info(const uint8_t* p) {
    return {p[0], p[1], p[2], ImgGet16(p + 3), ImgGet16(p + 5), p[7], ImgGet16(p + 12), ImgGet16(p + 14), p[16],
            p[17]};
}

bool HasFooter(const uint8_t* p, uint32_t bytes) {
    // Passing this test also means that p + bytes - FOOTER lies inside the data, which the offset
    // reads elsewhere depend on.
    if (bytes <= FOOTER)
        return false;
    const uint8_t* sig = p + bytes - SIGNATURE_BYTES;
    for (uint32_t i = 0; i < SIGNATURE_BYTES; ++i) {
        uint8_t a = sig[i], b = static_cast<uint8_t>(SIGNATURE[i]);
        // Letters from the file are folded to capitals, as SIGNATURE has no small ones, so the
        // match ignores case. The terminating zero must match as well.
        if (a >= 'a' && a <= 'z')
            a = static_cast<uint8_t>(a - 32);
        if (a != b)
            return false;
        if (!b)
            break;
    }
    return true;
}

uint32_t FormatOf(const TgaInfo& info) {
    // Bit 3 of the type marks run-length coding and is masked off here: type 10 gives 2, the same
    // format as its raw twin.
    uint32_t type = info.imageType & 7, alpha = info.descriptor & 15;
    if (alpha > 8 || alpha > info.depth)
        return GR_FORMAT_NONE;
    if (type == 1)
        return info.depth == 8 && (info.mapType & 1) ? GR_FORMAT_P8 : GR_FORMAT_NONE;
    if (type != 2 && type != 3)
        return GR_FORMAT_NONE;
    // Eight-bit pixels count as alpha only if the descriptor declares all 8 bits as alpha;
    // otherwise they are grey, for type 2 as well as type 3.
    if (info.depth == 8)
        return alpha == 8 ? GR_FORMAT_A8 : GR_FORMAT_L8;
    if (type != 2)
        return GR_FORMAT_NONE;
    switch (info.depth) {
    case 15:
        return alpha <= 1 ? GR_FORMAT_RGB555 : GR_FORMAT_NONE;
    case 16:
        return alpha == 0 ? GR_FORMAT_RGB555 : alpha == 1 ? GR_FORMAT_ARGB1555 : GR_FORMAT_NONE;
    case 24:
        return alpha <= 1 ? GR_FORMAT_RGB888 : GR_FORMAT_NONE;
    case 32:
        // Any alpha count up to 8 lands here, so a 32-bit file that declares no alpha bits still
        // has its fourth byte used as alpha.
        return GR_FORMAT_ARGB8888;
    default:
        return GR_FORMAT_NONE;
    }
}

uint32_t PixelBytes(const TgaInfo& info) {
    return (info.depth + 7) / 8;
}

// Where the pixel data ends: the data size, or before the footer and its areas.
uint32_t Terminator(const uint8_t* p, uint32_t bytes) {
    // An offset of 0 means the area is absent, and one at or past the footer is ignored. In a
    // 1000-byte file the footer starts at 974; with the areas at 900 and 800 the result is 800.
    if (!HasFooter(p, bytes))
        return bytes;
    uint32_t footer = bytes - FOOTER;
    uint32_t extension = ImgGet32(p + footer), developer = ImgGet32(p + footer + 4);
    uint32_t term = extension && extension < footer ? extension : footer;
    if (developer && developer < term)
        term = developer;
    return term;
}

}  // namespace

// The outputs are written only after the last check has passed, and each may be null.
uint32_t ImgTgaReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || bytes <= 17)
        return 0;
    TgaInfo info = Info(p);
    uint32_t fileFormat = FormatOf(info);
    // Zero dims must stop here because ImgTgaRead divides by the width.
    if (fileFormat >= GR_FORMATS || !info.width || !info.height || info.width > IMG_MAX_DIM ||
        info.height > IMG_MAX_DIM)
        return 0;
    // The map has to fit the 256-entry palette, and it is checked even when the image itself is
    // not paletted.
    if (info.mapType & 1) {
        uint32_t bits = info.mapEntryBits;
        if (!info.mapLength || info.mapFirst + info.mapLength > 256 ||
            (bits != 15 && bits != 16 && bits != 24 && bits != 32))
            return 0;
    }
    // Summed in 64 bits, since width times height times 4 can pass 32 bits. For a coded image this
    // is only where the data starts.
    uint64_t required = info.DataStart();
    if (!(info.imageType & 8))
        required += uint64_t{info.width} * info.height * PixelBytes(info);
    if (required > bytes)
        return 0;
    if (info.imageType & 8) {
        // Coded data must be able to fill the image before the image is allocated: a
        // packet of a header byte and one pixel gives at most MAX_PACKET pixels.
        uint64_t coded = std::max<uint64_t>(Terminator(p, bytes), required) - required;
        // Rounds up, so a partial last packet still counts in the file's favour. With 3-byte
        // pixels, 10 coded bytes give (10 + 3) / 4 = 3 packets, at most 384 pixels.
        uint64_t packets = (coded + PixelBytes(info)) / (1 + PixelBytes(info));
        if (packets * MAX_PACKET < uint64_t{info.width} * info.height)
            return 0;
    }
    // With a footer present, it must fit after the required bytes, and neither area may begin
    // inside them.
    if (HasFooter(p, bytes)) {
        if (required + FOOTER > bytes)
            return 0;
        uint32_t footer = bytes - FOOTER;
        for (uint32_t offset : {ImgGet32(p + footer), ImgGet32(p + footer + 4)})
            if (offset && (offset < required || offset > bytes))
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

// Expects data that passed ImgTgaReadHeader, with the format and dims it returned; the loops run
// on dims, not on the header's own size.
uint32_t ImgTgaRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette) {
    ASSERT(levels == 1);
    const auto* p = static_cast<const uint8_t*>(data);
    TgaInfo info = Info(p);
    if (palette) {
        const uint8_t* map = p + HEADER + info.idLength;
        uint32_t entryBytes = (info.mapEntryBits + 7) / 8;
        // All 256 entries are written. Those the file does not cover stay opaque black: first 16
        // and length 32 fill only 16 to 47.
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = 0xFF000000;
            if ((info.mapType & 1) && i >= info.mapFirst && i < info.mapFirst + info.mapLength) {
                const uint8_t* e = map + (i - info.mapFirst) * entryBytes;
                switch (info.mapEntryBits) {
                case 15:
                case 16: {
                    uint32_t v = ImgGet16(e);
                    // A 15-bit entry is opaque, while a 16-bit one takes its top bit as alpha:
                    // 0x7C00 is opaque red in the first case and has alpha 0 in the second.
                    uint32_t alpha = info.mapEntryBits == 15 || (v & 0x8000) ? 0xFF000000 : 0;
                    value = alpha | EQ_UP(8, 5, (v >> 10) & 31) << 16 | EQ_UP(8, 5, (v >> 5) & 31) << 8 |
                            EQ_UP(8, 5, v & 31);
                    break;
                }
                case 24:
                    value = 0xFF000000 | e[2] << 16 | e[1] << 8 | e[0];
                    break;
                case 32:
                    value = ImgGet32(e);
                    break;
                default:
                    ErrAssertFail("No valid case for switch variable 'depth'", __FILE__, __LINE__);
                }
            }
            palette[i] = value;
        }
    }
    uint32_t pixelBytes = PixelBytes(info);
    uint32_t destBytes = ImgFmtGetBitCount(format) / 8;
    // Pixels are copied byte for byte without conversion, so both sizes must agree.
    ASSERT(pixelBytes == destBytes);
    size_t rowBytes = size_t{dims.x} * pixelBytes;
    auto* level = static_cast<uint8_t*>(bits[0]);
    bool topDown = info.descriptor & 0x20, rightToLeft = info.descriptor & 0x10;
    // Maps a pixel's index in file order to its address. In a 4 by 3 bottom-up image, index 1 is
    // row 0, column 1 and lands at y = 2, x = 1.
    auto destOf = [&](uint32_t index) {
        uint32_t row = index / dims.x, column = index % dims.x;
        uint32_t y = topDown ? row : dims.y - 1 - row;
        uint32_t x = rightToLeft ? dims.x - 1 - column : column;
        return level + size_t{y} * rowBytes + size_t{x} * pixelBytes;
    };
    uint32_t offset = info.DataStart();
    // A terminator before the data start is raised to it, so the coded loop ends at once instead
    // of reading map bytes.
    uint32_t term = std::max(Terminator(p, bytes), offset);
    uint32_t count = dims.x * dims.y;
    if (!(info.imageType & 8)) {
        ASSERTMSG(uint64_t{offset} + uint64_t{dims.y} * rowBytes <= term,
                  "offset + dims.y * bytesPerScanLine <= termOffset");
        // Rows in file order; a left-to-right row lands as one copy.
        for (uint32_t row = 0; row < dims.y; ++row) {
            const uint8_t* source = p + offset + size_t{row} * rowBytes;
            if (!rightToLeft) {
                MemCopy(destOf(row * dims.x), source, rowBytes);
                continue;
            }
            for (uint32_t x = 0; x < dims.x; ++x)
                MemCopy(destOf(row * dims.x + x), source + size_t{x} * pixelBytes, pixelBytes);
        }
        return 1;
    }
    uint32_t i = 0;
    size_t pos = offset;
    while (i < count && pos < term) {
        uint32_t header = p[pos++];
        // The low seven bits hold the count less one: 0x82 repeats one pixel 3 times, 0x02 is
        // followed by 3 separate pixels.
        uint32_t n = (header & 0x7F) + 1;
        if (header & 0x80) {
            if (pos + pixelBytes > term)
                break;
            // The test on i cuts off a packet that runs past the last pixel of the image.
            for (uint32_t k = 0; k < n && i < count; ++k)
                MemCopy(destOf(i++), p + pos, pixelBytes);
            pos += pixelBytes;
        } else {
            for (uint32_t k = 0; k < n && i < count && pos + pixelBytes <= term; ++k, pos += pixelBytes)
                MemCopy(destOf(i++), p + pos, pixelBytes);
            if (pos + pixelBytes > term)
                break;
        }
    }
    // Data that ends early leaves the rest of the image zero.
    for (; i < count; ++i)
        MemZero(destOf(i), pixelBytes);
    return 1;
}

uint32_t ImgTgaWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink) {
    static constexpr uint32_t ACCEPTED[] = {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, GR_FORMAT_RGB888,
                                            GR_FORMAT_RGB555,   GR_FORMAT_L8,       GR_FORMAT_A8,
                                            GR_FORMAT_P8};
    // Width and height are 16-bit fields in the header, hence the limit.
    if (levels != 1 || std::find(std::begin(ACCEPTED), std::end(ACCEPTED), format) == std::end(ACCEPTED) ||
        dims.x > 0xFFFF || dims.y > 0xFFFF)
        return 0;
    bool paletted = format == GR_FORMAT_P8;
    bool mapAlpha = paletted && ImgPalHasAlpha(palette);
    uint32_t pixelBytes = ImgFmtGetBitCount(format) / 8;
    size_t rowBytes = size_t{dims.x} * pixelBytes;
    size_t raw = rowBytes * dims.y;
    uint32_t mapBytes = paletted ? (mapAlpha ? 1024 : 768) : 0;
    std::vector<uint8_t> out(HEADER + mapBytes);
    out[1] = paletted ? 1 : 0;
    out[2] = static_cast<uint8_t>(paletted ? 1 : pixelBytes == 1 ? 3 : 2);
    if (paletted) {
        ImgPut16(&out[5], 256);
        out[7] = mapAlpha ? 32 : 24;
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t* e = &out[HEADER + i * (mapAlpha ? 4 : 3)];
            // Bytes go out lowest first, blue, green, red: 0xFF102030 is stored as 30 20 10, then
            // FF if the map keeps alpha.
            for (uint32_t k = 0; k < (mapAlpha ? 4u : 3u); ++k)
                e[k] = static_cast<uint8_t>(palette[i] >> (8 * k));
        }
    }
    ImgPut16(&out[12], dims.x);
    ImgPut16(&out[14], dims.y);
    out[16] = static_cast<uint8_t>(ImgFmtGetBitCount(format));
    // Only the alpha count is set; the orientation bits stay clear, which means bottom-up and left
    // to right, the order of the list below.
    out[17] = static_cast<uint8_t>(paletted ? 8 : ImgFmtGetAlphaBits(format));
    // Pixels from the bottom row up; packets run across rows.
    std::vector<const uint8_t*> pixels;
    pixels.reserve(size_t{dims.x} * dims.y);
    const auto* level = static_cast<const uint8_t*>(bits[0]);
    for (uint32_t y = dims.y; y-- > 0;)
        for (uint32_t x = 0; x < dims.x; ++x)
            pixels.push_back(level + y * rowBytes + size_t{x} * pixelBytes);
    auto same = [&](size_t a, size_t b) { return !std::memcmp(pixels[a], pixels[b], pixelBytes); };
    std::vector<uint8_t> coded;
    size_t i = 0;
    // Coding is given up once it is no smaller than the raw pixels.
    while (i < pixels.size() && coded.size() < raw) {
        size_t run = 1;
        while (i + run < pixels.size() && run < MAX_PACKET && same(i, i + run))
            ++run;
        if (run >= 2) {
            coded.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            coded.insert(coded.end(), pixels[i], pixels[i] + pixelBytes);
            i += run;
            continue;
        }
        size_t start = i, n = 0;
        // Takes single pixels until the next two are equal. The first is sure to be taken, because
        // the run above was 1, so n - 1 cannot wrap. A B C C C becomes 0x01 A B, then 0x82 C.
        while (i < pixels.size() && n < MAX_PACKET && !(i + 1 < pixels.size() && same(i, i + 1))) {
            ++i;
            ++n;
        }
        coded.push_back(static_cast<uint8_t>(n - 1));
        for (size_t k = start; k < start + n; ++k)
            coded.insert(coded.end(), pixels[k], pixels[k] + pixelBytes);
    }
    // Four different one-byte pixels would code to 5 bytes against 4 raw, so they are stored raw.
    if (i == pixels.size() && coded.size() < raw) {
        out[2] |= 8;
        out.insert(out.end(), coded.begin(), coded.end());
    } else {
        for (const uint8_t* pixel : pixels)
            out.insert(out.end(), pixel, pixel + pixelBytes);
    }
    // Both area offsets stay 0, meaning absent; the signature fills the 18 bytes after them.
    uint8_t footer[FOOTER] = {};
    MemCopy(footer + 8, SIGNATURE, SIGNATURE_BYTES);
    out.insert(out.end(), footer, footer + FOOTER);
    if (out.size() > 0xFFFFFFFFu)
        return 0;
    sink->Assign(out.data(), static_cast<uint32_t>(out.size()));
    return 1;
}
