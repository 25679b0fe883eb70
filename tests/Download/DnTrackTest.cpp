// The download tracker on scripted progress records and a fake tick clock.
#include "Download/DnTrack.h"

#include <gtest/gtest.h>

#include <vector>

#include "Base/Os/Exe/ExeTime.h"
#include "Download/DnApi.h"

namespace DnTrackTest_cpp {

namespace {

// The tests move this clock by hand, and its ticks count as milliseconds: 10000 bytes in 100 ticks
// are later expected to read as 100000 bytes a second.
uint32_t s_now = 1000;
uint32_t Now() {
    return s_now;
}

struct Poll {
    uint32_t status, percent, value, phase, bytes, rate, filesLeft;
};

class DnTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_now = 1000;
        ExeTimeSetTickSourceForTest(Now);
        DownloadEnable(true);
    }
    void TearDown() override {
        // The tracker stops while the fake clock is still installed. The tick source and the
        // download switch outlive the fixture, so both are put back for whatever test runs next.
        ITrackStop();
        ExeTimeSetTickSourceForTest(nullptr);
        DownloadEnable(true);
    }
    static Poll Report(const FcProgress& p, uint32_t state = FILECLI_STATE_CONNECTED) {
        Poll r{};
        ITrackReport(state, p, &r.status, &r.percent, &r.value, &r.phase, &r.bytes, &r.rate, &r.filesLeft);
        return r;
    }
};

TEST_F(DnTrackTest, BeforeAnyFileIsDownloadedAFileCountsAs15360Bytes) {
    ITrackStartForTest(false, false, FcProgress{});
    // Four files; the first, of 100000 bytes, is half in. Expected still to come: its
    // other half, three files of 15360 and the reserve for later files, 131072.
    FcProgress p{};
    p.totalFileCount = 4;
    p.fileBytes = 100000;
    // No file is complete yet, so the bytes of the current file are also the bytes of the whole
    // episode.
    p.fileBytesReceived = p.totalBytes = 50000;
    s_now += 1000;
    const Poll r = Report(p);
    // The divisor is 277152, so the expected value is 204750000 / 277152 = 738 of 4096, and the
    // percent derived from it is 73800 >> 12 = 18.
    const uint32_t expected = 4095u * 50000 / (100000 + 3 * 15360 + 131072);
    EXPECT_NEAR(r.value, expected, 5);  // steps round up
    EXPECT_EQ(r.percent, r.value * 100 >> 12);
    EXPECT_EQ(r.phase, TRACK_PHASE_DOWNLOADING);
    EXPECT_EQ(r.bytes, 50000u);
    EXPECT_EQ(r.filesLeft, 4u);
}

// Files larger than expected, files added in mid-episode and slow storing: the value
// never falls, stays below 4096 until every file is stored, then is 4096 for good.
TEST_F(DnTrackTest, TheValueNeverFallsAndIsDoneOnlyWhenEveryFileIsStored) {
    FcProgress p{};
    // Progress counters run on across episodes, so the start takes a snapshot to measure from.
    // With three files already behind it, this episode begins with 8 - 3 = 5 files.
    p.downloadIndex = p.bloatIndex = p.totalFileCount = 3;  // an earlier episode's files
    p.totalBytes = 777;
    ITrackStartForTest(false, false, p);
    p.totalFileCount = 8;
    uint32_t last = 0;
    std::vector<uint32_t> phases;
    // A file takes three passes to arrive and at most one is stored every fourth pass. Nine files
    // in all are received by pass 26 and stored by pass 35, which leaves a stretch where nothing
    // downloads but storing goes on.
    for (int i = 0; p.bloatIndex != p.totalFileCount; ++i) {
        SCOPED_TRACE(i);
        s_now += 100;
        if (p.downloadIndex < p.totalFileCount) {
            p.fileBytes = 90000;
            p.fileBytesReceived += 30000;
            p.totalBytes += 30000;
            if (p.fileBytesReceived == p.fileBytes) {
                ++p.downloadIndex;
                p.fileBytesReceived = 0;
                p.fileBytes = 0;
            }
        }
        if (i % 4 == 3 && p.bloatIndex < p.downloadIndex)
            ++p.bloatIndex;
        // The total goes from 8 to 12 with only two of the episode's files received. A plain ratio
        // of done to expected would drop here, which is what the check against last guards.
        if (i == 6)
            p.totalFileCount += 4;
        const Poll r = Report(p);
        EXPECT_GE(r.value, last);
        if (p.bloatIndex != p.totalFileCount) {
            EXPECT_LT(r.value, TRACK_VALUE_DONE);
            // Files left are counted from the stored index, so a file that is received but not yet
            // stored still counts.
            EXPECT_EQ(r.filesLeft, p.totalFileCount - p.bloatIndex);
        } else {
            EXPECT_EQ(r.value, TRACK_VALUE_DONE);
            EXPECT_EQ(r.percent, 100u);
        }
        // Only changes of phase are recorded. A return to an earlier phase would add an entry and
        // break the comparison after the loop.
        if (phases.empty() || phases.back() != r.phase)
            phases.push_back(r.phase);
        last = r.value;
    }
    EXPECT_EQ(phases, (std::vector<uint32_t>{TRACK_PHASE_DOWNLOADING, TRACK_PHASE_DECOMPRESSING, TRACK_PHASE_LOADING}));
    // A later file does not take the finished value back.
    ++p.totalFileCount;
    EXPECT_EQ(Report(p).value, TRACK_VALUE_DONE);
}

TEST_F(DnTrackTest, WhileHeldTheValueStaysAndTheFilesLeftAreUnknown) {
    // The first flag starts the episode on hold and the second marks a loading screen as active.
    // While held, bytes are still reported, but value and files left are not derived from them.
    ITrackStartForTest(true, true, FcProgress{});
    EXPECT_TRUE(ITrackIsLoadingScreenActive());
    FcProgress p{};
    p.totalFileCount = 2;
    p.fileBytes = 20000;
    p.fileBytesReceived = p.totalBytes = 20000;
    s_now += 100;
    Poll r = Report(p);
    EXPECT_EQ(r.value, 0u);
    EXPECT_EQ(r.filesLeft, ~0u);
    EXPECT_EQ(r.bytes, 20000u);
    ITrackEndHold();
    r = Report(p);
    EXPECT_GT(r.value, 0u);
    EXPECT_EQ(r.filesLeft, 2u);
    // An unknown total has the same effect as a hold: the received bytes double, yet the value
    // keeps its last figure instead of being computed from a total that cannot be relied on.
    p.totalUnknown = 1;
    const uint32_t before = r.value;
    p.totalBytes = p.fileBytesReceived = 40000;
    p.fileBytes = 40000;
    r = Report(p);
    EXPECT_EQ(r.value, before);
    EXPECT_EQ(r.filesLeft, ~0u);
}

TEST_F(DnTrackTest, StatesAndDisabledDownloadsGiveTheirPhase) {
    struct Case {
        bool enabled, hold;
        uint32_t state, phase, percent, value;
    };
    // With downloads disabled there is nothing to wait for, so the episode is finished at once
    // unless a hold keeps it at 0. While connecting or failed, the value stays at 0 although files
    // are outstanding.
    const Case cases[] = {
        {false, false, FILECLI_STATE_CONNECTED, TRACK_PHASE_LOADING, 100, TRACK_VALUE_DONE},
        {false, true, FILECLI_STATE_CONNECTED, TRACK_PHASE_LOADING, 0, 0},
        {true, false, FILECLI_STATE_LOOKUP, TRACK_PHASE_CONNECTING, 0, 0},
        {true, false, FILECLI_STATE_CONNECTING, TRACK_PHASE_CONNECTING, 0, 0},
        {true, false, FILECLI_STATE_CONNECT_FAILURE, TRACK_PHASE_FAILED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state * 10 + c.enabled * 2 + c.hold);
        DownloadEnable(c.enabled);
        ITrackStartForTest(c.hold, false, FcProgress{});
        FcProgress p{};
        p.totalFileCount = 5;
        const Poll r = Report(p, c.state);
        EXPECT_EQ(r.phase, c.phase);
        EXPECT_EQ(r.percent, c.percent);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.bytes, 0u);
        EXPECT_EQ(r.rate, 0u);
        EXPECT_EQ(r.filesLeft, ~0u);
    }
    FcProgress p{};
    p.totalBytes = 1234;
    for (const auto& [state, expected] : {std::pair{FILECLI_STATE_CONNECTING, 0u}, std::pair{FILECLI_STATE_DONE, 1234u},
                                          std::pair{FILECLI_STATE_CONNECT_FAILURE, 0u}}) {
        // The 9 is a marker: it shows that the call writes a 0 in the states without a count, and
        // does not just leave the variable alone.
        uint32_t bytes = 9;
        ITrackGetBytes(state, p, &bytes);
        EXPECT_EQ(bytes, expected) << state;
    }
}

TEST_F(DnTrackTest, TheRateFallsDuringAStallAndTheStatusFollowsIt) {
    ITrackStartForTest(false, false, FcProgress{});
    FcProgress p{};
    p.totalFileCount = 50;
    p.fileBytes = 1000000;
    Poll r{};
    for (int i = 0; i < 12; ++i) {
        s_now += 100;
        p.totalBytes = p.fileBytesReceived += 10000;
        r = Report(p);
    }
    // Each pass adds 10000 bytes in 100 ms, which is 100000 bytes a second.
    EXPECT_EQ(r.rate, 100000u);
    uint32_t rate = r.rate, status = r.status;
    s_now += 200;  // within twice the interval: no change yet
    r = Report(p);
    EXPECT_EQ(r.rate, rate);
    // No bytes arrive from here on. Each poll comes 300 ms after the last, so the rate has to drop
    // every time, and the status has to differ from the one before.
    for (int i = 0; i < 5; ++i) {
        s_now += 300;
        r = Report(p);
        EXPECT_LT(r.rate, rate);
        EXPECT_NE(r.status, status);
        rate = r.rate;
        status = r.status;
    }
}

}  // namespace

}  // namespace DnTrackTest_cpp
