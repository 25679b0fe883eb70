// The key bindings page: the player picks a key action from a list sorted by name, sees
// the keys that perform it, captures a key in a capture box and assigns it to the action
// or frees a key of it; two buttons restore the default map or the map as it was when the
// page opened. Every change is stored at once and takes effect at once (the preferences
// hand the map to the frame system's key remap table).
// Policies:
// - The map has one entry per engine key: the key's own code (free), 116 (does nothing)
//   or an action 128..297. A key performs exactly one action, an action any number of keys;
//   assigning a key that performs another action moves it.
// - One page exists at a time; a second is fatal.
// - Keys from 116 on cannot be assigned. In the capture box Escape, Enter and Tab act as
//   usual while it shows a key, and Backspace then empties it; in an empty box every key
//   is captured.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : int32_t {
    DLG_KEY_CHILD_HEADER = 0,
    DLG_KEY_CHILD_ACTIONS = 2,
    DLG_KEY_CHILD_DESCRIPTION = 3,
    DLG_KEY_CHILD_KEYS = 5,
    DLG_KEY_CHILD_STATUS = 7,
    DLG_KEY_CHILD_CAPTURE = 8,
    DLG_KEY_CHILD_ASSIGN = 9,
    DLG_KEY_CHILD_REMOVE = 10,
    DLG_KEY_CHILD_DEFAULTS = 11,
    DLG_KEY_CHILD_REVERT = 12,
};
// The capture box's notification: data the captured key, or 0xFFFFFFFF when emptied.
inline constexpr uint32_t DLG_KEY_NOTIFY_CAPTURED = 13;
inline constexpr uint32_t DLG_KEY_NONE = 0xFFFFFFFF;
// The key code that does nothing; it and the codes above it cannot be assigned.
inline constexpr uint32_t DLG_KEY_NOTHING = 116;

uintptr_t DlgKeyProc(const FrameMsgHdr* hdr, void* data, void* result);
// The capture box (base the game field): keys become captures, typed characters are dropped.
uintptr_t DlgKeyCaptureProc(const FrameMsgHdr* hdr, void* data, void* result);
// The key the page holds as captured (DLG_KEY_NONE when none).
uint32_t DlgKeyGetCapturedKey();
