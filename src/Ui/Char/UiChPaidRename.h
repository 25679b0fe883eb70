// The paid rename of a character (see UiChRename.h): the current name typed again, a valid
// new name and a paid rename left on the account enable confirm; a confirmation box asks
// once more before the request goes. After the server renamed the character one paid
// rename counts as used.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    UI_CH_PAID_RENAME_CHILD_CURRENT = 4,  // the current name typed again
    UI_CH_PAID_RENAME_CHILD_NAME = 5,     // the name-entry control
    UI_CH_PAID_RENAME_CHILD_EXPLAIN = 6,
    UI_CH_PAID_RENAME_CHILD_CURRENT_LABEL = 7,
    UI_CH_PAID_RENAME_CHILD_NAME_LABEL = 8,
    UI_CH_PAID_RENAME_CHILD_LEFT_ICON = 9,
    UI_CH_PAID_RENAME_CHILD_LEFT_TEXT = 10,
    UI_CH_PAID_RENAME_CHILD_MATCH_ICON = 11,
    UI_CH_PAID_RENAME_CHILD_MATCH_TEXT = 12,
    UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX = 13,
};
// The account feature that counts paid renames.
inline constexpr uint32_t UI_CH_FEATURE_PAID_RENAME = 89;

uintptr_t UiChPaidRenameProc(const FrameMsgHdr* hdr, void* data, void* result);
// Paid renames left: the feature's count less those used since the sign-in, never below 0.
uint32_t UiChPaidRenamesLeft();
