/*
 * Finds the audio inside a RIFF WAVE file and delivers it as PCM, by direct file reads or through
 * a conversion stream. Open has SoundWavParseChunks collect the format, data range, cue points and
 * loop on the codec, then checks the format and picks the path: a non-null m_srcBlock later sends
 * Read to ReadCompressed. Read and SetPosition both work from m_dataOffset and lengthBytes, so
 * neither means anything before Open succeeds. Cue points wait on the codec until SoundCreated
 * turns them into markers. Close frees whatever the other steps left behind.
 */
#include "External/Src/Mixr/src/SoundCodecWav.h"

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "Platform/Mixr/SoundAcm.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds the recursion of SoundWavParseChunks. The top walk has depth 0, so eight nested lists are
// followed and a ninth is a format error.
constexpr int kMaxListDepth = 8;
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagMpeg = 80;
constexpr uint16_t kTagMp3 = 85;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The bytes that must follow the two-byte tag in an extensible format's sub-format field, compared
// at offset 26 of the chunk.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The pool does not take a null block.
void FreeBlock(void* block) {
    if (block)
        SOUND_FREE(block);
}

// The cast holds because the description's size field states sizeof(SoundCodecWav) for the codec
// object.
SoundCodecWav* Wav(SoundCodecState* state) { return static_cast<SoundCodecWav*>(state->codec); }

// Without a file handle the size is 0, which makes ReadFmt refuse its chunk and leaves a data
// chunk with no length.
uint32_t FileSize(SoundCodecState* state) {
    uint32_t size = 0;
    if (state->fileHandle)
        state->fileHandle->GetSize(&size);
    return size;
}

// Reads exactly bytes, a short read being a malformed file.
SoundResult ReadExactly(SoundCodecState* state, void* buffer, uint32_t bytes) {
    uint32_t got = 0;
    SoundResult result = state->fileRead(state->fileHandle, buffer, bytes, &got);
    // A full read counts as success even when the file reports its end along with it. A short one
    // must not come out as SOUND_ERR_FILE_EOF, since the chunk walk turns that code into success.
    if (got == bytes)
        return SOUND_OK;
    return result == SOUND_OK || result == SOUND_ERR_FILE_EOF ? SOUND_ERR_FORMAT : result;
}

SoundResult ReadFmt(SoundCodecWav* codec, uint32_t size) {
    SoundCodecState* state = &codec->m_state;
    // The first 16 bytes hold all the fields up to the bit depth at offset 14. The file size caps
    // the allocation, so a false chunk size cannot ask for gigabytes.
    if (size < 16 || size > FileSize(state))
        return SOUND_ERR_FORMAT;
    // At least 40 zeroed bytes, because Open copies 18 or 40 bytes from here whatever the chunk's
    // length. A 16-byte chunk then supplies two zero bytes for the field it lacks.
    auto* chunk = static_cast<uint8_t*>(SOUND_ALLOC_ZERO(std::max<uint32_t>(size, 40)));
    if (!chunk)
        return SOUND_ERR_MEMORY;
    // A repeated format chunk replaces the earlier one. The old block is freed only once the new
    // one exists, so a failed allocation leaves the codec as it was.
    FreeBlock(codec->fmtChunk);
    codec->fmtChunk = chunk;
    codec->fmtChunkSize = size;
    return ReadExactly(state, chunk, size);
}

SoundResult ReadCue(SoundCodecWav* codec, uint32_t size) {
    SoundCodecState* state = &codec->m_state;
    uint8_t word[4];
    if (size < 4)
        return SOUND_ERR_FORMAT;
    SoundResult result = ReadExactly(state, word, 4);
    if (result != SOUND_OK)
        return result;
    // The count is the file's own claim. A chunk of 52 bytes has room for (52 - 4) / 24 = 2
    // points, so a count of 3 is refused.
    const uint32_t count = Le32(word);
    if (count == 0)
        return SOUND_OK;
    // Every point must lie inside the chunk and the file, before anything is allocated
    // for them.
    if (count > (std::min(size, FileSize(state)) - 4) / 24)
        return SOUND_ERR_FORMAT;
    FreeBlock(codec->cuePoints);
    // The count is zero while the array is being replaced, so a failed allocation cannot leave a
    // count without points behind it.
    codec->cueCount = 0;
    codec->cuePoints = static_cast<SoundWavCuePoint*>(SOUND_ALLOC_ZERO(count * sizeof(SoundWavCuePoint)));
    if (!codec->cuePoints)
        return SOUND_ERR_MEMORY;
    codec->cueCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        // A point takes 24 bytes in the file. Only the id in the first four and the sample offset
        // in the last four are kept.
        uint8_t entry[24];
        result = ReadExactly(state, entry, 24);
        if (result != SOUND_OK)
            return result;
        SoundWavCuePoint& point = codec->cuePoints[i];
        point.id = Le32(entry);
        point.sampleOffset = Le32(entry + 20);
        // The name points into its own record, so copying or moving the array would leave it aimed
        // at the old place.
        point.name = point.nameBuffer;
    }
    return SOUND_OK;
}

// Names the first cue point that has the label's id. The points must have been read already: a
// label ahead of its cue chunk is passed over, as is one with an unknown id.
SoundResult ReadLabel(SoundCodecWav* codec, uint32_t size) {
    if (codec->cueCount == 0)
        return SOUND_OK;
    uint8_t word[4];
    if (size < 4)
        return SOUND_ERR_FORMAT;
    SoundResult result = ReadExactly(&codec->m_state, word, 4);
    if (result != SOUND_OK)
        return result;
    const uint32_t id = Le32(word);
    for (uint32_t i = 0; i < codec->cueCount; ++i) {
        SoundWavCuePoint& point = codec->cuePoints[i];
        if (point.id != id)
            continue;
        // The name buffer keeps its terminator: longer labels are cut.
        const uint32_t length = std::min<uint32_t>(size - 4, sizeof(point.nameBuffer) - 1);
        // Clearing the whole buffer ends the string and removes the tail of a longer earlier
        // label. The part of a cut label left unread does no harm, as the walk seeks to the next
        // chunk by its own count.
        memset(point.nameBuffer, 0, sizeof(point.nameBuffer));
        return ReadExactly(&codec->m_state, point.nameBuffer, length);
    }
    return SOUND_OK;
}

// Takes the first loop of a sampler chunk: the loop count is at offset 28, the loop's start and
// end at 44 and 48. Loops are optional, so a chunk under 60 bytes or one cut off by the file's end
// is no error and leaves the loop fields alone.
SoundResult ReadSampler(SoundCodecWav* codec, uint32_t size) {
    uint8_t smpl[60];
    if (size < 60)
        return SOUND_OK;
    uint32_t got = 0;
    SoundResult result = codec->m_state.fileRead(codec->m_state.fileHandle, smpl, 60, &got);
    if (got == 60 && Le32(smpl + 28) != 0) {
        codec->m_fileLoopStart = static_cast<int32_t>(Le32(smpl + 44));
        codec->m_fileLoopEnd = static_cast<int32_t>(Le32(smpl + 48));
    }
    return result == SOUND_ERR_FILE_EOF ? SOUND_OK : result;
}

// Widths without a format, such as 20 bits, give SOUND_FORMAT_NONE, which Open turns into a format
// error.
int32_t PcmFormatForBits(uint32_t bits) {
    switch (bits) {
    case 8:
        return SOUND_FORMAT_PCM8;
    case 16:
        return SOUND_FORMAT_PCM16;
    case 24:
        return SOUND_FORMAT_PCM24;
    case 32:
        return SOUND_FORMAT_PCM32;
    default:
        return SOUND_FORMAT_NONE;
    }
}

// Each pointer is cleared as its block goes, so a second call finds nothing to free. waveFormat
// and m_waveFormatAllocation name the same block, hence one free and two clears.
SoundResult Close(SoundCodecState* state) {
    SoundCodecWav* codec = Wav(state);
    FreeBlock(codec->fmtChunk);
    codec->fmtChunk = nullptr;
    FreeBlock(codec->m_waveFormatAllocation);
    codec->m_waveFormatAllocation = nullptr;
    state->waveFormat = nullptr;
    FreeBlock(codec->m_srcBlock);
    codec->m_srcBlock = nullptr;
    FreeBlock(codec->cuePoints);
    codec->cuePoints = nullptr;
    FreeBlock(codec->m_pcmBuffer);
    codec->m_pcmBuffer = nullptr;
    codec->m_srcBlockSize = 0;
    codec->cueCount = 0;
    codec->m_pcmBufferSize = 0;
    if (codec->acmStream)
        SoundAcmStreamClose(static_cast<SoundAcmStream*>(codec->acmStream));
    codec->acmStream = nullptr;
    return SOUND_OK;
}

SoundResult Open(SoundCodecState* state, uint32_t, SoundExInfo*) {
    SoundCodecWav* codec = Wav(state);
    codec->m_soundType = 20;
    state->numSubsounds = 0;
    SoundResult result = state->fileSeek(state->fileHandle, 0);
    if (result != SOUND_OK)
        return result;
    uint8_t header[12];
    result = ReadExactly(state, header, 12);
    if (result != SOUND_OK)
        return result;
    if (memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0)
        return SOUND_ERR_FORMAT;
    // The format record must exist before the walk, since the "fact" and "data" chunks write their
    // lengths straight into it.
    auto* format = static_cast<SoundCodecWaveFormat*>(SOUND_ALLOC_ZERO(sizeof(SoundCodecWaveFormat)));
    if (!format)
        return SOUND_ERR_MEMORY;
    codec->m_waveFormatAllocation = format;
    state->waveFormat = format;
    codec->dataSeen = false;
    result = SoundWavParseChunks(codec, Le32(header + 4), 0);
    if (result != SOUND_OK)
        return result;
    if (!codec->fmtChunk)
        return SOUND_ERR_FORMAT;
    if (!codec->dataSeen) {
        FreeBlock(codec->fmtChunk);
        codec->fmtChunk = nullptr;
        codec->m_dataOffset = 0;
        return SOUND_ERR_FORMAT;
    }
    // ReadFmt accepted no chunk under 16 bytes, so the fields read here were all supplied by the
    // file, not by the padding.
    const uint8_t* fmt = codec->fmtChunk;
    const uint16_t tag = Le16(fmt);
    const uint16_t channels = Le16(fmt + 2);
    const uint16_t blockAlign = Le16(fmt + 12);
    const uint16_t bits = Le16(fmt + 14);
    // Checked before anything divides by them.
    if (channels == 0 || blockAlign == 0)
        return SOUND_ERR_FORMAT;
    // Stream buffers are sized from the rate and the channels: a file may not state
    // more than a channel plays.
    const uint32_t rate = Le32(fmt + 4);
    if (channels > SOUND_MAX_SOUND_CHANNELS || rate < SOUND_FREQUENCY_MIN || rate > SOUND_FREQUENCY_MAX)
        return SOUND_ERR_FORMAT;
    // In these formats the bytes are the samples, so the length follows from the sizes alone. For
    // the others it stays 0 until the converter has been asked.
    const bool plain = tag == kTagPcm || tag == kTagFloat || tag == kTagExtensible;
    // The bit depth divides below. Formats that need a converter may state 0, as it is not used
    // for them.
    if (plain && bits == 0)
        return SOUND_ERR_FORMAT;
    // For 176400 bytes of 16-bit stereo this gives 176400 * 8 / 16 / 2 = 44100 samples. The
    // product needs 64 bits, as it passes 32 bits from 512 MiB of data on.
    uint32_t lengthPcm = plain ? static_cast<uint32_t>(static_cast<uint64_t>(format->lengthBytes) * 8 / bits / channels)
                               : 0;
    if (tag == kTagPcm || tag == kTagFloat) {
        memcpy(codec->pcmFormat, fmt, 18);
        // Only 32-bit float is supported. Other widths become SOUND_FORMAT_NONE and are refused
        // after the branches.
        format->format = tag == kTagFloat ? (bits == 32 ? SOUND_FORMAT_PCMFLOAT : SOUND_FORMAT_NONE)
                                          : PcmFormatForBits(bits);
    } else if (tag == kTagExtensible) {
        // The test uses the length the file stated, not the block's: ReadFmt pads short chunks to
        // 40 bytes, and padding must not pass for a sub-format.
        if (codec->fmtChunkSize < 40 || memcmp(fmt + 26, kSubFormatTail, sizeof(kSubFormatTail)) != 0)
            return SOUND_ERR_FORMAT;
        const uint16_t sub = Le16(fmt + 24);
        if (sub != kTagPcm && sub != kTagFloat)
            return SOUND_ERR_FORMAT;
        // All 40 bytes are kept because CanPoint looks up the sub-format tag at offset 24 again.
        memcpy(codec->pcmFormat, fmt, 40);
        format->channelMask = Le32(fmt + 20);
        format->format = sub == kTagFloat ? (bits == 32 ? SOUND_FORMAT_PCMFLOAT : SOUND_FORMAT_NONE)
                                          : PcmFormatForBits(bits);
    } else if (tag == kTagMpeg || tag == kTagMp3) {
        // Refused by name so that MPEG data does not fall into the converter branch below.
        return SOUND_ERR_FORMAT;
    } else {
        // Anything else goes through a registered converter to 16-bit PCM.
        memset(codec->pcmFormat, 0, sizeof(codec->pcmFormat));
        // Only the tag is asked for. SoundAcmSuggest has to replace the zeros left for channels
        // and bits, or the check after it refuses the file.
        codec->pcmFormat[0] = kTagPcm;
        SoundAcmStream* stream = nullptr;
        if (SoundAcmSuggest(fmt, codec->pcmFormat) != SOUND_OK ||
            SoundAcmStreamOpen(fmt, codec->pcmFormat, &stream) != SOUND_OK)
            return SOUND_ERR_FORMAT;
        // Stored before the checks that can still fail, so that Close finds the stream on those
        // paths too.
        codec->acmStream = stream;
        format->format = SOUND_FORMAT_PCM16;
        const uint16_t pcmChannels = Le16(codec->pcmFormat + 2);
        const uint16_t pcmBits = Le16(codec->pcmFormat + 14);
        if (pcmChannels == 0 || pcmBits == 0)
            return SOUND_ERR_FORMAT;
        uint32_t pcmBytes = 0;
        SoundAcmStreamSize(stream, format->lengthBytes, &pcmBytes);
        lengthPcm = static_cast<uint32_t>(static_cast<uint64_t>(pcmBytes) * 8 / pcmBits / pcmChannels);
        // One aligned block is converted at a time. An alignment of 1 would mean a conversion per
        // byte, so 1024 bytes are taken instead.
        codec->m_srcBlockSize = blockAlign < 2 ? 1024 : blockAlign;
        // The PCM buffer is sized for what one source block can turn into.
        SoundAcmStreamSize(stream, codec->m_srcBlockSize, &codec->m_pcmBufferSize);
        if (codec->m_pcmBufferSize == 0)
            return SOUND_ERR_MEMORY;
        codec->m_srcBlock = SOUND_ALLOC_ZERO(codec->m_srcBlockSize);
        codec->m_pcmBuffer = static_cast<uint8_t*>(SOUND_ALLOC_ZERO(codec->m_pcmBufferSize));
        if (!codec->m_srcBlock || !codec->m_pcmBuffer)
            return SOUND_ERR_MEMORY;
    }
    if (format->format == SOUND_FORMAT_NONE)
        return SOUND_ERR_FORMAT;
    // The length worked out from the data replaces one that a "fact" chunk may have stored here.
    format->lengthPcm = lengthPcm;
    format->channels = channels;
    format->frequency = static_cast<int32_t>(rate);
    format->blockAlign = blockAlign;
    format->loopStart = codec->m_fileLoopStart;
    format->loopEnd = codec->m_fileLoopEnd;
    // Only a loop with its start before its end changes the mode; 0 and 0 leave it alone.
    if (format->loopStart < format->loopEnd)
        format->mode = SOUND_MODE_LOOP_NORMAL;
    // The walk may have gone on past the data; reading starts at its first byte.
    return state->fileSeek(state->fileHandle, codec->m_dataOffset);
}

// One source block through the conversion stream into the caller's buffer (the base
// hands its PCM block). The block stops at the data's end: what follows is not audio.
SoundResult ReadCompressed(SoundCodecWav* codec, uint64_t left, void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    SoundCodecState* state = &codec->m_state;
    if (!codec->acmStream)
        return SOUND_ERR_PLUGIN_MISSING;
    // The last block may be short: with a block size of 1024 and 300 bytes left, 300 are read, so
    // no bytes of a following chunk reach the converter.
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(codec->m_srcBlockSize, left));
    uint32_t got = 0;
    SoundResult result = state->fileRead(state->fileHandle, codec->m_srcBlock, want, &got);
    if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF)
        return result;
    // A failing conversion delivers what it produced.
    SoundAcmStreamConvert(static_cast<SoundAcmStream*>(codec->acmStream), codec->m_srcBlock, got, buffer, bytes,
                          bytesRead);
    // The end shows at the next read, so that the base keeps this last short block.
    return got == 0 ? SOUND_ERR_FILE_EOF : SOUND_OK;
}

// Delivers decoded bytes from the file's current position. That position is the only record of
// progress, so a seek needs no other bookkeeping, and the file must not be moved by others between
// reads.
SoundResult Read(SoundCodecState* state, void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    SoundCodecWav* codec = Wav(state);
    *bytesRead = 0;
    if (!state->waveFormat)
        return SOUND_ERR_FORMAT;
    uint32_t position = 0;
    SoundResult result = SoundFileTell(state->fileHandle, &position);
    if (result != SOUND_OK)
        return result;
    // Summed in 64 bits, as an offset and a length near 4 GiB would wrap in 32.
    const uint64_t end = static_cast<uint64_t>(codec->m_dataOffset) + state->waveFormat->lengthBytes;
    if (position >= end)
        return SOUND_ERR_FILE_EOF;
    if (codec->m_srcBlock)
        return ReadCompressed(codec, end - position, buffer, bytes, bytesRead);
    bool cut = false;
    // With the data ending at 1044, a read of 100 bytes at 1000 is cut to 44. The caller gets
    // those bytes together with SOUND_ERR_FILE_EOF, so it must use bytesRead even on that result.
    if (position + static_cast<uint64_t>(bytes) > end) {
        bytes = static_cast<uint32_t>(end - position);
        cut = true;
    }
    if (state->waveFormat->format == SOUND_FORMAT_PCM16) {
        uint32_t elements = 0;
        // Reads whole two-byte samples, so an odd byte at the end is dropped. The count comes back
        // in elements and is doubled into bytes.
        result = SoundFileRead(state->fileHandle, buffer, 2, static_cast<int32_t>(bytes / 2), &elements);
        *bytesRead = elements * 2;
    } else {
        result = state->fileRead(state->fileHandle, buffer, bytes, bytesRead);
        if (state->waveFormat->format == SOUND_FORMAT_PCM8) {
            auto* samples = static_cast<uint8_t*>(buffer);
            // WAV stores 8-bit samples unsigned around 128, while the output is signed: 128
            // becomes 0, 0 becomes -128 and 255 becomes 127.
            for (uint32_t i = 0; i < *bytesRead; ++i)
                samples[i] = static_cast<uint8_t>(samples[i] - 128);
        }
    }
    if (result == SOUND_OK && cut)
        result = SOUND_ERR_FILE_EOF;
    return result;
}

// Seeks to a sample by going to the start of the block that holds it, then decoding and dropping
// the samples before it. Raw byte positions count from the start of the data and are used as
// given.
SoundResult SetPosition(SoundCodecState* state, int32_t, uint32_t position, uint32_t unit) {
    SoundCodecWav* codec = Wav(state);
    if (unit == SOUND_TIMEUNIT_RAWBYTES)
        return state->fileSeek(state->fileHandle, codec->m_dataOffset + position);
    const SoundCodecWaveFormat* format = state->waveFormat;
    if (!format)
        return SOUND_ERR_FORMAT;
    // Data of no length has no byte for a sample: the data's start stands for all.
    uint64_t byteOffset = 0;
    uint64_t reached = 0;
    if (format->lengthPcm != 0 && format->lengthBytes != 0) {
        // Take 10240 bytes holding 20480 samples in blocks of 1024. Position 3000 maps to byte
        // 1500, which is rounded down to 1024, a place where decoding can start. That byte is
        // sample 2048, so 952 samples remain to be dropped.
        byteOffset = static_cast<uint64_t>(position) * format->lengthBytes / format->lengthPcm;
        if (format->blockAlign > 0)
            byteOffset -= byteOffset % static_cast<uint32_t>(format->blockAlign);
        reached = byteOffset * format->lengthPcm / format->lengthBytes;
    } else {
        // With the target at 0 as well, the function returns right after the seek and drops
        // nothing.
        position = 0;
    }
    SoundResult result = state->fileSeek(state->fileHandle, static_cast<uint32_t>(codec->m_dataOffset + byteOffset));
    if (result != SOUND_OK || reached >= position)
        return result;
    uint32_t discardBytes = 0;
    // The gap is turned into decoded bytes: 952 samples of 16-bit mono are 1904 bytes, dropped as
    // 1000 and then 904.
    SoundSamplesToBytes(static_cast<uint32_t>(position - reached), &discardBytes,
                        static_cast<uint32_t>(format->channels), format->format);
    uint64_t discard = discardBytes;
    uint8_t scratch[1000];
    while (discard > 0) {
        uint32_t got = 0;
        result = SoundCodecRead(codec, scratch, static_cast<uint32_t>(std::min<uint64_t>(discard, 1000)), &got);
        // An empty read ends the loop even when the result is SOUND_OK; otherwise a target beyond
        // the data would never be reached.
        if (result != SOUND_OK || got == 0)
            return result;
        discard -= got;
    }
    return SOUND_OK;
}

// Tells whether the file's bytes can serve as samples where they lie. Converted data cannot, nor
// can 8-bit data, whose sign Read has to change.
SoundResult CanPoint(SoundCodecState* state) {
    SoundCodecWav* codec = Wav(state);
    if (codec->acmStream || !codec->fmtChunk)
        return SOUND_ERR_MEMORY_CANT_POINT;
    const uint16_t tag = Le16(codec->pcmFormat);
    const uint16_t bits = Le16(codec->pcmFormat + 14);
    const bool plain = tag == kTagPcm || tag == kTagFloat ||
                       (tag == kTagExtensible && (Le16(codec->pcmFormat + 24) == kTagPcm ||
                                                  Le16(codec->pcmFormat + 24) == kTagFloat));
    return plain && bits != 8 ? SOUND_OK : SOUND_ERR_MEMORY_CANT_POINT;
}

// The file's cue points become the sound's markers, in their sort order; the cue
// records are not needed after that.
SoundResult SoundCreated(SoundCodecState* state, int32_t subsound, SoundClip* sound) {
    SoundCodecWav* codec = Wav(state);
    if (codec->cueCount == 0 || !codec->cuePoints)
        return SOUND_OK;
    for (uint32_t i = 0; i < codec->cueCount; ++i) {
        const SoundWavCuePoint& point = codec->cuePoints[i];
        // The last argument is true for the final marker only.
        sound->AddMarker(point.sampleOffset, SOUND_TIMEUNIT_PCM, point.nameBuffer, nullptr, subsound,
                         i + 1 == codec->cueCount);
    }
    FreeBlock(codec->cuePoints);
    codec->cuePoints = nullptr;
    codec->cueCount = 0;
    return SOUND_OK;
}

SoundCodecDescription s_description = [] {
    // Zeroed first, so callbacks that are not set here stay null.
    SoundCodecDescription d = {};
    d.name = "Mixr Wav Codec";
    d.version = 0x10100;
    d.timeUnits = SOUND_TIMEUNIT_PCM | SOUND_TIMEUNIT_RAWBYTES;
    d.open = Open;
    d.close = Close;
    d.read = Read;
    d.setPosition = SetPosition;
    d.canPoint = CanPoint;
    d.soundCreated = SoundCreated;
    d.type = 20;
    // Must be the size of the derived struct: Wav casts the codec object to it, and its extra
    // fields lie past the base.
    d.size = sizeof(SoundCodecWav);
    return d;
}();

}  // namespace

SoundCodecDescription* SoundCodecWavDescription() { return &s_description; }

// Goes from header to header by its own arithmetic and seeks before each one, so a chunk's reader
// may use as much or as little of the body as it needs. Unknown chunks are skipped the same way.
// Lists recurse, and the outer walk then carries on from its own count.
SoundResult SoundWavParseChunks(SoundCodecWav* codec, uint32_t limit, int depth) {
    SoundCodecState* state = &codec->m_state;
    uint32_t start = 0;
    SoundResult result = SoundFileTell(state->fileHandle, &start);
    if (result != SOUND_OK)
        return result;
    uint64_t header = start;
    // The RIFF size covers the "WAVE" word and a list's size covers its type word. Both were read
    // before this call, so four bytes are already used up.
    uint64_t consumed = 4;
    const bool seekable = (state->fileHandle->m_flags & SOUND_FILE_FLAG_SEEKABLE) != 0;
    // The header position is 64 bits wide so that a huge chunk size ends the walk here instead of
    // wrapping back to an earlier chunk.
    while (consumed < limit && header <= 0xFFFFFFFFull) {
        result = state->fileSeek(state->fileHandle, static_cast<uint32_t>(header));
        if (result != SOUND_OK)
            break;
        uint8_t chunk[8];
        uint32_t got = 0;
        result = state->fileRead(state->fileHandle, chunk, 8, &got);
        // Fewer than eight bytes are no header. This counts as the end of the file, which the
        // return turns into success, so stray bytes at the end are tolerated.
        if (result == SOUND_OK && got < 8)
            result = SOUND_ERR_FILE_EOF;
        if (result != SOUND_OK)
            break;
        const uint32_t size = Le32(chunk + 4);
        bool stop = false;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            result = ReadFmt(codec, size);
        } else if (memcmp(chunk, "cue ", 4) == 0) {
            result = ReadCue(codec, size);
        } else if (memcmp(chunk, "fact", 4) == 0) {
            uint8_t word[4];
            if (size >= 4 && (result = ReadExactly(state, word, 4)) == SOUND_OK)
                state->waveFormat->lengthPcm = Le32(word);
        } else if (memcmp(chunk, "LIST", 4) == 0) {
            uint8_t type[4];
            if (size < 4 || depth >= kMaxListDepth)
                result = SOUND_ERR_FORMAT;
            else if ((result = ReadExactly(state, type, 4)) == SOUND_OK)
                result = SoundWavParseChunks(codec, size, depth + 1);
        } else if (memcmp(chunk, "labl", 4) == 0) {
            result = ReadLabel(codec, size);
        } else if (memcmp(chunk, "smpl", 4) == 0) {
            result = ReadSampler(codec, size);
        } else if (memcmp(chunk, "data", 4) == 0) {
            // The first data chunk wins; later ones are stepped over.
            if (!codec->dataSeen) {
                uint32_t position = 0;
                // The position just after the eight header bytes is that of the first sample.
                result = SoundFileTell(state->fileHandle, &position);
                codec->dataSeen = true;
                codec->m_dataOffset = position;
                // Data cannot run past the file: a larger stated size would only size
                // the sample (gigabytes from a few hundred bytes) without anything to read.
                const uint32_t fileSize = FileSize(state);
                // A stated size of 0xFFFFFFFF at position 44 of a 1044-byte file becomes 1000.
                state->waveFormat->lengthBytes = position < fileSize ? std::min(size, fileSize - position) : 0;
            }
            // A stream cannot come back to chunks after the data.
            stop = !seekable;
        }
        if (result != SOUND_OK)
            break;
        // Chunks are padded to an even length: a body of 5 bytes takes 8 + 5 + 1 = 14.
        const uint64_t step = 8ull + size + (size & 1);
        header += step;
        consumed += step;
        if (stop)
            break;
    }
    // Running out of file is a normal end here. Open finds out whether the needed chunks were
    // there from fmtChunk and dataSeen.
    return result == SOUND_ERR_FILE_EOF ? SOUND_OK : result;
}
