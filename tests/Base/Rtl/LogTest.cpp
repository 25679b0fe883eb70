/*
 * Logs messages through the public calls and checks what arrives at the two places they go: open
 * log files and a queue that readers drain. A test opens a file or creates a reader first, logs,
 * then closes the file or empties the reader with ReadAll and compares. The order matters, because
 * a file holds only what is logged while it is open and the queue retains messages only while a
 * reader exists. The log's state belongs to the whole process, so tests close their files and
 * destroy their readers, and the next test can again expect file number 1. The fixture supplies a
 * temporary folder and takes away any fake clock afterwards.
 */
#include "Base/Rtl/Log.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/LogStallForTest.h"
#include "Support/Fatal.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace LogTest_cpp {

namespace {

using Messages = std::vector<std::pair<uint32_t, std::u16string>>;

// Everything a reader has waiting, in order.
Messages ReadAll(LogQueue* reader) {
    Messages messages;
    uint32_t severity = 0;
    // The text is copied at once because the pointer is only good until the reader's next call,
    // which may free the message.
    while (const char16_t* text = LogQueueGet(reader, &severity))
        messages.emplace_back(severity, text);
    // Severity starts at 0, so this holds only if the final call, the one that returned null, also
    // wrote the out parameter. It is checked for an empty queue too.
    EXPECT_EQ(severity, LOG_NUM_LOGTYPES);
    return messages;
}

// Widens one byte to one UTF-16 unit, which is right for ASCII only; a multi-byte UTF-8 character
// would come out as several wrong units.
std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// so a comparison with expected text fails instead of throwing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class LogTest : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body, so no test runs with paths built
    // from an empty folder name.
    void SetUp() override { ASSERT_FALSE(m_temp.Sys().empty()); }
    // Runs even when an assertion ends the test early, so a fake clock cannot leak into the next
    // test.
    void TearDown() override { ExeTimeSetTickSourceForTest(nullptr); }
    std::string Path(const char* name) const { return m_temp.SysSub(name); }

    CTempFolder m_temp;
};

TEST_F(LogTest, FileListenerWritesOneOwnerOnlyLinePerMessage) {
    std::string path = Path("Ks.log");
    uint32_t file = LogFileOpen(Wide(path).c_str());
    ASSERT_EQ(file, 1u);
    LogMsg(LOG_TYPE_ERROR, u"%s", u"abc");
    // In the wide call %s takes a wide string and %S a narrow one; in the narrow call on the next
    // line the two swap.
    LogMsg(LOG_TYPE_DEBUG, u"count %u of %S", 3u, "seven");
    LogMsgAnsi(LOG_TYPE_PERF, "%s took %d ms (%S)", "load", 12, u"map");
    LogMsg(LOG_TYPE_FATAL, u"%s", u"caf\u00e9 \u20ac");
    LogFileClose(file);

    // Each line is the severity's name, a colon and space, the text and a newline. The file is
    // UTF-8: U+00E9 becomes c3 a9 and U+20AC becomes e2 82 ac.
    EXPECT_EQ(ReadFile(path),
              "Error: abc\n"
              "Debug: count 3 of seven\n"
              "Perf: load took 12 ms (map)\n"
              "Fatal: caf\xc3\xa9 \xe2\x82\xac\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogTest, ClosingAFileGivesItsNumberToTheLastOne) {
    std::string first = Path("first.log");
    std::string second = Path("second.log");
    ASSERT_EQ(LogFileOpen(Wide(first).c_str()), 1u);
    ASSERT_EQ(LogFileOpen(Wide(second).c_str()), 2u);
    LogMsg(LOG_TYPE_ERROR, u"one");
    // The second file moves from number 2 to number 1 here, so a number kept from LogFileOpen can
    // go stale when another file is closed.
    LogFileClose(1);
    LogMsg(LOG_TYPE_ERROR, u"two");
    LogFileClose(0);  // numbers that name no file are ignored
    // Nothing has number 2 any more, so this closes nothing and "three" still reaches the second
    // file.
    LogFileClose(2);
    LogMsg(LOG_TYPE_ERROR, u"three");
    LogFileClose(1);  // the second file, now number 1
    // No file is open now, so "four" appears in neither expectation below.
    LogMsg(LOG_TYPE_ERROR, u"four");

    EXPECT_EQ(ReadFile(first), "Error: one\n");
    EXPECT_EQ(ReadFile(second), "Error: one\nError: two\nError: three\n");

    // With every file closed numbering starts again.
    std::string third = Path("third.log");
    ASSERT_EQ(LogFileOpen(Wide(third).c_str()), 1u);
    LogFileClose(1);
}

TEST_F(LogTest, FileThatCannotBeCreatedGivesZero) {
    // The folder "missing" does not exist, and opening a log does not create it.
    EXPECT_EQ(LogFileOpen(Wide(Path("missing/Ks.log")).c_str()), 0u);
    // A path too long for the system is refused instead of being cut to another name.
    std::u16string tooLong = Wide(m_temp.Sys() + "/") + std::u16string(5000, u'a');
    EXPECT_EQ(LogFileOpen(tooLong.c_str()), 0u);

    // Backslashes separate folders as slashes do.
    std::u16string backslashed = Wide(m_temp.Sys()) + u"\\back.log";
    uint32_t file = LogFileOpen(backslashed.c_str());
    // Number 1 also shows that the two refused opens above used up no number.
    ASSERT_EQ(file, 1u);
    LogMsg(LOG_TYPE_DEBUG, u"x");
    LogFileClose(file);
    EXPECT_EQ(ReadFile(Path("back.log")), "Debug: x\n");
}

TEST_F(LogTest, ExistingLogsBecomeOwnerOnlyAndLinksAreNotFollowed) {
    // A log left readable by others is made the owner's alone.
    std::string open = Path("open.log");
    { std::ofstream(open) << "old"; }
    // The mode is set explicitly because the one a new file gets depends on the process's umask.
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    uint32_t file = LogFileOpen(Wide(open).c_str());
    ASSERT_NE(file, 0u);
    LogFileClose(file);
    struct stat info {};
    ASSERT_EQ(stat(open.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A link in the log's place is refused; the file it names keeps its contents.
    std::string victim = Path("victim.txt");
    { std::ofstream(victim) << "keep"; }
    ASSERT_EQ(symlink(victim.c_str(), Path("linked.log").c_str()), 0);
    EXPECT_EQ(LogFileOpen(Wide(Path("linked.log")).c_str()), 0u);
    // Opening through the link could have emptied or extended the target, so its contents are
    // compared as well as the returned 0.
    EXPECT_EQ(ReadFile(victim), "keep");
}

TEST_F(LogTest, LongMessagesAreCutTo1023Characters) {
    std::string path = Path("long.log");
    uint32_t file = LogFileOpen(Wide(path).c_str());
    ASSERT_EQ(file, 1u);
    // The reader has to exist before the messages are logged, or the queue would retain neither of
    // them.
    LogQueue* reader = LogQueueCreate(0);
    std::u16string wide(2000, u'w');
    std::string narrow(2000, 'n');
    LogMsg(LOG_TYPE_ERROR, u"%s", wide.c_str());
    LogMsgAnsi(LOG_TYPE_ERROR, "%s", narrow.c_str());
    LogFileClose(file);

    Messages messages = ReadAll(reader);
    LogQueueDestroy(reader);
    ASSERT_EQ(messages.size(), 2u);
    // The limit counts the message text alone. In the file the prefix and newline come on top: 7 +
    // 1023 + 1 = 1031 bytes for each of these lines.
    EXPECT_EQ(messages[0].second, std::u16string(1023, u'w'));
    EXPECT_EQ(messages[1].second, std::u16string(1023, u'n'));
    EXPECT_EQ(ReadFile(path),
              "Error: " + std::string(1023, 'w') + "\nError: " + std::string(1023, 'n') + "\n");
}

TEST_F(LogTest, ReadersSeeMessagesInOrderFromWhereTheyStand) {
    // This reader stands before the first message and reads nothing until the end of the checks,
    // which keeps all ten retained for catchUp.
    LogQueue* keeper = LogQueueCreate(0);
    for (uint32_t i = 0; i < 10; ++i)
        LogMsg(i % LOG_NUM_LOGTYPES, u"m%u", i);
    Messages expected;
    for (uint32_t i = 0; i < 10; ++i) {
        // Appended: gcc 12 at -O3 takes `u"m" + std::u16string&&` for an overlapping copy
        // (-Wrestrict, a false positive in the standard header).
        std::u16string text = u"m";
        text += Wide(std::to_string(i));
        expected.emplace_back(i % LOG_NUM_LOGTYPES, text);
    }

    // Created after the ten messages and without the flag, so it starts behind them, while catchUp
    // starts at the oldest one retained.
    LogQueue* late = LogQueueCreate(0);
    LogQueue* catchUp = LogQueueCreate(LOG_QUEUE_FLAG_READ_RETAINED);
    EXPECT_EQ(ReadAll(late), Messages{});
    EXPECT_EQ(ReadAll(catchUp), expected);
    EXPECT_EQ(ReadAll(keeper), expected);

    // A reader with nothing waiting gets the next message on its following call.
    uint32_t severity = 0;
    EXPECT_EQ(LogQueueGet(late, &severity), nullptr);
    EXPECT_EQ(severity, LOG_NUM_LOGTYPES);
    LogMsg(LOG_TYPE_PERF, u"next");
    // Reading does not take a message away from the others: each of the three readers gets "next"
    // for itself.
    for (LogQueue* reader : {late, catchUp, keeper})
        EXPECT_EQ(ReadAll(reader), (Messages{{LOG_TYPE_PERF, u"next"}}));

    for (LogQueue* reader : {late, catchUp, keeper})
        LogQueueDestroy(reader);
}

TEST_F(LogTest, MessagesAreFreedOnceEveryReaderHasPassedThem) {
    LogQueue* reader = LogQueueCreate(0);
    LogMsg(LOG_TYPE_ERROR, u"m1");
    LogMsg(LOG_TYPE_ERROR, u"m2");
    LogMsg(LOG_TYPE_ERROR, u"m3");
    uint32_t severity = 0;
    EXPECT_EQ(std::u16string(LogQueueGet(reader, &severity)), u"m1");
    // Moving on to m2 lets go of m1, since no other reader stands before it.
    const char16_t* handedOut = LogQueueGet(reader, &severity);
    EXPECT_EQ(std::u16string(handedOut), u"m2");

    // m1 is gone; m2 stays while it is the reader's current message.
    LogQueue* catchUp = LogQueueCreate(LOG_QUEUE_FLAG_READ_RETAINED);
    EXPECT_EQ(ReadAll(catchUp), (Messages{{LOG_TYPE_ERROR, u"m2"}, {LOG_TYPE_ERROR, u"m3"}}));
    // catchUp has read past m2 by now, yet the pointer stays good because the first reader has not
    // asked for its next message.
    EXPECT_EQ(std::u16string(handedOut), u"m2");
    LogQueueDestroy(catchUp);

    // Destroying the last reader frees everything and stops retaining.
    LogQueueDestroy(reader);
    // With no reader left the message is not kept, so even a reader that asks for retained
    // messages finds nothing.
    LogMsg(LOG_TYPE_ERROR, u"unretained");
    LogQueue* fresh = LogQueueCreate(LOG_QUEUE_FLAG_READ_RETAINED);
    EXPECT_EQ(ReadAll(fresh), Messages{});
    LogMsg(LOG_TYPE_DEBUG, u"after");
    EXPECT_EQ(ReadAll(fresh), (Messages{{LOG_TYPE_DEBUG, u"after"}}));
    LogQueueDestroy(fresh);
}

TEST_F(LogTest, RemovedQueueListenerStopsRetainingUntilTheNextFirstReader) {
    LogQueue* reader = LogQueueCreate(0);
    // Takes away the listener that feeds the queue while a reader still exists; the reader stays
    // usable but receives nothing new.
    LogRemoveListener(LogQueueListener);
    LogRemoveListener(LogQueueListener);  // no slot holds it any more: nothing happens
    LogMsg(LOG_TYPE_ERROR, u"lost");
    EXPECT_EQ(ReadAll(reader), Messages{});
    LogQueueDestroy(reader);

    // The previous reader was the last one, so this counts as a first reader again and puts the
    // listener back.
    reader = LogQueueCreate(0);
    LogMsg(LOG_TYPE_ERROR, u"kept");
    EXPECT_EQ(ReadAll(reader), (Messages{{LOG_TYPE_ERROR, u"kept"}}));
    LogQueueDestroy(reader);
}

// Collects what the crash reader hands out.
void Collect(void* context, uint32_t severity, const char16_t* text) {
    // The context must point to a Messages object, because the cast cannot check it. The text is
    // copied into the list.
    static_cast<Messages*>(context)->emplace_back(severity, text);
}

TEST_F(LogTest, CrashReaderWalksRetainedMessagesAndLeavesReadersAlone) {
    LogQueue* keeper = LogQueueCreate(0);
    LogMsg(LOG_TYPE_ERROR, u"m1");
    LogMsg(LOG_TYPE_DEBUG, u"m2");
    LogQueue* partway = LogQueueCreate(LOG_QUEUE_FLAG_READ_RETAINED);
    uint32_t severity = 0;
    // Reading m1 moves this reader in between the messages, so the crash walk below meets a reader
    // node in the middle of the list.
    EXPECT_EQ(std::u16string(LogQueueGet(partway, &severity)), u"m1");
    LogMsg(LOG_TYPE_FATAL, u"m3");
    Messages all{{LOG_TYPE_ERROR, u"m1"}, {LOG_TYPE_DEBUG, u"m2"}, {LOG_TYPE_FATAL, u"m3"}};

    // Reader nodes in the list are passed over, not reported.
    Messages crash;
    EXPECT_TRUE(LogReadRetainedForCrash(Collect, &crash));
    EXPECT_EQ(crash, all);
    // The crash walk consumed nothing: keeper still gets all three messages and partway goes on
    // from m2.
    EXPECT_EQ(ReadAll(keeper), all);
    EXPECT_EQ(ReadAll(partway), (Messages{all[1], all[2]}));

    LogQueueDestroy(partway);
    LogQueueDestroy(keeper);
    crash.clear();
    // True means the list could be walked, not that it held anything; with no readers it is empty.
    EXPECT_TRUE(LogReadRetainedForCrash(Collect, &crash));
    EXPECT_EQ(crash, Messages{});
}

// Set by the signal handler that plays a crash on the stalled thread.
std::atomic<int> s_crashResult{-1};
// Atomic because the handler runs on the stalled thread while the test thread reads it. In
// s_crashResult, -1 means the handler has not run, 0 that reading was refused and 1 that it was
// done.
std::atomic<size_t> s_crashRead{0};
void CrashInsideTheLog(int) {
    // Only counts, because Collect would allocate memory, which a signal handler must not do.
    // Without captures the lambda converts to a plain function pointer.
    auto count = [](void*, uint32_t, const char16_t*) { ++s_crashRead; };
    s_crashResult = LogReadRetainedForCrash(count, nullptr) ? 1 : 0;
}

TEST_F(LogTest, CrashReaderNeverWaitsForTheLogLock) {
    LogQueue* keeper = LogQueueCreate(0);
    LogMsg(LOG_TYPE_ERROR, u"before");
    {
        LogStall stall(m_temp.Sys());
        // Another thread holds the lock: nothing is read and the call returns at once.
        Messages crash;
        // Starts as true, so the false expected below can only come from the call itself.
        bool read = true;
        EXPECT_TRUE(
            stall.FinishesWhileStalled([&] { read = LogReadRetainedForCrash(Collect, &crash); }));
        EXPECT_FALSE(read);
        EXPECT_EQ(crash, Messages{});

        // A crash on the thread that is inside the log: the lock would let it in again,
        // but the list may be half-changed, so nothing is read either.
        struct sigaction action {}, previous {};
        action.sa_handler = CrashInsideTheLog;
        // SA_RESTART lets an interrupted system call resume where the system supports it, so the
        // signal is less likely to disturb the stalled thread.
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR1, &action, &previous);
        s_crashResult = -1;
        s_crashRead = 0;
        // Directs the signal at the thread that is inside the log; a signal sent to the whole
        // process could land on any thread.
        pthread_kill(stall.Thread(), SIGUSR1);
        // The wait is bounded, so a handler that gets stuck on the lock fails the check with -1
        // instead of hanging the test.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (s_crashResult < 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(s_crashResult, 0);
        EXPECT_EQ(s_crashRead, 0u);
        stall.Release();
        // By default SIGUSR1 ends the process, so the old handling returns only after the handler
        // has had its chance to run.
        sigaction(SIGUSR1, &previous, nullptr);
    }
    // Once the lock is free again the whole list is read.
    Messages crash;
    EXPECT_TRUE(LogReadRetainedForCrash(Collect, &crash));
    // This test logs only "before"; "stalled" is the message from the stalled thread, which gets
    // through after the release.
    EXPECT_EQ(crash, (Messages{{LOG_TYPE_ERROR, u"before"}, {LOG_TYPE_ERROR, u"stalled"}}));
    LogQueueDestroy(keeper);
}

uint32_t g_fakeTick;
// The tick source is a plain function pointer, so the time it returns has to live in a global.
uint32_t FakeTick() {
    return g_fakeTick;
}

TEST_F(LogTest, OnceDropsRepeatsOfACallSiteFor10Seconds) {
    // Two sources with equal names at different addresses are different call sites.
    static const char kSource[] = "Engine/Gr/Material";
    // A named array has its own address even when the contents are equal, whereas two equal string
    // literals might share one.
    static const char kSameName[] = "Engine/Gr/Material";
    // The wrap is 0x2000 = 8192 ms ahead, so it falls between the steps at 5000 ms and 9999 ms.
    g_fakeTick = 0xFFFFE000u;  // the window straddles the 2^32 wrap
    ExeTimeSetTickSourceForTest(FakeTick);
    LogQueue* reader = LogQueueCreate(0);

    // The clock moves by advanceMs before the call; delivered tells whether the reader should then
    // have the message.
    struct Step {
        uint32_t advanceMs;
        const char* source;
        uint32_t line;
        const char16_t* text;
        bool delivered;
    };
    const Step steps[] = {
        {0, kSource, 10, u"bad", true},
        {0, kSource, 10, u"bad", false},     // same site and text
        {0, kSource, 11, u"bad", true},      // other line
        {0, kSource, 10, u"worse", true},    // other text
        {0, kSameName, 10, u"bad", true},    // other address
        {5000, kSource, 10, u"bad", false},  // repeats do not refresh the time...
        {4999, kSource, 10, u"bad", false},
        {1, kSource, 10, u"bad", true},      // ...so 10 s after the first it is logged again
        {1, kSource, 10, u"bad", false},
    };
    // The first message goes out at 0 ms. Repeats at 5000 and 9999 ms are dropped, the one at
    // 10000 ms is logged, and the one at 10001 ms is dropped because the window now counts from
    // 10000. Emptying the reader in each round keeps the steps apart.
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        g_fakeTick += step.advanceMs;
        LogMsgOnce(LOG_TYPE_ERROR, step.source, step.line, u"%s", step.text);
        Messages expected;
        if (step.delivered)
            expected.emplace_back(LOG_TYPE_ERROR, step.text);
        EXPECT_EQ(ReadAll(reader), expected) << "step " << i;
    }

    // The narrow form filters on the widened text.
    LogMsgOnceAnsi(LOG_TYPE_PERF, kSource, 20, "%s %u", "slow", 7u);
    LogMsgOnceAnsi(LOG_TYPE_PERF, kSource, 20, "%s %u", "slow", 7u);
    // Another format and another character width, but the same site and finished text, so one of
    // the three calls is delivered.
    LogMsgOnce(LOG_TYPE_PERF, kSource, 20, u"slow 7");
    EXPECT_EQ(ReadAll(reader), (Messages{{LOG_TYPE_PERF, u"slow 7"}}));
    LogQueueDestroy(reader);
}

TEST_F(LogTest, MisuseIsFatal) {
    // Pairs a wrong call with the text its fatal error must contain, which is the failed condition
    // or the name of the bad argument.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { LogMsg(LOG_NUM_LOGTYPES, u"x"); }, "severity >= 0 && severity < LOG_NUM_LOGTYPES"},
        {[] { LogMsg(LOG_TYPE_DEBUG, static_cast<const char16_t*>(nullptr)); }, "format"},
        {[] { LogMsgAnsi(LOG_TYPE_DEBUG, static_cast<const char*>(nullptr)); }, "format"},
        {[] { LogMsgAnsi(7, "x"); }, "severity >= 0 && severity < LOG_NUM_LOGTYPES"},
        {[] { LogMsgOnce(5, __FILE__, __LINE__, u"x"); }, "severity >= 0 && severity < LOG_NUM_LOGTYPES"},
        {[] { LogMsgV(LOG_TYPE_DEBUG, u"x", nullptr); }, "argListPtr"},
        {[] { LogQueueDestroy(nullptr); }, "logQ"},
        {[] { LogFileListener(LOG_NUM_LOGTYPES, u"x"); }, "severity < arrsize(s_types)"},
    };
    for (const auto& [call, text] : cases)
        EXPECT_FATAL(call(), text);
}

TEST_F(LogTest, OneKindIsLoggedALimitedNumberOfTimesThenSummedUpInOneLine) {
    LogQueue* reader = LogQueueCreate(0);
    // Goes 500 past the limit. The kinds are told apart by their format strings, as the number in
    // the text differs every time.
    for (uint32_t i = 0; i < LOG_REPEAT_LIMIT + 500; ++i) {
        LogMsgAnsi(LOG_TYPE_ERROR, "missing %u", i);
        LogMsg(LOG_TYPE_DEBUG, u"wide %u", i);
        // A bare "%s" says nothing about the kind of message, so these are not limited and all of
        // them must arrive.
        LogMsgAnsi(LOG_TYPE_ERROR, "%s", "passed on");
        if (i % 100 == 0)
            LogMsgAnsi(LOG_TYPE_PERF, "other kind %u", i);
    }
    LogMsg(LOG_TYPE_FATAL, u"%s", u"fatal is never left out");
    Messages messages = ReadAll(reader);
    LogQueueDestroy(reader);
    uint32_t missing = 0, wide = 0, other = 0, passedOn = 0;
    std::vector<std::u16string> summaries;
    for (const auto& [severity, text] : messages) {
        // Searching backwards from position 0 tests only the start of the text. The summary lines
        // quote the same formats but begin differently, so they are not counted here.
        missing += text.rfind(u"missing ", 0) == 0;
        wide += text.rfind(u"wide ", 0) == 0;
        other += text.rfind(u"other kind ", 0) == 0;
        passedOn += text == u"passed on";
        if (text.rfind(u"Further messages like", 0) == 0)
            summaries.push_back(text);
    }
    EXPECT_EQ(missing, LOG_REPEAT_LIMIT);
    EXPECT_EQ(wide, LOG_REPEAT_LIMIT);
    // Multiples of 100 from 0 to 1400 make 15, which holds while LOG_REPEAT_LIMIT is between 901
    // and 1000; a limit outside that range needs another number here.
    EXPECT_EQ(other, 15u);
    EXPECT_EQ(passedOn, LOG_REPEAT_LIMIT + 500);
    // One summary for each kind that passed the limit, in the order they passed it, quoting the
    // format and not a finished message.
    EXPECT_EQ(summaries, (std::vector<std::u16string>{
                             u"Further messages like \"missing %u\" are left out of this run's log",
                             u"Further messages like \"wide %u\" are left out of this run's log"}));
    EXPECT_EQ(messages.back().second, u"fatal is never left out");
}

TEST_F(LogTest, AFullLogFileBecomesThePreviousOneAndANewOneStarts) {
    LogSetFileMaxBytesForTest(1000);
    std::string path = Path("Ks.log");
    uint32_t file = LogFileOpen(Wide(path).c_str());
    ASSERT_EQ(file, 1u);
    // "Debug: line NNN" is 16 bytes with its newline: the file is full after 63 lines.
    for (int i = 100; i < 300; ++i)
        LogMsgAnsi(LOG_TYPE_DEBUG, "line %d", i);
    LogFileClose(file);
    // The size limit is not tied to one file, so it is reset here for the tests that follow.
    LogSetFileMaxBytesForTest(0);
    const std::string current = ReadFile(path), previous = ReadFile(path + ".1");
    EXPECT_LT(current.size(), 1000u);
    EXPECT_GE(previous.size(), 1000u);
    // 62 lines make 992 bytes and the 63rd brings 1008, so a full file passes the limit by less
    // than one line.
    EXPECT_LT(previous.size(), 1016u);
    // Nothing is lost across the last rotation, and the newest line is in the current file.
    EXPECT_EQ(previous.substr(previous.size() - 16), "Debug: line " + std::to_string(299 - current.size() / 16) + "\n");
    EXPECT_EQ(current.substr(current.size() - 16), "Debug: line 299\n");
    // A rotation replaces the one previous file and does not push it on to a further name.
    EXPECT_FALSE(std::ifstream(path + ".1.1").good());
}

TEST_F(LogTest, ThreadsLogWholeLinesAndReadersKeepEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::string path = Path("threads.log");
    uint32_t file = LogFileOpen(Wide(path).c_str());
    ASSERT_EQ(file, 1u);
    LogQueue* reader = LogQueueCreate(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads may still be
        // running.
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i)
                LogMsgAnsi(LOG_TYPE_DEBUG, "t%d %d", t, i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Closed only after the joins, so no thread can log once the file is gone.
    LogFileClose(file);

    // The number expected next from each thread. Threads may interleave freely, but each one's own
    // messages must come as 0, 1, 2 and so on.
    int next[kThreads] = {};
    Messages messages = ReadAll(reader);
    LogQueueDestroy(reader);
    ASSERT_EQ(messages.size(), size_t{kThreads * kPerThread});
    for (const auto& [severity, text] : messages) {
        std::string narrow(text.begin(), text.end());
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(narrow.c_str(), "t%d %d", &t, &i), 2) << narrow;
        // Checked with an assertion because t is used as an index into next straight afterwards.
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++);
    }

    std::istringstream lines(ReadFile(path));
    int lineCount = 0;
    for (std::string line; std::getline(lines, line); ++lineCount) {
        int t = -1;
        int i = -1;
        // Matches only the start of a line; lines that were joined or split also change the count
        // checked below.
        EXPECT_EQ(std::sscanf(line.c_str(), "Debug: t%d %d", &t, &i), 2) << line;
    }
    EXPECT_EQ(lineCount, kThreads * kPerThread);
}

}  // namespace

}  // namespace LogTest_cpp
