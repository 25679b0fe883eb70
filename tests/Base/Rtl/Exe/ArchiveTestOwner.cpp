/*
 * Carries out the archive's I/O on a file descriptor and feeds barrier completions back to the
 * archive. Open passes a procedure table with this object as the owner pointer, and the static
 * procedures cast that pointer back. Writes and barriers pass through CountCall before they act,
 * so a kill strikes before the call takes effect. Barriers then go through Complete, which either
 * steps the archive at once or queues the step for Pump. Close has to pump before it destroys the
 * archive, since queued steps need m_archive.
 */
#include "Base/Rtl/Exe/ArchiveTestOwner.h"

#include "Base/Rtl/Exe/ExeArchiveFormat.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

ArchiveTestOwner::ArchiveTestOwner(std::string path) : m_path(std::move(path)) {
    m_fd = open(m_path.c_str(), O_RDWR | O_CREAT, 0600);
    if (m_fd < 0)
        throw std::runtime_error("cannot open " + m_path);
}

ArchiveTestOwner::~ArchiveTestOwner() {
    if (m_archive)
        Close();
    close(m_fd);
}

const ArchiveOwnerOps& ArchiveTestOwner::Ops() {
    static const ArchiveOwnerOps ops = {FlushBarrier, NotifyBarrier, ReadActive, SyncRead, Write,
                                        Write,        Write,         MoveAside,  nullptr};
    return ops;
}

bool ArchiveTestOwner::Open(bool writable, ArchiveProgressProc progress, bool withMoveAside,
                            const ArchiveOwnerOps* ops) {
    m_writable = writable;
    // A copy, so the changes below do not reach the shared static table.
    ArchiveOwnerOps table = ops ? *ops : Ops();
    table.progress = progress;
    if (!withMoveAside)
        table.moveAside = nullptr;
    // A read-only archive gets no procedure that could change the file.
    if (!writable) {
        table.flushBarrier = table.notifyBarrier = nullptr;
        table.write = table.writeFile = table.syncWrite = nullptr;
        table.moveAside = nullptr;
        return ArchiveCreate(FileSize(), false, &table, this, &m_archive);
    }
    // Completions of a commit made while opening wait until the archive is handed out.
    bool defer = m_deferCompletions;
    // Complete passes m_archive to the write step, and ArchiveCreate has not yet returned it here.
    m_deferCompletions = true;
    bool opened = ArchiveCreate(FileSize(), true, &table, this, &m_archive);
    m_deferCompletions = defer;
    if (!defer && opened)
        Pump();
    // Without an archive the queued steps have nothing to act on.
    if (!opened)
        m_completions.clear();
    return opened;
}

void ArchiveTestOwner::Close() {
    Pump();
    ExeArchiveDestroy(m_archive, &m_lastUsedEnd);
    m_archive = nullptr;
    // Only ever shrinks: a file already at or below the used end is left alone.
    if (m_writable && FileSize() > m_lastUsedEnd)
        Truncate(m_lastUsedEnd);
}

void ArchiveTestOwner::Pump() {
    while (PumpOne()) {
    }
}

bool ArchiveTestOwner::PumpOne() {
    if (m_completions.empty())
        return false;
    uint32_t kind = m_completions.front();
    // Removed before the step runs, because the step may queue further completions.
    m_completions.pop_front();
    ExeArchiveWriteStep(m_archive, kind);
    return true;
}

uint64_t ArchiveTestOwner::FileSize() const {
    struct stat st;
    fstat(m_fd, &st);
    return static_cast<uint64_t>(st.st_size);
}

std::vector<uint8_t> ArchiveTestOwner::ReadBytes(uint64_t offset, uint32_t bytes) const {
    std::vector<uint8_t> out(bytes);
    if (pread(m_fd, out.data(), bytes, static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes))
        throw std::runtime_error("short read");
    return out;
}

void ArchiveTestOwner::WriteBytes(uint64_t offset, const void* data, uint32_t bytes) {
    if (pwrite(m_fd, data, bytes, static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes))
        throw std::runtime_error("short write");
}

void ArchiveTestOwner::Truncate(uint64_t size) {
    if (ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        throw std::runtime_error("truncate failed");
}

void ArchiveTestOwner::Complete(uint32_t kind) {
    if (m_deferCompletions)
        m_completions.push_back(kind);
    else
        ExeArchiveWriteStep(m_archive, kind);
}

void ArchiveTestOwner::CountCall(const void* data, uint64_t offset, uint32_t bytes) {
    // Counting starts at 1, so m_killAtCall 1 stops the first call and 0 stops none. Reads and
    // MoveAside are not counted.
    if (++m_calls != m_killAtCall)
        return;
    // The 16-byte header tail lies in one sector, which a disk writes whole.
    bool headerTail = offset == ARCHIVE_HEADER_TAIL_OFFSET && bytes == 16;
    if (data && m_tornWrite && bytes > 1 && !headerTail)
        WriteBytes(offset, data, bytes / 2);
    // SIGKILL cannot be caught, so no destructor runs and the file stays as the last write left
    // it.
    raise(SIGKILL);
}

void ArchiveTestOwner::FlushBarrier(void* owner) {
    auto* self = static_cast<ArchiveTestOwner*>(owner);
    self->CountCall(nullptr, 0, 0);
    // The sync must finish before the completion reports the data as flushed.
    fsync(self->m_fd);
    self->Complete(ARCHIVE_STEP_FLUSHED);
}

void ArchiveTestOwner::NotifyBarrier(void* owner) {
    auto* self = static_cast<ArchiveTestOwner*>(owner);
    self->CountCall(nullptr, 0, 0);
    self->Complete(ARCHIVE_STEP_NOTIFIED);
}

void ArchiveTestOwner::ReadActive(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    SyncRead(owner, offset, buffer, bytes);
}

bool ArchiveTestOwner::SyncRead(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    auto* self = static_cast<ArchiveTestOwner*>(owner);
    return pread(self->m_fd, buffer, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
}

void ArchiveTestOwner::Write(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    auto* self = static_cast<ArchiveTestOwner*>(owner);
    self->CountCall(data, offset, bytes);
    self->WriteBytes(offset, data, bytes);
}

bool ArchiveTestOwner::MoveAside(void* owner) {
    auto* self = static_cast<ArchiveTestOwner*>(owner);
    std::string aside = self->m_path + ".bad";
    if (rename(self->m_path.c_str(), aside.c_str()) != 0)
        return false;
    // The old descriptor still refers to the renamed file; without the reopen, new writes would
    // land in the copy set aside.
    close(self->m_fd);
    self->m_fd = open(self->m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ++self->m_moveAsideCount;
    return self->m_fd >= 0;
}
