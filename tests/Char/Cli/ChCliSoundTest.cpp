// Sounds the server places on the map, played by the real sound system on a recording
// device: the reset fades what still plays instead of cutting it off.
#include "Char/Cli/ChCliApi.h"

#include "Base/Rtl/Prop.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliContext.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Sound/SndTestSupport.h"

#include <bit>
#include <vector>

namespace ChCliSoundTest_cpp {

namespace {

class ChCliSoundTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        Put(kSoundFile, FakeMp3Data(1, 22050, 40 * 1152));  // about 2 s
    }
    void TearDown() override {
        AgentClearAll(1);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        SndTest::TearDown();
    }
    static void Receive(std::vector<uint32_t> record) { CharMsgDispatch(record.data(), nullptr); }

    static constexpr uint32_t kSoundFile = 0x310;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(ChCliSoundTest, APlacedSoundStillPlayingAtTheResetFadesOutOver500Ms) {
    Start();
    Receive({167, std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(20.0f), 0, kSoundFile});
    Settle();
    ASSERT_EQ(ChCliContextGet()->soundList.Count(), 1u);
    HSound sound = ChCliContextGet()->soundList[0];
    ASSERT_TRUE(SndIsPlaying(sound));
    ASSERT_EQ(m_device.Plays().size(), 1u);
    const CFakeSndDevice::Play played = m_device.Plays()[0];
    EXPECT_EQ(played.position.x, 10.0f);
    EXPECT_EQ(played.position.y, 20.0f);

    const size_t before = m_device.Volumes().size();
    CharCliContextReset();
    EXPECT_EQ(ChCliContextGet()->soundList.Count(), 0u);
    // The fade runs on the decode thread: its volume at the start, halfway (half the
    // amplitude, 6 dB down) and silent once 500 ms have passed.
    for (int i = 0; i < 3; ++i) {
        SndThreadRunTasks();
        g_sndTick += 250;
    }
    const std::vector<std::pair<HSndBuffer, int32_t>> volumes = m_device.Volumes();
    ASSERT_EQ(volumes.size() - before, 3u);
    const int32_t start = volumes[before].second;
    EXPECT_GT(start, -10000);
    EXPECT_EQ(volumes[before + 1].second, start - 602);
    EXPECT_EQ(volumes[before + 2].second, -10000);
    for (size_t i = before; i < volumes.size(); ++i)
        EXPECT_EQ(volumes[i].first, played.buffer);
}

}  // namespace

}  // namespace ChCliSoundTest_cpp
