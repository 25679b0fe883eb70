// Music: one piece at a time, streamed into a device buffer by the decode thread from
// a music file or from the music plug-in's generated stream. Requests queue behind the
// piece that plays; when it ends the newest request wins and those in between are
// dropped. A piece is stopped by a fade, never cut, unless it is destroyed outright.
// The music state, context and script parameters the game and the sound scripts set
// are forwarded to the plug-in in its parameter record.
// Policies: everything on the interactive thread; the decode task's completion
// callback runs there too, and a piece clears it before it frees itself. With the null
// device a request gives a handle that names no music. A missing or unreadable file
// ends its piece with a log line; an empty file or a sound script ends it silently.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

struct HandleRec;
// A music request's handle ('amus'); closing the last one fades the piece out.
using HMusic = HandleRec*;

// The longest fade of SndMusicFadeOutAll, ms.
inline constexpr uint32_t SND_MUSIC_FADE_MAX = 3500;

// Requests a piece; info may not carry SND_FLAG_NO_HANDLE.
HMusic SndMusicCreate(const char16_t* name, const SndInfo& info);
// Whether the handle still names a piece.
bool SndMusicIsActive(HMusic handle);
// The request's own volume, 0..1.
void SndMusicSetVolume(HMusic handle, float volume);
// A sound type's volume changed (also after the window's activity changed).
void SndMusicOnTypeVolume(uint32_t type);
// Per-frame work of the player.
void SndMusicUpdate();
// Drops every queued request and fades the current piece over its own fade time.
void SndMusicStopAll();
// As SndMusicStopAll, fading over min(ms, SND_MUSIC_FADE_MAX).
void SndMusicFadeOutAll(uint32_t ms);
// Destroys every piece at once.
void SndMusicDestroyAll();
// The music id value the game set with the state.
int32_t SndMusicGetId();
// Words 3..5 of the parameter record, from a sound script's music command.
void SndMusicSetScriptParams(int32_t a, int32_t b, int32_t c);
// A word of the parameter record (the sound values of the state and context keys).
void SndMusicSetParam(uint32_t word, int32_t value);
// The game's music state and id, and its music context.
void SndSetMusicState(int32_t state, int32_t id);
void SndSetMusicContext(int32_t value);
int32_t SndGetMusicState();
// Pieces alive, current included (diagnostics and tests).
uint32_t SndMusicCount();
