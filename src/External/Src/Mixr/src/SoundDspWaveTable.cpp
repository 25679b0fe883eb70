/*
 * Plays a sound's sample data into float blocks at a variable speed, forwards or backwards, with
 * loops and sequences of sub-sounds. Position and speed are 32.32 fixed point, and the position
 * counts frames over the whole sequence. Read cuts the block at each loop end, part end or sound
 * end, lets a resampling kernel fill the stretch before it, and then moves the position or the
 * part. The loop settings and the current sequence entry live in the channel, and Read updates
 * them there. Setup must store the output rate before SetFrequency can derive a speed from it.
 */
#include "External/Src/Mixr/src/SoundDspWaveTable.h"

#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>

namespace {

// At or below this speed Read does not look for an end: 1024 output frames would move the position
// by just 0.00006 of a frame. It also keeps a speed of zero out of the division there.
constexpr uint64_t SLOW_SPEED = 256;  // fraction units

SoundResult RefuseParameter(SoundDspState*, int32_t, float) {
    return SOUND_ERR_INVALID_PARAM;
}

SoundResult RefuseGetParameter(SoundDspState*, int32_t, float*, char*) {
    return SOUND_ERR_INVALID_PARAM;
}

// Clamps to the sound's length and clears the fraction. A position equal to the length is
// accepted.
SoundResult WaveTableSetPosition(SoundDspState* state, uint32_t position) {
    auto* unit = static_cast<SoundDspWaveTable*>(state->instance);
    if (!unit->m_sound)
        return SOUND_ERR_INVALID_PARAM;
    unit->m_position = SoundFixedMake(static_cast<int32_t>(std::min(position, unit->m_sound->m_length)), 0);
    return SOUND_OK;
}

// Gives null for a null part and for a clip that is not an in-memory software sample; Read answers
// that with silence and the finished flag.
const uint8_t* DataOf(SoundClip* part) {
    auto* sample = dynamic_cast<SoundSampleSoftware*>(part);
    return sample ? sample->m_data : nullptr;
}

// Frames the widest kernel reads before and after the frame it stands on.
constexpr int64_t REACH_BEFORE = 2;
constexpr int64_t REACH_AFTER = 3;
// Positions served by one copy of the frames near an edge, on either side of the first.
constexpr int64_t EDGE_REACH = 32;
// 64 + 2 + 3 = 69 frames. A copy made for frame p runs from p - 34 to p + 34, so positions p - 32
// to p + 31 have their whole window in it.
constexpr int64_t EDGE_FRAMES = 2 * EDGE_REACH + REACH_BEFORE + REACH_AFTER;

using Wide = __int128;

// How many of n output frames, from pos stepping by step (32.32, signed), stand on a
// frame in [lo, hi) before the position leaves it; pos is inside.
uint32_t FramesWithin(Wide pos, Wide step, int64_t lo, int64_t hi, uint32_t n) {
    // Forwards, the distance to hi is divided by the step and rounded up: from 10 by 1.5 with hi =
    // 16 gives 4 frames, at 10, 11.5, 13 and 14.5. Backwards, lo itself still counts: from 10 by
    // -1 with lo = 8 gives 3. A zero step stays inside for all n. As pos starts inside, the result
    // is at least 1 for a nonzero n. The wide type keeps a frame number shifted by 32 bits from
    // overflowing.
    Wide k = n;
    if (step > 0)
        k = ((static_cast<Wide>(hi) << 32) - pos + step - 1) / step;
    else if (step < 0)
        k = (pos - (static_cast<Wide>(lo) << 32)) / -step + 1;
    return k < n ? static_cast<uint32_t>(k) : n;
}

// The kernel over a part. A sample playing the caller's memory in place has no
// overflow frames around its data and no guard frames written after its loop end:
// positions whose kernel window would reach outside the data or into the guard are
// read from a copy of the frames around them as an owned block would hold them.
void Resample(SoundResampleKernel kernel, float* out, uint32_t n, SoundClip* part, const uint8_t* data,
              SoundFixed* position, SoundFixed step, int32_t channels) {
    auto* sample = dynamic_cast<SoundSampleSoftware*>(part);
    if (!sample || !sample->InPlace()) {
        kernel(out, n, data, part->m_format, position, step, channels);
        return;
    }
    const int64_t length = sample->m_length;
    // Without a loop the guard is empty and sits at the end, which leaves the second range below
    // empty. With a loop end at 1000, the frames 2 to 996 can be read in place, since 996 + 3 is
    // the last frame before the guard.
    int64_t guardStart = length, guardEnd = length;
    if (sample->m_mode & (SOUND_MODE_LOOP_NORMAL | SOUND_MODE_LOOP_PINGPONG)) {
        guardStart = std::min<int64_t>(static_cast<int64_t>(sample->m_loopStart) + sample->m_loopLength, length);
        guardEnd = guardStart + SOUND_SAMPLE_GUARD_FRAMES;
    }
    // Positions read in place: before the guard, and between the guard and the end.
    const int64_t clean[2][2] = {{REACH_BEFORE, guardStart - REACH_AFTER},
                                 {guardEnd + REACH_BEFORE, length - REACH_AFTER}};
    uint32_t frameBytes = 0;
    SoundSamplesToBytes(1, &frameBytes, static_cast<uint32_t>(channels), part->m_format);
    alignas(16) uint8_t edge[EDGE_FRAMES * SOUND_SAMPLE_MEMBERS * 4];
    // A format without a known frame size, or a frame too wide for the edge buffer, gives silence
    // instead of an overrun.
    if (frameBytes == 0 || frameBytes * EDGE_FRAMES > sizeof(edge)) {
        memset(out, 0, sizeof(float) * n * static_cast<size_t>(channels));
        return;
    }
    const Wide wideStep = static_cast<int64_t>(step);
    while (n) {
        const int64_t p = SoundFixedWhole(*position);
        const Wide pos = static_cast<int64_t>(*position);
        uint32_t m = 0;
        // The ranges do not overlap and p is not updated here, so at most one of them matches.
        for (const auto& range : clean) {
            if (p >= range[0] && p < range[1]) {
                m = FramesWithin(pos, wideStep, range[0], range[1], n);
                kernel(out, m, data, part->m_format, position, step, channels);
            }
        }
        if (!m) {
            // The first frame can be negative near the start of the data, so p = 1 starts the copy
            // at -33. The position is rebased to the copy, where p becomes frame 34, and shifted
            // back after the kernel has advanced it. The unsigned arithmetic wraps and cancels
            // out.
            const int64_t first = p - EDGE_REACH - REACH_BEFORE;
            m = FramesWithin(pos, wideStep, p - EDGE_REACH, p + EDGE_REACH, n);
            sample->ReadFrames(first, static_cast<uint32_t>(EDGE_FRAMES), edge);
            const SoundFixed shift = static_cast<SoundFixed>(first) << 32;
            SoundFixed local = *position - shift;
            kernel(out, m, edge, part->m_format, &local, step, channels);
            *position = local + shift;
        }
        out += static_cast<size_t>(m) * channels;
        // Each pass yields at least one frame, so the loop ends.
        n -= m;
    }
}

// Looks up a sequence entry, which names a sub-sound by index, so one sub-sound can appear in
// several entries. A bad entry or index gives null, and the slot itself may be null as well.
SoundClip* PartAt(SoundClip* sound, int32_t entry) {
    if (entry < 0 || entry >= sound->m_sequenceCount)
        return nullptr;
    int32_t index = sound->m_sequence[entry].subSound;
    if (!sound->m_subSounds || index < 0 || index >= sound->m_subSoundCount)
        return nullptr;
    return sound->m_subSounds[index];
}

}  // namespace

SoundDspDescription SoundDspWaveTableDescription() {
    SoundDspDescription d = {};
    SoundStrCopy(d.name, "Mixr WaveTable Unit");
    d.version = 0x10100;
    d.category = SOUND_DSP_TYPE_WAVETABLE;
    d.setPosition = WaveTableSetPosition;
    d.setParameter = RefuseParameter;
    d.getParameter = RefuseGetParameter;
    return d;
}

SoundResult SoundDspWaveTable::Setup(const SoundDspDescription* description) {
    SoundResult result = SoundDspUnit::Setup(description);
    if (result != SOUND_OK)
        return result;
    m_frequency = 0.0f;
    m_direction = 0;
    int32_t rate = 0;
    if (m_system && (result = SoundSystemGetSoftwareFormat(m_system, &rate, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr)) != SOUND_OK)
        return result;
    // The pointer field holds the output rate as a number, not an address. Without a system it is
    // 0, which SetFrequency turns into a speed of 0.
    m_userData = reinterpret_cast<void*>(static_cast<intptr_t>(rate));
    return SOUND_OK;
}

// The sign sets the direction and the speed keeps the magnitude: 22050 at an output rate of 44100
// gives 0.5, or 2147483648 units. A ping-pong loop keeps its direction on a positive frequency,
// because Read flips it at the loop ends and a pitch change must not undo a backward leg.
SoundResult SoundDspWaveTable::SetFrequency(float frequency) {
    if (frequency < 0.0f) {
        m_direction = 1;
        frequency = -frequency;
    } else if (m_sound && !(m_channel && (m_channel->m_mode & SOUND_MODE_LOOP_PINGPONG))) {
        m_direction = 0;
    }
    m_frequency = frequency;
    const double rate = static_cast<double>(reinterpret_cast<intptr_t>(m_userData));
    m_speed = rate > 0.0 ? static_cast<SoundFixed>(static_cast<double>(frequency) / rate * 4294967296.0) : 0;
    return SOUND_OK;
}

SoundResult SoundDspWaveTable::Read(float* scratch, float** out, uint32_t* length, int32_t, int32_t* outChannels,
                                    int32_t) {
    *out = scratch;
    m_flags &= ~SOUND_DSP_FLAG_SILENT;
    // The block is already in the unit's buffer, so it is handed out again without moving the
    // position a second time.
    if (m_flags & SOUND_DSP_FLAG_PROCESSED) {
        *out = m_buffer;
        *outChannels = m_bufferChannels;
        return SOUND_OK;
    }
    SoundSystem* s = m_system;
    SoundClip* sound = m_sound;
    SoundChannelReal* ch = m_channel;
    if (!sound || !ch)
        return SOUND_ERR_INVALID_PARAM;
    if (*length > s->m_dspBlockLength)
        *length = s->m_dspBlockLength;
    float* target = m_buffer ? m_buffer : scratch;
    const int32_t channels = sound->m_channels;
    *out = target;
    *outChannels = channels;
    m_lastChannels = channels;
    if (m_buffer)
        m_bufferChannels = channels;
    uint32_t L = *length;
    const size_t stride = static_cast<size_t>(channels);

    // The part that plays and the frames of the parts before it.
    SoundClip* part = sound;
    // With parts of 1000 and 500 frames, position 1200 in entry 1 has a base of 1000 and is frame
    // 200 of its part.
    int64_t base = 0;
    if (sound->m_sequence) {
        part = PartAt(sound, ch->m_subSound);
        for (int32_t i = 0; i < ch->m_subSound && i < sound->m_sequenceCount; ++i) {
            SoundClip* before = PartAt(sound, i);
            base += before ? before->m_length : 0;
        }
        if (!part)
            return SOUND_ERR_INVALID_PARAM;
    }
    const uint8_t* data = DataOf(part);
    int64_t partLength = part->m_length;
    if (!data) {
        memset(target, 0, sizeof(float) * L * stride);
        m_flags |= SOUND_DSP_FLAG_FINISHED;
        return SOUND_OK;
    }
    const uint64_t clock = s->m_mixClock;
    // A stop clock of 0 means none. With the clock at 1000, a block of 512 and a stop at 1200, 200
    // frames are kept, the other 312 are zeroed, and the unit is marked finished.
    if (m_stopClock && clock + L > m_stopClock) {
        uint32_t keep = m_stopClock > clock ? static_cast<uint32_t>(m_stopClock - clock) : 0;
        memset(target + keep * stride, 0, sizeof(float) * (L - keep) * stride);
        m_flags |= SOUND_DSP_FLAG_FINISHED;
        L = keep;
    }
    uint32_t written = 0;
    // Frames before the start clock are silent and do not move the position. L is already cut by
    // the stop clock, so the silence stays within the kept frames.
    if (m_startClock > clock) {
        written = static_cast<uint32_t>(std::min<uint64_t>(m_startClock - clock, L));
        memset(target, 0, sizeof(float) * written * stride);
    }
    const uint32_t total = L;
    const SoundResampleKernel kernel = SoundResampleSelect(s->m_resampleMethod, m_speed);
    while (written < total) {
        const uint32_t want = total - written;
        // A loop of no frames has nothing to repeat: the sound ends rather than spin here.
        const bool looping = (ch->m_mode & (SOUND_MODE_LOOP_NORMAL | SOUND_MODE_LOOP_PINGPONG)) &&
                             ch->m_loopCount != 0 && ch->m_loopLength > 0;
        const int64_t loopStart = ch->m_loopStart, loopLength = ch->m_loopLength;
        // The position, base and loop count can change at each boundary, so the distances are
        // worked out again on each pass.
        int64_t r = static_cast<int64_t>(SoundFixedWhole(m_position)) - base;
        const uint32_t fraction = SoundFixedFraction(m_position);
        uint32_t n = want;
        bool endReached = false, partEnd = false;
        if (m_speed > SLOW_SPEED) {
            uint64_t units = 0;
            // The loop points and the sound length count over the whole sequence; r
            // counts within the part, so the end is taken relative to the part: only an
            // end beyond the part makes a part end (the last part ends the sound).
            if (m_direction == 0) {
                int64_t end = looping ? loopStart + loopLength : static_cast<int64_t>(sound->m_length);
                // A position already past the end gives a distance of 0, so no frames are rendered
                // and the end is handled at once. In a part of 1000 frames at r = 900, an end 600
                // frames away is cut to 100 and marked as a part end.
                int64_t e = std::max<int64_t>(end - base - r, 0);
                if (r + e > partLength) {
                    e = partLength - r;
                    partEnd = true;
                }
                // The exact distance to the end: the current frame's rest, then whole frames.
                int64_t d = (e << 32) - static_cast<int64_t>(fraction);
                units = d > 0 ? static_cast<uint64_t>(d) : 0;
            } else {
                const int64_t whole = r + base;
                // Backwards, the boundary is the loop start, or frame 0 when there is no loop or
                // the position is before it. A distance greater than r means that the boundary
                // lies in an earlier part.
                int64_t e = looping && whole >= loopStart ? whole - loopStart : whole;
                if (e > r) {
                    partEnd = true;
                    e = r;
                }
                units = static_cast<uint64_t>(e) << 32;
                if (partEnd)
                    units += fraction;
            }
            // Rounds up to count each frame that starts before the boundary: 2.5 frames at speed 1
            // give 3, and the position ends half a frame past it. The overrun is kept for the loop
            // jump.
            uint64_t frames = (units + m_speed - 1) / m_speed;
            if (frames <= want) {
                // A sequence moves on to its next part; anything else has reached its end.
                n = static_cast<uint32_t>(frames);
                partEnd = partEnd && sound->m_sequence;
                endReached = !partEnd;
            } else {
                // The boundary lies beyond this block, so the part does not end now.
                partEnd = false;
            }
        }
        if (n) {
            // Resample counts within the part's own data, so the base is taken off and added back.
            // A backward step is the two's complement of the speed.
            SoundFixed local = m_position - (static_cast<SoundFixed>(base) << 32);
            SoundFixed step = m_direction ? ~m_speed + 1 : m_speed;
            Resample(kernel, target + written * stride, n, part, data, &local, step, channels);
            m_position = local + (static_cast<SoundFixed>(base) << 32);
        }
        written += n;
        if (endReached) {
            const bool pingpong = looping && (ch->m_mode & SOUND_MODE_LOOP_PINGPONG);
            const bool normal = looping && (ch->m_mode & SOUND_MODE_LOOP_NORMAL);
            // The position stays where it overran and the direction turns; a position below zero
            // is first set to 0.
            if (pingpong) {
                if (static_cast<int64_t>(m_position) < 0)
                    m_position = 0;
                m_direction ^= 1;
            } else if (!normal) {
                // Without a loop the sound is over: the position is parked at the end of the part,
                // the rest of the block is zeroed and the unit is marked finished.
                m_position = SoundFixedMake(static_cast<int32_t>(partLength + base), 0);
                memset(target + written * stride, 0, sizeof(float) * (total - written) * stride);
                m_flags |= SOUND_DSP_FLAG_FINISHED;
                break;
            } else {
                const SoundFixed span = static_cast<SoundFixed>(loopLength) << 32;
                const SoundFixed startFixed = static_cast<SoundFixed>(loopStart) << 32;
                // Whole loop lengths are added or subtracted, so the fraction survives and the
                // loop has no jump in phase. With a loop from 100 of 50 frames, 150.5 becomes
                // 100.5. A high speed can overrun by several loops: 260 goes to 210, 160 and then
                // 110. The forward case stops at 0 because the unsigned position would wrap.
                if (m_direction) {
                    do {
                        m_position += span;
                    } while (span && static_cast<int64_t>(m_position) < static_cast<int64_t>(startFixed));
                } else {
                    m_position = m_position < span ? 0 : m_position - span;
                    while (span && m_position >= startFixed + span)
                        m_position -= span;
                }
                // A negative count loops without end. When a positive one reaches 0, looping is
                // off on the next pass and the sound plays on to its end.
                if (ch->m_loopCount > 0)
                    ch->m_loopCount--;
                // The jump may land in another part, so the entries are walked from the first
                // until one contains the position, adding up the base on the way. The last entry
                // is accepted without that test.
                if (sound->m_sequence) {
                    ch->m_subSound = 0;
                    base = 0;
                    while (SoundClip* p = PartAt(sound, ch->m_subSound)) {
                        if (SoundFixedWhole(m_position) < base + static_cast<int64_t>(p->m_length) ||
                            ch->m_subSound + 1 >= sound->m_sequenceCount)
                            break;
                        base += p->m_length;
                        ch->m_subSound++;
                    }
                }
            }
        }
        if (partEnd) {
            // Forwards, the base grows by the part being left, so it is changed before the lookup.
            // Backwards, it shrinks by the part being entered, whose length is known after the
            // lookup.
            if (m_direction == 0) {
                base += part->m_length;
                ch->m_subSound++;
            } else {
                ch->m_subSound--;
            }
            part = PartAt(sound, ch->m_subSound);
            // The entry ran off either end of the sequence or names no sub-sound.
            if (!part)
                return SOUND_ERR_INVALID_PARAM;
            data = DataOf(part);
            partLength = part->m_length;
            if (m_direction) {
                base -= part->m_length;
                m_position -= SOUND_FIXED_ONE;
            }
            if (!data) {
                memset(target + written * stride, 0, sizeof(float) * (total - written) * stride);
                m_flags |= SOUND_DSP_FLAG_FINISHED;
                break;
            }
        }
        // A loop jump may have chosen another entry, so the part, its data and its length are
        // fetched again before the next pass uses them.
        if (sound->m_sequence && (endReached || partEnd)) {
            part = PartAt(sound, ch->m_subSound);
            if (!part)
                return SOUND_ERR_INVALID_PARAM;
            data = DataOf(part);
            partLength = part->m_length;
        }
    }
    return SOUND_OK;
}
