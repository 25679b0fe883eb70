// Occlusion geometry: polygons that take away part of the direct and the reverb path
// between the listener and a sound. Each geometry keeps its polygons in its own tree in
// its local frame; the system's manager keeps the geometries' world boxes in a tree of
// its own. All operations run on the system's thread.
#pragma once

#include "External/Src/Mixr/src/SoundGeometryTree.h"
#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundSystem;
class SoundGeometry;
struct SoundVector;

inline constexpr uint16_t SOUND_POLYGON_DOUBLE_SIDED = 0x1;
inline constexpr uint16_t SOUND_POLYGON_DEGENERATE = 0x2;

struct SoundGeometryPolygon {
    SoundGeometryItem item;   // first: the tree hands the polygon back through it
    SoundGeometryItem spare;  // the internal node this polygon lends its tree
    SoundListNode changed;    // in the geometry's list of changed polygons
    float d = 0.0f;
    float normal[3] = {};
    float directOcclusion = 0.0f;
    float reverbOcclusion = 0.0f;
    uint16_t vertexCount = 0;
    uint16_t flags = 0;
    float* vertices = nullptr;  // vertexCount × (x, y, z), in the geometry's frame
};

// A geometry's world box in the manager's tree.
struct SoundGeometryBoxItem {
    SoundGeometryItem item;  // first
    SoundGeometry* geometry = nullptr;
    SoundGeometryItem spare;  // lent to the manager's tree
};

// One listener-to-source query on its way through the trees.
struct SoundGeometryQuery {
    float start[3] = {};
    float end[3] = {};
    float direct = 1.0f;  // transmissions
    float reverb = 1.0f;
    SoundGeometry* geometry = nullptr;
};

class SoundGeometry {
public:
    SoundGeometry();
    SoundGeometry(const SoundGeometry&) = delete;
    SoundGeometry& operator=(const SoundGeometry&) = delete;

    SoundSystem* m_system = nullptr;
    SoundListNode m_node;            // in the system's geometries (owner = this)
    SoundListNode m_changedNode;     // in the system's changed geometries when linked
    SoundListNode m_changedPolygons;  // owners: SoundGeometryPolygon
    float m_localBox[6] = {};
    float m_position[3] = {};
    float m_matrix[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};   // local to world rows
    float m_inverse[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};  // world to local rows
    SoundGeometryBoxItem m_worldBox;
    SoundGeometryTree m_tree;
    bool m_active = true;
    SoundGeometryPolygon* m_polygons = nullptr;
    int32_t m_numPolygons = 0;
    int32_t m_maxPolygons = 0;
    float* m_vertices = nullptr;
    int32_t m_numVertices = 0;
    int32_t m_maxVertices = 0;
};

// Room for maxPolygons polygons with maxVertices vertices among them.
SoundResult SoundSystemCreateGeometry(SoundSystem* system, int32_t maxPolygons, int32_t maxVertices,
                                      SoundGeometry** geometry);
// vertices: count × (x, y, z) in the geometry's frame; occlusions 0..1; index optional.
SoundResult SoundGeometryAddPolygon(SoundGeometry* geometry, float directOcclusion, float reverbOcclusion,
                                    bool doubleSided, int32_t count, const SoundVector* vertices, int32_t* index);
SoundResult SoundGeometrySetPolygonAttributes(SoundGeometry* geometry, int32_t index, float directOcclusion,
                                              float reverbOcclusion, bool doubleSided);
SoundResult SoundGeometrySetPosition(SoundGeometry* geometry, const SoundVector* position);
// Both non-zero and not parallel; made orthonormal.
SoundResult SoundGeometrySetRotation(SoundGeometry* geometry, const SoundVector* forward, const SoundVector* up);
SoundResult SoundGeometrySetActive(SoundGeometry* geometry, bool active);
SoundResult SoundGeometryRelease(SoundGeometry* geometry);

// Applies the polygon to the query's transmissions; false when both fell below 0.05.
bool SoundGeometryPolygonTest(SoundGeometryPolygon* polygon, SoundGeometryQuery* query);
// Brings the geometry's changed polygons, boxes and world box up to date.
void SoundGeometryPrepare(SoundGeometry* geometry);
// The manager's query: how much of the direct and the reverb path from listener to
// source the geometry takes away (0 none .. 1 all).
SoundResult SoundSystemGetGeometryOcclusion(SoundSystem* system, const SoundVector* listener,
                                            const SoundVector* source, float* direct, float* reverb);
// Sets the width of the trees' space (default 1000 units); for geometries made later.
SoundResult SoundSystemSetGeometryWorldSize(SoundSystem* system, float size);
