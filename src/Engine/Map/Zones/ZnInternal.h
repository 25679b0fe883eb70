// The ground-cover object's parts, shared by the zones modules only: definitions and the
// model registry, the zone set (polygons, coverage, BSPs, partition), the level grid (the
// five windows of cells around the camera with their placement slabs and visible lists).
// Every placement is generated again from its cell and zone seed, so none of these parts
// is ever written back to a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Zones/ZnApi.h"
#include "Engine/Services/Partition.h"

namespace IZones {

inline constexpr uint32_t LEVEL_DISTANCE[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
inline constexpr uint32_t CELL_SIZE[ZONE_LEVEL_COUNT] = {96, 192, 384, 768, 1536};
inline constexpr uint32_t WINDOW_MARGIN[ZONE_LEVEL_COUNT] = {4, 1, 1, 1, 1};
inline constexpr uint32_t FADE_LENGTH[3] = {500, 1000, 2000};
inline constexpr uint32_t SLOTS_PER_CHUNK = 5;
inline constexpr uint32_t ZONE_MAX_VERTICES = 100;

// Draw distance of level L at detail d.
constexpr uint32_t LevelDistance(uint32_t level, uint32_t detail) {
    return level == 0 && detail >= 2 ? detail * 3840u : detail * LEVEL_DISTANCE[level];
}
// Half the window side in cells.
constexpr uint32_t LevelHalf(uint32_t level, uint32_t detail) {
    return LevelDistance(level, detail) / CELL_SIZE[level] + WINDOW_MARGIN[level];
}
static_assert(LevelHalf(0, 1) == 24 && LevelHalf(1, 1) == 24 && LevelHalf(2, 1) == 20 && LevelHalf(3, 1) == 17 &&
              LevelHalf(4, 1) == 11);
static_assert(LevelHalf(0, 2) == 84 && LevelHalf(1, 2) == 47 && LevelHalf(2, 2) == 39 && LevelHalf(3, 2) == 33 &&
              LevelHalf(4, 2) == 21);

// Variant flags.
enum : uint32_t {
    VARIANT_NO_HEIGHT_TEST = 0x1,
    VARIANT_NOT_REPORTED = 0x2,
    VARIANT_FOLLOW_NORMAL = 0x4,
    VARIANT_STEEP = 0x8,
    VARIANT_FLAT = 0x10,
    VARIANT_PART_NORMAL = 0x20,
    VARIANT_AT_ZONE_HEIGHT = 0x40,
    VARIANT_AT_OR_BELOW = 0x80,
    VARIANT_DEEP = 0x100,
    VARIANT_ON_BLOCKED_TILES = 0x200,
    VARIANT_ONLY_MARKED_TILES = 0x400,
    VARIANT_SHRINK_ONLY = 0x800,
};

struct ModelInfo {
    float radius;
    float extent;
    float viewDistance;
    uint32_t noFade;
};

struct TextureInfo {
    std::u16string name;
    uint32_t slot;
    uint32_t width, height;
};

struct Def;

struct Layer {
    uint32_t level;
    uint32_t fadeClass;
    float fadeStart;
    float size;
    float clearance;
    float density;
    float scale;  // variance
    uint32_t pattern;
    uint32_t variantCount;
    const float* cumulative;
    const uint32_t* flags;
    const char16_t* const* names;
    const void** loaded;
    float* drawDistance;
};

struct Def {
    uint32_t id = 0;
    uint32_t refCount = 0;
    std::vector<Layer> layers;
    std::vector<float> cumulative;
    std::vector<uint32_t> flags;
    std::vector<std::u16string> nameStore;
    std::vector<const char16_t*> names;
    std::vector<const void*> loaded;
    std::vector<float> drawDistance;
};

// The chunk's arrays of one definition, as read.
struct DefInput {
    uint32_t id;
    uint32_t layerCount;
    const uint32_t* fadeClass;
    const float* size;
    const float* clearance;
    const float* density;
    const float* scale;
    const uint8_t* pattern;
    const uint32_t* variantCount;
    const float* cumulative;
    const uint32_t* flags;
    const char16_t* const* names;
};

class CDefTable {
public:
    std::vector<Def*> m_defArray{nullptr};
    std::vector<uint32_t> m_freeIds;
    uint32_t m_changes = 0;
};

class CModelTable {
public:
    std::unordered_map<std::u16string, TextureInfo> m_textures;  // keyed by the upper-cased name
    std::unordered_map<std::u16string, ModelInfo> m_models;
};

struct BspNode {
    float x, y;
    float dx, dy;
    int32_t front;
    int32_t back;
};

struct Zone;

// The partition's object: its link first (the partition's link offset is 0), then the owner.
struct ZoneLink {
    CPartitionLink link;
    Zone* owner;
};

struct Zone {
    uint32_t coverageOffset;
    int32_t coverageRect[4];
    int32_t bspRoot;
    Def* def;
    ZoneLink link;
    uint32_t queryStamp;
    uint32_t seed;
    float height;
    uint32_t vertexCount;
    uint32_t firstVertex;
};

struct LayerEntry {
    Zone* zone;
    const Layer* layer;
    uint32_t kind;
};

class CZoneSet {
public:
    std::vector<uint8_t> m_coverage;
    std::vector<BspNode> m_nodes;
    CPartition m_partition;
    bool m_hasPartition = false;
    // Collection: the target and the cells already reported (level, x, y).
    TArray<ZnPlacement>* m_target = nullptr;
    bool m_skipZero = false;
    std::unordered_set<uint64_t> m_seenCells;
    std::vector<LayerEntry> m_reusableLayerArray;
    std::vector<Zone*> m_reusableZoneArray;
    mutable std::vector<int32_t> m_nodeStack;  // containment tests' scratch
    std::vector<std::unique_ptr<Zone>> m_zones;
    CTerrain* m_terrain = nullptr;
    std::vector<Coord2f> m_vertices;
};

struct Prop {
    uintptr_t handle;  // the model (levels 1..4) or the sprite slot (level 0); a free run's next
    uint8_t mipLevel;
    uint8_t variant;
    Coord3f position;
    Coord3f forward;
    Coord3f up;
    float fadeTimer;
    float opacity;
    const Layer* layer;
    uint32_t frame;
};

struct Level {
    int32_t active[4];   // x0, y0, x1, y1 in cells, ends exclusive
    int32_t window[4];   // the cells the grid holds now (the active rectangle, or a collection tile)
    int32_t mapRect[4];  // the map rectangle in cells
    std::vector<uint32_t> grid;
    uint32_t dimX, dimY;
    int32_t originX, originY;
    uint32_t ringX, ringY;
    uint32_t half;
};

// A sprite file of level-0 layers: its quad, its place in the atlas as texture rows and the
// loader's flags (bit 0: drawn with the flagged material).
struct SpriteSlot {
    HandleRec* geoset = nullptr;
    float xTex[3] = {};
    float yTex[3] = {};
    uint32_t flags = 0;
};

inline constexpr uint8_t CLUSTER_FLAG_VARIANT = 0x1;
inline constexpr uint8_t CLUSTER_FLAG_MULTITEXTURED = 0x2;

// The sprites of 4 × 4 level-0 cells drawn as one model.
struct Cluster {
    int32_t x0 = 0, y0 = 0;  // first cell
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float lightX = 0.0f, lightY = 0.0f;  // light-block translation
    HandleRec* model = nullptr;
    uint8_t alpha = 0;
    uint8_t flags = 0;
};

class CLevelGrid {
public:
    float m_mapRect[4] = {};
    uint32_t m_flags = 0;
    Level m_levels[ZONE_LEVEL_COUNT] = {};
    std::vector<Prop> m_slabs[SLOTS_PER_CHUNK];
    int32_t m_freeHeads[SLOTS_PER_CHUNK] = {-1, -1, -1, -1, -1};
    Coord3f m_camera = {};
    Coord3f m_target = {};
    Coord3f m_viewDir = {};
    float m_viewDistance = 0.0f;
    int32_t m_cameraBlock[2] = {};  // 32 x 32-cell block: column from x0, row from y1
    bool m_propsInvalid = false;
    bool m_cinematic = false;
    uint32_t m_detail = 1;
    bool m_created = false;
    float m_swayPhase = 0.0f;
    std::vector<Prop*> m_visibleProps[2];
    // Sprite clusters: material mode (bit 0 still to validate, bit 1 validated), the slots by
    // sprite slot index, (dimX / 4) × (dimY / 4) clusters of level 0, the sway constant's
    // index and the atlas.
    uint32_t m_materialMode = 1;
    std::vector<SpriteSlot> m_slots;
    std::vector<Cluster> m_clusters;
    int32_t m_afsIndex = -1;
    HandleRec* m_atlas = nullptr;
    std::vector<Cluster*> m_visibleClusters[2];
};

// The cell word: run index, occupied-slot mask and count.
constexpr uint32_t CellWord(uint32_t index, uint32_t mask, uint32_t count) {
    return index | mask << 24 | count << 29;
}

}  // namespace IZones

struct CZones {
    IZones::CDefTable defs;
    IZones::CModelTable models;
    IZones::CLevelGrid grid;
    IZones::CZoneSet zones;
};

// The table in use.
const ZnOps* ZnGetOps();

// ---- Definitions and the model registry ----
// Adds a definition; null with the reason when its id is taken or a value is out of range.
IZones::Def* ZnDefAdd(CZones* zones, const IZones::DefInput& input, const char16_t** reason);
void ZnDefAddRef(IZones::Def* def);
void ZnDefRelease(IZones::Def* def);
// Frees every unreferenced definition and keeps its id for reuse.
void ZnDefPurge(CZones* zones);
void ZnDefTableDestroy(CZones* zones);
// Replaces the sprite texture table (slots 1, 2, ... in order of first appearance).
void ZnTextureSetTable(CZones* zones, uint32_t count, const char16_t* const* names, const Coord2u* sizes);
const IZones::TextureInfo* ZnTextureFind(CZones* zones, const char16_t* name);
// The model file's collision radius, extent, view distance and no-fade flag (made on first use).
const IZones::ModelInfo* ZnModelInfoFind(CZones* zones, const char16_t* name);
// The fade start of a layer of the level and fade class at the detail level.
float ZnFadeStart(uint32_t level, uint32_t fadeClass, uint32_t detail);
// The level of a layer size.
uint32_t ZnLevelOfSize(float size);

// ---- Chunk data ----
// Reads a Bloated chunk into the zones; false (one Error line) when it is malformed.
bool ZnDataImport(CZones* zones, uint32_t bytes, const void* data, const char16_t* names);
// Appends the Bloated form of a Stripped chunk, using the temporary zones for coverage;
// false (one Error line, output as it was) when it is malformed.
bool ZnDataStrip(CZones* temp, uint32_t bytes, const void* data, TArray<uint8_t>* output);

// ---- Zones ----
// Adds a zone (coverage computed when coverageOffset is ~0u); null when its definition is missing.
IZones::Zone* ZnZoneAdd(CZones* zones, uint32_t defId, uint32_t vertexCount, const Coord2f* vertices, uint32_t seed,
                        float height, uint32_t coverageOffset, const int32_t coverageRect[4]);
void ZnZoneSetClear(CZones* zones);
uint32_t ZnZoneCoverageKind(const CZones* zones, const IZones::Zone* zone, uint32_t level, int32_t x, int32_t y);
bool ZnZoneContainsPoint(const CZones* zones, const IZones::Zone* zone, const Coord2f& point);
bool ZnZoneContainsCircle(const CZones* zones, const IZones::Zone* zone, const Coord2f& centre, float radius);
// Whether some of the segment (from a by d) and whether all of it lies inside the zone.
void ZnZoneClipSegment(const CZones* zones, const IZones::Zone* zone, const Coord2f& a, const Coord2f& d, bool* some,
                       bool* all);

// ---- Population and the level grid ----
float ZnNoise(int32_t ix, int32_t iy, float frequency);
extern const float g_znNoiseTable[256];
extern const uint32_t g_znNoiseSeed;  // the generator seed of entries 16..255
// The ground test of a candidate: 0 placeable, 1 placeable on fully lit ground, 2 rejected;
// *normal receives the ground normal when the flags ask for the slope.
uint32_t ZnGroundTest(CZones* zones, const Coord2f& point, float radius, float zoneHeight, uint32_t flags,
                      Coord3f* normal);
void ZnPopulateCell(CZones* zones, uint32_t level, int32_t x, int32_t y);
void ZnLevelGridCreate(CZones* zones, const float rect[4], uint32_t flags, bool created);
void ZnLevelGridDestroy(CZones* zones);
void ZnLevelFinishImport(CZones* zones);
void ZnLevelStoreCell(CZones* zones, uint32_t level, int32_t x, int32_t y, uint32_t count, uint32_t mask,
                      const IZones::Prop* records);
// The records of a cell of the grid's current window (none outside it).
IZones::Prop* ZnLevelGetCell(CZones* zones, uint32_t level, int32_t x, int32_t y, uint32_t* count, uint32_t* mask);
void ZnLevelUpdate(CZones* zones, const Coord3f& camera, const Coord3f& target);
void ZnLevelGetPlacements(CZones* zones, uint32_t minMipLevel, bool skipZero, TArray<ZnPlacement>* array);
// Visible radius R(L) of the grid's detail level.
float ZnLevelRadius(const CZones* zones, uint32_t level);

// ---- Sprite clusters ----
// Packs textures of the given sizes into one atlas: their places and the atlas size. Sizes
// outside 8..512 or not a power-of-two 1:1 or 2:1 (wide) shape count as 8 × 8; more than
// a 2048 × 2048 atlas holds logs once and puts every texture at (0, 0).
void ZnAtlasPack(uint32_t count, const Coord2u* sizes, Coord2u* places, Coord2u* atlasSize);
// The packing class of a texture size (0 for 8 × 8 .. 12 for 512 × 512).
uint32_t ZnAtlasClass(Coord2u size);
// After import: the sprite files of the level-0 layers loaded, packed into the atlas, and
// their slots made.
void ZnClusterSetupAtlas(CZones* zones);
// The cluster model of the level-0 cells (x0 .. x0 + 3, y0 .. y0 + 3), x0 and y0 multiples of 4.
void ZnClusterBuild(CZones* zones, int32_t x0, int32_t y0);
// Closes the model of the cluster holding the level-0 cell.
void ZnClusterRelease(CZones* zones, int32_t x, int32_t y);
// Closes every cluster model, the slots' quads and the atlas.
void ZnClusterReleaseAll(CZones* zones);
// The cluster holding the level-0 cell.
IZones::Cluster* ZnClusterAt(CZones* zones, int32_t x, int32_t y);
// Distance fade of a cluster from the camera.
void ZnClusterFade(CZones* zones, IZones::Cluster* cluster);
// Texture transform 0 of a multitextured cluster: its light block onto the light texture.
void ZnClusterTexTransform(CZones* zones, IZones::Cluster* cluster);
// Advances the sway phase and sets the sway constant.
void ZnClusterAdvancePhase(CZones* zones, float elapsed, float rate);
void ZnCollectVisibleClusters(CZones* zones);

// ---- Visibility, fading, drawing ----
void ZnCollectVisibleProps(CZones* zones, uint32_t level);
float ZnPropFade(const CZones* zones, const IZones::Prop& prop);
void ZnLevelQueueModels(CZones* zones, uint32_t view, float elapsed, float rate, uint32_t frame, MapModelList* list);
