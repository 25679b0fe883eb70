/*
 * Drives the archive format code directly and checks the bytes it leaves on disk. An
 * ArchiveTestOwner opens a file at the fixture's path and passes its m_archive to the archive
 * functions; header and table are then read back from the file. Where m_deferCompletions is set
 * before Open, a commit advances step by step through PumpOne or Pump, which makes its
 * intermediate states visible. The free-space test at the end needs just an ExeArchiveData with a
 * block size.
 */
#include "Base/Rtl/Exe/ArchiveTestFixture.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"
#include "Base/Rtl/Exe/ExeArchiveInt.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ExeArchiveTest_cpp {

namespace {

TEST_F(ExeArchiveTest, NewArchiveLayoutAndFirstCommit) {
    ArchiveTestOwner owner(m_path);
    owner.m_deferCompletions = true;
    ASSERT_TRUE(owner.Open(true));

    auto head = owner.ReadBytes(0, 16);
    // The last eight bytes are two little-endian numbers, 32 and 512 (00 02 00 00). The CRC stored
    // at offset 12 covers these twelve bytes and not itself.
    const uint8_t magic[] = {0x33, 'M', 'V', 0x1A, 32, 0, 0, 0, 0, 2, 0, 0};
    EXPECT_EQ(0, std::memcmp(head.data(), magic, sizeof(magic)));
    uint32_t crc;
    std::memcpy(&crc, head.data() + 12, 4);
    EXPECT_EQ(CrcCompute(0, magic, sizeof(magic)), crc);
    // Until the first commit completes the header names no table and says "modifying".
    EXPECT_EQ(0u, ReadHeader(owner).tableSize);
    EXPECT_EQ(ARCHIVE_FLAG_MODIFYING, ReadHeader(owner).flags);

    owner.Pump();
    ArchiveHeader header = ReadHeader(owner);
    EXPECT_EQ(512u, header.tableOffset);
    EXPECT_EQ(16 * sizeof(ArchiveEntry), header.tableSize);
    EXPECT_EQ(0u, header.flags);
    auto table = ReadTable(owner);
    EXPECT_EQ(SIGNATURE, table[INDEX_DESCRIPTOR].descriptor.signature);
    EXPECT_EQ(1u, table[INDEX_DESCRIPTOR].descriptor.generation);
    EXPECT_EQ(16u, table[INDEX_DESCRIPTOR].descriptor.entryCount);
    EXPECT_EQ(0u, table[INDEX_DIRECTORY].alloc.size);
    EXPECT_EQ(0u, table[INDEX_DIRECTORY].alloc.offset);
    EXPECT_EQ(32u, table[INDEX_HEADER].alloc.size);

    owner.Close();
    // Block 0 holds the 32-byte header, and the table starts at 512 and fits one block, so the
    // used space ends at 1024.
    EXPECT_EQ(1024u, owner.m_lastUsedEnd);
    ASSERT_TRUE(owner.Open(true, RecordProgress));
    EXPECT_TRUE(s_progress.empty());  // a clean archive is not repaired
}

TEST_F(ExeArchiveTest, StoresStreamsAliasesAndEmptyFilesAcrossReopen) {
    auto a = Bytes(1, 1500), a1 = Bytes(2, 70), b = Bytes(3, 512);
    {
        ArchiveTestOwner owner(m_path);
        ASSERT_TRUE(owner.Open(true));
        Store(owner, 100, a);
        Store(owner, 100, a1, 1);
        Store(owner, 200, b);
        Store(owner, 300, {});
        uint32_t entry;
        // The last argument is the extra byte count: the lookup below reports 1000 and 8 apart,
        // while the listing gives one size of 1008.
        ExeArchiveWriteFile(owner.m_archive, 400, 0, &entry, a.data(), 1000, 8);
        EXPECT_TRUE(ExeArchiveLinkFile(owner.m_archive, 150, 100));
        // Linking an id to itself succeeds without change, while linking to an id that does not
        // exist fails and leaves the new id absent.
        EXPECT_TRUE(ExeArchiveLinkFile(owner.m_archive, 150, 150));
        EXPECT_FALSE(ExeArchiveLinkFile(owner.m_archive, 160, 999));
    }
    ArchiveTestOwner owner(m_path);
    ASSERT_TRUE(owner.Open(true, RecordProgress));
    EXPECT_TRUE(s_progress.empty());
    EXPECT_TRUE(Holds(owner, 100, a));
    EXPECT_TRUE(Holds(owner, 100, a1, 1));
    EXPECT_TRUE(Holds(owner, 150, a1, 1));  // an alias shares every stream
    EXPECT_TRUE(Holds(owner, 200, b));
    EXPECT_FALSE(Has(owner, 160));

    uint32_t entry, size, extra;
    ASSERT_TRUE(ExeArchiveGetFileInfo(owner.m_archive, 300, 0, &entry, &size, &extra));
    const ArchiveEntry& empty = owner.m_archive->m_entryArray[entry];
    EXPECT_EQ(0u, empty.alloc.offset);
    EXPECT_EQ(0u, empty.alloc.size);
    EXPECT_EQ(0u, empty.crc);
    ASSERT_TRUE(ExeArchiveGetFileInfo(owner.m_archive, 400, 0, &entry, &size, &extra));
    EXPECT_EQ(1000u, size);
    EXPECT_EQ(8u, extra);
    EXPECT_FALSE(ExeArchiveGetFileInfo(owner.m_archive, 100, 7, &entry, &size, &extra));
    // A failed lookup clears its outputs. Stream 7 does not exist, so entry, size and extra must
    // sum to 0 although the call before filled them.
    EXPECT_EQ(0u, entry + size + extra);

    uint32_t low, high;
    ASSERT_TRUE(ExeArchiveGetAliasRange(owner.m_archive, 150, &low, &high));
    EXPECT_EQ(100u, low);
    EXPECT_EQ(150u, high);
    EXPECT_FALSE(ExeArchiveGetAliasRange(owner.m_archive, 151, &low, &high));
    EXPECT_EQ(0u, low + high);

    // One record per stream, in chain order, with the alias range.
    TArray<ArchiveEnumRecord> records;
    ExeArchiveEnumFiles(owner.m_archive, &records);
    std::map<uint32_t, ArchiveEnumRecord> byFile;  // high id * 256 + stream
    for (const ArchiveEnumRecord& r : records)
        byFile[r.highFileId * 256 + r.stream] = r;
    // The two streams of file 100 and one each of 200, 300 and 400 make five records. Alias 150
    // adds none, but it becomes the high id under which the records of file 100 are keyed.
    ASSERT_EQ(5u, records.Count());
    EXPECT_EQ(100u, byFile[150 * 256].lowFileId);
    EXPECT_EQ(1500u, byFile[150 * 256].size);
    EXPECT_EQ(70u, byFile[150 * 256 + 1].size);
    EXPECT_EQ(1008u, byFile[400 * 256].size);

    // The stored file stays while one of its ids does.
    EXPECT_TRUE(ExeArchiveDeleteFile(owner.m_archive, 100));
    EXPECT_TRUE(Holds(owner, 150, a));
    EXPECT_TRUE(ExeArchiveDeleteFile(owner.m_archive, 150));
    EXPECT_FALSE(ExeArchiveDeleteFile(owner.m_archive, 150));
    EXPECT_FALSE(Has(owner, 150));
}

TEST_F(ExeArchiveTest, FreedSpaceIsReusedOnlyAfterTheFollowingCommit) {
    ArchiveTestOwner owner(m_path);
    owner.m_deferCompletions = true;
    ASSERT_TRUE(owner.Open(true));
    owner.Pump();
    Store(owner, 1, Bytes(1, 3000));
    Store(owner, 2, Bytes(2, 600));  // keeps file 1 below the used end
    uint32_t entry;
    ASSERT_TRUE(ExeArchiveFindFile(owner.m_archive, 1, 0, &entry));
    uint64_t freedAt = owner.m_archive->m_entryArray[entry].alloc.offset;

    auto overlapsFreed = [&](uint32_t index) {
        const ArchiveAlloc& alloc = owner.m_archive->m_entryArray[index].alloc;
        // Two half-open ranges overlap when each starts before the other ends. The freed range is
        // 3072 long because 3000 bytes take six 512-byte blocks.
        return alloc.offset < freedAt + 3072 && freedAt < alloc.offset + alloc.size;
    };

    EXPECT_TRUE(ExeArchiveDeleteFile(owner.m_archive, 1));  // starts a commit
    auto same = Bytes(3, 3000);
    ExeArchiveWriteFile(owner.m_archive, 3, 0, &entry, same.data(), 3000, 0);
    // The delete's commit is still pending here, and until it completes the table named on disk
    // may refer to file 1's bytes. Overwriting them now would damage the last committed state.
    EXPECT_FALSE(overlapsFreed(entry));
    owner.Pump();  // the delete's commit, then the one for file 3
    ExeArchiveWriteFile(owner.m_archive, 4, 0, &entry, same.data(), 3000, 0);
    EXPECT_TRUE(overlapsFreed(entry));
    owner.Pump();
    EXPECT_TRUE(Holds(owner, 2, Bytes(2, 600)));
    EXPECT_TRUE(Holds(owner, 3, same));
    EXPECT_TRUE(Holds(owner, 4, same));
}

TEST_F(ExeArchiveTest, CommitSwitchesTheHeaderOnlyAfterTheFlush) {
    ArchiveTestOwner owner(m_path);
    owner.m_deferCompletions = true;
    ASSERT_TRUE(owner.Open(true));
    owner.Pump();
    ArchiveHeader before = ReadHeader(owner);

    uint32_t entry;
    auto data = Bytes(5, 100);
    ExeArchiveWriteFile(owner.m_archive, 7, 0, &entry, data.data(), 100, 0);
    // The write has started a commit, and the header is already marked modifying while it still
    // points at the old table.
    EXPECT_EQ(ARCHIVE_FLAG_MODIFYING, ReadHeader(owner).flags);
    EXPECT_EQ(before.tableOffset, ReadHeader(owner).tableOffset);  // flush not yet done
    // A change during the commit waits for the next one, which starts by itself.
    ExeArchiveWriteFile(owner.m_archive, 8, 0, &entry, data.data(), 100, 0);
    // This completion is the flush of the new table, after which the header moves to it. The flag
    // stays set because file 8 still waits for its own commit.
    ASSERT_TRUE(owner.PumpOne());
    EXPECT_NE(before.tableOffset, ReadHeader(owner).tableOffset);
    EXPECT_EQ(ARCHIVE_FLAG_MODIFYING, ReadHeader(owner).flags);
    owner.Pump();
    EXPECT_EQ(0u, ReadHeader(owner).flags);
    // Creation wrote generation 1, file 7 generation 2 and file 8 generation 3.
    EXPECT_EQ(3u, ReadTable(owner)[INDEX_DESCRIPTOR].descriptor.generation);

    // With auto-flush off changes wait; switching it on commits them.
    ExeArchiveSetAutoFlush(owner.m_archive, false);
    ExeArchiveWriteFile(owner.m_archive, 9, 0, &entry, data.data(), 100, 0);
    EXPECT_TRUE(owner.m_completions.empty());
    ExeArchiveSetAutoFlush(owner.m_archive, true);
    owner.Pump();
    EXPECT_EQ(4u, ReadTable(owner)[INDEX_DESCRIPTOR].descriptor.generation);

    // Generation 0 is never written: after 0xFFFFFFFF comes 1.
    owner.m_archive->m_entryArray[INDEX_DESCRIPTOR].descriptor.generation = 0xFFFFFFFF;
    ExeArchiveDeleteFile(owner.m_archive, 9);
    owner.Pump();
    EXPECT_EQ(1u, ReadTable(owner)[INDEX_DESCRIPTOR].descriptor.generation);
}

TEST_F(ExeArchiveTest, ProgrammingErrorsAreFatal) {
    ArchiveTestOwner owner(m_path);
    ASSERT_TRUE(owner.Open(true));
    uint32_t entry;
    uint8_t data[4] = {};
    EXPECT_FATAL(ExeArchiveWriteFile(owner.m_archive, FILE_ID_UNUSED, 0, &entry, data, 4, 0),
                 "fileId != FILE_ID_UNUSED");
    EXPECT_FATAL(ExeArchiveWriteFile(owner.m_archive, 5, 0, &entry, data, 4, 5), "extraBytes <= size");
    EXPECT_FATAL(ExeArchiveFindFile(nullptr, 5, 0, &entry), "archive");
    // Nothing has changed since Open, so nothing is dirty, and a flush without a change is treated
    // as a caller's mistake.
    EXPECT_FATAL(ExeArchiveFlushHeader(owner.m_archive), "m_dirty");
}

// Free space in isolation: best fit, merging and the used end.
TEST(ExeArchiveSpaceTest, BestFitMergesAndUsedEnd) {
    ExeArchiveData archive;
    archive.m_blockSize = 512;
    // Freed ranges become reusable through these two calls in this order; ExeArchiveFreeSpace
    // alone leaves them pending.
    auto release = [&] {
        ExeArchiveBeginCommitFrees(&archive);
        ExeArchiveReleaseFrees(&archive);
    };
    // 1000 bytes round up to two 512-byte blocks, so eight allocations end at 8 * 1024 = 8192.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(uint64_t(i) * 1024, ExeArchiveAllocSpace(&archive, 1000));
    EXPECT_EQ(8192u, archive.m_usedEnd);
    ExeArchiveFreeSpace(&archive, 1024, 1000);   // 1024..2048
    ExeArchiveFreeSpace(&archive, 4096, 1024);   // 4096..5120
    ExeArchiveFreeSpace(&archive, 6144, 1);      // 6144..6656
    EXPECT_EQ(8192u, ExeArchiveAllocSpace(&archive, 512));  // nothing reusable before release
    release();
    // Three ranges are free now, of 1024, 1024 and 512 bytes. A request for 100 rounds up to 512
    // and takes the smallest, at 6144.
    EXPECT_EQ(6144u, ExeArchiveAllocSpace(&archive, 100));   // exact fit
    EXPECT_EQ(1024u, ExeArchiveAllocSpace(&archive, 512));   // first met of the smallest adequate size
    EXPECT_EQ(1536u, ExeArchiveAllocSpace(&archive, 512));   // its remainder, now an exact fit
    EXPECT_EQ(4096u, ExeArchiveAllocSpace(&archive, 1024));
    EXPECT_EQ(8704u, ExeArchiveAllocSpace(&archive, 512));   // nothing free is left

    // Neighbours merge: 2048..3072 and 3072..4096 meet 4096..5120 once all are free.
    ExeArchiveFreeSpace(&archive, 2048, 1024);
    ExeArchiveFreeSpace(&archive, 4096, 1024);
    ExeArchiveFreeSpace(&archive, 3072, 1024);
    release();
    // Without merging, the largest hole would be 1024 bytes and this request would go to the used
    // end at 9216.
    EXPECT_EQ(2048u, ExeArchiveAllocSpace(&archive, 3072));

    // Freeing what ends at the used end lowers it and swallows the free range below.
    ExeArchiveFreeSpace(&archive, 7168, 1024);  // 7168..8192, not at the end (8192..8704 used)
    release();
    ExeArchiveFreeSpace(&archive, 8704, 512);
    ExeArchiveFreeSpace(&archive, 8192, 512);
    release();
    // The used end was 9216. The frees at 8704 and 8192 lower it to 8192, where it meets the free
    // range 7168..8192 and drops to 7168.
    EXPECT_EQ(7168u, archive.m_usedEnd);
    EXPECT_EQ(7168u, ExeArchiveAllocSpace(&archive, 4096));
}

}  // namespace

}  // namespace ExeArchiveTest_cpp
