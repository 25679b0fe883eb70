// The chat log: the scrolling list of chat lines inside the chat window. It shows every
// chat line the chat module and the character client announce, at most CHAT_LOG_SIZE of
// them (the oldest item is reused for the newest line), hides the channels the player
// filtered, fades lines out 18.5 seconds after they arrive while the chat is not open,
// starts with the lines the chat module kept, makes the sender's name a whisper link and
// turns template bracket groups in players' text into links (GmChatLogText.h).
// Policies:
// - One log at a time (the chat window's); its items reach it directly.
// - Lines of channel 7 are never listed.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CHAT_LOG_SIZE = 512;
inline constexpr float CHAT_LOG_LINE_SECONDS = 18.5f;
inline constexpr float CHAT_LOG_FADE_SECONDS = 2.5f;

// Control messages of the log and of a line item.
enum : uint32_t {
    GMCHATLOG_MSG_SET_INTERACTIVE = 84,  // data: 1 interactive, 0 passive
    GMCHATLOG_ITEM_MSG_REFRESH = 84,
    GMCHATLOG_ITEM_MSG_IS_EXPIRED = 85,  // result: uintptr_t
    GMCHATLOG_ITEM_MSG_SET_EXPIRED = 86,
    GMCHATLOG_ITEM_MSG_SET_LINE = 87,    // data: const GmChatLogLine*
    GMCHATLOG_ITEM_MSG_HAS_TEXT = 88,    // result: uintptr_t
};
// The log's notification to the chat window: a sender's name was clicked (data: the name).
inline constexpr uint32_t GMCHATLOG_NOTIFY_NAME = 7;

struct GmChatLogLine {
    const char16_t* codedText;
    uint32_t channel;
    uint64_t time;  // file time
};

uintptr_t GmChatLogProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmChatLogItemProc(const FrameMsgHdr* hdr, void* data, void* result);
// The list holding the line items (0 without a log), for tests and the chat window.
FrameId GmChatLogGetList(FrameId log);
