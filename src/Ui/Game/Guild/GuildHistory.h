// The status page of the guild window: the guild's message of the day, which officers and
// the leader edit in place and send directly (not as a queued transaction), and the guild's
// dated history, newest first.
// Policies:
// - The message and its author are the guild client's: while nobody edits, the page shows
//   what the server last said. A submitted message shows its new author only when the server
//   announces it, since the guild client may refuse the change without a word (lost rank).
// - An edit in progress is never overwritten by a message arriving meanwhile; losing the
//   officer rank ends it without sending.
// - History texts come from the server as coded texts: one that does not decode is replaced
//   by a fixed text (logged). The message, the author and names are literal text.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    GUILD_STATUS_CHILD_MOTD = 0,
    GUILD_STATUS_CHILD_HISTORY = 1,
};
enum : int32_t {
    GUILD_MOTD_CHILD_TITLE = 0,
    GUILD_MOTD_CHILD_AUTHOR = 1,
    GUILD_MOTD_CHILD_EDIT = 2,
    GUILD_MOTD_CHILD_BTN_EDIT = 3,
    GUILD_MOTD_CHILD_BTN_CANCEL = 4,
    GUILD_MOTD_CHILD_BTN_SUBMIT = 5,
};
enum : int32_t {
    GUILD_HISTORY_CHILD_TITLE = 0,
    GUILD_HISTORY_CHILD_EVENTS = 1,  // a scroll view whose page lists the lines, item code = event position
};

// The page (child 1 of the guild page's tabs).
uintptr_t GuildStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
// The message-of-the-day panel.
uintptr_t GuildMotdProc(const FrameMsgHdr* hdr, void* data, void* result);
// The history panel.
uintptr_t GuildHistoryProc(const FrameMsgHdr* hdr, void* data, void* result);
// A history line (base CtlTextProc); create parameter: its coded text.
uintptr_t GuildHistoryLineProc(const FrameMsgHdr* hdr, void* data, void* result);

// The coded line of a history event: its date and its text (text 3 when the text does not decode).
const char16_t* GuildHistoryLine(uint32_t packedDate, const char16_t* codedText);
