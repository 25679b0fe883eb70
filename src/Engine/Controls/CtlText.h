// The static text control: one coded or literal text laid out in the frame's rectangle by
// its style bits, on layer 6, in a colour of its own (0: the text style's) or, with
// CTLTEXT_STYLE_MODEL, as glyph models that keep a model colour. Takes no mouse or
// keyboard input; notifies its parent each time a decoded text arrives.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CTLTEXT_STYLE_CENTER_H = 0x4000;
inline constexpr uint32_t CTLTEXT_STYLE_RIGHT = 0x8000;
inline constexpr uint32_t CTLTEXT_STYLE_BOTTOM = 0x10000;
inline constexpr uint32_t CTLTEXT_STYLE_CENTER_V = 0x20000;
inline constexpr uint32_t CTLTEXT_STYLE_SINGLE_LINE = 0x80000;
inline constexpr uint32_t CTLTEXT_STYLE_MODEL = 0x100000;

// Results 84 and 86 are a TArray<char16_t> filled with the text and its terminator.
enum : uint32_t {
    CTL_TEXT_MSG_GET_CODED_TEXT = 84,
    CTL_TEXT_MSG_GET_COLOR = 85,     // result: uintptr_t
    CTL_TEXT_MSG_GET_DECODED_TEXT = 86,
    CTL_TEXT_MSG_SET_MODEL_COLOR = 87,  // data: const uint32_t* ARGB
    CTL_TEXT_MSG_SET_COLOR = 88,        // data: const uint32_t* ARGB
    CTL_TEXT_MSG_SET_FONT_STYLE = 89,   // data: the text flags word
    CTL_TEXT_MSG_SET_CODED_TEXT = 90,   // data: the coded text
    CTL_TEXT_MSG_SET_TEXT = 91,         // data: the literal text
};

// Data: the decode key.
inline constexpr uint32_t CTL_TEXT_NOTIFY_DECODED = 7;

// Create parameter: a coded text or null.
uintptr_t CtlTextProc(const FrameMsgHdr* hdr, void* data, void* result);
void CtlTextSetCodedText(FrameId frameId, const char16_t* codedText);
void CtlTextSetText(FrameId frameId, const char16_t* text);
// Empties decodedText to one terminator, then asks for the display text (empty while decoding).
void CtlTextGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText);
