// A crash report that cannot finish must not keep the process alive, and the report
// reads the clock without the C library's time-zone code.
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Linux/Exe/ErrDump/EdReport.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsPath.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace EdTimeLimitTest_cpp {

namespace {

// Runs fail() in a child whose standard error is a pipe nobody reads, filled to the
// brim: the report's write to it blocks for good. Returns the child's wait status, or
// -1 when it did not end within ten seconds (it is killed then).
int RunWithStuckStandardError(void (*fail)()) {
    // The child's log goes to a folder of the parent's, removed once the child has ended.
    std::string folder = ::testing::TempDir() + "KsTimeLimitXXXXXX";
    if (!mkdtemp(folder.data()))
        return -2;
    struct RemoveFolder {
        std::string path;
        ~RemoveFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeFolder{folder};
    int fds[2];
    if (pipe2(fds, O_NONBLOCK) != 0)
        return -2;
    pid_t child = fork();
    if (child == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        fcntl(fds[1], F_SETPIPE_SZ, 4096);
        char fill[4096] = {};
        while (write(fds[1], fill, sizeof(fill)) > 0) {
        }
        fcntl(fds[1], F_SETFL, 0);  // from now on a write waits
        dup2(fds[1], STDERR_FILENO);
        std::u16string wide(folder.begin(), folder.end());
        OsSetLogFolder(wide.c_str());
        ErrSetFatalHook(nullptr);
        ErrInstallSignalHandlers();
        ErrSetReportTimeLimit(300);
        fail();
        _exit(99);
    }
    close(fds[1]);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) {
            close(fds[0]);
            return status;
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    close(fds[0]);
    return -1;
}

}  // namespace

TEST(ErrReportTimeLimit, AStuckReportStillEndsTheProcessAsTheFailureWould) {
    int status = RunWithStuckStandardError([] {
        volatile uintptr_t address = 0x10;
        (void)*reinterpret_cast<volatile int*>(address);
    });
    ASSERT_NE(status, -1) << "the report hung";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;

    status = RunWithStuckStandardError([] { FATAL("stuck"); });
    ASSERT_NE(status, -1) << "the report hung";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

TEST(ErrReportTimeLimit, LocalTimeNeedsNoLibraryCall) {
    // Against the C library's own UTC conversion, across eras, leap days and 1970.
    const long long seconds[] = {0,           -1,          86399,      951782400,  951868799,
                                 4107542400,  4102444799,  -2208988800, 1700000000, 253402300799,
                                 -62135596800, 1234567890, 68169600};
    ErrReportSetUtcOffset(0);
    for (long long value : seconds) {
        time_t t = static_cast<time_t>(value);
        tm expected{};
        gmtime_r(&t, &expected);
        tm ours{};
        ErrReportLocalTime(value, &ours);
        EXPECT_EQ(ours.tm_year, expected.tm_year) << value;
        EXPECT_EQ(ours.tm_mon, expected.tm_mon) << value;
        EXPECT_EQ(ours.tm_mday, expected.tm_mday) << value;
        EXPECT_EQ(ours.tm_hour, expected.tm_hour) << value;
        EXPECT_EQ(ours.tm_min, expected.tm_min) << value;
        EXPECT_EQ(ours.tm_sec, expected.tm_sec) << value;
    }
    // The offset taken at start-up moves the clock: 23:30 UTC is 01:30 the next day at +2 h.
    ErrReportSetUtcOffset(2 * 3600);
    tm shifted{};
    ErrReportLocalTime(1700000000 - 1700000000 % 86400 + 23 * 3600 + 1800, &shifted);
    EXPECT_EQ(shifted.tm_hour, 1);
    EXPECT_EQ(shifted.tm_min, 30);
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    ErrReportSetUtcOffset(local.tm_gmtoff);
}

}  // namespace EdTimeLimitTest_cpp
