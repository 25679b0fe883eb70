// The OpenAL device: sound through OpenAL 1.1 (libopenal.so.1, loaded when the device
// starts) on the system's default output. Each device buffer is a source made on first
// use, with one static OpenAL buffer shared by its duplicates, or a streaming ring in
// memory whose written parts are queued as pooled OpenAL buffers. Reverb goes through
// the EFX extension's EAXSetDirect where the library has it; elsewhere (OpenAL Soft)
// through an EFX EAX reverb effect in an auxiliary slot that 3D sources send to, their
// occlusion and obstruction as EFX low-pass filters on the direct path and the send.
// Policies:
// - The library's entry points live in one table filled by dlsym; tests swap it.
// - A failed OpenAL call is logged and raises the error flag, after which the sound
//   system turns sound off; it never stops the program.
// - The streaming pool and the statistics change under one lock (the decode thread's
//   unlocks and the interactive thread's releases both touch them).
#pragma once

#include "Engine/Sound/SndDevEax.h"
#include "Engine/Sound/SndDevice.h"

#include "Platform/OpenAL/SndAlApi.h"

using SndEaxSetDirectFn = ALenum (*)(ALCcontext* context, const SndGuid* set, ALuint property, ALuint source,
                                     ALvoid* value, ALuint size);


// The OpenAL device; it registers itself as preference SND_DEVICE_OPENAL.
CSndDevice* OpenALDevice();

// The table the device uses from its next Init; null returns to the library's.
void OpenALSetApi(const SndAlApi* api);

// The property sets and the property id EAXSetDirect is given.
inline constexpr SndGuid SND_EAX_LISTENER_SET = {
    0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}};
inline constexpr SndGuid SND_EAX_SOURCE_SET = {
    0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
inline constexpr ALuint SND_EAX_ALL_PARAMETERS = 1;
