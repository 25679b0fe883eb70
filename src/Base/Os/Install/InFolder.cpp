// The install folder: default, picker and validation.
#include "Base/Os/Install/InFolder.h"

#include <errno.h>
#include <stdlib.h>

#include "Base/Os/Assert.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InstallAction.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

namespace {

// Finds, tests and reports on install folders for a setup program. InFolderProbe is the core: it
// canonicalizes a path, creates it and writes to it, and InFolderTryBase and InFolderValidate both
// wrap it and then undo what it made. The undo relies on the shared s_probeExisting, which
// describes only the latest probe, so RemoveProbed has to run before another probe starts.
// InFolderGetDefault walks a list of fallbacks, probing those that come from a programs or
// per-user folder.
constexpr uint32_t CHARS = MAX_PATH;

// The deepest folder that existed before the last probe made its folders.
char16_t s_probeExisting[CHARS];

}  // namespace

uint32_t InFolderProbe(uint32_t chars, char16_t* folder, char16_t* normalized) {
    // Cleared first, so a probe that fails before creating anything leaves RemoveProbed nothing to
    // do.
    s_probeExisting[0] = 0;
    if (chars && !folder[0]) {
        normalized[0] = 0;
        return ENOENT;
    }
    // Reset so that a stale errno from an earlier call is not reported as this failure; if errno
    // stays 0, EINVAL stands in.
    errno = 0;
    if (!PathFromString(normalized, folder, chars)) {
        normalized[0] = 0;
        return errno ? static_cast<uint32_t>(errno) : EINVAL;
    }
    // Has to come before the tree is created, since afterwards the deepest existing folder would
    // be the target itself and nothing could be told apart for removal.
    InstallFindExisting(normalized, s_probeExisting);
    uint32_t error = PathCreateDirectoryTree(normalized, PATH_TREE_ALL | PATH_TREE_SYSTEM_ERROR);
    if (error)
        return error;
    error = InstallWriteProbe(normalized);
    if (error)
        return error;
    StrCopy(folder, normalized, chars);
    return 0;
}

namespace {

// Removes what the last probe of normalized made.
void RemoveProbed(const char16_t* normalized) {
    if (normalized[0] && s_probeExisting[0])
        InstallRemoveCreated(normalized, s_probeExisting);
}

}  // namespace

bool InFolderTryBase(uint32_t chars, char16_t* base) {
    if (!base[0])
        return false;
    PathCombine(base, base, IInStrGetLocalizedGameName(), chars);
    char16_t normalized[CHARS];
    // The smaller size bounds both buffers: a caller's 1024 is cut to the 260 that normalized
    // holds, while a caller's 100 stays 100.
    uint32_t result = InFolderProbe(CHARS < chars ? CHARS : chars, base, normalized);
    RemoveProbed(normalized);
    return result == 0;
}

uint32_t InFolderValidate(OsWindowHandle owner, uint32_t chars, char16_t* folder) {
    char16_t normalized[CHARS];
    uint32_t error = InFolderProbe(CHARS < chars ? CHARS : chars, folder, normalized);
    char message[1024] = "";
    if (error) {
        char16_t reason[256];
        OsGetErrorText(reason, 256, static_cast<int>(error));
        StrPrintfAnsi(message, sizeof(message), "%s %S (%u)",
                      IInStrGet(error == ENOENT ? INSTR_INVALID_FOLDER : INSTR_CREATE_FAILED), reason, error);
    } else {
        // Measured while the probed folder still exists, hence before RemoveProbed. The division
        // truncates: 3,599,999,999 bytes count as 3599 and are refused, 3,600,000,000 pass.
        uint64_t freeMb = InstallGetOps()->diskFreeBytes(normalized) / 1000000;
        if (freeMb < INFOLDER_REQUIRED_MB)
            StrPrintfAnsi(message, sizeof(message), IInStrGet(INSTR_NO_SPACE), INFOLDER_REQUIRED_MB,
                          static_cast<uint32_t>(freeMb > 0xFFFFFFFFu ? 0xFFFFFFFFu : freeMb));
    }
    RemoveProbed(normalized);
    // An empty message is the success mark; both failure paths above fill it.
    if (!message[0])
        return 1;
    InstallGetOps()->messageBox(owner, message, IInStrGet(INSTR_INVALID_FOLDER), INSTALL_MB_OK);
    return 0;
}

void InFolderGetDefault(uint32_t chars, char16_t* out) {
    ASSERTMSG(chars, "chars");
    ASSERTMSG(out, "directory");
    ASSERTMSG(*IInStrGetLocalizedGameName(), "*IInStrGetLocalizedGameName()");
    char16_t path[CHARS];
    if (InstallGetPath(CHARS, path)) {
        PathGetDirectory(out, path, chars);
        return;
    }
    char16_t exe[CHARS];
    PathGetExePath(exe, CHARS);
    const char16_t* name = PathFindFileName(exe);
    if (StrCmp(name, INFOLDER_SETUP_NAME, CHARS) != 0 && StrCmp(name, INFOLDER_SETUP_FULL_NAME, CHARS) != 0) {
        PathGetProgramDirectory(out, chars);
        return;
    }
    for (uint32_t csidl : {INSTALL_CSIDL_PROGRAM_FILES, INSTALL_CSIDL_PERSONAL}) {
        // A fresh buffer each pass, because InFolderTryBase appends the game name in place even
        // when the probe then fails.
        char16_t base[CHARS];
        if (InstallGetFolderPath(csidl, CHARS, base) && InFolderTryBase(CHARS, base)) {
            StrCopy(out, base, chars);
            return;
        }
    }
    HOsRegKey key = OsRegOpenKey(OS_REG_ROOT_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion", OS_REG_READ);
    char16_t base[CHARS];
    OsRegGetString(key, u"ProgramFilesDir", CHARS, base);
    OsRegClose(key);
    if (InFolderTryBase(CHARS, base)) {
        StrCopy(out, base, chars);
        return;
    }
    // No drive letters here: the last resort is the product folder in the home folder.
    const char* home = getenv("HOME");
    // A HOME that is unset, relative or not convertible gives way to the root "\". This last
    // resort is returned without a probe.
    char16_t homePath[CHARS] = u"";
    if (!home || home[0] != '/' || !OsPathFromSystem(home, homePath, CHARS))
        StrCopy(homePath, u"\\", CHARS);
    PathCombine(out, homePath, IInStrGetLocalizedGameName(), chars);
}

uint32_t InFolderBrowse(uint32_t chars, char16_t* folder) {
    char title[CHARS];
    StrCopyAnsi(title, IInStrGet(INSTR_FOLDER_CAPTION), CHARS);
    int picked = InstallGetOps()->pickFolder(title, chars, folder);
    // A negative answer means the picker gave no result, so the program's own dialog takes over; 0
    // is a cancel and does not open it.
    if (picked >= 0)
        return picked == 1 ? 1 : 0;
    return InFolderDialog(chars, folder);
}
