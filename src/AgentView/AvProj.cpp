/*
 * Launches model projectiles on a precomputed arc and moves them until they land. AvProjCreate
 * takes a record from s_free or allocates one, and Solve turns its end points and duration into a
 * velocity and a gravity. AvProjUpdateAll then advances each live record's elapsed time and either
 * places the model from those numbers or retires the record. A record has a single link, so it is
 * on s_live or s_free but not both, and it keeps a model only while live.
 */
#include "AgentView/AvProj.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "AgentView/AvSeq.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvStreak.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

constexpr float kMinDistanceSq = 144.0f;
constexpr float kMaxDistanceSq = 25000000.0f;
// Short flights are not raised over what lies between their ends.
constexpr float kClearanceMinSeconds = 0.25f;
constexpr float kLateSeconds = 1.0f;
constexpr uint32_t kImpactEvent = 0;
constexpr uint32_t kModelFlags = 2;

TList<CProjectile> s_live(offsetof(CProjectile, listLink));
TList<CProjectile> s_free(offsetof(CProjectile, listLink));
// Scratch for Solve, shared by all launches and released at shutdown.
TArray<Coord3f> s_profile;

// NaN fails this as well as infinity, since a comparison with NaN is false.
bool Finite(float v) {
    return float(std::fabs(v)) < std::numeric_limits<float>::infinity();
}

// Solves the parabola through start and end in the projectile's duration that passes over
// every profile point met in order (raising gravity as needed, up to the limit).
bool Solve(CProjectile* p) {
    ASSERTMSG(!(p->end.x == p->start.x && p->end.y == p->start.y && p->end.z == p->start.z),
              "proj->end != proj->start");
    s_profile.SetCount(s_profile.Alloc(), 0);
    if (!MapQueryLine({p->start.x, p->start.y}, {p->end.x, p->end.y}, &s_profile) || !s_profile.Count())
        return false;
    const uint32_t count = s_profile.Count();
    ASSERTMSG(count, "m_count");
    // Each point becomes (distance from start, 0, height relative to start).
    for (uint32_t i = 0; i < count; ++i) {
        Coord3f& point = s_profile[i];
        const float dx = point.x - p->start.x, dy = point.y - p->start.y;
        point = {std::sqrt(dx * dx + dy * dy), 0.0f, point.z - p->start.z};
    }
    // Arrival at the end point or on the ground under it, whichever is higher.
    const float arrival = std::min(s_profile[count - 1].z, p->end.z - p->start.z);
    s_profile[count - 1].z = arrival;
    const float T = p->duration;
    const float v = s_profile[count - 1].x / T;
    // Zero speed would make the division d / v below meaningless.
    if (v == 0.0f)
        return false;
    float g = PROJ_DEFAULT_GRAVITY;
    // Follows from z(T) = vz T + g T^2 = arrival. A level flight of 1 second at gravity 720 starts
    // with vz = -720 and is 180 units up at half time: -720 * 0.5 + 720 * 0.25 = -180.
    float vz = arrival / T - g * T;
    if (T > kClearanceMinSeconds) {
        // The first and last points are skipped because the arc is pinned at both ends whatever g
        // is. Raising g lifts the arc everywhere between them, so points already passed stay
        // cleared and one pass is enough.
        for (uint32_t i = 1; i + 1 < count; ++i) {
            const float d = s_profile[i].x, h = s_profile[i].z;
            const float t = d / v;
            const float D = d * T * (d - T * v);
            // Greater z is lower, so this holds when the arc runs below the profile point; the new
            // g puts the arc on it. With T = 1, v = 1000, arrival 0, d = 500 and h = -300 the arc
            // is at -180, D is -250000 and g becomes 1200, which gives -300 there.
            if ((g * t + vz) * t > h && D != 0.0f) {
                g = std::min(PROJ_MAX_GRAVITY, ((h * v * T - arrival * d) * v) / D);
                vz = arrival / T - g * T;
            }
        }
    }
    const float a = std::atan2(p->end.y - p->start.y, p->end.x - p->start.x);
    p->velocity[0] = std::cos(a) * v;
    p->velocity[1] = std::sin(a) * v;
    p->velocity[2] = vz;
    p->gravity = g;
    return (p->velocity[0] != 0.0f || p->velocity[1] != 0.0f) && std::fabs(g) <= PROJ_MAX_GRAVITY &&
           std::fabs(vz) <= PROJ_MAX_VERTICAL_SPEED;
}

Coord3f PointAt(const CProjectile* p, float t) {
    return {p->start.x + p->velocity[0] * t, p->start.y + p->velocity[1] * t,
            p->start.z + p->velocity[2] * t + p->gravity * t * t};
}

void LogForward(const Coord3f& f) {
    AvLogf(LOG_TYPE_ERROR, "Projectile forward: (%g,%g,%g)", double(f.x), double(f.y), double(f.z));
}

void Place(const CProjectile* p, float t) {
    const Coord3f position = PointAt(p, t);
    // The vertical part is the derivative of the height in PointAt, so the model points along its
    // path.
    const Coord3f velocity{p->velocity[0], p->velocity[1], p->velocity[2] + 2.0f * p->gravity * t};
    Coord3f forward{};
    const float lengthSq = MathVec3Dot(velocity, velocity);
    if (lengthSq > 0.0f)
        forward = MathVec3Scale(velocity, MathFastRecipSqrt(lengthSq));
    if (p->flags & 1)
        forward = MathVec3Scale(forward, -1.0f);
    ASSERTMSG(Finite(forward.x), "(float)fabs(forward.x) < (float)HUGE_VAL");
    ASSERTMSG(Finite(forward.y), "(float)fabs(forward.y) < (float)HUGE_VAL");
    ASSERTMSG(Finite(forward.z), "(float)fabs(forward.z) < (float)HUGE_VAL");
    constexpr Coord3f kDiagonal{0.57735f, 0.57735f, 0.57735f};
    if (forward.x == 0.0f && forward.y == 0.0f && forward.z == 0.0f) {
        LogForward(forward);
        forward = kDiagonal;
    }
    // The up axis lies in the vertical plane through the forward axis, perpendicular to it.
    const Coord3f side = MathVec3Cross(forward, {0.0f, 0.0f, 1.0f});
    // Up must have a negative z, as z grows downward: forward (1,0,0) gives side (0,-1,0) and norm
    // (0,0,-1).
    Coord3f norm = MathVec3Cross(forward, side);
    float normSq = MathVec3Dot(norm, norm);
    // A vertical forward is parallel to the z axis, so both cross products vanish and there is
    // nothing to normalize.
    if (normSq == 0.0f) {
        LogForward(forward);
        forward = kDiagonal;
        norm = MathVec3Cross(forward, MathVec3Cross(forward, {0.0f, 0.0f, 1.0f}));
        normSq = MathVec3Dot(norm, norm);
    }
    norm = MathVec3Scale(norm, MathFastRecipSqrt(normSq));
    ASSERTMSG(Finite(norm.y), "(float)fabs(norm.y) < (float)HUGE_VAL");
    ASSERTMSG(Finite(norm.z), "(float)fabs(norm.z) < (float)HUGE_VAL");
    const Coord3f up = norm;
    ASSERTMSG(Finite(up.y), "(float)fabs(up.y) < (float)HUGE_VAL");
    ASSERTMSG(Finite(up.z), "(float)fabs(up.z) < (float)HUGE_VAL");
    ModelSetPosition(p->model, position, forward, up);
}

// Leaves the model null, which AvProjShutdown relies on for parked records. Whatever needs the
// model, such as the impact sound, must come before this call.
void Retire(CProjectile* p) {
    HandleClose(p->model);
    p->model = nullptr;
    p->listLink.Unlink();
    s_free.LinkTail(p);
}

}  // namespace

// The returned pointer is good only until the projectile lands: its record then goes to the free
// list, and a later launch can hand it out again.
CProjectile* AvProjCreate(const char16_t* fileName, const Coord3f& start, const Coord3f& end, float duration,
                          uint32_t flags) {
    if (duration == 0.0f || !ModelPreload(fileName))
        return nullptr;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (std::fabs(start.x) == kInf || std::fabs(end.x) == kInf)
        return nullptr;
    const float dx = end.x - start.x, dy = end.y - start.y;
    const float distanceSq = dx * dx + dy * dy;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(distanceSq >= kMinDistanceSq && distanceSq <= kMaxDistanceSq))
        return nullptr;
    CProjectile* p = s_free.Head();
    if (p)
        p->listLink.Unlink();
    else
        p = new CProjectile{};
    const float at[3] = {start.x, start.y, start.z};
    p->model = ModelCreate(fileName, at, kModelFlags, nullptr);
    p->start = start;
    p->end = end;
    p->duration = duration;
    p->flags = flags;
    p->elapsed = 0.0f;
    p->streakClass = 0;
    // The record is in neither list at this point, so a refusal must close the model and park the
    // record or both would leak.
    if (!Solve(p)) {
        HandleClose(p->model);
        p->model = nullptr;
        s_free.LinkTail(p);
        return nullptr;
    }
    ModelPlaySequence(p->model, PROJ_FLIGHT_SEQUENCE, MODEL_PLAY_CUT | MODEL_PLAY_ONCE);
    s_live.LinkTail(p);
    return p;
}

// Has to be called before the first update, as AvProjUpdateAll reads the class only while the
// elapsed time is still 0.
void AvProjSetStreakClass(CProjectile* projectile, uint32_t streakClass) {
    ASSERTMSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    projectile->streakClass = streakClass;
}

bool AvProjUpdateAll(float elapsed, AvModelList* renderList) {
    for (CProjectile* p = s_live.Head(); p;) {
        // Retire moves p to the other list, so the successor is read first.
        CProjectile* next = s_live.Next(p);
        const bool first = p->elapsed == 0.0f;
        p->elapsed += elapsed;
        // A flight of 0.5 seconds whose elapsed time jumps to 1.6 is 1.1 seconds late and ends
        // without a sound.
        if (p->duration < p->elapsed) {
            if (p->elapsed - p->duration < kLateSeconds)
                AvSoundPlayModelEvent(p->model, kImpactEvent, PointAt(p, p->duration), 0);
            Retire(p);
        } else {
            Place(p, p->elapsed);
            const uint32_t before = renderList->Count();
            ModelAnimate(p->model, elapsed, renderList, 0);
            // Only the entries ModelAnimate has just appended are duplicated; those before them
            // were handled by their own adders.
            for (uint32_t i = before; i < renderList->Count(); ++i)
                (*renderList)[i] = HandleDuplicate((*renderList)[i]);
            if (first && p->streakClass)
                AvStreakCreate(p->streakClass, p->model, std::max(0.0f, p->duration - p->elapsed), 1, 1);
        }
        p = next;
    }
    return true;
}

void AvProjShutdown() {
    for (TList<CProjectile>* list : {&s_live, &s_free}) {
        while (CProjectile* p = list->Head()) {
            if (p->model)
                HandleClose(p->model);
            p->listLink.Unlink();
            delete p;
        }
    }
    s_profile.Release();
}

uint32_t AvProjGetLive() {
    uint32_t count = 0;
    for (CProjectile* p = s_live.Head(); p; p = s_live.Next(p))
        ++count;
    return count;
}
