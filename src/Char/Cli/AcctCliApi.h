// The account client's public surface: the getters the interface reads (on the thread
// whose account context they use), the end-of-game reset, and the account channel: the
// game server's account messages (ids 15 to 29 of the game channel) decoded from the
// catalogue's definitions. The account client sends nothing. Field limits (text length,
// group and word counts) are the decoder's: a message breaking one ends the connection
// before any handler runs.
#pragma once

#include <cstdint>

// The feature's count; 0 without an entry.
uint32_t AccountCliFeatureGetCount(uint32_t feature);
// Count minus used when used is below count, else 0; 0 without an entry.
uint32_t AccountCliFeatureGetAvailable(uint32_t feature);
// The current promotion; ACCOUNT_PROMOTIONS when there is none.
uint32_t AccountCliPromotionGetCurrent();
// End of a game: empties the features, the promotions and the staged unlocks.
void AccountCliReset();

// Registers the account channel's handlers on the game channel (before the game
// connection is made).
void AcctCliMsgRegister();
