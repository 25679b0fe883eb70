// The camera's ten behaviours. Each computes a target, a facing, a smoothing rate and
// sometimes new limits, then hands them to the shared solve.
#include "Ui/Game/GmCamCtl.h"

#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Download/FeatureToggle.h"
#include "Engine/Text/TextApi.h"

namespace {

// Turns the followed agent, player input and the attention timers into a target, a facing, a rate
// and limits for GmCamSolve; the cinematic controller is the exception and writes the smoothed
// points itself. The controllers share GmCamState for angles, distances and limits, and the record
// from GmCamRec() for first person and the look-at agent. Several constructors edit the state at
// once, Update runs every tick, the rotate and zoom handlers change the same desired values in
// between, and OnDetach hands limits and flags back. GmCamCreateController picks the class for a
// kind. An Update that returns false has produced no new view.
constexpr float DEG = GMCAM_PI / 180.0f;
constexpr float ROTATE_PER_UNIT = 0.0013962634f;  // 0.08 degrees per unit of mouse motion
// Four wheel steps cover 375 units, so the default distance of 400 comes down to exactly 25, the
// usual minimum.
constexpr float ZOOM_STEP = 93.75f;
constexpr float ALIGNED = 0.017453292f;  // 1 degree
// Fractions of the agent's height at which the camera aims: for a height of 100 the target sits 92
// units up, or 33 while crouched in the follow camera.
constexpr float HEIGHT_FACTOR = 0.92f;
constexpr float CROUCH_FACTOR = 0.33f;
constexpr uint32_t STATUS_CROUCHED = 0x2000;
constexpr uint32_t STATS_DEAD = 0x10;
constexpr float FAR_FRAMING_AHEAD = 150.0f;
constexpr float FAR_FRAMING_UP = 180.0f;
constexpr float RAISED_UP = 80.0f;
constexpr float FAR_FRAMING_MIN = 400.0f;
constexpr float FAR_FRAMING_MAX = 550.0f;
constexpr float PAIR_MIN = 600.0f;
constexpr float PAIR_MAX = 800.0f;
constexpr float OBSERVER_UP = 100.0f;
constexpr uint32_t TEAM_NONCOMBATANT = FourCC("nonc");

const GmCamOps& Ops() {
    return GmCamGetOps();
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

float Wrap(float angle) {
    return MathAngleNormalize(angle);
}

Coord3f AgentPosition(uint32_t agent) {
    float p[3];
    Ops().avGetPosition(p, agent);
    return {p[0], p[1], p[2]};
}

Coord2f AgentFacing(uint32_t agent) {
    float f[2];
    Ops().avGetFacing(f, agent);
    return {f[0], f[1]};
}

Coord2f CharFacing() {
    float f[2];
    Ops().charGetFacing(f);
    return {f[0], f[1]};
}

void CharFace(const Coord2f& direction) {
    const float d[2] = {direction.x, direction.y};
    Ops().charSetFacing(d);
}

void CharFaceYaw(float yaw) {
    CharFace({std::cos(yaw), std::sin(yaw)});
}

float HorizontalDistance(const Coord3f& a, const Coord3f& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Copies the desired view into the persistent values, which the mouse-walk, stick-walk and pair
// constructors read back. The death and observer controllers clear the flag so that their own
// framing does not overwrite what the player had chosen.
void Persist(GmCamState* state) {
    if (state->flags & GMCAM_FLAG_PERSIST) {
        state->m_persistentAngle = state->desiredYaw;
        state->persistentPitch = state->desiredPitch;
        state->persistentDistance = state->desiredDistance;
    }
}

// Buffs that change how the follow-type cameras frame the character.
struct BuffFlags {
    bool farFraming = false;
    bool raised = false;

    void Set(uint32_t skillId, bool on) {
        if (skillId == GMCAM_SKILL_FAR_FRAMING)
            farFraming = on;
        else if (skillId == GMCAM_SKILL_RAISED)
            raised = on;
    }
};

// Gives the point to look at, raised by subtracting because z points down. Far framing wins over
// raised when both buffs are on, and either one replaces the height-based offset, so factor (and
// with it crouching) counts only without them.
Coord3f AgentTargetPoint(uint32_t agent, const BuffFlags& buffs, float factor) {
    Coord3f p = AgentPosition(agent);
    if (buffs.farFraming) {
        const Coord2f facing = AgentFacing(agent);
        p.x += facing.x * FAR_FRAMING_AHEAD;
        p.y += facing.y * FAR_FRAMING_AHEAD;
        p.z -= FAR_FRAMING_UP;
    } else if (buffs.raised) {
        p.z -= RAISED_UP;
    } else {
        p.z -= factor * Ops().avGetHeight(agent);
    }
    return p;
}

// Rewrites the limits from scratch, so callers run it every tick before the solve and again on
// detach. First person is tested first and beats far framing. It changes only the limits and
// leaves desiredDistance alone.
void ZoomLimits(GmCamState* state, const BuffFlags& buffs) {
    if (GmCamRec().firstPerson) {
        state->minDistance = 1.0f;
        state->maxDistance = 2.0f;
    } else if (buffs.farFraming) {
        state->minDistance = FAR_FRAMING_MIN;
        state->maxDistance = FAR_FRAMING_MAX;
    } else {
        state->minDistance = 25.0f;
        state->maxDistance = 900.0f;
    }
}

// Compares the controlled character's own facing with the desired yaw. The difference is wrapped
// first, so 179.6 and -179.8 degrees count as 0.6 apart and aligned, not 359.4.
bool IsAligned(const GmCamState& state) {
    const Coord2f facing = CharFacing();
    return std::fabs(Wrap(std::atan2(facing.y, facing.x) - state.desiredYaw)) <= ALIGNED;
}

// Points the desired yaw along the line from the followed agent to the look-at agent and lowers
// the rate to 3. On false neither state nor rate has been touched, so the caller's default rate
// stands and its normal turning logic should run instead.
bool LookAt(GmCamState* state, uint32_t agent, uint32_t lookAtAgent, float* rate) {
    ASSERTMSG(rate, "tension != NULL");
    if (!agent || !lookAtAgent || !Ops().avValidate(lookAtAgent))
        return false;
    const Coord3f d = MathVec3Sub(AgentPosition(lookAtAgent), AgentPosition(agent));
    state->desiredYaw = std::atan2(d.y, d.x);
    Persist(state);
    GmCamUnwrapYaw(state);
    *rate = 3.0f;
    return true;
}

// Leaves first person once more than two zoom-out steps have piled up. The pile drains by half a
// step per second, so three quick steps get out while a single one is forgotten after two seconds.
void FirstPersonDecay(CGmCamController* controller, GmCamState* state, float elapsed) {
    GmCamRecord& r = GmCamRec();
    if (r.firstPerson && r.zoomOut > 2.0f) {
        // The flag has to be cleared before OnZoom is called: while it is set, the zoom handlers
        // put the step back into zoomOut instead of changing the distance.
        r.firstPerson = 0;
        r.zoomOut = 0.0f;
        controller->OnZoom(state, -1.0f);
    } else if (r.zoomOut > 0.0f) {
        r.zoomOut = MathMax(r.zoomOut - elapsed / 2.0f, 0.0f);
    }
}

// Creeps in at 5 units per second until 275, so from 400 it takes 25 seconds. The larger of two
// negative steps is used to avoid overshooting: at 277 with a one-second tick it moves 2, not 5.
// SINCE_ZOOM equals the unset value only until a wheel or drag zoom sets it to 0, so a player who
// has picked a distance keeps it.
void AutoZoomIn(GmCamState* state, float elapsed) {
    if (state->timers[GMCAM_TIMER_SELECT_MESSAGE] > 60.0f && state->timers[GMCAM_TIMER_SELECTION] >= 60.0f &&
        state->timers[GMCAM_TIMER_SINCE_ZOOM] == GMCAM_UNSET && state->desiredDistance > 275.0f)
        GmCamAddDistance(state, MathMax(-5.0f * elapsed, 275.0f - state->desiredDistance), false);
}

// Adopts the yaw seen on screen as both the desired and the current yaw, which leaves no remaining
// turn between the two for the solve to work off.
void TakeViewYaw(GmCamState* state) {
    state->desiredYaw = GmCamViewYaw(*state);
    Persist(state);
    state->yaw = state->desiredYaw;
}

// In free look only the camera moves and the character keeps its facing. Otherwise the old desired
// yaw is saved before the rotation changes it, and the character is then turned to the new one.
void TurnCharacterRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta) {
    if (state->flags & GMCAM_FLAG_FREE_LOOK) {
        GmCamBaseRotate(state, buttons, delta);
        return;
    }
    state->savedYaw = state->desiredYaw;
    GmCamBaseRotate(state, buttons, delta);
    CharFaceYaw(state->desiredYaw);
}

// Zooming does not change the yaw, but the character is still turned to the camera's desired yaw,
// free look or not.
void TurnCharacterZoom(GmCamState* state, float steps) {
    state->savedYaw = state->desiredYaw;
    GmCamBaseZoom(state, steps);
    CharFaceYaw(state->desiredYaw);
}

// Zoom steps while first person is on: only zooming out counts, toward leaving it.
void FirstPersonZoomOut(float steps) {
    if (steps < 0.0f)
        GmCamRec().zoomOut += -steps;
}

// ---- Kind 0: behind the followed agent ----

class CGmCamFollow : public CGmCamController {
public:
    // The look-at agent is read once here, so a change in the record reaches this camera only
    // through a new controller.
    CGmCamFollow() : m_lookAt(GmCamRec().lookAtAgent) {}

    bool Update(GmCamState* state, float elapsed, uint32_t agent) override {
        if (!agent || !Ops().avValidate(agent))
            return false;
        // Runs before the limits are computed because it can switch first person off, and
        // ZoomLimits further down reads that flag in the same tick.
        FirstPersonDecay(this, state, elapsed);
        const float factor = (Ops().avCharGetStatus(agent) & STATUS_CROUCHED) ? CROUCH_FACTOR : HEIGHT_FACTOR;
        const Coord3f target = AgentTargetPoint(agent, m_buffs, factor);
        const Coord2f facing = AgentFacing(agent);
        float rate = GMCAM_TENSION;
        if (!LookAt(state, agent, m_lookAt, &rate)) {
            // The timers count up, so the smaller value is the more recent event. If the mouse or
            // a selection came at or after the last key turn, alignment is measured afresh every
            // tick. If the key turn is newer, alignment latches: once the character and the camera
            // have matched, they stay coupled even while turning pulls them apart. Unset timers
            // are infinite and compare equal, which lands in the fresh branch.
            const float keyTurn = state->timers[GMCAM_TIMER_KEY_TURN];
            if (state->timers[GMCAM_TIMER_MANUAL_ROTATION] <= keyTurn || state->timers[GMCAM_TIMER_SELECTION] <= keyTurn) {
                m_aligned = IsAligned(*state);
            } else {
                m_aligned = m_aligned || IsAligned(*state);
                if (m_aligned) {
                    // While coupled the character takes the agent view's facing, and the camera is
                    // asked to swing behind it only if the character turned recently, so standing
                    // still leaves the view alone.
                    CharFace(facing);
                    if (Ops().charTurnedRecently())
                        GmCamFaceDirection(state, facing);
                }
            }
        }
        // Comes after the look-at and alignment logic, so with the toggle on the agent's facing is
        // the last direction requested in the tick.
        if (Ops().featureOn(FEATURE_TOGGLE_CAMERA_FOLLOWS_PLAYER))
            GmCamFaceDirection(state, facing);
        ZoomLimits(state, m_buffs);
        GmCamSolve(state, elapsed, rate, target, facing, GmCamDefaultFov());
        return true;
    }
    void OnBuffAdded(uint32_t skillId) override { m_buffs.Set(skillId, true); }
    void OnBuffRemoved(uint32_t skillId) override { m_buffs.Set(skillId, false); }
    void OnDetach(GmCamState* state) override { ZoomLimits(state, m_buffs); }
    void OnRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta) override {
        TurnCharacterRotate(state, buttons, delta);
    }
    // In first person the steps go to the zoomOut pile and FirstPersonDecay decides when to leave.
    // Otherwise it is an ordinary zoom that may end in first person.
    void OnZoom(GmCamState* state, float steps) override {
        GmCamRecord& r = GmCamRec();
        if (r.firstPerson) {
            FirstPersonZoomOut(steps);
            return;
        }
        TurnCharacterZoom(state, steps);
        // The exact comparison works because Clamp returns the limit itself: from 100, one step
        // gives 6.25, which becomes 25 and turns first person on. With far framing the minimum is
        // 400, so zooming in does not get here.
        if (state->desiredDistance == 25.0f)
            r.firstPerson = 1;
    }

private:
    uint32_t m_lookAt;
    BuffFlags m_buffs;
    bool m_aligned = false;
};

// ---- Kind 1: the running cinematic's camera ----

class CGmCamCinematic : public CGmCamController {
public:
    // Needs no agent, unlike the other kinds, and bypasses GmCamSolve: the script's position,
    // target and field of view go straight into the smoothed points.
    bool Update(GmCamState* state, float elapsed, uint32_t agent) override {
        (void)agent;
        float p[3] = {}, t[3] = {};
        float fov = 0.0f;
        uint32_t flags = 0;
        Ops().cinematicCamera(elapsed, p, t, &fov, &flags);
        if (fov == 0.0f) {
            // A script without a field of view keeps the one on screen.
            LogMsgOnceAnsi(2, __FILE__, __LINE__, "Camera: cinematic field of view 0, kept %f", double(state->fov));
            fov = state->fov;
        }
        const Coord3f position{p[0], p[1], p[2]};
        const Coord3f target{t[0], t[1], t[2]};
        // The front point is the camera mirrored through the target: with the camera at x = 0 and
        // the target at x = 100 it lies at x = 200.
        const Coord3f front = MathVec3Sub(MathVec3Scale(target, 2.0f), position);
        // With bit 0x2 the camera and front points glide around the target while the target itself
        // snaps. Without it this is a hard cut, and writing current and goal alike keeps any
        // earlier movement from carrying on.
        if (flags & 0x2) {
            GmCamPointUpdateSpherical(&state->camera, elapsed, position, target);
            GmCamPointUpdateSpherical(&state->front, elapsed, front, target);
            GmCamPointUpdate(&state->target, elapsed, GMCAM_UNSET, 10.0f, target, true);
            state->desiredFov = fov;
            GmCamFovUpdate(&state->fov, elapsed, fov);
        } else {
            state->camera = {position, position};
            state->front = {front, front};
            state->target = {target, target};
            state->fov = fov;
            state->desiredFov = fov;
        }
        // Ending the request replaces this controller: nothing of it is touched after.
        if (flags & 0x1)
            GmCamSetRequest(GMCAM_REQUEST_CINEMATIC, 0);
        return true;
    }
    // Mouse motion is dropped, so the desired yaw and pitch are not turned by hand while a
    // cinematic runs.
    void OnRotate(GmCamState*, uint32_t, const Coord2f&) override {}
};

// ---- Kind 2: slow orbit around the dead character ----

class CGmCamDeath : public CGmCamController {
public:
    explicit CGmCamDeath(GmCamState* state) {
        const Coord2f facing = AgentFacing(GmCamRec().m_agent);
        m_facingYaw = std::atan2(facing.y, facing.x);
        const float v = GmCamViewYaw(*state);
        // Picks the sense of the shorter way from the view yaw to the character's facing. With the
        // view at 3.0 and the facing at -3.0 both tests are false and therefore equal, giving +1:
        // going up through pi is 0.28 radians, going down would be 6.
        m_orbitDirection = ((v < m_facingYaw) == (std::fabs(m_facingYaw - v) < GMCAM_PI)) ? 1.0f : -1.0f;
        // Cleared before the death framing is written, so that zooming around the body does not
        // replace the persistent distance.
        state->flags &= ~GMCAM_FLAG_PERSIST;
        state->nearPitch = GMCAM_PI / 12.0f;
        state->farPitch = GMCAM_PI / 4.0f;
        // Mode 0 ties the pitch to the distance, between 15 degrees at 150 units and 45 degrees at
        // 700. The view starts from the far end.
        state->limitMode = 0;
        state->nearDistance = 150.0f;
        state->farDistance = 700.0f;
        state->desiredHeightOffset = 0.0f;
        state->desiredYaw = v;
        state->desiredDistance = 700.0f;
        state->minDistance = 150.0f;
        GmCamUnwrapYaw(state);
    }

    bool Update(GmCamState* state, float elapsed, uint32_t agent) override {
        if (!agent || !Ops().avValidate(agent))
            return false;
        // The factor only acts as an on/off switch. The orbit runs at 0.04 radians, about 2.3
        // degrees, per second.
        if (m_orbitFactor != 0.0f)
            GmCamAddYaw(state, 0.04f * elapsed * m_orbitDirection, false);
        // The solve gets the agent's bare position, so the raise travels in the height offset: 0
        // while dead and 92% of the height upward otherwise. It moves at most 100 units per
        // second, so getting up does not make the view jump.
        const float goal = (Ops().avCharGetStatsFlags(agent) & STATS_DEAD) ? 0.0f : -0.92f * Ops().avGetHeight(agent);
        const float step = 100.0f * elapsed;
        m_heightOffset += Clamp(goal - m_heightOffset, -step, step);
        state->desiredHeightOffset = m_heightOffset;
        GmCamSolve(state, elapsed, 0.2f, AgentPosition(agent), AgentFacing(agent), GmCamDefaultFov());
        return true;
    }
    void OnDetach(GmCamState* state) override { state->minDistance = 25.0f; }
    void OnRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta) override {
        StopOrbit(state);
        GmCamBaseRotate(state, buttons, delta);
    }
    void OnZoom(GmCamState* state, float steps) override {
        StopOrbit(state);
        GmCamBaseZoom(state, steps);
    }

private:
    // Called for manual rotation and zoom. It ends the orbit for the rest of this controller's
    // life and frees the pitch, which in mode 0 would keep following the distance instead of the
    // mouse.
    void StopOrbit(GmCamState* state) {
        m_orbitFactor = 0.0f;
        if (state->limitMode == 0)
            state->limitMode = 1;
    }

    float m_facingYaw;
    float m_orbitDirection;
    float m_orbitFactor = 1.0f;
    float m_heightOffset = 0.0f;
};

// ---- Kind 3: keyboard-flown free camera ----

class CGmCamFreeFlight : public CGmCamController {
public:
    // Flight starts from where the camera is on screen. The flown position is later handed to the
    // solve as its target, so the keys move the look-at point and the camera trails it.
    explicit CGmCamFreeFlight(const GmCamState& state) : m_position(state.camera.current) {}

    bool Update(GmCamState* state, float elapsed, uint32_t agent) override {
        if (!agent || !Ops().avValidate(agent))
            return false;
        const uint32_t keys = GmCamFreeFlightKeys();
        const float scale = GmCamFreeFlightScale();
        // One unit of angular speed is 0.05 degrees per second, so at scale 1 the turn rate runs
        // from 2.5 to 250 degrees per second.
        const float turn = m_angularSpeed * 0.0008726647f * elapsed;
        if (keys & 0x80)
            GmCamAddYaw(state, turn, true);
        if (keys & 0x100)
            GmCamAddYaw(state, -turn, true);
        if (keys & 0x200)
            GmCamAddPitch(state, turn, true);
        if (keys & 0x400)
            GmCamAddPitch(state, -turn, true);
        // The flying direction comes from the smoothed points left by the previous solve, so
        // movement follows the view as displayed and not the desired angles.
        Coord3f v;
        MathVec3Normalize(&v, MathVec3Sub(state->target.current, state->camera.current));
        const float move = m_linearSpeed * elapsed;
        if (keys & 0x1)
            m_position = MathVec3Add(m_position, MathVec3Scale(v, move));
        if (keys & 0x2)
            m_position = MathVec3Sub(m_position, MathVec3Scale(v, move));
        // Sideways movement is the view direction turned 90 degrees in the ground plane: looking
        // along +x moves toward +y. The vector is not normalized again, so with a 60 degree pitch
        // it covers half the distance.
        if (keys & 0x4)
            m_position = MathVec3Add(m_position, {-v.y * move, v.x * move, 0.0f});
        if (keys & 0x8)
            m_position = MathVec3Add(m_position, {v.y * move, -v.x * move, 0.0f});
        // Vertical movement runs at a fifth of the flying speed; subtracting from z goes up.
        if (keys & 0x10)
            m_position.z -= 0.2f * move;
        if (keys & 0x20)
            m_position.z += 0.2f * move;
        // Speed builds up while a movement key is held and drops twice as fast after release. At
        // scale 1, going from 50 to 5000 takes about 2.8 seconds. It is updated after the moves,
        // so the first tick of a key press still uses the old speed. Mask 0x3f covers the six
        // movement bits and 0x780 the four turning bits.
        m_linearSpeed = (keys & 0x3f) ? MathMin(m_linearSpeed + 1750.0f * scale * elapsed, 5000.0f * scale)
                                      : MathMax(m_linearSpeed - 3500.0f * scale * elapsed, 50.0f * scale);
        m_angularSpeed = (keys & 0x780) ? MathMin(m_angularSpeed + 1750.0f * scale * elapsed, 5000.0f * scale)
                                        : MathMax(m_angularSpeed - 3500.0f * scale * elapsed, 50.0f * scale);
        state->minDistance = 25.0f;
        state->maxDistance = 900.0f;
        // Prints once per key press: the marker is cleared only when bit 0x40 is seen released, so
        // holding the key does not flood the chat.
        if (!(keys & 0x40))
            m_printed = false;
        else if (!m_printed) {
            m_printed = true;
            Print(*state);
        }
        // The facing is a fixed axis and the field of view a fixed 75 degrees, so neither the
        // agent nor the player's field of view setting affects the flight.
        GmCamSolve(state, elapsed, GMCAM_TENSION, m_position, {1.0f, 0.0f}, 75.0f * DEG);
        return true;
    }
    // Drops the terrain budget and the two flags that skip terrain and sight handling, so they do
    // not leak into the next controller.
    void OnDetach(GmCamState* state) override {
        Ops().mapSetTerrainBudget(0);
        state->flags &= ~(GMCAM_FLAG_NO_TERRAIN | GMCAM_FLAG_NO_SIGHT);
    }
    void OnRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta) override {
        TurnCharacterRotate(state, buttons, delta);
    }
    void OnZoom(GmCamState* state, float steps) override { TurnCharacterZoom(state, steps); }

private:
    void Print(const GmCamState& state) {
        const Coord3f t = state.target.current;
        const Coord3f c = state.camera.current;
        const Coord3f d = MathVec3Sub(t, c);
        const float distance = std::sqrt(MathVec3Dot(d, d));
        // The printed yaw is the direction from the target back to the camera, brought into 0 to
        // 360: a view along 90 degrees gives -90 and prints as 270. Pitch is positive when looking
        // down because z points down.
        float yaw = std::atan2(d.y, d.x) / DEG - 180.0f;
        if (yaw < 0.0f)
            yaw += 360.0f;
        const float pitch = std::asin(d.z / distance) / DEG;
        char16_t line[256];
        StrPrintf(line, 256,
                  u"TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
                  u"ViewDistance: (%.0f)    Fov: (%.0f)",
                  double(t.x), double(t.y), double(t.z), double(c.x), double(c.y), double(c.z), double(yaw),
                  double(pitch), double(distance), double(state.fov / DEG));
        Ops().chatAdd(TextEncode(8, TEXT_PARAM_LIT1, line, TEXT_PARAM_END));
    }

    Coord3f m_position;
    float m_linearSpeed = 50.0f;
    float m_angularSpeed = 50.0f;
    bool m_printed = false;
};

// ---- Kind 6: walking toward the held mouse; kind 4 (stick walking) builds on it ----

class CGmCamMouseWalk : public CGmCamController {
public:
    // Restores the yaw and distance kept from earlier, so the view returns to the player's own
    // after a death or observer camera. The pitch is left as it is. Stick walking runs this
    // constructor first and starts the same way.
    explicit CGmCamMouseWalk(GmCamState* state) {
        state->flags |= GMCAM_FLAG_PERSIST;
        state->desiredYaw = state->m_persistentAngle;
        state->desiredDistance = state->persistentDistance;
        GmCamUnwrapYaw(state);
    }

    bool Update(GmCamState* state, float elapsed, uint32_t agent) override {
        if (!agent || !Ops().avValidate(agent))
            return false;
        const Coord3f target = AgentTargetPoint(agent, m_buffs, HEIGHT_FACTOR);
        const Coord2f facing = AgentFacing(agent);
        // The camera waits a quarter of a second after a manual rotation or a reset before it
        // starts to swing behind the agent.
        if (state->timers[GMCAM_TIMER_MANUAL_ROTATION] > 0.25f && state->timers[GMCAM_TIMER_SINCE_RESET] > 0.25f)
            GmCamFaceDirection(state, facing);
        AutoZoomIn(state, elapsed);
        ZoomLimits(state, m_buffs);
        GmCamSolve(state, elapsed, 0.8f, target, facing, GmCamDefaultFov());
        return true;
    }
    void OnBuffAdded(uint32_t skillId) override { m_buffs.Set(skillId, true); }
    void OnBuffRemoved(uint32_t skillId) override { m_buffs.Set(skillId, false); }
    // Takes over the yaw on screen, so the next controller carries on from what the player sees
    // and not from a turn that was still under way.
    void OnDetach(GmCamState* state) override {
        TakeViewYaw(state);
        ZoomLimits(state, m_buffs);
    }
    void OnRotate(GmCamState*, uint32_t, const Coord2f&) override {}
    // Rotation and zoom are ignored while walking with the mouse. Stick walking brings its own
    // OnRotate but inherits this empty zoom.
    void OnZoom(GmCamState*, float) override {}

protected:
    BuffFlags m_buffs;
};

class CGmCamStickWalk : public CGmCamMouseWalk {
public:
    explicit CGmCamStickWalk(GmCamState* state) : CGmCamMouseWalk(state), m_lookAt(GmCamRec().lookAtAgent) {
        // The stick direction is still zero at this point, so only the timers can make the view
        // start as held.
        m_held = HeldTest(*state);
    }

    bool Update(GmCamState* state, float elapsed, uint32_t agent) override {
        if (!agent || !Ops().avValidate(agent))
            return false;
        const Coord3f target = AgentTargetPoint(agent, m_buffs, HEIGHT_FACTOR);
        const Coord2f facing = AgentFacing(agent);
        float rate = 0.7f;
        if (!LookAt(state, agent, m_lookAt, &rate)) {
            // While held, the camera stops turning after the agent and uses the quick rate of 8.
            // The yaw on screen is taken over only on the tick the hold begins; repeating it would
            // cancel the player's own smoothed rotation.
            const bool held = HeldTest(*state);
            if (!held) {
                GmCamFaceDirection(state, facing);
            } else {
                if (!m_held)
                    TakeViewYaw(state);
                rate = 8.0f;
            }
            m_held = held;
        }
        ZoomLimits(state, m_buffs);
        GmCamSolve(state, elapsed, rate, target, facing, GmCamDefaultFov());
        return true;
    }
    void OnStickDirection(const Coord2f& direction) override { m_stick = direction; }
    void OnRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta) override {
        // A look-at agent owns the yaw, so manual rotation is refused while one is set. Otherwise
        // the angles are added as non-immediate changes, where the base handler applies them at
        // once.
        if (m_lookAt || !(buttons & 0x4))
            return;
        const float speed = GmCamRotationSpeedValue();
        const float yaw = -delta.x * ROTATE_PER_UNIT * speed;
        const float pitch = -delta.y * ROTATE_PER_UNIT * speed;
        if (yaw != 0.0f)
            GmCamAddYaw(state, yaw, false);
        if (pitch != 0.0f)
            GmCamAddPitch(state, pitch, false);
    }

private:
    // Holds for one second after a manual rotation or reset. For a full-length stick direction it
    // also holds within 30 degrees of straight -y (0.866 is cos 30) or 15 degrees of straight +y
    // (0.9659 is cos 15), so walking nearly straight does not swing the camera.
    bool HeldTest(const GmCamState& state) const {
        return state.timers[GMCAM_TIMER_MANUAL_ROTATION] < 1.0f || state.timers[GMCAM_TIMER_SINCE_RESET] < 1.0f ||
               m_stick.y < -0.8660f || m_stick.y > 0.9659f;
    }

    uint32_t m_lookAt;
    bool m_held = false;
    Coord2f m_stick{0.0f, 0.0f};
};

// ---- Kind 5: walking with keys ----

class CGmCamKeyWalk : public CGmCamController {
public:
    bool Update(GmCamState* state, float elapsed, uint32_t agent) override {
        if (!agent || !Ops().avValidate(agent))
            return false;
        FirstPersonDecay(this, state, elapsed);
        const Coord3f target = AgentTargetPoint(agent, m_buffs, HEIGHT_FACTOR);
        // The camera follows the character's own facing here, while the solve gets the agent
        // view's facing. Free look switches the automatic turning off.
        if (state->timers[GMCAM_TIMER_MANUAL_ROTATION] > 0.25f && state->timers[GMCAM_TIMER_SINCE_RESET] > 0.25f &&
            !(state->flags & GMCAM_FLAG_FREE_LOOK))
            GmCamFaceDirection(state, CharFacing());
        AutoZoomIn(state, elapsed);
        ZoomLimits(state, m_buffs);
        GmCamSolve(state, elapsed, 8.0f, target, AgentFacing(agent), GmCamDefaultFov());
        m_timeInKind += elapsed;
        return true;
    }
    void OnBuffAdded(uint32_t skillId) override { m_buffs.Set(skillId, true); }
    void OnBuffRemoved(uint32_t skillId) override { m_buffs.Set(skillId, false); }
    void OnDetach(GmCamState* state) override { ZoomLimits(state, m_buffs); }
    void OnRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta) override {
        // The camera has to turn first, because the character is then given the resulting desired
        // yaw.
        GmCamBaseRotate(state, buttons, delta);
        if (!(state->flags & GMCAM_FLAG_FREE_LOOK))
            CharFaceYaw(state->desiredYaw);
    }
    // Keeps an existing first person and counts steps toward leaving it, but zooming in here does
    // not switch it on.
    void OnZoom(GmCamState* state, float steps) override {
        if (GmCamRec().firstPerson)
            FirstPersonZoomOut(steps);
        else
            GmCamBaseZoom(state, steps);
    }

private:
    BuffFlags m_buffs;
    float m_timeInKind = 0.0f;
};

// ---- Kinds 7 and 8: observing an agent or a marker ----

class CGmCamObserver : public CGmCamController {
public:
    // Fixes the followed agent or the marker point for this controller's life. Sight tests go off
    // and ground clearance goes on until OnDetach reverses both.
    CGmCamObserver(GmCamState* state, float minDistance, float maxDistance) : m_agent(GmCamRec().m_agent) {
        state->minDistance = minDistance;
        state->maxDistance = maxDistance;
        state->flags |= GMCAM_FLAG_NO_SIGHT | GMCAM_FLAG_GROUND;
        const GmCamRecord& r = GmCamRec();
        float xy[2];
        if (m_agent && !Ops().avValidate(m_agent)) {
            m_goal = state->target.current;  // the agent's view comes later: keep looking where we are
        } else if (m_agent) {
            m_goal = AgentPosition(m_agent);
            m_goal.z -= OBSERVER_UP;
        } else if (Ops().charMarkerGet(r.markerId, xy)) {
            m_goal = {xy[0], xy[1], Ops().mapAltitude(xy[0], xy[1]) - OBSERVER_UP};
        } else {
            // An unknown marker leaves the view where it is until one that exists is set.
            LogMsgAnsi(2, "Camera: observer marker %u not found, view kept", r.markerId);
            m_goal = state->target.current;
        }
        m_point.goal = m_goal;
        // Starting the gliding point at the current target makes the view travel to the new
        // subject. Without a previous target it starts right at the goal.
        m_point.current = state->target.current.x != GMCAM_UNSET ? state->target.current : m_goal;
    }
    void OnDetach(GmCamState* state) override {
        state->flags &= ~(GMCAM_FLAG_NO_SIGHT | GMCAM_FLAG_GROUND);
        state->minDistance = 25.0f;
        state->maxDistance = 900.0f;
    }

protected:
    // The followed agent's goal this tick; false while nothing is known to look at.
    bool Goal(uint32_t agent, Coord3f* goal) {
        // The agent is captured in the constructor, so following another one needs a new
        // controller. A marker has no agent and keeps the goal computed there.
        ASSERTMSG(agent == m_agent, "agent == m_agent");
        if (m_agent) {
            if (!Ops().avValidate(m_agent))
                return false;
            m_goal = AgentPosition(m_agent);
            m_goal.z -= OBSERVER_UP;
        }
        *goal = m_goal;
        return m_goal.x != GMCAM_UNSET && m_point.current.x != GMCAM_UNSET;
    }

    uint32_t m_agent;
    Coord3f m_goal{GMCAM_UNSET, GMCAM_UNSET, GMCAM_UNSET};
    GmCamPoint m_point;
};

class CGmCamObserverPoint : public CGmCamObserver {
public:
    explicit CGmCamObserverPoint(GmCamState* state) : CGmCamObserver(state, 150.0f, 1400.0f) {
        // The persist flag doubles as a first-entry test. Coming from a camera that sets it, the
        // observer framing is applied and the flag cleared; going from one observer controller to
        // the next finds it clear and keeps the angles and distance chosen meanwhile.
        if (state->flags & GMCAM_FLAG_PERSIST) {
            state->nearPitch = GMCAM_PI / 12.0f;
            state->farPitch = GMCAM_PI / 5.0f;
            state->limitMode = 0;
            state->nearDistance = 150.0f;
            state->farDistance = 1400.0f;
            state->flags = (state->flags | GMCAM_FLAG_NO_SIGHT | GMCAM_FLAG_GROUND) & ~GMCAM_FLAG_PERSIST;
            state->desiredHeightOffset = 0.0f;
            state->desiredYaw = GmCamViewYaw(*state);
            state->desiredDistance = 700.0f;
            GmCamUnwrapYaw(state);
        }
    }

    bool Update(GmCamState* state, float elapsed, uint32_t agent) override {
        Coord3f goal;
        if (!Goal(agent, &goal))
            return false;
        // Smooths the subject without a speed limit before the solve smooths the view, so a jump
        // to a distant subject becomes a glide.
        GmCamPointUpdate(&m_point, elapsed, GMCAM_UNSET, 2.5f, goal, false);
        GmCamSolve(state, elapsed, GMCAM_TENSION, m_point.current, {0.0f, 1.0f}, GmCamDefaultFov());
        return true;
    }
};

class CGmCamObserverFrame : public CGmCamObserver {
public:
    explicit CGmCamObserverFrame(GmCamState* state) : CGmCamObserver(state, 500.0f, 2250.0f) {
        if (state->flags & GMCAM_FLAG_PERSIST) {
            state->nearPitch = GMCAM_PI / 8.0f;
            state->farPitch = GMCAM_PI / 4.0f;
            state->limitMode = 0;
            state->nearDistance = 500.0f;
            state->farDistance = 2250.0f;
            state->flags &= ~GMCAM_FLAG_PERSIST;
            state->desiredHeightOffset = 0.0f;
            state->desiredYaw = GmCamViewYaw(*state);
            state->desiredDistance = 500.0f;
        }
    }

    bool Update(GmCamState* state, float elapsed, uint32_t agent) override {
        Coord3f base;
        if (!Goal(agent, &base))
            return false;
        base.z += OBSERVER_UP;  // the agent or marker point itself
        // Centres on the group within 168 units of the subject. Centroid returns the very same
        // point when nobody qualifies, so the exact comparison below is enough to tell whether the
        // mean differs.
        Coord3f c1 = Centroid(base, 0.0f, 168.0f, 0);
        if (c1.x != base.x || c1.y != base.y || c1.z != base.z)
            c1.z -= OBSERVER_UP;
        const uint32_t team = m_agent ? Ops().agentTeamToken(m_agent) : 0;
        // Looks for agents 1000 to 2000 units away that are not on the followed agent's team. With
        // a marker the team is 0 and nobody is left out.
        const Coord3f c2 = Centroid(c1, 1000.0f, 2000.0f, team);
        Coord3f framing = c1;
        // Fails when nobody was found, as c2 then equals c1, and also when agents on opposite
        // sides average out. Otherwise the direction is rounded to 45 degree steps, so small
        // movements out there do not swing the view: 50 degrees becomes 45, and the framing point
        // moves about 424 units along x and y.
        if (HorizontalDistance(c1, c2) > 1000.0f) {
            const float quarter = GMCAM_PI / 4.0f;
            const float snapped = MathRound(std::atan2(c2.y - c1.y, c2.x - c1.x) / quarter) * quarter;
            framing.x += std::cos(snapped) * 600.0f;
            framing.y += std::sin(snapped) * 600.0f;
        }
        const Coord3f& camera = state->camera.current;
        const float framingYaw = std::atan2(framing.y - camera.y, framing.x - camera.x);
        const float framingDistance = HorizontalDistance(c1, m_point.current) >= 2000.0f ? 2250.0f : 500.0f;
        // Ramps the turning strength up while the view is more than 11.25 degrees off and down
        // again once it is close, so the turn eases in and out.
        if (std::fabs(Wrap(state->desiredYaw - framingYaw)) > GMCAM_PI / 16.0f)
            m_turn = MathMin(m_turn + elapsed, 2.0f);
        else
            m_turn = MathMax(m_turn - elapsed, 0.0f);
        const float manual = state->timers[GMCAM_TIMER_MANUAL_ROTATION];
        // Hands control back gradually after a manual rotation: nothing for 2 seconds, 0.4 after 4
        // seconds, full strength from 7. The explicit first case also covers an unset, infinite
        // timer, for which the formula would not stay at 1.
        const float w = manual >= 7.0f ? 1.0f : MathMax(manual - 2.0f, 0.0f) * 0.2f;
        // Closes a fraction of the remaining angle per tick, the short way round. With m_turn 2, w
        // 1 and a 16 ms tick that is 3.2%; the cap of 1 keeps a long tick from overshooting.
        state->desiredYaw =
            Wrap(state->desiredYaw + MathMin(m_turn * w * elapsed, 1.0f) * Wrap(framingYaw - state->desiredYaw));
        GmCamUnwrapYaw(state);
        // The pitch must be free here, because it is blended by hand below toward the value
        // GmCamPitchFromDistance gives for the framing distance.
        state->limitMode = 1;
        const float k = MathMin(w * elapsed, 1.0f);
        const float pitchLimit = 54.0f * DEG;
        state->desiredPitch =
            Clamp(state->desiredPitch + k * (GmCamPitchFromDistance(*state, framingDistance) - state->desiredPitch),
                  -pitchLimit, pitchLimit);
        state->desiredDistance = Clamp(state->desiredDistance + k * (framingDistance - state->desiredDistance),
                                       state->minDistance, state->maxDistance);
        Persist(state);
        // A dead zone of 168 units: the follow strength grows while the group's centre is farther
        // than that from the gliding point and fades to 0 inside it.
        if (HorizontalDistance(c1, m_point.current) > 168.0f)
            m_follow = MathMin(m_follow + elapsed, 2.0f);
        else
            m_follow = MathMax(m_follow - elapsed, 0.0f);
        // The speed limit grows with the square of the distance, so a wide view keeps up with its
        // subject: 300 units per second at 500, 1200 at 1000, and capped at 1800 from about 1225.
        const float ratio = state->desiredDistance / 500.0f;
        GmCamPointUpdate(&m_point, elapsed, MathMin(ratio * ratio, 6.0f) * 300.0f, m_follow * 0.8f, c1, false);
        GmCamSolve(state, elapsed, GMCAM_TENSION, m_point.current, {0.0f, 1.0f}, GmCamDefaultFov());
        return true;
    }

private:
    // The mean position of the agents around a point whose horizontal distance lies in
    // [inner, outer], leaving out one team (0: none); the point itself when there are none.
    Coord3f Centroid(const Coord3f& point, float inner, float outer, uint32_t excludeTeam) {
        // The array is a member so its storage is reused. It must be empty on entry and is cleared
        // before returning, since a leftover would be counted in the next mean.
        ASSERTMSG(m_reusableAgentArray.empty(), "!m_reusableAgentArray.Count()");
        const float rect[4] = {point.x - outer, point.y - outer, point.x + outer, point.y + outer};
        Ops().avEnumAgentsInRect(rect, 0x88, &m_reusableAgentArray);
        Coord3f sum{0.0f, 0.0f, 0.0f};
        uint32_t count = 0;
        for (uint32_t agent : m_reusableAgentArray) {
            const Coord3f p = AgentPosition(agent);
            // The rectangle is only a coarse filter whose corners lie beyond the outer radius, so
            // each agent is tested against the ring. Height is ignored in the test but averaged in
            // the result.
            const float d = HorizontalDistance(p, point);
            if (d < inner || d > outer)
                continue;
            if (excludeTeam && Ops().agentTeamToken(agent) == excludeTeam)
                continue;
            sum = MathVec3Add(sum, p);
            ++count;
        }
        m_reusableAgentArray.clear();
        return count ? MathVec3Scale(sum, 1.0f / float(count)) : point;
    }

    float m_turn = 1.0f;
    float m_follow = 1.0f;
    std::vector<uint32_t> m_reusableAgentArray;
};

// ---- Kind 9: the followed agent and one partner ----

class CGmCamPair : public CGmCamController {
public:
    explicit CGmCamPair(GmCamState* state) {
        state->flags |= GMCAM_FLAG_PERSIST;
        state->desiredYaw = state->m_persistentAngle;
        state->desiredDistance = state->persistentDistance;
        GmCamUnwrapYaw(state);
        state->maxDistance = 900.0f;
        state->minDistance = 25.0f;
    }

    bool Update(GmCamState* state, float elapsed, uint32_t agent) override {
        if (!agent || !Ops().avValidate(agent))
            return false;
        const uint32_t partner = Partner();
        // The followed agent's height is used to raise both points, so the partner's own size does
        // not tilt or shift the middle.
        const float raise = HEIGHT_FACTOR * Ops().avGetHeight(agent);
        Coord3f target = AgentPosition(agent);
        target.z -= raise;
        Coord2f facing = AgentFacing(agent);
        const float keyTurn = state->timers[GMCAM_TIMER_KEY_TURN];
        // The same recency rule as in the follow camera: true when the last key turn is newer than
        // both the last manual rotation and the last selection, and only then does alignment
        // latch.
        const bool quiet =
            !(state->timers[GMCAM_TIMER_MANUAL_ROTATION] <= keyTurn || state->timers[GMCAM_TIMER_SELECTION] <= keyTurn);
        m_aligned = quiet ? (m_aligned || IsAligned(*state)) : IsAligned(*state);
        // Without a partner this behaves much like the follow camera, except that it turns the
        // character and leaves the camera's direction alone.
        if (!partner) {
            if (quiet && m_aligned)
                CharFace(facing);
            state->minDistance = 25.0f;
            state->maxDistance = 900.0f;
            GmCamSolve(state, elapsed, GMCAM_TENSION, target, facing, GmCamDefaultFov());
            return true;
        }
        state->minDistance = PAIR_MIN;
        state->maxDistance = PAIR_MAX;
        Coord3f other = AgentPosition(partner);
        other.z -= raise;
        const Coord3f middle = MathVec3Scale(MathVec3Add(target, other), 0.5f);
        const float dx = other.x - target.x;
        const float dy = other.y - target.y;
        // Turns the agent-to-partner line by -11.5 degrees, so the camera does not look exactly
        // along it and the nearer figure does not cover the other. A partner 100 units along +x
        // gives a facing of about (98, -19.9).
        const float turn = -0.20071286f;
        facing = {dx * std::cos(turn) - dy * std::sin(turn), dx * std::sin(turn) + dy * std::cos(turn)};
        if (quiet && state->timers[GMCAM_TIMER_MANUAL_ROTATION] > 0.25f &&
            state->timers[GMCAM_TIMER_SINCE_RESET] > 0.25f)
            GmCamFaceDirection(state, facing);
        GmCamSolve(state, elapsed, GMCAM_TENSION, middle, facing, GmCamDefaultFov());
        return true;
    }
    void OnRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta) override {
        // A death or observer camera may have left mode 0 behind. Manual input switches to the
        // free pitch so that vertical mouse motion takes effect.
        state->limitMode = 1;
        GmCamBaseRotate(state, buttons, delta);
    }
    void OnZoom(GmCamState* state, float steps) override {
        state->limitMode = 1;
        GmCamBaseZoom(state, steps);
    }

private:
    // Searched anew every tick, so the partner can change at any time. An agent with the
    // noncombatant team token is preferred, then the first one of the second group, and 0 means
    // none.
    static uint32_t Partner() {
        std::vector<uint32_t> ids;
        Ops().avEnumAgents(0x80, &ids);
        for (uint32_t id : ids) {
            if (Ops().agentTeamToken(id) == TEAM_NONCOMBATANT)
                return id;
        }
        ids.clear();
        Ops().avEnumAgents(0x8, &ids);
        return ids.empty() ? 0 : ids[0];
    }

    bool m_aligned = false;
};

}  // namespace

void CGmCamController::OnRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta) {
    GmCamBaseRotate(state, buttons, delta);
}

void CGmCamController::OnZoom(GmCamState* state, float steps) {
    GmCamBaseZoom(state, steps);
}

void GmCamBaseRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta) {
    const float speed = GmCamRotationSpeedValue();
    // Rotation wins when both buttons are held. At speed 1, moving 100 units to positive x lowers
    // the yaw by 8 degrees.
    if (buttons & 0x4) {
        const float yaw = -delta.x * ROTATE_PER_UNIT * speed;
        if (yaw != 0.0f)
            GmCamAddYaw(state, yaw, true);
        const float pitch = -delta.y * ROTATE_PER_UNIT * speed;
        if (pitch != 0.0f)
            GmCamAddPitch(state, pitch, true);
    } else if ((buttons & 0x2) && delta.y != 0.0f) {
        float k = 1.0f;
        // Dragging inward slows down near the target: full speed from 400 units, 0.6 at 250, and
        // 0.2 from 100 inward, where the floor keeps it from stalling. Dragging outward runs at
        // full speed.
        if (delta.y > 0.0f)
            k = Clamp((state->desiredDistance - 25.0f) / 375.0f, 0.2f, 1.0f);
        GmCamAddDistance(state, -delta.y * 750.0f * k, true);
        state->timers[GMCAM_TIMER_SINCE_ZOOM] = 0.0f;
    }
}

void GmCamBaseZoom(GmCamState* state, float steps) {
    // Returning early keeps an empty step from restarting the zoom timer, which would end the
    // automatic zoom-in.
    if (steps == 0.0f)
        return;
    state->desiredDistance = Clamp(state->desiredDistance - steps * ZOOM_STEP, state->minDistance, state->maxDistance);
    if (state->flags & GMCAM_FLAG_PERSIST)
        state->persistentDistance = state->desiredDistance;
    // The current distance jumps to the desired one, so a wheel step shows at once and is not
    // smoothed.
    state->distance = state->desiredDistance;
    state->timers[GMCAM_TIMER_SINCE_ZOOM] = 0.0f;
}

// Returns a new object that the caller owns. Several constructors write limits and flags into the
// state straight away, so the outgoing controller's OnDetach has to run first or it would
// overwrite them. An unknown kind gets the follow camera.
CGmCamController* GmCamCreateController(uint32_t kind, GmCamState* state) {
    switch (kind) {
    case GMCAM_KIND_CINEMATIC:
        return new CGmCamCinematic;
    case GMCAM_KIND_DEATH:
        return new CGmCamDeath(state);
    case GMCAM_KIND_FREE_FLIGHT:
        return new CGmCamFreeFlight(*state);
    case GMCAM_KIND_STICK_WALK:
        return new CGmCamStickWalk(state);
    case GMCAM_KIND_KEY_WALK:
        return new CGmCamKeyWalk;
    case GMCAM_KIND_MOUSE_WALK:
        return new CGmCamMouseWalk(state);
    case GMCAM_KIND_OBSERVER_POINT:
        return new CGmCamObserverPoint(state);
    case GMCAM_KIND_OBSERVER_FRAME:
        return new CGmCamObserverFrame(state);
    case GMCAM_KIND_PAIR:
        return new CGmCamPair(state);
    default:
        return new CGmCamFollow;
    }
}
