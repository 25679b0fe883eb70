/*
 * Holds sample data for the mixer and lets callers lock it. A software sample keeps frames after
 * its loop end that imitate the loop going on, so interpolation can read past the end; the real
 * data beneath is saved and put back before the guard moves or is rewritten. A sample can instead
 * be a set of members: Lock gathers their data into one interleave buffer and Unlock spreads it
 * out again, with the system's sample critical section held in between. Setters act on the set
 * first and then on its members.
 */
#include "External/Src/Mixr/src/SoundSample.h"

#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>

SoundSampleSoftware::~SoundSampleSoftware() {
    if (m_rawData)
        SOUND_FREE(m_rawData);
    // m_save points either at the array inside the object or at a heap block from SaveArea, so
    // comparing the addresses tells whether there is anything to free.
    if (m_save != m_saveArea)
        SOUND_FREE(m_save);
}

uint32_t SoundSampleSoftware::GuardBytes() const {
    uint32_t bytes = 0;
    SoundSamplesToBytes(SOUND_SAMPLE_GUARD_FRAMES, &bytes, static_cast<uint32_t>(m_channels), m_format);
    return bytes;
}

// The byte offset just past the loop, where the guard begins. It follows the current loop points:
// a loop from frame 100 with length 50 in 16-bit mono gives 300.
uint32_t SoundSampleSoftware::LoopEndBytes() const {
    uint32_t bytes = 0;
    SoundSamplesToBytes(m_loopStart + m_loopLength, &bytes, static_cast<uint32_t>(m_channels), m_format);
    return bytes;
}

bool SoundSampleSoftware::SaveArea(uint32_t bytes) {
    // A heap area, once made, is kept for any later request without a look at its size. This
    // relies on the sample's channels and format, and so its guard size, staying the same.
    if (bytes <= sizeof(m_saveArea) || m_save != m_saveArea)
        return true;
    auto* area = static_cast<uint8_t*>(SOUND_ALLOC(bytes));
    if (!area)
        return false;
    m_save = area;
    return true;
}

// Puts the saved data back over the guard. The place is worked out from the loop points as they
// are now, so this must run before they change; otherwise the bytes would land at the wrong
// offset.
void SoundSampleSoftware::RestoreGuard() {
    if (!m_guardWritten || !m_data)
        return;
    memcpy(m_data + LoopEndBytes(), m_save, GuardBytes());
    m_guardWritten = false;
}

void SoundSampleSoftware::WriteGuard() {
    // Memory the engine does not own is never written: ReadFrames gives the mixer the
    // guard instead.
    if (!m_data || m_format < SOUND_FORMAT_PCM8 || m_format > SOUND_FORMAT_PCMFLOAT || InPlace())
        return;
    const uint32_t guard = GuardBytes();
    if (!(m_mode & (SOUND_MODE_LOOP_NORMAL | SOUND_MODE_LOOP_PINGPONG))) {
        // Without a loop, playback runs on past the old loop end, so the real data has to be there
        // again.
        RestoreGuard();
        return;
    }
    // Without room to save the real data nothing is overwritten, and the frames after the loop end
    // stay as they are.
    if (!SaveArea(guard))
        return;
    // The old guard must come out before the save below. Otherwise a second call would save guard
    // frames as if they were sample data, and the real ones would be lost.
    RestoreGuard();
    uint8_t* end = m_data + LoopEndBytes();
    memcpy(m_save, end, guard);
    if (m_mode & SOUND_MODE_LOOP_NORMAL) {
        uint32_t start = 0;
        SoundSamplesToBytes(m_loopStart, &start, static_cast<uint32_t>(m_channels), m_format);
        // A normal loop goes on at its start: with a loop of 100..149, frame 150 gets frame 100
        // and frame 151 gets 101. A loop shorter than the guard makes the two ranges overlap,
        // hence memmove.
        memmove(end, m_data + start, guard);
    } else {
        uint32_t bits = 0;
        SoundFormatGetBits(m_format, &bits);
        const uint32_t size = bits / 8;
        const int64_t ends = static_cast<int64_t>(m_loopStart + m_loopLength) * m_channels;
        for (int64_t k = 0; k < static_cast<int64_t>(SOUND_SAMPLE_GUARD_FRAMES) * m_channels; ++k) {
            // A ping-pong loop turns round at its end, so the source runs backwards while the
            // target runs forwards. In mono with a loop end of 150, frame 150 gets 149 and frame
            // 151 gets 148. Near the start of the data the source stops at element 0.
            int64_t from = ends - m_channels - k;
            if (from < 0)
                from = 0;
            memcpy(m_data + (ends + k) * size, m_data + from * size, size);
        }
    }
    m_guardWritten = true;
}

// Copies frames to out as the mixer should see them, without touching the sample: the guard is
// worked out on the way instead of being stored. The position is signed, so a caller may start
// before frame 0 and gets silence there.
void SoundSampleSoftware::ReadFrames(int64_t first, uint32_t count, uint8_t* out) const {
    uint32_t bits = 0;
    SoundFormatGetBits(m_format, &bits);
    const int64_t size = bits / 8;
    const int64_t channels = m_channels;
    const int64_t elements = static_cast<int64_t>(m_length) * channels;
    const bool looping = m_data && m_format >= SOUND_FORMAT_PCM8 && m_format <= SOUND_FORMAT_PCMFLOAT &&
                         (m_mode & (SOUND_MODE_LOOP_NORMAL | SOUND_MODE_LOOP_PINGPONG));
    const int64_t loopEnd = static_cast<int64_t>(m_loopStart) + m_loopLength;
    // Element e of the data, silence outside it.
    auto element = [&](int64_t e, uint8_t* to) {
        if (m_data && e >= 0 && e < elements)
            memcpy(to, m_data + e * size, static_cast<size_t>(size));
        else
            memset(to, 0, static_cast<size_t>(size));
    };
    for (int64_t f = first; f < first + count; ++f) {
        // Negative inside and before the loop. From 0 up to the guard size the frame is taken from
        // elsewhere, by the same mapping that WriteGuard uses; with a normal loop of 100..149,
        // frame 152 has guard 2 and reads frame 102.
        const int64_t guard = f - loopEnd;
        for (int64_t c = 0; c < channels; ++c, out += size) {
            int64_t from = f * channels + c;
            if (looping && guard >= 0 && guard < SOUND_SAMPLE_GUARD_FRAMES) {
                if (m_mode & SOUND_MODE_LOOP_NORMAL)
                    from = (static_cast<int64_t>(m_loopStart) + guard) * channels + c;
                else
                    from = std::max<int64_t>(loopEnd * channels - channels - (guard * channels + c), 0);
            }
            element(from, out);
        }
    }
}

// Gives direct access to the data, in two parts when the range runs past the end. With 1000 bytes
// of data, offset 900 and length 300 yield 100 bytes at the offset and 200 from the start of the
// data.
SoundResult SoundSampleSoftware::LockRaw(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                                         uint32_t* len2) {
    uint32_t bytes = 0;
    SoundSamplesToBytes(m_length, &bytes, static_cast<uint32_t>(m_channels), m_format);
    auto clear = [&] {
        if (ptr1)
            *ptr1 = nullptr;
        if (ptr2)
            *ptr2 = nullptr;
        if (len1)
            *len1 = 0;
        if (len2)
            *len2 = 0;
    };
    if (!ptr1 || !len1 || !m_data || offset >= bytes || length > bytes) {
        clear();
        return SOUND_ERR_INVALID_PARAM;
    }
    const uint32_t loopEnd = LoopEndBytes();
    if (m_guardWritten && offset >= loopEnd && offset < loopEnd + GuardBytes())
        RestoreGuard();
    *ptr1 = m_data + offset;
    *len1 = offset + length > bytes ? bytes - offset : length;
    // The second part exists just when the first fell short. A caller that passes no ptr2 can
    // still see from len2 how much was left over.
    if (ptr2)
        *ptr2 = *len1 < length ? m_data : nullptr;
    if (len2)
        *len2 = length - *len1;
    return SOUND_OK;
}

SoundResult SoundSampleSoftware::UnlockRaw(void*, void*, uint32_t, uint32_t) {
    // The caller may have rewritten the frames that the guard was copied from, so the guard is
    // made anew.
    WriteGuard();
    return SOUND_OK;
}

SoundResult SoundSampleSoftware::SetMode(uint32_t mode) {
    SoundResult result = SoundSample::SetMode(mode);
    // WriteGuard reads the mode, so it runs after the change: turning looping on writes the guard,
    // turning it off restores the data.
    if (result == SOUND_OK)
        WriteGuard();
    return result;
}

SoundResult SoundSampleSoftware::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    // The old guard goes back before the loop end moves.
    RestoreGuard();
    SoundResult result = SoundSample::SetLoopPoints(start, startUnit, end, endUnit);
    // Runs even when the new points were refused, because the guard has already been taken out and
    // the loop still needs one.
    WriteGuard();
    return result;
}

SoundResult SoundSampleSoftware::SetBufferData(void* data) {
    // Just the pointer changes: no guard is written here, and the destructor frees m_rawData, not
    // m_data.
    m_data = static_cast<uint8_t*>(data);
    return SOUND_OK;
}

namespace {

// Bytes per copied unit and the number of units of a member's share, by format; false
// for a format no set can hold.
bool SetUnits(int32_t format, int32_t members, uint32_t memberBytes, uint32_t samples, uint32_t* unit,
              uint32_t* units) {
    switch (format) {
        case SOUND_FORMAT_PCM8:
        case SOUND_FORMAT_OPAQUE_A: *unit = 1; *units = samples; return true;
        case SOUND_FORMAT_PCM16: *unit = 2; *units = samples; return true;
        case SOUND_FORMAT_PCM24: *unit = 3; *units = samples; return true;
        case SOUND_FORMAT_PCM32:
        case SOUND_FORMAT_PCMFLOAT: *unit = 4; *units = samples; return true;
        case SOUND_FORMAT_BLOCK14: *unit = 2; *units = memberBytes / 2; return true;
        case SOUND_FORMAT_BLOCK64:
            // With two members this format alternates in 4-byte pieces; other member counts use
            // the frame size, like the case below.
            if (members == 2) {
                *unit = 4;
                *units = memberBytes / 4;
                return true;
            }
            [[fallthrough]];
        case SOUND_FORMAT_BLOCK28: {
            uint32_t frame = 0;
            // The unit is the size of one single-channel sample as the converter reports it. A
            // zero is replaced by 1, so the division that follows cannot divide by zero.
            SoundSamplesToBytes(1, &frame, 1, format);
            *unit = frame ? frame : 1;
            *units = memberBytes / *unit;
            return true;
        }
        default: return false;
    }
}

}  // namespace

// On a set, success leaves the critical section entered, so the caller must follow with Unlock on
// the same thread. The error returns all come before it is entered and need no Unlock.
SoundResult SoundSample::Lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                              uint32_t* len2) {
    if (!ptr1 || !len1)
        return SOUND_ERR_INVALID_PARAM;
    if (m_memberCount == 0)
        return LockRaw(offset, length, ptr1, ptr2, len1, len2);
    if (m_mode & SOUND_MODE_COMPRESSED_SAMPLE)
        return SOUND_ERR_FORMAT;
    // The interleave buffer holds no more than this; a longer lock would write past it.
    if (!m_interleaveBuffer || length > SOUND_SAMPLE_INTERLEAVE_BYTES)
        return SOUND_ERR_INVALID_PARAM;
    const int32_t n = m_memberCount;
    uint32_t samples = 0, unit = 0, units = 0;
    // For stereo 16-bit data in two members, a length of 4000 gives 1000 samples, so each member
    // supplies 1000 units of 2 bytes.
    SoundBytesToSamples(length, &samples, static_cast<uint32_t>(m_channels), m_format);
    if (!SetUnits(m_format, n, length / static_cast<uint32_t>(n), samples, &unit, &units))
        return SOUND_ERR_FORMAT;
    SoundCritEnter(m_system->m_sampleCrit);
    *ptr1 = m_interleaveBuffer;
    *len1 = length;
    if (ptr2)
        *ptr2 = nullptr;
    if (len2)
        *len2 = 0;
    // Unlock works from these two values and not from the lengths its caller passes, so both
    // directions cover the same range.
    m_lockedOffset = offset;
    m_lockedLength = length;
    auto* interleaved = static_cast<uint8_t*>(m_interleaveBuffer);
    for (int32_t k = 0; k < n; ++k) {
        SoundSample* member = m_members[k];
        if (!member || !member->m_lockable)
            continue;
        void *m1 = nullptr, *m2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        // Each member holds an equal share, so offset and length are divided by the member count:
        // 4000 bytes in two members are 2000 in each.
        if (member->Lock(offset / n, length / n, &m1, &m2, &l1, &l2) != SOUND_OK)
            continue;
        const auto* from = static_cast<const uint8_t*>(m1);
        // Unit u of member k goes to place u * n + k. With two members and 2-byte units, unit 3 of
        // member 1 lands at byte 14. The second test stops at the end of the member's first part.
        for (uint32_t u = 0; u < units && (u + 1) * unit <= l1; ++u)
            memcpy(interleaved + (static_cast<size_t>(u) * n + k) * unit, from + static_cast<size_t>(u) * unit, unit);
        member->Unlock(m1, m2, l1, l2);
    }
    return SOUND_OK;
}

// Reverses the copy made by Lock and then leaves the critical section that Lock entered. It must
// be given the pointer and length that Lock returned.
SoundResult SoundSample::Unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    if (!ptr1 || !len1)
        return SOUND_ERR_INVALID_PARAM;
    if (m_memberCount == 0)
        return UnlockRaw(ptr1, ptr2, len1, len2);
    const int32_t n = m_memberCount;
    uint32_t samples = 0, unit = 0, units = 0;
    SoundBytesToSamples(m_lockedLength, &samples, static_cast<uint32_t>(m_channels), m_format);
    if (!SetUnits(m_format, n, m_lockedLength / static_cast<uint32_t>(n), samples, &unit, &units)) {
        // The section is still held from Lock, so this early return has to leave it too.
        SoundCritLeave(m_system->m_sampleCrit);
        return SOUND_ERR_FORMAT;
    }
    const auto* interleaved = static_cast<const uint8_t*>(m_interleaveBuffer);
    for (int32_t k = 0; k < n; ++k) {
        SoundSample* member = m_members[k];
        if (!member || !member->m_lockable)
            continue;
        void *m1 = nullptr, *m2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        if (member->Lock(m_lockedOffset / n, m_lockedLength / n, &m1, &m2, &l1, &l2) != SOUND_OK)
            continue;
        auto* to = static_cast<uint8_t*>(m1);
        for (uint32_t u = 0; u < units && (u + 1) * unit <= l1; ++u)
            memcpy(to + static_cast<size_t>(u) * unit, interleaved + (static_cast<size_t>(u) * n + k) * unit, unit);
        // For a software member this is also the point where its guard is rewritten from the new
        // data.
        member->Unlock(m1, m2, l1, l2);
    }
    SoundCritLeave(m_system->m_sampleCrit);
    return SOUND_OK;
}

SoundResult SoundSample::Release(bool freeObject) {
    // A call that arrives while the release is already marked as running is turned away before it
    // touches the buffer or the members.
    if (m_state & SOUND_CLIP_STATE_RELEASING)
        return SOUND_ERR_INVALID_HANDLE;
    if (m_interleaveShared)
        SoundSharedBufferRelease(m_interleaveShared, __FILE__, __LINE__);
    m_interleaveShared = nullptr;
    m_interleaveBuffer = nullptr;
    for (int32_t k = 0; k < m_memberCount && k < SOUND_SAMPLE_MEMBERS; ++k) {
        SoundSample* member = m_members[k];
        if (!member)
            continue;
        // Cleared first, so the member's own release finds no codec; the set's pointer stays for
        // SoundClip::Release at the end.
        member->m_codec = nullptr;
        member->Release(true);
        m_members[k] = nullptr;
    }
    return SoundClip::Release(freeObject);
}

// Each setter: the set first; its failure is returned, else every member follows.
SoundResult SoundSample::SetDefaults(float frequency, float volume, float pan, int32_t priority) {
    SoundResult result = SoundClip::SetDefaults(frequency, volume, pan, priority);
    if (result != SOUND_OK)
        return result;
    // Results from members are not looked at: SOUND_OK means that the set itself took the values.
    // Empty member places are skipped.
    for (int32_t k = 0; k < m_memberCount; ++k)
        if (m_members[k])
            m_members[k]->SetDefaults(frequency, volume, pan, priority);
    return SOUND_OK;
}

SoundResult SoundSample::SetRandomSpread(float frequency, float volume, float pan) {
    SoundResult result = SoundClip::SetRandomSpread(frequency, volume, pan);
    if (result != SOUND_OK)
        return result;
    for (int32_t k = 0; k < m_memberCount; ++k)
        if (m_members[k])
            m_members[k]->SetRandomSpread(frequency, volume, pan);
    return SOUND_OK;
}

SoundResult SoundSample::Set3dMinMaxDistance(float min, float max) {
    SoundResult result = SoundClip::Set3dMinMaxDistance(min, max);
    if (result != SOUND_OK)
        return result;
    for (int32_t k = 0; k < m_memberCount; ++k)
        if (m_members[k])
            m_members[k]->Set3dMinMaxDistance(min, max);
    return SOUND_OK;
}

SoundResult SoundSample::Set3dCone(float insideAngle, float outsideAngle, float outsideVolume) {
    SoundResult result = SoundClip::Set3dCone(insideAngle, outsideAngle, outsideVolume);
    if (result != SOUND_OK)
        return result;
    for (int32_t k = 0; k < m_memberCount; ++k)
        if (m_members[k])
            m_members[k]->Set3dCone(insideAngle, outsideAngle, outsideVolume);
    return SOUND_OK;
}

SoundResult SoundSample::SetMode(uint32_t mode) {
    // SoundSampleSoftware::SetMode calls this version first and touches its guard just when it
    // succeeds.
    SoundResult result = SoundClip::SetMode(mode);
    if (result != SOUND_OK)
        return result;
    for (int32_t k = 0; k < m_memberCount; ++k)
        if (m_members[k])
            m_members[k]->SetMode(mode);
    return SOUND_OK;
}

SoundResult SoundSample::SetLoopCount(int32_t count) {
    SoundResult result = SoundClip::SetLoopCount(count);
    if (result != SOUND_OK)
        return result;
    for (int32_t k = 0; k < m_memberCount; ++k)
        if (m_members[k])
            m_members[k]->SetLoopCount(count);
    return SOUND_OK;
}

SoundResult SoundSample::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    // SoundSampleSoftware::SetLoopPoints wraps this call: it takes the guard out before and writes
    // it again after.
    SoundResult result = SoundClip::SetLoopPoints(start, startUnit, end, endUnit);
    if (result != SOUND_OK)
        return result;
    for (int32_t k = 0; k < m_memberCount; ++k)
        if (m_members[k])
            m_members[k]->SetLoopPoints(start, startUnit, end, endUnit);
    return SOUND_OK;
}

// Tells how many voices a sound needs: one per member of a set, otherwise 1. A stream is judged by
// its ring sample when it has one; for a clip that is no sample the dynamic_cast gives null, which
// also counts as 1.
int32_t SoundSampleVoiceCount(const SoundClip* sound) {
    const SoundSample* set = sound->IsStream() && sound->m_ringSample
                                 ? static_cast<const SoundSample*>(sound->m_ringSample)
                                 : dynamic_cast<const SoundSample*>(sound);
    // Member counts of 0 and 1 both give 1, and larger ones are capped at the size of the member
    // table.
    return set && set->m_memberCount > 1 ? std::min(set->m_memberCount, SOUND_SAMPLE_MEMBERS) : 1;
}
