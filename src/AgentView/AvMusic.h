// Combat music: once a second the module weighs the foes near the camera against the party's
// levels, and switches the game's music to battle while the party is alerted and the fight
// is recent, back again once it calms down; a sound script can end the battle music too. It
// also keeps a short memory of music cues (at most four per category, each for 12 s).
// Policies: interactive thread only; the sound callback runs when a sound script invokes it.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Rtl/RtlMath.h"

inline constexpr uint32_t AV_MUSIC_CATEGORIES = 7;
inline constexpr uint32_t AV_MUSIC_CUES_PER_CATEGORY = 4;
inline constexpr uint32_t AV_MUSIC_TRACKS = 23;
// The sound callback's key, and the sound values the music scripts read.
inline constexpr uint32_t AV_MUSIC_CALLBACK_KEY = 0x4F262824;
inline constexpr uint32_t AV_MUSIC_VALUE_BOSS = 0xCCBDD8BD;
inline constexpr uint32_t AV_MUSIC_VALUE_INTENSE = 0x44F40CE5;
inline constexpr uint32_t AV_MUSIC_VALUE_BATTLE = 0x8F249BB0;

void AvMusicInit();
void AvMusicShutdown();
// Once per frame.
void AvMusicUpdate(float elapsed);
// The player's side fought just now.
void AvMusicNoteFight();
// Tracks above 22 are ignored.
void AvMusicPlayTrack(uint32_t track);
// A cue of the event (only in music states 1 and 3, within 1800 of the camera eye).
void AvMusicCue(uint32_t key, const Coord3f& position, uint32_t eventHash);
void AvMusicCancelCue(uint32_t key);
// The keys of a category's live cues, oldest first (diagnostics).
void AvMusicGetCues(uint32_t category, std::vector<uint32_t>* keys);
