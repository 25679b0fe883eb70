/*
 * Gives callers one kind of file handle for plain files on disk and for numbered files inside
 * archives. A path that ExtractArchiveFileId recognises carries a file id in its characters and
 * goes to an archive; any other path is made absolute and opened on disk. Each handle wraps a
 * CFile, which forwards reads, locks and writes to the ExeFile or ExeFileArchive functions. Calls
 * without an archive use the default one, and several lookups then go on to the mounted ones. An
 * archive must stay open while it is in the archive set or its files are in use.
 */
#include "Base/Rtl/File.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <iterator>

namespace {

constexpr uint32_t FILE_KEY = FourCC("file");
constexpr uint32_t ID_PATH_BASE = 256;
// The number of 16-bit values left when those below ID_PATH_BASE are excluded: 65536 - 256.
constexpr uint32_t ID_PATH_RADIX = 65280;
// Lifts a stream number into 0x100 to 0x1FF, so the character is never the terminator and its low
// byte is the stream.
constexpr uint32_t ID_PATH_STREAM = 0x100;

class CFile : public CRefObject {
public:
    ~CFile() override;

    ExeArchiveHandle* m_archive = nullptr;  // archive handles and files inside an archive
    ExeFilePlain* m_standalone = nullptr;   // files opened by path
    uint32_t m_fileId = FILE_ID_NONE;       // 0 for archive handles and plain files
    uint8_t m_stream = 0;
    // The flags given at opening. For an archive handle they also limit what its files may be
    // opened for.
    uint32_t m_flags = 0;
    bool m_streamOpened = false;  // this object opened the archive stream
    uint32_t m_lockCount = 0;     // outstanding FileLock results
};

// The default archive and the mounted ones, changed and read under one lock, so a
// reader on another thread never sees the list half moved or the pair half changed.
// Neither holds a reference: the owner keeps the handles open while they are in use.
// Lock order: this lock, then the file layer's.
struct ArchiveSet {
    OsCritSect lock;
    CFile* defaultArchive = nullptr;
    TArray<CFile*> mounted;  // mounting order
    ArchiveSet() { OsCritSectInit(&lock); }
};

ArchiveSet& Archives() {
    // Created on first use and never deleted, so a CFile destroyed late in program exit still
    // finds the lock.
    static ArchiveSet* s_archives = new ArchiveSet;
    return *s_archives;
}

// The lock covers only the read of the pointer; the object stays valid because its owner keeps the
// handle open.
CFile* DefaultArchive() {
    COsCritSectLock lock(&Archives().lock);
    return Archives().defaultArchive;
}

// The mounted archives in mounting order (searched newest first); the caller holds
// the archive-set lock.
TArray<CFile*>& Mounted() {
    ASSERT_CRITSECT_HELD(&Archives().lock);
    return Archives().mounted;
}

bool IsArchiveHandle(const CFile* file) {
    return file->m_archive && file->m_fileId == FILE_ID_NONE;
}

// An archive handle leaves the archive set before its archive is closed, so no search can reach it
// through a dangling pointer. Every FileLock must have been undone by now.
CFile::~CFile() {
    ASSERTMSG(!m_lockCount, "!m_lockCount");
    if (IsArchiveHandle(this)) {
        COsCritSectLock lock(&Archives().lock);
        if (this == Archives().defaultArchive) {
            ASSERTMSG(PropIsDefault(), "PropIsDefault()");
            Archives().defaultArchive = nullptr;
        }
        TArray<CFile*>& mounted = Mounted();
        for (uint32_t i = 0; i < mounted.Count(); ++i) {
            if (mounted.Ptr()[i] != this)
                continue;
            ASSERTMSG(PropIsDefault(), "PropIsDefault()");
            // The others keep their mounting order.
            for (uint32_t j = i; j + 1 < mounted.Count(); ++j)
                mounted.Ptr()[j] = mounted.Ptr()[j + 1];
            mounted.SetCount(mounted.Alloc(), mounted.Count() - 1);
            break;
        }
    }
    if (m_standalone)
        ExeFileClose(m_standalone);
    else if (m_fileId)
        ExeFileArchiveCloseStream(m_archive, m_fileId, m_stream, &m_streamOpened);
    else
        ExeFileArchiveClose(m_archive);
}

CFile* GetFile(HandleRec* handle) {
    auto* file = static_cast<CFile*>(HandleGetObject(handle, FILE_KEY));
    ASSERTMSG(file, "filePtr");
    // Exactly one of the two is set, which lets the callers test one and rely on the other.
    ASSERTMSG((file->m_archive != nullptr) != (file->m_standalone != nullptr),
              "(m_archive != NULL) != (m_standalone != NULL)");
    return file;
}

// The archive a handle names, or the default archive for null.
CFile* GetArchive(HArchive archive) {
    CFile* file = archive ? static_cast<CFile*>(HandleGetObject(archive, FILE_KEY)) : DefaultArchive();
    ASSERTMSG(file, "archivePtr");
    ASSERTMSG(IsArchiveHandle(file), "m_archive");
    return file;
}

void SetError(uint32_t* error, uint32_t code) {
    if (error)
        *error = code;
}

HFile WrapFile(CFile* file, const char* typeName) {
    // Files and archives share FILE_KEY, so the key does not tell them apart; IsArchiveHandle
    // does.
    return HandleCreate(file, typeName, FILE_KEY, nullptr, nullptr);
}

// A handle on a stream of one archive, or null when the archive lacks it.
HFile FileCreateInArchive(const CFile* source, uint32_t fileId, uint8_t stream, uint32_t flags) {
    // A file may not ask for access its archive was not opened with, such as writing through a
    // read-only archive.
    ASSERTMSG(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source->m_flags),
              "!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags)");
    // With neither read nor write asked for, the handle only proves that the file exists, and it
    // cannot be locked or written.
    uint32_t mode = STREAM_MODE_EXISTS;
    if ((flags & FILE_OPEN_READ) && (flags & FILE_OPEN_WRITE))
        mode = STREAM_MODE_READ_ANY;  // a write may create it
    else if (flags & FILE_OPEN_READ)
        mode = STREAM_MODE_READ;
    else if (flags & FILE_OPEN_WRITE)
        mode = STREAM_MODE_WRITE;
    bool opened = false;
    if (!ExeFileArchiveOpenStream(source->m_archive, fileId, stream, mode, &opened))
        return nullptr;
    auto* file = new CFile;
    // The pointer is copied without taking a reference. Only an opened stream keeps the archive
    // alive, so other file handles depend on the archive handle staying open.
    file->m_archive = source->m_archive;
    file->m_fileId = fileId;
    file->m_stream = stream;
    file->m_flags = flags;
    file->m_streamOpened = opened;
    return WrapFile(file, "HFile");
}

// The absolute form of a plain path.
bool MakeAbsolute(const char16_t* path, char16_t* full, uint32_t* error) {
    if (PathFromString(full, path, MAX_PATH))
        return true;
    SetError(error, FILE_ERR_BAD_PATH);
    return false;
}

}  // namespace

void FileMakeIdPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]) {
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(fileId <= FILE_ID_PATH_MAX, "fileId <= FILE_ID_PATH_MAX");
    ASSERTMSG(path, "path");
    // Writes the id, less one, as two digits with the low one first, each raised by 256 so that it
    // is never zero. Id 1 gives 0x100 0x100, and id 65281 gives 0x100 0x101.
    path[0] = static_cast<char16_t>((fileId - 1) % ID_PATH_RADIX + ID_PATH_BASE);
    path[1] = static_cast<char16_t>((fileId - 1) / ID_PATH_RADIX + ID_PATH_BASE);
    path[2] = 0;
}

void FileMakeIdPathStream(uint32_t fileId, uint8_t stream, char16_t path[FILE_ID_PATH_STREAM_CHARS]) {
    FileMakeIdPath(fileId, path);
    // Stream 0 keeps the two-character form; stream 5 adds 0x105.
    if (stream) {
        path[2] = static_cast<char16_t>(ID_PATH_STREAM | stream);
        path[3] = 0;
    }
}

// Returns FILE_ID_NONE for an ordinary path. *stream is 0 unless the whole path has the id form.
uint32_t ExtractArchiveFileId(const char16_t* data, uint8_t* stream) {
    ASSERTMSG(data, "data");
    if (stream)
        *stream = 0;
    // The order matters: an empty string stops at data[0], so nothing behind its terminator is
    // read.
    if (data[0] < ID_PATH_BASE || data[1] < ID_PATH_BASE)
        return FILE_ID_NONE;
    uint8_t found = 0;
    if (data[2]) {
        // A third character must be in the id range and must be the last.
        if (data[2] < ID_PATH_BASE || data[3])
            return FILE_ID_NONE;
        found = static_cast<uint8_t>(data[2]);
    }
    if (stream)
        *stream = found;
    // Undoes FileMakeIdPath in one step, the constant being 256 + 256 * 65280 - 1. For 0x100 0x100
    // this is 16711936 - 16711935 = 1, the smallest result, so a valid id path never yields
    // FILE_ID_NONE. The largest sum still fits in 32 bits.
    return data[0] + data[1] * ID_PATH_RADIX - 0xFF00FFu;
}

HFile FileOpen(const char16_t* path, uint32_t flags, uint32_t* error) {
    ASSERTMSG(path, "path");
    uint8_t stream = 0;
    // Checked before the path is made absolute, because an id path names nothing on disk.
    if (uint32_t fileId = ExtractArchiveFileId(path, &stream))
        return FileOpenArchiveId(nullptr, fileId, stream, flags, error);
    char16_t full[MAX_PATH];
    if (!MakeAbsolute(path, full, error))
        return nullptr;
    ExeFilePlain* plain = ExeFileOpen(full, flags, error);
    if (!plain)
        return nullptr;
    auto* file = new CFile;
    file->m_standalone = plain;
    file->m_flags = flags;
    return WrapFile(file, "HFile");
}

HFile FileOpenById(uint32_t fileId, uint32_t flags, uint32_t* error) {
    return FileOpenArchiveId(nullptr, fileId, 0, flags, error);
}

HFile FileOpenArchiveId(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* error) {
    CFile* source = archive ? static_cast<CFile*>(HandleGetObject(archive, FILE_KEY)) : DefaultArchive();
    if (!source) {
        SetError(error, FILE_ERR_NO_ARCHIVE);
        FATAL("archivePtr");
    }
    ASSERTMSG(IsArchiveHandle(source), "m_archive");
    ASSERTMSG(fileId, "fileId");
    // The named or default archive comes first, so a mounted archive cannot hide a file it has.
    if (HFile file = FileCreateInArchive(source, fileId, stream, flags)) {
        SetError(error, FILE_SUCCESS);
        return file;
    }
    // Writes go to the default archive only; reads may come from any mounted one.
    if (!archive && !(flags & FILE_OPEN_WRITE)) {
        // Held for the whole search, so no archive can leave the list while it is being asked.
        COsCritSectLock lock(&Archives().lock);
        TArray<CFile*>& mounted = Mounted();
        // Counts down, so that the latest mount wins: three archives are tried as 2, 1, 0, and an
        // empty list is not entered.
        for (uint32_t i = mounted.Count(); i-- > 0;) {
            if (HFile file = FileCreateInArchive(mounted.Ptr()[i], fileId, stream, flags)) {
                SetError(error, FILE_SUCCESS);
                return file;
            }
        }
    }
    SetError(error, FILE_ERR_NOT_IN_ARCHIVE);
    return nullptr;
}

HArchive FileArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error, ExeFileProgressProc progress) {
    ASSERTMSG(path, "path");
    ASSERTMSG(!ExtractArchiveFileId(path, nullptr), "!ExtractArchiveFileId(path, nullptr)");
    char16_t full[MAX_PATH];
    if (!MakeAbsolute(path, full, error))
        return nullptr;
    ExeArchiveHandle* archive = ExeFileArchiveOpen(full, flags, error, progress);
    if (!archive)
        return nullptr;
    auto* file = new CFile;
    // The CFile now owns the reference from ExeFileArchiveOpen, and its destructor gives it back.
    file->m_archive = archive;
    file->m_flags = flags;
    return WrapFile(file, "HArchive");
}

void FileSetDefaultArchive(HArchive archive) {
    ASSERTMSG(archive, "archivePtr");
    CFile* file = GetArchive(archive);
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    COsCritSectLock lock(&Archives().lock);
    // Replaces any earlier default without closing it. No reference is taken, and the CFile
    // destructor clears the entry.
    Archives().defaultArchive = file;
}

void FileMountArchive(HArchive archive) {
    ASSERTMSG(archive, "archivePtr");
    CFile* file = GetArchive(archive);
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    COsCritSectLock lock(&Archives().lock);
    // Added at the end, which makes it the first of the mounted archives to be searched by id.
    Mounted().Append(file);
}

bool FileIdExists(HArchive archive, uint32_t fileId, uint8_t stream) {
    CFile* source = GetArchive(archive);
    if (ExeFileArchiveHasFile(source->m_archive, fileId, stream))
        return true;
    // A caller that names an archive gets an answer about that one alone.
    if (archive)
        return false;
    COsCritSectLock lock(&Archives().lock);
    TArray<CFile*>& mounted = Mounted();
    for (uint32_t i = mounted.Count(); i-- > 0;) {
        if (ExeFileArchiveHasFile(mounted.Ptr()[i]->m_archive, fileId, stream))
            return true;
    }
    return false;
}

bool FileIdPathExists(HArchive archive, const char16_t* path) {
    uint8_t stream = 0;
    uint32_t fileId = ExtractArchiveFileId(path, &stream);
    // An ordinary path has no id and gives false without asking an archive.
    return fileId && FileIdExists(archive, fileId, stream);
}

bool FileGetAliasRange(HArchive archive, uint32_t fileId, uint32_t* lowestFileId, uint32_t* highestFileId) {
    ASSERTMSG(lowestFileId, "lowestFileId");
    ASSERTMSG(highestFileId, "highestFileId");
    *lowestFileId = 0;
    *highestFileId = 0;
    CFile* source = GetArchive(archive);
    if (ExeFileArchiveGetAliasRange(source->m_archive, fileId, lowestFileId, highestFileId))
        return true;
    if (archive)
        return false;
    COsCritSectLock lock(&Archives().lock);
    for (CFile* mounted : Mounted()) {
        if (ExeFileArchiveGetAliasRange(mounted->m_archive, fileId, lowestFileId, highestFileId))
            return true;
    }
    return false;
}

// Null means the default archive; mounted ones are not searched, so their files cannot be deleted
// this way.
bool FileDeleteId(HArchive archive, uint32_t fileId) {
    return ExeFileArchiveDeleteFile(GetArchive(archive)->m_archive, fileId);
}

bool FileDelete(const char16_t* path, uint32_t* error) {
    ASSERTMSG(path, "path");
    // The stream number is not asked for, as archive files are deleted by id alone.
    if (uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        if (FileDeleteId(nullptr, fileId)) {
            SetError(error, FILE_SUCCESS);
            return true;
        }
        SetError(error, FILE_ERR_NOT_IN_ARCHIVE);
        return false;
    }
    char16_t full[MAX_PATH];
    if (!MakeAbsolute(path, full, error))
        return false;
    return ExeFileDelete(full, error);
}

void FileSetAutoFlush(HArchive archive, bool on) {
    ExeFileArchiveSetAutoFlush(GetArchive(archive)->m_archive, on);
}

bool FileIsLoaded(HFile handle) {
    CFile* file = GetFile(handle);
    ASSERTMSG(file->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    if (file->m_standalone)
        return ExeFileIsLoaded(file->m_standalone);
    // Refuses archive handles, which have neither a file id nor contents of their own.
    ASSERTMSG(file->m_fileId, "m_fileId");
    return ExeFileArchiveIsLoaded(file->m_archive, file->m_fileId, file->m_stream);
}

// May wait for the read to finish. Every call needs its own FileUnlock, which the destructor
// checks through m_lockCount.
const void* FileLock(HFile handle, uint32_t* bytes) {
    CFile* file = GetFile(handle);
    ASSERTMSG(bytes, "bytes");
    ASSERTMSG(file->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    ++file->m_lockCount;
    if (file->m_standalone)
        return ExeFileGetData(file->m_standalone, bytes);
    ASSERTMSG(file->m_fileId, "m_fileId");
    return ExeFileArchiveGetStreamBytes(file->m_archive, file->m_fileId, file->m_stream, bytes);
}

const char16_t* FileLockText(HFile handle, uint32_t* chars) {
    ASSERTMSG(chars, "chars");
    uint32_t bytes = 0;
    const void* data = FileLock(handle, &bytes);
    uint32_t wideBytes = 0;
    // If the text has to be converted, the lock moves from the file's bytes to the converted copy,
    // so the pointer for FileUnlock is the one returned here. The count includes the leading
    // byte-order mark: the two UTF-8 letters "ab" give 3.
    const char16_t* text = ExeFileTextToWide(data, bytes, &wideBytes);
    *chars = wideBytes / 2;
    return text;
}

void FileUnlock(HFile handle, const void* data) {
    CFile* file = GetFile(handle);
    ASSERTMSG(file->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    ASSERTMSG(file->m_lockCount, "m_lockCount");
    --file->m_lockCount;
    // The data pointer alone identifies the buffer, so this one call serves plain files, archive
    // files and converted text.
    ExeFileArchiveUnlock(data);
}

void FileWrite(HFile handle, const void* data, uint32_t bytes) {
    CFile* file = GetFile(handle);
    ASSERTMSG(data || !bytes, "buffer");
    ASSERTMSG(file->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
    if (file->m_standalone) {
        // The ordered flag has an effect only here, on plain files.
        ExeFileWrite(file->m_standalone, data, bytes, (file->m_flags & FILE_OPEN_ORDERED) != 0);
        return;
    }
    ASSERTMSG(file->m_fileId, "m_fileId");
    // The first write may open the stream and set m_streamOpened, which tells the destructor's
    // close that there is a user to release.
    ExeFileArchiveWrite(file->m_archive, file->m_fileId, file->m_stream, data, bytes, 0, &file->m_streamOpened);
}

uint64_t FileGetTime(HFile handle) {
    CFile* file = GetFile(handle);
    if (file->m_standalone)
        return ExeFileGetTime(file->m_standalone);
    // Files inside an archive have no time of their own and report the archive's.
    return ExeFileArchiveGetTime(file->m_archive);
}

// Handles on files of the same archive give the same pointer, so it shows whether two files share
// a store.
void* FileGetStore(HandleRec* handle) {
    CFile* file = GetFile(handle);
    if (file->m_archive)
        return file->m_archive;
    return file->m_standalone;
}

void FileOnFatalError() {
    MemDisableLeakReport();
}

void FileDisplayNameInit(FileDisplayName* out, const char16_t* name) {
    ASSERT(out);
    ASSERT(name);
    if (uint32_t fileId = ExtractArchiveFileId(name, nullptr))
        StrPrintf(out->text, std::size(out->text), u"%#08x", fileId);
    else
        StrCopy(out->text, name, std::size(out->text));
}
