/*
 * Checks the composite data file from its raw bytes up to the lookups built on it. The loading
 * tests build a file with the writer, put it into a private archive, load it and then query the
 * records and the lists of record ids by type, race and profession. The loaded tables are global,
 * so what a query returns depends on the last load, and a failed load has to leave them empty. The
 * parser is also run alone on bytes in memory, with callbacks that trace its calls and can stop
 * it.
 */
#include "Char/Composite/Data/CpsData.h"

#include "Base/Rtl/Exe/ExeFile.h"
#include "CompositeWriter/CpsDataWriter.h"
#include "CpsArchiveFixture.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <string>

namespace CpsDataTest_cpp {

namespace {

class CpsDataTest : public CpsArchiveTest {
protected:
    // Stores the bytes under the data file's id, in place of what an earlier call stored there,
    // and returns whether the load accepted them.
    bool Load(const std::vector<uint8_t>& bytes) {
        Put(CPS_DATA_FILE_ID, bytes);
        return CpsDataLoad(CPS_DATA_FILE_ID);
    }
    uint32_t RecordCount() {
        uint32_t count = 0;
        CpsDataGetRecords(&count);
        return count;
    }
    std::vector<uint16_t> List(uint32_t type, uint32_t race, uint32_t profession) {
        // Starts at a value no list here has, so that a lookup which finds nothing but forgets to
        // write the count is noticed. A null pointer and a count of 0 must come together.
        uint32_t count = 99;
        const uint16_t* ids = CpsDataGetTypeList(type, race, profession, &count);
        EXPECT_EQ(ids == nullptr, count == 0);
        return ids ? std::vector<uint16_t>(ids, ids + count) : std::vector<uint16_t>{};
    }
    // Reads the archive's flush setting, which the corrupt-file test uses as a sign that the
    // deletion was written through.
    bool AutoFlush() { return ExeFileArchiveGetAutoFlush(static_cast<ExeArchiveHandle*>(FileGetStore(m_archive))); }

    // Two races; record 1 a face with textures, record 2 a word without file bits, record 3
    // an item with a shared geometry, record 4 a skeleton.
    static CpsWriterFile Sample() {
        CpsWriterFile file;
        file.races = 2;
        // Record 0 stays empty, because id 0 is not a valid record. Five entries therefore give
        // the usable ids 1 to 4.
        file.records.resize(5);
        file.records[1].word = CpsWriterWord(11, 0, 0x800);
        // Slots 1 to 3 are texture slots, each standing for a file and the one after it, which is
        // why 200 is followed by 202 and not 201.
        file.records[1].file = {100, 200, 202, 300, 0, 110, 0, 0, 0, 0, 0};
        file.records[2].word = CpsWriterWord(3, 0);
        file.records[3].word = CpsWriterWord(14, 7, 0x4000);
        file.records[3].file[10] = 400;
        file.records[4].word = CpsWriterWord(1, 0);
        file.records[4].file[5] = 500;
        // Each entry is race, profession, type and the listed record ids. The gaps are deliberate:
        // type 1 of profession 7 exists in race 1 alone, and type 11 of profession 0 in race 0
        // alone, so lookups have something to fall back to.
        file.lists = {{0, 0, 11, {1}}, {0, 7, 14, {3}}, {1, 7, 1, {4, 1}}, {1, 9, 3, {2}}, {0, 2, 3, {2, 1}}};
        return file;
    }
};

TEST_F(CpsDataTest, OneByteZeroIsAnEmptyFile) {
    // The single byte is the race count. With no races there are no lists, and with nothing after
    // it no records, yet the load succeeds.
    ASSERT_TRUE(Load({0}));
    EXPECT_EQ(RecordCount(), 0u);
    for (uint32_t type : {0u, 1u, 19u})
        for (uint32_t profession : {0u, 7u, 10u})
            EXPECT_TRUE(List(type, 0, profession).empty());
}

TEST_F(CpsDataTest, RecordsCarryTheirFilesInSlotOrder) {
    std::vector<uint8_t> bytes = CpsWriterBuild(Sample());
    // These bytes must neither make a sixth record nor fail the load.
    bytes.insert(bytes.end(), {0xAA, 0xBB, 0xCC});  // stray bytes after the last record
    ASSERT_TRUE(Load(bytes));
    ASSERT_EQ(RecordCount(), 5u);
    const CpsDataRecord* face = CpsDataGetRecord(1);
    // The low bits of the word tell which slots have a file. Record 1 fills slots 0, 1, 2, 3 and
    // 5, so 1 + 2 + 4 + 8 + 32 = 0x2F. Slot 4 has no bit and reads back as 0, and slot 5 still
    // gets its own 110.
    EXPECT_EQ(face->word & CPS_WORD_FILE_MASK, 0x2Fu);
    EXPECT_EQ(face->word >> CPS_WORD_TYPE_SHIFT, 11u);
    EXPECT_EQ(face->file[0], 100u);
    EXPECT_EQ(face->file[3], 300u);
    EXPECT_EQ(face->file[4], 0u);
    EXPECT_EQ(face->file[5], 110u);
    // A word without file bits: the next record starts right after it.
    const CpsDataRecord* bare = CpsDataGetRecord(2);
    EXPECT_EQ(bare->word, CpsWriterWord(3, 0));
    for (uint32_t file : bare->file)
        EXPECT_EQ(file, 0u);
    EXPECT_EQ(CpsDataGetRecord(3)->file[10], 400u);
    EXPECT_EQ(CpsDataGetRecord(4)->file[5], 500u);
    // Both ends of the valid range are fatal: id 0, and id 5 with five records loaded.
    EXPECT_FATAL(CpsDataGetRecord(0), "id != 0");
    EXPECT_FATAL(CpsDataGetRecord(5), "id < s_items.Count()");
}

TEST_F(CpsDataTest, TypeListsFallBackToTheHomeRace) {
    ASSERT_TRUE(Load(CpsWriterBuild(Sample())));
    struct Case {
        uint32_t type, race, profession;
        std::vector<uint16_t> ids;
    };
    // When the asked race has no list, the profession's home race is tried, or race 0 if the file
    // does not have that race. For type 11 and profession 0, race 1 is empty and the answer is
    // race 0's list {1}. A race the file does not have gets an empty answer with no fallback, as
    // race 2 of type 11 shows.
    for (const Case& c : {
             Case{11, 0, 0, {1}},
             Case{3, 0, 2, {2, 1}},
             Case{14, 0, 7, {3}},
             Case{1, 0, 7, {4, 1}},  // empty in race 0: profession 7's home race is 1 (chapter 2)
             Case{14, 1, 7, {}},     // empty in its own home race
             Case{3, 0, 9, {}},      // home race 2 is past the file's races: race 0, empty
             Case{3, 1, 9, {2}},
             Case{11, 2, 0, {}},   // a race past the file's
             Case{11, 1, 0, {1}},  // empty in race 1: profession 0 falls back to race 0
         })
        EXPECT_EQ(List(c.type, c.race, c.profession), c.ids) << c.type << " " << c.race << " " << c.profession;
    uint32_t count = 0;
    // The tables have room for professions 0 to 10 and types 0 to 19, so 11 and 20 are the first
    // values out of range. The count pointer is required.
    EXPECT_FATAL(CpsDataGetTypeList(0, 0, 11, &count), "profession < arrsize(s_type[0].count)");
    EXPECT_FATAL(CpsDataGetTypeList(20, 0, 0, &count), "type < arrsize(s_type[0].count[0])");
    EXPECT_FATAL(CpsDataGetTypeList(0, 0, 0, nullptr), "count");
}

TEST_F(CpsDataTest, TextureSlotsStandForTwoFiles) {
    ASSERT_TRUE(Load(CpsWriterBuild(Sample())));
    const CpsDataRecord* face = CpsDataGetRecord(1);
    // Texture slot 3: the full-resolution file N and the half-resolution N + 1.
    ASSERT_TRUE(CpsDataIsTextureSlot(3));
    char16_t path[FILE_ID_PATH_CHARS];
    char16_t half[FILE_ID_PATH_CHARS];
    CpsDataGetFilePath(face->file[3], path, FILE_ID_PATH_CHARS);
    CpsDataGetFilePath(face->file[3] + 1, half, FILE_ID_PATH_CHARS);
    // Turning the paths back into ids shows that the two resolutions lead to neighbouring files,
    // 300 and 301.
    EXPECT_EQ(ExtractArchiveFileId(path, nullptr), 300u);
    EXPECT_EQ(ExtractArchiveFileId(half, nullptr), 301u);
    uint32_t files = 0;
    for (uint32_t slot = 0; slot < CPS_DATA_FILE_SLOTS; ++slot)
        files += CpsDataIsTextureSlot(slot) ? 2 : 1;
    EXPECT_EQ(files, 19u);  // eight texture slots, geometry slots 0, 5 and 10 one file each
    for (uint32_t slot : {0u, 5u, 10u})
        EXPECT_FALSE(CpsDataIsTextureSlot(slot)) << slot;
    EXPECT_FATAL(CpsDataIsTextureSlot(11), "file < arrsize(s_fileFlags)");
    // An id must be nonzero and have its top bit clear, and the buffer must hold a whole path. The
    // low bits of 0x80000001 would make a usable id, so it is the top bit alone that is refused.
    EXPECT_FATAL(CpsDataGetFilePath(0, path, FILE_ID_PATH_CHARS), "fileId");
    EXPECT_FATAL(CpsDataGetFilePath(0x80000001u, path, FILE_ID_PATH_CHARS), "!(fileId & FILE_ID_RESERVED_BIT)");
    EXPECT_FATAL(CpsDataGetFilePath(1, path, 2), "pathLength >= FILE_ID_MAX_PATH");
    EXPECT_EQ(CpsDataCheckFile(300), 0u);
    EXPECT_FATAL(CpsDataCheckFile(0x80000000u), "!(id & FILE_ID_RESERVED_BIT)");
}

TEST_F(CpsDataTest, ACorruptFileIsDeletedAndLeavesAnEmptyTable) {
    std::vector<uint8_t> good = CpsWriterBuild(Sample());
    // Drops bytes from the end, where the last record's file id lies: one byte less leaves part of
    // the id, four bytes less leave the record's word with no id after it.
    auto cut = [&](size_t drop) { return std::vector<uint8_t>(good.begin(), good.end() - drop); };
    CpsWriterFile zeroId = Sample();
    zeroId.lists.push_back({1, 0, 12, {0}});
    CpsWriterFile pastEnd = Sample();
    // The sample has records 0 to 4, so 5 is the first id past the end.
    pastEnd.lists.push_back({1, 0, 12, {5}});
    CpsWriterFile reserved = Sample();
    reserved.records[4].file[5] = 0x80000500u;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    for (const Case& c : {
             Case{"inside a type list", std::vector<uint8_t>(good.begin(), good.begin() + 2)},
             Case{"inside a list's ids", std::vector<uint8_t>(good.begin(), good.begin() + 1 + 11 * 2 + 2 + 1)},
             Case{"a truncated file id", cut(1)},
             Case{"a word and no file id", cut(4)},
             Case{"a listed id 0", CpsWriterBuild(zeroId)},
             Case{"a listed id past the records", CpsWriterBuild(pastEnd)},
             Case{"a reserved file id", CpsWriterBuild(reserved)},
         }) {
        // A good file first, so the failure is seen to empty the tables.
        ASSERT_TRUE(Load(good));
        // Created after the good load, so the capture holds messages of the failing load alone.
        CLogCapture log;
        EXPECT_FALSE(Load(c.bytes)) << c.name;
        EXPECT_EQ(RecordCount(), 0u) << c.name;
        EXPECT_TRUE(List(11, 0, 0).empty()) << c.name;
        // The corrupt file is gone from the archive afterwards, not merely ignored, so a later
        // load finds it missing.
        EXPECT_FALSE(FileIdExists(nullptr, CPS_DATA_FILE_ID, 0)) << c.name;
        EXPECT_TRUE(AutoFlush()) << c.name;
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Failed to parse composite data file (corrupt)"})
            << c.name;
        // The failed load leaves auto flush on. It is switched off again so that the check in the
        // next round sees a fresh change.
        ExeFileArchiveSetAutoFlush(static_cast<ExeArchiveHandle*>(FileGetStore(m_archive)), false);
    }
    // A missing file is logged and leaves the tables empty.
    CLogCapture log;
    // The last corrupt case removed the file, so this load finds nothing to open. That gives a
    // different message from the one for a corrupt file.
    EXPECT_FALSE(CpsDataLoad(CPS_DATA_FILE_ID));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Failed to open composite data file"});
}

TEST(CpsDataParseTest, CallbacksComeInFileOrderAndCanRefuse) {
    CpsWriterFile file;
    file.races = 1;
    file.lists = {{0, 10, 19, {1, 2}}};
    file.records.resize(3);
    file.records[1].file = {0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 12};
    file.records[2].word = 0x800;
    std::vector<uint8_t> bytes = CpsWriterBuild(file);
    struct Trace {
        std::vector<std::string> calls;
        // Counted from 1, because Note compares it after adding the call. The default is never
        // reached, so a plain Trace accepts everything.
        size_t refuseAt = SIZE_MAX;
        bool Note(std::string call) {
            calls.push_back(std::move(call));
            return calls.size() != refuseAt;
        }
    };
    CpsDataCallbacks callbacks = {
        nullptr,
        [](void* user, uint32_t count) { return static_cast<Trace*>(user)->Note("races " + std::to_string(count)); },
        [](void* user, uint32_t race, uint32_t profession, uint32_t type, uint32_t count, const uint8_t* ids) {
            // The file stores a count for each type even when its list is empty. Leaving those out
            // keeps the trace to the one list that has ids.
            if (!count)
                return true;
            // The ids arrive as raw bytes, two to an id with the low byte first. The list {1, 2}
            // is 1, 0, 2, 0, so ids[2] is the low byte of the second id, the last number in "list
            // 0 10 19 2 2".
            return static_cast<Trace*>(user)->Note("list " + std::to_string(race) + " " + std::to_string(profession) +
                                                   " " + std::to_string(type) + " " + std::to_string(count) + " " +
                                                   std::to_string(ids[2]));
        },
        [](void* user, uint32_t word) { return static_cast<Trace*>(user)->Note("record " + std::to_string(word)); },
        [](void* user, uint32_t fileId, uint32_t bit) {
            return static_cast<Trace*>(user)->Note("file " + std::to_string(fileId) + " " + std::to_string(bit));
        },
    };
    Trace trace;
    callbacks.user = &trace;
    ASSERT_TRUE(CpsDataParse(bytes.data(), static_cast<uint32_t>(bytes.size()), callbacks));
    // Without a single byte the parse fails before its first callback, so the calls compared below
    // are still those of the successful parse.
    EXPECT_FALSE(CpsDataParse(bytes.data(), 0, callbacks));  // not even the race count
    // The words contain the file bits the writer added: record 1 has files in slots 1 and 10, so 2
    // + 1024 = 1026, and each file is then reported with its own bit. Record 2 has no files and
    // keeps its 0x800, which is 2048.
    const std::vector<std::string> expected = {"races 1",        "list 0 10 19 2 2", "record 0",    "record 1026",
                                               "file 11 2",      "file 12 1024",     "record 2048"};
    EXPECT_EQ(trace.calls, expected);
    // Refuses at each of the calls in turn. The parse must then fail with exactly that many calls
    // made, which shows that it stops at the refusal and does not read on.
    for (size_t refuse = 1; refuse <= expected.size(); ++refuse) {
        Trace refusing;
        refusing.refuseAt = refuse;
        callbacks.user = &refusing;
        EXPECT_FALSE(CpsDataParse(bytes.data(), static_cast<uint32_t>(bytes.size()), callbacks)) << refuse;
        EXPECT_EQ(refusing.calls.size(), refuse);
    }
}

}  // namespace

}  // namespace CpsDataTest_cpp
