/*
 * Draws a countdown as a pie that covers the time still left and shrinks as time passes.
 * GmClockBuildFan turns times and rectangle into triangles, and Rebuild copies them into the
 * clock's vertex set. Setting the rectangle, setting the times and advancing each store their
 * values and then rebuild. The model that GmClockSetRect returns draws from that set with one
 * material shared by all clocks.
 */
#include "Ui/Game/GmClock.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrModel.h"

#include <cmath>
#include <numbers>

struct GmClock {
    HGrDynaset vertexSet = nullptr;
    float elapsed = 0;
    FrameRect rect{};
    float seconds = 0;
};

static_assert(sizeof(GmClockVertex) == 24, "position, colour, one texture coordinate pair");

namespace {

constexpr uint32_t CLOCK_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr uint32_t CLOCK_MATERIAL_FLAGS = 0x20003E0, CLOCK_MODEL_LAYER = 6;
constexpr float PI = std::numbers::pi_v<float>;

// The sweep: a row covers angles below its limit on its side, ending at its corner.
struct SweepRow {
    float limit;
    float cornerFactor;
    uint32_t side;
};
constexpr SweepRow SWEEP[5] = {
    {PI / 4, 1, 3}, {3 * PI / 4, -1, 2}, {5 * PI / 4, 1, 1}, {7 * PI / 4, -1, 0}, {2 * PI, 0, 3}};

// t is the tangent of the angle, or a row's corner factor. Sides 0 and 2 divide by it where its
// size is at least 1; sides 1 and 3 multiply where it is at most 1, so no result runs off to
// infinity.
Coord2f PointOnSide(const FrameRect& r, uint32_t side, float t) {
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    const float hw = (r.x1 - r.x0) / 2, hh = (r.y1 - r.y0) / 2;
    switch (side) {
        case 0: return {r.x0, cy - hw / t};
        case 1: return {cx - hh * t, r.y0};
        case 2: return {r.x1, cy + hw / t};
        case 3: return {cx + hh * t, r.y1};
        default: ASSERTMSG(false, "No valid case for switch variable 'side'"); return {};
    }
}

uint32_t s_count;
// Made with the first clock and closed with the last, as counted by s_count.
HGrMaterial s_material;

void Rebuild(GmClock* clock) {
    GmClockVertex fan[GM_CLOCK_MAX_VERTICES];
    const uint32_t count = GmClockBuildFan(clock->elapsed, clock->seconds, clock->rect, fan);
    if (!count)
        return;
    auto* out = static_cast<GmClockVertex*>(GrDynasetLockVertices(clock->vertexSet, count));
    for (uint32_t i = 0; i < count; ++i)
        out[i] = fan[i];
    const Coord3f low{clock->rect.x0, clock->rect.y0, 0}, high{clock->rect.x1, clock->rect.y1, 0};
    GrDynasetUnlockVertices(clock->vertexSet, &low, &high);
}

}  // namespace

uint32_t GmClockBuildFan(float elapsedSeconds, float seconds, const FrameRect& rect,
                         GmClockVertex out[GM_CLOCK_MAX_VERTICES]) {
    ASSERTMSG(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "MathRectIsValid(rect)");
    const float a = elapsedSeconds / seconds * 2 * PI;
    uint32_t row = 0;
    // The negated test also carries NaN past the last row, so 0 of 0 seconds gives no vertices,
    // just like a full turn.
    while (row < 5 && !(SWEEP[row].limit > a))
        ++row;
    if (row == 5)
        return 0;
    const Coord2f centre{(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
    auto corner = [&](uint32_t r) { return PointOnSide(rect, SWEEP[r].side, SWEEP[r].cornerFactor); };
    uint32_t n = 0;
    auto put = [&](Coord2f p) { out[n++] = GmClockVertex{p.x, p.y, 0, 0xFFFFFFFF, 0.5f, 0.5f}; };
    put(centre);
    put(PointOnSide(rect, SWEEP[row].side, std::tan(a)));
    put(corner(row));
    // With 15 of 60 seconds gone a is a quarter turn, which falls in row 1: 3 vertices above and 9
    // from rows 2 to 4. At time 0 all five rows give 15.
    for (uint32_t r = row + 1; r < 5; ++r) {
        put(centre);
        put(corner(r - 1));
        put(corner(r));
    }
    return n;
}

GmClock* GmClockCreate(float seconds) {
    auto* clock = new GmClock;
    clock->seconds = seconds;
    clock->vertexSet = GrDynasetCreate(CLOCK_FVF, 0);
    if (s_count++ == 0)
        s_material = GrMaterialCreateSolidEx(GM_CLOCK_COLOR, CLOCK_MATERIAL_FLAGS, 0);
    return clock;
}

void GmClockDestroy(GmClock* clock) {
    HandleClose(clock->vertexSet);
    delete clock;
    ASSERTMSG(s_count, "s_count");
    if (--s_count == 0) {
        HandleClose(s_material);
        s_material = nullptr;
    }
}

HGrModel GmClockSetRect(GmClock* clock, const FrameRect& rect) {
    clock->rect = rect;
    Rebuild(clock);
    // Each call makes a new model and the clock keeps no handle to it, so the caller has to look
    // after it. Later time changes rewrite the vertex set and need no new model.
    HGrModel model = GrModelCreate(1, &clock->vertexSet, &s_material, nullptr, nullptr);
    GrModelSetLayer(model, CLOCK_MODEL_LAYER);
    return model;
}

void GmClockSetTimes(GmClock* clock, float elapsedSeconds, float seconds) {
    ASSERTMSG(elapsedSeconds <= seconds, "elapsedSeconds <= seconds");
    clock->elapsed = elapsedSeconds;
    clock->seconds = seconds;
    Rebuild(clock);
}

bool GmClockAdvance(GmClock* clock, float seconds) {
    // Capped at the full time: 59.5 of 60 plus 1 gives 60, and the result is then false.
    clock->elapsed = std::fmin(clock->seconds, clock->elapsed + seconds);
    Rebuild(clock);
    return clock->seconds > clock->elapsed;
}

void GmClockGetTimes(const GmClock* clock, float* elapsedSeconds, float* seconds) {
    *elapsedSeconds = clock->elapsed;
    *seconds = clock->seconds;
}

uint32_t GmClockGetCount() {
    return s_count;
}
