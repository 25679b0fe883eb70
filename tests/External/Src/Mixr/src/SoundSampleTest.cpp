/*
 * Checks a two-channel sound set made of two mono member samples, each with its own PCM buffer.
 * SetUp wires the members, the set and a shared interleave buffer by hand on top of the base rig,
 * so no sound file is loaded. The tests then follow data both ways: a lock gathers member frames
 * into the interleave buffer and an unlock scatters them back. They also check that settings made
 * on the set reach its members, and that refused calls change nothing there.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundSample.h"

#include <cstring>
#include <vector>

namespace SoundSampleTest_cpp {

namespace {

class SoundSampleTest : public SoundGraphRig {
protected:
    void SetUp() override {
        SoundGraphRig::SetUp();
        Build(256, SOUND_FORMAT_PCM16);
        for (int k = 0; k < 2; ++k) {
            // The extra guard frames lie past the 64 audible ones, because setting loop points
            // writes copies of frames beyond the loop end.
            m_memberData[k].assign(64 + SOUND_SAMPLE_GUARD_FRAMES, 0);
            // Frame i holds i + 1 in member 0 and -(i + 1) in member 1, so a value names its
            // place: -3 is frame 2 of member 1.
            for (int i = 0; i < 64; ++i)
                m_memberData[k][i] = static_cast<int16_t>((k ? -1 : 1) * (i + 1));
            m_members[k].m_format = SOUND_FORMAT_PCM16;
            m_members[k].m_channels = 1;
            m_members[k].m_length = 64;
            m_members[k].SetBufferData(m_memberData[k].data());
            m_set.m_members[k] = &m_members[k];
        }
        m_set.m_memberCount = 2;
        m_set.m_channels = 2;
        m_set.m_format = SOUND_FORMAT_PCM16;
        m_set.m_length = 64;
        m_set.m_system = m_system;
        m_interleave.assign(SOUND_SAMPLE_INTERLEAVE_BYTES, 0);
        m_set.m_interleaveBuffer = m_interleave.data();
    }

    // Declared before the members, so this storage is destroyed after the samples that point into
    // it. Resizing a vector after SetUp would leave its sample with a stale pointer.
    std::vector<int16_t> m_memberData[2];
    SoundSampleSoftware m_members[2];
    SoundSample m_set;
    std::vector<uint8_t> m_interleave;
};

TEST_F(SoundSampleTest, ASetLocksItsMembersInterleavedAndUnlocksThemBack) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(SOUND_OK, m_set.Lock(8, 8, &p1, &p2, &l1, &l2));
    EXPECT_EQ(m_interleave.data(), p1);
    EXPECT_EQ(8u, l1);
    EXPECT_EQ(nullptr, p2);
    auto* frames = static_cast<int16_t*>(p1);
    // Offset 8 of the set is 4 bytes (frame 2) into each member.
    EXPECT_EQ((std::vector<int16_t>{3, -3, 4, -4}), std::vector<int16_t>(frames, frames + 4));
    // Index 1 is member 1's frame 2 and index 2 is member 0's frame 3, so the unlock has to write
    // to both members at different frames.
    frames[1] = 100;
    frames[2] = 200;
    ASSERT_EQ(SOUND_OK, m_set.Unlock(p1, p2, l1, l2));
    EXPECT_EQ(100, m_memberData[1][2]);
    EXPECT_EQ(200, m_memberData[0][3]);
    EXPECT_EQ(3, m_memberData[0][2]);
}

TEST_F(SoundSampleTest, ASetLockLongerThanTheInterleaveBufferIsRefused) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // Four bytes is one whole frame of the two-channel 16-bit set, so the length is aligned and
    // only its size is at fault.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, m_set.Lock(0, SOUND_SAMPLE_INTERLEAVE_BYTES + 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, m_set.Lock(0, 8, nullptr, &p2, &l1, &l2));
    m_set.m_mode = SOUND_MODE_COMPRESSED_SAMPLE;
    EXPECT_EQ(SOUND_ERR_FORMAT, m_set.Lock(0, 8, &p1, &p2, &l1, &l2));
    // The mode is put back so that the next refusal can come from the format alone.
    m_set.m_mode = 0;
    m_set.m_format = SOUND_FORMAT_NONE;
    EXPECT_EQ(SOUND_ERR_FORMAT, m_set.Lock(0, 8, &p1, &p2, &l1, &l2));
    // A plain sample without a raw lock of its own answers as the base does.
    SoundSample plain;
    EXPECT_EQ(SOUND_ERR_SUBSOUND_CANT_PLAY, plain.Lock(0, 8, &p1, &p2, &l1, &l2));
}

TEST_F(SoundSampleTest, SettersReachEveryMember) {
    ASSERT_EQ(SOUND_OK, m_set.SetMode(SOUND_MODE_LOOP_NORMAL | SOUND_MODE_3D));
    ASSERT_EQ(SOUND_OK, m_set.SetLoopPoints(8, SOUND_TIMEUNIT_PCM, 40, SOUND_TIMEUNIT_PCM));
    ASSERT_EQ(SOUND_OK, m_set.SetDefaults(22050.0f, 0.5f, 0.25f, 7));
    ASSERT_EQ(SOUND_OK, m_set.Set3dCone(90.0f, 180.0f, 0.5f));
    for (SoundClip* s : {static_cast<SoundClip*>(&m_set), static_cast<SoundClip*>(&m_members[0]),
                         static_cast<SoundClip*>(&m_members[1])}) {
        EXPECT_EQ(SOUND_MODE_LOOP_NORMAL | SOUND_MODE_3D, s->m_mode);
        EXPECT_EQ(8u, s->m_loopStart);
        // The loop end is inclusive: 40 - 8 + 1 = 33 frames.
        EXPECT_EQ(33u, s->m_loopLength);
        EXPECT_EQ(0.5f, s->m_defaultVolume);
        EXPECT_EQ(90.0f, s->m_coneInsideAngle);
    }
    // The members' guard frames follow the loop: frame 41 copies frame 8.
    EXPECT_EQ(9, m_memberData[0][41]);
    EXPECT_EQ(-9, m_memberData[1][41]);
    // A refused range stops at the set: the members keep their loop.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, m_set.Set3dMinMaxDistance(2.0f, 1.0f));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, m_set.SetLoopPoints(30, SOUND_TIMEUNIT_PCM, 20, SOUND_TIMEUNIT_PCM));
    EXPECT_EQ(8u, m_members[1].m_loopStart);
}

}  // namespace

}  // namespace SoundSampleTest_cpp
