/*
 * Fills a map's parameters, either for a default map of a given size or from a chunk, and hands
 * the level in the flags' top byte on as a model shader variant. Both ways end with a rectangle of
 * whole chunks per side and a level of at least 1. An import works on a local copy and writes the
 * result only when all checks pass.
 */
#include "Engine/Map/MapParams.h"

#include <cmath>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Engine/Map/MapData.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Model/ModelEffect.h"

namespace {

constexpr uint32_t kHeaderBytes = 5;
constexpr uint32_t kLevelShift = 24;
constexpr uint32_t kDetailLevel = 3;

// One side of the rectangle: non-empty, finite and a whole number of chunks the
// partition and visibility tables can hold.
bool SideValid(float lo, float hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo))
        return false;
    float chunks = (hi - lo) / CHUNK_DIMS;
    // Below the cap, as every cap is read: the props partition holds fewer than 256 cells
    // of half a chunk each way.
    if (!(chunks < float(ConstGetCap(CONST_CAP_MAP_CHUNKS))))
        return false;
    // A side from 0 to 6144 is 2 chunks and passes, 4608 gives 1.5 and fails; multiplying back
    // catches a quotient that was rounded to a whole number.
    return chunks == std::floor(chunks) && float(chunks) * CHUNK_DIMS == hi - lo;
}

}  // namespace

void MapParamsInitDefault(MapParams* params, float width, float height) {
    int32_t cx = int32_t(std::lround(width / CHUNK_DIMS));
    int32_t cy = int32_t(std::lround(height / CHUNK_DIMS));
    ASSERTMSG(float(cx) * CHUNK_DIMS == width, "chunkDims.x * CHUNK_DIMS == dims.x");
    ASSERTMSG(float(cy) * CHUNK_DIMS == height, "chunkDims.y * CHUNK_DIMS == dims.y");
    memset(params, 0, sizeof(*params));
    // An odd count puts the extra chunk on the high side: 3 chunks run from -3072 to 6144.
    params->rect[0] = -float(cx / 2) * CHUNK_DIMS;
    params->rect[1] = -float(cy / 2) * CHUNK_DIMS;
    params->rect[2] = float(cx - cx / 2) * CHUNK_DIMS;
    params->rect[3] = float(cy - cy / 2) * CHUNK_DIMS;
    params->flags = kDetailLevel << kLevelShift | MAP_PARAMS_FLAG_DETAIL;
    MapParamsApplyShaderVariant(params);
}

bool MapParamsImport(MapParams* params, const char16_t* filename, uint32_t bytes, const void* data) {
    ASSERTMSG(filename && filename[0], "filename[0]");
    if (bytes == 16 || bytes < kHeaderBytes + sizeof(MapParams) || !data)
        return false;
    const uint8_t* at = static_cast<const uint8_t*>(data);
    if (MapGetU32(at) != MAP_PARAMS_SIGNATURE || at[4] != MAP_PARAMS_VERSION)
        return false;
    MapParams read;
    memcpy(&read, at + kHeaderBytes, sizeof(read));
    if (!SideValid(read.rect[0], read.rect[2]) || !SideValid(read.rect[1], read.rect[3]))
        return false;
    uint32_t level = read.flags >> kLevelShift;
    // Level 0 is raised to 1, levels 1 and 2 stay, 3 and above get the detail flag.
    if (level == 0)
        read.flags |= 1u << kLevelShift;
    else if (level >= kDetailLevel)
        read.flags |= MAP_PARAMS_FLAG_DETAIL;
    // The hash from the second character needs a name that is not empty, which the assertion above
    // demands.
    uint32_t hash = StrHashI(filename + 1, 0xFFFFFFFF) * 2 ^ StrHashI(filename, 0xFFFFFFFF);
    for (uint32_t& word : read.words)
        word ^= hash;
    *params = read;
    return true;
}

void MapParamsApplyShaderVariant(const MapParams* params) {
    ModelSetShaderVariant(MapParamsGetLevel(params) >= kDetailLevel ? 1 : 0);
}

void MapModelShaderVariantReset() {
    ModelSetShaderVariant(0);
}
