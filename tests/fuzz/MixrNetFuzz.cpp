// libFuzzer target for the sound engine's network file: the input's first line is
// parsed as a URL and as a status line, and the whole input is what a server answers,
// served through a socket table of the target's own. Opening follows whatever status
// lines, redirects and headers it holds; reads and a forward seek then take the body
// apart (chunk sizes, metadata lengths). Nothing may read or write out of bounds, and
// no read may deliver more than it was asked.
#include "External/Src/Mixr/src/SoundFileNet.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundMetadata.h"
#include "External/Src/Mixr/src/SoundNet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint8_t* s_data = nullptr;
size_t s_left = 0;

const SoundNetOs kServer = {
    [](const char*, uint32_t* address) {
        *address = 0x0100007F;
        return SOUND_OK;
    },
    [](HSoundSocket* socket) {
        *socket = 3;
        return SOUND_OK;
    },
    [](HSoundSocket, uint32_t, uint16_t, uint32_t) { return SOUND_OK; },
    [](HSoundSocket, uint16_t, int32_t) { return SOUND_OK; },
    [](HSoundSocket, HSoundSocket*) { return SOUND_ERR_NET_WOULD_BLOCK; },
    [](HSoundSocket, const void*, uint32_t bytes, uint32_t* sent) {
        *sent = bytes;
        return SOUND_OK;
    },
    [](HSoundSocket, void* buffer, uint32_t bytes, uint32_t* received, uint32_t) {
        // Odd-sized pieces, so that every read is taken apart somewhere.
        const size_t n = std::min<size_t>({bytes, s_left, 1 + s_left % 613});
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
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string line = text.substr(0, std::min(text.find('\n'), size_t{1024}));
    char host[255], path[255], info[4096];
    uint16_t port = 0;
    bool mms = false;
    if (SoundUrlParse(line.c_str(), host, sizeof host, info, sizeof info, &port, path, sizeof path, &mms) == SOUND_OK &&
        (strlen(host) >= sizeof host || strlen(path) >= sizeof path || strlen(info) >= sizeof info))
        std::abort();
    int32_t version = 0, code = 0;
    SoundHttpParseStatus(line.c_str(), static_cast<uint32_t>(line.size()), &version, &code);

    SoundNetSetOs(&kServer);
    s_data = data;
    s_left = size;
    auto* file = SOUND_NEW(SoundFileNet);
    file->m_blockSize = 0;
    if (SoundFileOpen(file, "http://127.0.0.1:8000/live.ogg", 0, false, nullptr) == SOUND_OK) {
        std::vector<uint8_t> buffer(5000);
        static const uint32_t pieces[] = {1, 7, 5000, 100, 4096};
        for (int i = 0; i < 10000; ++i) {
            uint32_t n = 0;
            const uint32_t want = pieces[i % 5];
            SoundResult result = file->ReallyRead(buffer.data(), want, &n);
            if (n > want)
                std::abort();
            if (i == 3)
                file->ReallySeek(file->m_bytesRead + 300);
            if (result != SOUND_OK)
                break;
        }
        void* tags = nullptr;
        file->GetTagList(&tags);
        SoundTag tag;
        for (int32_t i = 0; tags && SoundTagGet(static_cast<SoundTagNode*>(tags), nullptr, i, &tag) == SOUND_OK; ++i)
            if (tag.dataLength > 8192)
                std::abort();
        SoundFileClose(file);
    }
    SOUND_DELETE(file);
    SoundNetSetOs(nullptr);
    SoundNetShutdown();
    return 0;
}
