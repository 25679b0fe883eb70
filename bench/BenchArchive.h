// A content archive in a new temporary folder, made the default one: benches that read
// writer-made files through the archive, as the program does, write them into it first.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"

// pattern: a mkdtemp pattern such as "/tmp/ks-bench-XXXXXX"; aborts when nothing can be made.
inline HArchive BenchOpenTempArchive(const char* pattern) {
    std::string folder = pattern;
    if (!mkdtemp(folder.data()))
        std::abort();
    const std::string sys = folder + "/content.dat";
    char16_t path[MAX_PATH];
    if (!OsPathFromSystem(sys.c_str(), path, MAX_PATH))
        std::abort();
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        std::abort();
    FileSetDefaultArchive(archive);
    return archive;
}

// The process's default archive for benches that need one, made once and closed at exit.
inline HArchive BenchSharedArchive() {
    static HArchive s_archive = [] {
        HArchive archive = BenchOpenTempArchive("/tmp/ks-avbench-XXXXXX");
        std::atexit([] { HandleClose(BenchSharedArchive()); });
        return archive;
    }();
    return s_archive;
}
