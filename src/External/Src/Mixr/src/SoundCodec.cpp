/*
 * Wraps a codec's callback record in functions that add shared checks, buffering, unit conversion
 * and tag upkeep. SoundCodecInit hands the state its file and tag services and a pointer back to
 * the codec, so a callback can reach everything through the state alone. Reads go straight to the
 * callback or through m_pcmBuffer, whose read position SoundCodecSetPosition zeroes to drop stale
 * data. A null callback gives SOUND_ERR_UNSUPPORTED, except for close, which is skipped, and the
 * wave-format getter, which has a default.
 */
#include "External/Src/Mixr/src/SoundCodec.h"

#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

SoundResult ServiceRead(SoundFile* file, void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    if (!file)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t got = 0;
    // The element size is 1, so the count is in bytes. It is capped at the largest signed value
    // because the cast would otherwise turn a huge request negative.
    SoundResult result = SoundFileRead(file, buffer, 1, static_cast<int32_t>(std::min<uint32_t>(bytes, 0x7FFFFFFF)),
                                       &got);
    if (bytesRead)
        *bytesRead = got;
    return result;
}

SoundResult ServiceSeek(SoundFile* file, uint32_t position) {
    if (!file)
        return SOUND_ERR_INVALID_PARAM;
    // Offsets beyond the signed range stop at the window end.
    return SoundFileSeek(file, static_cast<int32_t>(std::min<uint32_t>(position, 0x7FFFFFFF)), 0);
}

SoundResult ServiceAddTag(SoundCodecState* state, int32_t type, const char* name, const void* data, uint32_t length,
                          int32_t dataType, bool unique) {
    // The state's back pointer, set in SoundCodecInit, leads to the codec whose list takes the
    // tag.
    return SoundCodecAddTag(state->codec, type, name, data, length, dataType, unique);
}

SoundResult WaveFormat(SoundCodec* codec, int32_t index, SoundCodecWaveFormat* format) {
    if (!codec->m_description.getWaveFormat)
        return SOUND_ERR_UNSUPPORTED;
    return codec->m_description.getWaveFormat(&codec->m_state, index, format);
}

}  // namespace

SoundResult SoundCodecDefaultGetWaveFormat(SoundCodecState* state, int32_t index, SoundCodecWaveFormat* format) {
    if (!state->waveFormat)
        return SOUND_ERR_INTERNAL;
    // With numSubsounds at 0 the table holds a single record, so index 0 is the one accepted
    // value. With 3 sub-sounds, 0 to 2 pass.
    if (index < 0 || (state->numSubsounds == 0 && index > 0) ||
        (state->numSubsounds > 0 && index >= state->numSubsounds))
        return SOUND_ERR_INVALID_PARAM;
    memcpy(format, &state->waveFormat[index], sizeof(SoundCodecWaveFormat));
    return SOUND_OK;
}

SoundResult SoundPluginCreateCodec(SoundPluginFactory* factory, const SoundCodecDescription* description,
                                   SoundCodec** codec) {
    if (!factory || !description || !codec)
        return SOUND_ERR_INVALID_PARAM;
    // A codec type may append its own fields to the base, as SoundCodecRaw does, so the block must
    // hold the larger of the two sizes.
    const uint32_t size = std::max<uint32_t>(sizeof(SoundCodec), description->size);
    void* block = SOUND_ALLOC_ZERO(size);
    if (!block) {
        *codec = nullptr;
        return SOUND_ERR_MEMORY;
    }
    // Only the base is constructed here. Fields a larger codec type adds after it keep the zeroes
    // of the allocation.
    auto* built = new (block) SoundCodec;
    SoundCodecInit(built, factory->system, description);
    *codec = built;
    return SOUND_OK;
}

void SoundCodecInit(SoundCodec* codec, SoundSystem* system, const SoundCodecDescription* description) {
    codec->m_system = system;
    codec->m_state.codec = codec;
    codec->m_state.fileRead = ServiceRead;
    codec->m_state.fileSeek = ServiceSeek;
    codec->m_state.addTag = ServiceAddTag;
    // Without a record the description already in the object stays, and it still gets the default
    // getter below if it has none.
    if (description)
        codec->m_description = *description;
    if (!codec->m_description.getWaveFormat)
        codec->m_description.getWaveFormat = SoundCodecDefaultGetWaveFormat;
}

// Without a PCM block, one callback call fills the destination. With one, whole blocks are decoded
// and handed out in pieces: for a 1024-byte block and a 1500-byte request, the first block is
// copied whole, 476 bytes come from the second, and the next call resumes at 476. On failure the
// result can be an error while bytesRead still counts bytes delivered earlier in the call.
SoundResult SoundCodecRead(SoundCodec* codec, void* destination, uint32_t bytes, uint32_t* bytesRead) {
    if (!codec->m_description.read)
        return SOUND_ERR_UNSUPPORTED;
    SoundResult result = SOUND_OK;
    uint32_t delivered = 0;
    bool arrived = false;
    if (!codec->m_pcmBuffer) {
        result = codec->m_description.read(&codec->m_state, destination, bytes, &delivered);
        arrived = result == SOUND_OK;
    } else {
        auto* out = static_cast<uint8_t*>(destination);
        while (delivered < bytes) {
            // Position 0 means the block holds nothing unread, which is true at the start, after a
            // seek and after the block has been used up.
            if (codec->m_pcmBufferPos == 0) {
                uint32_t decoded = 0;
                result = codec->m_description.read(&codec->m_state, codec->m_pcmBuffer, codec->m_pcmBufferSize,
                                                   &decoded);
                if (result != SOUND_OK)
                    break;
                // Caps the callback's count at the block size, so the copy below cannot run past
                // the buffer.
                codec->m_pcmBufferFilled = std::min(decoded, codec->m_pcmBufferSize);
            }
            uint32_t n = std::min(bytes - delivered, codec->m_pcmBufferFilled - codec->m_pcmBufferPos);
            memcpy(out + delivered, codec->m_pcmBuffer + codec->m_pcmBufferPos, n);
            codec->m_pcmBufferPos += n;
            // Going back to 0 makes the next pass or the next call decode a new block.
            if (codec->m_pcmBufferPos >= codec->m_pcmBufferFilled)
                codec->m_pcmBufferPos = 0;
            delivered += n;
            // A callback that returns SOUND_OK with no bytes would otherwise keep this loop
            // running for ever.
            if (n)
                arrived = true;
            else
                break;
        }
    }
    // The tag result is dropped, so a failed merge does not spoil a good read.
    if (arrived)
        SoundCodecUpdateTags(codec);
    if (bytesRead)
        *bytesRead = delivered;
    return result;
}

SoundResult SoundCodecGetLength(SoundCodec* codec, uint32_t* length, uint32_t unit) {
    if (unit == SOUND_TIMEUNIT_RAWBYTES) {
        SoundCodecWaveFormat format;
        // Raw length is the byte length in the current sub-sound's format record, so it needs no
        // getLength callback.
        SoundResult result = WaveFormat(codec, codec->m_currentSubsound, &format);
        *length = result == SOUND_OK ? format.lengthBytes : 0;
        return result;
    }
    if (!codec->m_description.getLength) {
        *length = 0;
        return SOUND_ERR_UNSUPPORTED;
    }
    return codec->m_description.getLength(&codec->m_state, length, unit);
}

// Moves to a position in any unit the codec takes or that can be converted to one. A negative
// subsound means the current one, and a plain sound uses 0. Conversion goes through samples: 500
// ms at 48000 Hz becomes sample 24000 for a codec that takes only PCM.
SoundResult SoundCodecSetPosition(SoundCodec* codec, int32_t subsound, uint32_t position, uint32_t unit) {
    const int32_t count = codec->m_state.numSubsounds;
    if (count && subsound >= count)
        return SOUND_ERR_INVALID_PARAM;
    if (!codec->m_description.setPosition)
        return SOUND_ERR_UNSUPPORTED;
    if (subsound < 0)
        subsound = codec->m_currentSubsound;
    if (!count)
        subsound = 0;
    SoundCodecWaveFormat format;
    SoundResult result = WaveFormat(codec, subsound, &format);
    if (result != SOUND_OK)
        return result;
    const uint32_t units = codec->m_description.timeUnits;
    // At least one channel is assumed, so a format record with 0 channels does not reach the
    // conversions as 0.
    const uint32_t channels = static_cast<uint32_t>(std::max(format.channels, 1));
    if (!(units & unit)) {
        uint32_t samples = 0;
        bool known = true;
        if (unit == SOUND_TIMEUNIT_PCM)
            samples = position;
        else if (unit == SOUND_TIMEUNIT_PCMBYTES)
            SoundBytesToSamples(position, &samples, channels, format.format);
        else if (unit == SOUND_TIMEUNIT_MS)
            samples = static_cast<uint32_t>(static_cast<double>(position) * format.frequency * 0.001);
        else
            known = false;
        // PCM is tried first since it needs no second conversion, then bytes, then milliseconds,
        // where the frequency is a divisor and must be above 0.
        if (known && (units & SOUND_TIMEUNIT_PCM)) {
            position = samples;
            unit = SOUND_TIMEUNIT_PCM;
        } else if (known && (units & SOUND_TIMEUNIT_PCMBYTES)) {
            SoundSamplesToBytes(samples, &position, channels, format.format);
            unit = SOUND_TIMEUNIT_PCMBYTES;
        } else if (known && (units & SOUND_TIMEUNIT_MS) && format.frequency > 0) {
            position = static_cast<uint32_t>(static_cast<double>(samples) / format.frequency * 1000.0);
            unit = SOUND_TIMEUNIT_MS;
        }
        // Still unsupported here means that the unit was not convertible, such as raw bytes, or
        // that the codec takes none of the three targets.
        if (!(units & unit))
            return SOUND_ERR_FORMAT;
    }
    // Decoded data from the old position must not be delivered after the move. This is done before
    // the callback, so a failed seek discards the block too.
    codec->m_pcmBufferPos = 0;
    result = codec->m_description.setPosition(&codec->m_state, subsound, position, unit);
    if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF)
        return result;
    // End of file is returned to the caller, but the current sub-sound changes only on SOUND_OK.
    if (result == SOUND_OK)
        codec->m_currentSubsound = subsound;
    return result;
}

SoundResult SoundCodecGetPosition(SoundCodec* codec, uint32_t* position, uint32_t unit) {
    if (unit == SOUND_TIMEUNIT_RAWBYTES) {
        uint32_t tell = 0;
        // The file's own position is used, less the data offset, so 0 is the first byte of sample
        // data.
        SoundResult result = codec->m_file ? SoundFileTell(codec->m_file, &tell) : SOUND_ERR_INVALID_PARAM;
        *position = result == SOUND_OK ? tell - codec->m_dataOffset : 0;
        return result;
    }
    if (!codec->m_description.getPosition)
        return SOUND_ERR_UNSUPPORTED;
    // Unlike SoundCodecSetPosition, no conversion is tried: the caller must ask in a unit the
    // codec lists.
    if (!(codec->m_description.timeUnits & unit))
        return SOUND_ERR_FORMAT;
    return codec->m_description.getPosition(&codec->m_state, position, unit);
}

SoundResult SoundCodecAddTag(SoundCodec* codec, int32_t type, const char* name, const void* data, uint32_t length,
                             int32_t dataType, bool unique) {
    // The list is made with the first tag, so a codec without tags has a null m_tags.
    if (!codec->m_tags) {
        SoundResult result = SoundTagListCreate(&codec->m_tags);
        if (result != SOUND_OK)
            return result;
    }
    return SoundTagAdd(codec->m_tags, type, name, data, length, dataType, unique);
}

SoundResult SoundCodecUpdateTags(SoundCodec* codec) {
    if (!codec->m_file)
        return SOUND_OK;
    void* list = nullptr;
    // A file that has no list, or cannot give one, counts as nothing to merge and is no error.
    if (codec->m_file->GetTagList(&list) != SOUND_OK || !list)
        return SOUND_OK;
    if (!codec->m_tags) {
        SoundResult result = SoundTagListCreate(&codec->m_tags);
        if (result != SOUND_OK)
            return result;
    }
    return SoundTagMerge(codec->m_tags, static_cast<SoundTagNode*>(list));
}

SoundResult SoundCodecRelease(SoundCodec* codec) {
    if (!codec)
        return SOUND_ERR_INVALID_PARAM;
    // The close callback runs first, while the state, the file and the tags are all still there
    // for it to use.
    if (codec->m_description.close)
        codec->m_description.close(&codec->m_state);
    if (codec->m_file) {
        SoundFileClose(codec->m_file);
        SOUND_DELETE(codec->m_file);
        codec->m_file = nullptr;
    }
    SoundTagListRelease(codec->m_tags);
    codec->m_tags = nullptr;
    // The object was built by placement new in a raw block, so destruction and freeing are
    // separate steps. A codec embedded in its owner must not come here, as its memory is not a
    // block of its own.
    codec->~SoundCodec();
    SOUND_FREE(codec);
    return SOUND_OK;
}
