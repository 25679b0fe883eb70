// The terrain record and its members: the tiled data grids and the shadow store, the chunk
// manager with its recycled chunk records, the texture object with the lighting parameters,
// and the task and update state the per-frame update drives. Every terrain module works on
// these records; their operations live in TrnMap.h, TrnChunk.h, TrnTex.h and TrnUpdate.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/SparePool.h"
#include "Engine/Map/Terrain/TrnCodec.h"

struct HandleRec;
struct CTrnChunkMgr;

inline constexpr uint32_t TERRAIN_TYPE_CLIENT = 0;
inline constexpr uint32_t TERRAIN_FLAG_ZERO_FLOOR = 0x01;
inline constexpr uint32_t TERRAIN_FLAG_SHINE_NAME = 0x08;
inline constexpr uint32_t TERRAIN_FLAG_MATERIAL_VARIANT = 0x20;
inline constexpr float XY_DIST = 96.0f;
inline constexpr float TRN_CHUNK_DIST = XY_DIST * CHUNK_SIZE;
// Largest terrain side made from a map rectangle, and most tiles of an imported one.
inline constexpr uint32_t TRN_MAX_DIM = 4096;
inline constexpr uint64_t TRN_MAX_TILES = 0x1000000;
// Tile types a terrain may have (their bits must fit the blending masks).
inline constexpr uint32_t TRN_MAX_TILE_TYPES = 63;

// A grid of (dims.x + 1) × (dims.y + 1) elements kept in 32 × 32 blocks, one per chunk, with a
// border column and row whose entries share storage blocks (see TrnMap.h).
struct MapTileGrid {
    Coord2u dims{};
    uint32_t elemBytes = 0;
    uint32_t blocksX = 0, blocksY = 0;
    TArray<uint8_t*> blocks;
    uint8_t* storage = nullptr;

    uint8_t* At(uint32_t x, uint32_t y) const {
        return blocks.Ptr()[(y >> 5) * blocksX + (x >> 5)] + ((y & 31) * 32 + (x & 31)) * elemBytes;
    }
    float& Height(uint32_t x, uint32_t y) const { return *reinterpret_cast<float*>(At(x, y)); }
};

struct CTrnShadowEntry {
    uint32_t bytes;
    const uint8_t* runs;
    uint8_t* summary;
};

struct CTrnShadowStore {
    TArray<CTrnShadowEntry> entries;
    Coord2u chunkDims{};
    TArray<uint8_t> summaries;
    TArray<uint8_t> m_shadowData{256};
};

inline constexpr uint32_t TRN_SHADOW_SUMMARY_BYTES = 128;

struct CTrnHeightRange {
    float min, max;
};

struct CTrnMapMgr {
    Coord2u dims{};
    MapTileGrid heightMap;
    TArray<CTrnHeightRange> chunkHeightRange;
    MapTileGrid tileMap;
    TArray<uint32_t> tileKinds;
    TArray<uint8_t> tilePriorities;
    MapTileGrid intensityMap;
    CTrnShadowStore shadowStore;
    Coord2u variantDims{};
    TArray<uint8_t> tileVariants;

    uint32_t GetTileCount() const { return tilePriorities.Count(); }
};

// ---- Chunks ----

inline constexpr uint32_t CHUNK_FLAG_UPGRADE_PENDING = 0x1;
inline constexpr uint32_t CHUNK_FLAG_AWAITING_TRIANGULATION = 0x2;
inline constexpr uint32_t CHUNK_FLAG_AWAITING_MODELING = 0x4;
inline constexpr uint32_t CHUNK_FLAG_AWAITING_INSTALL = 0x8;
inline constexpr uint32_t CHUNK_FLAG_BUILT = 0x10;
inline constexpr uint32_t CHUNK_FLAG_VERTICES_READY = 0x20;
inline constexpr uint32_t CHUNK_FLAG_LIGHTING = 0x40;
inline constexpr uint32_t CHUNK_FLAG_TEXTURING = 0x80;
inline constexpr uint32_t CHUNK_FLAG_DESTROYED = 0x100;
inline constexpr uint32_t CHUNK_FLAG_HEIGHTS_CHANGED = 0x200;
inline constexpr uint32_t CHUNK_FLAG_MODEL_HI = 0x400;
inline constexpr uint32_t CHUNK_FLAG_EDGES_DIRTY = 0x800;
inline constexpr uint32_t CHUNK_FLAG_RETRIANGULATE = 0x1000;
inline constexpr uint32_t CHUNK_FLAG_HI_DETAIL = 0x2000;
inline constexpr uint32_t CHUNK_FLAG_FULL_DETAIL = 0x4000;
inline constexpr uint32_t CHUNK_FLAG_GEOSET_HI = 0x8000;
inline constexpr uint32_t CHUNK_FLAG_MATERIAL_HI = 0x10000;
// Set while the chunk has a task of that kind queued.
inline constexpr uint32_t CHUNK_FLAG_BUILD_QUEUED = 0x20000;
inline constexpr uint32_t CHUNK_FLAG_LIGHT_QUEUED = 0x40000;
inline constexpr uint32_t CHUNK_FLAG_PREDECIMATE_QUEUED = 0x80000;
inline constexpr uint32_t CHUNK_FLAG_TEXTURE_QUEUED = 0x100000;

inline constexpr uint32_t TRN_PEAK_BYTES = 1023;
inline constexpr uint32_t TRN_ERROR_OFFSET = 682;
inline constexpr uint32_t TRN_BOX_MAP_BYTES = 172;
// A box map's block: byte 0xFF, the existence bits of boxes 1 to 1364, then 4096 triangle bits.
inline constexpr uint32_t TRN_BOX_BLOCK_BYTES = 684;

// A node of the box chains: its next index and 16 entries.
struct CTrnChainNode {
    uint16_t next;
    uint16_t entries[16];
};

// A list of u16 entries: four inline, the rest in chain nodes of the manager's buffer.
struct CTrnLeafChain {
    CTrnChunkMgr* m_allocator = nullptr;
    uint16_t inlineEntries[4] = {};
    uint16_t head = 0;      // first chain node, 0 = none
    uint16_t cursor = 0;    // iteration state
    uint16_t position = 0;
    uint16_t count = 0;     // entries
};

// A chunk's box subdivision (see TrnLod.h): the leaves in walk order and the block of
// existence and triangle bits.
struct CTrnBoxMap {
    uint32_t leaves = 0;
    CTrnLeafChain chain;
    uint8_t* map = nullptr;  // TRN_BOX_BLOCK_BYTES
    uint32_t hash = 0;
};

// Boxes of a neighbouring chunk whose edge must be refined to match this one.
struct CTrnSplitNode {
    uint32_t box;
    CTrnSplitNode* next;
};
struct CTrnSplitList {
    CTrnSplitNode* head = nullptr;
    uint32_t count = 0;
};

struct CTrnIndexBuffer {
    uint32_t count = 0;
    uint32_t vertexCount = 0;
    uint16_t* indices = nullptr;
};

struct CTrnChunk {
    Coord2u coord{};
    Coord2f origin{};
    CTrnChunk* neighbours[4] = {};
    float lodDistance = 0.0f;
    float cornerHeights[4] = {};
    uint8_t* m_errorField = nullptr;
    CTrnIndexBuffer m_indexBuffer;
    uint8_t* m_peakField = nullptr;
    float maxZ = 0.0f, minZ = 0.0f;
    CTrnBoxMap box, prevBox;
    CTrnBoxMap* curBox = nullptr;
    uint32_t flags = 0;
    int32_t desiredTexLevel = -1, texLevel = -1;
    uint32_t triangleCount = 0;
    CTrnSplitList edgeSplits[4];
    uint8_t pendingSplits = 0, m_splitsToBeSent = 0;
    HandleRec* geoset = nullptr;
    HandleRec* pendingGeoset = nullptr;
    HandleRec* material = nullptr;
    HandleRec* pendingMaterial = nullptr;
    HandleRec* model = nullptr;
    HandleRec* lightTexture = nullptr;
    HandleRec* debugModel = nullptr;
    TLink link;

    bool FlagTest(uint32_t flag) const { return (flags & flag) != 0; }
};

struct CTrnChunkMgr {
    TArray<CTrnChainNode> m_chunkBuffer{65536};
    uint16_t freeNode = 0;
    TArray<CTrnChunk*> slots;
    Coord2u m_gridDims{};
    TList<CTrnChunk> released;
};

// ---- Tasks and update (their work lands with the per-frame update) ----

// Task types: queue indices, served in this order within one key.
inline constexpr uint32_t TASK_BUILD = 0;
inline constexpr uint32_t TASK_PREDECIMATE = 1;
inline constexpr uint32_t TASK_DECIMATE = 2;
inline constexpr uint32_t TASK_LIGHT = 3;
inline constexpr uint32_t TASK_TEXTURE = 4;
inline constexpr uint32_t TASK_NONE = 5;
inline constexpr uint32_t TASKS = 5;
inline constexpr uint32_t UPDATE_FLAG_NEAR_UPGRADE = 0x1;
inline constexpr uint32_t UPDATE_FLAG_SUSPENDED = 0x2;
inline constexpr uint32_t UPDATE_FLAG_REPLAN = 0x4;
inline constexpr uint32_t UPDATE_FLAG_HOLD_BOOST = 0x8;
// TrnRefreshRect flags: 1 rebuilds high-detail chunks and retextures the others, 2 relights.
inline constexpr uint32_t TRN_REFRESH_REBUILD = 1;
inline constexpr uint32_t TRN_REFRESH_LIGHT = 2;

namespace ITerrain {
// Every task record begins with its key and its queue link.
struct Task {
    uint32_t key = 0;
    TLink link;
};
}  // namespace ITerrain

struct CTrnTaskQueue {
    TList<ITerrain::Task> m_queue;
    uint32_t count = 0;
    uint32_t headKey = 0;
};

struct CTrnTaskMgr {
    CTrnTaskQueue queues[TASKS];
    CSparePool pools[TASKS];
    uint32_t currentKey = 0;
    uint32_t m_activeTask = TASK_NONE;
    uint32_t taskCount = 0;
};

// An edge split list to send: the sender chunk and the direction of the receiver.
struct CTrnEdgeMsg {
    uint32_t x, y, direction;
};

// A normal chunk vertex: position, normal, one texture coordinate set.
struct CTrnVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(CTrnVertex) == 32);
// A high-detail chunk vertex: position, normal, the three atlas layers' coordinates and the
// light texture's.
struct CTrnHiVertex {
    Coord3f position;
    Coord3f normal;
    float layerUv[3][2];
    float u, v;
};
static_assert(sizeof(CTrnHiVertex) == 56);

struct CTrnUpdate {
    int32_t currentKey = 0;       // −1 when the queues ran dry
    uint32_t activeRect[4] = {};  // chunk rectangle, ends exclusive
    uint32_t generation = 0;
    uint32_t installs = 0;  // installations that changed the drawn mesh
    uint32_t boost = 3;
    uint32_t budget = 3;
    int32_t cachedChunk[2] = {-1, -1};  // the chunk in sharedVertices
    Coord3f camera{-50000.0f, 50000.0f, 0.0f};
    Coord3f target{};
    int32_t cameraChunk[2] = {INT32_MIN, INT32_MIN};
    int32_t cameraCell[2] = {INT32_MIN, INT32_MIN};  // half chunks
    uint32_t flags = 0;
    // Progress of the decimate task through its lists, and the lists.
    uint32_t modelPos = 0, messagePos = 0, triangulatePos = 0;
    TArray<Coord2u> installList{32};
    TArray<Coord2u> modelList{32};
    TArray<CTrnEdgeMsg> edgeMessages{21};
    TArray<Coord2u> triangulateList{32};
    CTrnVertex* sharedVertices = nullptr;  // 1089, vertex order
    CTrnHiVertex* hiVertices = nullptr;    // until a geoset takes them
    uint32_t viewRadius = 8;               // chunks
};

// ---- Texture object ----

// One tile texture of a terrain (see TrnTile.h): its mask image for the low-quality blend,
// its full image until the atlas takes it, its slot in the atlas and its average colour.
struct CTrnTileTexture {
    void* reserved = nullptr;  // keeps the name in the word the string hash reads
    char16_t* name = nullptr;
    HashLink tableLink;
    void** lo = nullptr;  // DXT3 128 × 128, 4 levels, mask-major blocks
    void** hi = nullptr;  // DXT3 256 × 256, 9 levels; null once in the atlas
    float atlasU = 0.0f, atlasV = 0.0f;
    uint16_t color = 0;  // RGB 565
};

// The terrain's tile records and the atlas of their full images (see TrnAtlas.h).
struct CTrnTileAtlas {
    HandleRec* atlasTexture = nullptr;
    float nextU = 0.0f, nextV = 0.0f;
    Coord2u m_advTilePos{};
    float blankU = 0.0f, blankV = 0.0f;
    Coord2u m_tileDims{};
    float tileU = 0.0f, tileV = 0.0f;
    float texelU = 0.0f, texelV = 0.0f;
    Coord2f blankPoint{};
    float extentU = 0.0f, extentV = 0.0f;
    Coord2f variantOffset[4] = {};
    TArray<CTrnTileTexture*> tiles{64};
    THashTable<CTrnTileTexture> table;
};

struct CTrnTex {
    uint32_t m_displayMode = 0;
    uint32_t materialVariant = 0;
    HandleRec* m_overlayTexture = nullptr;
    uint32_t texQuality = 0;
    float ambient = 0.0f;
    float diffuse = 0.0f;
    uint32_t shadowColor = 0;
    float sunElevation = 0.0f;
    Coord3f lightDir{};
    TArray<uint16_t> tileColors;
    CTrnTileAtlas atlas;
    RandGen random{};
    int32_t cornerCacheCoord[2] = {-1, -1};
    uint8_t cornerOrder[32 * 32] = {};
    uint8_t shadowBits[TRN_SHADOW_BYTES] = {};
    uint8_t* lightBuffer = nullptr;
    void* m_lightMap = nullptr;
    void* m_loResBuffer = nullptr;
    uint32_t programState[3] = {};
    float nScale = 0.0f;
    float shinyHeight = 0.0f;
    HandleRec* shinyTexture = nullptr;
    float shinyScale = 0.0f;
    float shinyStrength = 0.0f;
};

// ---- The terrain ----

struct CTerrain {
    uint32_t type = TERRAIN_TYPE_CLIENT;
    Coord2u dims{};
    Coord2u chunkDims{};
    uint32_t flags = 0;
    float rect[4] = {};  // x0, y0, x1, y1
    CTrnMapMgr mapMgr;
    uint32_t showChunkGrid = 0;
    CTrnChunkMgr chunkMgr;
    CTrnTaskMgr taskMgr;
    CTrnTex tex;
    CTrnUpdate update;
};

// Asserts a client terrain.
void TrnCheckClient(const CTerrain* terrainPtr);
