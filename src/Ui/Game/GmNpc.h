// The NPC dialogue window: what a character or a gadget says to the player and the answers
// the server offers, opened by the game view as its floating dialog "NPCInteract". The
// window shows the speaker's name, the speaker's text in a scroll view and a list of answer
// buttons; one answer button may instead stand at the window's foot.
// Policies:
// - A dialogue is answered once: later clicks send nothing.
// - Value 128 closes the window without a request.
// - An answer that opens a web link is sent only when the link's box closed or the page
//   opened; a link id outside the known links shows its button disabled (logged).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create parameter of the window and of its body: the interaction message.
struct CharUiNoticeShow;
inline constexpr uint32_t GM_NPC_KIND_GADGET = 0;
inline constexpr uint32_t GM_NPC_KIND_CHARACTER = 1;

// Answer types with a meaning of their own.
inline constexpr uint32_t GM_NPC_TYPE_FOOT = 12;   // the window's own button
inline constexpr uint32_t GM_NPC_TYPE_SKILL = 27;  // the extra value is a skill id
inline constexpr uint32_t GM_NPC_TYPE_URL = 28;    // the extra value is a web link id
inline constexpr uint32_t GM_NPC_VALUE_CLOSE = 128;

enum : int32_t {
    GM_NPC_CHILD_NAME = 0,
    GM_NPC_CHILD_FOOT = 1,
    GM_NPC_CHILD_VIEW = 2,
};
enum : int32_t {
    GM_NPC_BODY_CHILD_TEXT = 0,
    GM_NPC_BODY_CHILD_ANSWER = 1,       // answers from the server
    GM_NPC_BODY_CHILD_TEXT_ANSWER = 2,  // answers listed in the text
};
enum : int32_t {
    GM_NPC_BUTTON_CHILD_TEXT = 0,
    GM_NPC_BUTTON_CHILD_ICON = 1,
    GM_NPC_BUTTON_CHILD_SKILL = 2,
};
// Control messages of the body.
enum : uint32_t {
    GM_NPC_BODY_MSG_ANSWER = 84,  // data: the value
    GM_NPC_BODY_MSG_COUNT = 85,   // result: uintptr_t, the answer buttons
};
// Notifications: a button clicked (GmNpcButtonClick); the body asks the window to close or
// to make its foot button (GmNpcButtonParam).
enum : uint32_t {
    GM_NPC_NOTIFY_CLICKED = 7,
    GM_NPC_NOTIFY_CLOSE = 7,
    GM_NPC_NOTIFY_FOOT = 8,
};

// Create parameter of an answer button (and data of GM_NPC_NOTIFY_FOOT).
struct GmNpcButtonParam {
    uint32_t type;
    const char16_t* codedText;
    uint32_t value;
    uint32_t extra;
};
struct GmNpcButtonClick {
    uint32_t type;
    uint32_t value;
    uint32_t extra;
};

// The icon of an answer type: none, one of the 32 x 32 or 16 x 16 icon lists (index of the
// plain look; the hovered look is index | 1) or the skill image.
enum class GmNpcIconList : uint8_t { NONE, LARGE, SMALL, SKILL };
struct GmNpcIcon {
    GmNpcIconList list;
    uint32_t index;
};
GmNpcIcon GmNpcIconFor(uint32_t type);

// The window (floating dialog 25).
uintptr_t GmNpcDialogProc(const FrameMsgHdr* hdr, void* data, void* result);
// The page of the window's scroll view: the text and the answers.
uintptr_t GmNpcBodyProc(const FrameMsgHdr* hdr, void* data, void* result);
// One answer (create parameter: GmNpcButtonParam).
uintptr_t GmNpcButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
