// Frame records: creation and destruction in their exact message order, closing
// with vetoes, the state word and the thin state entry points.
#include "Engine/Frame/FrApi.h"

#include "Base/Os/Assert.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"

#include <algorithm>
#include <cmath>

namespace {

Frame* s_dragFrame;  // the drag image frame, while one exists

Frame* Get(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameFromId(frameId);
}

// Carries a number in a message's data pointer; the receiver converts it back and must not
// dereference it.
void* Value(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t{value});
}

// The parts' creation hooks, after the classes answered and before they are created.
void CreationHooks(Frame* frame) {
    FrCacheCreate(frame);
    FrContentCreate(frame);
    FrKeyFrameCreated(frame);
    FrMouseFrameCreated(frame);
    FrRectCreate(frame);
    FrRelationRegister(frame);
    // The styles are read here rather than in CreateUnder because a class may change them while it
    // answers its create message.
    uint32_t set = 0;
    if (frame->styles & FRAME_STYLE_HIDDEN)
        set |= FRAME_STATE_HIDDEN;
    if (frame->styles & FRAME_STYLE_DISABLED)
        set |= FRAME_STATE_DISABLED;
    FrameChangeState(frame, set, 0, 0);
}

// Builds a frame in a fixed order: record, id, place in the tree, classes with CreationHooks run
// in between, then the created bit and the two created messages. The returned id may already be
// dead if a handler destroyed the frame.
FrameId CreateUnder(Frame* parent, uint32_t styles, int32_t childCode, FrameProc frameProc, void* createParam,
                    const char16_t* name) {
    auto* frame = new Frame;
    // Assigned directly because FrameChangeState would call the hooks of parts that do not exist
    // yet.
    frame->state = FRAME_STATE_MOUSE_DISABLEABLE;
    frame->styles = styles;
    frame->msg.m_childCode = childCode;
    // Copied once from the parent; a later change of the parent's style is not picked up here.
    frame->textStyle = parent ? parent->textStyle : 0;
    FrameId id = FrMsgAllocId(frame);
    FrRelationCreate(frame, parent, childCode, name);
    FrCursorFrameCreated();
    FrMsgCreateClasses(frame, frameProc, createParam, CreationHooks);
    FrGamepadFrameCreated(frame);
    // FreeRecord asserts this bit, so a frame must not be destroyed while its classes are still
    // being created.
    FrameChangeState(frame, FRAME_STATE_CREATED, 0, 0);
    FrMsgNotify(frame, FRAME_NOTIFY_CREATED, nullptr, nullptr);
    if (FrameIsValid(id))
        FrMsgSend(frame, FRAME_MSG_CREATED, nullptr, nullptr);
    return id;
}

// Destroys children first, then the classes, then the parts, then the record. Procedures run along
// the way and may destroy this same frame again; the nested call then finishes the work, and the
// outer one sees a dead id and returns without touching the freed record. That is why the id is
// copied first.
void FreeRecord(Frame* frame) {
    ASSERT(frame);
    ASSERTMSG(frame->state & FRAME_STATE_CREATED, "frame->state.Test(FRAME_STATE_CREATED)");
    FrameId id = frame->msg.m_id;
    // Read before the bit is set, so a nested call does not raise the destroying notification a
    // second time.
    bool already = (frame->state & FRAME_STATE_DESTROYING) != 0;
    FrameChangeState(frame, FRAME_STATE_DESTROYING, 0, 0);
    if (!already)
        FrMsgNotify(frame, FRAME_NOTIFY_DESTROYING, nullptr, nullptr);
    if (!FrameIsValid(id))
        return;
    // The tail is fetched anew on each pass because destroying one child can run code that adds,
    // removes or reorders others.
    while (Frame* child = frame->relation.childList.Tail()) {
        FreeRecord(child);
        if (!FrameIsValid(id))
            return;
    }
    FrRelationUnlinkPopup(frame);
    // Keyboard and mouse let go while the classes still listen, so that the frame hears the
    // key-ups and mouse-ups of what it holds.
    FrKeyFrameReleased(frame);
    if (!FrameIsValid(id))
        return;
    FrMouseFrameReleased(frame);
    if (!FrameIsValid(id))
        return;
    FrMsgDestroyClasses(frame);
    FrGamepadPartDestroy(frame);
    FrTouchRelease(frame);
    if (!FrameIsValid(id))
        return;
    FrTextCancelFrameDecodes(id);
    FrNonclientFrameDestroyed(frame);
    // Shared pointers to this frame are cleared before the delete, else the tip and drag code
    // would keep a dangling pointer.
    if (frame == FrTipGetFrame())
        FrTipSetFrame(nullptr);
    if (frame == s_dragFrame)
        s_dragFrame = nullptr;
    FrCursorFrameDestroyed(frame);
    FrTouchDestroy(frame);
    FrTipDestroy(frame);
    FrTimerDestroy(frame);
    // From here the parts made by CreationHooks go in the reverse of their creation order, with
    // the message and layout parts in between.
    FrRelationDestroy(frame);
    FrRectDestroy(frame);
    FrMsgDestroy(frame);
    FrMouseFrameDestroyed(frame);
    FrLayoutDestroy(frame);
    FrKeyFrameDestroyed(frame);
    FrContentDestroy(frame);
    FrCacheDestroy(frame);
    delete frame;
}

}  // namespace

Frame* FrDragGetFrame() {
    return s_dragFrame;
}

void FrDragSetFrame(Frame* frame) {
    s_dragFrame = frame;
}

// Applies clear, then set, then toggle, so a bit in both set and clear ends up set. With old 0x4,
// set 0x10, clear 0x4 and toggle 0x200 the result is 0x210. The new word is stored before the
// parts are told, and an unchanged word tells nobody. The hooks may end the frame's life, so
// callers that go on using it should check its id.
void FrameChangeState(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle) {
    // The text part hears of changes once it exists.
    uint32_t old = frame->state;
    frame->state = (set | (old & ~clear)) ^ toggle;
    if (old == frame->state)
        return;
    FrameId id = frame->msg.m_id;
    FrContentStateChanged(frame, old);
    FrGamepadOnStateChange(frame, frame->state, old ^ frame->state);
    if (FrameIsValid(id))
        FrKeyStateChanged(frame, old);
    if (FrameIsValid(id))
        FrMouseStateChanged(frame, old);
}

// The root frame and the first screen: the client size and DPI the event layer
// knows, else 1024 x 768. The tick's handlers come with the update and render code.
void FrameStartup() {
    FrKeyReset();
    FrMouseReset();
    uint32_t w, h, dx, dy;
    EvtGetClientSize(&w, &h);
    EvtGetDpi(&dx, &dy);
    // A client size of zero in either direction is replaced, so that the layout never starts on an
    // empty screen.
    if (w && h)
        FrameSetScreen(Coord2u{w, h}, FrameDpiScale(dx, dy));
    else
        FrameSetScreen(Coord2u{1024, 768}, 1);
    CreateUnder(nullptr, 0, 0, nullptr, nullptr, nullptr);
}

void FrameShutdown() {
    FrGamepadShutdown();
    FrFontRefresh();
    // The root takes all its descendants with it; the ids are released afterwards, once the dead
    // frames have handed them back.
    FreeRecord(FrRelationGetRoot());
    FrameReleaseIds();
}

FrameId FrameCreate(FrameId parentFrameId, uint32_t styles, int32_t childCode, FrameProc frameProc,
                    void* createParam, const char16_t* name) {
    // Only FrameStartup creates a frame without a parent; here a zero parent means the root.
    Frame* parent = parentFrameId ? FrameFromId(parentFrameId) : FrRelationGetRoot();
    return CreateUnder(parent, styles, childCode, frameProc, createParam, name);
}

void FrameDestroy(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    if (FrameIsValid(frameId))
        FreeRecord(FrameFromId(frameId));
}

void FrameDestroyChildren(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    if (!FrameIsValid(frameId))
        return;
    Frame* frame = FrameFromId(frameId);
    while (Frame* child = frame->relation.childList.Tail()) {
        FreeRecord(child);
        if (!FrameIsValid(frameId))
            return;
    }
}

// Only this frame and the receivers of its notification can veto; its children are then destroyed
// by FreeRecord without a close message.
uint32_t FrameClose(FrameId frameId) {
    Frame* frame = Get(frameId);
    uint32_t veto = 0;
    FrMsgSend(frame, FRAME_MSG_CLOSE, nullptr, &veto);
    // A handler may destroy the frame while answering. That counts as closed and is tested before
    // the veto, so a veto from a frame that is gone has no effect.
    if (!FrameIsValid(frameId))
        return 1;
    if (veto)
        return 0;
    FrMsgNotify(frame, FRAME_NOTIFY_CLOSE, nullptr, &veto);
    if (!FrameIsValid(frameId))
        return 1;
    if (veto)
        return 0;
    FreeRecord(frame);
    return 1;
}

void FrameShow(FrameId frameId, uint32_t show) {
    Frame* frame = Get(frameId);
    // Asking for the state the frame already has sends nothing. This test also makes the toggle
    // below correct, since it can then only flip the bit to the requested value.
    if ((show != 0) == !(frame->state & FRAME_STATE_HIDDEN))
        return;
    FrameChangeState(frame, 0, 0, FRAME_STATE_HIDDEN);
    FrMsgSend(frame, FRAME_MSG_SHOW, Value(show), nullptr);
}

void FrameEnable(FrameId frameId, uint32_t enable) {
    Frame* frame = Get(frameId);
    if ((enable != 0) == !(frame->state & FRAME_STATE_DISABLED))
        return;
    FrameChangeState(frame, 0, 0, FRAME_STATE_DISABLED);
    // The message carries the caller's value as given, not reduced to 0 or 1.
    FrMsgSend(frame, FRAME_MSG_ENABLE, Value(enable), nullptr);
}

bool FrameIsShown(FrameId frameId) { return !(Get(frameId)->state & FRAME_STATE_HIDDEN); }
bool FrameIsEnabled(FrameId frameId) { return !(Get(frameId)->state & FRAME_STATE_DISABLED); }
bool FrameHasFocus(FrameId frameId) { return (Get(frameId)->state & FRAME_STATE_FOCUSED) != 0; }
bool FrameIsHovered(FrameId frameId) { return (Get(frameId)->state & FRAME_STATE_HOVER) != 0; }
bool FrameIsDestroying(FrameId frameId) { return (Get(frameId)->state & FRAME_STATE_DESTROYING) != 0; }
uint32_t FrameGetState(FrameId frameId) { return Get(frameId)->state; }

// Unlike FrameIsEnabledInTree, the walk does not stop at popups or overlays, so a hidden ancestor
// above a popup hides it too.
bool FrameIsVisible(FrameId frameId) {
    for (Frame* frame = Get(frameId); frame; frame = frame->relation.parent)
        if (frame->state & FRAME_STATE_INVISIBLE_MASK)
            return false;
    return true;
}

bool FrameIsEnabledInTree(FrameId frameId) {
    for (Frame* frame = Get(frameId); frame; frame = frame->relation.parent) {
        // Tested before the popup styles, so a disabled popup blocks its own contents while a
        // disabled frame above the popup does not.
        if (frame->state & FRAME_STATE_DISABLED)
            return false;
        if (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            return true;
    }
    return true;
}

uint32_t FrameTestStyles(FrameId frameId, uint32_t mask) {
    return Get(frameId)->styles & mask;
}

void FrameSetOpacityMsg(FrameId frameId, uint32_t on) {
    Frame* frame = Get(frameId);
    FrameChangeState(frame, on ? FRAME_STATE_OPACITY_MSG : 0, on ? 0 : FRAME_STATE_OPACITY_MSG, 0);
}

void FrameSetMouseDisableable(FrameId frameId, uint32_t on) {
    Frame* frame = Get(frameId);
    FrameChangeState(frame, on ? FRAME_STATE_MOUSE_DISABLEABLE : 0, on ? 0 : FRAME_STATE_MOUSE_DISABLEABLE, 0);
}

void FrameEnableRender3d(FrameId frameId, uint32_t enable) {
    Frame* frame = Get(frameId);
    // The bit is inverted: it is set when rendering is turned off.
    FrameChangeState(frame, enable ? 0 : FRAME_STATE_NO_RENDER_3D, enable ? FRAME_STATE_NO_RENDER_3D : 0, 0);
}

void FrameSetUserData(FrameId frameId, uint32_t value) {
    Get(frameId)->userValue = value;
}

uint32_t FrameGetUserData(FrameId frameId) {
    return Get(frameId)->userValue;
}

// ---- Screen size, scale and text size ------------------------------------------------

namespace {

struct Screen {
    Coord2f size{0, 0};  // layout units
    float pixel = 1;     // layout units per pixel
    // The client size last announced by FrameSetScreen; a call with an equal size does not
    // broadcast.
    Coord2u pixels{0, 0};
    uint32_t dpiScaling = 0;
};
Screen s_screen;

// Recomputes the screen after a font or DPI setting changed. The pixel size is normally the same,
// so no screen message goes out and the callers relayout the frames themselves.
void ResetScreenFromEvents() {
    uint32_t w, h, dx, dy;
    EvtGetClientSize(&w, &h);
    EvtGetDpi(&dx, &dy);
    FrameSetScreen(Coord2u{w, h}, FrameDpiScale(dx, dy));
}

}  // namespace

// Uses the smaller axis and takes 0 as 96: with scaling on, 144 by 120 gives 1.25, and 0 by 120
// gives 1.
float FrameDpiScale(uint32_t dpiX, uint32_t dpiY) {
    if (!s_screen.dpiScaling)
        return 1;
    uint32_t d = std::min(dpiX, dpiY);
    return static_cast<float>(d ? d : 96) / 96.0f;
}

void FrameSetScreen(Coord2u size, float scale) {
    scale = std::max(scale, 1.0f);
    // Must come before the scale factor is read back into k below.
    FrFontSetScreenScale(scale);
    float w = static_cast<float>(size.x), h = static_cast<float>(size.y);
    float k = FrFontGetScaleFactor();
    // For 640 x 480, m is the smaller of 0.896 and 0.808, so the space becomes 792 x 594 before
    // the division by k.
    if (size.x < 792 || size.y < 536) {
        // The layout space stays at least 792 x 536 units, drawn smaller.
        float m = std::min(h / 536.0f, w / 792.0f);
        // A zero width or height makes m zero; dividing by it would put infinities or NaNs into
        // the screen size.
        if (m > 0) {
            w /= m;
            h /= m;
        }
    } else {
        uint32_t d2 = size.x * size.x + size.y * size.y;
        if (d2 < 913936) {
            float r = std::sqrt(913936.0f / static_cast<float>(d2));
            w *= r;
            h *= r;
            k *= 0.9f;
        } else if (d2 < 1638400) {
            // Compares the squared diagonal: 800 x 600 gives 1000000 and lowers k by a tenth,
            // which fits more layout units on the screen, while 1024 x 768 gives exactly 1638400
            // and keeps k.
            k *= 0.9f;
        }
    }
    s_screen.pixel = 1.0f / k;
    s_screen.size = Coord2f{w * s_screen.pixel, h * s_screen.pixel};
    // The pixel and size fields are already updated here, so handlers of the broadcast read the
    // new values. A change of scale alone is not announced.
    if (size.x != s_screen.pixels.x || size.y != s_screen.pixels.y) {
        s_screen.pixels = size;
        FrMsgBroadcast(FRAME_MSG_SCREEN_CHANGED, nullptr, nullptr);
    }
}

float FrameGetPixelSize() {
    return s_screen.pixel;
}

Coord2f FrameGetScreenSize() {
    return s_screen.size;
}

// Maps layout units to fractions of the screen: x 512 on a screen 1024 units wide gives 0.5. The
// screen size must not be zero.
Coord2f FrameScreenToUnit(Coord2f point) {
    return Coord2f{point.x / s_screen.size.x, point.y / s_screen.size.y};
}

float FrameCeilToPixel(float length) {
    float p = s_screen.pixel;
    // The 0.01 pixel tolerance keeps rounding noise from adding a whole pixel. With p 0.5, a
    // length of 10.001 is 20.002 pixels and stays at 10, while 10.1 is 20.2 pixels and becomes
    // 10.5.
    return std::ceil(length / p - 0.01f) * p;
}

Coord2f FrameRoundPointToPixel(Coord2f point) {
    float p = s_screen.pixel;
    return Coord2f{std::round(point.x / p) * p, std::round(point.y / p) * p};
}

// All four edges round up, so the rectangle shifts rather than grows outward: with one unit per
// pixel, 0.4 to 2.4 becomes 1 to 3.
FrameRect FrameCeilRectToPixel(const FrameRect& rect) {
    return FrameRect{FrameCeilToPixel(rect.x0), FrameCeilToPixel(rect.y0), FrameCeilToPixel(rect.x1),
                     FrameCeilToPixel(rect.y1)};
}

void FrameSetDpiScaling(uint32_t on) {
    if (on == s_screen.dpiScaling)
        return;
    // Stored first because FrameDpiScale reads it during the reset.
    s_screen.dpiScaling = on;
    ResetScreenFromEvents();
    FrRectRelayoutAll();
}

void FrameSetTextSize(int32_t step) {
    // The font part gets the step before the reset, since FrameSetScreen derives the layout size
    // from its scale factor.
    FrFontSetTextSize(step);
    ResetScreenFromEvents();
    FrRectRelayoutAll();
}

int32_t FrameGetTextSize() {
    return FrFontGetTextSize();
}

bool FrameGetAutoTextSize() {
    return false;
}

// Bit 0 of flags skips the font switch and the relayout, but the notice still goes out; bit 1 is
// passed on as the second word. Flags 3 therefore changes no font here and broadcasts {fontSet,
// 1}.
void FrameSetFontSet(uint32_t fontSet, uint32_t flags) {
    if (!(flags & 1)) {
        FrFontSetFontSet(fontSet);
        ResetScreenFromEvents();
        FrRectRelayoutAll();
    }
    FrNonclientFontSetChanged();
    // Lives on the stack, so receivers must not keep the pointer after the broadcast.
    uint32_t changed[2] = {fontSet, (flags >> 1) & 1};
    FrMsgBroadcast(FRAME_MSG_FONT_SET_CHANGED, changed, nullptr);
}

void FrameSetFontLevelOffset(int32_t offset) {
    FrFontSetLevelOffset(offset);
    FrRectRelayoutAll();
}

float FrameGetTextScale() {
    return FrFontGetScaleFactor();
}

// ---- Margins -------------------------------------------------------------------------

namespace {

constexpr uint32_t EDGE_FLAGS = FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP;

// Each edge stops at the opposite one, so the rectangle can become empty but not inverted.
// Shrinking 0 to 40 by 30 on both left and right moves x0 to 30, then x1 only to 30. At least one
// edge flag is required.
void Shrink(float amount, uint32_t marginsFlags, FrameRect* margins) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(marginsFlags & EDGE_FLAGS, "marginsFlags & EDGE_FLAGS");
    if (marginsFlags & FRAME_MARGINS_BOTTOM)
        margins->y0 = std::min(margins->y0 + amount, margins->y1);
    if (marginsFlags & FRAME_MARGINS_LEFT)
        margins->x0 = std::min(margins->x0 + amount, margins->x1);
    if (marginsFlags & FRAME_MARGINS_RIGHT)
        margins->x1 = std::max(margins->x1 - amount, margins->x0);
    if (marginsFlags & FRAME_MARGINS_TOP)
        margins->y1 = std::max(margins->y1 - amount, margins->y0);
}

// One size of a placement: the margins' with full, else the params' by the mask's three bits.
float MarginsSize(bool full, float margins, uint32_t mask, uint32_t fixed, uint32_t atMost, uint32_t atLeast,
                  float given, float measured) {
    // The first match wins. With given 100 and measured 140, fixed and at most yield 100, while at
    // least and no bit yield 140.
    if (full)
        return margins;
    if (mask & fixed)
        return given;
    if (mask & atMost)
        return std::min(given, measured);
    if (mask & atLeast)
        return std::max(given, measured);
    return measured;
}

// Settles the size, then the position from that size, then moves the frame if asked, and only then
// consumes margins, because the position needs the free area as it was. The results are written to
// params in either case.
void PlaceInMargins(FrameId frameId, uint32_t flags, FrameRect* margins, FrameMarginsParams* params, bool move) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(margins, "margins");
    ASSERTMSG(MathRectIsValid(Rect2f{margins->x0, margins->y0, margins->x1, margins->y1}), "MathRectIsValid(*margins)");
    // Stands in for absent params, so the code below can read inputs and write results without
    // null checks.
    FrameMarginsParams none{};
    if (!params)
        params = &none;
    const uint32_t mask = params->inputMask;
    ASSERTMSG(mask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST,
              "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    const float mw0 = margins->x1 - margins->x0, mh0 = margins->y1 - margins->y0;
    // A fixed size replaces the free size as the measuring limit: a frame fixed at 200 wide in
    // margins of 500 has its height measured for 200. A maximum or minimum does not alter the
    // limit.
    Coord2f limit{(mask & FrameMarginsParams::INPUT_FIXED_WIDTH) ? params->width : mw0,
                  (mask & FrameMarginsParams::INPUT_FIXED_HEIGHT) ? params->height : mh0};
    bool widthKnown = (flags & FRAME_MARGINS_FULL_WIDTH) || (mask & FrameMarginsParams::INPUT_FIXED_WIDTH);
    bool heightKnown = (flags & FRAME_MARGINS_FULL_HEIGHT) || (mask & FrameMarginsParams::INPUT_FIXED_HEIGHT);
    Coord2f measured{0, 0};
    // Measuring is skipped when both sizes are already decided; then measured stays zero and is
    // not used.
    if (!widthKnown || !heightKnown)
        FrameMeasure(&measured, frameId, limit);
    float w = MarginsSize(flags & FRAME_MARGINS_FULL_WIDTH, mw0, mask, FrameMarginsParams::INPUT_FIXED_WIDTH,
                          FrameMarginsParams::INPUT_MAX_WIDTH, FrameMarginsParams::INPUT_MIN_WIDTH, params->width,
                          measured.x);
    float h = MarginsSize(flags & FRAME_MARGINS_FULL_HEIGHT, mh0, mask, FrameMarginsParams::INPUT_FIXED_HEIGHT,
                          FrameMarginsParams::INPUT_MAX_HEIGHT, FrameMarginsParams::INPUT_MIN_HEIGHT, params->height,
                          measured.y);
    float x = 0, y = 0;
    // Left or full width wins over right, and right over centre. A frame wider than the margins
    // sticks out: 120 wide in 0 to 100 gets x -20 at the right and -10 in the centre.
    if (flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_FULL_WIDTH))
        x = margins->x0;
    else if (flags & FRAME_MARGINS_RIGHT)
        x = margins->x1 - w;
    else if (flags & FRAME_MARGINS_CENTRE)
        x = margins->x0 + (mw0 - w) * 0.5f;
    else
        FATAL("No horizontal placement flags were specified.");
    if (flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_HEIGHT))
        y = margins->y0;
    else if (flags & FRAME_MARGINS_TOP)
        y = margins->y1 - h;
    else if (flags & FRAME_MARGINS_CENTRE)
        y = margins->y0 + (mh0 - h) * 0.5f;
    else
        FATAL("No vertical placement flags were specified.");
    // Measuring can run the frame's procedures, so the id is checked again before the move.
    if (move && FrameIsValid(frameId))
        FrameSetRect(frameId, Coord2f{x, y}, Coord2f{w, h});
    if (flags & FRAME_MARGINS_CONSUME_WIDTH) {
        // A full-width frame uses up the whole width, so both edges meet in the middle: 10 to 50
        // becomes 30 to 30.
        if (flags & FRAME_MARGINS_FULL_WIDTH)
            margins->x0 = margins->x1 = (margins->x0 + margins->x1) / 2;
        else
            Shrink(w, flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT), margins);
    }
    // Without full height, consuming needs a top or bottom flag; centred alone trips the assertion
    // in Shrink.
    if (flags & FRAME_MARGINS_CONSUME_HEIGHT) {
        if (flags & FRAME_MARGINS_FULL_HEIGHT)
            margins->y0 = margins->y1 = (margins->y0 + margins->y1) / 2;
        else
            Shrink(h, flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP), margins);
    }
    params->x = x;
    params->y = y;
    params->resultWidth = w;
    params->resultHeight = h;
}

}  // namespace

void FramePlaceInMargins(FrameId frameId, uint32_t flags, FrameRect* margins, FrameMarginsParams* params) {
    ASSERTMSG(margins, "margins");
    PlaceInMargins(frameId, flags, margins, params, true);
}

void FrameMeasureInMargins(FrameId frameId, uint32_t flags, FrameRect* margins, Coord2f* occupied,
                           FrameMarginsParams* params) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(occupied, "occupiedDims");
    FrameMarginsParams own = params ? *params : FrameMarginsParams{};
    // Nothing moves, but the consume flags still shrink margins, so a caller that needs the
    // original rectangle must pass a copy.
    PlaceInMargins(frameId, flags, margins, &own, false);
    if (params)
        *params = own;
    // Sizes add up along a consumed axis and otherwise the largest counts. Two rows of 80 x 20 and
    // 60 x 30 that consume height bring an empty total to 80 x 50.
    occupied->x = (flags & FRAME_MARGINS_CONSUME_WIDTH) ? occupied->x + own.resultWidth
                                                        : std::max(occupied->x, own.resultWidth);
    occupied->y = (flags & FRAME_MARGINS_CONSUME_HEIGHT) ? occupied->y + own.resultHeight
                                                         : std::max(occupied->y, own.resultHeight);
}

void FrameMarginsShrink(float amount, uint32_t marginsFlags, FrameRect* margins) {
    Shrink(amount, marginsFlags, margins);
}

void FrameMarginsReserve(float amount, uint32_t marginsFlags, FrameRect* margins, Coord2f* occupied) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(occupied, "occupiedDims");
    FrameRect old = *margins;
    Shrink(amount, marginsFlags, margins);
    // Adds what was really removed, not the amount asked for: reserving 30 at the left of a 20
    // wide rectangle adds 20.
    occupied->x += (margins->x0 - old.x0) + (old.x1 - margins->x1);
    occupied->y += (margins->y0 - old.y0) + (old.y1 - margins->y1);
}
