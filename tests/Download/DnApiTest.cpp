// The download flow on a live event context against the loopback file server: flags,
// batching, remembered requests, suspend, callbacks and the headless start-up flow.
#include "Download/DnApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Const/ConstApi.h"
#include "Download/DnArchive.h"
#include "Download/DnTrack.h"
#include "DnTestSupport.h"
#include "Net/FileCli/FcApi.h"
#include "Support/Fatal.h"

namespace DnApiTest_cpp {

namespace {

// Served as the program id in place of CONST_BUILD_ID, which makes the flow fetch the program file
// and hand it over as a replacement.
constexpr uint32_t NEW_PROGRAM = 0x60000;

// Runs the download calls inside OnContext and judges them by the file client's task list. The
// number a request returns is the sequence under which PriorityOf finds its task, so a test can
// follow one request among the start-up tasks.
class DnApiTest : public DnContextTest {
protected:
    // Starts the file client through the headless flow against a server.
    void Start(uint32_t programId = CONST_BUILD_ID, const std::string& programFile = "program", bool hold = false) {
        ServeStartup(programId, programFile, hold);
        OnContext([] { DownloadBeginHeadless(false, 0); });
    }
    // A server that never answers: requests stay outstanding.
    void StartHeld() { Start(CONST_BUILD_ID, "program", true); }
    // The priorities of the file client's tasks, in list order.
    static std::vector<uint32_t> Priorities() {
        uint32_t priorities[64], sequences[64];
        const uint32_t n = FcApiGetTasksForTest(priorities, sequences, 64);
        return {priorities, priorities + n};
    }
    static size_t Tasks() { return Priorities().size(); }
    static uint32_t PriorityOf(uint32_t request) {
        uint32_t priorities[64], sequences[64];
        const uint32_t n = FcApiGetTasksForTest(priorities, sequences, 64);
        for (uint32_t i = 0; i < n; ++i)
            if (sequences[i] == request)
                return priorities[i];
        // No task has this sequence. The value cannot be mistaken for a priority, as those tested
        // run from 0 to 2.
        return ~0u;
    }
    // Requests a single file. With mode 0 the result is the task's sequence or DOWNLOAD_REFUSED;
    // in batching mode 1 it is the flags, because no task exists yet.
    uint32_t Request(uint32_t flags, uint32_t base = 0x51000) {
        uint32_t result = 0;
        OnContext([&] { result = DownloadRequestFiles(1, &base, flags); });
        return result;
    }
};

TEST_F(DnApiTest, FlagsChooseThePriorityAndTheListARequestIsRememberedIn) {
    struct Case {
        uint32_t flags, priority;
        bool cancelledByRestartExtras, cancelledByCancel;
    };
    // Without a priority flag a request gets 1; high gives 2 and low gives 0. In the last row both
    // are set and high wins.
    const Case cases[] = {
        {0, 1, false, false},
        {DOWNLOAD_FLAG_HIGH_PRIORITY, 2, false, false},
        {DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_NO_DEPENDS, 2, false, false},
        {DOWNLOAD_FLAG_CANCELABLE, 1, false, true},
        {DOWNLOAD_FLAG_CANCELABLE_EXTRA, 1, true, true},
        {DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY, 0, true, true},
        {DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_CANCELABLE, 1, true, true},  // only in the extra list
        {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_HIGH_PRIORITY, 2, false, true},
    };
    StartHeld();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Requests that no cancel removes pile up from case to case, so the count is taken anew
        // each time. With N tasks before, a plain request goes N + 1, N + 3 after the restart, and
        // N + 1 after the cancel, which also drops the two manifests. An extra one goes N + 1, N +
        // 2, N.
        const size_t before = Tasks();
        const uint32_t request = Request(c.flags);
        ASSERT_NE(request, DOWNLOAD_REFUSED);
        ASSERT_EQ(Tasks(), before + 1);
        EXPECT_EQ(PriorityOf(request), c.priority);
        // Restarting the extras asks for the two background manifests again.
        OnContext([] { DownloadRestartExtras(); });
        EXPECT_EQ(Tasks(), before + (c.cancelledByRestartExtras ? 0 : 1) + 2);
        OnContext([] { DownloadCancelRequests(); });
        EXPECT_EQ(Tasks(), before + (c.cancelledByCancel ? 0 : 1));
    }
}

TEST_F(DnApiTest, LowPriorityNeedsACancelableFlagAndNoLoadingScreen) {
    StartHeld();
    const uint32_t base = 0x51000;
    OnContext([&] {
        EXPECT_FATAL(DownloadRequestFiles(1, &base, DOWNLOAD_FLAG_LOW_PRIORITY),
                     "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | "
                     "DOWNLOAD_FLAG_CANCELABLE_EXTRA))");
        // The second argument makes the loading screen active. The flags tried next satisfy the
        // first rule, so only the loading screen can make them fatal.
        DownloadTrackProgress(false, true);
        EXPECT_FATAL(DownloadRequestFiles(1, &base, DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE),
                     "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive()");
        DownloadStopTracking();
    });
}

TEST_F(DnApiTest, ABatchingModeJoinsEqualFlagsAndSplitsOnAChange) {
    StartHeld();
    // In mode 1 a request waits until one with other flags arrives or the mode changes. Three
    // files thus become two tasks: 0x51000 and 0x51001 together, then 0x51002.
    OnContext([] { DownloadSetMode(1); });
    const size_t before = Tasks();
    EXPECT_EQ(Request(DOWNLOAD_FLAG_HIGH_PRIORITY, 0x51000), DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_EQ(Request(DOWNLOAD_FLAG_HIGH_PRIORITY, 0x51001), DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_EQ(Tasks(), before);  // still pending
    EXPECT_EQ(Request(0, 0x51002), 0u);
    EXPECT_EQ(Tasks(), before + 1);  // the first two went as one
    // Leaving the batching mode sends what is still pending, here the request for 0x51002.
    OnContext([] { DownloadSetMode(0); });
    EXPECT_EQ(Tasks(), before + 2);
    OnContext([] { EXPECT_FATAL(DownloadSetMode(5), "No valid case for switch variable 'mode'"); });
}

TEST_F(DnApiTest, SuspendRefusesCancelableRequestsAndResumeIssuesEveryRememberedOne) {
    StartHeld();
    const size_t before = Tasks();
    Request(DOWNLOAD_FLAG_CANCELABLE, 0x51000);
    Request(DOWNLOAD_FLAG_CANCELABLE_EXTRA, 0x51001);
    ASSERT_EQ(Tasks(), before + 2);
    // Suspending withdraws both cancelable tasks but keeps them remembered, which is what lets the
    // resume below issue them again.
    OnContext([] { DownloadSuspend(true); });
    EXPECT_EQ(Tasks(), before);
    EXPECT_EQ(Request(DOWNLOAD_FLAG_CANCELABLE, 0x51002), DOWNLOAD_REFUSED);
    EXPECT_EQ(Request(DOWNLOAD_FLAG_CANCELABLE_EXTRA, 0x51003), DOWNLOAD_REFUSED);
    EXPECT_NE(Request(0, 0x51004), DOWNLOAD_REFUSED);  // not cancelable: issued
    EXPECT_EQ(Tasks(), before + 1);
    // The count of five is the plain request for 0x51004, which stayed out, plus 0x51000 to
    // 0x51003, each issued as its own task.
    OnContext([] { DownloadSuspend(false); });
    // Every remembered request goes out again, the ones refused meanwhile too.
    EXPECT_EQ(Tasks(), before + 5);
}

uint32_t s_calls = 0;
// The offset of 100 tells a direct call from a deferred one: DownloadWhenIdle passes on 101 for
// the first call and returns 0 when it only stores the callback.
uint32_t Callback() {
    return ++s_calls + 100;
}

TEST_F(DnApiTest, WhenIdleCallsAtOnceWhenNothingIsOutstandingElseOnceAfterTheDownloads) {
    Start();
    // The counter is a global, so it is reset before its exact values are compared.
    s_calls = 0;
    uint32_t state = 0;
    // The start-up downloads count as outstanding too, so the immediate call can only be tested
    // once the flow is ready.
    ASSERT_TRUE(Passes([&] {
        OnContext([&] { state = DownloadPollPatch(); });
        return state == DOWNLOAD_PATCH_READY;
    }));
    OnContext([] { DownloadUpdate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });
    OnContext([] { EXPECT_EQ(DownloadWhenIdle(Callback, false), 101u); });
    EXPECT_EQ(s_calls, 1u);
    Request(0, StartupBase(0));  // stored already, but outstanding until a poll sees it
    OnContext([] {
        EXPECT_TRUE(DownloadIsBusy());
        EXPECT_EQ(DownloadWhenIdle(Callback, true), 0u);
        // Registering the same callback a second time does not add a call: the total ends at 2,
        // not 3.
        EXPECT_EQ(DownloadWhenIdle(Callback, true), 0u);
    });
    ASSERT_TRUE(Passes([&] {
        OnContext([] { DownloadUpdate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });
        return s_calls > 1;
    }));
    // A further update after the callback has run shows that it is not called again.
    OnContext([] { DownloadUpdate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });
    EXPECT_EQ(s_calls, 2u);
    OnContext([] { EXPECT_FALSE(DownloadIsBusy()); });
}

// No flow has been started here, and the poll answers READY instead of waiting for one.
TEST_F(DnApiTest, AHeadlessPollBeforeTheFlowReportsReady) {
    OnContext([] { EXPECT_EQ(DownloadPollPatch(), DOWNLOAD_PATCH_READY); });
}

TEST_F(DnApiTest, TheHeadlessFlowStoresTheStartupManifestsFiles) {
    Start();
    uint32_t state = 0;
    // The wait ends on any final state, not just on READY. A failed flow therefore stops the loop
    // at once and shows up in the comparison that follows.
    ASSERT_TRUE(Passes([&] {
        OnContext([&] { state = DownloadPollPatch(); });
        return state >= DOWNLOAD_PATCH_PATCHED;
    }));
    EXPECT_EQ(state, DOWNLOAD_PATCH_READY);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(StoredText(DnArchiveGetStore(), StartupBase(i)), StartupContent(i));
    // The server offers the running build's own id, so there is nothing to replace.
    EXPECT_EQ(TestInstall::s.patchCalls, 0u);
}

TEST_F(DnApiTest, CorruptDataFromTheOnlyServerEndsTheHeadlessFlowAsFailed) {
    ServeStartup(CONST_BUILD_ID, "program", false, {"--mode", "corrupt-data"});
    OnContext([] { DownloadBeginHeadless(false, 0); });
    const uint32_t start = g_now;
    uint32_t state = 0;
    ASSERT_TRUE(Passes([&] {
        // Each pass moves the fake clock by 100, so the limit of 60000 below means the flow has to
        // give up in fewer than 600 passes.
        g_now += 100;  // reconnects wait 10 s of the fake clock
        OnContext([&] { state = DownloadPollPatch(); });
        return state >= DOWNLOAD_PATCH_PATCHED;
    }));
    EXPECT_EQ(state, DOWNLOAD_PATCH_FAILED);
    EXPECT_LT(g_now - start, 60000u);
}

TEST_F(DnApiTest, ANewProgramFileIsHandedToTheReplacementWhichMayRefuseIt) {
    // Both answers run through one test body, so the second round has to take the fixture down and
    // set it up again by hand.
    for (bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        if (accepted == false) {
            // A fresh flow with the same server.
            Stop();
            servers_.clear();
            shutDown_ = false;
            DnContextTest::TearDown();
            DnContextTest::SetUp();
        }
        // Set after the fixture is rebuilt and before the flow starts, so that the answer is in
        // place when the program file arrives.
        TestInstall::s.patchResult = accepted;
        Start(NEW_PROGRAM, "new program bytes");
        uint32_t state = 0;
        ASSERT_TRUE(Passes([&] {
            OnContext([&] { state = DownloadPollPatch(); });
            return state >= DOWNLOAD_PATCH_PATCHED;
        }));
        EXPECT_EQ(state, accepted ? DOWNLOAD_PATCH_PATCHED : DOWNLOAD_PATCH_FAILED);
        // The count is 1 in both rounds: a refused replacement is not offered a second time.
        EXPECT_EQ(TestInstall::s.patchCalls, 1u);
        EXPECT_EQ(TestInstall::s.patchedBytes, "new program bytes");
    }
}

}  // namespace

}  // namespace DnApiTest_cpp
