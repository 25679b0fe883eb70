// The quest log, floating dialog "Quest" of the game view: the character's quests grouped
// and sorted on the left, the selected entry's details on the right (a quest's tasks,
// location and description, or the current map's mission objectives). Selecting a quest
// makes it the active quest on the server (the mission entry clears the active quest); the
// abandon button asks for a confirmation first and works only in an outpost.
// Policies: interface thread only; the confirmation closes when its quest goes away.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Quest/QuestTask.h"

enum : int32_t {
    QUEST_LOG_CHILD_ABANDON = 0,
    QUEST_LOG_CHILD_CONFIRM = 1,
    QUEST_LOG_CHILD_LIST = 3,
    QUEST_LOG_CHILD_LIST_TITLE = 4,
    QUEST_LOG_CHILD_DETAILS_TITLE = 5,
    QUEST_LOG_CHILD_DETAILS = 6,
};
// Messages of the confirmation box: the quest it asks about (94 result, 95 data: QuestTag*).
enum : uint32_t {
    QUEST_ABANDON_MSG_GET_TAG = 94,
    QUEST_ABANDON_MSG_SET_TAG = 95,
};
inline constexpr uint32_t QUEST_TEXT_NO_ABANDON = 73947;
inline constexpr uint32_t QUEST_TEXT_ABANDON_IN_OUTPOST = 1119;

uintptr_t QuestProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t QuestAbandonDlgProc(const FrameMsgHdr* hdr, void* data, void* result);
