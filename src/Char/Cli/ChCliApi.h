// The character client's services to the modules below it. For now only the upload of
// the character's preferences, which needs an active character on the game server.
#pragma once

#include <cstdint>

// Sends the character preference blob (at most 256 bytes) when a character is active;
// with none, nothing is sent.
void CharCliSendPrefData(uint32_t bytes, const void* data);
