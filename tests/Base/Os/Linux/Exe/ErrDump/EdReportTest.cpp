#include "Base/Os/Linux/Exe/ErrDump/EdReport.h"

#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/LogStallForTest.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <atomic>
#include <string>
#include <thread>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EdReportTest_cpp {

namespace {

struct ReportDeleter {
    void operator()(ErrReport* report) const { ErrReportFree(report); }
};
using ReportPtr = std::unique_ptr<ErrReport, ReportDeleter>;

ReportPtr NewReport() {
    ReportPtr report(ErrReportCreate());
    EXPECT_NE(report, nullptr);
    return report;
}

std::string Text(const ErrReport* report) {
    return std::string(report->text, report->used);
}

// A readable page followed by an unreadable one.
struct GuardedPage {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    uint8_t* base = static_cast<uint8_t*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    GuardedPage() { mprotect(base + page, page, PROT_NONE); }
    ~GuardedPage() { munmap(base, 2 * page); }
    uint8_t* End() const { return base + page; }
};

// Named threads that wait for the test to let them go.
OsEvent s_release;
uint32_t WaitForRelease(ThreadRec*) {
    OsEventWait(&s_release, OS_WAIT_INFINITE);
    return 0;
}

ErrReport* s_threadReport;
void ReportInto(TList<ThreadRec>* threads) {
    ErrReportThreadsInto(s_threadReport, threads);
}

std::string Hex64(uintptr_t value) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%016llX", static_cast<unsigned long long>(value));
    return buf;
}

}  // namespace

TEST(ErrReport, PrintfTurnsLoneLineFeedsIntoBlanks) {
    const struct {
        std::vector<const char*> pieces;
        const char* expected;
    } cases[] = {
        {{"a\nb"}, "a b"},
        {{"a\r\nb\n\n"}, "a\r\nb  "},
        {{"\r\n\n"}, "\r\n "},
        // Pieces are checked by themselves: a CR ending the previous piece does not count.
        {{"x\r", "\ny"}, "x\r y"},
    };
    for (const auto& c : cases) {
        ReportPtr report = NewReport();
        for (const char* piece : c.pieces)
            ErrReportPrintf(report.get(), "%s", piece);
        EXPECT_EQ(Text(report.get()), c.expected);
    }
    // Only the formatted piece is scanned, so an argument's line feed is caught too.
    ReportPtr report = NewReport();
    ErrReportPrintf(report.get(), "%s: %s\r\n", "Assertion", "one\ntwo");
    EXPECT_EQ(Text(report.get()), "Assertion: one two\r\n");
}

TEST(ErrReport, NothingIsWrittenPastTheTextArea) {
    ReportPtr report = NewReport();
    std::string big(ERR_REPORT_TEXT_BYTES - 10, 'x');
    ErrReportAppendRaw(report.get(), big.data(), static_cast<uint32_t>(big.size()));
    ErrReportPrintf(report.get(), "%s", "0123456789ABCDEF");
    // The formatter keeps room for its terminator inside the area.
    EXPECT_EQ(report->used, ERR_REPORT_TEXT_BYTES - 1);
    EXPECT_EQ(std::string(report->text + ERR_REPORT_TEXT_BYTES - 10, 9), "012345678");

    ErrReportAppendRaw(report.get(), "abcdef", 6);
    EXPECT_EQ(report->used, ERR_REPORT_TEXT_BYTES);
    EXPECT_EQ(report->text[ERR_REPORT_TEXT_BYTES - 1], 'a');
    ErrReportPrintf(report.get(), "%s", "more");
    ErrReportAppendRaw(report.get(), "more", 4);
    EXPECT_EQ(report->used, ERR_REPORT_TEXT_BYTES);
    EXPECT_EQ(report->text[ERR_REPORT_TEXT_BYTES], 0);
    // The page padding after the terminator stays untouched.
    const char* tail = report->text + ERR_REPORT_TEXT_BYTES + 1;
    const char* end = reinterpret_cast<const char*>(report.get()) + sizeof(ErrReport);
    EXPECT_TRUE(std::all_of(tail, end, [](char ch) { return ch == 0; }));
}

TEST(ErrReport, ProbeReadsOnlyReadableMemory) {
    GuardedPage page;
    std::memcpy(page.End() - 4, "tail", 4);
    char out[16] = {};
    EXPECT_TRUE(ErrProbeRead(reinterpret_cast<uintptr_t>(page.End() - 4), out, 4));
    EXPECT_EQ(std::string(out, 4), "tail");
    EXPECT_FALSE(ErrProbeRead(reinterpret_cast<uintptr_t>(page.End() - 4), out, 8));
    EXPECT_FALSE(ErrProbeRead(0, out, 16));
    EXPECT_FALSE(ErrProbeRead(~uintptr_t{0} - 7, out, 16));
}

TEST(ErrReport, ThreadSectionShowsReadableMemoryOnly) {
    GuardedPage page;
    uint8_t* words = page.base + 256;
    for (int i = 0; i < 96; ++i)
        words[i] = static_cast<uint8_t>(i);
    uint8_t* stackTop = page.End() - 32;  // two readable lines, then the guard page
    std::memcpy(stackTop, "Stack text line\x01", 16);

    ErrContext context{};
    context.rbx = reinterpret_cast<uintptr_t>(words + 32 + 3);  // rounded down to words + 32
    context.rip = 0x10;                                          // no code to show
    context.rsp = reinterpret_cast<uintptr_t>(stackTop);
    context.cs = 0x33;
    ReportPtr report = NewReport();
    ErrReportThread(report.get(), 1234, u"Render", &context, true, nullptr);
    std::string text = Text(report.get());

    EXPECT_EQ(text.find("*--> RenderThread 0x4d2 <--*\r\nrax=0000000000000000 rbx="), 0u);
    EXPECT_NE(text.find("cs=0033 "), std::string::npos);
    // rbx: six lines from -32 to +48, four little-endian words each.
    std::string base = Hex64(reinterpret_cast<uintptr_t>(words));
    EXPECT_NE(text.find("rbx-32 " + base + "  03020100 07060504 0b0a0908 0f0e0d0c \r\n"),
              std::string::npos);
    EXPECT_NE(text.find("rbx+48 " + Hex64(reinterpret_cast<uintptr_t>(words + 80)) +
                        "  53525150 57565554 5b5a5958 5f5e5d5c \r\n"),
              std::string::npos);
    // rax is 0: nothing around it can be read.
    EXPECT_EQ(text.find("rax-"), std::string::npos);
    EXPECT_NE(text.find("*--> Code <--*\r\n\r\n*--> Trace <--*\r\n"), std::string::npos);
    std::string stack = "*--> Stack <--*\r\n" + Hex64(reinterpret_cast<uintptr_t>(stackTop)) +
                        "  63617453 6574206b 6c207478 01656e69 Stack text line.\r\n";
    size_t at = text.find(stack);
    ASSERT_NE(at, std::string::npos);
    // The second line is all zeros; the walk stops at the guard page.
    std::string rest = text.substr(at + stack.size());
    EXPECT_EQ(rest, Hex64(reinterpret_cast<uintptr_t>(stackTop + 16)) +
                        "  00000000 00000000 00000000 00000000 ................\r\n\r\n");
}

TEST(ErrReport, SystemSectionSaysNoDumpIsWritten) {
    ReportPtr report = NewReport();
    ErrReportSystem(report.get());
    std::string text = Text(report.get());
    EXPECT_EQ(text.find("App: Ks\r\nBaseAddr: "), 0u);
    EXPECT_NE(text.find("\r\nProgramId: 1\r\nBuild: 37952\r\nWhen: "), std::string::npos);
    EXPECT_NE(text.find("\r\nFlags: 0\r\nDumpFile: none (not supported on this system)\r\n\r\n"
                        "*--> System <--*\r\nName: "),
              std::string::npos);
    EXPECT_NE(text.find(" bit)\r\n\r\n"), std::string::npos);

    // The machine's own IPv4 addresses, loopback left out, as the C library lists them.
    std::string expected;
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
            continue;
        expected += (expected.empty() ? "" : " ") + std::string(inet_ntoa(in->sin_addr));
    }
    freeifaddrs(list);
    EXPECT_NE(text.find("\r\nIpAddr: " + expected + "\r\n"), std::string::npos) << text;
}

TEST(ErrReport, ErrorLogsLeaveOutRepeatsAmongTheLastFourWritten) {
    // The start-up keeps one reader so that everything logged stays retained.
    LogQueue* keeper = LogQueueCreate(0);
    const char16_t* logged[] = {u"", u"A", u"A", u"B", u"C", u"B", u"D", u"E", u"A", u"C"};
    for (const char16_t* text : logged)
        LogMsg(LOG_TYPE_ERROR, u"%s", text);
    LogMsg(LOG_TYPE_DEBUG, u"debug %d", 7);

    ReportPtr report = NewReport();
    ErrReportLogs(report.get());
    LogQueueDestroy(keeper);
    // The empty message matches the empty ring; the second B is within four of the
    // first; A comes back after four others; C is then within the last four.
    EXPECT_EQ(Text(report.get()),
              "*--> Error Logs <--*\r\n(2) A\r\n(2) B\r\n(2) C\r\n(2) D\r\n(2) E\r\n(2) A\r\n"
              "(0) debug 7\r\n\r\n");
}

TEST(ErrReport, ErrorLogsAreLeftEmptyWhileAnotherThreadIsStuckInTheLog) {
    CTempFolder temp;
    ASSERT_FALSE(temp.Sys().empty());
    LogQueue* keeper = LogQueueCreate(0);
    LogMsg(LOG_TYPE_ERROR, u"retained");
    ReportPtr report = NewReport();
    {
        LogStall stall(temp.Sys());
        EXPECT_TRUE(stall.FinishesWhileStalled([&] { ErrReportLogs(report.get()); }));
    }
    EXPECT_EQ(Text(report.get()), "*--> Error Logs <--*\r\n\r\n");

    // With the lock free again the same section lists what was retained.
    ReportPtr after = NewReport();
    ErrReportLogs(after.get());
    EXPECT_EQ(Text(after.get()), "*--> Error Logs <--*\r\n(2) retained\r\n(2) stalled\r\n\r\n");
    LogQueueDestroy(keeper);
}

TEST(ErrReport, ErrorLogSectionsAreIncluded) {
    ErrLogSection("Sound Device", "rate 48000\r\nchannels 2");
    ReportPtr report = NewReport();
    ErrReportErrorLog(report.get());
    EXPECT_NE(Text(report.get()).find("*--> Sound Device <--*\r\nrate 48000\r\nchannels 2\r\n"),
              std::string::npos);
    EXPECT_EQ(report->text[report->used], 0);
}

TEST(ErrReport, ThreadReportShowsEveryNamedThreadAndLetsThemGo) {
    OsEventInit(&s_release, true, false);
    HThread first = ThreadCreate(WaitForRelease, nullptr, u"Loader");
    HThread second = ThreadCreate(WaitForRelease, nullptr, u"Mixer");
    ReportPtr report = NewReport();
    s_threadReport = report.get();
    // The watchdog hands the named-thread list over under its lock.
    ExeThreadSetReportProcForTest(ReportInto);
    ExeThreadSetKeysHeldProc([] { return true; });
    ExeThreadWatchdogStart(EXE_WATCHDOG_FLAG_KEYS, 0);
    EXPECT_TRUE(ExeThreadWatchdogPass());
    ExeThreadWatchdogStart(0, EXE_WATCHDOG_FLAG_KEYS);
    ExeThreadSetKeysHeldProc(nullptr);
    ExeThreadSetReportProcForTest(nullptr);

    // Both threads go on: the report released them.
    OsEventSet(&s_release);
    ExeThreadWaitHandle(first);
    ExeThreadWaitHandle(second);
    OsEventDelete(&s_release);

    std::string text = Text(report.get());
    EXPECT_EQ(text.find("*--> Crash <--*\r\nCheck Deadlock\r\nApp: Ks\r\n"), 0u);
    size_t loader = text.find("*--> LoaderThread 0x");
    size_t mixer = text.find("*--> MixerThread 0x");
    ASSERT_NE(loader, std::string::npos);
    ASSERT_NE(mixer, std::string::npos);
    EXPECT_LT(loader, mixer);
    // Each was caught inside its wait, with a trace of its own and a readable stack.
    for (size_t at : {loader, mixer}) {
        size_t rip = text.find("\r\nrip=", at);
        size_t trace = text.find("*--> Trace <--*\r\nPc:", at);
        size_t stack = text.find("*--> Stack <--*\r\n", at);
        ASSERT_NE(rip, std::string::npos);
        ASSERT_NE(trace, std::string::npos);
        ASSERT_NE(stack, std::string::npos);
        EXPECT_EQ(strcasecmp(text.substr(rip + 6, 16).c_str(), text.substr(trace + 20, 16).c_str()),
                  0);
        EXPECT_NE(text.find("  ", stack), std::string::npos);
        EXPECT_EQ(text.find("Thread 0x0 <--*", at), std::string::npos);
    }
}

// The report carries log text and memory contents: whatever file it lands in is the
// owner's alone, even one that someone else made readable to all.
TEST(ErrReport, AppendingToTheLogKeepsItPrivate) {
    CTempFolder temp;
    ASSERT_FALSE(temp.Sys().empty());
    const struct {
        const char* name;
        int mode;  // -1: no file yet
        const char* before;
    } cases[] = {{"new", -1, ""}, {"readable by all", 0644, "old line\r\n"}, {"private", 0600, "x"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = temp.SysSub("Morvanta.log");
        if (c.mode >= 0) {
            FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs(c.before, file);
            std::fclose(file);
            chmod(path.c_str(), static_cast<mode_t>(c.mode));
        }
        ReportPtr report = NewReport();
        std::u16string wide(path.begin(), path.end());
        std::memcpy(report->logPath, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
        ErrReportPrintf(report.get(), "%s\r\n", "secret log text");
        ErrAppendReportToLog(report.get());

        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        char text[64] = {};
        size_t got = std::fread(text, 1, sizeof(text) - 1, file);
        std::fclose(file);
        EXPECT_EQ(std::string(text, got), std::string(c.before) + "secret log text\r\n");
        unlink(path.c_str());
    }
}

// A report may be written while another thread adds a section, moving the log's text;
// the copy must never read released memory.
TEST(ErrReportDeath, ErrorLogCopiedWhileAnotherThreadWrites) {
    EXPECT_EXIT(
        {
            ReportPtr report = NewReport();
            std::atomic<bool> done{false};
            std::thread writer([&] {
                std::string text(200, 'w');
                for (int i = 0; i < 2000; ++i)
                    ErrLogSection("Busy", text.c_str());
                done = true;
            });
            while (!done.load()) {
                report->used = 0;
                ErrReportErrorLog(report.get());
            }
            writer.join();
            report->used = 0;
            ErrReportErrorLog(report.get());
            _exit(Text(report.get()).rfind("*--> Busy <--*\r\n", 0) == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace EdReportTest_cpp
