// The licence dialog: shows the licence text of the player's language for a territory, one
// line item per line in a scrolling list, and reports the player's acceptance (with the
// licence version offered) or refusal. Without a readable licence file the list stays empty
// and only refusal is possible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    ACT_DLG_EULA_CHILD_TITLE = 0,
    ACT_DLG_EULA_CHILD_TEXT = 1,
    ACT_DLG_EULA_CHILD_ACCEPT = 2,
    ACT_DLG_EULA_CHILD_DECLINE = 3,
};
// Notifications: 7 accepted (data: the version itself), 8 declined.
inline constexpr uint32_t ACT_DLG_EULA_NOTIFY_ACCEPT = 7;
inline constexpr uint32_t ACT_DLG_EULA_NOTIFY_DECLINE = 8;

// Create data: a pointer to the territory (0-6).
uintptr_t ActDlgEulaProc(const FrameMsgHdr* hdr, void* data, void* result);

// The licence file of a territory's record for a text language (11 and above: language 0's).
const char16_t* ActEulaFile(uint32_t territory, uint32_t language);
// The lines of a licence text (a leading U+FEFF skipped; "\r\n", "\n" and "\r" end lines).
void ActEulaSplitLines(const char16_t* text, uint32_t chars, std::vector<std::u16string>* lines);
