/*
 * Takes Windows-style paths apart and puts them together as text, without touching the disk.
 * PathSplit cuts a path into drive, directory, name and extension, and PathMake joins such parts
 * again; the functions that get, remove or set a part run one after the other with local buffers
 * between them. Both kinds of slash are accepted as input, and the joining code writes
 * backslashes. Text that does not fit is cut by the joining functions, while PathMakeRelative
 * fails instead.
 */
#include "Base/Rtl/Path.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Str.h"

namespace {

void CheckArgs(const char16_t* dst, const char16_t* src, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(src, "src");
    ASSERTMSG(dstChars, "dstChars");
}

void CopyPart(char16_t* part, const char16_t* start, uint32_t length) {
    // The part is not terminated inside the path, so the count is what ends the copy; the + 1 is
    // the terminator's cell. A null part is one the caller does not want.
    if (part)
        StrCopy(part, start, (length < PATH_PART_CHARS - 1 ? length : PATH_PART_CHARS - 1) + 1);
}

}  // namespace

uint32_t IPath::NameLength(const char16_t* text) {
    uint32_t length = 0;
    while (text[length] && !IsSlash(text[length]))
        ++length;
    return length;
}

uint32_t IPath::DriveLength(const char16_t* path) {
    if (IsSlash(path[0]) && IsSlash(path[1])) {
        // A share root needs its server name; a missing share name ends it there, so the
        // drive never ends in a separator.
        uint32_t server = NameLength(path + 2);
        if (!server)
            return 0;
        // For "\\srv\share\x" the server ends at 5 and the share brings the root to 11; "\\srv\"
        // stays at 5.
        uint32_t length = 2 + server;
        if (IsSlash(path[length])) {
            uint32_t share = NameLength(path + length + 1);
            if (share)
                length += 1 + share;
        }
        return length;
    }
    // Any first character before a colon counts as a drive.
    return (path[0] && path[1] == u':') ? 2 : 0;
}

uint32_t IPath::Canonicalize(const char16_t* path, char16_t* out) {
    // The last character is read below, so path must not be empty. The result can be one character
    // longer than path ("a" becomes "\a"), so out needs StrLen(path) + 2 cells and must not be
    // path itself.
    ASSERTMSG(path[0], "path[0]");
    uint32_t rootLength = DriveLength(path);
    // A share root has at least three characters, so length 2 can only mean a drive.
    bool isDrive = rootLength == 2;
    uint32_t length = 0;
    for (uint32_t i = 0; i < rootLength; ++i)
        out[length++] = IsSlash(path[i]) ? u'\\' : path[i];
    if (isDrive || !rootLength)
        out[length++] = u'\\';
    // ".." never climbs above the root.
    const uint32_t top = length;
    const char16_t* in = path + rootLength;
    while (*in) {
        while (IsSlash(*in))
            ++in;
        const char16_t* name = in;
        while (*in && !IsSlash(*in))
            ++in;
        uint32_t nameLength = static_cast<uint32_t>(in - name);
        if (!nameLength || (nameLength == 1 && name[0] == u'.'))
            continue;
        if (nameLength == 2 && name[0] == u'.' && name[1] == u'.') {
            // Drops the last name: "C:/a/./b/../c" reaches "C:\a\b", falls back to "C:\a" and ends
            // as "C:\a\c". At the root nothing is removed, and its separator stays.
            while (length > top && out[length - 1] != u'\\')
                --length;
            if (length > top)
                --length;  // the separator before the dropped name
            continue;
        }
        if (out[length - 1] != u'\\')
            out[length++] = u'\\';
        for (uint32_t i = 0; i < nameLength; ++i)
            out[length++] = name[i];
    }
    // A separator at the end of the input is kept, but not doubled when the output is already a
    // bare root.
    if (IsSlash(path[StrLen(path) - 1]) && out[length - 1] != u'\\')
        out[length++] = u'\\';
    out[length] = 0;
    return length;
}

// ---- Parts of paths ----------------------------------------------------------------------

bool PathIsRelative(const char16_t* path) {
    ASSERTMSG(path, "path");
    if (!path[0])
        return true;
    // "C:x" and "\x" both count as not relative, although neither names a full location.
    return !IPath::IsSlash(path[0]) && path[1] != u':';
}

const char16_t* PathFindFileName(const char16_t* path) {
    ASSERTMSG(path, "path");
    const char16_t* name = path;
    // Skipping the share root keeps "\\srv\share" from returning "share" as a file name.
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
    // Searching only the name ignores dots in folders: "a.b\c" has no extension and gives the end
    // of the text, never null. With several dots the last one counts.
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
    // A share root too long for its part is cut like every other part, but never
    // right after a separator: a root never ends in one.
    uint32_t driveKept = driveLength < PATH_PART_CHARS - 1 ? driveLength : PATH_PART_CHARS - 1;
    while (driveKept && IPath::IsSlash(path[driveKept - 1]))
        --driveKept;
    CopyPart(drive, path, driveKept);
    // Starts after the whole root, even if the drive part was cut, so the cut characters do not
    // slip into dir. "C:\dir\file.txt" gives "C:", "\dir\", "file" and ".txt".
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
        // Once the buffer is full further characters are dropped silently, which leaves the
        // terminator's cell free.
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
        // Exactly one separator must stand between folder and name, so a missing one is added here
        // and a leading one on fname is skipped below.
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
    // Every failure thus leaves an empty string. It also means dst must not be from or to, since
    // their text is read afterwards.
    dst[0] = 0;
    // Without the folder flag the last name is taken as a file and left out, so the comparison is
    // between folders.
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
        // Reached when both paths end in a separator at the same place; the empty name after it
        // must not count as shared.
        if (at + fromName >= fromLength && at + toName >= toLength && !fromName)
            break;  // both ended
        any = true;
        common = at + fromName;
        if (common >= fromLength || common >= toLength)
            break;
        at = common + 1;
    }
    // Nothing shared, as with different drives, means no relative path exists.
    if (!any)
        return 0;
    // One ".." per name of the from path below the common part.
    char16_t out[2 * MAX_PATH];
    uint32_t length = 0;
    auto put = [&](const char16_t* text) {
        for (; *text; ++text) {
            // Keeps one cell for the terminator. After a failure, fits stops all further
            // appending.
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
    // With nothing to climb, the result starts at the folder itself: "C:\a" to "C:\a\b" gives
    // ".\b", and two equal folders give ".".
    if (!length)
        fits = fits && put(u".");
    // Then the to path from its separator after the common part, unless only separators remain.
    uint32_t rest = common;
    while (rest < toLength && IPath::IsSlash(to[rest]))
        ++rest;
    if (rest < toLength) {
        // With both folder flags set, "C:\a\b" to "C:\a\c\d" has ".." so far and ends as "..\c\d".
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

// ---- Composing paths ----------------------------------------------------------------------

void PathCombine(char16_t* dst, const char16_t* folder, const char16_t* name, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(folder, "folder");
    ASSERTMSG(name, "name");
    ASSERTMSG(dstChars, "dstChars");
    // PathMake writes dst from its start, so an input held in dst is read from a copy.
    char16_t folderCopy[MAX_PATH];
    char16_t nameCopy[MAX_PATH];
    if (dst == folder) {
        StrCopy(folderCopy, folder, MAX_PATH);
        folder = folderCopy;
    }
    if (dst == name) {
        StrCopy(nameCopy, name, MAX_PATH);
        name = nameCopy;
    }
    // The name is always appended: folder "a" with name "\b" gives "a\b", and an empty folder
    // gives the name alone.
    PathMake(dst, dstChars, nullptr, folder, name, nullptr);
}

void PathGetDirectory(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    CheckArgs(dst, src, dstChars);
    char16_t drive[PATH_PART_CHARS];
    char16_t dir[PATH_PART_CHARS];
    // The parts land in local buffers before dst is written, so dst may be src here and in the
    // functions below. The directory keeps its last separator: "C:\a\b.txt" gives "C:\a\".
    PathSplit(src, drive, dir, nullptr, nullptr);
    PathMake(dst, dstChars, drive, dir, nullptr, nullptr);
}

void PathGetFileName(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    CheckArgs(dst, src, dstChars);
    char16_t fname[PATH_PART_CHARS];
    char16_t ext[PATH_PART_CHARS];
    PathSplit(src, nullptr, nullptr, fname, ext);
    PathMake(dst, dstChars, nullptr, nullptr, fname, ext);
}

void PathRemoveExtension(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    CheckArgs(dst, src, dstChars);
    char16_t drive[PATH_PART_CHARS];
    char16_t dir[PATH_PART_CHARS];
    char16_t fname[PATH_PART_CHARS];
    PathSplit(src, drive, dir, fname, nullptr);
    PathMake(dst, dstChars, drive, dir, fname, nullptr);
}

void PathSetExtension(char16_t* dst, const char16_t* src, const char16_t* ext, uint32_t dstChars) {
    CheckArgs(dst, src, dstChars);
    ASSERTMSG(ext, "ext");
    // Unlike src, ext is read by PathMake while dst is being filled, so it cannot share that
    // buffer. It may come with or without its dot, and an empty one removes the extension.
    ASSERTMSG(dst != ext, "dst != ext");
    char16_t drive[PATH_PART_CHARS];
    char16_t dir[PATH_PART_CHARS];
    char16_t fname[PATH_PART_CHARS];
    PathSplit(src, drive, dir, fname, nullptr);
    PathMake(dst, dstChars, drive, dir, fname, ext);
}

void PathSetDefaultExtension(char16_t* dst, const char16_t* src, const char16_t* ext, uint32_t dstChars) {
    CheckArgs(dst, src, dstChars);
    ASSERTMSG(ext, "ext");
    ASSERTMSG(dst != ext, "dst != ext");
    char16_t drive[PATH_PART_CHARS];
    char16_t dir[PATH_PART_CHARS];
    char16_t fname[PATH_PART_CHARS];
    char16_t oldExt[PATH_PART_CHARS];
    PathSplit(src, drive, dir, fname, oldExt);
    // A name ending in a dot has the extension ".", which is not empty, so "name." stays as it is.
    PathMake(dst, dstChars, drive, dir, fname, oldExt[0] ? oldExt : ext);
}
