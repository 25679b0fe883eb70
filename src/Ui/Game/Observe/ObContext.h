// The observer browser's state that outlives its windows: the random pick's bag of fresh
// game keys, the keys already picked with a cycle index into them, the last pick and the
// keys of closed categories. It lives with the game-UI context, which creates, resets and
// destroys it (GmContext.h), so a new session starts with an empty bag.
// The pick draws from the current property context's generator (RandNext), so a seeded
// test sees the same picks.
#pragma once

#include <cstdint>
#include <vector>

// Makes the context (fatal "!s_context" when one exists).
void ObContextCreate();
// Ends it (nothing when none exists).
void ObContextDestroy();
// Forgets every key (fatal "s_context" when none exists).
void ObContextReset();

// The keys of the games in closed categories; never picked.
void ObPickSetExcluded(std::vector<uint32_t> keys);
// The keys of the games in open categories: keys gone leave the bag and the picked list,
// new keys join the bag, and the bag is shuffled.
void ObPickUpdatePool(std::vector<uint32_t> keys);
// A game to observe, never an excluded one nor the last pick while another qualifies;
// false when none qualifies.
bool ObPickNext(uint32_t* gameKey);
// Shuffles keys in place: from the last position down to the first, swaps with the position
// of the next random number modulo the whole count.
void ObPickShuffle(std::vector<uint32_t>* keys);
