// The codec base: the object through which a sound reads decoded sample data. A codec
// type is a SoundCodecDescription; the plug-in factory builds the object (a zeroed
// block of at least the base's size) and the base wraps the callbacks with what every
// codec shares: an optional intermediate PCM block, position conversion between time
// units, lengths, and the tag list. Callbacks receive the codec state record, which
// carries the file services (read, seek within the window, add tag). The codec owns
// its file and closes it at release.
#pragma once

#include "External/Src/Mixr/src/SoundMetadata.h"
#include "External/Src/Mixr/src/SoundPlugin.h"

#include <cstdint>

class SoundFile;
class SoundSystem;
class SoundCodec;

// One sub-sound's format, as codecs report it and sound creation takes it.
struct SoundCodecWaveFormat {
    char name[256];
    int32_t format;
    int32_t channels;
    int32_t frequency;
    uint32_t lengthBytes;
    uint32_t lengthPcm;
    int32_t blockAlign;
    int32_t loopStart;
    int32_t loopEnd;
    uint32_t mode;
    uint32_t channelMask;
};
static_assert(sizeof(SoundCodecWaveFormat) == 296);

using SoundCodecFileRead = SoundResult (*)(SoundFile* file, void* buffer, uint32_t bytes, uint32_t* bytesRead);
using SoundCodecFileSeek = SoundResult (*)(SoundFile* file, uint32_t position);
using SoundCodecAddTagService = SoundResult (*)(SoundCodecState* state, int32_t type, const char* name,
                                                const void* data, uint32_t length, int32_t dataType, bool unique);

// What every codec callback receives first.
struct SoundCodecState {
    int32_t numSubsounds = 0;  // 0: a plain sound
    SoundCodecWaveFormat* waveFormat = nullptr;  // one per sub-sound, or one
    void* pluginData = nullptr;
    SoundFile* fileHandle = nullptr;
    uint32_t fileSize = 0;
    SoundCodecFileRead fileRead = nullptr;
    SoundCodecFileSeek fileSeek = nullptr;  // from the start of the file's window
    SoundCodecAddTagService addTag = nullptr;
    SoundCodec* codec = nullptr;
};

class SoundCodec {
public:
    SoundSystem* m_system = nullptr;
    SoundCodecState m_state;
    void* m_waveFormatAllocation = nullptr;  // a codec's own record, freed by it
    int32_t m_soundType = 0;
    SoundCodecDescription m_description = {};
    uint32_t m_dataOffset = 0;
    int32_t m_fileLoopStart = 0;
    int32_t m_fileLoopEnd = 0;
    int32_t m_currentSubsound = 0;
    void* m_srcBlock = nullptr;
    uint32_t m_srcBlockSize = 0;
    uint8_t* m_pcmBuffer = nullptr;
    uint32_t m_pcmBufferSize = 0;
    uint32_t m_pcmBufferPos = 0;
    uint32_t m_pcmBufferFilled = 0;
    SoundTagNode* m_tags = nullptr;
    SoundFile* m_file = nullptr;  // a pool object (SOUND_NEW), owned from open on
    uint32_t m_flags = 0;         // SOUND_CODEC_FLAG_... (SoundCreate.h)
};

// Builds a codec from a record: a zeroed block of the larger of the base's size and the
// record's, the services, a copy of the record, the default wave-format getter when the
// record has none.
SoundResult SoundPluginCreateCodec(SoundPluginFactory* factory, const SoundCodecDescription* description,
                                   SoundCodec** codec);
// Sets up a codec object in place (one embedded in its owner): system, services and a
// copy of the record when one is given.
void SoundCodecInit(SoundCodec* codec, SoundSystem* system, const SoundCodecDescription* description);
// The getter a record without one gets: copies the index-th record of the state's table.
SoundResult SoundCodecDefaultGetWaveFormat(SoundCodecState* state, int32_t index, SoundCodecWaveFormat* format);
SoundResult SoundCodecRead(SoundCodec* codec, void* destination, uint32_t bytes, uint32_t* bytesRead);
SoundResult SoundCodecGetLength(SoundCodec* codec, uint32_t* length, uint32_t unit);
SoundResult SoundCodecSetPosition(SoundCodec* codec, int32_t subsound, uint32_t position, uint32_t unit);
SoundResult SoundCodecGetPosition(SoundCodec* codec, uint32_t* position, uint32_t unit);
SoundResult SoundCodecAddTag(SoundCodec* codec, int32_t type, const char* name, const void* data, uint32_t length,
                             int32_t dataType, bool unique);
// Merges the file's tags (a network stream's) into the codec's list.
SoundResult SoundCodecUpdateTags(SoundCodec* codec);
// Close callback, the file closed and freed, the tags released, the object freed.
SoundResult SoundCodecRelease(SoundCodec* codec);
