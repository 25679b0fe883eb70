/*
 * Converts 8-bit coverage bands into device pixels through a colour ramp, with one routine per
 * pair of pixel size and effect bits. IFntRegisterConverters links the routines into a hash table,
 * and FontConvert looks one up and runs it on each level. A routine picks a ramp row from the
 * neighbouring coverage and a column from the pixel's own, so the ramp must have the 17 rows that
 * FntColorGet builds. Pitches count pixels, not bytes, and source rows are packed without padding.
 */
#include "Engine/Gr/Fnt/FntConv.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/GrStartup.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

struct Registry {
    THashTable<FntConverter> table;
    uint32_t rows = 0;
};

Registry& Reg() {
    static Registry* s_registry = new Registry;  // lives for the whole process
    return *s_registry;
}

// 2 bytes with effects 0x10 give 64 ^ 2 = 66. Different pairs may share a value, so lookups also
// compare both fields.
uint32_t Key(uint32_t bytesPerPixel, uint32_t effects) {
    return (effects << 2) ^ bytesPerPixel;
}

// The value is cut to its low BYTES bytes. Copying with memcpy makes no demand on the alignment of
// dest.
template <uint32_t BYTES>
void Put(void* dest, uint32_t destPitch, uint32_t x, uint32_t y, uint32_t value) {
    auto* row = static_cast<uint8_t*>(dest) + size_t{y} * destPitch * BYTES;
    if constexpr (BYTES == 1)
        row[x] = static_cast<uint8_t>(value);
    else if constexpr (BYTES == 2) {
        uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(row + 2 * x, &v, 2);
    } else
        std::memcpy(row + 4 * x, &value, 4);
}

// Row of a backdrop strength n (0: the plain row).
uint32_t ShadeRow(uint32_t n) {
    // Strength 128 gives row 9, which Build made with the ramp alpha of coverage 128 as backdrop;
    // 255 gives row 16, the last.
    return n ? n / 16 + 1 : 0;
}

// Row of a neighbourhood sum s (0: plain, 256 and above: the last).
uint32_t SumRow(uint32_t s) {
    // Sums can pass 255, so they are capped here to stay inside the ramp; 100 gives row 7.
    return s >= 256 ? 16 : s ? s / 16 + 1 : 0;
}

// The window is cut at the band's edges, and the lower bounds are tested first because x - radius
// is unsigned. Both dims must be at least 1, as dims - 1 would wrap otherwise.
uint32_t Sum(const uint8_t* source, const Coord2u& dims, uint32_t x, uint32_t y, uint32_t radius) {
    uint32_t x0 = x >= radius ? x - radius : 0, y0 = y >= radius ? y - radius : 0;
    uint32_t x1 = std::min(x + radius, dims.x - 1), y1 = std::min(y + radius, dims.y - 1);
    uint32_t sum = 0;
    for (uint32_t j = y0; j <= y1; ++j)
        for (uint32_t i = x0; i <= x1; ++i)
            sum += source[size_t{j} * dims.x + i];
    return sum;
}

template <uint32_t BYTES>
void ConvPlain(void* dest, uint32_t pitch, const uint8_t* source, const Coord2u& dims, const uint32_t* ramp) {
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            Put<BYTES>(dest, pitch, x, y, ramp[source[size_t{y} * dims.x + x]]);
}

template <uint32_t BYTES>
void ConvInvert(void* dest, uint32_t pitch, const uint8_t* source, const Coord2u& dims, const uint32_t* ramp) {
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            Put<BYTES>(dest, pitch, x, y, ramp[255 - source[size_t{y} * dims.x + x]]);
}

void ConvThicken(void* dest, uint32_t pitch, const uint8_t* source, const Coord2u& dims, const uint32_t* ramp) {
    for (uint32_t y = 0; y < dims.y; ++y) {
        const uint8_t* row = source + size_t{y} * dims.x;
        for (uint32_t x = 0; x < dims.x; ++x) {
            uint32_t c = row[x];
            uint32_t left = x ? row[x - 1] : 0;
            // Takes the larger of the pixel and its left neighbour, which widens strokes by one
            // pixel to the right. Reading the source and not the output keeps the widening from
            // running on along the row.
            Put<2>(dest, pitch, x, y, ramp[(left && left >= c) ? left : c]);
        }
    }
}

// Shadow towards the bottom right (the neighbour up and left casts it), or reversed.
template <uint32_t BYTES, bool REVERSE>
void ConvShadow(void* dest, uint32_t pitch, const uint8_t* source, const Coord2u& dims, const uint32_t* ramp) {
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x) {
            // Stays 0 where the caster would lie outside the band, which selects the plain row.
            uint32_t n = 0;
            if (!REVERSE && x && y)
                n = source[size_t{y - 1} * dims.x + x - 1];
            if (REVERSE && x + 1 < dims.x && y + 1 < dims.y)
                n = source[size_t{y + 1} * dims.x + x + 1];
            uint32_t c = source[size_t{y} * dims.x + x];
            Put<BYTES>(dest, pitch, x, y, ramp[ShadeRow(n) * 256 + c]);
        }
}

// The second 4-byte shadow routine: the first row and column have no caster, so they take
// the plain row without looking.
void ConvShadow4Rows(void* dest, uint32_t pitch, const uint8_t* source, const Coord2u& dims, const uint32_t* ramp) {
    for (uint32_t y = 0; y < dims.y; ++y) {
        const uint8_t* row = source + size_t{y} * dims.x;
        const uint8_t* above = y ? row - dims.x : nullptr;
        for (uint32_t x = 0; x < dims.x; ++x) {
            uint32_t n = (above && x) ? above[x - 1] : 0;
            Put<4>(dest, pitch, x, y, ramp[ShadeRow(n) * 256 + row[x]]);
        }
    }
}

template <uint32_t RADIUS, uint32_t DIVISOR>
void ConvSpread(void* dest, uint32_t pitch, const uint8_t* source, const Coord2u& dims, const uint32_t* ramp) {
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x) {
            // The pixel itself counts in the sum. One full neighbour with radius 1 and divisor 2
            // gives 127 and row 8; with radius 2 and divisor 12 it gives 21 and row 2.
            uint32_t s = Sum(source, dims, x, y, RADIUS) / DIVISOR;
            Put<2>(dest, pitch, x, y, ramp[SumRow(s) * 256 + source[size_t{y} * dims.x + x]]);
        }
}

// The start-up registrations: built on first use (registration may run from another static
// initialiser) and never freed, as the linked registry needs them to outlive every lookup.
FntConverter* Registrations() {
    static FntConverter* s_converters = new FntConverter[16];
    return s_converters;
}

}  // namespace

// The table links the converter itself through m_link and makes no copy, so the object must stay
// in place while registered. Row numbers start at 1.
void FntConverterRegister(FntConverter* converter, uint32_t bytesPerPixel, uint32_t effects) {
    Registry& reg = Reg();
    // Set up by whichever registration comes first, so no separate initialisation call is needed.
    if (!reg.table.m_slotCount)
        HashTableInit(&reg.table, static_cast<uint32_t>(offsetof(FntConverter, m_link)), 1024);
    HashLinkInit(&converter->m_link);
    converter->m_bytesPerPixel = bytesPerPixel;
    converter->m_effects = effects;
    converter->m_row = ++reg.rows;
    reg.table.Add(converter, Key(bytesPerPixel, effects));
}

// Effects must match exactly: a combination such as 0x11 is not found through its single bits.
// When a pair is registered twice, the entry met first in the slot's list wins.
const FntConverter* IFntFindConverter(uint32_t bytesPerPixel, uint32_t effects) {
    GrStartupInit();
    const Registry& reg = Reg();
    // Without a registration the table has not been set up, so its slot array must not be read.
    if (!reg.table.m_slotCount)
        return nullptr;
    uint32_t hash = Key(bytesPerPixel, effects);
    const CListRaw* slot = &reg.table.m_slotListArray[hash & reg.table.m_slotMask];
    for (auto* node = static_cast<const FntConverter*>(ListHead(slot)); node;
         node = static_cast<const FntConverter*>(ListNext(slot, node)))
        if (node->m_link.m_hash == hash && node->m_bytesPerPixel == bytesPerPixel && node->m_effects == effects)
            return node;
    return nullptr;
}

uint32_t IFntGetConverterCount() {
    return Reg().rows;
}

const FntConverter* IFntGetRegistration(uint32_t index) {
    ASSERT(index < 16);
    return &Registrations()[index];
}

// Uses exactly the 16 entries of Registrations, so another line here needs a larger array and a
// wider range in IFntGetRegistration. A repeated call fills the same entries again, so
// IFntUnregisterConverters has to come first.
void IFntRegisterConverters() {
    uint32_t next = 0;
    auto Register = [&next](uint32_t bytesPerPixel, uint32_t effects, FntConvFunc func) {
        FntConverter* converter = &Registrations()[next++];
        converter->m_func = func;
        FntConverterRegister(converter, bytesPerPixel, effects);
    };
    Register(1, 0x00, ConvPlain<1>);
    Register(2, 0x00, ConvPlain<2>);
    Register(4, 0x00, ConvPlain<4>);
    Register(4, 0x00, ConvPlain<4>);
    Register(2, 0x01, ConvThicken);
    Register(1, 0x04, ConvInvert<1>);
    Register(2, 0x04, ConvInvert<2>);
    Register(4, 0x04, ConvInvert<4>);
    Register(4, 0x04, ConvInvert<4>);
    Register(2, 0x08, ConvSpread<1, 2>);
    Register(1, 0x10, ConvShadow<1, false>);
    Register(2, 0x10, ConvShadow<2, false>);
    Register(4, 0x10, ConvShadow<4, false>);
    // Same pair as the line above and the same pixels, so it does not matter which of the two a
    // lookup returns.
    Register(4, 0x10, ConvShadow4Rows);
    Register(2, 0x20, ConvShadow<2, true>);
    Register(2, 0x40, ConvSpread<2, 12>);
}

// Unlinks the entries without freeing them, and resets the count so that the next registration
// gets row 1 again.
void IFntUnregisterConverters() {
    Registry& reg = Reg();
    while (FntConverter* node = reg.table.Head())
        reg.table.Unlink(node);
    reg.rows = 0;
}

// position and destWidth are in pixels of level 0 and are halved for each further level. Both
// level arrays need at least levelCount entries.
void FontConvert(void* const* destLevels, const Coord2u& position, uint32_t destWidth,
                 const uint8_t* const* sourceLevels, const Coord2u& bandDims, uint32_t levelCount, uint32_t effects,
                 const uint32_t* ramp, uint32_t bytesPerPixel) {
    // A band wider than the destination would spill each row into the next.
    ASSERT(destWidth >= bandDims.x);
    // The mask drops bit 0x02 and the bits from 0x80 up, so they neither affect the choice nor
    // cause a failed lookup.
    const FntConverter* conv = IFntFindConverter(bytesPerPixel, effects & 0x7D);
    // Unsupported effects are logged and the text is drawn plain. A pixel size without a plain
    // converter ends at the assertion below.
    if (!conv) {
        LogMsgAnsi(LOG_TYPE_ERROR, "FontConvert(): No converter available for effects 0x%x", effects & 0x7D);
        conv = IFntFindConverter(bytesPerPixel, 0);
    }
    ASSERT(conv);
    for (uint32_t l = 0; l < levelCount; ++l) {
        uint32_t pitch = std::max(1u, destWidth >> l);
        // For position (0, 32), width 256 and 2 bytes per pixel, level 1 has pitch 128 and starts
        // at 2 * 16 * 128 = 4096.
        size_t offset = size_t{bytesPerPixel} * ((position.y >> l) * size_t{pitch} + (position.x >> l));
        // Same halving with a floor of 1 as in FntBandSetup, so dims.x is also the row length of
        // the source level.
        Coord2u dims = {std::max(1u, bandDims.x >> l), std::max(1u, bandDims.y >> l)};
        conv->m_func(static_cast<uint8_t*>(destLevels[l]) + offset, pitch, sourceLevels[l], dims, ramp);
    }
}
