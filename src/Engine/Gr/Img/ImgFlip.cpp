/*
 * Mirrors the levels of an image in place, left to right, top to bottom or both. DXT data is
 * flipped without decoding where possible: the per-pixel fields inside a block are permuted and
 * whole blocks trade places, while the endpoints stay as they are. ImgFlip turns the format into a
 * kind, looks up a flipper for that kind and direction in a shared table filled on the first
 * lookup, and runs it on the leading levels made of whole blocks. Levels that fit in one block are
 * permuted directly, and the rest go through an ARGB 8888 buffer.
 */
#include "Engine/Gr/Img/ImgFlip.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// ---- Per-pixel fields of block parts ----------------------------------------------------

enum class Part { Color, Explicit, Interp };

// The 16 fields of a part (pixel (x, y) at y * 4 + x).
void GetFields(const uint8_t* part, Part kind, uint32_t* f) {
    switch (kind) {
    // The four index bytes follow the 4 endpoint bytes, one byte per row with the leftmost pixel
    // in the low bits. Pixel (1, 2) is i = 9, so it is read from part[6], bits 2 and 3.
    case Part::Color:
        for (uint32_t i = 0; i < 16; ++i)
            f[i] = part[4 + i / 4] >> (2 * (i % 4)) & 3;
        break;
    case Part::Explicit:
        for (uint32_t i = 0; i < 16; ++i)
            f[i] = part[i / 2] >> (4 * (i & 1)) & 15;
        break;
    // The 3-bit fields cross byte borders, so bytes 2 to 7 are first joined into one 48-bit
    // little-endian number. Pixel 5 takes bits 15 to 17: the top bit of byte 3 and the low two of
    // byte 4.
    case Part::Interp: {
        uint64_t bits = 0;
        for (int b = 7; b >= 2; --b)
            bits = bits << 8 | part[b];
        for (uint32_t i = 0; i < 16; ++i)
            f[i] = static_cast<uint32_t>(bits >> (3 * i)) & 7;
        break;
    }
    }
}

// Inverse of GetFields. It writes just the field bytes, so the endpoints in front of them, and
// with them the block's palette and mode, survive a flip. Values must fit their field width, since
// nothing is masked here.
void SetFields(uint8_t* part, Part kind, const uint32_t* f) {
    switch (kind) {
    case Part::Color:
        for (uint32_t r = 0; r < 4; ++r)
            part[4 + r] = static_cast<uint8_t>(f[r * 4] | f[r * 4 + 1] << 2 | f[r * 4 + 2] << 4 | f[r * 4 + 3] << 6);
        break;
    case Part::Explicit:
        for (uint32_t b = 0; b < 8; ++b)
            part[b] = static_cast<uint8_t>(f[2 * b] | f[2 * b + 1] << 4);
        break;
    case Part::Interp: {
        uint64_t bits = 0;
        for (uint32_t i = 0; i < 16; ++i)
            bits |= static_cast<uint64_t>(f[i]) << (3 * i);
        for (int b = 2; b < 8; ++b)
            part[b] = static_cast<uint8_t>(bits >> (8 * (b - 2)));
        break;
    }
    }
}

// Moves the field of every pixel inside w x h to its mirrored place.
void FlipPart(uint8_t* part, Part kind, uint32_t w, uint32_t h, uint32_t flipX, uint32_t flipY) {
    // Starting from a full copy keeps the fields outside w x h in place. With w = 2 and flipX,
    // fields 0 and 1 of a row trade places while 2 and 3 stay.
    uint32_t in[16] = {}, out[16];
    GetFields(part, kind, in);
    std::memcpy(out, in, sizeof(in));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            out[(flipY ? h - 1 - y : y) * 4 + (flipX ? w - 1 - x : x)] = in[y * 4 + x];
    SetFields(part, kind, out);
}

struct BlockKind {
    uint32_t bytes;
    uint32_t partCount;
    Part parts[2];
};

// Indexed by kinds 0 to 3, with parts in memory order, 8 bytes apart. Where partCount is 1 the
// second entry is filler that FlipBlock does not reach.
constexpr BlockKind BLOCK_KINDS[4] = {
    {8, 1, {Part::Color, Part::Color}},
    {16, 2, {Part::Explicit, Part::Color}},
    {16, 2, {Part::Interp, Part::Color}},
    {8, 1, {Part::Interp, Part::Interp}},
};

void FlipBlock(uint8_t* block, uint32_t kind, uint32_t w, uint32_t h, uint32_t flipX, uint32_t flipY) {
    const BlockKind& k = BLOCK_KINDS[kind];
    for (uint32_t p = 0; p < k.partCount; ++p)
        FlipPart(block + 8 * p, k.parts[p], w, h, flipX, flipY);
}

void SubBlock(void* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY, uint32_t kind) {
    ASSERT(dims.x);
    ASSERT(dims.y);
    ASSERT(dims.x <= 4 && dims.y <= 4);
    FlipBlock(static_cast<uint8_t*>(block), kind, dims.x, dims.y, flipX, flipY);
}

// ---- Whole-level flippers -----------------------------------------------------------------

class CPixelFlipper final : public CImgFlipper {
public:
    // Flips pixels of 1 to 4 bytes, the kind being the bit count. Without flipY the direction must
    // be horizontal, because no flipper is registered for "no flip". Padding between the end of a
    // row and the pitch is left alone.
    void Flip(void* bits, const Coord2u* dims, uint32_t pitch) const override {
        const uint32_t n = m_kind / 8, w = dims->x, h = dims->y;
        uint8_t* base = static_cast<uint8_t*>(bits);
        uint8_t tmp[4];
        auto swapPixels = [&](uint8_t* a, uint8_t* b) {
            std::memcpy(tmp, a, n);
            std::memcpy(a, b, n);
            std::memcpy(b, tmp, n);
        };
        auto mirrorRow = [&](uint8_t* row) {
            for (uint32_t x = 0; x < w / 2; ++x)
                swapPixels(row + x * n, row + (w - 1 - x) * n);
        };
        if (!m_flipY) {
            for (uint32_t y = 0; y < h; ++y)
                mirrorRow(base + static_cast<size_t>(y) * pitch);
            return;
        }
        for (uint32_t y = 0; y < h / 2; ++y) {
            uint8_t* a = base + static_cast<size_t>(y) * pitch;
            uint8_t* b = base + static_cast<size_t>(h - 1 - y) * pitch;
            if (m_flipX) {
                // Pixel (x, y) goes to (w-1-x, h-1-y): swap each with its opposite.
                for (uint32_t x = 0; x < w; ++x)
                    swapPixels(a + x * n, b + (w - 1 - x) * n);
            } else {
                for (uint32_t x = 0; x < w; ++x)
                    swapPixels(a + x * n, b + x * n);
            }
        }
        // With an odd height the middle row has no partner in the loop above, yet its pixels still
        // have to be mirrored. For h = 5, rows 0 and 1 pair with 4 and 3, and row 2 is handled
        // here.
        if (m_flipX && (h & 1))
            mirrorRow(base + static_cast<size_t>(h / 2) * pitch);
    }
};

class CBlockFlipper final : public CImgFlipper {
public:
    // Needs a width of whole blocks, and a height of whole blocks too when flipping vertically, as
    // the divisions drop any remainder. Each block is mirrored inside and then swapped with the
    // block at its mirrored position.
    void Flip(void* bits, const Coord2u* dims, uint32_t pitch) const override {
        const uint32_t bytes = BLOCK_KINDS[m_kind].bytes;
        const uint32_t n = dims->x / 4;
        // A horizontal flip also takes a partial row of blocks.
        const uint32_t m = m_flipY ? dims->y / 4 : (dims->y + 3) / 4;
        uint8_t* base = static_cast<uint8_t*>(bits);
        uint8_t tmp[16];
        for (uint32_t r = 0; r < m; ++r)
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t k2 = m_flipX ? n - 1 - k : k, r2 = m_flipY ? m - 1 - r : r;
                if (r2 < r || (r2 == r && k2 < k))
                    continue;  // this pair was done from the other side
                uint8_t* a = base + static_cast<size_t>(r) * pitch + static_cast<size_t>(k) * bytes;
                uint8_t* b = base + static_cast<size_t>(r2) * pitch + static_cast<size_t>(k2) * bytes;
                FlipBlock(a, m_kind, 4, 4, m_flipX, m_flipY);
                // A block that is its own mirror image, such as the middle one of three in a
                // horizontal flip, must be flipped once; a second flip would undo the first.
                if (a != b) {
                    FlipBlock(b, m_kind, 4, 4, m_flipX, m_flipY);
                    std::memcpy(tmp, a, bytes);
                    std::memcpy(a, b, bytes);
                    std::memcpy(b, tmp, bytes);
                }
            }
    }
};

// Two ranges share one number space: 0 to 3 index BLOCK_KINDS, and 8 to 32 are bits per pixel. The
// position in this list is the first index of the registry table.
constexpr uint32_t KINDS[8] = {0, 1, 2, 3, 8, 16, 24, 32};
constexpr uint32_t DIRECTIONS[3][2] = {{1, 0}, {0, 1}, {1, 1}};

struct FlipRegistry {
    const CImgFlipper* byKey[8][3] = {};
};

FlipRegistry s_registry;
// Every flipper stores its own kind and direction, so each combination needs a separate object.
// The registry keeps plain pointers to them, which static storage keeps valid.
CPixelFlipper s_pixelFlippers[4][3];
CBlockFlipper s_blockFlippers[4][3];

int KindSlot(uint32_t kind) {
    for (int i = 0; i < 8; ++i)
        if (KINDS[i] == kind)
            return i;
    return -1;
}

// Compares exactly, so the flags must be 0 or 1; another nonzero value finds no slot, and neither
// does (0, 0).
int DirectionSlot(uint32_t flipX, uint32_t flipY) {
    for (int i = 0; i < 3; ++i)
        if (DIRECTIONS[i][0] == flipX && DIRECTIONS[i][1] == flipY)
            return i;
    return -1;
}

const FlipRegistry& Registry() {
    // The static's initialiser fills the table once, even if several threads make the first lookup
    // together. The registration functions write to s_registry directly; going through Registry()
    // from there would re-enter this initialisation.
    static const bool s_filled = [] {
        ImgFlipRegisterAll();
        return true;
    }();
    (void)s_filled;
    return s_registry;
}

// Uncompressed formats map to their bit count, compressed ones to their block layout. Formats that
// differ just in what their colour or alpha means share a kind, since a flip only moves fields.
uint32_t KindOf(uint32_t format) {
    if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED))
        return ImgFmtGetBitCount(format);
    switch (format) {
    case GR_FORMAT_DXT1: return 0;
    case GR_FORMAT_DXT2:
    case GR_FORMAT_DXT3: return 1;
    case GR_FORMAT_DXT4:
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTL: return 2;
    case GR_FORMAT_DXTA: return 3;
    default: FATAL_SWITCH(format);
    }
}

inline uint32_t Half(uint32_t v) {
    return std::max(1u, v >> 1);
}

}  // namespace

// The slot must still be empty, so registering a combination twice trips the assert. The flipper
// is stored by pointer and must outlive its use through the table.
void ImgFlipRegister(CImgFlipper* flipper, uint32_t kind, uint32_t flipX, uint32_t flipY) {
    int k = KindSlot(kind), d = DirectionSlot(flipX, flipY);
    ASSERT(k >= 0 && d >= 0);
    ASSERT(!s_registry.byKey[k][d]);
    flipper->m_kind = kind;
    flipper->m_flipX = flipX;
    flipper->m_flipY = flipY;
    s_registry.byKey[k][d] = flipper;
}

void ImgFlipRegisterAll() {
    // Clearing first lets this run again without hitting the empty-slot assert in ImgFlipRegister.
    s_registry = {};
    for (uint32_t d = 0; d < 3; ++d) {
        for (uint32_t k = 0; k < 4; ++k) {
            ImgFlipRegister(&s_blockFlippers[k][d], k, DIRECTIONS[d][0], DIRECTIONS[d][1]);
            ImgFlipRegister(&s_pixelFlippers[k][d], 8 * (k + 1), DIRECTIONS[d][0], DIRECTIONS[d][1]);
        }
    }
}

const CImgFlipper* ImgFlipFind(uint32_t kind, uint32_t flipX, uint32_t flipY) {
    int k = KindSlot(kind), d = DirectionSlot(flipX, flipY);
    if (k < 0 || d < 0)
        return nullptr;
    return Registry().byKey[k][d];
}

// This and the three functions below flip a single block in place, where dims (1 to 4 each way)
// tells how much of it holds image pixels. They differ in the block layout they expect, and so in
// whether 8 or 16 bytes are touched.
void ImgFlipSubBlockDxt1(void* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY) {
    SubBlock(block, dims, flipX, flipY, 0);
}
void ImgFlipSubBlockAlpha4(void* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY) {
    SubBlock(block, dims, flipX, flipY, 1);
}
void ImgFlipSubBlockAlpha8(void* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY) {
    SubBlock(block, dims, flipX, flipY, 2);
}
void ImgFlipSubBlockDxta(void* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY) {
    SubBlock(block, dims, flipX, flipY, 3);
}

void ImgFlip(void* const* levels, uint32_t format, Coord2u dims, uint32_t levelCount, uint32_t flipX, uint32_t flipY) {
    if (!flipX && !flipY)
        return;
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    const uint32_t bitCount = ImgFmtGetBitCount(format);
    const uint32_t kind = KindOf(format);
    const CImgFlipper* fullFlip = ImgFlipFind(kind, flipX, flipY);
    ASSERT(fullFlip);

    uint32_t j = 0, w = dims.x, h = dims.y;
    // A partial last column would make mirrored pixels cross block borders: at w = 6, pixel 0
    // belongs at 5, in the middle of the second block. A horizontal flip alone tolerates a partial
    // height, because rows stay where they are.
    auto qualifies = [&] {
        bool wholeX = w % block.x == 0, wholeY = h % block.y == 0;
        return (!flipX || wholeX) && (!flipY || (wholeX && wholeY));
    };
    for (; j < levelCount && qualifies(); ++j, w = Half(w), h = Half(h)) {
        // Bytes in one row of blocks, or of pixels when the block is 1 x 1. A 4-bit format with 4
        // x 4 blocks and w = 8 gives 8 * 4 * 4 / 8 = 16, which is two 8-byte blocks.
        uint32_t pitch = ((w + block.x - 1) / block.x * block.x) * bitCount * block.y / 8;
        Coord2u levelDims = {w, h};
        fullFlip->Flip(levels[j], &levelDims, pitch);
    }
    // Inside one block the fields can be permuted at any size, so 2 x 1 works as well as 4 x 4.
    // The loop carries on from the j, w and h the previous one stopped at.
    for (; j < levelCount && w <= 4 && h <= 4; ++j, w = Half(w), h = Half(h))
        SubBlock(levels[j], {w, h}, flipX, flipY, kind);
    if (j >= levelCount)
        return;

    // What is left is neither whole blocks nor one block: flip it as ARGB 8888.
    std::unique_ptr<uint32_t[]> buffer(new uint32_t[static_cast<size_t>(w) * h]);
    const CImgFlipper* bufferedFlip = ImgFlipFind(32, flipX, flipY);
    ASSERT(bufferedFlip);
    // The buffer was sized for the first of these levels and later ones are no larger, so it is
    // reused. Each level is converted to ARGB 8888, flipped with a tight pitch of w * 4 bytes and
    // converted back over itself; encoding again can change colours slightly, unlike the field
    // moves above.
    for (; j < levelCount; ++j, w = Half(w), h = Half(h)) {
        Coord2u levelDims = {w, h};
        void* bufferLevel[1] = {buffer.get()};
        const void* sourceLevel[1] = {levels[j]};
        ImgBlt(bufferLevel, nullptr, GR_FORMAT_ARGB8888, nullptr, sourceLevel, nullptr, format, nullptr, levelDims, 1,
               0, nullptr);
        bufferedFlip->Flip(buffer.get(), &levelDims, w * 4);
        void* destLevel[1] = {levels[j]};
        const void* bufferSource[1] = {buffer.get()};
        ImgBlt(destLevel, nullptr, format, nullptr, bufferSource, nullptr, GR_FORMAT_ARGB8888, nullptr, levelDims, 1,
               0, nullptr);
    }
}
