/*
 * Keeps the presented state of one agent (position, heading, ground height, opacity, name) and
 * passes it on to its model, its ground marker and the UI. Update turns the heading, samples the
 * agent's position, looks up the ground and then places the model if anything changed. Flag
 * changes that can affect the name go through OnFlagsChanged, which compares old and new flags and
 * broadcasts an add, update or remove. UpdateFade sets the opacity that the ray tests read: a view
 * at opacity 0 cannot be hit. Throughout, z decreases upward, so a view's top is its z minus its
 * height.
 */
#include "AgentView/AvView.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "AgentView/AvApi.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelViewStack.h"
#include "Engine/Text/TextApi.h"

namespace IAgentView {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kOneDegree = 0.017453292f;
// The turn rate is proportional to the angle left: half a turn gives 20 radians per second. Below
// an eighth of a turn the product falls under kMinTurnRate, which then takes over so that the turn
// does not crawl to its end.
constexpr float kTurnRate = 6.3661976f;  // 20 / pi per second per radian
constexpr float kMinTurnRate = 5.0f;
// Model file flag: the model pitches with the slope of the ground.
constexpr uint32_t kFilePitchesWithGround = 0x8;
// The skill record's word holding its name text id.
constexpr uint32_t kSkillWordName = 38;
// The model's material effect of a selected view (not drawn on the view agent).
constexpr uint32_t kEffectSelected = 5;
// Flags that show the name on their own.
constexpr uint32_t kNameFlags = AV_FLAG_HOVER | AV_FLAG_SELECTED | AV_FLAG_TARGETED | AV_FLAG_AUTO_MARK |
                                AV_FLAG_HIGHLIGHT_A;

// Corrects by one full turn at most, enough for the difference or sum of two angles within -pi to
// pi: 4.0 becomes -2.283.
float Wrap(float angle) {
    if (angle > kPi)
        angle -= 2.0f * kPi;
    else if (angle < -kPi)
        angle += 2.0f * kPi;
    return angle;
}

// Serves as the depth of the name record and as a test for a changed name. Selected wins when both
// flags are set.
int32_t Rank(uint32_t flags) {
    if (flags & AV_FLAG_SELECTED)
        return -4;
    if (flags & AV_FLAG_TARGETED)
        return -5;
    return -6;
}

// Tests the base opacity, not the distance-faded one, so a view fading near the draw limit still
// gets its text.
bool FloatTextAllowed(const CView* view) {
    return ManagerIsShown() && AvCameraDistance(view->m_pos) <= AV_DRAW_DISTANCE && view->m_baseOpacity >= 2;
}

}  // namespace

bool ViewNameShown(uint32_t flags, bool* passive) {
    *passive = false;
    // Hidden overrides every other flag. The active flags come next, so passive is set only when
    // nearness and highlight B alone show the name.
    if (flags & AV_FLAG_HIDDEN)
        return false;
    if (flags & kNameFlags)
        return true;
    if ((flags & AV_FLAG_NEAR) && (flags & AV_FLAG_HIGHLIGHT_B) && !(flags & AV_FLAG_NO_PASSIVE_NAME)) {
        *passive = true;
        return true;
    }
    return false;
}

// The altitude cache starts at infinity, which equals no real position, so the first GroundZ call
// has to query the map.
CView::CView(uint32_t agentId, uint32_t viewType)
    : m_agentId(agentId),
      m_altX(std::numeric_limits<float>::infinity()),
      m_altY(std::numeric_limits<float>::infinity()),
      m_viewType(viewType) {
    // These hold the view's own address, so a view must stay where it was constructed.
    m_partTag.view = this;
    m_managerLink.view = this;
    m_selectLink.view = this;
    // Id 0 has no agent to read from; the members keep their initial values.
    if (!agentId)
        return;
    AgentPoint pos;
    AgentGetPosition(&pos, agentId);
    m_pos[0] = pos.x;
    m_pos[1] = pos.y;
    m_plane = pos.plane;
    float velocity[2];
    AgentGetVelocity(velocity, agentId);
    m_velocity[0] = velocity[0];
    m_velocity[1] = velocity[1];
    float facing[2];
    AgentGetFacing(facing, agentId);
    // A zero facing has no direction, so m_dir then keeps its initial value.
    if (facing[0] != 0.0f || facing[1] != 0.0f) {
        m_dir[0] = facing[0];
        m_dir[1] = facing[1];
    }
    m_heading = std::atan2(m_dir[1], m_dir[0]);
    m_forward[0] = m_dir[0];
    m_forward[1] = m_dir[1];
    // Set directly, not through SetFlags: no name has been announced yet, so there is nothing to
    // take down.
    if (!ManagerIsShown())
        m_flags |= AV_FLAG_HIDDEN;
}

CView::~CView() {
    // Whoever put the view on the selection list must take it off before destroying it.
    ASSERTMSG(!m_selectLink.link.IsLinked(), "!m_selectLink.IsLinked()");
    if (m_model)
        HandleClose(m_model);
    if (m_selectMarker)
        HandleClose(m_selectMarker);
    bool passive;
    // Uses the same test as OnFlagsChanged, so a name the flags still show is withdrawn along with
    // the view.
    if (ViewNameShown(m_flags, &passive))
        FrameBroadcast(UI_MSG_AGENT_TEXT_REMOVE, reinterpret_cast<void*>(uintptr_t{m_agentId}), nullptr);
}

void CView::GetSelectStyle(int, SelectStyle* out) {
    out->colour = 0;
    out->art = 2;
}

void CView::GetText(TextInfo* name, TextInfo* title) {
    if (name)
        *name = {};
    if (title)
        *title = {};
}

// The result is the set of matching type bits, 0 for no match.
uint32_t CView::TestKind(uint32_t mask, float* pickBias) {
    if (pickBias)
        *pickBias = 0.0f;
    return mask & m_viewType;
}

// Moves the heading one step toward the agent's facing and returns true while it changes,
// including the frame that snaps to the target, so that Update places the model one last time.
bool CView::TurnTowardAgent(float dt) {
    float facing[2];
    AgentGetFacing(facing, m_agentId);
    // A zero facing is read as +x, which gives atan2 a defined target.
    if (facing[0] == 0.0f && facing[1] == 0.0f)
        facing[0] = 1.0f;
    // Exact comparison works because the snap below copies the facing components unchanged instead
    // of recomputing them from the angle.
    if (facing[0] == m_dir[0] && facing[1] == m_dir[1]) {
        m_flags &= ~(AV_FLAG_TURN_UP | AV_FLAG_TURN_DOWN);
        return false;
    }
    const float target = std::atan2(facing[1], facing[0]);
    const float delta = Wrap(target - m_heading);
    if (std::fabs(delta) < kOneDegree) {
        m_dir[0] = facing[0];
        m_dir[1] = facing[1];
        m_heading = target;
    } else {
        // With 1.0 radian left the rate is 6.37, so a 0.1 s frame turns 0.637. With 0.1 left the
        // rate is raised to 5, the step would be 0.5, and the clamp below cuts it to 0.1 so that
        // the heading does not overshoot.
        float rate = delta * kTurnRate;
        if (std::fabs(rate) < kMinTurnRate)
            rate = std::copysign(kMinTurnRate, delta);
        float step = rate * dt;
        if (std::fabs(step) > std::fabs(delta))
            step = delta;
        m_heading = Wrap(m_heading + step);
        m_dir[0] = std::cos(m_heading);
        m_dir[1] = std::sin(m_heading);
    }
    // Both are cleared first so that just one direction is ever set. They have no part in showing
    // the name, so OnFlagsChanged is bypassed.
    m_flags &= ~(AV_FLAG_TURN_UP | AV_FLAG_TURN_DOWN);
    m_flags |= delta > 0.0f ? AV_FLAG_TURN_UP : AV_FLAG_TURN_DOWN;
    return true;
}

void CView::Update(float dt) {
    const bool turned = TurnTowardAgent(dt);
    AgentPoint pos;
    AgentGetPosition(&pos, m_agentId);
    float normal[3];
    bool moved = true;
    if (pos.x != m_pos[0] || pos.y != m_pos[1]) {
        float velocity[2];
        AgentGetVelocity(velocity, m_agentId);
        // Averaging with the last value smooths jumps: from rest, an agent at speed 10 shows 5,
        // then 7.5, then 8.75.
        m_velocity[0] = (m_velocity[0] + velocity[0]) / 2.0f;
        m_velocity[1] = (m_velocity[1] + velocity[1]) / 2.0f;
        m_plane = pos.plane;
        m_pos[0] = pos.x;
        m_pos[1] = pos.y;
        m_pos[2] = GroundZ(pos, normal);
    } else if (m_velocity[0] != 0.0f || m_velocity[1] != 0.0f || m_velocity[2] != 0.0f || pos.plane != 0) {
        // The agent has stopped. The first such frame clears the velocity and still counts as
        // moved, so the model is placed once more. On a nonzero plane this branch runs every
        // frame, which lets GroundZ retry a failed query.
        m_velocity[0] = m_velocity[1] = m_velocity[2] = 0.0f;
        m_plane = pos.plane;
        m_pos[0] = pos.x;
        m_pos[1] = pos.y;
        m_pos[2] = GroundZ(pos, normal);
    } else {
        std::memcpy(normal, m_groundNormal, sizeof(normal));
        moved = false;
    }
    if ((moved || turned) && m_model) {
        // Must come before PlaceModel, which sends the forward and up vectors computed here.
        ComputeOrientation();
        PlaceModel();
    }
    if (m_selectMarker)
        MapOverlayMove(m_selectMarker, {m_pos[0], m_pos[1], m_plane, 0}, {m_dir[0], m_dir[1]});
    const float* viewPos = ManagerGetViewPos();
    const float dx = m_pos[0] - viewPos[0], dy = m_pos[1] - viewPos[1], dz = m_pos[2] - viewPos[2];
    // Goes through SetFlags because crossing the near distance can show or hide a passive name.
    SetFlags(AV_FLAG_NEAR, dx * dx + dy * dy + dz * dz < AV_NEAR_DISTANCE_SQ);
}

// Returns the height for a position, asking the map only when the position or plane differs from
// the last successful query. After a failed query it returns the last good height and normal.
float CView::GroundZ(const AgentPoint& pos, float normal[3]) {
    // On a nonzero plane a recorded failure forces a new query even at the cached position; on
    // plane 0 the cached result stands.
    const bool cached = pos.x == m_altX && pos.y == m_altY && int32_t(pos.plane) == m_altPlane &&
                        !(pos.plane != 0 && (m_flags & AV_FLAG_GROUND_FAILED));
    if (!cached) {
        float altitude = 0.0f;
        Coord3f found{};
        if (MapQueryAltitude({pos.x, pos.y, pos.plane, pos.extra}, Radius() * 0.25f, &altitude, &found)) {
            m_altX = pos.x;
            m_altY = pos.y;
            m_altPlane = int32_t(pos.plane);
            m_altExtra = pos.extra;
            m_flags &= ~AV_FLAG_GROUND_FAILED;
            m_groundNormal[0] = found.x;
            m_groundNormal[1] = found.y;
            m_groundNormal[2] = found.z;
            // Upward is negative, so this lifts the view one unit above the ground.
            m_groundZ = altitude - 1.0f;
        } else {
            // The cached position is left alone, so a different position queries again on the next
            // call.
            m_flags |= AV_FLAG_GROUND_FAILED;
        }
    }
    if (normal)
        std::memcpy(normal, m_groundNormal, sizeof(m_groundNormal));
    return m_groundZ;
}

// Builds forward and up in one of three ways: upright by default, pitched along the slope if the
// model file asks for it, or fully tilted to the ground normal when the view is ground aligned,
// which takes precedence.
void CView::ComputeOrientation() {
    float forward[3] = {m_dir[0], m_dir[1], 0.0f};
    m_forward[0] = forward[0];
    m_forward[1] = forward[1];
    m_forward[2] = 0.0f;
    m_up[0] = 0.0f;
    m_up[1] = 0.0f;
    m_up[2] = -1.0f;
    const bool aligned = (m_flags & AV_FLAG_GROUND_ALIGNED) != 0;
    if (!aligned && m_model && (ModelGetFileFlags(m_model) & kFilePitchesWithGround)) {
        // Projects the ground normal's flat part onto the heading, so the model pitches but does
        // not roll. For heading (1, 0) and normal (0.48, 0.6, -0.64), p is (0.48, 0) and up
        // becomes (0.48, 0, -0.877): the sideways 0.6 is dropped and z restores unit length.
        const float lengthSq = forward[0] * forward[0] + forward[1] * forward[1];
        const float along = (forward[0] * m_groundNormal[0] + forward[1] * m_groundNormal[1]) / lengthSq;
        const float p[2] = {forward[0] * along, forward[1] * along};
        m_up[0] = p[0];
        m_up[1] = p[1];
        // The fmax keeps rounding from putting a negative number under the root.
        m_up[2] = -std::sqrt(std::fmax(0.0f, 1.0f - (p[0] * p[0] + p[1] * p[1])));
    } else if (aligned) {
        std::memcpy(m_up, m_groundNormal, sizeof(m_up));
    } else {
        // Upright: the flat forward set above is already at right angles to up.
        return;
    }
    // Keep the heading, at right angles to the new up vector.
    const Coord3f side{-forward[1], forward[0], 0.0f};
    // Crossing up with the sideways vector gives a forward that follows the slope. In the example
    // above it is (0.877, 0, 0.48), at right angles to up and still heading along +x.
    Coord3f turned = MathVec3Cross({m_up[0], m_up[1], m_up[2]}, side);
    const float length = std::sqrt(MathVec3Dot(turned, turned));
    if (length > 0.0f)
        turned = MathVec3Scale(turned, 1.0f / length);
    m_forward[0] = turned.x;
    m_forward[1] = turned.y;
    m_forward[2] = turned.z;
}

// Needs a model; callers check for one first.
void CView::PlaceModel() {
    ModelSetPosition(m_model, {m_pos[0], m_pos[1], m_pos[2]}, {m_forward[0], m_forward[1], m_forward[2]},
                     {m_up[0], m_up[1], m_up[2]});
}

void CView::SetModel(HModel model) {
    if (m_model)
        HandleClose(m_model);
    // The view holds a handle of its own, so the caller still has to close the one it passed.
    m_model = model ? HandleDuplicate(model) : nullptr;
    if (!m_model)
        return;
    for (uint32_t entry = 0; entry < 3; ++entry) {
        float a, b, c;
        ModelGetBounds(m_model, entry, &a, &b, &c);
        // Bounds are stored with the scale already applied, which is why SetScale can adjust them
        // by a ratio without asking the model.
        m_bounds[entry][0] = a * m_scale;
        m_bounds[entry][1] = (b - c) * m_scale;
    }
    m_pos[2] = GroundZ({m_pos[0], m_pos[1], m_plane, 0}, nullptr);
    ComputeOrientation();
    PlaceModel();
    // A fresh model is taken to be opaque, so only another value has to be sent.
    if (m_opacity != 255)
        ModelSetOpacity(m_model, m_opacity);
}

void CView::ReleaseModel() {
    ASSERTMSG(m_model, "m_model");
    // Ownership of the handle passes to the manager, so it is not closed here.
    ManagerDeferModelClose(m_model);
    m_model = nullptr;
}

void CView::SetScale(float scale, bool applyToModel) {
    // Zero stands for normal size. This also keeps m_scale from becoming zero, since the next call
    // divides by it.
    if (scale == 0.0f)
        scale = 1.0f;
    // The bounds contain the old scale, so going from 2 to 3 multiplies them by 1.5.
    const float factor = scale / m_scale;
    for (auto& entry : m_bounds) {
        entry[0] *= factor;
        entry[1] *= factor;
    }
    m_scale = scale;
    if (applyToModel && m_model)
        ModelSetScale(m_model, scale);
}

void CView::SetFlags(uint32_t mask, bool on) {
    const uint32_t old = m_flags;
    m_flags = on ? old | mask : old & ~mask;
    // Reports real changes only; setting a flag that is already set costs nothing.
    if (m_flags != old)
        OnFlagsChanged(old, m_flags, 0);
}

// Turns a flag change into at most one name message. Callers store the new flags first and pass
// the old ones along, as the message depends on the difference.
void CView::OnFlagsChanged(uint32_t oldFlags, uint32_t newFlags, uint32_t force) {
    bool oldPassive, newPassive;
    const bool oldShown = ViewNameShown(oldFlags, &oldPassive);
    const bool newShown = ViewNameShown(newFlags, &newPassive);
    if (oldShown && !newShown) {
        FrameBroadcast(UI_MSG_AGENT_TEXT_REMOVE, reinterpret_cast<void*>(uintptr_t{m_agentId}), nullptr);
        return;
    }
    // A name that is not shown has nothing to add or update.
    if (!newShown)
        return;
    // A flag that changes neither rank, visibility nor passiveness sends nothing: hovering over a
    // targeted view, for example. A nonzero force sends the name anyway.
    if (!force && Rank(oldFlags) == Rank(newFlags) && oldShown == newShown && oldPassive == newPassive)
        return;
    TextInfo name{}, title{};
    // The title is requested only for a selected view; otherwise the record's description stays
    // empty.
    GetText(&name, (newFlags & AV_FLAG_SELECTED) ? &title : nullptr);
    if (!name.text)
        return;
    const bool showFull = name.keep || !newPassive || (newFlags & AV_FLAG_TARGETED);
    AvUiAgentText record{};
    record.agentId = m_agentId;
    record.background = record.clickable = showFull ? 1 : 0;
    record.name = name.text;
    record.depth = Rank(newFlags);
    record.nameColour = newPassive && !(newFlags & AV_FLAG_TARGETED) ? name.passiveColour : name.colour;
    record.nameStyle = name.extra;
    record.nameMarkup = (newFlags & AV_FLAG_SELECTED) ? 0x100 : 0;
    record.description = title.text;
    record.descriptionColour = title.colour;
    record.descriptionStyle = title.extra;
    // The new state is known to be shown here, so equal states mean the name was up already and
    // only needs an update.
    FrameBroadcast(oldShown == newShown ? UI_MSG_AGENT_TEXT_UPDATE : UI_MSG_AGENT_TEXT_ADD, &record, nullptr);
}

void CView::SetSelectMarker(int kind) {
    // Circles are map overlays: none while hidden or without a map (tools, tests).
    if ((m_flags & AV_FLAG_HIDDEN) || !MapIsCreated())
        return;
    // A view has one marker at most, so the old one goes before its replacement is made.
    CloseSelectMarker();
    SelectStyle style{};
    GetSelectStyle(kind, &style);
    m_selectMarker = SelectMarkerCreate(Radius(), style.art);
    // Places the new marker at once instead of leaving it for the next Update.
    MapOverlayMove(m_selectMarker, {m_pos[0], m_pos[1], m_plane, 0}, {m_dir[0], m_dir[1]});
    MapOverlaySetColor(m_selectMarker, style.colour);
}

void CView::CloseSelectMarker() {
    HandleCloseSafe(m_selectMarker);
    // Cleared so that Update and the destructor do not use the closed handle.
    m_selectMarker = nullptr;
}

void CView::SetSelected(bool on) {
    if (((m_flags & AV_FLAG_SELECTED) != 0) == on)
        return;
    const bool viewAgent = m_agentId == ManagerGetViewAgent();
    const uint32_t old = m_flags;
    if (on) {
        if (!viewAgent && m_model)
            ModelEnableEffect(m_model, kEffectSelected);
        // Selection and targeting share the one marker, and the target's circle has priority.
        // Selecting, targeting, untargeting and deselecting in turn gives the selection circle,
        // the target circle, the selection circle and none.
        if (!(old & AV_FLAG_TARGETED))
            SetSelectMarker(0);
        m_flags = old | AV_FLAG_SELECTED;
    } else {
        if (!viewAgent && m_model)
            ModelDisableEffect(m_model, kEffectSelected);
        if (!(old & AV_FLAG_TARGETED))
            CloseSelectMarker();
        m_flags = old & ~AV_FLAG_SELECTED;
    }
    OnFlagsChanged(old, m_flags, 0);
}

void CView::SetTargeted(bool on) {
    if (((m_flags & AV_FLAG_TARGETED) != 0) == on)
        return;
    const uint32_t old = m_flags;
    if (on) {
        SetSelectMarker(1);
        m_flags = old | AV_FLAG_TARGETED;
    } else {
        m_flags = old & ~AV_FLAG_TARGETED;
        CloseSelectMarker();
        // Still selected, so the selection circle that targeting replaced comes back.
        if (old & AV_FLAG_SELECTED)
            SetSelectMarker(0);
    }
    OnFlagsChanged(old, m_flags, 0);
}

void CView::SetAutoMark(bool on) {
    SetFlags(AV_FLAG_AUTO_MARK, on);
}

void CView::SetGroundAligned(bool on) {
    if (((m_flags & AV_FLAG_GROUND_ALIGNED) != 0) == on)
        return;
    // The flag must be set before ComputeOrientation, which chooses the up vector by it.
    SetFlags(AV_FLAG_GROUND_ALIGNED, on);
    m_pos[2] = GroundZ({m_pos[0], m_pos[1], m_plane, 0}, nullptr);
    ComputeOrientation();
    if (m_model)
        PlaceModel();
}

void CView::SetKeepOpacity(bool on) {
    SetFlags(AV_FLAG_KEEP_OPACITY, on);
}

void CView::SetBaseOpacity(uint8_t opacity) {
    // Only stored; the model sees it at the next UpdateFade.
    m_baseOpacity = opacity;
}

// Sets opacity from the camera distance: zero past the draw distance, a linear ramp over the last
// AV_FADE_RANGE units, and the full target nearer than that.
void CView::UpdateFade() {
    const float d = AvCameraDistance(m_pos);
    if (d > AV_DRAW_DISTANCE) {
        if (m_opacity != 0) {
            if (m_model)
                ModelSetOpacity(m_model, 0);
            m_opacity = 0;
        }
        return;
    }
    // The manager's full-opacity flag replaces the base opacity with 255, except on views that
    // keep their own.
    const uint32_t target =
        ManagerTestFlags(AV_MANAGER_FULL_OPACITY) && !(m_flags & AV_FLAG_KEEP_OPACITY) ? 255u : m_baseOpacity;
    uint32_t value = target;
    const float fadeStart = AV_DRAW_DISTANCE - AV_FADE_RANGE;
    if (d > fadeStart) {
        // Halfway through the range with a target of 200, fade is 100 and 100 remains. The
        // comparison below keeps the unsigned subtraction from wrapping.
        const uint32_t fade = MathRoundToUnsigned((d - fadeStart) * float(target) / AV_FADE_RANGE);
        value = fade >= target ? 0 : target - fade;
    }
    // The model is called only when the value changes.
    if (value != m_opacity) {
        m_opacity = uint8_t(value);
        if (m_model)
            ModelSetOpacity(m_model, value);
    }
}

// Tests the ray against an upright cylinder: the circle in plan first, then the height span. On
// entry dist is the farthest hit accepted, on a hit it receives the nearer crossing; both are
// multiples of dir.
int CView::IntersectRay(const float origin[3], const float dir[3], float* dist) {
    if (m_opacity == 0)
        return 0;
    float t0, t1;
    if (!MathIntersectLineCircle({m_pos[0], m_pos[1], Radius()}, {origin[0], origin[1]}, {dir[0], dir[1]}, &t0,
                                 &t1))
        return 0;
    if (t0 > *dist && t1 > *dist)
        return 0;
    const float top = m_pos[2] - Height(), bottom = m_pos[2];
    const float z0 = origin[2] + t0 * dir[2], z1 = origin[2] + t1 * dir[2];
    // Misses only if both crossings lie above the top or both below the bottom. A ray entering
    // above and leaving below passes through the body and counts.
    if ((z0 <= top && z1 <= top) || (z0 >= bottom && z1 >= bottom))
        return 0;
    *dist = std::fmin(t0, t1);
    return 1;
}

int CView::IntersectFatRay(const float origin[3], const float dir[3], float maxDist, float tolerance) {
    if (m_opacity == 0)
        return 0;
    const float flatSq = dir[0] * dir[0] + dir[1] * dir[1];
    // A vertical ray has no direction in plan, and the divisions below would be by zero.
    if (flatSq == 0.0f)
        return 0;
    const float dx = origin[0] - m_pos[0], dy = origin[1] - m_pos[1];
    // The point on the ray closest to the view's axis in plan, as a multiple of dir.
    const float t = -(dir[0] * dx + dir[1] * dy) / flatSq;
    if (t > maxDist)
        return 0;
    // The margin widens with distance along the ray: t of 1000 with a tolerance of 0.01 adds 10
    // units to the radius and to both ends of the height.
    const float slack = t * tolerance;
    if (std::fabs(dir[0] * dy - dir[1] * dx) / flatSq > Radius() + slack)
        return 0;
    const float z = origin[2] + t * dir[2];
    const float top = m_pos[2] - Height(), bottom = m_pos[2];
    return z >= top - slack && z <= bottom + slack ? 1 : 0;
}

int CView::IntersectModels(HGrModel model, const float origin[3], const float dir[3], float* dist) {
    // Model-level hits are opt-in by flag; views without it answer 0 here.
    if (m_opacity == 0 || !(m_flags & AV_FLAG_MODEL_HITS))
        return 0;
    return GrModelIntersectRay(model, origin, dir, 0.01f, dist, 0) ? 1 : 0;
}

void CView::GetActionPoint(uint32_t id, float out[3]) {
    if ((m_flags & AV_FLAG_MODEL_HITS) && m_model && AvGetActionPoint(m_model, id, out))
        return;
    // Without a usable model point, the middle of the body stands in.
    out[0] = m_pos[0];
    out[1] = m_pos[1];
    out[2] = m_pos[2] - Height() * 0.5f;
}

void CView::GetVelocity(float out[3]) {
    const float ground = GroundZ({m_pos[0], m_pos[1], m_plane, m_altExtra}, nullptr);
    // Treats the gap between the view and the ground as covered in 0.1 s, so 2 units give 20. A
    // nonzero result also makes the next Update of a standing view clear the velocity.
    m_velocity[2] = (m_pos[2] - ground) / 0.1f;
    std::memcpy(out, m_velocity, sizeof(m_velocity));
}

void CView::PostText(uint32_t kind, const void* text, uint32_t colour, uint32_t a, uint32_t b) {
    ASSERTMSG(text, "text");
    if (!FloatTextAllowed(this))
        return;
    // The record lives on the stack and holds the caller's text pointer, so receivers must copy
    // what they want to keep.
    AvUiFloatText record{m_agentId, kind, text, colour, a, b};
    FrameBroadcast(UI_MSG_AGENT_FLOAT_TEXT, &record, nullptr);
}

void CView::PostNumber(int32_t value, uint32_t sourceAgent, uint32_t kind) {
    if (!FloatTextAllowed(this))
        return;
    // Zeroed first, so the label and skill fields that PostSkillText fills stay empty for a plain
    // number.
    AvUiFloatValue record{};
    record.agentId = m_agentId;
    record.kind = kind;
    record.sourceAgent = sourceAgent;
    record.value = value;
    FrameBroadcast(UI_MSG_AGENT_FLOAT_VALUE, &record, nullptr);
}

void CView::PostSkillText(uint32_t skillId, int32_t value, uint32_t sourceAgent, uint32_t kind) {
    if (!FloatTextAllowed(this))
        return;
    AvUiFloatValue record{};
    record.agentId = m_agentId;
    record.kind = kind;
    // The label is the skill's name, taken by text id from its constant record, so skillId must be
    // one ConstSkillGet can resolve.
    record.labelText = TextEncodeId(ConstSkillGet(skillId)->word[kSkillWordName]);
    record.labelStyle = 7;
    record.skillId = skillId;
    record.labelMode = ManagerGetTextMode() ? 2 : 1;
    record.sourceAgent = sourceAgent;
    record.value = value;
    FrameBroadcast(UI_MSG_AGENT_FLOAT_VALUE, &record, nullptr);
}

void CView::PostEffectText(const void* text, uint32_t colour, uint32_t style, uint32_t kind) {
    if (!FloatTextAllowed(this))
        return;
    // Fields not assigned below reach the receivers as zero.
    AvUiFloatEffect record{};
    record.agentId = m_agentId;
    record.kind = kind;
    record.text = text;
    record.colour = colour;
    record.style = style;
    FrameBroadcast(UI_MSG_AGENT_FLOAT_EFFECT, &record, nullptr);
}

}  // namespace IAgentView
