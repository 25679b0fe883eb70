/*
 * Fills a buffer from the kernel's random source, continuing after short reads and interrupting
 * signals, and treats any other failure as fatal.
 */
#include "Base/Os/OsRandom.h"

#include "Base/Os/Assert.h"

#include <sys/random.h>

#include <cerrno>

void OsRandom(void* buffer, uint32_t bytes) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (bytes) {
        const ssize_t got = getrandom(out, bytes, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            FATAL("getrandom");
        }
        out += got;
        bytes -= uint32_t(got);
    }
}
