// Damaged archives: what each kind of damage costs, and that nothing is lost silently.
#include "Base/Rtl/Exe/ArchiveTestFixture.h"

#include <algorithm>
#include <functional>

namespace ExeArchiveRepairTest_cpp {

namespace {

// Builds one archive with two known states, lets each test damage it on disk, and checks which
// state survives the next open. Whether s_progress stays empty tells a plain open from a repair.
class ExeArchiveRepairTest : public ExeArchiveTest {
protected:
    // File 10 (two streams, alias 11) in an older commit, file 20 (two streams) added in the newest.
    void MakeTwoCommits() {
        ArchiveTestOwner owner(m_path);
        ASSERT_TRUE(owner.Open(true));
        Store(owner, 10, A());
        Store(owner, 10, A1(), 1);
        ASSERT_TRUE(ExeArchiveLinkFile(owner.m_archive, 11, 10));
        owner.Pump();
        m_olderTable = ReadHeader(owner).tableOffset;
        // Holds back the commit so that both streams of file 20 arrive in a single one. With a
        // commit for each, the table before the newest would already contain file 20, and falling
        // back one table would not give the older state.
        ExeArchiveSetAutoFlush(owner.m_archive, false);
        Store(owner, 20, B());
        Store(owner, 20, B1(), 1);
        ExeArchiveSetAutoFlush(owner.m_archive, true);
        owner.Pump();
        m_newestTable = ReadHeader(owner).tableOffset;
    }
    static std::vector<uint8_t> A() { return Bytes(10, 2000); }
    static std::vector<uint8_t> A1() { return Bytes(11, 300); }
    static std::vector<uint8_t> B() { return Bytes(20, 5000); }
    static std::vector<uint8_t> B1() { return Bytes(21, 40); }

    // Looks the entry up on disk, so it works without an open archive, but the directory and the
    // chains of the given table must be intact. A next stream of 0 ends a chain. On failure it
    // records a test failure and returns 0, which is the descriptor's index and no stored file.
    uint32_t EntryOf(uint32_t fileId, uint8_t stream, const std::vector<ArchiveEntry>& table, ArchiveTestOwner& owner) {
        // The directory names the first entry; streams follow the chain.
        ArchiveEntry dir = table[INDEX_DIRECTORY];
        auto bytes = owner.ReadBytes(dir.alloc.offset, dir.alloc.size);
        std::vector<ArchiveSlot> slots(bytes.size() / sizeof(ArchiveSlot));
        std::memcpy(slots.data(), bytes.data(), bytes.size());
        for (const ArchiveSlot& slot : slots) {
            if (slot.fileId != fileId)
                continue;
            for (uint32_t at = slot.entry; at; at = table[at].alloc.nextStream)
                if (table[at].alloc.stream == stream)
                    return at;
        }
        ADD_FAILURE() << "no entry for " << fileId;
        return 0;
    }

    // File 11 is checked through stream 1, which was only ever written under id 10, so this also
    // proves that the alias still reaches the whole chain.
    void ExpectOlderState(ArchiveTestOwner& owner) {
        EXPECT_TRUE(Holds(owner, 10, A()));
        EXPECT_TRUE(Holds(owner, 11, A1(), 1));
        EXPECT_FALSE(Has(owner, 20));
    }
    void ExpectNewestState(ArchiveTestOwner& owner) {
        EXPECT_TRUE(Holds(owner, 10, A()));
        EXPECT_TRUE(Holds(owner, 11, A1(), 1));
        EXPECT_TRUE(Holds(owner, 20, B()));
        EXPECT_TRUE(Holds(owner, 20, B1(), 1));
    }
    // After a repair the archive was committed: it opens cleanly with the same files.
    void ExpectCleanReopen(const std::function<void(ArchiveTestOwner&)>& check) {
        // Records of the repair just made would otherwise look like a second repair.
        s_progress.clear();
        ArchiveTestOwner owner(m_path);
        ASSERT_TRUE(owner.Open(true, RecordProgress));
        EXPECT_TRUE(s_progress.empty());
        check(owner);
    }
    // Progress must keep one denominator, never step back, and end with numerator equal to
    // denominator. The first assertion leaves only this helper when it fails, not the calling
    // test.
    void ExpectProgressEndsComplete() {
        ASSERT_FALSE(s_progress.empty());
        uint32_t denominator = s_progress.back().second;
        EXPECT_EQ(denominator, s_progress.back().first);
        for (size_t i = 1; i < s_progress.size(); ++i) {
            EXPECT_EQ(denominator, s_progress[i].second);
            EXPECT_LE(s_progress[i - 1].first, s_progress[i].first);
        }
    }

    uint64_t m_olderTable = 0;
    uint64_t m_newestTable = 0;
};

TEST_F(ExeArchiveRepairTest, BadStreamChecksumDropsOnlyThatStoredFile) {
    MakeTwoCommits();
    {
        ArchiveTestOwner owner(m_path);
        ASSERT_TRUE(owner.Open(true));
        auto table = ReadTable(owner);
        uint64_t at = table[EntryOf(20, 1, table, owner)].alloc.offset;
        // Flips a single bit of the stored content; the table and its checksum stay valid, so only
        // the stream's own checksum can reveal the damage.
        uint8_t flipped = owner.ReadBytes(at, 1)[0] ^ 0x40;
        owner.WriteBytes(at, &flipped, 1);
        // The owner found the bad stream; the next open verifies everything.
        ExeArchiveMarkCorrupt(owner.m_archive);
        EXPECT_EQ(ARCHIVE_FLAG_REPAIR_REQUESTED, ReadHeader(owner).flags);
    }
    LogCapture log;
    ArchiveTestOwner owner(m_path);
    ASSERT_TRUE(owner.Open(true, RecordProgress));
    EXPECT_EQ(std::vector<std::u16string>{u"Repairing corrupt archive"}, log.Texts(LOG_TYPE_PERF));
    ExpectOlderState(owner);  // file 20 goes with both streams
    ExpectProgressEndsComplete();
    EXPECT_EQ(10u, s_progress.back().second);  // a table that loads needs no scan share
    owner.Close();
    // The repair's commit must clear the request, or each later open would verify everything
    // again.
    EXPECT_EQ(0u, ReadHeader(owner).flags);
    ExpectCleanReopen([&](ArchiveTestOwner& o) { ExpectOlderState(o); });
}

TEST_F(ExeArchiveRepairTest, FlippedTableByteFallsBackToTheOlderTable) {
    MakeTwoCommits();
    {
        ArchiveTestOwner owner(m_path);
        // Aims at byte 4 of entry 17 in the newest table. The table checksum is deliberately not
        // recomputed, unlike in the tests that go through WriteTable, so the mismatch alone has to
        // reject the table.
        uint64_t at = m_newestTable + 17 * sizeof(ArchiveEntry) + 4;
        uint8_t flipped = owner.ReadBytes(at, 1)[0] ^ 1;
        owner.WriteBytes(at, &flipped, 1);
    }
    ArchiveTestOwner owner(m_path);
    ASSERT_TRUE(owner.Open(true, RecordProgress));
    ExpectOlderState(owner);
    ExpectProgressEndsComplete();
    owner.Close();
    ExpectCleanReopen([&](ArchiveTestOwner& o) { ExpectOlderState(o); });
}

// A cut file keeps its table when the table lies before the cut: the stored files
// reaching past the end are dropped, the rest stays.
TEST_F(ExeArchiveRepairTest, TruncatedFileLosesOnlyTheCutFiles) {
    MakeTwoCommits();
    uint64_t cut;
    {
        ArchiveTestOwner owner(m_path);
        ASSERT_TRUE(owner.Open(true));
        // Commit until table and directory land in the space freed before file 20.
        auto table = ReadTable(owner);
        // Copied by value because the loop replaces the table this entry came from.
        const ArchiveAlloc b = table[EntryOf(20, 0, table, owner)].alloc;
        // Each pass commits again, which writes table and directory to a new place. The loop stops
        // after eight tries, and the assertions behind it catch the case where the two never moved
        // below file 20.
        for (int i = 0; i < 8 && (table[INDEX_MFT].alloc.offset > b.offset ||
                                  table[INDEX_DIRECTORY].alloc.offset > b.offset); ++i) {
            Store(owner, 30, {});
            table = ReadTable(owner);
        }
        ASSERT_LT(table[INDEX_MFT].alloc.offset, b.offset);
        ASSERT_LT(table[INDEX_DIRECTORY].alloc.offset, b.offset);
        owner.Close();
        // Cuts through the middle of file 20's first stream: it holds 5000 bytes, so the file now
        // ends 2500 bytes after the stream's start.
        cut = b.offset + b.size / 2;
        owner.Truncate(cut);
    }
    ArchiveTestOwner owner(m_path);
    ASSERT_TRUE(owner.Open(true, RecordProgress));
    ExpectOlderState(owner);
    EXPECT_TRUE(Has(owner, 30));
    ExpectProgressEndsComplete();
    owner.Close();
    // The repair's own commit has to fit into free space before the cut instead of growing the
    // file again.
    EXPECT_LE(owner.FileSize(), cut);
    ExpectCleanReopen([&](ArchiveTestOwner& o) {
        ExpectOlderState(o);
        EXPECT_TRUE(Has(o, 30));
    });
}

// A stored file said to lie far past the end of the file is dropped, and the space
// the repair takes for its commit stays at the end of the real data.
TEST_F(ExeArchiveRepairTest, FileFarPastTheEndDoesNotGrowTheArchive) {
    MakeTwoCommits();
    uint64_t size;
    {
        ArchiveTestOwner owner(m_path);
        size = owner.FileSize();
        auto table = ReadTable(owner);
        // Moves the stream to 1 TiB while its size stays the same. WriteTable then makes the
        // checksum right, so the offset is the only thing wrong.
        table[EntryOf(20, 0, table, owner)].alloc.offset = uint64_t{1} << 40;
        WriteTable(owner, table, m_newestTable);
    }
    ArchiveTestOwner owner(m_path);
    // Keeps the repair's commit pending after Open returns, so that the used end can be examined
    // before the commit completes.
    owner.m_deferCompletions = true;
    ASSERT_TRUE(owner.Open(true, RecordProgress));
    EXPECT_FALSE(s_progress.empty());
    // Had the false offset counted towards the used end, this value would be above 1 TiB; one
    // extra 4096 bytes is all the commit may need.
    EXPECT_LE(owner.m_archive->m_usedEnd, size + 4096);  // while the repair's commit runs
    ExpectOlderState(owner);
    owner.Close();
    EXPECT_LE(owner.FileSize(), size + 4096);
    ExpectCleanReopen([&](ArchiveTestOwner& o) { ExpectOlderState(o); });
}

// A damaged header does not hide the tables behind it; a header whose table is
// unusable makes the scan find the newest table that loads.
TEST_F(ExeArchiveRepairTest, DamagedHeaderIsRebuiltFromTheScan) {
    struct Case {
        const char* name;
        std::function<void(ArchiveHeader*)> damage;
    };
    // Makes the checksum match the changed field, so that the field's own check has to refuse the
    // header and not the checksum.
    auto fixCrc = [](ArchiveHeader* h) { h->headerCrc = ExeArchiveHeaderCrc(*h); };
    // Each case damages one property. Block size 3 is not a power of two, while 131072 is one and
    // so tests the upper limit. The last case moves the table 1 GiB further on, past the end of
    // this small file.
    const Case cases[] = {
        {"magic", [](ArchiveHeader* h) { h->magic ^= 0x100; }},
        {"header crc", [](ArchiveHeader* h) { h->headerCrc ^= 1; }},
        {"header size", [&](ArchiveHeader* h) { h->headerSize = 31; fixCrc(h); }},
        {"block size 0", [&](ArchiveHeader* h) { h->blockSize = 0; fixCrc(h); }},
        {"block size 3", [&](ArchiveHeader* h) { h->blockSize = 3; fixCrc(h); }},
        {"block size 128K", [&](ArchiveHeader* h) { h->blockSize = 131072; fixCrc(h); }},
        {"table size 0", [](ArchiveHeader* h) { h->tableSize = 0; }},
        {"15 entries", [](ArchiveHeader* h) { h->tableSize = 15 * sizeof(ArchiveEntry); }},
        {"size not a multiple", [](ArchiveHeader* h) { h->tableSize -= 1; }},
        {"table past the end", [](ArchiveHeader* h) { h->tableOffset += 1u << 30; }},
    };
    MakeTwoCommits();
    std::vector<uint8_t> original;
    {
        ArchiveTestOwner owner(m_path);
        // The writable open in each case repairs the file, so every case starts again from this
        // copy.
        original = owner.ReadBytes(0, static_cast<uint32_t>(owner.FileSize()));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_progress.clear();
        {
            ArchiveTestOwner owner(m_path);
            owner.Truncate(0);
            owner.WriteBytes(0, original.data(), static_cast<uint32_t>(original.size()));
            ArchiveHeader header = ReadHeader(owner);
            c.damage(&header);
            owner.WriteBytes(0, &header, sizeof(header));
            // Read-only: recovered in memory, nothing written.
            ASSERT_TRUE(owner.Open(false, RecordProgress));
            ExpectNewestState(owner);
            owner.Close();
            // The header on disk must still be the damaged one, byte for byte, which also leaves
            // the damage in place for the writable open that follows.
            EXPECT_EQ(0, std::memcmp(&header, owner.ReadBytes(0, sizeof(header)).data(), sizeof(header)));
        }
        s_progress.clear();
        ArchiveTestOwner owner(m_path);
        ASSERT_TRUE(owner.Open(true, RecordProgress));
        ExpectNewestState(owner);
        ExpectProgressEndsComplete();
        owner.Close();
        // Recovery through the scan is enough here; moving the file aside is meant for files
        // without any usable table.
        EXPECT_EQ(0u, owner.m_moveAsideCount);
        ExpectCleanReopen([&](ArchiveTestOwner& o) { ExpectNewestState(o); });
    }
}

// Tables that break a validity rule (checksum made right, so only the rule fails)
// are refused; the scan then finds the older table.
TEST_F(ExeArchiveRepairTest, InvalidTablesAreRefused) {
    struct Case {
        const char* name;
        // The four numbers are the table entries of file 10 (streams 0 and 1) and file 20 (streams
        // 0 and 1), passed by position.
        std::function<void(std::vector<ArchiveEntry>&, uint32_t a, uint32_t a1, uint32_t b, uint32_t b1)> damage;
    };
    // Some values sit just past a limit: 41 trailer bytes against the 40 bytes of file 20's second
    // stream. In the loop case the second stream leads back to the first; in the merge case it
    // leads into file 10's chain, so two files would share one entry.
    const Case cases[] = {
        {"count differs", [](auto& t, auto, auto, auto, auto) { t[0].descriptor.entryCount += 1; }},
        {"reserved word", [](auto& t, auto, auto, auto, auto) { t[0].descriptor.reserved = 1; }},
        {"header entry", [](auto& t, auto, auto, auto, auto) { t[INDEX_HEADER].alloc.size = 64; }},
        {"fixed entry stream", [](auto& t, auto, auto, auto, auto) { t[INDEX_DIRECTORY].alloc.stream = 1; }},
        {"chain to itself", [](auto& t, auto, auto, auto b1, auto) { t[b1].alloc.nextStream = b1; }},
        {"chain below 16", [](auto& t, auto, auto, auto b1, auto) { t[b1].alloc.nextStream = 5; }},
        {"chain past the table", [](auto& t, auto, auto, auto b1, auto) { t[b1].alloc.nextStream = 5000; }},
        {"chain loop", [](auto& t, auto, auto, auto b, auto b1) { t[b1].alloc.nextStream = b; t[b].alloc.flags = 1; }},
        {"chains merge", [](auto& t, auto, auto a1, auto, auto b1) { t[b1].alloc.nextStream = a1; }},
        {"chain to unused", [](auto& t, auto, auto, auto, auto b1) { t[b1].alloc.nextStream = t.size() - 1; t.back() = {}; }},
        {"overlap", [](auto& t, auto a, auto, auto b, auto) { t[b].alloc.offset = t[a].alloc.offset; }},
        {"unaligned", [](auto& t, auto, auto, auto b, auto) { t[b].alloc.offset += 8; }},
        {"trailer longer than data", [](auto& t, auto, auto, auto, auto b1) { t[b1].alloc.extraBytes = 41; }},
        {"trailer on empty data", [](auto& t, auto, auto, auto, auto b1) {
             // Replaces the whole allocation: size 0 with 8 trailer bytes, still marked as used
             // and still stream 1, with no next stream.
             t[b1].alloc = {0, 0, 8, FLAG_ENTRY_USED, 1, 0};
         }},
        {"directory past the end", [](auto& t, auto, auto, auto, auto) { t[INDEX_DIRECTORY].alloc.offset += 1ull << 40; }},
    };
    MakeTwoCommits();
    std::vector<uint8_t> original;
    uint32_t a, a1, b, b1;
    {
        ArchiveTestOwner owner(m_path);
        original = owner.ReadBytes(0, static_cast<uint32_t>(owner.FileSize()));
        auto table = ReadTable(owner);
        // Looked up once in the undamaged table; the numbers hold for every case because each one
        // restores the same bytes.
        a = EntryOf(10, 0, table, owner);
        a1 = EntryOf(10, 1, table, owner);
        b = EntryOf(20, 0, table, owner);
        b1 = EntryOf(20, 1, table, owner);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_progress.clear();
        {
            ArchiveTestOwner owner(m_path);
            owner.Truncate(0);
            owner.WriteBytes(0, original.data(), static_cast<uint32_t>(original.size()));
            auto table = ReadTable(owner);
            c.damage(table, a, a1, b, b1);
            // The header is untouched and still names this offset, so the open meets the damaged
            // table first and must reject it before it scans.
            WriteTable(owner, table, m_newestTable);
        }
        ArchiveTestOwner owner(m_path);
        ASSERT_TRUE(owner.Open(true, RecordProgress));
        // Progress shows that the table was refused; the older state alone would not say how it
        // was reached.
        EXPECT_FALSE(s_progress.empty());
        ExpectOlderState(owner);
    }
}

// Here table and directory are each valid with matching checksums and only contradict each other.
// Such an open drops the entries in question and logs them without running a repair, which is why
// progress stays empty.
TEST_F(ExeArchiveRepairTest, DirectoryAndTableDisagreementsAreDropped) {
    MakeTwoCommits();
    uint32_t b;
    {
        ArchiveTestOwner owner(m_path);
        auto table = ReadTable(owner);
        b = EntryOf(20, 0, table, owner);
        ArchiveEntry& dir = table[INDEX_DIRECTORY];
        auto bytes = owner.ReadBytes(dir.alloc.offset, dir.alloc.size);
        std::vector<ArchiveSlot> slots(bytes.size() / sizeof(ArchiveSlot));
        std::memcpy(slots.data(), bytes.data(), bytes.size());
        for (ArchiveSlot& slot : slots) {
            if (slot.fileId == 20)
                slot = {0, 0};  // stored file 20 loses its only id
            else if (slot.fileId == 11)
                slot.entry = 300;  // an entry the table does not have
        }
        slots.push_back({77, EntryOf(10, 1, table, owner)});  // names an entry that is no first stream
        // The directory entry is changed through a reference into the table, so its new size and
        // checksum are in place when WriteTable computes the table's checksum. The other order
        // would make the table itself invalid.
        dir.alloc.size = static_cast<uint32_t>(slots.size() * sizeof(ArchiveSlot));
        dir.crc = CrcCompute(0, slots.data(), dir.alloc.size);
        // The directory is one slot longer now but goes back to its old offset, so the extra slot
        // must fit into the slack behind it.
        owner.WriteBytes(dir.alloc.offset, slots.data(), dir.alloc.size);
        WriteTable(owner, table, m_newestTable);
    }
    LogCapture log;
    ArchiveTestOwner owner(m_path);
    ASSERT_TRUE(owner.Open(true, RecordProgress));
    EXPECT_TRUE(s_progress.empty());
    auto errors = log.Texts(LOG_TYPE_ERROR);
    auto logged = [&](const std::u16string& text) {
        return std::find(errors.begin(), errors.end(), text) != errors.end();
    };
    EXPECT_TRUE(logged(u"Entry 300 exists in directory but not mft"));
    // The entry number depends on where the archive placed the file, so the expected text is built
    // from it. Digits are plain ASCII and can be widened one by one.
    std::string number = std::to_string(b);
    EXPECT_TRUE(logged(u"Entry " + std::u16string(number.begin(), number.end()) + u" exists in mft but not directory"));
    EXPECT_TRUE(Holds(owner, 10, A()));
    // Id 77 named this stream's entry; dropping that slot must not take the stream away from file
    // 10.
    EXPECT_TRUE(Holds(owner, 10, A1(), 1));
    EXPECT_FALSE(Has(owner, 11));
    EXPECT_FALSE(Has(owner, 20));
    EXPECT_FALSE(Has(owner, 77));
}

// Generations wrap: after 0xFFFFFFFF comes 1, and 1 is the newer table.
TEST_F(ExeArchiveRepairTest, ScanPrefersGenerationOneOverTheWrappedOne) {
    MakeTwoCommits();
    ArchiveTestOwner owner(m_path);
    // Read first, while the header still leads to a valid table; the loop below wipes the
    // signatures, but this copy keeps its own.
    auto table = ReadTable(owner);
    uint64_t size = owner.FileSize();
    // Only the planted tables may be found: every real one loses its signature.
    for (uint64_t at = 0; at + 4 <= size; at += 512) {
        auto word = owner.ReadBytes(at, 4);
        uint32_t value;
        std::memcpy(&value, word.data(), 4);
        if (value == SIGNATURE) {
            uint32_t zero = 0;
            owner.WriteBytes(at, &zero, 4);
        }
    }
    // Rounds up to the next 512-byte boundary: a size of 5000 gives 5120, and 5120 stays 5120.
    uint64_t plant = (size + 511) / 512 * 512;
    auto planted = [&](uint32_t generation, bool withFile20, uint64_t at) {
        auto copy = table;
        copy[0].descriptor.generation = generation;
        // A table records its own position, so the planted copy must name the place it is written
        // to.
        copy[INDEX_MFT].alloc.offset = at;
        if (!withFile20) {
            uint32_t b = EntryOf(20, 0, table, owner);
            // The second stream goes first, because its index is read from the first stream's
            // entry, which the next line clears.
            copy[copy[b].alloc.nextStream] = {};
            copy[b] = {};
        }
        WriteTable(owner, copy, at);
    };
    // The two copies lie 4096 bytes apart, so a table must not be longer than that or the second
    // write would damage the first. A plain comparison of generations would choose 0xFFFFFFFF, the
    // copy without file 20, and the final check would fail.
    planted(1, true, plant + 4096);
    planted(0xFFFFFFFF, false, plant);
    ArchiveHeader header = ReadHeader(owner);
    // With the magic gone the header is refused, and the open has to find its table by scanning.
    header.magic = 0;
    owner.WriteBytes(0, &header, sizeof(header));

    ASSERT_TRUE(owner.Open(true, RecordProgress));
    ExpectNewestState(owner);
}

TEST_F(ExeArchiveRepairTest, UnrecoverableFileIsMovedAsideNeverOverwritten) {
    auto garbage = Bytes(99, 5000);
    struct Case {
        const char* name;
        uint32_t bytes;
        bool writable;
        bool withMoveAside;
        bool opens;
    };
    const Case cases[] = {
        {"31 bytes, writable", 31, true, true, true},
        {"garbage, writable", 5000, true, true, true},
        {"garbage, read-only", 5000, false, true, false},
        {"garbage, nowhere to move it", 5000, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case set aside, so the checks below see only this case's file.
        std::filesystem::remove(m_path + ".bad");
        ArchiveTestOwner owner(m_path);
        owner.Truncate(0);
        owner.WriteBytes(0, garbage.data(), c.bytes);
        EXPECT_EQ(c.opens, owner.Open(c.writable, nullptr, c.withMoveAside));
        std::vector<uint8_t> kept(garbage.begin(), garbage.begin() + c.bytes);
        if (!c.opens) {
            // A refused open must leave the contents as they were, whether it was read-only or had
            // no way to move the file.
            EXPECT_EQ(kept, owner.ReadBytes(0, c.bytes));
            continue;
        }
        // The old bytes live on next to the new archive.
        EXPECT_EQ(1u, owner.m_moveAsideCount);
        // Used only to read the file; no archive is opened on it. The constructor would create a
        // missing file, but the read of the expected bytes would then throw.
        ArchiveTestOwner aside(m_path + ".bad");
        EXPECT_EQ(kept, aside.ReadBytes(0, c.bytes));
        EXPECT_EQ(c.bytes, aside.FileSize());
        // The new archive starts with its first table at offset 512, not at a position taken over
        // from the old contents.
        EXPECT_EQ(512u, ReadHeader(owner).tableOffset);
        Store(owner, 5, Bytes(5, 100));
        owner.Close();
        ExpectCleanReopen([&](ArchiveTestOwner& o) { EXPECT_TRUE(Holds(o, 5, Bytes(5, 100))); });
    }
}

// The owner's table with faults swapped in: synchronous reads at one offset (or all of
// them) come back short, and moving the file aside (the new file's write) fails. A
// short read still delivers every byte right: only its report says short, so an
// engine that took it as data would find nothing wrong.
struct FaultPlan {
    // No real read starts at the largest 64-bit offset, so a default plan injects no fault.
    uint64_t shortReadAt = ~uint64_t{0};
    bool allReadsShort = false;
    bool moveAsideFails = false;
    // Lets a test prove that the fault was really hit and the open did not just skip the read.
    uint32_t shortReads = 0;
};
// Global because the procedures receive only the owner pointer, which has no room for a plan. Each
// test resets it at the end so that no fault leaks into later opens.
FaultPlan s_faults;

bool FaultySyncRead(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    bool read = ArchiveTestOwner::Ops().syncRead(owner, offset, buffer, bytes);
    if (s_faults.allReadsShort || offset == s_faults.shortReadAt) {
        ++s_faults.shortReads;
        return false;
    }
    return read;
}

bool FailingMoveAside(void* owner) {
    return s_faults.moveAsideFails ? false : ArchiveTestOwner::Ops().moveAside(owner);
}

// The owner's procedures are private, so the replacements reach the real ones through Ops().
// Everything not replaced here keeps working on the file as usual.
ArchiveOwnerOps FaultyOps() {
    ArchiveOwnerOps ops = ArchiveTestOwner::Ops();
    ops.syncRead = FaultySyncRead;
    ops.moveAside = FailingMoveAside;
    return ops;
}

TEST_F(ExeArchiveRepairTest, ShortReadOfTheTableDuringOpenIsDamage) {
    MakeTwoCommits();
    const ArchiveOwnerOps ops = FaultyOps();
    // Read-only goes first because it writes nothing. The writable open repairs and commits, after
    // which the newest table would no longer be the one at m_newestTable.
    for (bool writable : {false, true}) {
        SCOPED_TRACE(writable ? "writable" : "read-only");
        s_faults = FaultPlan{};
        // Only reads that start exactly at the newest table fail; the header and the older table
        // stay readable.
        s_faults.shortReadAt = m_newestTable;
        LogCapture log;
        ArchiveTestOwner owner(m_path);
        ASSERT_TRUE(owner.Open(writable, RecordProgress, true, &ops));
        EXPECT_GT(s_faults.shortReads, 0u);
        EXPECT_EQ(std::vector<std::u16string>{u"Repairing corrupt archive"}, log.Texts(LOG_TYPE_PERF));
        // The newest table could not be read whole: the older one is what is left.
        ExpectOlderState(owner);
        EXPECT_EQ(0u, owner.m_moveAsideCount);
    }
    // Must come before the reopen: the plan would still fail any read at that offset, whatever the
    // repair has put there since.
    s_faults = FaultPlan{};
    ExpectCleanReopen([&](ArchiveTestOwner& o) { ExpectOlderState(o); });
}

TEST_F(ExeArchiveRepairTest, NothingReadableIsRefusedOrReplaced) {
    MakeTwoCommits();
    const ArchiveOwnerOps ops = FaultyOps();
    struct Case {
        const char* name;
        bool writable;
        bool moveAsideFails;
        bool opens;
        const char16_t* error;
    };
    // The order matters: the first two cases leave the file unchanged for the next one, and only
    // the last replaces it. A null error means that no particular message is expected.
    const Case cases[] = {
        {"read-only", false, false, false, nullptr},
        {"writable, move-aside fails", true, true, false,
         u"Unreadable archive could not be moved aside; left unchanged"},
        {"writable", true, false, true, u"Unreadable archive moved aside; starting a new archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_faults = FaultPlan{};
        s_faults.allReadsShort = true;
        s_faults.moveAsideFails = c.moveAsideFails;
        ArchiveTestOwner owner(m_path);
        // ReadBytes goes straight to the descriptor and not through the procedure table, so the
        // faults do not affect the comparison data.
        const std::vector<uint8_t> before = owner.ReadBytes(0, static_cast<uint32_t>(owner.FileSize()));
        LogCapture log;
        EXPECT_EQ(c.opens, owner.Open(c.writable, nullptr, true, &ops));
        auto errors = log.Texts(LOG_TYPE_ERROR);
        if (c.error) {
            EXPECT_NE(std::find(errors.begin(), errors.end(), c.error), errors.end());
        }
        if (!c.opens) {
            // Refused: the file is exactly as it was.
            EXPECT_EQ(before, owner.ReadBytes(0, static_cast<uint32_t>(owner.FileSize())));
            continue;
        }
        // Replaced: the old bytes were kept aside and the new archive is empty.
        EXPECT_EQ(1u, owner.m_moveAsideCount);
        // The old archive held file 10, so its absence shows that nothing was carried over from
        // the unreadable contents.
        EXPECT_FALSE(Has(owner, 10));
        ArchiveTestOwner aside(m_path + ".bad");
        EXPECT_EQ(before, aside.ReadBytes(0, static_cast<uint32_t>(aside.FileSize())));
    }
    s_faults = FaultPlan{};
}

}  // namespace

}  // namespace ExeArchiveRepairTest_cpp
