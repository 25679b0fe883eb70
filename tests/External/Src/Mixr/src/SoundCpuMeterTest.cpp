#include "External/Src/Mixr/src/SoundCpuMeter.h"

#include "Base/Os/Exe/ExeTime.h"

#include <gtest/gtest.h>

namespace SoundCpuMeterTest_cpp {

namespace {

uint64_t s_nowNs;

// The meter's clock, in microseconds of the injected counter.
class SoundCpuMeterTest : public testing::Test {
protected:
    void SetUp() override { ExeTimeSetCounterSourceForTest([] { return s_nowNs; }); }
    void TearDown() override { ExeTimeSetCounterSourceForTest(nullptr); }
    static void At(uint32_t us) { s_nowNs = static_cast<uint64_t>(us) * 1000; }
};

}  // namespace

TEST_F(SoundCpuMeterTest, WithoutSmoothingReportsTheLastMeasurement) {
    SoundCpuMeter meter;
    At(1000);
    SoundCpuMeterStart(&meter);
    At(1300);
    SoundCpuMeterStop(&meter, 0);  // first stop: the period counts from time 0
    float usage = 0;
    EXPECT_EQ(SoundCpuMeterGet(&meter, &usage), SOUND_OK);
    EXPECT_FLOAT_EQ(usage, 300.0f * 100.0f / 1300.0f);

    At(2000);
    SoundCpuMeterStart(&meter);
    At(2100);
    SoundCpuMeterPause(&meter, true);
    SoundCpuMeterPause(&meter, true);  // nested: only the outer pause counts
    At(2200);
    SoundCpuMeterPause(&meter, false);
    At(2250);
    SoundCpuMeterPause(&meter, false);
    At(2300);
    SoundCpuMeterStop(&meter, 0);
    SoundCpuMeterGet(&meter, &usage);
    EXPECT_FLOAT_EQ(usage, 150.0f * 100.0f / 1000.0f);  // 300 busy less 150 paused, over 1000 since the last stop
    EXPECT_EQ(SoundCpuMeterGet(&meter, nullptr), SOUND_ERR_INVALID_PARAM);
}

TEST_F(SoundCpuMeterTest, SmoothingAndWrap) {
    SoundCpuMeter meter;
    At(0);
    SoundCpuMeterStart(&meter);
    At(500);
    SoundCpuMeterStop(&meter, 95);
    float f = 0.95f;
    float period = static_cast<float>(500u);
    float usage = (500.0f * 100.0f) / ((1.0f - f) * period) + 0.0f * f;
    EXPECT_FLOAT_EQ(meter.usage, usage);
    EXPECT_FLOAT_EQ(meter.reported, usage * (1.0f - f));

    // The clock wraps between start and stop: only the decayed usage is left.
    At(0xFFFFFF00u);
    SoundCpuMeterStart(&meter);
    At(0x40);
    SoundCpuMeterStop(&meter, 95);
    EXPECT_FLOAT_EQ(meter.usage, usage * f);
    EXPECT_FLOAT_EQ(meter.period, f * period + 0.0f);  // now < previous stop: no interval
    EXPECT_FLOAT_EQ(meter.reported, usage * f * (1.0f - f));
}

TEST_F(SoundCpuMeterTest, PauseOutsideAMeasurementChangesNothing) {
    SoundCpuMeter meter;
    At(100);
    SoundCpuMeterPause(&meter, true);
    At(200);
    SoundCpuMeterPause(&meter, false);
    EXPECT_EQ(meter.pauseDepth, 0);
    EXPECT_EQ(meter.pauseStart, 0u);
    EXPECT_EQ(meter.excluded, 0u);
    EXPECT_FALSE(meter.pausedFlag);
}

}  // namespace SoundCpuMeterTest_cpp
