/*
 * Implements the shared behaviour of a sound: its stored playback settings, unit conversions,
 * reading and seeking through a codec, and teardown. Positions, lengths and loop points are kept
 * in frames and converted from or to milliseconds and bytes using the default frequency, format
 * and channel count. ReadData and SeekData drive the codec and keep m_readPosition in step with
 * it. Off the system's own thread, ReadData raises state bits that Release later consults, so a
 * teardown waits for a running read. Release detaches what is shared between parent and children
 * before freeing, so that each shared codec or record has one owner left.
 */
#include "External/Src/Mixr/src/SoundClip.h"

#include "External/Src/Mixr/src/SoundAsync.h"

#include "Base/Rtl/RtlMath.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundMetadata.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSubSound.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds both the scan of the stored name and the number of bytes handed to a caller, terminator
// included.
constexpr uint32_t kNameBytes = 256;
// Upper limit in bytes for one pass of ReadData, before it is rounded down to whole codec blocks.
constexpr uint32_t kReadBlock = 16384;

// Locks that do not exist yet (before init) are simply not taken.
void Enter(SoundCrit* crit) {
    if (crit)
        SoundCritEnter(crit);
}
void Leave(SoundCrit* crit) {
    if (crit)
        SoundCritLeave(crit);
}

// SoundClipToFrames and SoundClipFromFrames treat a unit other than PCM and MS as bytes, so the
// loop point methods check here before converting.
bool KnownUnit(uint32_t unit) {
    return unit == SOUND_TIMEUNIT_MS || unit == SOUND_TIMEUNIT_PCM || unit == SOUND_TIMEUNIT_PCMBYTES;
}

}  // namespace

// Changes the stored number alone; the codec does not move. SeekData is the call that repositions
// both.
SoundResult SoundClip::SetReadPosition(uint32_t position) {
    m_readPosition = position;
    return SOUND_OK;
}

SoundResult SoundClip::GetReadPosition(uint32_t* position) {
    if (!position)
        return SOUND_ERR_INVALID_PARAM;
    *position = m_readPosition;
    return SOUND_OK;
}

SoundResult SoundClip::GetSystem(SoundSystem** system) {
    if (!system)
        return SOUND_ERR_INVALID_PARAM;
    *system = m_system;
    return SOUND_OK;
}

// The base sound offers no direct access to its samples. The output pointers are left unwritten,
// so callers must look at the result first.
SoundResult SoundClip::Lock(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) {
    return SOUND_ERR_NOT_APPLICABLE;
}

SoundResult SoundClip::Unlock(void*, void*, uint32_t, uint32_t) { return SOUND_ERR_NOT_APPLICABLE; }

// The frequency is stored unclamped and may be zero, which is why the frame to millisecond
// conversions test it before dividing.
SoundResult SoundClip::SetDefaults(float frequency, float volume, float pan, int32_t priority) {
    m_defaultFrequency = frequency;
    m_defaultVolume = std::clamp(volume, 0.0f, 1.0f);
    m_defaultPan = std::clamp(pan, -1.0f, 1.0f);
    m_defaultPriority = std::clamp(priority, 0, 256);
    return SOUND_OK;
}

SoundResult SoundClip::GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority) {
    if (frequency)
        *frequency = m_defaultFrequency;
    if (volume)
        *volume = m_defaultVolume;
    if (pan)
        *pan = m_defaultPan;
    if (priority)
        *priority = m_defaultPriority;
    return SOUND_OK;
}

SoundResult SoundClip::SetRandomSpread(float frequency, float volume, float pan) {
    // A comparison with NaN is false, so a NaN leaves the stored spread just as a negative value
    // does. The three values are judged independently.
    if (frequency >= 0.0f)
        m_frequencySpread = frequency;
    if (volume >= 0.0f)
        m_volumeSpread = volume;
    if (pan >= 0.0f)
        m_panSpread = pan;
    return SOUND_OK;
}

SoundResult SoundClip::GetRandomSpread(float* frequency, float* volume, float* pan) {
    if (frequency)
        *frequency = m_frequencySpread;
    if (volume)
        *volume = m_volumeSpread;
    if (pan)
        *pan = m_panSpread;
    return SOUND_OK;
}

SoundResult SoundClip::Set3dMinMaxDistance(float min, float max) {
    // Written as a negated condition so that a NaN in either argument is rejected too. Equal
    // distances are accepted, and a failure leaves both stored values as they were.
    if (!(min >= 0.0f && min <= max))
        return SOUND_ERR_INVALID_PARAM;
    m_minDistance = min;
    m_maxDistance = max;
    return SOUND_OK;
}

SoundResult SoundClip::Get3dMinMaxDistance(float* min, float* max) {
    if (min)
        *min = m_minDistance;
    if (max)
        *max = m_maxDistance;
    return SOUND_OK;
}

SoundResult SoundClip::Set3dCone(float insideAngle, float outsideAngle, float outsideVolume) {
    // Out-of-range input is pulled to the nearest limit: an angle of 400 is stored as 360, and a
    // volume of -0.5 as 0.
    m_coneInsideAngle = std::clamp(insideAngle, 0.0f, 360.0f);
    m_coneOutsideAngle = std::clamp(outsideAngle, 0.0f, 360.0f);
    m_coneOutsideVolume = std::clamp(outsideVolume, 0.0f, 1.0f);
    return SOUND_OK;
}

SoundResult SoundClip::Get3dCone(float* insideAngle, float* outsideAngle, float* outsideVolume) {
    if (insideAngle)
        *insideAngle = m_coneInsideAngle;
    if (outsideAngle)
        *outsideAngle = m_coneOutsideAngle;
    if (outsideVolume)
        *outsideVolume = m_coneOutsideVolume;
    return SOUND_OK;
}

SoundResult SoundClip::Set3dRolloffCurve(const float* points, int32_t count) {
    if (count < 0)
        return SOUND_ERR_INVALID_PARAM;
    if (points) {
        for (int32_t i = 1; i < count; ++i) {
            const float* point = points + 3 * i;
            const float volume = point[1];
            // Points are three floats apart, so point[-3] is the distance of the previous point.
            // Distances must rise strictly: 1, 10, 10 fails at the third point. The negated tests
            // also turn away NaN.
            if (!(point[0] > point[-3]) || !(volume >= 0.0f && volume <= 1.0f))
                return SOUND_ERR_INVALID_PARAM;
        }
    }
    // The array is not copied, so it must outlive its use by this sound, and later edits to it
    // bypass the checks above.
    m_rolloffPoints = points;
    m_rolloffPointCount = count;
    return SOUND_OK;
}

SoundResult SoundClip::Get3dRolloffCurve(const float** points, int32_t* count) {
    if (points)
        *points = m_rolloffPoints;
    if (count)
        *count = m_rolloffPointCount;
    return SOUND_OK;
}

SoundResult SoundClip::GetName(char* buffer, int32_t size) {
    if (!buffer)
        return SOUND_ERR_INVALID_PARAM;
    // Returning here keeps the unsigned conversion below from turning a negative size into a huge
    // one, and keeps bytes - 1 from wrapping at zero.
    if (size <= 0)
        return SOUND_OK;
    const uint32_t bytes = std::min<uint32_t>(static_cast<uint32_t>(size), kNameBytes);
    const char* name = m_name ? m_name : "(null)";
    // The name buffer holds 256 bytes and a terminator within them.
    const size_t length = strnlen(name, kNameBytes - 1);
    // One byte is held back for the terminator. With size 4 and the name "engine", three
    // characters are copied and the caller gets "eng".
    const size_t copy = std::min<size_t>(length, bytes - 1);
    memcpy(buffer, name, copy);
    buffer[copy] = '\0';
    return SOUND_OK;
}

SoundResult SoundClip::GetLength(uint32_t* length, uint32_t unit) {
    if (!length)
        return SOUND_ERR_INVALID_PARAM;
    switch (unit) {
        case SOUND_TIMEUNIT_SEQUENCE_ENTRIES:
            *length = static_cast<uint32_t>(m_sequenceCount);
            return SOUND_OK;
        // These units are worked out below from m_length and need no codec.
        case SOUND_TIMEUNIT_PCM:
        case SOUND_TIMEUNIT_MS:
        case SOUND_TIMEUNIT_PCMBYTES: break;
        default:
            if (!m_codec) {
                *length = 0;
                return SOUND_ERR_FORMAT;
            }
            return SoundCodecGetLength(m_codec, length, unit);
    }
    // The unknown marker is passed through in whichever of the three units was asked for;
    // converting it would yield a plausible but meaningless number.
    if (m_length == SOUND_LENGTH_UNKNOWN) {
        *length = SOUND_LENGTH_UNKNOWN;
        return SOUND_OK;
    }
    // Compressed samples are counted at two bytes per channel and frame, whatever m_format says:
    // 1000 stereo frames give 4000 bytes.
    if (unit == SOUND_TIMEUNIT_PCM) {
        *length = m_length;
    } else if (unit == SOUND_TIMEUNIT_MS) {
        // The product is taken in 64 bits because m_length * 1000 passes 32 bits after 4294967
        // frames, about 97 seconds at 44100. For example, 88200 frames at 44100 give 2000 ms.
        const uint64_t frequency = MathTruncSaturate<uint32_t>(m_defaultFrequency);
        *length = frequency ? static_cast<uint32_t>(static_cast<uint64_t>(m_length) * 1000 / frequency) : 0;
    } else if (m_mode & SOUND_MODE_COMPRESSED_SAMPLE) {
        *length = static_cast<uint32_t>(static_cast<uint64_t>(m_channels) * m_length * 2);
    } else {
        SoundSamplesToBytes(m_length, length, static_cast<uint32_t>(m_channels), m_format);
    }
    return SOUND_OK;
}

SoundResult SoundClip::GetFormat(int32_t* type, int32_t* format, int32_t* channels, int32_t* bits) {
    if (type)
        *type = m_soundType;
    if (format)
        *format = m_format;
    if (channels)
        *channels = m_channels;
    if (bits) {
        uint32_t b = 0;
        SoundFormatGetBits(m_format, &b);
        *bits = static_cast<int32_t>(b);
    }
    return SOUND_OK;
}

SoundResult SoundClip::GetNumSubSounds(int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    *count = m_subSoundCount;
    return SOUND_OK;
}

SoundResult SoundClip::GetNumTags(int32_t* tags, int32_t* updated) {
    if (tags == nullptr && updated == nullptr)
        return SOUND_ERR_INVALID_PARAM;
    // Both outputs are zeroed before the codec is consulted, so the early successful returns
    // report no tags rather than leaving stale values.
    if (tags)
        *tags = 0;
    if (updated)
        *updated = 0;
    if (!m_codec)
        return SOUND_OK;
    // The update comes before the m_tags test, so the test and the count both see the state it
    // leaves behind.
    SoundCodecUpdateTags(m_codec);
    if (!m_codec->m_tags)
        return SOUND_OK;
    int32_t total = 0, fresh = 0;
    SoundResult result = SoundTagCount(m_codec->m_tags, &total, &fresh);
    if (tags)
        *tags = total;
    if (updated)
        *updated = fresh;
    return result;
}

SoundResult SoundClip::GetTag(const char* name, int32_t index, SoundTag* tag) {
    if (!m_codec)
        return SOUND_ERR_TAG_NOT_FOUND;
    // Same order as in GetNumTags. Having no codec and having no tag list give the same answer as
    // a missing tag, with the output untouched.
    SoundCodecUpdateTags(m_codec);
    if (!m_codec->m_tags)
        return SOUND_ERR_TAG_NOT_FOUND;
    return SoundTagGet(m_codec->m_tags, name, index, tag);
}

SoundResult SoundClip::GetLoadState(int32_t* state, uint32_t* percentBuffered, bool* starving) {
    // The stored load state is the fallback. A busy sound reports buffering even if its stream is
    // also working, because that bit is tested first.
    int32_t now = m_loadState;
    if (m_state & SOUND_CLIP_STATE_BUSY)
        now = SOUND_OPENSTATE_BUFFERING;
    else if (IsStream() && (m_state & SOUND_CLIP_STATE_STREAM_WORKING))
        now = SOUND_OPENSTATE_STREAMING;
    if (state)
        *state = now;
    SoundFile* file = m_codec ? m_codec->m_file : nullptr;
    if (percentBuffered) {
        *percentBuffered = 0;
        // In other states, or without a file, the percentage stays 0. The file's figure is clamped
        // before the cast so a negative value cannot become a huge unsigned one.
        if (file && (now == SOUND_OPENSTATE_READY || now == SOUND_OPENSTATE_BUFFERING))
            *percentBuffered = static_cast<uint32_t>(std::clamp(file->m_percentBuffered.load(), 0, 100));
    }
    // The file keeps no starving state of its own: only a network stream can starve.
    if (starving)
        *starving = false;
    // The return value describes the open operation, not this query, so an error here can
    // accompany valid outputs. Without a record it is SOUND_OK.
    return m_asyncRecord ? static_cast<SoundAsyncRecord*>(m_asyncRecord)->result.load() : SOUND_OK;
}

// Fills the buffer in passes of at most one block, advancing m_readPosition after each. A read
// that meets the end of the file returns SOUND_ERR_FILE_EOF along with the bytes obtained, so
// callers must check bytesRead even when the result is not SOUND_OK.
SoundResult SoundClip::ReadData(void* buffer, uint32_t length, uint32_t* bytesRead) {
    if (bytesRead)
        *bytesRead = 0;
    if (!m_codec)
        return SOUND_ERR_PLUGIN_MISSING;
    if (!buffer)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_codec->m_file)
        return SOUND_ERR_UNSUPPORTED;
    // Stays null on the system's own thread, which makes the later Leave calls do nothing.
    SoundCrit* readLock = nullptr;
    if (!SoundSystemOnOwnThread(m_system)) {
        // BUSY holds Release back until the read is over. READ_OFF_THREAD is not cleared
        // afterwards; it tells Release that this sound has been read under the read lock.
        m_state |= SOUND_CLIP_STATE_BUSY | SOUND_CLIP_STATE_READ_OFF_THREAD;
        readLock = m_system->m_readCrit;
        Enter(readLock);
    }
    SoundCodecWaveFormat format = {};
    SoundResult result = m_codec->m_description.getWaveFormat
                             ? m_codec->m_description.getWaveFormat(&m_codec->m_state, m_codec->m_currentSubsound,
                                                                    &format)
                             : SOUND_ERR_UNSUPPORTED;
    uint32_t block = kReadBlock;
    // Rounds down to whole codec blocks: a blockAlign of 36 gives 16384 / 36 = 455 blocks, or
    // 16380 bytes.
    if (result == SOUND_OK && format.blockAlign > 0)
        block = kReadBlock / static_cast<uint32_t>(format.blockAlign) * static_cast<uint32_t>(format.blockAlign);
    // A mono sound on a codec with more channels asks for proportionally less per pass: two
    // channels turn 16384 into 8192.
    if (result == SOUND_OK && m_channels == 1 && format.channels > 1)
        block /= static_cast<uint32_t>(format.channels);
    // A blockAlign above 16384 makes the division yield zero. Requests of zero bytes would end the
    // loop with nothing read.
    if (block == 0)
        block = kReadBlock;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // A missing or failing getWaveFormat affects just the block size. The reset keeps that failure
    // from becoming the result of the read, including when length is zero.
    result = SOUND_OK;
    while (done < length) {
        const uint32_t want = std::min(block, length - done);
        uint32_t got = 0;
        // Compressed samples are taken from the file as raw bytes, without going through
        // SoundCodecRead.
        if (m_mode & SOUND_MODE_COMPRESSED_SAMPLE) {
            uint32_t elements = 0;
            result = SoundFileRead(m_codec->m_file, out + done, 1, static_cast<int32_t>(want), &elements);
            got = elements;
        } else {
            result = SoundCodecRead(m_codec, out + done, want, &got);
        }
        // The end of the file is not treated as a failure here: bytes delivered by this last pass
        // still go through the callback and the position update below.
        const bool end = result == SOUND_ERR_FILE_EOF;
        if (result != SOUND_OK && !end) {
            // This exit must undo the same things as the normal one. A BUSY bit left set would
            // keep Release waiting forever. The count reported covers the earlier passes.
            m_state &= ~SOUND_CLIP_STATE_BUSY;
            Leave(readLock);
            if (bytesRead)
                *bytesRead = done;
            return result;
        }
        // Keeps done from passing length, should a reader report more than was asked for.
        got = std::min(got, want);
        // The callback works on the caller's buffer in place, before the next pass, and can be
        // handed zero bytes when the data has run out.
        if (m_readCallback)
            m_readCallback(this, out + done, got);
        uint32_t frames = 0;
        // Compressed data is counted as two bytes per channel: 4096 stereo bytes advance the
        // position by 1024 frames. Other data is converted by format.
        if (m_mode & SOUND_MODE_COMPRESSED_SAMPLE)
            frames = m_channels > 0 ? got / 2 / static_cast<uint32_t>(m_channels) : 0;
        else
            SoundBytesToSamples(got, &frames, static_cast<uint32_t>(std::max(m_channels, 1)), m_format);
        // The sum is made in 64 bits so it cannot wrap before being capped at m_length.
        m_readPosition = static_cast<uint32_t>(
            std::min<uint64_t>(static_cast<uint64_t>(m_readPosition) + frames, m_length));
        done += got;
        // A pass that succeeds with no data must also stop the loop, as done would no longer grow.
        if (end || got == 0)
            break;
    }
    m_state &= ~SOUND_CLIP_STATE_BUSY;
    Leave(readLock);
    if (bytesRead)
        *bytesRead = done;
    return result;
}

SoundResult SoundClip::SeekData(uint32_t position) {
    if (!m_codec)
        return SOUND_ERR_PLUGIN_MISSING;
    if (!m_codec->m_file)
        return SOUND_ERR_FILE_COULD_NOT_SEEK;
    if (m_codec->m_description.reset)
        m_codec->m_description.reset(&m_codec->m_state);
    // A child may share its parent's codec, so it names its own index; a sound without a parent
    // stays on the codec's current sub-sound.
    const int32_t subsound = m_parent ? m_indexInParent : m_codec->m_currentSubsound;
    SoundResult result = SoundCodecSetPosition(m_codec, subsound, position, SOUND_TIMEUNIT_PCM);
    uint32_t reached = position;
    // The codec may land on a different frame than the one requested, so its own report is
    // preferred. The requested position is used when it cannot give one.
    if (SoundCodecGetPosition(m_codec, &reached, SOUND_TIMEUNIT_PCM) != SOUND_OK)
        reached = position;
    m_readPosition = std::min(reached, m_length);
    // The callback receives the requested position, not the one reached, and its return value is
    // dropped. The result stays that of SoundCodecSetPosition.
    if (m_setPositionCallback)
        m_setPositionCallback(this, subsound, position, SOUND_TIMEUNIT_PCM);
    return result;
}

SoundResult SoundClip::SetSoundGroup(SoundGroup* group) { return SoundGroupAddSound(group, this); }

SoundResult SoundClip::GetSoundGroup(SoundGroup** group) {
    if (!group)
        return SOUND_ERR_INVALID_PARAM;
    *group = m_soundGroup;
    return SOUND_OK;
}

SoundResult SoundClip::SetMode(uint32_t mode) {
    // A mode without loop bits leaves the current loop setting alone. With several bits, off beats
    // normal and normal beats ping-pong, so 0x6 stores the normal loop. Clearing first keeps a
    // single loop bit set.
    if (mode & SOUND_MODE_LOOP_BITS) {
        m_mode &= ~SOUND_MODE_LOOP_BITS;
        if (mode & SOUND_MODE_LOOP_OFF)
            m_mode |= SOUND_MODE_LOOP_OFF;
        else if (mode & SOUND_MODE_LOOP_NORMAL)
            m_mode |= SOUND_MODE_LOOP_NORMAL;
        else
            m_mode |= SOUND_MODE_LOOP_PINGPONG;
    }
    // The two bits exclude each other; head relative wins if both are passed, and neither changes
    // if both are absent.
    if (mode & SOUND_MODE_HEAD_RELATIVE)
        m_mode = (m_mode | SOUND_MODE_HEAD_RELATIVE) & ~SOUND_MODE_WORLD_RELATIVE;
    else if (mode & SOUND_MODE_WORLD_RELATIVE)
        m_mode = (m_mode | SOUND_MODE_WORLD_RELATIVE) & ~SOUND_MODE_HEAD_RELATIVE;
    // One rolloff model replaces another as a whole, with inverse taking precedence over linear
    // and linear over custom.
    constexpr uint32_t rolloff = SOUND_MODE_ROLLOFF_INVERSE | SOUND_MODE_ROLLOFF_LINEAR | SOUND_MODE_ROLLOFF_CUSTOM;
    if (mode & SOUND_MODE_ROLLOFF_INVERSE)
        m_mode = (m_mode & ~rolloff) | SOUND_MODE_ROLLOFF_INVERSE;
    else if (mode & SOUND_MODE_ROLLOFF_LINEAR)
        m_mode = (m_mode & ~rolloff) | SOUND_MODE_ROLLOFF_LINEAR;
    else if (mode & SOUND_MODE_ROLLOFF_CUSTOM)
        m_mode = (m_mode & ~rolloff) | SOUND_MODE_ROLLOFF_CUSTOM;
    // Unlike the groups above, these two flags are copied from the argument on each call, so
    // leaving them out clears them.
    constexpr uint32_t carried = SOUND_MODE_SKIP_GEOMETRY | SOUND_MODE_VIRTUAL_RESTART;
    m_mode = (m_mode & ~carried) | (mode & carried);
    // A hardware sound keeps its 2D or 3D choice; requests to change it are ignored without an
    // error.
    if (!(m_mode & SOUND_MODE_HARDWARE)) {
        if (mode & SOUND_MODE_2D)
            m_mode = (m_mode | SOUND_MODE_2D) & ~SOUND_MODE_3D;
        else if (mode & SOUND_MODE_3D)
            m_mode = (m_mode | SOUND_MODE_3D) & ~SOUND_MODE_2D;
    }
    return SOUND_OK;
}

SoundResult SoundClip::GetMode(uint32_t* mode) {
    if (!mode)
        return SOUND_ERR_INVALID_PARAM;
    *mode = m_mode;
    return SOUND_OK;
}

// Negative counts are non-zero and so loop as well. The normal loop replaces a ping-pong loop set
// earlier.
SoundResult SoundClip::SetLoopCount(int32_t count) {
    SetMode(count != 0 ? SOUND_MODE_LOOP_NORMAL : SOUND_MODE_LOOP_OFF);
    m_loopCount = count;
    return SOUND_OK;
}

SoundResult SoundClip::GetLoopCount(int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    *count = m_loopCount;
    return SOUND_OK;
}

// The unit must be one that KnownUnit accepts, since whatever is neither PCM nor MS is taken as
// bytes.
uint32_t SoundClipToFrames(const SoundClip* sound, uint32_t value, uint32_t unit) {
    if (unit == SOUND_TIMEUNIT_PCM)
        return value;
    // Computed in double, so large values do not overflow on the way: 250 ms at 44100 gives 11025
    // frames.
    if (unit == SOUND_TIMEUNIT_MS)
        return MathTruncSaturate<uint32_t>(static_cast<double>(value) * sound->m_defaultFrequency * 0.001);
    uint32_t frames = 0;
    // A channel count below one is raised to one before it reaches the conversion.
    SoundBytesToSamples(value, &frames, static_cast<uint32_t>(std::max(sound->m_channels, 1)), sound->m_format);
    return frames;
}

// The division truncates, so a round trip can lose frames: at 44100, 11026 frames become 250 ms,
// which converts back to 11025.
uint32_t SoundClipFromFrames(const SoundClip* sound, uint32_t frames, uint32_t unit) {
    if (unit == SOUND_TIMEUNIT_PCM)
        return frames;
    if (unit == SOUND_TIMEUNIT_MS) {
        const uint64_t frequency = MathTruncSaturate<uint32_t>(sound->m_defaultFrequency);
        return frequency ? static_cast<uint32_t>(static_cast<uint64_t>(frames) * 1000 / frequency) : 0;
    }
    uint32_t bytes = 0;
    SoundSamplesToBytes(frames, &bytes, static_cast<uint32_t>(std::max(sound->m_channels, 1)), sound->m_format);
    return bytes;
}

SoundResult SoundClip::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    if (!KnownUnit(startUnit) || !KnownUnit(endUnit))
        return SOUND_ERR_FORMAT;
    // Both points are brought to frames first, so start and end may use different units and are
    // still compared correctly.
    uint32_t s = SoundClipToFrames(this, start, startUnit);
    uint32_t e = SoundClipToFrames(this, end, endUnit);
    // A start at or beyond the end of the sound falls back to the first frame instead of failing.
    if (s >= m_length)
        s = 0;
    // The end is an inclusive frame index: in a sound of 1000 frames, an end of 0 or 1000 becomes
    // 999.
    if (e >= m_length || e == 0)
        e = m_length - 1;
    // A loop needs at least two frames. The stored loop is still unchanged when this fails.
    if (s >= e)
        return SOUND_ERR_INVALID_PARAM;
    m_loopStart = s;
    // Both ends belong to the loop, hence the + 1: frames 100 to 199 make a length of 100.
    // GetLoopPoints subtracts it again.
    m_loopLength = e - s + 1;
    return SOUND_OK;
}

SoundResult SoundClip::GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) {
    // A unit is checked just for an output that was asked for, and before either output is
    // written.
    if ((start && !KnownUnit(startUnit)) || (end && !KnownUnit(endUnit)))
        return SOUND_ERR_FORMAT;
    if (start)
        *start = SoundClipFromFrames(this, m_loopStart, startUnit);
    if (end)
        *end = SoundClipFromFrames(this, m_loopStart + m_loopLength - 1, endUnit);
    return SOUND_OK;
}

// The hook works on the codec's state rather than on this sound, and its result is returned
// unchanged.
SoundResult SoundClip::CodecHookA(int32_t value) {
    if (!m_codec || !m_codec->m_description.hook1)
        return SOUND_ERR_FORMAT;
    return m_codec->m_description.hook1(&m_codec->m_state, value);
}

SoundResult SoundClip::CodecHookB(int32_t value, float parameter) {
    if (!m_codec || !m_codec->m_description.hook2)
        return SOUND_ERR_FORMAT;
    return m_codec->m_description.hook2(&m_codec->m_state, value, parameter);
}

SoundResult SoundClip::CodecHookC(int32_t value, int32_t parameter) {
    if (!m_codec || !m_codec->m_description.hook3)
        return SOUND_ERR_FORMAT;
    return m_codec->m_description.hook3(&m_codec->m_state, value, parameter);
}

SoundResult SoundClip::SetUserData(void* data) {
    m_userData = data;
    return SOUND_OK;
}

SoundResult SoundClip::GetUserData(void** data) {
    if (!data)
        return SOUND_ERR_INVALID_PARAM;
    *data = m_userData;
    return SOUND_OK;
}

// Tears the sound down in a fixed order: wait for pending work, stop its channels, release
// children, then codec and records, and finally unlink it from the lists. Children go before the
// codec because they may still point at it.
SoundResult SoundClip::Release(bool freeObject) {
    if (m_state & SOUND_CLIP_STATE_RELEASING)
        return SOUND_ERR_INVALID_HANDLE;
    // Set before the waiting starts, so a second call made meanwhile is turned away.
    m_state |= SOUND_CLIP_STATE_RELEASING;
    // The loader must have finished, successfully or not, and a read in progress must have cleared
    // BUSY before anything it uses is freed.
    while ((m_loadState != SOUND_OPENSTATE_READY && m_loadState != SOUND_OPENSTATE_ERROR) ||
           (m_state & SOUND_CLIP_STATE_BUSY))
        SoundSleep(2);
    if (m_codec && m_codec->m_file)
        m_codec->m_file->ReallyCancel();
    if (m_system) {
        // Channels playing this sound are stopped while its codec and data still exist. If that
        // fails, nothing below has been freed.
        SoundResult stopped = SoundSystemStopSoundChannels(m_system, this);
        if (stopped != SOUND_OK)
            return stopped;
    }
    SoundCrit* readLock = nullptr;
    // Taken for a stream that ReadData has read off the system's thread and that is not being
    // worked on now. It is held until the sound is unlinked.
    if (IsStream() && (m_state & SOUND_CLIP_STATE_READ_OFF_THREAD) && !(m_state & SOUND_CLIP_STATE_STREAM_WORKING) &&
        m_system) {
        readLock = m_system->m_readCrit;
        Enter(readLock);
    }
    // Children. Codec-supplied children share this sound's codec and records.
    if (m_subSounds) {
        const bool supplied = m_subSoundsShared != nullptr;
        for (int32_t i = 0; i < m_subSoundCount; ++i) {
            SoundClip* child = m_subSounds[i];
            if (!child)
                continue;
            // Pointers equal to the parent's are cleared in the child, because its own Release
            // would otherwise free them and the parent would free them again below.
            if (child->m_codec == m_codec)
                child->m_codec = nullptr;
            if (child->m_asyncRecord == m_asyncRecord)
                child->m_asyncRecord = nullptr;
            if (child->m_streamChannel == m_streamChannel)
                child->m_streamChannel = nullptr;
            // A codec-supplied list can hold the same child in several slots. Later duplicates are
            // cleared before the child is released, so it is not released twice.
            if (supplied) {
                for (int32_t j = i + 1; j < m_subSoundCount; ++j) {
                    if (m_subSounds[j] == child)
                        m_subSounds[j] = nullptr;
                }
            }
            // Detaching both directions first keeps the child's Release from searching this array
            // and changing m_subSoundsInUse while the loop walks it.
            child->m_parent = nullptr;
            m_subSounds[i] = nullptr;
            child->Release(true);
        }
        SOUND_FREE(m_subSounds);
        m_subSounds = nullptr;
        m_subSoundCount = 0;
        m_subSoundsInUse = 0;
        // The shared block is freed after the loop, once the children have been released, and by a
        // sound without a parent, so a nested sound does not free it.
        if (m_subSoundsShared && !m_parent)
            SOUND_FREE(m_subSoundsShared);
        m_subSoundsShared = nullptr;
    }
    // Covers a child released on its own while its parent lives on: the shared codec stays with
    // the parent. The same rule protects the async record below.
    const bool sharedWithParent = m_parent && m_parent->m_codec == m_codec;
    if (m_codec && !sharedWithParent)
        SoundCodecRelease(m_codec);
    m_codec = nullptr;
    if (m_asyncRecord && !(m_parent && m_parent->m_asyncRecord == m_asyncRecord))
        SOUND_FREE(m_asyncRecord);
    m_asyncRecord = nullptr;
    if (m_parent && m_parent->m_subSounds) {
        // The whole array is searched because this sound may occupy more than one slot; the in-use
        // count drops once per slot cleared.
        for (int32_t i = 0; i < m_parent->m_subSoundCount; ++i) {
            if (m_parent->m_subSounds[i] == this) {
                m_parent->m_subSounds[i] = nullptr;
                --m_parent->m_subSoundsInUse;
            }
        }
        m_parent = nullptr;
    }
    SoundClipFreeMarkers(this);
    if (m_sequence)
        SOUND_FREE(m_sequence);
    m_sequence = nullptr;
    m_sequenceCount = 0;
    if (m_name)
        SOUND_FREE(m_name);
    m_name = nullptr;
    // The engine lock covers removal from both the system's list and the group's list, so neither
    // is changed outside it here.
    SoundCrit* engine = SoundSystemEngineCrit();
    Enter(engine);
    m_node.Remove();
    m_groupNode.Remove();
    Leave(engine);
    // The lock pointer is a local copy, and the lock is left before the object may be deleted.
    Leave(readLock);
    // A child that still carries m_subSoundsShared belongs to a codec-supplied list and is not
    // deleted singly. A parent that had children cleared the field above, so it can be deleted
    // here.
    if (freeObject && !m_subSoundsShared)
        SOUND_DELETE(this);
    return SOUND_OK;
}
