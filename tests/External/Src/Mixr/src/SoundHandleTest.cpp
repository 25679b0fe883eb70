/*
 * Checks how systems get their indexes and how channel handles are packed, aged and resolved. The
 * first tests work on the list of live systems: creation up to the limit, reuse of freed indexes,
 * lookup and validation. Handle arithmetic follows without any system, and the last test resolves
 * handles through a system to its channel array. The list of systems is shared by the whole
 * process, so a test has to release what it creates, or the indexes seen by later tests change.
 */
#include "External/Src/Mixr/src/SoundHandle.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace SoundHandleTest_cpp {

namespace {

// Releases whatever a test left listed.
struct SystemsGuard {
    // Null entries are skipped, so a test that releases a system itself has to clear its entry, or
    // the destructor would release it a second time.
    std::vector<SoundSystem*> systems;
    ~SystemsGuard() {
        for (SoundSystem* system : systems) {
            if (system)
                SoundSystemRelease(system);
        }
    }
};

}  // namespace

TEST(SoundHandle, SixteenthSystemIsRefusedAndIndexesAreReused) {
    SystemsGuard guard;
    // Indexes are expected from 1 upwards in order, which holds only if no system is alive when
    // the test starts.
    for (int i = 1; i <= SOUND_MAX_SYSTEMS; ++i) {
        SoundSystem* system = nullptr;
        ASSERT_EQ(SoundSystemCreate(&system), SOUND_OK);
        EXPECT_EQ(system->m_index, i);
        guard.systems.push_back(system);
    }
    // Newest first.
    EXPECT_EQ(SoundGetGlobals()->systemHead.next->owner, guard.systems.back());

    // Starting from a non-null marker shows that the refused call itself writes null.
    SoundSystem* extra = reinterpret_cast<SoundSystem*>(1);
    EXPECT_EQ(SoundSystemCreate(&extra), SOUND_ERR_MEMORY);
    EXPECT_EQ(extra, nullptr);

    // Index n sits at element n - 1. Two gaps are left, 9 freed before 4, and the next system must
    // get 4 rather than the index freed first.
    for (int released : {9, 4}) {
        EXPECT_EQ(SoundSystemRelease(guard.systems[released - 1]), SOUND_OK);
        guard.systems[released - 1] = nullptr;
    }
    SoundSystem* again = nullptr;
    ASSERT_EQ(SoundSystemCreate(&again), SOUND_OK);
    EXPECT_EQ(again->m_index, 4);
    guard.systems.push_back(again);

    SoundSystem* found = nullptr;
    EXPECT_EQ(SoundSystemFindByIndex(4, &found), SOUND_OK);
    EXPECT_EQ(found, again);
    // Set to a valid system again, so the null below can only come from the failed lookup of the
    // still free index 9.
    found = again;
    EXPECT_EQ(SoundSystemFindByIndex(9, &found), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(SoundSystemCreate(nullptr), SOUND_ERR_INVALID_PARAM);
}

TEST(SoundHandle, SystemAndSoundValidation) {
    SoundSystem* system = nullptr;
    ASSERT_EQ(SoundSystemCreate(&system), SOUND_OK);
    SoundSystem* out = nullptr;
    EXPECT_EQ(SoundSystemValidate(system, &out), SOUND_OK);
    EXPECT_EQ(out, system);
    EXPECT_EQ(SoundSystemValidate(nullptr, &out), SOUND_ERR_INVALID_HANDLE);
    EXPECT_EQ(SoundSystemValidate(system, nullptr), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundSystemRelease(system), SOUND_OK);
    // The pointer is stale now, and being non-null must not be enough to pass.
    EXPECT_EQ(SoundSystemValidate(system, &out), SOUND_ERR_INVALID_HANDLE);

    SoundClip* sound = nullptr;
    // No object lies at this address, yet it is accepted: a good result says only that the pointer
    // is not null, not that the sound is alive.
    auto* fake = reinterpret_cast<SoundClip*>(0x1000);
    EXPECT_EQ(SoundValidate(fake, nullptr), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundValidate(nullptr, &sound), SOUND_ERR_INVALID_HANDLE);
    EXPECT_EQ(SoundValidate(fake, &sound), SOUND_OK);
    EXPECT_EQ(sound, fake);
}

TEST(SoundHandle, GenerationRule) {
    struct Case {
        uint32_t current;
        uint32_t asked;
        SoundResult result;
    };
    static constexpr Case CASES[] = {
        {100, 100, SOUND_OK},
        {100, 0, SOUND_OK},  // generation 0 always reaches the channel
        {100, 99, SOUND_ERR_INVALID_HANDLE},  // one behind
        {100, 98, SOUND_ERR_CHANNEL_STOLEN},
        {100, 101, SOUND_ERR_CHANNEL_STOLEN},  // ahead
        {1, 65535, SOUND_ERR_CHANNEL_STOLEN},  // the difference is taken without regard to the wrap
        {2, 1, SOUND_ERR_INVALID_HANDLE},
    };
    for (const Case& c : CASES) {
        // System 3 and channel 7 are the same in both handles, so the generation alone decides the
        // result.
        uint32_t current = SoundChannelHandleMake(3, 7, c.current);
        uint32_t asked = SoundChannelHandleMake(3, 7, c.asked);
        EXPECT_EQ(SoundChannelCheckGeneration(current, asked), c.result) << c.current << " / " << c.asked;
    }
    EXPECT_EQ(SoundChannelNextGeneration(1), 2u);
    // The 16-bit generation wraps to 1 and skips 0, because 0 in a handle matches whatever
    // generation the channel has.
    EXPECT_EQ(SoundChannelNextGeneration(65535), 1u);
    // From the top, a handle holds 4 bits of system, 12 of channel and 16 of generation: 0xF,
    // 0xABC and 0x1234 line up as 0xFABC1234.
    uint32_t handle = SoundChannelHandleMake(15, 0xABC, 0x1234);
    EXPECT_EQ(handle, 0xFABC1234u);
    EXPECT_EQ(SoundChannelHandleSystem(handle), 15u);
    EXPECT_EQ(SoundChannelHandleIndex(handle), 0xABCu);
    EXPECT_EQ(SoundChannelHandleGeneration(handle), 0x1234u);
}

TEST(SoundHandle, ChannelFromHandle) {
    SoundSystem* system = nullptr;
    ASSERT_EQ(SoundSystemCreate(&system), SOUND_OK);
    uint32_t index = static_cast<uint32_t>(system->m_index);
    SoundChannel* channel = reinterpret_cast<SoundChannel*>(1);

    EXPECT_EQ(SoundChannelFromHandle(SoundChannelHandleMake(index, 0, 0), nullptr), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundChannelFromHandle(SoundChannelHandleMake(index, 0, 0), &channel), SOUND_ERR_UNINITIALIZED);
    EXPECT_EQ(channel, nullptr);
    // An index with no system behind it; 15 is the largest that fits the 4 bits, so from there the
    // step goes down.
    uint32_t missing = index == 15 ? 14 : index + 1;
    EXPECT_EQ(SoundChannelFromHandle(SoundChannelHandleMake(missing, 0, 0), &channel), SOUND_ERR_INVALID_HANDLE);

    SoundChannel channels[4];
    for (int i = 0; i < 4; ++i) {
        channels[i].m_index = i;
        channels[i].m_handle = SoundChannelHandleMake(index, static_cast<uint32_t>(i), 10);
    }
    system->m_channel = channels;
    system->m_numChannels = 4;
    // Index 4 is one past the last of the four channels, and generation 0 does not excuse that.
    EXPECT_EQ(SoundChannelFromHandle(SoundChannelHandleMake(index, 4, 0), &channel), SOUND_ERR_INVALID_HANDLE);
    EXPECT_EQ(SoundChannelFromHandle(SoundChannelHandleMake(index, 2, 10), &channel), SOUND_OK);
    EXPECT_EQ(channel, &channels[2]);
    EXPECT_EQ(SoundChannelFromHandle(SoundChannelHandleMake(index, 3, 0), &channel), SOUND_OK);
    EXPECT_EQ(channel, &channels[3]);
    // The channel's generation is 10, so 9 is one behind and 8, further down, counts as stolen.
    EXPECT_EQ(SoundChannelFromHandle(SoundChannelHandleMake(index, 1, 9), &channel), SOUND_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel, nullptr);
    EXPECT_EQ(SoundChannelFromHandle(SoundChannelHandleMake(index, 1, 8), &channel), SOUND_ERR_CHANNEL_STOLEN);
    // The array lives in this stack frame, so the system must let go of it before it is released.
    system->m_channel = nullptr;
    EXPECT_EQ(SoundSystemRelease(system), SOUND_OK);
}

}  // namespace SoundHandleTest_cpp
