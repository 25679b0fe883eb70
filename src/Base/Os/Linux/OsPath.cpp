#include "Base/Os/OsPath.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <cerrno>

namespace {

// Working size of one part of PathSplit.
constexpr uint32_t PART_CHARS = 256;

void CopyPart(char16_t* part, const char16_t* start, uint32_t length) {
    if (part)
        StrCopy(part, start, (length < PART_CHARS - 1 ? length : PART_CHARS - 1) + 1);
}

// Length of the leading run of non-separators.
uint32_t NameLength(const char16_t* text) {
    uint32_t length = 0;
    while (text[length] && !IPath::IsSlash(text[length]))
        ++length;
    return length;
}

}  // namespace

uint32_t IPath::DriveLength(const char16_t* path) {
    if (IsSlash(path[0]) && IsSlash(path[1])) {
        // A share root needs its server name; a missing share name ends it there, so the
        // drive never ends in a separator.
        uint32_t server = NameLength(path + 2);
        if (!server)
            return 0;
        uint32_t length = 2 + server;
        if (IsSlash(path[length])) {
            uint32_t share = NameLength(path + length + 1);
            if (share)
                length += 1 + share;
        }
        return length;
    }
    return (path[0] && path[1] == u':') ? 2 : 0;
}

// ---- Canonical paths and special folders ---------------------------------------------

bool PathFromString(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(src, "src");
    ASSERTMSG(dstChars, "dstChars");
    uint32_t length = OsGetFullPathName(src, dstChars, dst, nullptr);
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
    if (StrLen(joined) + 1 >= 2 * MAX_PATH) {
        dst[0] = 0;
        return false;
    }
    return PathFromString(dst, joined, dstChars);
}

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
    if (length && length < dstChars)
        return length;
    // No drives here: the fallback is the system's own temporary folder.
    StrCopy(dst, u"\\tmp\\", dstChars);
    return StrLen(dst);
}

bool OsSetCurrentDirToProgram() {
    char16_t folder[MAX_PATH];
    PathGetProgramDirectory(folder, MAX_PATH);
    return folder[0] && OsSetCurrentDirectory(folder);
}

// ---- Parts of paths ------------------------------------------------------------------------

bool PathIsRelative(const char16_t* path) {
    ASSERTMSG(path, "path");
    if (!path[0])
        return true;
    return !IPath::IsSlash(path[0]) && path[1] != u':';
}

const char16_t* PathFindFileName(const char16_t* path) {
    ASSERTMSG(path, "path");
    const char16_t* name = path;
    if (IPath::IsSlash(path[0]) && IPath::IsSlash(path[1]))
        name = path + IPath::DriveLength(path);
    for (const char16_t* p = name; *p; ++p) {
        if (IPath::IsSlash(*p) || *p == u':')
            name = p + 1;
    }
    return name;
}

char16_t* PathFindFileName(char16_t* path) {
    return const_cast<char16_t*>(PathFindFileName(static_cast<const char16_t*>(path)));
}

const char16_t* PathFindExtension(const char16_t* path) {
    const char16_t* name = PathFindFileName(path);
    const char16_t* dot = StrChrR(name, u'.');
    return dot ? dot : name + StrLen(name);
}

char16_t* PathFindExtension(char16_t* path) {
    return const_cast<char16_t*>(PathFindExtension(static_cast<const char16_t*>(path)));
}

void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext) {
    ASSERTMSG(path, "path");
    ASSERTMSG(path != drive, "path != drive");
    ASSERTMSG(path != dir, "path != dir");
    ASSERTMSG(path != fname, "path != fname");
    ASSERTMSG(path != ext, "path != ext");
    uint32_t driveLength = IPath::DriveLength(path);
    CopyPart(drive, path, driveLength);
    const char16_t* rest = path + driveLength;
    const char16_t* name = rest;
    for (const char16_t* p = rest; *p; ++p) {
        if (IPath::IsSlash(*p))
            name = p + 1;
    }
    CopyPart(dir, rest, static_cast<uint32_t>(name - rest));
    const char16_t* dot = StrChrR(name, u'.');
    uint32_t nameLength = StrLen(name);
    uint32_t stem = dot ? static_cast<uint32_t>(dot - name) : nameLength;
    CopyPart(fname, name, stem);
    CopyPart(ext, name + stem, nameLength - stem);
}

void PathMake(char16_t* dst, uint32_t dstChars, const char16_t* drive, const char16_t* dir,
              const char16_t* fname, const char16_t* ext) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(dstChars, "dstChars");
    char16_t* path = dst;
    char16_t* end = dst + dstChars - 1;  // the terminator's cell
    auto put = [&](char16_t ch) {
        if (path < end)
            *path++ = ch == u'/' ? u'\\' : ch;
    };
    auto putText = [&](const char16_t* text) {
        for (; *text; ++text)
            put(*text);
    };
    if (drive && drive[0]) {
        putText(drive);
        ASSERTMSG(!IPath::IsSlash(drive[StrLen(drive) - 1]), "!IsSlash(path[-1])");
    }
    if (dir && dir[0]) {
        putText(dir);
        if (!IPath::IsSlash(dir[StrLen(dir) - 1]))
            put(u'\\');
    }
    if (fname) {
        putText(IPath::IsSlash(fname[0]) ? fname + 1 : fname);
    }
    if (ext && ext[0]) {
        if (ext[0] != u'.')
            put(u'.');
        putText(ext);
    }
    *path = 0;
}

uint32_t PathMakeRelative(char16_t* dst, uint32_t fromFlags, const char16_t* from, uint32_t toFlags,
                          const char16_t* to, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(from, "from");
    ASSERTMSG(to, "to");
    ASSERTMSG(dstChars, "dstChars");
    dst[0] = 0;
    uint32_t fromLength = (fromFlags & PATH_REL_FOLDER) ? StrLen(from) : static_cast<uint32_t>(PathFindFileName(from) - from);
    uint32_t toLength = (toFlags & PATH_REL_FOLDER) ? StrLen(to) : static_cast<uint32_t>(PathFindFileName(to) - to);
    // Walk the names both paths share; common ends at the separator (or end) after them.
    uint32_t common = 0;
    bool any = false;
    for (uint32_t at = 0;;) {
        uint32_t fromName = 0;
        while (at + fromName < fromLength && !IPath::IsSlash(from[at + fromName]))
            ++fromName;
        uint32_t toName = 0;
        while (at + toName < toLength && !IPath::IsSlash(to[at + toName]))
            ++toName;
        if (fromName != toName || StrCmpI(from + at, to + at, fromName))
            break;
        if (at + fromName >= fromLength && at + toName >= toLength && !fromName)
            break;  // both ended
        any = true;
        common = at + fromName;
        if (common >= fromLength || common >= toLength)
            break;
        at = common + 1;
    }
    if (!any)
        return 0;
    // One ".." per name of the from path below the common part.
    char16_t out[2 * MAX_PATH];
    uint32_t length = 0;
    auto put = [&](const char16_t* text) {
        for (; *text; ++text) {
            if (length + 1 >= 2 * MAX_PATH)
                return false;
            out[length++] = *text;
        }
        return true;
    };
    bool fits = true;
    for (uint32_t at = common; at < fromLength;) {
        while (at < fromLength && IPath::IsSlash(from[at]))
            ++at;
        if (at >= fromLength)
            break;
        while (at < fromLength && !IPath::IsSlash(from[at]))
            ++at;
        fits = fits && put(length ? u"\\.." : u"..");
    }
    if (!length)
        fits = fits && put(u".");
    // Then the to path from its separator after the common part, unless only separators remain.
    uint32_t rest = common;
    while (rest < toLength && IPath::IsSlash(to[rest]))
        ++rest;
    if (rest < toLength) {
        fits = fits && put(u"\\");
        for (uint32_t at = rest; at < toLength && fits; ++at) {
            char16_t ch[2] = {IPath::IsSlash(to[at]) ? u'\\' : to[at], 0};
            fits = put(ch);
        }
    }
    out[length] = 0;
    if (!fits || length + 1 > dstChars)
        return 0;
    StrCopy(dst, out, dstChars);
    return 1;
}

// ---- Folder trees and files ----------------------------------------------------------------

namespace {

// The canonical path of a tree operation, its file name dropped with PATH_TREE_DROP_NAME.
bool TreePath(char16_t* out, const char16_t* path, uint32_t flags) {
    if (!PathFromString(out, path, MAX_PATH))
        return false;
    if (flags & PATH_TREE_DROP_NAME)
        *PathFindFileName(out) = 0;
    return true;
}

}  // namespace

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
        p += NameLength(p);
        while (IPath::IsSlash(*p))
            ++p;
        for (; *p; ++p) {
            if (!IPath::IsSlash(*p) || !p[1] || IPath::IsSlash(p[-1]))
                continue;
            char16_t kept = *p;
            *p = 0;
            OsCreateDirectory(full);
            *p = kept;
        }
    }
    if (OsCreateDirectory(full))
        return 0;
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
    return removedFirst;
}

bool PathDeleteFile(const char16_t* path) {
    ASSERTMSG(path, "path");
    return OsDeleteFile(path);
}

bool PathFileExists(const char16_t* path) {
    ASSERTMSG(path, "path");
    uint32_t attributes = OsGetFileAttributes(path);
    return attributes != OS_INVALID_FILE_ATTRIBUTES && !(attributes & OS_FILE_ATTR_DIRECTORY);
}

namespace {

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
    if (folderChars + StrLen(name) + 1 > MAX_PATH)
        return false;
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
            if (!kind || !JoinFits(entry.path, pattern, folderChars, data.name))
                continue;
            entry.kind = kind;
            entry.reserved = 0;
            entry.size = data.size;
            entry.writeTime = data.writeTime;
            entries->Append(entry);
        } while (OsFindNextFile(find, &data));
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
        uint32_t kind = KindOf(data, PATH_FIND_FOLDERS | (flags & (PATH_FIND_HIDDEN | PATH_FIND_SYSTEM)));
        char16_t sub[MAX_PATH];
        if (!kind || (data.attributes & OS_FILE_ATTR_REPARSE) || !JoinFits(sub, pattern, folderChars, data.name))
            continue;
        uint32_t subChars = StrLen(sub);
        if (subChars + 1 + StrLen(namePattern) + 1 > MAX_PATH)
            continue;
        sub[subChars] = u'\\';
        StrCopy(sub + subChars + 1, namePattern, MAX_PATH - subChars - 1);
        FindIn(entries, sub, flags, true);
    } while (OsFindNextFile(find, &data));
    OsFindClose(find);
}

}  // namespace

void PathFindFiles(TArray<PathFindEntry>* entries, const char16_t* pattern, uint32_t flags) {
    ASSERTMSG(entries, "entries");
    ASSERTMSG(pattern, "pattern");
    if (entries->Chunk() < 64)
        entries->SetChunk(64);
    FindIn(entries, pattern, flags, (flags & PATH_FIND_RECURSE) || StrStr(pattern, u"**"));
}
