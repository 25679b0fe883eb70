/*
 * Walks a mip chain and rewrites the alpha of each level with a routine looked up by format and
 * key. The lookup table is filled by the first ImgUnpack call, through the same ImgUnpackRegister
 * that other callers use. The routine objects are static and the table only points to them, so a
 * registered unpacker must outlive its use.
 */
#include "Engine/Gr/Img/ImgUnpack.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

constexpr uint32_t UNPACK_KEYS = 2;

struct UnpackRegistry {
    const CImgUnpacker* byPair[GR_FORMATS][UNPACK_KEYS] = {};
};

// 100 becomes 200 and 127 becomes 254; from 128 up the result is 255.
uint32_t LowerHalf(uint32_t a) {
    return a >= 128 ? 255 : 2 * a;
}

// 128 becomes 0 and 200 becomes 144; the top value is 254, from 255.
uint32_t UpperHalf(uint32_t a) {
    return a >= 128 ? 2 * (a - 128) : 0;
}

class CArgbUnpacker final : public CImgUnpacker {
public:
    void Unpack(void* bits, const Coord2u* dims) const override {
        auto* pixel = static_cast<uint8_t*>(bits);
        size_t count = size_t{dims->x} * dims->y;
        for (size_t i = 0; i < count; ++i, pixel += 4)
            pixel[3] = static_cast<uint8_t>(m_key ? LowerHalf(pixel[3]) : UpperHalf(pixel[3]));
    }
};

class CDxt5Unpacker final : public CImgUnpacker {
public:
    void Unpack(void* bits, const Coord2u* dims) const override {
        auto* block = static_cast<uint8_t*>(bits);
        // Partial blocks count as whole ones: a 5 by 5 level has 2 by 2 blocks.
        size_t count = size_t{(dims->x + 3) / 4} * ((dims->y + 3) / 4);
        for (size_t b = 0; b < count; ++b, block += 16) {
            // A block whose first endpoint is 0 is left alone, whatever its indices say.
            if (!block[0])
                continue;
            uint32_t pixels[16] = {};
            ImgDxtDecodeAlpha8(pixels, block);
            for (uint32_t& p : pixels)
                p = (m_key ? LowerHalf(p >> 24) : UpperHalf(p >> 24)) << 24;
            // Only the first eight bytes of the block, its alpha half, are replaced; the colour
            // half stays.
            uint32_t part[2];
            ImgDxtEncodeAlpha8(part, pixels);
            std::memcpy(block, part, sizeof(part));
        }
    }
};

CArgbUnpacker s_argb[UNPACK_KEYS];
CDxt5Unpacker s_dxt5[UNPACK_KEYS];

UnpackRegistry s_registry;

// The four start-up registrations, made on first use.
const UnpackRegistry& Registry() {
    // The static initialiser runs once, even if several threads arrive together.
    static const bool filled = [] {
        for (uint32_t key = 0; key < UNPACK_KEYS; ++key) {
            ImgUnpackRegister(&s_argb[key], GR_FORMAT_ARGB8888, key);
            ImgUnpackRegister(&s_dxt5[key], GR_FORMAT_DXT5, key);
        }
        return true;
    }();
    (void)filled;
    return s_registry;
}

}  // namespace

void ImgUnpackRegister(CImgUnpacker* unpacker, uint32_t format, uint32_t key) {
    ASSERT(format < GR_FORMATS && key < UNPACK_KEYS);
    ASSERT(!s_registry.byPair[format][key]);
    unpacker->m_format = format;
    unpacker->m_key = key;
    // Written to the table directly: going through Registry() here would re-enter its initialiser.
    s_registry.byPair[format][key] = unpacker;
}

void ImgUnpack(void* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount, uint32_t key) {
    const CImgUnpacker* unpack = format < GR_FORMATS && key < UNPACK_KEYS ? Registry().byPair[format][key] : nullptr;
    ASSERT(unpack);
    Coord2u level = dims;
    for (uint32_t i = 0; i < levelCount; ++i) {
        unpack->Unpack(levels[i], &level);
        level.x = level.x > 1 ? level.x >> 1 : 1;
        level.y = level.y > 1 ? level.y >> 1 : 1;
    }
}
