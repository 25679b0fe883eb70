/*
 * Plays a source at any rate by filling a ring of two blocks and reading it through a resampling
 * kernel. Setup sizes the ring and leaves two fills pending; Produce serves them through the
 * virtual FillBlock, renders up to the next block end and then asks for another fill. The
 * resampler fills from its input graph and goes on pulling after a failed fill, while the codec
 * unit fills from its read callback and finishes where the source ends. A change of source
 * position has to go through Restart, or blocks already buffered would still be played.
 */
#include "External/Src/Mixr/src/SoundDspResampler.h"

#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t SLOW_SPEED = 256;  // fraction units; below this a read never reaches a block end

uint32_t FrameBytes(int32_t channels, int32_t format) {
    uint32_t bytes = 0;
    SoundSamplesToBytes(1, &bytes, static_cast<uint32_t>(channels), format);
    return bytes;
}

// What a unit's set-up derives from its record: frames per block, the buffered
// channel count and the ring's format.
void RingShape(SoundSystem* s, const SoundDspDescription* d, int32_t* block, int32_t* channels, int32_t* format) {
    // A record with its own block length also brings its own channel count; otherwise the block
    // follows the mixer's buffer and the channels its input maximum. Setup and AllocationBytes
    // both size from here, so their results agree.
    uint32_t length = 0;
    int32_t count = 0;
    SoundSystemGetDspBufferSize(s, &length, &count);
    *block = d->resamplerBlockLength ? d->resamplerBlockLength : static_cast<int32_t>(length);
    *format = d->format ? d->format : SOUND_FORMAT_PCMFLOAT;
    *channels = d->resamplerBlockLength ? d->channels : s->m_maxInputChannels;
}

}  // namespace

SoundResult SoundDspResampler::Setup(const SoundDspDescription* description) {
    SoundResult result = SoundDspUnit::Setup(description);
    if (result != SOUND_OK)
        return result;
    SoundSystem* s = m_system;
    if (!s)
        return SOUND_ERR_UNINITIALIZED;
    // SetFrequency divides by this rate, so Setup has to come first.
    SoundSystemGetSoftwareFormat(s, &m_outputRate, nullptr, nullptr, nullptr, nullptr, nullptr);
    RingShape(s, description, &m_blockLength, &m_channels, &m_format);
    m_ringLength = 2 * m_blockLength;
    m_description.format = m_format;
    // Room for the largest frame the unit may buffer; positions use the actual count.
    m_frameBytes = std::max(FrameBytes(m_channels, m_format), FrameBytes(description->channels, m_format));
    // One guard stands before the ring and two are copied behind it; the 16 spare bytes pay for
    // the alignment below. Stereo float in blocks of 1024 frames takes (2048 + 16) * 8 + 16 =
    // 16528 bytes. AllocationBytes must keep the same sum.
    uint32_t bytes = static_cast<uint32_t>(m_ringLength + 4 * m_guardFrames) * m_frameBytes + 16;
    uint8_t* storage = RingStorage(bytes);
    if (!storage)
        return SOUND_ERR_MEMORY;
    uintptr_t at = reinterpret_cast<uintptr_t>(storage) + static_cast<uintptr_t>(m_guardFrames) * m_frameBytes;
    m_ring = reinterpret_cast<uint8_t*>((at + 15) & ~uintptr_t{15});
    if (description->channels)
        m_channels = description->channels;
    m_endMarker = -1;
    m_ringPosition = 0;
    m_sourcePosition = 0;
    m_fillPosition = 0;
    m_fillsPending = 2;
    return SOUND_OK;
}

uint8_t* SoundDspResampler::RingStorage(uint32_t bytes) {
    if (m_ringRaw)
        SOUND_FREE(m_ringRaw);
    m_ringRaw = SOUND_ALLOC_ZERO(bytes);
    return static_cast<uint8_t*>(m_ringRaw);
}

uint32_t SoundDspCodec::AllocationBytes(SoundSystem* system, const SoundDspDescription* description) {
    if (!system || !description)
        return sizeof(SoundDspCodec);
    int32_t block = 0, channels = 0, format = 0;
    RingShape(system, description, &block, &channels, &format);
    const uint32_t frame = std::max(FrameBytes(channels, format), FrameBytes(description->channels, format));
    return sizeof(SoundDspCodec) + static_cast<uint32_t>(2 * block + 4 * SOUND_RESAMPLER_GUARD_FRAMES) * frame + 16;
}

SoundResult SoundDspCodec::Setup(const SoundDspDescription* description) {
    SoundResult result = SoundDspResampler::Setup(description);
    if (result != SOUND_OK)
        return result;
    SoundCodecInit(&m_codec, m_system, nullptr);
    // The codec and its state both point at the m_file inside this object, so the unit must stay
    // at its address from here on.
    m_file.m_system = m_system;
    m_codec.m_file = &m_file;
    m_codec.m_state.fileHandle = &m_file;
    return SOUND_OK;
}

// m_allocationBytes has to be set before Setup: at its default of 0 the first test refuses the
// ring. That test also keeps the unsigned subtraction in the second from wrapping.
uint8_t* SoundDspCodec::RingStorage(uint32_t bytes) {
    // The ring follows the object inside the unit's own block.
    if (m_allocationBytes < sizeof(SoundDspCodec) || m_allocationBytes - sizeof(SoundDspCodec) < bytes)
        return nullptr;
    auto* ring = reinterpret_cast<uint8_t*>(this) + sizeof(SoundDspCodec);
    memset(ring, 0, bytes);
    return ring;
}

// The base releases without freeing, because the file, the tags and the ring are still reached
// through this object; Free comes last. The ring has no allocation of its own, so only its pointer
// is cleared.
SoundResult SoundDspCodec::Release(bool freeMemory) {
    SoundResult result = ReleaseBase(false);
    if (m_file.m_buffer)
        SoundFileClose(&m_file);
    SoundTagListRelease(m_codec.m_tags);
    m_codec.m_tags = nullptr;
    m_ring = nullptr;
    if (freeMemory)
        Free();
    return result;
}

// Leaves the old data in the ring: the two pending fills make Produce overwrite both blocks before
// it reads a frame. The callers set m_sourcePosition themselves.
void SoundDspResampler::Restart() {
    m_endMarker = -1;
    m_ringPosition = 0;
    m_fillPosition = 0;
    m_fillsPending = 2;
}

SoundResult SoundDspResampler::SetPosition(uint32_t position, bool recurse) {
    SoundResult result = SoundDspUnit::SetPosition(position, recurse);
    Restart();
    m_sourcePosition = SoundFixedMake(static_cast<int32_t>(position), 0);
    return result;
}

SoundResult SoundDspResampler::Release(bool freeMemory) {
    SoundResult result = ReleaseBase(false);
    if (m_ringRaw)
        SOUND_FREE(m_ringRaw);
    m_ringRaw = nullptr;
    m_ring = nullptr;
    if (freeMemory)
        Free();
    return result;
}

// A refused connection returns before the restart, so buffered sound and position stay as they
// were.
SoundResult SoundDspResampler::AddInputAndRewind(SoundDspUnit* input) {
    SoundResult result = SoundDspAddInput(this, input, true, nullptr, nullptr, true);
    if (result != SOUND_OK)
        return result;
    Restart();
    m_sourcePosition = 0;
    return SOUND_OK;
}

uint32_t SoundDspResampler::Stride() const {
    return FrameBytes(m_channels, m_format);
}

// The result is the step per output frame: 22050 Hz on a 44100 Hz output gives 0.5, stored as
// 2147483648.
SoundResult SoundDspResampler::SetFrequency(float frequency) {
    m_frequency = frequency;
    m_speed = static_cast<SoundFixed>(static_cast<double>(frequency) / static_cast<double>(m_outputRate) * 4294967296.0);
    return SOUND_OK;
}

// Pulls one block of floats from the inputs into the ring. The channel count the pull returns
// becomes the ring's, so Stride can change between fills. A failed or oversized pull leaves a
// silent block.
bool SoundDspResampler::FillBlock(uint8_t* at, int32_t wanted, int32_t speakerMode, int32_t entryScratch) {
    SoundSystem* s = m_system;
    // One output block can take several pulls, and a unit still flagged as processed answers with
    // its cached output, as Read does. Each pull also starts from the same scratch index.
    SoundDspClearProcessed(this);
    s->m_scratchIndex = entryScratch;
    float* block = reinterpret_cast<float*>(at);
    float* result = nullptr;
    uint32_t length = static_cast<uint32_t>(m_blockLength);
    int32_t channels = wanted;
    SoundResult status = PullRead(block, &result, &length, wanted, &channels, speakerMode);
    // The blocks are of the setup channel count; more than that would not fit the ring.
    if (status == SOUND_OK && channels > 0 && channels * 4u <= m_frameBytes) {
        m_channels = channels;
        if (result && result != block)
            memcpy(block, result, sizeof(float) * static_cast<size_t>(length) * channels);
        else if (!result)
            memset(block, 0, sizeof(float) * static_cast<size_t>(length) * channels);
        return true;
    }
    memset(at, 0, static_cast<size_t>(m_blockLength) * Stride());
    return false;
}

// A missing callback or any result but SOUND_OK ends the source. The block just written is still
// played, since Produce puts the end marker behind it.
bool SoundDspCodec::FillBlock(uint8_t* at, int32_t, int32_t, int32_t) {
    if (!m_description.read)
        return false;
    m_state.instance = this;
    return m_description.read(&m_state, nullptr, reinterpret_cast<float*>(at), static_cast<uint32_t>(m_blockLength),
                              m_channels, m_channels) == SOUND_OK;
}

SoundResult SoundDspResampler::Produce(float* target, uint32_t length, int32_t wanted, int32_t speakerMode,
                                       bool finishAtEnd) {
    SoundSystem* s = m_system;
    const int32_t entryScratch = s->m_scratchIndex;
    const SoundResampleKernel kernel = SoundResampleSelect(s->m_resampleMethod, m_speed);
    uint32_t written = 0;
    while (written < length) {
        // Fills are served here and not where they are requested, so one asked for by the last run
        // of a call waits until the next call needs it.
        while (m_fillsPending > 0) {
            uint8_t* at = m_ring + static_cast<size_t>(m_fillPosition) * Stride();
            bool ok = true;
            // Past the end a finishing unit gets silence instead of further reads, so a kernel
            // looking beyond the marker meets zeros.
            if (m_endMarker == -1 || !finishAtEnd)
                ok = FillBlock(at, wanted, speakerMode, entryScratch);
            else
                memset(at, 0, static_cast<size_t>(m_blockLength) * Stride());
            const int32_t filledAt = m_fillPosition;
            m_fillPosition += m_blockLength;
            if (m_fillPosition >= m_ringLength)
                m_fillPosition = 0;
            // Marks the frame behind the first failed block. With blocks of 1024, a failure in
            // block 0 gives 1024; one in block 1 wraps the fill position to 0 and is stored as
            // 2048.
            if (!ok && m_endMarker == -1)
                m_endMarker = m_fillPosition ? m_fillPosition : m_ringLength;
            // Block 0 follows block 1 in play order, so its first frames are repeated behind the
            // ring. Twice the guard is copied because a run goes one guard past the ring's end and
            // the kernel may look further ahead from there.
            if (filledAt == 0)
                memcpy(m_ring + static_cast<size_t>(m_ringLength) * Stride(), m_ring,
                       static_cast<size_t>(2 * m_guardFrames) * Stride());
            --m_fillsPending;
        }
        const int32_t channels = m_channels;
        uint32_t remaining = length - written;
        uint32_t n = remaining;
        bool blockEnd = false, end = false;
        if (m_speed > SLOW_SPEED) {
            // With blocks of 1024, a run from frame 0 goes to 1028, a guard into block 1, so block
            // 0 can be refilled without disturbing the kernel's neighbours. The next run goes to
            // 2052 and releases block 1.
            const int32_t whole = SoundFixedWhole(m_ringPosition);
            const uint32_t fraction = SoundFixedFraction(m_ringPosition);
            // Frames to the end of the current block and its guard. The distance is the
            // exact fixed-point one: taking a frame off for a fraction as well left reads
            // that could never reach the block end.
            int64_t a = m_guardFrames + static_cast<int64_t>(m_blockLength) * ((whole - m_guardFrames) / m_blockLength + 1) -
                        whole;
            // A marker within reach shortens the run: at frame 900 the block run is 128 frames,
            // but a marker at 1024 leaves 124.
            if (finishAtEnd && m_endMarker != -1 && m_endMarker - whole >= 0 && m_endMarker - whole <= a) {
                a = m_endMarker - whole;
                end = true;
            }
            int64_t units = (a << 32) - static_cast<int64_t>(fraction);
            // Rounds up so that the run ends on or past the boundary: 124 source frames at speed
            // 1.5 take 83 output frames.
            uint64_t frames = units <= 0 ? 0 : (static_cast<uint64_t>(units) + m_speed - 1) / m_speed;
            if (frames <= remaining) {
                n = static_cast<uint32_t>(frames);
                blockEnd = !end;
            } else {
                end = false;
            }
        }
        float* to = target + static_cast<size_t>(written) * channels;
        if (n) {
            if (m_speed == SOUND_FIXED_ONE && m_format == SOUND_FORMAT_PCMFLOAT) {
                memcpy(to, m_ring + static_cast<size_t>(SoundFixedWhole(m_ringPosition)) * Stride(),
                       sizeof(float) * n * channels);
                m_ringPosition += static_cast<SoundFixed>(n) << 32;
            } else {
                kernel(to, n, m_ring, m_format, &m_ringPosition, m_speed, channels);
            }
        }
        written += n;
        // Wraps only a guard past the end, so 2052 in a ring of 2048 becomes 4 and the kernel's
        // earlier neighbours lie inside the ring.
        if (SoundFixedWhole(m_ringPosition) >= m_ringLength + m_guardFrames)
            m_ringPosition -= static_cast<SoundFixed>(m_ringLength) << 32;
        if (end) {
            memset(target + static_cast<size_t>(written) * channels, 0, sizeof(float) * (length - written) * channels);
            m_flags |= SOUND_DSP_FLAG_FINISHED;
            break;
        }
        if (blockEnd)
            ++m_fillsPending;
    }
    s->m_scratchIndex = entryScratch;
    return SOUND_OK;
}

SoundResult SoundDspResampler::Read(float* scratch, float** out, uint32_t* length, int32_t channels,
                                    int32_t* outChannels, int32_t speakerMode) {
    *out = scratch;
    *outChannels = channels;
    if (m_flags & SOUND_DSP_FLAG_FINISHED)
        return SOUND_OK;
    m_flags &= ~SOUND_DSP_FLAG_SILENT;
    if (m_flags & SOUND_DSP_FLAG_PROCESSED) {
        *out = m_buffer;
        *outChannels = m_bufferChannels;
        return SOUND_OK;
    }
    if (!m_buffer)
        return SOUND_ERR_INTERNAL;
    if (*length > m_system->m_dspBlockLength)
        *length = m_system->m_dspBlockLength;
    // The output goes to the caller's scratch: a fill's pull read mixes the inputs
    // in the mix buffer and would overwrite frames already produced there.
    SoundResult result = Produce(scratch, *length, channels, speakerMode, false);
    *outChannels = m_channels;
    if (m_numOutputs > 1) {
        memcpy(m_buffer, scratch, sizeof(float) * *length * m_channels);
        *out = m_buffer;
        m_bufferChannels = m_channels;
    }
    m_lastChannels = m_channels;
    return result;
}

SoundResult SoundDspCodec::AddInputAndRewind(SoundDspUnit*) {
    return SOUND_ERR_DSP_CONNECTION;
}

SoundResult SoundDspCodec::Read(float* scratch, float** out, uint32_t* length, int32_t, int32_t* outChannels,
                                int32_t speakerMode) {
    *out = scratch;
    *outChannels = m_channels;
    if (m_flags & SOUND_DSP_FLAG_FINISHED)
        return SOUND_OK;
    m_flags &= ~SOUND_DSP_FLAG_SILENT;
    if (m_flags & SOUND_DSP_FLAG_PROCESSED) {
        *out = m_buffer;
        return SOUND_OK;
    }
    SoundSystem* s = m_system;
    if (*length > s->m_dspBlockLength)
        *length = s->m_dspBlockLength;
    uint32_t n = *length;
    // Unlike the resampler, this unit mixes no inputs while it produces, so it can write into
    // m_buffer directly.
    float* target = m_buffer ? m_buffer : scratch;
    const size_t ch = static_cast<size_t>(m_channels);
    const uint64_t clock = s->m_mixClock;
    // The stop is applied before the start, so a start beyond it finds no frames left. At clock
    // 1000 with 1024 frames, a stop at 1500 keeps 500 and silences 524; a start at 1200 then
    // silences 200 and leaves 300 to produce.
    if (m_stopClock && clock + n > m_stopClock) {
        uint32_t keep = m_stopClock > clock ? static_cast<uint32_t>(m_stopClock - clock) : 0;
        memset(target + keep * ch, 0, sizeof(float) * (n - keep) * ch);
        m_flags |= SOUND_DSP_FLAG_FINISHED;
        n = keep;
    }
    uint32_t skip = 0;
    if (m_startClock > clock) {
        skip = static_cast<uint32_t>(std::min<uint64_t>(m_startClock - clock, n));
        memset(target, 0, sizeof(float) * skip * ch);
        n -= skip;
    }
    SoundResult result = SOUND_OK;
    if (n) {
        result = Produce(target + skip * ch, n, m_channels, speakerMode, true);
        m_sourcePosition += static_cast<SoundFixed>(n) * m_speed;
    }
    // Position bookkeeping for queries: wrap at the loop end or stop at the length.
    if (m_length >= 0 && m_loopStart + m_loopLength > m_length)
        m_loopLength = m_length - m_loopStart;
    const bool looping = (m_mode & 0x2) && m_loopCount != 0;
    const int32_t last = looping ? m_loopStart + m_loopLength - 1 : m_length - 1;
    // A loop of 400 frames from 100 has 499 as its last, so 500.25 goes back to 100.25. An unknown
    // length must not take the stopping branch, which would set the position to -1.
    if (SoundFixedWhole(m_sourcePosition) > last) {
        if (looping || m_length < 0)
            m_sourcePosition -= static_cast<SoundFixed>(m_loopLength) << 32;
        else
            m_sourcePosition = SoundFixedMake(m_length, 0);
    }
    *out = target;
    m_lastChannels = m_channels;
    return result;
}
