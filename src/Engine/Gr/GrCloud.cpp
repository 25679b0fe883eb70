/*
 * Runs a particle cloud: emitters create particles along their path, and each is advanced under
 * acceleration, drag and planes until it outlives its lifetime or meets a killing plane. An update
 * first steps the old particles, then lets Spawn add new ones, which pass through the same Step
 * for the part of the frame they have lived. Both extend one box that becomes the bound. Output
 * turns the survivors into camera-facing triangles or quads, or flat quads, and looks up colour
 * and size in tables baked for the longest lifetime and indexed by age.
 */
#include "Engine/Gr/GrCloud.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t CLOUD_TAG = FourCC("grgm");
constexpr uint32_t DRAW_FLAG_HALF_COLOR = 0x2000;
// Any one of these bits asks for the particles to be sorted by depth.
constexpr uint32_t DRAW_FLAGS_SORT = 0x20000 | 0x40000 | 0x80000;
constexpr uint32_t RAMP_MAX = 256;
constexpr uint32_t RESERVE_PER_EMITTER_MAX = 128;
// Quads address their corners with 16-bit indices.
constexpr size_t QUAD_PARTICLES_MAX = 65536 / 4;
constexpr float FAR_AWAY = 1000000.0f;
constexpr float PI = 3.1415927f;

Coord3f Row(const GrMatrix& m, uint32_t row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}
// Lets callers skip the random draw, and the work around it, for a range that can only give zero.
bool IsZero(const GrEffectRange& range) {
    return range.min == 0 && range.span == 0;
}

// Model vertices as shape 2 spawns from them, in world space.
struct VertexPN {
    static constexpr uint32_t Fvf = GR_FVF_POSITION | GR_FVF_NORMAL;
    Coord3f position;
    Coord3f normal;
};

// The acceleration is kept per particle because it depends on the drawn mass and because planes
// can change it. The variant, 0 to 15, picks the rotation of a flat quad.
struct Particle {
    Coord3f position;
    Coord3f velocity;
    Coord3f acceleration;
    float inverseMass;
    float age;
    float lifetime;
    uint32_t variant;
};

// Points with dot(normal, p) + d above zero are on the free side. Step projects onto the normal
// without dividing by its length, so it should be a unit vector. The factor is the share of
// velocity lost on contact.
struct Plane {
    Coord3f normal;
    float d;
    uint32_t kind;
    float factor;
};

struct Emitter {
    uint32_t shape;
    // Time since the last birth. It carries over between updates, so the rate does not depend on
    // the frame length.
    float accumulator;
    float period;
    GrEffectRange extent;
    Coord3f velocity;
    GrEffectRange inherit, radial, jitter, mass;
    // Where the last spawning update left the emitter, and below it how fast it was moving. They
    // form the start of the next path.
    Coord3f previousPosition{};
    Coord3f previousVelocity{};
    CGrModel* model = nullptr;  // one reference
    std::vector<uint32_t> submodels;
    GrMatrix transform;
};

struct Flipbook {
    uint32_t columns = 0, rows = 0, start = 0, count = 0;
    float framesPerSecond = 0;
    std::vector<float> uv;  // 4 (u, v) pairs per cell
};

// The running box of the particles an update leaves.
struct Box {
    // The inverted infinite start means the first Extend sets both corners. A box that is never
    // extended stays infinite, which GrCloudUpdate relies on to notice an empty cloud.
    Coord3f min{HUGE_VALF, HUGE_VALF, HUGE_VALF};
    Coord3f max{-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    void Extend(const Coord3f& p) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
};

class CGrCloud : public CIGrDynObject {
public:
    explicit CGrCloud(uint32_t transformIndex) : CIGrDynObject(transformIndex) {}
    ~CGrCloud() override {
        ReleaseEmitterModels();
        if (m_rebirthCloud)
            RefObjectRelease(m_rebirthCloud);
    }

    uint32_t GetVertexFvf() override { return GrEffectVertex::Fvf; }
    uint32_t GetVertexCount() override { return (Quads() ? 4 : 3) * Count(); }
    uint32_t GetIndexCount() override { return Quads() ? 6 * Count() : 0; }
    void OutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                        uint16_t* indexDest, const GrMatrix* transform, const GrMatrix* frustum,
                        uint32_t* outTransformed, uint32_t drawFlags) override;

    bool Quads() const { return (m_flags & GR_CLOUD_QUAD_GEOMETRY) != 0; }
    uint32_t Count() const { return static_cast<uint32_t>(m_particleArray.size()); }
    // Taken as the upper end of a particle's life. Ramp tables, the reservation and the spawn
    // cutoff are all based on it.
    float MaxLifetime() const { return m_lifetime.min + m_lifetime.span; }
    // Clears each pointer after the release, so the destructor can call this again after
    // GrCloudStop without releasing twice.
    void ReleaseEmitterModels() {
        for (Emitter& e : m_emitters) {
            if (e.model)
                RefObjectRelease(e.model);
            e.model = nullptr;
        }
    }
    bool Step(Particle* p, float h, Box* box) const;
    void Spawn(Emitter* e, float dt, Box* box);
    Coord3f ShapeOffset(const Emitter& e, const std::vector<VertexPN>& vertices, Coord3f* position) const;

    // Until the first update, placing an emitter also moves the start of its path.
    bool m_updated = false;
    Coord3f m_force{};
    Coord3f m_acceleration{};
    float m_drag = 0;
    GrEffectRange m_lifetime{};
    CGrCloud* m_rebirthCloud = nullptr;  // one reference
    uint32_t m_flags = 0;
    Flipbook m_flipbook;
    bool m_hasFlipbook = false;
    std::vector<Emitter> m_emitters;
    std::vector<Particle> m_particleArray;
    std::vector<Plane> m_planes;
    // Must keep at least one entry, since output clamps its index to size - 1.
    std::vector<uint32_t> m_colorTable{0xFFFFFFFF};
    std::vector<float> m_scaleTable;
    // The constant size while m_scaleTable is empty; otherwise the largest scale key, kept for
    // growing the bound.
    float m_size = 0;
    // Table entries per second of age, shared by the colour and scale tables. At 0 each particle
    // uses entry 0.
    float m_rampRate = 0;
};

CGrCloud* Cloud(HGrCloud cloud) {
    // The cloth code has the same tag value, so the cast is what rejects a handle to another kind
    // of dynamic object.
    auto* ptr = dynamic_cast<CGrCloud*>(IGrIdObjectFromHandle(cloud, CLOUD_TAG, DDI_TYPE_DYNASET));
    ASSERT(ptr);
    return ptr;
}

// Advances one particle by h; false when it dies (its age passes its lifetime or a
// plane kills it). A survivor extends the box.
bool CGrCloud::Step(Particle* p, float h, Box* box) const {
    p->age += h;
    if (p->age > p->lifetime)
        return false;
    const Coord3f oldPosition = p->position;
    // The change of velocity over h, with drag taken from the velocity at the start. Adding half
    // of it to the position gives the mean speed: velocity 2, acceleration -10 and h = 0.1 without
    // drag move the particle 0.15 and leave velocity 1.
    const Coord3f a = MathVec3Scale(MathVec3Sub(p->acceleration, MathVec3Scale(p->velocity, m_drag)), h);
    Coord3f oldVelocity = p->velocity;
    p->position = MathVec3Add(p->position, MathVec3Scale(MathVec3Add(p->velocity, MathVec3Scale(a, 0.5f)), h));
    p->velocity = MathVec3Add(p->velocity, a);
    for (const Plane& plane : m_planes) {
        const float dOld = MathVec3Dot(plane.normal, oldPosition) + plane.d;
        const float dNew = MathVec3Dot(plane.normal, p->position) + plane.d;
        // Only a crossing from the free side counts. A particle that is already behind a plane
        // passes on undisturbed.
        if (!(dOld > 0 && dNew <= 0))
            continue;
        // Returns before the box is extended, so a killed particle does not enlarge the bound.
        if (plane.kind == GR_CLOUD_PLANE_KILL)
            return false;
        // The share of the move made before contact. Distances of 3 before and -1 after give 0.75;
        // position and velocity are then taken back to that moment.
        const float alpha = dOld / (dOld - dNew);
        p->position = MathVec3Add(oldPosition, MathVec3Scale(MathVec3Sub(p->position, oldPosition), alpha));
        p->velocity = MathVec3Add(oldVelocity, MathVec3Scale(MathVec3Sub(p->velocity, oldVelocity), alpha));
        const Coord3f& n = plane.normal;
        // On the plane this sum is the contact velocity along the normal. If it points away from
        // the plane, the normal parts of velocity and acceleration are removed and the particle
        // slides along the surface.
        if (MathVec3Dot(n, MathVec3Add(p->position, p->velocity)) + plane.d > 0) {
            p->velocity = MathVec3Sub(p->velocity, MathVec3Scale(n, MathVec3Dot(p->velocity, n)));
            oldVelocity = MathVec3Sub(oldVelocity, MathVec3Scale(n, MathVec3Dot(oldVelocity, n)));
            p->acceleration = MathVec3Sub(p->acceleration, MathVec3Scale(n, MathVec3Dot(p->acceleration, n)));
        }
        switch (plane.kind) {
        case GR_CLOUD_PLANE_BOUNCE:
            // Mirrors the velocity at the plane: (1, -2) against the normal (0, 1) becomes (1, 2).
            // The start velocity gets the same treatment because a later plane in the list
            // interpolates from it.
            p->velocity = MathVec3Sub(p->velocity, MathVec3Scale(n, 2 * MathVec3Dot(p->velocity, n)));
            oldVelocity = MathVec3Sub(oldVelocity, MathVec3Scale(n, 2 * MathVec3Dot(oldVelocity, n)));
            break;
        case GR_CLOUD_PLANE_STOP:
            p->velocity = oldVelocity = p->acceleration = {0, 0, 0};
            // Goes on to the next plane, skipping the damping and the rest of the move, so the
            // particle stays at the contact point. With no acceleration left, it remains there in
            // later steps too.
            continue;
        case GR_CLOUD_PLANE_DAMP: break;
        default: ASSERTMSG(false, "No valid case for switch variable 'obstacle->type'"); break;
        }
        // A factor of 0.25 keeps 75 percent of the velocity.
        const float keep = 1 - plane.factor;
        p->velocity = MathVec3Scale(p->velocity, keep);
        oldVelocity = MathVec3Scale(oldVelocity, keep);
        // Spends what is left of the step with the new velocity. With h = 0.1 and contact at 0.75,
        // that is 0.025 s.
        p->position = MathVec3Add(p->position, MathVec3Scale(p->velocity, h * (1 - alpha)));
    }
    box->Extend(p->position);
    return true;
}

// The offset of a new particle from its emitter's path (also its radial direction);
// a model-shaped emitter also moves the particle onto one of its vertices.
Coord3f CGrCloud::ShapeOffset(const Emitter& e, const std::vector<VertexPN>& vertices, Coord3f* position) const {
    if (e.shape == GR_CLOUD_SHAPE_MODEL) {
        // Without usable vertices the particle stays on the emitter's path, and only the extent
        // scatters it.
        if (vertices.empty())
            return IsZero(e.extent) ? Coord3f{0, 0, 0} : GrEffectRandomVector(e.extent);
        const VertexPN& v = vertices[static_cast<uint32_t>(RandRuntime()) % vertices.size()];
        *position = v.position;
        // The vertex replaces the path position, and the offset is drawn around its normal so that
        // particles start outward from the surface.
        return IsZero(e.extent) ? Coord3f{0, 0, 0} : GrEffectHemisphereVector(e.extent, v.normal);
    }
    // A zero extent gives a zero offset, and so no radial velocity either, because that is a
    // multiple of the offset.
    if (IsZero(e.extent)) {
        ASSERTMSG(e.shape <= GR_CLOUD_SHAPE_SPHERE, "No valid case for switch variable 'emitter->shape'");
        return {0, 0, 0};
    }
    const Coord3f row0 = Row(e.transform, 0), row1 = Row(e.transform, 1);
    switch (e.shape) {
    case GR_CLOUD_SHAPE_RING: {
        // Scales a draw of 0 to 32767 to a full turn, so 16384 is about half a turn. The circle
        // lies in the plane of the transform's first two rows.
        const float theta = static_cast<float>(RandRuntime()) / 32767.0f * 2 * PI;
        const float r = GrEffectRangeDraw(e.extent);
        return MathVec3Scale(MathVec3Add(MathVec3Scale(row0, std::cos(theta)), MathVec3Scale(row1, std::sin(theta))),
                             r);
    }
    case GR_CLOUD_SHAPE_LINE: return MathVec3Scale(row0, GrEffectRangeDraw(e.extent));
    case GR_CLOUD_SHAPE_RECTANGLE: {
        // Both draws run from -1 to 1. The extent is read as two half sizes here: min 1 and span 2
        // give 3 units to each side along the first row and 1 along the second.
        const float u = 2 * (static_cast<float>(RandRuntime()) / 32767.0f - 0.5f);
        const float w = 2 * (static_cast<float>(RandRuntime()) / 32767.0f - 0.5f);
        return MathVec3Add(MathVec3Scale(row0, (e.extent.min + e.extent.span) * u),
                           MathVec3Scale(row1, e.extent.min * w));
    }
    case GR_CLOUD_SHAPE_SPHERE: return GrEffectRandomVector(e.extent);
    default: ASSERTMSG(false, "No valid case for switch variable 'emitter->shape'"); return {0, 0, 0};
    }
}

void CGrCloud::Spawn(Emitter* e, float dt, Box* box) {
    // No birth is due, so the time is only saved up. This keeps the path and model work below for
    // updates that need it.
    if (e->accumulator + dt < e->period) {
        e->accumulator += dt;
        return;
    }
    const Coord3f current = {e->transform.m[0][3], e->transform.m[1][3], e->transform.m[2][3]};
    // Divides by dt, which GrCloudUpdate guarantees is not zero.
    const Coord3f currentVelocity = MathVec3Scale(MathVec3Sub(current, e->previousPosition), 1 / dt);
    // A cubic Hermite path from the last placement to this one.
    const Coord3f p0 = e->previousPosition, m0 = MathVec3Scale(e->previousVelocity, dt),
                  m1 = MathVec3Scale(currentVelocity, dt);
    // Coefficients of p0 + m0 t + c2 t² + c3 t³, which starts at p0 with slope m0 and reaches the
    // current place at t = 1 with slope m1. For a steady move from 0 to 1 with both slopes 1, c2
    // and c3 are zero and the path is straight.
    const Coord3f c2 = MathVec3Sub(MathVec3Sub(MathVec3Scale(MathVec3Sub(current, p0), 3), MathVec3Scale(m0, 2)), m1);
    const Coord3f c3 = MathVec3Add(MathVec3Add(MathVec3Scale(MathVec3Sub(p0, current), 2), m0), m1);

    // Built once per call and shared by the particles born in it, since converting a submodel's
    // vertices for each birth would be costly.
    std::vector<VertexPN> vertices;
    if (e->shape == GR_CLOUD_SHAPE_MODEL && e->model && !e->submodels.empty()) {
        const uint32_t submodel = e->submodels[static_cast<uint32_t>(RandRuntime()) % e->submodels.size()];
        // Other kinds of geometry fail the cast and leave the list empty, and ShapeOffset then
        // falls back to the path.
        if (auto* geoset = dynamic_cast<CGrGeoset*>(IGrModelGetSubmodelGeometry(e->model, submodel))) {
            const CGrGeosetData* data = geoset->m_data;
            uint32_t count = 0;
            const GrMatrix* matrices = nullptr;
            IGrModelGetTransforms(e->model, submodel, &count, &matrices);
            vertices.resize(data->m_vertexCount);
            if (!vertices.empty())
                ConvertFvf(vertices.data(), 0, VertexPN::Fvf, data->m_vertices.Ptr(), data->m_vertexFvf,
                           data->m_vertexCount, matrices, true);
        }
    }

    e->accumulator += dt;
    // After a long pause whole periods are removed, which keeps the rhythm of births. With 10.2 s
    // saved, a longest life of 2 and a period of 0.5, 16 periods go and 2.2 s remain.
    const float maxLifetime = MaxLifetime();
    // Particles that would already be dead are never made.
    if (e->accumulator > maxLifetime)
        e->accumulator -= e->period * MathRound((e->accumulator - maxLifetime) / e->period);
    while (e->accumulator >= e->period) {
        // What remains is how long ago this particle was born. With 0.25 s saved and a period of
        // 0.1, two are born, 0.15 and 0.05 s before the end of the update.
        e->accumulator -= e->period;
        // At the limit the loop still uses up the saved time, so no burst follows when room
        // appears again.
        if (Quads() && m_particleArray.size() >= QUAD_PARTICLES_MAX)
            continue;
        const float sinceBirth = e->accumulator;
        // The place on the path at birth, from 0 to 1. Born 0.025 s before the end of a 0.1 s
        // update, a particle starts at 0.75. This spreads births along the path instead of
        // bunching them at its end.
        const float t = (dt - sinceBirth) / dt;
        Coord3f position = MathVec3Add(MathVec3Add(p0, MathVec3Scale(m0, t)),
                                       MathVec3Add(MathVec3Scale(c2, t * t), MathVec3Scale(c3, t * t * t)));
        // The derivative of the path, divided by dt to turn it into units per second.
        const Coord3f pathVelocity =
            MathVec3Scale(MathVec3Add(m0, MathVec3Add(MathVec3Scale(c2, 2 * t), MathVec3Scale(c3, 3 * t * t))), 1 / dt);
        const Coord3f offset = ShapeOffset(*e, vertices, &position);
        position = MathVec3Add(position, offset);

        Particle p{};
        p.position = position;
        p.velocity = e->velocity;
        if (!IsZero(e->inherit))
            p.velocity = MathVec3Add(p.velocity, MathVec3Scale(pathVelocity, GrEffectRangeDraw(e->inherit)));
        // The offset is not normalised, so particles that start farther out also fly faster.
        if (!IsZero(e->radial))
            p.velocity = MathVec3Add(p.velocity, MathVec3Scale(offset, GrEffectRangeDraw(e->radial)));
        if (!IsZero(e->jitter))
            p.velocity = MathVec3Add(p.velocity, GrEffectRandomVector(e->jitter));
        p.inverseMass = 1 / GrEffectRangeDraw(e->mass);
        p.age = 0;
        p.lifetime = GrEffectRangeDraw(m_lifetime);
        // The force is divided by the mass, the plain acceleration is not. With mass 2, a force of
        // 6 adds 3.
        p.acceleration = MathVec3Add(m_acceleration, MathVec3Scale(m_force, p.inverseMass));
        p.variant = static_cast<uint32_t>(RandRuntime()) & 15;
        // Brings the particle up to the end of the update. One that dies on the way, by age or by
        // a plane, is never added.
        if (Step(&p, sinceBirth, box))
            m_particleArray.push_back(p);
    }
    // The next path starts with this place and velocity, so consecutive paths join smoothly.
    e->previousPosition = current;
    e->previousVelocity = currentVelocity;
}

void CGrCloud::OutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                              uint16_t* indexDest, const GrMatrix* transform, const GrMatrix* frustum,
                              uint32_t* outTransformed, uint32_t drawFlags) {
    ASSERTMSG(vertexFvf == GrEffectVertex::Fvf, "vertexFvf == CloudVertex::Fvf");
    ASSERTMSG(vertexCount == GetVertexCount(),
              "vertexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 * m_particleArray.Count() : 3 * "
              "m_particleArray.Count())");
    ASSERTMSG(indexCount == GetIndexCount(),
              "indexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0)");
    *outTransformed = 1;
    const GrMatrix& m = *transform;

    // Sorts the stored particles themselves. That is harmless to the simulation, as nothing refers
    // to a particle by its index between calls.
    if ((drawFlags & DRAW_FLAGS_SORT) && m_particleArray.size() > 1) {
        // The camera's forward axis in the cloud's space; farthest particles first.
        const Coord3f forward = Row(*frustum, 2);
        // Multiplies by the transposed matrix, which moves the direction into the cloud's space
        // once instead of transforming each particle for the comparison.
        const Coord3f dir = {m.m[0][0] * forward.x + m.m[1][0] * forward.y + m.m[2][0] * forward.z,
                             m.m[0][1] * forward.x + m.m[1][1] * forward.y + m.m[2][1] * forward.z,
                             m.m[0][2] * forward.x + m.m[1][2] * forward.y + m.m[2][2] * forward.z};
        std::sort(m_particleArray.begin(), m_particleArray.end(), [&dir](const Particle& a, const Particle& b) {
            return MathVec3Dot(a.position, dir) > MathVec3Dot(b.position, dir);
        });
    }

    // Camera-space offsets turn into world space through the view's inverse.
    GrMatrix toWorld = *frustum;
    // The corners lie in the camera's own plane, with z = 0, so after the inverse they face the
    // viewer.
    GrMatrixInvert(&toWorld);
    auto cameraToWorld = [&toWorld](float x, float y) {
        const float in[3] = {x, y, 0};
        float out[3];
        GrMatrixTransformVector(out, toWorld, in);
        return Coord3f{out[0], out[1], out[2]};
    };
    // The length of the first row serves as the scale of the whole transform.
    const float s = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
    // An empty flipbook would mean a modulo by zero further down, so it counts as none.
    const bool flipbook = m_hasFlipbook && m_flipbook.count;

    auto* pv = static_cast<GrEffectVertex*>(vertexDest);
    uint16_t* pi = indexDest;
    // Each kind sets the corners it uses before the first vertex (flat quads per particle);
    // zeroed because gcc's -O2 analysis cannot follow the kind across the loop.
    Coord3f corners[4] = {};
    if (Quads() && !(m_flags & GR_CLOUD_FLAT_QUADS)) {
        const float h = 0.5f * s;
        corners[0] = cameraToWorld(-h, h);
        corners[1] = cameraToWorld(h, h);
        corners[2] = cameraToWorld(h, -h);
        corners[3] = cameraToWorld(-h, -h);
    } else if (!Quads()) {
        // One triangle that just contains the unit square. At y = 0.5 it is exactly 1 wide, and
        // the coordinates used below map that square to 0..1, so the whole texture fits with three
        // vertices instead of four.
        corners[0] = cameraToWorld(0, 1.5f * s);
        corners[1] = cameraToWorld(s, -0.5f * s);
        corners[2] = cameraToWorld(-s, -0.5f * s);
    }
    const auto last = static_cast<uint32_t>(m_colorTable.size() - 1);
    for (uint32_t p = 0; p < Count(); ++p) {
        const Particle& particle = m_particleArray[p];
        // Rounds to the nearest table entry: age 0.26 at a rate of 10 gives entry 3. Ages past the
        // table use the last one.
        const uint32_t i = std::min(MathRoundToUnsigned(particle.age * m_rampRate), last);
        uint32_t color = m_colorTable[i];
        if (drawFlags & DRAW_FLAG_HALF_COLOR)
            color = GrEffectHalveColor(color);
        float w[3];
        const float local[3] = {particle.position.x, particle.position.y, particle.position.z};
        GrMatrixTransformPoint(w, m, local);
        const Coord3f world = {w[0], w[1], w[2]};
        const float size =
            m_scaleTable.empty() ? m_size : m_scaleTable[std::min<size_t>(i, m_scaleTable.size() - 1)];
        if (!Quads()) {
            static const float uv[3][2] = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};
            for (uint32_t k = 0; k < 3; ++k) {
                const Coord3f v = MathVec3Add(world, MathVec3Scale(corners[k], size));
                *pv++ = {v.x, v.y, v.z, color, uv[k][0], uv[k][1]};
            }
            // Triangles use no index list, which matches GetIndexCount returning 0.
            continue;
        }
        if (m_flags & GR_CLOUD_FLAT_QUADS) {
            for (uint32_t k = 0; k < 4; ++k) {
                // One unit is 22.5 degrees and the corners are four units, or 90 degrees, apart.
                // Variant 1 puts corner 1 at unit 5, or -112.5 degrees. With z = 0 these quads lie
                // flat in the world's xy plane rather than facing the camera.
                const float angle = -22.5f * PI / 180.0f * static_cast<float>((particle.variant + 4 * k) % 16);
                corners[k] = {0.5f * s * std::cos(angle), 0.5f * s * std::sin(angle), 0};
            }
        }
        static const float square[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        const float* uv = square;
        if (flipbook) {
            const uint32_t frame = MathRoundToUnsigned(particle.age * m_flipbook.framesPerSecond);
            uv = &m_flipbook.uv[8 * ((frame + m_flipbook.start) % m_flipbook.count)];
        }
        for (uint32_t k = 0; k < 4; ++k) {
            const Coord3f v = MathVec3Add(world, MathVec3Scale(corners[k], size));
            *pv++ = {v.x, v.y, v.z, color, uv[2 * k], uv[2 * k + 1]};
        }
        // Two triangles share the edge between corners 1 and 3. At the particle limit the last
        // quad starts at 65532, so its highest index, 65535, still fits in 16 bits.
        const uint32_t base = 4 * p;
        for (uint32_t index : {base, base + 1, base + 3, base + 3, base + 1, base + 2})
            *pi++ = static_cast<uint16_t>(index);
    }
}

}  // namespace

HGrCloud GrCloudCreate(uint32_t transformIndex, float size, const Coord3f* force, const Coord3f* acceleration,
                       float drag, const float lifetime[2], float rebirthProbability, HGrCloud rebirthCloud,
                       uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CGrCloud* rebirth = rebirthCloud ? Cloud(rebirthCloud) : nullptr;
    ASSERTMSG(rebirth || !rebirthProbability, "rebirthCloudPtr || !rebirthProbability");
    const GrEffectRange life = GrEffectRangeFrom(lifetime);
    // A positive minimum keeps MaxLifetime above zero for the ramp calculations.
    ASSERTMSG(life.min > 0, "particleLifetime.min > 0");
    auto* cloud = new CGrCloud(transformIndex);
    cloud->m_size = size;
    cloud->m_force = *force;
    cloud->m_acceleration = *acceleration;
    cloud->m_drag = drag;
    cloud->m_lifetime = life;
    // Flat quads imply quads, so Quads() and the counts need to test only one bit.
    cloud->m_flags = (flags & GR_CLOUD_FLAT_QUADS) ? flags | GR_CLOUD_QUAD_GEOMETRY : flags;
    if (rebirth) {
        // The cloud holds its own reference, which the destructor gives back.
        RefObjectAddRef(rebirth);
        cloud->m_rebirthCloud = rebirth;
    }
    return HandleCreate(cloud, "HGrCloud", CLOUD_TAG, nullptr, nullptr);
}

uint32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float period, const float extent[2],
                           const Coord3f* velocity, const float inherit[2], const float radial[2],
                           const float jitter[2], const float mass[2]) {
    CGrCloud* ptr = Cloud(cloud);
    // Spawn subtracts the period in a loop, and with zero that loop would never end.
    ASSERTMSG(period > 0, "period > 0");
    Emitter e;
    e.shape = shape;
    e.period = period;
    e.accumulator = period;  // the first update spawns
    e.extent = GrEffectRangeFrom(extent);
    e.velocity = *velocity;
    e.inherit = GrEffectRangeFrom(inherit);
    e.radial = GrEffectRangeFrom(radial);
    e.jitter = GrEffectRangeFrom(jitter);
    e.mass = GrEffectRangeFrom(mass);
    // Spawn divides by the drawn mass.
    ASSERTMSG(e.mass.min > 0, "particleMass.min > 0");
    ptr->m_emitters.push_back(std::move(e));
    // Room for the particles each emitter may have alive at once: a lifetime of 2 and a period of
    // 0.25 give 9, and short periods stop at 128. It only saves reallocations; the array can grow
    // past it.
    size_t reserve = ptr->m_particleArray.size();
    for (const Emitter& each : ptr->m_emitters)
        reserve += std::min<uint32_t>(MathFloorToUnsigned(ptr->MaxLifetime() / each.period) + 1,
                                      RESERVE_PER_EMITTER_MAX);
    ptr->m_particleArray.reserve(reserve);
    return static_cast<uint32_t>(ptr->m_emitters.size() - 1);
}

// Takes the world transform that is current at the call. An index out of range is ignored, which
// covers calls made after GrCloudStop has cleared the emitters.
void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter) {
    CGrCloud* ptr = Cloud(cloud);
    if (emitter >= ptr->m_emitters.size())
        return;
    Emitter& e = ptr->m_emitters[emitter];
    e.transform = *GrTransGetMatrix(GR_TRANSFORM_WORLD);
    // Gives the first update a path of no length, so the emitter does not appear to sweep in from
    // the origin. Later calls leave the old place alone, and the difference becomes the path.
    if (!ptr->m_updated)
        e.previousPosition = {e.transform.m[0][3], e.transform.m[1][3], e.transform.m[2][3]};
}

void GrCloudSetEmitterModel(HGrCloud cloud, uint32_t emitter, HGrModel model, uint32_t submodelCount,
                            const uint32_t* submodels) {
    CGrCloud* ptr = Cloud(cloud);
    CGrModel* modelPtr = model ? IGrModelFromHandle(model) : nullptr;
    ASSERTMSG(!model || modelPtr, "!model || modelPtr");
    ASSERTMSG(emitter != static_cast<uint32_t>(-1), "emitter != (unsigned)-1");
    // Clearing the model needs no list.
    ASSERTMSG(!modelPtr || (submodelCount && submodels), "submodelCount && submodel");
    if (emitter >= ptr->m_emitters.size())
        return;
    Emitter& e = ptr->m_emitters[emitter];
    // Adds the new reference before dropping the old one, so setting the same model again cannot
    // destroy it in between.
    if (modelPtr)
        RefObjectAddRef(modelPtr);
    if (e.model)
        RefObjectRelease(e.model);
    e.model = modelPtr;
    // A null list gives an empty range, which clears the submodels.
    e.submodels.assign(submodels, submodels ? submodels + submodelCount : submodels);
}

void GrCloudSetColorRamp(HGrCloud cloud, uint32_t keyCount, const float* keyTimes, const uint32_t* keyColors) {
    CGrCloud* ptr = Cloud(cloud);
    ASSERTMSG(keyCount, "rampKeyCount");
    ASSERTMSG(keyTimes, "rampTime");
    ASSERTMSG(keyColors, "rampColor");
    // A single colour needs no ramp, but setting the rate to 0 would also freeze an existing scale
    // table. In that case the colour is baked to full length instead.
    if (keyCount < 2 && ptr->m_scaleTable.empty()) {
        ptr->m_colorTable.assign(1, keyColors[0]);
        ptr->m_rampRate = 0;
        return;
    }
    const float maxLifetime = ptr->MaxLifetime();
    const uint32_t entries = GrEffectRampEntries(maxLifetime, RAMP_MAX);
    ptr->m_rampRate = GrEffectRampRate(entries, maxLifetime);
    GrEffectBakeColors(&ptr->m_colorTable, entries, ptr->m_rampRate, keyCount, keyTimes, keyColors);
}

void GrCloudSetScaleRamp(HGrCloud cloud, uint32_t keyCount, const float* keyTimes, const float* keyScales) {
    CGrCloud* ptr = Cloud(cloud);
    ASSERTMSG(keyCount, "rampKeyCount");
    ASSERTMSG(keyTimes, "rampTime");
    ASSERTMSG(keyScales, "rampScale");
    // The rate is left alone here, because the colour table may still use it.
    if (keyCount < 2) {
        ptr->m_scaleTable.clear();
        ptr->m_scaleTable.shrink_to_fit();
        ptr->m_size = keyScales[0];
        return;
    }
    const float maxLifetime = ptr->MaxLifetime();
    const uint32_t entries = GrEffectRampEntries(maxLifetime, RAMP_MAX);
    ptr->m_rampRate = GrEffectRampRate(entries, maxLifetime);
    GrEffectBakeScales(&ptr->m_scaleTable, entries, ptr->m_rampRate, keyCount, keyTimes, keyScales);
    // Both tables are read with the same index, so a colour table of another size is replaced by
    // one of equal length filled with its first colour. A colour ramp of a different size
    // therefore has to be set after this call.
    if (ptr->m_colorTable.size() != entries)
        ptr->m_colorTable.assign(entries, ptr->m_colorTable[0]);
    ptr->m_size = std::max(0.0f, *std::max_element(keyScales, keyScales + keyCount));
}

void GrCloudSetFlipbook(HGrCloud cloud, uint32_t columns, uint32_t rows, uint32_t start, uint32_t count,
                        float framesPerSecond) {
    CGrCloud* ptr = Cloud(cloud);
    Flipbook& book = ptr->m_flipbook;
    book = Flipbook{columns, rows, start, count, framesPerSecond, {}};
    // Model data may describe an empty sheet: its quads keep the whole texture.
    if (!columns || !rows)
        book.count = 0;
    book.uv.reserve(8 * static_cast<size_t>(book.count));
    for (uint32_t c = start; c < start + book.count; ++c) {
        const float du = 1.0f / static_cast<float>(columns), dv = 1.0f / static_cast<float>(rows);
        // Cells count along the rows: with 4 columns and 2 rows, cell 5 is column 1 of row 1 and
        // starts at (0.25, 0.5).
        const float u0 = static_cast<float>(c % columns) * du, v0 = static_cast<float>(c / columns) * dv;
        // The corner order must match the one in which OutputVertices writes its corners.
        for (float f : {u0, v0, u0 + du, v0, u0 + du, v0 + dv, u0, v0 + dv})
            book.uv.push_back(f);
    }
    ptr->m_hasFlipbook = true;
    // The triangle form uses fixed coordinates that reach outside 0..1, so a flipbook needs quads.
    ptr->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
}

// Replaces the whole list, so a count of 0 removes the planes. Each one reads four floats, the
// normal and then d.
void GrCloudSetPlanes(HGrCloud cloud, uint32_t count, const float* planes, const uint32_t* kinds,
                      const float* factors) {
    CGrCloud* ptr = Cloud(cloud);
    ptr->m_planes.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = planes + 4 * i;
        ptr->m_planes.push_back({{p[0], p[1], p[2]}, p[3], kinds[i], factors[i]});
    }
}

bool GrCloudUpdate(HGrCloud cloud, float dt, uint32_t emitterCount, const uint32_t* emitterEnabled) {
    CGrCloud* ptr = Cloud(cloud);
    ptr->m_updated = true;
    // Nothing moves without time, and Spawn would divide by it.
    if (dt == 0)
        return !ptr->m_particleArray.empty();
    Box box;
    std::vector<Particle>& particles = ptr->m_particleArray;
    // Gives the box a finite start, so that it stays usable if each of these particles dies in
    // this update.
    if (!particles.empty())
        box.min = box.max = particles[0].position;
    // From the last down: a dead particle's slot takes the last one, already advanced.
    for (size_t i = particles.size(); i-- > 0;) {
        if (!ptr->Step(&particles[i], dt, &box)) {
            particles[i] = particles.back();
            particles.pop_back();
        }
    }
    // Runs after the old particles have moved, because new ones already advance inside Spawn and
    // must not get the full dt as well. Disabled emitters save up no time.
    const auto count = std::min<uint32_t>(emitterCount, static_cast<uint32_t>(ptr->m_emitters.size()));
    for (uint32_t e = count; e-- > 0;)
        if (emitterEnabled[e])
            ptr->Spawn(&ptr->m_emitters[e], dt, &box);
    // Also true when there was nothing to enclose, since the box is then still infinite. The bound
    // is reset rather than set to such values.
    const bool far = std::max({std::fabs(box.min.x), std::fabs(box.min.y), std::fabs(box.min.z),
                               std::fabs(box.max.x), std::fabs(box.max.y), std::fabs(box.max.z)}) >= FAR_AWAY;
    if (far) {
        GrBoundReset(&ptr->m_bound);
    } else {
        // The farthest corner of the triangle form is 1.5 sizes from its particle, so size 2 grows
        // the box by 3 on each side.
        const float grow = 1.5f * ptr->m_size;
        IGrDynObjectSetBox(ptr, MathVec3Sub(box.min, {grow, grow, grow}), MathVec3Add(box.max, {grow, grow, grow}));
    }
    return !particles.empty();
}

// Ends all births but leaves the living particles to run out. The result is the longest remaining
// life, or 0 for an empty cloud, so the caller knows how long to keep updating.
float GrCloudStop(HGrCloud cloud) {
    CGrCloud* ptr = Cloud(cloud);
    ptr->ReleaseEmitterModels();
    ptr->m_emitters.clear();
    float longest = 0;
    for (const Particle& p : ptr->m_particleArray)
        longest = std::max(longest, p.lifetime - p.age);
    return longest;
}
