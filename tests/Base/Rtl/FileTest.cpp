// Files by id and by name: coded file-id paths, plain files through handles, and the
// default and mounted archives.
#include "Base/Rtl/File.h"

#include <string>

#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Base/Rtl/Handle.h"
#include "Support/Fatal.h"

namespace FileTest_cpp {

namespace {

// The buffer starts zeroed and the result is cut at the first zero, so a path for stream 0 comes
// back as two characters and one for another stream as three.
std::u16string IdPath(uint32_t fileId, uint8_t stream = 0) {
    char16_t path[FILE_ID_PATH_STREAM_CHARS] = {};
    FileMakeIdPathStream(fileId, stream, path);
    return path;
}

TEST(FileIdPath, CodesAndDecodes) {
    struct Case {
        uint32_t fileId;
        uint8_t stream;
        std::u16string path;
    };
    // With id - 1 split by 65280, the first character is 256 + remainder and the second 256 +
    // quotient. For 65281 that is 65280 = 1 * 65280 + 0, hence {256, 257}; for 65280 the remainder
    // is 65279, hence {65535, 256}. A nonzero stream adds a third character, 256 + stream, so 3
    // gives 0x103. Coded characters start at 256, so none can be mistaken for the terminating
    // zero.
    const Case cases[] = {
        {1, 0, {256, 256}},
        {65280, 0, {65535, 256}},
        {65281, 0, {256, 257}},
        {5, 3, {260, 256, 0x103}},
        {FILE_ID_PATH_MAX, 255, {65535, 65535, 0x1FF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdPath(c.fileId, c.stream), c.path) << c.fileId;
        // 99 is no case's stream, so the check below also proves that decoding a two-character
        // path writes 0 rather than leaving the variable alone.
        uint8_t stream = 99;
        EXPECT_EQ(ExtractArchiveFileId(c.path.c_str(), &stream), c.fileId);
        EXPECT_EQ(stream, c.stream);
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(65281, path);
    EXPECT_EQ(std::u16string(path), (std::u16string{256, 257}));
    // Id 0 has no path, because the decoder returns 0 to say that a path is not coded.
    EXPECT_FATAL(FileMakeIdPath(0, path), "fileId");
}

TEST(FileIdPath, OrdinaryPathsAreNotCoded) {
    const std::u16string paths[] = {
        {300, 300, u'a'},       // a third character below 256
        {300, 300, 300, 300},   // too long
        {300, u'a'},
        {u'a', 300},
        {300},
        u"data.dat",
    };
    for (const std::u16string& path : paths)
        EXPECT_EQ(ExtractArchiveFileId(path.c_str(), nullptr), 0u);
    // The path is required, while the stream pointer may be null, as in the loop above.
    EXPECT_FATAL(ExtractArchiveFileId(nullptr, nullptr), "data");
}

class FileTest : public FileTestDir {
protected:
    // With the default flags a missing archive is created. The caller owns the handle and has to
    // close it before the test ends, or the wait in TearDown fails.
    HArchive OpenArchive(const std::string& name, uint32_t flags = FILE_OPEN_READ | FILE_OPEN_WRITE) {
        uint32_t error = 99;
        HArchive archive = FileArchiveOpen(Path(name).c_str(), flags, &error, nullptr);
        EXPECT_NE(archive, nullptr);
        EXPECT_EQ(error, FILE_SUCCESS);
        return archive;
    }
    // A null archive means the default one. A failed open returns from this helper only, and the
    // calling test runs on.
    static void Store(HArchive archive, uint32_t fileId, uint8_t stream, const std::string& data) {
        uint32_t error = 0;
        HFile file = FileOpenArchiveId(archive, fileId, stream, FILE_OPEN_WRITE, &error);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), static_cast<uint32_t>(data.size()));
        HandleClose(file);
    }
    // Copies the bytes before unlocking, since the pointer belongs to the lock. The file stays
    // open for the caller to close.
    static std::string Load(HFile file) {
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        std::string text(static_cast<const char*>(data), bytes);
        FileUnlock(file, data);
        return text;
    }
    // A failed open is returned as text, so one comparison covers both content and error code.
    static std::string LoadPath(const std::u16string& path) {
        uint32_t error = 0;
        HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
        if (!file)
            return "<error " + std::to_string(error) + ">";
        std::string text = Load(file);
        HandleClose(file);
        return text;
    }
};

TEST_F(FileTest, PlainFilesThroughHandles) {
    Put("notes.txt", "abc");
    uint32_t error = 99;
    HFile file = FileOpen(Path("notes.txt").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, FILE_SUCCESS);
    EXPECT_EQ(Load(file), "abc");  // waits for the load
    EXPECT_TRUE(FileIsLoaded(file));
    uint32_t chars = 0;
    const char16_t* text = FileLockText(file, &chars);
    // The text form puts a byte order mark before the three loaded characters, making four. The
    // literal is in two pieces because the hex escape would otherwise take a, b and c as further
    // digits.
    EXPECT_EQ(std::u16string(text, chars), u"\xFEFF" u"abc");
    FileUnlock(file, text);
    FileWrite(file, "changed", 7);
    EXPECT_NE(FileGetTime(file), 0u);
    EXPECT_NE(FileGetStore(file), nullptr);
    HandleClose(file);
    // Closing the handle doesn't wait for the write, so the disk is read only once the layer is
    // idle.
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Get("notes.txt"), "changed");

    EXPECT_EQ(LoadPath(Path("absent.txt")), "<error 2>");
    EXPECT_TRUE(FileDelete(Path("notes.txt").c_str(), &error));
    EXPECT_FALSE(Exists("notes.txt"));
}

TEST_F(FileTest, WriteNeedsTheWriteFlag) {
    Put("r.txt", "r");
    HFile file = FileOpen(Path("r.txt").c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_FATAL(FileWrite(file, "x", 1), "m_flags & FILE_OPEN_WRITE");
    HandleClose(file);
}

TEST_F(FileTest, CodedPathsReadTheDefaultArchive) {
    HArchive archive = OpenArchive("data.dat");
    FileSetDefaultArchive(archive);
    // Streams of one id are separate entries: stream 3 is stored first and keeps its own content
    // after stream 0 is written.
    Store(nullptr, 5, 3, "five/3");
    Store(nullptr, 5, 0, "five");
    EXPECT_EQ(LoadPath(IdPath(5, 3)), "five/3");
    EXPECT_EQ(LoadPath(IdPath(5)), "five");
    EXPECT_TRUE(FileIdPathExists(nullptr, IdPath(5, 3).c_str()));
    // Both a coded path whose id isn't stored and a path that isn't coded give false.
    EXPECT_FALSE(FileIdPathExists(nullptr, IdPath(6).c_str()));
    EXPECT_FALSE(FileIdPathExists(nullptr, u"plain"));

    uint32_t error = 0;
    EXPECT_EQ(FileOpenById(6, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERR_NOT_IN_ARCHIVE);
    EXPECT_TRUE(FileDelete(IdPath(5).c_str(), &error));
    EXPECT_FALSE(FileIdExists(nullptr, 5, 0));
    EXPECT_FALSE(FileDelete(IdPath(5).c_str(), &error));
    EXPECT_EQ(error, FILE_ERR_NOT_IN_ARCHIVE);
    EXPECT_FATAL(FileArchiveOpen(IdPath(5).c_str(), FILE_OPEN_READ, &error, nullptr),
                 "!ExtractArchiveFileId(path, nullptr)");

    // Closing the default archive leaves none.
    HandleClose(archive);
    EXPECT_FATAL(FileOpenById(5, FILE_OPEN_READ, &error), "archivePtr");
    // The error is stored before the fatal check fires, replacing the code left by the failed
    // delete.
    EXPECT_EQ(error, FILE_ERR_NO_ARCHIVE);
}

TEST_F(FileTest, MountedArchivesAreSearchedLatestFirst) {
    HArchive base = OpenArchive("base.dat");
    HArchive a = OpenArchive("a.dat");
    HArchive b = OpenArchive("b.dat");
    Store(a, 7, 0, "from a");
    Store(b, 7, 0, "from b");
    Store(a, 8, 0, "only a");
    Store(base, 9, 0, "base");
    Store(a, 9, 0, "hidden");
    FileSetDefaultArchive(base);
    FileMountArchive(a);
    FileMountArchive(b);

    struct Case {
        uint32_t fileId;
        std::string expected;
    };
    // The default archive comes before the mounted ones. Id 9 is in base and a, so base wins; id 7
    // is in a and b, and b was mounted last; id 8 is found only after b and base miss.
    const Case cases[] = {{7, "from b"}, {8, "only a"}, {9, "base"}};
    for (const Case& c : cases) {
        HFile file = FileOpenById(c.fileId, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr) << c.fileId;
        EXPECT_EQ(Load(file), c.expected);
        HandleClose(file);
    }
    EXPECT_TRUE(FileIdExists(nullptr, 8, 0));
    // Naming an archive limits the lookup to it, so the copy of 8 in a doesn't count here.
    EXPECT_FALSE(FileIdExists(base, 8, 0));
    uint32_t lowest = 1;
    uint32_t highest = 1;
    EXPECT_TRUE(FileGetAliasRange(nullptr, 8, &lowest, &highest));
    EXPECT_EQ(lowest, 8u);
    EXPECT_FALSE(FileGetAliasRange(base, 8, &lowest, &highest));
    // The failed lookup clears the output instead of keeping the earlier range.
    EXPECT_EQ(highest, 0u);

    // Writing with no archive named never searches the mounted ones.
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, 8, 0, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);  // in the default archive, where the write creates it
    FileWrite(file, "base 8", 6);
    HandleClose(file);
    EXPECT_TRUE(FileIdExists(base, 8, 0));
    // The copy in a is untouched by the write to base under the same id.
    file = FileOpenArchiveId(a, 8, 0, FILE_OPEN_READ, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Load(file), "only a");
    HandleClose(file);

    // Closing a mounted archive takes it out of the search, keeping the others' order.
    HandleClose(b);
    file = FileOpenById(7, FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Load(file), "from a");
    HandleClose(file);
    HandleClose(a);
    HandleClose(base);
}

TEST_F(FileTest, ArchiveFlagsBoundItsFiles) {
    HArchive writer = OpenArchive("w.dat");
    Store(writer, 1, 0, "one");
    HandleClose(writer);
    // The writer's lock on the file lasts until the layer has closed it, so the reopen has to
    // wait.
    ASSERT_TRUE(WaitIdle());
    HArchive reader = OpenArchive("w.dat", FILE_OPEN_READ);
    // The requested access must be a subset of the archive's own: write asked of a read-only
    // archive leaves a bit over.
    EXPECT_FATAL(FileOpenArchiveId(reader, 1, 0, FILE_OPEN_WRITE, nullptr),
                 "!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags)");
    EXPECT_FATAL(FileOpenArchiveId(reader, 0, 0, FILE_OPEN_READ, nullptr), "fileId");
    EXPECT_FATAL(FileSetDefaultArchive(nullptr), "archivePtr");
    HFile file = FileOpenArchiveId(reader, 1, 0, FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    // A file opened from an archive shares that archive's store.
    EXPECT_EQ(FileGetStore(file), FileGetStore(reader));
    // A file handle compiles where an archive is expected, so the mismatch is caught at run time.
    EXPECT_FATAL(FileMountArchive(file), "m_archive");
    HandleClose(file);
    HandleClose(reader);
}

}  // namespace

}  // namespace FileTest_cpp
