// The completion celebration: when a quest or a mission is completed, a short animated model
// over the game (for a mission, chosen by the medal won or the completion flags gained), the
// completion notes and a blurb of the rewards; notes and rewards also go to the chat. Notes
// and rewards fade in, stay seven seconds and fade out; the window goes when all three are
// gone. A new completion replaces what shows at once.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct HandleRec;

inline constexpr int32_t GM_QUEST_COMPLETE_CHILD_NOTES = 0;
inline constexpr int32_t GM_QUEST_COMPLETE_CHILD_REWARDS = 1;

inline constexpr uint32_t GM_QUEST_COMPLETE_CHAT_CHANNEL = 10;
inline constexpr float GM_QUEST_COMPLETE_SHOW_SECONDS = 7;
inline constexpr uint32_t GM_QUEST_COMPLETE_SIMPLE_REWARD = 4;
inline constexpr uint32_t GM_QUEST_COMPLETE_MEDALS = 4;
inline constexpr uint32_t COMPLETION_FLAG_PRIMARY = 1, COMPLETION_FLAG_SECONDARY = 2;

// The model and sequence a completion plays; file 0 when it plays none.
struct GmQuestCompleteModel {
    uint32_t file, sequence;
};
// Medal celebration (0x10000155) and non-medal celebration (0x10000156): the model of a
// medal or of held and gained completion flags, in the party's alternate mode or not, on a
// map of the region. File 0 for what has no celebration (a medal of 4 or more, a region the
// tables lack, nothing gained).
GmQuestCompleteModel GmQuestCompleteMedalModel(uint32_t medal, bool altMode, uint32_t region);
GmQuestCompleteModel GmQuestCompleteFlagsModel(uint32_t held, uint32_t gained, bool altMode, uint32_t region);

// What the celebration asks of its models.
struct GmQuestCompleteOps {
    HandleRec* (*create)(uint32_t fileId);  // at the origin; one reference
    // Plays the sequence once; its length in seconds, false when the model has no such sequence.
    bool (*play)(HandleRec* model, uint32_t sequence, float* seconds);
    void (*close)(HandleRec* model);
};
// Null restores the program's own.
void GmQuestCompleteSetOps(const GmQuestCompleteOps* ops);

// Takes the five completion messages (the game view hands each over with its record).
uintptr_t GmQuestCompleteProc(const FrameMsgHdr* hdr, void* data, void* result);
