// The friends window: the player's friend table in five groups (online and offline friends,
// ignored players and the two lists the client keeps by itself), the own online status, a
// box to add a name to the friend list and one to the ignore list, and a character action
// button on each entry (whisper, befriend, remove, ignore, rename). The table and all its
// server traffic belong to the friend client; the window mirrors its UI messages. While the
// friend service is not ready the window shows the re-authentication panel instead.
// Policies:
// - One window at a time; which groups are expanded is kept for the whole process.
// - Names typed by the player are canonicalised before they are looked up or sent.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

// A whisper to a character name (data: the name): the game view hands it to the chat
// window. The registry names it after what the view does with it; this name moves there
// at its next change.
enum : uint32_t {
    UI_MSG_PLAYER_NAME_ACTION = UI_MSG_CHAT_WINDOW_RECORD,
};

inline constexpr uint32_t GM_FRIENDS_GROUPS = 5;
inline constexpr uint32_t GM_FRIENDS_MAX_FRIENDS = 100;
inline constexpr uint32_t GM_FRIENDS_MAX_IGNORED = 20;
inline constexpr uint32_t GM_FRIENDS_EXPANDED_ALL = 0x1f;

// Children of the window, of the list, of the list's page (items), of a group, of an
// entry, of the status panel and of the rename dialog.
enum : int32_t {
    GM_FRIENDS_CHILD_LIST = 0,
    GM_FRIENDS_CHILD_REAUTH = 1,
};
enum : int32_t {
    GM_FRIENDS_LIST_CHILD_VIEW = 0,
    GM_FRIENDS_ITEM_STATUS = 1,
    GM_FRIENDS_ITEM_GROUP_FIRST = 2,  // groups 0..4 are items 2..6
};
enum : int32_t {
    GM_FRIENDS_GROUP_CHILD_ADD_FRIEND = 1,
    GM_FRIENDS_GROUP_CHILD_ADD_IGNORED = 2,
    GM_FRIENDS_GROUP_CHILD_ENTRIES = 3,
    GM_FRIENDS_GROUP_CHILD_HEADER = 4,
    GM_FRIENDS_GROUP_CHILD_RENAME = 5,
};
enum : int32_t {
    GM_FRIENDS_ENTRY_CHILD_ACTION = 0,
    GM_FRIENDS_ENTRY_CHILD_NAME = 1,
    GM_FRIENDS_ENTRY_CHILD_STATUS = 2,
};
enum : int32_t {
    GM_FRIENDS_STATUS_CHILD_NAME = 0,
    GM_FRIENDS_STATUS_CHILD_LABEL = 1,
    GM_FRIENDS_STATUS_CHILD_LIST = 2,
};
enum : int32_t {
    GM_FRIENDS_RENAME_CHILD_OK = 0,
    GM_FRIENDS_RENAME_CHILD_CANCEL = 1,
    GM_FRIENDS_RENAME_CHILD_CURRENT_LABEL = 2,
    GM_FRIENDS_RENAME_CHILD_CURRENT = 3,
    GM_FRIENDS_RENAME_CHILD_NAME_LABEL = 4,
    GM_FRIENDS_RENAME_CHILD_NAME = 5,
    GM_FRIENDS_RENAME_CHILD_NOTE = 6,
};

// Control messages of a group.
enum : uint32_t {
    GM_FRIENDS_GROUP_MSG_ADD = 84,     // data: const FriendEntry*
    GM_FRIENDS_GROUP_MSG_ENABLE = 85,  // data: the flag itself
    GM_FRIENDS_GROUP_MSG_REMOVE = 86,  // data: the friend id itself
    GM_FRIENDS_GROUP_MSG_RESET = 87,   // data: the clear flag itself
};
// Notifications: a group's name to add (data: the name); an entry's action (GmFriendsAction).
inline constexpr uint32_t GM_FRIENDS_NOTIFY_ADD_NAME = 7;
inline constexpr uint32_t GM_FRIENDS_NOTIFY_ACTION = 7;
struct GmFriendsAction {
    uint32_t friendId;
    uint32_t action;
};

// The group of a friend category and status (GM_FRIENDS_GROUPS: not shown).
uint32_t GmFriendsGroupOf(uint32_t category, uint32_t status);
// The status drop list's row of a status, and the status of a row.
uint32_t GmFriendsStatusRow(uint32_t status);
uint32_t GmFriendsRowStatus(uint32_t row);
// The process-wide mask of expanded groups (bit g: group g).
uint32_t GmFriendsGetExpanded();
void GmFriendsSetExpanded(uint32_t mask);

// The window (floating dialog 13 of the game view).
uintptr_t GmFriendsProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmFriendsListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the group index itself.
uintptr_t GmFriendsGroupProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the friend record (const FriendEntry*).
uintptr_t GmFriendsEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmFriendsStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the friend record (const FriendEntry*).
uintptr_t GmFriendsRenameProc(const FrameMsgHdr* hdr, void* data, void* result);
