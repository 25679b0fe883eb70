// The wait dialog shown while the client waits for the servers: a game message box with a
// cancel button that stays hidden for the first three seconds, so that a short wait shows
// nothing. The owner creates it as a child, destroys it when the answer comes, and gets
// DLG_MSG_NOTIFY_CANCEL (8) when the player gives up.
#pragma once

#include "Engine/Frame/FrApi.h"

// Create parameter: DLG_NET_CANCEL_SHOW_AT_ONCE shows the dialog at once, else 0.
inline constexpr uintptr_t DLG_NET_CANCEL_SHOW_AT_ONCE = 7;
// How long a wait stays unseen.
inline constexpr float DLG_NET_CANCEL_DELAY_SECONDS = 3.0f;

uintptr_t DlgNetCancelProc(const FrameMsgHdr* hdr, void* data, void* result);
