// The file layer: shared plain files, whole-file replacement, text conversion,
// archive streams with compression and corruption checks, and the archive copy.
#include "Base/Rtl/Exe/ExeFile.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Support/LogCapture.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ArchiveTestOwner.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Support/Fatal.h"

namespace ExeFileTest_cpp {

namespace {

std::string ExeFileText(const void* data, uint32_t bytes) {
    return std::string(static_cast<const char*>(data), bytes);
}

// ExeFileGetData lends a pointer that has to be handed back through ExeFileArchiveUnlock, so the
// bytes are copied into a string first.
std::string Contents(ExeFilePlain* file) {
    uint32_t bytes = 0;
    const void* data = ExeFileGetData(file, &bytes);
    std::string text = ExeFileText(data, bytes);
    ExeFileArchiveUnlock(data);
    return text;
}

// Reads see written data at once but the disk may lag behind, so the tests close a file and wait
// for WaitIdle before they look at the disk or open it afresh.
class ExeFilePlainTest : public FileTestDir {};

TEST_F(ExeFilePlainTest, OpensShareOneObjectWhateverTheCase) {
    Put("Data.bin", "0123456789");
    uint32_t error = 99;
    ExeFilePlain* first = ExeFileOpen(Path("Data.bin").c_str(), FILE_OPEN_READ, &error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, FILE_SUCCESS);
    // Found in the layer's table, which ignores case, before the disk is asked.
    ExeFilePlain* second = ExeFileOpen(Path("DATA.BIN").c_str(), FILE_OPEN_READ, &error);
    EXPECT_EQ(second, first);
    // The count is of distinct open files and not of opens, so two opens of one path give 1. Both
    // still need their own close.
    EXPECT_EQ(ExeFileGetOpenCount(), 1u);
    EXPECT_EQ(Contents(first), "0123456789");
    EXPECT_TRUE(ExeFileIsLoaded(first));
    EXPECT_NE(ExeFileGetTime(first), 0u);

    // The same path as an archive is the other kind of file.
    EXPECT_EQ(ExeFileArchiveOpen(Path("DATA.bin").c_str(), FILE_OPEN_READ, &error, nullptr), nullptr);
    EXPECT_EQ(error, FILE_ERR_KIND);

    ExeFileClose(second);
    ExeFileClose(first);
}

TEST_F(ExeFilePlainTest, OpenFailuresGiveTheirCodes) {
    uint32_t error = 0;
    EXPECT_EQ(ExeFileOpen(Path("missing").c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERR_NOT_FOUND);
    EXPECT_EQ(ExeFileOpen(Path("no\\such\\folder").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_NE(error, FILE_SUCCESS);
    // An empty path is a caller's mistake that stops the program, not a failure reported through
    // the error code.
    EXPECT_FATAL(ExeFileOpen(u"", FILE_OPEN_READ, &error), "*path");
}

TEST_F(ExeFilePlainTest, ReadOnlyFileIsNotSharedWithAWriter) {
    Put("ro.txt", "keep");
    uint32_t error = 0;
    ExeFilePlain* reader = ExeFileOpen(Path("ro.txt").c_str(), FILE_OPEN_READ | FILE_OPEN_READ_ONLY, &error);
    // The object is valid although the error code is not FILE_SUCCESS, so callers have to test the
    // pointer to learn whether the open failed.
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(error, FILE_ERR_SHARING);  // read-only because it was asked so
    EXPECT_EQ(ExeFileOpen(Path("ro.txt").c_str(), FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, FILE_ERR_SHARING);

    // A write through the read-only object is refused and changes nothing.
    CLogCapture log;
    EXPECT_EQ(ExeFileWrite(reader, "new", 3, false), FILE_ERR_SHARING);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    ExeFileClose(reader);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Get("ro.txt"), "keep");
}

TEST_F(ExeFilePlainTest, WritesReplaceTheFileWholeInOrder) {
    Put("w.bin", std::string(100, 'x'));
    struct Case {
        std::string data;
        bool ordered;
    };
    // The file goes from 100 bytes to 10, 150, 5 and 0. Both shrinking and growing are covered, so
    // a tail of older contents would show up in the comparison.
    const Case cases[] = {{"0123456789", true}, {std::string(150, 'y'), true}, {"short", false}, {"", true}};
    for (const Case& c : cases) {
        uint32_t error = 0;
        ExeFilePlain* file = ExeFileOpen(Path("w.bin").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ExeFileWrite(file, c.data.data(), static_cast<uint32_t>(c.data.size()), c.ordered), 0u);
        // Readers see the new contents at once.
        EXPECT_EQ(Contents(file), c.data);
        ExeFileClose(file);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Get("w.bin"), c.data) << c.data.size();
        // New contents are first written under the name with ~new and then take the file's place,
        // so that name must be gone once the write has landed.
        EXPECT_FALSE(Exists("w.bin~new"));
    }
}

TEST_F(ExeFilePlainTest, QueuedWritesLandLastOneWinsOwnerOnly) {
    uint32_t error = 0;
    ExeFilePlain* file = ExeFileOpen(Path("new.bin").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    // The first write is much larger than the others, which gives a late finish the chance to
    // overwrite them. The three are queued without waiting, and the last call must decide the
    // contents.
    std::vector<uint8_t> big(300000, 7);
    ExeFileWrite(file, big.data(), static_cast<uint32_t>(big.size()), false);
    ExeFileWrite(file, "second", 6, false);
    ExeFileWrite(file, "third!", 6, true);
    ExeFileClose(file);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Get("new.bin"), "third!");
    struct stat st {};
    ASSERT_EQ(stat(SysPath("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ExeFilePlainTest, FailedReplacementKeepsTheOldContents) {
    Put("keep.bin", "old");
    // A folder where the new contents would be written first.
    std::filesystem::create_directory(SysPath("keep.bin~new"));
    uint32_t error = 0;
    ExeFilePlain* file = ExeFileOpen(Path("keep.bin").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    CLogCapture log;
    // The write returns 0 because the file is replaced later; the failure shows up in the log and
    // not in the return value.
    EXPECT_EQ(ExeFileWrite(file, "new", 3, false), 0u);
    ExeFileClose(file);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Get("keep.bin"), "old");
    std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("could not be written"), std::string::npos);
}

TEST_F(ExeFilePlainTest, ReplacementNeverWritesThroughALeftOverName) {
    // A name left where the new contents go first, as a stale file or a link to a file
    // elsewhere: the new contents replace the file and nothing else is touched.
    for (bool link : {false, true}) {
        Put("keep.bin", "old");
        Put("victim.bin", "victim");
        // create_symlink throws when the name exists, so the second round also depends on the
        // first having removed its stale keep.bin~new.
        if (link)
            std::filesystem::create_symlink(SysPath("victim.bin"), SysPath("keep.bin~new"));
        else
            Put("keep.bin~new", "stale contents longer than the new");
        uint32_t error = 0;
        ExeFilePlain* file = ExeFileOpen(Path("keep.bin").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ExeFileWrite(file, "new", 3, false), 0u);
        ExeFileClose(file);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Get("keep.bin"), "new") << link;
        EXPECT_EQ(Get("victim.bin"), "victim") << link;
        // The link itself has to be removed or replaced; following it would have put the new
        // contents into victim.bin.
        EXPECT_FALSE(std::filesystem::is_symlink(SysPath("keep.bin~new"))) << link;
    }
}

TEST_F(ExeFilePlainTest, DeleteRefusesOpenFiles) {
    Put("d.bin", "x");
    uint32_t error = 0;
    ExeFilePlain* file = ExeFileOpen(Path("d.bin").c_str(), FILE_OPEN_READ, &error);
    ASSERT_NE(file, nullptr);
    // The path differs in case from the one opened, so the delete must compare it the way opens
    // do.
    EXPECT_FALSE(ExeFileDelete(Path("D.BIN").c_str(), &error));
    EXPECT_EQ(error, FILE_ERR_SHARING);
    ExeFileClose(file);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(ExeFileDelete(Path("d.bin").c_str(), &error));
    EXPECT_FALSE(Exists("d.bin"));
    EXPECT_FALSE(ExeFileDelete(Path("d.bin").c_str(), &error));
    EXPECT_EQ(error, FILE_ERR_NOT_FOUND);
}

TEST_F(ExeFilePlainTest, TextBecomesUtf16WithByteOrderMark) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    // Strings with zero bytes are built with an explicit length, since a plain literal would end
    // at the first zero. Literals are split after a hex escape where an a or b follows, because
    // the escape would take that letter as a further digit.
    const Case cases[] = {
        {std::string("\xFF\xFE" "a\0b\0", 6), u"\xFEFF" u"ab"},   // little-endian: as it is
        {std::string("\xFE\xFF\0a\0b", 6), u"\xFEFF" u"ab"},      // big-endian: swapped
        // A stray last byte is no character: the terminator must follow the last whole one.
        {std::string("\xFF\xFE" "a\0b\0c", 7), u"\xFEFF" u"ab"},
        {std::string("\xFE\xFF\0a\0b" "c", 7), u"\xFEFF" u"ab"},
        {"abc", u"\xFEFF" u"abc"},                                 // narrow: widened
        {"\xC3\xA9t\xC3\xA9", u"\xFEFF" u"\u00E9t\u00E9"},         // narrow text is UTF-8 here
        {"", u"\xFEFF"},
    };
    for (const Case& c : cases) {
        Put("t.txt", c.bytes);
        uint32_t error = 0;
        ExeFilePlain* file = ExeFileOpen(Path("t.txt").c_str(), FILE_OPEN_READ, &error);
        ASSERT_NE(file, nullptr);
        uint32_t bytes = 0;
        const void* data = ExeFileGetData(file, &bytes);
        uint32_t wideBytes = 0;
        const char16_t* text = ExeFileTextToWide(data, bytes, &wideBytes);
        // The size counts the byte order mark but not the terminator: ab gives three units and 6
        // bytes, and an empty file gives 2.
        EXPECT_EQ(wideBytes, 2 * c.text.size());
        EXPECT_EQ(std::u16string(text, wideBytes / 2), c.text);
        EXPECT_EQ(text[wideBytes / 2], 0);  // terminated
        ExeFileArchiveUnlock(text);
        // The file's own bytes stay as they were for other borrowers.
        data = ExeFileGetData(file, &bytes);
        EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), c.bytes);
        ExeFileArchiveUnlock(data);
        ExeFileClose(file);
        ASSERT_TRUE(WaitIdle());
    }
}

// ---- Archives ------------------------------------------------------------------------

class ExeFileArchiveTest : public FileTestDir {
protected:
    // Checks for FILE_SUCCESS as well as a valid handle. An open with FILE_OPEN_READ_ONLY succeeds
    // with FILE_ERR_SHARING, so a test that needs one calls ExeFileArchiveOpen itself.
    ExeArchiveHandle* Open(const std::string& name, uint32_t flags = FILE_OPEN_READ | FILE_OPEN_WRITE) {
        uint32_t error = 99;
        ExeArchiveHandle* archive = ExeFileArchiveOpen(Path(name).c_str(), flags, &error, nullptr);
        EXPECT_NE(archive, nullptr);
        EXPECT_EQ(error, FILE_SUCCESS);
        return archive;
    }
    // A write leaves the stream open and records that in opened, so it has to be paired with a
    // close using the same flag, which the close clears.
    static void Write(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream, const std::string& data,
                      uint32_t flags = 0) {
        bool opened = false;
        ExeFileArchiveWrite(archive, fileId, stream, data.data(), static_cast<uint32_t>(data.size()), flags, &opened);
        EXPECT_TRUE(opened);
        ExeFileArchiveCloseStream(archive, fileId, stream, &opened);
        EXPECT_FALSE(opened);
    }
    // Returns "<absent>" when the stream does not exist, to keep that apart from an empty or
    // corrupt stream, which both read as an empty string. The loan is returned before the stream
    // is closed.
    static std::string Read(ExeArchiveHandle* archive, uint32_t fileId, uint8_t stream) {
        bool opened = false;
        if (!ExeFileArchiveOpenStream(archive, fileId, stream, STREAM_MODE_READ, &opened))
            return "<absent>";
        uint32_t bytes = 0;
        const void* data = ExeFileArchiveGetStreamBytes(archive, fileId, stream, &bytes);
        std::string text = ExeFileText(data, bytes);
        ExeFileArchiveUnlock(data);
        ExeFileArchiveCloseStream(archive, fileId, stream, &opened);
        return text;
    }
    // Gives one record per stream, so a file with two streams appears twice, and a file with
    // aliases has a single record per stream carrying its id range.
    static std::vector<ArchiveEnumRecord> List(ExeArchiveHandle* archive) {
        TArray<ArchiveEnumRecord> files;
        ExeFileArchiveListFiles(archive, &files);
        return std::vector<ArchiveEnumRecord>(files.begin(), files.end());
    }
};

// These 7004 bytes are mostly long runs of one letter, so their compressed form stays far below
// the 1751 bytes (a quarter) that the round-trip test allows.
const std::string kCompressible = std::string(4000, 'a') + "tail" + std::string(3000, 'b');

TEST_F(ExeFileArchiveTest, StreamsRoundTripCompressedAndRaw) {
    ExeArchiveHandle* archive = Open("data.dat");
    Write(archive, 5, 0, kCompressible);
    Write(archive, 5, 3, "raw stream", STREAM_WRITE_RAW);
    Write(archive, 9, 0, "");
    EXPECT_EQ(Read(archive, 5, 0), kCompressible);
    ExeFileArchiveClose(archive);
    ASSERT_TRUE(WaitIdle());

    archive = Open("data.dat", FILE_OPEN_READ);
    EXPECT_TRUE(ExeFileArchiveHasFile(archive, 5, 3));
    EXPECT_FALSE(ExeFileArchiveHasFile(archive, 5, 1));
    EXPECT_EQ(Read(archive, 5, 0), kCompressible);
    EXPECT_EQ(Read(archive, 5, 3), "raw stream");
    EXPECT_EQ(Read(archive, 9, 0), "");
    EXPECT_EQ(Read(archive, 6, 0), "<absent>");
    // The compressed stream is stored smaller, with its 8-byte trailer.
    for (const ArchiveEnumRecord& rec : List(archive)) {
        if (rec.lowFileId == 5 && rec.stream == 0) {
            EXPECT_LT(rec.size, kCompressible.size() / 4);
        }
        if (rec.lowFileId == 5 && rec.stream == 3) {
            EXPECT_EQ(rec.size, 10u);
        }
    }
    ExeFileArchiveClose(archive);
}

TEST_F(ExeFileArchiveTest, OpenModesAndSharing) {
    ExeArchiveHandle* archive = Open("a.dat");
    Write(archive, 7, 0, "seven");
    bool opened = false;
    EXPECT_TRUE(ExeFileArchiveOpenStream(archive, 7, 0, STREAM_MODE_EXISTS, &opened));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(ExeFileArchiveOpenStream(archive, 8, 0, STREAM_MODE_EXISTS, &opened));
    // Write mode accepts an id that does not exist, but it neither opens nor creates the stream:
    // the read after it still fails.
    EXPECT_TRUE(ExeFileArchiveOpenStream(archive, 8, 0, STREAM_MODE_WRITE, &opened));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(ExeFileArchiveOpenStream(archive, 8, 0, STREAM_MODE_READ, &opened));
    // This mode also returns true for a missing stream, so the caller has to look at opened to
    // learn whether there is something to read and close.
    EXPECT_TRUE(ExeFileArchiveOpenStream(archive, 8, 0, STREAM_MODE_READ_ANY, &opened));
    EXPECT_FALSE(opened);
    // The comma expression sets opened just before the call, which breaks the rule that the flag
    // is false on entry.
    EXPECT_FATAL(ExeFileArchiveOpenStream(archive, 7, 0, STREAM_MODE_READ, (opened = true, &opened)), "!*opened");

    // A second open shares the object; one asking to write a read-only archive is refused.
    ExeArchiveHandle* again = Open("A.DAT");
    EXPECT_EQ(again, archive);
    ExeFileArchiveClose(again);
    ExeFileArchiveClose(archive);
    ASSERT_TRUE(WaitIdle());
    uint32_t error = 0;
    ExeArchiveHandle* reader =
        ExeFileArchiveOpen(Path("a.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_READ_ONLY, &error, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(error, FILE_ERR_SHARING);
    EXPECT_EQ(Read(reader, 7, 0), "seven");
    EXPECT_EQ(ExeFileArchiveOpen(Path("a.dat").c_str(), FILE_OPEN_WRITE, &error, nullptr), nullptr);
    EXPECT_EQ(error, FILE_ERR_SHARING);
    ExeFileArchiveClose(reader);
}

TEST_F(ExeFileArchiveTest, AliasesAndDeletes) {
    ExeArchiveHandle* archive = Open("a.dat");
    Write(archive, 10, 0, "shared");
    EXPECT_TRUE(ExeFileArchiveLinkFile(archive, 12, 10));
    EXPECT_FALSE(ExeFileArchiveLinkFile(archive, 13, 11));
    uint32_t lowest = 0;
    uint32_t highest = 0;
    // The range gives the lowest and highest id of the file and does not list them: 11 lies within
    // 10..12 but names nothing.
    EXPECT_TRUE(ExeFileArchiveGetAliasRange(archive, 12, &lowest, &highest));
    EXPECT_EQ(lowest, 10u);
    EXPECT_EQ(highest, 12u);
    EXPECT_EQ(Read(archive, 12, 0), "shared");
    // Deleting removes one id. The stored bytes stay as long as 12 still refers to them, and a
    // second delete of 10 finds nothing.
    EXPECT_TRUE(ExeFileArchiveDeleteFile(archive, 10));
    EXPECT_FALSE(ExeFileArchiveDeleteFile(archive, 10));
    EXPECT_EQ(Read(archive, 12, 0), "shared");
    ExeFileArchiveClose(archive);
}

TEST_F(ExeFileArchiveTest, CorruptStoredBytesReadAsEmptyAndAskForRepair) {
    ExeArchiveHandle* archive = Open("c.dat");
    Write(archive, 3, 0, kCompressible);
    Write(archive, 4, 0, "untouched", STREAM_WRITE_RAW);
    uint64_t offset = 0;
    for (const ArchiveEnumRecord& rec : List(archive))
        if (rec.lowFileId == 3)
            offset = rec.offset;
    ExeFileArchiveClose(archive);
    ASSERT_TRUE(WaitIdle());
    {
        std::fstream f(SysPath("c.dat"), std::ios::in | std::ios::out | std::ios::binary);
        // Two bytes into the stored stream, so the damage hits its data and leaves the archive's
        // header and table intact. File 4 must therefore still be readable.
        f.seekp(static_cast<std::streamoff>(offset + 2));
        f.put('\x5A');
    }
    archive = Open("c.dat");
    CLogCapture log;
    // Damaged data reads as an empty string and not as absent: the stream still opens, and the
    // loss is reported in the log.
    EXPECT_EQ(Read(archive, 3, 0), "");
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"File 0x3 stream 0x0 is corrupt"});
    EXPECT_EQ(Read(archive, 4, 0), "untouched");
    ExeFileArchiveClose(archive);
}

// Writes the low byte first, so 0x8001 in two bytes becomes 01 80. The count may be at most 4, as
// a larger shift would exceed the 32-bit value.
void AppendLe(std::string* out, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        out->push_back(static_cast<char>(value >> (8 * i)));
}

// A trailer record {u16 size, u16 type, payload}.
std::string Record(uint32_t size, uint32_t type, const std::string& payload) {
    // The size is stored as given and not worked out from the payload, which lets the cases below
    // build records with a wrong size. A correct one counts the 4-byte head, so a 4-byte payload
    // needs 8.
    std::string out;
    AppendLe(&out, size, 2);
    AppendLe(&out, type, 2);
    return out + payload;
}

std::string Le32(uint32_t value) {
    std::string out;
    AppendLe(&out, value, 4);
    return out;
}

// Disk full: a commit whose stream or table never reached the disk must not switch
// the header to that table, or the last committed table could be freed and overwritten.
TEST_F(ExeFileArchiveTest, FailedWritesLeaveTheHeaderOnTheCommittedTable) {
    ExeArchiveHandle* archive = Open("full.dat");
    Write(archive, 1, 0, "committed", STREAM_WRITE_RAW);
    ExeFileArchiveClose(archive);
    ASSERT_TRUE(WaitIdle());
    uint64_t committedSize = std::filesystem::file_size(SysPath("full.dat"));

    archive = Open("full.dat");
    // The file may not grow: every write past its end fails with EFBIG.
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    rlimit limited = saved;
    limited.rlim_cur = committedSize;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignoring it turns the
    // excess into a failed write that the archive code can report.
    sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    {
        // This block uses EXPECT and no ASSERT, since an ASSERT that fails returns from the test
        // and would leave the limit in force for the tests after it.
        CLogCapture log;
        Write(archive, 2, 0, std::string(5000, 'x'), STREAM_WRITE_RAW);
        Write(archive, 3, 0, "later", STREAM_WRITE_RAW);
        ExeFileArchiveClose(archive);
        EXPECT_TRUE(WaitIdle());
        std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
        EXPECT_EQ(1, std::count_if(errors.begin(), errors.end(), [](const std::string& line) {
                      return line.find("could not be written (error") != std::string::npos &&
                             line.find("changes stay uncommitted") != std::string::npos;
                  }));
    }
    // Both settings apply to the whole process, so they are put back before the file is examined.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    // The header still names a table that lies wholly in the file.
    std::string bytes = Get("full.dat");
    ASSERT_GE(bytes.size(), 32u);
    uint64_t tableOffset = 0;
    uint32_t tableSize = 0;
    // The header keeps the table's offset in 8 bytes at 16 and its size in 4 bytes at 24, both
    // within the 32 bytes checked above. Their sum must not pass the end of the file.
    std::memcpy(&tableOffset, bytes.data() + 16, 8);
    std::memcpy(&tableSize, bytes.data() + 24, 4);
    EXPECT_LE(tableOffset + tableSize, bytes.size());

    CLogCapture log;
    archive = Open("full.dat");
    EXPECT_EQ(Read(archive, 1, 0), "committed");
    EXPECT_EQ(Read(archive, 2, 0), "<absent>");
    EXPECT_EQ(Read(archive, 3, 0), "<absent>");
    ExeFileArchiveClose(archive);
    EXPECT_TRUE(log.Take(LOG_TYPE_PERF).empty());  // no repair was needed
}

TEST_F(ExeFileArchiveTest, TrailersAreParsedAndRefusedWhenUnusable) {
    std::string packed(kCompressible.size(), '\0');
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, kCompressible.data(), static_cast<uint32_t>(kCompressible.size()),
                nullptr, 0, 0);
    packed.resize(packedBytes);
    const uint32_t size = static_cast<uint32_t>(kCompressible.size());
    struct Case {
        std::string body;
        std::string trailer;
        std::string expected;  // "" with a corruption report
    };
    // A record's size includes its 4-byte head, and type 0x8001 carries the expanded length. The
    // first case is therefore 4 + 4 = 8 bytes with 7004 as payload, while in the last one 6 stored
    // bytes claim to expand to 3.
    const Case cases[] = {
        {packed, Record(8, 0x8001, Le32(size)), kCompressible},
        {"plain", Record(8, 0x0001, "skip"), "plain"},                              // unknown records are skipped
        {"plain", Record(4, 0x0002, "") + Record(6, 0x0003, "xy"), "plain"},
        {"plain", Record(8, 0x8002, Le32(0)), ""},                                  // reserved type
        {"plain", Record(12, 0x8001, Le32(5) + Le32(0)), ""},                       // wrong record size
        {"plain", Record(8, 0x0001, "sk"), ""},                                     // record past the end
        {"plain", Record(2, 0x0001, ""), ""},                                       // record shorter than its head
        {"xx", Record(8, 0x8001, Le32(100)), ""},                                   // does not decompress
        {"longer", Record(8, 0x8001, Le32(3)), ""},                                 // stored longer than it expands to
    };
    {
        // The cases go in through the archive layer, where the trailer is just bytes at the end
        // and its length the last argument, so malformed ones can be stored.
        ArchiveTestOwner owner(SysPath("t.dat"));
        ASSERT_TRUE(owner.Open(true));
        uint32_t fileId = 1;
        for (const Case& c : cases) {
            std::string stored = c.body + c.trailer;
            uint32_t entry = 0;
            ExeArchiveWriteFile(owner.m_archive, fileId++, 0, &entry, stored.data(),
                                static_cast<uint32_t>(stored.size()), static_cast<uint16_t>(c.trailer.size()));
        }
        owner.Close();
    }
    ExeArchiveHandle* archive = Open("t.dat");
    uint32_t fileId = 1;
    for (const Case& c : cases) {
        CLogCapture log;
        EXPECT_EQ(Read(archive, fileId, 0), c.expected) << fileId;
        std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
        if (c.expected.empty()) {
            ASSERT_FALSE(lines.empty());
            // The report prints the id in hex and std::to_string in decimal. They agree for ids 1
            // to 9, so a tenth case would need hex here. Other lines may come first, so the last
            // one is compared.
            EXPECT_EQ(lines.back(), "File 0x" + std::to_string(fileId) + " stream 0x0 is corrupt");
        } else {
            EXPECT_TRUE(lines.empty()) << fileId;
        }
        ++fileId;
    }
    ExeFileArchiveClose(archive);
    ASSERT_TRUE(WaitIdle());

    // The corrupt streams asked the archive to verify itself at its next open.
    CLogCapture log;
    // The repair starts during the open, so its line is already in the log when Open returns.
    archive = Open("t.dat");
    std::vector<std::string> perf = log.Take(LOG_TYPE_PERF);
    EXPECT_NE(std::find(perf.begin(), perf.end(), "Repairing corrupt archive"), perf.end());
    ExeFileArchiveClose(archive);
}

TEST_F(ExeFileArchiveTest, ReadingADeletedOpenStreamIsFatal) {
    ExeArchiveHandle* archive = Open("a.dat");
    Write(archive, 2, 0, "two");
    bool opened = false;
    ASSERT_TRUE(ExeFileArchiveOpenStream(archive, 2, 0, STREAM_MODE_READ, &opened));
    // The delete goes through although the stream is open for reading; it is the next use of the
    // stream that stops the program.
    ExeFileArchiveDeleteFile(archive, 2);
    CLogCapture log;
    EXPECT_FATAL(ExeFileArchiveIsLoaded(archive, 2, 0), "file");
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"File 0x2 stream 0x0 deleted while open for reading"});
    // Put the id back so the open stream can be closed.
    Write(archive, 2, 0, "two");
    ExeFileArchiveCloseStream(archive, 2, 0, &opened);
    ExeFileArchiveClose(archive);
}

TEST_F(ExeFileArchiveTest, ThreadsShareOneArchive) {
    // This handle keeps the archive open while the threads open and close it, and is used at the
    // end to list what they stored.
    ExeArchiveHandle* keep = Open("shared.dat");
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &failures] {
            uint32_t error = 0;
            ExeArchiveHandle* archive =
                ExeFileArchiveOpen(Path("SHARED.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
            for (uint32_t i = 1; i <= 10; ++i) {
                // Ids of different threads do not overlap: thread 2 writes 201 to 210. File 203
                // holds its own number followed by 150 times the letter c, so a mix-up between
                // files would be noticed.
                const uint32_t fileId = t * 100 + i;
                const std::string data = std::to_string(fileId) + std::string(i * 50, static_cast<char>('a' + t));
                Write(archive, fileId, 0, data);
                // Adds 1 when the data read back differs. A thread touches its own element alone,
                // so the vector needs no lock.
                failures[t] += Read(archive, fileId, 0) != data;
            }
            ExeFileArchiveClose(archive);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    EXPECT_EQ(List(keep).size(), 40u);
    ExeFileArchiveClose(keep);
}

// Records each call in the vector passed as param. A nonzero result lets the copy go on.
uint32_t CountProgress(void* param, uint64_t done, uint64_t total) {
    auto* calls = static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(param);
    calls->push_back({done, total});
    return 1;
}

// Returning 0 cancels the copy at the first progress call.
uint32_t CancelAtOnce(void*, uint64_t, uint64_t) {
    return 0;
}

TEST_F(ExeFileArchiveTest, CopyBringsWhatTheDestinationLacks) {
    ExeArchiveHandle* src = Open("src.dat");
    Write(src, 1, 0, kCompressible);
    Write(src, 1, 1, "one/1");
    Write(src, 2, 0, "two");
    ExeFileArchiveLinkFile(src, 20, 2);
    Write(src, 3, 0, "three");
    ExeArchiveHandle* dst = Open("dst.dat");
    Write(dst, 3, 0, "dst three");

    TArray<ArchiveEnumRecord> files;
    ExeFileArchiveListFiles(src, &files);
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    bool canceled = true;
    ExeFileArchiveCopy(src, dst, &files, CountProgress, &calls, &canceled);
    EXPECT_FALSE(canceled);
    ASSERT_EQ(calls.size(), 3u);  // three streams copied, id 3 kept
    EXPECT_EQ(calls.back().first, calls.back().second);

    EXPECT_EQ(Read(dst, 1, 0), kCompressible);
    EXPECT_EQ(Read(dst, 1, 1), "one/1");
    EXPECT_EQ(Read(dst, 2, 0), "two");
    EXPECT_EQ(Read(dst, 20, 0), "two");
    EXPECT_EQ(Read(dst, 3, 0), "dst three");
    // Copied files pass through ids that carry the FILE_ID_COPY_TEMP bit, and a finished copy
    // leaves none of them behind.
    for (const ArchiveEnumRecord& rec : List(dst))
        EXPECT_FALSE(rec.highFileId & FILE_ID_COPY_TEMP);
    ExeFileArchiveClose(dst);
    ExeFileArchiveClose(src);
}

// A file the destination holds only some streams of gets the others without losing
// the ones it had, whether it has one id or several; a copy that stores nothing for a
// file leaves the destination's file alone.
TEST_F(ExeFileArchiveTest, CopyCompletesFilesTheDestinationHoldsInPart) {
    struct Stream {
        uint32_t fileId;
        uint8_t stream;
        std::string data;
    };
    // File 5 has one id, file 6 also gets the id 60 below, and 255 is the largest stream number a
    // uint8_t holds. The source has just an empty 7/0, so the copy has nothing to store for file
    // 7.
    const std::vector<Stream> source = {
        {5, 0, "five"}, {5, 3, "five/3"}, {6, 0, "six"}, {6, 255, "six/255"}, {7, 0, ""}};
    const std::vector<Stream> destination = {{5, 0, "dst five"}, {6, 0, "dst six"}, {7, 1, "dst seven/1"}};
    // Where both sides hold a stream the destination's version stays, as in 5/0 and 6/0. Id 60 is
    // new to the destination and shows the streams of 6, including the one kept.
    const std::vector<Stream> expected = {{5, 0, "dst five"}, {5, 3, "five/3"},    {6, 0, "dst six"},
                                          {6, 255, "six/255"}, {60, 0, "dst six"}, {60, 255, "six/255"},
                                          {7, 1, "dst seven/1"}};

    ExeArchiveHandle* src = Open("src.dat");
    for (const Stream& s : source)
        Write(src, s.fileId, s.stream, s.data, STREAM_WRITE_RAW);
    ExeFileArchiveLinkFile(src, 60, 6);
    ExeArchiveHandle* dst = Open("dst.dat");
    for (const Stream& s : destination)
        Write(dst, s.fileId, s.stream, s.data, STREAM_WRITE_RAW);

    TArray<ArchiveEnumRecord> files;
    ExeFileArchiveListFiles(src, &files);
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    bool canceled = true;
    ExeFileArchiveCopy(src, dst, &files, CountProgress, &calls, &canceled);
    EXPECT_FALSE(canceled);
    EXPECT_EQ(calls.size(), 3u);  // 5/3, 6/255 and the empty 7/0

    for (const Stream& s : expected) {
        SCOPED_TRACE(std::to_string(s.fileId) + "/" + std::to_string(s.stream));
        EXPECT_EQ(Read(dst, s.fileId, s.stream), s.data);
    }
    // An absent result and not an empty one: the empty stream of the source was counted in the
    // progress but not stored.
    EXPECT_EQ(Read(dst, 7, 0), "<absent>");
    for (const ArchiveEnumRecord& rec : List(dst))
        EXPECT_FALSE(rec.highFileId & FILE_ID_COPY_TEMP);
    ExeFileArchiveClose(dst);
    ExeFileArchiveClose(src);
}

TEST_F(ExeFileArchiveTest, CanceledCopyLeavesAtMostOneTemporaryStream) {
    ExeArchiveHandle* src = Open("src.dat");
    Write(src, 1, 0, "one");
    Write(src, 2, 0, "two");
    ExeArchiveHandle* dst = Open("dst.dat");
    TArray<ArchiveEnumRecord> files;
    ExeFileArchiveListFiles(src, &files);
    bool canceled = false;
    ExeFileArchiveCopy(src, dst, &files, CancelAtOnce, nullptr, &canceled);
    EXPECT_TRUE(canceled);
    std::vector<ArchiveEnumRecord> left = List(dst);
    // The copy may have stored one stream under a temporary id before it noticed the cancellation,
    // but nothing may appear under a real id.
    ASSERT_LE(left.size(), 1u);
    for (const ArchiveEnumRecord& rec : left)
        EXPECT_TRUE(rec.highFileId & FILE_ID_COPY_TEMP);
    EXPECT_FALSE(ExeFileArchiveHasFile(dst, 1, 0));
    // Auto-flush is back on: a change is committed and survives a reopen.
    Write(dst, 5, 0, "five");
    ExeFileArchiveClose(dst);
    ExeFileArchiveClose(src);
    ASSERT_TRUE(WaitIdle());
    dst = Open("dst.dat", FILE_OPEN_READ);
    EXPECT_EQ(Read(dst, 5, 0), "five");
    ExeFileArchiveClose(dst);
}

TEST_F(ExeFileArchiveTest, UnusableArchiveReadOnlyFailsWritableStartsAfresh) {
    // One byte short of the 32-byte header, so the file cannot be an archive.
    Put("bad.dat", std::string(31, 'z'));
    uint32_t error = 0;
    // An open without write access cannot replace the file, so it fails with a code of its own;
    // the same file opened for writing becomes an empty archive.
    EXPECT_EQ(ExeFileArchiveOpen(Path("bad.dat").c_str(), FILE_OPEN_READ, &error, nullptr), nullptr);
    EXPECT_EQ(error, FILE_ERR_ARCHIVE);
    ASSERT_TRUE(WaitIdle());
    ExeArchiveHandle* archive = Open("bad.dat");
    Write(archive, 1, 0, "fresh");
    EXPECT_EQ(Read(archive, 1, 0), "fresh");
    ExeFileArchiveClose(archive);
    ASSERT_TRUE(WaitIdle());

    // Something that is no archive at all is kept aside before a new one takes its name.
    const std::string junk(5000, 'j');
    Put("junk.dat", junk);
    archive = Open("junk.dat");
    Write(archive, 2, 0, "new");
    ExeFileArchiveClose(archive);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Get("junk.dat~damaged"), junk);
    archive = Open("junk.dat", FILE_OPEN_READ);
    EXPECT_EQ(Read(archive, 2, 0), "new");
    ExeFileArchiveClose(archive);
    ASSERT_TRUE(WaitIdle());

    // A second unusable archive at the same name does not replace the copy kept before.
    const std::string junk2(4000, 'k');
    Put("junk.dat", junk2);
    archive = Open("junk.dat");
    ExeFileArchiveClose(archive);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Get("junk.dat~damaged"), junk);
    // The name ~damaged is taken, so the second file gets a number and both copies survive.
    EXPECT_EQ(Get("junk.dat~damaged1"), junk2);
}

}  // namespace

}  // namespace ExeFileTest_cpp
