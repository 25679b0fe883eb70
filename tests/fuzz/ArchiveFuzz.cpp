// libFuzzer target for opening an archive: arbitrary bytes as the archive file must
// never read or write out of bounds nor trip an assertion. Whatever an open makes
// of them, after a few changes and their commits the file must open again cleanly
// (no repair), since the archive only ever commits valid tables.
//
// Input: byte 0 mode (bit 0: open writable; bit 1: make the header, table and
// directory checksums right first, so the checks behind them are reached); the rest
// is the archive file.
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

struct MemoryOwner {
    std::vector<uint8_t> file;
    std::deque<uint32_t> completions;
    ExeArchiveData* archive = nullptr;

    void Pump() {
        while (!completions.empty()) {
            uint32_t kind = completions.front();
            completions.pop_front();
            ExeArchiveWriteStep(archive, kind);
        }
    }
};

bool s_repaired;

void Progress(uint32_t, uint32_t) {
    s_repaired = true;
}
void Flush(void* owner) {
    static_cast<MemoryOwner*>(owner)->completions.push_back(ARCHIVE_STEP_FLUSHED);
}
void Notify(void* owner) {
    static_cast<MemoryOwner*>(owner)->completions.push_back(ARCHIVE_STEP_NOTIFIED);
}
bool SyncRead(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    auto& file = static_cast<MemoryOwner*>(owner)->file;
    if (offset > file.size() || bytes > file.size() - offset)
        return false;
    std::memcpy(buffer, file.data() + offset, bytes);
    return true;
}
void ReadActive(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    if (!SyncRead(owner, offset, buffer, bytes))
        abort();  // the archive named bytes outside the file
}
void Write(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    auto& file = static_cast<MemoryOwner*>(owner)->file;
    if (offset + bytes > (uint64_t{1} << 28))
        abort();  // nothing in a small input justifies such a file
    if (file.size() < offset + bytes)
        file.resize(offset + bytes);
    std::memcpy(file.data() + offset, data, bytes);
}
bool MoveAside(void* owner) {
    static_cast<MemoryOwner*>(owner)->file.clear();
    return true;
}

void FixChecksums(std::vector<uint8_t>* file) {
    if (file->size() < sizeof(ArchiveHeader))
        return;
    ArchiveHeader header;
    std::memcpy(&header, file->data(), sizeof(header));
    header.headerCrc = ExeArchiveHeaderCrc(header);
    std::memcpy(file->data(), &header, sizeof(header));
    uint64_t size = header.tableSize;
    if (size % sizeof(ArchiveEntry) || size < 16 * sizeof(ArchiveEntry) || header.tableOffset > file->size() ||
        size > file->size() - header.tableOffset)
        return;
    auto* table = reinterpret_cast<ArchiveEntry*>(file->data() + header.tableOffset);
    std::vector<ArchiveEntry> entries(table, table + size / sizeof(ArchiveEntry));
    const ArchiveAlloc& dir = entries[INDEX_DIRECTORY].alloc;
    if (dir.offset <= file->size() && dir.size <= file->size() - dir.offset)
        entries[INDEX_DIRECTORY].crc = CrcCompute(0, file->data() + dir.offset, dir.size);
    entries[INDEX_MFT].crc = ExeArchiveTableCrc(entries.data(), static_cast<uint32_t>(entries.size()));
    std::memcpy(table, entries.data(), size);
}

bool Open(MemoryOwner* owner, bool writable) {
    static const ArchiveOwnerOps kReadOnly = {nullptr, nullptr, ReadActive, SyncRead, nullptr,
                                              nullptr, nullptr, nullptr,    Progress};
    static const ArchiveOwnerOps kWritable = {Flush, Notify, ReadActive, SyncRead, Write,
                                              Write, Write,  MoveAside,  Progress};
    if (!writable)
        return ArchiveCreate(owner->file.size(), false, &kReadOnly, owner, &owner->archive);
    bool opened = ArchiveCreate(owner->file.size(), true, &kWritable, owner, &owner->archive);
    if (opened)
        owner->Pump();
    return opened;
}

// Reads every stream the archive lists.
void ReadAll(MemoryOwner* owner) {
    TArray<ArchiveEnumRecord> records;
    ExeArchiveEnumFiles(owner->archive, &records);
    for (const ArchiveEnumRecord& record : records) {
        uint32_t entry, size, extra, crc;
        if (!ExeArchiveGetFileInfo(owner->archive, record.highFileId, record.stream, &entry, &size, &extra) ||
            extra > size)
            abort();
        std::vector<uint8_t> buffer(size + 1);
        ExeArchiveReadFile(owner->archive, entry, buffer.data(), &crc);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    bool writable = data[0] & 1;
    MemoryOwner owner;
    owner.file.assign(data + 1, data + size);
    if (data[0] & 2)
        FixChecksums(&owner.file);
    s_repaired = false;
    if (!Open(&owner, writable)) {
        if (writable)
            abort();  // a writable archive always ends up open
        return 0;
    }
    ReadAll(&owner);
    uint64_t usedEnd;
    if (!writable) {
        ExeArchiveDestroy(owner.archive, &usedEnd);
        return 0;
    }
    uint32_t entry;
    const uint8_t bytes[600] = {1, 2, 3};
    ExeArchiveWriteFile(owner.archive, 0x1234, 0, &entry, bytes, sizeof(bytes), 0);
    ExeArchiveWriteFile(owner.archive, 0x1234, 255, &entry, bytes, 10, 8);
    ExeArchiveLinkFile(owner.archive, 0x99, 0x1234);
    owner.Pump();
    ExeArchiveDeleteFile(owner.archive, 0x1234);
    owner.Pump();
    ExeArchiveDestroy(owner.archive, &usedEnd);
    if (owner.file.size() > usedEnd)
        owner.file.resize(usedEnd);

    s_repaired = false;
    if (!Open(&owner, true) || s_repaired)
        abort();  // what the archive committed must open as it is
    ReadAll(&owner);
    uint32_t low, high;
    if (!ExeArchiveGetAliasRange(owner.archive, 0x99, &low, &high))
        abort();
    ExeArchiveDestroy(owner.archive, &usedEnd);
    return 0;
}
