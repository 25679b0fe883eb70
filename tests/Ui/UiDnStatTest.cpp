// The transfer and connection status indicator: the ping pictures, the downloaded amount
// in its tooltip, how long the transfer picture stays, and the tracking switch.
#include "UiGameFake.h"

#include <string>
#include <vector>

#include "Ui/UiDnStat.h"

namespace UiDnStatTest_cpp {

namespace {

using Lines = std::vector<std::string>;

class UiDnStatTest : public UiShellTest {
protected:
    void SetUp() override {
        UiShellTest::SetUp();
        // The tracking switch lives outside the indicator's frame and one test leaves it off, so
        // it is turned on again before each indicator is made.
        UiDnStatSetTracking(true);
        m_stat = Make(UiDnStatProc, nullptr, 0, {10, 10}, {16, 16});
        // Taking the log also empties it, so lines written while the frame was being made don't
        // show up in a test's first comparison.
        UiGameFakeTake();
    }
    UiDnStatView View() const {
        UiDnStatView view{};
        EXPECT_TRUE(UiDnStatGetView(m_stat, &view));
        return view;
    }
    std::string Tip() const { return UiTestCoded(View().tip); }
    // Each call also checks that the picture's real visibility agrees with the flag in the view.
    bool PictureShown() const {
        const bool shown = FrameIsShown(FrameGetChild(m_stat, 0));
        EXPECT_EQ(shown, View().transferShown);
        return shown;
    }

    FrameId m_stat = 0;
};

}  // namespace

// The current ping decides when it isn't zero: 250 is fair even with an average of 10. The steps
// lie at 250 and 750. A ping of 0 counts as good if there is an average, and as no ping only when
// both are 0.
TEST_F(UiDnStatTest, ThePingChoosesThePicture) {
    struct Case {
        uint32_t ping, average, state;
    };
    const Case cases[] = {
        {0, 0, UI_DNSTAT_PING_NONE}, {249, 300, UI_DNSTAT_PING_GOOD}, {250, 10, UI_DNSTAT_PING_FAIR},
        {749, 0, UI_DNSTAT_PING_FAIR}, {750, 0, UI_DNSTAT_PING_POOR}, {0, 20, UI_DNSTAT_PING_GOOD},
    };
    EXPECT_EQ(View().pingState, UI_DNSTAT_PING_NONE);
    EXPECT_EQ(Tip(), "[47357|60]");
    for (const Case& c : cases) {
        g_gameWorld.ping = c.ping;
        g_gameWorld.averagePing = c.average;
        Tick(1000);  // the one-second timer reads the ping
        EXPECT_EQ(View().pingState, c.state) << c.ping;
        const std::string pingLine =
            "[2][2][47339|" + std::to_string(c.ping) + "|" + std::to_string(c.average) + "]";
        EXPECT_EQ(Tip(), c.state == UI_DNSTAT_PING_NONE ? "[47357|60]" : "[47357|60]" + pingLine) << c.ping;
    }
    // The ping line still reads 0 and 20, left over from the last row, and the address line
    // follows it.
    g_gameWorld.server = UiTestAddress(10, 1, 2, 3);
    Tick(1000);
    EXPECT_EQ(Tip(), "[47357|60][2][2][47339|0|20][2][2][47338|10.1.2.3]");
}

// A kilobyte is 1024 bytes, but a megabyte is 1000 of those kilobytes, so 1024000 bytes already
// read as 1 and 0 tenths. Fractions are cut, not rounded: 1535999 / 1024000 is just under 1.5 and
// gives 1 and 4.
TEST_F(UiDnStatTest, TheDownloadedAmountReadsInKilobytesThenMegabytes) {
    struct Case {
        uint32_t bytes;
        std::string amount;
    };
    const Case cases[] = {
        {1023, "[47336|0]"},
        {1023999, "[47336|999]"},
        {1024000, "[47337|1|0]"},
        {1535999, "[47337|1|4]"},
        {10240000, "[47337|10|0]"},
    };
    g_gameWorld.pending = true;
    for (const Case& c : cases) {
        g_gameWorld.bytes = c.bytes;
        Tick();
        EXPECT_EQ(View().bytesShown, c.bytes);
        EXPECT_EQ(Tip(), "[47357|60][2][2][8|" + c.amount + "]") << c.bytes;
    }
}

TEST_F(UiDnStatTest, TheTransferPictureStaysThreeSecondsAfterTheLastChange) {
    Tick();
    EXPECT_FALSE(PictureShown());  // nothing pending: tracking does not start
    EXPECT_EQ(UiGameFakeTake(), Lines{});
    g_gameWorld.pending = true;
    Tick();
    EXPECT_TRUE(PictureShown());
    EXPECT_EQ(UiGameFakeTake(), Lines{"tracking started"});
    g_gameWorld.pending = false;
    g_gameWorld.bytes = 4096;
    Tick();  // the last change
    // After three full seconds without a change the picture is still there; it takes the further
    // tick below to remove it and log the stop.
    for (int second = 0; second < 3; ++second) {
        Tick(1000);
        EXPECT_TRUE(PictureShown()) << second;
    }
    EXPECT_EQ(UiGameFakeTake(), Lines{});
    Tick();
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(UiGameFakeTake(), Lines{"tracking stopped"});
    // Pending again: it comes back.
    g_gameWorld.pending = true;
    Tick();
    EXPECT_TRUE(PictureShown());
    EXPECT_EQ(UiGameFakeTake(), Lines{"tracking started"});
}

TEST_F(UiDnStatTest, TrackingOffStopsAtOnceAndKeepsThePictureAway) {
    g_gameWorld.pending = true;
    Tick();
    EXPECT_TRUE(PictureShown());
    UiGameFakeTake();
    UiDnStatSetTracking(false);
    // The stop is logged by the switch itself, before any tick. The picture is checked after the
    // next one.
    EXPECT_EQ(UiGameFakeTake(), Lines{"tracking stopped"});
    Tick();
    EXPECT_FALSE(PictureShown());
    // Neither a changed amount nor a transfer that is still pending may start tracking again while
    // the switch is off.
    g_gameWorld.bytes = 100;
    Tick(5000);
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(UiGameFakeTake(), Lines{});
}

}  // namespace UiDnStatTest_cpp
