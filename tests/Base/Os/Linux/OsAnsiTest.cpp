/*
 * Drives the Os file calls with UTF-16 paths against the real file system and checks the outcome
 * through POSIX calls such as stat and fcntl. Tests that need files build their own temporary
 * folder, where Sub names an item for the Os calls and SysSub names the same item for the system,
 * so no test leans on another's files. Many tests walk a table of cases, and within a test the
 * steps build on each other, so their order matters. Failures are told apart by errno or by the
 * code OsFileErrFromErrno makes of it, which has to be read before another call can change it.
 */
#include "Base/Os/OsAnsi.h"

#include "Support/TempFolder.h"
#include "Base/Os/OsFileErr.h"
#include "Support/Fatal.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace OsAnsiTest_cpp {

namespace {

// The stream is a temporary, so the text is flushed and the file closed before this returns. An
// existing file is overwritten.
void WriteFile(const std::string& path, const char* text) {
    std::ofstream(path) << text;
}

// A missing item gives -1, which keeps it apart from an empty file with size 0.
off_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The result code of an open that is expected to fail.
uint32_t OpenError(const std::u16string& path, uint32_t access, uint32_t share, uint32_t disposition) {
    errno = 0;
    int fd = OsCreateFile(path.c_str(), access, share, disposition, 0);
    if (fd >= 0) {
        // Closing at once ends the hold this open has on the file, so a successful check cannot
        // cause a sharing error in the next one.
        close(fd);
        return FILE_SUCCESS;
    }
    return OsFileErrFromErrno(errno);
}

constexpr uint32_t RW = OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE;
constexpr uint32_t R = OS_FILE_ACCESS_READ;

}  // namespace

// Both separators are accepted, and a relative path stays relative. Drive letters, with or without
// a separator behind them, and a doubled separator at the start are refused with ENXIO. The one
// unit U+00E9 becomes the two UTF-8 bytes C3 A9.
TEST(OsAnsi, ProgramPathsBecomeSystemPathsAndBack) {
    struct Case {
        const char16_t* path;
        const char* system;  // null: refused
        int err;
    } cases[] = {
        {u"\\a\\b", "/a/b", 0},
        {u"a/b\\c", "a/b/c", 0},
        {u"\\d\u00e9", "/d\xc3\xa9", 0},
        {u"C:\\x", nullptr, ENXIO},
        {u"c:x", nullptr, ENXIO},
        {u"\\\\srv\\share\\x", nullptr, ENXIO},
        {u"//srv/share", nullptr, ENXIO},
    };
    for (const Case& c : cases) {
        char out[64];
        errno = 0;
        EXPECT_EQ(OsPathToSystem(c.path, out, sizeof(out)), c.system != nullptr) << U8(c.path);
        if (c.system)
            EXPECT_STREQ(out, c.system);
        else
            EXPECT_EQ(errno, c.err) << U8(c.path);
    }
    // "/abcd" needs five bytes and a terminator, six in all, so four are too few.
    char small[4];
    EXPECT_FALSE(OsPathToSystem(u"\\abcd", small, sizeof(small)));
    EXPECT_EQ(errno, ENAMETOOLONG);

    char16_t wide[8];
    ASSERT_TRUE(OsPathFromSystem("/a/b", wide, 8));
    EXPECT_EQ(U8(wide), "\\a\\b");
    // Nine characters and the terminator do not fit in eight units; the output is then left as an
    // empty string, not a cut-off path.
    EXPECT_FALSE(OsPathFromSystem("/abcdefgh", wide, 8));
    EXPECT_EQ(wide[0], 0);
    // Names whose bytes would not come back the same would name another item.
    for (const char* foreign : {"/b\xf0\x9f\x98\x80", "/caf\xe9.txt", "/\x80x"}) {
        // Filled beforehand, so that an empty string afterwards proves the failing call cleared
        // it.
        char16_t back[16] = u"stale";
        errno = 0;
        EXPECT_FALSE(OsPathFromSystem(foreign, back, 16)) << foreign;
        EXPECT_EQ(errno, EILSEQ) << foreign;
        EXPECT_EQ(back[0], 0) << foreign;
    }
}

TEST(OsAnsi, CreateFileDispositionsAndErrors) {
    CTempFolder temp;
    std::u16string file = temp.Sub(u"f");
    int fd = OsCreateFile(file.c_str(), RW, 0, OS_FILE_CREATE_NEW, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hello", 5), 5);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(temp.SysSub("f").c_str(), &st), 0);
    // A new file is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The five bytes written above must outlive this table: its only successful open is
    // OPEN_EXISTING, which keeps them for the size check below. CREATE_NEW on an existing file
    // reports an access error, and a path that goes through a file as if it were a folder reports
    // a path error.
    struct Case {
        const char16_t* relative;
        uint32_t disposition;
        uint32_t access;
        uint32_t code;
    } cases[] = {
        {u"f", OS_FILE_CREATE_NEW, RW, FILE_ERR_ACCESS},
        {u"missing", OS_FILE_OPEN_EXISTING, R, FILE_ERR_NOT_FOUND},
        {u"missing", OS_FILE_TRUNCATE_EXISTING, RW, FILE_ERR_NOT_FOUND},
        {u"f\\x", OS_FILE_OPEN_ALWAYS, RW, FILE_ERR_PATH},
        {u"", OS_FILE_OPEN_EXISTING, R, FILE_ERR_ACCESS},  // the folder itself
        {u"f", OS_FILE_OPEN_EXISTING, R, FILE_SUCCESS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenError(temp.Sub(c.relative), c.access, 0, c.disposition), c.code) << U8(c.relative);
    EXPECT_EQ(OpenError(u"C:\\f", R, 0, OS_FILE_OPEN_EXISTING), FILE_ERR_PATH);

    // OPEN_ALWAYS keeps the content, so size 5 has to be checked before TRUNCATE_EXISTING cuts it
    // to 0. CREATE_ALWAYS then makes a file that did not exist.
    EXPECT_EQ(OpenError(file, RW, 0, OS_FILE_OPEN_ALWAYS), FILE_SUCCESS);
    EXPECT_EQ(FileSize(temp.SysSub("f")), 5);
    EXPECT_EQ(OpenError(file, RW, 0, OS_FILE_TRUNCATE_EXISTING), FILE_SUCCESS);
    EXPECT_EQ(FileSize(temp.SysSub("f")), 0);
    EXPECT_EQ(OpenError(temp.Sub(u"g"), RW, 0, OS_FILE_CREATE_ALWAYS), FILE_SUCCESS);
    EXPECT_EQ(FileSize(temp.SysSub("g")), 0);
}

TEST(OsAnsi, CreateFileGivesBlockingDescriptors) {
    CTempFolder temp;
    WriteFile(temp.SysSub("f"), "hello");
    ASSERT_EQ(mkfifo(temp.SysSub("fifo").c_str(), 0600), 0);
    // Both ends held here, so that no open below could wait for a peer.
    int peer = open(temp.SysSub("fifo").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    for (const char16_t* name : {u"f", u"fifo"}) {
        int fd = OsCreateFile(temp.Sub(name).c_str(), R, OS_FILE_SHARE_READ, OS_FILE_OPEN_EXISTING, 0);
        ASSERT_GE(fd, 0) << U8(name);
        // A caller's read must wait for data, so the descriptor may not come back in non-blocking
        // mode.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << U8(name);
        close(fd);
    }
    close(peer);
}

TEST(OsAnsi, CreateFileKeepsSharingBetweenOpens) {
    CTempFolder temp;
    std::u16string file = temp.Sub(u"f");
    WriteFile(temp.SysSub("f"), "hello");

    // Share 0 lets nobody else in while this descriptor is open, not even a reader.
    int writer = OsCreateFile(file.c_str(), RW, 0, OS_FILE_OPEN_EXISTING, 0);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(OpenError(file, R, OS_FILE_SHARE_READ, OS_FILE_OPEN_EXISTING), FILE_ERR_SHARING);
    // A refused open never truncates what the holder is writing.
    EXPECT_EQ(OpenError(file, RW, 0, OS_FILE_CREATE_ALWAYS), FILE_ERR_SHARING);
    // Still five bytes: the sharing check comes before the truncation.
    EXPECT_EQ(FileSize(temp.SysSub("f")), 5);
    close(writer);

    int reader = OsCreateFile(file.c_str(), R, OS_FILE_SHARE_READ, OS_FILE_OPEN_EXISTING, 0);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(OpenError(file, R, OS_FILE_SHARE_READ, OS_FILE_OPEN_EXISTING), FILE_SUCCESS);
    // These two opens differ only in their share bits: with none the writer is refused, with both
    // it gets in beside the reader.
    EXPECT_EQ(OpenError(file, RW, 0, OS_FILE_OPEN_EXISTING), FILE_ERR_SHARING);
    EXPECT_EQ(OpenError(file, RW, OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE, OS_FILE_OPEN_EXISTING), FILE_SUCCESS);
    close(reader);
    // The same open that was refused above now succeeds, since the hold ends with the reader's
    // descriptor.
    EXPECT_EQ(OpenError(file, RW, 0, OS_FILE_OPEN_EXISTING), FILE_SUCCESS);
}

TEST(OsAnsi, AttributesOfItems) {
    CTempFolder temp;
    WriteFile(temp.SysSub("f"), "x");
    WriteFile(temp.SysSub(".hidden"), "x");
    WriteFile(temp.SysSub("ro"), "x");
    chmod(temp.SysSub("ro").c_str(), 0400);
    // The link points to the temporary folder, so it shows the target's directory attribute
    // together with the reparse mark.
    ASSERT_EQ(symlink(temp.Sys().c_str(), temp.SysSub("link").c_str()), 0);
    struct Case {
        const char16_t* relative;
        uint32_t attributes;
    } cases[] = {
        {u"f", OS_FILE_ATTR_NORMAL},
        {u".hidden", OS_FILE_ATTR_HIDDEN},
        {u"ro", OS_FILE_ATTR_READONLY},
        {u"link", OS_FILE_ATTR_DIRECTORY | OS_FILE_ATTR_REPARSE},
        {u"missing", OS_INVALID_FILE_ATTRIBUTES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsGetFileAttributes(temp.Sub(c.relative).c_str()), c.attributes) << U8(c.relative);
    EXPECT_EQ(OsGetFileAttributes(temp.Path()), OS_FILE_ATTR_DIRECTORY);

    // Read-only is set and then taken back by NORMAL, and each change is read back through the
    // getter.
    EXPECT_TRUE(OsSetFileAttributes(temp.Sub(u"f").c_str(), OS_FILE_ATTR_READONLY));
    EXPECT_EQ(OsGetFileAttributes(temp.Sub(u"f").c_str()), OS_FILE_ATTR_READONLY);
    EXPECT_TRUE(OsSetFileAttributes(temp.Sub(u"f").c_str(), OS_FILE_ATTR_NORMAL));
    EXPECT_EQ(OsGetFileAttributes(temp.Sub(u"f").c_str()), OS_FILE_ATTR_NORMAL);
    EXPECT_FALSE(OsSetFileAttributes(temp.Sub(u"missing").c_str(), OS_FILE_ATTR_NORMAL));
}

TEST(OsAnsi, FindMatchesWildcardsInAStableOrder) {
    CTempFolder temp;
    // The last three have no wide form: a separator, a 4-byte sequence (read naively it
    // would list as "b.txt"), a byte that is no UTF-8.
    for (const char* name :
         {"b.txt", "A.TXT", "c.dat", "noext", "x.y.txt", "back\\slash.txt", "b\xf0\x9f\x98\x80.txt", "caf\xe9.txt"})
        WriteFile(temp.SysSub(name), "x");
    // Matching ignores case, "?" stands for one character, and "*.*" also takes names without a
    // dot, such as "noext". The names are compared as a list, so the order counts too.
    struct Case {
        const char16_t* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {u"*.txt", {"A.TXT", "b.txt", "x.y.txt"}},
        {u"?.TXT", {"A.TXT", "b.txt"}},
        {u"*.*", {".", "..", "A.TXT", "b.txt", "c.dat", "noext", "x.y.txt"}},
        {u"NOEXT", {"noext"}},
        {u"*t", {"A.TXT", "b.txt", "c.dat", "noext", "x.y.txt"}},
        {u"zzz*", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        OsFindData data;
        errno = 0;
        OsFindHandle* find = OsFindFirstFile(temp.Sub(c.pattern).c_str(), &data);
        // The first match is already in data when the handle comes back, so it is stored before
        // the next one is asked for.
        if (find) {
            do
                names.push_back(U8(data.name));
            while (OsFindNextFile(find, &data));
            // ENOENT marks the normal end of the listing; any other value would mean that it broke
            // off.
            EXPECT_EQ(errno, ENOENT);
            OsFindClose(find);
        } else {
            EXPECT_EQ(errno, ENOENT);
        }
        EXPECT_EQ(names, c.names) << U8(c.pattern);
    }
    OsFindData data;
    EXPECT_EQ(OsFindFirstFile(temp.Sub(u"missing\\*").c_str(), &data), nullptr);
    EXPECT_EQ(OsFileErrFromErrno(errno), FILE_ERR_NOT_FOUND);
}

// The sizes tell the files apart: "a" has one byte and "b" two, so size 2 after the refusal shows
// that "b" was left alone.
TEST(OsAnsi, MoveNeverReplaces) {
    CTempFolder temp;
    WriteFile(temp.SysSub("a"), "a");
    WriteFile(temp.SysSub("b"), "bb");
    EXPECT_FALSE(OsMoveFile(temp.Sub(u"a").c_str(), temp.Sub(u"b").c_str()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(FileSize(temp.SysSub("b")), 2);
    EXPECT_TRUE(OsMoveFile(temp.Sub(u"a").c_str(), temp.Sub(u"c").c_str()));
    EXPECT_EQ(FileSize(temp.SysSub("c")), 1);
    EXPECT_EQ(FileSize(temp.SysSub("a")), -1);
}

TEST(OsAnsi, MoveReplacingTakesTheTargetsPlace) {
    CTempFolder temp;
    WriteFile(temp.SysSub("b"), "bb");
    WriteFile(temp.SysSub("c"), "c");
    EXPECT_TRUE(OsMoveFileReplacing(temp.Sub(u"c").c_str(), temp.Sub(u"b").c_str()));
    // One byte instead of two: the content of "c" now stands under the name "b".
    EXPECT_EQ(FileSize(temp.SysSub("b")), 1);
    EXPECT_EQ(FileSize(temp.SysSub("c")), -1);
    EXPECT_TRUE(OsMoveFileReplacing(temp.Sub(u"b").c_str(), temp.Sub(u"d").c_str()));
    EXPECT_EQ(FileSize(temp.SysSub("d")), 1);
    // "b" was moved to "d" just above, so the source is missing here.
    EXPECT_FALSE(OsMoveFileReplacing(temp.Sub(u"b").c_str(), temp.Sub(u"e").c_str()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(OsMoveFileReplacing(u"C:\\x", temp.Sub(u"e").c_str()));
    EXPECT_EQ(errno, ENXIO);
}

TEST(OsAnsi, FolderCallsAndFullPathSizes) {
    CTempFolder temp;
    std::u16string folder = temp.Sub(u"d");
    EXPECT_TRUE(OsCreateDirectory(folder.c_str()));
    EXPECT_FALSE(OsCreateDirectory(folder.c_str()));
    EXPECT_EQ(errno, EEXIST);
    // A folder is no file to delete; it has to survive this call for the removal below to succeed.
    EXPECT_FALSE(OsDeleteFile(folder.c_str()));
    EXPECT_TRUE(OsRemoveDirectory(folder.c_str()));
    EXPECT_FALSE(OsRemoveDirectory(folder.c_str()));

    char16_t cwd[MAX_PATH];
    uint32_t length = OsGetCurrentDirectory(MAX_PATH, cwd);
    ASSERT_GT(length, 0u);
    char16_t tiny[2];
    // On success the length leaves out the terminator; when the buffer is too small, the result is
    // the size needed, terminator included.
    EXPECT_EQ(OsGetCurrentDirectory(2, tiny), length + 1);

    char16_t full[MAX_PATH];
    char16_t* name = nullptr;
    EXPECT_EQ(OsGetFullPathName(u"\\a\\.\\b.txt", MAX_PATH, full, &name), 8u);
    EXPECT_EQ(U8(full), "\\a\\b.txt");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(U8(name), "b.txt");
    // A path ending in a separator has no name part, and the pointer left from the call before is
    // reset to null.
    EXPECT_EQ(OsGetFullPathName(u"\\a\\", MAX_PATH, full, &name), 3u);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(OsGetFullPathName(u"\\abc", 4, full, nullptr), 5u);  // the size it needs
    EXPECT_FATAL(OsSetCurrentDirectory(nullptr), "dir");
}

TEST(OsAnsi, SystemTextsAndNumbers) {
    char16_t text[128];
    uint32_t length = OsGetErrorText(text, 128, ENOENT);
    EXPECT_EQ(U8(text), "No such file or directory");
    EXPECT_EQ(length, 25u);
    EXPECT_FATAL(OsGetErrorText(text, 0, ENOENT), "chars");

    CTempFolder temp;
    EXPECT_GT(OsGetDiskFreeBytes(temp.Path()), 0u);
    // A path that cannot be queried gives 0, the same answer as a full disk.
    EXPECT_EQ(OsGetDiskFreeBytes(temp.Sub(u"missing").c_str()), 0u);

    // The command line starts with the program as it was started.
    const char16_t* line = OsGetCommandLine();
    char16_t first[MAX_PATH];
    // The token reader moves line forward, so the check at the end asks for the command line anew.
    ASSERT_TRUE(StrGetToken(&line, first, MAX_PATH, u" \t\""));
    std::string program = U8(first);
    // Only the last nine characters are compared, because the folder in front depends on how the
    // tests were started.
    EXPECT_EQ(program.substr(program.size() - 9), "BaseTests");
    // This compares pointers, not text: both calls must return the same buffer.
    EXPECT_EQ(OsGetCommandLine(), OsGetCommandLine());  // read once
}

}  // namespace OsAnsiTest_cpp
