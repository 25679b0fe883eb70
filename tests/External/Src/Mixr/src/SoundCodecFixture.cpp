#include "SoundCodecFixture.h"

#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundMemory.h"

SoundCodec* SoundTestCodecOverMemory(SoundPluginFactory* factory, const SoundCodecDescription* description,
                                     const std::vector<uint8_t>& bytes) {
    SoundCodec* codec = nullptr;
    if (SoundPluginCreateCodec(factory, description, &codec) != SOUND_OK)
        return nullptr;
    auto* file = SOUND_NEW(SoundFileMemory);
    file->m_data = bytes.data();
    file->m_fileSize = static_cast<uint32_t>(bytes.size());
    codec->m_file = file;
    codec->m_state.fileHandle = file;
    if (SoundFileOpen(file, nullptr, 0, false, nullptr) != SOUND_OK) {
        SoundCodecRelease(codec);
        return nullptr;
    }
    return codec;
}
