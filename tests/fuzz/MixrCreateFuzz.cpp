// libFuzzer target for sound creation: any bytes, as a memory block, are offered to
// every registered codec in turn; what one accepts becomes a sample (whose data is
// read back, or which plays the block in place) or a stream (whose ring is refilled,
// looped and sought), plays for a few mixed blocks with the stream pass between them,
// and is released.
// The first byte picks the mode; the rest is the file.
// Every input gets a system of its own, released at the end: nothing an input leaves
// behind (a channel, a stream link, a graph change) can surface under a later input,
// so a crash reproduces from its own input alone. Each input runs twice: created at
// once, then non-blocking, with the loader's pass run inline.
#include "External/Src/Mixr/src/SoundAsync.h"
#include "External/Src/Mixr/src/SoundCreate.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundStream.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

SoundSystem* CreateSystem() {
    SoundSystem* system = nullptr;
    if (SoundSystemCreate(&system) != SOUND_OK)
        return nullptr;
    // A low rate, a short block and few voices keep what every init builds small (the
    // reverb's delay lines, the mixer's buffers, the voices).
    system->m_outputRate = 8000;
    if (SoundSystemSetOutput(system, SOUND_OUTPUT_NOSOUND_NRT) != SOUND_OK ||
        SoundSystemSetSoftwareChannels(system, 4) != SOUND_OK || SoundSystemSetDspBufferSize(system, 256, 2) != SOUND_OK ||
        SoundSystemInit(system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr) != SOUND_OK) {
        SoundSystemRelease(system);
        return nullptr;
    }
    return system;
}

void Play(SoundSystem* system, SoundClip* sound) {
    if (sound->IsStream()) {
        auto* stream = static_cast<SoundStream*>(sound);
        for (int pass = 0; pass < 4; ++pass)
            stream->Flush();
        stream->SetPosition(0, SOUND_TIMEUNIT_PCM);
        stream->Flush();
    } else {
        uint32_t length = 0;
        sound->GetLength(&length, SOUND_TIMEUNIT_PCMBYTES);
        void *ptr1 = nullptr, *ptr2 = nullptr;
        uint32_t len1 = 0, len2 = 0;
        if (length && sound->Lock(0, std::min<uint32_t>(length, 4096), &ptr1, &ptr2, &len1, &len2) == SOUND_OK) {
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < len1; ++i)
                sum = sum + static_cast<uint8_t*>(ptr1)[i];
            sound->Unlock(ptr1, ptr2, len1, len2);
        }
    }
    uint32_t handle = 0;
    if (SoundSystemPlaySound(system, -1, sound, false, &handle) == SOUND_OK) {
        std::vector<int16_t> block(256 * 2);
        for (int pass = 0; pass < 4; ++pass) {
            SoundOutputMix(system->m_output, block.data(), 256);
            SoundSystemStreamPass(system);
        }
    }
    int32_t markers = 0;
    sound->GetNumMarkers(&markers);
}

// A loader without a thread, listed first, so that the input's request runs here.
SoundAsyncLoader* InlineLoader() {
    auto* loader = SOUND_NEW(SoundAsyncLoader);
    if (!loader)
        std::abort();
    SoundAsyncLoaderConstruct(loader);
    if (SoundCritCreate(&loader->lock, false) != SOUND_OK)
        std::abort();
    loader->running = true;
    SoundGlobals* g = SoundGetGlobals();
    CSoundCritLock hold(g->loaderCrit);
    loader->node.AddAfter(&g->loaderList);
    return loader;
}

void RunOnce(const std::vector<uint8_t>& bytes, uint8_t pick, bool nonBlocking) {
    SoundSystem* system = CreateSystem();
    if (!system)
        std::abort();
    uint32_t mode = SOUND_MODE_OPEN_MEMORY | SOUND_MODE_SOFTWARE;
    if (pick & 1)
        mode |= SOUND_MODE_CREATE_STREAM;
    if (pick & 2)
        mode |= SOUND_MODE_3D;
    if (pick & 4)
        mode |= SOUND_MODE_LOOP_NORMAL;
    if (pick & 0x20)
        mode = (mode & ~SOUND_MODE_OPEN_MEMORY) | SOUND_MODE_OPEN_MEMORY_POINT;
    SoundAsyncLoader* loader = nullptr;
    if (nonBlocking) {
        mode |= SOUND_MODE_NONBLOCKING;
        loader = InlineLoader();
    }
    SoundExInfo info = {};
    info.size = sizeof(SoundExInfo);
    info.length = static_cast<uint32_t>(bytes.size());
    info.decodeBufferSize = 1024u << (pick >> 6);
    SoundClip* sound = nullptr;
    if (SoundSystemCreateSound(system, bytes.data(), mode, &info, &sound) == SOUND_OK) {
        if (loader)
            SoundAsyncLoaderPass(loader);
        if (sound->m_loadState == SOUND_OPENSTATE_READY) {
            if (sound->IsStream())
                static_cast<SoundStream*>(sound)->SetLoopCount((pick >> 3) & 3);
            Play(system, sound);
        }
        sound->Release(true);
    }
    SoundSystemRelease(system);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    RunOnce(bytes, data[0], false);
    RunOnce(bytes, data[0], true);
    return 0;
}
