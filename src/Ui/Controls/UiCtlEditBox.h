// The game's text fields: the standard edit control with the game's look on top. The edit
// box class draws the field's background art (lit while it has the focus and can be
// typed in), the caret and the selection in the game's colours, the input method's
// language indicator for Chinese input and the text; it names the game's candidate,
// reading and scroll bar windows for the edit. The field class puts the edit box on top
// of the standard edit; the labelled field adds a caption beside it.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Input-method languages the indicator knows.
inline constexpr uint32_t UI_IME_LANG_CHT = 2;
inline constexpr uint32_t UI_IME_LANG_CHS = 3;
inline constexpr uint32_t UI_IME_LANG_NONE = 5;

// The edit box class (added on top of CtlEditProc by the field).
uintptr_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* data, void* result);
// The game field: base CtlEditProc, the edit box added at creation.
uintptr_t UiCtlEditProc(const FrameMsgHdr* hdr, void* data, void* result);

// The labelled field: a game field (child 0) with a caption (child 1) beside it. Its
// control messages 84-95 go to the field, whose notifications 7-12 it raises again.
struct UiCtlLabelEditParam {
    uint32_t editStyles;      // the field's styles (0x300 is added)
    const char16_t* caption;  // coded text
};
enum : int32_t {
    UI_LABEL_EDIT_CHILD_FIELD = 0,
    UI_LABEL_EDIT_CHILD_CAPTION = 1,
};
enum : uint32_t {
    UI_LABEL_EDIT_MSG_CAPTION_SIZE = 96,    // result: Coord2f, the caption's measured size
    UI_LABEL_EDIT_MSG_CAPTION_COLOR = 97,   // data: const uint32_t*, the caption's colour
};
uintptr_t UiCtlLabelEditProc(const FrameMsgHdr* hdr, void* data, void* result);

// The background art of a field: the lit one while focused and not read-only.
uint32_t UiCtlEditBoxArt(bool focused, bool readOnly);
// The indicator's image for an input-method language and mode; -1 (no indicator, and a log
// line naming the mode) for a mode of 0x10000 or more under a language other than the
// Chinese ones, which the input method reports and the game has no image for.
int32_t UiCtlEditBoxImeImage(uint32_t imeLang, uint32_t mode);
