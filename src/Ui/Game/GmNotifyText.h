// The notification text: one paragraph on the game screen, an item of the view's
// "NotifyText" queue. It stays invisible until its text is decoded and the queue lets it
// show, then fades in, stays long enough to be read (at least 4 seconds) and fades away.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr int32_t GM_NOTIFY_TEXT_CHILD_TEXT = 0;
// The least seconds a text stays.
inline constexpr float GM_NOTIFY_TEXT_MIN_SECONDS = 4;

// Create parameter: a UiMsgMissionNoticeText whose coded text is present and not empty.
uintptr_t GmNotifyTextProc(const FrameMsgHdr* hdr, void* data, void* result);
