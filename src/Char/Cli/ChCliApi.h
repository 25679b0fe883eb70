// The character client's entry points: the life cycle of the calling thread's char
// context (Char/Cli/ChCliContext.h) and the services other modules call.
#pragma once

#include <cstdint>

// Empties the calling thread's char context as the player leaves the game: everything it
// owns is released (playing sounds stop with a 500 ms fade) and every member takes its
// initial value again; the character agent factory stays registered.
void CharCliContextReset();

// Uploads the character preference blob (at most 256 bytes) while the player controls a
// character; without one nothing is sent.
void CharCliPrefUpload(uint32_t bytes, const void* data);
// The preference module's name of it.
inline void CharCliSendPrefData(uint32_t bytes, const void* data) {
    CharCliPrefUpload(bytes, data);
}
// The alive notice (message 40).
void CharCliSend40();
