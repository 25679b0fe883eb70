/*
 * Checks the format, works out how many bytes the data and its padding take, then fills either the
 * sample passed in or a new one. The format is refused before anything is allocated, and *sample
 * is written only at the end, so an error leaves the caller's pointer unchanged.
 */
#include "Platform/Mixr/SoundSampleOpenAL.h"

#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"

SoundResult SoundOutputOpenALCreateSample(SoundOutputState*, uint32_t mode, SoundCodecWaveFormat* format,
                                          SoundSample** sample) {
    if (!sample)
        return SOUND_ERR_INVALID_PARAM;
    if (format) {
        uint32_t bits = 0;
        SoundResult result = SoundFormatGetBits(format->format, &bits);
        if (result != SOUND_OK)
            return result;
        const bool compressed = format->format == SOUND_FORMAT_BLOCK64 || format->format == SOUND_FORMAT_OPAQUE_B;
        if (bits == 0 && format->format != SOUND_FORMAT_NONE && !compressed)
            return SOUND_ERR_FORMAT;
    }
    SoundSampleOpenAL* made = nullptr;
    auto* target = static_cast<SoundSampleOpenAL*>(*sample);
    if (!target) {
        made = SOUND_NEW(SoundSampleOpenAL);
        if (!made)
            return SOUND_ERR_MEMORY;
        target = made;
    }
    // Deletes only an object made by this call; one passed in stays with its caller.
    auto fail = [&] {
        if (made)
            SOUND_DELETE(made);
        return SOUND_ERR_MEMORY;
    };
    uint32_t bytes = 0, padding = 0;
    if (format) {
        target->m_format = format->format;
        target->m_channels = format->channels;
        if (format->format == SOUND_FORMAT_BLOCK64 || format->format == SOUND_FORMAT_OPAQUE_B) {
            bytes = format->lengthBytes;
        } else {
            SoundSamplesToBytes(format->lengthPcm, &bytes, static_cast<uint32_t>(format->channels), format->format);
            SoundSamplesToBytes(SOUND_SAMPLE_GUARD_FRAMES, &padding, static_cast<uint32_t>(format->channels),
                                format->format);
        }
    }
    target->m_padding = padding;
    // The bytes the padding covers are saved in the object when they fit, else in a
    // block of their own, taken now so that writing the padding never fails later.
    if (padding > SOUND_SAMPLE_OPENAL_INLINE_PADDING && target->m_save == target->m_saveArea) {
        // Four frames of 16-bit mono take 8 bytes and stay in the object; stereo takes 16 and
        // comes here.
        auto* area = static_cast<uint8_t*>(SOUND_ALLOC_ZERO(padding));
        if (!area)
            return fail();
        target->m_save = area;
    }
    if (!(mode & SOUND_MODE_OPEN_MEMORY_POINT)) {
        void* block = SOUND_ALLOC_ZERO(bytes + 2 * padding + 16);
        if (!block)
            return fail();
        // Freed only once the new block exists, so a failed allocation keeps the old data.
        if (target->m_rawData)
            SOUND_FREE(target->m_rawData);
        target->m_rawData = block;
        // The padding is added before rounding up, so it always fits in front. With the block at
        // 0x1008 and 16 bytes of padding, the data starts at 0x1020, with 24 bytes before it and
        // 24 left after it.
        const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + padding + 15) & ~uintptr_t{15};
        target->m_data = reinterpret_cast<uint8_t*>(at);
    }
    if (format)
        target->m_length = format->lengthPcm;
    *sample = target;
    return SOUND_OK;
}
