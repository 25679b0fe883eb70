/*
 * Holds the client's copy of the quest log, mission goals and task lines in the shared
 * ChCliContext, and turns server messages and window requests into changes of it. Quests and goals
 * sit in arrays sorted by id, so a lookup is a sorted search and an insertion must go in at the
 * lower bound. A server handler typically finds or inserts a record, changes it, then broadcasts a
 * UI message, so a window that calls the getters in answer sees the new state. The records own
 * heap copies of their texts, which are freed by hand before a record goes. Record pointers last
 * only until the next insertion or removal in their array.
 */
#include "Char/Cli/ChCliQuest.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

namespace {

// Cast to uint32_t for a lookup this is 0xFFFFFFFF, the same value as CHAR_QUEST_NONE. It differs
// from the 0 that CharCliQuestRemove leaves when the active quest goes away.
constexpr int32_t QUEST_SELECTED_NONE = -1;
constexpr uint32_t REWARD_ENTRY_KIND = 4;

ChCliContext* Ctx() {
    return ChCliContextGet();
}

// The array is ordered by this key, so the questId of a stored record must not change; a quest
// that needs another id has to be removed and inserted again.
uint32_t QuestKey(const CharQuestRecord& q) {
    return q.questId;
}
uint32_t GoalKey(const CharMissionGoal& g) {
    return g.goalId;
}

CharQuestRecord* FindQuest(uint32_t questId) {
    return ChCliFindSorted(Ctx()->challengeSortArray, questId, QuestKey);
}

// The quest, found or inserted with no texts, no marker and no map.
CharQuestRecord* FindOrInsert(uint32_t questId, bool* inserted) {
    TArray<CharQuestRecord>& quests = Ctx()->challengeSortArray;
    // With ids 10 and 30 in the log, 20 gives index 1, where 30 stands, so it is new and goes in
    // at 1. An id above 30 gives index 2, the count, and the bounds test keeps the array from
    // being read there.
    uint32_t index = ChCliLowerBound(quests, questId, QuestKey);
    *inserted = index >= quests.Count() || quests[index].questId != questId;
    if (!*inserted)
        return &quests[index];
    return ChCliInsertAt(quests, index, CharQuestRecord{questId, 0, 0, AGENT_INVALID_POSITION, CONST_MAPS, {}});
}

// The quest a server message, or a request from a window, names; logged when it does not
// exist (the server may have removed it between the window drawing it and the click).
CharQuestRecord* QuestForMessage(const char* op, uint32_t questId) {
    CharQuestRecord* quest = FindQuest(questId);
    if (!quest)
        LogMsgAnsi(2, "%s (quest %u): ptr", op, questId);
    return quest;
}

// Quests that the getters and requests name must be in the log.
CharQuestRecord* QuestForCaller(uint32_t questId) {
    CharQuestRecord* quest = FindQuest(questId);
    ASSERTMSG(quest, "ptr");
    return quest;
}

// The field owns its copy, and a null text is stored as an empty string. The old string is freed
// before the new one is copied, so text must not point into the field's present value.
void SetText(char16_t*& field, const char16_t* text) {
    MemFree(field);
    field = StrDup(text ? text : u"");
}

// Must run before the record leaves the array, because the removal is handed no texts to free.
void FreeTexts(CharQuestRecord* quest) {
    for (char16_t*& text : quest->text) {
        MemFree(text);
        text = nullptr;
    }
}

const char16_t* Shown(const char16_t* text) {
    return text ? text : u"";
}

bool HasMarker(const AgentPoint& marker) {
    return AgentPointIsValid(marker);
}

// Callers pass null or the address of a local or parameter, so a receiver has to copy whatever it
// wants to keep after the broadcast.
void Post(uint32_t msgId, const void* data) {
    FrameBroadcast(msgId, const_cast<void*>(data), nullptr);
}

// The flags are passed apart from the record because CharCliQuestAddOrUpdate announces the flags
// of its message, which can differ from those the record keeps.
void PostNotice(uint32_t msgId, const CharQuestRecord& quest, uint32_t flags) {
    CharUiQuestNotice notice{quest.questId, quest.marker, quest.mapId, flags};
    Post(msgId, &notice);
}

// Only the position and plane are taken over; the fourth field of the stored marker is set to 0
// whatever the message held.
void SetMarker(CharQuestRecord* quest, const AgentPoint& marker, uint32_t mapId) {
    quest->marker = {marker.x, marker.y, marker.plane, 0};
    quest->mapId = mapId;
}

// A reward notice with its entry {4, first, second, third}, none when empty.
void PostReward(uint32_t msgId, bool empty, uint32_t first, uint32_t second, uint32_t third, uint32_t flagA = 0,
                uint32_t flagB = 0) {
    // Entry and notice both live on this stack frame, and the notice points at the entry, so
    // neither may be kept by a receiver.
    CharUiRewardEntry entry{REWARD_ENTRY_KIND, {first, second, third}};
    CharUiRewardNotice notice{0, empty ? 0u : 1u, empty ? nullptr : &entry, {flagA, flagB}};
    Post(msgId, &notice);
}

bool QuestBitInRange(const char* op, uint32_t questId) {
    if (!ConstCapAllows(CONST_CAP_QUEST, questId)) {
        LogMsgAnsi(2, "%s (quest %u): Quest id out of range", op, questId);
        return false;
    }
    return true;
}

}  // namespace

// ---- Getters ----------------------------------------------------------------------------

uint32_t CharCliQuestEnum(uint32_t* iterator) {
    // The iterator is an index that starts at 0, not a quest id. With quests 10, 20 and 30,
    // removing 10 after it was returned moves 20 to index 0, and the next call returns 30; so the
    // log should not change during an enumeration.
    const TArray<CharQuestRecord>& quests = Ctx()->challengeSortArray;
    return *iterator < quests.Count() ? quests[(*iterator)++].questId : CHAR_QUEST_NONE;
}

void CharCliQuestGetInfo(uint32_t questId, CharQuestInfo* info) {
    const CharQuestRecord* quest = QuestForCaller(questId);
    *info = {Shown(quest->text[CHAR_QUEST_TEXT_GROUP]), Shown(quest->text[CHAR_QUEST_TEXT_NAME]), quest->flags};
}

bool CharCliQuestGetDescription(uint32_t questId, CharQuestDesc* desc) {
    const CharQuestRecord* quest = QuestForCaller(questId);
    // The flag decides, not the texts: objectives or tasks may still be there from before
    // CharCliQuestCreate reset the flags.
    if (!(quest->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED))
        return false;
    *desc = {Shown(quest->text[CHAR_QUEST_TEXT_OBJECTIVES]), Shown(quest->text[CHAR_QUEST_TEXT_TASKS]),
             Shown(quest->text[CHAR_QUEST_TEXT_LOCATION]), quest->descMapId};
    return true;
}

bool CharCliQuestGetActive(uint32_t* questId, AgentPoint* marker, uint32_t* mapId) {
    // questActive may hold 0 or all ones, or an id that is not in the log; the lookup turns each
    // of these into the "no active quest" outputs.
    const CharQuestRecord* quest = FindQuest(static_cast<uint32_t>(Ctx()->questActive));
    if (questId)
        *questId = quest ? quest->questId : 0;
    if (marker)
        *marker = quest ? quest->marker : AGENT_INVALID_POSITION;
    if (mapId)
        *mapId = quest ? quest->mapId : CONST_MAPS;
    return quest != nullptr;
}

// Hands out the live array, so later server messages show through the pointer.
const CBitArray* CharCliGetQuestCompletionBits() {
    return &Ctx()->questCompletionBits;
}

uint32_t CharCliMissionGoalEnum(uint32_t* iterator) {
    const TArray<CharMissionGoal>& goals = Ctx()->missionGoals;
    return *iterator < goals.Count() ? goals[(*iterator)++].goalId : CHAR_QUEST_NONE;
}

void CharCliMissionGoalGet(uint32_t goalId, CharGoalInfo* out) {
    const CharMissionGoal* goal = ChCliFindSorted(Ctx()->missionGoals, goalId, GoalKey);
    ASSERTMSG(goal, "ptr");
    *out = {Shown(goal->text), goal->value};
}

// Task lines have no id and come in the order they were appended; the iterator is an index, as in
// CharCliQuestEnum.
bool CharCliTaskLineEnum(uint32_t* iterator, CharGoalInfo* out) {
    const TArray<CharTaskLine>& lines = Ctx()->questTaskLines;
    if (*iterator >= lines.Count()) {
        *out = {};
        return false;
    }
    const CharTaskLine& line = lines[(*iterator)++];
    *out = {Shown(line.text), line.value};
    return true;
}

// ---- Requests ---------------------------------------------------------------------------

bool CharCliQuestAbandon(uint32_t questId) {
    // The record stays in the log after the request; it goes when CharCliQuestRemove runs. An
    // unknown quest answers false and nothing is sent.
    return QuestForMessage("CharCliQuestAbandon", questId) && CharMsgQuestAbandon(questId);
}

bool CharCliQuestRequestDetails(uint32_t questId) {
    return QuestForMessage("CharCliQuestRequestDetails", questId) && CharMsgQuestRequestDetails(questId);
}

void CharCliQuestSelectNone() {
    // Set before the broadcast, so a window that calls CharCliQuestGetActive in answer already
    // gets false.
    Ctx()->questActive = QUEST_SELECTED_NONE;
    Post(UI_MSG_QUEST_SELECT_NONE, nullptr);
    CharMsgQuestSelectNone();
}

bool CharCliQuestSetActive(uint32_t questId) {
    const CharQuestRecord* quest = QuestForMessage("CharCliQuestSetActive", questId);
    if (!quest)
        return false;
    // The choice takes effect locally at once and is not undone when the send below returns false.
    Ctx()->questActive = static_cast<int32_t>(questId);
    bool marked = HasMarker(quest->marker);
    if (marked)
        PostNotice(UI_MSG_QUEST_MARKER, *quest, quest->flags);
    // The second argument is 1 when the log holds no valid marker for the quest, and 0 when it has
    // one, which was then already announced to the windows.
    return CharMsgQuestSetActive(questId, marked ? 0 : 1);
}

// ---- Server messages --------------------------------------------------------------------

void CharCliQuestAddOrUpdate(uint32_t questId, const AgentPoint& marker, uint32_t mapId, uint32_t flags,
                             const char16_t* group, const char16_t* name, const char16_t* location, uint32_t descMapId) {
    bool inserted;
    CharQuestRecord* quest = FindOrInsert(questId, &inserted);
    // An update leaves the stored flags alone, so a description or marker flag gained earlier
    // survives it; the notice below still carries the flags of the message.
    if (inserted)
        quest->flags = flags;
    SetText(quest->text[CHAR_QUEST_TEXT_GROUP], group);
    SetText(quest->text[CHAR_QUEST_TEXT_NAME], name);
    SetText(quest->text[CHAR_QUEST_TEXT_LOCATION], location);
    SetMarker(quest, marker, mapId);
    quest->descMapId = descMapId;
    Ctx()->questActive = static_cast<int32_t>(questId);
    PostNotice(UI_MSG_QUEST_UPDATED, *quest, flags);
}

void CharCliQuestRemoveBit(uint32_t questId) {
    if (!QuestBitInRange("CharCliQuestRemoveBit", questId))
        return;
    // The bit is set before the removal is broadcast, so a window that reads the completion bits
    // on UI_MSG_QUEST_REMOVED finds it there. The range check has to come first, as the id is used
    // as a bit index.
    BitArraySet(&Ctx()->questCompletionBits, questId);
    CharCliQuestRemove(questId);
}

void CharCliQuestSetCompletionBits(uint32_t bytes, const void* data) {
    CBitArray& bits = Ctx()->questCompletionBits;
    bits.Grow(0, 0);
    BitArraySetBytes(&bits, data, bytes);
}

void CharCliQuestSetDescription(uint32_t questId, const char16_t* objectives, const char16_t* tasks) {
    CharQuestRecord* quest = QuestForMessage("CharCliQuestSetDescription", questId);
    if (!quest)
        return;
    quest->flags |= CHAR_CHALLENGE_FLAG_DESC_FILLED;
    SetText(quest->text[CHAR_QUEST_TEXT_OBJECTIVES], objectives);
    SetText(quest->text[CHAR_QUEST_TEXT_TASKS], tasks);
    PostNotice(UI_MSG_QUEST_DESCRIPTION, *quest, quest->flags);
}

void CharCliQuestSetMarkerFlagged(uint32_t questId, const AgentPoint& marker, uint32_t mapId) {
    CharQuestRecord* quest = QuestForMessage("CharCliQuestSetMarkerFlagged", questId);
    if (!quest)
        return;
    quest->flags |= CHAR_CHALLENGE_FLAG_MARKER;
    SetMarker(quest, marker, mapId);
    PostNotice(UI_MSG_QUEST_MARKER_FLAGGED, *quest, quest->flags);
}

void CharCliQuestCreate(uint32_t questId, uint32_t flags, const char16_t* group, const char16_t* name,
                        const char16_t* location, uint32_t descMapId) {
    // Only message 75 brings descriptions; a record claiming them would have none.
    if (flags & CHAR_CHALLENGE_FLAG_DESC_FILLED) {
        LogMsgAnsi(2, "CharCliQuestCreate (quest %u, flags 0x%x): !(flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)", questId,
                   flags);
        return;
    }
    bool inserted;
    CharQuestRecord* quest = FindOrInsert(questId, &inserted);
    // Unlike CharCliQuestAddOrUpdate, this replaces the flags of an existing quest too. The
    // description flag is thereby cleared, and CharCliQuestGetDescription answers false until
    // CharCliQuestSetDescription runs again.
    quest->flags = flags;
    SetText(quest->text[CHAR_QUEST_TEXT_GROUP], group);
    SetText(quest->text[CHAR_QUEST_TEXT_NAME], name);
    SetText(quest->text[CHAR_QUEST_TEXT_LOCATION], location);
    quest->descMapId = descMapId;
    quest->marker = AGENT_INVALID_POSITION;
    quest->mapId = CONST_MAPS;
    PostNotice(UI_MSG_QUEST_UPDATED, *quest, flags);
}

void CharCliQuestSetMarker(uint32_t questId, const AgentPoint& marker, uint32_t mapId) {
    CharQuestRecord* quest = QuestForMessage("CharCliQuestSetMarker", questId);
    if (!quest)
        return;
    SetMarker(quest, marker, mapId);
    // The marker of another quest is only stored; CharCliQuestSetActive announces it if the player
    // picks that quest later.
    if (Ctx()->questActive == static_cast<int32_t>(questId))
        PostNotice(UI_MSG_QUEST_MARKER, *quest, quest->flags);
}

void CharCliQuestRemove(uint32_t questId) {
    ChCliContext* context = Ctx();
    TArray<CharQuestRecord>& quests = context->challengeSortArray;
    uint32_t index = ChCliLowerBound(quests, questId, QuestKey);
    if (index < quests.Count() && quests[index].questId == questId) {
        FreeTexts(&quests[index]);
        ChCliRemoveAt(quests, index);
        // Without this the active id would name a quest no longer in the log, and would silently
        // become active again if the same id were added later.
        if (context->questActive == static_cast<int32_t>(questId))
            context->questActive = 0;
    }
    // Sent even when the quest was not in the log. The id is a parameter of this call and not part
    // of the erased record, so its address is still good.
    Post(UI_MSG_QUEST_REMOVED, &questId);
}

void CharCliQuestActivate(uint32_t questId, const AgentPoint& marker, uint32_t mapId) {
    CharQuestRecord* quest = QuestForMessage("CharCliQuestActivate", questId);
    if (!quest)
        return;
    SetMarker(quest, marker, mapId);
    Ctx()->questActive = static_cast<int32_t>(questId);
    PostNotice(UI_MSG_QUEST_ACTIVATED, *quest, quest->flags);
}

void CharCliQuestSetDescriptionText(uint32_t questId, const char16_t* text) {
    CharQuestRecord* quest = QuestForMessage("CharCliQuestSetDescriptionText", questId);
    // Only the tasks text is replaced, so a quest whose description was never filled is left
    // alone: it would otherwise have tasks without objectives.
    if (!quest || !(quest->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED))
        return;
    SetText(quest->text[CHAR_QUEST_TEXT_TASKS], text);
    PostNotice(UI_MSG_QUEST_DESCRIPTION, *quest, quest->flags);
}

void CharCliRewardNotice153(uint32_t a, uint32_t b, uint32_t c) {
    // The last two values change places: a=1, b=2, c=3 gives the entry {4, {1, 3, 2}}. The entry
    // is left out only when all three are 0.
    PostReward(UI_MSG_REWARD_NOTICE_153, !a && !b && !c, a, c, b);
}

void CharCliRewardNotice154(uint32_t a, uint32_t b, uint32_t c) {
    PostReward(UI_MSG_REWARD_NOTICE_154, !a && !b && !c, a, c, b);
}

void CharCliRewardNotice156(uint32_t flags1, uint32_t flags2, uint32_t a, uint32_t b, uint32_t c) {
    // Here b does not count towards emptiness: with a and c both 0 there is no entry, whatever b
    // is. The flags are cut to two bits and swapped, so flags1=5 and flags2=2 arrive as {2, 1}.
    PostReward(UI_MSG_REWARD_NOTICE_156, !a && !c, a, c, b, flags2 & 3, flags1 & 3);
}

void CharCliRewardNotice157(uint32_t bit, uint32_t a, uint32_t b) {
    BitArraySet(&Ctx()->extraProgressSet, bit);
    PostReward(UI_MSG_REWARD_NOTICE_157, false, a, 0, b);
}

void CharCliTaskLineAdd(const char16_t* text, uint32_t value) {
    // The notice uses the stored copy, so a null text reaches the windows as an empty string.
    CharTaskLine* line = Ctx()->questTaskLines.Append({value, StrDup(text ? text : u"")});
    CharUiTaskLine ui{line->text, value};
    Post(UI_MSG_TASK_LINE_ADDED, &ui);
}

void CharCliTaskLinesClear() {
    TArray<CharTaskLine>& lines = Ctx()->questTaskLines;
    for (CharTaskLine& line : lines)
        MemFree(line.text);
    lines.Release();
    Post(UI_MSG_TASK_LINES_CLEARED, nullptr);
}

void CharCliMissionGoalAdd(uint32_t goalId, uint32_t value, const char16_t* text) {
    TArray<CharMissionGoal>& goals = Ctx()->missionGoals;
    uint32_t index = ChCliLowerBound(goals, goalId, GoalKey);
    // A goal already listed keeps its text and value and no notice goes out. Leaving before StrDup
    // also means there is no unused copy to free.
    if (index < goals.Count() && goals[index].goalId == goalId)
        return;
    const CharMissionGoal* goal = ChCliInsertAt(goals, index, CharMissionGoal{goalId, StrDup(text ? text : u""), value});
    CharUiGoal ui{goalId, value, goal->text};
    Post(UI_MSG_MISSION_GOAL_ADDED, &ui);
}

void CharCliMissionGoalComplete(uint32_t goalId) {
    if (CharMissionGoal* goal = ChCliFindSorted(Ctx()->missionGoals, goalId, GoalKey)) {
        // Only the done bit is added and the rest of the value stays: 1 becomes 3, and completing
        // a goal twice changes nothing more.
        goal->value |= CHAR_GOAL_DONE;
        Post(UI_MSG_MISSION_GOAL_COMPLETE, &goalId);
    }
}

void CharCliMissionGoalSetText(uint32_t goalId, const char16_t* text) {
    if (CharMissionGoal* goal = ChCliFindSorted(Ctx()->missionGoals, goalId, GoalKey)) {
        SetText(goal->text, text);
        Post(UI_MSG_MISSION_GOAL_TEXT, &goalId);
    }
}
