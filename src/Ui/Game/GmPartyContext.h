// The party question: a small popup asking the player to confirm a party action, with a
// header text and Accept and Cancel buttons whose texts the asker gives. It carries three
// words for the asker and hands them back on Accept; the asker then closes it. Cancel
// closes it without a word to the asker.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    GM_PARTY_CONTEXT_CHILD_HEADER = 0,
    GM_PARTY_CONTEXT_CHILD_ACCEPT = 1,
    GM_PARTY_CONTEXT_CHILD_CANCEL = 2,
};
// Notification to the parent on Accept; data: the three words (PtConfirmedAction).
inline constexpr uint32_t GM_PARTY_CONTEXT_NOTIFY_ACCEPT = 7;
inline constexpr float GM_PARTY_CONTEXT_WIDTH = 300;

// Floating dialog "PartyContextMenu"; create parameter: a PtConfirmRequest.
uintptr_t GmPartyContextProc(const FrameMsgHdr* hdr, void* data, void* result);
