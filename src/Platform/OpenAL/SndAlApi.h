// The OpenAL 1.1 library (libopenal.so.1) as a table of entry points, filled by dlsym
// when the library is loaded; the game's OpenAL sound device calls it, and its tests
// swap in a table of their own.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
// The effects extension (EFX): its entry points come through alGetProcAddress.
#include <AL/efx.h>

// The entry points the sound device calls.
struct SndAlApi {
    ALCdevice* (*alcOpenDevice)(const ALCchar* name);
    ALCboolean (*alcCloseDevice)(ALCdevice* device);
    ALCcontext* (*alcCreateContext)(ALCdevice* device, const ALCint* attributes);
    void (*alcDestroyContext)(ALCcontext* context);
    ALCboolean (*alcMakeContextCurrent)(ALCcontext* context);
    void (*alcProcessContext)(ALCcontext* context);
    ALCboolean (*alcIsExtensionPresent)(ALCdevice* device, const ALCchar* name);
    const ALCchar* (*alcGetString)(ALCdevice* device, ALCenum param);
    const ALchar* (*alGetString)(ALenum param);
    ALenum (*alGetError)();
    void* (*alGetProcAddress)(const ALchar* name);
    void (*alDistanceModel)(ALenum model);
    void (*alListenerfv)(ALenum param, const ALfloat* values);
    void (*alListener3f)(ALenum param, ALfloat x, ALfloat y, ALfloat z);
    void (*alGenSources)(ALsizei n, ALuint* sources);
    void (*alDeleteSources)(ALsizei n, const ALuint* sources);
    void (*alSourcei)(ALuint source, ALenum param, ALint value);
    void (*alSourcef)(ALuint source, ALenum param, ALfloat value);
    void (*alSource3f)(ALuint source, ALenum param, ALfloat x, ALfloat y, ALfloat z);
    void (*alGetSourcei)(ALuint source, ALenum param, ALint* value);
    void (*alSourcePlay)(ALuint source);
    void (*alSourceStop)(ALuint source);
    void (*alSourceQueueBuffers)(ALuint source, ALsizei n, const ALuint* buffers);
    void (*alSourceUnqueueBuffers)(ALuint source, ALsizei n, ALuint* buffers);
    void (*alGenBuffers)(ALsizei n, ALuint* buffers);
    void (*alDeleteBuffers)(ALsizei n, const ALuint* buffers);
    void (*alBufferData)(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency);
    void (*alGetBufferi)(ALuint buffer, ALenum param, ALint* value);
};

// The table of libopenal.so.1, loading the library (counted); null when it or one of
// its entry points is missing. Each success is matched by OpenALApiUnload.
const SndAlApi* OpenALApiLoad();
void OpenALApiUnload();
