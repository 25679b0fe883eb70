/*
 * Supplies two codec records whose callbacks share one object type, SoundCodecRaw, and one helper,
 * Describe, that fills its format from the creator's record. Open must succeed before read or
 * seek, because both raw callbacks work from that format. The raw codec turns sample positions
 * into file offsets by proportion, while the user reader accepts any read or seek without touching
 * the file. The getters at the end return pointers to static records shared by all callers.
 */
#include "External/Src/Mixr/src/SoundCodecRaw.h"

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundFormat.h"

namespace {

// The cast relies on both records giving sizeof(SoundCodecRaw) as their size, which makes the
// block large enough for the extra field.
SoundCodecRaw* Raw(SoundCodecState* state) { return static_cast<SoundCodecRaw*>(state->codec); }

// A range test, so it depends on the plain PCM formats being consecutive in the enumeration.
bool PlainPcm(int32_t format) { return format >= SOUND_FORMAT_PCM8 && format <= SOUND_FORMAT_PCMFLOAT; }

// What both codecs take from the record. The channel count divides positions and
// sizes: a record without one is refused.
SoundResult Describe(SoundCodecState* state, const SoundExInfo* info, uint32_t lengthForFrames) {
    SoundCodecRaw* codec = Raw(state);
    if (!info || info->channels < 1)
        return SOUND_ERR_FORMAT;
    SoundCodecWaveFormat& format = codec->waveFormat;
    format = {};
    format.format = info->format;
    format.channels = info->channels;
    format.frequency = info->defaultFrequency;
    SoundBytesToSamples(lengthForFrames, &format.lengthPcm, static_cast<uint32_t>(info->channels), info->format);
    format.blockAlign = info->channels * 16 / 8;
    // The table pointer refers to the record inside the codec object, so it lives as long as the
    // codec and close has nothing to free.
    state->waveFormat = &format;
    state->numSubsounds = 0;
    return SOUND_OK;
}

SoundResult Nothing(SoundCodecState*) { return SOUND_OK; }

SoundResult RawOpen(SoundCodecState* state, uint32_t mode, SoundExInfo* info) {
    SoundCodecRaw* codec = Raw(state);
    codec->m_soundType = 16;
    SoundResult result = state->fileSeek(state->fileHandle, 0);
    if (result != SOUND_OK)
        return result;
    uint32_t size = 0;
    state->fileHandle->GetSize(&size);
    codec->m_dataOffset = 0;
    // Software mode takes only plain PCM and refuses samples that are to stay compressed. Other
    // modes leave the format unchecked, but Describe still needs a record with a channel.
    if (mode & SOUND_MODE_SOFTWARE) {
        if (mode & SOUND_MODE_COMPRESSED_SAMPLE)
            return SOUND_ERR_FORMAT;
        if (!info || !PlainPcm(info->format))
            return SOUND_ERR_FORMAT;
    }
    result = Describe(state, info, size);
    // Must follow Describe, which clears the whole format record first.
    codec->waveFormat.lengthBytes = size;
    return result;
}

// For 16-bit data an odd byte count is rounded down: a request for 7 bytes reads 3 elements and
// reports 6.
SoundResult RawRead(SoundCodecState* state, void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    if (state->waveFormat->format == SOUND_FORMAT_PCM16) {
        // Read as 16-bit elements so that a big-endian file is swapped.
        uint32_t elements = 0;
        SoundResult result =
            SoundFileRead(state->fileHandle, buffer, 2, static_cast<int32_t>(bytes / 2), &elements);
        *bytesRead = elements * 2;
        return result;
    }
    return state->fileRead(state->fileHandle, buffer, bytes, bytesRead);
}

// Raw bytes are only shifted by the data offset. Samples are scaled by bytes over samples: with
// 402 bytes, 100 samples and a block of 4, sample 75 gives 301, which is cut to 300 so that
// reading starts on a block boundary.
SoundResult RawSetPosition(SoundCodecState* state, int32_t, uint32_t position, uint32_t unit) {
    SoundCodecRaw* codec = Raw(state);
    if (unit == SOUND_TIMEUNIT_RAWBYTES)
        return state->fileSeek(state->fileHandle, position + codec->m_dataOffset);
    const SoundCodecWaveFormat& format = codec->waveFormat;
    // Empty data has no byte for any sample: everything maps to its start.
    uint64_t offset = 0;
    if (format.lengthPcm) {
        // The product is taken in 64 bits because position times byte length can pass 32 bits even
        // in files of moderate size.
        offset = static_cast<uint64_t>(position) * format.lengthBytes / format.lengthPcm;
        if (format.blockAlign > 0)
            offset -= offset % static_cast<uint32_t>(format.blockAlign);
    }
    return state->fileSeek(state->fileHandle, static_cast<uint32_t>(offset + codec->m_dataOffset));
}

SoundResult UserOpen(SoundCodecState* state, uint32_t, SoundExInfo* info) {
    SoundCodecRaw* codec = Raw(state);
    codec->m_soundType = 19;
    SoundResult result = state->fileSeek(state->fileHandle, 0);
    if (result != SOUND_OK)
        return result;
    if (!info || !PlainPcm(info->format))
        return SOUND_ERR_FORMAT;
    uint32_t size = 0;
    state->fileHandle->GetSize(&size);
    codec->m_dataOffset = 0;
    // The sample count comes from the length the creator gave, not from the file, while
    // lengthBytes is the file's size. The null check above must come first, as info is read here.
    result = Describe(state, info, info->length);
    codec->waveFormat.lengthBytes = size;
    return result;
}

// The sound's read callback fills the data; the codec only counts it.
SoundResult UserRead(SoundCodecState*, void*, uint32_t bytes, uint32_t* bytesRead) {
    *bytesRead = bytes;
    return SOUND_OK;
}

// Nothing is stored, so a seek has no effect on what UserRead reports.
SoundResult UserSetPosition(SoundCodecState*, int32_t, uint32_t, uint32_t) { return SOUND_OK; }

SoundCodecDescription s_raw = [] {
    SoundCodecDescription d = {};
    d.name = "Mixr Raw Codec";
    d.version = 0x10100;
    // Millisecond and PCM byte positions are not listed, so SoundCodecSetPosition converts them to
    // PCM before RawSetPosition sees them.
    d.timeUnits = SOUND_TIMEUNIT_PCM | SOUND_TIMEUNIT_RAWBYTES;
    d.open = RawOpen;
    d.close = Nothing;
    d.read = RawRead;
    d.setPosition = RawSetPosition;
    d.canPoint = Nothing;
    d.type = 16;
    d.size = sizeof(SoundCodecRaw);
    return d;
}();

SoundCodecDescription s_user = [] {
    SoundCodecDescription d = {};
    d.name = "Mixr User Reader Codec";
    d.version = 0x10100;
    // Raw byte positions are not listed and cannot be converted, so SoundCodecSetPosition answers
    // them with SOUND_ERR_FORMAT.
    d.timeUnits = SOUND_TIMEUNIT_PCM;
    d.open = UserOpen;
    d.close = Nothing;
    d.read = UserRead;
    d.setPosition = UserSetPosition;
    d.type = 19;
    d.size = sizeof(SoundCodecRaw);
    return d;
}();

}  // namespace

SoundCodecDescription* SoundCodecRawDescription() { return &s_raw; }
SoundCodecDescription* SoundCodecUserDescription() { return &s_user; }
