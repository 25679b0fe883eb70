// The default table: self-patching, the installation records and the install folder.
#include "Download/DnInstall.h"

#include "Base/Os/Install/InFolder.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

namespace {

bool PatchPending() {
    // OsPatchFinish's result is inverted here, because the table's patchFinish returns true when
    // the process must stop.
    return !OsPatchFinish();
}

bool Admin() {
    return InstallIsAdmin() != 0;
}

void CdPath(char16_t* path, uint32_t chars) {
    InstallGetCdPath(path, chars);
}

// The folder of the registered program file.
bool InstallFolder(char16_t* path, uint32_t chars) {
    char16_t program[MAX_PATH];
    if (!InstallGetPath(MAX_PATH, program))
        return false;
    PathGetDirectory(path, program, chars);
    // A registered path without a directory part leaves an empty string, which counts as no
    // folder.
    return path[0] != 0;
}

void DefaultFolder(char16_t* path, uint32_t chars) {
    InFolderGetDefault(chars, path);
}

bool Validate(const char16_t* path) {
    char16_t folder[MAX_PATH];
    // InFolderValidate gets a local copy, so nothing it does to its buffer can reach the caller's
    // path.
    StrCopy(folder, path, MAX_PATH);
    return InFolderValidate(0, MAX_PATH, folder) != 0;
}

bool Browse(char16_t* path, uint32_t chars) {
    return InFolderBrowse(chars, path) != 0;
}

// Filled by position, so the order must follow the members of DnInstallOps. OsPatchApply and
// InstallProgram share a signature, so swapping them would still compile.
const DnInstallOps kDefault = {PatchPending, OsPatchApply,  InstallProgram, Admin,    CdPath,
                               InstallSetChapter, InstallFolder, DefaultFolder, Validate, Browse};
const DnInstallOps* s_ops = &kDefault;

}  // namespace

const DnInstallOps* DnInstallGetOps() {
    return s_ops;
}

// Only the pointer is kept: a table passed in must stay alive until another one is set.
void DnInstallSetOps(const DnInstallOps* ops) {
    s_ops = ops ? ops : &kDefault;
}
