// The installer's system side on Linux: where the special folders are, who may write
// the machine's records, and the default message box and folder picker (zenity, started
// with an argument vector, when it is installed and there is a display).
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InFolder.h"
#include "Base/Os/Install/InstallAction.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

extern char** environ;

namespace {

// The first absolute entry of a colon-separated list variable, else def.
std::string FirstEntry(const char* variable, const char* def) {
    const char* value = getenv(variable);
    if (value && value[0] == '/')
        return std::string(value, strchrnul(value, ':'));
    return def;
}

bool IsFolder(const char16_t* path) {
    uint32_t attributes = OsGetFileAttributes(path);
    return attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTR_DIRECTORY);
}

// Runs zenity with args; its standard output goes to out when given. Returns its exit
// status, or -1 when it could not run.
int RunZenity(std::initializer_list<std::string> args, std::string* out) {
    if (!getenv("DISPLAY") || !getenv("DISPLAY")[0])
        return -1;
    std::vector<std::string> list = {"zenity"};
    list.insert(list.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : list)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    pid_t pid;
    int error = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out)
        close(pipeFds[1]);
    if (error != 0) {
        if (out)
            close(pipeFds[0]);
        return -1;
    }
    if (out) {
        char buffer[1024];
        ssize_t got;
        while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0)
                out->append(buffer, static_cast<size_t>(got));
        }
        close(pipeFds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // 127: the program is missing (posix_spawnp reports that only through the child).
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return -1;
    return WEXITSTATUS(status);
}

void DefaultMessageBox(OsWindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    (void)owner;
    LogMsgAnsi(LOG_TYPE_ERROR, "%s: %s", caption, text);
    RunZenity({(flags & INSTALL_MB_ICON_ERROR) ? "--error" : "--info", std::string("--title=") + caption,
               "--no-markup", std::string("--text=") + text},
              nullptr);
}

int DefaultPickFolder(const char* title, uint32_t chars, char16_t* folder) {
    char start[4 * MAX_PATH] = "";
    if (folder[0] && OsPathToSystem(folder, start, sizeof(start) - 1))
        StrAppendAnsi(start, "/", sizeof(start));
    std::string chosen;
    int status = RunZenity({"--file-selection", "--directory", std::string("--title=") + title,
                            std::string("--filename=") + start},
                           &chosen);
    if (status < 0 || status > 1)
        return -1;
    if (status == 1)
        return 0;
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r'))
        chosen.pop_back();
    char16_t path[MAX_PATH];
    if (chosen.empty() || !OsPathFromSystem(chosen.c_str(), path, MAX_PATH))
        return 0;
    StrCopy(folder, path, chars);
    return 1;
}

constexpr InstallOps DEFAULT_OPS = {DefaultMessageBox, DefaultPickFolder, OsGetDiskFreeBytes};
const InstallOps* s_ops = &DEFAULT_OPS;

}  // namespace

void InstallSetOps(const InstallOps* ops) {
    s_ops = ops ? ops : &DEFAULT_OPS;
}

const InstallOps* InstallGetOps() {
    return s_ops;
}

uint32_t InstallGetFolderPath(uint32_t csidl, uint32_t chars, char16_t* out) {
    out[0] = 0;
    char16_t path[MAX_PATH] = u"";
    char16_t base[MAX_PATH];
    bool create = (csidl & INSTALL_CSIDL_CREATE) != 0;
    switch (csidl & ~INSTALL_CSIDL_CREATE) {
        case INSTALL_CSIDL_PROGRAMS:
            if (OsGetUserFolder(OS_USER_FOLDER_DATA, MAX_PATH, base))
                PathCombine(path, base, u"applications", MAX_PATH);
            break;
        case INSTALL_CSIDL_COMMON_PROGRAMS:
            if (OsPathFromSystem(FirstEntry("XDG_DATA_DIRS", "/usr/local/share").c_str(), base, MAX_PATH))
                PathCombine(path, base, u"applications", MAX_PATH);
            break;
        case INSTALL_CSIDL_DESKTOP: {
            // Only a desktop the user has: a home without one gets none made for it.
            std::string desktop = FirstEntry("XDG_DESKTOP_DIR", "");
            const char* home = getenv("HOME");
            if (desktop.empty() && home && home[0] == '/')
                desktop = std::string(home) + "/Desktop";
            if (!desktop.empty() && OsPathFromSystem(desktop.c_str(), path, MAX_PATH) && !IsFolder(path))
                path[0] = 0;
            create = false;
            break;
        }
        case INSTALL_CSIDL_PROGRAM_FILES:
            StrCopy(path, u"\\opt", MAX_PATH);
            create = false;
            break;
        case INSTALL_CSIDL_PERSONAL:
            PathGetPersonalDir(path, MAX_PATH);
            break;
        default:
            break;  // no such folder here (a shared desktop, for one)
    }
    if (!path[0])
        return 0;
    // A folder asked for with the create flag is made by the action that uses it, so a
    // list built for one scope makes nothing in the other's folders.
    if ((!create && !IsFolder(path)) || StrLen(path) >= chars)
        return 0;
    StrCopy(out, path, chars);
    return 1;
}

uint32_t InstallIsAdmin() {
    // Without rights to the machine's records the install goes on for this user alone;
    // there is no way here to ask for more rights.
    char16_t store[MAX_PATH];
    OsRegGetStorePath(OS_REG_ROOT_MACHINE, store, MAX_PATH);
    char sys[4 * MAX_PATH];
    if (store[0] && OsPathToSystem(store, sys, sizeof(sys))) {
        std::string folder = sys;
        while (!folder.empty() && access(folder.c_str(), F_OK) != 0)
            folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
        if (folder.empty() || access(folder.c_str(), W_OK) != 0)
            LogMsg(LOG_TYPE_DEBUG, u"Install: no rights to the machine's records; installing for this user");
    }
    return 1;
}

uint32_t InstallWriteProbe(const char16_t* folder) {
    char sys[4 * MAX_PATH];
    if (!OsPathToSystem(folder, sys, sizeof(sys)))
        return errno ? errno : ENAMETOOLONG;
    // A file with no name vanishes with its descriptor, so a crash leaves nothing.
    int fd = open(sys, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        char16_t path[MAX_PATH];
        PathCombine(path, folder, INFOLDER_PROBE_NAME, MAX_PATH);
        if (!OsPathToSystem(path, sys, sizeof(sys)))
            return errno ? errno : ENAMETOOLONG;
        fd = open(sys, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            unlink(sys);
    }
    if (fd < 0)
        return static_cast<uint32_t>(errno);
    close(fd);
    return 0;
}
