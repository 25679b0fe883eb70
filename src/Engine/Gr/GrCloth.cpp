/*
 * Moves cloth as a set of particles by Verlet integration and writes the result as world-space
 * vertices. Creation fills level 0, an optional call fills level 1, and constraints and colliders
 * are added on top. An update that falls due lets Step integrate the active level, pull its
 * particles together, push them out of the colliders and pin the locked ones. Drawing reads the
 * two newest states, both roots and the step timer, so it can run at another rate than stepping. A
 * level has to be built before its constraints arrive, because their indices are checked against
 * its particle count.
 */
#include "Engine/Gr/GrCloth.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t CLOTH_TAG = FourCC("grgm");
constexpr float STEP = 1.0f / 30.0f;
constexpr float STEP_SQ = STEP * STEP;  // 0.00111111125, the square of the float step
constexpr float EPSILON = 0.00000001f;
constexpr float TELEPORT_DIST_SQ = 1600.0f;  // 40 units

bool s_clothEnabled = true;

struct Constraint {
    uint32_t index[2];
    float restLength;
};

// 1 / (2 r), exact: a constraint at its rest length must correct nothing, which the table
// reciprocal (off by about 0.1%) would not give.
float HalfRecip(float restLength) {
    return 1.0f / (2 * restLength);
}

// Centre and axis are in the space of the model transform they name, so Collide brings them to
// world space on each pass. The axis may have any nonzero length, since it is normalised there.
struct Collider {
    uint32_t type;
    uint32_t transformIndex;
    Coord3f centre;
    Coord3f axis;
    float radius;
};

// Describes one vertex that level 0 has and level 1 lacks, as a weighted sum of three level 1
// particles. Record 0 belongs to the first vertex past the reduced level's count.
struct Reconstruction {
    float weight[3];
    uint16_t source[3];
};

// The particles of one level of detail.
struct ParticleSet {
    uint32_t GetPositionCount() const { return m_count; }

    // This and m_previous lie one step apart. No velocity is stored: the difference between the
    // two is the velocity, so moving only one of them also changes the speed.
    std::vector<Coord3f> m_current;
    std::vector<Coord3f> m_previous;
    uint32_t m_count = 0;
    std::vector<Constraint> m_constraints;
    // Locked vertices as supplied, before skinning. Step turns them into m_lockedTarget once and
    // copies those over the particles after each pass.
    std::vector<Coord3f> m_lockedRest;
    std::vector<Coord3f> m_lockedTarget;
};

Coord3f Lerp(const Coord3f& a, const Coord3f& b, float f) {
    return MathVec3Add(a, MathVec3Scale(MathVec3Sub(b, a), f));
}
Coord3f Point(const GrMatrix& m, const Coord3f& p) {
    Coord3f out;
    GrMatrixTransformPoint(&out.x, m, &p.x);
    return out;
}
Coord3f Vector(const GrMatrix& m, const Coord3f& v) {
    Coord3f out;
    GrMatrixTransformVector(&out.x, m, &v.x);
    return out;
}
Coord3f Translation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}

// About 1 / sqrt(x) from the bit pattern, refined once.
float RecipLength(float x) {
    // Halving the negated exponent gives the first guess, and the next line refines it. For x = 4
    // the guess is already 0.5; for x = 2 it is 0.75 and becomes about 0.706 (exact: 0.707). Zero
    // gives a large but finite number, so a zero normal scaled by it stays zero instead of turning
    // into NaN.
    float y = std::bit_cast<float>((0xBE800000u - std::bit_cast<uint32_t>(x)) >> 1);
    return (1.47f - 0.47f * x * y * y) * y;
}

class CGrCloth : public CIGrDynObject {
public:
    CGrCloth(uint32_t groupCount, const uint32_t* groupTransformCounts, uint32_t minIndices,
             const uint32_t* transformIndices)
        : CIGrDynObject(groupCount, groupTransformCounts, minIndices, transformIndices) {}

    uint32_t GetSourceTag() override { return m_sourceTag; }
    uint32_t GetVertexFvf() override { return m_fvf; }
    uint32_t GetVertexCount() override {
        // Zero while cloth is switched off, so nothing is drawn. Otherwise a double-sided cloth
        // reports twice its particles, which is the count OutputVertices asserts.
        if (!s_clothEnabled)
            return 0;
        return m_vertexCount[m_lodLevel] * (m_doubleSided ? 2 : 1);
    }
    uint32_t GetIndexCount() override {
        return s_clothEnabled ? static_cast<uint32_t>(m_ib[m_lodLevel].size()) : 0;
    }
    void OutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                        uint16_t* indexDest, const GrMatrix* transform, const GrMatrix* frustum,
                        uint32_t* outTransformed, uint32_t drawFlags) override;

    void BuildLevel(uint32_t level, uint32_t vertexCount, const Coord3f* positions, uint32_t indexCount,
                    const uint16_t* indices);
    void ScaleRestLengths(float factor);
    void Step(float dt, uint32_t iterations, CGrModel* model, uint32_t submodel, const Coord3f* wind,
              float inertia);
    void SatisfyConstraints(ParticleSet* set);
    void Collide(CGrModel* model, ParticleSet* set);
    void UpdateNormals(const ParticleSet& set);

    // Index 0 is the full mesh and 1 the reduced one. Level 1 holds the first vertices of level 0
    // in the same order, so a particle index means the same vertex in both.
    ParticleSet m_cps[2];
    uint32_t m_sourceTag = 0;
    bool m_doubleSided = false;
    // Particles start at their supplied positions and reach world space in the first Step, which
    // clears this flag.
    bool m_resetPending = true;
    uint32_t m_flags = 0;
    uint32_t m_fvf = 0;
    std::vector<uint16_t> m_ib[2];
    // The transform of vertex 0's group at the last step, with the one before it in
    // m_previousRoot. Output blends them by the same factor as the particles.
    GrMatrix m_currentRoot;
    GrMatrix m_previousRoot;
    // The root scale already multiplied into the rest lengths of both levels. A new scale is
    // applied as a ratio to this one, so the two must change together.
    float m_scale = 1;
    uint32_t m_lodLevel = 0;
    // Time left until the next step, from STEP down to 0. It also tells the output how far to
    // blend between the two states.
    float m_stepTimer = 0;
    std::vector<Coord3f> m_normals;
    std::vector<Coord3f> m_normalsPrev;
    uint32_t m_numLockedVerts = 0;
    uint32_t m_numLodLevels = 1;
    std::vector<Collider> m_colliders;
    uint32_t m_vertexSize = 0;
    std::vector<float> m_texCoords;
    uint32_t m_texSets = 0;
    std::vector<Reconstruction> m_reconstruction;
    uint32_t m_vertexCount[2] = {0, 0};
    // One entry per locked vertex, or per vertex with soft lock. Entry 0 also picks the root, so
    // Step asserts that there is at least one.
    std::vector<uint32_t> m_vertGroups;
    std::vector<Coord3f> m_restPositions;
    // Indexed from the first free vertex: the weight of vertex i is at i - m_numLockedVerts.
    std::vector<float> m_softLock;
};

CGrCloth* Cloth(HGrCloth cloth) {
    // The cloud code uses the same tag value, so the tag alone does not prove the type; the cast
    // does, and a handle of another type fails the assert.
    auto* ptr = dynamic_cast<CGrCloth*>(IGrIdObjectFromHandle(cloth, CLOTH_TAG, DDI_TYPE_DYNASET));
    ASSERT(ptr);
    return ptr;
}

// Reads m_doubleSided and m_numLockedVerts, so both must be set before the call. Current and
// previous positions start equal, which means no velocity.
void CGrCloth::BuildLevel(uint32_t level, uint32_t vertexCount, const Coord3f* positions, uint32_t indexCount,
                          const uint16_t* indices) {
    ParticleSet& set = m_cps[level];
    m_vertexCount[level] = vertexCount;
    set.m_count = vertexCount;
    set.m_current.assign(positions, positions + vertexCount);
    set.m_previous = set.m_current;
    std::vector<uint16_t>& ib = m_ib[level];
    ib.assign(indices, indices + indexCount);
    // With 4 vertices, triangle (0, 1, 2) gains the back triangle (6, 5, 4). Since the shifted
    // indices are stored in 16 bits, a double-sided level can have at most 32768 vertices.
    if (m_doubleSided) {
        // The back copy of the vertices follows the front one, its triangles wound the other way.
        for (uint32_t i = 0; i + 2 < indexCount; i += 3)
            for (uint32_t corner : {2u, 1u, 0u})
                ib.push_back(static_cast<uint16_t>(indices[i + corner] + vertexCount));
    }
    set.m_lockedRest.assign(positions, positions + m_numLockedVerts);
    set.m_lockedTarget.assign(m_numLockedVerts, Coord3f{});
}

void CGrCloth::ScaleRestLengths(float factor) {
    // Both levels are scaled, not just the active one, so that a later change of level finds
    // lengths that match m_scale.
    for (ParticleSet& set : m_cps)
        for (Constraint& c : set.m_constraints)
            c.restLength *= factor;
}

// Works through the constraints in order, each seeing the positions its predecessors left, so one
// pass only approaches a solution and the order affects the result. Locked particles are moved
// here as well; Step puts them back after the pass.
void CGrCloth::SatisfyConstraints(ParticleSet* set) {
    Coord3f* p = set->m_current.data();
    for (const Constraint& c : set->m_constraints) {
        Coord3f& a = p[c.index[0]];
        Coord3f& b = p[c.index[1]];
        // A Taylor form of the distance correction, free of square roots.
        Coord3f d = MathVec3Sub(b, a);
        float r = c.restLength;
        // The distance is estimated as s / (2r), which is close when the pair is near its rest
        // length, and k estimates its reciprocal. With r = 2 and a distance of 2.2, s = 8.84, k is
        // about 0.452 and corr about 0.0475, so each end moves about 0.105 and the pair ends near
        // 1.99.
        float s = r * r + MathVec3Dot(d, d);
        // The cap limits the correction for short constraints. With r = 0.5 at rest, s = 0.5 and
        // 2r / s would be 2; k becomes 1, and the correction is still zero because s / (2r) - r =
        // 0.
        float k = std::min(1.0f, 2 * r * MathFastRecip(s));
        // Divides by the rest length, which must therefore not be zero.
        float corr = 0.5f * k * (s * HalfRecip(r) - r);
        a = MathVec3Add(a, MathVec3Scale(d, corr));
        b = MathVec3Sub(b, MathVec3Scale(d, corr));
    }
}

// Runs after the constraints in each pass, so a particle pulled into a collider is pushed out
// again before the next one. The model's matrices are in world space, like the particles.
void CGrCloth::Collide(CGrModel* model, ParticleSet* set) {
    for (const Collider& collider : m_colliders) {
        const Collider* curr = &collider;
        const GrMatrix& t = *IGrModelGetWorldMatrix(model, curr->transformIndex);
        const Coord3f c = Point(t, curr->centre);
        Coord3f n = Vector(t, curr->axis);
        n = MathVec3Scale(n, MathFastRecipSqrt(MathVec3Dot(n, n)));
        // A radius has no direction, so under uneven scaling the largest scale is used and the
        // collider covers at least its scaled size.
        const float radius = curr->radius * GrMatrixGetMaxScale(t);
        const float radiusSq = radius * radius;
        const float nc = MathVec3Dot(n, c);
        // Locked particles are skipped because their targets overwrite them right after this call.
        for (uint32_t i = m_numLockedVerts; i < set->m_count; ++i) {
            Coord3f& p = set->m_current[i];
            switch (curr->type) {
            case GR_CLOTH_COLLIDER_HALF_CYLINDER: {
                Coord3f v = MathVec3Sub(p, c);
                float along = MathVec3Dot(v, n);
                // Only the side the axis points to is solid, with no limit on its length. The
                // break leaves the switch, and the loop goes on with the next particle.
                if (along < 0)
                    break;
                Coord3f w = MathVec3Sub(v, MathVec3Scale(n, along));
                float wSq = MathVec3Dot(w, w);
                // The distance is again estimated without a square root, as (r² + w²) / (2r). With
                // radius 2 and distance 1 the estimate is 1.25, so the particle moves out to 1.6,
                // and a second pass takes it to about 1.95. A particle exactly on the axis has no
                // direction to go and stays there.
                if (wSq < radiusSq)
                    p = MathVec3Add(MathVec3Add(c, MathVec3Scale(n, along)),
                                    MathVec3Scale(w, radius / ((radiusSq + wSq) / (2 * radius) + EPSILON)));
                break;
            }
            case GR_CLOTH_COLLIDER_PLANE: {
                float np = MathVec3Dot(n, p);
                // The axis points to the free side. A particle behind the plane moves along it by
                // exactly the missing distance and lands on the plane.
                if (np < nc)
                    p = MathVec3Add(p, MathVec3Scale(n, nc - np));
                break;
            }
            case GR_CLOTH_COLLIDER_SPHERE: {
                Coord3f v = MathVec3Sub(p, c);
                float vSq = MathVec3Dot(v, v);
                // The same estimate as for the half cylinder, measured from the centre, so deep
                // particles need several passes to reach the surface.
                if (vSq < radiusSq)
                    p = MathVec3Add(c, MathVec3Scale(v, radius / ((vSq + radiusSq) / (2 * radius) + EPSILON)));
                break;
            }
            // GrClothAddCollider stores its kind unchecked, so an unknown one is first noticed
            // here.
            default:
                FATAL_SWITCH(curr->type);
            }
        }
    }
}

void CGrCloth::UpdateNormals(const ParticleSet& set) {
    ASSERTMSG(m_normals.size() == m_normalsPrev.size(), "a.Count() == b.Count()");
    // The swap keeps the last step's normals for blending without copying them. What lands in
    // m_normals is two steps old and has to be cleared before summing.
    std::swap(m_normals, m_normalsPrev);
    std::fill(m_normals.begin(), m_normals.end(), Coord3f{});
    const std::vector<uint16_t>& ib = m_ib[m_lodLevel];
    // A double-sided index list holds the front triangles first. The back half refers to vertices
    // past the particle count and would run off the end of m_normals.
    size_t indices = m_doubleSided ? ib.size() / 2 : ib.size();
    for (size_t i = 0; i + 2 < indices; i += 3) {
        const Coord3f& p0 = set.m_current[ib[i]];
        // The cross product is left at its length of twice the triangle's area, so large triangles
        // weigh more in the shared vertex normals.
        Coord3f n = MathVec3Cross(MathVec3Sub(set.m_current[ib[i + 1]], p0), MathVec3Sub(set.m_current[ib[i + 2]], p0));
        for (uint32_t k = 0; k < 3; ++k)
            m_normals[ib[i + k]] = MathVec3Add(m_normals[ib[i + k]], n);
    }
    if (m_flags & GR_CLOTH_NORMALIZE)
        for (Coord3f& n : m_normals)
            n = MathVec3Scale(n, RecipLength(MathVec3Dot(n, n)));
}

void CGrCloth::Step(float dt, uint32_t iterations, CGrModel* model, uint32_t submodel, const Coord3f* wind,
                    float inertia) {
    // At most one step per call: time lost beyond it is dropped.
    m_stepTimer -= dt;
    // With dt = 0.016 and the timer at 0, this call steps and leaves about 0.0173; the next leaves
    // 0.0013 and returns here; the third steps again.
    if (m_stepTimer > 0)
        return;
    m_stepTimer += STEP;
    // With dt = 0.1 the timer would end near -0.067. At zero the output shows the newest state in
    // full, and the next update steps at once.
    if (m_stepTimer < 0)
        m_stepTimer = 0;

    // Inertia divides the lag further down. Larger values make the cloth lag less, and zero
    // becomes a tiny divisor that makes the lag extreme but finite.
    if (inertia == 0)
        inertia = EPSILON;
    m_sourceTag = IGrModelGetOwnerTag(model);
    uint32_t paletteCount;
    const GrMatrix* palette;
    IGrModelGetTransforms(model, submodel, &paletteCount, &palette);
    ASSERTMSG(!m_vertGroups.empty() && m_vertGroups[0] < paletteCount, "index < m_count");
    // Copied by value, as the root is used throughout the step and kept in the members for the
    // next one.
    const GrMatrix root = palette[m_vertGroups[0]];
    ParticleSet& set = m_cps[m_lodLevel];

    bool reset = false;
    if (m_resetPending) {
        // With both roots equal to the present one, the jump test below sees no movement on the
        // first step.
        m_currentRoot = m_previousRoot = root;
        m_scale = GrMatrixGetMaxScale(root);
        if (m_scale != 1)
            ScaleRestLengths(m_scale);
        // Takes the supplied positions into world space and sets both states equal, so the cloth
        // starts without velocity. Only the active level needs it, since GrClothSetLod overwrites
        // the other from this one.
        for (uint32_t i = 0; i < set.m_count; ++i)
            set.m_current[i] = set.m_previous[i] = Point(root, set.m_current[i]);
        m_resetPending = false;
        reset = true;
    }
    // A jump of over 40 units carries the cloth along instead of stretching it.
    Coord3f jump = MathVec3Sub(Translation(root), Translation(m_currentRoot));
    if (MathVec3Dot(jump, jump) > TELEPORT_DIST_SQ) {
        for (uint32_t i = 0; i < set.m_count; ++i) {
            set.m_current[i] = MathVec3Add(set.m_current[i], jump);
            set.m_previous[i] = MathVec3Add(set.m_previous[i], jump);
        }
        reset = true;
    }
    // After a reset the output must not blend from the old place, so the previous root becomes the
    // new one as well.
    m_previousRoot = reset ? root : m_currentRoot;
    m_currentRoot = root;
    float scale = GrMatrixGetMaxScale(root);
    // Going from scale 1 to 2 multiplies the lengths by 2, and back again by 0.5. The threshold
    // avoids touching the constraints over rounding noise.
    if (std::fabs(scale - m_scale) > EPSILON) {
        ScaleRestLengths(scale / m_scale);
        m_scale = scale;
    }

    Coord3f accel = wind ? *wind : Coord3f{};
    if (!reset) {
        // The cloth lags behind a moving root.
        Coord3f d = MathVec3Sub(Translation(m_currentRoot), Translation(m_previousRoot));
        float length = std::sqrt(MathVec3Dot(d, d));
        // The root's movement per step times 30 is its speed, and the sign turns the push against
        // it. A move of 2 units with inertia 4 gives an acceleration of -15, which shifts each
        // particle back by about 0.017 in this step.
        if (length > EPSILON)
            accel = MathVec3Add(accel, MathVec3Scale(d, -30.0f / inertia));
    }

    ASSERTMSG(m_vertGroups.size() >= m_numLockedVerts, "m_vertGroups.Count() >= m_numLockedVerts");
    // Verlet integration: new = 2 * current - previous + acceleration * step². A particle that
    // went from 1.0 to 1.5 with a move of 0.1 goes on to 2.1.
    const Coord3f move = MathVec3Scale(accel, STEP_SQ);
    for (uint32_t i = 0; i < set.m_count; ++i) {
        const Coord3f& cur = set.m_current[i];
        Coord3f& prev = set.m_previous[i];
        prev =
            MathVec3Add(MathVec3Sub(MathVec3Scale(cur, 2), prev), move);  // the new position, in the old previous slot
    }
    // The new positions were written into the previous array, so exchanging the two restores their
    // meaning without copying.
    std::swap(set.m_current, set.m_previous);

    // The palette does not change within a step, so the targets are computed once and reused by
    // all passes.
    for (uint32_t k = 0; k < m_numLockedVerts; ++k) {
        ASSERTMSG(m_vertGroups[k] < paletteCount, "index < m_count");
        set.m_lockedTarget[k] = Point(palette[m_vertGroups[k]], set.m_lockedRest[k]);
    }
    // The lock comes last in each pass because both calls before it may have disturbed what the
    // locked particles hold or pull on. The next pass then starts from exact anchor positions.
    for (uint32_t pass = 0; pass < iterations; ++pass) {
        SatisfyConstraints(&set);
        Collide(model, &set);
        std::copy(set.m_lockedTarget.begin(), set.m_lockedTarget.end(), set.m_current.begin());
    }
    // Drops the velocity after a placement or jump and gives the output two equal states, so
    // nothing is smeared between the old and new place.
    if (reset)
        set.m_previous = set.m_current;

    // The bound, in the root's space.
    if (set.m_count) {
        Coord3f lo = set.m_current[0], hi = set.m_current[0];
        for (uint32_t i = 1; i < set.m_count; ++i) {
            const Coord3f& p = set.m_current[i];
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        GrMatrix inverse = m_currentRoot;
        GrMatrixInvert(&inverse);
        Coord3f boxLo = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, boxHi = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
        // The bits of corner pick low or high per axis: 5 is binary 101, so high x, low y, high z.
        // Boxing the eight transformed corners encloses the particles in root space, if not
        // tightly, and needs only eight transforms.
        for (uint32_t corner = 0; corner < 8; ++corner) {
            Coord3f q = Point(inverse, {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z});
            boxLo = {std::min(boxLo.x, q.x), std::min(boxLo.y, q.y), std::min(boxLo.z, q.z)};
            boxHi = {std::max(boxHi.x, q.x), std::max(boxHi.y, q.y), std::max(boxHi.z, q.z)};
        }
        IGrDynObjectSetBox(this, boxLo, boxHi);
    }

    // Comes last, as the normals must follow the final positions of this step.
    UpdateNormals(set);
}

// Output scratch, shared by every cloth and used only inside one output call.
std::vector<Coord3f> s_outPositions;
std::vector<Coord3f> s_outNormals;

// Expects buffers sized by GetVertexCount and GetIndexCount for the same level and switch state; a
// mismatch fails the asserts instead of overrunning them.
void CGrCloth::OutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                              uint16_t* indexDest, const GrMatrix* transform, const GrMatrix*,
                              uint32_t* outTransformed, uint32_t) {
    const ParticleSet& set = m_cps[m_lodLevel];
    const uint32_t verts = set.m_count;
    ASSERT(vertexFvf == m_fvf);
    ASSERTMSG(indexCount == m_ib[m_lodLevel].size(), "indexCount == m_ib[m_lodLevel].Count()");
    ASSERTMSG(verts <= m_restPositions.size(), "verts <= m_restPositions.Count()");
    ASSERTMSG(verts == m_normals.size() && verts == m_normalsPrev.size(),
              "verts == m_normals.Count() && verts == m_normalsPrev.Count()");
    ASSERTMSG(m_vertGroups.size() >= m_numLockedVerts, "m_vertGroups.Count() >= m_numLockedVerts");
    // The writers fill exactly this many vertices.
    ASSERT(vertexCount == verts * (m_doubleSided ? 2 : 1));
    *outTransformed = 1;

    // Between the last two steps: undo the blended root, apply the submodel's world transform.
    const float f = 1 - m_stepTimer / STEP;
    // The factor is 0 right after a full-length wait begins and 1 when the next step is due; with
    // a third of a step left it is about 0.667. Blending the root by it matches how the positions
    // are blended below.
    GrMatrix blend;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            blend.m[r][c] = m_previousRoot.m[r][c] + (m_currentRoot.m[r][c] - m_previousRoot.m[r][c]) * f;
    // The elements were written directly, so the flags have to be derived again before the matrix
    // is inverted.
    blend.flags = GrMatrixCalcFlags(blend);
    GrMatrixInvert(&blend);
    GrMatrix correction;
    // The simulation only knows the model's pose at its steps. Swapping the blended root for the
    // present transform keeps the cloth attached to a model that has moved since.
    GrMatrixMultiply(&correction, transform[0], blend);

    s_outPositions.resize(verts);
    s_outNormals.resize(verts);
    const bool softLock = m_flags & GR_CLOTH_SOFT_LOCK;
    if (softLock) {
        ASSERTMSG(m_vertGroups.size() >= verts, "m_vertGroups.Count() >= verts");
        // The weights are sized for level 0. They also fit the reduced level, because its vertices
        // are the first ones of the full mesh.
        ASSERTMSG(m_softLock.size() == m_cps[0].GetPositionCount() - m_numLockedVerts,
                  "m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts");
    }
    for (uint32_t i = 0; i < verts; ++i) {
        if (i < m_numLockedVerts) {
            // Locked vertices come straight from the skinning, exact at any step.
            s_outPositions[i] = Point(transform[m_vertGroups[i]], m_restPositions[i]);
            continue;
        }
        Coord3f p = Point(correction, Lerp(set.m_previous[i], set.m_current[i], f));
        if (softLock) {
            Coord3f skinned = Point(transform[m_vertGroups[i]], m_restPositions[i]);
            // A weight of 0 keeps the simulated point and 1 gives the skinned one; a point at 10
            // with its skinning at 14 and a weight of 0.25 ends at 11. The simulation itself is
            // not changed by this.
            p = MathVec3Add(p, MathVec3Scale(MathVec3Sub(skinned, p), m_softLock[i - m_numLockedVerts]));
        }
        s_outPositions[i] = p;
    }
    for (uint32_t i = 0; i < verts; ++i) {
        // The reduced level uses the latest normals unblended, which saves an interpolation per
        // vertex.
        Coord3f n = m_lodLevel == 0 ? Lerp(m_normalsPrev[i], m_normals[i], f) : m_normals[i];
        s_outNormals[i] = Vector(correction, n);
    }

    const GrClothWriter* front = IGrClothFindWriter(m_texSets, 0);
    ASSERTMSG(front, "output");
    front->m_func(vertexDest, s_outPositions.data(), s_outNormals.data(), m_texCoords.data(), verts);
    if (m_doubleSided) {
        const GrClothWriter* back = IGrClothFindWriter(m_texSets, 1);
        ASSERTMSG(back, "output");
        // The back copy starts right behind the front one and reuses its positions. With one
        // coordinate set a vertex takes 32 bytes, so for 100 particles it begins at byte 3200,
        // matching the shifted indices from BuildLevel.
        back->m_func(static_cast<uint8_t*>(vertexDest) + size_t{verts} * m_vertexSize, s_outPositions.data(),
                     s_outNormals.data(), m_texCoords.data(), verts);
    }
    if (indexCount)
        std::memcpy(indexDest, m_ib[m_lodLevel].data(), size_t{indexCount} * 2);
}

}  // namespace

// The flags and the locked count are stored before BuildLevel, which depends on them. Vertices,
// indices and groups are copied, so the caller's arrays are free after the call.
HGrCloth GrClothCreate(uint32_t texSets, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t lockedCount, const uint32_t* vertexGroups,
                       uint32_t groupCount, const uint32_t* groupTransformCounts, uint32_t minTransformIndexCount,
                       const uint32_t* transformIndices, uint32_t flags) {
    ASSERT(PropIsInteractive());
    auto* cloth = new CGrCloth(groupCount, groupTransformCounts, minTransformIndexCount, transformIndices);
    cloth->m_flags = flags;
    cloth->m_doubleSided = flags & GR_CLOTH_DOUBLE_SIDED;
    cloth->m_texSets = texSets;
    cloth->m_fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(texSets);
    cloth->m_vertexSize = GrFvfGetVertexSize(cloth->m_fvf);
    cloth->m_numLockedVerts = lockedCount;
    uint32_t groups = (flags & GR_CLOTH_SOFT_LOCK) ? vertexCount : lockedCount;
    if (vertexGroups)
        cloth->m_vertGroups.assign(vertexGroups, vertexGroups + groups);
    else
        cloth->m_vertGroups.assign(groups, 0);

    // Source vertices: a position, then texSets (u, v) pairs.
    const size_t stride = 12 + 8 * size_t{texSets};
    const auto* source = static_cast<const uint8_t*>(vertices);
    cloth->m_restPositions.resize(vertexCount);
    cloth->m_texCoords.resize(size_t{vertexCount} * 2 * texSets);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        std::memcpy(&cloth->m_restPositions[i], source + i * stride, 12);
        std::memcpy(&cloth->m_texCoords[size_t{i} * 2 * texSets], source + i * stride + 12, 8 * size_t{texSets});
    }
    cloth->BuildLevel(0, vertexCount, cloth->m_restPositions.data(), indexCount, indices);
    // Zero normals until the first step, but already at the size OutputVertices and UpdateNormals
    // assert.
    cloth->m_normals.assign(vertexCount, Coord3f{});
    cloth->m_normalsPrev.assign(vertexCount, Coord3f{});
    return HandleCreate(cloth, "HGrCloth", CLOTH_TAG, nullptr, nullptr);
}

// The level must exist, since an unbuilt one has no particles and each index would fail. Lengths
// are stored as given: before the first update they are in the mesh's own units, and Step then
// scales them by the root.
void GrClothAddConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* restLengths) {
    CGrCloth* ptr = Cloth(cloth);
    ASSERT(level < 2);
    ParticleSet& set = ptr->m_cps[level];
    set.m_constraints.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        Constraint* curr = &set.m_constraints[i];
        *curr = {{pairs[2 * i], pairs[2 * i + 1]}, restLengths[i]};
        ASSERTMSG(curr->index[0] < set.m_count, "curr->index[0] < m_count");
        ASSERTMSG(curr->index[1] < set.m_count, "curr->index[1] < m_count");
    }
    // Brings constraints that share a first particle together and fixes the order the solver works
    // in: (3,1), (0,2), (0,1) becomes (0,1), (0,2), (3,1). Equal pairs keep the order they were
    // given in.
    std::stable_sort(set.m_constraints.begin(), set.m_constraints.end(), [](const Constraint& a, const Constraint& b) {
        return a.index[0] != b.index[0] ? a.index[0] < b.index[0] : a.index[1] < b.index[1];
    });
}

// Colliders apply to both levels and are appended, never replaced. Centre and axis are both read
// whatever the kind, so neither may be null.
void GrClothAddCollider(HGrCloth cloth, uint32_t kind, uint32_t transformIndex, const Coord3f* centre,
                        const Coord3f* axis, float radius) {
    Cloth(cloth)->m_colliders.push_back({kind, transformIndex, *centre, *axis, radius});
}

// Can be called once per cloth. The reduced mesh must keep the locked vertices, which come first,
// so it cannot be smaller than their count.
void GrClothAddLod(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                   const float* weights, const uint16_t* sources) {
    CGrCloth* ptr = Cloth(cloth);
    ASSERTMSG(vertexCount >= ptr->m_numLockedVerts, "vertexCount >= m_numLockedVerts");
    ASSERTMSG(vertexCount <= ptr->m_cps[0].GetPositionCount(), "vertexCount <= m_cps[0].GetPositionCount()");
    ASSERTMSG(ptr->m_numLodLevels == 1, "m_numLodLevels == 1");
    ptr->BuildLevel(1, vertexCount, ptr->m_restPositions.data(), indexCount, indices);
    // With 100 full and 60 reduced vertices there are 40 records, and vertex 60 uses record 0.
    uint32_t extra = ptr->m_cps[0].GetPositionCount() - vertexCount;
    ptr->m_reconstruction.resize(extra);
    for (uint32_t i = 0; i < extra; ++i) {
        Reconstruction& r = ptr->m_reconstruction[i];
        for (uint32_t k = 0; k < 3; ++k) {
            r.weight[k] = weights[3 * i + k];
            r.source[k] = sources[3 * i + k];
        }
    }
    ptr->m_numLodLevels = 2;
}

void GrClothSetLod(HGrCloth cloth, uint32_t level) {
    CGrCloth* ptr = Cloth(cloth);
    uint32_t newLod = std::min(level, ptr->m_numLodLevels - 1);
    if (newLod == ptr->m_lodLevel)
        return;
    // Makes the next update step at once, and until then the output shows the newest state of the
    // copied particles.
    ptr->m_stepTimer = 0;
    ParticleSet& from = ptr->m_cps[ptr->m_lodLevel];
    ParticleSet& to = ptr->m_cps[newLod];
    // UpdateNormals and OutputVertices both assert that the normals match the active level, so
    // they are resized here. The next step computes proper values.
    ptr->m_normals.resize(to.m_count);
    ptr->m_normalsPrev.resize(to.m_count);
    // Both states are copied, so the shared vertices keep their velocity across the change.
    uint32_t shared = std::min(from.m_count, to.m_count);
    std::copy_n(from.m_current.begin(), shared, to.m_current.begin());
    std::copy_n(from.m_previous.begin(), shared, to.m_previous.begin());
    if (newLod < ptr->m_lodLevel) {
        ASSERTMSG(newLod == 0 && ptr->m_lodLevel == 1, "newLod == 0 && m_lodLevel == 1");
        // Vertices the reduced level lacks are rebuilt from three of its own.
        for (uint32_t i = from.m_count; i < to.m_count; ++i) {
            const Reconstruction& r = ptr->m_reconstruction[i - from.m_count];
            // Run on the current and on the previous positions, so a rebuilt vertex also gets a
            // fitting velocity. Weights 0.5, 0.25 and 0.25 on sources at 0, 4 and 8 put it at 3.
            auto rebuild = [&r](const std::vector<Coord3f>& src) {
                Coord3f p = MathVec3Scale(src[r.source[0]], r.weight[0]);
                p = MathVec3Add(p, MathVec3Scale(src[r.source[1]], r.weight[1]));
                return MathVec3Add(p, MathVec3Scale(src[r.source[2]], r.weight[2]));
            };
            to.m_current[i] = rebuild(from.m_current);
            to.m_previous[i] = rebuild(from.m_previous);
        }
    }
    ptr->m_lodLevel = newLod;
}

// Does not extend m_vertGroups, which needs an entry for each vertex drawn once the flag is set;
// OutputVertices asserts this.
void GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights) {
    CGrCloth* ptr = Cloth(cloth);
    ASSERTMSG(count == ptr->m_cps[0].GetPositionCount() - ptr->m_numLockedVerts,
              "count == m_cps[0].GetPositionCount() - m_numLockedVerts");
    ptr->m_softLock.assign(weights, weights + count);
    ptr->m_flags |= GR_CLOTH_SOFT_LOCK;
}

void GrClothUpdate(HGrCloth cloth, float dt, uint32_t iterations, HGrModel model, uint32_t submodel,
                   const Coord3f* wind, float inertia) {
    CGrCloth* ptr = Cloth(cloth);
    CGrModel* modelPtr = IGrModelFromHandle(model);
    // The first update goes through even with dt = 0, so that the cloth is placed in the world
    // before it is drawn. The negated comparison also turns away a NaN dt afterwards.
    if (!s_clothEnabled || !(dt >= EPSILON || ptr->m_resetPending))
        return;
    ptr->Step(dt, iterations, modelPtr, submodel, wind, inertia);
}

// Particles are kept while cloth is off. If the model has moved over 40 units by the time it is on
// again, Step's jump test carries them along.
void GrClothEnable(uint32_t on) {
    s_clothEnabled = on != 0;
}
