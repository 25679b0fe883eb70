// A content archive in a new temporary folder, made the default one: benches that read
// writer-made files through the archive, as the program does, write them into it first.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"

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
// Called in the default property context it is made the default again: other cases (the
// composite data's, the download layer's) make their own archive the default.
inline HArchive BenchSharedArchive() {
    static HArchive s_archive = nullptr;
    if (!s_archive) {
        s_archive = BenchOpenTempArchive("/tmp/ks-avbench-XXXXXX");
        std::atexit([] { HandleClose(s_archive); });
    } else if (PropIsDefault()) {
        FileSetDefaultArchive(s_archive);
    }
    return s_archive;
}
