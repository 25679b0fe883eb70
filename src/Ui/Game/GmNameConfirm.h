// Confirmation by typed name: dialogs that destroy or spend something ask the player to
// type the name of what they act on. The typed text counts in its canonical form (single
// spaces, no blanks around, each word capitalised), compared unit by unit. The routines
// serve a dialog whose child 1 is the edit box, child 2 the confirm and child 3 the cancel
// button, child 0 the prompt.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    GM_NAME_CONFIRM_CHILD_PROMPT = 0,
    GM_NAME_CONFIRM_CHILD_EDIT = 1,
    GM_NAME_CONFIRM_CHILD_CONFIRM = 2,
    GM_NAME_CONFIRM_CHILD_CANCEL = 3,
};
inline constexpr uint32_t GM_NAME_CONFIRM_NOTIFY_CONFIRMED = 7;  // data: the name
inline constexpr uint32_t GM_NAME_CONFIRM_NOTIFY_CANCELLED = 8;

// Whether the edit box's text, canonicalised, equals name.
bool GmNameConfirmMatches(FrameId edit, const char16_t* name);
// A child's notification: the edit box enables the confirm button exactly on a match; the
// buttons raise the dialog's notification and destroy it.
void GmNameConfirmOnChildNotify(FrameId dialog, const FrameNotifyMsg& notify, const char16_t* name);
// The size: prompt and edit box measured within 300, the buttons within 120; at least 240
// wide; the parts' heights plus two line heights.
void GmNameConfirmMeasure(FrameId dialog, const FrameMeasureMsg& measure);
// Prompt, edit box and the buttons (cancel, then confirm) from the top, line-height gaps.
void GmNameConfirmLayout(FrameId dialog, const FrameLayoutMsg& layout);
