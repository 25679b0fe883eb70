// The mission status panel of the HUD (game view child 91): the score box of the current game
// and up to three status lines telling the player what the party waits for (a redirect
// countdown or the leader, a tournament or party wait, the mission clock), each a text with
// an optional running time and up to three buttons.
// Policies:
// - The score box shows only while neither the redirect line nor the party-wait line exists.
// - A line's time refreshes every quarter second; a countdown never goes below 0 and pulses
//   its accept button from 30 seconds down.
// - A line record from outside with a clock but no timer type, or a countdown from 0, shows
//   no time (logged); so does a mission clock the mission module no longer has.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// UI messages the lines send and answer (the tournament window and the party window are
// the other ends).
inline constexpr uint32_t UI_MSG_TOURNAMENT_BUTTON_QUERY = 0x10000189;  // result: uintptr_t, non-zero disables
inline constexpr uint32_t UI_MSG_TOURNAMENT_BUTTON_STATE = 0x1000018B;  // data: the word, 0 enables
inline constexpr uint32_t UI_MSG_STATUS_ACCEPT_PRESSED = 0x100001A5;    // data: the line's extra word

enum : int32_t {
    GM_MISSION_STATUS_CHILD_SCORE = 0,
    GM_MISSION_STATUS_CHILD_REDIRECT = 1,
    GM_MISSION_STATUS_CHILD_PARTY_WAIT = 2,
    GM_MISSION_STATUS_CHILD_CLOCK = 3,
};
enum : int32_t {
    GM_MISSION_LINE_CHILD_ACCEPT = 0,  // text 1210
    GM_MISSION_LINE_CHILD_CANCEL = 1,  // text 24
    GM_MISSION_LINE_CHILD_TOURNAMENT = 2,  // text 63139
    GM_MISSION_LINE_CHILD_TIME = 3,
    GM_MISSION_LINE_CHILD_TEXT = 4,
};

enum GmMissionTimerType : uint32_t {
    TIMER_TYPE_NONE = 0,
    TIMER_TYPE_COUNT_DOWN = 1,
    TIMER_TYPE_COUNT_UP = 2,
    TIMER_TYPE_MISSION_CLOCK = 3,
};

// Line flags.
inline constexpr uint32_t GM_MISSION_LINE_TINT = 0x1;
inline constexpr uint32_t GM_MISSION_LINE_ACCEPT = 0x2;
inline constexpr uint32_t GM_MISSION_LINE_PULSE = 0x4;
inline constexpr uint32_t GM_MISSION_LINE_CANCEL = 0x8;
inline constexpr uint32_t GM_MISSION_LINE_TIP = 0x10;
inline constexpr uint32_t GM_MISSION_LINE_TOURNAMENT = 0x40;

// Data of a line's control message 84.
struct GmMissionStatusLineRec {
    uint32_t clockSeconds;
    uint32_t zero;
    uint32_t flags;
    const char16_t* codedText;  // null or empty: no text
    uint32_t timerType;
    uint32_t extra;
};
inline constexpr uint32_t GM_MISSION_LINE_MSG_SET = 84;
// Control message of the panel: data, the party's membership locked (1) or not (0).
inline constexpr uint32_t GM_MISSION_STATUS_MSG_LOCKED = 84;

// The panel.
uintptr_t GmMissionStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
// One status line.
uintptr_t GmMissionStatusLineProc(const FrameMsgHdr* hdr, void* data, void* result);
// A line's flags as they stand (the pulse comes and goes with its countdown); 0 for a frame
// that is not a status line.
uint32_t GmMissionStatusLineGetFlags(FrameId line);
