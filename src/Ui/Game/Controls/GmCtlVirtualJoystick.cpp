/*
 * Two frame procedures work as a pair: the region waits for a press and creates a stick child
 * under it, and the stick turns motion into a clamped direction and a curved output. Relative
 * mouse drags are forwarded to the stick as they come, while touches carry positions, so the
 * region first subtracts the last one. The stick notifies the region of its moves, and the region
 * passes them on to its own parent. Hold and Release bracket each press and keep the stick,
 * pointer and mouse fields in step.
 */
#include "Ui/Game/Controls/GmCtlVirtualJoystick.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrFrame.h"

#include <cmath>

namespace {

constexpr int32_t NO_POINTER = -1;
// Squared length, in radii, up to which the output is zero: a root of about 0.0032, or 0.095 frame
// units.
constexpr float MIN_LENGTH_SQ = 0.00001f;
constexpr float KNOB = 26;
constexpr uint32_t BASE_COLOR = 0x80202020, KNOB_COLOR = 0xFFFFFFFF;
constexpr uint32_t KNOB_LAYER = 5, KNOB_LAYER_MASK = 0x20;
constexpr uint32_t MOUSE_ALL = 0xFFFFFFFF, MOUSE_BUTTONS = 0x7;

struct Region {
    FrameId frame = 0;
    GmCtlVirtualJoystickParams params = GM_JOYSTICK_DEFAULTS;
    // Zero while no pointer holds the stick; the handlers use it as the held test.
    FrameId stick = 0;
    // A mouse button or a touch index; the two can have equal numbers, so mouse must be compared
    // as well.
    int32_t pointer = NO_POINTER;
    bool mouse = false;
    Coord2f lastTouch{};
    bool enabled = false;
};

// Lives on the stack of Hold and points into the region, so the stick copies both values while it
// is being created.
struct StickCreate {
    Coord2f centre;
    const GmCtlVirtualJoystickParams* params;
};

struct Stick {
    Coord2f centre{};
    // The unclamped sum of the motions: after 60 units to the right, 30 back still leave 30, so
    // the knob stays at the rim until more is taken back.
    Coord2f offset{};
    GmCtlVirtualJoystickValue value{};
    GmCtlVirtualJoystickParams params = GM_JOYSTICK_DEFAULTS;
};

void Notify(FrameId frame, uint32_t notifyId, void* data) {
    FrameNotifyParent(frame, notifyId, data, nullptr);
}

void Hold(Region* r, int32_t pointer, bool mouse, Coord2f at) {
    r->pointer = pointer;
    r->mouse = mouse;
    StickCreate create{at, &r->params};
    r->stick = FrameCreate(r->frame, 0, GM_JOYSTICK_CHILD_STICK, GmCtlVirtualJoystickStickProc, &create, nullptr);
    FrameSetSize(r->stick, {GM_JOYSTICK_SIZE, GM_JOYSTICK_SIZE});
    // Centres the stick on the press: one at 100, 80 puts the corner at 70, 50.
    FrameMove(r->stick, {at.x - GM_JOYSTICK_RADIUS, at.y - GM_JOYSTICK_RADIUS});
    uint32_t held = 1;
    Notify(r->frame, GM_JOYSTICK_NOTIFY_HELD, &held);
}

// The stick and pointer are cleared before the parent is notified, so its handler finds the region
// free for a new press.
void Release(Region* r) {
    FrameDestroy(r->stick);
    r->stick = 0;
    r->pointer = NO_POINTER;
    r->mouse = false;
    uint32_t held = 0;
    Notify(r->frame, GM_JOYSTICK_NOTIFY_HELD, &held);
}

void MoveStick(Region* r, Coord2f delta) {
    FrameMouseMsg move{};
    move.x = delta.x;
    move.y = delta.y;
    FrameSendMsg(r->stick, GM_JOYSTICK_MSG_MOVE, &move, nullptr);
}

}  // namespace

GmCtlVirtualJoystickValue GmCtlVirtualJoystickStickMove(Coord2f offset, const GmCtlVirtualJoystickParams& params) {
    Coord2f n{offset.x / GM_JOYSTICK_RADIUS, offset.y / GM_JOYSTICK_RADIUS};
    const float lengthSq = n.x * n.x + n.y * n.y;
    // Negated so that a NaN length also takes this exit with zero output.
    if (!(lengthSq > MIN_LENGTH_SQ))
        return {n, {0, 0}};
    float l = std::sqrt(lengthSq);
    if (l > 1) {
        n = {n.x / l, n.y / l};
        l = 1;
    }
    if (params.mode != 1)
        return {n, n};
    const float scale = std::pow(l, params.exponent);
    return {n, {n.x * scale, n.y * scale}};
}

uintptr_t GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class's own messages
        return FrameCallBaseProc(hdr, data, result);
    auto* r = static_cast<Region*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!r, "!*hdr.param");
            r = new Region;
            r->frame = hdr->frameId;
            // The create message carries the create parameter's address.
            if (const void* params = data ? *static_cast<void* const*>(data) : nullptr)
                r->params = *static_cast<const GmCtlVirtualJoystickParams*>(params);
            *hdr->param = r;
            // Clearing all mouse flags matches enabled starting as false, and the enable message
            // adds the button flags later.
            FrameSetMouseFlags(hdr->frameId, 0, MOUSE_ALL);
            FrameSetTouchFlags(hdr->frameId, FRAME_TOUCH_INPUT, 0);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete r;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            if (r && mouse->direct && !r->stick)
                Hold(r, static_cast<int32_t>(mouse->button), true, {mouse->x, mouse->y});
            break;
        }
        case FRAME_MSG_MOUSE_DRAG_RELATIVE:
            if (r && r->stick)
                FrameSendMsg(r->stick, GM_JOYSTICK_MSG_MOVE, data, nullptr);
            break;
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            if (r && r->stick && r->mouse && r->pointer == static_cast<int32_t>(mouse->button))
                Release(r);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            // The data is the address of the stick's own value, so a parent that wants to keep it
            // must copy it.
            if (r && notify->childCode == GM_JOYSTICK_CHILD_STICK && notify->notifyId == GM_JOYSTICK_NOTIFY_MOVE)
                Notify(r->frame, GM_JOYSTICK_NOTIFY_MOVE, notify->data);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            *measure->size = {measure->width, measure->height};
            return 0;
        }
        // A cancelled touch lets go just like a lifted one; otherwise the stick would stay held
        // and block new presses.
        case FRAME_MSG_TOUCH_CANCEL:
        case FRAME_MSG_TOUCH_UP: {
            const auto* touch = static_cast<const FrameTouchMsg*>(data);
            if (r && r->stick && !r->mouse && r->pointer == static_cast<int32_t>(touch->index))
                Release(r);
            break;
        }
        case FRAME_MSG_TOUCH_DOWN: {
            const auto* touch = static_cast<const FrameTouchMsg*>(data);
            if (r && touch->value && !r->stick) {
                Hold(r, static_cast<int32_t>(touch->index), false, {touch->x, touch->y});
                // Starting at the press point makes the first step count from there: x at 100,
                // then 110 and 125, sends 10 and 15.
                r->lastTouch = {touch->x, touch->y};
            }
            break;
        }
        case FRAME_MSG_TOUCH_MOVE: {
            const auto* touch = static_cast<const FrameTouchMsg*>(data);
            if (r && r->stick && !r->mouse && r->pointer == static_cast<int32_t>(touch->index)) {
                MoveStick(r, {touch->x - r->lastTouch.x, touch->y - r->lastTouch.y});
                r->lastTouch = {touch->x, touch->y};
            }
            break;
        }
        // Shares its number with GM_JOYSTICK_MSG_MOVE; which of the two frames receives it decides
        // the meaning.
        case GM_JOYSTICK_MSG_ENABLE: {
            const bool value = *static_cast<const bool*>(data);
            if (r && value != r->enabled) {
                r->enabled = value;
                if (value)
                    FrameSetMouseFlags(hdr->frameId, MOUSE_BUTTONS, 0);
                else
                    FrameSetMouseFlags(hdr->frameId, 0, MOUSE_ALL);
            }
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmCtlVirtualJoystickStickProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* s = static_cast<Stick*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!s, "!*hdr.param");
            const auto* create = data ? static_cast<const StickCreate*>(*static_cast<void* const*>(data)) : nullptr;
            ASSERTMSG(create, "create");
            s = new Stick;
            s->centre = create->centre;
            s->params = create->params ? *create->params : GM_JOYSTICK_DEFAULTS;
            *hdr->param = s;
            FrameSetMouseFlags(hdr->frameId, 0x1, 0);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete s;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            *measure->size = {GM_JOYSTICK_SIZE, GM_JOYSTICK_SIZE};
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto* paint = static_cast<const FramePaintMsg*>(data);
            // Base and knob are painted on separate layers, so a move invalidates just the knob's;
            // the mask 0x20 is 1 << KNOB_LAYER.
            if (paint->layerMask & 0x1)
                FrameAddContentColor(hdr->frameId, {0, 0, GM_JOYSTICK_SIZE, GM_JOYSTICK_SIZE}, BASE_COLOR, 0, 0,
                                     nullptr);
            if (s && (paint->layerMask & KNOB_LAYER_MASK)) {
                // Maps -1..1 to 0..60: a stick x of 0.5 gives 45, and the knob spans 32 to 58. At
                // full deflection it reaches 13 past the base.
                const float cx = (s->value.stick.x + 1) * 0.5f * GM_JOYSTICK_SIZE;
                const float cy = (s->value.stick.y + 1) * 0.5f * GM_JOYSTICK_SIZE;
                FrameAddContentColor(hdr->frameId, {cx - KNOB / 2, cy - KNOB / 2, cx + KNOB / 2, cy + KNOB / 2},
                                     KNOB_COLOR, 0, KNOB_LAYER, nullptr);
            }
            break;
        }
        case GM_JOYSTICK_MSG_MOVE: {
            const auto* move = static_cast<const FrameMouseMsg*>(data);
            if (!s)
                return 0;
            s->offset = {s->offset.x + move->x, s->offset.y + move->y};
            s->value = GmCtlVirtualJoystickStickMove(s->offset, s->params);
            FrameInvalidateLayers(hdr->frameId, KNOB_LAYER_MASK);
            FrameNotifyParent(hdr->frameId, GM_JOYSTICK_NOTIFY_MOVE, &s->value, nullptr);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void GmCtlVirtualJoystickSetEnabled(FrameId region, bool value) {
    FrameSendMsg(region, GM_JOYSTICK_MSG_ENABLE, &value, nullptr);
}
