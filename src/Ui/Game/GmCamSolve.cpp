// The camera's placement: the per-tick solve, its smoothing helpers and the three terrain
// and obstacle corrections (profile lift, sight pull-in, sphere drop onto the height grid).
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Base/Os/Assert.h"
#include "Ui/Game/GmCam.h"

namespace {

// Stopping short of 90 degrees keeps the tangent that GmCamTerrainLiftPitch takes of the pitch
// finite.
constexpr float PITCH_LIMIT = 0.9424779f;  // 54 degrees
// Height kept over the terrain profile at the camera's end of the line. It shrinks in proportion
// toward the target, so halfway along it is 20.
constexpr float PROFILE_MARGIN = 40.0f;
constexpr float PROFILE_NEAR = 25.0f;      // terrain this close to the target never lifts
constexpr float UNDER_TARGET_MAX = 60.0f;  // how far below the target the camera may sit
constexpr float GROUND_CLEARANCE = 100.0f;
constexpr float SIGHT_MIN_DISTANCE = 55.0f;
constexpr uint32_t SIGHT_FLAGS = 4;
// Both the height above the point where the sphere starts and the full length of its sweep, so a
// sweep without contact ends exactly at the point.
constexpr float DROP_HEIGHT = 10000.0f;
constexpr float POINT_RATE = 10.0f;

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

float Clamp01(float v) {
    return Clamp(v, 0.0f, 1.0f);
}

float Length(const Coord3f& v) {
    return std::sqrt(MathVec3Dot(v, v));
}

// With both smoothed points unset, infinity minus infinity gives NaN. Mapping it to a low value
// lets GmCamViewYaw still return a real angle.
float UnsetToLow(float v) {
    return std::isnan(v) ? -GMCAM_UNSET : v;
}

// Saves the desired values, not the smoothed ones, so callers must run it after they change a
// desired value. Without the flag the saved view stays as it was.
void Persist(GmCamState* state) {
    if (state->flags & GMCAM_FLAG_PERSIST) {
        state->m_persistentAngle = state->desiredYaw;
        state->persistentPitch = state->desiredPitch;
        state->persistentDistance = state->desiredDistance;
    }
}

}  // namespace

// Shifts the smoothed yaw by one turn so that the blend toward the desired yaw takes the short
// way. With yaw 3.0 and desired -3.0 the gap is 6.0, so yaw becomes about -3.28 and only 0.28 is
// left to travel. One turn is the most it corrects, so both angles must start within about a turn
// of each other.
void GmCamUnwrapYaw(GmCamState* state) {
    if (state->yaw == GMCAM_UNSET)
        return;
    const float twoPi = 2.0f * GMCAM_PI;
    if (state->yaw - state->desiredYaw > GMCAM_PI)
        state->yaw -= twoPi;
    else if (state->desiredYaw - state->yaw > GMCAM_PI)
        state->yaw += twoPi;
}

// Normalizing can make the desired yaw jump by a full turn, which is why the smoothed yaw is
// unwrapped afterwards unless it is set outright.
void GmCamAddYaw(GmCamState* state, float delta, bool immediate) {
    state->desiredYaw = MathAngleNormalize(state->desiredYaw + delta);
    Persist(state);
    if (immediate)
        state->yaw = state->desiredYaw;
    else
        GmCamUnwrapYaw(state);
}

void GmCamAddPitch(GmCamState* state, float delta, bool immediate) {
    state->desiredPitch = Clamp(state->desiredPitch + delta, -PITCH_LIMIT, PITCH_LIMIT);
    // In mode 0 GmCamSolve overwrites the desired pitch from the distance each tick. Mode 1 is
    // what lets a pitch set here survive.
    state->limitMode = 1;
    Persist(state);
    if (immediate)
        state->pitch = state->desiredPitch;
}

void GmCamFaceDirection(GmCamState* state, const Coord2f& direction) {
    state->desiredYaw = std::atan2(direction.y, direction.x);
    Persist(state);
    GmCamUnwrapYaw(state);
}

void GmCamAddDistance(GmCamState* state, float delta, bool immediate) {
    state->desiredDistance = Clamp(state->desiredDistance + delta, state->minDistance, state->maxDistance);
    Persist(state);
    if (immediate)
        state->distance = state->desiredDistance;
}

// Blends from the near to the far pitch on a power curve, so the pitch changes fastest close to
// the target. The added 1 makes the curve start at 1 at the near distance. With near 100 and far
// 1123, a distance of 131 gives (3.36 - 1) / (11.31 - 1), about 0.23, where a straight blend would
// give 0.03.
float GmCamPitchFromDistance(const GmCamState& state, float distance) {
    auto u = [&](float x) { return std::pow(x + 1.0f - state.nearDistance, 0.35f); };
    const float ud = u(distance);
    const float uFar = u(state.farDistance);
    float t;
    if (ud <= 1.0f)
        t = 0.0f;
    else if (ud >= uFar)
        t = 1.0f;
    else
        t = (ud - 1.0f) / (uFar - 1.0f);
    return state.nearPitch + (state.farPitch - state.nearPitch) * t;
}

// Closes a share of the gap to the goal, rate times elapsed, held to 1 so a long tick lands on the
// goal instead of passing it. At rate 10 and 0.05 seconds half the gap goes. The jump is measured
// between the old and new goals, not from the current point, so a point that merely lags behind
// doesn't snap.
void GmCamPointUpdate(GmCamPoint* point, float elapsed, float maxSpeed, float rate, const Coord3f& goal, bool snap) {
    const Coord3f jump = MathVec3Sub(goal, point->goal);
    // An unset old goal measures as infinitely far (or NaN): both jump straight to the goal.
    if (snap && !(Length(jump) < GMCAM_SNAP_DISTANCE)) {
        point->current = goal;
        point->goal = goal;
        return;
    }
    point->goal = goal;
    Coord3f step = MathVec3Scale(MathVec3Sub(goal, point->current), Clamp01(rate * elapsed));
    const float length = Length(step);
    const float limit = maxSpeed * elapsed;
    if (length > limit)
        step = MathVec3Scale(step, limit / length);
    point->current = MathVec3Add(point->current, step);
}

// Blends distance, yaw and pitch around the centre instead of the coordinates, so the point swings
// on an arc and does not cut through the middle. It snaps on a far goal jump just as
// GmCamPointUpdate does with snap set.
void GmCamPointUpdateSpherical(GmCamPoint* point, float elapsed, const Coord3f& goal, const Coord3f& centre) {
    const Coord3f jump = MathVec3Sub(goal, point->goal);
    if (!(Length(jump) < GMCAM_SNAP_DISTANCE)) {
        point->current = goal;
        point->goal = goal;
        return;
    }
    point->goal = goal;
    struct Polar {
        float distance, yaw, pitch;
    };
    auto toPolar = [&](const Coord3f& p) {
        const Coord3f d = MathVec3Sub(p, centre);
        const float distance = Length(d);
        // The clamp absorbs rounding that could push the ratio just past 1, where asin gives NaN.
        // A point on the centre has no direction and gets pitch 0. Positive pitch here points to
        // larger z, the reverse of the sign GmCamSolve uses.
        const float pitch = distance > 0.0f ? std::asin(Clamp(d.z / distance, -1.0f, 1.0f)) : 0.0f;
        return Polar{distance, std::atan2(d.y, d.x), pitch};
    };
    const Polar from = toPolar(point->current);
    const Polar to = toPolar(goal);
    const float k = Clamp01(POINT_RATE * elapsed);
    const float distance = from.distance + (to.distance - from.distance) * k;
    const float yaw = MathAngleLerp(from.yaw, to.yaw, POINT_RATE, elapsed, nullptr);
    const float pitch = from.pitch + (to.pitch - from.pitch) * k;
    const float flat = std::cos(pitch) * distance;
    point->current = {centre.x + flat * std::cos(yaw), centre.y + flat * std::sin(yaw),
                      centre.z + std::sin(pitch) * distance};
}

void GmCamFovUpdate(float* fov, float elapsed, float goal) {
    *fov += (goal - *fov) * Clamp01(POINT_RATE * elapsed);
}

// Taken from the smoothed points, so it can differ from state.yaw while the camera is still
// catching up.
float GmCamViewYaw(const GmCamState& state) {
    const Coord3f d = MathVec3Sub(state.target.current, state.camera.current);
    return std::atan2(UnsetToLow(d.y), UnsetToLow(d.x));
}

// ---- Terrain and obstacle clearance ----

float GmCamTerrainLiftSlope(GmCamState* state, const Coord2f& direction, float slope, float distance,
                            const Coord3f& target) {
    // Slopes here are z per unit of horizontal distance from the target, and smaller z is higher,
    // so a lift makes the slope smaller. The profile below divides by the distance, so zero must
    // leave first.
    if (distance == 0.0f)
        return slope;
    TArray<Coord3f>& line = state->m_lineList;
    line.SetCount(line.Alloc(), 0);
    const Coord2f start{target.x, target.y};
    // The direction points from the camera to the target, so the line runs backwards from the
    // target to under the camera.
    const Coord2f end{target.x - direction.x * distance, target.y - direction.y * distance};
    if (!GmCamGetOps().mapQueryLine(start, end, &line))
        return slope;  // no map under the camera
    if (line.Count() < 2) {
        LogMsgOnceAnsi(2, __FILE__, __LINE__, "Camera: terrain profile of %u points, no lift", line.Count());
        return slope;
    }
    for (Coord3f& p : line) {
        const float dx = p.x - target.x;
        const float dy = p.y - target.y;
        const float r = std::sqrt(dx * dx + dy * dy);
        // Turns each point into its horizontal distance and its height relative to the target,
        // margin included. At distance 400, ground 20 above the target and 100 away becomes -20 -
        // 10 = -30, which asks for a slope of -0.3.
        p = {r, 0.0f, p.z - PROFILE_MARGIN * r / distance - target.z};
    }
    const float d2 = distance * distance;
    float s = slope;
    // Starts at the second point because the first lies at the target, and so that line[i - 1]
    // exists after the loop.
    uint32_t i = 1;
    for (; i < line.Count(); ++i) {
        const float r = line[i].x;
        const float h = line[i].z;
        // The higher of the terrain and the present view line. Once that lies outside the sphere
        // of the camera distance, the terrain there is beyond the camera and the scan ends.
        const float m = MathMin(h, r * s);
        if (!(r * r + m * m < d2))
            break;
        if (r >= PROFILE_NEAR && h / r < s)
            s = h / r;
    }
    if (i == line.Count())
        return s;
    // The first point outside the camera's sphere: the segment into it may still cut the line.
    const Coord3f* prev = &line[i - 1];
    // Skips points at the same horizontal distance as the last inner one, as the segment slope
    // below divides by the difference.
    uint32_t j = i;
    while (j < line.Count() && line[j].x == prev->x)
        ++j;
    if (j == line.Count())
        return s;
    const Coord3f* curr = &line[j];
    if (!(curr->x > prev->x)) {
        LogMsgOnceAnsi(2, __FILE__, __LINE__, "Camera: terrain profile goes backwards, no lift");
        return slope;
    }
    if (curr->z < curr->x * s) {
        const float k = (curr->z - prev->z) / (curr->x - prev->x);
        const float b = prev->z - k * prev->x;
        // Where the line z = s r meets the segment's line.
        if (k != s) {
            // Only a crossing inside the sphere matters, since the view line ends at the camera.
            const float rc = b / (s - k);
            const float zc = s * rc;
            if (rc * rc + zc * zc < d2) {
                const float k2 = k * k + 1.0f;
                // Solves r * r + (k * r + b)^2 = d2 for the place where the segment leaves the
                // sphere, and aims the line there. With distance 100, s = 0 and a segment from
                // (40, 0) to (100, -90), k is -1.5 and b is 60. The root is r = 80 at height -60,
                // so s becomes -0.75.
                const float disc = 4.0f * k * k * b * b - 4.0f * k2 * (b * b - d2);
                const float r = (std::sqrt(disc) - 2.0f * k * b) / (2.0f * k2);
                s = (k * r + b) / r;
            }
        }
    }
    return s;
}

// Converts the pitch to a slope and back. The sign flips because a positive pitch puts the camera
// above the target, toward smaller z. An unchanged slope returns the given pitch itself, so no
// rounding from tan and atan creeps in.
float GmCamTerrainLiftPitch(GmCamState* state, const Coord2f& direction, float pitch, float distance,
                            const Coord3f& target) {
    if ((direction.x == 0.0f && direction.y == 0.0f) || (state->flags & GMCAM_FLAG_NO_TERRAIN))
        return pitch;
    const float s0 = -std::tan(pitch);
    const float s = GmCamTerrainLiftSlope(state, direction, s0, distance, target);
    return s != s0 ? -std::atan(s) : pitch;
}

// Lowers a sphere onto the terrain from high above and returns its centre at first contact. The
// sweep ends at the point, so the result is never lower than the input. Off the map, without a
// grid or without contact the point comes back unchanged.
Coord3f GmCamDropSphere(const Coord3f& point, float radius) {
    const GmCamOps& ops = GmCamGetOps();
    float rect[4];
    uint32_t grid[4];
    if (!ops.mapGetRect(rect) || !ops.terrainGrid(grid))
        return point;
    if (!(point.x >= rect[0] && point.x < rect[2] && point.y >= rect[1] && point.y < rect[3]))
        return point;
    const float x0 = rect[0];
    const float y1 = rect[3];
    auto first = [](float v) { return MathMax(MathFloor(v / GMCAM_TERRAIN_CELL), 0.0f); };
    auto last = [](float v) { return MathMax(MathCeil(v / GMCAM_TERRAIN_CELL), 0.0f); };
    // Cells whose both corner columns and rows lie on the grid.
    const float col0 = MathMax(first(point.x - x0 - radius), float(grid[0]));
    // A cell needs the corner after it too, so with a grid end of 65 the last usable cell is 63,
    // with corners 63 and 64.
    const float col1 = MathMin(last(point.x - x0 + radius), float(grid[2]) - 2.0f);
    // Rows count from the largest y downward, hence y1 minus the point.
    const float row0 = MathMax(first(y1 - point.y - radius), float(grid[1]));
    const float row1 = MathMin(last(y1 - point.y + radius), float(grid[3]) - 2.0f);
    // Must come before the casts below, because an end limit can be negative on a tiny grid and
    // has no unsigned value.
    if (col1 < col0 || row1 < row0)
        return point;
    const uint32_t c0 = uint32_t(col0), c1 = uint32_t(col1), r0 = uint32_t(row0), r1 = uint32_t(row1);
    // Counts corners, one more than cells: cells 3 to 5 need the 4 corner columns 3 to 6, and the
    // rectangle's end is 7.
    const uint32_t width = c1 - c0 + 2;
    const uint32_t heightRect[4] = {c0, r0, c1 + 2, r1 + 2};
    float heights[64];
    std::vector<float> more;
    float* h = heights;
    if (width * (r1 - r0 + 2) > 64) {
        more.resize(width * (r1 - r0 + 2));
        h = more.data();
    }
    ops.terrainHeights(heightRect, h);
    const Sphere3f sphere{{point.x, point.y, point.z - DROP_HEIGHT}, radius};
    const Coord3f down{0.0f, 0.0f, 1.0f};
    bool hit = false;
    float best = DROP_HEIGHT;
    for (uint32_t j = r0; j <= r1; ++j) {
        for (uint32_t i = c0; i <= c1; ++i) {
            const float cx = x0 + GMCAM_TERRAIN_CELL * float(i);
            const float cy = y1 - GMCAM_TERRAIN_CELL * float(j);
            auto at = [&](uint32_t ci, uint32_t rj) { return h[(rj - r0) * width + (ci - c0)]; };
            const Coord3f p00{cx, cy, at(i, j)};
            const Coord3f p10{cx + GMCAM_TERRAIN_CELL, cy, at(i + 1, j)};
            const Coord3f p01{cx, cy - GMCAM_TERRAIN_CELL, at(i, j + 1)};
            const Coord3f p11{cx + GMCAM_TERRAIN_CELL, cy - GMCAM_TERRAIN_CELL, at(i + 1, j + 1)};
            float t;
            // Each cell is two triangles sharing the p10 to p01 diagonal. The smallest t is the
            // first contact on the way down, so the highest one wins.
            if (MathSphereSweepTriangle(sphere, down, DROP_HEIGHT, p00, p10, p01, &t) && (!hit || t < best)) {
                best = t;
                hit = true;
            }
            if (MathSphereSweepTriangle(sphere, down, DROP_HEIGHT, p01, p10, p11, &t) && (!hit || t < best)) {
                best = t;
                hit = true;
            }
        }
    }
    if (!hit)
        return point;
    return {point.x, point.y, point.z - DROP_HEIGHT + best};
}

// ---- The solve ----

void GmCamSolve(GmCamState* state, float elapsed, float rate, const Coord3f& target, const Coord2f& facing,
                float fov) {
    const GmCamOps& ops = GmCamGetOps();
    // 1. Start-up yaw from the facing.
    if (state->desiredYaw == GMCAM_UNSET)
        state->desiredYaw = std::atan2(facing.y, facing.x);
    // Starting on the desired yaw avoids blending from an unset value.
    if (state->yaw == GMCAM_UNSET)
        state->yaw = state->desiredYaw;
    if (state->m_persistentAngle == GMCAM_UNSET)
        state->m_persistentAngle = state->desiredYaw;
    ASSERTMSG(state->m_persistentAngle != GMCAM_UNSET, "m_persistentAngle != (float)HUGE_VAL");

    // 2. Tension: back to the default over about a second, any other rate at once.
    if (rate == GMCAM_TENSION)
        state->tension += (GMCAM_TENSION - state->tension) * Clamp01(elapsed);
    else
        state->tension = rate;
    const float r = state->tension;

    // 3.-5. Angles and distance toward their desired values.
    if (state->limitMode == 0 || state->limitMode == 1) {
        // Comes before the pitch lookup, so that mode 0 reads its pitch from a distance within the
        // limits.
        state->desiredDistance = Clamp(state->desiredDistance, state->minDistance, state->maxDistance);
        if (state->limitMode == 0)
            state->desiredPitch = GmCamPitchFromDistance(*state, state->desiredDistance);
        state->yaw = MathAngleLerp(state->yaw, state->desiredYaw, r, elapsed, nullptr);
        state->pitch = MathAngleLerp(state->pitch, state->desiredPitch, r, elapsed, nullptr);
        state->distance = MathLerpRate(state->distance, state->desiredDistance, r, elapsed);
        state->heightOffset = MathLerpRate(state->heightOffset, state->desiredHeightOffset, r, elapsed);
        if (state->limitMode == 1 && state->pitch < 0.0f) {
            // The cosine equals minus the sine of the pitch, so this is the distance at which the
            // camera sits 60 below the target. At -30 degrees that is 60 / 0.5 = 120. The floor of
            // 0.001 guards the division near level, and the minimum distance still wins.
            const float under = UNDER_TARGET_MAX / MathMax(std::cos(state->pitch + GMCAM_PI / 2.0f), 0.001f);
            state->distance = MathMax(MathMin(state->distance, under), state->minDistance);
        }
    }

    // 6. The target, never below the sea-level margin.
    Coord3f t{target.x, target.y, MathMin(target.z + state->heightOffset, GMCAM_SEA_LEVEL)};

    // 7. Terrain lift of the pitch on both sides.
    const float yaw = state->yaw;
    const float cy = std::cos(yaw);
    const float sy = std::sin(yaw);
    // The lifted pitches stay local. The state keeps the unlifted one, so the view settles back by
    // itself once the terrain allows it.
    float pA = state->pitch;
    float pB = state->pitch;
    if (!(state->flags & (GMCAM_FLAG_GROUND | GMCAM_FLAG_NO_TERRAIN))) {
        pA = GmCamTerrainLiftPitch(state, {cy, sy}, state->pitch, state->distance, t);
        pB = GmCamTerrainLiftPitch(state, {-cy, -sy}, state->pitch, state->distance, t);
    }

    // 8. Camera and front points.
    const float d = state->distance;
    Coord3f a{t.x - d * std::cos(pA) * cy, t.y - d * std::cos(pA) * sy, t.z - d * std::sin(pA)};
    // The front point lies across the target from the camera, but its pitch raises it just as the
    // camera's does, so it isn't a mirror image.
    Coord3f b{t.x + d * std::cos(pB) * cy, t.y + d * std::cos(pB) * sy, t.z - d * std::sin(pB)};

    // 9. Ground clearance.
    if ((state->flags & GMCAM_FLAG_GROUND) && !(state->flags & GMCAM_FLAG_NO_TERRAIN)) {
        a.z = MathMin(a.z, ops.mapAltitude(a.x, a.y) - GROUND_CLEARANCE);
        b.z = MathMin(b.z, ops.mapAltitude(b.x, b.y) - GROUND_CLEARANCE);
    }

    // 10. Sea level: everything rises together when a point is too low.
    if (a.z > GMCAM_SEA_LEVEL || b.z > GMCAM_SEA_LEVEL) {
        // The correction is negative, which is upward. With the camera 30 too low and the front
        // point 10 too low, all three points rise by 30, which keeps the view angle.
        float c = 0.0f;
        if (a.z > GMCAM_SEA_LEVEL)
            c = GMCAM_SEA_LEVEL - a.z;
        if (b.z > GMCAM_SEA_LEVEL)
            c = MathMin(c, GMCAM_SEA_LEVEL - b.z);
        a.z += c;
        b.z += c;
        t.z += c;
    }

    // 11. Nothing solid between target and camera, and the camera over the ground.
    if (!(state->flags & GMCAM_FLAG_NO_SIGHT) && d > SIGHT_MIN_DISTANCE) {
        float fraction = 1.0f;
        if (ops.mapQuerySight(t, a, SIGHT_FLAGS, &fraction))
            a = MathVec3Add(t, MathVec3Scale(MathVec3Sub(a, t), fraction));
        // Runs after the pull-in because that moves the camera along the sight line and may leave
        // it too near the ground. Only the camera is corrected, not the front point.
        a = GmCamDropSphere(a, GMCAM_DROP_RADIUS);
    }

    // 12. The three smoothed points.
    GmCamPointUpdate(&state->camera, elapsed, GMCAM_UNSET, POINT_RATE, a, true);
    // The unset value serves as a speed limit that never bites. All three points share one rate
    // and so move in step.
    GmCamPointUpdate(&state->front, elapsed, GMCAM_UNSET, POINT_RATE, b, true);
    GmCamPointUpdate(&state->target, elapsed, GMCAM_UNSET, POINT_RATE, t, true);

    // 13. Field of view.
    state->desiredFov = fov;
    GmCamFovUpdate(&state->fov, elapsed, fov);

    // 14. Attention timers.
    for (float& timer : state->timers)
        timer += elapsed;
}
