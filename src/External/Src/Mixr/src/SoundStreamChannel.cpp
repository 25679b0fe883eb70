/*
 * Presents up to sixteen real voices as one channel and keeps the small ring they play filled from
 * a stream. Most controls are handed to each voice, while loop points, seeking and position are
 * worked out here, because a voice knows just its place in the ring. Voices are attached first,
 * then SetupForSound points them at the ring and lists the channel, Start runs them, and Spare
 * refills the ring tick by tick. Spare and SetPosition share the played and decoded counters, the
 * ring write offset and the logical position. Stop empties the voice slots, so another use needs a
 * new attach.
 */
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundCreate.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundStream.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Rtl/RtlMath.h"

#include <algorithm>

// Passed to every sub-channel: each is called in order and the last result returned.
#define SOUND_STREAM_EACH(call)                                  \
    SoundResult last = SOUND_OK;                                 \
    for (int32_t i = 0; i < m_subChannelCount; ++i)              \
        if (m_subChannels[i])                                    \
            last = m_subChannels[i]->call;                       \
    return last

// A link whose next is itself is in no list, so a channel that was stopped or was not set up takes
// no lock here. The walking cursor is moved on before the node goes; otherwise a pass in progress
// would continue from a destroyed link.
SoundChannelStream::~SoundChannelStream() {
    if (m_streamChannelLink.next != &m_streamChannelLink) {
        SoundStreamLock(m_system, 3);
        if (m_system && m_system->m_streamCursor == &m_streamChannelLink)
            m_system->m_streamCursor = m_streamChannelLink.next;
        m_streamChannelLink.Remove();
        SoundStreamUnlock(m_system, 3);
    }
}

// With no voices attached, the forwarding methods answer SOUND_OK, since that is where the macro's
// result starts; empty slots are skipped.
SoundResult SoundChannelStream::Update3d() { SOUND_STREAM_EACH(Update3d()); }
SoundResult SoundChannelStream::SetChannelGroup(SoundChannelGroup* o, SoundChannelGroup* n) {
    SOUND_STREAM_EACH(SetChannelGroup(o, n));
}
SoundResult SoundChannelStream::Update(uint32_t elapsedMs) { SOUND_STREAM_EACH(Update(elapsedMs)); }
SoundResult SoundChannelStream::SetPaused(bool paused) { SOUND_STREAM_EACH(SetPaused(paused)); }
SoundResult SoundChannelStream::SetFrequency(float frequency) { SOUND_STREAM_EACH(SetFrequency(frequency)); }
SoundResult SoundChannelStream::SetDelay() { SOUND_STREAM_EACH(SetDelay()); }
SoundResult SoundChannelStream::SetSpeakerMix(const float levels[8]) { SOUND_STREAM_EACH(SetSpeakerMix(levels)); }
SoundResult SoundChannelStream::SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) {
    SOUND_STREAM_EACH(SetSpeakerLevels(speaker, levels, count));
}
SoundResult SoundChannelStream::Set3dAttributes() { SOUND_STREAM_EACH(Set3dAttributes()); }
SoundResult SoundChannelStream::Set3dMinMaxDistance() { SOUND_STREAM_EACH(Set3dMinMaxDistance()); }
SoundResult SoundChannelStream::Set3dOcclusion(float direct, float reverb) {
    SOUND_STREAM_EACH(Set3dOcclusion(direct, reverb));
}
SoundResult SoundChannelStream::SetReverbProperties(const SoundReverbChannelProperties* properties) {
    SOUND_STREAM_EACH(SetReverbProperties(properties));
}

// This getter and the three after it ask the first voice alone. Stop clears slot 0, so from then
// until the next attach they answer SOUND_ERR_INVALID_HANDLE.
SoundResult SoundChannelStream::GetReverbProperties(SoundReverbChannelProperties* properties) {
    return m_subChannels[0] ? m_subChannels[0]->GetReverbProperties(properties) : SOUND_ERR_INVALID_HANDLE;
}
SoundResult SoundChannelStream::GetSpectrum() {
    return m_subChannels[0] ? m_subChannels[0]->GetSpectrum() : SOUND_ERR_INVALID_HANDLE;
}
SoundResult SoundChannelStream::GetWaveData(float* data, int32_t length, int32_t channel) {
    return m_subChannels[0] ? m_subChannels[0]->GetWaveData(data, length, channel) : SOUND_ERR_INVALID_HANDLE;
}
SoundResult SoundChannelStream::GetDspHead(SoundDspUnit** head) {
    return m_subChannels[0] ? m_subChannels[0]->GetDspHead(head) : SOUND_ERR_INVALID_HANDLE;
}

// The answer comes from m_stopping and not from the voices, which loop the ring and so cannot tell
// when the stream ends. The flag is set by Stop, by a decode error and when the end is reached;
// setup and a successful immediate seek clear it. A paused channel, or one not yet started, still
// counts as playing.
SoundResult SoundChannelStream::IsPlaying(bool* playing) {
    if (!playing)
        return SOUND_ERR_INVALID_PARAM;
    *playing = m_stopping == 0;
    return SOUND_OK;
}

SoundResult SoundChannelStream::SetVolume(float volume) {
    // The levels route needs both several voices and a level table on the owning channel; a single
    // voice gets the plain volume even if the table exists.
    const bool levels = m_subChannelCount > 1 && m_channel && m_channel->m_levels;
    SoundResult result = SOUND_OK;
    for (int32_t i = 0; i < m_subChannelCount; ++i)
        if (m_subChannels[i])
            result = levels ? m_subChannels[i]->SetVolumeWithLevels(volume) : m_subChannels[i]->SetVolume(volume);
    return result;
}

SoundResult SoundChannelStream::SetPan(float pan, float frontBack) {
    SoundStream* stream = Stream();
    // When the voices form pairs, the caller's pan is ignored and the voices are held at opposite
    // sides by index. With two voices and a pan of 0.3, voice 0 gets -1.0 and voice 1 gets 1.0.
    // More than two voices are treated so just for this one speaker mask; otherwise each gets the
    // caller's pan. frontBack is passed on either way.
    const bool pairs = m_subChannelCount == 2 ||
                       (m_subChannelCount > 2 && stream && stream->m_speakerMask == 0x20000000);
    SoundResult result = SOUND_OK;
    for (int32_t i = 0; i < m_subChannelCount; ++i)
        if (m_subChannels[i])
            result = m_subChannels[i]->SetPan(pairs ? (i % 2 ? 1.0f : -1.0f) : pan, frontBack);
    return result;
}

// The points are kept here and in the stream but not given to the voices, whose own loop is the
// ring. The stream takes an inclusive end: start 1000 with length 500 is passed as 1000 to 1499.
SoundResult SoundChannelStream::SetLoopPoints(uint32_t start, uint32_t length) {
    SoundResult result = SoundChannelReal::SetLoopPoints(start, length);
    if (result == SOUND_OK && Stream()) {
        m_streamLoopStart = start;
        m_streamLoopLength = length;
        Stream()->SoundClip::SetLoopPoints(start, SOUND_TIMEUNIT_PCM, start + length - 1, SOUND_TIMEUNIT_PCM);
    }
    return result;
}

// Two counters follow the same count: this channel's m_loopsLeft falls as loops are heard, in
// Spare, while the stream keeps its own for decoding, which runs ahead of playback. The stream may
// refuse while it is loading, and its answer is then returned although the channel's counter is
// already set.
SoundResult SoundChannelStream::SetLoopCount(int32_t count) {
    SoundResult result = SoundChannelReal::SetLoopCount(count);
    if (result == SOUND_OK) {
        m_loopsLeft = count;
        if (Stream())
            result = Stream()->SetLoopCount(count);
    }
    return result;
}

SoundResult SoundChannelStream::SetMode(uint32_t mode) {
    SoundResult result = SoundChannelReal::SetMode(mode);
    if (result != SOUND_OK)
        return result;
    // Read back from m_mode, as the base call left it, rather than from the argument.
    m_channelMode = m_mode;
    if (Stream())
        Stream()->SetMode(mode);
    // The loop bits are held back because they describe the stream's looping. The voices have the
    // ring's mode from SetupForSound and must go on circling it even when the stream plays once.
    SOUND_STREAM_EACH(SetMode(mode & ~SOUND_MODE_LOOP_BITS));
}

// Expects the voices to be attached already; with none, the channel is still reset and listed. All
// ring counters return to zero, and a seek left over from earlier use is dropped.
SoundResult SoundChannelStream::SetupForSound() {
    m_streamFlags &= ~SOUND_STREAM_CHANNEL_STOPPED;
    m_flags &= ~SOUND_REAL_STOPPED;
    SoundStream* stream = Stream();
    if (!stream)
        return SOUND_ERR_INVALID_PARAM;
    m_system = stream->m_system;
    m_lastPlayCursor = m_ringWriteOffset = m_samplesPlayed = m_samplesDecoded = m_skipSamples = 0;
    m_pendingSeek = -1;
    m_stopping = 0;
    // A sub-stream whose parent is itself a stream begins at the parent's start position, not at
    // its own.
    const SoundStream* origin = stream->m_parent && stream->m_parent->IsStream()
                                    ? static_cast<const SoundStream*>(stream->m_parent)
                                    : stream;
    m_playPosition = origin->m_startPosition;
    m_channelMode = stream->m_mode;
    m_loopsLeft = stream->m_loopCount;
    m_streamLoopStart = stream->m_loopStart;
    m_streamLoopLength = stream->m_loopLength;
    if (m_subChannels[0]) {
        m_maxFrequency = m_subChannels[0]->m_maxFrequency;
        m_minFrequency = std::max(m_subChannels[0]->m_minFrequency, 100.0f);
    }
    SoundSample* ring = stream->Ring();
    SoundResult result = SOUND_OK;
    for (int32_t i = 0; i < m_subChannelCount; ++i) {
        SoundChannelReal* sub = m_subChannels[i];
        if (!sub || !ring)
            continue;
        // In a ring with members, voice i plays member i; a voice past the last member, or a ring
        // without members, uses the ring itself.
        SoundSample* plays = ring->m_memberCount > 0 && i < ring->m_memberCount ? ring->m_members[i] : ring;
        if (plays != ring)
            plays->m_parent = nullptr;
        sub->m_sound = plays;
        sub->m_subIndex = i;
        sub->m_mode = ring->m_mode;
        sub->m_loopStart = ring->m_loopStart;
        sub->m_loopLength = ring->m_loopLength;
        // Endless looping: the ring must keep turning until Spare or Stop halts it, whatever the
        // stream's loop count is.
        sub->m_loopCount = -1;
        sub->m_length = ring->m_length;
        sub->m_channel = m_channel;
        // Called after the fields above are set, as they describe what the voice is to play. An
        // error does not end the loop; the first one is returned once the other voices are set up
        // too.
        SoundResult one = sub->SetupForSound();
        if (one != SOUND_OK && result == SOUND_OK)
            result = one;
    }
    SoundStreamLock(m_system, 3);
    // The check keeps a second setup without a Stop between from linking the node twice.
    if (m_streamChannelLink.next == &m_streamChannelLink)
        m_streamChannelLink.AddBefore(&m_system->m_streamChannels);
    SoundStreamUnlock(m_system, 3);
    return result;
}

// Goes through all the voices even if one fails, so that the others still start, and returns the
// first error.
SoundResult SoundChannelStream::Start() {
    if (!m_subChannels[0])
        return SOUND_ERR_INVALID_HANDLE;
    SoundResult first = SOUND_OK;
    for (int32_t i = 0; i < m_subChannelCount; ++i) {
        SoundChannelReal* sub = m_subChannels[i];
        if (!sub)
            continue;
        SoundResult result = sub->Start();
        if (result != SOUND_OK && first == SOUND_OK)
            first = result;
        sub->m_flags = (sub->m_flags & ~(SOUND_REAL_STOPPED | SOUND_REAL_PLAYING)) | SOUND_REAL_STARTED;
    }
    m_flags = (m_flags & ~(SOUND_REAL_STOPPED | SOUND_REAL_PLAYING)) | SOUND_REAL_STARTED;
    return first;
}

// One tick applies a waiting seek, reads the ring cursor, refills what earlier ticks found to be
// played, then advances the logical position. m_samplesPlayed is updated last, so a block that
// finishes playing in this tick is refilled in the next.
SoundResult SoundChannelStream::Spare() {
    SoundStream* stream = Stream();
    if (!stream)
        return SOUND_ERR_INVALID_PARAM;
    SoundStreamLock(m_system, 1);
    // Releases lock 1 on every return path. Code below that lets the lock go for a while must take
    // it again before it returns.
    struct Leave {
        SoundSystem* system;
        ~Leave() { SoundStreamUnlock(system, 1); }
    } leave{m_system};
    if (stream->m_loadState != SOUND_OPENSTATE_READY)
        return SOUND_ERR_NOT_READY;
    stream->m_state |= SOUND_STREAM_ATTACHED;
    if (m_stopping) {
        stream->m_state |= SOUND_STREAM_END;
        return SOUND_OK;
    }
    SoundSample* ring = stream->Ring();
    const uint32_t ringLength = ring ? ring->m_length : 0;
    if (!ringLength || !m_subChannels[0])
        return SOUND_ERR_INVALID_PARAM;
    // SetPosition leaves a seek here when it must not wait, and the codec is moved now, in the
    // stream tick.
    if (m_pendingSeek >= 0) {
        stream->SetPosition(static_cast<uint32_t>(m_pendingSeek), m_pendingSeekUnit);
        m_playPosition = static_cast<uint32_t>(m_pendingSeek);
        m_pendingSeek = -1;
        // The ring still holds up to one full turn of old sound, so the logical position stands
        // still until the cursor has covered that much. With a ring of 16000 frames and 4000
        // played per tick, the position holds for four ticks and counts again from the fifth.
        m_skipSamples = ringLength;
    }
    SoundResult result = m_subChannels[0]->Spare();
    if (result != SOUND_OK)
        return result;
    uint32_t cursor = 0;
    if ((result = m_subChannels[0]->GetPosition(&cursor, SOUND_TIMEUNIT_PCM)) != SOUND_OK)
        return result;
    // At least 1, because with a block of 0 the loop condition below would hold forever.
    const uint32_t block = std::max(stream->m_refillBlock, 1u);
    // Refills in blocks until the two counters are less than a block apart. With 9000 played, 0
    // decoded and a block of 4000, two blocks are written and the remaining 1000 wait for a later
    // tick.
    while ((m_samplesDecoded > m_samplesPlayed ? m_samplesDecoded - m_samplesPlayed
                                               : m_samplesPlayed - m_samplesDecoded) >= block) {
        // Cut at the end of the ring, so each fill is one unbroken stretch; the shorter count is
        // also what the counters advance by.
        const uint32_t count = std::min(block, ringLength - m_ringWriteOffset);
        uint32_t filled = 0;
        // A nonblocking Stop on the system's thread takes lock 1 without lock 2, so it can run
        // during this decode and empty the voice slots. That is why the code below checks each
        // slot again.
        SoundStreamUnlock(m_system, 1);
        result = stream->Fill(m_ringWriteOffset, count, &filled, false);
        SoundStreamLock(m_system, 1);
        // End of file is no failure here: the block still counts as written, and the ring plays on
        // to its last sound. Any other error pauses the voices and marks the stream as failed, so
        // later ticks answer SOUND_ERR_NOT_READY.
        if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF) {
            for (int32_t i = 0; i < m_subChannelCount; ++i)
                if (m_subChannels[i])
                    m_subChannels[i]->SetPaused(true);
            stream->m_loadState = SOUND_OPENSTATE_ERROR;
            m_stopping = 1;
            return result;
        }
        stream->m_state |= SOUND_STREAM_REFILLED;
        m_ringWriteOffset = (m_ringWriteOffset + count) % ringLength;
        m_samplesDecoded += count;
    }
    // Distance the cursor moved since the last tick, allowing for one wrap: in a ring of 16000,
    // going from 15000 to 1000 gives -14000, corrected to 2000. A full turn between two ticks
    // cannot be seen, so ticks must come more often than the ring takes to play.
    int64_t played = static_cast<int64_t>(cursor) - static_cast<int64_t>(m_lastPlayCursor);
    if (played < 0)
        played += ringLength;
    if (played < 0)
        played = 0;
    const uint32_t length = stream->m_length;
    // Keeps the loop inside a stream of known length; a loop that starts at or past the end gets
    // length 0.
    if (length != SOUND_LENGTH_UNKNOWN && static_cast<uint64_t>(m_streamLoopStart) + m_streamLoopLength > length)
        m_streamLoopLength = length > m_streamLoopStart ? length - m_streamLoopStart : 0;
    const bool looping = (m_channelMode & SOUND_MODE_LOOP_NORMAL) && m_loopsLeft != 0;
    // The last position that is still inside, so a loop at 1000 of length 500 ends at 1499. The
    // sum is 64-bit: a zero total wraps to the largest value, which the 32-bit position cannot
    // exceed.
    const uint64_t end = looping ? static_cast<uint64_t>(m_streamLoopStart) + m_streamLoopLength - 1
                                 : static_cast<uint64_t>(length) - 1;
    if (m_skipSamples) {
        m_skipSamples = played >= m_skipSamples ? 0 : m_skipSamples - static_cast<uint32_t>(played);
    } else {
        m_playPosition += static_cast<uint32_t>(played);
    }
    // Folds the position back by whole loops, several times if the loop is shorter than one tick's
    // advance: 1600 in the loop 1000 to 1499 becomes 1100. A count above zero drops by one per
    // lap, while a negative one stays and loops without end.
    while (m_playPosition > end) {
        if ((looping && m_loopsLeft != 0) || length == SOUND_LENGTH_UNKNOWN) {
            // Subtracting a zero length would never bring the position down, so the loop is left.
            if (m_streamLoopLength == 0)
                break;
            m_playPosition -= m_streamLoopLength;
            if (m_loopsLeft > 0)
                --m_loopsLeft;
            continue;
        }
        // Passing the end counts as finished just when the decoder has reached its end too; until
        // then the position stays as it is and is tested again next tick. The voices are paused,
        // not stopped, and the owner learns of the end through IsPlaying.
        if (stream->m_state & SOUND_STREAM_END) {
            m_playPosition = length;
            for (int32_t i = 0; i < m_subChannelCount; ++i)
                if (m_subChannels[i])
                    m_subChannels[i]->SetPaused(true);
            m_stopping = 1;
        }
        break;
    }
    // Counted even while the position is held after a seek, because the refill above depends on
    // how far the ring has really turned.
    m_samplesPlayed += static_cast<uint32_t>(played);
    m_lastPlayCursor = cursor;
    return SOUND_OK;
}

// m_stopping is set before any lock is taken, so a tick that begins meanwhile decodes nothing
// more.
SoundResult SoundChannelStream::Stop(bool reset, bool passThrough) {
    m_stopping = 1;
    // The stream pass keeps lock 2 even while it decodes, so waiting for it could hold the
    // system's thread for a whole disk read; a nonblocking channel skips it there. Where both are
    // taken, lock 2 comes before lock 1, the same order as in the stream pass.
    const bool takeSecond = !((m_channelMode & SOUND_MODE_NONBLOCKING) && SoundSystemOnOwnThread(m_system));
    if (takeSecond)
        SoundStreamLock(m_system, 2);
    SoundStreamLock(m_system, 1);
    SoundResult result = SOUND_OK;
    for (int32_t i = 0; i < m_subChannelCount; ++i) {
        SoundChannelReal* sub = m_subChannels[i];
        if (!sub)
            continue;
        if (reset)
            sub->m_flags = (sub->m_flags & ~(0x1u | SOUND_REAL_PLAYING | SOUND_REAL_STARTED | SOUND_REAL_PAUSED)) |
                           SOUND_REAL_STOPPED;
        result = sub->Stop(true, passThrough);
        // Each voice is cut loose from the ring and the owning channel, and its slot is emptied,
        // so later forwarded calls cannot reach a voice that may be in use elsewhere.
        sub->m_sound = nullptr;
        sub->m_channel = nullptr;
        m_subChannels[i] = nullptr;
    }
    m_subChannelCount = 0;
    SoundStreamUnlock(m_system, 1);
    if (takeSecond)
        SoundStreamUnlock(m_system, 2);
    SoundStreamLock(m_system, 3);
    if (m_system && m_system->m_streamCursor == &m_streamChannelLink)
        m_system->m_streamCursor = m_streamChannelLink.next;
    m_streamChannelLink.Remove();
    SoundStreamUnlock(m_system, 3);
    return result;
}

// The sub-channels keep their pools' counts; the stream channel itself holds no voice.
SoundResult SoundChannelStream::StopInternal(bool, bool passThrough) {
    // Stop deals with the voices; this touches the channel's own flags, and just when passThrough
    // is set. The stopped flag makes SetPosition refuse the channel until it is attached or set up
    // again.
    if (passThrough) {
        m_flags &= ~(SOUND_REAL_PLAYING | SOUND_REAL_PAUSED | SOUND_REAL_STARTED);
        m_flags |= SOUND_REAL_STOPPED;
    }
    return SOUND_OK;
}

// Turns the request into frames, then either leaves it for the next tick or carries it out at once
// under lock 2.
SoundResult SoundChannelStream::SetPosition(uint32_t position, uint32_t unit) {
    if (m_flags & SOUND_REAL_STOPPED)
        return SOUND_ERR_INVALID_HANDLE;
    SoundStream* stream = Stream();
    if (!stream)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t samples = position;
    if (unit == SOUND_CHANNEL_UNIT_MS) {
        // At 44100 Hz, 1500 ms becomes frame 66150.
        samples = MathTruncSaturate<uint32_t>(position * static_cast<double>(stream->m_defaultFrequency) * 0.001);
    } else if (unit == SOUND_CHANNEL_UNIT_PCMBYTES) {
        SoundBytesToSamples(position, &samples, static_cast<uint32_t>(std::max(stream->m_channels, 1)),
                            stream->m_format);
    } else if (unit == SOUND_CHANNEL_UNIT_SUB_INDEX) {
        if (!stream->m_sequence || static_cast<int32_t>(position) >= stream->m_sequenceCount)
            return SOUND_ERR_INVALID_PARAM;
        // An entry starts where the lengths before it end: with lengths 1000, 2000 and 3000, index
        // 2 gives frame 3000.
        samples = 0;
        for (uint32_t e = 0; e < position; ++e)
            samples += stream->m_sequence[e].length;
    } else if (unit != SOUND_CHANNEL_UNIT_PCM) {
        return SOUND_ERR_FORMAT;
    }
    // If nothing was refilled since the last flush and playback has not got going, the ring
    // already holds the data for m_playPosition, so a seek to that same place needs no decoding.
    const bool untouched = !(stream->m_state & SOUND_STREAM_REFILLED) &&
                           (!(m_flags & SOUND_REAL_STARTED) || (m_channel && (m_channel->m_flags & 0x4)));
    if (untouched && samples == m_playPosition) {
        m_playPosition = samples;
        return SOUND_OK;
    }
    bool paused = false;
    // The first voice's pause state stands for all of them and is given back after an immediate
    // seek.
    if (m_subChannels[0])
        m_subChannels[0]->GetPaused(&paused);
    if ((m_channelMode & SOUND_MODE_NONBLOCKING) && SoundSystemOnOwnThread(m_system)) {
        // There is one slot, so a newer seek replaces one still waiting. If the channel is paused,
        // the ring is cleared, so that resuming before the tick does not play the old place.
        m_pendingSeek = samples;
        m_pendingSeekUnit = SOUND_TIMEUNIT_PCM;
        if (paused && stream->Ring())
            SoundClipClearData(stream->Ring(), 0, stream->Ring()->m_length);
        return SOUND_OK;
    }
    // Keeps the stream pass out while the codec, the counters and the ring change together. The
    // voices are paused so that they do not play a half-written ring.
    SoundStreamLock(m_system, 2);
    for (int32_t i = 0; i < m_subChannelCount; ++i)
        if (m_subChannels[i])
            m_subChannels[i]->SetPaused(true);
    SoundResult result = stream->SetPosition(samples, SOUND_TIMEUNIT_PCM);
    if (result == SOUND_OK) {
        for (int32_t i = 0; i < m_subChannelCount; ++i)
            if (m_subChannels[i])
                m_subChannels[i]->SetPosition(0, SOUND_TIMEUNIT_PCM);
        // The voices are back at ring offset 0 and Flush fills from there, so the ring counters
        // restart together. The logical position is separate and takes the target, and clearing
        // m_stopping lets a finished stream play again.
        m_lastPlayCursor = m_ringWriteOffset = m_samplesDecoded = m_samplesPlayed = 0;
        m_playPosition = samples;
        m_stopping = 0;
        result = stream->Flush();
    }
    for (int32_t i = 0; i < m_subChannelCount; ++i)
        if (m_subChannels[i])
            m_subChannels[i]->SetPaused(paused);
    SoundStreamUnlock(m_system, 2);
    return result;
}

SoundResult SoundChannelStream::GetPosition(uint32_t* out, uint32_t unit) {
    SoundStream* stream = Stream();
    if (!out || !stream)
        return SOUND_ERR_INVALID_PARAM;
    unit &= ~static_cast<uint32_t>(SOUND_CHANNEL_UNIT_BUFFERED);
    const uint32_t sequenceUnits = SOUND_CHANNEL_UNIT_SUB_MS | SOUND_CHANNEL_UNIT_SUB_PCM |
                                   SOUND_CHANNEL_UNIT_SUB_PCMBYTES | SOUND_CHANNEL_UNIT_SUB_INDEX |
                                   SOUND_CHANNEL_UNIT_SEQUENCE_INDEX;
    const uint32_t plainUnits = SOUND_CHANNEL_UNIT_MS | SOUND_CHANNEL_UNIT_PCM | SOUND_CHANNEL_UNIT_PCMBYTES;
    // A unit that is neither plain nor about the sequence, or that has extra bits, is answered by
    // the stream instead.
    if (!(unit & (sequenceUnits | plainUnits)) || (unit & ~(sequenceUnits | plainUnits)))
        return stream->GetPosition(out, unit);
    uint32_t position = m_playPosition;
    int32_t entry = 0;
    if (unit & sequenceUnits) {
        if (!stream->m_sequence)
            return SOUND_ERR_INVALID_PARAM;
        // Walks the sequence, taking off each entry's length: with lengths 1000, 2000 and 3000,
        // position 3500 lands in entry 2 at 500. The last entry is not measured and takes whatever
        // remains.
        for (; entry < stream->m_sequenceCount - 1; ++entry) {
            uint32_t length = stream->m_sequence[entry].length;
            // The codec's own length for the sub-sound is preferred when it can be asked; the
            // length stored in the sequence is the fallback.
            SoundCodec* codec = stream->m_codec;
            if (codec && codec->m_state.numSubsounds > 0 && codec->m_description.getWaveFormat) {
                SoundCodecWaveFormat format = {};
                if (codec->m_description.getWaveFormat(&codec->m_state, stream->m_sequence[entry].subSound,
                                                       &format) == SOUND_OK)
                    length = format.lengthPcm;
            }
            if (position < length)
                break;
            position -= length;
        }
    }
    switch (unit) {
        case SOUND_CHANNEL_UNIT_MS:
        case SOUND_CHANNEL_UNIT_SUB_MS:
            *out = MathTruncSaturate<uint32_t>(static_cast<double>(position) /
                                               static_cast<double>(stream->m_defaultFrequency) * 1000.0);
            return SOUND_OK;
        case SOUND_CHANNEL_UNIT_PCM:
        case SOUND_CHANNEL_UNIT_SUB_PCM: *out = position; return SOUND_OK;
        case SOUND_CHANNEL_UNIT_PCMBYTES:
        case SOUND_CHANNEL_UNIT_SUB_PCMBYTES:
            SoundSamplesToBytes(position, out, static_cast<uint32_t>(std::max(stream->m_channels, 1)),
                                stream->m_format);
            return SOUND_OK;
        case SOUND_CHANNEL_UNIT_SUB_INDEX: *out = static_cast<uint32_t>(entry); return SOUND_OK;
        case SOUND_CHANNEL_UNIT_SEQUENCE_INDEX:
            *out = static_cast<uint32_t>(stream->m_sequence[entry].subSound);
            return SOUND_OK;
        default: return SOUND_ERR_INVALID_PARAM;
    }
}

// The first count pointers must not be null, since each is written to. Slots past count are
// cleared, so no voice from an earlier use remains.
void SoundChannelStreamAttach(SoundChannelStream* channel, SoundChannelReal** voices, int32_t count) {
    count = std::clamp(count, 0, 16);
    channel->m_subChannelCount = count;
    for (int32_t k = 0; k < 16; ++k) {
        channel->m_subChannels[k] = k < count ? voices[k] : nullptr;
        if (k < count)
            voices[k]->m_subIndex = k;
    }
    channel->m_subIndex = 0;
    channel->m_initialised = count;  // the count word: the sub-channels it drives
    channel->m_flags &= ~SOUND_REAL_STOPPED;
}

// The sound must be a stream, as it is cast to one to compare rings. A match without an owning
// channel is passed over.
bool SoundSystemStopStreamChannels(SoundSystem* s, SoundClip* sound) {
    bool stopped = false;
    const SoundStream* target = static_cast<const SoundStream*>(sound);
    SoundStreamLock(s, 3);
    for (SoundListNode* n = s->m_streamChannels.next; n != &s->m_streamChannels;) {
        SoundListNode* next = n->next;
        auto* channel = static_cast<SoundChannelStream*>(n->owner);
        SoundStream* playing = channel->Stream();
        bool match = false;
        if (!playing) {
            match = false;
        } else if (playing == sound) {
            match = true;
        } else if (!playing->m_sequence && playing->m_subSounds) {
            // A stream with sub-sounds but no sequence is stopped if it holds the sound at all,
            // whichever one is current.
            for (int32_t i = 0; i < playing->m_subSoundCount && !match; ++i)
                match = playing->m_subSounds[i] == sound;
        } else if (!playing->m_sequence) {
            match = playing->Ring() && playing->Ring() == target->Ring();
        } else if (playing->m_subSounds) {
            const int32_t entry = std::clamp(playing->m_sequenceEntry, 0, playing->m_sequenceCount - 1);
            // Another entry is playing, so the channel may go on; the sound is just taken out of
            // each slot that holds it, and the in-use count falls with each one.
            if (playing->m_subSounds[playing->m_sequence[entry].subSound] != sound) {
                for (int32_t i = 0; i < playing->m_subSoundCount; ++i) {
                    if (playing->m_subSounds[i] == sound) {
                        playing->m_subSounds[i] = nullptr;
                        playing->m_subSoundsInUse--;
                    }
                }
            }
        }
        if (match && channel->m_channel) {
            SoundChannel* owner = channel->m_channel;
            // Stopping the owner can lead to SoundChannelStream::Stop, which waits for locks 2 and
            // 1 and then takes lock 3 to unlink itself, so lock 3 must not be held across the
            // call.
            SoundStreamUnlock(s, 3);
            owner->Stop();
            SoundStreamLock(s, 3);
            stopped = true;
            // The list may have changed meanwhile: start again, unless the channel stayed.
            if (channel->m_streamChannelLink.next != &channel->m_streamChannelLink)
                break;
            next = s->m_streamChannels.next;
        }
        n = next;
    }
    SoundStreamUnlock(s, 3);
    return stopped;
}

#undef SOUND_STREAM_EACH
