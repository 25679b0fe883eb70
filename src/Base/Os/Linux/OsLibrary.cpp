#include "Base/Os/OsLibrary.h"

#include "Base/Os/OsAnsi.h"

#include <dlfcn.h>
#include <limits.h>

HOsLibrary OsLibraryLoad(const char16_t* path) {
    char systemPath[PATH_MAX];
    if (!OsPathToSystem(path, systemPath, sizeof systemPath))
        return nullptr;
    // Bound at once and kept private, so a library missing a symbol fails here and one
    // plug-in's symbols never satisfy another's.
    return static_cast<HOsLibrary>(dlopen(systemPath, RTLD_NOW | RTLD_LOCAL));
}

void* OsLibraryGetProc(HOsLibrary library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void OsLibraryFree(HOsLibrary library) {
    if (library)
        dlclose(library);
}
