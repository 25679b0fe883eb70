// The observer HUD panel (child 96 of the game view while observing): the automatic
// observer camera and the hide-UI switch, each remembered in a flag preference.
// The camera switch starts checked only when the camera can follow the observed game
// (the player is an observer) and its preference is set; switching it tells the game
// server (game message 32) and the game view's camera (request 8).
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t OB_PREF_FLAG_AUTO_CAMERA = 24;
inline constexpr uint32_t OB_PREF_FLAG_HIDE_UI = 25;
inline constexpr uint32_t OB_CAMERA_REQUEST = 8;
inline constexpr float OB_AUTO_PANEL_WIDTH = 130;

enum : int32_t {
    OB_AUTO_PANEL_CHILD_CAMERA = 0,
    OB_AUTO_PANEL_CHILD_HIDE_UI = 1,
};

uintptr_t ObserveAutoProc(const FrameMsgHdr* hdr, void* data, void* result);
