#pragma once
// Waits (up to five seconds) until the file layer is quiet: at most `keep` file objects
// open, no transfer in flight, and — when none is kept — the I/O frame has closed every
// file (which releases its locks). Tests call it before tearing the frame down, which
// treats a file still open as fatal.
#include <cstdint>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"

inline bool WaitFilesIdle(uint32_t keep = 0) {
    for (int i = 0; i < 5000; ++i) {
        if (ExeFileGetOpenCount() <= keep && !ExeFileGetBytesInFlight() &&
            (keep || !IoGetPerfCounter(IOPERF_FILES_ALIVE)))
            return true;
        IoSleep(1);
    }
    return false;
}
