/*
 * Routes sound and file requests through a replaceable table that starts as the program's own
 * functions.
 */
#include "Ui/Pregame/PgOps.h"

#include "Base/Rtl/File.h"
#include "Download/DnApi.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"

namespace {

void PlayFile(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    SndPlay(path, flags);
}
void RequestFiles(uint32_t count, const uint32_t* ids, uint32_t flags) {
    DownloadRequestFiles(count, ids, flags);
}
bool FileExists(uint32_t fileId) {
    return FileIdExists(nullptr, fileId, 0);
}

constexpr PgOps kOps = {SndStopAll, PlayFile, SndSetListener, RequestFiles, FileExists};
const PgOps* s_pgOps = &kOps;

}  // namespace

const PgOps& PgGetOps() {
    return *s_pgOps;
}

void PgSetOps(const PgOps* ops) {
    // Only the pointer is kept, so a table passed in must live until another is set.
    s_pgOps = ops ? ops : &kOps;
}
