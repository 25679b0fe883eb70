/*
 * Path, special-folder and directory-tree helpers built on the Os file calls. PathFromString turns
 * text into a full path, and the module, base-folder and tree functions go through it; on failure
 * it leaves an empty string and the reason in errno. The tree functions edit such a path in place
 * to make or remove one level at a time. PathFindFiles instead works on the pattern as given and
 * walks sub-folders by recursion, appending to the caller's array.
 */
#include "Base/Os/OsPath.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#include <cerrno>

// ---- Canonical paths and special folders ---------------------------------------------

bool PathFromString(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(src, "src");
    ASSERTMSG(dstChars, "dstChars");
    uint32_t length = OsGetFullPathName(src, dstChars, dst, nullptr);
    // A length equal to the buffer size is already too long, because the terminator needs a place:
    // with 10 characters of room, 9 is the longest path.
    if (!length || length >= dstChars) {
        // A result that does not fit sets no errno of its own; callers that report
        // errno must not see a stale (or zero) value.
        if (length)
            errno = ENAMETOOLONG;
        dst[0] = 0;
        return false;
    }
    return true;
}

bool PathFromStringInDir(char16_t* dst, const char16_t* path, const char16_t* baseDir, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(path, "path");
    ASSERTMSG(baseDir, "baseDir");
    ASSERTMSG(dstChars, "dstChars");
    // Resolved by text from the base folder, so the process's current folder, which other
    // threads rely on, never changes.
    char16_t base[MAX_PATH];
    uint32_t attributes = OS_INVALID_FILE_ATTRIBUTES;
    if (PathFromString(base, baseDir, MAX_PATH))
        attributes = OsGetFileAttributes(base);
    // The base must be an existing folder even when path is absolute and the base is not used for
    // the result.
    if (attributes == OS_INVALID_FILE_ATTRIBUTES || !(attributes & OS_FILE_ATTR_DIRECTORY)) {
        dst[0] = 0;
        return false;
    }
    if (!PathIsRelative(path))
        return PathFromString(dst, path, dstChars);
    char16_t joined[2 * MAX_PATH];
    StrCopy(joined, base, 2 * MAX_PATH);
    StrAppend(joined, u"\\", 2 * MAX_PATH);
    StrAppend(joined, path, 2 * MAX_PATH);
    // A text that fills the buffer may have been cut by the appends, so it is refused instead of
    // resolved to a wrong path.
    if (StrLen(joined) + 1 >= 2 * MAX_PATH) {
        dst[0] = 0;
        return false;
    }
    return PathFromString(dst, joined, dstChars);
}

// Returns the length written, or 0 with dst empty. A null module stands for the program file,
// which is how PathGetExePath uses it.
uint32_t PathGetModulePath(const void* module, char16_t* dst, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(dstChars, "dstChars");
    char16_t file[MAX_PATH];
    if (!OsGetModuleFileName(module, file, MAX_PATH)) {
        LogMsg(LOG_TYPE_ERROR, u"GetModuleName() failed %#x", errno);
        dst[0] = 0;
        return 0;
    }
    if (!PathFromString(dst, file, dstChars)) {
        LogMsg(LOG_TYPE_ERROR, u"GetFullPathName() failed %#x", errno);
        return 0;
    }
    return StrLen(dst);
}

uint32_t PathGetExePath(char16_t* dst, uint32_t dstChars) {
    return PathGetModulePath(nullptr, dst, dstChars);
}

uint32_t PathGetProgramModulePath(char16_t* dst, uint32_t dstChars) {
    return PathGetModulePath(nullptr, dst, dstChars);
}

uint32_t PathGetPersonalDir(char16_t* dst, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(dstChars, "dstChars");
    uint32_t length = OsGetUserFolder(OS_USER_FOLDER_DATA, dstChars, dst);
    if (!length) {
        LogMsg(LOG_TYPE_ERROR, u"GetPersonalDir() failed %#x", errno);
        dst[0] = 0;
    }
    return length;
}

uint32_t PathGetSettingsDir(char16_t* dst, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(dstChars, "dstChars");
    char16_t folder[MAX_PATH];
    // Counts the separator and the terminator: a folder of 20 characters and a product name of 5
    // need dstChars of at least 27.
    if (!OsGetUserFolder(OS_USER_FOLDER_CONFIG, MAX_PATH, folder) ||
        StrLen(folder) + 1 + StrLen(ProductGetName()) + 1 > dstChars) {
        dst[0] = 0;
        return 0;
    }
    PathCombine(dst, folder, ProductGetName(), dstChars);
    return StrLen(dst);
}

uint32_t PathGetTempDir(char16_t* dst, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(dstChars, "dstChars");
    uint32_t length = OsGetTempPath(dstChars, dst);
    // Zero means failure and a length of dstChars or more means it did not fit; both lead to the
    // fallback. That path ends in a separator, which OsPatchLock relies on when it appends a file
    // name directly.
    if (length && length < dstChars)
        return length;
    // No drives here: the fallback is the system's own temporary folder.
    StrCopy(dst, u"\\tmp\\", dstChars);
    return StrLen(dst);
}

void PathGetProgramDirectory(char16_t* dst, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(dstChars, "dstChars");
    char16_t exe[MAX_PATH];
    if (!PathGetExePath(exe, MAX_PATH)) {
        dst[0] = 0;
        return;
    }
    char16_t drive[PATH_PART_CHARS];
    char16_t dir[PATH_PART_CHARS];
    PathSplit(exe, drive, dir, nullptr, nullptr);
    PathMake(dst, dstChars, drive, dir, nullptr, nullptr);
}

bool OsSetCurrentDirToProgram() {
    char16_t folder[MAX_PATH];
    PathGetProgramDirectory(folder, MAX_PATH);
    // An empty folder means the program path could not be found, and the current folder is then
    // left alone.
    return folder[0] && OsSetCurrentDirectory(folder);
}

// ---- Folder trees and files ----------------------------------------------------------------

namespace {

// The canonical path of a tree operation, its file name dropped with PATH_TREE_DROP_NAME.
bool TreePath(char16_t* out, const char16_t* path, uint32_t flags) {
    if (!PathFromString(out, path, MAX_PATH))
        return false;
    // The name pointer lies inside out, so writing a zero there cuts the path just after its last
    // separator.
    if (flags & PATH_TREE_DROP_NAME)
        *PathFindFileName(out) = 0;
    return true;
}

}  // namespace

// Without PATH_TREE_SYSTEM_ERROR the results are 0 for made or already there, 2 for no permission
// or a read-only file system, 3 when something other than a folder has the name, 4 for an existing
// folder with PATH_TREE_FAIL_EXISTS, and 1 for the rest. With that flag an errno value is returned
// instead.
uint32_t PathCreateDirectoryTree(const char16_t* path, uint32_t flags) {
    ASSERTMSG(path, "path");
    char16_t full[MAX_PATH];
    if (!TreePath(full, path, flags))
        return (flags & PATH_TREE_SYSTEM_ERROR) ? static_cast<uint32_t>(errno) : 1;
    if (flags & PATH_TREE_ALL) {
        // The root and the first name are taken to exist.
        char16_t* p = full;
        while (IPath::IsSlash(*p))
            ++p;
        p += IPath::NameLength(p);
        while (IPath::IsSlash(*p))
            ++p;
        for (; *p; ++p) {
            if (!IPath::IsSlash(*p) || !p[1] || IPath::IsSlash(p[-1]))
                continue;
            char16_t kept = *p;
            *p = 0;
            // The result is ignored because a parent usually exists already; a real problem shows
            // up when the last folder is made.
            OsCreateDirectory(full);
            *p = kept;
        }
    }
    if (OsCreateDirectory(full))
        return 0;
    // Kept before the attribute query, which may overwrite errno.
    int err = errno;
    uint32_t attributes = err == EEXIST ? OsGetFileAttributes(full) : OS_INVALID_FILE_ATTRIBUTES;
    bool folderExists = attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTR_DIRECTORY);
    if (flags & PATH_TREE_SYSTEM_ERROR)
        return (folderExists && !(flags & PATH_TREE_FAIL_EXISTS)) ? 0 : static_cast<uint32_t>(err);
    if (err == EACCES || err == EPERM || err == EROFS)
        return 2;
    if (err != EEXIST || attributes == OS_INVALID_FILE_ATTRIBUTES)
        return 1;
    if (folderExists)
        return (flags & PATH_TREE_FAIL_EXISTS) ? 4 : 0;
    return 3;
}

bool PathRemoveDirectoryTree(const char16_t* path, uint32_t flags) {
    ASSERTMSG(path, "path");
    char16_t full[MAX_PATH];
    if (!TreePath(full, path, flags))
        return false;
    bool removedFirst = false;
    for (;;) {
        uint32_t attributes = OsGetFileAttributes(full);
        // A link to a folder is never removed, and the first item that fails any of these tests
        // ends the climb.
        if (attributes == OS_INVALID_FILE_ATTRIBUTES || !(attributes & OS_FILE_ATTR_DIRECTORY) ||
            (attributes & OS_FILE_ATTR_REPARSE) || !OsRemoveDirectory(full))
            break;
        removedFirst = true;
        if (!(flags & PATH_TREE_ALL))
            break;
        uint32_t length = StrLen(full);
        uint32_t cut = length;
        while (cut && IPath::IsSlash(full[cut - 1]))
            --cut;
        while (cut && !IPath::IsSlash(full[cut - 1]))
            --cut;
        while (cut > 1 && IPath::IsSlash(full[cut - 1]))
            --cut;
        if (cut >= length || !cut)
            break;
        full[cut] = 0;
    }
    // True as soon as the named folder itself is gone, even if a parent could not be removed.
    return removedFirst;
}

bool PathDeleteFile(const char16_t* path) {
    ASSERTMSG(path, "path");
    return OsDeleteFile(path);
}

bool PathFileExists(const char16_t* path) {
    ASSERTMSG(path, "path");
    uint32_t attributes = OsGetFileAttributes(path);
    // A folder does not count as an existing file here.
    return attributes != OS_INVALID_FILE_ATTRIBUTES && !(attributes & OS_FILE_ATTR_DIRECTORY);
}

namespace {

// Matches exactly "." and "..", not "..." or a name such as ".x"; walking into those two entries
// would never end.
bool IsDots(const char16_t* name) {
    return name[0] == u'.' && (!name[1] || (name[1] == u'.' && !name[2]));
}

// Kind flags of a listed item, or 0 when the flags leave it out.
uint32_t KindOf(const OsFindData& data, uint32_t flags) {
    uint32_t kind = (data.attributes & OS_FILE_ATTR_DIRECTORY) ? PATH_FIND_FOLDERS : PATH_FIND_FILES;
    if (!(flags & kind) || ((data.attributes & OS_FILE_ATTR_DIRECTORY) && IsDots(data.name)))
        return 0;
    if (data.attributes & OS_FILE_ATTR_HIDDEN) {
        if (!(flags & PATH_FIND_HIDDEN))
            return 0;
        kind |= PATH_FIND_HIDDEN;
    }
    if (data.attributes & OS_FILE_ATTR_SYSTEM) {
        if (!(flags & PATH_FIND_SYSTEM))
            return 0;
        kind |= PATH_FIND_SYSTEM;
    }
    return kind;
}

// folder + name when it fits in MAX_PATH.
bool JoinFits(char16_t* out, const char16_t* folder, uint32_t folderChars, const char16_t* name) {
    // folderChars includes the separator at the end of the folder part, so just the terminator is
    // added.
    if (folderChars + StrLen(name) + 1 > MAX_PATH)
        return false;
    // The limit folderChars + 1 copies the folder part of a longer pattern and nothing of the name
    // after it.
    StrCopy(out, folder, folderChars + 1);
    StrAppend(out, name, MAX_PATH);
    return true;
}

void FindIn(TArray<PathFindEntry>* entries, const char16_t* pattern, uint32_t flags, bool recurse) {
    const char16_t* namePattern = PathFindFileName(pattern);
    uint32_t folderChars = static_cast<uint32_t>(namePattern - pattern);
    OsFindData data;
    OsFindHandle* find = OsFindFirstFile(pattern, &data);
    if (find) {
        do {
            uint32_t kind = KindOf(data, flags);
            PathFindEntry entry;
            // In a do-while, continue still evaluates the condition, so a skipped item moves on to
            // the next one.
            if (!kind || !JoinFits(entry.path, pattern, folderChars, data.name))
                continue;
            entry.kind = kind;
            entry.reserved = 0;
            entry.size = data.size;
            entry.writeTime = data.writeTime;
            entries->Append(entry);
        } while (OsFindNextFile(find, &data));
        // A folder without a match is no error: ENOENT and ENOTDIR skip the log, and the
        // sub-folders are still searched.
        OsFindClose(find);
    } else if (errno != ENOENT && errno != ENOTDIR) {
        int err = errno;
        LogMsg(LOG_TYPE_ERROR, u"PathFindFiles(%s) failed %#x", pattern, err);
        errno = err;  // the caller may still read why
        return;
    }
    if (!recurse)
        return;
    // Every sub-folder in listing order, searched with the same name pattern.
    char16_t all[MAX_PATH];
    if (!JoinFits(all, pattern, folderChars, u"*") || !(find = OsFindFirstFile(all, &data)))
        return;
    do {
        // Folders are walked even when the caller did not ask to have them listed, but hidden and
        // system ones only with their flags.
        uint32_t kind = KindOf(data, PATH_FIND_FOLDERS | (flags & (PATH_FIND_HIDDEN | PATH_FIND_SYSTEM)));
        char16_t sub[MAX_PATH];
        // Links to folders are skipped, so a link pointing back up the tree cannot make the
        // recursion endless.
        if (!kind || (data.attributes & OS_FILE_ATTR_REPARSE) || !JoinFits(sub, pattern, folderChars, data.name))
            continue;
        uint32_t subChars = StrLen(sub);
        if (subChars + 1 + StrLen(namePattern) + 1 > MAX_PATH)
            continue;
        sub[subChars] = u'\\';
        // Puts the same name pattern behind the sub-folder: \data\*.txt with the folder maps
        // becomes \data\maps\*.txt. The length test above guarantees that it fits.
        StrCopy(sub + subChars + 1, namePattern, MAX_PATH - subChars - 1);
        // The outer listing stays open during the call, so each level of depth holds one more find
        // handle.
        FindIn(entries, sub, flags, true);
    } while (OsFindNextFile(find, &data));
    OsFindClose(find);
}

}  // namespace

void PathFindFiles(TArray<PathFindEntry>* entries, const char16_t* pattern, uint32_t flags) {
    ASSERTMSG(entries, "entries");
    ASSERTMSG(pattern, "pattern");
    // Raises a small growth step, since entries are appended one by one; a larger step set by the
    // caller is kept.
    if (entries->Chunk() < 64)
        entries->SetChunk(64);
    // A pattern containing "**" asks for recursion even without the flag.
    FindIn(entries, pattern, flags, (flags & PATH_FIND_RECURSE) || StrStr(pattern, u"**"));
}
