// The time-out dialog: a game message box that asks the player to keep a change and counts
// down, answering for the player when the count ends. The opener creates it with the
// coded message text as create parameter, adds the dialog frame class, sets the buttons'
// texts and starts the count by arming frame timer N (the seconds to count) with 0
// seconds. Each second the body shows the message with the seconds left; at the end the
// owner gets DLG_TIMEOUT_NOTIFY_EXPIRED once and the dialog goes. The owner handles the
// message box's button answers itself.
#pragma once

#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

// The count's end answers as the "no" button does.
inline constexpr uint32_t DLG_TIMEOUT_NOTIFY_EXPIRED = DLG_MSG_NOTIFY_NO;
// The body: the message (nested) and the seconds left.
inline constexpr uint32_t DLG_TIMEOUT_TEXT_COUNT = 1416;

uintptr_t DlgTimeoutProc(const FrameMsgHdr* hdr, void* data, void* result);
