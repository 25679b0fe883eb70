// The map's ambient soundscape: circles on the ground, each with an ambient sound and
// perhaps a music piece, plus map-wide defaults. Every frame, from the listener's
// position, the ambient sounds are mixed by how deep the listener stands in each circle
// (topped up by the default) and one music piece is chosen (the source holding the
// listener best, else the default). Two players (ambient, music) start wanted sounds
// once, keep at most four per channel with volumes summing to at most 1, and fade out
// the rest. Cinematics can switch either player off.
// Policies:
// - The chunk is downloaded data: a bound failure or a name index outside the map's
//   list refuses the chunk (null); sources with inconsistent radii are skipped.
// - The game sound calls go through one table (MapSoundSetOps) so tests can record them.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

struct CMapSound;
struct HandleRec;

inline constexpr uint32_t MAPSOUND_SIGNATURE = 0x6D736E64;  // "dnsm"
inline constexpr uint32_t MAPSOUND_VERSION = 2;
inline constexpr uint32_t MAPSOUND_MAX_PLAYING = 4;
inline constexpr uint32_t MAPSOUND_FADE_OUT_MS = 1000;
inline constexpr uint32_t MAPSOUND_DISABLE_FADE_MS = 500;

// The game sound services the map uses.
struct MapSoundOps {
    HandleRec* (*play)(const char16_t* name, uint32_t flags);
    void (*stop)(HandleRec* sound, uint32_t fadeMs);
    void (*setVolume)(HandleRec* sound, float volume);
    void (*close)(HandleRec* sound);
    void (*stopAll)(uint32_t fadeMs);
    void (*setListener)(const Coord3f& position, const Coord3f& forward);
    void (*update)();
};
// Installs a table (copied); null restores the game sound's own functions.
void MapSoundSetOps(const MapSoundOps* ops);
// The table in use.
const MapSoundOps* MapSoundGetOps();

// A set with no sources and no default names, both players enabled.
CMapSound* MapSoundCreate();
// The set of a chunk, or null when it is malformed; names is the map's list of
// zero-terminated names ending with an empty one (null: no names).
CMapSound* MapSoundImport(uint32_t bytes, const void* data, const char16_t* names);
// Releases the names and closes every sound handle (no fade: the map stops all sounds first).
void MapSoundDestroy(CMapSound* sound);
// The per-frame choice and mix for a listener at (x, y).
void MapSoundUpdate(CMapSound* sound, const Coord3f& listener);
// Enables or disables the music and the ambient player; a disabled player fades out
// its sounds over MAPSOUND_DISABLE_FADE_MS and ignores requests.
void MapSoundSetCinematic(CMapSound* sound, uint32_t musicEnabled, uint32_t ambientEnabled);
