/*
 * Cuts a textured quad for each footstep along the terrain grid and batches the pieces into
 * per-chunk models. AvFootprintAdd filters the step, finds or creates the chunk, has
 * AvFootprintBuild fill the scratch buffers, then copies these into the chunk and uploads it. The
 * scratch buffers, planes and polygons are shared and reused by the next build, so none of this is
 * reentrant. AvFootprintInit must run first, since it chooses the lit or plain vertex form, on
 * which material, chunk layout and surface rows all depend. A separate coarse grid records visited
 * positions.
 */
#include "AgentView/AvFootprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AgentView/AvApi.h"
#include "AgentView/AvFootprintMaterial.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"

namespace {

// Lit prints need bits 0x2000000 and 0x8000 set and bit 0x200 clear; the mask covers all three,
// the wanted value only the first two.
constexpr uint32_t kLitMask = 0x2008200, kLitBits = 0x2008000;
constexpr uint32_t kTextureFlags = 16;
constexpr uint32_t kLayer = 2;
constexpr float kDiagonal = 0.70710677f;
// Vertices within this distance of a plane count as lying on it, so a cut through an existing
// corner makes no sliver beside it.
constexpr float kOnPlane = 1e-8f;
// Squared, to spare a square root: steps shorter than 3 units lay no print.
constexpr float kMinStepSq = 9.0f;
constexpr uint32_t kInlineIndexes = 8;

// A polygon: vertex indexes into the scratch vertices, eight inline, more in the overflow.
struct Polygon {
    uint32_t count = 0;
    uint32_t inlineIndex[kInlineIndexes] = {};
    std::vector<uint32_t> overflow;
    uint32_t At(uint32_t i) const { return i < kInlineIndexes ? inlineIndex[i] : overflow[i - kInlineIndexes]; }
    void Append(uint32_t index) {
        if (count < kInlineIndexes)
            inlineIndex[count] = index;
        else
            overflow.push_back(index);
        ++count;
    }
};

struct Plane {
    float a, b, c, d;
};

// The scale multiplies the tangent and binormal, which only lit vertices store; the variant picks
// the upper or lower half of the texture.
struct SurfaceRow {
    float scale;
    uint32_t variant;
};
// Rows by surface kind / 4; kinds past the table give (1, 0).
constexpr SurfaceRow kLitSurface[] = {{0.0f, 0}, {1.0f, 0}, {1.0f, 0}, {4.0f, 0},  {4.0f, 0},
                                      {1.0f, 0}, {0.1f, 0}, {4.0f, 0}, {1.0f, 0},  {1.0f, 0},
                                      {2.0f, 0}, {0.15f, 0}, {4.0f, 1}};

bool s_lit = false;
bool s_started = false;
bool s_materialTried = false;
HGrMaterial s_material = nullptr;
TArray<AvFootprintVertex> s_bufferVertex{64};
TArray<uint16_t> s_bufferIndex{64};
std::vector<Plane> s_planes;
std::vector<Polygon> s_polygons;
Coord3f s_last{};
THashTable<AvFootprintChunk> s_chunkTable;
// Ordered by use: the head is the next chunk to be evicted, the tail the one used last.
TList<AvFootprintChunk> s_chunkList(offsetof(AvFootprintChunk, listLink));
uint32_t s_chunkCount = 0;
std::vector<uint16_t> s_grid;
uint32_t s_gridSize[2] = {};
float s_rect[4] = {};

// The casts to uint32_t keep a negative x from sign-extending over the y half: (-1, 0) gives
// 0x00000000FFFFFFFF.
uint64_t ChunkKey(int32_t x, int32_t y) {
    return uint64_t(uint32_t(x)) | (uint64_t(uint32_t(y)) << 32);
}

int32_t ChunkOf(float v) {
    // Floor rather than truncation, so that -1 falls in chunk -1 and not in chunk 0 together with
    // +1.
    return int32_t(std::floor(v / AV_FOOTPRINT_CHUNK));
}

// The ground under (x, y) on the ground plane, one unit up (z grows downward).
float GroundZ(float x, float y) {
    return MapGetAltitude({x, y, 0, 0}, 0.0f) - 1.0f;
}

// The chunk leaves the table and the list before it is deleted, since both link through fields
// inside it.
void DestroyChunk(AvFootprintChunk* chunk) {
    s_chunkTable.Unlink(chunk);
    s_chunkList.UnlinkNode(chunk);
    HandleCloseSafe(chunk->model);
    HandleCloseSafe(chunk->dynaset);
    delete chunk;
    --s_chunkCount;
}

AvFootprintChunk* NeedChunk(int32_t x, int32_t y) {
    const uint64_t key = ChunkKey(x, y);
    if (AvFootprintChunk* chunk = s_chunkTable.FindQword(key))
        return chunk;
    // At the limit the head of the list makes room. That chunk's prints are lost, and a later step
    // there starts an empty one.
    if (s_chunkCount >= AV_FOOTPRINT_CHUNKS)
        DestroyChunk(s_chunkList.Head());
    auto* chunk = new AvFootprintChunk{};
    chunk->key = key;
    HashLinkInit(&chunk->hashLink);
    chunk->x = x;
    chunk->y = y;
    // The stride and the vertex format passed below must agree, as Upload copies raw bytes into
    // the set.
    chunk->vertexBytes = s_lit ? sizeof(AvFootprintLitVertex) : sizeof(AvFootprintVertex);
    chunk->dynaset = GrDynasetCreate(s_lit ? AV_FOOTPRINT_LIT_FVF : AV_FOOTPRINT_FVF, 0);
    chunk->model = GrModelCreate(1, &chunk->dynaset, &s_material, nullptr, nullptr);
    GrModelSetLayer(chunk->model, kLayer);
    // The vertices are already in world coordinates, so the model is given an identity world
    // transform; push and pop preserve the caller's matrix.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(chunk->model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    s_chunkTable.Add(chunk, HashKeyQword(key));
    s_chunkList.LinkTail(chunk);
    ++s_chunkCount;
    return chunk;
}

void Touch(AvFootprintChunk* chunk) {
    s_chunkList.UnlinkNode(chunk);
    s_chunkList.LinkTail(chunk);
}

// Without the lit material the scale is always 1, and kinds 24, 44 and 48 take variant 0, the rest
// 1. With it, kind 24 reads row 6, giving scale 0.1.
SurfaceRow SurfaceOf(uint32_t kind) {
    if (!s_lit)
        return {1.0f, kind == 48 || kind == 24 || kind == 44 ? 0u : 1u};
    const uint32_t row = kind / 4;
    return row < std::size(kLitSurface) ? kLitSurface[row] : SurfaceRow{1.0f, 0};
}

// The caller must already have sized chunk->vertices to cover the slot. The plain form ignores the
// normal and both axes.
void WriteVertex(AvFootprintChunk* chunk, uint32_t slot, const AvFootprintVertex& v, const Coord3f& n,
                 const Coord3f& tangent, const Coord3f& binormal) {
    uint8_t* at = chunk->vertices.data() + size_t{slot} * chunk->vertexBytes;
    if (!s_lit) {
        std::memcpy(at, &v, sizeof(v));
        return;
    }
    const AvFootprintLitVertex lit{v.x,       v.y,       v.z,       n.x,        n.y,        n.z,        tangent.x,
                                   tangent.y, tangent.z, binormal.x, binormal.y, binormal.z, v.u,        v.v};
    std::memcpy(at, &lit, sizeof(lit));
}

// Hands the chunk's vertices and indices to its vertex set.
void Upload(AvFootprintChunk* chunk) {
    // The box takes the chunk's full square and the height range gathered so far. That range
    // starts at 0 and only widens, so retired prints do not shrink it.
    const Coord3f low{float(chunk->x) * AV_FOOTPRINT_CHUNK, float(chunk->y) * AV_FOOTPRINT_CHUNK, chunk->minZ};
    const Coord3f high{low.x + AV_FOOTPRINT_CHUNK, low.y + AV_FOOTPRINT_CHUNK, chunk->maxZ};
    void* out = GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount);
    std::memcpy(out, chunk->vertices.data(), size_t{chunk->vertexCount} * chunk->vertexBytes);
    GrDynasetUnlockVertices(chunk->dynaset, &low, &high);
    GrDynasetSetIndices(chunk->dynaset, chunk->indexCount, chunk->indices.data());
}

// Splits a polygon by a plane; false when it lies wholly on one side.
bool SplitPolygon(const Polygon& polygon, const Plane& plane, Polygon* front, Polygon* back) {
    std::vector<float> e(polygon.count);
    bool anyFront = false, anyBack = false;
    for (uint32_t i = 0; i < polygon.count; ++i) {
        const AvFootprintVertex& v = s_bufferVertex[polygon.At(i)];
        e[i] = plane.a * v.x + plane.b * v.y + plane.c * v.z + plane.d;
        anyFront |= e[i] > kOnPlane;
        anyBack |= e[i] < -kOnPlane;
    }
    if (!anyFront || !anyBack)
        return false;
    for (uint32_t i = 0; i < polygon.count; ++i) {
        const uint32_t j = (i + 1) % polygon.count;
        const uint32_t index = polygon.At(i);
        if (e[i] > kOnPlane) {
            front->Append(index);
        } else if (e[i] < -kOnPlane) {
            back->Append(index);
        } else {
            // A vertex on the plane belongs to both pieces, and its edges then need no cut point.
            front->Append(index);
            back->Append(index);
        }
        if ((e[i] > kOnPlane && e[j] < -kOnPlane) || (e[i] < -kOnPlane && e[j] > kOnPlane)) {
            // The share of the edge before the plane: distances 3 and -1 give 3 / 4 = 0.75. The
            // signs differ here, so the divisor cannot be zero.
            const float t = e[i] / (e[i] - e[j]);
            const AvFootprintVertex a = s_bufferVertex[index];
            const AvFootprintVertex b = s_bufferVertex[polygon.At(j)];
            AvFootprintVertex v{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0.0f, a.u + t * (b.u - a.u),
                                a.v + t * (b.v - a.v)};
            // The height is sampled anew instead of interpolated, because the ground can bend at
            // the cut; following it there is what the cut is for.
            v.z = GroundZ(v.x, v.y);
            const uint32_t created = s_bufferVertex.Count();
            s_bufferVertex.Append(v);
            front->Append(created);
            back->Append(created);
        }
    }
    return true;
}

void SplitAll() {
    for (const Plane& plane : s_planes) {
        // Counted before the loop: the back pieces appended below already lie on one side of this
        // plane and need testing only against the next ones.
        const size_t existing = s_polygons.size();
        for (size_t p = 0; p < existing; ++p) {
            Polygon front, back;
            if (!SplitPolygon(s_polygons[p], plane, &front, &back))
                continue;
            // The front piece replaces its parent in place. The push below may reallocate the
            // vector, so polygons are reached by index and no reference is kept.
            s_polygons[p] = std::move(front);
            s_polygons.push_back(std::move(back));
        }
    }
}

// The 45-degree line through grid corner (h, y0): its points satisfy y - 96 * y0 = x - 96 * h, so
// it also passes through (h + 1, y0 + 1).
Plane Diagonal(int32_t y0, int32_t h) {
    return {-kDiagonal, kDiagonal, 0.0f, -(kDiagonal * AV_FOOTPRINT_CELL * float(y0) - kDiagonal * AV_FOOTPRINT_CELL * float(h))};
}

// Made with the first print: the views start before a map's content may be at hand.
void CreateMaterial() {
    // Set before anything can fail, so a failed load is not repeated with every step;
    // AvFootprintAdd then returns early for want of a material.
    s_materialTried = true;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(s_lit ? AV_FOOTPRINT_LIT_TEXTURE : AV_FOOTPRINT_TEXTURE, path);
    HGrTexture texture = GrTextureCreateFromFile(path, kTextureFlags);
    if (s_lit) {
        s_material = GrMaterialCreateFromData(AV_FOOTPRINT_MATERIAL_BYTES, AV_FOOTPRINT_MATERIAL, 1, &texture, 0,
                                              nullptr, 0);
    } else {
        const uint32_t op = 14, flags = 0x180;
        s_material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x40, 4);
    }
    HandleCloseSafe(texture);
}

}  // namespace

void AvFootprintInit() {
    // Without a device the metric is not queried and the plain form is used.
    s_lit = GrDeviceIsCreated() && (uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & kLitMask) == kLitBits;
    s_started = true;
    s_planes.reserve(s_planes.size() + 16);
    s_polygons.reserve(s_polygons.size() + 16);
    s_last = {};
    HashTableInit(&s_chunkTable, offsetof(AvFootprintChunk, hashLink), HASH_MAX_SLOTS_DEFAULT);
    // Without a map the grid stays empty, which makes AvFootprintRegisterSample return at once.
    if (!MapGet())
        return;
    MapGetRect(s_rect);
    // The extra cell takes the partial remainder and a position exactly on the far edge: a width
    // of 2304 gives 3 columns, and its last x falls in column 2.
    s_gridSize[0] = uint32_t(std::floor((s_rect[2] - s_rect[0]) / AV_FOOTPRINT_SAMPLE_CELL)) + 1;
    s_gridSize[1] = uint32_t(std::floor((s_rect[3] - s_rect[1]) / AV_FOOTPRINT_SAMPLE_CELL)) + 1;
    s_grid.assign(size_t{s_gridSize[0]} * s_gridSize[1], 0);
}

void AvFootprintShutdown() {
    s_grid = {};
    s_gridSize[0] = s_gridSize[1] = 0;
    s_bufferVertex.Release();
    s_bufferIndex.Release();
    s_planes = {};
    s_polygons = {};
    // The chunks go before the hash table, because DestroyChunk unlinks each from it, and before
    // the material their models were made with.
    while (AvFootprintChunk* chunk = s_chunkList.Head())
        DestroyChunk(chunk);
    s_chunkCount = 0;
    HashTableDestroy(&s_chunkTable);
    HandleCloseSafe(s_material);
    s_material = nullptr;
    // Clearing both flags lets the next start try the material again, possibly in the other form.
    s_materialTried = s_started = false;
}

// Lays out the quad, collects the grid lines and diagonals that may cross it, cuts it by each and
// fans the pieces into triangles. Indices start at base, the chunk's current vertex count, so a
// print that is appended can use them unchanged.
uint32_t AvFootprintBuild(const Coord3f& point, const Coord3f& normal, const Coord3f& direction, float size,
                          uint32_t kind, uint32_t variant, uint32_t base, Coord3f* tangent, Coord3f* binormal) {
    s_bufferVertex.SetCount(s_bufferVertex.Alloc(), 0);
    s_bufferIndex.SetCount(s_bufferIndex.Alloc(), 0);
    // S is half the width and L half the length, so a print of size 1 measures 7 by 14. This takes
    // normal and direction to be perpendicular unit vectors, as AvFootprintAdd passes them.
    const Coord3f S = MathVec3Scale(MathVec3Cross(normal, direction), size * 3.5f);
    const Coord3f L = MathVec3Scale(direction, size * 7.0f);
    // A random choice between two neighbouring quarter-width columns: kinds 0 and 1 start at u 0.5
    // or 0.75, kinds 2 and 3 at 0 or 0.25.
    const float r = float(RandNext() & 1);
    const float u0 = kind < 2 ? 0.5f + 0.25f * r : 0.25f * r;
    const bool mirrored = kind == 1 || kind == 3;
    // Mirroring swaps the u ends, so u then grows towards -S; the tangent is negated to match. v
    // grows from the front edge to the back one, hence the negated binormal.
    const float uA = mirrored ? u0 + 0.25f : u0, uB = mirrored ? u0 : u0 + 0.25f;
    *tangent = mirrored ? MathVec3Scale(S, -1.0f) : S;
    *binormal = MathVec3Scale(L, -1.0f);
    const float vLow = variant ? 0.5f : 0.0f, vHigh = variant ? 1.0f : 0.5f;

    const Coord3f corners[4] = {MathVec3Add(MathVec3Sub(point, S), L), MathVec3Add(MathVec3Add(point, S), L),
                                MathVec3Sub(MathVec3Add(point, S), L), MathVec3Sub(MathVec3Sub(point, S), L)};
    const float us[4] = {uA, uB, uB, uA}, vs[4] = {vLow, vLow, vHigh, vHigh};
    s_polygons.clear();
    s_polygons.emplace_back();
    float minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (uint32_t i = 0; i < 4; ++i) {
        const Coord3f& c = corners[i];
        s_bufferVertex.Append({c.x, c.y, GroundZ(c.x, c.y), us[i], vs[i]});
        s_polygons[0].Append(i);
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
    }
    const int32_t x0 = int32_t(std::floor(minX / AV_FOOTPRINT_CELL)), x1 = int32_t(std::ceil(maxX / AV_FOOTPRINT_CELL));
    const int32_t y0 = int32_t(std::floor(minY / AV_FOOTPRINT_CELL)), y1 = int32_t(std::ceil(maxY / AV_FOOTPRINT_CELL));
    s_planes.clear();
    // A print reaching over more than one cell is cut by all lines of its cell range. With x from
    // 90 to 100 and y from 10 to 20 these are x = 0, 96, 192, y = 0, 96 and three diagonals, h =
    // -1 to 1. Lines that miss the print cut nothing.
    if (x1 - x0 >= 2 || y1 - y0 >= 2) {
        for (int32_t k = x0; k <= x1; ++k)
            s_planes.push_back({1.0f, 0.0f, 0.0f, -AV_FOOTPRINT_CELL * float(k)});
        for (int32_t k = y0; k <= y1; ++k)
            s_planes.push_back({0.0f, 1.0f, 0.0f, -AV_FOOTPRINT_CELL * float(k)});
        for (int32_t h = x0 - (y1 - y0); h <= x1 - 1; ++h)
            s_planes.push_back(Diagonal(y0, h));
    } else {
        // Within a single cell only its own diagonal can cross the print.
        s_planes.push_back(Diagonal(y0, x0));
    }
    SplitAll();
    // The pieces are convex, so a fan from vertex 0 covers each: five vertices give three
    // triangles.
    for (const Polygon& polygon : s_polygons)
        for (uint32_t i = 1; i + 1 < polygon.count; ++i)
            for (const uint32_t index : {polygon.At(0), polygon.At(i), polygon.At(i + 1)})
                s_bufferIndex.Append(uint16_t(index + base));
    return uint32_t(s_polygons.size());
}

void AvFootprintAdd(const MapPosition& position, const Coord3f& point, const float heading[2], float size,
                    uint32_t kind) {
    if (s_started && !s_materialTried)
        CreateMaterial();
    const float m = size * 7.0f;
    // The margin m is half the print's length.
    if (!s_material || point.x - m < s_rect[0] || point.x + m > s_rect[2] || point.y - m < s_rect[1] ||
        point.y + m > s_rect[3])
        return;
    const Coord3f step = MathVec3Sub(point, s_last);
    if (MathVec3Dot(step, step) < kMinStepSq)
        return;
    // Updated before the plane and surface tests, so a step they reject still counts as the last
    // one. There is a single last point, shared by all callers.
    s_last = point;
    if (position.plane != 0)
        return;
    const uint32_t surface = MapGetSurfaceKind(position);
    if (surface == 8 || surface == 12 || surface == 28 || surface == 40)
        return;
    const SurfaceRow row = SurfaceOf(surface);
    AvFootprintChunk* chunk = NeedChunk(ChunkOf(point.x), ChunkOf(point.y));
    // A newly created chunk is already at the tail; an older one moves there so that it is evicted
    // later.
    if (chunk != s_chunkList.Tail())
        Touch(chunk);

    // Starts as straight up, since z grows downward.
    Coord3f n{0.0f, 0.0f, -1.0f};
    MapQueryGround(position, 0.0f, &n);
    const Coord3f h{heading[0], heading[1], 0.0f};
    Coord3f f;
    // The double cross product removes the part of the heading along the normal, leaving the
    // direction on the slope. On flat ground a heading of (1, 0) stays (1, 0, 0).
    MathNormalize(&f, MathVec3Cross(n, MathVec3Cross(h, n)));

    Coord3f tangent, binormal;
    AvFootprintBuild(point, n, f, size, kind, row.variant, chunk->vertexCount, &tangent, &binormal);
    const uint32_t newVertices = s_bufferVertex.Count(), newIndices = s_bufferIndex.Count();
    if (!newVertices)
        return;
    tangent = MathVec3Scale(tangent, row.scale);
    binormal = MathVec3Scale(binormal, row.scale);
    chunk->minZ = std::min(chunk->minZ, point.z - 7.0f);
    chunk->maxZ = std::max(chunk->maxZ, point.z + 7.0f);

    // Once the ring is in use this branch is closed for good, even to a print small enough to fit,
    // because the ring needs a fixed vertexCount to wrap at.
    if (!chunk->ring && chunk->vertexCount + newVertices <= AV_FOOTPRINT_CHUNK_VERTICES) {
        chunk->vertices.resize(size_t{chunk->vertexCount + newVertices} * chunk->vertexBytes);
        for (uint32_t i = 0; i < newVertices; ++i)
            WriteVertex(chunk, chunk->vertexCount + i, s_bufferVertex[i], n, tangent, binormal);
        chunk->indices.insert(chunk->indices.begin() + chunk->indexCount, s_bufferIndex.begin(), s_bufferIndex.end());
        chunk->vertexCount += newVertices;
        chunk->indexCount += newIndices;
    } else {
        chunk->ring = true;
        ASSERTMSG(chunk->vertexIndex < chunk->vertexCount, "chunk->vertexIndex < chunk->vertexCount");
        ASSERTMSG(newVertices < chunk->vertexCount, "s_bufferVertex.Count() < chunk->vertexCount");
        uint32_t retiredIndices = 0;
        // Retires whole prints from the oldest on until enough slots are free. If 6 are needed and
        // the oldest prints hold 4 and 5, both go, 9 slots are free, and the 3 left over serve the
        // next print.
        while (chunk->freedVertices < newVertices) {
            const AvFootprintChunk::Print oldest = chunk->queue.front();
            chunk->queue.pop_front();
            retiredIndices += oldest.indexCount;
            chunk->freedVertices += oldest.vertexCount;
        }
        // Maps each scratch vertex to its slot, since a print may wrap: with 510 vertices and the
        // next write at 508, four vertices land in 508, 509, 0 and 1.
        std::vector<uint16_t> slot(newVertices);
        for (uint32_t i = 0; i < newVertices; ++i) {
            slot[i] = uint16_t(chunk->vertexIndex);
            WriteVertex(chunk, chunk->vertexIndex, s_bufferVertex[i], n, tangent, binormal);
            if (++chunk->vertexIndex == chunk->vertexCount)
                chunk->vertexIndex = 0;
        }
        std::vector<uint16_t>& indices = chunk->indices;
        // Indices are kept in laying order like the queue, so those of the retired prints are
        // exactly the first ones. Left in, they would draw triangles over reused slots.
        indices.erase(indices.begin(), indices.begin() + retiredIndices);
        // Takes off the base added by AvFootprintBuild to get back the scratch index, then looks
        // up its slot.
        for (uint16_t index : s_bufferIndex)
            indices.push_back(slot[index - chunk->vertexCount]);
        chunk->indexCount = uint32_t(indices.size());
        chunk->freedVertices -= newVertices;
    }
    // Recorded on both paths, so when the ring begins the queue already describes every print in
    // the chunk.
    chunk->queue.push_back({newIndices, newVertices});
    Upload(chunk);
}

// Only looks chunks up and creates none. Touching those found keeps the chunks near the eye from
// being evicted first. The caller receives its own handle to each model.
void AvFootprintCollectModels(TArray<HandleRec*>* models) {
    const float* eye = AgentViewPoint();
    const int32_t cx = ChunkOf(eye[0]), cy = ChunkOf(eye[1]);
    for (int32_t y = cy - 1; y <= cy + 1; ++y) {
        for (int32_t x = cx - 1; x <= cx + 1; ++x) {
            AvFootprintChunk* chunk = s_chunkTable.FindQword(ChunkKey(x, y));
            if (!chunk)
                continue;
            models->Append(HandleDuplicate(chunk->model));
            Touch(chunk);
        }
    }
}

void AvFootprintRegisterSample(float x, float y) {
    if (s_grid.empty() || x < s_rect[0] || y < s_rect[1] || x > s_rect[2] || y > s_rect[3])
        return;
    const float fx = (x - s_rect[0]) / AV_FOOTPRINT_SAMPLE_CELL, fy = (y - s_rect[1]) / AV_FOOTPRINT_SAMPLE_CELL;
    const int32_t cx = int32_t(std::floor(fx)), cy = int32_t(std::floor(fy));
    if (uint32_t(cx) >= s_gridSize[0] || uint32_t(cy) >= s_gridSize[1])
        return;
    uint16_t& cell = s_grid[size_t{uint32_t(cy)} * s_gridSize[0] + uint32_t(cx)];
    // The first sample in a cell stays; later ones do not move it.
    if (cell)
        return;
    // The fraction within the cell, in steps of 1/63, fits six bits per axis.
    const uint32_t subX = uint32_t((fx - float(cx)) * 63.0f), subY = uint32_t((fy - float(cy)) * 63.0f);
    for (int32_t ny = std::max(cy - 1, 0); ny <= std::min(cy + 1, int32_t(s_gridSize[1]) - 1); ++ny) {
        for (int32_t nx = std::max(cx - 1, 0); nx <= std::min(cx + 1, int32_t(s_gridSize[0]) - 1); ++nx) {
            const uint16_t other = s_grid[size_t(ny) * s_gridSize[0] + size_t(nx)];
            if (!other)
                continue;
            const float ox = (float(nx) + float(other & 0x3F) / 63.0f) * AV_FOOTPRINT_SAMPLE_CELL + s_rect[0];
            const float oy = (float(ny) + float((other >> 6) & 0x3F) / 63.0f) * AV_FOOTPRINT_SAMPLE_CELL + s_rect[1];
            const float dx = ox - x, dy = oy - y;
            // A sample closer than one cell size to a stored one is dropped, which spaces the
            // trail out. Searching the adjoining cells is enough, as anything beyond them is at
            // least about a cell away.
            if (dx * dx + dy * dy < AV_FOOTPRINT_SAMPLE_CELL * AV_FOOTPRINT_SAMPLE_CELL)
                return;
        }
    }
    // Bit 15 marks the cell as used, so a sample at its very corner does not read as empty.
    // Fractions of 0.5 in x and 0.25 in y give 31 and 15, stored as 0x83DF.
    cell = uint16_t(0x8000 | (subY << 6) | subX);
}

// The pointer refers to the live grid and holds only until the next init or shutdown. Without a
// map both sizes are 0.
const uint16_t* AvFootprintGetGrid(uint32_t size[2]) {
    size[0] = s_gridSize[0];
    size[1] = s_gridSize[1];
    return s_grid.data();
}

bool AvFootprintIsLit() {
    return s_lit;
}

uint32_t AvFootprintGetChunkCount() {
    return s_chunkCount;
}

// Does not touch the chunk, so looking one up leaves the eviction order alone.
const AvFootprintChunk* AvFootprintFindChunk(int32_t x, int32_t y) {
    return s_chunkTable.FindQword(ChunkKey(x, y));
}

// Holds the last build only; the next print laid overwrites it.
const TArray<AvFootprintVertex>& AvFootprintScratchVertices() {
    return s_bufferVertex;
}

const TArray<uint16_t>& AvFootprintScratchIndices() {
    return s_bufferIndex;
}
