#include "Base/Os/OsFileErr.h"

#include <cerrno>

uint32_t OsFileErrFromErrno(int err, bool* known) {
    if (known)
        *known = true;
    switch (err) {
        case 0:
            return FILE_SUCCESS;
        case ENOENT:
            return FILE_ERR_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EEXIST:
        case EROFS:
        case EISDIR:  // a folder opened as a file is refused as access, not as a bad path
            return FILE_ERR_ACCESS;
        case EWOULDBLOCK:  // the share lock of the file is held by another open
            return FILE_ERR_SHARING;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ENXIO:  // a drive or share root, which the path layer refuses
        case ENETUNREACH:
        case EHOSTUNREACH:
            return FILE_ERR_PATH;
        default:
            if (known)
                *known = false;
            return FILE_ERR_PATH;
    }
}
