/*
 * Keeps a stream's ring sample supplied with decoded audio. Fill reads into the ring through
 * FillPlain, or through FillSequence when the stream plays a list of subsounds; the latter calls
 * FillPlain on one child stream at a time, with the same ring. The part that could not be decoded
 * is normally padded with silence. m_readPosition, m_loopsLeft and the SOUND_STREAM_END flag carry
 * progress from one fill to the next, and SetPosition resets the position and the flag.
 * SwitchEntry and TakeSubSound change which subsound the codec, ring and format describe.
 */
#include "External/Src/Mixr/src/SoundStream.h"

#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundCreate.h"
#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>

// Sections are numbered 1 to 3 and stored from index 0. A missing system, number or section makes
// this a no-op, and SoundStreamUnlock applies the same test so that a pair stays balanced.
void SoundStreamLock(SoundSystem* system, int32_t which) {
    if (system && which >= 1 && which <= 3 && system->m_streamCrit[which - 1])
        SoundCritEnter(system->m_streamCrit[which - 1]);
}

void SoundStreamUnlock(SoundSystem* system, int32_t which) {
    if (system && which >= 1 && which <= 3 && system->m_streamCrit[which - 1])
        SoundCritLeave(system->m_streamCrit[which - 1]);
}

namespace {

// Such a codec needs a subsound index when seeking; callers pass 0 to any other.
bool CodecHoldsSubSounds(const SoundCodec* codec) { return codec && codec->m_state.numSubsounds > 0; }

// Frames in one subsound of the codec, or 0 when the codec cannot describe it.
uint32_t RecordLength(SoundCodec* codec, int32_t index) {
    SoundCodecWaveFormat format = {};
    if (codec->m_description.getWaveFormat &&
        codec->m_description.getWaveFormat(&codec->m_state, index, &format) == SOUND_OK)
        return format.lengthPcm;
    return 0;
}

}  // namespace

SoundResult SoundStream::Release(bool freeObject) {
    if (m_state & SOUND_CLIP_STATE_RELEASING)
        return SOUND_ERR_INVALID_HANDLE;
    SoundSystem* s = m_system;
    // Whatever plays the stream lets go of its stream channel before that goes.
    if (m_ownRing && s)
        SoundSystemStopSoundChannels(s, this);
    if (m_ownRing) {
        // The stream leaves its list under section 3, before the channel and ring it refers to are
        // destroyed.
        SoundStreamLock(s, 3);
        m_streamLink.Remove();
        SoundStreamUnlock(s, 3);
        auto* channel = Channel();
        if (channel) {
            // A link whose next is itself is in no list, so Stop is called just for a channel that
            // is still linked and not already stopping.
            if (!channel->m_stopping && channel->m_streamChannelLink.next != &channel->m_streamChannelLink)
                channel->Stop(true, true);
            SOUND_DELETE(channel);
        }
        // Cut the ring's references to the codec and to this stream first, so that its release
        // cannot reach them; the stream still holds its own m_codec.
        m_ownRing->m_codec = nullptr;
        m_ownRing->m_parent = nullptr;
        m_ownRing->Release(true);
        m_ownRing = nullptr;
    }
    // A stream without a ring of its own skips the teardown above and just forgets these pointers.
    m_streamChannel = nullptr;
    m_ringSample = nullptr;
    return SoundClip::Release(freeObject);
}

SoundResult SoundStream::SetLoopCount(int32_t count) {
    if (m_loadState != SOUND_OPENSTATE_READY)
        return SOUND_ERR_NOT_READY;
    // The count is the number of repeats: 2 plays the loop three times, 0 plays it once, and a
    // negative count never runs down because the fills decrement positive values alone.
    m_loopCount = count;
    m_loopsLeft = count;
    return SOUND_OK;
}

uint32_t SoundStream::CurrentLength() {
    // When the codec holds several subsounds the length is that of the current one, read from the
    // codec; otherwise it is m_length.
    if (CodecHoldsSubSounds(m_codec) && (m_subSoundsShared || m_subSoundCount > 0))
        return RecordLength(m_codec, m_subSoundIndex);
    return m_length;
}

SoundResult SoundStream::SwitchEntry(int32_t entry) {
    if (!m_sequence || entry < 0 || entry >= m_sequenceCount)
        return SOUND_ERR_INVALID_PARAM;
    m_sequenceEntry = entry;
    const int32_t index = m_sequence[entry].subSound;
    m_subSoundIndex = index;
    SoundClip* child = m_subSounds ? m_subSounds[index] : nullptr;
    if (!child || !child->IsStream())
        return SOUND_ERR_INVALID_PARAM;
    auto* sub = static_cast<SoundStream*>(child);
    SoundCodec* codec = sub->m_codec;
    // A child that shares this stream's codec must reload its format and length for the index; one
    // with its own codec keeps what it has.
    if (CodecHoldsSubSounds(codec) && codec == m_codec)
        sub->TakeSubSound(index);
    // FillPlain hands the loader just the ring, so the ring has to point at the codec of the entry
    // now playing.
    if (SoundSample* ring = Ring())
        ring->m_codec = codec;
    SoundResult result = SOUND_OK;
    if (codec)
        result = SoundCodecSetPosition(codec, CodecHoldsSubSounds(codec) ? index : 0, 0, SOUND_TIMEUNIT_PCM);
    // The child starts over at frame 0 to match the codec seek above; a leftover end flag or
    // position would cut the entry short.
    sub->m_state &= ~SOUND_STREAM_END;
    sub->m_readPosition = 0;
    sub->m_lastDecodePos = 0;
    return result == SOUND_ERR_FILE_EOF ? SOUND_OK : result;
}

SoundResult SoundStream::SeekSubSound(int32_t index) {
    // On the system's own thread, channels playing the stream are stopped before the format
    // changes under them. Other threads go straight to TakeSubSound.
    if (SoundSystemOnOwnThread(m_system)) {
        m_subSoundIndex = index;
        SoundSystemStopSoundChannels(m_system, this);
        // The loader thread does the rest of a non-blocking stream's switch.
        if (m_mode & SOUND_MODE_NONBLOCKING)
            return SOUND_OK;
    }
    return TakeSubSound(index);
}

SoundResult SoundStream::TakeSubSound(int32_t index) {
    // The switch on the stream thread's side: the stream waits for no pending loader.
    const bool hold = (m_state & SOUND_STREAM_ATTACHED) && !(m_state & SOUND_STREAM_END);
    // Decided once, before the flags it depends on are cleared, so that the lock and unlock agree.
    if (hold)
        SoundStreamLock(m_system, 2);
    m_state &= ~(SOUND_STREAM_ATTACHED | SOUND_STREAM_END);
    m_subSoundIndex = index;
    SoundResult result = SOUND_ERR_FORMAT;
    SoundCodecWaveFormat format = {};
    if (m_codec && m_codec->m_description.getWaveFormat)
        result = m_codec->m_description.getWaveFormat(&m_codec->m_state, index, &format);
    if (result == SOUND_OK) {
        if (m_name) {
            // Copies at most 255 bytes and then the terminator, so m_name must have room for 256.
            const size_t n = strnlen(format.name, 255);
            memcpy(m_name, format.name, n);
            m_name[n] = '\0';
        }
        m_format = format.format;
        m_channels = format.channels;
        m_defaultFrequency = static_cast<float>(format.frequency);
        m_speakerMask = format.channelMask;
        m_length = format.lengthPcm;
        // The loop is first the whole subsound; the base setter then gets the codec's own points,
        // with negative ones raised to 0, and its result is not looked at.
        m_loopStart = 0;
        m_loopLength = format.lengthPcm;
        SoundClip::SetLoopPoints(static_cast<uint32_t>(std::max(format.loopStart, 0)), SOUND_TIMEUNIT_PCM,
                                 static_cast<uint32_t>(std::max(format.loopEnd, 0)), SOUND_TIMEUNIT_PCM);
    }
    if (hold)
        SoundStreamUnlock(m_system, 2);
    return result;
}

// Decodes up to count frames at *offset, advancing *offset and *filled. With a ring of 1000
// frames, offset 900 and count 300, it loads 100 frames, wraps to 0 and loads 200. With noLoop,
// reaching the end is reported as FILE_EOF instead of being handled here.
SoundResult SoundStream::FillPlain(SoundSample* ring, uint32_t* offset, uint32_t count, uint32_t* filled,
                                   bool noLoop) {
    const uint32_t ringLength = ring->m_length;
    const uint32_t length = CurrentLength();
    SoundResult result = SOUND_OK;
    while (*filled < count) {
        const bool looping = (m_mode & SOUND_MODE_LOOP_NORMAL) && m_loopsLeft != 0 && !noLoop;
        // The last frame that may be read, inclusive. A loop start of 100 and length of 50 give
        // 149, so at position 140 a request for 20 is cut to 10. 64 bits keep the sums from
        // overflowing.
        uint64_t limit = UINT32_MAX;
        if (looping)
            limit = static_cast<uint64_t>(m_loopStart) + m_loopLength - 1;
        else if (m_codec && (m_codec->m_flags & SOUND_CODEC_FLAG_CREATED) && length != SOUND_LENGTH_UNKNOWN)
            limit = static_cast<uint64_t>(length) - 1;
        uint32_t want = std::min(count - *filled, ringLength - *offset);
        if (static_cast<uint64_t>(m_readPosition) + want > limit + 1)
            want = m_readPosition > limit ? 0 : static_cast<uint32_t>(limit + 1 - m_readPosition);
        uint32_t got = 0;
        result = SOUND_OK;
        if (want)
            result = SoundClipLoadData(ring, *offset, want, &got);
        if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF)
            return result;
        got = std::min(got, want);
        m_lastDecodePos = m_readPosition;
        m_readPosition += got;
        *offset += got;
        if (*offset >= ringLength)
            *offset = 0;
        *filled += got;
        const bool atLimit = static_cast<uint64_t>(m_readPosition) > limit;
        if (!atLimit && result != SOUND_ERR_FILE_EOF) {
            // No data and no end: stop instead of spinning, and let Fill pad the rest.
            if (got == 0)
                break;
            continue;
        }
        if (noLoop)
            return SOUND_ERR_FILE_EOF;
        if (!looping) {
            // The end is passed up to a parent stream, so that its Fill stops reading too.
            m_state |= SOUND_STREAM_END;
            if (m_parent && m_parent->IsStream())
                m_parent->m_state |= SOUND_STREAM_END;
            m_readPosition = length;
            break;
        }
        m_readPosition = m_loopStart;
        if (m_length != SOUND_LENGTH_UNKNOWN && m_codec) {
            result = SoundCodecSetPosition(m_codec, CodecHoldsSubSounds(m_codec) ? m_subSoundIndex : 0, m_loopStart,
                                           SOUND_TIMEUNIT_PCM);
            if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF)
                return result;
            // The codec may land on a different frame than asked, so the position it reports is
            // used where available.
            uint32_t reached = m_loopStart;
            if (SoundCodecGetPosition(m_codec, &reached, SOUND_TIMEUNIT_PCM) == SOUND_OK)
                m_readPosition = reached;
        }
        if (m_loopsLeft > 0)
            --m_loopsLeft;
        result = SOUND_OK;
    }
    // An ordinary end becomes OK here because Fill adds no silence after FILE_EOF.
    return result == SOUND_ERR_FILE_EOF ? SOUND_OK : result;
}

// m_readPosition counts frames across the whole sequence here, while each child counts within its
// own entry.
SoundResult SoundStream::FillSequence(SoundSample* ring, uint32_t* offset, uint32_t count, uint32_t* filled) {
    while (*filled < count) {
        const bool looping = (m_mode & SOUND_MODE_LOOP_NORMAL) && m_loopsLeft != 0;
        uint64_t limit = UINT32_MAX;
        if (looping)
            limit = static_cast<uint64_t>(m_loopStart) + m_loopLength - 1;
        else if (m_codec && (m_codec->m_flags & SOUND_CODEC_FLAG_CREATED))
            limit = static_cast<uint64_t>(m_length) - 1;
        if (static_cast<uint64_t>(m_readPosition) > limit) {
            if (!looping) {
                m_state |= SOUND_STREAM_END;
                m_readPosition = m_length;
                break;
            }
            // SetPosition finds the entry that holds the loop start and also resets
            // m_readPosition.
            SoundResult result = SetPosition(m_loopStart, SOUND_TIMEUNIT_PCM);
            if (result != SOUND_OK)
                return result;
            if (m_loopsLeft > 0)
                --m_loopsLeft;
            continue;
        }
        const int32_t index = m_sequence[m_sequenceEntry].subSound;
        SoundClip* child = m_subSounds ? m_subSounds[index] : nullptr;
        uint32_t got = 0;
        // Starting from FILE_EOF makes an entry without a stream count as finished, so the code
        // below moves past it.
        SoundResult result = SOUND_ERR_FILE_EOF;
        if (child && child->IsStream()) {
            const uint32_t want =
                static_cast<uint32_t>(std::min<uint64_t>(count - *filled, limit + 1 - m_readPosition));
            auto* sub = static_cast<SoundStream*>(child);
            sub->m_subSoundIndex = index;
            uint32_t before = *filled;
            // FillPlain compares its count with the running *filled, so the target is absolute:
            // 200 filled and 300 wanted gives 500. noLoop makes the child report its end so the
            // next entry can follow.
            result = sub->FillPlain(ring, offset, before + want, filled, true);
            got = *filled - before;
        }
        if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF)
            return result;
        m_readPosition += got;
        if (result == SOUND_OK && got == 0)
            break;
        if (result != SOUND_ERR_FILE_EOF)
            continue;
        // The entry ended: on to the next one with data.
        int32_t next = m_sequenceEntry + 1;
        // Empty entries are passed over: with lengths 100, 0 and 50, entry 0 is followed by entry
        // 2.
        while (next < m_sequenceCount && (!m_subSounds[m_sequence[next].subSound] || m_sequence[next].length == 0))
            ++next;
        if (next >= m_sequenceCount) {
            if (!looping) {
                m_state |= SOUND_STREAM_END;
                m_readPosition = m_length;
                break;
            }
            next = 0;
            m_readPosition = 0;
        }
        if ((result = SwitchEntry(next)) != SOUND_OK)
            return result;
    }
    return SOUND_OK;
}

// Stores in filled the decoded frames alone, without the silence. A stream already at its end
// decodes nothing and gets silence for the whole range.
SoundResult SoundStream::Fill(uint32_t offset, uint32_t count, uint32_t* filled, bool noLoop) {
    uint32_t done = 0;
    SoundSample* ring = Ring();
    if (!ring)
        return SOUND_ERR_INVALID_PARAM;
    SoundResult result = SOUND_OK;
    if (!(m_state & SOUND_STREAM_END)) {
        if (m_sequence && m_sequenceCount > 0)
            result = FillSequence(ring, &offset, count, &done);
        else
            result = FillPlain(ring, &offset, count, &done, noLoop);
    }
    if (filled)
        *filled = done;
    // What did not arrive is silence, wrapping at the ring's end.
    uint32_t left = count - std::min(done, count);
    // The fill advanced offset, so silence starts right after the decoded data: offset 900 and 250
    // left in a ring of 1000 clears 100 frames at 900, then 150 at 0. FILE_EOF comes from a noLoop
    // fill, whose tail is left as it is.
    while (left > 0 && result != SOUND_ERR_FILE_EOF) {
        const uint32_t part = std::min(left, ring->m_length - offset);
        SoundClipClearData(ring, offset, part);
        left -= part;
        offset = offset + part >= ring->m_length ? 0 : offset + part;
    }
    return result;
}

SoundResult SoundStream::Flush() {
    SoundSample* ring = Ring();
    if (!ring)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t filled = 0;
    // Refills the entire ring from its first frame, starting at the current read position.
    SoundResult result = Fill(0, ring->m_length, &filled, false);
    m_state &= ~SOUND_STREAM_REFILLED;
    return result == SOUND_ERR_FILE_EOF ? SOUND_OK : result;
}

SoundResult SoundStream::SetPosition(uint32_t position, uint32_t unit) {
    if (unit == SOUND_TIMEUNIT_PCM) {
        // Unless looping is off, the last valid frame is the loop end, not the end of the data: a
        // loop start of 100 and length of 50 accept 149 and refuse 150.
        const uint64_t last = (m_mode & SOUND_MODE_LOOP_OFF) ? static_cast<uint64_t>(m_length) - 1
                                                             : static_cast<uint64_t>(m_loopStart) + m_loopLength - 1;
        if (m_length != SOUND_LENGTH_UNKNOWN && m_length > 0 && position > last)
            return SOUND_ERR_INVALID_PARAM;
    }
    m_state &= ~SOUND_STREAM_END;
    SoundFile* file = m_codec ? m_codec->m_file : nullptr;
    // Without seeking, the one position that can be granted is the start, while nothing has been
    // read yet.
    if (file && !(file->m_flags & SOUND_FILE_FLAG_SEEKABLE))
        return position == 0 && m_readPosition == 0 ? SOUND_OK : SOUND_ERR_FILE_COULD_NOT_SEEK;
    SoundResult result = SOUND_OK;
    if (m_sequence && m_sequenceCount > 0 && unit == SOUND_TIMEUNIT_PCM) {
        uint32_t start = 0;
        int32_t entry = 0;
        // Finds the entry holding the position: with lengths 100, 50 and 70, position 120 gives
        // entry 1 and frame 20 within it. The search stops at the last entry, so the index stays
        // valid.
        while (entry < m_sequenceCount - 1 && position >= start + m_sequence[entry].length) {
            start += m_sequence[entry].length;
            ++entry;
        }
        if ((result = SwitchEntry(entry)) != SOUND_OK)
            return result;
        auto* sub = static_cast<SoundStream*>(m_subSounds[m_sequence[entry].subSound]);
        // At the exact start of an entry SwitchEntry has already done the seek.
        if (position > start)
            result = sub->SetPosition(position - start, SOUND_TIMEUNIT_PCM);
    } else if (m_subSounds && m_subSoundCount > 0 && unit == SOUND_TIMEUNIT_PCM && !m_subSoundsShared &&
               m_subSounds[m_subSoundIndex] && m_subSounds[m_subSoundIndex]->IsStream()) {
        result = static_cast<SoundStream*>(m_subSounds[m_subSoundIndex])->SetPosition(position, unit);
    } else if (m_codec) {
        // Decoded data still buffered in the codec belongs to the old position.
        m_codec->m_pcmBufferPos = 0;
        result = SoundCodecSetPosition(m_codec, CodecHoldsSubSounds(m_codec) ? m_subSoundIndex : 0, position, unit);
    }
    if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF)
        return result;
    SoundSample* ring = Ring();
    // The callback runs after a successful seek and gets the position in the caller's unit, before
    // the conversion to frames.
    if (ring && ring->m_setPositionCallback)
        ring->m_setPositionCallback(this, m_subSoundIndex, position, unit);
    // m_readPosition is in frames, so other units are converted: 500 ms at 44100 Hz is 22050. A
    // unit not handled here leaves it at 0.
    uint32_t frames = 0;
    if (unit == SOUND_TIMEUNIT_PCM)
        frames = position;
    else if (unit == SOUND_TIMEUNIT_MS)
        frames = static_cast<uint32_t>(position * static_cast<double>(m_defaultFrequency) * 0.001);
    else if (unit == SOUND_TIMEUNIT_PCMBYTES)
        SoundBytesToSamples(position, &frames, static_cast<uint32_t>(std::max(m_channels, 1)), m_format);
    m_readPosition = frames;
    m_lastDecodePos = frames;
    return SOUND_OK;
}

SoundResult SoundStream::GetPosition(uint32_t* position, uint32_t unit) {
    if (m_loadState != SOUND_OPENSTATE_READY)
        return SOUND_ERR_NOT_READY;
    if (!position)
        return SOUND_ERR_INVALID_PARAM;
    // Answered before the codec check because the entry index is the stream's own and needs no
    // codec.
    if (unit == SOUND_TIMEUNIT_SEQUENCE_ENTRY_INDEX) {
        *position = static_cast<uint32_t>(m_sequenceEntry);
        return SOUND_OK;
    }
    if (!m_codec)
        return SOUND_ERR_INVALID_PARAM;
    return SoundCodecGetPosition(m_codec, position, unit);
}
