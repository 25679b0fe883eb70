// The component libraries and their notices file. Libraries are not kept in the archive
// here: OpenGL ES and EGL are linked with the program, OpenAL is the system's library.
#include "Net/Cli/GcPlatform.h"

#include "Base/Os/OsLibrary.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t GC_NOTICES_FILE_ID = 382146;
constexpr char16_t GC_NOTICES_FILE_NAME[] = u"THIRD-PARTY-LICENSES.md";
constexpr char16_t GC_OPENAL_LIBRARY[] = u"libopenal.so.1";

HOsLibrary s_openAl;

// True when the file at path holds exactly these bytes.
bool SameBytes(const char16_t* path, const void* data, uint32_t bytes) {
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t size = 0;
    const void* old = FileLock(file, &size);
    bool same = old && size == bytes && memcmp(old, data, bytes) == 0;
    if (old)
        FileUnlock(file, old);
    HandleClose(file);
    return same;
}

}  // namespace

bool GcWriteWhenDifferent(const char16_t* path, const void* data, uint32_t bytes, bool* written) {
    *written = false;
    if (SameBytes(path, data, bytes))
        return true;
    // Ordered writes go to a temporary name and are renamed over the old file.
    uint32_t error = 0;
    HFile out = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_ORDERED, &error);
    if (!out)
        return false;
    FileWrite(out, data, bytes);
    HandleClose(out);
    *written = true;
    return true;
}

bool GcWriteNotices() {
    uint32_t error = 0;
    HFile notices = FileOpenArchiveId(nullptr, GC_NOTICES_FILE_ID, 0, FILE_OPEN_READ, &error);
    if (!notices)
        return true;
    uint32_t bytes = 0;
    const void* data = FileLock(notices, &bytes);
    if (data) {
        char16_t path[MAX_PATH];
        PathGetProgramDirectory(path, MAX_PATH);
        StrAppend(path, GC_NOTICES_FILE_NAME, MAX_PATH);
        bool written;
        GcWriteWhenDifferent(path, data, bytes, &written);
        FileUnlock(notices, data);
    }
    HandleClose(notices);
    return true;
}

bool GcLoadGlesLibraries(uint32_t* error) {
    if (error)
        *error = 0;
    return true;
}

void GcUnloadGlesLibraries() {}

bool GcLoadOpenAl(uint32_t* error) {
    if (error)
        *error = 0;
    if (s_openAl)
        return true;
    s_openAl = OsLibraryLoad(GC_OPENAL_LIBRARY);
    if (!s_openAl)
        LogMsg(LOG_TYPE_ERROR, u"Failed to load '%s' err=%u", GC_OPENAL_LIBRARY, static_cast<uint32_t>(errno));
    return true;
}

void GcUnloadOpenAl() {
    OsLibraryFree(s_openAl);
    s_openAl = nullptr;
}
