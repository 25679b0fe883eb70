// The compass's ground picture: a DXT1 texture of N x N texels (one texel per 96 x 96 world
// units) used as a sliding window that wraps around the compass centre. The picture comes
// from the map's own minimap image or from the world map's 512 x 512 chunks (at most four
// kept); blocks are copied whole and undecoded, and only the strips the window newly
// uncovers are copied as the centre moves (the window moves in steps of 32 texels).
// Policies: ground outside the map, a missing image or chunk, a chunk that is not 512 x 512
// and a world-map rectangle that is not block aligned all get the fallback picture (the
// last two logged). A centre that is not finite changes nothing.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct CompassMap;
struct ConstMissionRec;

inline constexpr uint32_t COMPASS_MAP_N = 128;          // window texels per side
inline constexpr uint32_t COMPASS_MAP_STEP = 32;        // the window moves in these steps
inline constexpr uint32_t COMPASS_MAP_CHUNK = 512;      // world-map chunk side in texels
inline constexpr uint32_t COMPASS_MAP_CACHE = 4;        // chunks kept
inline constexpr float COMPASS_MAP_TEXEL = 96;          // world units per texel
inline constexpr uint32_t COMPASS_MAP_FALLBACK_ART = 9153;

// What the layer reads of its neighbours (the program's by default; tests swap in their own).
struct CompassMapOps {
    void (*mapRect)(float rect[4]);
    const ConstMissionRec* (*mapRecord)();
    uint32_t (*mapKind)();   // MISSION_MAP_OUTPOST or MISSION_MAP_GAME
    uint32_t (*region)();    // the world the map lies in
    const char16_t* (*chunkFile)(uint32_t world, uint32_t x, uint32_t y);
    // An image file as GrImageReadFile reads it.
    bool (*readImage)(const char16_t* path, void*** bits, uint32_t** palette, uint32_t* format, Coord2u* dims,
                      uint32_t* levels);
};
const CompassMapOps* CompassMapDefaultOps();
// Null restores the defaults; the table must outlive its use.
void CompassMapSetOps(const CompassMapOps* ops);

// What the last update did (for tests and benchmarks).
struct CompassMapStats {
    uint32_t fills;         // times the window moved
    uint32_t blocksCopied;  // blocks copied by the last move
    uint32_t chunkLoads;    // chunk files read
    int32_t window[4];      // the filled window in map texels
};

CompassMap* CompassMapCreate(const FrameRect& rect);
void CompassMapPlace(CompassMap* map, const FrameRect& rect);
// The disc to content layer 4.
void CompassMapAddContent(CompassMap* map, FrameId frameId);
void CompassMapUpdate(CompassMap* map, Coord2f centre, Coord2f rotation);
void CompassMapGetStats(const CompassMap* map, CompassMapStats* out);
// The window's DXT1 blocks (N / 4 rows of N / 4 blocks of 8 bytes); null before the first update.
const uint8_t* CompassMapGetBlocks(const CompassMap* map);
HGrModel CompassMapGetModel(const CompassMap* map);
void CompassMapDestroy(CompassMap* map);
// Reads an image file as DXT1 (converted when it is another format whose sides are
// multiples of 4); false when it cannot be read. Free *bits with GrImageFree.
bool CompassMapReadDxt1(const char16_t* path, void*** bits, Coord2u* dims);
