/*
 * Builds the plug-in's full path, loads it and looks up its one entry point. The table is filled
 * only when both steps succeed, so a failed load leaves it empty.
 */
#include "Platform/PathLib/PathLib.h"

#include "Base/Os/OsLibrary.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t kPathChars = 1024;

// Only the pointer is kept, so the string must outlive every later load.
const char16_t* s_folder = nullptr;

}  // namespace

// Clears the table first, so a library still held in it must be unloaded beforehand or its handle
// is lost.
bool PathLibLoad(PathLibrary* lib) {
    *lib = {};
    char16_t path[kPathChars];
    // The program folder's file only, by its whole path: nothing on a search path is run.
    if (s_folder) {
        StrCopy(path, s_folder, kPathChars);
        uint32_t length = StrLen(path);
        if (length && path[length - 1] != u'/' && path[length - 1] != u'\\' && length + 1 < kPathChars) {
            path[length] = u'/';
            path[length + 1] = 0;
        }
    } else {
        PathGetProgramDirectory(path, kPathChars);
    }
    const uint32_t length = StrLen(path);
    // The size counts the terminator: the name takes 16 characters, so a folder of up to 1008
    // fits.
    if (!length || length + sizeof(PATH_LIB_FILE) / sizeof(char16_t) > kPathChars)
        return false;
    StrCopy(path + length, PATH_LIB_FILE, kPathChars - length);
    HOsLibrary library = OsLibraryLoad(path);
    if (!library)
        return false;
    auto entry = reinterpret_cast<PathLibEntry>(OsLibraryGetProc(library, PATH_LIB_ENTRY));
    if (!entry) {
        OsLibraryFree(library);
        return false;
    }
    lib->library = library;
    lib->entry = entry;
    return true;
}

void PathLibUnload(PathLibrary* lib) {
    OsLibraryFree(lib->library);
    *lib = {};
}

void PathLibSetFolder(const char16_t* folder) {
    s_folder = folder;
}
