/*
 * Keeps a second copy of the program from starting beside the first, using a lock file in the
 * user's data folder. OsCheckSingleInstance returns 0 once this process holds the lock; otherwise
 * it polls until the lock comes free, the finder reports a window, or the time runs out. The held
 * descriptor stays in s_lockFd until OsReleaseSingleInstance closes it. The finder and the wait
 * times should be set before the check.
 */
#include "Base/Os/OsInstance.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {

std::atomic<OsInstanceWindowFinder> s_finder{nullptr};
std::atomic<uint32_t> s_waitMs{60000};
std::atomic<uint32_t> s_stepMs{250};
int s_lockFd = -1;

// The lock file: "MV-Mutex-Window-<title>" in the product's per-user folder. The title
// becomes one file name: separators and control characters turn into '_'.
bool LockPath(const char16_t* title, char16_t* path, char16_t* folder) {
    char16_t base[MAX_PATH];
    if (!OsGetUserFolder(OS_USER_FOLDER_DATA, MAX_PATH, base))
        return false;
    PathCombine(folder, base, ProductGetName(), MAX_PATH);
    char16_t name[128];
    StrCopy(name, u"MV-Mutex-Window-", 128);
    StrAppend(name, title, 128);
    for (char16_t* p = name; *p; ++p) {
        if (*p < 0x20 || *p == u'\\' || *p == u'/' || *p == u':')
            *p = u'_';
    }
    // Counts folder, separator, name and terminator; errno is set by hand because the caller logs
    // it and compares it with EWOULDBLOCK.
    if (StrLen(folder) + 1 + StrLen(name) + 1 > MAX_PATH) {
        errno = ENAMETOOLONG;
        return false;
    }
    PathCombine(path, folder, name, MAX_PATH);
    return true;
}

// The lock file's descriptor with the lock held, or -1 (EWOULDBLOCK: held elsewhere).
int TakeLock(const char16_t* title) {
    char16_t path[MAX_PATH];
    char16_t folder[MAX_PATH];
    if (!LockPath(title, path, folder))
        return -1;
    int fd = OsCreateFile(path, OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE, 0, OS_FILE_OPEN_ALWAYS, 0);
    // Only a missing folder earns a second open, after the tree call has returned 0 for success.
    if (fd < 0 && errno == ENOENT && !PathCreateDirectoryTree(folder, PATH_TREE_ALL))
        fd = OsCreateFile(path, OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE, 0, OS_FILE_OPEN_ALWAYS, 0);
    return fd;
}

void SleepMs(uint32_t ms) {
    struct timespec wait = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time still left back into wait, so a signal does not restart the full
    // sleep.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

}  // namespace

uint32_t OsCheckSingleInstance(const char16_t* title, bool* failed) {
    ASSERTMSG(title, "title");
    ASSERTMSG(failed, "failed");
    if (s_lockFd >= 0)
        return 0;  // this process is the running copy
    s_lockFd = TakeLock(title);
    if (s_lockFd >= 0)
        return 0;
    // Any error other than a held lock gets one more try before the check gives up with *failed
    // set.
    if (errno != EWOULDBLOCK) {
        LogMsg(LOG_TYPE_ERROR, u"CreateMutexA() failed with GetLastError() %x", errno);
        s_lockFd = TakeLock(title);
        if (s_lockFd >= 0)
            return 0;
        if (errno != EWOULDBLOCK) {
            LogMsg(LOG_TYPE_ERROR, u"OpenMutexA() failed with GetLastError() %x", errno);
            *failed = true;
            return 1;
        }
    }
    uint32_t total = s_waitMs.load();
    uint32_t step = s_stepMs.load();
    for (uint32_t waited = 0; waited < total; waited += step) {
        OsInstanceWindowFinder finder = s_finder.load();
        // A window found means the other copy is alive: the result is 1 and *failed stays
        // untouched.
        if (finder && finder(title))
            return 1;
        // The last sleep is shortened to fit: a total of 600 with a step of 250 sleeps 250, 250
        // and 100.
        SleepMs(step < total - waited ? step : total - waited);
        s_lockFd = TakeLock(title);
        if (s_lockFd >= 0)
            return 0;  // the running copy has ended
    }
    *failed = true;
    return 1;
}

void OsSetInstanceWindowFinder(OsInstanceWindowFinder finder) {
    s_finder.store(finder);
}

void OsSetSingleInstanceWait(uint32_t totalMs, uint32_t stepMs) {
    s_waitMs.store(totalMs);
    // A step of zero would never advance the wait loop, so it becomes 1.
    s_stepMs.store(stepMs ? stepMs : 1);
}

void OsReleaseSingleInstance() {
    if (s_lockFd >= 0)
        close(s_lockFd);
    s_lockFd = -1;
}
