/*
 * Keeps a popup handle and the frame it stands for in step, in both directions. PlaceOverWindow
 * copies the window's rectangle to the handle, Follow and Nudge move the window from the handle,
 * and StoreWindow writes the outcome to the preference. UiCtlPlaceProc owns one Place per handle,
 * held in *hdr->param from CREATE to DESTROY, and passes it to these helpers. While its waiting
 * flag is set the window's side rules: the handle listens for updates and does not push its own
 * rectangle. The label procedure at the end shares none of this state.
 */
#include "Ui/Controls/UiCtlPlace.h"

#include <cmath>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Pref/PrApi.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t STYLE_NO_CENTRE = 0x800;
constexpr uint32_t PLAIN_LABEL_TEXT_STYLE = 3;
constexpr uint32_t MOUSE_DOUBLE_CLICK = 0x1;
// The key handler tests a range from KEY_DOWN to KEY_UP, so these four values must stay
// consecutive.
constexpr uint32_t KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;
constexpr uint32_t SOLID = 0xFFFFFFFF;
// The square of 8, compared with a squared size difference so that no root is needed.
constexpr float SIZE_SLACK_SQUARED = 64;
constexpr uint32_t TITLE_LAYER = 3, TITLE_LAYER_BIT = 1u << TITLE_LAYER;
constexpr uint32_t TITLE_LAYOUT_FLAGS = 0, TITLE_STYLE = FRAME_TEXT_STYLE_DEFAULT, TITLE_EFFECTS = 64, TITLE_COLOR = 0xFFFFFF00;

// State of one handle. The window itself is not kept, only its child code, so Window looks it up
// anew each time.
struct Place {
    bool waiting;  // for the window to have a size
    int32_t windowCode;
    uint32_t element;  // the element last pressed
    uint32_t hovered;
    FrameId frameId;
    uint32_t pref;
    PrefWindow stored;  // the placement when the handle was made
    bool storing;       // the change being announced is the handle's own
};

// Needs the record, so call it only for messages between CREATE and DESTROY.
Place* PlaceOf(const FrameMsgHdr* hdr) {
    auto* place = static_cast<Place*>(*hdr->param);
    ASSERTMSG(place, "ptr");
    return place;
}

// Gives 0 when the parent has no such child; callers test for that before they use the window.
FrameId Window(const Place& place) {
    return FrameGetChild(FrameGetParent(place.frameId), place.windowCode);
}

// Anchored to the nearer edge on each axis, or centred where the middle is nearer than
// both edges (unless the window never centres).
uint32_t Anchors(Coord2f position, Coord2f size, Coord2f parentSize, bool noCentre) {
    auto axis = [noCentre](float pos, float extent, float parent, uint32_t nearFlag, uint32_t farFlag) -> uint32_t {
        const float nearDistance = std::fabs(pos), farDistance = std::fabs(pos + extent - parent);
        // In a parent 1000 wide, a window 200 wide at 390 is 390 from the near edge, 410 from the
        // far one and 10 off the middle, so it is centred (0). At 100 the distances are 100, 700
        // and 300, and it takes the near edge. Equal edge distances also give the near edge.
        if (!noCentre && std::fabs(pos + extent / 2 - parent / 2) < std::fmin(nearDistance, farDistance))
            return 0;
        return nearDistance > farDistance ? farFlag : nearFlag;
    };
    return axis(position.x, size.x, parentSize.x, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT) |
           axis(position.y, size.y, parentSize.y, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP);
}

bool NoCentre(FrameId window) {
    return FrameTestStyles(window, STYLE_NO_CENTRE) != 0;
}

// The flag and the update registration change together. The early return keeps a repeated call
// from registering or unregistering twice.
void SetWaiting(Place& place, bool waiting) {
    if (place.waiting == waiting)
        return;
    place.waiting = waiting;
    if (waiting)
        FrameRegisterBroadcast(place.frameId, FRAME_MSG_UPDATE);
    else
        FrameUnregisterBroadcast(place.frameId, FRAME_MSG_UPDATE);
}

// Lays the handle over its window; a window without a size is tried again at each update.
void PlaceOverWindow(Place& place) {
    if (const FrameId window = Window(place)) {
        Coord2f offset{}, size{}, parentSize{};
        FrameGetPlacement(window, &offset, &size, &parentSize, nullptr);
        // One non-zero side is enough to count as laid out.
        if (size.x != 0 || size.y != 0) {
            FrameSetAnchors(place.frameId, offset, size, Anchors(offset, size, parentSize, NoCentre(window)));
            SetWaiting(place, false);
            return;
        }
    }
    SetWaiting(place, true);
}

// The window's placement into its preference. The change this announces is not waited
// for: the window is where the handle put it, though not laid out there yet.
void StoreWindow(Place& place, FrameId window) {
    FramePosition position{};
    FrameGetPosition(window, &position);
    PrefWindow stored{};
    PrefGetWindowForFrame(place.pref, position, &stored);
    // The flag covers only an announcement that arrives during prefSetWindow. Without it the
    // UI_MSG_PREF_WINDOW_CHANGED case would set the handle waiting and have it laid out again from
    // the window.
    place.storing = true;
    UiGetOps()->prefSetWindow(place.pref, stored);
    place.storing = false;
}

// The window takes its measured size inside the handle, keeping the edges the dragged
// element does not move.
void Follow(const Place& place, const FramePositionMsg& moved) {
    const FrameId window = Window(place);
    Coord2f measured{};
    FrameMeasure(&measured, window, Coord2f{moved.width, moved.height});
    // A measured 0 on an axis means no answer there, and the handle's own size is used.
    const float w = measured.x != 0 ? measured.x : moved.width;
    const float h = measured.y != 0 ? measured.y : moved.height;
    const uint32_t e = place.element;
    // When the left edge is dragged the right one has to stay. With the handle at 100, 300 wide,
    // and a measured width of 260, the window goes to 140 and still ends at 400. Vertically the
    // bottom stays for the top elements, and the top stays for the others, the body included.
    const bool leftSide = e == UI_CTL_PLACE_TOP_LEFT || e == UI_CTL_PLACE_BOTTOM_LEFT || e == UI_CTL_PLACE_LEFT;
    const bool topSide = e == UI_CTL_PLACE_TOP_LEFT || e == UI_CTL_PLACE_TOP_RIGHT || e == UI_CTL_PLACE_TOP;
    const Coord2f position{leftSide ? moved.x + moved.width - w : moved.x, topSide ? moved.y : moved.y + moved.height - h};
    FrameSetAnchors(window, position, Coord2f{w, h},
                    Anchors(position, Coord2f{w, h}, Coord2f{moved.parentWidth, moved.parentHeight}, NoCentre(window)));
    FrameInvalidate(place.frameId);
}

void Nudge(Place& place, uint32_t key) {
    const FrameId window = Window(place);
    const float step = FrameGetPixelSize();
    const Coord2f delta = key == KEY_DOWN    ? Coord2f{0, -step}
                          : key == KEY_LEFT  ? Coord2f{-step, 0}
                          : key == KEY_RIGHT ? Coord2f{step, 0}
                                             : Coord2f{0, step};
    // Window and handle move by the same step, each from its own placement, so a difference in
    // size between them is kept. Both use the window's own rule about centring.
    for (FrameId frame : {window, place.frameId}) {
        Coord2f offset{}, size{}, parentSize{};
        FrameGetPlacement(frame, &offset, &size, &parentSize, nullptr);
        const Coord2f moved{offset.x + delta.x, offset.y + delta.y};
        FrameSetAnchors(frame, moved, size, Anchors(moved, size, parentSize, NoCentre(window)));
    }
    StoreWindow(place, window);
}

// A square of the grab size centred on a point.
FrameRect Square(float x, float y) {
    const float half = UI_CTL_PLACE_SQUARE / 2;
    return FrameRect{x - half, y - half, x + half, y + half};
}

// The grab squares of a rectangle, elements 4 to 11 in order.
void Squares(const FrameRect& r, FrameRect out[8]) {
    const float mx = (r.x0 + r.x1) / 2, my = (r.y0 + r.y1) / 2;
    // The order must match the element ids, because HitTest adds the index to
    // UI_CTL_PLACE_TOP_LEFT. Here y grows upward, so y1 is the top edge.
    const float points[8][2] = {{r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}, {r.x0, r.y0},
                                {mx, r.y1},   {r.x1, my},   {mx, r.y0},   {r.x0, my}};
    for (int i = 0; i < 8; ++i)
        out[i] = Square(points[i][0], points[i][1]);
}

void HitTest(const FrameHitTestMsg& hit) {
    const FrameRect rect{0, 0, hit.width, hit.height};
    auto holds = [&hit](const FrameRect& r) { return r.x0 <= hit.x && hit.x < r.x1 && r.y0 <= hit.y && hit.y < r.y1; };
    FrameRect squares[8];
    Squares(rect, squares);
    // The squares go before the body, since their inner quarters or halves lie over it. Corners
    // precede edges, so on a small handle where squares overlap the corner wins. When nothing
    // holds the point the result is left untouched.
    for (uint32_t i = 0; i < 8; ++i)
        if (holds(squares[i])) {
            *hit.result = UI_CTL_PLACE_TOP_LEFT + i;
            return;
        }
    if (holds(rect))
        *hit.result = UI_CTL_PLACE_BODY;
}

// The window's title, when it has one, over the handle's rectangle one unit right and up.
void PaintTitle(FrameId self, FrameId window, const FramePaintMsg& paint) {
    const char16_t* title = FrameGetTitle(window);
    if (!title || !*title)
        return;
    const FrameRect rect{1, 1, paint.width + 1, paint.height + 1};
    FrameAddContentText(self, title, 0xFFFFFFFF, rect, TITLE_LAYOUT_FLAGS, TITLE_STYLE, TITLE_EFFECTS,
                        TITLE_COLOR, nullptr, nullptr, TITLE_LAYER);
}

void Paint(const Place& place, const FramePaintMsg& paint) {
    const FrameId self = place.frameId;
    const FrameId window = Window(place);
    if (window && (paint.layerMask & TITLE_LAYER_BIT))
        PaintTitle(self, window, paint);
    if (!window || !(paint.layerMask & 0x1))
        return;
    const bool focused = FrameHasFocus(self);
    const uint32_t color = focused ? UI_CTL_PLACE_COLOR_FOCUS : place.hovered ? UI_CTL_PLACE_COLOR_HOVER : UI_CTL_PLACE_COLOR;
    Coord2f offset{}, size{};
    FrameGetPlacement(window, &offset, &size, nullptr, nullptr);
    Coord2f origin{};
    // The window's offset is in the parent's coordinates while content is drawn in the handle's,
    // hence the mapping.
    FrameMapPoint(&origin, FrameGetParent(self), offset, self);
    FrameAddContentOutline(self, FrameRect{origin.x, origin.y, origin.x + size.x, origin.y + size.y}, color, SOLID, 0,
                           nullptr);
    const FrameRect own{0, 0, paint.width, paint.height};
    const float dw = size.x - paint.width, dh = size.y - paint.height;
    // A difference of 6 by 6 gives 72 and draws the dashed outline; 5 by 6 gives 61 and does not.
    if (dw * dw + dh * dh > SIZE_SLACK_SQUARED)
        FrameAddContentOutline(self, own, color, UI_CTL_PLACE_DASHES, 0, nullptr);
    if (focused) {
        FrameRect squares[8];
        Squares(own, squares);
        for (const FrameRect& square : squares)
            FrameAddContentOutline(self, square, color, SOLID, 0, nullptr);
    }
}

void OnNonclientState(Place& place, const FrameNonclientStateMsg& state) {
    if (!Window(place))
        return;
    if (state.clickElement)
        FrameSetFocus(place.frameId);
    if ((state.value & MOUSE_DOUBLE_CLICK) && state.clickElement == UI_CTL_PLACE_BODY) {
        PrefWindow restored = place.stored;
        // The shown bit comes from the present state, so restoring a placement neither shows nor
        // hides the window. This change is not marked as storing, so its announcement makes the
        // handle wait and then lay itself over the restored window.
        restored.flags = (restored.flags & ~PREF_WINDOW_SHOWN) | (PrefIsWindowVisible(place.pref) ? uint32_t{PREF_WINDOW_SHOWN} : 0u);
        UiGetOps()->prefSetWindow(place.pref, restored);
    }
    // Follow reads this element during the drag to decide which edges stay.
    place.element = state.clickElement;
    place.hovered = state.trackElement;
    FrameInvalidate(place.frameId);
}

}  // namespace

uintptr_t UiCtlPlaceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->styles |= FRAME_STYLE_POPUP; break;
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            // The message data points to a pointer to the parameter, hence two dereferences.
            const auto& param = **static_cast<const UiCtlPlaceParam* const*>(data);
            auto* place = new Place{false, param.windowCode, 0, 0, self, param.pref, {}, false};
            PrefGetWindow(param.pref, &place->stored);
            *hdr->param = place;
            PlaceOverWindow(*place);
            for (uint32_t msg : {UI_MSG_LAYOUT_HANDLES_CLOSE, UI_MSG_LAYOUT_EDIT_MODE, uint32_t{UI_MSG_PREF_WINDOW_CHANGED}})
                FrameRegisterBroadcast(self, msg);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<Place*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_PAINT: Paint(*PlaceOf(hdr), *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_HIT_TEST: HitTest(*static_cast<const FrameHitTestMsg*>(data)); return 0;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = static_cast<const FrameKeyMsg*>(data)->key;
            if (key >= KEY_DOWN && key <= KEY_UP && Window(*PlaceOf(hdr)))
                Nudge(*PlaceOf(hdr), key);
            break;
        }
        case FRAME_MSG_FOCUS: FrameInvalidate(self); break;
        case FRAME_MSG_NONCLIENT_STATE:
            OnNonclientState(*PlaceOf(hdr), *static_cast<const FrameNonclientStateMsg*>(data));
            break;
        case FRAME_MSG_POSITION: {
            const Place& place = *PlaceOf(hdr);
            // While waiting, the handle's rectangle is out of date and must not be forced on the
            // window.
            if (!place.waiting && Window(place))
                Follow(place, *static_cast<const FramePositionMsg*>(data));
            break;
        }
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_SIZE_END: {
            Place& place = *PlaceOf(hdr);
            // The window may have taken a measured size other than the dragged one, so the handle
            // is first fitted to it and the result is stored afterwards.
            PlaceOverWindow(place);
            if (const FrameId window = Window(place))
                StoreWindow(place, window);
            break;
        }
        case FRAME_MSG_UPDATE: {
            Place& place = *PlaceOf(hdr);
            ASSERTMSG(place.waiting, "m_waitingForClientPosition");
            PlaceOverWindow(place);
            break;
        }
        case UI_MSG_PREF_WINDOW_CHANGED: {
            Place& place = *PlaceOf(hdr);
            // Another party changed the placement: the handle waits for the next update and reads
            // the window then. Its own stores are left out.
            if (static_cast<const UiMsgPrefWindowChanged*>(data)->pref == place.pref && !place.storing)
                SetWaiting(place, true);
            break;
        }
        // Returns at once, without the base call, because the frame has just been told to go.
        case UI_MSG_LAYOUT_HANDLES_CLOSE: FrameDestroy(self); return 0;
        case UI_MSG_LAYOUT_EDIT_MODE: FrameShow(self, reinterpret_cast<uintptr_t>(data) != 0); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlPlainLabelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlTextProc; return 0;
        case FRAME_MSG_CREATE: {
            // The base creates the text control first, so that the style is set on a finished
            // control.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            FrameSetTextStyle(hdr->frameId, PLAIN_LABEL_TEXT_STYLE);
            return answer;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
