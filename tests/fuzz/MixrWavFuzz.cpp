// libFuzzer target for the sound engine's WAV codec: any bytes, as a memory file,
// open or are refused; an opened file reads to its end, seeks to positions taken from
// the input and reads again, all within the file. A converter for one made-up format
// tag lets compressed data reach the conversion path too.
#include "External/Src/Mixr/src/SoundCodecWav.h"
#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "Platform/Mixr/SoundAcm.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool Suggest(const uint8_t* source, uint8_t* pcm) {
    memcpy(pcm + 2, source + 2, 6);
    pcm[0] = 1;
    pcm[14] = 16;
    return true;
}
uint32_t Size(const uint8_t*, const uint8_t*, uint32_t bytes) { return bytes > 0x7FFFFFFF ? 0xFFFFFFFF : bytes * 2; }
bool Convert(const uint8_t*, const uint8_t*, const void* data, uint32_t bytes, void* out, uint32_t room,
             uint32_t* used) {
    const uint32_t n = std::min(bytes, room / 2);
    for (uint32_t i = 0; i < n; ++i) {
        const int16_t s = static_cast<int16_t>((static_cast<const uint8_t*>(data)[i] - 128) * 256);
        memcpy(static_cast<uint8_t*>(out) + 2 * i, &s, 2);
    }
    *used = n * 2;
    return true;
}
const SoundAcmConverter s_converter = {0x7777, Suggest, Size, Convert};
const bool s_registered = SoundAcmRegister(&s_converter) == SOUND_OK;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)s_registered;
    std::vector<uint8_t> bytes(data, data + size);
    SoundPluginFactory* factory = SoundPluginFactoryCreate();
    SoundCodec* codec = nullptr;
    if (!factory || SoundPluginCreateCodec(factory, SoundCodecWavDescription(), &codec) != SOUND_OK) {
        SoundPluginFactoryRelease(factory);
        return 0;
    }
    auto* file = SOUND_NEW(SoundFileMemory);
    file->m_data = bytes.data();
    file->m_fileSize = static_cast<uint32_t>(bytes.size());
    codec->m_file = file;
    codec->m_state.fileHandle = file;
    if (SoundFileOpen(file, nullptr, 0, false, nullptr) == SOUND_OK &&
        codec->m_description.open(&codec->m_state, 0, nullptr) == SOUND_OK) {
        std::vector<uint8_t> buffer(4096);
        for (int pass = 0; pass < 3; ++pass) {
            for (int reads = 0; reads < 64; ++reads) {
                uint32_t got = 0;
                SoundResult result = SoundCodecRead(codec, buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
                if (result != SOUND_OK || got == 0)
                    break;
            }
            uint32_t position = 0;
            if (bytes.size() >= 4 * static_cast<size_t>(pass + 1))
                memcpy(&position, bytes.data() + bytes.size() - 4 * (pass + 1), 4);
            SoundCodecSetPosition(codec, 0, position % 100000, SOUND_TIMEUNIT_PCM);
        }
        codec->m_description.canPoint(&codec->m_state);
    }
    SoundCodecRelease(codec);
    SoundPluginFactoryRelease(factory);
    return 0;
}
