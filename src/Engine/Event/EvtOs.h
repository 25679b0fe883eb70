// Operating-system input to events. At the start of each pass of an interactive
// context the window messages are pumped and every input record the window layer
// queued becomes events in the context's queue; the gamepads are polled and diffed
// against their last state. Two states are kept: the live side (what the system
// reports, used to translate) and the dispatched side (what the handlers saw, updated
// by observing every applied event), so that queries answer the same in playback.
// Policies:
// - Everything runs on the interactive context's thread; nothing here locks.
// - Mouse positions are normalised to the client size (y up); 0 until a size is known.
// - Input-method blocks are freed once their record is posted (or refused).
#pragma once

#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputGamepad.h"

#include <cstdint>

struct EventQueue;

inline constexpr uint32_t KEYS = 117;
inline constexpr uint32_t BUTTONS = 5;
inline constexpr uint32_t EVT_REPEAT = 0x4000;
inline constexpr uint32_t EVT_BUTTON_MOVE = 5;  // the button word of move records

// Payload of events 29, 30 and 32-34.
struct EvtMouseRecord {
    uint32_t button;  // for event 34 the wheel delta as a float
    uint32_t doubleClick;
    float x, y;
    uint32_t buttonMask;
    uint32_t modifierMask;
};
static_assert(sizeof(EvtMouseRecord) == 24);

// What the input layer takes from the window layer; tests install their own table.
struct EvtOsOps {
    bool (*pumpMessage)(bool* quit);
    bool (*getEvent)(OsInputEvent* event);
    bool (*readGamepad)(uint32_t index, OsInputGamepadState* state);
    void (*pollSources)(OsInputPostProc post, void* data);
    bool (*captureMouse)();
    void (*releaseMouse)();
    bool (*isKeyDownAsync)(uint32_t key);
};
// Installs ops (null: the window layer's).
void EvtOsSetOps(const EvtOsOps* ops);
// Forgets both states (tests; a new run).
void EvtOsReset();

// The pump of one pass: messages, queued records, gamepads, input sources, then
// event 6 when the quit message was seen.
void EvtOsPump(EventQueue* queue);
// Translates one input record into events in queue.
void EvtOsTranslate(EventQueue* queue, const OsInputEvent& record);
// Diffs the four gamepads against their last state.
void EvtOsPollGamepads(EventQueue* queue);
// Updates the dispatched state from an event about to be applied.
void EvtOsObserve(uint32_t id, uint32_t bytes, const void* data);

// Dispatched key and button state.
bool EvtIsKeyDown(uint32_t key);
// The key as the system reports it now.
bool EvtIsKeyDownAsync(uint32_t key);
bool EvtIsButtonDown(uint32_t button);
// The last values of events 10 and 39.
void EvtGetDpi(uint32_t* x, uint32_t* y);
void EvtGetClientSize(uint32_t* width, uint32_t* height);
// The input-method language and open state of the last event 20.
uint32_t EvtGetImeLang();
uint32_t EvtGetImeMode();
// Sets both from an event-20 record {value, mode, language}.
void EvtSetImeState(const uint32_t record[3]);
// Starts relative mouse capture for a held button (live contexts only).
void EvtMouseCapture(uint32_t button);
