#include "Platform/OpenAL/SndAlApi.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr char LIBRARY_NAME[] = "libopenal.so.1";

std::mutex s_libraryMutex;
void* s_library = nullptr;
uint32_t s_libraryUses = 0;
SndAlApi s_libraryApi;

// Whether the ALSA driver knows a sound card: a line of /proc/asound/cards starting with
// its number (" 0 [PCH ]: ..."); without the file there is none.
bool HasAlsaCard() {
    FILE* cards = std::fopen("/proc/asound/cards", "r");
    if (!cards)
        return false;
    bool found = false;
    char line[256];
    while (!found && std::fgets(line, sizeof line, cards)) {
        const char* at = line;
        while (*at == ' ')
            ++at;
        found = std::isdigit(static_cast<unsigned char>(*at)) != 0;
    }
    std::fclose(cards);
    return found;
}

// OpenAL Soft, and the ALSA library it loads, write their own complaints to standard error
// (a dozen lines on a machine without a sound device); the program says itself when it runs
// without sound. OpenAL Soft's own settings keep them quiet: its log level, and without a
// sound card its back ends that go through ALSA left out (ALSA and sndio; the others stay,
// PulseAudio and PipeWire among them). Settings the user made stay as they are.
void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        if (!std::getenv("ALSOFT_DRIVERS") && !HasAlsaCard())
            setenv("ALSOFT_DRIVERS", "-alsa,-sndio,", 0);
    });
}

template <class F>
bool Bind(F* slot, const char* name) {
    *slot = reinterpret_cast<F>(dlsym(s_library, name));
    return *slot != nullptr;
}

bool BindAll(SndAlApi* a) {
    bool ok = true;
#define BIND(name) ok = Bind(&a->name, #name) && ok
    BIND(alcOpenDevice);
    BIND(alcCloseDevice);
    BIND(alcCreateContext);
    BIND(alcDestroyContext);
    BIND(alcMakeContextCurrent);
    BIND(alcProcessContext);
    BIND(alcIsExtensionPresent);
    BIND(alcGetString);
    BIND(alGetString);
    BIND(alGetError);
    BIND(alGetProcAddress);
    BIND(alDistanceModel);
    BIND(alListenerfv);
    BIND(alListener3f);
    BIND(alGenSources);
    BIND(alDeleteSources);
    BIND(alSourcei);
    BIND(alSourcef);
    BIND(alSource3f);
    BIND(alGetSourcei);
    BIND(alSourcePlay);
    BIND(alSourceStop);
    BIND(alSourceQueueBuffers);
    BIND(alSourceUnqueueBuffers);
    BIND(alGenBuffers);
    BIND(alDeleteBuffers);
    BIND(alBufferData);
    BIND(alGetBufferi);
#undef BIND
    return ok;
}

}  // namespace

const SndAlApi* OpenALApiLoad() {
    std::lock_guard<std::mutex> lock(s_libraryMutex);
    if (s_libraryUses == 0) {
        QuietLibraries();
        s_library = dlopen(LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
        if (!s_library)
            return nullptr;
        if (!BindAll(&s_libraryApi)) {
            dlclose(s_library);
            s_library = nullptr;
            return nullptr;
        }
    }
    s_libraryUses += 1;
    return &s_libraryApi;
}

void OpenALApiUnload() {
    std::lock_guard<std::mutex> lock(s_libraryMutex);
    if (s_libraryUses == 0 || --s_libraryUses > 0)
        return;
    dlclose(s_library);
    s_library = nullptr;
}

