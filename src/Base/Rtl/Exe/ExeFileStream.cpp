/*
 * Keeps files inside archives open, readable and writable, between the public ExeFileArchive calls
 * and the archive engine behind m_archiveMgr. The engine reaches the disk through the
 * ArchiveOwnerOps tables defined here. Opening for reading starts a read into a reference-counted
 * buffer held by an ExeFileStream, which users of the same entry share; StreamGetData later waits
 * for the bytes, strips the trailer and decompresses. A write compresses into a new buffer, puts
 * it in the stream and gives it to the engine, and m_pendingWrites lets a later open find it while
 * unfinished. Barrier completions reach ArchiveIoDone, which lets the engine take its next step.
 * The public functions take IExeFile::Lock(), and the helpers rely on it.
 */
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileInt.h"

#include <cerrno>
#include <cstring>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// Name beside an archive that nothing could be recovered from, kept for inspection.
constexpr char16_t DAMAGED_SUFFIX[] = u"~damaged";
// The first try has no number, so the names run from "~damaged" through "~damaged1" up to
// "~damaged99".
constexpr uint32_t MAX_DAMAGED_COPIES = 100;
// Returns the list's own element, so the pointer holds only until m_pendingWrites is next changed.
// Null means no write is outstanding for the entry.
IExeFile::PendingWrite* ArchiveFindPendingWrite(ExeArchiveHandle* archive, uint32_t entry) {
    for (IExeFile::PendingWrite& pending : archive->m_pendingWrites)
        if (pending.entry == entry)
            return &pending;
    return nullptr;
}

// The archive engine calls its owner's operations with the file layer's lock held.
ExeArchiveHandle* AsArchive(void* owner) {
    ASSERT_CRITSECT_HELD(IExeFile::Lock());
    return static_cast<ExeArchiveHandle*>(owner);
}

// Counts the operation before issuing it; ArchiveIoDone takes the count back when the flush
// completes.
void ArchiveFlushBarrier(void* owner) {
    ExeArchiveHandle* archive = AsArchive(owner);
    IExeFile::CountIo(archive);
    IoFileFlush(archive->conn, true, IO_FILE_DONT_TRUNCATE, archive);
}

// Works like ArchiveFlushBarrier, but asks for a notification instead of a flush.
void ArchiveNotifyBarrier(void* owner) {
    ExeArchiveHandle* archive = AsArchive(owner);
    IExeFile::CountIo(archive);
    IoFileNotify(archive->conn, true, archive);
}

// A stored file's bytes into the stream buffer ExeArchiveReadFile was given.
void ArchiveReadFile(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    ExeArchiveHandle* archive = AsArchive(owner);
    ASSERTMSG(bytes, "bytes");
    // BufferFromData goes from the data pointer back to its buffer, so the engine must pass on
    // exactly the pointer that StreamOpen gave it, not one into the middle.
    IExeFile::ExeFileBufferRead(IExeFile::BufferFromData(buffer), archive, archive->conn, offset, bytes);
}

bool ArchiveSyncRead(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    ASSERTMSG(bytes, "bytes");
    // Bytes that cannot be read stay zero, and the read reports failure: a short read
    // is damage, never data.
    memset(buffer, 0, bytes);
    // Starting from an error code means that a read which never sets a result counts as failed.
    uint32_t result = FILE_ERR_UNSET;
    IoFileRead(AsArchive(owner)->conn, buffer, offset, bytes, IO_FILE_RW_SYNC, &result);
    return result == FILE_SUCCESS;
}

// A stored file's bytes: the stream buffer given to ExeArchiveWriteFile, written as it is.
void ArchiveWriteFile(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    ExeArchiveHandle* archive = AsArchive(owner);
    ASSERTMSG(bytes, "bytes");
    // No copy is made here: the stream's buffer itself goes to the write, so its bytes must stay
    // unchanged until the write is done.
    IExeFile::ExeFileBufferWrite(IExeFile::BufferFromData(data), archive, archive->conn, offset, bytes, false);
}

// The engine's own bytes, which it may change once this returns: a copy is written.
void ArchiveWrite(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    ExeArchiveHandle* archive = AsArchive(owner);
    ASSERTMSG(bytes, "bytes");
    IExeFile::ExeFileBuffer* copy = IExeFile::ExeFileBufferCreate(bytes, 0);
    memcpy(copy->Data(), data, bytes);
    IExeFile::ExeFileBufferWrite(copy, archive, archive->conn, offset, bytes, false);
    // Gives up this function's own reference as soon as the write is issued; from here on the
    // write alone accounts for the copy.
    IExeFile::BufferRelease(copy);
}

void ArchiveSyncWrite(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    ASSERTMSG(bytes, "bytes");
    IoFileWrite(AsArchive(owner)->conn, data, offset, bytes, IO_FILE_RW_SYNC, nullptr);
}

// Keeps an unrecoverable archive beside its path and leaves an empty file in its place.
// A copy kept from an earlier failure is never replaced: the next free name is taken.
bool ArchiveMoveAside(void* owner) {
    ExeArchiveHandle* archive = AsArchive(owner);
    char16_t aside[MAX_PATH];
    bool moved = false;
    for (uint32_t n = 0; n < MAX_DAMAGED_COPIES && !moved; ++n) {
        char16_t suffix[32];
        if (n)
            StrPrintf(suffix, 32, u"%s%u", DAMAGED_SUFFIX, n);
        else
            StrCopy(suffix, DAMAGED_SUFFIX, 32);
        // Nothing has been moved at this point, so a path that cannot be built leaves the archive
        // as it was.
        if (!IExeFile::PathWithSuffix(aside, archive->path, suffix))
            return false;
        moved = OsMoveFile(archive->path, aside);
        // Only a name already in use is worth another number. Any other error would meet the next
        // name as well.
        if (!moved && errno != EEXIST)
            break;
    }
    if (!moved) {
        LogMsg(LOG_TYPE_ERROR, u"Rename of '%s' failed %u", archive->path, static_cast<uint32_t>(errno));
        return false;
    }
    uint32_t error = FILE_ERR_UNSET;
    // The new file is opened while archive->conn still refers to the old one, so a failure here
    // leaves the handle with a connection it can go on using.
    NtFileConn* conn = IoFileOpen(archive->path, IExeFile::ExeFileNotify, &error, IO_FILE_OPEN_WRITE, nullptr, nullptr, nullptr);
    if (!conn) {
        // Put the old file back rather than leave nothing at the archive's name.
        IExeFile::RenameReplacing(aside, archive->path);
        return false;
    }
    LogMsg(LOG_TYPE_ERROR, u"Archive '%s' was unreadable and is kept as '%s'", archive->path, aside);
    // The old connection is closed only now that its replacement exists, and the engine's later
    // calls go to the new file through archive->conn.
    IoFileClose(archive->conn, IO_FILE_DONT_TRUNCATE);
    archive->conn = conn;
    return true;
}

// Entries are matched by position, so their order must follow ArchiveOwnerOps. The last one is the
// progress callback, which ExeFileArchiveOpen fills in on its own copy.
const ArchiveOwnerOps kWritableOps = {ArchiveFlushBarrier, ArchiveNotifyBarrier, ArchiveReadFile, ArchiveSyncRead,
                                      ArchiveWriteFile,    ArchiveWrite,         ArchiveSyncWrite, ArchiveMoveAside,
                                      nullptr};

// Only the two read operations are present; a read-only archive has nothing that could change the
// file.
const ArchiveOwnerOps kReadOnlyOps = {nullptr, nullptr, ArchiveReadFile, ArchiveSyncRead, nullptr,
                                      nullptr, nullptr, nullptr,         nullptr};

// The new stream takes one archive reference for itself but has no user and no hash entry yet.
// Callers follow with StreamAddUser, because a stream is deleted only when its last user is
// released.
IExeFile::ExeFileStream* StreamCreate(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
    auto* file = new IExeFile::ExeFileStream;
    file->m_archive = archive;
    file->m_fileId = fileId;
    file->m_stream = stream;
    IExeFile::ObjectAddRef(archive);
    return file;
}

// The table is keyed by the entry number the engine assigned, not by file id. m_set records that
// there is something to unlink when the stream goes away.
void StreamSetId(IExeFile::ExeFileStream* file, uint32_t uniqueId) {
    file->m_uniqueId = uniqueId;
    file->m_set = true;
    file->m_archive->m_hashTable.Add(file, HashKeyDword(uniqueId));
}

// One more user of the stream, which also keeps the archive.
void StreamAddUser(IExeFile::ExeFileStream* file) {
    file->m_refCount.fetch_add(1);
    IExeFile::ObjectAddRef(file->m_archive);
}

void StreamReleaseUser(IExeFile::ExeFileStream* file) {
    // Read first, because the stream may be deleted before the last use of the archive below.
    ExeArchiveHandle* archive = file->m_archive;
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last user.
    // The user's own archive reference is still held here, which keeps the hash table alive for
    // the unlink.
    if (file->m_refCount.fetch_sub(1) == 1) {
        if (file->m_set)
            archive->m_hashTable.Unlink(file);
        if (file->m_buffer)
            IExeFile::BufferRelease(file->m_buffer);
        delete file;
        IExeFile::ObjectRelease(archive);  // the stream's own reference
    }
    IExeFile::ObjectRelease(archive);  // the user's
}

// Takes over the caller's reference to the new buffer and drops the stream's reference to the old
// one. A caller that wants to keep its reference must add one first, as StreamOpen does for a
// pending write.
void StreamSetBuffer(IExeFile::ExeFileStream* file, IExeFile::ExeFileBuffer* buffer) {
    if (file->m_buffer)
        IExeFile::BufferRelease(file->m_buffer);
    file->m_buffer = buffer;
}

// Built from single bytes, so neither alignment nor host byte order matters: 0x34 0x12 gives
// 0x1234.
uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadLe32(const uint8_t* p) {
    // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// Parses a stream trailer; false when it is unusable. *hasSize tells whether it gave
// the uncompressed size.
bool ParseTrailer(const uint8_t* trailer, uint32_t bytes, uint32_t* size, bool* hasSize) {
    *hasSize = false;
    // A trailer is a run of records, each starting with a 16-bit size that includes its own 4
    // header bytes, then a 16-bit type. An empty trailer is valid and gives no size.
    uint32_t pos = 0;
    while (pos < bytes) {
        if (bytes - pos < 4)
            return false;
        uint32_t recordBytes = ReadLe16(trailer + pos);
        uint32_t type = ReadLe16(trailer + pos + 2);
        // A size of 0 would keep the loop on the same record forever, and one above the remainder
        // would read past the trailer. With 12 bytes in all and a first record of 8, the second
        // can claim only 4.
        if (recordBytes < 4 || recordBytes > bytes - pos)
            return false;
        // The constant holds the whole 32-bit header as ExeFileArchiveWrite stores it, size in the
        // low half and type in the high half, hence the shift.
        if (type == (STREAM_TRAILER_UNCOMPRESSED >> 16)) {
            if (recordBytes != 8)
                return false;
            *size = ReadLe32(trailer + pos + 4);
            *hasSize = true;
        } else if (type & 0x8000) {
            // The top bit marks a record that a reader must understand. Unknown types without it
            // are skipped by their size.
            return false;
        }
        pos += recordBytes;
    }
    return true;
}

// The stream's usable contents, locked: checked, decompressed, or empty when corrupt.
const void* StreamGetData(ExeArchiveHandle* archive, IExeFile::ExeFileStream* file, uint32_t* bytes) {
    // Waits for a read still under way. Whichever buffer's data is returned below stays locked,
    // and the caller has to unlock it, even when *bytes is 0.
    IExeFile::ExeFileBuffer* buffer = IExeFile::StreamLockBuffer(file);
    if (!buffer->m_corrupt) {
        uint32_t total = buffer->m_totalBytes;
        uint32_t extra = buffer->m_extraBytes;
        if (!extra) {
            *bytes = total;
            // Without a trailer the stored bytes are the contents, uncompressed.
            return buffer->Data();
        }
        // The trailer is counted in the total and sits at its end: with 108 bytes in all and 8
        // extra, the data is 0 to 99 and the trailer starts at 100.
        uint32_t size = 0;
        bool hasSize = false;
        if (extra <= total && ParseTrailer(buffer->Data() + total - extra, extra, &size, &hasSize)) {
            if (!hasSize) {
                *bytes = total - extra;
                // A trailer without an uncompressed size means the data before it was stored as it
                // is.
                return buffer->Data();
            }
            // Both sizes come from the disk: a stream longer than what it expands to is
            // damage, not something to hand to the decoder.
            if (size <= MAX_ALLOC - sizeof(IExeFile::ExeFileBuffer) - 2 && total - extra <= size) {
                // The size limit was tested by subtracting from MAX_ALLOC rather than adding to
                // size, so a huge size from the disk cannot wrap round and pass.
                IExeFile::ExeFileBuffer* plain = IExeFile::ExeFileBufferCreate(size, 0);
                if (CmpDecompress(plain->Data(), size, buffer->Data(), total - extra, nullptr, 0)) {
                    // Later readers get the decompressed bytes at once.
                    StreamSetBuffer(file, plain);
                    // The caller's lock moves to the new buffer. The old one has already lost the
                    // stream's reference, and its own lock is let go last, after the final use of
                    // its data.
                    IExeFile::BufferLock(plain);
                    IExeFile::BufferUnlock(buffer);
                    *bytes = size;
                    return plain->Data();
                }
                // Decoding failed, and this is the only reference to the half-filled buffer.
                IExeFile::BufferRelease(plain);
            }
        }
    }
    LogMsg(LOG_TYPE_ERROR, u"File 0x%x stream 0x%x is corrupt", file->m_fileId, file->m_stream);
    // Remembers the damage in the buffer, so the checks are not repeated at the next read.
    IExeFile::MarkCorrupt(buffer);
    *bytes = 0;
    if (archive->m_writable)
        ExeArchiveMarkCorrupt(archive->m_archiveMgr);
    // The pointer is still a locked buffer's data, so callers treat a corrupt stream like an empty
    // one and unlock it as usual.
    return buffer->Data();
}

}  // namespace

namespace IExeFile {

// The first failure sticks. Later results change nothing and are not logged, and ArchiveIoDone
// stops advancing the engine.
void ArchiveNoteResult(ExeArchiveHandle* archive, uint32_t result) {
    if (result == FILE_SUCCESS || archive->m_writeFailed)
        return;
    archive->m_writeFailed = true;
    LogMsg(LOG_TYPE_ERROR, u"Archive '%s' could not be written (error %u); changes stay uncommitted", archive->path,
           result);
}

// Matches by buffer, not by entry. If StreamStore has since put a newer buffer in the record, the
// end of the older write finds no match and leaves the newer one listed.
void ArchiveDropPendingWrite(ExeArchiveHandle* archive, ExeFileBuffer* buffer) {
    TArray<PendingWrite>& pending = archive->m_pendingWrites;
    for (uint32_t i = 0; i < pending.Count(); ++i) {
        if (pending.Ptr()[i].buffer != buffer)
            continue;
        // The last element fills the gap, as order does not matter here: dropping A from A, B, C
        // leaves C, B.
        pending.Ptr()[i] = pending.Ptr()[pending.Count() - 1];
        pending.SetCount(pending.Alloc(), pending.Count() - 1);
        return;
    }
}

void ArchiveIoDone(ExeArchiveHandle* archive, uint32_t code, const IoFileNotifyInfo* info) {
    ASSERTMSG(archive->m_archiveMgr, "m_archiveMgr");
    // Every write issued before a barrier has been heard of when the barrier completes.
    ArchiveNoteResult(archive, info->result);
    if (!archive->m_writeFailed)
        ExeArchiveWriteStep(archive->m_archiveMgr, code);
    // Balances the CountIo of the barrier functions. It comes after the step, so a further barrier
    // issued there is counted before this one is taken off.
    UncountIo(archive);
}

// Null has two meanings: the archive lacks the file, or it has the file but nobody has it open.
ExeFileStream* StreamFind(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
    uint32_t entry = 0;
    if (!ExeArchiveFindFile(archive->m_archiveMgr, fileId, stream, &entry))
        return nullptr;
    return archive->m_hashTable.FindDword(entry);
}

// Leaves the stream with one more user on success and adds none on failure. True means that the
// read has been started, not that the bytes are there or good.
bool StreamOpen(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
    uint32_t entry = 0;
    uint32_t size = 0;
    uint32_t extra = 0;
    if (!ExeArchiveGetFileInfo(archive->m_archiveMgr, fileId, stream, &entry, &size, &extra))
        return false;
    // The entry is already open, so its buffer is shared and no second read is started.
    if (ExeFileStream* open = archive->m_hashTable.FindDword(entry)) {
        StreamAddUser(open);
        return true;
    }
    ExeFileStream* file = StreamCreate(archive, fileId, stream);
    StreamAddUser(file);
    StreamSetId(file, entry);
    // The newest bytes may not have reached the disk yet, so the buffer being written is shared
    // instead of reading the file.
    if (PendingWrite* pending = ArchiveFindPendingWrite(archive, entry)) {
        BufferAddRef(pending->buffer);
        StreamSetBuffer(file, pending->buffer);
        return true;
    }
    ExeFileBuffer* buffer = ExeFileBufferCreate(size, extra);
    StreamSetBuffer(file, buffer);
    // An empty stream needs no read, and the read operations do not accept a length of zero.
    if (size) {
        uint32_t crc = 0;
        // The engine calls back into ArchiveReadFile with this data pointer, and the bytes arrive
        // later.
        ExeArchiveReadFile(archive->m_archiveMgr, entry, buffer->Data(), &crc);
        // The completion cannot run before the lock is released, so the check is in place in time.
        if (buffer->m_op == OP_READING)
            buffer->m_crc = crc;
    }
    return true;
}

ExeFileBuffer* StreamLockBuffer(ExeFileStream* file) {
    for (;;) {
        ExeFileBuffer* buffer = file->m_buffer;
        // Locked before waiting, so the buffer survives even if a writer replaces it in the stream
        // meanwhile.
        BufferLock(buffer);
        BufferWaitRead(buffer);
        // A write may have replaced the buffer while the lock was released.
        if (buffer == file->m_buffer)
            return buffer;
        // The stream has moved on to another buffer, so the stale one is let go and the new one is
        // tried.
        BufferUnlock(buffer);
    }
}

// Takes over the caller's reference to the buffer. *opened belongs to the caller's handle and is
// set once that handle counts as a user, so that StreamClose later releases it exactly once.
void StreamStore(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, ExeFileBuffer* buffer, bool* opened) {
    ASSERTMSG(archive->m_writable, "m_writable");
    archive->m_changed = true;
    ExeFileStream* file = StreamFind(archive, fileId, stream);
    bool isNew = !file;
    if (isNew) {
        // A caller that holds the stream open finds it; one that does not starts it.
        ASSERTMSG(!*opened, "file");
        // The stream cannot enter the hash table yet, as its entry number is known only after
        // ExeArchiveWriteFile.
        file = StreamCreate(archive, fileId, stream);
    }
    if (!*opened) {
        *opened = true;
        // The first write through a handle that has not opened the stream makes that handle a
        // user; further writes add none.
        StreamAddUser(file);
    }
    // Readers that locked the previous buffer keep their bytes, while later ones get the new
    // contents without waiting for the disk.
    StreamSetBuffer(file, buffer);
    uint32_t uniqueStreamId = 0;
    ExeArchiveWriteFile(archive->m_archiveMgr, fileId, stream, &uniqueStreamId, buffer->Data(), buffer->m_totalBytes,
                        static_cast<uint16_t>(buffer->m_extraBytes));
    // Only a write still under way is listed. An entry has at most one record, which follows its
    // newest buffer. The record adds no reference, so it must be dropped before the buffer goes
    // away.
    if (buffer->m_op == OP_WRITING) {
        if (PendingWrite* pending = ArchiveFindPendingWrite(archive, uniqueStreamId))
            pending->buffer = buffer;
        else
            archive->m_pendingWrites.Append({uniqueStreamId, buffer});
    }
    if (isNew)
        StreamSetId(file, uniqueStreamId);
    else
        ASSERTMSG(file->m_uniqueId == uniqueStreamId, "file->GetUniqueStreamId() == uniqueStreamId");
}

// Does nothing for a handle that never opened the stream, so a second close is harmless. The
// stream itself may be deleted here if this was its last user.
void StreamClose(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, bool* opened) {
    if (!*opened)
        return;
    ExeFileStream* file = StreamFind(archive, fileId, stream);
    ASSERTMSG(file, "file");
    *opened = false;
    StreamReleaseUser(file);
}

}  // namespace IExeFile

ExeArchiveHandle* ExeFileArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                                     ExeFileProgressProc progress) {
    ASSERT(path);
    ASSERTMSG(*path, "*path");
    // Used when the caller passes no error pointer, so the code below can write through error
    // without testing it.
    uint32_t localError = FILE_ERR_UNSET;
    if (!error)
        error = &localError;
    // Held through ArchiveCreate as well, because the engine's operations assert the lock when
    // they are called.
    COsCritSectLock lock(IExeFile::Lock());
    uint64_t size = 0;
    bool isNew = false;
    // The path may already be open as an archive. The existing handle then comes back with another
    // reference and isNew false.
    auto* archive = static_cast<ExeArchiveHandle*>(IExeFile::ExeFileOpenConn(path, flags, IExeFile::KIND_ARCHIVE, error, &size, &isNew));
    if (!archive)
        return nullptr;
    if (!isNew) {
        // An archive opened read-only has no write procedures to share.
        if ((flags & FILE_OPEN_WRITE) && !archive->m_writable) {
            // Gives back the reference this open has just taken; the earlier openers keep theirs.
            IExeFile::ObjectRelease(archive);
            *error = FILE_ERR_ACCESS;
            return nullptr;
        }
        // A reader may share an archive opened for writing. The progress callback of this call is
        // not used then.
        return archive;
    }
    bool writable = (flags & FILE_OPEN_WRITE) != 0;
    archive->m_writable = writable;
    // An archive opened read-only has no write operations at all.
    ArchiveOwnerOps ops = writable ? kWritableOps : kReadOnlyOps;
    ops.progress = progress;
    if (!ArchiveCreate(size, writable, &ops, archive, &archive->m_archiveMgr)) {
        // The engine was not created, so the handle must not carry a pointer to one when it is
        // released.
        archive->m_archiveMgr = nullptr;
        IExeFile::ObjectRelease(archive);
        *error = FILE_ERR_ARCHIVE;
        return nullptr;
    }
    return archive;
}

// Drops one reference only. Each user of a stream holds another, so the archive outlives this call
// while streams are open.
void ExeFileArchiveClose(ExeArchiveHandle* archive) {
    ASSERTMSG(archive, "archive");
    COsCritSectLock lock(IExeFile::Lock());
    IExeFile::ObjectRelease(archive);
}

// Only looks up the archive's index; no stream is opened and nothing is read.
bool ExeFileArchiveHasFile(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    COsCritSectLock lock(IExeFile::Lock());
    uint32_t entry = 0;
    return ExeArchiveFindFile(archive->m_archiveMgr, fileId, stream, &entry);
}

bool ExeFileArchiveLinkFile(ExeArchiveHandle* archive, uint32_t linkFileId, uint32_t existingFileId) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(linkFileId, "linkFileId");
    ASSERTMSG(existingFileId, "existingFileId");
    COsCritSectLock lock(IExeFile::Lock());
    archive->m_changed = true;
    return ExeArchiveLinkFile(archive->m_archiveMgr, linkFileId, existingFileId);
}

bool ExeFileArchiveDeleteFile(ExeArchiveHandle* archive, uint32_t fileId) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    COsCritSectLock lock(IExeFile::Lock());
    archive->m_changed = true;
    return ExeArchiveDeleteFile(archive->m_archiveMgr, fileId);
}

bool ExeFileArchiveGetAliasRange(ExeArchiveHandle* archive, uint32_t fileId, uint32_t* lowest,
                                 uint32_t* highest) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    COsCritSectLock lock(IExeFile::Lock());
    return ExeArchiveGetAliasRange(archive->m_archiveMgr, fileId, lowest, highest);
}

void ExeFileArchiveSetAutoFlush(ExeArchiveHandle* archive, bool on) {
    ASSERTMSG(archive, "archive");
    COsCritSectLock lock(IExeFile::Lock());
    ExeArchiveSetAutoFlush(archive->m_archiveMgr, on);
}

bool ExeFileArchiveGetAutoFlush(ExeArchiveHandle* archive) {
    ASSERTMSG(archive, "archive");
    COsCritSectLock lock(IExeFile::Lock());
    return ExeArchiveGetAutoFlush(archive->m_archiveMgr);
}

void ExeFileArchiveListFiles(ExeArchiveHandle* archive, TArray<ArchiveEnumRecord>* files) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(files, "files");
    COsCritSectLock lock(IExeFile::Lock());
    ExeArchiveEnumFiles(archive->m_archiveMgr, files);
}

// There is one time for the whole archive, not one for each file in it.
uint64_t ExeFileArchiveGetTime(ExeArchiveHandle* archive) {
    ASSERTMSG(archive, "archive");
    COsCritSectLock lock(IExeFile::Lock());
    return archive->time;
}

// A true result and *opened are separate answers: only a set *opened means that a stream user
// exists and must be closed.
bool ExeFileArchiveOpenStream(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, uint32_t mode,
                              bool* opened) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(opened, "opened");
    ASSERTMSG(!*opened, "!*opened");
    COsCritSectLock lock(IExeFile::Lock());
    switch (mode) {
        // Answers whether the file is there and leaves *opened false.
        case STREAM_MODE_EXISTS: {
            uint32_t entry = 0;
            return ExeArchiveFindFile(archive->m_archiveMgr, fileId, stream, &entry);
        }
        // Nothing is opened or looked up; the first ExeFileArchiveWrite makes the handle a user
        // and creates the stream if needed.
        case STREAM_MODE_WRITE:
            return true;
        // Both modes try to open. They differ only when the file is missing: READ fails, while
        // READ_ANY succeeds with *opened false.
        case STREAM_MODE_READ:
        case STREAM_MODE_READ_ANY:
            IExeFile::ExeFileThrottle();
            *opened = IExeFile::StreamOpen(archive, fileId, stream);
            return *opened || mode == STREAM_MODE_READ_ANY;
        default:
            FATAL_SWITCH(mode);
    }
}

bool ExeFileArchiveIsLoaded(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    COsCritSectLock lock(IExeFile::Lock());
    IExeFile::ExeFileStream* file = IExeFile::StreamFind(archive, fileId, stream);
    // The handle is open for reading, so its stream has to be found; a missing one cannot be
    // answered with true or false.
    if (!file) {
        LogMsg(LOG_TYPE_ERROR, u"File 0x%x stream 0x%x deleted while open for reading", fileId, stream);
        FATAL("file");
    }
    // Tells only that no read is under way. A buffer still being written counts as loaded, and so
    // does one whose contents turn out corrupt.
    return file->m_buffer->m_op != IExeFile::OP_READING;
}

// The stream must be open. Each call locks a buffer that the caller unlocks by passing the
// returned pointer to ExeFileArchiveUnlock, and it may wait for the read to finish.
const void* ExeFileArchiveGetStreamBytes(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream,
                                         uint32_t* bytes) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(bytes, "bytes");
    COsCritSectLock lock(IExeFile::Lock());
    IExeFile::ExeFileStream* file = IExeFile::StreamFind(archive, fileId, stream);
    ASSERTMSG(file, "file");
    return StreamGetData(archive, file, bytes);
}

uint32_t ExeFileArchiveWrite(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, const void* data,
                             uint32_t bytes, uint32_t flags, bool* opened) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(data || !bytes, "ptr || !bytes");
    ASSERTMSG(opened, "opened");
    // Compress before taking the lock: it is the slow part and touches no shared state.
    IExeFile::ExeFileBuffer* buffer = IExeFile::ExeFileBufferCreate(bytes, 0);
    // Number of bytes still to be copied uncompressed; set to 0 once the compressed form is
    // accepted.
    uint32_t stored = bytes;
    if (bytes && !(flags & STREAM_WRITE_RAW)) {
        uint32_t compressed = 0;
        CmpCompress(buffer->Data(), &compressed, data, bytes, nullptr, 0, 0);
        // Compression has to pay for its trailer. With an 8-byte trailer, 1000 bytes packed into
        // 600 are stored as 608, but packed into 995 they would need 1003 and are stored plain.
        // This also keeps the packed part no longer than the original, which StreamGetData insists
        // on.
        if (compressed + STREAM_TRAILER_BYTES <= bytes) {
            WriteLe32(buffer->Data() + compressed, STREAM_TRAILER_UNCOMPRESSED);
            WriteLe32(buffer->Data() + compressed + 4, bytes);
            uint32_t totalBytes = compressed + STREAM_TRAILER_BYTES;
            ASSERTMSG(totalBytes <= buffer->m_totalBytes, "totalBytes <= m_totalBytes");
            IExeFile::BufferSetSize(buffer, totalBytes, STREAM_TRAILER_BYTES);
            stored = 0;
        }
    }
    // Covers raw writes and data that did not shrink. An empty write skips it, since data may then
    // be null.
    if (stored)
        memcpy(buffer->Data(), data, bytes);
    COsCritSectLock lock(IExeFile::Lock());
    IExeFile::ExeFileThrottle();
    // The buffer's reference passes to the stream here, so it is not released in this function.
    IExeFile::StreamStore(archive, fileId, stream, buffer, opened);
    return 0;
}

void ExeFileArchiveCloseStream(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, bool* opened) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(opened, "opened");
    COsCritSectLock lock(IExeFile::Lock());
    IExeFile::StreamClose(archive, fileId, stream, opened);
}
