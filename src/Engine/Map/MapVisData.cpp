/*
 * Parses the map's stored height blob at import and lays one chunk's heights over its terrain
 * blocks on request. MapVisDataImport checks the header, stores the rest and hands the margin to
 * the visibility module; MapVisDataApply finds the chunk in the offset table at the blob's start
 * and decodes its record. Decoded heights are not kept between calls.
 */
#include "Engine/Map/MapVisData.h"

#include <bit>
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapVis.h"

struct CMapVisData {
    uint32_t chunksX;
    uint32_t chunksY;
    TArray<uint8_t> heights;
};

namespace {

constexpr float kChunkUnits = 3072.0f;
constexpr uint32_t kHeaderBytes = 16;
constexpr int kNoByte = -1;

float GetF32(const uint8_t* at) {
    return std::bit_cast<float>(MapGetU32(at));
}

// Decodes a record into one value per block (0: no height); false when it runs past the
// blob or does not end exactly on the last block.
bool Decode(const uint8_t* at, const uint8_t* end, float* values, bool* set) {
    if (end - at < 8)
        return false;
    float base = GetF32(at), scale = GetF32(at + 4);
    at += 8;
    uint32_t block = 0;
    int previous = kNoByte;
    while (block < MAP_VIS_BLOCKS_PER_CHUNK) {
        if (at >= end)
            return false;
        uint8_t b = *at++;
        float v = float(b) * scale + base;
        values[block] = v;
        set[block++] = b != 0;
        // Two equal bytes in a row are followed by a count of further copies, which may be 0: the
        // bytes 5 5 3 fill five blocks. Forgetting the byte afterwards makes the next pair start
        // afresh.
        if (b == previous) {
            if (at >= end)
                return false;
            uint32_t count = *at++;
            if (block + count > MAP_VIS_BLOCKS_PER_CHUNK)
                return false;
            for (uint32_t i = 0; i < count; ++i, ++block) {
                values[block] = v;
                set[block] = b != 0;
            }
            previous = kNoByte;
        } else {
            previous = b;
        }
    }
    return true;
}

}  // namespace

CMapVisData* MapVisDataImport(const float rect[4], uint32_t bytes, const void* data) {
    const auto* at = static_cast<const uint8_t*>(data);
    if (!at || bytes < kHeaderBytes || MapGetU32(at) != MAP_VISDATA_MAGIC || MapGetU32(at + 4) != MAP_VISDATA_VERSION)
        return nullptr;
    float margin = GetF32(at + 8);
    uint32_t length = MapGetU32(at + 12);
    if (length > bytes - kHeaderBytes)
        return nullptr;
    // Rounding up gives a partly covered edge chunk its own column or row: 7000 units make 3
    // chunks.
    auto* visData = new CMapVisData{uint32_t(std::ceil((rect[2] - rect[0]) / kChunkUnits)),
                                    uint32_t(std::ceil((rect[3] - rect[1]) / kChunkUnits)), TArray<uint8_t>(1)};
    visData->heights.Assign(at + kHeaderBytes, length);
    MapVisSetMargin(margin);
    return visData;
}

void MapVisDataApply(const CMapVisData* visData, uint32_t cx, uint32_t cy, MapVisBlock* blocks) {
    if (cx >= visData->chunksX || cy >= visData->chunksY)
        return;
    const uint8_t* blob = visData->heights.Ptr();
    const uint32_t length = visData->heights.Count();
    // 64 bits keep the product from wrapping before the length test.
    const uint64_t index = uint64_t(cy) * visData->chunksX + cx;
    if ((index + 1) * 4 > length)
        return;  // the offset table itself is cut short
    uint32_t offset = MapGetU32(blob + 4 * index);
    if (offset == MAP_VISDATA_NONE || offset >= length)
        return;
    float values[MAP_VIS_BLOCKS_PER_CHUNK];
    bool set[MAP_VIS_BLOCKS_PER_CHUNK];
    // Decoding into locals first leaves the blocks untouched when the record is malformed.
    if (!Decode(blob + offset, blob + length, values, set))
        return;
    // z points down, so the smaller value is the higher one: a stored -500 replaces a terrain top
    // of -300.
    for (uint32_t i = 0; i < MAP_VIS_BLOCKS_PER_CHUNK; ++i)
        if (set[i] && values[i] < blocks[i].min)
            blocks[i].min = values[i];
}

void MapVisDataFree(CMapVisData* visData) {
    delete visData;
}
