// The system's cryptographic randomness.
#pragma once

#include <cstdint>

// Fills buffer with bytes random bytes from the system. Without them the key
// agreement would be guessable, so a failure is fatal.
void OsRandom(void* buffer, uint32_t bytes);
