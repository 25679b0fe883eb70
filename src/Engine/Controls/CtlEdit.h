// The edit control: one editable text with a caret (the cursor index) and a selection
// (from the cursor index to the selection term index), single-line by default and
// multi-line with CTL_EDIT_STYLE_MULTILINE. The style bits pick a character filter;
// keys move, select, delete, copy, cut and paste; an empty control may show a hint; a
// password control shows '*' for every character, never hands its text to the clipboard
// and warns while Caps Lock is on.
// Policies:
// - The text always ends in its terminator and holds at most m_maxCharCount - 1
//   characters; both indices always lie in 0..length.
// - Every change runs one normalisation: the filter again over the whole text when the
//   styles make it depend on neighbours, then the maximum.
// - Refused characters, refused commands and an empty clipboard are silent.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t CTL_EDIT_STYLE_ALPHA = 0x2000;
inline constexpr uint32_t CTL_EDIT_STYLE_LOWERCASE = 0x4000;
inline constexpr uint32_t CTL_EDIT_STYLE_UPPERCASE = 0x8000;
inline constexpr uint32_t CTL_EDIT_STYLE_NO_PASTE = 0x10000;
inline constexpr uint32_t CTL_EDIT_STYLE_ENABLE_IME = 0x20000;
inline constexpr uint32_t CTL_EDIT_STYLE_NO_SCROLLBAR = 0x40000;
inline constexpr uint32_t CTL_EDIT_STYLE_MULTILINE = 0x80000;
inline constexpr uint32_t CTL_EDIT_STYLE_MULTIWORD = 0x100000;
inline constexpr uint32_t CTL_EDIT_STYLE_NO_NEWLINE = 0x200000;
inline constexpr uint32_t CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000;
inline constexpr uint32_t CTL_EDIT_STYLE_NUMERIC = 0x800000;
inline constexpr uint32_t CTL_EDIT_STYLE_PASSWORD = 0x1000000;
inline constexpr uint32_t CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000;

enum : uint32_t {
    CTL_EDIT_MSG_GET_READ_ONLY = 84,      // result: int
    CTL_EDIT_MSG_GET_TEXT = 85,           // data: maximum characters; result: buffer
    CTL_EDIT_MSG_GET_TEXT_LENGTH = 86,    // result: int
    CTL_EDIT_MSG_SET_CHAR_CLASSES = 87,   // data: uintptr_t {count, const uint32_t* classes}
    CTL_EDIT_MSG_SET_MAX_CHARS = 88,      // data: count
    CTL_EDIT_MSG_SET_READ_ONLY = 89,      // data: flag
    CTL_EDIT_MSG_SET_HINT = 90,           // data: coded text or null
    CTL_EDIT_MSG_SET_SELECTION = 91,      // data: const CtlEditSelection*
    CTL_EDIT_MSG_SET_TEXT = 92,           // data: text
    CTL_EDIT_MSG_DRAW_TEXT = 93,          // data: const FrameTextRecord*
    CTL_EDIT_MSG_GET_CAPS_WARNING = 94,   // result: CtlEditCapsWarning, zeroed
    CTL_EDIT_MSG_GET_CHILD_PROCS = 95,    // self-message, result: CtlEditChildProcs
};

inline constexpr uint32_t CTL_EDIT_NOTIFY_CHANGED = 7;
inline constexpr uint32_t CTL_EDIT_NOTIFY_FOCUS = 8;
inline constexpr uint32_t CTL_EDIT_NOTIFY_BLUR = 9;
inline constexpr uint32_t CTL_EDIT_NOTIFY_ENTER = 10;
inline constexpr uint32_t CTL_EDIT_NOTIFY_ESCAPE = 11;
inline constexpr uint32_t CTL_EDIT_NOTIFY_TAB = 12;

// Child codes: the multi-line scroll bar, the input method's candidate and reading
// windows, the Caps Lock warning.
inline constexpr int32_t CTL_EDIT_CHILD_SCROLL = 0;
inline constexpr int32_t CTL_EDIT_CHILD_IME_CANDIDATES = 1;
inline constexpr int32_t CTL_EDIT_CHILD_IME_READING = 2;
inline constexpr int32_t CTL_EDIT_CHILD_CAPS_WARNING = 3;

// What CTL_EDIT_MSG_GET_CHILD_PROCS answers, prefilled with the defaults
// (CtlImeCandProc, CtlImeReadingProc, CtlScrollProc); a subclass may replace them.
struct CtlEditChildProcs {
    FrameProc candidateProc;
    FrameProc readingProc;
    FrameProc scrollProc;
};

struct CtlEditSelection {
    uint32_t cursorIndex;
    uint32_t selectionTermIndex;
};

// What a subclass answers to CTL_EDIT_MSG_GET_CAPS_WARNING; a null text makes no warning.
struct CtlEditCapsWarning {
    const char16_t* codedText;
    FrameProc extraProc;
};

uintptr_t CtlEditProc(const FrameMsgHdr* hdr, void* data, void* result);

// Copies the text into buffer (maxChars characters with the terminator, always
// terminated); with CTL_EDIT_STYLE_MULTIWORD a trailing whitespace character is left out.
void CtlEditGetText(FrameId frameId, uint32_t maxChars, char16_t* buffer);
void CtlEditSetText(FrameId frameId, const char16_t* text);
uint32_t CtlEditGetTextLength(FrameId frameId);
void CtlEditSetSelection(FrameId frameId, uint32_t cursorIndex, uint32_t selectionTermIndex);
void CtlEditSetMaxChars(FrameId frameId, uint32_t charCount);
void CtlEditSetReadOnly(FrameId frameId, bool readOnly);
void CtlEditSetHint(FrameId frameId, const char16_t* codedHint);
// The process-wide permission to ask for the on-screen keyboard.
void CtlEditEnableOnScreenKeyboard(bool enable);
