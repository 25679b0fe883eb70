#include "Base/Os/OsFileErr.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(OsFileErr, SystemErrorsMapToResultCodes) {
    struct Case {
        int err;
        uint32_t code;
    } cases[] = {
        {0, FILE_SUCCESS},           {ENOENT, FILE_ERR_NOT_FOUND}, {ENOTDIR, FILE_ERR_PATH},
        {ENAMETOOLONG, FILE_ERR_PATH}, {EACCES, FILE_ERR_ACCESS},  {EPERM, FILE_ERR_ACCESS},
        {EEXIST, FILE_ERR_ACCESS},   {EROFS, FILE_ERR_ACCESS},     {EISDIR, FILE_ERR_ACCESS},
        {EWOULDBLOCK, FILE_ERR_SHARING}, {EIO, FILE_ERR_PATH},     {ENXIO, FILE_ERR_PATH},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsFileErrFromErrno(c.err), c.code) << "errno " << c.err;
}
