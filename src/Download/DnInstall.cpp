// The default table: what holds while self-patching and the installation records are
// not there.
#include "Download/DnInstall.h"

#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

bool NoPatchPending() {
    return false;
}

bool NoPatch(const void*, uint32_t, const char16_t*, const char16_t*) {
    LogMsgAnsi(LOG_TYPE_ERROR, "Program replacement is not available");
    return false;
}

bool CanWrite(const char16_t* folder) {
    const uint32_t attributes = OsGetFileAttributes(folder);
    return attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTR_DIRECTORY) &&
           !(attributes & OS_FILE_ATTR_READONLY);
}

bool ProgramFolderWritable() {
    char16_t folder[MAX_PATH];
    PathGetProgramDirectory(folder, MAX_PATH);
    return CanWrite(folder);
}

void NoPath(char16_t* path, uint32_t chars) {
    if (chars)
        path[0] = 0;
}

void NoChapter(uint32_t) {}

bool NoRecords(char16_t* path, uint32_t chars) {
    NoPath(path, chars);
    return false;
}

void ProgramFolder(char16_t* path, uint32_t chars) {
    PathGetProgramDirectory(path, chars);
}

bool NoBrowse(char16_t*, uint32_t) {
    return false;
}

const DnInstallOps kDefault = {NoPatchPending, NoPatch,  NoPatch,       ProgramFolderWritable, NoPath,
                               NoChapter,      NoRecords, ProgramFolder, CanWrite,              NoBrowse};
const DnInstallOps* s_ops = &kDefault;

}  // namespace

const DnInstallOps* DnInstallGetOps() {
    return s_ops;
}

void DnInstallSetOps(const DnInstallOps* ops) {
    s_ops = ops ? ops : &kDefault;
}
