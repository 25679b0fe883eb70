// libFuzzer target for the sound engine profiler's request reader: the input is what a
// viewer sends, served in odd-sized pieces through a socket table of the target's own
// (a piece may be "would block"). Reading must end, keep the subscriptions inside their
// 32 entries and either keep or drop the viewer without reading out of bounds.
#include "External/Src/Mixr/src/SoundNet.h"
#include "External/Src/Mixr/src/SoundProfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const uint8_t* s_data = nullptr;
size_t s_left = 0;
uint32_t s_calls = 0;

const SoundNetOs kViewer = {
    [](const char*, uint32_t*) { return SOUND_ERR_NET_URL; },
    [](HSoundSocket* socket) {
        *socket = 3;
        return SOUND_OK;
    },
    [](HSoundSocket, uint32_t, uint16_t, uint32_t) { return SOUND_ERR_NET_CONNECT; },
    [](HSoundSocket, uint16_t, int32_t) { return SOUND_OK; },
    [](HSoundSocket, HSoundSocket*) { return SOUND_ERR_NET_WOULD_BLOCK; },
    [](HSoundSocket, const void*, uint32_t bytes, uint32_t* sent) {
        *sent = bytes;
        return SOUND_OK;
    },
    [](HSoundSocket, void* buffer, uint32_t bytes, uint32_t* received, uint32_t) {
        *received = 0;
        // Every seventh call finds nothing waiting; the end is a closed connection.
        if (++s_calls % 7 == 0 && s_left)
            return SOUND_ERR_NET_WOULD_BLOCK;
        const size_t n = std::min<size_t>({bytes, s_left, 1 + s_left % 29});
        memcpy(buffer, s_data, n);
        s_data += n;
        s_left -= n;
        *received = static_cast<uint32_t>(n);
        return SOUND_OK;
    },
    [](HSoundSocket) {},
    [](HSoundSocket) {},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SoundNetSetOs(&kViewer);
    s_data = data;
    s_left = size;
    s_calls = 0;
    SoundProfilerViewer viewer;
    viewer.socket = 3;
    SoundProfileReadRequests(&viewer);
    int32_t taken = 0;
    for (const SoundProfileSubscription& entry : viewer.subscriptions)
        taken += entry.type != 255;
    if (taken > SOUND_PROFILE_SUBSCRIPTIONS)
        std::abort();
    SoundNetSetOs(nullptr);
    return 0;
}
