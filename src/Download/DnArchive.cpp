// The local data archive.
#include "Download/DnArchive.h"

namespace {

// The default archive; opened by the start-up.
HArchive s_archive = nullptr;

}  // namespace

void DnArchiveSetAutoFlush(bool on) {
    if (s_archive)
        FileSetAutoFlush(s_archive, on);
}
