// The presence notices of friends and guild members, and the announcement window. The friend module and the guild
// module each report a person's logon or logoff; both reports of one person (by character
// name, ignoring ASCII case) and one kind of change are merged into one pending record,
// which is dispatched two seconds after its first report and then dropped. Dispatching
// shows nothing for either kind.
// Policies:
// - One list per process, from GmPersonCreate to GmPersonDestroy, in order of creation.
// - A repeated report keeps the record's remaining time and only replaces the name.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    NOTIFICATION_TYPE_OFFLINE = 0,
    NOTIFICATION_TYPE_ONLINE = 1,
    NOTIFICATION_TYPES = 2,
};
inline constexpr float GM_PERSON_DISPATCH_SECONDS = 2.0f;

// A pending record as tests see it.
struct GmPersonRecord {
    uint32_t type;
    float secondsUntilDispatch;
    std::u16string characterName, friendName, guildMemberName;
};

void GmPersonCreate();
void GmPersonDestroy();
// Drops every pending record without dispatching it; the list stays.
void GmPersonReset();
void GmPersonSetFriendName(const char16_t* friendName, const char16_t* characterName);
void GmPersonSetOnlineFriendName(const char16_t* friendName, const char16_t* characterName);
void GmPersonSetGuildMemberName(const char16_t* guildMemberName, const char16_t* characterName);
void GmPersonSetOnlineGuildMemberName(const char16_t* guildMemberName, const char16_t* characterName);
// The game view's reaction to UI_MSG_FRIEND_CHANGED (a UiMsgFriendChanged): a friend whose
// status went from offline to any other, or from a reported one to offline (nothing while
// there is no game-UI context).
void GmPersonOnFriendChanged(const void* uiMsgFriendChanged);
// The game view's reaction to UI_MSG_GUILD_MEMBER_CHANGED (a UiMsgGuildMemberChanged): a
// member other than the player's own character whose online flag came on or went off
// (nothing while there is no game-UI context).
void GmPersonOnGuildMemberChanged(const void* uiMsgGuildMemberChanged);
// Counts the records down by elapsed seconds; those due are dispatched and dropped.
void GmPersonUpdate(float elapsed);
// The pending records in order (count, and a copy of the n-th; false past them).
uint32_t GmPersonCount();
bool GmPersonGet(uint32_t index, GmPersonRecord* out);

// The announcement window's content (floating dialog 7): a scrolling mark-up text of the
// coded text given as the create parameter (fatal "msg.createParam" without one).
uintptr_t GmAnnouncementProc(const FrameMsgHdr* hdr, void* data, void* result);
