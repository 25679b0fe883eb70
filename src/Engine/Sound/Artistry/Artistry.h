// The music plug-in: an optional outside product that makes music on the fly. When it
// is installed its folder is named by the value "MusicPath" of the program key
// "Artistry"; the loader binds the library there and offers one stream at a time to
// the music player and the decode thread. Without it every call answers that there is
// no stream, and the music player plays its own files.
// Policies: load, unload, start and stop run on the interactive thread, format and
// data reads on the decode thread; a stop is serialised against a read, so a read
// never reaches a stopped stream. A stream whose format is not 16-bit PCM with one or
// two channels and a non-zero rate is not started. Failures are silent: the state
// tells them apart.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

// States.
inline constexpr uint32_t ARTISTRY_STATE_NONE = 0;     // no plug-in folder
inline constexpr uint32_t ARTISTRY_STATE_BROKEN = 1;   // folder found, library unusable
inline constexpr uint32_t ARTISTRY_STATE_LOADED = 2;   // loaded and idle
inline constexpr uint32_t ARTISTRY_STATE_STREAM = 3;   // a stream is running

// The music parameter record handed to the plug-in's start: six 32-bit words.
inline constexpr uint32_t ARTISTRY_PARAM_WORDS = 6;

// Finds, binds and initialises the plug-in; true when it is loaded.
bool ArtistryLoad();
// Destroys and frees the plug-in; the state falls to none unless the last load found
// the folder but failed.
void ArtistryUnload();
// The state, 0..3.
uint32_t ArtistryGetState();
// Starts a stream with the music parameters; its id, or 0 when none started.
uint32_t ArtistryStartStream(const uint32_t params[ARTISTRY_PARAM_WORDS]);
// Stops the stream when id is the current one.
void ArtistryStopStream(uint32_t id);
// Fills the stream's wave format; false for a stale id or no format.
bool ArtistryGetStreamFormat(uint32_t id, SndWaveFormat* format);
// Reads up to bytes of PCM into dst until the plug-in has no more now; the bytes read.
uint32_t ArtistryReadStream(uint32_t id, void* dst, uint32_t bytes);
// The stream's volume in millibels; 0 for a stale id.
int32_t ArtistryGetStreamVolume(uint32_t id);
