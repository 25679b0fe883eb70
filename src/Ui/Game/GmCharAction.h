// The character action menu: a button that opens a small list of what the player can do
// with one named character (whisper, befriend, remove, ignore, rename ...). The owner gives
// the name and which actions are offered; the button reports the chosen action with
// GM_CHAR_ACTION_NOTIFY_CHOSEN. An entry is chosen by clicking it, or by pressing the
// button, dragging onto the entry and releasing; a release leaves the list open.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Actions (bit i of the mask offers action i).
enum : uint32_t {
    CHAR_ACTION_WHISPER = 0,
    CHAR_ACTION_FRIEND = 1,
    CHAR_ACTION_REMOVE_FRIEND = 2,
    CHAR_ACTION_IGNORE = 3,
    CHAR_ACTION_REMOVE_IGNORED = 4,
    CHAR_ACTION_RENAME = 5,
    CHAR_ACTIONS = 6,  // none
};
inline constexpr uint32_t CHAR_ACTION_MASK = 0x3f;
inline constexpr uint32_t CHAR_ACTION_NAME_CHARS = 20;
inline constexpr int32_t GM_CHAR_ACTION_CHILD_LIST = 0;
// Notification to the owner: data is the action itself.
inline constexpr uint32_t GM_CHAR_ACTION_NOTIFY_CHOSEN = 10;
// Control message of an entry: data 1 highlights, 0 clears.
inline constexpr uint32_t GM_CHAR_ACTION_ENTRY_MSG_HIGHLIGHT = 84;

// Create parameter of the button (required).
struct GmCharActionParam {
    uint32_t mask;
    const char16_t* name;
};

// Create parameter of an entry.
struct GmCharActionEntryParam {
    uint32_t action;
    const char16_t* name;
};

uintptr_t GmCharActionProc(const FrameMsgHdr* hdr, void* data, void* result);
// An entry of the list; it notifies the list FRAME_NOTIFY_EX {action} on a left release.
uintptr_t GmCharActionEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
// The action whose entry lies under a point of the list (CHAR_ACTIONS when none).
uint32_t GmCharActionHitTest(FrameId list, Coord2f point);
// The coded label of an action for a name.
const char16_t* GmCharActionText(uint32_t action, const char16_t* name);
