// The outputs that speak to the platform's sound services. They live in the engine's
// platform folder; the factory reaches them only through these getters. Each output
// object is built by its own constructor, since it carries more than the base.
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"

#include <cstdint>

// "Mixr OpenAL Output" (output type 8): OpenAL loaded at run time.
const SoundOutputDescription* SoundOutputOpenALDescription();
// Bytes of the OpenAL output object, and its constructor in a zeroed block of that size.
uint32_t SoundOutputOpenALObjectBytes();
SoundOutput* SoundOutputOpenALConstruct(void* block);
// The library every OpenAL output loads; null (the start value) is "libopenal.so.1". The
// name is read when the process-wide module is first loaded.
void SoundOpenALSetLibraryName(const char* name);
// "Mixr DirectSound Output" (output type 6): DirectSound buffers, polled by the mixer thread.
const SoundOutputDescription* SoundOutputDirectSoundDescription();
uint32_t SoundOutputDirectSoundObjectBytes();
SoundOutput* SoundOutputDirectSoundConstruct(void* block);
// "Mixr WinMM Output" (output type 7): wave out and in, polled by the mixer thread.
const SoundOutputDescription* SoundOutputWinMmDescription();
uint32_t SoundOutputWinMmObjectBytes();
SoundOutput* SoundOutputWinMmConstruct(void* block);
// "Mixr WASAPI Output" (output type 9): audio endpoints, mixed on the output's timer.
const SoundOutputDescription* SoundOutputWasapiDescription();
uint32_t SoundOutputWasapiObjectBytes();
SoundOutput* SoundOutputWasapiConstruct(void* block);
// "Mixr ASIO Output" (output type 10): an ASIO driver's buffer switch drives the mix.
const SoundOutputDescription* SoundOutputAsioDescription();
uint32_t SoundOutputAsioObjectBytes();
SoundOutput* SoundOutputAsioConstruct(void* block);
