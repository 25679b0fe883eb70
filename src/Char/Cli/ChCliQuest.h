// The quest log, the current mission's goals, the quest tracker's task lines and the
// reward notices. Quests are kept sorted by id with their coded texts, marker and map; one
// of them is the active quest the compass and the world map follow. The server fills all
// of it; the quest requests go back to it.
// Policies: a server message naming a quest or goal that does not exist, or a quest
// creation claiming a description, is logged at severity 2 with the check's text and
// changes nothing; so is a request naming a quest the server has removed since the window
// drew it. The getters hold the program's own contract (an absent quest or goal is
// fatal). Quest completion bits stay below CONST_CAP_QUEST.
#pragma once

#include "Char/Cli/ChCliContext.h"

#include <cstdint>

inline constexpr uint32_t CHAR_CHALLENGE_FLAG_DESC_FILLED = 0x1;
inline constexpr uint32_t CHAR_CHALLENGE_FLAG_MARKER = 0x2;  // set by message 76
inline constexpr uint32_t CHAR_QUEST_NONE = 0xFFFFFFFF;     // enumerations' end
inline constexpr uint32_t CHAR_GOAL_DONE = 0x2;

struct CharQuestInfo {
    const char16_t* group;  // the heading the quest log files the quest under
    const char16_t* name;
    uint32_t flags;
};
struct CharQuestDesc {
    const char16_t* objectives;
    const char16_t* tasks;
    const char16_t* location;
    uint32_t mapId;  // CONST_MAPS for none
};
struct CharGoalInfo {
    const char16_t* text;
    uint32_t value;
};

// ---- Getters (missing texts read as empty strings) --------------------------------------

// The next quest id after *iterator in id order; CHAR_QUEST_NONE at the end.
uint32_t CharCliQuestEnum(uint32_t* iterator);
void CharCliQuestGetInfo(uint32_t questId, CharQuestInfo* info);
// False unless the description was filled.
bool CharCliQuestGetDescription(uint32_t questId, CharQuestDesc* desc);
// The active quest when it is in the log; otherwise id 0, no marker, map CONST_MAPS and
// false. Each output may be null.
bool CharCliQuestGetActive(uint32_t* questId, AgentPoint* marker, uint32_t* mapId);
const CBitArray* CharCliGetQuestCompletionBits();
// The next goal id after *iterator; CHAR_QUEST_NONE at the end.
uint32_t CharCliMissionGoalEnum(uint32_t* iterator);
void CharCliMissionGoalGet(uint32_t goalId, CharGoalInfo* out);
// The next task line; at the end the output is zeroed and the result false.
bool CharCliTaskLineEnum(uint32_t* iterator, CharGoalInfo* out);

// ---- Requests ---------------------------------------------------------------------------

// Each request answers whether it left.
bool CharCliQuestAbandon(uint32_t questId);
bool CharCliQuestRequestDetails(uint32_t questId);
// The player picked no quest: the active quest becomes all ones.
void CharCliQuestSelectNone();
bool CharCliQuestSetActive(uint32_t questId);

// ---- Server messages --------------------------------------------------------------------

void CharCliQuestAddOrUpdate(uint32_t questId, const AgentPoint& marker, uint32_t mapId, uint32_t flags,
                             const char16_t* group, const char16_t* name, const char16_t* location,
                             uint32_t descMapId);
void CharCliQuestRemoveBit(uint32_t questId);
void CharCliQuestSetCompletionBits(uint32_t bytes, const void* data);
void CharCliQuestSetDescription(uint32_t questId, const char16_t* objectives, const char16_t* tasks);
void CharCliQuestSetMarkerFlagged(uint32_t questId, const AgentPoint& marker, uint32_t mapId);
void CharCliQuestCreate(uint32_t questId, uint32_t flags, const char16_t* group, const char16_t* name,
                        const char16_t* location, uint32_t descMapId);
void CharCliQuestSetMarker(uint32_t questId, const AgentPoint& marker, uint32_t mapId);
void CharCliQuestRemove(uint32_t questId);
void CharCliQuestActivate(uint32_t questId, const AgentPoint& marker, uint32_t mapId);
void CharCliQuestSetDescriptionText(uint32_t questId, const char16_t* text);
void CharCliRewardNotice153(uint32_t a, uint32_t b, uint32_t c);
void CharCliRewardNotice154(uint32_t a, uint32_t b, uint32_t c);
void CharCliRewardNotice156(uint32_t flags1, uint32_t flags2, uint32_t a, uint32_t b, uint32_t c);
// Sets the bit in the sixth progress set, then posts its notice.
void CharCliRewardNotice157(uint32_t bit, uint32_t a, uint32_t b);
void CharCliTaskLineAdd(const char16_t* text, uint32_t value);
void CharCliTaskLinesClear();
void CharCliMissionGoalAdd(uint32_t goalId, uint32_t value, const char16_t* text);
void CharCliMissionGoalComplete(uint32_t goalId);
void CharCliMissionGoalSetText(uint32_t goalId, const char16_t* text);

// ---- UI message records -----------------------------------------------------------------

struct CharUiQuestNotice {
    uint32_t questId;
    AgentPoint marker;
    uint32_t mapId;
    uint32_t flags;
};
struct CharUiRewardEntry {
    uint32_t kind;  // 4
    uint32_t value[3];
};
struct CharUiRewardNotice {
    uint32_t zero;
    uint32_t count;  // 0 or 1
    const CharUiRewardEntry* entry;
    uint32_t flags[2];  // message 149 only: its second and first flags, 2 bits each
};
struct CharUiTaskLine {
    const char16_t* text;
    uint32_t value;
};
struct CharUiGoal {
    uint32_t goalId;
    uint32_t value;
    const char16_t* text;
};
