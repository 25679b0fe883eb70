// The root frame "Root": creates the game frame, follows the passage between the pre-game
// and the game (the pre-game per-frame services run on the root's render-start message
// only outside the game; the leave step runs when a game is left), and keeps the text
// size in step with the screen; it opens web links after the player confirms them. It
// runs the chat client's life: the log opens with a play session, shows whispers at once
// only in a game, takes every chat line shown and ends with the root; membership changes
// refresh the chat edit line's channels. It gives the message boxes their icons.
// Its process-wide controls: the global keys (performance graphs, hiding the interface, the
// screenshot, the text-language switch), the window buttons of a borderless or full-screen
// window and the saved window state, the return offer, the hourly rating notice and the
// play-time reminder. A second class, UiRootMenuProc, added at creation, keeps the exit
// menu and the options window (each at most once, both closed by a travel).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Children of the root (besides the game frame and the web link dialog).
inline constexpr int32_t UI_ROOT_CHILD_OPTIONS = 0;
inline constexpr int32_t UI_ROOT_CHILD_EXIT_MENU = 1;
inline constexpr int32_t UI_ROOT_CHILD_BTN_EXIT = 3;
inline constexpr int32_t UI_ROOT_CHILD_BTN_RESTORE = 4;
inline constexpr int32_t UI_ROOT_CHILD_BTN_MIN = 5;
inline constexpr int32_t UI_ROOT_CHILD_RATING = 6;
inline constexpr int32_t UI_ROOT_CHILD_RETURN_OFFER = 9;

// Global keys (engine key codes).
inline constexpr uint32_t UI_KEY_GRAPHS = 41;
inline constexpr uint32_t UI_KEY_HIDE_UI = 72;
inline constexpr uint32_t UI_KEY_EXIT_MENU = 135;
inline constexpr uint32_t UI_KEY_OPTIONS = 141;
inline constexpr uint32_t UI_KEY_SCREENSHOT = 174;
inline constexpr uint32_t UI_KEY_LANGUAGE = 187;
inline constexpr uint32_t UI_KEY_OPTIONS_GAME = 193;

// Root timers.
inline constexpr uint32_t UI_ROOT_TIMER_RATING = 0;
inline constexpr uint32_t UI_ROOT_TIMER_REMINDER = 1;
inline constexpr uint32_t UI_ROOT_TIMER_GRAPHS = 2;

// The exit menu's buttons (child codes) and what each notifies the root.
inline constexpr int32_t UI_EXIT_BTN_RESUME = 1;
inline constexpr int32_t UI_EXIT_BTN_CHAR_SELECT = 2;  // in the game only
inline constexpr int32_t UI_EXIT_BTN_LOG_OUT = 3;
inline constexpr int32_t UI_EXIT_BTN_QUIT = 4;
inline constexpr int32_t UI_EXIT_MENU_CHILD_TITLE = 0;

// Data of UI_MSG_RETURN_OFFER: the offer word (0: none).
struct UiMsgReturnOffer {
    uint32_t offer;
};

uintptr_t UiRootProc(const FrameMsgHdr* hdr, void* data, void* result);
// The root's second class: exit menu and options window.
uintptr_t UiRootMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
// The exit menu (create parameter: the UI state); notifies the root 7-10 by its buttons.
uintptr_t UiExitMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
// A window button "BtnExit", "BtnRestore" or "BtnMin" (by its child code).
uintptr_t UiWindowButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
// The rating notice: its art, then a fade out 3.5 s after creation.
uintptr_t UiRatingNoticeProc(const FrameMsgHdr* hdr, void* data, void* result);
// Destroys the root's child of that code, when there is one.
void UiRootDestroyChild(FrameId root, int32_t childCode);
// Broadcasts UI_MSG_GAME_LEAVE {1, toCharSelect}: back to character selection (1) or to
// the login screen (0).
void UiRootLeaveGame(uint32_t toCharSelect);
// The per-frame services of every render start, before and in a game: the archive's
// pending writes, the text cache (elapsed seconds) and the message queue's flush delay.
void UiRootFrameServices(float elapsed);
// Whether the pre-game per-frame services run (the root is registered for them).
bool UiRootPreGameServicesOn();
