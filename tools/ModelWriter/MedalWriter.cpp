/*
 * Builds the medal as three geosets, a disc and two ribbon bands, sharing one material and one
 * skeleton node. The shapes are laid out facing along y, and each vertex passes through the same
 * turn about z, normals included, so lighting and winding stay consistent. The caller's sequence
 * ids become equal stretches of one timeline, and the model writer then packs geometry and
 * skeleton into the stored file.
 */
#include "MedalWriter.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t SIDES = 24;
constexpr float HALF_THICKNESS = 3.0f;
constexpr float RIBBON_LENGTH = 48.0f, BAND_HALF_WIDTH = 8.0f;
constexpr float TURN = 0.45f;  // radians about z

using Vec3 = std::array<float, 3>;

// Turned about the vertical (z) axis.
Vec3 Turn(const Vec3& v) {
    const float c = std::cos(TURN), s = std::sin(TURN);
    return {c * v[0] - s * v[1], s * v[0] + c * v[1], v[2]};
}

struct Mesh {
    ModelWriterGeoset g;
    // Returns the new vertex's index for use in Tri. The first texture coordinate set must exist
    // already, which is why Disc resizes texCoords before adding anything.
    uint16_t Add(const Vec3& p, const Vec3& n) {
        g.positions.push_back(Turn(p));
        g.normals.push_back(Turn(n));
        g.texCoords[0].push_back({0.0f, 0.0f});
        return uint16_t(g.positions.size() - 1);
    }
    // Each triangle's (b - a) x (c - a) points where its outside is, as the writer's box has it.
    void Tri(uint16_t a, uint16_t b, uint16_t c) { g.indices.insert(g.indices.end(), {a, b, c}); }
};

ModelWriterGeoset Disc() {
    Mesh m;
    m.g.texCoords.resize(1);
    const float step = 2.0f * 3.14159265f / SIDES;
    // Each face takes 25 vertices, a centre and 24 on the edge. The rim adds 48 of its own at the
    // same places, because its normals point outwards instead of along y.
    for (float face : {1.0f, -1.0f}) {  // +y toward the celebration's camera, then the back
        const uint16_t centre = m.Add({0.0f, face * HALF_THICKNESS, 0.0f}, {0.0f, face, 0.0f});
        for (uint32_t i = 0; i < SIDES; ++i) {
            const float a = step * float(i);
            m.Add({MEDAL_RADIUS * std::cos(a), face * HALF_THICKNESS, MEDAL_RADIUS * std::sin(a)}, {0.0f, face, 0.0f});
        }
        for (uint32_t i = 0; i < SIDES; ++i) {
            const uint16_t p = uint16_t(centre + 1 + i), q = uint16_t(centre + 1 + (i + 1) % SIDES);
            // Seen from one fixed side the two faces wind in opposite directions, so the back
            // swaps p and q to keep its outside at -y.
            if (face > 0)
                m.Tri(centre, q, p);
            else
                m.Tri(centre, p, q);
        }
    }
    const uint16_t rim = uint16_t(m.g.positions.size());
    for (uint32_t i = 0; i < SIDES; ++i) {
        const float a = step * float(i), c = std::cos(a), s = std::sin(a);
        m.Add({MEDAL_RADIUS * c, HALF_THICKNESS, MEDAL_RADIUS * s}, {c, 0.0f, s});
        m.Add({MEDAL_RADIUS * c, -HALF_THICKNESS, MEDAL_RADIUS * s}, {c, 0.0f, s});
    }
    for (uint32_t i = 0; i < SIDES; ++i) {
        // Rim vertices alternate front and back, so p is even and q odd from rim. The modulo joins
        // the last side to the first pair.
        const uint16_t p0 = uint16_t(rim + 2 * i), q0 = uint16_t(p0 + 1);
        const uint16_t p1 = uint16_t(rim + 2 * ((i + 1) % SIDES)), q1 = uint16_t(p1 + 1);
        m.Tri(p0, p1, q0);
        m.Tri(p1, q1, q0);
    }
    m.g.groupSizes = {uint16_t(m.g.positions.size())};
    m.g.groupTransforms = {1};
    m.g.transforms = {0};
    return m.g;
}

// A band of the ribbon: a flat box from the disc's top edge upwards, dx to the side.
ModelWriterGeoset Band(float dx) {
    // The band runs from z -30 to -80. The disc's top is at -32, so the lower end sinks 2 into it
    // and leaves no gap.
    ModelWriterGeoset band = ModelWriterBox(1.0f, -MEDAL_RADIUS + 2.0f, -MEDAL_RADIUS - RIBBON_LENGTH, 0);
    for (size_t v = 0; v < band.positions.size(); ++v) {
        Vec3& p = band.positions[v];
        p = Turn({p[0] * BAND_HALF_WIDTH + dx, p[1] * 1.5f - 1.0f, p[2]});
        band.normals[v] = Turn(band.normals[v]);
    }
    return band;
}

}  // namespace

MdlBytes ModelWriterMedal(const std::vector<uint32_t>& sequences) {
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {ModelWriterLayer{}}}};
    geometry.geosets = {Disc(), Band(-BAND_HALF_WIDTH - 1.0f), Band(BAND_HALF_WIDTH + 1.0f)};
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    // Height is 2 x 32 + 48 = 112, the span from the disc's bottom at z 32 to the ribbon's end at
    // -80.
    const float radius = MEDAL_RADIUS, height = 2.0f * MEDAL_RADIUS + RIBBON_LENGTH;
    std::memcpy(&skeleton.cylinders[0][4], &radius, 4);
    std::memcpy(&skeleton.cylinders[0][8], &height, 4);
    int32_t start = 0;
    for (uint32_t id : sequences) {
        skeleton.sequences.push_back({id, start, start + MEDAL_SEQUENCE_LENGTH});
        start += MEDAL_SEQUENCE_LENGTH;
    }
    skeleton.nodeTracks.resize(1);
    return CModelWriter().Geometry(geometry).Skeleton(skeleton).Bytes(2);
}
