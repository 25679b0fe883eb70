// Which of the PvP equipment unlocks the account owns: an upgrade the player has not
// unlocked is still listed by the PvP equipment window, but last and unselectable.
#pragma once

#include <cstdint>

// Whether the account lacks the unlock (fatal for an index past the unlock table).
bool PvpUnlockIsLocked(uint32_t unlockIndex);
