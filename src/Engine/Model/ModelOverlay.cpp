/*
 * Builds the overlay model that can be shown for one CModel: collision bodies and paths, per-part
 * normals or weights, bounding cylinders, a light column or sound positions, chosen by a kind
 * number. The geosets derived from the file are made on first use and stay in a cache on the
 * shared CMdlGeometry, while the renderer model that combines them belongs to the single CModel as
 * m_grEffectModel. Setting a kind clears the old overlay, stores the kind and builds; rebuilding
 * does the same with the stored kind. The build expects m_grEffectModel to be null, so a clear has
 * to come first. Cached handles stay owned by the cache until ModelOverlayFreeCache closes them.
 */
#include "Engine/Model/ModelOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelObj.h"

// The views built from a file's collision data and parts, kept on the geometry and shared by
// every model of the file until its data is freed.
struct ModelOverlayCache {
    // The read flags are separate from the lists because an empty list or a null geoset is a valid
    // result that must not start another read.
    bool partsRead[2] = {};             // normals, weights
    // Entry i belongs to m_geosets[i]. An entry is also null when the part has no vertices or, for
    // normals, would need too many; PartsView then draws the part itself.
    std::vector<HGrGeoset> parts[2];    // per part, null for a part without positions
    bool hullsRead = false;             // a file without collision data is read once
    // Runs in step with hullColours: ReadHulls pushes one entry to both for each body, even when
    // no plane of the body was accepted.
    std::vector<HGrGeoset> hulls;       // per collision body
    std::vector<uint32_t> hullColours;  // ARGB per body
    bool pathsRead = false;
    HGrGeoset walls[2] = {};            // walls of kind 0 and of other kinds
    HGrGeoset ribbons[3] = {};          // ribbons of kind 0, of other kinds, squares of single points
};

namespace {

// Set by PartsView just before it creates its model and taken off again by Clear.
constexpr uint32_t kOverlayFlag = 0x400;  // the overlay shows per-part geometry (kinds 5, 6)

// Copies the bytes because file records need not be aligned for a float. There is no bounds check
// here: the caller must know that offset + 4 lies inside the record.
float F32(const uint8_t* p, uint32_t offset) {
    float v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

// The slot holds a radius and two heights, which are negated to give z. A negative h1 spans from 0
// and ignores h2: h1 = -80 gives z 0 to 80. Otherwise an h2 of zero or less counts as 0: h1 = 80,
// h2 = 0 gives z -80 to 0.
HGrModel Cylinder(const float slot[3]) {
    const float r = slot[0], h1 = slot[1], h2 = slot[2];
    float a, b;
    if (h1 < 0) {
        a = 0;
        b = h1;
    } else if (h2 <= 0) {
        a = h1;
        b = 0;
    } else {
        a = h1;
        b = h2;
    }
    HGrMaterial material = GrMaterialCreateSolid(0x80808080u);
    const float centre[2] = {0, 0}, heights[2] = {-a, -b};
    HGrModel model = GrBuildModelCylinder(centre, r, heights, 30, material);
    HandleClose(material);
    // The push and pop keep the identity matrix to this one call, so the caller's world transform
    // is back afterwards.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

// Makes two geosets per sound event, a box of side 10 at its position and a cylinder for its
// range. They are not cached: each build makes them anew and closes its own handles once the model
// is created.
HGrModel SoundPositions(const CMdlSkeleton* s) {
    const uint32_t n = s->m_soundEventCount;
    if (!n)
        return nullptr;
    HGrMaterial box = GrMaterialCreateSolidEx(0xA80000FFu, 0x180, 0);
    HGrMaterial range = GrMaterialCreateSolidEx(0x7F00FF00u, 0x140, 0);
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = s->m_soundEvents + MDL_SOUND_EVENT_BYTES * i;
        // The position is three 16-bit integers at byte 12, widened to float below.
        int16_t xyz[3];
        std::memcpy(xyz, r + 12, 6);
        const float x = xyz[0], y = xyz[1], z = xyz[2];
        geosets.push_back(GrBuildBox({x - 5, y - 5, z - 5}, {x + 5, y + 5, z + 5}));
        materials.push_back(box);
        // A stored radius of exactly zero is shown as 1080; other values are used as they are.
        const float radius = F32(r, 8) != 0.0f ? F32(r, 8) : 1080.0f;
        const float centre[2] = {x, y}, heights[2] = {z, z - 50};
        geosets.push_back(GrBuildCylinder(centre, radius, heights, 30));
        materials.push_back(range);
    }
    HGrModel model = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr, nullptr);
    for (HGrGeoset geoset : geosets)
        HandleClose(geoset);
    HandleClose(box);
    HandleClose(range);
    return model;
}

// ---- Collision data ----

constexpr float kHullHalfSide = 100000.0f;
// Hulls come from downloaded files: a body's planes and vertices are bounded so one file
// cannot make the view unbounded work or overflow 16-bit indices.
constexpr uint32_t kMaxHullPlanes = 1024;
// Keeps vertex numbers within 16 bits: with 65535 vertices the highest index is 65534.
constexpr uint32_t kMaxVertices = 0xFFFF;
// Coordinates beyond this (or not finite) are not a place in a model: such data is refused.
constexpr float kMaxCoordinate = 1000000.0f;

bool InRange(float v) {
    return std::fabs(v) <= kMaxCoordinate;  // false for NaN
}
bool InRange(const Coord3f& p) {
    return InRange(p.x) && InRange(p.y) && InRange(p.z);
}

Coord3f Unit(const Coord3f& v) {
    Coord3f out;
    MathVec3Normalize(&out, v);
    return out;
}

// The tests run in order of priority, so flags 0x5 give green from bit 0x1 and never reach the
// test for 0x4. The 0xC test needs exactly that value and must stand before the single-bit tests,
// or it would come out yellow. Nonzero flags with none of the four low bits give translucent
// black; zero gives opaque black.
uint32_t HullColour(uint8_t flags) {
    if (!flags)
        return 0xFF000000u;
    uint32_t rgb = 0;
    if (flags & 0x1)
        rgb = 0x00FF00;
    else if (flags & 0x2)
        rgb = 0x0000FF;
    else if (flags == 0xC)
        rgb = 0xCF6060;
    else if (flags & 0x4)
        rgb = 0xFFFF00;
    else if (flags & 0x8)
        rgb = 0x00FFFF;
    return 0x60000000u | rgb;
}

// Value is positive on the side n points to and, for a unit normal, is the distance from the
// plane. The point -d * n lies on the plane.
struct Plane {
    Coord3f n;
    float d;
    float Value(const Coord3f& p) const { return MathVec3Dot(n, p) + d; }
};

// Keeps the part of the polygon where the plane's value is positive.
void ClipPolygon(std::vector<Coord3f>* polygon, const Plane& plane) {
    // Walks the edges once and keeps the corner order, so the result can still be drawn as a fan.
    // Corners within 1e-8 of the plane count as lying on it.
    const size_t n = polygon->size();
    std::vector<float> v(n);
    std::vector<int> side(n);  // 1 front, -1 back, 0 on the plane
    bool front = false, back = false;
    for (size_t i = 0; i < n; ++i) {
        v[i] = plane.Value((*polygon)[i]);
        side[i] = v[i] > 1e-8f ? 1 : v[i] < -1e-8f ? -1 : 0;
        front |= side[i] > 0;
        back |= side[i] < 0;
    }
    // This test has to come before the one for front: a polygon lying wholly on the plane has
    // neither side set and must be kept, not cleared.
    if (!back)
        return;
    if (!front) {
        polygon->clear();
        return;
    }
    std::vector<Coord3f> out;
    for (size_t i = 0; i < n; ++i) {
        const Coord3f& p = (*polygon)[i];
        const size_t j = (i + 1) % n;
        if (side[i] >= 0)
            out.push_back(p);
        // Adds the crossing point of an edge whose ends are on opposite sides. With v[i] = 3 and
        // v[j] = -1 it lies 3 / 4 of the way from p. An end on the plane is excluded since it is
        // already kept as a corner, and opposite signs keep the divisor from being zero.
        if (side[i] != 0 && side[j] != 0 && side[j] != side[i])
            out.push_back(MathVec3Add(p, MathVec3Scale(MathVec3Sub((*polygon)[j], p), v[i] / (v[i] - v[j]))));
    }
    *polygon = std::move(out);
}

// One body: every plane's face, a square clipped by the body's other planes.
HGrGeoset HullGeoset(const Plane* planes, uint32_t count) {
    struct Vertex {
        float p[3], n[3], uv[2];
    };
    // The renderer gets these vertices as raw bytes laid out by the format flags, so padding in
    // the struct would shift every component.
    static_assert(sizeof(Vertex) == 32);
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    const Coord3f down = {0.0f, 0.0f, -1.0f};
    for (uint32_t i = 0; i < count; ++i) {
        const Coord3f n = planes[i].n;
        const Coord3f c = MathVec3Scale(n, -planes[i].d);
        // The sum equals d * (1 - n·n), so a slightly wrong normal matters more far from the
        // origin. With n·n = 1.005, d = 1 gives 0.005 and passes, while d = 100 gives 0.5 and the
        // face is left out. The plane still clips the other faces. The negated comparison also
        // refuses NaN.
        if (!(std::fabs(MathVec3Dot(n, c) + planes[i].d) < 0.01f))
            continue;
        // The helper axis must not be nearly parallel to n, or the cross product below would be
        // close to zero and give no usable direction.
        const Coord3f h = std::fabs(MathVec3Dot(n, down)) > 0.95f ? Coord3f{1.0f, 0.0f, 0.0f} : down;
        const Coord3f u = Unit(MathVec3Cross(h, n)), w = Unit(MathVec3Cross(n, u));
        const Coord3f ru = MathVec3Scale(u, kHullHalfSide), rw = MathVec3Scale(w, kHullHalfSide);
        // The corners go around the square in order, as ClipPolygon and the fan below need. Where
        // no other plane cuts the face, the edge of this square remains.
        std::vector<Coord3f> polygon = {MathVec3Add(MathVec3Sub(c, rw), ru), MathVec3Add(MathVec3Add(c, rw), ru),
                                        MathVec3Sub(MathVec3Add(c, rw), ru), MathVec3Sub(MathVec3Sub(c, rw), ru)};
        // Normals point out of the body and ClipPolygon keeps the positive side, so each plane is
        // negated. For n = (1, 0, 0), d = -10, a point at x = 4 has value -6, negated 6, and is
        // kept. The face's own plane is skipped because rounding could put the face behind it.
        for (uint32_t j = 0; j < count && !polygon.empty(); ++j)
            if (j != i)
                ClipPolygon(&polygon, {MathVec3Scale(planes[j].n, -1.0f), -planes[j].d});
        // Only this face is dropped when the vertices would exceed the limit; a later, smaller one
        // may still fit. The check also makes the 16-bit casts below exact.
        if (polygon.size() < 3 || vertices.size() + polygon.size() > kMaxVertices)
            continue;
        const uint16_t first = uint16_t(vertices.size());
        for (const Coord3f& p : polygon)
            vertices.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {0.0f, 0.0f}});
        // Fans out from the first corner: five corners give triangles 0 1 2, 0 2 3 and 0 3 4,
        // offset by first.
        for (uint16_t k = 2; k < polygon.size(); ++k)
            indices.insert(indices.end(), {first, uint16_t(first + k - 1), uint16_t(first + k)});
    }
    return GrGeosetCreate(uint32_t(vertices.size()), GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0,
                          vertices.data(), uint32_t(indices.size()), indices.data(), 0);
}

void ReadHulls(const CModel* model, ModelOverlayCache* cache) {
    cache->hullsRead = true;
    HFile file = ModelLoadCollision(model->m_skel->m_name.c_str(), nullptr);
    if (!file)
        return;
    TArray<uint8_t> flags, planes;
    TArray<uint32_t> counts;
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    HandleClose(file);
    // Runs on across bodies, since the planes of all bodies lie one after another. With counts 6
    // and 4 the second body starts at plane 6, byte 96.
    size_t at = 0;
    for (uint32_t b = 0; b < flags.Count(); ++b) {
        std::vector<Plane> body;
        for (uint32_t i = 0; i < counts[b]; ++i) {
            // The index advances for refused planes too; otherwise every later plane would be read
            // from the wrong record.
            const uint8_t* r = planes.Ptr() + 16 * at++;
            const Plane plane = {{F32(r, 0), F32(r, 4), F32(r, 8)}, F32(r, 12)};
            // Only a unit normal at a distance in range bounds a body: others are left out.
            if (std::fabs(MathVec3Dot(plane.n, plane.n) - 1.0f) < 0.01f && InRange(plane.d) &&
                body.size() < kMaxHullPlanes)
                body.push_back(plane);
        }
        cache->hulls.push_back(HullGeoset(body.data(), uint32_t(body.size())));
        cache->hullColours.push_back(HullColour(flags[b]));
    }
}

// A position-only geoset of quads (four corners each, two triangles by the pattern); null
// when there is none.
HGrGeoset QuadGeoset(const std::vector<Coord3f>& corners, const uint16_t pattern[6]) {
    if (corners.empty())
        return nullptr;
    std::vector<uint16_t> indices;
    for (size_t q = 0; q < corners.size(); q += 4)
        for (int k = 0; k < 6; ++k)
            indices.push_back(uint16_t(q + pattern[k]));
    return GrGeosetCreate(uint32_t(corners.size()), GR_FVF_POSITION, corners.data(), uint32_t(indices.size()),
                          indices.data(), 0);
}

// One pass over the path points builds both the walls and the ribbons.
void ReadPaths(const CModel* model, ModelOverlayCache* cache) {
    // Set before the load, so a file that cannot be opened is not tried again for each model.
    cache->pathsRead = true;
    HFile file = ModelLoadCollision(model->m_skel->m_name.c_str(), nullptr);
    if (!file)
        return;
    TArray<uint8_t> records;
    ModelReadCollisionInfo(file, nullptr, nullptr, &records, nullptr);
    HandleClose(file);
    // A record is 16 bytes: flags in byte 1, the kind in byte 2 and three floats from byte 4.
    // Leftover bytes that do not fill a record are ignored.
    const uint32_t n = records.Count() / 16;
    std::vector<Coord3f> walls[2], ribbons[3];
    auto point = [&](uint32_t i) {
        const uint8_t* r = records.Ptr() + 16 * i;
        return Coord3f{F32(r, 4), F32(r, 8), F32(r, 12)};
    };
    FileDisplayName display;
    FileDisplayNameInit(&display, model->m_skel->m_name.c_str());
    // Each round handles one single point or one segment from point i to point i + 1, and the body
    // itself advances i.
    for (uint32_t i = 0; i < n;) {
        const uint8_t* r = records.Ptr() + 16 * i;
        const Coord3f p = point(i);
        // Tests the next point as well, so no segment is built towards a bad position. The break
        // ends the reading, but the quads gathered so far are still turned into geosets below.
        if (!InRange(p) || (i + 1 < n && !InRange(point(i + 1)))) {
            LogMsg(LOG_TYPE_ERROR, u"Model: path data of '%s' holds a point out of range near point %u", display.text, i);
            break;
        }
        if (r[1] & MODEL_FLAG_COLLISION_SINGLE) {
            ribbons[2].insert(ribbons[2].end(), {{p.x - 20, p.y - 20, p.z}, {p.x + 20, p.y - 20, p.z},
                                                 {p.x + 20, p.y + 20, p.z}, {p.x - 20, p.y + 20, p.z}});
            ++i;
            continue;
        }
        if (i + 1 == n || (r[1] & MODEL_FLAG_COLLISION_END)) {
            // The file breaks its paths here: keep what was built.
            LogMsg(LOG_TYPE_ERROR, u"Model: path data of '%s' ends inside a path at point %u", display.text, i);
            break;
        }
        // The test above has ruled out the last point, so the next record is there to read.
        const uint8_t* rq = r + 16;
        const Coord3f q = point(i + 1);
        const uint32_t kind = r[2] ? 1 : 0;
        // Kind 0 gives a wall from z - 100 to z + 100, the other kinds one from z - 25 to z.
        const float below = kind ? 25.0f : 100.0f, above = kind ? 0.0f : 100.0f;
        walls[kind].insert(walls[kind].end(), {{p.x, p.y, p.z - below}, {p.x, p.y, p.z + above},
                                               {q.x, q.y, q.z + above}, {q.x, q.y, q.z - below}});
        const float ex = q.x - p.x, ey = q.y - p.y, lengthSq = ex * ex + ey * ey;
        // Points with the same x and y have no horizontal direction. Zero then collapses the
        // ribbon to no width instead of taking the reciprocal root of zero.
        const float inverse = lengthSq > 0.0f ? MathFastRecipSqrt(lengthSq) : 0.0f;
        const float half = kind ? 5.0f : 10.0f;
        // Half the ribbon's width, at right angles to the segment in the xy plane. A segment of
        // (3, 4) with half = 10 has inverse 0.2 and gives about (-8, 6, 0).
        const Coord3f s = {-ey * inverse * half, ex * inverse * half, 0.0f};
        ribbons[kind].insert(ribbons[kind].end(),
                             {MathVec3Sub(p, s), MathVec3Add(p, s), MathVec3Sub(q, s), MathVec3Add(q, s)});
        // When the next point ends its path, both points are used up; a step of one would join
        // that end to the start of the following path. For A, B, C with the end mark on C, the
        // segments are A-B and B-C, and reading goes on after C.
        i += (rq[1] & MODEL_FLAG_COLLISION_END) ? 2 : 1;
    }
    // Wall corners go around the quad, so both triangles share the diagonal 0-2. Ribbon corners go
    // side to side, first at p and then at q, so their shared edge is 1-2.
    static constexpr uint16_t kWall[6] = {0, 1, 2, 0, 2, 3}, kRibbon[6] = {0, 1, 2, 1, 2, 3};
    for (int k = 0; k < 2; ++k) {
        cache->walls[k] = QuadGeoset(walls[k], kWall);
        cache->ribbons[k] = QuadGeoset(ribbons[k], kRibbon);
    }
    // The squares list their corners around the outline, as the walls do, and so take the wall
    // pattern.
    cache->ribbons[2] = QuadGeoset(ribbons[2], kWall);
}

// ---- Per-part views ----

// Offset of a component inside a vertex: the components below it come first.
uint32_t Offset(uint32_t fvf, uint32_t bit) {
    // bit must be a single flag. Subtracting one gives a mask of all lower flags, for instance 0x8
    // gives 0x7, and the size of a vertex with just those components is the offset.
    return GrFvfGetVertexSize(fvf & (bit - 1));
}

// Copies of the part's group tables in vectors of their own: transform counts per group, and the
// list of transforms.
struct PartGroups {
    std::vector<uint32_t> groups, transforms;
    explicit PartGroups(const MdlGeoset& s) : groups(s.groupCount), transforms(s.transformCount) {
        std::memcpy(groups.data(), s.groupTransforms, 4 * groups.size());
        std::memcpy(transforms.data(), s.transforms, 4 * transforms.size());
    }
};

// Each vertex and a copy moved along its normal, then along its tangent and bitangent when
// the part has them; each pair drawn as a degenerate triangle.
HGrGeoset NormalsGeoset(const MdlGeoset& s) {
    // The copies keep the part's own vertex format and groups, so the lines can be posed by the
    // same transforms as the part. The position must be at offset 0, which holds because PartsView
    // passes only parts that have one.
    const uint32_t fvf = s.grFvf, stride = GrFvfGetVertexSize(fvf);
    std::vector<uint32_t> vectors = {GR_FVF_NORMAL};
    for (uint32_t bit : {uint32_t(GR_FVF_TANGENT), uint32_t(GR_FVF_BITANGENT)})
        if (fvf & bit)
            vectors.push_back(bit);
    // A part of 1000 vertices with all three vectors needs 6000. With three vectors the limit is
    // reached above 10922 vertices.
    const size_t count = 2 * size_t{s.vertexCount} * vectors.size();
    if (!count || count > kMaxVertices)
        return nullptr;
    std::vector<uint8_t> out(count * stride);
    uint8_t* at = out.data();
    for (uint32_t bit : vectors) {
        for (uint32_t v = 0; v < s.vertexCount; ++v) {
            const uint8_t* source = s.vertices + size_t{stride} * v;
            std::memcpy(at, source, stride);
            std::memcpy(at + stride, source, stride);
            // Stays in use for a part without normals, because the normal is in the list whether
            // or not the format has it.
            Coord3f direction = {0.0f, 0.0f, -1.0f};
            if (fvf & bit)
                direction = {F32(source, Offset(fvf, bit)), F32(source, Offset(fvf, bit) + 4),
                             F32(source, Offset(fvf, bit) + 8)};
            const Coord3f p = {F32(source, 0), F32(source, 4), F32(source, 8)};
            const Coord3f moved = MathVec3Add(p, MathVec3Scale(direction, 4.0f));
            // Overwrites only the position of the second vertex; the group and the other
            // components stay equal to the first.
            std::memcpy(at + stride, &moved, 12);
            at += 2 * stride;
        }
    }
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i < count; i += 2)
        indices.insert(indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 1)});
    const PartGroups g(s);
    return GrGeosetCreateGrouped(uint32_t(count), fvf, out.data(), uint32_t(indices.size()), indices.data(),
                                 s.groupCount, g.groups.data(), s.transformCount, g.transforms.data(), 0);
}

// The part's triangles coloured by how many transforms move each vertex: one white, two
// red, three green, four blue.
HGrGeoset WeightsGeoset(const MdlGeoset& s) {
    if (!s.vertexCount)
        return nullptr;
    const uint32_t stride = GrFvfGetVertexSize(s.grFvf);
    const PartGroups g(s);
    struct Vertex {
        float p[3];
        uint32_t group;
        uint32_t colour;
    };
    static_assert(sizeof(Vertex) == 20);
    std::vector<Vertex> out(s.vertexCount);
    for (uint32_t v = 0; v < s.vertexCount; ++v) {
        const uint8_t* source = s.vertices + size_t{stride} * v;
        Vertex& o = out[v];
        std::memcpy(o.p, source, 12);
        o.group = 0;
        // The group number directly follows the 12 position bytes. Parts without one leave every
        // vertex in group 0.
        if (s.grFvf & GR_FVF_GROUP)
            std::memcpy(&o.group, source + 12, 4);
        // Only the low byte selects the group; a number past the table counts as one transform.
        // The vertex itself keeps the full value.
        const uint32_t group = o.group & 0xFF;
        const uint32_t t = group < g.groups.size() ? g.groups[group] : 1;
        // Shifts one full byte down through the colour: t = 2 gives 0x00FF0000, t = 3 gives
        // 0x0000FF00, t = 4 gives 0x000000FF. For t = 1 only the alpha byte is set, which the next
        // line turns to white. The mask keeps the shift below 32, so t = 5 starts again at white.
        const uint32_t colour = 0xFF000000u >> ((8 * (t - 1)) & 31);
        o.colour = colour == 0xFF000000u ? 0xFFFFFFFFu : 0xFF000000u | colour;
    }
    std::vector<uint16_t> indices(s.indexCount);
    std::memcpy(indices.data(), s.indices, 2 * indices.size());
    return GrGeosetCreateGrouped(s.vertexCount, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE, out.data(),
                                 s.indexCount, indices.data(), s.groupCount, g.groups.data(), s.transformCount,
                                 g.transforms.data(), 0);
}

// Made on first request and owned by the geometry, so all models of the file find the same views.
ModelOverlayCache* Cache(CMdlGeometry* g) {
    if (!g->m_overlayCache)
        g->m_overlayCache = new ModelOverlayCache;
    return g->m_overlayCache;
}

// Kinds 5 and 6: each part's view (or the part itself), then the model's clouds.
HGrModel PartsView(CModel* model, uint32_t view) {
    // view is 0 for normals and 1 for weights, and also indexes the cache.
    CMdlGeometry* g = model->m_geom;
    ModelOverlayCache* cache = Cache(g);
    if (!cache->partsRead[view]) {
        cache->partsRead[view] = true;
        for (const MdlGeoset& s : g->m_geosets)
            cache->parts[view].push_back(!(s.grFvf & GR_FVF_POSITION) ? nullptr
                                         : view == 0                 ? NormalsGeoset(s)
                                                                     : WeightsGeoset(s));
    }
    // Parts without a view fall back to the renderer's geosets and the model's own materials, so
    // both must exist before anything is combined.
    if (!model->m_materials || g->m_grGeosets.size() < g->m_geosets.size())
        return nullptr;
    const std::vector<HGrMaterial>& mtls = model->m_materials->mtls;
    const HGrMaterial viewMtl = ModelSharedMaterial(view == 0 ? MODEL_MTL_WHITE_A : MODEL_MTL_FALLBACK);
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    for (size_t i = 0; i < g->m_geosets.size(); ++i) {
        const HGrGeoset line = i < cache->parts[view].size() ? cache->parts[view][i] : nullptr;
        geosets.push_back(line ? line : g->m_grGeosets[i]);
        materials.push_back(line ? viewMtl : mtls[g->m_geosets[i].material]);
    }
    // Bounded by the file's count and by the emitters this model really has. The material index is
    // at byte 8 of the cloud record.
    for (uint32_t c = 0; c < g->m_cloudCount && c < model->m_clouds.size(); ++c) {
        geosets.push_back(model->m_clouds[c].cloud);
        materials.push_back(mtls[MdlLoad32(g->m_clouds + MDL_CLOUD_BYTES * c + 8)]);
    }
    if (geosets.empty())
        return nullptr;
    model->m_flags |= kOverlayFlag;
    return GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr, nullptr);
}

// Kinds 1 to 4.
HGrModel CollisionView(CModel* model, uint32_t kind) {
    // Kind 1 shows the bodies, 2 the position meshes and walls, 3 both sets, and 4 the path
    // ribbons. Each data source is read only when a kind that needs it is first asked for.
    CMdlGeometry* g = model->m_geom;
    ModelOverlayCache* cache = Cache(g);
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    std::vector<uint32_t> colours;
    // Keeps the three lists the same length, as GrModelCreate takes them in parallel, and leaves
    // out views that came to nothing.
    auto add = [&](HGrGeoset geoset, ModelSharedMtl material, uint32_t colour) {
        if (!geoset)
            return;
        geosets.push_back(geoset);
        materials.push_back(ModelSharedMaterial(material));
        colours.push_back(colour);
    };
    if (kind == 2 || kind == 3 || kind == 4) {
        if (!cache->pathsRead)
            ReadPaths(model, cache);
    }
    if (kind == 1 || kind == 3) {
        if (!cache->hullsRead)
            ReadHulls(model, cache);
    }
    if (kind == 2 || kind == 3) {
        for (const MdlPosMesh& mesh : g->m_posMeshes)
            add(mesh.geoset, MODEL_MTL_TRANSLUCENT_BLUE, 0xFFFFFFFFu);
        add(cache->walls[0], MODEL_MTL_TRANSLUCENT_RED, 0xFFFFFFFFu);
        add(cache->walls[1], MODEL_MTL_TRANSLUCENT_GREEN, 0xFFFFFFFFu);
    }
    if (kind == 1 || kind == 3)
        for (size_t b = 0; b < cache->hulls.size(); ++b)
            add(cache->hulls[b], MODEL_MTL_COMPLEXITY, cache->hullColours[b]);
    if (kind == 4) {
        add(cache->ribbons[0], MODEL_MTL_RED, 0xFFFFFFFFu);
        add(cache->ribbons[1], MODEL_MTL_GREEN, 0xFFFFFFFFu);
        add(cache->ribbons[2], MODEL_MTL_WHITE, 0xFFFFFFFFu);
    }
    if (geosets.empty())
        return nullptr;
    return GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr, colours.data());
}

// Leaves m_overlayKind alone, since ModelOverlayEffectRebuild reads it afterwards. The pointer
// must be null again for the assertion in the build.
void Clear(CModel* model) {
    HandleCloseSafe(model->m_grEffectModel);
    model->m_grEffectModel = nullptr;
    model->m_flags &= ~kOverlayFlag;
}

}  // namespace

void ModelOverlayEffectBuild(CModel* model, uint32_t kind) {
    ASSERTMSG(!model->m_grEffectModel, "!m_grEffectModel");
    const CMdlSkeleton* s = model->m_skel;
    // The views below fetch shared materials by number, so these are set up first.
    ModelMaterialsInitShared();
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4: model->m_grEffectModel = CollisionView(model, kind); break;
    case 5:
    // Kinds 5 and 6 become views 0 and 1, just as 7 and 8 pick cylinders 0 and 1 below.
    case 6: model->m_grEffectModel = PartsView(model, kind - 5); break;
    case 7:
    case 8:
        model->m_grEffectModel = Cylinder(s->m_cylinders[kind - 7]);
        ASSERTMSG(model->m_grEffectModel, "m_grEffectModel");
        break;
    case 9:
        // Asks only whether the file has lights: one column of radius 100 around the origin stands
        // for them all.
        if (model->m_geom->m_lightCount) {
            HGrMaterial material = GrMaterialCreateSolidEx(0xA8FFFF00u, 0x100, 0);
            const float centre[2] = {0, 0}, heights[2] = {-5000, 5000};
            model->m_grEffectModel = GrBuildModelCylinder(centre, 100, heights, 30, material);
            HandleClose(material);
        }
        break;
    case 10: model->m_grEffectModel = SoundPositions(s); break;
    default: break;  // other kinds draw nothing
    }
    if (!model->m_grEffectModel)
        return;
    // Reached only when something was built, so a kind with nothing to show leaves the pose flag
    // as it was.
    model->m_flags |= MODEL_FLAG_POSE_DIRTY;
    GrModelSetOwnerTag(model->m_grEffectModel, ExtractArchiveFileId(s->m_name.c_str(), nullptr) | 0xD0000000u);
}

// Kind 0 turns the overlay off: the old one is cleared and the build creates nothing. Setting the
// current kind again builds it afresh.
void ModelOverlayEffectSet(CModel* model, uint32_t kind) {
    if (model->m_overlayKind)
        Clear(model);
    model->m_overlayKind = kind;
    ModelOverlayEffectBuild(model, kind);
}

void ModelOverlayEffectRebuild(CModel* model) {
    if (!model->m_overlayKind)
        return;
    Clear(model);
    ModelOverlayEffectBuild(model, model->m_overlayKind);
}

void ModelSetOverlayEffect(HModel handle, uint32_t kind) {
    ModelOverlayEffectSet(ModelFromHandle(handle), kind);
}

void ModelOverlayFreeCache(CMdlGeometry* geometry) {
    ModelOverlayCache* cache = geometry->m_overlayCache;
    if (!cache)
        return;
    // Detached from the geometry first; a later request then gets a new cache with its read flags
    // false and reads the data again.
    geometry->m_overlayCache = nullptr;
    // The braces copy the lists, but the copies hold the same handles, so each is closed once.
    // Null entries are normal here.
    for (const auto& list : {cache->parts[0], cache->parts[1], cache->hulls})
        for (HGrGeoset geoset : list)
            HandleCloseSafe(geoset);
    for (HGrGeoset geoset : cache->walls)
        HandleCloseSafe(geoset);
    for (HGrGeoset geoset : cache->ribbons)
        HandleCloseSafe(geoset);
    delete cache;
}
