/*
 * Sets errno to each listed value, calls IoMapWin32Error, and checks the file code returned, that
 * errno survives, and that a message is logged just for the unexpected values.
 */
#include "Base/Os/Exe/ExeIo.h"

#include "Support/LogCapture.h"
#include "Base/Os/OsFileErr.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ExeIoTest_cpp {

namespace {

TEST(ExeIo, MapWin32ErrorLogsOnlyUnexpectedErrors) {
    struct Case {
        int err;
        uint32_t code;
        const char* logged;  // at severity 1, or null
    } cases[] = {
        {0, FILE_SUCCESS, nullptr},
        {ENOENT, FILE_ERR_NOT_FOUND, nullptr},
        {ENOTDIR, FILE_ERR_PATH, nullptr},
        {EACCES, FILE_ERR_ACCESS, nullptr},
        {EWOULDBLOCK, FILE_ERR_SHARING, nullptr},
        {EIO, FILE_ERR_PATH, "Unexpected Win32 error [0x5]"},
        {ENOSPC, FILE_ERR_PATH, "Unexpected Win32 error [0x1c]"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        errno = c.err;
        EXPECT_EQ(IoMapWin32Error(), c.code) << "errno " << c.err;
        EXPECT_EQ(errno, c.err);
        // The message shows errno in hex: ENOSPC is 28 on Linux, so 0x1c. ENOTDIR maps to the same
        // code but must leave this list empty.
        std::vector<std::string> expected;
        if (c.logged)
            expected.push_back(c.logged);
        EXPECT_EQ(log.Take(LOG_TYPE_PERF), expected) << "errno " << c.err;
    }
}

}  // namespace

}  // namespace ExeIoTest_cpp
