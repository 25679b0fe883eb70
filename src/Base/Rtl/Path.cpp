#include "Base/Rtl/Path.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Str.h"

namespace {

// Working size of one path part.
constexpr uint32_t PART_CHARS = 256;

void CheckArgs(const char16_t* dst, const char16_t* src, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(src, "src");
    ASSERTMSG(dstChars, "dstChars");
}

}  // namespace

void PathGetProgramDirectory(char16_t* dst, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(dstChars, "dstChars");
    char16_t exe[MAX_PATH];
    if (!PathGetExePath(exe, MAX_PATH)) {
        dst[0] = 0;
        return;
    }
    char16_t drive[PART_CHARS];
    char16_t dir[PART_CHARS];
    PathSplit(exe, drive, dir, nullptr, nullptr);
    PathMake(dst, dstChars, drive, dir, nullptr, nullptr);
}

void PathCombine(char16_t* dst, const char16_t* folder, const char16_t* name, uint32_t dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(folder, "folder");
    ASSERTMSG(name, "name");
    ASSERTMSG(dstChars, "dstChars");
    // PathMake writes dst from its start, so an input held in dst is read from a copy.
    char16_t folderCopy[MAX_PATH];
    char16_t nameCopy[MAX_PATH];
    if (dst == folder) {
        StrCopy(folderCopy, folder, MAX_PATH);
        folder = folderCopy;
    }
    if (dst == name) {
        StrCopy(nameCopy, name, MAX_PATH);
        name = nameCopy;
    }
    PathMake(dst, dstChars, nullptr, folder, name, nullptr);
}

void PathGetDirectory(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    CheckArgs(dst, src, dstChars);
    char16_t drive[PART_CHARS];
    char16_t dir[PART_CHARS];
    PathSplit(src, drive, dir, nullptr, nullptr);
    PathMake(dst, dstChars, drive, dir, nullptr, nullptr);
}

void PathGetFileName(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    CheckArgs(dst, src, dstChars);
    char16_t fname[PART_CHARS];
    char16_t ext[PART_CHARS];
    PathSplit(src, nullptr, nullptr, fname, ext);
    PathMake(dst, dstChars, nullptr, nullptr, fname, ext);
}

void PathRemoveExtension(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    CheckArgs(dst, src, dstChars);
    char16_t drive[PART_CHARS];
    char16_t dir[PART_CHARS];
    char16_t fname[PART_CHARS];
    PathSplit(src, drive, dir, fname, nullptr);
    PathMake(dst, dstChars, drive, dir, fname, nullptr);
}

void PathSetExtension(char16_t* dst, const char16_t* src, const char16_t* ext, uint32_t dstChars) {
    CheckArgs(dst, src, dstChars);
    ASSERTMSG(ext, "ext");
    ASSERTMSG(dst != ext, "dst != ext");
    char16_t drive[PART_CHARS];
    char16_t dir[PART_CHARS];
    char16_t fname[PART_CHARS];
    PathSplit(src, drive, dir, fname, nullptr);
    PathMake(dst, dstChars, drive, dir, fname, ext);
}

void PathSetDefaultExtension(char16_t* dst, const char16_t* src, const char16_t* ext, uint32_t dstChars) {
    CheckArgs(dst, src, dstChars);
    ASSERTMSG(ext, "ext");
    ASSERTMSG(dst != ext, "dst != ext");
    char16_t drive[PART_CHARS];
    char16_t dir[PART_CHARS];
    char16_t fname[PART_CHARS];
    char16_t oldExt[PART_CHARS];
    PathSplit(src, drive, dir, fname, oldExt);
    PathMake(dst, dstChars, drive, dir, fname, oldExt[0] ? oldExt : ext);
}

// ---- Product identity ----------------------------------------------------------------------

const char16_t* ProductGetName() {
    return u"Kesterun";
}

const char16_t* ProductGetShortName() {
    return u"Ks";
}

const char16_t* ProductGetCode() {
    return u"ru1";
}

const char* ProductGetCodeAnsi() {
    return "ru1";
}

uint32_t ProductGetProgramId() {
    return 1;
}

uint32_t ProductGetBuildId() {
    return 37952;
}
