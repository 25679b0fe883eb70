/*
 * Gives texts over agents their place on the screen, their background and their mouse behaviour.
 * AgentTextUpdate runs the sets of texts; a set calls Update, which projects the agent's anchor
 * point, hides the text when it has no place, and otherwise builds m_rect and m_pos around the
 * anchor. The set may then shift both before Move hands m_pos to the frame, so Update alone does
 * not position anything. The frame procedure reaches the object through the frame's param slot.
 * The background materials exist between AgentTextInit and AgentTextShutdown, and the first one
 * also tells whether the module is running.
 */
#include "Ui/Game/AgentText/AtBase.h"

#include <algorithm>

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Game/AgentText/AtAvoid.h"
#include "Ui/Game/AgentText/AtFloat.h"
#include "Ui/Game/AgentText/AtModelNumber.h"
#include "Ui/Game/AgentText/AtParty.h"
#include "Ui/Game/AgentText/AtName.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewWorld.h"

namespace {

constexpr uint32_t BACKGROUND_LIGHT = 0x40000000, BACKGROUND_DARK = 0x80000000;
constexpr uint32_t BACKGROUND_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t PAINT_LAYER_BACKGROUND = 0x1;
constexpr float SIZE_GROWTH = 3.0f;
constexpr int32_t CHILD_NAME = 0, CHILD_DESCRIPTION = 1;
constexpr float NAME_HIT_MARGIN = 10.0f;
constexpr uint32_t SELECT_PLAIN = 2, SELECT_MODIFIED = 3;

constexpr AtAgentOps kAgentViews = {AvValidate, AvGetPosition, AvGetHeight, AvCharHasHeadMarker};
// Never null: AtSetAgentOps puts the built-in table back when it is given null, so the callers
// need no check.
const AtAgentOps* s_agents = &kAgentViews;

HGrMaterial s_backgroundMaterial[2];
uint32_t s_refCount;

}  // namespace

CAtBase::CAtBase(FrameId frame) : m_frame(frame) {}

void AtSetAgentOps(const AtAgentOps* ops) {
    s_agents = ops ? ops : &kAgentViews;
}

CAtBase* AtBaseGet(FrameId frame) {
    CAtBase* at = nullptr;
    if (frame && FrameIsValid(frame))
        FrameSendMsg(frame, AT_MSG_GET_OBJECT, nullptr, &at);
    return at;
}

void CAtBase::Hide() {
    m_flags |= AT_FLAG_HIDDEN;
    FrameShow(m_frame, 0);
}

void CAtBase::Show() {
    m_flags &= ~AT_FLAG_HIDDEN;
    FrameShow(m_frame, 1);
}

void CAtBase::Move() {
    FrameMove(m_frame, m_pos);
}

bool CAtBase::UpdateAnchor() {
    if (!s_agents->valid(m_agent)) {
        Hide();
        return false;
    }
    float point[1][3];
    s_agents->position(point[0], m_agent);
    const float height = s_agents->height(m_agent);
    // Smaller z is higher up. The first matching flag wins: for an agent of height 80 the head
    // anchor lowers z by 92, the glyph anchor by 108 or, when raised, 130, and the model anchor by
    // 72. Without a flag the point sits 2 below the agent's position.
    if (m_flags & AT_FLAG_ANCHOR_HEAD)
        point[0][2] -= height + 12.0f;
    else if (m_flags & AT_FLAG_ANCHOR_GLYPH)
        point[0][2] -= height + (s_agents->raised(m_agent) ? 50.0f : 28.0f);
    else if (m_flags & AT_FLAG_ANCHOR_MODEL)
        point[0][2] -= height * 0.75f + 12.0f;
    else
        point[0][2] += 2.0f;
    // Straight through the current matrices: this runs for every plate every frame.
    GrMatrixTransformPoint(point[0], *GrTransGetMatrix(GR_TRANSFORM_VIEW), point[0]);
    GrMatrixTransformPoint(point[0], *GrTransGetMatrix(GR_TRANSFORM_PROJECTION), point[0]);
    const float X = point[0][0], Y = point[0][1], W = point[0][2];
    float x = 0, y = 0;
    if (!(m_flags & AT_FLAG_EDGE)) {
        bool off = W < 0;
        if (!off) {
            // With W at 0 the division gives an infinity or a NaN; the negated range test below
            // counts both as off the screen.
            x = X / W;
            y = Y / W;
            // A point on the camera's own plane has no place on the screen either.
            off = !(x >= -1 && x <= 1 && y >= -1 && y <= 1);
        }
        if (off) {
            if (!(m_flags & AT_FLAG_HIDDEN))
                Hide();
            return false;
        }
    } else {
        // Edge texts are not hidden for being off the screen. With X 2, Y 1 and W -4 the division
        // gives -0.5 and -0.25; mirroring makes that 0.5 and 0.25, and y then becomes -1. The
        // substitute for a zero W avoids dividing by zero.
        const float w = W == 0 ? 1.0f : W;
        x = X / w;
        y = Y / w;
        if (W < 0) {
            // Behind the camera: mirrored, and pushed to the bottom edge.
            x = -x;
            y = -y;
            if (y >= -1)
                y = -1;
        }
        x = std::clamp(x, -1.0f, 1.0f);
        y = std::clamp(y, -1.0f, 1.0f);
    }
    if (m_flags & AT_FLAG_HIDDEN)
        Show();
    m_anchor = FrameNormalizedToLocal(FrameGetParent(m_frame), Coord2f{x, y});
    return true;
}

// Moves [low, high] inside [1, size - 1]: the high end first, so that a span wider than
// the screen keeps its high end on the screen.
void KeepInside(float* low, float* high, float size) {
    // The length of the span is kept. With size 100, 90 to 110 shifts by -11 to 79 to 99, and -5
    // to 15 shifts by 6 to 1 to 21.
    float shift = 0;
    if (*high > size - 1)
        shift = size - 1 - *high;
    else if (*low < 1)
        shift = 1 - *low;
    *low += shift;
    *high += shift;
}

void CAtBase::Clamp() {
    // The screen is the game view's inner rectangle (what GmViewGetSize reports at its layout).
    FrameRect inner{};
    FrameGetInnerRect(FrameGetParent(m_frame), &inner);
    KeepInside(&m_rect.x0, &m_rect.x1, inner.x1 - inner.x0);
    // Other texts may leave the screen at the top or bottom; only their horizontal span is held
    // inside.
    if (m_flags & AT_FLAG_EDGE)
        KeepInside(&m_rect.y0, &m_rect.y1, inner.y1 - inner.y0);
}

bool AtCameraDistanceSq(uint32_t agent, float* distanceSq) {
    if (!s_agents->valid(agent))
        return false;
    Coord3f camera{}, target{};
    float fov = 0;
    GmCamGetView(&camera, &target, &fov);
    float at[3];
    s_agents->position(at, agent);
    // The result stays squared, which saves a root; callers must compare it with a squared limit.
    const float dx = at[0] - camera.x, dy = at[1] - camera.y, dz = at[2] - camera.z;
    *distanceSq = dx * dx + dy * dy + dz * dz;
    return true;
}

void CAtBase::PlaceRect(float width, float height) {
    const float cx = m_anchor.x + m_offset.x, cy = m_anchor.y + m_offset.y;
    m_rect = FrameRect{cx - width / 2, cy - height / 2, cx + width / 2, cy + height / 2};
    Clamp();
    // Taken after Clamp, so that the frame follows the corrected rectangle. An anchor at 200, 100
    // without offset and a size of 60 by 20 give the corner 170, 90.
    m_pos = Coord2f{m_rect.x0, m_rect.y0};
}

void CAtBase::Update() {
    if (!UpdateAnchor())
        return;
    const FrameId first = FrameGetChild(m_frame, 0);
    Coord2f size{0, 0};
    FrameMeasure(&size, first ? first : m_frame, Coord2f{0, 0});
    PlaceRect(size.x + SIZE_GROWTH, size.y + SIZE_GROWTH);
    if (first) {
        // The first child stays centred on the anchor; the rest of the frame hangs below it.
        Coord2f whole{0, 0};
        FrameMeasure(&whole, m_frame, Coord2f{0, 0});
        // The growth cancels out. With a first child 20 high in a frame 34 high, 14 is taken off
        // the bottom of both the rectangle and the position, so overlap avoidance sees the whole
        // frame while the first child stays put.
        const float below = (whole.y + SIZE_GROWTH) - (size.y + SIZE_GROWTH);
        m_rect.y0 -= below;
        m_pos.y -= below;
    }
}

void AtBaseDrawBackground(const CAtBase& at, const FramePaintMsg& paint) {
    const HGrMaterial material = s_backgroundMaterial[(at.m_flags & AT_FLAG_BACKGROUND_DARK) ? 1 : 0];
    if (material)
        FrameAddContentMaterial(at.m_frame, paint.inner, material, Coord2f{1, 1}, Coord2f{0, 0}, 0, nullptr);
}

uintptr_t AtBaseProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* at = hdr->param ? static_cast<CAtBase*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (at && (at->m_flags & AT_FLAG_BACKGROUND) && (paint.layerMask & PAINT_LAYER_BACKGROUND))
                AtBaseDrawBackground(*at, paint);
            return 0;
        }
        case FRAME_MSG_HIT_TEST_DETAIL: {
            const auto& hit = *static_cast<const FrameHitTestMsg*>(data);
            uint32_t inside = at && (at->m_flags & AT_FLAG_CLICKABLE);
            const FrameId second = FrameGetChild(hdr->frameId, CHILD_DESCRIPTION);
            if (inside && second && FrameIsShown(second)) {
                // Only the name line answers when a second line hangs below it.
                Coord2f name{0, 0};
                if (const FrameId first = FrameGetChild(hdr->frameId, CHILD_NAME))
                    FrameMeasure(&name, first, Coord2f{0, 0});
                // Heights count from the bottom and the name is at the top. In a frame 50 high
                // with a name of 100 by 20, a hit needs y above 20 and x below 110.
                inside = hit.height - (name.y + NAME_HIT_MARGIN) < hit.y && hit.x < name.x + NAME_HIT_MARGIN;
            }
            if (hit.result)
                *hit.result = inside;
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            if (at && (at->m_flags & AT_FLAG_CLICKABLE) && AvValidate(at->m_agent) && mouse.button == 0 &&
                mouse.direct) {
                UiMsgGameSelect select{(mouse.flags & 1) ? SELECT_MODIFIED : SELECT_PLAIN, at->m_agent};
                FrameBroadcast(UI_MSG_GAME_SELECT_AGENT, &select, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_MOUSE_HOVER:
            if (at && (at->m_flags & AT_FLAG_CLICKABLE) && AvValidate(at->m_agent)) {
                // A hover message without data broadcasts 0 in place of the agent; the value
                // travels in the pointer itself.
                const uint32_t agent = data ? at->m_agent : 0;
                FrameBroadcast(UI_MSG_HOVER_FORCE, reinterpret_cast<void*>(uintptr_t{agent}), nullptr);
            }
            return 0;
        case AT_MSG_GET_OBJECT:
            if (result)
                *static_cast<CAtBase**>(result) = at;
            return 0;
        // The cases above return without calling the base procedure, even when there is no object
        // or the text is not clickable.
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// ---- The module -------------------------------------------------------------------------

bool AgentTextIsInitialised() {
    return s_backgroundMaterial[0] != nullptr;
}

void AgentTextInit() {
    ASSERTMSG(!s_backgroundMaterial[0], "!s_backgroundMaterial[0]");
    ASSERTMSG(!s_backgroundMaterial[1], "!s_backgroundMaterial[1]");
    ASSERTMSG(!s_refCount, "!s_refCount");
    s_backgroundMaterial[0] = GrMaterialCreateSolidEx(BACKGROUND_LIGHT, BACKGROUND_MATERIAL_FLAGS, 0);
    s_backgroundMaterial[1] = GrMaterialCreateSolidEx(BACKGROUND_DARK, BACKGROUND_MATERIAL_FLAGS, 0);
    AtAvoidInit();
    AtBaseEdgeInit();
    AtFloatListInit();
    AtModelNumberInit();
    AtPartyInit();
}

void AgentTextShutdown() {
    ASSERTMSG(s_backgroundMaterial[0], "s_backgroundMaterial[0]");
    ASSERTMSG(s_backgroundMaterial[1], "s_backgroundMaterial[1]");
    // The materials go first: once they are null, AgentTextUpdate does nothing and no background
    // is drawn while the texts are being destroyed. Both sets must end up empty, because AtSetInit
    // asserts that at the next AgentTextInit.
    for (HGrMaterial& material : s_backgroundMaterial) {
        HandleClose(material);
        material = nullptr;
    }
    AtAvoidDestroyAll();
    AtBaseEdgeDestroyAll();
    AtModelNumberShutdown();
    AtPartyShutdown();
}

void AgentTextUpdate() {
    if (!AgentTextIsInitialised())
        return;
    // The two sets are laid out separately, so a name plate and an edge marker do not push each
    // other.
    AtAvoidUpdate();
    AtBaseEdgeUpdate();
}
