// A sound held in memory. A multi-channel set keeps one mono member per channel; the
// software sample holds its data in one block and keeps four guard frames after the
// loop end that copy what play reads next (the loop start, or the mirrored end of a
// bidirectional loop), so interpolating kernels need no wrap logic. A sample that plays
// the caller's memory in place (SOUND_MODE_OPEN_MEMORY_POINT) writes nothing into it:
// it has neither the overflow frames around its data nor written guard frames, and
// the mixer reads the frames near those edges through ReadFrames.
#pragma once

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

inline constexpr int32_t SOUND_SAMPLE_MEMBERS = 16;
inline constexpr uint32_t SOUND_SAMPLE_GUARD_FRAMES = 4;

// The interleave buffer of a multi-channel set is the system's shared buffer.
inline constexpr uint32_t SOUND_SAMPLE_INTERLEAVE_BYTES = 16384;

struct SoundSharedBuffer;

// A set's setters act on the set and then on every member (whose results are not
// looked at); release releases the members too.
class SoundSample : public SoundClip {
public:
    // A set interleaves its members into the interleave buffer under the system's
    // sample lock, held until Unlock; a plain sample locks its data directly. ptr1 and
    // len1 are required.
    SoundResult Lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                     uint32_t* len2) override;
    // Copies a set's channels back into its members and leaves the sample lock.
    SoundResult Unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) override;
    SoundResult Release(bool freeObject) override;
    SoundResult SetDefaults(float frequency, float volume, float pan, int32_t priority) override;
    SoundResult SetRandomSpread(float frequency, float volume, float pan) override;
    SoundResult Set3dMinMaxDistance(float min, float max) override;
    SoundResult Set3dCone(float insideAngle, float outsideAngle, float outsideVolume) override;
    SoundResult SetMode(uint32_t mode) override;
    SoundResult SetLoopCount(int32_t count) override;
    SoundResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) override;

    // An output's sample supplies the raw lock; this one has none.
    virtual SoundResult LockRaw(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) {
        return SOUND_ERR_SUBSOUND_CANT_PLAY;
    }
    virtual SoundResult UnlockRaw(void*, void*, uint32_t, uint32_t) { return SOUND_OK; }
    virtual SoundResult SetBufferData(void*) { return SOUND_ERR_NEEDS_SOFTWARE; }

    int32_t m_memberCount = 0;
    SoundSample* m_members[SOUND_SAMPLE_MEMBERS] = {};
    uint8_t m_lockable = 1;
    void* m_interleaveBuffer = nullptr;
    SoundSharedBuffer* m_interleaveShared = nullptr;  // the reference release gives back, if any
    uint32_t m_lockedLength = 0;
    uint32_t m_lockedOffset = 0;
};

// The voices a sound plays on: one per member of a multi-channel set (for a stream, of
// its ring), else one, which plays every channel of the data itself.
int32_t SoundSampleVoiceCount(const SoundClip* sound);

class SoundSampleSoftware : public SoundSample {
public:
    ~SoundSampleSoftware() override;
    // Puts the saved bytes back when the offset lies in the guard; the range may wrap to
    // the data start (second pointer). INVALID_PARAM, outs cleared, outside the data.
    SoundResult LockRaw(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                        uint32_t* len2) override;
    // Rewrites the guard.
    SoundResult UnlockRaw(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) override;
    SoundResult SetBufferData(void* data) override;
    // Both rewrite the guard for the new loop.
    SoundResult SetMode(uint32_t mode) override;
    SoundResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) override;
    // Writes the guard frames for the current loop mode and points (loop off restores).
    void WriteGuard();
    // Copies the saved bytes back when the guard was written.
    void RestoreGuard();
    // The data is the caller's memory, used in place.
    bool InPlace() const { return (m_mode & SOUND_MODE_OPEN_MEMORY_POINT) != 0; }
    // Frames [first, first + count) as the kernels of an owned block would read them:
    // the data, the guard frames after the loop end while the sample loops, silence
    // outside the data. out holds count frames.
    void ReadFrames(int64_t first, uint32_t count, uint8_t* out) const;

    uint8_t* m_data = nullptr;  // frame 0
    void* m_rawData = nullptr;  // the allocation, if the sample owns one
    uint8_t* m_save = m_saveArea;
    uint8_t m_saveArea[64] = {};
    bool m_guardWritten = false;

private:
    uint32_t GuardBytes() const;
    uint32_t LoopEndBytes() const;
    bool SaveArea(uint32_t bytes);
};
