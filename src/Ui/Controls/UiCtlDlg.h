// The dialog frame: the class that gives almost every game window its dialog look and
// window behaviour (frame art, optional title bar, close and collapse buttons, resize grip,
// the close key's glyph while a gamepad is in use, client insets, the hit codes that move,
// resize, close and collapse it, the keys that close it, and a broadcast when the user has
// moved, resized or collapsed it). A plain frame procedure without an instance: its state
// is its class flags (the dialog flags) and its param slot, which holds a fill colour.
// A window adds it with FrameAddClass (frame, UiCtlDlgProc, flags) or names it as its base.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrImgList.h"

#include <cstdint>

// Dialog flags (the class flags of the UiCtlDlgProc entry). A size flag implies the title.
inline constexpr uint32_t UI_DLG_FLAG_CLOSE = 0x1;
inline constexpr uint32_t UI_DLG_FLAG_NO_CLOSE_KEYS = 0x2;
inline constexpr uint32_t UI_DLG_FLAG_NO_MOVE_BROADCAST = 0x4;
inline constexpr uint32_t UI_DLG_FLAG_SIZE_X = 0x8;
inline constexpr uint32_t UI_DLG_FLAG_SIZE_Y = 0x10;
inline constexpr uint32_t UI_DLG_FLAG_THIN_BORDER = 0x20;
inline constexpr uint32_t UI_DLG_FLAG_TITLE = 0x40;
inline constexpr uint32_t UI_DLG_FLAG_TINT = 0x80;
inline constexpr uint32_t UI_DLG_FLAG_COLLAPSE = 0x100;

// Control message: data is the ARGB fill colour itself; the same colour again does nothing.
inline constexpr uint32_t UI_DLG_MSG_SET_COLOR = 0x7fffffff;

// The keys that close a dialog: Escape, unless the preference forbids it, and the close action.
inline constexpr uint32_t UI_DLG_KEY_ESCAPE = 9;
inline constexpr uint32_t UI_DLG_KEY_CLOSE = 302;

uintptr_t UiCtlDlgProc(const FrameMsgHdr* hdr, void* data, void* result);
// Applies the close-key rule to a frame that closes like a dialog.
void UiCtlDlgSetCloseHotkeys(FrameId frameId, bool hasCloseButton, bool isOpen);

// The image and glyph that show the key bound to a key code or action; false when none.
using UiCtlDlgKeyGlyphFunc = bool (*)(uint32_t key, HFrameImageList* imageList, uint32_t* glyph);
// The key glyph lookup of the interface (null: no glyph is drawn).
void UiCtlDlgSetKeyGlyphFunc(UiCtlDlgKeyGlyphFunc func);
