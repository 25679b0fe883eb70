/*
 * Answers size questions about the sample formats from a bit table and a block table. Both
 * conversions sort the format into one of four kinds (PCM, block-coded, opaque, none) and refuse
 * other codes with FORMAT, leaving the result unwritten. No state is kept between calls.
 */
#include "External/Src/Mixr/src/SoundFormat.h"

// Indexed by the format code, so the entries must keep the order of the enum.
static constexpr uint32_t BITS[SOUND_FORMAT_MAX + 1] = {0, 8, 16, 24, 32, 32, 0, 0, 0, 0, 0};

static bool IsPcm(int32_t format) {
    return format >= SOUND_FORMAT_PCM8 && format <= SOUND_FORMAT_PCMFLOAT;
}

SoundResult SoundFormatGetBits(int32_t format, uint32_t* bits) {
    // The cast turns a negative code into a large number, so one comparison refuses both ends.
    if (static_cast<uint32_t>(format) > SOUND_FORMAT_MAX)
        return SOUND_ERR_FORMAT;
    *bits = BITS[format];
    return SOUND_OK;
}

namespace {

// The compressed block formats: frames per block and bytes per block of one channel.
bool BlockShape(int32_t format, uint32_t* blockFrames, uint32_t* blockBytes) {
    switch (format) {
        case SOUND_FORMAT_BLOCK14: *blockFrames = 14; *blockBytes = 8; return true;
        case SOUND_FORMAT_BLOCK64: *blockFrames = 64; *blockBytes = 36; return true;
        case SOUND_FORMAT_BLOCK28: *blockFrames = 28; *blockBytes = 16; return true;
        default: return false;
    }
}

bool IsOpaque(int32_t format) {
    return format == SOUND_FORMAT_OPAQUE_A || format == SOUND_FORMAT_OPAQUE_B;
}

}  // namespace

// 100 stereo frames of PCM16 give 100 * 16 / 8 * 2 = 400 bytes. 15 mono frames of BLOCK14 round up
// to (15 + 13) / 14 = 2 blocks, 16 bytes.
SoundResult SoundSamplesToBytes(uint32_t frames, uint32_t* bytes, uint32_t channels, int32_t format) {
    uint32_t blockFrames, blockBytes;
    if (IsPcm(format))
        *bytes = frames * BITS[format] / 8 * channels;
    else if (BlockShape(format, &blockFrames, &blockBytes))
        *bytes = (frames + blockFrames - 1) / blockFrames * blockBytes * channels;
    else if (IsOpaque(format))
        *bytes = frames;
    else if (format == SOUND_FORMAT_NONE)
        *bytes = 0;
    else
        return SOUND_ERR_FORMAT;
    return SOUND_OK;
}

SoundResult SoundBytesToSamples(uint32_t bytes, uint32_t* frames, uint32_t channels, int32_t format) {
    if (!channels)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t blockFrames, blockBytes;
    // Widened to 64 bits because bytes * 8 no longer fits 32 bits from 512 MiB upward.
    if (IsPcm(format))
        *frames = static_cast<uint32_t>(static_cast<uint64_t>(bytes) * 8 / BITS[format]) / channels;
    else if (BlockShape(format, &blockFrames, &blockBytes))
        *frames = bytes * blockFrames / blockBytes / channels;
    else if (IsOpaque(format))
        *frames = bytes;
    else if (format == SOUND_FORMAT_NONE)
        *frames = 0;
    else
        return SOUND_ERR_FORMAT;
    return SOUND_OK;
}
