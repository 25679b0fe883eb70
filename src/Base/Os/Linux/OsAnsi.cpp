/*
 * Carries out the program's file, folder and path calls on Linux. Program paths are wide text with
 * backslashes, system paths are UTF-8 with slashes, and OsPathToSystem and OsPathFromSystem carry
 * text across that border. A call that takes a program path converts it first and gives up if that
 * fails, so nothing on disk is touched for a path with no system form. Failure shows in the return
 * value and the cause is left in errno, which cleanup code saves and restores around its own
 * calls. A folder listing is read and sorted whole when it is opened, then handed out entry by
 * entry until its handle is closed.
 */
#include "Base/Os/OsAnsi.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Wide working size of a system path: a UTF-8 path of PATH_MAX bytes never needs more.
constexpr uint32_t SYS_PATH_CHARS = PATH_MAX;

// A program path as a system path, or false with errno set.
struct SysPath {
    char text[PATH_MAX];
    // Text holds nothing usable until this has returned true, so callers test the result before
    // they read it.
    bool Set(const char16_t* path) { return OsPathToSystem(path, text, sizeof(text)); }
};

// True for exactly "." and "..", the folder's own entry and its parent's; "..a" fails because its
// third character is not the terminator.
bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Attributes of an item by its system path; name is its last name (for hidden).
bool ReadAttributes(const char* sysPath, const char* name, uint32_t* attributes, struct stat* st) {
    // The link itself is looked at first, so a link whose target is gone still counts as an
    // existing item.
    if (lstat(sysPath, st) != 0)
        return false;
    uint32_t attr = 0;
    if (S_ISLNK(st->st_mode)) {
        attr |= OS_FILE_ATTR_REPARSE;
        struct stat target;
        if (stat(sysPath, &target) == 0)
            *st = target;  // a dangling link reads as the link itself
    }
    // From here st describes the target of a link that resolves, so a link to a folder carries
    // both the reparse and the directory bit.
    if (S_ISDIR(st->st_mode))
        attr |= OS_FILE_ATTR_DIRECTORY;
    // Read-only reflects the owner's write bit alone; it does not tell whether this process may
    // write the item.
    if (!(st->st_mode & S_IWUSR))
        attr |= OS_FILE_ATTR_READONLY;
    if (name[0] == '.' && !IsDotName(name))
        attr |= OS_FILE_ATTR_HIDDEN;
    *attributes = attr ? attr : OS_FILE_ATTR_NORMAL;
    return true;
}

// Lowers 'A' to 'Z' by adding 32, so 'A' (65) becomes 'a' (97); letters outside ASCII come back
// unchanged and must match exactly.
char16_t FoldAscii(char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 32) : ch;
}

// Wildcard match: '*' any run, '?' one character, ASCII case ignored.
bool MatchWild(const char16_t* pattern, const char16_t* name) {
    // The last '*' seen and the place in name where its run currently ends; going back to the last
    // star alone is enough, as earlier ones have already found their match.
    const char16_t* star = nullptr;
    const char16_t* starName = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            star = pattern++;
            starName = name;
        } else if (*pattern && (*pattern == u'?' || FoldAscii(*pattern) == FoldAscii(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // Lets the star swallow one more character and tries again behind it. With "*ab"
            // against "aab", 'b' fails on the second 'a', the star takes the first 'a', and "ab"
            // then matches the rest.
            pattern = star + 1;
            name = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which match nothing:
    // "a*" fits "a", but "a?" does not.
    while (*pattern == u'*')
        ++pattern;
    return !*pattern;
}

bool MatchPattern(const char16_t* pattern, const char16_t* name) {
    // "*.*" is the traditional spelling of "every name", dotted or not.
    if (!StrCmp(pattern, u"*.*", STR_COUNT_ALL))
        return true;
    // Without the case above, "*.*" would demand a dot here and miss a name such as "README".
    return MatchWild(pattern, name);
}

// A system name as wide text, only when it converts back to the very same bytes.
// Wide text holds what the system's UTF-8 can say up to three bytes a character;
// a name with longer sequences or bytes that are no UTF-8 would come out as
// another name, so it has no program form at all.
bool WideFromSystem(const char* name, char16_t* out, uint32_t chars, uint32_t* length) {
    *length = StrFromUtf8(out, name, chars);
    char back[PATH_MAX];
    uint32_t bytes = StrLenAnsi(name);
    // The byte counts are compared before the bytes, so memcmp stays within what was converted
    // back.
    if (bytes >= sizeof(back) || StrToUtf8(back, out, sizeof(back)) != bytes || std::memcmp(back, name, bytes)) {
        errno = EILSEQ;
        return false;
    }
    return true;
}

// Keeps a wide result within chars: its length, or the size it needs.
uint32_t Deliver(const char16_t* text, uint32_t chars, char16_t* dst) {
    uint32_t length = StrLen(text);
    // The length returned on success leaves out the terminator, the size returned on failure
    // includes it. A text of 4 characters gives 4 when chars is 5, but gives 5 and leaves dst
    // untouched when chars is 4.
    if (length + 1 > chars)
        return length + 1;
    StrCopy(dst, text, chars);
    return length;
}

}  // namespace

// ---- Path conversion -------------------------------------------------------------------

bool OsPathToSystem(const char16_t* path, char* out, uint32_t bytes) {
    ASSERTMSG(path, "path");
    if (IPath::DriveLength(path)) {
        errno = ENXIO;  // no drives or shares here
        return false;
    }
    // Checked before anything is written: a path that is too long is refused whole, since a cut
    // one could name a different file.
    if (!bytes || StrUtf8Bytes(path, STR_COUNT_ALL) > bytes) {
        errno = ENAMETOOLONG;
        return false;
    }
    StrToUtf8(out, path, bytes);
    // Going byte by byte is sound in UTF-8, because the bytes of a multi-byte character are all
    // above 127 and cannot equal a backslash.
    for (char* p = out; *p; ++p) {
        if (*p == '\\')
            *p = '/';
    }
    return true;
}

// Converts in a working buffer of full size and copies to out only when the whole path fits. On
// failure out becomes an empty string, provided chars leaves room for one.
bool OsPathFromSystem(const char* path, char16_t* out, uint32_t chars) {
    char16_t wide[SYS_PATH_CHARS + 1];
    uint32_t length;
    if (!WideFromSystem(path, wide, SYS_PATH_CHARS + 1, &length)) {
        if (chars)
            out[0] = 0;
        return false;
    }
    // The terminator counts too: "/tmp" needs chars to be at least 5.
    if (length >= SYS_PATH_CHARS || length + 1 > chars) {
        if (chars)
            out[0] = 0;
        errno = ENAMETOOLONG;
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        if (wide[i] == u'/')
            wide[i] = u'\\';
    }
    StrCopy(out, wide, chars);
    return true;
}

// ---- Wrappers ------------------------------------------------------------------------------

bool OsCreateDirectory(const char16_t* path) {
    // Makes one level only, open to the owner alone; the parent must exist, and a name already
    // taken is a failure.
    SysPath sys;
    return sys.Set(path) && mkdir(sys.text, 0700) == 0;
}

// Returns a descriptor the caller must close, or -1 with errno set. The steps are ordered: open,
// refuse folders, restore blocking mode, take the lock, and empty the file last.
int OsCreateFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags) {
    SysPath sys;
    if (!sys.Set(path))
        return -1;
    int mode = (access & OS_FILE_ACCESS_WRITE) ? ((access & OS_FILE_ACCESS_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    // Without O_NONBLOCK the open of a FIFO waits for its other end; the descriptor is
    // made blocking again once it is open, as its users expect.
    int open = mode | O_CLOEXEC | O_NONBLOCK;
    // Emptying is put off until the lock is held. With O_TRUNC the open itself would wipe a file
    // that another holder has locked, before the lock could refuse it.
    bool truncate = false;
    switch (disposition) {
        case OS_FILE_CREATE_NEW:
            open |= O_CREAT | O_EXCL;
            break;
        case OS_FILE_CREATE_ALWAYS:
            open |= O_CREAT;
            truncate = true;
            break;
        case OS_FILE_OPEN_EXISTING:
            break;
        case OS_FILE_OPEN_ALWAYS:
            open |= O_CREAT;
            break;
        case OS_FILE_TRUNCATE_EXISTING:
            truncate = true;
            break;
        default:
            FATAL_SWITCH(disposition);
    }
    int fd = ::open(sys.text, open | ((flags & OS_FILE_FLAG_NO_BUFFERING) ? O_DIRECT : 0), 0600);
    if (fd < 0 && errno == EINVAL && (flags & OS_FILE_FLAG_NO_BUFFERING))
        fd = ::open(sys.text, open, 0600);  // the file system keeps a cache regardless
    if (fd < 0)
        return -1;
    // Linux lets a folder be opened for reading, so the kind of item has to be checked on the
    // descriptor.
    struct stat st;
    bool statOk = fstat(fd, &st) == 0;
    if (!statOk || S_ISDIR(st.st_mode)) {
        // Saved because close may overwrite errno, which the caller reads for the reason.
        int err = statOk ? EISDIR : errno;
        close(fd);
        errno = err;
        return -1;
    }
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    // Other opens may share as far as this one allows: readers that let readers in
    // share the lock, anything else holds the file alone.
    int lock = LOCK_EX;
    if (share & OS_FILE_SHARE_WRITE)
        lock = 0;
    else if ((share & OS_FILE_SHARE_READ) && !(access & OS_FILE_ACCESS_WRITE))
        lock = LOCK_SH;
    // LOCK_NB makes a conflicting lock fail at once instead of waiting. The lock belongs to the
    // open file and goes when its last descriptor is closed; it binds only those who also use
    // flock.
    if ((lock && flock(fd, lock | LOCK_NB) != 0) || (truncate && ftruncate(fd, 0) != 0)) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

std::FILE* OsCreateStream(const char16_t* path) {
    SysPath sys;
    if (!sys.Set(path))
        return nullptr;
    // A link in the log's place is not followed (it could point at any file of the
    // user's), and a log file that already existed is made the owner's alone.
    int fd = ::open(sys.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // The mode given to open applies only to a file it creates, so an existing one is tightened
    // here: 0644 & 077 is 044, not zero, and the mode becomes 0600. Items that are not regular
    // files, such as devices, keep their mode.
    if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && (info.st_mode & 077) && fchmod(fd, 0600) != 0)) {
        int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "w");
    // A failed fdopen leaves the descriptor with this function, which must close it; after success
    // it belongs to the stream and goes with fclose.
    if (!file) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

// Follows links, so a link to a regular file counts; folders, FIFOs, devices and dangling links do
// not.
bool OsIsPlainFile(const char16_t* path) {
    SysPath sys;
    struct stat st;
    return sys.Set(path) && stat(sys.text, &st) == 0 && S_ISREG(st.st_mode);
}

bool OsRemoveDirectory(const char16_t* path) {
    SysPath sys;
    return sys.Set(path) && rmdir(sys.text) == 0;
}

// Removes a link itself and leaves its target alone; a folder is refused and needs
// OsRemoveDirectory.
bool OsDeleteFile(const char16_t* path) {
    SysPath sys;
    return sys.Set(path) && unlink(sys.text) == 0;
}

// ---- Folder listings ----------------------------------------------------------------------

struct OsFindHandle {
    TArray<char16_t> names;     // the matching names, each terminated
    TArray<uint32_t> starts;    // offsets into names, in listing order
    // Index into starts of the next entry to try; it moves past entries that have vanished as well
    // as those delivered.
    uint32_t next = 0;
    char folder[PATH_MAX];      // system folder with a trailing '/'
};

namespace {

// Delivers the next entry that still exists. Attributes are read now and not when the folder was
// listed, so they are fresh, and an item deleted in between is passed over.
bool FillEntry(OsFindHandle* find, OsFindData* data) {
    while (find->next < find->starts.Count()) {
        const char16_t* name = find->names.Ptr() + find->starts[find->next++];
        char narrow[PATH_MAX];
        uint32_t folderBytes = StrLenAnsi(find->folder);
        StrCopyAnsi(narrow, find->folder, sizeof(narrow));
        // The name goes straight behind the folder's trailing slash, so one buffer serves as the
        // full path and, from folderBytes on, as the bare name for the hidden test.
        StrToUtf8(narrow + folderBytes, name, sizeof(narrow) - folderBytes);
        struct stat st;
        uint32_t attributes;
        if (!ReadAttributes(narrow, narrow + folderBytes, &attributes, &st))
            continue;  // gone since the listing was read
        data->attributes = attributes;
        // For a link that resolves this is the target's size, since ReadAttributes has replaced
        // st.
        data->size = (attributes & OS_FILE_ATTR_DIRECTORY) ? 0 : static_cast<uint64_t>(st.st_size);
        data->writeTime = ExeTimeFileTimeFromTimespec(st.st_mtim);
        StrCopy(data->name, name, MAX_PATH);
        return true;
    }
    // Marks the end of the listing, so a caller can tell it from a real failure.
    errno = ENOENT;
    return false;
}

}  // namespace

// Only the last name of pattern may hold wildcards; the part before it is taken literally as the
// folder. The entries "." and ".." are not filtered out. A handle that is returned must go to
// OsFindClose.
OsFindHandle* OsFindFirstFile(const char16_t* pattern, OsFindData* data) {
    ASSERTMSG(pattern, "pattern");
    ASSERTMSG(data, "data");
    const char16_t* namePattern = PathFindFileName(pattern);
    char16_t folder[SYS_PATH_CHARS];
    // Counts the folder part with its separator: for "\etc\*.conf" it is 5, and the copy below
    // gets one more for the terminator.
    uint32_t folderChars = static_cast<uint32_t>(namePattern - pattern);
    if (folderChars + 1 > SYS_PATH_CHARS) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    StrCopy(folder, pattern, folderChars + 1);
    if (!folder[0])
        StrCopy(folder, u".\\", SYS_PATH_CHARS);
    char sysFolder[PATH_MAX];
    // One byte is held back for the slash that may be added below.
    if (!OsPathToSystem(folder, sysFolder, sizeof(sysFolder) - 1))
        return nullptr;
    DIR* dir = opendir(sysFolder);
    if (!dir)
        return nullptr;
    OsFindHandle* find = new OsFindHandle;
    uint32_t folderBytes = StrLenAnsi(sysFolder);
    if (sysFolder[folderBytes - 1] != '/')
        sysFolder[folderBytes++] = '/';
    sysFolder[folderBytes] = 0;
    StrCopyAnsi(find->folder, sysFolder, sizeof(find->folder));
    while (struct dirent* entry = readdir(dir)) {
        if (std::strchr(entry->d_name, '\\'))
            continue;  // would read as a separator in a program path
        char16_t name[MAX_PATH];
        uint32_t length;
        if (!WideFromSystem(entry->d_name, name, MAX_PATH, &length) || length + 1 >= MAX_PATH ||
            !MatchPattern(namePattern, name))
            continue;  // a name that fills MAX_PATH may have been cut
        find->starts.Append(find->names.AppendRun(name, length + 1));
    }
    closedir(dir);
    // A stable order whatever the file system lists first.
    const char16_t* base = find->names.Ptr();
    // Order ignores case first; names equal that way are then compared exactly, so "a" and "A"
    // have a fixed order too. The entries are offsets into names, which must not change during the
    // sort.
    std::sort(find->starts.begin(), find->starts.end(), [base](uint32_t a, uint32_t b) {
        int folded = StrCmpI(base + a, base + b, STR_COUNT_ALL);
        return folded ? folded < 0 : StrCmp(base + a, base + b, STR_COUNT_ALL) < 0;
    });
    // Nothing matched, or all that did is gone: the handle is freed here, and errno is set again
    // because freeing may change it.
    if (!FillEntry(find, data)) {
        OsFindClose(find);
        errno = ENOENT;
        return nullptr;
    }
    return find;
}

bool OsFindNextFile(OsFindHandle* find, OsFindData* data) {
    ASSERTMSG(find, "find");
    ASSERTMSG(data, "data");
    return FillEntry(find, data);
}

void OsFindClose(OsFindHandle* find) {
    delete find;
}

// ---- Folders and names ------------------------------------------------------------------------

uint32_t OsGetCurrentDirectory(uint32_t chars, char16_t* dst) {
    char narrow[PATH_MAX];
    char16_t wide[SYS_PATH_CHARS];
    if (!getcwd(narrow, sizeof(narrow)) || !OsPathFromSystem(narrow, wide, SYS_PATH_CHARS))
        return 0;
    return Deliver(wide, chars, dst);
}

uint32_t OsGetFileAttributes(const char16_t* path) {
    SysPath sys;
    if (!sys.Set(path))
        return OS_INVALID_FILE_ATTRIBUTES;
    // The hidden test needs the last name only; a path that ends in a slash gives an empty name,
    // which does not count as hidden.
    const char* name = std::strrchr(sys.text, '/');
    name = name ? name + 1 : sys.text;
    struct stat st;
    uint32_t attributes;
    return ReadAttributes(sys.text, name, &attributes, &st) ? attributes : OS_INVALID_FILE_ATTRIBUTES;
}

// Works on the text and the current folder alone, so the path need not exist. Returns the length,
// or the size needed when dst is too small, in which case dst is not written.
uint32_t OsGetFullPathName(const char16_t* path, uint32_t chars, char16_t* dst, char16_t** filePart) {
    ASSERTMSG(path, "path");
    if (filePart)
        *filePart = nullptr;
    if (!path[0]) {
        errno = ENOENT;
        return 0;
    }
    // The text to resolve: its root, then names separated by separators.
    char16_t source[2 * SYS_PATH_CHARS];
    // A path with a root is resolved as it stands; a copy shorter than the input means it was cut,
    // and that is refused.
    if (IPath::DriveLength(path) || IPath::IsSlash(path[0])) {
        if (StrCopyLen(source, path, 2 * SYS_PATH_CHARS) != StrLen(path)) {
            errno = ENAMETOOLONG;
            return 0;
        }
    } else {
        uint32_t cwd = OsGetCurrentDirectory(SYS_PATH_CHARS, source);
        // A value of SYS_PATH_CHARS or more would be a needed size and not a length, with nothing
        // written to source.
        if (!cwd || cwd >= SYS_PATH_CHARS)
            return 0;
        // One separator between them: a second after the root "\\" would read as a share.
        if (!IPath::IsSlash(source[cwd - 1]))
            source[cwd++] = u'\\';
        if (StrCopyLen(source + cwd, path, 2 * SYS_PATH_CHARS - cwd) != StrLen(path)) {
            errno = ENAMETOOLONG;
            return 0;
        }
    }
    char16_t out[2 * SYS_PATH_CHARS + 3];
    uint32_t length = IPath::Canonicalize(source, out);
    uint32_t result = Deliver(out, chars, dst);
    // The two are equal only when the text fitted, so dst may be read. A result that ends in a
    // separator has no file part, and filePart stays null.
    if (result == length && filePart && dst[length - 1] != u'\\') {
        char16_t* lastSeparator = StrChrR(dst, u'\\');
        *filePart = lastSeparator ? lastSeparator + 1 : dst;
    }
    return result;
}

uint32_t OsGetModuleFileName(const void* module, char16_t* dst, uint32_t chars) {
    ASSERTMSG(dst, "dst");
    char narrow[PATH_MAX];
    const char* file = nullptr;
    Dl_info info;
    // The address may lie anywhere inside the module; a name that is not absolute is not used, as
    // it depends on the folder the program was started in.
    if (module && dladdr(module, &info) && info.dli_fname && info.dli_fname[0] == '/')
        file = info.dli_fname;
    if (!file) {
        // The main program's name from dladdr is however it was started: ask the kernel.
        ssize_t length = readlink("/proc/self/exe", narrow, sizeof(narrow) - 1);
        // readlink adds no terminator, hence the byte held back above and the zero written below.
        if (length <= 0)
            return 0;
        narrow[length] = 0;
        file = narrow;
    }
    char16_t wide[SYS_PATH_CHARS];
    if (!OsPathFromSystem(file, wide, SYS_PATH_CHARS))
        return 0;
    uint32_t result = Deliver(wide, chars, dst);
    // Unlike the folder calls, this reports a buffer that is too small as 0 with ENAMETOOLONG, not
    // as the size needed.
    if (result > StrLen(wide)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    return result;
}

uint32_t OsGetTempPath(uint32_t chars, char16_t* dst) {
    const char* tmp = getenv("TMPDIR");
    if (!tmp || tmp[0] != '/')
        tmp = "/tmp";
    char16_t wide[SYS_PATH_CHARS];
    if (!OsPathFromSystem(tmp, wide, SYS_PATH_CHARS - 1))
        OsPathFromSystem("/tmp", wide, SYS_PATH_CHARS - 1);
    // The text is at least one character, since both sources start with '/'. The limit of
    // SYS_PATH_CHARS - 1 above leaves room for the separator, so "/tmp" becomes "\tmp\".
    uint32_t length = StrLen(wide);
    if (wide[length - 1] != u'\\')
        wide[length++] = u'\\', wide[length] = 0;
    return Deliver(wide, chars, dst);
}

bool OsMoveFile(const char16_t* from, const char16_t* to) {
    SysPath sysFrom;
    SysPath sysTo;
    if (!sysFrom.Set(from) || !sysTo.Set(to))
        return false;
    // The kernel checks and renames in one step, so an existing target is left as it is and the
    // call fails with EEXIST.
    if (renameat2(AT_FDCWD, sysFrom.text, AT_FDCWD, sysTo.text, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: check first.
    struct stat st;
    // lstat makes a dangling link count as a taken name as well.
    if (lstat(sysTo.text, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(sysFrom.text, sysTo.text) == 0;
}

bool OsMoveFileReplacing(const char16_t* from, const char16_t* to) {
    SysPath sysFrom;
    SysPath sysTo;
    if (!sysFrom.Set(from) || !sysTo.Set(to) || rename(sysFrom.text, sysTo.text) != 0)
        return false;
    // The new name lasts only once its folder is flushed; failing that is not worth
    // reporting, since the file is complete under one name or the other.
    char* slash = std::strrchr(sysTo.text, '/');
    // Cuts the path down to its folder. For "/a" the slash itself must stay, or the text would be
    // empty; a name with no slash uses "." below.
    if (slash == sysTo.text)
        slash[1] = 0;  // the root folder
    else if (slash)
        *slash = 0;
    int dirFd = open(slash ? sysTo.text : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

// Writes to a neighbour named path plus ".new", flushes it to disk and then renames it. Readers of
// path thus find the old content or the complete new one. Without replace, an existing path makes
// the move fail and stays untouched.
bool OsWriteFileWhole(const char16_t* path, const void* data, size_t bytes, bool replace) {
    const std::u16string temp = std::u16string(path) + u".new";
    std::FILE* file = OsCreateStream(temp.c_str());
    if (!file)
        return false;
    bool ok = std::fwrite(data, 1, bytes, file) == bytes;
    // Here and below the call stands before "&& ok", so it runs even after an earlier failure; the
    // stream has to be closed either way.
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok)
        ok = replace ? OsMoveFileReplacing(temp.c_str(), path) : OsMoveFile(temp.c_str(), path);
    if (!ok) {
        const int err = errno;
        OsDeleteFile(temp.c_str());
        errno = err;
    }
    return ok;
}

bool OsWriteFileNew(const char16_t* path, const void* data, size_t bytes) {
    SysPath sys;
    if (!sys.Set(path))
        return false;
    // O_EXCL means the file is created here or the call fails, so the unlink after a failed write
    // cannot hit a file that was there before.
    const int fd = ::open(sys.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    bool ok = true;
    // A write may take only part of the data, so the loop goes on from done. An interrupted write
    // is repeated, and zero bytes of input leave an empty file.
    for (size_t done = 0; ok && done < bytes;) {
        const ssize_t n = ::write(fd, p + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        const int err = errno;
        unlink(sys.text);
        errno = err;
    }
    return ok;
}

// Changes the folder for the whole process, and with it the meaning of relative paths in other
// threads.
bool OsSetCurrentDirectory(const char16_t* dir) {
    ASSERTMSG(dir, "dir");
    SysPath sys;
    return sys.Set(dir) && chdir(sys.text) == 0;
}

bool OsSetFileAttributes(const char16_t* path, uint32_t attributes) {
    SysPath sys;
    struct stat st;
    if (!sys.Set(path) || stat(sys.text, &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    // Only the read-only flag has an effect, on the owner's write bit: 0644 becomes 0444 and back.
    // Other attributes are ignored, and a link's target is what changes.
    mode = (attributes & OS_FILE_ATTR_READONLY) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    return chmod(sys.text, mode) == 0;
}

uint32_t OsGetUserFolder(uint32_t folder, uint32_t chars, char16_t* dst) {
    const char* variable = folder == OS_USER_FOLDER_CONFIG ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
    const char* below = folder == OS_USER_FOLDER_CONFIG ? ".config" : ".local/share";
    char narrow[PATH_MAX];
    const char* value = getenv(variable);
    if (value && value[0] == '/') {
        StrCopyAnsi(narrow, value, sizeof(narrow));
    } else {
        const char* home = getenv("HOME");
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[1024];
        // The user database is asked only when HOME is missing or not absolute. The name found
        // lies in buffer, so it must be used before this block ends.
        if ((!home || home[0] != '/') && getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 &&
            found)
            home = found->pw_dir;
        if (!home || home[0] != '/') {
            errno = ENOENT;
            return 0;
        }
        // snprintf returns the length it wanted, so a value of the buffer's size or more means the
        // text was cut; the cast turns a negative error into a large number that is caught too.
        if (static_cast<uint32_t>(snprintf(narrow, sizeof(narrow), "%s/%s", home, below)) >= sizeof(narrow)) {
            errno = ENAMETOOLONG;
            return 0;
        }
    }
    char16_t wide[SYS_PATH_CHARS];
    if (!OsPathFromSystem(narrow, wide, SYS_PATH_CHARS))
        return 0;
    uint32_t length = StrLen(wide);
    // Drops trailing separators so that callers can join names to it; the root "\" is kept.
    while (length > 1 && wide[length - 1] == u'\\')
        wide[--length] = 0;
    uint32_t result = Deliver(wide, chars, dst);
    // Deliver's needed size is turned into a plain failure with an empty dst, so a nonzero result
    // means the folder is there in full.
    if (result != length) {
        if (chars)
            dst[0] = 0;
        errno = ENAMETOOLONG;
        return 0;
    }
    return result;
}

uint32_t OsGetPersonalFolder(uint32_t chars, char16_t* dst) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(chars >= MAX_PATH, "chars>=MAX_PATH");
    uint32_t length = OsGetUserFolder(OS_USER_FOLDER_DATA, chars, dst);
    // The folder is also created if missing; a nonzero result from the tree call counts as
    // failure.
    if (!length || PathCreateDirectoryTree(dst, PATH_TREE_ALL)) {
        dst[0] = 0;
        return 0;
    }
    return length;
}

uint64_t OsGetDiskFreeBytes(const char16_t* path) {
    SysPath sys;
    struct statvfs fs;
    if (!sys.Set(path) || statvfs(sys.text, &fs) != 0)
        return 0;
    // Blocks kept back for the superuser are left out, as the smaller count is used. The cast
    // comes before the multiplication to keep it in 64 bits: 1000 blocks of 4096 bytes give
    // 4096000. A full disk and a failed query both give 0.
    return static_cast<uint64_t>(std::min(fs.f_bavail, fs.f_bfree)) * fs.f_frsize;
}

uint32_t OsGetErrorText(char16_t* dst, uint32_t chars, int code) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(chars, "chars");
    char buffer[256];
    // This form of strerror_r may return a fixed text and leave buffer unused, so the returned
    // pointer is the one to read.
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    uint32_t length = StrFromUtf8(dst, text, chars);
    for (uint32_t i = 0; i < length; ++i) {
        if (dst[i] == u'\r' || dst[i] == u'\n')
            dst[i] = u' ';
    }
    return length;
}

// Built once, on the first call, and kept for the life of the program, so the pointer stays valid.
// If the arguments cannot be read, the result is an empty string.
const char16_t* OsGetCommandLine() {
    static const std::u16string s_commandLine = [] {
        std::string raw;
        if (FILE* file = fopen("/proc/self/cmdline", "rb")) {
            char chunk[4096];
            size_t got;
            while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
                raw.append(chunk, got);
            fclose(file);
        }
        std::u16string line;
        std::u16string argument;
        size_t start = 0;
        while (start < raw.size()) {
            size_t end = raw.find('\0', start);
            if (end == std::string::npos)
                end = raw.size();
            // UTF-16 needs no more units than UTF-8 has bytes, so the byte count plus a terminator
            // is enough room.
            argument.assign(end - start + 1, u'\0');
            uint32_t length = StrFromUtf8Len(argument.data(), raw.data() + start,
                                             static_cast<uint32_t>(argument.size()),
                                             static_cast<uint32_t>(end - start));
            argument.resize(length);
            // An empty argument is quoted so that it does not vanish between two spaces: the
            // arguments prog, a b and an empty one give prog "a b" "".
            bool quote = argument.empty() || argument.find_first_of(u" \t") != std::u16string::npos;
            if (!line.empty())
                line += u' ';
            if (quote)
                line += u'"';
            line += argument;
            if (quote)
                line += u'"';
            start = end + 1;
        }
        return line;
    }();
    return s_commandLine.c_str();
}
