#include "Base/Os/Exe/ErrDump/EdError.h"

#include "Base/Os/Linux/Exe/ErrDump/EdReport.h"
#include "Base/Os/Exe/ExeThread.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Support/Fatal.h"

#include <atomic>
#include <cstdlib>
#include <execinfo.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EdErrorTest_cpp {

namespace {

int SwitchOn(int kind) {
    switch (kind) {
        case 1:
            return 10;
        default:
            FATAL_SWITCH(kind);
    }
}

// The folder a crashing child writes its report into. A death-test child runs the
// test again from its start, so it takes the folder its parent chose from the
// environment instead of making a new one.
std::string CrashFolder() {
    if (const char* folder = std::getenv("KS_TEST_CRASH_FOLDER")) {
        mkdir(folder, 0700);
        return folder;
    }
    std::string folder = ::testing::TempDir() + "KsCrashXXXXXX";
    if (!mkdtemp(folder.data()))
        ADD_FAILURE() << "no temporary folder";
    setenv("KS_TEST_CRASH_FOLDER", folder.c_str(), 1);
    return folder;
}

std::string EdErrorReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Takes the report the child left and removes it.
std::string TakeReport(const std::string& folder) {
    std::string path = folder + "/Morvanta.log";
    std::string text = EdErrorReadFile(path);
    unlink(path.c_str());
    return text;
}

// Expects each piece to appear, in this order.
void ExpectInOrder(const std::string& text, std::initializer_list<std::string> pieces) {
    size_t at = 0;
    for (const std::string& piece : pieces) {
        size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
        at = found + piece.size();
    }
}

void ExpectOnlyCrLfLineEnds(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
}

// The trace starts at the failing instruction: its first address is the thread's rip.
void ExpectTraceStartsAtFailure(const std::string& report) {
    size_t rip = report.find("\r\nrip=");
    size_t pc = report.find("*--> Trace <--*\r\nPc:");
    ASSERT_NE(rip, std::string::npos);
    ASSERT_NE(pc, std::string::npos);
    std::string ripValue = report.substr(rip + 6, 16);
    std::string pcValue = report.substr(pc + 20, 16);
    EXPECT_EQ(strcasecmp(ripValue.c_str(), pcValue.c_str()), 0) << ripValue << " " << pcValue;
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

void FailWithLineFeed(int value) {
    ASSERTMSG(value == 0, "first line\nsecond line");
}
constexpr int FAIL_LINE = __LINE__ - 2;

// The folder of the running test program, as the system names it.
std::string ProgramFolder() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return "";
    std::string exe(path, static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

std::string ProgramName() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return "";
    std::string exe(path, static_cast<size_t>(length));
    return exe.substr(exe.rfind('/') + 1);
}

// A hard link where the file system allows one, else a copy that keeps the mode.
bool LinkOrCopy(const std::string& from, const std::string& to) {
    if (link(from.c_str(), to.c_str()) == 0)
        return true;
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    return in && out && chmod(to.c_str(), 0700) == 0;
}

// A crash of a death-test child should not leave a core file behind.
void NoCoreFile() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

}  // namespace

TEST(ErrAssert, HookReceivesExactTextFileAndLine) {
    int x = 2;
    const struct {
        void (*fail)(int);
        const char* text;
    } cases[] = {
        {[](int v) { ASSERT(v == 1); }, "v == 1"},
        {[](int v) { ASSERTMSG(v < 0, "Value out of range"); }, "Value out of range"},
        {[](int) { FATAL("Out of memory"); }, "Out of memory"},
        {[](int v) { SwitchOn(v); }, "No valid case for switch variable 'kind'"},
    };
    for (const auto& c : cases)
        EXPECT_FATAL(c.fail(x), c.text);

    try {
        ASSERT(x == 3);
        FAIL() << "no fatal";
    } catch (const FatalError& error) {
        EXPECT_STREQ(error.file.c_str(), __FILE__);
        EXPECT_EQ(error.line, __LINE__ - 4);
    }
    // A missing source path names the handler's own file.
    try {
        ErrAssertFail("expression", nullptr, 5);
    } catch (const FatalError& error) {
        EXPECT_NE(error.file.find("EdError.cpp"), std::string::npos);
        EXPECT_EQ(error.line, 5);
    }
}

TEST(ErrAssert, BreakpointIsSteppedOver) {
    int reached = 0;
    asm volatile("int3");
    reached = 1;
    EXPECT_EQ(reached, 1);
}

TEST(ErrAssert, DialogTextsAndReplyAddress) {
    EXPECT_STREQ(ErrGetDialogText(0), "&Send report to Morvanta");
    EXPECT_STREQ(ErrGetDialogText(8), "Cancel send:%u");
    ErrSetDialogText(10, "ignored");
    EXPECT_EQ(ErrGetDialogText(10), nullptr);
    const char* old = ErrGetDialogText(9);
    ErrSetDialogText(9, "Details");
    EXPECT_STREQ(ErrGetDialogText(9), "Details");
    ErrSetDialogText(9, old);
    ErrSetDialogText(9, nullptr);  // back to the embedded text
    EXPECT_STREQ(ErrGetDialogText(9), "Sho&w details >>");

    ErrSetReplyAddress(u"j\u00F6rg@example.org");
    EXPECT_STREQ(ErrGetReplyAddress(), "j\xC3\xB6rg@example.org");
    // At most 127 bytes are kept.
    ErrSetReplyAddress(std::u16string(200, u'a').c_str());
    EXPECT_EQ(std::string(ErrGetReplyAddress()), std::string(127, 'a'));
}

TEST(ErrAssertDeath, AssertionWritesFullReportToMainLog) {
    std::string folder = CrashFolder();
    TakeReport(folder);
    EXPECT_EXIT(
        {
            ErrSetFatalHook(nullptr);
            OsSetLogFolder(Wide(folder).c_str());
            OsSetLogFolder(u"/nonexistent/ignored/");  // the first folder stays
            ErrSetDumpFolder(Wide(folder + "/dumps/./a/../b").c_str());
            ErrLogSection("Device Info", "adapter 1");
            LogQueue* keeper = LogQueueCreate(0);
            (void)keeper;
            LogMsg(LOG_TYPE_ERROR, u"logged before the crash");
            FailWithLineFeed(1);
        },
        ::testing::ExitedWithCode(1), "Assertion: first line second line");

    std::string report = TakeReport(folder);
    ExpectInOrder(report, {
                              "*--> Crash <--*\r\nAssertion: first line second line\r\n" +
                                  std::string(__FILE__) + "(" + std::to_string(FAIL_LINE) + ")\r\n",
                              "App: Ks\r\n",
                              "DumpFile: none (not supported on this system)\r\n",
                              "*--> System <--*\r\n",
                              "*--> Thread 0x",
                              "\r\nrip=",
                              "*--> Code <--*\r\n",
                              "*--> Trace <--*\r\nPc:",
                              "*--> Stack <--*\r\n",
                              "*--> Error Logs <--*\r\n",
                              "(2) logged before the crash\r\n",
                              "*--> Device Info <--*\r\nadapter 1\r\n",
                          });
    ExpectOnlyCrLfLineEnds(report);
    ExpectTraceStartsAtFailure(report);

    struct stat info {};
    EXPECT_EQ(stat((folder + "/dumps/b").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    rmdir((folder + "/dumps/b").c_str());
    rmdir((folder + "/dumps").c_str());
    rmdir(folder.c_str());
}

TEST(ErrAssertDeath, WithoutFoldersSetTheProgramsFolderHoldsLogAndDumps) {
    // The crash runs in a private copy of this program (a link in a folder of its own),
    // so its log and dump folder never meet those of another run of the same program.
    if (std::getenv("KS_TEST_PRIVATE_PROGRAM")) {
        ErrSetFatalHook(nullptr);
        // A relative dump folder is taken from the program's folder, not the current one.
        ErrSetDumpFolder(u"KsCrashDumps/./a/../b");
        FATAL("no folder set");
    }
    std::string program = ProgramFolder();
    ASSERT_FALSE(program.empty());
    // A death-test child runs the test again from its start: it takes the copy its
    // parent made from the environment.
    std::string folder;
    std::string copy;
    if (const char* made = std::getenv("KS_TEST_PRIVATE_FOLDER")) {
        folder = made;
        copy = folder + "/" + ProgramName();
    } else {
        folder = program + "/KsPrivateXXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        copy = folder + "/" + ProgramName();
        ASSERT_TRUE(LinkOrCopy(program + "/" + ProgramName(), copy));
        setenv("KS_TEST_PRIVATE_FOLDER", folder.c_str(), 1);
    }
    std::string filter = "--gtest_filter=" + std::string(::testing::UnitTest::GetInstance()
                                                              ->current_test_info()
                                                              ->test_suite_name()) +
                         "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    EXPECT_EXIT(
        {
            setenv("KS_TEST_PRIVATE_PROGRAM", "1", 1);
            // The copy runs this one test whatever shard the parent was.
            unsetenv("GTEST_TOTAL_SHARDS");
            unsetenv("GTEST_SHARD_INDEX");
            execl(copy.c_str(), copy.c_str(), filter.c_str(), static_cast<char*>(nullptr));
            _exit(5);
        },
        ::testing::ExitedWithCode(1), "Assertion: no folder set");
    unsetenv("KS_TEST_PRIVATE_FOLDER");

    std::string report = TakeReport(folder);
    ExpectInOrder(report, {"*--> Crash <--*\r\nAssertion: no folder set\r\n", "*--> Error Logs <--*\r\n"});
    struct stat info {};
    EXPECT_EQ(stat((folder + "/KsCrashDumps/b").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_NE(stat((folder + "/KsCrashDumps/a").c_str(), &info), 0);
    rmdir((folder + "/KsCrashDumps/b").c_str());
    rmdir((folder + "/KsCrashDumps").c_str());
    unlink(copy.c_str());
    EXPECT_EQ(rmdir(folder.c_str()), 0) << "the crash left more behind";
}

namespace {

[[gnu::noinline]] int Recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    return depth < 0 ? 0 : Recurse(depth + 1) + pad[0];
}

// Starts a named thread and waits for it to end the process.
[[noreturn]] void RunOnNamedThread(ThreadProc proc) {
    ThreadCreate(proc, nullptr, u"Crasher");
    for (;;)
        pause();
}

}  // namespace

TEST(ErrAssertDeath, FaultsWriteExceptionReports) {
    std::string folder = CrashFolder();
    TakeReport(folder);
    const struct {
        const char* name;
        void (*fault)();
        const char* expected;
        const char* more;
        bool neighbourhoods;
    } cases[] = {
        {"read",
         [] {
             volatile uintptr_t address = 0x10;  // hidden from the compiler's bounds checks
             (void)*reinterpret_cast<volatile int*>(address);
         },
         "Exception: c0000005 \r\nMemory at address 00000010 could not be read\r\n", "", true},
        {"write",
         [] {
             void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             *static_cast<volatile int*>(page) = 1;
         },
         "Exception: c0000005 \r\nMemory at address ", " could not be written\r\n", true},
        {"stack overflow", [] { Recurse(1); }, "Exception: c00000fd \r\n", "App: Ks", false},
        // Any thread may fail: the report runs on it, while the main thread waits.
        {"read on a named thread",
         [] {
             RunOnNamedThread([](ThreadRec*) -> uint32_t {
                 volatile uintptr_t address = 0x20;
                 return static_cast<uint32_t>(*reinterpret_cast<volatile int*>(address));
             });
         },
         "Exception: c0000005 \r\nMemory at address 00000020 could not be read\r\n", "", true},
        {"stack overflow on a named thread",
         [] {
             RunOnNamedThread([](ThreadRec*) -> uint32_t { return static_cast<uint32_t>(Recurse(1)); });
         },
         "Exception: c00000fd \r\n", "App: Ks", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                NoCoreFile();
                OsSetLogFolder(Wide(folder).c_str());
                c.fault();
            },
            ::testing::KilledBySignal(SIGSEGV), "Exception: c0000");
        std::string report = TakeReport(folder);
        ExpectInOrder(report, {"*--> Crash <--*\r\n", c.expected, c.more, "*--> Thread 0x",
                               "*--> Code <--*", "*--> Trace <--*", "*--> Stack <--*",
                               "*--> Error Logs <--*"});
        // Without neighbourhoods the register block is followed by the blank line
        // that closes them and the Code title.
        ExpectTraceStartsAtFailure(report);
        if (!c.neighbourhoods) {
            EXPECT_NE(report.find("\r\n\r\n\r\n*--> Code <--*"), std::string::npos);
        }
    }
    rmdir(folder.c_str());
}

TEST(ErrAssertDeath, HardwareMalfunctionStops) {
    EXPECT_EXIT(
        {
            OsSetAppCaption("Kesterun Ascendant");
            OsFatalHardwareError();
        },
        ::testing::ExitedWithCode(1),
        "^Kesterun Ascendant detected a possible hardware malfunction\\. This may be due to a "
        "faulty or overheating processor or memory chip\\. The application will now terminate\\.");
}

// ---- Heap use inside a report ---------------------------------------------------------
// A crash inside the heap (a corrupted block found by malloc) leaves the heap's lock held:
// a report that allocates would hang instead of being written. The sanitizer runtime
// tells us of every allocation, so the test can see whether a report makes any.

extern "C" [[gnu::weak]] int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void*, size_t), void (*onFree)(const volatile void*));

namespace {

std::atomic<bool> s_inReport{false};

void OnMallocInReport(const volatile void*, size_t) {
    if (!s_inReport.load())
        return;
    const char text[] = "heap used in report\n";
    (void)!write(STDERR_FILENO, text, sizeof(text) - 1);
    void* frames[32];
    backtrace_symbols_fd(frames, backtrace(frames, 32), STDERR_FILENO);
    _exit(3);
}

// The runtime installs the hooks only as a pair.
void OnFree(const volatile void*) {}

}  // namespace

TEST(ErrAssertDeath, ReportSectionsUseNoHeap) {
    if (!__sanitizer_install_malloc_and_free_hooks)
        GTEST_SKIP() << "needs the sanitizer runtime's allocation hooks";
    // The child starts afresh, so it meets the module's state as a crash early in a run
    // would (no error-log section written yet), whatever other tests did before.
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string folder = CrashFolder();
    EXPECT_EXIT(
        {
            OsSetLogFolder(Wide(folder).c_str());
            // The start-up's reader keeps what is logged for the report.
            LogQueueCreate(0);
            LogMsg(LOG_TYPE_ERROR, u"retained %d", 1);
            LogMsg(LOG_TYPE_FATAL, u"retained %d", 2);
            if (!__sanitizer_install_malloc_and_free_hooks(OnMallocInReport, OnFree))
                _exit(4);
            s_inReport = true;
            ErrReport* report = ErrReportCreate();
            ErrContext context;
            ErrContextCapture(&context);
            ErrReportPrintf(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", "x", "file", 1);
            ErrReportSystem(report);
            ErrReportThread(report, gettid(), u"", &context, true, nullptr);
            ErrReportLogs(report);
            ErrReportErrorLog(report);
            ErrAppendReportToLog(report);
            ErrReportFree(report);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    ExpectInOrder(TakeReport(folder),
                  {"*--> Error Logs <--*\r\n(2) retained 1\r\n(3) retained 2\r\n\r\n"});
    rmdir(folder.c_str());
}

}  // namespace EdErrorTest_cpp
