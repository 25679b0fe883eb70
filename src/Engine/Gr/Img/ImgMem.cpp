/*
 * Builds, resizes and checks images that live in one heap block, all from one computed layout.
 * MakeLayout turns format, dims and counts into byte offsets; allocation writes them into the
 * table as addresses, and validation computes them again and compares. The slot count is not
 * recorded in the block but recovered from the address of the smallest level, which lies directly
 * behind the slots and palette. Resizing in place keeps that count, so the pixels stay put and the
 * pointers alone are rewritten.
 */
#include "Engine/Gr/Img/ImgMem.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstddef>

namespace {

constexpr size_t SLOT = sizeof(void*);
constexpr size_t PALETTE_BYTES = 256 * 4;
constexpr size_t FACES = 6;
constexpr size_t FACE_TABLE_BYTES = FACES * SLOT;
// Heap blocks may be this much larger than their layout and still count as image bits.
constexpr size_t SPARE_BYTES = 4096;
// Dims of 32 bits have at most 33 levels.
constexpr uint32_t MAX_LEVELS = 33;

// Describes one 2D image or one cube face as offsets from its own table, so one layout serves all
// six faces.
struct Layout {
    uint32_t levels;
    uint32_t levelSlots;
    size_t slotBytes;
    size_t paletteBytes;
    size_t dataBytes;
    size_t offset[MAX_LEVELS];  // of each level from the table start
    size_t size[MAX_LEVELS];

    size_t Total() const { return slotBytes + paletteBytes + dataBytes; }
};

// Allocation, resizing and validation clamp alike, so the 0 that asked for a full chain also
// validates it.
uint32_t ClampLevels(const Coord2u& dims, uint32_t levels) {
    uint32_t full = ImgCalcLevelCount(dims);
    return levels && levels <= full ? levels : full;
}

// Up to seven levels get 12 slots, eight get 13.
uint32_t DefaultSlots(uint32_t levels) {
    return levels + 5 > 12 ? levels + 5 : 12;
}

// Stops a sum that wraps around, which would ask the heap for a small block and let level pointers
// run past its end.
size_t CheckedAdd(size_t a, size_t b) {
    size_t sum;
    ASSERTMSG(!__builtin_add_overflow(a, b, &sum), "image size fits size_t");
    return sum;
}

void MakeLayout(Layout* layout, uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t levelSlots,
                size_t paletteBytes) {
    Coord2u blockSize;
    ImgFmtGetBlockDims(&blockSize, format);
    ASSERT(MathIsPow2(blockSize.x));
    ASSERT(MathIsPow2(blockSize.y));
    // At least one slot must stay null, because ImgMemResizeLevels counts levels by walking to the
    // first null.
    ASSERT(levelSlots > levels);
    uint32_t bitCount = ImgFmtGetBitCount(format);
    layout->levels = levels;
    layout->levelSlots = levelSlots;
    layout->slotBytes = levelSlots * SLOT;
    layout->paletteBytes = paletteBytes;
    size_t start = layout->slotBytes + paletteBytes;
    size_t offset = start;
    // Runs from the smallest level up to level 0. With 8-byte pointers, ARGB 8888 at 4 x 4 with 3
    // levels has 12 slots or 96 bytes: level 2 takes 4 bytes at 96, level 1 takes 16 at 100, level
    // 0 takes 64 at 116, and the total is 180.
    for (uint32_t i = levels; i-- > 0;) {
        size_t bytes = ImgCalcLevelSize(bitCount, blockSize, dims, i);
        layout->offset[i] = offset;
        layout->size[i] = bytes;
        offset = CheckedAdd(offset, CheckedAdd(bytes, 3) & ~size_t{3});
    }
    layout->dataBytes = offset - start;
}

void SetLevelPointers(void** table, const Layout& layout) {
    uint8_t* base = reinterpret_cast<uint8_t*>(table);
    for (uint32_t i = 0; i < layout.levels; ++i)
        table[i] = base + layout.offset[i];
    // After a shrink in place the slots behind the new last level still hold old addresses;
    // clearing them ends the list.
    for (uint32_t i = layout.levels; i < layout.levelSlots; ++i)
        table[i] = nullptr;
}

// Whether a table's level pointers and its null slots follow the layout.
bool LevelPointersMatch(void* const* table, const Layout& layout) {
    uintptr_t base = reinterpret_cast<uintptr_t>(table);
    for (uint32_t i = 0; i < layout.levels; ++i) {
        if (reinterpret_cast<uintptr_t>(table[i]) != base + layout.offset[i])
            return false;
    }
    for (uint32_t i = layout.levels; i < layout.levelSlots; ++i) {
        if (table[i])
            return false;
    }
    return true;
}

// The slot count a table was laid out with, read back from the address of its smallest
// level; 0 when that address cannot belong to a table of more than `levels` slots within
// `blockBytes` bytes.
uint32_t ReadLevelSlots(void* const* table, uint32_t levels, size_t paletteBytes, size_t blockBytes) {
    uintptr_t base = reinterpret_cast<uintptr_t>(table);
    uintptr_t smallest = reinterpret_cast<uintptr_t>(table[levels - 1]);
    // Keeps the subtraction below from wrapping when the address lies before the earliest place
    // for level data.
    if (smallest < base + paletteBytes)
        return 0;
    uintptr_t slotBytes = smallest - base - paletteBytes;
    if (slotBytes % SLOT || slotBytes > blockBytes)
        return 0;
    uintptr_t slots = slotBytes / SLOT;
    // Refusing too few slots here also keeps the slot assert in MakeLayout from firing on a block
    // that is merely being tested.
    return slots > levels ? static_cast<uint32_t>(slots) : 0;
}

// A face opens with a pointer table, so its size is rounded up to keep the next face's table
// aligned: 180 bytes become 184.
size_t FaceBytes(const Layout& layout) {
    return CheckedAdd(layout.Total(), SLOT - 1) & ~(SLOT - 1);
}

}  // namespace

void** ImgMemAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette) {
    ASSERT(format < GR_FORMATS);
    levels = ClampLevels(dims, levels);
    ASSERT(levels);
    // A P 8 image allocated without a palette address has no room for one, so it must be validated
    // with hasPalette false.
    bool withPalette = palette && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
    Layout layout;
    MakeLayout(&layout, format, dims, levels, DefaultSlots(levels), withPalette ? PALETTE_BYTES : 0);
    void** bits = static_cast<void**>(MEMALLOC(layout.Total(), 0));
    SetLevelPointers(bits, layout);
    if (palette)
        *palette = withPalette ? reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(bits) + layout.slotBytes) : nullptr;
    return bits;
}

void*** ImgMemAllocCube(uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT(format < GR_FORMATS);
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    levels = ClampLevels(dims, levels);
    ASSERT(levels);
    Layout layout;
    MakeLayout(&layout, format, dims, levels, DefaultSlots(levels), 0);
    size_t faceBytes = FaceBytes(layout);
    uint8_t* block = static_cast<uint8_t*>(MEMALLOC(CheckedAdd(FACE_TABLE_BYTES, FACES * faceBytes), 0));
    void*** faces = reinterpret_cast<void***>(block);
    for (size_t f = 0; f < FACES; ++f) {
        // With 8-byte pointers the face table takes 48 bytes, so faces of 184 bytes begin at 48,
        // 232, 416 and so on.
        void** face = reinterpret_cast<void**>(block + FACE_TABLE_BYTES + f * faceBytes);
        faces[f] = face;
        SetLevelPointers(face, layout);
    }
    return faces;
}

void** ImgMemResizeLevels(void** bits, uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT(format < GR_FORMATS);
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    levels = ClampLevels(dims, levels);
    uint32_t prevLevels = 0;
    while (bits[prevLevels])
        ++prevLevels;
    ASSERT(prevLevels);
    if (prevLevels == levels)
        return bits;

    // Paletted formats are barred above, so nothing lies between the slots and the smallest level
    // and the distance is the slot count.
    uintptr_t levelSlots = (reinterpret_cast<uintptr_t>(bits[prevLevels - 1]) - reinterpret_cast<uintptr_t>(bits)) / SLOT;
    // One slot more than the levels is needed for the closing null.
    if (levelSlots >= levels + 1) {
        Layout layout;
        MakeLayout(&layout, format, dims, levels, static_cast<uint32_t>(levelSlots), 0);
        // The C heap never shrinks a block in place: a shrink that would leave more spare
        // bytes than a valid block may hold moves to a block of its own size instead.
        if (MemSize(bits) <= layout.Total() + SPARE_BYTES && MEMREALLOC(bits, layout.Total(), MEM_FLAG_INPLACE)) {
            // A level changes its number, not its place. Going from 3 levels to 5, the address
            // that was in slot 0 is now in slot 2, and the new levels 0 and 1 lie behind it, their
            // contents still to be filled.
            SetLevelPointers(bits, layout);
            return bits;
        }
    }

    // Old level j has the dims of new level (levels - prevLevels + j).
    void** resized = ImgMemAlloc(format, dims, levels, nullptr);
    for (uint32_t j = 0; j < prevLevels; ++j) {
        // Signed, since dropped levels map below 0: going from 5 levels to 3, old levels 0 and 1
        // give -2 and -1 and are skipped. Going from 3 to 5, new levels 0 and 1 receive nothing
        // here.
        int64_t i = static_cast<int64_t>(levels) - prevLevels + j;
        if (i >= 0)
            MemCopy(resized[i], bits[j], ImgCalcFormatLevelSize(format, dims, static_cast<uint32_t>(i)));
    }
    MEMFREE(bits);
    return resized;
}

bool ImgMemIsValid(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels, bool hasPalette) {
    if (!bits)
        return false;
    levels = ClampLevels(dims, levels);
    size_t paletteBytes = hasPalette && (ImgFmtClassify(format) & IMG_FMT_PALETTED) ? PALETTE_BYTES : 0;
    size_t blockBytes = MemSize(bits);
    // Must come before ReadLevelSlots, which reads the last level's slot: this proves that slot
    // lies inside the block.
    if (blockBytes <= levels * SLOT + SLOT)
        return false;
    void* const* table = static_cast<void* const*>(bits);
    // Read from the block, not assumed, because resizing in place keeps the table: 10 levels get
    // 15 slots, and cut in place to 3 they still have 15, where a fresh image has 12.
    uint32_t levelSlots = ReadLevelSlots(table, levels, paletteBytes, blockBytes);
    if (!levelSlots)
        return false;
    Layout layout;
    MakeLayout(&layout, format, dims, levels, levelSlots, paletteBytes);
    size_t total = layout.Total();
    // Past this test the whole slot table lies inside the block, so comparing the pointers cannot
    // read beyond it.
    if (blockBytes < total || blockBytes > total + SPARE_BYTES)
        return false;
    return LevelPointersMatch(table, layout);
}

bool ImgMemIsValidCube(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    if (!bits)
        return false;
    levels = ClampLevels(dims, levels);
    size_t blockBytes = MemSize(bits);
    if (blockBytes <= levels * SLOT + FACE_TABLE_BYTES + SLOT)
        return false;
    const uint8_t* block = static_cast<const uint8_t*>(bits);
    void* const* const* faces = static_cast<void* const* const*>(bits);
    // Face 0 follows the face table whatever the layout; its smallest level gives the slots.
    if (reinterpret_cast<const uint8_t*>(faces[0]) != block + FACE_TABLE_BYTES)
        return false;
    // The face table is not part of a face, so its bytes come off the room a face may claim.
    uint32_t levelSlots = ReadLevelSlots(faces[0], levels, 0, blockBytes - FACE_TABLE_BYTES);
    if (!levelSlots)
        return false;
    Layout layout;
    MakeLayout(&layout, format, dims, levels, levelSlots, 0);
    size_t faceBytes = FaceBytes(layout);
    size_t total = FACE_TABLE_BYTES + FACES * faceBytes;
    if (blockBytes < total || blockBytes > total + SPARE_BYTES)
        return false;
    for (size_t f = 0; f < FACES; ++f) {
        // The face address is compared first, so a wrong face pointer is rejected without being
        // followed.
        if (reinterpret_cast<const uint8_t*>(faces[f]) != block + FACE_TABLE_BYTES + f * faceBytes ||
            !LevelPointersMatch(faces[f], layout))
            return false;
    }
    return true;
}
