// A stand-in for the file layer in archive tests: backs the archive's I/O
// procedures with a real file (pread, pwrite, fsync, ftruncate) and delivers the
// barrier completions either at once, inside the call, or when the test pumps them.
// It can also end the process at the Nth procedure call, optionally after half of
// that call's write, for crash tests in a child process.
#pragma once

#include "Base/Rtl/Exe/ExeArchive.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class ArchiveTestOwner {
public:
    explicit ArchiveTestOwner(std::string path);
    ~ArchiveTestOwner();
    ArchiveTestOwner(const ArchiveTestOwner&) = delete;
    ArchiveTestOwner& operator=(const ArchiveTestOwner&) = delete;

    // ArchiveCreate over the file; withMoveAside false passes no move-aside procedure.
    // ops replaces the owner's own table (a fault-injecting one may call into Ops()).
    bool Open(bool writable, ArchiveProgressProc progress = nullptr, bool withMoveAside = true,
              const ArchiveOwnerOps* ops = nullptr);
    // The owner's own operations over the file (a writable archive's table).
    static const ArchiveOwnerOps& Ops();
    // Destroys the archive and cuts a writable file at the used end.
    void Close();
    // Delivers queued completions, including those they cause, until none is left.
    void Pump();
    // Delivers the oldest queued completion; false when none was queued.
    bool PumpOne();

    uint64_t FileSize() const;
    std::vector<uint8_t> ReadBytes(uint64_t offset, uint32_t bytes) const;
    void WriteBytes(uint64_t offset, const void* data, uint32_t bytes);
    void Truncate(uint64_t size);

    ExeArchiveData* m_archive = nullptr;
    std::string m_path;
    int m_fd = -1;
    bool m_writable = false;
    bool m_deferCompletions = false;  // queue completions for Pump instead of delivering them inline
    std::deque<uint32_t> m_completions;
    uint32_t m_calls = 0;           // I/O procedure calls so far
    uint32_t m_killAtCall = 0;      // SIGKILL at this call (0: never)
    bool m_tornWrite = false;       // a write at the kill call writes half its bytes first (not the header tail)
    uint32_t m_moveAsideCount = 0;
    uint64_t m_lastUsedEnd = 0;

private:
    void Complete(uint32_t kind);
    void CountCall(const void* data, uint64_t offset, uint32_t bytes);
    static void FlushBarrier(void* owner);
    static void NotifyBarrier(void* owner);
    static void ReadActive(void* owner, uint64_t offset, void* buffer, uint32_t bytes);
    static bool SyncRead(void* owner, uint64_t offset, void* buffer, uint32_t bytes);
    static void Write(void* owner, uint64_t offset, const void* data, uint32_t bytes);
    static bool MoveAside(void* owner);
};
