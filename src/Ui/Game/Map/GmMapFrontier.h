// The frontier: a translucent textured band the world map draws along the border between the
// maps of one frontier group and the others. Every map of the world with a world-map
// position is a control point of its group; for each model key (a group) a potential field
// (own points minus other points) is sampled on a square raster, its zero line traced by
// marching squares, the crossings linked into chains and the chains turned into a strip of
// quads whose alpha grows with the other side's potential.
// Policies: models are rebuilt lazily, only when a control point, the falloff, the cell size
// or the alpha band changed; the raster keeps one cached row; intercepts live only while a
// model is built and come from a per-build pool, so that chain order never depends on
// memory addresses. Where a side has no point in range its gradient scale is 0 (not a
// division by zero), and a band of more than 65,536 vertices is split over several geosets
// of one model.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>
#include <deque>
#include <vector>

inline constexpr uint32_t GM_FRONTIER_KEYS = 2;
inline constexpr uint32_t GM_FRONTIER_TEXTURE[GM_FRONTIER_KEYS] = {265588, 265590};
inline constexpr float GM_FRONTIER_BAND_WIDTH = 32.0f;
inline constexpr float GM_FRONTIER_U_WRAP = 1000.0f;
inline constexpr uint32_t GM_FRONTIER_FVF = 0x109;  // position, colour, one texture coordinate set

struct GmFrontierVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(GmFrontierVertex) == 24);

struct GmFrontierControlPoint {
    uint32_t mapId;  // the hash key
    HashLink hashLink;
    int32_t group;
    Coord2f position;
};

struct GmFrontierModel {
    uint32_t key;  // the hash key
    HashLink hashLink;
    HGrMaterial material;
    float texScale;
    HGrModel model;
    bool dirty;
};

// A point where the field's zero line crosses a raster cell edge, linked into chains.
struct GmFrontierIntercept {
    GmFrontierIntercept* prev;
    GmFrontierIntercept* next;
    Coord2f position;
    Coord2f gradient;
    float otherSum;
    uint32_t index;  // place in the build's pool: the order of hooks and ring heads
    bool IsLinked() const { return prev || next; }
    bool IsHead() const { return !prev; }
    bool IsTail() const { return !next; }
};

struct GmFrontierSample {
    float value;
    Coord2f gradient;
    float otherSum;
};

struct GmFrontierRaster {
    float bounds[4];  // minX, minY, maxX, maxY
    uint32_t columns, rows;
};

class CGmMapFrontier {
public:
    CGmMapFrontier();
    ~CGmMapFrontier();
    CGmMapFrontier(const CGmMapFrontier&) = delete;
    CGmMapFrontier& operator=(const CGmMapFrontier&) = delete;

    void SetFalloff(float halfDistance, float falloffStartDistance, float falloffEndDistance, float offset);
    void SetCellSize(float cell);
    void SetAlphaBand(float start, float end);
    void SetControlPoint(uint32_t mapId, int32_t group, const Coord2f& position);
    // Removes a map's control point (nothing when it has none).
    void RemoveControlPoint(uint32_t mapId);
    GmFrontierModel* FindModel(uint32_t key);
    // A new handle to the key's model (rebuilt when dirty), or null.
    HGrModel GetModel(uint32_t key);

    GmFrontierRaster CalculateRasterBounds();
    void TraceChains(uint32_t key, const GmFrontierRaster& raster, TArray<GmFrontierIntercept*>* chainHooks);
    void LinkIntercepts(GmFrontierIntercept* rightIntercept, GmFrontierIntercept* topIntercept,
                        TArray<GmFrontierIntercept*>* chainHooks, GmFrontierIntercept* bottomHook,
                        GmFrontierIntercept* leftHook, GmFrontierIntercept** rightHook, GmFrontierIntercept** topHook);
    void ResolveChainHooks(TArray<GmFrontierIntercept*>* chainHooks);
    GmFrontierSample Sample(uint32_t key, const Coord2f& point) const;
    // The band's geosets (more than one only past 65,536 vertices); empty without a quad.
    std::vector<HGrGeoset> BuildGeoset(const GmFrontierModel* record, const TArray<GmFrontierIntercept*>& chainHooks);

    // A new unlinked intercept of the current build's pool.
    GmFrontierIntercept* NewIntercept();
    void FreeIntercepts() { m_pool.clear(); }
    uint32_t ControlPointCount() const;
    // Alpha of a node from its other sum.
    uint32_t BandAlpha(float otherSum) const;

private:
    void MarkDirty();

    THashTable<GmFrontierControlPoint> m_points;
    THashTable<GmFrontierModel> m_models;
    float m_k = 0, m_start = 0, m_end = 0, m_offset = 0;
    float m_endSquared = 0, m_startValue = 0, m_slope = 0, m_intercept = 0;
    float m_cell = 100.0f;
    float m_bandStart = 0, m_bandEnd = 0;
    std::deque<GmFrontierIntercept> m_pool;
};

class CGmMapFrontierWorld {
public:
    explicit CGmMapFrontierWorld(int32_t world);
    ~CGmMapFrontierWorld();
    CGmMapFrontierWorld(const CGmMapFrontierWorld&) = delete;
    CGmMapFrontierWorld& operator=(const CGmMapFrontierWorld&) = delete;

    // Rebuilds the control points from the world's maps.
    void Refresh();
    // Appends a new handle per built model to the empty array (the caller closes them).
    void GetFrontierModels(TArray<HGrModel>* frontierModels);
    CGmMapFrontier& Engine() { return m_engine; }

private:
    CGmMapFrontier m_engine;
    int32_t m_world;
};
