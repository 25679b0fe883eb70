// Music: streamed pieces that follow the game's music state. Only what the sound system
// and the sounds call is here so far, with minimal bodies (no music plays) until the
// music player is built in.
#pragma once

#include <cstdint>

// Fades out and ends every piece.
void SndMusicStopAll();
// Destroys every piece at once.
void SndMusicDestroyAll();
// Per-frame work of the player.
void SndMusicUpdate();
// A sound type's volume changed (also after the window's activity changed).
void SndMusicOnTypeVolume(uint32_t type);
// Words of the music parameter record handed to the music plug-in.
void SndMusicSetParam(uint32_t word, int32_t value);
