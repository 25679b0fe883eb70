// Shared libraries loaded by path at run time (optional plug-ins), and their exports.
// The one place the program loads a library by a path; the path is a program path and
// is converted to a system path here.
#pragma once

struct OsLibraryRec;
using HOsLibrary = OsLibraryRec*;

// Loads the library at path; null when it cannot be loaded (missing, not a library,
// unresolved symbols). Loading an already loaded library counts one more use.
HOsLibrary OsLibraryLoad(const char16_t* path);
// The address of an export; null when the library has none of that name.
void* OsLibraryGetProc(HOsLibrary library, const char* name);
// Drops one use of a library; null is ignored.
void OsLibraryFree(HOsLibrary library);
