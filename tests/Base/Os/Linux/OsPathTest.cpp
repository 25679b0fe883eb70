#include "Base/Os/OsPath.h"

#include "Support/TempFolder.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"
#include "Support/Fatal.h"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The current folder as a program path.
std::u16string CurrentFolder() {
    char16_t cwd[MAX_PATH];
    OsGetCurrentDirectory(MAX_PATH, cwd);
    return cwd;
}

void WriteFile(const std::string& path, const char* text) {
    std::ofstream(path) << text;
}

// Sets an environment variable for one test and restores it afterwards.
class CEnv {
public:
    CEnv(const char* name, const char* value) : m_name(name) {
        const char* old = getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~CEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had;
};

}  // namespace

// ---- Canonical paths ------------------------------------------------------------------------

TEST(OsPath, FromStringCanonicalisesByText) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"\\a\\b\\..\\c", u"\\a\\c"},
        {u"/a//b/./c/", u"\\a\\b\\c\\"},
        {u"\\..", u"\\"},
        {u"\\a\\..\\..\\b", u"\\b"},
        {u"\\a\\b.", u"\\a\\b."},  // names keep trailing dots here
        {u"C:\\x\\..\\y", u"C:\\y"},
        {u"c:/x/y.z", u"c:\\x\\y.z"},
        {u"C:rel\\f", u"C:\\rel\\f"},
        {u"C:\\a\\..\\..", u"C:\\"},
        {u"\\\\srv\\share\\dir\\..\\f.x", u"\\\\srv\\share\\f.x"},
        {u"\\\\srv\\share\\..\\..\\x", u"\\\\srv\\share\\x"},
        {u"//srv/share/", u"\\\\srv\\share\\"},
    };
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        EXPECT_TRUE(PathFromString(out, c.in, MAX_PATH)) << U8(c.in);
        EXPECT_EQ(U8(out), U8(c.out)) << U8(c.in);
        // Canonical paths are fixed points, which the file layer relies on.
        char16_t again[MAX_PATH];
        ASSERT_TRUE(PathFromString(again, out, MAX_PATH));
        EXPECT_EQ(U8(again), U8(out));
    }
}

TEST(OsPath, FromStringResolvesRelativeFromCurrentFolderInPlace) {
    char16_t path[MAX_PATH] = u"x\\..\\y\\.\\z.txt";
    ASSERT_TRUE(PathFromString(path, path, MAX_PATH));
    EXPECT_EQ(U8(path), U8(CurrentFolder() + u"\\y\\z.txt"));
}

TEST(OsPath, FromStringFailsEmptyOrTooLong) {
    char16_t out[8] = u"junk";
    EXPECT_FALSE(PathFromString(out, u"", 8));
    EXPECT_EQ(out[0], 0);
    StrCopy(out, u"junk", 8);
    errno = 0;
    EXPECT_FALSE(PathFromString(out, u"\\abcdefgh", 8));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(PathFromString(out, u"\\abcdef", 8));  // 7 characters and the terminator
    EXPECT_FATAL(PathFromString(nullptr, u"a", 8), "dst");
    EXPECT_FATAL(PathFromString(out, nullptr, 8), "src");
    EXPECT_FATAL(PathFromString(out, u"a", 0), "dstChars");
}

TEST(OsPath, FromStringInDirResolvesAgainstAnExistingFolderOnly) {
    CTempFolder temp;
    WriteFile(temp.SysSub("file"), "x");
    std::u16string before = CurrentFolder();
    char16_t out[MAX_PATH];
    ASSERT_TRUE(PathFromStringInDir(out, u"x\\..\\y.txt", temp.Path(), MAX_PATH));
    EXPECT_EQ(U8(out), U8(temp.Sub(u"y.txt")));
    ASSERT_TRUE(PathFromStringInDir(out, u"\\abs\\z", temp.Path(), MAX_PATH));
    EXPECT_EQ(U8(out), "\\abs\\z");
    EXPECT_EQ(U8(CurrentFolder()), U8(before));

    EXPECT_FALSE(PathFromStringInDir(out, u"y", temp.Sub(u"missing").c_str(), MAX_PATH));
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(PathFromStringInDir(out, u"y", temp.Sub(u"file").c_str(), MAX_PATH));
    EXPECT_FATAL(PathFromStringInDir(out, u"y", nullptr, MAX_PATH), "baseDir");
}

// ---- Parts of paths ----------------------------------------------------------------------------

TEST(OsPath, IsRelative) {
    struct Case {
        const char16_t* path;
        bool relative;
    } cases[] = {
        {u"", true},     {u"a\\b", true},  {u".\\a", true},  {u"\\a", false},
        {u"/a", false},  {u"C:", false},   {u"C:a", false},  {u"\\\\s\\h", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathIsRelative(c.path), c.relative) << U8(c.path);
}

TEST(OsPath, FindFileNameAndExtension) {
    struct Case {
        const char16_t* path;
        const char16_t* name;
        const char16_t* ext;
    } cases[] = {
        {u"a\\b\\c.txt", u"c.txt", u".txt"},
        {u"a/b", u"b", u""},
        {u"C:x.y", u"x.y", u".y"},
        {u"a.b\\c", u"c", u""},
        {u"c.txt", u"c.txt", u".txt"},
        {u"a.tar.gz", u"a.tar.gz", u".gz"},
        {u"dir\\", u"", u""},
        {u"\\\\srv.x\\share", u"", u""},  // the share root is no file name
        {u"\\\\srv\\share\\f.x", u"f.x", u".x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U8(PathFindFileName(c.path)), U8(c.name)) << U8(c.path);
        const char16_t* ext = PathFindExtension(c.path);
        EXPECT_EQ(U8(ext), U8(c.ext)) << U8(c.path);
        if (!c.ext[0]) {
            EXPECT_EQ(ext, c.path + StrLen(c.path));  // the terminator itself
        }
    }
}

TEST(OsPath, SplitTakesDriveFolderNameAndExtension) {
    struct Case {
        const char16_t* path;
        const char16_t* drive;
        const char16_t* dir;
        const char16_t* name;
        const char16_t* ext;
    } cases[] = {
        {u"\\\\srv\\share\\dir\\f.x", u"\\\\srv\\share", u"\\dir\\", u"f", u".x"},
        {u"C:\\a\\b.txt", u"C:", u"\\a\\", u"b", u".txt"},
        {u"c:/x/y.z", u"c:", u"/x/", u"y", u".z"},
        {u"a.b\\c", u"", u"a.b\\", u"c", u""},
        {u"file", u"", u"", u"file", u""},
        {u".x", u"", u"", u"", u".x"},
        // A share root without a share name, or without a server, never ends in a
        // separator, so composing its parts again cannot fail.
        {u"\\\\srv\\", u"\\\\srv", u"\\", u"", u""},
        {u"\\\\", u"", u"\\\\", u"", u""},
    };
    for (const Case& c : cases) {
        char16_t drive[256], dir[256], name[256], ext[256];
        PathSplit(c.path, drive, dir, name, ext);
        EXPECT_EQ(U8(drive), U8(c.drive)) << U8(c.path);
        EXPECT_EQ(U8(dir), U8(c.dir)) << U8(c.path);
        EXPECT_EQ(U8(name), U8(c.name)) << U8(c.path);
        EXPECT_EQ(U8(ext), U8(c.ext)) << U8(c.path);
        // Making the parts again gives the path back, with backslash separators.
        char16_t again[MAX_PATH];
        PathMake(again, MAX_PATH, drive, dir, name, ext);
        std::u16string expected = c.path;
        for (char16_t& ch : expected)
            ch = ch == u'/' ? u'\\' : ch;
        EXPECT_EQ(U8(again), U8(expected));
    }
}

TEST(OsPath, SplitCutsPartsAndChecksArguments) {
    std::u16string longName(300, u'n');
    char16_t name[256];
    PathSplit((u"d\\" + longName + u".e").c_str(), nullptr, nullptr, name, nullptr);
    EXPECT_EQ(StrLen(name), 255u);
    char16_t path[16] = u"a\\b.c";
    EXPECT_FATAL(PathSplit(path, path, nullptr, nullptr, nullptr), "path != drive");
    EXPECT_FATAL(PathSplit(path, nullptr, path, nullptr, nullptr), "path != dir");
    EXPECT_FATAL(PathSplit(path, nullptr, nullptr, path, nullptr), "path != fname");
    EXPECT_FATAL(PathSplit(path, nullptr, nullptr, nullptr, path), "path != ext");
}

TEST(OsPath, MakeJoinsParts) {
    struct Case {
        const char16_t* drive;
        const char16_t* dir;
        const char16_t* name;
        const char16_t* ext;
        uint32_t chars;
        const char16_t* out;
    } cases[] = {
        {u"C:", u"a/b", u"f", u"txt", MAX_PATH, u"C:a\\b\\f.txt"},
        {nullptr, u"dir\\", u"\\f", u".x", MAX_PATH, u"dir\\f.x"},
        {u"\\\\srv\\share", u"/d/", u"n", u"", MAX_PATH, u"\\\\srv\\share\\d\\n"},
        {nullptr, u"", u"n", nullptr, MAX_PATH, u"n"},
        {nullptr, nullptr, nullptr, u"e", MAX_PATH, u".e"},
        {nullptr, u"abcdef", u"g", nullptr, 6, u"abcde"},
        {u"C:", u"x", nullptr, nullptr, 1, u""},
    };
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        PathMake(out, c.chars, c.drive, c.dir, c.name, c.ext);
        EXPECT_EQ(U8(out), U8(c.out));
    }
    char16_t out[MAX_PATH];
    EXPECT_FATAL(PathMake(out, MAX_PATH, u"C:\\", u"x", nullptr, nullptr), "!IsSlash(path[-1])");
}

TEST(OsPath, MakeRelative) {
    struct Case {
        uint32_t fromFlags;
        const char16_t* from;
        uint32_t toFlags;
        const char16_t* to;
        const char16_t* out;  // null: fails
    } cases[] = {
        {2, u"C:\\a\\b", 2, u"C:\\a\\c\\d.txt", u"..\\c\\d.txt"},
        {0, u"C:\\a\\b\\f.txt", 0, u"C:\\a\\c\\d.txt", u"..\\c\\"},
        {0, u"C:\\a\\b\\f.txt", 2, u"C:\\a\\c\\d.txt", u"..\\c\\d.txt"},
        {2, u"C:\\a", 2, u"D:\\a", nullptr},
        {2, u"\\home\\u\\a", 2, u"\\home\\u\\a\\", u"."},
        {2, u"\\home\\u", 2, u"\\home\\u\\x\\y", u".\\x\\y"},
        {2, u"\\a\\b\\c", 2, u"\\a", u"..\\.."},
        {2, u"C:\\A\\B", 2, u"c:/a/b/x", u".\\x"},
        {2, u"\\x\\y", 2, u"\\z", u"..\\..\\z"},
        {2, u"a\\b", 2, u"c", nullptr},
    };
    for (const Case& c : cases) {
        char16_t out[MAX_PATH] = u"junk";
        uint32_t result = PathMakeRelative(out, c.fromFlags, c.from, c.toFlags, c.to, MAX_PATH);
        EXPECT_EQ(result, c.out ? 1u : 0u) << U8(c.from) << " -> " << U8(c.to);
        EXPECT_EQ(U8(out), c.out ? U8(c.out) : "") << U8(c.from) << " -> " << U8(c.to);
    }
    char16_t small[6] = u"junk";
    EXPECT_EQ(PathMakeRelative(small, 2, u"\\a\\b", 2, u"\\a\\c\\d", 6), 0u);  // a cut path names another file
    EXPECT_EQ(small[0], 0);
}

// ---- Folder trees, files and searches -------------------------------------------------------------

TEST(OsPath, CreateDirectoryTreeResults) {
    CTempFolder temp;
    WriteFile(temp.SysSub("file"), "x");
    mkdir(temp.SysSub("dir").c_str(), 0700);
    const std::u16string tooLong(MAX_PATH, u'x');
    struct Case {
        const char16_t* relative;
        uint32_t flags;
        uint32_t result;
    } cases[] = {
        {tooLong.c_str(), 0, 1},
        {tooLong.c_str(), PATH_TREE_SYSTEM_ERROR, ENAMETOOLONG},  // never "success" from a stale errno
        {u"dir", 0, 0},
        {u"dir", PATH_TREE_FAIL_EXISTS, 4},
        {u"dir", PATH_TREE_FAIL_EXISTS | PATH_TREE_SYSTEM_ERROR, EEXIST},
        {u"dir", PATH_TREE_SYSTEM_ERROR, 0},
        {u"file", 0, 3},
        {u"file", PATH_TREE_SYSTEM_ERROR, EEXIST},
        {u"a\\b\\c", 0, 1},
        {u"a\\b\\c", PATH_TREE_SYSTEM_ERROR, ENOENT},
        {u"file\\x", 0, 1},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(PathCreateDirectoryTree(temp.Sub(c.relative).c_str(), c.flags), c.result) << U8(c.relative);
    }

    EXPECT_EQ(PathCreateDirectoryTree(temp.Sub(u"a/b\\c\\").c_str(), PATH_TREE_ALL), 0u);
    struct stat st;
    ASSERT_EQ(stat(temp.SysSub("a/b/c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PathCreateDirectoryTree(temp.Sub(u"n\\m\\name.txt").c_str(), PATH_TREE_ALL | PATH_TREE_DROP_NAME), 0u);
    EXPECT_EQ(stat(temp.SysSub("n/m").c_str(), &st), 0);
    EXPECT_NE(stat(temp.SysSub("n/m/name.txt").c_str(), &st), 0);
    // A drive names nothing here.
    EXPECT_EQ(PathCreateDirectoryTree(u"C:\\x", 0), 1u);
    EXPECT_EQ(PathCreateDirectoryTree(u"C:\\x", PATH_TREE_SYSTEM_ERROR), static_cast<uint32_t>(ENXIO));
}

TEST(OsPath, RemoveDirectoryTreeRemovesEmptyFoldersUpwards) {
    CTempFolder temp;
    WriteFile(temp.SysSub("keep"), "x");
    ASSERT_EQ(PathCreateDirectoryTree(temp.Sub(u"a\\b\\c").c_str(), PATH_TREE_ALL), 0u);
    ASSERT_EQ(PathCreateDirectoryTree(temp.Sub(u"d\\e").c_str(), PATH_TREE_ALL), 0u);
    struct stat st;

    EXPECT_TRUE(PathRemoveDirectoryTree(temp.Sub(u"d\\e").c_str(), 0));
    EXPECT_NE(stat(temp.SysSub("d/e").c_str(), &st), 0);
    EXPECT_EQ(stat(temp.SysSub("d").c_str(), &st), 0);

    EXPECT_TRUE(PathRemoveDirectoryTree(temp.Sub(u"a\\b\\c\\f.txt").c_str(), PATH_TREE_ALL | PATH_TREE_DROP_NAME));
    EXPECT_NE(stat(temp.SysSub("a").c_str(), &st), 0);
    EXPECT_EQ(stat(temp.Sys().c_str(), &st), 0);  // not empty: stays

    ASSERT_EQ(symlink(temp.SysSub("d").c_str(), temp.SysSub("link").c_str()), 0);
    EXPECT_FALSE(PathRemoveDirectoryTree(temp.Sub(u"link").c_str(), 0));
    EXPECT_EQ(stat(temp.SysSub("d").c_str(), &st), 0);
    EXPECT_FALSE(PathRemoveDirectoryTree(temp.Sub(u"missing").c_str(), PATH_TREE_ALL));
}

TEST(OsPath, FileExistsAndDeleteFile) {
    CTempFolder temp;
    WriteFile(temp.SysSub("f"), "x");
    EXPECT_TRUE(PathFileExists(temp.Sub(u"f").c_str()));
    EXPECT_FALSE(PathFileExists(temp.Path()));
    EXPECT_FALSE(PathFileExists(temp.Sub(u"g").c_str()));
    EXPECT_FALSE(PathDeleteFile(temp.Path()));
    EXPECT_TRUE(PathDeleteFile(temp.Sub(u"f").c_str()));
    EXPECT_FALSE(PathFileExists(temp.Sub(u"f").c_str()));
    EXPECT_FALSE(PathDeleteFile(temp.Sub(u"f").c_str()));
}

TEST(OsPath, FindFilesByKindHiddenAndDepth) {
    CTempFolder temp;
    for (const char* folder : {"sub", "sub/deep", ".hsub"})
        mkdir(temp.SysSub(folder).c_str(), 0700);
    for (const char* file : {"b.txt", "A.TXT", ".hid.txt", "c.dat", "sub/c.txt", "sub/deep/d.txt", ".hsub/e.txt"})
        WriteFile(temp.SysSub(file), "hello");
    ASSERT_EQ(symlink(temp.SysSub("sub").c_str(), temp.SysSub("link").c_str()), 0);

    struct Case {
        const char16_t* pattern;
        uint32_t flags;
        std::vector<std::string> found;  // relative paths, with their kind flags
    } cases[] = {
        {u"*.txt", PATH_FIND_FILES, {"A.TXT 1", "b.txt 1"}},
        {u"*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN, {".hid.txt 5", "A.TXT 1", "b.txt 1"}},
        {u"*", PATH_FIND_FOLDERS, {"link 2", "sub 2"}},
        {u"*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE, {"A.TXT 1", "b.txt 1", "sub\\c.txt 1", "sub\\deep\\d.txt 1"}},
        {u"**", PATH_FIND_FILES, {"A.TXT 1", "b.txt 1", "c.dat 1", "sub\\c.txt 1", "sub\\deep\\d.txt 1"}},
        {u"*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN | PATH_FIND_RECURSE,
         {".hid.txt 5", "A.TXT 1", "b.txt 1", ".hsub\\e.txt 1", "sub\\c.txt 1", "sub\\deep\\d.txt 1"}},
        {u"d*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE, {"sub\\deep\\d.txt 1"}},
    };
    std::string prefix = U8(temp.Path()) + "\\";
    for (const Case& c : cases) {
        TArray<PathFindEntry> entries(4);
        PathFindFiles(&entries, temp.Sub(c.pattern).c_str(), c.flags);
        EXPECT_GE(entries.Chunk(), 64u);
        std::vector<std::string> found;
        for (const PathFindEntry& entry : entries) {
            std::string path = U8(entry.path);
            EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
            found.push_back(path.substr(prefix.size()) + " " + std::to_string(entry.kind));
        }
        EXPECT_EQ(found, c.found) << U8(c.pattern) << " flags " << c.flags;
    }

    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, temp.Sub(u"b.txt").c_str(), PATH_FIND_FILES);
    ASSERT_EQ(entries.Count(), 1u);
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_GT(entries[0].writeTime, 132223104000000000ull);  // after 2020-01-01

    TArray<PathFindEntry> none;
    errno = 0;
    PathFindFiles(&none, temp.Sub(u"missing\\*").c_str(), PATH_FIND_FILES);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(errno, ENOENT);
}

// ---- Special folders -----------------------------------------------------------------------------

TEST(OsPath, PersonalAndSettingsFoldersFollowXdg) {
    CEnv home("HOME", "/home/tester");
    char16_t out[MAX_PATH];
    {
        CEnv data("XDG_DATA_HOME", "/xdg/data/");
        CEnv config("XDG_CONFIG_HOME", "/xdg/config");
        EXPECT_EQ(PathGetPersonalDir(out, MAX_PATH), 9u);
        EXPECT_EQ(U8(out), "\\xdg\\data");
        EXPECT_GT(PathGetSettingsDir(out, MAX_PATH), 0u);
        EXPECT_EQ(U8(out), "\\xdg\\config\\Kesterun");
        EXPECT_EQ(PathGetPersonalDir(out, 5), 0u);  // does not fit
        EXPECT_EQ(out[0], 0);
    }
    {
        // Relative values are not folders of this user: the defaults under the home folder.
        CEnv data("XDG_DATA_HOME", "rel/data");
        CEnv config("XDG_CONFIG_HOME", nullptr);
        PathGetPersonalDir(out, MAX_PATH);
        EXPECT_EQ(U8(out), "\\home\\tester\\.local\\share");
        PathGetSettingsDir(out, MAX_PATH);
        EXPECT_EQ(U8(out), "\\home\\tester\\.config\\Kesterun");
    }
}

TEST(OsPath, PersonalFolderIsCreated) {
    CTempFolder temp;
    std::string data = temp.SysSub("share/deeper");
    CEnv env("XDG_DATA_HOME", data.c_str());
    char16_t out[MAX_PATH];
    EXPECT_EQ(OsGetPersonalFolder(MAX_PATH, out), StrLen(temp.Sub(u"share\\deeper").c_str()));
    EXPECT_EQ(U8(out), U8(temp.Sub(u"share\\deeper")));
    struct stat st;
    EXPECT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_FATAL(OsGetPersonalFolder(MAX_PATH - 1, out), "chars>=MAX_PATH");
}

TEST(OsPath, TempDirFallsBackToTheSystemFolder) {
    char16_t out[MAX_PATH];
    {
        CEnv tmp("TMPDIR", "/var/scratch");
        EXPECT_EQ(PathGetTempDir(out, MAX_PATH), 13u);
        EXPECT_EQ(U8(out), "\\var\\scratch\\");
        EXPECT_EQ(PathGetTempDir(out, 10), 5u);  // does not fit
        EXPECT_EQ(U8(out), "\\tmp\\");
    }
    CEnv tmp("TMPDIR", "relative");
    PathGetTempDir(out, MAX_PATH);
    EXPECT_EQ(U8(out), "\\tmp\\");
}

TEST(OsPath, ExecutableAndProgramFolder) {
    char16_t exe[MAX_PATH];
    uint32_t length = PathGetExePath(exe, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, StrLen(exe));
    EXPECT_EQ(U8(PathFindFileName(exe)), "BaseTests");
    char16_t same[MAX_PATH];
    PathGetProgramModulePath(same, MAX_PATH);
    EXPECT_EQ(U8(same), U8(exe));
    // An address inside the program is the program.
    PathGetModulePath(reinterpret_cast<const void*>(&PathGetExePath), same, MAX_PATH);
    EXPECT_EQ(U8(same), U8(exe));
    EXPECT_EQ(PathGetExePath(same, 5), 0u);
    EXPECT_EQ(same[0], 0);

    std::u16string before = CurrentFolder();
    ASSERT_TRUE(OsSetCurrentDirToProgram());
    std::u16string programFolder = CurrentFolder() + u"\\";
    ASSERT_TRUE(OsSetCurrentDirectory(before.c_str()));
    EXPECT_EQ(U8(programFolder) + "BaseTests", U8(exe));
}
