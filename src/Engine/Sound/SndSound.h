// Sounds: playing instances of sound files, steered by game modules through HSound
// handles. A sound owns at most one device buffer and an SndInfo; the voice queue
// decides which sounds hold device voices (the least important gives way first), 3D
// loops get their voices from the allocation at each 3D commit, and the per-frame
// update reaps ended sounds and steps envelopes.
// Policies: all on the interactive thread. While sound is off a request gives a handle
// without a sound. A sound that cannot start (out of range, queue full of more
// important sounds, category limit, no buffer) ends at once. Closing a handle lets a
// one-shot sound play to its end and stops a looping or script-driven one.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Sound/SndDevice.h"

#include <cstdint>

struct HandleRec;
// A sound request's handle ('asnd'); closed with HandleClose.
using HSound = HandleRec*;

inline constexpr float SND_MIN_VOLUME = 0.0f;
inline constexpr float SND_MAX_VOLUME = 1.0f;
// Sounds the voice queue holds before a new one must push out a less important one.
inline constexpr uint32_t SND_VOICE_QUEUE_MAX = 255;

// Plays a file unpositioned; flags may hold no bit of 0xF0001F80.
HSound SndPlay(const char16_t* name, uint32_t flags);
// Plays a file at a position with a range (0: the default); flags may hold no bit of
// 0xF0000380.
HSound SndPlay3d(const char16_t* name, uint32_t flags, const Coord3f& position, float range);
// Plays a file with a full description (scripts, music). No handle with
// SND_FLAG_NO_HANDLE.
HSound SndCreateSound(const char16_t* name, const SndInfo& info);
// Stops the sound, fading its buffer out over fadeMs when nonzero.
void SndStop(HSound handle, uint32_t fadeMs);
// Fades out and stops every sound and the music.
void SndStopAll(uint32_t fadeMs);
// Whether the handle still refers to a sound.
bool SndIsPlaying(HSound handle);
// The sound's own volume, SND_MIN_VOLUME..SND_MAX_VOLUME.
void SndSetSoundVolume(HSound handle, float volume);
// Moves a moving sound; false when the handle has no sound.
bool SndSetPosition(HSound handle, const Coord3f& position);
// Sets a value of the sound's script.
void SndSetScriptValue(HSound handle, uint32_t key, int32_t value);
// Separates handle and sound; the sound plays on.
void SndDetach(HSound handle);
// The level its filter measured (scripts: the first nonzero level of their sounds).
float SndGetLevel(HSound handle);

// The effective volume of a description in millibels: silent while the window is
// inactive without global focus, else type, envelope, own and category volume, capped.
class CSndCategory;
int32_t SndEffectiveVolume(const SndInfo& info, const CSndCategory* category);

// A copy of a description with its envelopes' keys (they start again from their first).
void SndInfoCopy(SndInfo* dst, const SndInfo& src);

// Envelopes: the value after elapsed more ms (fatal without keys), and appending a key
// (false when its time is below the last key's).
int32_t SndEnvelopeAdvance(SndEnvelope<int32_t>* envelope, uint32_t elapsed);
float SndEnvelopeAdvance(SndEnvelope<float>* envelope, uint32_t elapsed);
bool SndEnvelopeAdd(SndEnvelope<int32_t>* envelope, int32_t value, uint32_t time);
bool SndEnvelopeAdd(SndEnvelope<float>* envelope, float value, uint32_t time);

// The sound system's drivers, each once per update in this order.
void SndSoundReap();
void SndSoundRunScripts();
void SndSoundAllocate3d();
void SndSoundStepActive();
void SndSoundUpdateEnvironments();
// Every voiced sound recomputes its effective volume (window activity changed).
void SndSoundOnActive();
// Re-initialisation: scripts reset, voiced sounds and 3D loops destroyed.
void SndSoundReinitialize();
// Shutdown: every sound destroyed and the queues freed.
void SndSoundShutdown();
// Sounds in the voice queue, streaming sounds with their stream running, script
// sounds, and every sound alive.
uint32_t SndSoundCountQueued();
uint32_t SndSoundCountStreams();
uint32_t SndSoundCountScripts();
uint32_t SndSoundCountLive();
