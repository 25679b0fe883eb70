/*
 * Checks the table that turns errno values into file result codes, along with the optional flag
 * that tells expected errors from the rest. Several errors share one code: EACCES, EEXIST and
 * EROFS, for example, all become an access error.
 */
#include "Base/Os/OsFileErr.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace OsFileErrTest_cpp {

TEST(OsFileErr, SystemErrorsMapToResultCodes) {
    struct Case {
        int err;
        uint32_t code;
        bool known;
    } cases[] = {
        {0, FILE_SUCCESS, true},           {ENOENT, FILE_ERR_NOT_FOUND, true},
        {ENOTDIR, FILE_ERR_PATH, true},    {ENAMETOOLONG, FILE_ERR_PATH, true},
        {ENXIO, FILE_ERR_PATH, true},      {ENETUNREACH, FILE_ERR_PATH, true},
        {EHOSTUNREACH, FILE_ERR_PATH, true}, {EACCES, FILE_ERR_ACCESS, true},
        {EPERM, FILE_ERR_ACCESS, true},    {EEXIST, FILE_ERR_ACCESS, true},
        {EROFS, FILE_ERR_ACCESS, true},    {EISDIR, FILE_ERR_ACCESS, true},
        {EWOULDBLOCK, FILE_ERR_SHARING, true},
        // Anything else is unexpected and counts as a path error.
        {EIO, FILE_ERR_PATH, false},       {ENOSPC, FILE_ERR_PATH, false},
        {EINVAL, FILE_ERR_PATH, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails.
        bool known = !c.known;
        EXPECT_EQ(OsFileErrFromErrno(c.err, &known), c.code) << "errno " << c.err;
        EXPECT_EQ(known, c.known) << "errno " << c.err;
        // Leaving out the flag must not change the code.
        EXPECT_EQ(OsFileErrFromErrno(c.err), c.code) << "errno " << c.err;
    }
}

}  // namespace OsFileErrTest_cpp
