// An agent's speech window: a small box in which an agent says something, with its portrait,
// its name and the text. Each is an entry of one of the game view's two speech queues, which
// show one entry at a time. A line stays its given time plus a second, or its text's
// reading time plus a second when no time is given; once another line waits, it stays at
// most 4 seconds. Every shown line is also written to the chat log (channel 11) with the
// speaker's name. A click dismisses the window at once.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    GM_AGENT_DIALOGUE_CHILD_NAME = 0,
    GM_AGENT_DIALOGUE_CHILD_TEXT = 1,
    GM_AGENT_DIALOGUE_CHILD_PORTRAIT = 2,
};
inline constexpr uint32_t GM_AGENT_DIALOGUE_SOUND = 175322;
inline constexpr uint32_t GM_AGENT_DIALOGUE_CHANNEL = 11;
// Seconds a line stays at most once another waits.
inline constexpr float GM_AGENT_DIALOGUE_WAITED_SECONDS = 4;

// The millisecond clock of the shown times (null: TimeGetMs).
void GmAgentDialogueSetClock(uint32_t (*nowMs)());

// An entry (create parameter: CharUiNamedNotice {agent, coded name, coded text, milliseconds}).
uintptr_t GmAgentDialogueProc(const FrameMsgHdr* hdr, void* data, void* result);
