// The file-system calls the program makes, each taking wide paths, and the one
// place where a program path becomes a system path.
//
// Program paths follow one rule set everywhere above this module: wide text,
// '\' and '/' both separate, at most MAX_PATH characters, names compare
// without regard to ASCII case. This module alone turns them into system
// paths: UTF-8 with '/' between the names (OsPathToSystem), and system paths
// back into program paths with '\' (OsPathFromSystem).
//
// What the roots of a program path mean here:
// - "\a\b" (one leading separator) is the absolute system path "/a/b";
// - "a\b" is relative to the current folder, as it is for the system;
// - a drive ("C:\a", "C:a") and a network share ("\\server\share\a") have no
//   counterpart: the program may compose and canonicalise such paths as text,
//   but the wrappers refuse them (errno ENXIO, so the result code is "path"),
//   so a drive-qualified or share name taken from outside never reaches a
//   folder it did not name;
// - a system name that holds a '\' cannot be written as a program path: the
//   folder listing leaves such names out instead of splitting them. So does it
//   with names whose bytes do not come back the same from wide text (4-byte
//   UTF-8 sequences, bytes that are no UTF-8), which would name another item.
// Failures leave errno set for OsFileErrFromErrno. There is no narrow mode:
// the system takes UTF-8, so every call converts. Folders the program creates
// are owner-only (0700), files owner read-write only (0600).
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr uint32_t MAX_PATH = 260;

// Attribute bits of OsGetFileAttributes and the find record.
inline constexpr uint32_t OS_FILE_ATTR_READONLY = 0x1;     // the owner may not write
inline constexpr uint32_t OS_FILE_ATTR_HIDDEN = 0x2;       // the name starts with '.'
inline constexpr uint32_t OS_FILE_ATTR_SYSTEM = 0x4;       // never set here
inline constexpr uint32_t OS_FILE_ATTR_DIRECTORY = 0x10;
inline constexpr uint32_t OS_FILE_ATTR_NORMAL = 0x80;      // a file with no other bit
inline constexpr uint32_t OS_FILE_ATTR_REPARSE = 0x400;    // a symbolic link
inline constexpr uint32_t OS_INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// OsCreateFile access bits.
inline constexpr uint32_t OS_FILE_ACCESS_READ = 1;
inline constexpr uint32_t OS_FILE_ACCESS_WRITE = 2;
// OsCreateFile share bits: what other opens of the file may do meanwhile.
inline constexpr uint32_t OS_FILE_SHARE_READ = 1;
inline constexpr uint32_t OS_FILE_SHARE_WRITE = 2;
// OsCreateFile dispositions.
inline constexpr uint32_t OS_FILE_CREATE_NEW = 1;         // fails when it exists
inline constexpr uint32_t OS_FILE_CREATE_ALWAYS = 2;      // created or truncated
inline constexpr uint32_t OS_FILE_OPEN_EXISTING = 3;
inline constexpr uint32_t OS_FILE_OPEN_ALWAYS = 4;        // opened or created
inline constexpr uint32_t OS_FILE_TRUNCATE_EXISTING = 5;
// OsCreateFile flags.
inline constexpr uint32_t OS_FILE_FLAG_NO_BUFFERING = 1;  // bypass the page cache where the file system can

// One entry of a folder listing.
struct OsFindData {
    uint32_t attributes;
    uint64_t size;
    uint64_t writeTime;  // file time: 100 ns units since 1601-01-01 UTC
    char16_t name[MAX_PATH];
};

struct OsFindHandle;

// ---- Path conversion (the only place program paths meet system paths) ----------

// A program path as a system path in bytes bytes; false (errno set) for a drive or
// share root, or when it does not fit.
bool OsPathToSystem(const char16_t* path, char* out, uint32_t bytes);
// A system path as a program path ('\' between names); false when it does not fit
// (ENAMETOOLONG) or has no wide form that names the same item (EILSEQ).
bool OsPathFromSystem(const char* path, char16_t* out, uint32_t chars);

// ---- Wrappers ------------------------------------------------------------------

// A new owner-only folder; its parent must exist.
bool OsCreateDirectory(const char16_t* path);
// Opens a file; returns its descriptor or -1. Sharing is kept with a whole-file lock
// taken without waiting, so a conflicting open, here or in another process, fails
// with EWOULDBLOCK; a file is truncated only after its lock is held. A folder is
// refused with EISDIR.
int OsCreateFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags);
// Creates or empties an owner-only file and opens it for writing as a stdio stream,
// without a sharing lock (a log file); null (errno set) on failure.
std::FILE* OsCreateStream(const char16_t* path);
// True when path names a plain file, links followed (no folder, pipe or device).
bool OsIsPlainFile(const char16_t* path);
// Removes an empty folder.
bool OsRemoveDirectory(const char16_t* path);
// Removes a file (never a folder).
bool OsDeleteFile(const char16_t* path);
// Lists the folder part of pattern, keeping the names that match its last part ('*'
// and '?', ASCII case ignored, "*.*" matches every name); names come sorted ignoring
// ASCII case, "." and ".." included. Null (errno ENOENT when nothing matched)
// or the handle with the first entry in *data.
OsFindHandle* OsFindFirstFile(const char16_t* pattern, OsFindData* data);
// The next entry; false (errno ENOENT) after the last.
bool OsFindNextFile(OsFindHandle* find, OsFindData* data);
// Ends a listing; null is ignored.
void OsFindClose(OsFindHandle* find);
// The current folder; returns its length, or the characters needed (terminator
// included) when it does not fit, or 0 on failure.
uint32_t OsGetCurrentDirectory(uint32_t chars, char16_t* dst);
// Attribute bits of an item (a link reads as its target plus OS_FILE_ATTR_REPARSE),
// or OS_INVALID_FILE_ATTRIBUTES when it is missing.
uint32_t OsGetFileAttributes(const char16_t* path);
// The canonical full path: relative paths are taken from the current folder, "." and
// ".." and repeated separators are resolved by text (a root is never left), names are
// joined by '\', a trailing separator stays. Drives and shares stay as the root; a
// drive-relative "C:a" is taken as "C:\a". Returns the length, or the characters needed
// (terminator included) when it does not fit; 0 on failure. *filePart (may be null)
// points at the last name in dst, or is null when the path ends in a separator.
// path and dst may be the same buffer.
uint32_t OsGetFullPathName(const char16_t* path, uint32_t chars, char16_t* dst, char16_t** filePart);
// The file of the module containing address module (null: the executable); returns
// the length, 0 on failure or when it does not fit (a cut path would name another file).
uint32_t OsGetModuleFileName(const void* module, char16_t* dst, uint32_t chars);
// The temporary-files folder ($TMPDIR when absolute, else /tmp) with a trailing
// separator; returns its length, or the characters needed when it does not fit.
uint32_t OsGetTempPath(uint32_t chars, char16_t* dst);
// Renames a file or folder; fails (EEXIST) when the target exists.
bool OsMoveFile(const char16_t* from, const char16_t* to);
// Renames a file over the target in one step (a reader sees the old file or the new,
// never neither) and flushes the folder so the rename outlasts a crash.
bool OsMoveFileReplacing(const char16_t* from, const char16_t* to);
// Writes a whole file under a temporary name beside it, flushed, then renames it into
// place: over an existing file with replace, else failing (EEXIST) when one exists. A
// failure leaves any old file as it was and no temporary file behind.
bool OsWriteFileWhole(const char16_t* path, const void* data, size_t bytes, bool replace);
// Writes a new owner-only file that must not exist yet (a link of that name counts as
// existing and is never followed): false with errno EEXIST when the name is taken; a
// write that fails removes what it created.
bool OsWriteFileNew(const char16_t* path, const void* data, size_t bytes);
// Makes dir the current folder.
bool OsSetCurrentDirectory(const char16_t* dir);
// Applies OS_FILE_ATTR_READONLY (clears or sets the owner's write permission); the
// other bits have no counterpart and are ignored.
bool OsSetFileAttributes(const char16_t* path, uint32_t attributes);
// Per-user base folders: $XDG_DATA_HOME or ~/.local/share, $XDG_CONFIG_HOME or ~/.config.
inline constexpr uint32_t OS_USER_FOLDER_DATA = 0;
inline constexpr uint32_t OS_USER_FOLDER_CONFIG = 1;
// A per-user base folder without a trailing separator; returns its length, or 0 (errno
// set) when there is none or it does not fit.
uint32_t OsGetUserFolder(uint32_t folder, uint32_t chars, char16_t* dst);
// The per-user data folder (OS_USER_FOLDER_DATA), created when missing; chars must
// be at least MAX_PATH. Returns the length, or 0 with dst empty.
uint32_t OsGetPersonalFolder(uint32_t chars, char16_t* dst);
// Bytes free to this user on the volume that holds path; 0 on failure.
uint64_t OsGetDiskFreeBytes(const char16_t* path);
// The system's message for an errno value, line breaks turned into blanks; returns its length.
uint32_t OsGetErrorText(char16_t* dst, uint32_t chars, int code);
// The process's command line: its arguments joined by blanks, an argument that is empty
// or holds a blank or tab put in double quotes.
const char16_t* OsGetCommandLine();
