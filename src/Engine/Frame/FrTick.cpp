// The frame system's update and render ticks: delta smoothing, the fixed per-tick order of
// broadcasts, layout, content rebuild, cursors and drawing, and the screen-size handling
// that holds drawing back while no usable client size is known. A played-back run with a
// "Capture" folder in the working folder writes every drawn frame there as a picture.
#include "Base/Os/Assert.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Tick {
    HGrDevice device = nullptr;
    FrTickDeltas deltas;
    float pendingRender = 0;
    bool haveScreen = false;
    bool clearPending = false;
    bool initialized = false;
};
Tick s_tick;

// ---- Capture during playback ----
constexpr uint32_t CAPTURE_WIDTH = 640, CAPTURE_HEIGHT = 480;
struct Capture {
    void** captureBits = nullptr;  // the read-back, ARGB 8888
    void** bufferBits = nullptr;   // what is written, RGB 888
    uint32_t counter = 0;
};
Capture s_capture;

// A played-back run hides the cursor; with a "Capture" folder it draws at the capture size.
void CaptureStartup(HGrDevice device) {
    if (!EvtIsPlayback())
        return;
    FrameShowCursor(0);
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, u"Capture", PATH_FIND_FOLDERS);
    if (!entries.Count())
        return;
    GrDeviceSetMetric(device, GR_MODE_HIDDEN, GR_METRIC_WIDTH, CAPTURE_WIDTH);
    GrDeviceSetMetric(device, GR_MODE_HIDDEN, GR_METRIC_HEIGHT, CAPTURE_HEIGHT);
    GrDeviceSetMode(device, GR_MODE_HIDDEN);
    ASSERTMSG(!s_capture.captureBits, "!s_captureBits");
    ASSERTMSG(!s_capture.bufferBits, "!s_bufferBits");
    const Coord2u dims{CAPTURE_WIDTH, CAPTURE_HEIGHT};
    s_capture.captureBits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    s_capture.bufferBits = GrImageAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
}

// The render target as the next numbered picture in "Capture".
void CaptureFrame(HGrDevice device) {
    if (!s_capture.captureBits)
        return;
    char16_t name[MAX_PATH], path[MAX_PATH];
    StrPrintf(name, MAX_PATH, u"%08u.bmp", s_capture.counter++);
    StrPrintf(path, MAX_PATH, u"Capture\\%s", name);
    const uint32_t dims[2] = {CAPTURE_WIDTH, CAPTURE_HEIGHT};
    GrDeviceReadPixels(device, GR_FORMAT_ARGB8888, dims, s_capture.captureBits[0]);
    ASSERTMSG(s_capture.bufferBits, "s_bufferBits");
    const Coord2u size{CAPTURE_WIDTH, CAPTURE_HEIGHT};
    GrImageBltAll(s_capture.bufferBits, nullptr, GR_FORMAT_RGB888, s_capture.captureBits, nullptr, GR_FORMAT_ARGB8888,
                  size, 1, 0);
    GrImageWriteFile(path, s_capture.bufferBits, nullptr, GR_FORMAT_RGB888, size, 1);
}

void CaptureShutdown() {
    if (!s_capture.captureBits)
        return;
    ASSERTMSG(s_capture.bufferBits, "s_bufferBits");
    GrImageFree(s_capture.captureBits);
    GrImageFree(s_capture.bufferBits);
    s_capture = Capture{};
}

void SetScreenFromEvents(uint32_t width, uint32_t height) {
    uint32_t dx, dy;
    EvtGetDpi(&dx, &dy);
    FrameSetScreen(Coord2u{width, height}, FrameDpiScale(dx, dy));
    FrRectRelayoutAll();
    FrCursorScreenChanged();
    s_tick.clearPending = true;
}

void OnUpdate(const EvtMsgHdr* hdr, const void* data) {
    ASSERTMSG(hdr->bytes == sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    FrTickUpdate(*static_cast<const uint32_t*>(data));
}

void OnRender(const EvtMsgHdr* hdr, const void*) {
    FrTickRender(hdr->result);
}

void OnClientSize(const EvtMsgHdr* hdr, const void* data) {
    ASSERTMSG(hdr->bytes == 2 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    const auto* size = static_cast<const uint32_t*>(data);
    FrTickClientSize(size[0], size[1]);
}

void OnDpi(const EvtMsgHdr* hdr, const void*) {
    ASSERTMSG(hdr->bytes == 2 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    if (!s_tick.haveScreen)
        return;
    uint32_t w, h;
    EvtGetClientSize(&w, &h);
    SetScreenFromEvents(w, h);
}

// ---- Input handlers: keyboard, characters, input method and mouse ------------------------

void OnKey(const EvtMsgHdr* hdr, const void* data) {
    ASSERTMSG(hdr->bytes == 3 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    const auto* v = static_cast<const uint32_t*>(data);
    if (hdr->id == EVENT_KEY_DOWN)
        FrKeyOnKeyDown(v[0], v[1], v[2]);
    else
        FrKeyOnKeyUp(v[0], v[1], v[2]);
}

void OnChar(const EvtMsgHdr* hdr, const void* data) {
    ASSERTMSG(hdr->bytes == 3 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    const auto* v = static_cast<const uint32_t*>(data);
    FrKeyOnChar(v[0] & 0xFFFF, v[1], v[2]);
}

void OnIme(const EvtMsgHdr* hdr, const void* data) {
    FrKeyOnIme(hdr->id, hdr->bytes, data);
}

// The device learns of an input method that opened, then the keyboard module; a new
// language is broadcast.
void OnImeState(const EvtMsgHdr* hdr, const void* data) {
    ASSERTMSG(hdr->bytes == 3 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    const auto* v = static_cast<const uint32_t*>(data);
    if (v[2] == 3 && v[0] == 0 && GrDeviceGetModeMetric(s_tick.device, 0, 2) == 0) {
        GrDeviceSetMetric(s_tick.device, 0, 2, 1);
        GrDeviceSetMetric(s_tick.device, 0, 5, 0);
    }
    uint32_t old = FrameGetImeLang();
    FrKeyOnIme(hdr->id, hdr->bytes, data);
    if (v[2] != old) {
        uint32_t change[2] = {old, v[2]};
        FrMsgBroadcast(FRAME_MSG_IME_LANG_CHANGED, change, nullptr);
    }
}

void OnMouse(const EvtMsgHdr* hdr, const void* data) {
    if (hdr->id == EVENT_MOUSE_LEAVE) {
        FrMouseOnLeave();
        return;
    }
    ASSERTMSG(hdr->bytes == sizeof(EvtMouseRecord), "hdr.bytes == sizeof(*data)");
    const auto& evt = *static_cast<const EvtMouseRecord*>(data);
    switch (hdr->id) {
        case EVENT_MOUSE_MOVE_RELATIVE: FrMouseOnMoveRelative(evt); break;
        case EVENT_MOUSE_BUTTON_DOWN: FrMouseOnButtonDown(evt); break;
        case EVENT_MOUSE_MOVE: FrMouseOnMove(evt); break;
        case EVENT_MOUSE_BUTTON_UP: FrMouseOnButtonUp(evt); break;
        case EVENT_MOUSE_WHEEL: FrMouseOnWheel(evt); break;
        default: FATAL_SWITCH(hdr->id);
    }
}

// ---- Touch and gamepad input (events 42 to 45, 11 to 15) ----------------------------------

// A payload shorter than its record is ignored.
template <class T>
bool ReadPayload(const EvtMsgHdr* hdr, const void* data, T* out) {
    if (!data || hdr->bytes < sizeof(T))
        return false;
    std::memcpy(out, data, sizeof(T));
    return true;
}


struct TouchEvent {
    uint32_t index;
    float x, y;
    uint32_t flag, touchMask;
};


void OnTouchCancel(const EvtMsgHdr* hdr, const void* data) {
    TouchEvent touch;
    if (ReadPayload(hdr, data, &touch))
        FrTouchCancel(touch.index, Coord2f{touch.x, touch.y});
}

void OnTouchDown(const EvtMsgHdr* hdr, const void* data) {
    TouchEvent touch;
    if (ReadPayload(hdr, data, &touch))
        FrTouchDown(touch.index, Coord2f{touch.x, touch.y});
}

void OnTouchMove(const EvtMsgHdr* hdr, const void* data) {
    TouchEvent touch;
    if (ReadPayload(hdr, data, &touch))
        FrTouchMove(touch.index, Coord2f{touch.x, touch.y});
}

void OnTouchUp(const EvtMsgHdr* hdr, const void* data) {
    TouchEvent touch;
    if (ReadPayload(hdr, data, &touch))
        FrTouchUp(touch.index, Coord2f{touch.x, touch.y});
}

// ---- Gamepad input (events 11 to 15) -----------------------------------------------------

struct PadButton {
    uint32_t pad, button;
};
struct PadAxis {
    uint32_t pad, axis;
    float x, y;
};

void OnGamepadConnect(const EvtMsgHdr* hdr, const void* data) {
    uint32_t pad;
    if (ReadPayload(hdr, data, &pad))
        FrGamepadOnConnect(pad);
}

void OnGamepadDisconnect(const EvtMsgHdr* hdr, const void* data) {
    uint32_t pad;
    if (ReadPayload(hdr, data, &pad))
        FrGamepadOnDisconnect(pad);
}

void OnGamepadAxis(const EvtMsgHdr* hdr, const void* data) {
    PadAxis axis;
    if (ReadPayload(hdr, data, &axis))
        FrGamepadOnAxis(axis.pad, axis.axis, axis.x, axis.y);
}

void OnGamepadButtonDown(const EvtMsgHdr* hdr, const void* data) {
    PadButton b;
    if (ReadPayload(hdr, data, &b))
        FrGamepadOnButtonDown(b.pad, b.button);
}

void OnGamepadButtonUp(const EvtMsgHdr* hdr, const void* data) {
    PadButton b;
    if (ReadPayload(hdr, data, &b))
        FrGamepadOnButtonUp(b.pad, b.button);
}

// ---- Mouse capture, posted messages and the on-screen keyboard (events 5, 36, 37) -------

// A held button's capture hides the cursor (value 0); its end shows it again. The mouse
// keeps the capture's frame for the gamepad pointer meanwhile.
void OnMouseCapture(const EvtMsgHdr* hdr, const void* data) {
    uint32_t value;
    if (!ReadPayload(hdr, data, &value))
        return;
    FrameShowCursor(value);
    FrMouseOnCapture(value == 0);
}

// A posted message reaches the frames registered for it, with its bytes in place.
void OnEventMessage(const EvtMsgHdr* hdr, const void* data) {
    uint32_t head[3];
    if (!ReadPayload(hdr, data, &head) || head[2] > hdr->bytes - sizeof(head))
        return;
    FrameEventMessageMsg msg{head[0], head[1], head[2], static_cast<const uint8_t*>(data) + sizeof(head)};
    FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
}

void OnOskDismissed(const EvtMsgHdr*, const void*) {
    FrMsgBroadcast(FRAME_MSG_OSK_DISMISSED, nullptr, nullptr);
}

const struct {
    uint32_t id;
    EvtHandler handler;
} kSystemHandlers[] = {
    {EVENT_MOUSE_CAPTURE, OnMouseCapture},
    {EVENT_MESSAGE, OnEventMessage},
    {EVENT_OSK_DISMISSED, OnOskDismissed},
};

const struct {
    uint32_t id;
    EvtHandler handler;
} kInputHandlers[] = {
    {EVENT_CHAR, OnChar},
    {EVENT_IME_CANDIDATES_CHANGE, OnIme},
    {EVENT_IME_CANDIDATES_CLOSE, OnIme},
    {EVENT_IME_CANDIDATES_OPEN, OnIme},
    {EVENT_IME_CHAR, OnIme},
    {EVENT_IME_STATE, OnImeState},
    {EVENT_IME_READING, OnIme},
    {EVENT_IME_READING_CLOSE, OnIme},
    {EVENT_IME_NOTIFY, OnIme},
    {EVENT_IME_COMPOSITION, OnIme},
    {EVENT_KEY_DOWN, OnKey},
    {EVENT_KEY_UP, OnKey},
    {EVENT_MOUSE_MOVE_RELATIVE, OnMouse},
    {EVENT_MOUSE_BUTTON_DOWN, OnMouse},
    {EVENT_MOUSE_LEAVE, OnMouse},
    {EVENT_MOUSE_MOVE, OnMouse},
    {EVENT_MOUSE_BUTTON_UP, OnMouse},
    {EVENT_MOUSE_WHEEL, OnMouse},
    {EVENT_GAMEPAD_CONNECT, OnGamepadConnect},
    {EVENT_GAMEPAD_DISCONNECT, OnGamepadDisconnect},
    {EVENT_GAMEPAD_AXIS, OnGamepadAxis},
    {EVENT_GAMEPAD_BUTTON_DOWN, OnGamepadButtonDown},
    {EVENT_GAMEPAD_BUTTON_UP, OnGamepadButtonUp},
    {EVENT_TOUCH_CANCEL, OnTouchCancel},
    {EVENT_TOUCH_DOWN, OnTouchDown},
    {EVENT_TOUCH_MOVE, OnTouchMove},
    {EVENT_TOUCH_UP, OnTouchUp},
};

}  // namespace

void FrTickReset(HGrDevice device) {
    s_tick = Tick{};
    s_tick.device = device;
}

HGrDevice FrTickGetDevice() {
    return s_tick.device;
}

void FrTickSmooth(FrTickDeltas* deltas, uint32_t milliseconds) {
    FrTickDeltas& d = *deltas;
    d.raw = static_cast<float>(milliseconds) / 1000;
    if (d.raw < 0.25f) {
        d.average = d.average + (d.raw - d.average) * 0.125f;
        d.smoothed = d.average + d.carry * 0.125f;
        d.carry = d.carry + (d.raw - d.smoothed);
    } else {
        // A long frame passes through whole.
        d.smoothed = d.raw + d.carry;
        d.carry = 0;
    }
    // A delta of 0 or less is not delivered (the ticks stop), so the carry keeps it: the
    // deltas delivered then still add up to the real time. Passes that come faster than the
    // millisecond clock see 0 ms most of the time and would otherwise run every clock that
    // counts the smoothed deltas fast.
    if (d.smoothed <= 0)
        d.carry += d.smoothed;
}

void FrTickUpdate(uint32_t milliseconds) {
    FrTickDeltas& d = s_tick.deltas;
    FrTickSmooth(&d, milliseconds);
    if (d.smoothed <= 0)
        return;
    FrameReleaseIds();
    FrameUpdateMsg msg{d.smoothed, d.raw};
    FrMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
}

void FrTickRender(uint32_t* renderResult) {
    Tick& t = s_tick;
    const FrTickDeltas& d = t.deltas;
    if (d.smoothed <= 0)
        return;
    ASSERTMSG(renderResult, "param");
    FrameRenderStartMsg start{d.smoothed, d.raw, renderResult};
    FrMsgBroadcast(FRAME_MSG_RENDER_START, &start, nullptr);
    // Step 3: the frame timers, on the raw delta so that their periods follow real time.
    FrTimerRun(d.raw);
    if (!t.haveScreen) {
        t.pendingRender += d.smoothed;
        return;
    }
    float renderElapsed = d.smoothed;
    if (t.pendingRender != 0) {
        renderElapsed = t.pendingRender;
        t.pendingRender = 0;
    }
    ASSERTMSG(renderElapsed >= 0, "renderElapsed >= 0");
    renderElapsed = std::min(renderElapsed, 1.0f);
    FrameLayoutPass();
    // Step 7: the hovered frame, recomputed when something asked for it.
    FrMouseTick(TimeGetMs());
    // Step 8: the gamepad, with the update event's milliseconds.
    FrGamepadTick(static_cast<uint32_t>(std::lround(d.raw * 1000)));
    GrDeviceValidate(t.device);
    FrMsgBroadcast(FRAME_MSG_PREPARE, &renderElapsed, nullptr);
    FrContentUpdate(renderElapsed);
    FrCursorUpdate();
    if (t.clearPending) {
        GrDeviceClear(t.device, 2, 0);
        t.clearPending = false;
    }
    FrCacheDraw(t.device, 0);
    FrCursorDraw(t.device);
    CaptureFrame(t.device);
    FrMsgBroadcast(FRAME_MSG_RENDER_END, nullptr, nullptr);
    GrDevicePresent(t.device);
}

void FrTickClientSize(uint32_t width, uint32_t height) {
    Tick& t = s_tick;
    bool usable = width && height;
    if (!t.haveScreen || usable) {
        t.haveScreen = usable;
        if (usable)
            SetScreenFromEvents(width, height);
    } else {
        t.pendingRender = 0;
        t.haveScreen = false;
    }
}

void FrTickGetDeltas(float* smoothed, float* average, float* carry, float* pending) {
    *smoothed = s_tick.deltas.smoothed;
    *average = s_tick.deltas.average;
    *carry = s_tick.deltas.carry;
    *pending = s_tick.pendingRender;
}

void FrameStartup(HGrDevice device) {
    ASSERTMSG(!s_tick.initialized, "!s_initialized");
    ASSERTMSG(device, "device");
    // The frame system keeps a handle of its own: the caller may close theirs.
    device = HandleDuplicate(device);
    FrTickReset(device);
    CaptureStartup(device);
    EvtGrSetDevice(device);
    FrCursorSetDevice(device, 0);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
    EvtRegisterHandler(EVENT_RENDER, OnRender, 0);
    EvtRegisterHandler(EVENT_DPI, OnDpi, 0);
    EvtRegisterHandler(EVENT_CLIENT_SIZE, OnClientSize, 0);
    for (const auto& input : kInputHandlers)
        EvtRegisterHandler(input.id, input.handler, 0);
    for (const auto& system : kSystemHandlers)
        EvtRegisterHandler(system.id, system.handler, 0);
    FrGamepadSetInputOps(FrMouseGetGamepadOps());
    uint32_t w, h, dx, dy;
    EvtGetClientSize(&w, &h);
    EvtGetDpi(&dx, &dy);
    s_tick.haveScreen = w && h && dx && dy;
    FrameStartup();
    s_tick.initialized = true;
}

void FrameShutdownTicks() {
    if (!s_tick.initialized)
        return;
    EvtUnregisterHandler(EVENT_UPDATE, OnUpdate);
    EvtUnregisterHandler(EVENT_RENDER, OnRender);
    EvtUnregisterHandler(EVENT_DPI, OnDpi);
    EvtUnregisterHandler(EVENT_CLIENT_SIZE, OnClientSize);
    for (const auto& input : kInputHandlers)
        EvtUnregisterHandler(input.id, input.handler);
    for (const auto& system : kSystemHandlers)
        EvtUnregisterHandler(system.id, system.handler);
    FrGamepadSetInputOps(nullptr);
    FrameShutdown();
    CaptureShutdown();
    FrGamepadSetCursorImage(nullptr);  // nothing is kept without gamepad support
    FrameReleaseModels();
    FrCursorSetDevice(nullptr, 0);
    HandleClose(s_tick.device);
    s_tick = Tick{};
}
