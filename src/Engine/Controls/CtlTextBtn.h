// The text button: a link. A coloured text that changes colour under the pointer, shows
// the hand cursor and reports clicks (on release over it, or on press with
// CTL_TEXTBTN_STYLE_NOTIFY_ON_PRESS); Enter, Space and keypad Enter click it too.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CTL_TEXTBTN_STYLE_NOTIFY_ON_PRESS = 0x2000;
inline constexpr uint32_t CTL_TEXTBTN_STYLE_MODEL = 0x4000;

// Data of 87 and 94.
struct CtlTextBtnTextMsg {
    char16_t* text;     // 87: the buffer written; 94: the text (not written)
    uint32_t maxChars;  // 87: the buffer's size in characters, terminator included
};

enum : uint32_t {
    CTL_TEXTBTN_MSG_CLICK = 84,
    CTL_TEXTBTN_MSG_GET_COLOR = 85,        // result: uintptr_t
    CTL_TEXTBTN_MSG_GET_HOVER_COLOR = 86,  // result: uintptr_t
    CTL_TEXTBTN_MSG_GET_TEXT = 87,
    CTL_TEXTBTN_MSG_GET_TEXT_LENGTH = 88,  // result: uintptr_t
    CTL_TEXTBTN_MSG_SET_COLOR = 89,        // data: ARGB
    CTL_TEXTBTN_MSG_SET_TEXT_FLAGS = 90,   // data: the text flags word
    CTL_TEXTBTN_MSG_SET_HOVER_COLOR = 91,  // data: ARGB
    CTL_TEXTBTN_MSG_SET_MODEL_COLOR = 92,  // data: ARGB
    CTL_TEXTBTN_MSG_SET_CODED_TEXT = 93,   // data: const char16_t* const* (the coded text)
    CTL_TEXTBTN_MSG_SET_TEXT = 94,
};

enum : uint32_t {
    CTL_TEXTBTN_NOTIFY_CLICKED = 7,  // result word: the press's double-click flag (on-press clicks)
    CTL_TEXTBTN_NOTIFY_HOVER = 8,    // data: FRAME_MSG_MOUSE_HOVER's
    CTL_TEXTBTN_NOTIFY_DECODED = 9,  // data: the decode key
};

// Create parameter: a coded text or null.
uintptr_t CtlTextBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
void CtlTextBtnSetCodedText(FrameId frameId, const char16_t* codedText);
void CtlTextBtnSetText(FrameId frameId, const char16_t* text, uint32_t maxChars);
void CtlTextBtnGetText(FrameId frameId, char16_t* text, uint32_t maxChars);
