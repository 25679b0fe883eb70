#include "Platform/OpenAL/SndAlApi.h"

#include <dlfcn.h>

#include <mutex>

namespace {

constexpr char LIBRARY_NAME[] = "libopenal.so.1";

std::mutex s_libraryMutex;
void* s_library = nullptr;
uint32_t s_libraryUses = 0;
SndAlApi s_libraryApi;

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

