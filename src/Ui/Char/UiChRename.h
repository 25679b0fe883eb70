// Renaming a character: the free rename a character with play status 107 must take before
// it plays (UiChRenameProc), and the paid rename that spends one of the account's renames
// (UiChPaidRenameProc, in UiChPaidRename.h). Each sends its own request, waits behind the
// network-cancel dialog and reports to the selection screen: 7 with UiChSelectRename {old,
// new} when the server renamed the character, 8 when cancelled. A refusal shows the error
// and keeps the dialog for another try. The screen creates it with the old name as create
// parameter and adds the dialog class.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    UI_CH_RENAME_CHILD_CANCEL = 0,
    UI_CH_RENAME_CHILD_CONFIRM = 1,
    UI_CH_RENAME_CHILD_WAIT = 2,
    UI_CH_RENAME_CHILD_ERROR = 3,
    UI_CH_RENAME_CHILD_NAME = 4,    // the name-entry control
    UI_CH_RENAME_CHILD_PROMPT = 5,
};
inline constexpr uint32_t UI_CH_RENAME_NOTIFY_DONE = 7;  // data: UiChSelectRename
inline constexpr uint32_t UI_CH_RENAME_NOTIFY_CANCELLED = 8;

uintptr_t UiChRenameProc(const FrameMsgHdr* hdr, void* data, void* result);
