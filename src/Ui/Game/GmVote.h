// The vote dialog: the player files a vote about another player by name, choosing one of
// six reasons. The last reason chosen is remembered in a value preference; sending asks
// the character client, cancelling sends nothing.
// Policies:
// - Kind 0 (the chat's report command) cannot choose the leech reason: its button is
//   disabled and a stored leech reason shows reason 2 instead.
// - The stored reason is account data from outside: a value above 5 reads as reason 2, so
//   the dialog never sends a reason the character client does not have.
#pragma once

#include <cstdint>

#include "Char/Cli/ChCliRequest.h"
#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CHAR_VOTE_LEECH = 3;
inline constexpr uint32_t GM_VOTE_REASON_DEFAULT = 2;

// Children of the dialog.
enum : int32_t {
    GM_VOTE_CHILD_REASON_FIRST = 0,  // 0..5
    GM_VOTE_CHILD_CANCEL = 6,
    GM_VOTE_CHILD_SEND = 7,
    GM_VOTE_CHILD_IMAGE = 8,
    GM_VOTE_CHILD_DESCRIPTION = 9,
    GM_VOTE_CHILD_TITLE = 10,
};

// Create parameter of the dialog (the name must be given).
struct GmVoteCreate {
    uint32_t kind;
    const char16_t* name;
};

uintptr_t GmVoteProc(const FrameMsgHdr* hdr, void* data, void* result);
// The button of a reason and the reason of a button (fatal outside 0..5).
uint32_t GmVoteReasonToButton(uint32_t reason);
uint32_t GmVoteButtonToReason(uint32_t button);
// The reason of a stored preference value.
uint32_t GmVoteStoredReason(uint32_t stored);
// The button the dialog checks for a stored value when opened with kind.
uint32_t GmVoteShownButton(uint32_t stored, uint32_t kind);
