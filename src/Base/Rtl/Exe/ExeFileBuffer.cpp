/*
 * Runs reference-counted data buffers through one disk transfer at a time. Starting a read or
 * write marks the buffer busy and takes references on it and its owner; the completion checks the
 * result, makes the buffer ready again and drops both. Borrowers hold only the data pointer, from
 * which the header is found again.
 */
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileInt.h"

#include <new>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Crc.h"

namespace {

// The two references keep buffer and owner alive until ExeFileBufferComplete drops them, even if
// every other user lets go meanwhile.
void BufferStart(IExeFile::ExeFileBuffer* buffer, IExeFile::ExeFileObject* owner, NtFileConn* conn, uint32_t bytes, uint32_t op) {
    IExeFile::BufferAddRef(buffer);
    IExeFile::ObjectAddRef(owner);
    buffer->m_owner = owner;
    buffer->m_conn = conn;
    buffer->m_op = op;
    IExeFile::State().bytesInFlight += bytes;
}

}  // namespace

namespace IExeFile {

ExeFileBuffer* ExeFileBufferCreate(uint32_t totalBytes, uint32_t extraBytes) {
    // The two spare bytes hold a zero behind the data, wide enough for a char16_t: with totalBytes
    // 10, Data()[10] and Data()[11] are cleared.
    void* block = MEMALLOC(sizeof(ExeFileBuffer) + size_t{totalBytes} + 2, 0);
    auto* buffer = new (block) ExeFileBuffer{};
    buffer->m_refCount = 1;
    buffer->m_totalBytes = totalBytes;
    buffer->m_extraBytes = extraBytes;
    buffer->Data()[totalBytes] = 0;
    buffer->Data()[totalBytes + 1] = 0;
    return buffer;
}

// Works only for the exact pointer Data() gave, since it steps back one header.
ExeFileBuffer* BufferFromData(const void* data) {
    return reinterpret_cast<ExeFileBuffer*>(const_cast<void*>(data)) - 1;
}

void BufferAddRef(ExeFileBuffer* buffer) {
    buffer->m_refCount.fetch_add(1);
}

void BufferRelease(ExeFileBuffer* buffer) {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (buffer->m_refCount.fetch_sub(1) != 1)
        return;
    ASSERTMSG(!buffer->m_refCount, "!m_refCount");
    ASSERTMSG(buffer->m_op == OP_READY, "m_op == OP_READY");
    buffer->~ExeFileBuffer();
    MEMFREE(buffer);
}

// Nothing is reallocated, so totalBytes must not exceed the size the buffer was created with.
void BufferSetSize(ExeFileBuffer* buffer, uint32_t totalBytes, uint32_t extraBytes) {
    buffer->m_totalBytes = totalBytes;
    buffer->m_extraBytes = extraBytes;
    buffer->Data()[totalBytes] = 0;
    buffer->Data()[totalBytes + 1] = 0;
}

void MarkCorrupt(ExeFileBuffer* buffer) {
    buffer->m_corrupt = true;
    BufferSetSize(buffer, 0, 0);
}

void BufferLock(ExeFileBuffer* buffer) {
    // Only the first borrower takes a reference: three locks raise m_refCount by one, and the
    // third unlock gives it back.
    if (!buffer->m_lockCount++)
        BufferAddRef(buffer);
}

void BufferUnlock(ExeFileBuffer* buffer) {
    ASSERTMSG(buffer->m_lockCount, "m_lockCount");
    if (!--buffer->m_lockCount)
        BufferRelease(buffer);
}

void BufferWaitRead(ExeFileBuffer* buffer) {
    // The state is tested again after each wait, because it can change while the lock is released.
    while (buffer->m_op == OP_READING) {
        uint32_t id = buffer->m_ioId;
        NtFileConn* conn = buffer->m_conn;
        ASSERTMSG(id, "id");
        OsCritSectLeave(Lock());
        IoFileIsIoComplete(conn, id, WAIT_FOREVER);
        OsCritSectEnter(Lock());
    }
}

void ExeFileBufferRead(ExeFileBuffer* buffer, ExeFileObject* owner, NtFileConn* conn, uint64_t offset, uint32_t bytes) {
    ASSERTMSG(buffer->m_op == OP_READY, "m_op == OP_READY");
    // The completion runs the CRC over m_totalBytes, so a read must fill the whole buffer.
    ASSERTMSG(buffer->m_totalBytes == bytes, "m_totalBytes == bytes");
    BufferStart(buffer, owner, conn, bytes, OP_READING);
    buffer->m_ioId = IoFileRead(conn, buffer->Data(), offset, bytes, IO_FILE_RW_NOTIFY, nullptr);
    ASSERTMSG(buffer->m_ioId, "m_ioId");
}

void ExeFileBufferWrite(ExeFileBuffer* buffer, ExeFileObject* owner, NtFileConn* conn, uint64_t offset, uint32_t bytes,
                 bool counted) {
    ASSERTMSG(buffer->m_op == OP_READY, "m_op == OP_READY");
    ASSERTMSG(bytes <= buffer->m_totalBytes, "bytes <= m_totalBytes");
    ASSERTMSG(!buffer->m_crc, "!m_crc");
    BufferStart(buffer, owner, conn, bytes, OP_WRITING);
    buffer->m_ioId = IoFileWrite(conn, buffer->Data(), offset, bytes, IO_FILE_RW_NOTIFY, counted ? owner : nullptr);
    ASSERTMSG(buffer->m_ioId, "m_ioId");
}

void ExeFileBufferComplete(uint32_t code, const IoFileNotifyInfo* info) {
    ExeFileBuffer* buffer = BufferFromData(info->buffer);
    if (code == NOTIFY_FILE_READ)
        ASSERTMSG(buffer->m_op == OP_READING, "NOTIFY_FILE_READ");
    else
        ASSERTMSG(buffer->m_op == OP_WRITING, "NOTIFY_FILE_WRITE");
    // Uses the transfer's own size: a write may be shorter than the buffer, and MarkCorrupt sets
    // m_totalBytes to 0.
    State().bytesInFlight -= info->bytes;
    if (code == NOTIFY_FILE_READ) {
        // Bytes that could not be read, or that are not what was stored, are not handed out.
        if (info->result != FILE_SUCCESS ||
            (buffer->m_crc && CrcCompute(0, buffer->Data(), buffer->m_totalBytes) != buffer->m_crc))
            MarkCorrupt(buffer);
    }
    buffer->m_crc = 0;
    buffer->m_ioId = 0;
    // Must come before BufferRelease below, which asserts OP_READY when it frees the buffer.
    buffer->m_op = OP_READY;
    ExeFileObject* owner = buffer->m_owner;
    if (owner->kind == KIND_ARCHIVE) {
        if (code == NOTIFY_FILE_WRITE)
            ArchiveNoteResult(static_cast<ExeArchiveHandle*>(owner), info->result);
        ArchiveDropPendingWrite(static_cast<ExeArchiveHandle*>(owner), buffer);
    }
    // The owner is released last of its uses, as this reference may be the final one.
    buffer->m_owner = nullptr;
    ObjectRelease(owner);
    BufferRelease(buffer);
}

}  // namespace IExeFile

// The last unlock may free the buffer, so data must not be used afterwards.
void ExeFileArchiveUnlock(const void* data) {
    ASSERT(data);
    COsCritSectLock lock(IExeFile::Lock());
    IExeFile::BufferUnlock(IExeFile::BufferFromData(data));
}
