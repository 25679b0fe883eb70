#include "External/Src/Mixr/src/SoundFormat.h"

static constexpr uint32_t BITS[SOUND_FORMAT_MAX + 1] = {0, 8, 16, 24, 32, 32, 0, 0, 0, 0, 0};

static bool IsPcm(int32_t format) {
    return format >= SOUND_FORMAT_PCM8 && format <= SOUND_FORMAT_PCMFLOAT;
}

SoundResult SoundFormatGetBits(int32_t format, uint32_t* bits) {
    if (static_cast<uint32_t>(format) > SOUND_FORMAT_MAX)
        return SOUND_ERR_FORMAT;
    *bits = BITS[format];
    return SOUND_OK;
}

SoundResult SoundSamplesToBytes(uint32_t frames, uint32_t* bytes, uint32_t channels, int32_t format) {
    if (IsPcm(format)) {
        *bytes = frames * BITS[format] / 8 * channels;
        return SOUND_OK;
    }
    switch (format) {
        case SOUND_FORMAT_NONE:
            *bytes = 0;
            return SOUND_OK;
        case SOUND_FORMAT_BLOCK14:
            *bytes = (frames + 13) / 14 * 8 * channels;
            return SOUND_OK;
        case SOUND_FORMAT_BLOCK64:
            *bytes = (frames + 63) / 64 * 36 * channels;
            return SOUND_OK;
        case SOUND_FORMAT_BLOCK28:
            *bytes = (frames + 27) / 28 * 16 * channels;
            return SOUND_OK;
        case SOUND_FORMAT_OPAQUE_A:
        case SOUND_FORMAT_OPAQUE_B:
            *bytes = frames;
            return SOUND_OK;
        default:
            return SOUND_ERR_FORMAT;
    }
}

SoundResult SoundBytesToSamples(uint32_t bytes, uint32_t* frames, uint32_t channels, int32_t format) {
    if (!channels)
        return SOUND_ERR_INVALID_PARAM;
    if (IsPcm(format)) {
        *frames = static_cast<uint32_t>(static_cast<uint64_t>(bytes) * 8 / BITS[format]) / channels;
        return SOUND_OK;
    }
    switch (format) {
        case SOUND_FORMAT_NONE:
            *frames = 0;
            return SOUND_OK;
        case SOUND_FORMAT_BLOCK14:
            *frames = bytes * 14 / 8 / channels;
            return SOUND_OK;
        case SOUND_FORMAT_BLOCK64:
            *frames = bytes * 64 / 36 / channels;
            return SOUND_OK;
        case SOUND_FORMAT_BLOCK28:
            *frames = bytes * 28 / 16 / channels;
            return SOUND_OK;
        case SOUND_FORMAT_OPAQUE_A:
        case SOUND_FORMAT_OPAQUE_B:
            *frames = bytes;
            return SOUND_OK;
        default:
            return SOUND_ERR_FORMAT;
    }
}
