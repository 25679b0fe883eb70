// The quest log's details half and the task lines it is built from: the page of one quest
// (its task lines, location line and description, asked of the server once when missing)
// and the page of the current map's mission objectives; and the splitting of a quest's
// decoded task text into task lines, which the task tracker shares. A task text marks each
// task with "{s}" (open) or "{sc}" (done), case ignored; a piece runs to the next "{".
// Policies: interface thread only; a page made for the wrong kind of tag is fatal.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrApi.h"

// What the quest log shows: one quest, the map's objectives, or nothing.
enum : uint32_t {
    QUEST_TYPE_CHALLENGE = 0,
    QUEST_TYPE_MISSION = 1,
    QUEST_TYPE_NONE = 2,
};
struct QuestTag {
    uint32_t questType;
    uint32_t challengeCode;  // the quest id for QUEST_TYPE_CHALLENGE, else all ones
    bool operator==(const QuestTag&) const = default;
};
inline constexpr QuestTag QUEST_TAG_NONE{QUEST_TYPE_NONE, 0xFFFFFFFF};
inline constexpr QuestTag QUEST_TAG_MISSION{QUEST_TYPE_MISSION, 0xFFFFFFFF};

inline constexpr uint32_t QUEST_TASK_DONE_COLOR = 0xFFA0A0A0;
inline constexpr uint32_t QUEST_TASK_OPEN_COLOR = 0xFFF0F0F0;
inline constexpr uint32_t QUEST_TASK_DONE_STYLE = 128;  // struck through
// A task frame with this style has no bullet (objectives without their bullet flag).
inline constexpr uint32_t QUEST_TASK_STYLE_NO_BULLET = 0x1000;
// The mission objective flags: shown with a bullet, completed.
inline constexpr uint32_t QUEST_OBJECTIVE_BULLET = 0x1;
inline constexpr uint32_t QUEST_OBJECTIVE_DONE = 0x2;

enum : int32_t {
    QUEST_TASK_CHILD_BULLET = 0,
    QUEST_TASK_CHILD_TEXT = 1,
};
enum : int32_t {
    QUEST_PAGE_CHILD_TASKS = 0,
    QUEST_PAGE_CHILD_DESCRIPTION = 1,
    QUEST_PAGE_CHILD_LOCATION = 2,
};
inline constexpr int32_t QUEST_MISSION_PAGE_CHILD_VIEW = 0;

// Messages of a task line and of the pages.
enum : uint32_t {
    QUEST_TASK_MSG_SET_DONE = 84,  // data: the flag itself
    QUEST_TASK_MSG_SET_TEXT = 85,  // data: the coded text
    QUEST_PAGE_MSG_GET_TAG = 84,   // result: QuestTag*
};

// Create parameter of a task line.
struct QuestTaskParam {
    const char16_t* codedText;
    uint32_t done;
};

// The next piece of a decoded task text: *cursor starts at text and moves past the piece;
// the piece (terminated) goes into *piece and whether it was marked done into *done.
// False when no piece is left.
bool QuestTaskTokenize(const char16_t* text, const char16_t** cursor, TArray<char16_t>* piece, uint32_t* done);

// Create parameter: QuestTaskParam*.
uintptr_t QuestTaskProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: const QuestTag* of type QUEST_TYPE_CHALLENGE.
uintptr_t QuestChallengePageProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t QuestMissionPageProc(const FrameMsgHdr* hdr, void* data, void* result);

// Whether the quest is in the character's quest log.
bool QuestIsInLog(uint32_t questId);
// The coded name of a mission map (its name text), or null for none or a map outside the
// table (logged: map ids come from the server).
const char16_t* QuestMapName(uint32_t mapId);
// The mission map record's word of a map, 0 when the map is none or outside the table.
uint32_t QuestMapWord(uint32_t mapId, uint32_t word);
