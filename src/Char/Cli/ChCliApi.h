// The character client's entry points: the life cycle of the calling thread's char
// context (Char/Cli/ChCliContext.h) and the services other modules call.
#pragma once

#include <cstdint>

// Empties the calling thread's char context as the player leaves the game: everything it
// owns is released (playing sounds stop with a 500 ms fade) and every member takes its
// initial value again; the character agent factory stays registered.
void CharCliContextReset();

// The next skill after *index (up to the last skill id) whose template mark is 1 and whose
// two numbers (words 1 and 2 of its record) are key and key2: true with *index and *found
// on it; false past the last, with both on it.
bool CharCliSkillFindNext(uint32_t key, uint32_t key2, uint32_t* index, uint32_t* found);
// The next store-listed skill of a chapter and profession after *cursor (start 0), by the
// same walk: the listing mark and the two numbers are the chapter and the profession.
bool SkillNextInChapter(uint32_t chapter, uint32_t profession, uint32_t* cursor, uint32_t* skillId);
// Whether the controlled character was seen moving less than 2500 ms of agent time ago.
bool CharCliOwnRecentlyMoved();
// Bit 0: the controlled character's turning is suspended (0 without one).
uint32_t CharCliOwnTurningSuspended();
// Gives the controlled character a desired facing (a unit direction); 0 when done,
// non-zero with nothing done while it is dead or without one.
uint32_t CharCliOwnSetFacing(const float dir[2]);
// Lets the controlled character turn toward its desired facing, or stops that (nothing
// without one).
void CharCliOwnEnableTurning(bool enable);

// Uploads the character preference blob (at most 256 bytes) while the player controls a
// character; without one nothing is sent.
void CharCliPrefUpload(uint32_t bytes, const void* data);
// The preference module's name of it.
inline void CharCliSendPrefData(uint32_t bytes, const void* data) {
    CharCliPrefUpload(bytes, data);
}
