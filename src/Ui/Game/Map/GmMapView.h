// One world of the world map as the map windows draw it: the hand-drawn parchment mosaic, the
// satellite mosaic whose alpha is the character's exploration, full-detail chunks streamed in
// around the view when zoomed in, moving cloud layers, the frontier band, an edge fade round
// the shown bounds, the footstep trail and two direction markers. It owns no frame: the map
// window passes it time, the view rectangle (map pixels), the player's position and the
// markers, and calls its draw operations from its own 3D drawing.
// Policies: at most one chunk image is decoded per Update, and only once the archive holds
// its data; a chunk not seen for 10 s is freed; once the device refuses the chunk material no
// chunk streams for the view's life. The satellite alpha is patched over the changed
// rectangle plus 16 texels in power-of-two DXT3 pieces that keep the colour, each clipped to
// its tile; an exploration grid whose size does not fit the world (server data) is logged
// and leaves the alpha as it is. Interface thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/Game/Map/GmMapFrontier.h"

#include <cstdint>
#include <vector>

inline constexpr float GM_MAP_CHUNK_PIXELS = 512.0f;
inline constexpr float GM_MAP_CELL_PIXELS = 32.0f;
inline constexpr uint32_t GM_MAP_CHUNK_CELLS = 16;
inline constexpr uint32_t DXT_BLOCK_SIZE = 4;
inline constexpr float GM_MAP_CHUNK_FADE_IN = 0.25f;
inline constexpr float GM_MAP_CHUNK_EXPIRY = 10.0f;
inline constexpr float GM_MAP_TRAIL_CELL = 1152.0f;
inline constexpr uint32_t GM_MAP_FOG_FVF = 0x301;  // position and two texture coordinate sets
inline constexpr uint32_t GM_MAP_VIEW_ANIMATED = 1;  // construct flag: the scrolling layers

// Art the view asks the archive for.
inline constexpr uint32_t GM_MAP_ART_RAMP = 52024;
inline constexpr uint32_t GM_MAP_ART_LAYER_A0 = 78881;
inline constexpr uint32_t GM_MAP_ART_LAYER_A1 = 78880;
inline constexpr uint32_t GM_MAP_ART_LAYER_B = 72304;
inline constexpr uint32_t GM_MAP_ART_TILED = 72168;
inline constexpr uint32_t GM_MAP_ART_TRAIL = 66630;
inline constexpr uint32_t GM_MAP_ART_MARKER = 111829;

// What the view reads of its neighbours (the program's by default; tests swap in their own).
struct GmMapViewOps {
    Coord2u (*exploredDims)();
    const CBitArray* (*exploredBits)();
    const uint16_t* (*trailGrid)(uint32_t size[2]);
    void (*render)(uint32_t count, const HGrModel* models);  // one draw batch
};
const GmMapViewOps* GmMapViewGetOps();
// Null puts the program's modules back; the table must outlive its use.
void GmMapViewSetOps(const GmMapViewOps* ops);

struct GmMapChunk {
    uint64_t key;  // the hash key: x in the low word, y in the high one
    HashLink hashLink;
    uint32_t x, y;
    float fadeIn;   // seconds of fade-in left
    HFile file;     // null without a file or after a failed image
    float lastUsed;  // view time
    TLink listLink;  // pending or fading
    HGrModel model;
};

// A piece of the satellite alpha written by the last exploration update: the tile, where in
// it, and the texels written.
struct GmMapPatchPiece {
    uint32_t tile, x, y, w, h;
    bool operator==(const GmMapPatchPiece&) const = default;
};

struct GmMapMarker {
    Coord2f position;  // infinite: none
    float angle;
    HGrModel model;
};

// Bit 3 row + column for each of the 3 x 3 cells round cell that is explored.
uint32_t GmMapGetExploredNeighbours(const CBitArray* bits, Coord2u dims, int32_t cellX, int32_t cellY);
// The four corner values (TL, TR, BL, BR) of a cell's neighbourhood.
void GmMapCornerValues(uint32_t neighbours, float out[4]);
// The 16 alpha nibbles of a cell's DXT3 block, row by row from the low end.
uint64_t GmMapBlockAlpha(uint32_t neighbours);
// The fog geoset of a chunk square (map pixels x, y) whose first cell is origin.
HGrGeoset GmMapBuildFogGeoset(float chunkX, float chunkY, const CBitArray* bits, Coord2u dims, Coord2u origin);
HGrModel GmMapBuildRectModel(const float rect[4], HGrMaterial material, float u, float v);

class CGmMapView {
public:
    CGmMapView(uint32_t world, uint32_t flags);
    ~CGmMapView();
    CGmMapView(const CGmMapView&) = delete;
    CGmMapView& operator=(const CGmMapView&) = delete;

    void Update(float elapsed);
    void Draw();
    void DrawMarker();
    void SetViewRect(const float rect[4]);
    void ExtendFrameRect(const float rect[4]);
    void SetBounds(const float rect[4]);
    void SetMapRect(const uint32_t rect[4]);
    void SetTransparency(float transparency);
    void SetZoomFade(float amount);
    void SetMarkerScale(float scale) { m_markerScale = scale; }
    void SetPlayerPosition(float x, float y);
    void SetMarkers(int32_t id, const Coord2f& p0, const Coord2f& p1);
    void ClearMarkers();
    void ShowTrail(bool show) { m_showTrail = show; }
    void RefreshFrontier();
    // The exploration changed inside a rectangle of map pixels.
    void OnExploredChanged(const float rect[4]);

    // ---- Read by the windows and tests ----
    const GmMapChunk* FindChunk(uint32_t x, uint32_t y) const;
    uint32_t ChunkCount() const;
    uint32_t MaterialFlags() const { return m_materialFlags; }
    HGrModel ParchmentModel() const { return m_parchment; }
    HGrModel SatelliteModel() const { return m_satellite; }
    HGrModel EdgeFadeModel() const { return m_edgeFade; }
    HGrModel TrailModel() const { return m_trailModel; }
    HGrTexture SatelliteTexture(uint32_t index) const { return m_satelliteTextures[index]; }
    const TArray<HGrModel>& FrontierModels() const { return m_frontierModels; }
    const GmMapMarker& Marker(uint32_t i) const { return m_markers[i]; }
    int32_t MarkerId() const { return m_markerId; }
    uint32_t MarkerToDraw() const { return m_markerToDraw; }
    uint32_t MarkerAlpha() const { return m_markerAlpha; }
    const TArray<Coord2f>& TrailPoints() const { return m_trailPoints; }
    const float* FrameRect() const { return m_frameRect; }
    float Time() const { return m_time; }
    const std::vector<GmMapPatchPiece>& LastPieces() const { return m_lastPieces; }

private:
    void RefreshChunks();
    bool LoadChunk(GmMapChunk* chunk);
    void DestroyChunk(GmMapChunk* chunk);
    HGrModel ChunkModel(const GmMapChunk* chunk, HGrMaterial material) const;
    void UpdateSatelliteAlpha(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    void BuildEdgeFade();
    void BuildTrail();
    void EndBatch() { m_batchEnds.Append(m_drawList.Count()); }
    void Add(HGrModel model, uint32_t colour);

    uint32_t m_parchmentCX, m_parchmentCY;
    uint32_t m_satelliteCX, m_satelliteCY;
    uint32_t m_satelliteSize;
    uint32_t m_chunkCX, m_chunkCY;
    // The chunk cache.
    HGrTexture m_ramp = nullptr;
    THashTable<GmMapChunk> m_chunks;
    TList<GmMapChunk> m_fading, m_pending;
    uint32_t m_materialFlags = 1;  // 1 untested, 2 usable, 0 refused
    HGrModel m_layerA = nullptr, m_layerB = nullptr, m_tiled = nullptr;
    uint32_t m_flags;
    HGrModel m_edgeFade = nullptr;
    float m_frameRect[4] = {};
    CGmMapFrontierWorld m_frontier;
    TArray<HGrModel> m_frontierModels{64};
    uint32_t m_visible[2] = {0, 0};
    HGrDynaset m_trail = nullptr;
    HGrModel m_trailModel = nullptr;
    uint32_t m_lastTrailCell[2] = {~0u, ~0u};
    bool m_showTrail = false;
    Coord2f m_player{0, 0};
    int32_t m_markerId = -1;
    GmMapMarker m_markers[2];
    uint32_t m_markerToDraw = 2;
    uint32_t m_markerAlpha = 0;
    TArray<uint32_t> m_batchEnds{64};
    TArray<HGrModel> m_drawList{64};
    TArray<Coord2f> m_trailPoints{32};
    float m_time = 0;
    float m_transparency = 0;
    float m_lastViewSize[2] = {0, 0};
    float m_viewRect[4] = {0, 0, 0, 0};
    uint32_t m_world;
    TArray<HGrTexture> m_satelliteTextures;
    HGrModel m_satellite = nullptr;
    HGrModel m_parchment = nullptr;
    int32_t m_firstVisible[2] = {0, 0};
    uint32_t m_mapRect[4] = {0, 0, 0, 0};
    float m_bounds[4];
    float m_worldBounds[4];
    float m_zoomFade = 1.0f;
    float m_markerScale = 1.0f;
    std::vector<GmMapPatchPiece> m_lastPieces;
    void** m_patchImage = nullptr;  // the last patch piece's image block, kept for the next of its size
    Coord2u m_patchDims{};
};
