/*
 * Keeps a ring of cross-sections (drops) for each emitter and turns it into quads on demand.
 * GrStreakUpdateEmitter ages the ring, interpolates new drops along the path since the last
 * update, ends it with a provisional tip and recounts the drops behind the reported vertex count.
 * OutputVertices asserts that it fills exactly the counts it is given, so no update may come
 * between asking for the counts and writing the vertices. GrStreakUpdateBound merges the boxes the
 * latest updates left, so it belongs after them.
 */
#include "Engine/Gr/GrStreak.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrEffect.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t STREAK_TAG = FourCC("grgm");
constexpr uint32_t DRAW_FLAG_HALF_COLOR = 0x2000;

struct Drop {
    Coord3f a, b;
    Coord3f velocityA, velocityB;
    float fade;  // 1 at the tip down to 0
    float time;  // the emitter's total at the drop
};

// Through p1 at t = 0 and p2 at t = 1, leaving p1 in the direction p0 -> p2.
Coord3f Spline(float t, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) {
    // The three weights add up to 1 for every t. At t = 0.5, f is 0.15625, which weighs p0 by
    // -0.09375, p1 by 0.6875 and p2 by 0.40625.
    float f = 0.75f * t * t - 0.25f * t * t * t;
    return MathVec3Add(MathVec3Add(MathVec3Scale(p1, 1 - 2 * f), MathVec3Scale(p0, f - t / 2)),
                       MathVec3Scale(p2, f + t / 2));
}

struct Emitter {
    Emitter(float lifeTime, float period, float textureScale, uint32_t flags)
        : dropPeriod(period), flags(flags), lifeTime(lifeTime), textureScale(textureScale) {
        ASSERT(dropPeriod > 0);
        // A lifeTime of 1 and a period of 0.25 give 7 slots: room for the drops of one lifetime,
        // the faded one that ends the ribbon and the tip.
        capacity = MathCeilToUnsigned(lifeTime / period) + 3;
        ring = std::make_unique<Drop[]>(capacity);
    }

    // Counts from the oldest drop and wraps: with capacity 7 and start 5, drop 3 lies in slot 1.
    Drop& At(uint32_t i) { return ring[(start + i) % capacity]; }
    void Extend(const Coord3f& p) {
        boxMax = {std::max(boxMax.x, p.x), std::max(boxMax.y, p.y), std::max(boxMax.z, p.z)};
        boxMin = {std::min(boxMin.x, p.x), std::min(boxMin.y, p.y), std::min(boxMin.z, p.z)};
    }
    void Append(const Drop& drop) {
        ASSERT(count < capacity);
        At(count++) = drop;
    }
    void Update(float dt, const Coord3f& newA, const Coord3f& velocityA, const Coord3f& newB,
                const Coord3f& velocityB);

    uint32_t color = 0xFFFFFFFF;
    // Time or distance since the newest periodic drop, carried over to the next update so that the
    // spacing does not depend on the frame rate.
    float accumulator = 0;
    float dropPeriod;
    bool first = true;
    uint32_t flags;
    Coord3f aBeforeLast{}, bBeforeLast{};
    Coord3f aLast{}, bLast{};
    float lifeTime;
    // Inside out until the first Extend, so an emitter that was never updated adds nothing to the
    // object's bound.
    Coord3f boxMax{-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    Coord3f boxMin{HUGE_VALF, HUGE_VALF, HUGE_VALF};
    uint32_t capacity;
    uint32_t count = 0;
    std::unique_ptr<Drop[]> ring;
    uint32_t start = 0;
    float textureScale;
    float total = 0;
};

void Emitter::Update(float dt, const Coord3f& newA, const Coord3f& velocityA, const Coord3f& newB,
                     const Coord3f& velocityB) {
    boxMax = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    boxMin = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    // With no earlier points the path starts at the new ones. A distance-driven emitter therefore
    // gets h = 0 here and makes only its tip.
    if (first) {
        aBeforeLast = aLast = newA;
        bBeforeLast = bLast = newB;
        first = false;
    }
    // The step in the unit of lifeTime and dropPeriod. Under GR_STREAK_BY_DISTANCE it is a length,
    // so the velocities below then count per unit of distance, not per unit of time.
    float h = dt;
    if (flags & GR_STREAK_BY_DISTANCE) {
        const Coord3f d = {newA.x - aLast.x, newA.y - aLast.y, newA.z - aLast.z};
        h = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }

    // The last update's tip is made again below at the new points.
    if (count > 1)
        --count;

    // Exactly one fully faded drop ends the ribbon.
    const float fadeStep = h / lifeTime;
    // The oldest drop can go once the next one fades out in this step as well. Fades 0.05, 0.1,
    // 0.5 with a step of 0.2 lose the first; the others become 0 and 0.3.
    while (count >= 2 && At(1).fade <= fadeStep) {
        start = (start + 1) % capacity;
        --count;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Drop& drop = At(i);
        drop.fade = std::max(0.0f, drop.fade - fadeStep);
        drop.a = MathVec3Add(drop.a, MathVec3Scale(drop.velocityA, h));
        drop.b = MathVec3Add(drop.b, MathVec3Scale(drop.velocityB, h));
        Extend(drop.a);
        Extend(drop.b);
    }

    // Drops that would already have faded are never made.
    accumulator += h;
    // Whole periods are taken off, which keeps the phase and bounds the drops made below. With
    // lifeTime 1 and period 0.25, 3.1 becomes 1.1, which makes four drops and carries 0.1 over.
    if (accumulator > lifeTime)
        accumulator -= dropPeriod * MathRound((accumulator - lifeTime) / dropPeriod);
    while (accumulator >= dropPeriod) {
        total += dropPeriod;
        accumulator -= dropPeriod;
        // After the subtraction accumulator is the drop's age at the end of this step. For h =
        // 0.5, a carry of 0.1 and period 0.25 the ages are 0.35 and 0.1, so t is 0.3 and 0.8. A
        // step of 0 never gets here, because the carry is already below one period.
        float t = (h - accumulator) / h;
        Drop drop;
        drop.a = Spline(t, aBeforeLast, aLast, newA);
        drop.b = Spline(t, bBeforeLast, bLast, newB);
        drop.velocityA = velocityA;
        drop.velocityB = velocityB;
        drop.fade = 1 - accumulator / lifeTime;
        drop.time = total;
        // Moves the new drop by its age, as if it had been made on time and advanced like the
        // older ones.
        drop.a = MathVec3Add(drop.a, MathVec3Scale(velocityA, accumulator));
        drop.b = MathVec3Add(drop.b, MathVec3Scale(velocityB, accumulator));
        Append(drop);
    }

    aBeforeLast = aLast;
    aLast = newA;
    bBeforeLast = bLast;
    bLast = newB;

    // The tip is off the period grid, so the next update takes it away again. Only a lone tip from
    // the first update stays, as the ribbon's starting drop.
    Append({newA, newB, velocityA, velocityB, 1.0f, total + accumulator});
    Extend(newA);
    Extend(newB);
}

class CGrStreak : public CIGrDynObject {
public:
    explicit CGrStreak(uint32_t transformIndex) : CIGrDynObject(transformIndex) {}

    uint32_t GetVertexFvf() override { return GrEffectVertex::Fvf; }
    uint32_t GetVertexCount() override { return 2 * m_totalSegments; }
    uint32_t GetIndexCount() override {
        uint32_t indices = 0;
        for (const auto& emitter : m_emitters)
            if (emitter->count)
                indices += 6 * (emitter->count - 1);
        return indices;
    }
    void OutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                        uint16_t* indexDest, const GrMatrix* transform, const GrMatrix* frustum,
                        uint32_t* outTransformed, uint32_t drawFlags) override;

    std::vector<std::unique_ptr<Emitter>> m_emitters;
    // Counts drops over all emitters, not the quads between them. Emitters with 5 and 3 drops give
    // 8, hence 16 vertices and 6 * 4 + 6 * 2 = 36 indices.
    uint32_t m_totalSegments = 0;
};

void CGrStreak::OutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                               uint16_t* indexDest, const GrMatrix*, const GrMatrix*, uint32_t* outTransformed,
                               uint32_t drawFlags) {
    ASSERTMSG(vertexCount == m_totalSegments * 2, "vertexCount == m_totalSegments * 2");
    ASSERTMSG(vertexFvf == GrEffectVertex::Fvf, "vertexFvf == Vertex::Fvf");
    *outTransformed = 0;
    auto* pv = static_cast<GrEffectVertex*>(vertexDest);
    const GrEffectVertex* pvTerm = pv + vertexCount;
    uint16_t* pi = indexDest;
    const uint16_t* piTerm = indexDest + indexCount;
    uint32_t v = 0;
    for (const auto& emitter : m_emitters) {
        const float tipTime = emitter->total + emitter->accumulator;
        const uint32_t colorAlpha = emitter->color >> 24;
        for (uint32_t i = 0; i < emitter->count; ++i) {
            const Drop& drop = emitter->At(i);
            uint32_t alpha = (emitter->flags & GR_STREAK_FULL_ALPHA)
                                 ? 255u
                                 : MathFloorToUnsigned(drop.fade * static_cast<float>(colorAlpha));
            uint32_t color = alpha << 24 | (emitter->color & 0xFFFFFF);
            if (drawFlags & DRAW_FLAG_HALF_COLOR)
                color = GrEffectHalveColor(color);
            // Without GR_STREAK_ABSOLUTE_U the tip has u = 1 and the texture travels with it: at
            // textureScale 2, a drop half a lifetime old has u = 0. With the flag a drop keeps its
            // u for life.
            float u = (emitter->flags & GR_STREAK_ABSOLUTE_U)
                          ? drop.time / emitter->lifeTime * emitter->textureScale
                          : (drop.time - tipTime) / emitter->lifeTime * emitter->textureScale + 1;
            *pv++ = {drop.a.x, drop.a.y, drop.a.z, color, u, 0};
            *pv++ = {drop.b.x, drop.b.y, drop.b.z, color, u, 1};
        }
        if (!emitter->count)
            continue;
        // Each pair of neighbouring drops gives two triangles over vertices v to v + 3, where even
        // offsets are edge a and odd ones edge b.
        for (uint32_t i = 0; i + 1 < emitter->count; ++i, v += 2) {
            for (uint32_t index : {v, v + 2, v + 3, v, v + 3, v + 1})
                *pi++ = static_cast<uint16_t>(index);
        }
        // Steps over the last drop's two vertices so that no quad joins two emitters. After 3
        // drops v goes from 4 to 6, the next emitter's first vertex.
        v += 2;
    }
    ASSERTMSG(pv == pvTerm, "pv == pvTerm");
    ASSERTMSG(pi == piTerm, "pi == piTerm");
}

CGrStreak* Streak(HGrStreak streak) {
    auto* ptr = dynamic_cast<CGrStreak*>(IGrIdObjectFromHandle(streak, STREAK_TAG, DDI_TYPE_DYNASET));
    ASSERT(ptr);
    return ptr;
}

}  // namespace

HGrStreak GrStreakCreate(uint32_t transformIndex) {
    ASSERT(PropIsInteractive());
    auto* streak = new CGrStreak(transformIndex);
    return HandleCreate(streak, "HGrStreak", STREAK_TAG, nullptr, nullptr);
}

uint32_t GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureScale, uint32_t flags) {
    CGrStreak* ptr = Streak(streak);
    ASSERT(period > 0);
    ASSERT(lifeTime > 0);
    ptr->m_emitters.push_back(std::make_unique<Emitter>(lifeTime, period, textureScale, flags));
    return static_cast<uint32_t>(ptr->m_emitters.size() - 1);
}

void GrStreakUpdateEmitter(HGrStreak streak, uint32_t emitter, float dt, const Coord3f* pointA,
                           const Coord3f* velocityA, const Coord3f* pointB, const Coord3f* velocityB) {
    CGrStreak* ptr = Streak(streak);
    ASSERTMSG(emitter < ptr->m_emitters.size(), "emitter < m_emitters.Count()");
    ptr->m_emitters[emitter]->Update(dt, *pointA, *velocityA, *pointB, *velocityB);
    // GetVertexCount relies on this sum, so it is rebuilt whenever an emitter's count may have
    // changed.
    ptr->m_totalSegments = 0;
    for (const auto& e : ptr->m_emitters)
        ptr->m_totalSegments += e->count;
}

void GrStreakUpdateBound(HGrStreak streak) {
    CGrStreak* ptr = Streak(streak);
    Coord3f lo = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    Coord3f hi = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    for (const auto& e : ptr->m_emitters) {
        lo = {std::min(lo.x, e->boxMin.x), std::min(lo.y, e->boxMin.y), std::min(lo.z, e->boxMin.z)};
        hi = {std::max(hi.x, e->boxMax.x), std::max(hi.y, e->boxMax.y), std::max(hi.z, e->boxMax.z)};
    }
    // No drop anywhere leaves the box inside out: empty.
    if (lo.x > hi.x)
        GrBoundReset(&ptr->m_bound);
    else
        IGrDynObjectSetBox(ptr, lo, hi);
}

void GrStreakSetColor(HGrStreak streak, uint32_t emitter, const uint32_t* color) {
    CGrStreak* ptr = Streak(streak);
    ASSERTMSG(emitter < ptr->m_emitters.size(), "emitter < m_emitters.Count()");
    // The colour is read when vertices are written, so it also recolours drops made earlier.
    ptr->m_emitters[emitter]->color = *color;
}
