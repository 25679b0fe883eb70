// Character animation choice: the 63 abstract animations of the character table (rows) and
// the animation sets that answer them for a model. A set knows the model's sequence codes
// as runs, its action point ids and, for single-animation classes, its one-off sequences; it
// resolves each (weapon slot, row) pair once, through the row's ids, their fallbacks and the
// slot's preference list of variant letters, and caches the answer in 16 bits.
// Policies: interactive thread only (reference counts are atomic). Sets are shared by every
// view of one model file and kept idle in a cache for at least 60 s after their last user;
// purges run at most every 15 s, on the next get or release.
#pragma once

#include <cstdint>

struct HandleRec;
using HModel = HandleRec*;
class CAnimSet;

// Rows of the character animation table; row CHAR_ANIMATIONS means none.
inline constexpr uint32_t CHAR_ANIMATIONS = 63;
// Weapon variant slots, each with a letter and a preference list of eight slots.
inline constexpr uint32_t ANIM_SLOTS = 12;

// A row of the table: ids (SEQ_NONE for none; 0xFFFFFFFE..0xFFFFFFFC supplied by the
// character view at run time), priority, flags and the sequence play flags.
struct CharAnimRow {
    uint32_t sequenceId;
    uint32_t fallbackId;
    uint32_t priority;
    uint32_t singleVariant;
    uint32_t stateBits;
    uint32_t stickyBits;
    uint32_t keepAttack;
    uint32_t playFlags;
};
CharAnimRow CharAnimGetRow(uint32_t row);
// The variant letter of a slot and its preference list (the slot itself first).
char AnimSlotLetter(uint32_t slot);
const uint8_t* AnimSlotPreferences(uint32_t slot);

// The set of the model's file (one more reference); singleAnimationClass fills the one-off list.
CAnimSet* AnimSetGet(HModel model, uint32_t singleAnimationClass);
void AnimSetRelease(CAnimSet* set);
// 1 with the code and sequence index answering the row in the slot; 0 with SEQ_NONE and 0.
int AnimSetGetSequence(CAnimSet* set, uint32_t slot, uint32_t row, uint32_t* code, uint32_t* sequenceIndex);
// The first sequence index of base with the slot's letter, its second and third preferred
// letters, or u; 0 (and 0) when none.
int AnimSetFindSlotSequence(CAnimSet* set, uint32_t slot, uint32_t base, uint32_t* firstIndex);
int AnimSetHasPoint(CAnimSet* set, uint32_t pointId);
// A random one-off code, SEQ_NONE when there is none.
uint32_t AnimSetRandomOneOff(CAnimSet* set);
// The state bits a change from the current row (CHAR_ANIMATIONS: none) to the new one sets,
// and the bits kept.
void AnimRowBits(uint32_t currentRow, uint32_t newRow, uint32_t* bits, uint32_t* keep);
// Sets in the cache (in use or idle).
uint32_t AnimSetCacheCount();
// Releases the idle sets, each of which must be held by the cache alone.
void AnimSetCacheShutdown();
