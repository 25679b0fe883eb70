// How much of each crafting material element the player carries, and in which stacks: one
// cache per process while a crafting page is open, built from the inventory and kept up to
// date from the item messages instead of being rebuilt. Each element's stacks are kept
// smallest first; stacks of equal quantity in the order they joined.
// Policies:
// - A material whose element the game does not have (41 and up, or none) is logged and left
//   out: the element comes from the server.
// - Removing finds the stack by its id alone, so an item the client already forgot leaves
//   no stale entry.
#pragma once

#include <cstdint>

// Creates the cache from the player's carried and equipped items (fatal when one exists).
void VnElementCacheBuild();
// Frees it (fatal without one).
void VnElementCacheDestroy();
bool VnElementCacheExists();
// The total quantity of the element carried.
uint32_t VnElementCacheCount(uint32_t element);
// The element's stacks, smallest first: *cursor 0 starts; the item at the cursor, the cursor
// moved to the next stack or to -1 after the last; item 0 at the end.
uint32_t VnElementCacheIterate(uint32_t element, int32_t* cursor);
// A material joins its element; false for other items.
bool VnElementCacheAdd(uint32_t item);
// The item's stack leaves; false when it has none.
bool VnElementCacheRemove(uint32_t item);
// A carried material whose quantity changed moves to its new place; false when nothing moved.
bool VnElementCacheUpdate(uint32_t item);
