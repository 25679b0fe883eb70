// The quest log's list half: one collapsible group per quest group, each a sorted,
// selectable list of entries; an entry stands for one quest of the character's quest log
// or for the current map's mission objectives. Groups go by sort code (the map's own
// quests and objectives, then primary quests, then the two kinds of named groups) and then
// by decoded name; entries put guide quests first, then go by decoded name. A group's open
// state is kept for the program's life under its coded name.
// Policies: interface thread only; a group appears with its first entry and goes with its
// last. A quest id too large for an entry code (server data) is logged and not listed.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Quest/QuestTask.h"

// Quest flags as the quest log reads them.
inline constexpr uint32_t QUEST_FLAG_NAME_MARKED = 0x02;
inline constexpr uint32_t QUEST_FLAG_GUIDE = 0x04;
inline constexpr uint32_t QUEST_FLAG_NO_ABANDON = 0x08;
inline constexpr uint32_t QUEST_FLAG_MAP_GROUP = 0x10;
inline constexpr uint32_t QUEST_FLAG_PRIMARY = 0x20;
inline constexpr uint32_t QUEST_FLAG_SORT_2 = 0x40;

inline constexpr uint32_t ITEM_CODE_CHALLENGE_FIRST = 0x80000000;
inline constexpr uint32_t ITEM_CODE_CHALLENGE_TERM = 0xFFFFFFFF;

inline constexpr int32_t QUEST_LIST_CHILD_GROUPS = 0;
enum : int32_t {
    QUEST_GROUP_CHILD_HEADER = 0,
    QUEST_GROUP_CHILD_ENTRIES = 1,
};
enum : int32_t {
    QUEST_ENTRY_CHILD_SELECTION = 0,
    QUEST_ENTRY_CHILD_NAME = 1,
};

// Messages of the quest list (data: const QuestTag*; 85: result QuestTag*).
enum : uint32_t {
    QUEST_LIST_MSG_ADD = 84,
    QUEST_LIST_MSG_GET_SELECTION = 85,
    QUEST_LIST_MSG_REMOVE = 86,
    QUEST_LIST_MSG_SELECT = 87,
};
// Messages of a group.
enum : uint32_t {
    QUEST_GROUP_MSG_DESELECT = 84,
    QUEST_GROUP_MSG_SELECT = 85,
    QUEST_GROUP_MSG_ADD = 86,            // data: const QuestTag*
    QUEST_GROUP_MSG_IS_EMPTY = 87,       // result: uintptr_t
    QUEST_GROUP_MSG_GET_NAME = 88,       // result: TArray<char16_t>, decoded
    QUEST_GROUP_MSG_GET_SELECTION = 89,  // result: QuestTag*
    QUEST_GROUP_MSG_GET_SORT_CODE = 90,  // result: uint32_t*
    QUEST_GROUP_MSG_REMOVE = 91,         // data: const QuestTag*
    QUEST_GROUP_MSG_SELECT_TAG = 92,     // data: const QuestTag*
};
// Messages of an entry.
enum : uint32_t {
    QUEST_ENTRY_MSG_DESELECT = 84,
    QUEST_ENTRY_MSG_SELECT = 85,
    QUEST_ENTRY_MSG_IS_GUIDE = 86,   // result: uint32_t*
    QUEST_ENTRY_MSG_GET_NAME = 87,   // result: TArray<char16_t>, decoded
    QUEST_ENTRY_MSG_GET_TAG = 88,    // result: QuestTag*
    QUEST_ENTRY_MSG_REFRESH = 89,
    QUEST_ENTRY_MSG_CODED_NAME = 90, // result: TArray<char16_t>
    QUEST_ENTRY_MSG_GUIDE = 91,      // result: uint32_t*
};
// Notifications of the quest list: 7 the selection was cleared, 8 an entry was selected
// (data: const QuestTag*).
enum : uint32_t {
    QUEST_LIST_NOTIFY_CLEARED = 7,
    QUEST_LIST_NOTIFY_SELECTED = 8,
};

// The item code of a tag's group, its sort code and its coded name.
struct QuestGroupKey {
    int32_t code;
    uint32_t sortCode;
    const char16_t* codedName;  // scratch text
};
QuestGroupKey QuestGroupKeyOf(const QuestTag& tag);
// The item code of a tag's entry in its group.
int32_t QuestEntryCode(const QuestTag& tag);
// Forgets every group's open state (tests).
void QuestGroupStaticReset();

uintptr_t QuestListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: QuestGroupKey* (its name is copied).
uintptr_t QuestEntryGroupProc(const FrameMsgHdr* hdr, void* data, void* result);
// The entries' base and their two kinds (create parameter: const QuestTag*).
uintptr_t QuestEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t QuestChallengeEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t QuestMissionEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
