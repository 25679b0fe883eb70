// libFuzzer target for the sound engine's tag reader: any bytes, as a memory file,
// are scanned for ID3v1 and ID3v2 tags at both ends; the reader always hands the file
// on, with its window inside the file, and every tag it keeps can be read back.
#include "External/Src/Mixr/src/SoundCodecTag.h"
#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundMetadata.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    SoundPluginFactory* factory = SoundPluginFactoryCreate();
    SoundCodec* codec = nullptr;
    if (!factory || SoundPluginCreateCodec(factory, SoundCodecTagDescription(), &codec) != SOUND_OK) {
        SoundPluginFactoryRelease(factory);
        return 0;
    }
    auto* file = SOUND_NEW(SoundFileMemory);
    file->m_data = bytes.data();
    file->m_fileSize = static_cast<uint32_t>(bytes.size());
    codec->m_file = file;
    codec->m_state.fileHandle = file;
    if (SoundFileOpen(file, nullptr, 0, false, nullptr) == SOUND_OK) {
        if (codec->m_description.open(&codec->m_state, 0, nullptr) != SOUND_ERR_FORMAT)
            std::abort();
        uint32_t start = 0;
        SoundFileGetStartOffset(file, &start);
        if (start > bytes.size())
            std::abort();
        SoundTag tag;
        for (int32_t i = 0; codec->m_tags && SoundTagGet(codec->m_tags, nullptr, i, &tag) == SOUND_OK; ++i) {
            if (tag.dataLength > 0x100001)
                std::abort();
            if (tag.dataLength) {
                volatile uint8_t last = static_cast<const uint8_t*>(tag.data)[tag.dataLength - 1];
                (void)last;
            }
        }
    }
    SoundCodecRelease(codec);
    SoundPluginFactoryRelease(factory);
    return 0;
}
