// The engine's entry points as the table the game's Mixr device calls. The engine sits
// above the game sound, so it hands the device this table at start-up.
#pragma once

struct SndMixrApi;

// The table of the real entry points.
const SndMixrApi* SoundApiTable();
