// A private archive for the targets that store their input as archive files: made once
// in a temporary folder and made the default archive; closed at exit, before the check
// for files left open.
#pragma once

#include "FuzzSupport.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"

#include <cstdlib>
#include <string>

inline HArchive g_fuzzArchive = nullptr;

inline HArchive FuzzArchive() {
    if (g_fuzzArchive)
        return g_fuzzArchive;
    std::string pattern = FuzzTempPath("ks-fuzz-XXXXXX");
    if (!mkdtemp(pattern.data()))
        std::abort();
    std::string sys = std::string(pattern) + "/content.dat";
    char16_t path[MAX_PATH];
    if (!OsPathFromSystem(sys.c_str(), path, MAX_PATH))
        std::abort();
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        std::abort();
    FileSetDefaultArchive(archive);
    g_fuzzArchive = archive;
    std::atexit([] { HandleClose(g_fuzzArchive); });
    return archive;
}
