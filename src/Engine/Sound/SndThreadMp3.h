// The decode thread's MP3 side: the whole-file decode and stream tasks of MP3 data.
// Private to the decode thread modules.
#pragma once

#include <cstdint>

// Starts the MP3 decoder once (its tables).
void SndMp3Start();
// Counts whole-file decode tasks in and out.
void SndThreadCountDecode(int32_t change);
