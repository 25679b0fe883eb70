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

void* Value(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t{value});
}

// The parts' creation hooks, after the classes answered and before they are created.
void CreationHooks(Frame* frame) {
    FrRectCreate(frame);
    FrRelationRegister(frame);
    uint32_t set = 0;
    if (frame->styles & FRAME_STYLE_HIDDEN)
        set |= FRAME_STATE_HIDDEN;
    if (frame->styles & FRAME_STYLE_DISABLED)
        set |= FRAME_STATE_DISABLED;
    FrameChangeState(frame, set, 0, 0);
}

FrameId CreateUnder(Frame* parent, uint32_t styles, int32_t childCode, FrameProc frameProc, void* createParam,
                    const char16_t* name) {
    auto* frame = new Frame;
    frame->state = FRAME_STATE_MOUSE_DISABLEABLE;
    frame->styles = styles;
    frame->msg.m_childCode = childCode;
    FrameId id = FrMsgAllocId(frame);
    FrRelationCreate(frame, parent, childCode, name);
    FrMsgCreateClasses(frame, frameProc, createParam, CreationHooks);
    FrameChangeState(frame, FRAME_STATE_CREATED, 0, 0);
    FrMsgNotify(frame, FRAME_NOTIFY_CREATED, nullptr, nullptr);
    if (FrameIsValid(id))
        FrMsgSend(frame, FRAME_MSG_CREATED, nullptr, nullptr);
    return id;
}

void FreeRecord(Frame* frame) {
    ASSERT(frame);
    ASSERTMSG(frame->state & FRAME_STATE_CREATED, "frame->state.Test(FRAME_STATE_CREATED)");
    FrameId id = frame->msg.m_id;
    bool already = (frame->state & FRAME_STATE_DESTROYING) != 0;
    FrameChangeState(frame, FRAME_STATE_DESTROYING, 0, 0);
    if (!already)
        FrMsgNotify(frame, FRAME_NOTIFY_DESTROYING, nullptr, nullptr);
    if (!FrameIsValid(id))
        return;
    while (Frame* child = frame->relation.childList.Tail()) {
        FreeRecord(child);
        if (!FrameIsValid(id))
            return;
    }
    FrRelationUnlinkPopup(frame);
    FrMsgDestroyClasses(frame);
    if (frame == FrTipGetFrame())
        FrTipSetFrame(nullptr);
    if (frame == s_dragFrame)
        s_dragFrame = nullptr;
    FrRelationDestroy(frame);
    FrRectDestroy(frame);
    FrMsgDestroy(frame);
    delete frame;
}

}  // namespace

Frame* FrDragGetFrame() {
    return s_dragFrame;
}

void FrDragSetFrame(Frame* frame) {
    s_dragFrame = frame;
}

void FrameChangeState(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle) {
    // The cache, content, gamepad, key, mouse and text parts hear of changes once
    // they exist; the state word is all there is so far.
    frame->state = (set | (frame->state & ~clear)) ^ toggle;
}

// The root frame and the first screen: the client size and DPI the event layer
// knows, else 1024 x 768. The tick's handlers come with the update and render code.
void FrameStartup() {
    uint32_t w, h, dx, dy;
    EvtGetClientSize(&w, &h);
    EvtGetDpi(&dx, &dy);
    if (w && h)
        FrameSetScreen(Coord2u{w, h}, FrameDpiScale(dx, dy));
    else
        FrameSetScreen(Coord2u{1024, 768}, 1);
    CreateUnder(nullptr, 0, 0, nullptr, nullptr, nullptr);
}

void FrameShutdown() {
    FreeRecord(FrRelationGetRoot());
    FrameReleaseIds();
}

FrameId FrameCreate(FrameId parentFrameId, uint32_t styles, int32_t childCode, FrameProc frameProc,
                    void* createParam, const char16_t* name) {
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

uint32_t FrameClose(FrameId frameId) {
    Frame* frame = Get(frameId);
    uint32_t veto = 0;
    FrMsgSend(frame, FRAME_MSG_CLOSE, nullptr, &veto);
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
    FrMsgSend(frame, FRAME_MSG_ENABLE, Value(enable), nullptr);
}

bool FrameIsShown(FrameId frameId) { return !(Get(frameId)->state & FRAME_STATE_HIDDEN); }
bool FrameIsEnabled(FrameId frameId) { return !(Get(frameId)->state & FRAME_STATE_DISABLED); }
bool FrameHasFocus(FrameId frameId) { return (Get(frameId)->state & FRAME_STATE_FOCUSED) != 0; }
bool FrameIsHovered(FrameId frameId) { return (Get(frameId)->state & FRAME_STATE_HOVER) != 0; }
bool FrameIsDestroying(FrameId frameId) { return (Get(frameId)->state & FRAME_STATE_DESTROYING) != 0; }
uint32_t FrameGetState(FrameId frameId) { return Get(frameId)->state; }

bool FrameIsVisible(FrameId frameId) {
    for (Frame* frame = Get(frameId); frame; frame = frame->relation.parent)
        if (frame->state & FRAME_STATE_INVISIBLE_MASK)
            return false;
    return true;
}

bool FrameIsEnabledInTree(FrameId frameId) {
    for (Frame* frame = Get(frameId); frame; frame = frame->relation.parent) {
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
    FrameChangeState(frame, enable ? 0 : FRAME_STATE_NO_RENDER_3D, enable ? FRAME_STATE_NO_RENDER_3D : 0, 0);
}

void FrameSetOpacity(FrameId frameId, float opacity) {
    ASSERT(opacity >= 0);
    ASSERT(opacity <= 1);
    Get(frameId)->opacity = opacity;
}

float FrameGetOpacity(FrameId frameId) {
    return Get(frameId)->opacity;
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
    Coord2u pixels{0, 0};
    uint32_t dpiScaling = 0;
};
Screen s_screen;

void ResetScreenFromEvents() {
    uint32_t w, h, dx, dy;
    EvtGetClientSize(&w, &h);
    EvtGetDpi(&dx, &dy);
    FrameSetScreen(Coord2u{w, h}, FrameDpiScale(dx, dy));
}

}  // namespace

float FrameDpiScale(uint32_t dpiX, uint32_t dpiY) {
    if (!s_screen.dpiScaling)
        return 1;
    uint32_t d = std::min(dpiX, dpiY);
    return static_cast<float>(d ? d : 96) / 96.0f;
}

void FrameSetScreen(Coord2u size, float scale) {
    scale = std::max(scale, 1.0f);
    FrFontSetScreenScale(scale);
    float w = static_cast<float>(size.x), h = static_cast<float>(size.y);
    float k = FrFontGetScaleFactor();
    if (size.x < 792 || size.y < 536) {
        // The layout space stays at least 792 x 536 units, drawn smaller.
        float m = std::min(h / 536.0f, w / 792.0f);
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
            k *= 0.9f;
        }
    }
    s_screen.pixel = 1.0f / k;
    s_screen.size = Coord2f{w * s_screen.pixel, h * s_screen.pixel};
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

Coord2f FrameScreenToUnit(Coord2f point) {
    return Coord2f{point.x / s_screen.size.x, point.y / s_screen.size.y};
}

float FrameCeilToPixel(float length) {
    float p = s_screen.pixel;
    return std::ceil(length / p - 0.01f) * p;
}

Coord2f FrameRoundPointToPixel(Coord2f point) {
    float p = s_screen.pixel;
    return Coord2f{std::round(point.x / p) * p, std::round(point.y / p) * p};
}

FrameRect FrameCeilRectToPixel(const FrameRect& rect) {
    return FrameRect{FrameCeilToPixel(rect.x0), FrameCeilToPixel(rect.y0), FrameCeilToPixel(rect.x1),
                     FrameCeilToPixel(rect.y1)};
}

void FrameSetDpiScaling(uint32_t on) {
    if (on == s_screen.dpiScaling)
        return;
    s_screen.dpiScaling = on;
    ResetScreenFromEvents();
    FrRectRelayoutAll();
}

void FrameSetTextSize(int32_t step) {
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

void FrameSetFontSet(uint32_t fontSet, uint32_t flags) {
    if (!(flags & 1)) {
        FrFontSetFontSet(fontSet);
        ResetScreenFromEvents();
        FrRectRelayoutAll();
    }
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
