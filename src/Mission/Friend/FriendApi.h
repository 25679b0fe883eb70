// The friend list client: the player's list of other accounts (friends and ignored
// players kept by the account server, and two kinds of entries the client keeps by
// itself), their online status and the player's own status. Changes go to the account
// server through the connection layer and come back as message events.
//
// Policies:
// - The table lives for the whole process (made on first use); FriendClear empties it.
// - Ids index the table; released ids are reused newest first; id 0 is never used.
// - Message events come from outside: a record too short for its fields, or a category
//   the table has no counter for, is refused with a log line before anything changes.
// - Requests only send; the table changes when the server answers, except for the
//   client-only entries, which change at once.
#pragma once

#include <cstdint>

inline constexpr uint32_t FRIEND_CATEGORIES = 5;
inline constexpr uint32_t FRIEND_CATEGORY_NONE = 0;
inline constexpr uint32_t FRIEND_CATEGORY_FRIEND = 1;
inline constexpr uint32_t FRIEND_CATEGORY_IGNORED = 2;
inline constexpr uint32_t FRIEND_CATEGORY_KNOWN = 3;  // client only
inline constexpr uint32_t FRIEND_CATEGORY_TRADE = 4;  // client only
inline constexpr uint32_t FRIEND_STATUSES = 4;        // 4: no status received
inline constexpr uint32_t FRIEND_NAME_CHARS = 20;

// Message events of the connection layer read here.
inline constexpr uint32_t FRIEND_EVENT_UPDATE = 38;
inline constexpr uint32_t FRIEND_EVENT_RENAME = 39;
inline constexpr uint32_t FRIEND_EVENT_VALUE = 40;
inline constexpr uint32_t FRIEND_EVENT_STATUS = 44;

struct FriendEntry {
    uint32_t category;
    uint32_t status;
    uint8_t userGuid[16];  // zero for client-only entries
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    uint32_t friendId;
    uint32_t extra;
};

// ---- UI message records (valid only during the broadcast) ---------------------------

// UI_MSG_FRIEND_ADDED.
struct UiMsgFriendAdded {
    const FriendEntry* entry;
};
// UI_MSG_FRIEND_REMOVED: the entry is already gone.
struct UiMsgFriendRemoved {
    uint32_t friendId;
};
// UI_MSG_FRIEND_NAME_RESULT.
struct UiMsgFriendNameResult {
    const char16_t* name;
    uint32_t code;
};
// UI_MSG_FRIEND_CHANGED: the entry holds the new values.
struct UiMsgFriendChanged {
    const FriendEntry* entry;
    uint32_t categoryBefore;
    uint32_t statusBefore;
};

// ---- Operations taken from the neighbours --------------------------------------------

struct FriendOps {
    void (*broadcast)(uint32_t msgId, void* data);
    // Friend requests of the connection layer (category 0 removes).
    void (*updateByName)(const char16_t* characterName, const char16_t* friendName, uint32_t category);
    void (*updateByGuid)(const uint8_t userGuid[16], const char16_t* friendName, uint32_t category);
    void (*rename)(const uint8_t userGuid[16], const char16_t* newName);
    void (*setStatus)(uint32_t status);
    // Registration of the message-event handler (engine event 36).
    void (*eventRegister)(bool on);
    // A coded chat line.
    void (*chatLine)(uint32_t commType, const char16_t* codedText);
};

// The operations in use; the default table is the program's own.
const FriendOps* FriendGetOps();
// Replaces the table (null restores the default).
void FriendSetOps(const FriendOps* ops);

// ---- Requests and client-only entries ---------------------------------------------------

// Both names non-empty. Categories 0-2 go to the server; 3 and 4 make a client-only entry
// (an entry of that friend name is returned unchanged); others go as category 3.
const FriendEntry* FriendAdd(const char16_t* characterName, const char16_t* friendName, uint32_t category);
void FriendRemove(uint32_t friendId);
void FriendSetCategory(uint32_t friendId, uint32_t category);
void FriendRename(uint32_t friendId, const char16_t* newName);
// The own status (below FRIEND_STATUSES), sent to the account server.
void FriendSetStatus(uint32_t status);
uint32_t FriendGetStatus();

// ---- Lookups ---------------------------------------------------------------------------

const FriendEntry* FriendGetById(uint32_t friendId);
const FriendEntry* FriendFindByFriendName(const char16_t* name);
const FriendEntry* FriendFindByCharacterName(const char16_t* name);
const FriendEntry* FriendFindByGuid(const uint8_t userGuid[16]);
// The next entry at or after the index, which moves past it; null at the end.
const FriendEntry* FriendIterate(uint32_t* index);
uint32_t FriendCategoryCount(uint32_t category);
// An entry of that character name is ignored (category 2).
bool FriendIsIgnored(const char16_t* characterName);
// The entry has a status of 1-3.
bool FriendIsOnline(const FriendEntry* entry);

// ---- Life cycle ----------------------------------------------------------------------

// Removes every entry; the own status becomes none (FRIEND_STATUSES).
void FriendClear();
// Clears the table and registers for message events.
void FriendInit();
// Sends status 0, unregisters and clears the table.
void FriendShutdown();
// A message event of the connection layer (the record after the event's header).
void FriendOnGcEvent(uint32_t msgId, const void* record, uint32_t bytes);
