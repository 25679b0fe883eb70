// Shared by the archive tests: a temporary archive file, progress and log capture,
// and helpers that read, change and re-checksum the table on disk.
#pragma once

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ArchiveTestOwner.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"
#include "Base/Rtl/Exe/ExeArchiveInt.h"
#include "Base/Rtl/Log.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The progress procedure takes only the two numbers, so the records need a global. SetUp clears it
// for each test; a test that opens again clears it first, because an empty list is read as "no
// repair ran".
inline std::vector<std::pair<uint32_t, uint32_t>> s_progress;

void RecordProgress(uint32_t numerator, uint32_t denominator) {
    s_progress.push_back({numerator, denominator});
}

// The same seed gives the same bytes again, so tests rebuild expected content instead of keeping
// it. Bits 16 to 23 are taken because the low bits of such a generator repeat after few steps.
std::vector<uint8_t> Bytes(uint32_t seed, uint32_t count) {
    std::vector<uint8_t> out(count);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// The messages logged while it lives.
class LogCapture {
public:
    LogCapture() : m_queue(LogQueueCreate(0)) {}
    ~LogCapture() { LogQueueDestroy(m_queue); }
    // Drains the queue into m_all before filtering, so messages of another severity are kept for a
    // later call, and a repeated call returns the earlier texts again.
    std::vector<std::u16string> Texts(uint32_t severity) {
        uint32_t sev;
        while (const char16_t* text = LogQueueGet(m_queue, &sev))
            m_all.push_back({sev, text});
        std::vector<std::u16string> out;
        for (auto& [s, t] : m_all)
            if (s == severity)
                out.push_back(t);
        return out;
    }

private:
    LogQueue* m_queue;
    std::vector<std::pair<uint32_t, std::u16string>> m_all;
};

class ExeArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Sys().empty());
        m_path = m_temp.SysSub("Content.dat");
        s_progress.clear();
    }

    // Reads the disk, not the archive in memory, so it also works when no archive is open.
    ArchiveHeader ReadHeader(ArchiveTestOwner& owner) {
        ArchiveHeader header;
        auto bytes = owner.ReadBytes(0, sizeof(header));
        std::memcpy(&header, bytes.data(), sizeof(header));
        return header;
    }
    // Takes offset and size from the header unchecked: the header must be intact and the size a
    // whole number of entries.
    std::vector<ArchiveEntry> ReadTable(ArchiveTestOwner& owner) {
        ArchiveHeader header = ReadHeader(owner);
        auto bytes = owner.ReadBytes(header.tableOffset, header.tableSize);
        std::vector<ArchiveEntry> table(header.tableSize / sizeof(ArchiveEntry));
        std::memcpy(table.data(), bytes.data(), bytes.size());
        return table;
    }
    // Writes a changed table back in place with a matching CRC, so only the change is damage.
    void WriteTable(ArchiveTestOwner& owner, std::vector<ArchiveEntry> table, uint64_t offset) {
        // The checksum is stored inside the table itself, so it must be the last field changed
        // before the write.
        table[INDEX_MFT].crc = ExeArchiveTableCrc(table.data(), static_cast<uint32_t>(table.size()));
        owner.WriteBytes(offset, table.data(), static_cast<uint32_t>(table.size() * sizeof(ArchiveEntry)));
    }

    // Writes id -> content and commits.
    void Store(ArchiveTestOwner& owner, uint32_t fileId, const std::vector<uint8_t>& data, uint8_t stream = 0) {
        uint32_t entry;
        ExeArchiveWriteFile(owner.m_archive, fileId, stream, &entry, data.data(), static_cast<uint32_t>(data.size()),
                            0);
        owner.Pump();
    }
    // True when the id's stream holds exactly data.
    bool Holds(ArchiveTestOwner& owner, uint32_t fileId, const std::vector<uint8_t>& data, uint8_t stream = 0) {
        uint32_t entry, size, extra, crc;
        if (!ExeArchiveGetFileInfo(owner.m_archive, fileId, stream, &entry, &size, &extra) || size != data.size())
            return false;
        // The spare byte gives an empty stream a real buffer address; the resize below removes it
        // before the comparison.
        std::vector<uint8_t> got(size + 1);
        ExeArchiveReadFile(owner.m_archive, entry, got.data(), &crc);
        got.resize(size);
        // The checksum reported by the read must match too, not just the bytes.
        return got == data && crc == CrcCompute(0, data.data(), data.size());
    }
    bool Has(ArchiveTestOwner& owner, uint32_t fileId) {
        uint32_t entry;
        return ExeArchiveFindFile(owner.m_archive, fileId, 0, &entry);
    }

    CTempFolder m_temp;
    std::string m_path;
};

}  // namespace
