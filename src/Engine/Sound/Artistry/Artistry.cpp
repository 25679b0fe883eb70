#include "Engine/Sound/Artistry/Artistry.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsLibrary.h"
#include "Base/Os/OsReg.h"

#include <mutex>

namespace {

// The plug-in's exports, all with the C calling convention.
using InitializeFn = int32_t (*)();
using DestroyFn = void (*)();
using SetLoggingFn = void (*)();
using StartFn = int32_t (*)(const uint32_t* params);
using StopFn = void (*)();
using GetFormatFn = int32_t (*)(SndWaveFormat* format);
using GetDataFn = uint32_t (*)(void* dst, uint32_t bytes);
using GetVolumeFn = int32_t (*)(uint32_t id);

struct Instance {
    HOsLibrary library;
    InitializeFn initialize;
    DestroyFn destroy;
    SetLoggingFn setLogging;
    StartFn start;
    StopFn stop;
    GetFormatFn getFormat;
    GetDataFn getData;
    GetVolumeFn getVolume;
    uint32_t streamId;
    uint32_t state;
};

// The longest folder the registry may name, in characters.
constexpr uint32_t MUSIC_PATH_CHARS = 512;
constexpr char16_t LIBRARY_NAME[] = u"ar_Kesterun.so";

bool UsableFormat(const SndWaveFormat& format) {
    return format.formatTag == SND_WAVE_FORMAT_PCM && format.bitsPerSample == 16 &&
           (format.channels == 1 || format.channels == 2) && format.samplesPerSec != 0;
}

}  // namespace

static Instance s_instance;
// Every call into the plug-in holds it: a stop or an unload on the interactive thread
// never runs into a read on the decode thread.
static std::mutex s_streamLock;

// The clean-up of a failed load and of an unload; the lock is held.
static void Release() {
    if (s_instance.destroy)
        s_instance.destroy();
    OsLibraryFree(s_instance.library);
    // A broken plug-in stays broken; anything else starts again from nothing.
    const uint32_t state = s_instance.state == ARTISTRY_STATE_BROKEN ? ARTISTRY_STATE_BROKEN : ARTISTRY_STATE_NONE;
    s_instance = Instance{};
    s_instance.state = state;
}

template <class Fn>
static bool Bind(const char* name, Fn* member) {
    *member = reinterpret_cast<Fn>(OsLibraryGetProc(s_instance.library, name));
    return *member != nullptr;
}

bool ArtistryLoad() {
    std::lock_guard<std::mutex> guard(s_streamLock);
    if (s_instance.library)
        Release();  // a load over a loaded plug-in would leak it undestroyed
    s_instance.state = ARTISTRY_STATE_NONE;
    char16_t path[MUSIC_PATH_CHARS + sizeof LIBRARY_NAME / sizeof LIBRARY_NAME[0] + 1];
    OsRegGetProgramString(u"Artistry", u"MusicPath", MUSIC_PATH_CHARS, path);
    if (!path[0]) {
        Release();
        return false;
    }
    s_instance.state = ARTISTRY_STATE_BROKEN;
    uint32_t length = 0;
    while (path[length])
        ++length;
    // The folder may be named with or without its closing separator.
    if (path[length - 1] != u'\\' && path[length - 1] != u'/')
        path[length++] = u'/';
    for (const char16_t* c = LIBRARY_NAME; *c; ++c)
        path[length++] = *c;
    path[length] = 0;
    s_instance.library = OsLibraryLoad(path);
    bool bound = s_instance.library && Bind("ArtistryInitialize", &s_instance.initialize) &&
                 Bind("ArtistryDestroy", &s_instance.destroy) &&
                 Bind("ArtistrySetLogging", &s_instance.setLogging) && Bind("ArtistryStart", &s_instance.start) &&
                 Bind("ArtistryStop", &s_instance.stop) && Bind("ArtistryGetFormat", &s_instance.getFormat) &&
                 Bind("ArtistryGetData", &s_instance.getData) && Bind("ArtistryGetVolume", &s_instance.getVolume);
    if (!bound || !s_instance.initialize()) {
        Release();
        return false;
    }
    s_instance.state = ARTISTRY_STATE_LOADED;
    return true;
}

void ArtistryUnload() {
    std::lock_guard<std::mutex> guard(s_streamLock);
    Release();
}

uint32_t ArtistryGetState() {
    return s_instance.state;
}

uint32_t ArtistryStartStream(const uint32_t params[ARTISTRY_PARAM_WORDS]) {
    std::lock_guard<std::mutex> guard(s_streamLock);
    if (!s_instance.start || !s_instance.start(params))
        return 0;
    // The decode thread can play only plain 16-bit PCM: any other stream is stopped
    // before anyone sees its id.
    SndWaveFormat format{};
    if (!s_instance.getFormat(&format) || !UsableFormat(format)) {
        s_instance.stop();
        s_instance.streamId = 0;
        s_instance.state = ARTISTRY_STATE_LOADED;
        return 0;
    }
    s_instance.state = ARTISTRY_STATE_STREAM;
    return ++s_instance.streamId;
}

void ArtistryStopStream(uint32_t id) {
    std::lock_guard<std::mutex> guard(s_streamLock);
    if (!id || id != s_instance.streamId)
        return;
    ASSERTMSG(s_instance.stop, "s_instance.stop");
    s_instance.stop();
    s_instance.streamId = 0;
    s_instance.state = ARTISTRY_STATE_LOADED;
}

bool ArtistryGetStreamFormat(uint32_t id, SndWaveFormat* format) {
    std::lock_guard<std::mutex> guard(s_streamLock);
    if (!id || id != s_instance.streamId)
        return false;
    ASSERTMSG(s_instance.getFormat, "s_instance.getFormat");
    return s_instance.getFormat(format) && UsableFormat(*format);
}

uint32_t ArtistryReadStream(uint32_t id, void* dst, uint32_t bytes) {
    std::lock_guard<std::mutex> guard(s_streamLock);
    if (!id || id != s_instance.streamId)
        return 0;
    ASSERTMSG(s_instance.getData, "s_instance.getData");
    auto* out = static_cast<uint8_t*>(dst);
    uint32_t total = 0;
    while (total < bytes) {
        uint32_t n = s_instance.getData(out + total, bytes - total);
        if (!n)
            break;
        // A plug-in never counts for more than the room it was given.
        total += n < bytes - total ? n : bytes - total;
    }
    return total;
}

int32_t ArtistryGetStreamVolume(uint32_t id) {
    std::lock_guard<std::mutex> guard(s_streamLock);
    if (!id || id != s_instance.streamId)
        return 0;
    ASSERTMSG(s_instance.getVolume, "s_instance.getVolume");
    return s_instance.getVolume(id);
}
