// The selectable text: one line of a list. A text with an optional number column that its
// list selects (answering its select and deselect requests; it never selects itself) and
// that reports activation; lists sort items by their text with CtlTextSelectableCompare,
// which orders digit runs by value.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE = 0x2000;
inline constexpr uint32_t CTL_TEXTSEL_STYLE_SINGLE_LINE = 0x4000;
inline constexpr uint32_t CTL_TEXTSEL_STYLE_SELECT_ON_DRAG = 0x8000;

// Data of 90 and result of 86.
struct CtlTextSelNumber {
    int32_t number;  // -1: none
    float columnWidth;
};

enum : uint32_t {
    CTL_TEXTSEL_MSG_DESELECT = 84,
    CTL_TEXTSEL_MSG_SELECT = 85,
    CTL_TEXTSEL_MSG_GET_NUMBER = 86,
    CTL_TEXTSEL_MSG_GET_SELECTABLE = 87,  // result: uintptr_t
    CTL_TEXTSEL_MSG_GET_SELECTED = 88,    // result: uintptr_t
    CTL_TEXTSEL_MSG_GET_TEXT = 89,        // result: TArray<char16_t>, the display text or empty
    CTL_TEXTSEL_MSG_SET_NUMBER = 90,
    CTL_TEXTSEL_MSG_SET_SELECTABLE = 91,  // data: the flag
    CTL_TEXTSEL_MSG_SET_CODED_TEXT = 92,  // data: coded text or null
    CTL_TEXTSEL_MSG_SET_TEXT = 93,        // data: literal text or null
    CTL_TEXTSEL_MSG_DRAW_TEXT = 94,       // self-message, FrameTextMsg
    CTL_TEXTSEL_MSG_DRAW_NUMBER = 95,     // self-message, FrameTextMsg
    CTL_TEXTSEL_MSG_DRAW_HIGHLIGHT = 96,  // self-message, FramePaintMsg
};

enum : uint32_t {
    CTL_TEXTSEL_NOTIFY_DESELECT_REQUEST = 7,
    CTL_TEXTSEL_NOTIFY_SELECT_REQUEST = 8,
    CTL_TEXTSEL_NOTIFY_ACTIVATE = 9,  // data: the mouse record
    CTL_TEXTSEL_NOTIFY_DECODED = 10,  // data: the decode key
};

// Create parameter: a coded text or null.
uintptr_t CtlTextSelectableProc(const FrameMsgHdr* hdr, void* data, void* result);
// Empties unencodedText, then asks for the display text.
void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* unencodedText);
void CtlTextSelectableSetNumber(FrameId frameId, int32_t number, float columnWidth);
// True when a's text orders after b's (a sort handler for frame lists).
bool CtlTextSelectableCompare(FrameId a, FrameId b);
// -1, 0 or 1; digit runs compare by value, but only where the texts agree up to them.
int CtlTextCompareNumeric(const char16_t* str1, const char16_t* str2);
