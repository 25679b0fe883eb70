/*
 * Simulates short-lived bolts and turns them into textured ribbons that face the camera. Sources
 * and targets are registered first; GrLightningUpdate then ages the live bolts, redraws their
 * zigzags when the flicker timer runs out and lets the enabled sources fire new ones.
 * OutputVertices reads the same bolt list without changing it. Zigzag offsets are kept relative to
 * the bolt's length and laid around its two ends at draw time, so moving an end needs no new
 * zigzag. The vertex and index counts must come from the same bolt list that is then written, or
 * the size checks fail.
 */
#include "Engine/Gr/GrLightning.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrMatrix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t LIGHTNING_TAG = FourCC("grgm");
constexpr uint32_t LIGHTNING_FLAG_PHASE = 0x1;
constexpr uint32_t DRAW_FLAG_HALF_COLOR = 0x2000;
constexpr uint32_t COLOR_RAMP_MAX = 16;

// GrLightningCreate fills this by position, so a reordered or inserted field must be matched
// there. numSegments keeps its value for the object's life, which is why a recycled point array
// fits any later bolt.
struct Params {
    float lifetimeMin;
    float lifetimeMax;
    uint32_t flags;
    float flickerRate;
    uint32_t numSegments;
    float scrollRate;
    float textureLength;
    float halfWidth;
    float displacement;
};

// A place with a shape around it, in which a new point is drawn for each bolt.
// GrLightningAddTarget fills the fields by position.
struct Endpoint {
    Coord3f position;
    uint32_t shape;
    GrEffectRange extent;
};

struct Source : Endpoint {
    // Seconds gathered toward the next shot; what exceeds a period is carried over, not dropped.
    float timer;
    float period;
    // Bit i admits target i, counted in the order the targets were added.
    uint32_t targetMask;
};

// Start and end are drawn once at firing and afterwards move only with their source or target. The
// indices, not pointers, tie a bolt to both, so the source and target arrays may grow while it
// lives.
struct Bolt {
    Coord3f start;
    Coord3f end;
    float age;
    float lifetime;
    std::vector<Coord2f> points;  // numSegments + 2 offsets in units of the bolt length
    // Texture offset in 0..1, redrawn with the zigzag and applied only under LIGHTNING_FLAG_PHASE.
    float phase;
    uint32_t sourceIndex;
    uint32_t targetIndex;
};

// Only sources and targets that exist; 32 or more keep every mask bit.
uint32_t LimitMask(uint32_t mask, size_t count) {
    // Three targets give (1 << 3) - 1 = 7. The count of 32 is handled apart because shifting a
    // 32-bit value by 32 is undefined.
    return count >= 32 ? mask : mask & ((1u << count) - 1);
}

// Draws a point in the endpoint's shape. Only the hemisphere uses the normal; the ring lies in the
// object's xy plane and keeps the endpoint's z. Each call advances the random generator.
Coord3f EndpointPoint(const Endpoint& ep, const Coord3f& normal) {
    switch (ep.shape) {
    case 0: {
        float theta = static_cast<float>(RandRuntime()) / 32767.0f * 2.0f * 3.1415927f;
        float r = GrEffectRangeDraw(ep.extent);
        return {ep.position.x + r * std::cos(theta), ep.position.y + r * std::sin(theta), ep.position.z};
    }
    case 1:
        return MathVec3Add(ep.position, GrEffectHemisphereVector(ep.extent, normal));
    case 2:
        return MathVec3Add(ep.position, GrEffectRandomVector(ep.extent));
    default:
        FATAL_SWITCH(ep.shape);
    }
}

class CGrLightning : public CIGrDynObject {
public:
    CGrLightning(uint32_t transformIndex, const Params& params)
        : CIGrDynObject(transformIndex), m_params(params) {
        // A rate of 4 gives a first wait of 0.25 s. Rate 0 leaves the timer at 0, and
        // GrLightningUpdate tests the rate as well so that this does not count as expired.
        m_flickerTimer = params.flickerRate > 0 ? 1.0f / params.flickerRate : 0.0f;
    }

    uint32_t GetVertexFvf() override { return GrEffectVertex::Fvf; }
    uint32_t GetVertexCount() override {
        // One vertex for each tip and two for each interior point: 3 interior points need 8
        // vertices.
        return static_cast<uint32_t>(m_bolts.size()) * (2 * m_params.numSegments + 2);
    }
    // Two tip triangles and n - 1 quads come to 6n indices: n = 3 gives 6 + 12 = 18.
    uint32_t GetIndexCount() override { return static_cast<uint32_t>(m_bolts.size()) * 6 * m_params.numSegments; }
    void OutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                        uint16_t* indexDest, const GrMatrix* transform, const GrMatrix* frustum,
                        uint32_t* outTransformed, uint32_t drawFlags) override;

    void Jag(Bolt* bolt);
    void Displace(Bolt* bolt, uint32_t a, uint32_t b);
    void Fire(uint32_t sourceIndex, uint32_t allowed);

    std::vector<Bolt> m_bolts;
    // Never empty: one opaque white entry with rate 0 serves until a ramp is set, so the clamp to
    // size - 1 in OutputVertices cannot wrap.
    std::vector<uint32_t> m_colorTable{0xFFFFFFFF};
    float m_flickerTimer = 0;
    std::vector<std::vector<Coord2f>> m_freePoints;
    Params m_params;
    float m_colorRate = 0;
    std::vector<Source> m_sources;
    std::vector<Endpoint> m_targets;
    float m_flickerOffset = 0;
};

CGrLightning* Lightning(HGrLightning lightning) {
    // The tag check and the cast together make a handle of another kind end in the assertion
    // instead of being used as a lightning object.
    auto* ptr = dynamic_cast<CGrLightning*>(IGrIdObjectFromHandle(lightning, LIGHTNING_TAG, DDI_TYPE_DYNASET));
    ASSERT(ptr);
    return ptr;
}

// Fills the points strictly between a and b. The midpoint must be written before either half is
// refined, as both halves read it as an end; the left half recurses and the right half continues
// the loop.
void CGrLightning::Displace(Bolt* bolt, uint32_t a, uint32_t b) {
    Coord2f* p = bolt->points.data();
    float segments = static_cast<float>(m_params.numSegments);
    while (b - a >= 2) {
        uint32_t m = a + (b - a) / 2;
        float k = static_cast<float>(b - a);
        float r1 = static_cast<float>(RandRuntime());
        float r2 = static_cast<float>(RandRuntime());
        // The random term lies in -1..1 and shrinks with the span. With 3 interior points the
        // first span is 4, so the offset reaches 4/3 of the displacement; the two spans of 2 below
        // it reach 2/3.
        p[m].x = (p[a].x + p[b].x) / 2 + (r2 * 2.0f / 32767.0f - 1.0f) * (k / segments) * m_params.displacement;
        p[m].y = (p[a].y + p[b].y) / 2 + (r1 * 2.0f / 32767.0f - 1.0f) * (k / segments) * m_params.displacement;
        Displace(bolt, a, m);
        a = m;
    }
}

void CGrLightning::Jag(Bolt* bolt) {
    uint32_t last = m_params.numSegments + 1;
    // Both ends stay at zero offset, so the ribbon meets the bolt's start and end exactly whatever
    // the zigzag between them does.
    bolt->points[0] = {0, 0};
    bolt->points[last] = {0, 0};
    Displace(bolt, 0, last);
    bolt->phase = static_cast<float>(RandRuntime()) / 32767.0f;
}

void CGrLightning::Fire(uint32_t sourceIndex, uint32_t allowed) {
    const Source& source = m_sources[sourceIndex];
    uint32_t origBits = source.targetMask & allowed;
    // An empty choice fires nothing; going on would take a remainder by zero.
    if (!origBits)
        return;
    uint32_t bits = origBits;
    uint32_t r = static_cast<uint32_t>(RandRuntime()) % static_cast<uint32_t>(std::popcount(origBits));
    // Clearing the lowest set bit r times leaves the chosen one lowest. For bits 1101 and r = 1
    // the rest is 1100, so target 2 is taken. Each allowed target has its turn by rank, whatever
    // gaps the mask has.
    for (uint32_t i = 0; i < r; ++i)
        bits &= bits - 1;
    uint32_t index = MathLowBitPos(bits);
    ASSERTMSG((1u << index) & origBits, "(1 << index) & origBits");
    // In range because the caller has cut the mask to the targets that exist.
    const Endpoint& target = m_targets[index];

    Coord3f d = MathVec3Sub(target.position, source.position);
    Bolt bolt;
    bolt.age = 0;
    bolt.sourceIndex = sourceIndex;
    bolt.targetIndex = index;
    // The normal points back at the source here and toward the target below, so hemisphere ends
    // open to each other.
    bolt.end = EndpointPoint(target, MathVec3Scale(d, -1.0f));
    const float range[2] = {m_params.lifetimeMin, m_params.lifetimeMax};
    bolt.lifetime = GrEffectRangeDraw(GrEffectRangeFrom(range));
    bolt.start = EndpointPoint(source, d);
    if (!m_freePoints.empty()) {
        // A recycled array already has numSegments + 2 entries and still holds old offsets; Jag
        // overwrites them all.
        bolt.points = std::move(m_freePoints.back());
        m_freePoints.pop_back();
    } else {
        bolt.points.resize(m_params.numSegments + 2);
    }
    Jag(&bolt);
    m_bolts.push_back(std::move(bolt));
}

void CGrLightning::OutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                                  uint16_t* indexDest, const GrMatrix* transform, const GrMatrix* frustum,
                                  uint32_t* outTransformed, uint32_t drawFlags) {
    const uint32_t n = m_params.numSegments;
    const auto bolts = static_cast<uint32_t>(m_bolts.size());
    ASSERTMSG(vertexFvf == GrEffectVertex::Fvf, "vertexFvf == Vertex::Fvf");
    ASSERTMSG(vertexCount == bolts * (n * 2 + 2), "vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2)");
    ASSERTMSG(indexCount == bolts * ((n - 1) * 6 + 6),
              "indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6)");
    *outTransformed = 0;

    // The camera: camera-space origin to world through the view, then into our space.
    GrMatrix toWorld = *frustum;
    // Inverting the view puts the camera's world position in the translation column; the inverse
    // object transform then brings it into the space in which the bolts are stored.
    GrMatrixInvert(&toWorld);
    GrMatrix toObject = *transform;
    GrMatrixInvert(&toObject);
    const float origin[3] = {toWorld.m[0][3], toWorld.m[1][3], toWorld.m[2][3]};
    float eye[3];
    GrMatrixTransformPoint(eye, toObject, origin);
    const Coord3f e = {eye[0], eye[1], eye[2]};

    auto* pv = static_cast<GrEffectVertex*>(vertexDest);
    uint16_t* pi = indexDest;
    const float steps = static_cast<float>(n + 1);
    for (uint32_t bi = 0; bi < bolts; ++bi) {
        const Bolt& bolt = m_bolts[bi];
        const Coord3f& s = bolt.start;
        Coord3f d = MathVec3Sub(bolt.end, s);
        float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        Coord3f u = MathVec3Scale(d, 1.0f / length);
        // Perpendicular to both the bolt and the line to the camera, so widening along it turns
        // the ribbon's flat side to the viewer.
        Coord3f side = MathVec3Cross(MathVec3Sub(e, s), u);
        side = MathVec3Scale(side, MathFastRecipSqrt(side.x * side.x + side.y * side.y + side.z * side.z));
        // Two directions perpendicular to the bolt and to each other; they carry the y and x parts
        // of the zigzag offsets.
        const Coord3f a = {u.y, -u.x, 0};
        const Coord3f b = MathVec3Cross(u, a);

        float u0 = 0;
        // The remainder keeps the scroll within one repeat however old the bolt is: age 0.75 at
        // rate 2 gives fmod(-0.75, 0.5) * 2 = -0.5. Rate 0 is left out because its reciprocal is
        // infinite.
        if (m_params.scrollRate != 0)
            u0 = std::fmod(-bolt.age, 1.0f / m_params.scrollRate) * m_params.scrollRate;
        u0 += m_flickerOffset;
        if (m_params.flags & LIGHTNING_FLAG_PHASE)
            u0 += bolt.phase;
        // Texture repeats per step: a bolt of length 8 in 4 steps with textureLength 4 advances u
        // by 0.5 each step.
        float du = (length / steps) / m_params.textureLength;

        // Nearest ramp entry for the age. The clamp holds the last colour when rounding goes past
        // the table.
        uint32_t entry = std::min<uint32_t>(MathRoundToUnsigned(m_colorRate * bolt.age),
                                            static_cast<uint32_t>(m_colorTable.size()) - 1);
        uint32_t color = m_colorTable[entry];
        if (drawFlags & DRAW_FLAG_HALF_COLOR)
            color = GrEffectHalveColor(color);

        *pv++ = {s.x, s.y, s.z, color, u0, 0.5f};
        for (uint32_t k = 1; k <= n; ++k) {
            const Coord2f& p = bolt.points[k];
            Coord3f centre = MathVec3Add(s, MathVec3Scale(u, static_cast<float>(k) / steps * length));
            centre =
                MathVec3Add(centre, MathVec3Scale(MathVec3Add(MathVec3Scale(a, p.y), MathVec3Scale(b, p.x)), length));
            Coord3f plus = MathVec3Add(centre, MathVec3Scale(side, m_params.halfWidth));
            Coord3f minus = MathVec3Sub(centre, MathVec3Scale(side, m_params.halfWidth));
            float tu = u0 + static_cast<float>(k) * du;
            *pv++ = {plus.x, plus.y, plus.z, color, tu, 0};
            *pv++ = {minus.x, minus.y, minus.z, color, tu, 1};
        }
        *pv++ = {bolt.end.x, bolt.end.y, bolt.end.z, color, u0 + steps * du, 0.5f};

        // Each bolt has its own block of 2n + 2 vertices. For n = 3 and base 0 the triangles are 0
        // 2 1, then 1 2 3, 2 4 3, 3 4 5, 4 6 5, and last 5 6 7, with one winding throughout.
        const uint32_t base = bi * (2 * n + 2);
        auto tri = [&pi](uint32_t i0, uint32_t i1, uint32_t i2) {
            *pi++ = static_cast<uint16_t>(i0);
            *pi++ = static_cast<uint16_t>(i1);
            *pi++ = static_cast<uint16_t>(i2);
        };
        tri(base, base + 2, base + 1);
        for (uint32_t j = 0; j + 1 < n; ++j) {
            uint32_t v = base + 1 + 2 * j;
            tri(v, v + 1, v + 2);
            tri(v + 1, v + 3, v + 2);
        }
        tri(base + 2 * n - 1, base + 2 * n, base + 2 * n + 1);
    }
    ASSERTMSG(pv == static_cast<GrEffectVertex*>(vertexDest) + vertexCount, "pv == (Vertex *)vertices + vertexCount");
    ASSERTMSG(pi == indexDest + indexCount, "pi == indices + indexCount");
}

// Shifts by the endpoint's movement, so a bolt keeps its drawn offset inside the shape. It needs
// the old position, hence the callers store the new one afterwards.
void MoveBy(Coord3f* point, const Coord3f& from, const Coord3f& to) {
    *point = MathVec3Add(*point, MathVec3Sub(to, from));
}

}  // namespace

HGrLightning GrLightningCreate(uint32_t transformIndex, const float lifetime[2], float flickerRate,
                               uint32_t numSegments, float scrollRate, float textureLength, float halfWidth,
                               float displacement, uint32_t flags) {
    ASSERT(PropIsInteractive());
    // Without an interior point a bolt has no ribbon to index.
    ASSERT(numSegments >= 1);
    const Params params = {lifetime[0], lifetime[1], flags, flickerRate, numSegments,
                           scrollRate,  textureLength, halfWidth, displacement};
    auto* lightning = new CGrLightning(transformIndex, params);
    return HandleCreate(lightning, "HGrLightning", LIGHTNING_TAG, nullptr, nullptr);
}

uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float period, const float extent[2],
                              const Coord3f* position, uint32_t targetMask) {
    CGrLightning* ptr = Lightning(lightning);
    Source source;
    source.position = *position;
    source.shape = shape;
    source.extent = GrEffectRangeFrom(extent);
    // The floor bounds the firing loop in GrLightningUpdate: with dt at most 1 s a source fires
    // about a hundred times per call at worst.
    source.period = std::max(period, 0.01f);
    // A random start keeps sources of one object from firing in step.
    source.timer = source.period * static_cast<float>(RandRuntime()) / 32767.0f;
    source.targetMask = targetMask;
    ptr->m_sources.push_back(source);
    // The index is also the source's bit in the sourceMask of GrLightningUpdate.
    return static_cast<uint32_t>(ptr->m_sources.size() - 1);
}

void GrLightningAddTarget(HGrLightning lightning, uint32_t shape, const float extent[2], const Coord3f* position) {
    CGrLightning* ptr = Lightning(lightning);
    ASSERTMSG(ptr->m_targets.size() < GR_LIGHTNING_MAX_TARGETS, "m_targets.Count() < 32");
    ptr->m_targets.push_back({*position, shape, GrEffectRangeFrom(extent)});
}

void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t shape, float period,
                          const float extent[2], const Coord3f* position, uint32_t targetMask) {
    CGrLightning* ptr = Lightning(lightning);
    ASSERTMSG(index < ptr->m_sources.size(), "index < m_sources.Count()");
    Source& source = ptr->m_sources[index];
    source.shape = shape;
    // The timer is kept. If 0.9 s had gathered and the period drops to 0.2, an update of 0.05 s
    // fires four times and leaves 0.15.
    source.period = std::max(period, 0.01f);
    source.extent = GrEffectRangeFrom(extent);
    source.targetMask = targetMask;
    for (Bolt& bolt : ptr->m_bolts)
        if (bolt.sourceIndex == index)
            MoveBy(&bolt.start, source.position, *position);
    source.position = *position;
}

void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t shape, const float extent[2],
                          const Coord3f* position) {
    CGrLightning* ptr = Lightning(lightning);
    ASSERTMSG(index < ptr->m_targets.size(), "index < m_targets.Count()");
    Endpoint& target = ptr->m_targets[index];
    target.shape = shape;
    target.extent = GrEffectRangeFrom(extent);
    for (Bolt& bolt : ptr->m_bolts)
        if (bolt.targetIndex == index)
            MoveBy(&bolt.end, target.position, *position);
    target.position = *position;
}

bool GrLightningUpdate(HGrLightning lightning, float dt, uint32_t sourceMask, uint32_t targetMask) {
    CGrLightning* ptr = Lightning(lightning);
    dt = std::min(dt, 1.0f);
    const uint32_t sources = LimitMask(sourceMask, ptr->m_sources.size());
    const uint32_t allowed = LimitMask(targetMask, ptr->m_targets.size());

    std::vector<Bolt>& bolts = ptr->m_bolts;
    for (size_t i = 0; i < bolts.size();) {
        bolts[i].age += dt;
        if (bolts[i].age > bolts[i].lifetime) {
            // The points are saved before the last bolt is moved over this one, which would
            // discard them.
            ptr->m_freePoints.push_back(std::move(bolts[i].points));
            if (i + 1 != bolts.size())
                bolts[i] = std::move(bolts.back());
            bolts.pop_back();
            // i stays put, since the bolt just moved into this place has not been aged yet.
            continue;
        }
        ++i;
    }
    // With no bolt left the box keeps its last value; the loop would otherwise hand over infinite
    // bounds.
    if (!bolts.empty()) {
        Coord3f lo = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
        Coord3f hi = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
        for (const Bolt& bolt : bolts) {
            for (const Coord3f& position : {bolt.start, bolt.end}) {
                ASSERTMSG(position.x != HUGE_VALF, "position.x != (float)HUGE_VAL");
                lo = {std::min(lo.x, position.x), std::min(lo.y, position.y), std::min(lo.z, position.z)};
                hi = {std::max(hi.x, position.x), std::max(hi.y, position.y), std::max(hi.z, position.z)};
            }
        }
        IGrDynObjectSetBox(ptr, lo, hi);
    }

    ptr->m_flickerTimer -= dt;
    if (ptr->m_flickerTimer <= 0 && ptr->m_params.flickerRate > 0) {
        ptr->m_flickerOffset = static_cast<float>(RandRuntime()) * 2.0f / 32767.0f - 1.0f;
        // The timer restarts in full, so one update re-jags at most once, however long dt is.
        // Doing this before firing spares new bolts a second zigzag.
        ptr->m_flickerTimer = 1.0f / ptr->m_params.flickerRate;
        for (Bolt& bolt : bolts)
            ptr->Jag(&bolt);
    }

    // The limit of 32 keeps the shift defined. A source that is masked out does not gather time,
    // so it resumes where it stopped.
    for (uint32_t s = static_cast<uint32_t>(std::min<size_t>(ptr->m_sources.size(), 32)); s-- > 0;) {
        if (!(sources & (1u << s)))
            continue;
        Source& source = ptr->m_sources[s];
        source.timer += dt;
        // Period 0.25, timer 0.2 and dt 0.6 give three shots with 0.05 left over. The time is used
        // up even when no target is allowed.
        while (source.timer > source.period) {
            source.timer -= source.period;
            ptr->Fire(s, allowed);
        }
    }
    return !bolts.empty();
}

void GrLightningSetColorRamp(HGrLightning lightning, uint32_t keyCount, const float* keyTimes,
                             const uint32_t* keyColors) {
    CGrLightning* ptr = Lightning(lightning);
    ASSERT(keyCount && keyColors);
    // A single key is a constant colour: its time is not read, and rate 0 maps each age to entry
    // 0.
    if (keyCount < 2) {
        ptr->m_colorTable.assign(1, keyColors[0]);
        ptr->m_colorRate = 0;
        return;
    }
    // The ramp spans the longest lifetime, not each bolt's own, so a bolt with a shorter one dies
    // before reaching the last colours.
    float maxLifetime = ptr->m_params.lifetimeMax;
    uint32_t entries = GrEffectRampEntries(maxLifetime, COLOR_RAMP_MAX);
    ptr->m_colorRate = GrEffectRampRate(entries, maxLifetime);
    GrEffectBakeColors(&ptr->m_colorTable, entries, ptr->m_colorRate, keyCount, keyTimes, keyColors);
}
