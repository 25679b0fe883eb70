// The observer game browser (floating dialog "ObserveSelect"): the games the player may
// watch, grouped by category, a card of the selected one, Observe and Close, and an
// auto-observe switch that, when its 15-second countdown runs out, picks a game at random
// and observes it.
// Policies:
// - The list follows the mission client's observe table; it asks for a fresh table on
//   opening and every 15 s (the mission client throttles the server requests).
// - One observe request at a time: Observe stays disabled from the press until the mission
//   client reports the request's end (OB_UI_MSG_OBSERVE_DONE).
// - A game is asked for only while the mission client still lists it.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Msn/MsnApi.h"

// The end of a pending observe request (the mission client's broadcast; no data).
inline constexpr uint32_t OB_UI_MSG_OBSERVE_DONE = UI_MSG_MISSION_OBSERVE_DONE;

// Flag preference of the auto-observe switch.
inline constexpr uint32_t OB_PREF_FLAG_AUTO_OBSERVE = 26;

enum : int32_t {
    OB_SELECT_CHILD_TEXT = 0,
    OB_SELECT_CHILD_LIST = 1,
    OB_SELECT_CHILD_EMPTY = 2,
    OB_SELECT_CHILD_CLOSE = 3,
    OB_SELECT_CHILD_OBSERVE = 4,
    OB_SELECT_CHILD_AUTO = 5,
};
inline constexpr uint32_t OB_SELECT_TIMER = 0;
inline constexpr float OB_SELECT_REFRESH_SECONDS = 15;

// The auto-observe control: a check button and, while counting down, the countdown text.
enum : int32_t {
    OB_AUTO_CHILD_BUTTON = 0,
    OB_AUTO_CHILD_COUNTDOWN = 1,
};
inline constexpr uint32_t OB_AUTO_MSG_RESTART = 84;
inline constexpr uint32_t OB_AUTO_NOTIFY_EXPIRED = 7;
inline constexpr int32_t OB_AUTO_COUNTDOWN_SECONDS = 15;

uintptr_t ObserveSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t ObAutoObserveProc(const FrameMsgHdr* hdr, void* data, void* result);
