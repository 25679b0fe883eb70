// Map files in the archive: the download's expansion and the load with its re-bloat.
#include "Engine/Map/Map.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapParts.h"

namespace {

// Stream 0 is opened for reading and stream 1 takes the write, so a conversion that fails never
// costs the downloaded bytes it would be repeated from.
constexpr uint8_t kStoredStream = 0;
constexpr uint8_t kBloatedStream = 1;
// One load, one rebuild of stream 1, one more load.
constexpr uint32_t kMaxAttempts = 2;

HandleRec* OpenArchive(uint32_t fileId, uint8_t stream, uint32_t flags) {
    return FileOpenArchiveId(nullptr, fileId, stream, flags, nullptr);
}

HandleRec* OpenPath(const char16_t* path, uint32_t flags) {
    return FileOpen(path, flags, nullptr);
}

constexpr MapFileOps kFileOps = {OpenArchive, OpenPath};
MapFileOps s_fileOps = kFileOps;


// format must hold a single %s, which receives the display form of filename.
void LogWithName(uint32_t severity, const char16_t* format, const char16_t* filename) {
    if (MapLogSilenced())
        return;
    FileDisplayName display;
    FileDisplayNameInit(&display, filename);
    LogMsg(severity, format, display.text);
}

// Loads the map from an open file's bytes, copying them to buffer when one is given.
CMap* LoadFromFile(HandleRec* file, const char16_t* filename, uint32_t type, TArray<uint8_t>* buffer,
                   MsProgress* progress) {
    uint32_t bytes = 0;
    // The lock may give null or no bytes. No map is loaded then, but the unlock and close below
    // still run, as this function owns the handle it was passed.
    const void* data = FileLock(file, &bytes);
    CMap* map = nullptr;
    if (data && bytes) {
        if (buffer) {
            // Emptied first because MapAppendBytes adds to the end: on a second attempt the buffer
            // would otherwise start with the bytes that failed to load.
            buffer->SetCount(buffer->Alloc(), 0);
            MapAppendBytes(bytes, data, buffer);
        }
        map = MapDataLoad(type, filename, bytes, data, progress);
    }
    FileUnlock(file, data);
    HandleClose(file);
    return map;
}

// Rebuilds stream 1 from stream 0; false when there is nothing to rebuild from or it fails.
bool Rebloat(uint32_t fileId, uint32_t type) {
    HandleRec* stored = s_fileOps.openArchive(fileId, kStoredStream, FILE_OPEN_READ);
    if (!stored)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLock(stored, &bytes);
    bool ok = false;
    if (data && bytes) {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        // Scratch space: the converted bytes are dropped here, and the next attempt reads them
        // back from stream 1.
        TArray<uint8_t> output(256);
        ok = MapBloatToFile(fileId, type, bytes, data, &output, &progress);
    }
    FileUnlock(stored, data);
    HandleClose(stored);
    return ok;
}

}  // namespace

bool MapLogSilenced() {
    return !PropIsDefault() && EventContextGetActive() && EvtIsPlayback();
}

void MapSetFileOps(const MapFileOps* ops) {
    s_fileOps = ops ? *ops : kFileOps;
}

bool MapBloatToFile(uint32_t fileId, uint32_t type, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                    MsProgress* progress) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    output->SetCount(output->Alloc(), 0);
    // Conversion comes before the open for writing, so input that does not convert leaves the
    // present stream 1 untouched.
    if (!MapDataConvert(path, bytes, data, type, MAP_STAGE_BLOAT, progress, output))
        return false;
    HandleRec* file = s_fileOps.openArchive(fileId, kBloatedStream, FILE_OPEN_WRITE);
    if (!file) {
        LogWithName(LOG_TYPE_ERROR, u"Map '%s' could not be opened for writing", path);
        return false;
    }
    FileWrite(file, output->Ptr(), output->Count());
    HandleClose(file);
    return true;
}

bool MapBloat(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output, MsProgressProc callback,
              void* user) {
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    TArray<uint8_t> own(256);
    // MapBloatToFile needs somewhere to convert into, so a local array stands in when the caller
    // wants no copy.
    return MapBloatToFile(fileId, MAP_TYPE_CLIENT, bytes, data, output ? output : &own, &progress);
}

bool MapBloatTerrainTexture(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return MapGetPartOps()->trnBloatTexture(bytes, data, output);
}

CMap* MapLoadFile(const char16_t* filename, uint32_t type, TArray<uint8_t>* buffer, MsProgress* progress) {
    ASSERTMSG(filename, "filename");
    // Bytes already in the buffer are the whole source: the file is not opened, and if they do not
    // load there is no rebuild, just the error at the end.
    if (buffer && buffer->Count()) {
        if (CMap* map = MapDataLoad(type, filename, buffer->Count(), buffer->Ptr(), progress))
            return map;
    } else if (!StrCmp(filename, u"(null)", 7)) {
        // The comparison covers 7 characters, the six of "(null)" and its terminator, so a longer
        // name that starts the same way is still treated as a file.
        CMap* map = MapDataCreate(type, MAP_DEFAULT_SIZE, MAP_DEFAULT_SIZE, progress);
        ASSERTMSG(map, "map");
        return map;
    } else {
        // An id of 0 means the name is not a coded archive path, so it is opened as a plain path.
        const uint32_t fileId = ExtractArchiveFileId(filename, nullptr);
        for (uint32_t attempt = 1; attempt <= kMaxAttempts; ++attempt) {
            HandleRec* file = fileId ? s_fileOps.openArchive(fileId, kBloatedStream, FILE_OPEN_READ)
                                     : s_fileOps.openPath(filename, FILE_OPEN_READ);
            if (file) {
                if (CMap* map = LoadFromFile(file, filename, type, buffer, progress))
                    return map;
            }
            // A plain path has no stream 0 to rebuild from and stops after attempt 1. An archive
            // file goes round once more: load fails, Rebloat succeeds, attempt 2 loads, and a
            // second failure ends here.
            if (attempt == kMaxAttempts || !fileId)
                break;
            LogWithName(LOG_TYPE_PERF, u"Map file '%s' failed to load.  Attempting to re-bloat.", filename);
            if (!Rebloat(fileId, type))
                break;
        }
    }
    LogWithName(LOG_TYPE_ERROR, u"Map '%s' failed to load", filename);
    return nullptr;
}
