#include "Base/Os/OsShell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

bool OsShellOpenUrl(const char* url) {
    char opener[] = "xdg-open";
    char* argv[] = {opener, const_cast<char*>(url), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0)
        return false;
    // The opener hands off to the browser and ends soon; reap it without making anyone wait.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}
