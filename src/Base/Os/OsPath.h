// Path operations that touch the file system: canonical paths from the current
// folder, the special folders, folder trees and folder searches. The operations on
// path text alone (split, make, combine, relative) are in Base/Rtl/Path.h.
//
// Paths are wide strings of at most MAX_PATH characters (terminator included)
// unless a size is given; '\' and '/' both separate and results use '\'.
// Roots and their meaning on this system are described in OsAnsi.h, which is
// where every path becomes a system path. Failures give an empty destination
// and a false or zero result; system failures are logged at severity Error with
// the errno value. Null pointers and zero sizes are programming errors.
//
// The special folders: the program's folder is the executable's folder; the
// per-user data folder (the stand-in for the documents folder) is
// $XDG_DATA_HOME, else ~/.local/share; settings live in the product's folder
// under $XDG_CONFIG_HOME, else ~/.config. Relative XDG values are ignored.
#pragma once

#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Path.h"

#include <cstdint>

template <class T>
class TArray;

// PathCreateDirectoryTree / PathRemoveDirectoryTree flags.
inline constexpr uint32_t PATH_TREE_ALL = 1;           // every missing parent as well (remove: empty parents too)
inline constexpr uint32_t PATH_TREE_FAIL_EXISTS = 2;   // an existing folder is a failure
inline constexpr uint32_t PATH_TREE_SYSTEM_ERROR = 4;  // return the errno value instead of a code
inline constexpr uint32_t PATH_TREE_DROP_NAME = 8;     // the path names a file: use its folder

// PathFindFiles flags, and the kind flags of its entries (1, 2, 4, 8).
inline constexpr uint32_t PATH_FIND_FILES = 1;
inline constexpr uint32_t PATH_FIND_FOLDERS = 2;
inline constexpr uint32_t PATH_FIND_HIDDEN = 4;
inline constexpr uint32_t PATH_FIND_SYSTEM = 8;
inline constexpr uint32_t PATH_FIND_RECURSE = 16;

// One match of PathFindFiles.
struct PathFindEntry {
    uint32_t kind;  // PATH_FIND_FILES or PATH_FIND_FOLDERS, plus PATH_FIND_HIDDEN / PATH_FIND_SYSTEM
    uint32_t reserved;
    uint64_t size;
    uint64_t writeTime;  // file time
    char16_t path[MAX_PATH];
};
static_assert(sizeof(PathFindEntry) == 544);

// ---- Canonical paths and special folders ---------------------------------------

// The canonical full path; true only when it is non-empty and fits (else errno is set,
// ENAMETOOLONG when it does not fit). dst may be src.
bool PathFromString(char16_t* dst, const char16_t* src, uint32_t dstChars);
// The canonical path of path taken relative to baseDir (an existing folder); false with
// dst empty when baseDir is not a folder. The current folder is neither used nor changed.
bool PathFromStringInDir(char16_t* dst, const char16_t* path, const char16_t* baseDir, uint32_t dstChars);
// The canonical file path of the module containing address module (null: the
// executable); returns its length, or 0 with dst empty.
uint32_t PathGetModulePath(const void* module, char16_t* dst, uint32_t dstChars);
// The executable's canonical path.
uint32_t PathGetExePath(char16_t* dst, uint32_t dstChars);
uint32_t PathGetProgramModulePath(char16_t* dst, uint32_t dstChars);
// The per-user data folder (no trailing separator); 0 with dst empty when there is none
// or it does not fit.
uint32_t PathGetPersonalDir(char16_t* dst, uint32_t dstChars);
// The product's settings folder (no trailing separator); 0 with dst empty on failure.
uint32_t PathGetSettingsDir(char16_t* dst, uint32_t dstChars);
// The temporary-files folder with a trailing separator; "\tmp\" when the system's does
// not fit. Returns the length.
uint32_t PathGetTempDir(char16_t* dst, uint32_t dstChars);
// Drive and folder of the program's executable, ending in '\'.
void PathGetProgramDirectory(char16_t* dst, uint32_t dstChars);
// Makes the program's folder the current folder.
bool OsSetCurrentDirToProgram();

// ---- Folder trees and files ---------------------------------------------------------

// Creates a folder (with PATH_TREE_ALL its missing parents too). 0 on success; on
// failure with PATH_TREE_SYSTEM_ERROR the errno value (an existing folder is success
// unless PATH_TREE_FAIL_EXISTS); else 2 access denied, 3 a file is in the way, 4 the
// folder exists and PATH_TREE_FAIL_EXISTS is given, 1 anything else.
uint32_t PathCreateDirectoryTree(const char16_t* path, uint32_t flags);
// Removes an empty folder (with PATH_TREE_ALL then its parents while they are empty);
// links are never followed. True when the folder itself was removed.
bool PathRemoveDirectoryTree(const char16_t* path, uint32_t flags);
// Deletes a file.
bool PathDeleteFile(const char16_t* path);
// True when the item exists and is not a folder.
bool PathFileExists(const char16_t* path);
// Appends an entry per match of pattern (PATH_FIND_* flags); with PATH_FIND_RECURSE or
// "**" in the pattern every sub-folder is searched with the same name pattern, depth
// first, never through a link. Matches whose path exceeds MAX_PATH are left out.
void PathFindFiles(TArray<PathFindEntry>* entries, const char16_t* pattern, uint32_t flags);
