// The hint popup: a hint frame that teaches one thing at the right moment — a text, with a
// picture or the skill of one of the character's skill-bar slots — fading in, staying for
// its reading time and fading out. The game view's hint queue creates one at a time; the
// hint asks its queue whether it may start once its reading time is known (notification
// 11, a non-zero answer starts it) and tells it when its time has run out (notification 8).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

// Create parameter (required): words 1 to 8 of the hint record.
struct GmHintCreate {
    uint32_t reserved;
    const char16_t* text;          // coded text
    const char16_t* handheldText;  // on a handheld device (empty or null: the normal one)
    const char16_t* gamepadText;   // while the gamepad is the active input
    uint32_t picture;              // file ids, 0: none
    uint32_t handheldPicture;
    uint32_t gamepadPicture;
    uint32_t displayMs;  // 0: the text's reading time
    uint32_t kind;       // kinds 6 to 13 show the skill of skill-bar slot kind - 6
};

enum : uint32_t {
    GM_HINT_MSG_START = 84,
    GM_HINT_MSG_DISMISS = 85,  // result: uintptr_t, 0
};
enum : uint32_t {
    GM_HINT_NOTIFY_DONE = 8,
    GM_HINT_NOTIFY_READY = 11,  // result: bool (the queue: whether the hint is its shown item), true starts it
};
enum : int32_t {
    GM_HINT_CHILD_TEXT = 0,
    GM_HINT_CHILD_PICTURE = 1,
    GM_HINT_CHILD_SKILL = 2,
};
inline constexpr uint32_t GM_HINT_KIND_SKILL_FIRST = 6, GM_HINT_KIND_SKILL_LAST = 13;
inline constexpr uint32_t GM_HINT_TIMER = 0;

uintptr_t GmHintProc(const FrameMsgHdr* hdr, void* data, void* result);
