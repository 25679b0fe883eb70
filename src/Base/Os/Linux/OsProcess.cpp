/*
 * Runs a child process with its standard output and error captured through two pipes, and
 * separately builds a one-line description of the system. OsProcessStart returns a heap-allocated
 * OsProcess that owns the read ends and must be handed to OsProcessClose. Waiting and closing both
 * go through Reap, which collects the child once and stores its exit status in the record. That
 * stored state also decides whether the process group may still be signalled.
 */
#include "Base/Os/OsProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

extern char** environ;

struct OsProcess {
    pid_t pid;
    int pipes[3];  // the parent's read ends, indexed by OS_PROCESS_OUTPUT and _ERROR
    // Once this is set the kernel may give pid to another process, so neither waitpid nor kill may
    // use it again.
    bool reaped;
    int status;
};

namespace {

void CloseFd(int* fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// True when the child ended (and was reaped now or before).
bool Reap(OsProcess* process, bool block) {
    if (process->reaped)
        return true;
    for (;;) {
        int status = 0;
        pid_t got = waitpid(process->pid, &status, block ? 0 : WNOHANG);
        if (got == process->pid) {
            process->reaped = true;
            // An exit code is kept as it is, and death by a signal becomes 128 plus its number, as
            // shells report it: exit(3) gives 3, SIGKILL gives 137.
            process->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

int64_t NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

OsProcess* OsProcessStart(const char* const* argv, uint32_t* error) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        *error = (uint32_t)errno;
        // If only the second pipe2 failed, the first pair is open and must be closed here. CloseFd
        // skips the ends still at -1, and errno was saved before close could change it.
        CloseFd(&out[0]), CloseFd(&out[1]), CloseFd(&err[0]), CloseFd(&err[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so the child keeps descriptors 1 and 2 while the
    // original pipe ends vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child the leader of a new group whose id equals its pid. The kill calls on
    // -pid rely on this to reach its descendants in that group too.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals are inherited across exec, so both are reset to keep the
    // parent's settings out of the child.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write ends, or reads would never report end of file after the
    // child exits.
    CloseFd(&out[1]);
    CloseFd(&err[1]);
    if (result != 0) {
        *error = (uint32_t)result;
        CloseFd(&out[0]);
        CloseFd(&err[0]);
        return nullptr;
    }
    OsProcess* process = new (std::nothrow) OsProcess{pid, {-1, out[0], err[0]}, false, 0};
    if (!process) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        CloseFd(&out[0]);
        CloseFd(&err[0]);
        *error = ENOMEM;
    }
    return process;
}

int32_t OsProcessRead(OsProcess* process, uint32_t pipe, void* buffer, uint32_t bytes) {
    if (pipe != OS_PROCESS_OUTPUT && pipe != OS_PROCESS_ERROR)
        return -1;
    for (;;) {
        // Blocks until data arrives; 0 means that every write end is closed.
        ssize_t got = read(process->pipes[pipe], buffer, bytes);
        if (got >= 0)
            return (int32_t)got;
        if (errno != EINTR)
            return -1;
    }
}

uint32_t OsProcessWait(OsProcess* process, uint32_t timeoutMs, int32_t* exitCode) {
    if (!process->reaped) {
        // A pidfd becomes readable when the child ends; kernels without one are polled.
        const int pidfd = (int)syscall(SYS_pidfd_open, process->pid, 0);
        const int64_t deadline = NowMs() + timeoutMs;
        // The child is checked before the deadline, so a timeout of 0 is a single check without
        // waiting.
        while (!Reap(process, false)) {
            const int64_t left = deadline - NowMs();
            if (left <= 0)
                break;
            if (pidfd >= 0) {
                pollfd fd = {pidfd, POLLIN, 0};
                // Each poll is capped at 60000 ms, which also keeps the value within int. A
                // timeout of 150000 waits at most 60000, 60000 and then about 30000.
                if (poll(&fd, 1, (int)(left < 60000 ? left : 60000)) < 0 && errno != EINTR) {
                    close(pidfd);
                    return OS_PROCESS_WAIT_FAILED;
                }
            } else {
                timespec step = {0, 10 * 1000 * 1000};
                nanosleep(&step, nullptr);
            }
        }
        if (pidfd >= 0)
            close(pidfd);
        if (!process->reaped)
            return OS_PROCESS_RUNNING;
    }
    *exitCode = process->status;
    return OS_PROCESS_ENDED;
}

void OsProcessTerminate(OsProcess* process) {
    if (!process->reaped)
        kill(-process->pid, SIGKILL);
}

void OsProcessClose(OsProcess* process) {
    if (!process)
        return;
    // A child that still runs is killed with its group, and the blocking Reap then leaves no
    // zombie behind.
    if (!Reap(process, false)) {
        OsProcessTerminate(process);
        Reap(process, true);
    }
    CloseFd(&process->pipes[OS_PROCESS_OUTPUT]);
    CloseFd(&process->pipes[OS_PROCESS_ERROR]);
    delete process;
}

void OsDescribeSystem(char* buffer, uint32_t bytes) {
    if (!bytes)
        return;
    utsname name;
    if (uname(&name) != 0)
        std::strcpy(name.sysname, "?"), name.release[0] = 0, name.version[0] = 0;
    char pretty[256] = "";
    if (FILE* file = std::fopen("/etc/os-release", "r")) {
        char line[512];
        while (std::fgets(line, sizeof(line), file)) {
            if (std::strncmp(line, "PRETTY_NAME=", 12) != 0)
                continue;
            const char* value = line + 12;
            size_t length = std::strcspn(value, "\r\n");
            // Strips a surrounding pair of quotes: "Name 1" with its quotes has length 8 and
            // becomes the 6 characters inside.
            if (length >= 2 && value[0] == '"' && value[length - 1] == '"')
                ++value, length -= 2;
            std::snprintf(pretty, sizeof(pretty), "%.*s", (int)length, value);
            break;
        }
        std::fclose(file);
    }
    std::snprintf(buffer, bytes, pretty[0] ? "%s %s %s (%s)" : "%s %s %s", name.sysname, name.release, name.version,
                  pretty);
}
