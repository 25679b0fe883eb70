// The animation monitor: a developer window listing, one row per watched agent, the agent
// id, its name, and the sequence and animation it plays. The agent views report a row's
// texts and the character views its end; the window shows itself while it has rows, and
// closing it only hides it.
// Policies:
// - A row keeps the greatest height it ever measured, so rows never shrink as texts change.
// - Interactive thread only.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

// A row's texts (coded; null for none) and its end, broadcast by the agent and character
// views; the end's data is the agent id itself.
inline constexpr uint32_t UI_MSG_ANIM_MONITOR_UPDATE = FRAME_UI_MSG + 0x15;
inline constexpr uint32_t UI_MSG_ANIM_MONITOR_REMOVE = UI_MSG_AV_CHAR_DESTROYED;
struct GmAnimMonitorUpdate {
    uint32_t agent;
    const char16_t* name;
    const char16_t* sequence;
    const char16_t* animation;
};

enum : int32_t {
    GM_ANIM_CHILD_HEADING_FIRST = 0,  // 0..3: agent, name, sequence, animation
    GM_ANIM_CHILD_SEPARATOR = 4,
    GM_ANIM_CHILD_VIEW = 5,
};
// A row's children: agent id, name, sequence, animation.
enum : int32_t {
    GM_ANIM_ROW_AGENT = 0,
    GM_ANIM_ROW_NAME = 1,
    GM_ANIM_ROW_SEQUENCE = 2,
    GM_ANIM_ROW_ANIMATION = 3,
};

uintptr_t GmAnimMonitorProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmAnimRowProc(const FrameMsgHdr* hdr, void* data, void* result);
// The monitor's list of rows (item code: the agent id), or 0.
FrameId GmAnimMonitorGetList(FrameId monitor);

// The game view's part: it hears the first update while no monitor exists, makes the
// monitor (child code), and hands it the update; true when the message was the update.
void GmAnimViewRegister(FrameId view);
bool GmAnimViewMsg(FrameId view, int32_t childCode, uint32_t msgId, void* data);
