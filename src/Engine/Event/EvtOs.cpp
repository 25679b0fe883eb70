/*
 * Turns the system's input records into queued events and keeps two pictures of the input state.
 * s_live follows the system while records are translated and decides what is worth posting;
 * s_asyncState follows the events passed to EvtOsObserve and answers queries such as EvtIsKeyDown,
 * so an answer fits the events observed so far even when newer input is already queued. EvtOsPump
 * drives a pass: window messages, input records, gamepads, other sources, then a quit. Both states
 * are plain globals without a lock.
 */
#include "Engine/Event/EvtOs.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Ime/Ime.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtQueue.h"

#include <bit>
#include <cstring>
#include <limits>

namespace {

// One bit per key: key 37 is bit 5 of word 1. The index is not checked, so callers compare it with
// KEYS first.
struct KeySet {
    uint32_t bits[(KEYS + 31) / 32] = {};
    bool Has(uint32_t key) const { return (bits[key / 32] >> (key % 32)) & 1; }
    void Set(uint32_t key) { bits[key / 32] |= 1u << (key % 32); }
    void Clear(uint32_t key) { bits[key / 32] &= ~(1u << (key % 32)); }
};

// What the system reports, as translation goes.
struct LiveState {
    KeySet keys;
    uint32_t modifiers = 0;
    uint32_t buttons = 0;
    // A subset of buttons: a button joins only while it is held and leaves no later than its
    // release.
    uint32_t captureButtons = 0;  // buttons holding a relative capture
    float lastX = 0, lastY = 0;
    uint32_t width = 0, height = 0;
    uint32_t touches = 0;
    // The values last posted for each pad, which DiffPad compares with the next reading.
    OsInputGamepadState pads[OS_INPUT_MAX_GAMEPADS] = {};
    bool connected[OS_INPUT_MAX_GAMEPADS] = {};
};

// What the handlers saw.
struct DispatchedState {
    KeySet keys;
    uint32_t modifiers = 0;
    uint32_t buttonState = 0;
    float x = 0, y = 0;
    uint32_t dpiX = 0, dpiY = 0;
    uint32_t width = 0, height = 0;
    uint32_t imeMode = 0, imeLang = 0;
};

LiveState s_live;
DispatchedState s_asyncState;

// Filled by position, so the order must match the members of EvtOsOps.
const EvtOsOps s_windowOps = {OsInputPumpMessage, OsInputGetEvent, OsInputGamepadRead, OsInputPumpProviders,
                              OsInputMouseLookBegin, OsInputMouseLookEnd, OsInputIsKeyDownAsync};
const EvtOsOps* s_ops = &s_windowOps;

// Payloads are 32-bit words, so a float travels as its bit pattern: 1.0f becomes 0x3F800000, not
// 1.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

void Post3(EventQueue* queue, uint32_t id, uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t payload[3] = {a, b, c};
    EvtQueuePost(queue, id, sizeof(payload), payload);
}
void Post1(EventQueue* queue, uint32_t id, uint32_t a) { EvtQueuePost(queue, id, 4, &a); }
void Post2(EventQueue* queue, uint32_t id, uint32_t a, uint32_t b) {
    const uint32_t payload[2] = {a, b};
    EvtQueuePost(queue, id, sizeof(payload), payload);
}
// The button slot has other uses: moves put EVT_BUTTON_MOVE there and the wheel puts the bits of
// its delta. The modifiers are those at translation time, not at dispatch.
void PostMouse(EventQueue* queue, uint32_t id, uint32_t button, uint32_t dbl, float x, float y, uint32_t mask) {
    const EvtMouseRecord record = {button, dbl, x, y, mask, s_live.modifiers};
    EvtQueuePost(queue, id, sizeof(record), &record);
}

// Pixel position to the client's unit square, y up.
void Normalise(int32_t px, int32_t py, float* x, float* y) {
    // Before a size is known, or at size 0, there is nothing to divide by and the position is 0,
    // 0. Otherwise, in an 800 x 600 client, pixel (400, 599) gives x = 0.5 and y = 1 - 600 / 600 =
    // 0; the + 1 puts the bottom row exactly on 0.
    if (!s_live.width || !s_live.height) {
        *x = *y = 0;
        return;
    }
    *x = static_cast<float>(px) / static_cast<float>(s_live.width);
    *y = 1.0f - static_cast<float>(py + 1) / static_cast<float>(s_live.height);
}

// Keys 0 to 2 are the modifiers and own the mask bit of their number, so key 2 adds 4. The mask
// changes before the post, so a modifier's press already includes itself and its release no longer
// does. Repeats are posted too, marked by repeat.
void KeyDown(EventQueue* queue, uint32_t key, uint32_t repeat) {
    s_live.keys.Set(key);
    if (key < 3)
        s_live.modifiers |= 1u << key;
    Post3(queue, EVENT_KEY_DOWN, key, repeat, s_live.modifiers);
}

void KeyUp(EventQueue* queue, uint32_t key, uint32_t repeat) {
    // A release without a known press is dropped, such as one that arrives after a deactivation
    // has already released the key. Print screen gets a press made up for it, so handlers still
    // see a pair.
    if (!s_live.keys.Has(key)) {
        // The system reports print screen by its release only.
        if (key != OS_KEY_PRINT_SCREEN)
            return;
        KeyDown(queue, key, 0);
    }
    s_live.keys.Clear(key);
    if (key < 3)
        s_live.modifiers &= ~(1u << key);
    Post3(queue, EVENT_KEY_UP, key, repeat, s_live.modifiers);
}

// The event's value is 1 when the capture ends and 0 when EvtMouseCapture begins it.
void ReleaseCapture(EventQueue* queue) {
    s_live.captureButtons = 0;
    s_ops->releaseMouse();
    Post1(queue, EVENT_MOUSE_CAPTURE, 1);
}

void ButtonDown(EventQueue* queue, const OsInputEvent& r) {
    uint32_t bit = 1u << r.value;
    if (s_live.buttons & bit)
        return;
    if (s_live.captureButtons) {
        // Infinity equals no normalised position, so the first ordinary move after the capture is
        // posted even if the pointer is back where it was.
        s_live.lastX = std::numeric_limits<float>::infinity();
    } else {
        Normalise(r.x, r.y, &s_live.lastX, &s_live.lastY);
    }
    // The mask is updated first, so it includes the button itself: with button 0 held, pressing
    // button 1 posts mask 3.
    s_live.buttons |= bit;
    PostMouse(queue, EVENT_MOUSE_BUTTON_DOWN, r.value, r.flag ? 1 : 0, s_live.lastX, s_live.lastY, s_live.buttons);
}

void ButtonUp(EventQueue* queue, const OsInputEvent& r) {
    uint32_t bit = 1u << r.value;
    if (!(s_live.buttons & bit))
        return;
    // Buttons can share one capture, and only the last of them to go up releases it: from
    // captureButtons 3, releasing button 0 leaves 2 and releasing button 1 leaves 0. The end of
    // the capture is posted ahead of that button's release. A capturing button keeps the stored
    // position, as the pointer was in relative use.
    if (s_live.captureButtons & bit) {
        s_live.captureButtons &= ~bit;
        if (!s_live.captureButtons)
            ReleaseCapture(queue);
    } else {
        Normalise(r.x, r.y, &s_live.lastX, &s_live.lastY);
    }
    s_live.buttons &= ~bit;
    PostMouse(queue, EVENT_MOUSE_BUTTON_UP, r.value, 0, s_live.lastX, s_live.lastY, s_live.buttons);
}

// Ends the capture if there is one, then releases whatever is still held. Each release carries
// mask 0, so observers end with no button down, and a later real release finds its bit clear and
// is dropped.
void CaptureLost(EventQueue* queue) {
    if (s_live.captureButtons)
        ReleaseCapture(queue);
    for (uint32_t button = 0; button < BUTTONS; ++button)
        if (s_live.buttons & (1u << button))
            PostMouse(queue, EVENT_MOUSE_BUTTON_UP, button, 0, s_live.lastX, s_live.lastY, 0);
    s_live.buttons = 0;
}

// Input-method records: headers as the input method made them, data appended.
void PostIme(EventQueue* queue, const OsInputEvent& r) {
    const uint8_t* block = static_cast<const uint8_t*>(r.block);
    switch (r.type) {
        case OS_INPUT_IME_CANDIDATES_CHANGE:
        case OS_INPUT_IME_CANDIDATES_OPEN: {
            if (!block)
                break;
            // The event is the block's first 32 bytes followed by the strings, which are reached
            // through a pointer of their own rather than behind the header.
            auto* candidates = reinterpret_cast<const ImeCandidateBlock*>(block);
            EvtQueuePost2(queue,
                          r.type == OS_INPUT_IME_CANDIDATES_OPEN ? EVENT_IME_CANDIDATES_OPEN
                                                                 : EVENT_IME_CANDIDATES_CHANGE,
                          32, block, candidates->stringBytes, candidates->strings);
            break;
        }
        case OS_INPUT_IME_CANDIDATES_CLOSE: EvtQueuePost(queue, EVENT_IME_CANDIDATES_CLOSE, 0, nullptr); break;
        case OS_INPUT_IME_CHAR:
            Post3(queue, EVENT_IME_CHAR, r.value, r.flag ? EVT_REPEAT : 0, s_live.modifiers);
            break;
        case OS_INPUT_IME_STATE:
            // Mode and language are stored at translation, without waiting for EvtOsObserve, so
            // the getters can be ahead of the queued event.
            s_asyncState.imeMode = r.value;
            s_asyncState.imeLang = r.flag;
            Post3(queue, EVENT_IME_STATE, static_cast<uint32_t>(r.x), r.value, r.flag);
            break;
        case OS_INPUT_IME_READING: {
            if (!block)
                break;
            auto* reading = reinterpret_cast<const ImeReadingBlock*>(block);
            EvtQueuePost2(queue, EVENT_IME_READING, sizeof(ImeReadingBlock), block, reading->cellBytes,
                          block + sizeof(ImeReadingBlock));
            break;
        }
        case OS_INPUT_IME_READING_CLOSE: EvtQueuePost(queue, EVENT_IME_READING_CLOSE, 0, nullptr); break;
        case OS_INPUT_IME_SELECTION:
            Post3(queue, EVENT_IME_NOTIFY, static_cast<uint32_t>(r.x), r.value, r.flag);
            break;
        case OS_INPUT_IME_COMPOSITION: {
            if (!block)
                break;
            auto* composition = reinterpret_cast<const ImeCompositionBlock*>(block);
            // The block must fit in these nine words. The last is then set to the number of bytes
            // that follow: 10 of text and 5 of attributes give 15, taken in one run from just
            // behind the block.
            uint32_t header[9];
            std::memcpy(header, block, sizeof(ImeCompositionBlock));
            header[8] = composition->textBytes + composition->attrBytes;
            EvtQueuePost2(queue, EVENT_IME_COMPOSITION, sizeof(header), header, header[8],
                          block + sizeof(ImeCompositionBlock));
            break;
        }
        default: break;
    }
}

void PostTouch(EventQueue* queue, uint32_t id, uint32_t index, const OsInputEvent& r, uint32_t flag, uint32_t mask) {
    float x, y;
    Normalise(r.x, r.y, &x, &y);
    const uint32_t payload[5] = {index, Bits(x), Bits(y), flag, mask};
    EvtQueuePost(queue, id, sizeof(payload), payload);
}

// Touch 0 also drives the mouse, as the left button at the touch's position.
void TouchMouse(EventQueue* queue, uint32_t type, const OsInputEvent& r) {
    // Value 0 is the left button and flag 0 means no double click. The null block matters because
    // EvtOsTranslate frees the block it is given, and r.block still belongs to the outer call. The
    // recursion stops there, as mouse types do not lead back to Touch.
    EvtOsTranslate(queue, OsInputEvent{type, r.x, r.y, 0, 0, nullptr});
}

void Touch(EventQueue* queue, const OsInputEvent& r) {
    uint32_t& touches = s_live.touches;
    if (r.type == OS_INPUT_EVENT_TOUCH_CANCEL) {
        // A cancel ends all touches at once, at its own position. Whether touch 0 was down is
        // noted before the loop clears the bits; with touches 5, touches 0 and 2 go up, then the
        // left button.
        bool mouse = touches & 1;
        for (uint32_t index = 0; touches; ++index)
            if (touches & (1u << index)) {
                touches &= ~(1u << index);
                PostTouch(queue, EVENT_TOUCH_UP, index, r, 0, 0);
            }
        if (mouse)
            TouchMouse(queue, OS_INPUT_EVENT_BUTTON_UP, r);
        return;
    }
    // The mask has 32 bits, and a shift by 32 or more would be undefined.
    if (r.value >= 32)
        return;
    uint32_t bit = 1u << r.value;
    switch (r.type) {
        case OS_INPUT_EVENT_TOUCH_DOWN:
            if (touches & bit)
                return;
            touches |= bit;
            PostTouch(queue, EVENT_TOUCH_DOWN, r.value, r, r.flag, touches);
            if (r.value == 0) {
                // The move goes first, so the pointer is at the touch before the button goes down.
                TouchMouse(queue, OS_INPUT_EVENT_MOUSE_MOVE, r);
                TouchMouse(queue, OS_INPUT_EVENT_BUTTON_DOWN, r);
            }
            break;
        case OS_INPUT_EVENT_TOUCH_MOVE:
            PostTouch(queue, EVENT_TOUCH_MOVE, r.value, r, 0, touches);
            if (r.value == 0)
                TouchMouse(queue, OS_INPUT_EVENT_MOUSE_MOVE, r);
            break;
        default:  // up
            if (!(touches & bit))
                return;
            touches &= ~bit;
            PostTouch(queue, EVENT_TOUCH_UP, r.value, r, 0, touches);
            if (r.value == 0)
                TouchMouse(queue, OS_INPUT_EVENT_BUTTON_UP, r);
            break;
    }
}

// data is the queue that EvtOsPump passes to pollSources together with this callback.
void PostFromSource(void* data, const OsInputEvent& record) {
    EvtOsTranslate(static_cast<EventQueue*>(data), record);
}

// Posts only what differs from the last reading. The second payload word names the axis: 0 and 1
// are the left and right sticks, 2 and 3 the left and right triggers, whose second value is 0.
void DiffPad(EventQueue* queue, uint32_t index, const OsInputGamepadState& now) {
    OsInputGamepadState& was = s_live.pads[index];
    if (now.leftX != was.leftX || now.leftY != was.leftY) {
        const uint32_t p[4] = {index, 0, Bits(now.leftX), Bits(now.leftY)};
        EvtQueuePost(queue, EVENT_GAMEPAD_AXIS, sizeof(p), p);
    }
    if (now.rightX != was.rightX || now.rightY != was.rightY) {
        const uint32_t p[4] = {index, 1, Bits(now.rightX), Bits(now.rightY)};
        EvtQueuePost(queue, EVENT_GAMEPAD_AXIS, sizeof(p), p);
    }
    if (now.leftTrigger != was.leftTrigger) {
        const uint32_t p[4] = {index, 2, Bits(now.leftTrigger), 0};
        EvtQueuePost(queue, EVENT_GAMEPAD_AXIS, sizeof(p), p);
    }
    if (now.rightTrigger != was.rightTrigger) {
        const uint32_t p[4] = {index, 3, Bits(now.rightTrigger), 0};
        EvtQueuePost(queue, EVENT_GAMEPAD_AXIS, sizeof(p), p);
    }
    // The XOR leaves the changed bits, and changed & (changed - 1) drops the lowest each round.
    // From 0110 to 0011 the changes are 0101: bit 0 posts a press, bit 2 a release.
    for (uint32_t changed = now.buttons ^ was.buttons; changed; changed &= changed - 1) {
        uint32_t bit = static_cast<uint32_t>(std::countr_zero(changed));
        Post2(queue, (now.buttons >> bit) & 1 ? EVENT_GAMEPAD_BUTTON_DOWN : EVENT_GAMEPAD_BUTTON_UP, index, bit);
    }
    was = now;
}

}  // namespace

// The pointer is kept, not the table's contents, so a table must live as long as it is installed.
void EvtOsSetOps(const EvtOsOps* ops) {
    s_ops = ops ? ops : &s_windowOps;
}

// Forgets both states without posting any release or letting go of a mouse capture; the installed
// ops stay.
void EvtOsReset() {
    s_live = LiveState{};
    s_asyncState = DispatchedState{};
}

// Takes over r.block, so the caller must neither use nor free it afterwards. Records must come in
// the order they happened, since each is judged by the state the earlier ones left in s_live.
void EvtOsTranslate(EventQueue* queue, const OsInputEvent& r) {
    switch (r.type) {
        case OS_INPUT_EVENT_CHAR:
            Post3(queue, EVENT_CHAR, r.value, r.flag ? EVT_REPEAT : 0, s_live.modifiers);
            break;
        case OS_INPUT_EVENT_PRIVATE0: EvtQueuePost(queue, EVENT_WINDOW_APP, 0, nullptr); break;
        case OS_INPUT_EVENT_PRIVATE1: EvtQueuePost(queue, EVENT_WINDOW_APP2, 0, nullptr); break;
        case OS_INPUT_EVENT_DPI:
            Post2(queue, EVENT_DPI, static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y));
            break;
        case OS_INPUT_EVENT_KEY_DOWN:
            if (r.value < KEYS)
                KeyDown(queue, r.value, r.flag ? EVT_REPEAT : 0);
            break;
        case OS_INPUT_EVENT_KEY_UP:
            if (r.value < KEYS)
                KeyUp(queue, r.value, r.flag ? EVT_REPEAT : 0);
            break;
        case OS_INPUT_EVENT_FOCUS_LOST: EvtQueuePost(queue, EVENT_FOCUS_LOST, 0, nullptr); break;
        case OS_INPUT_EVENT_FOCUS_GAINED: EvtQueuePost(queue, EVENT_FOCUS_GAINED, 0, nullptr); break;
        case OS_INPUT_EVENT_APP_ACTIVATE: Post1(queue, EVENT_APP_ACTIVE, r.value ? 1 : 0); break;
        // Losing activation releases every held key, because releases made in another window are
        // not reported here and the keys would stay down. The posts carry modifiers 0, as none is
        // held afterwards.
        case OS_INPUT_EVENT_ACTIVATE:
            if (r.value)
                break;
            for (uint32_t key = 0; key < KEYS; ++key)
                if (s_live.keys.Has(key))
                    Post3(queue, EVENT_KEY_UP, key, 0, 0);
            s_live.keys = KeySet{};
            s_live.modifiers = 0;
            break;
        case OS_INPUT_EVENT_BUTTON_DOWN:
            if (r.value < BUTTONS)
                ButtonDown(queue, r);
            break;
        case OS_INPUT_EVENT_BUTTON_UP:
            if (r.value < BUTTONS)
                ButtonUp(queue, r);
            break;
        // Deltas are fractions of the client size with y turned upwards: in an 800 x 600 client, a
        // motion of (8, 6) becomes (0.01, -0.01). Without a size nothing is posted, which also
        // avoids a division by zero.
        case OS_INPUT_EVENT_MOUSE_DELTA:
            // Raw motion arrives only while the window layer holds the capture.
            if (s_live.captureButtons && s_live.width && s_live.height)
                PostMouse(queue, EVENT_MOUSE_MOVE_RELATIVE, EVT_BUTTON_MOVE, 0,
                          static_cast<float>(r.x) / static_cast<float>(s_live.width),
                          -static_cast<float>(r.y) / static_cast<float>(s_live.height), s_live.buttons);
            break;
        case OS_INPUT_EVENT_MOUSE_MOVE: {
            if (s_live.captureButtons)
                break;
            float x, y;
            Normalise(r.x, r.y, &x, &y);
            // The same pixel at the same size gives exactly the same floats, so comparing with ==
            // filters out moves that went nowhere.
            if (x == s_live.lastX && y == s_live.lastY)
                break;
            s_live.lastX = x;
            s_live.lastY = y;
            PostMouse(queue, EVENT_MOUSE_MOVE, EVT_BUTTON_MOVE, 0, x, y, s_live.buttons);
            break;
        }
        case OS_INPUT_EVENT_CAPTURE_LOST: CaptureLost(queue); break;
        case OS_INPUT_EVENT_WHEEL: {
            if (s_live.captureButtons)
                break;
            Normalise(r.x, r.y, &s_live.lastX, &s_live.lastY);
            // The cast to signed must come before the one to float: a value of 0xFFFFFF88 then
            // gives -120 instead of about 4.29 billion.
            float delta = static_cast<float>(static_cast<int32_t>(r.value));
            PostMouse(queue, EVENT_MOUSE_WHEEL, Bits(delta), 0, s_live.lastX, s_live.lastY, s_live.buttons);
            break;
        }
        case OS_INPUT_EVENT_MOUSE_LEAVE: EvtQueuePost(queue, EVENT_MOUSE_LEAVE, 0, nullptr); break;
        case OS_INPUT_EVENT_MOVE:
            Post2(queue, EVENT_WINDOW_MOVE, static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y));
            break;
        case OS_INPUT_EVENT_OSK_DISMISSED: EvtQueuePost(queue, EVENT_OSK_DISMISSED, 0, nullptr); break;
        case OS_INPUT_EVENT_TOUCH_DOWN:
        case OS_INPUT_EVENT_TOUCH_MOVE:
        case OS_INPUT_EVENT_TOUCH_UP:
        case OS_INPUT_EVENT_TOUCH_CANCEL: Touch(queue, r); break;
        case OS_INPUT_EVENT_SIZE:
            // The live size changes at once, so positions translated later in the same pump
            // already use it, while EvtGetClientSize waits until the event is observed.
            s_live.width = static_cast<uint32_t>(r.x);
            s_live.height = static_cast<uint32_t>(r.y);
            Post2(queue, EVENT_CLIENT_SIZE, s_live.width, s_live.height);
            break;
        case OS_INPUT_IME_CANDIDATES_CHANGE:
        case OS_INPUT_IME_CANDIDATES_OPEN:
        case OS_INPUT_IME_CANDIDATES_CLOSE:
        case OS_INPUT_IME_CHAR:
        case OS_INPUT_IME_STATE:
        case OS_INPUT_IME_READING:
        case OS_INPUT_IME_READING_CLOSE:
        case OS_INPUT_IME_SELECTION:
        case OS_INPUT_IME_COMPOSITION: PostIme(queue, r); break;
        default: break;  // device arrival or removal, timer messages
    }
    // Each case leaves the switch by break so that it gets here; a return in one of them would
    // leak the block.
    MemFree(r.block);
}

void EvtOsPollGamepads(EventQueue* queue) {
    for (uint32_t index = 0; index < OS_INPUT_MAX_GAMEPADS; ++index) {
        OsInputGamepadState state;
        if (s_ops->readGamepad(index, &state)) {
            if (!s_live.connected[index]) {
                // A new pad is compared with one at rest, so a button already held when it is
                // plugged in is posted as a press, after the connect event.
                s_live.pads[index] = OsInputGamepadState{};
                Post1(queue, EVENT_GAMEPAD_CONNECT, index);
                s_live.connected[index] = true;
            }
            DiffPad(queue, index, state);
            continue;
        }
        // Unplugged: everything returns to rest before the pad goes.
        DiffPad(queue, index, OsInputGamepadState{});
        // For a slot that was already empty, the comparison above is rest against rest and posts
        // nothing; this test likewise limits the disconnect event to one.
        if (s_live.connected[index]) {
            Post1(queue, EVENT_GAMEPAD_DISCONNECT, index);
            s_live.connected[index] = false;
        }
    }
}

void EvtOsPump(EventQueue* queue) {
    bool quit = false;
    // Stops when no message is left or at a quit. The quit is only remembered here and posted
    // last, so that input collected in this pass is queued ahead of it.
    while (s_ops->pumpMessage(&quit) && !quit) {
    }
    OsInputEvent record;
    while (s_ops->getEvent(&record))
        EvtOsTranslate(queue, record);
    EvtOsPollGamepads(queue);
    s_ops->pollSources(PostFromSource, queue);
    if (quit)
        EvtQueuePost(queue, EVENT_QUIT, 0, nullptr);
}

void EvtOsObserve(uint32_t id, uint32_t bytes, const void* data) {
    // Copies at most 12 bytes, and words that a shorter payload lacks stay 0.
    uint32_t w[3] = {};
    if (data)
        std::memcpy(w, data, bytes < sizeof(w) ? bytes : sizeof(w));
    switch (id) {
        case EVENT_DPI:
            s_asyncState.dpiX = w[0];
            s_asyncState.dpiY = w[1];
            break;
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP:
            if (w[0] < KEYS) {
                if (id == EVENT_KEY_DOWN)
                    s_asyncState.keys.Set(w[0]);
                else
                    s_asyncState.keys.Clear(w[0]);
            }
            s_asyncState.modifiers = w[2];
            break;
        // Relative moves are not handled here, so the position stays at the last absolute one
        // during a capture.
        case EVENT_MOUSE_BUTTON_DOWN:
        case EVENT_MOUSE_MOVE:
        case EVENT_MOUSE_BUTTON_UP:
        case EVENT_MOUSE_WHEEL: {
            EvtMouseRecord record{};
            if (data)
                std::memcpy(&record, data, bytes < sizeof(record) ? bytes : sizeof(record));
            s_asyncState.x = record.x;
            s_asyncState.y = record.y;
            s_asyncState.buttonState = record.buttonMask;
            break;
        }
        case EVENT_CLIENT_SIZE:
            s_asyncState.width = w[0];
            s_asyncState.height = w[1];
            break;
        default: break;
    }
}

bool EvtIsKeyDown(uint32_t key) {
    ASSERTMSG(key < KEYS, "key < KEYS");
    return s_asyncState.keys.Has(key);
}

// Asks the system through the ops table instead of the observed events, so it may disagree with
// EvtIsKeyDown while input is queued.
bool EvtIsKeyDownAsync(uint32_t key) {
    ASSERTMSG(key < KEYS, "key < KEYS");
    return s_ops->isKeyDownAsync(key);
}

bool EvtIsButtonDown(uint32_t button) {
    ASSERTMSG(button < BUTTONS, "button < BUTTONS");
    return (s_asyncState.buttonState >> button) & 1;
}

void EvtGetDpi(uint32_t* x, uint32_t* y) {
    *x = s_asyncState.dpiX;
    *y = s_asyncState.dpiY;
}

void EvtGetClientSize(uint32_t* width, uint32_t* height) {
    *width = s_asyncState.width;
    *height = s_asyncState.height;
}

uint32_t EvtGetImeLang() { return s_asyncState.imeLang; }
uint32_t EvtGetImeMode() { return s_asyncState.imeMode; }

// Uses the layout of the EVENT_IME_STATE payload, with the mode in word 1 and the language in word
// 2; word 0 is ignored.
void EvtSetImeState(const uint32_t record[3]) {
    s_asyncState.imeMode = record[1];
    s_asyncState.imeLang = record[2];
}

void EvtMouseCapture(uint32_t button) {
    ASSERTMSG(s_asyncState.buttonState, "s_asyncState.buttonState");
    if (EvtIsPlayback() || button >= BUTTONS)
        return;
    uint32_t bit = 1u << button;
    // The assert looks at the observed state, but this looks at the live one: the button may be up
    // already, its release still queued. A capture begun then would have no release left to end
    // it.
    if (!(s_live.buttons & bit) || !s_ops->captureMouse())
        return;
    if (s_live.captureButtons & bit)
        return;
    // Further buttons join the running capture silently; only the first one posts its start.
    bool first = !s_live.captureButtons;
    s_live.captureButtons |= bit;
    if (first)
        Post1(EvtGetQueue(), EVENT_MOUSE_CAPTURE, 0);
}
