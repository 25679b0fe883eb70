/*
 * Checks the path functions on three levels: rewriting paths purely as text, working on real
 * folders and files, and finding the user's special folders from the environment. Program paths
 * are UTF-16 with backslashes, while the system calls used to set up and verify take narrow paths
 * with slashes. The temporary folder hands out both forms of the same place, Path and Sub for the
 * program, Sys and SysSub for the system. Environment variables and the current folder belong to
 * the whole process, so tests that change them put them back.
 */
#include "Base/Os/OsPath.h"

#include "Support/TempFolder.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"
#include "Support/Fatal.h"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace OsPathTest_cpp {

namespace {

// The current folder as a program path.
std::u16string CurrentFolder() {
    char16_t cwd[MAX_PATH];
    OsGetCurrentDirectory(MAX_PATH, cwd);
    return cwd;
}

void OsPathWriteFile(const std::string& path, const char* text) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and the caller can look at it at once.
    std::ofstream(path) << text;
}

// Sets an environment variable for one test and restores it afterwards.
class CEnv {
public:
    // A null value removes the variable for the length of the test. The old value is copied first,
    // because the text getenv returns may change with the next setenv.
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
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::string m_old;
    // Tells a variable that was not set from one that was set to an empty text, so that the
    // destructor removes it instead of leaving it empty.
    bool m_had;
};

}  // namespace

// ---- Canonical paths ------------------------------------------------------------------------

TEST(OsPath, FromStringCanonicalisesByText) {
    // The cases fix where ".." stops. In "\a\..\..\b" the first one drops "a" and the second finds
    // only the root, leaving "\b". A drive counts as a root too, and for a share the root includes
    // both names, so "\\srv\share\..\..\x" keeps "\\srv\share". Slashes become backslashes,
    // doubled ones inside a path shrink to one, and a trailing one stays.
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
    // Source and destination are the same buffer, so the function may not overwrite text it has
    // still to read. Here "x" is cancelled by ".." and "." is dropped, which leaves "y\z.txt"
    // below the current folder.
    char16_t path[MAX_PATH] = u"x\\..\\y\\.\\z.txt";
    ASSERT_TRUE(PathFromString(path, path, MAX_PATH));
    EXPECT_EQ(U8(path), U8(CurrentFolder() + u"\\y\\z.txt"));
    // From the root folder the joined text must not read as a share "\\\\tmp".
    char sysBefore[4096];
    ASSERT_TRUE(getcwd(sysBefore, sizeof(sysBefore)));
    ASSERT_EQ(chdir("/"), 0);
    char16_t fromRoot[MAX_PATH] = u"tmp\\.\\a";
    bool ok = PathFromString(fromRoot, fromRoot, MAX_PATH);
    // The old folder is restored before the result is asserted, since a failing ASSERT leaves the
    // test and would strand later tests in the root folder.
    ASSERT_EQ(chdir(sysBefore), 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(U8(fromRoot), "\\tmp\\a");
}

TEST(OsPath, FromStringFailsEmptyOrTooLong) {
    char16_t out[8] = u"junk";
    EXPECT_FALSE(PathFromString(out, u"", 8));
    // A failed call empties the output, so the old "junk" cannot be taken for a path.
    EXPECT_EQ(out[0], 0);
    StrCopy(out, u"junk", 8);
    // Cleared so that the ENAMETOOLONG below can only come from this call. The input has 9
    // characters and needs 10 places with its terminator, against 8 available.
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
    // A plain file, used below as a base that exists but is not a folder.
    OsPathWriteFile(temp.SysSub("file"), "x");
    std::u16string before = CurrentFolder();
    char16_t out[MAX_PATH];
    ASSERT_TRUE(PathFromStringInDir(out, u"x\\..\\y.txt", temp.Path(), MAX_PATH));
    EXPECT_EQ(U8(out), U8(temp.Sub(u"y.txt")));
    // A path that already starts at the root ignores the base folder.
    ASSERT_TRUE(PathFromStringInDir(out, u"\\abs\\z", temp.Path(), MAX_PATH));
    EXPECT_EQ(U8(out), "\\abs\\z");
    // Resolving against another folder must not move the process itself there, as a solution built
    // on changing the current folder might.
    EXPECT_EQ(U8(CurrentFolder()), U8(before));

    EXPECT_FALSE(PathFromStringInDir(out, u"y", temp.Sub(u"missing").c_str(), MAX_PATH));
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(PathFromStringInDir(out, u"y", temp.Sub(u"file").c_str(), MAX_PATH));
    EXPECT_FATAL(PathFromStringInDir(out, u"y", nullptr, MAX_PATH), "baseDir");
}

// ---- Folder trees, files and searches -------------------------------------------------------------

TEST(OsPath, CreateDirectoryTreeResults) {
    CTempFolder temp;
    OsPathWriteFile(temp.SysSub("file"), "x");
    mkdir(temp.SysSub("dir").c_str(), 0700);
    // Already MAX_PATH characters without the temporary folder in front, so the full path cannot
    // fit. The table stores a pointer into this string, which therefore has to outlive it.
    const std::u16string tooLong(MAX_PATH, u'x');
    // The flags pick the kind of answer. Plain results are 0 for done or already there, 1 for a
    // folder that could not be made, 3 for a file in the way and 4 for a folder that exists
    // although PATH_TREE_FAIL_EXISTS was given. With PATH_TREE_SYSTEM_ERROR the same failures come
    // back as errno values. Missing parents are made only with PATH_TREE_ALL, which is why "a\b\c"
    // fails here.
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

    // Mixed separators and a trailing one name the same three folders, and all three are made in
    // one call.
    EXPECT_EQ(PathCreateDirectoryTree(temp.Sub(u"a/b\\c\\").c_str(), PATH_TREE_ALL), 0u);
    struct stat st;
    ASSERT_EQ(stat(temp.SysSub("a/b/c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // PATH_TREE_DROP_NAME cuts the last part before anything is made, so a file's full path can be
    // passed to prepare its folder.
    EXPECT_EQ(PathCreateDirectoryTree(temp.Sub(u"n\\m\\name.txt").c_str(), PATH_TREE_ALL | PATH_TREE_DROP_NAME), 0u);
    EXPECT_EQ(stat(temp.SysSub("n/m").c_str(), &st), 0);
    EXPECT_NE(stat(temp.SysSub("n/m/name.txt").c_str(), &st), 0);
    // A drive names nothing here.
    EXPECT_EQ(PathCreateDirectoryTree(u"C:\\x", 0), 1u);
    EXPECT_EQ(PathCreateDirectoryTree(u"C:\\x", PATH_TREE_SYSTEM_ERROR), static_cast<uint32_t>(ENXIO));
}

TEST(OsPath, RemoveDirectoryTreeRemovesEmptyFoldersUpwards) {
    CTempFolder temp;
    // This file keeps the temporary folder from becoming empty, which is what stops the upward
    // removal below.
    OsPathWriteFile(temp.SysSub("keep"), "x");
    ASSERT_EQ(PathCreateDirectoryTree(temp.Sub(u"a\\b\\c").c_str(), PATH_TREE_ALL), 0u);
    ASSERT_EQ(PathCreateDirectoryTree(temp.Sub(u"d\\e").c_str(), PATH_TREE_ALL), 0u);
    struct stat st;

    // Without PATH_TREE_ALL just the last folder goes; "d" stays although it is now empty.
    EXPECT_TRUE(PathRemoveDirectoryTree(temp.Sub(u"d\\e").c_str(), 0));
    EXPECT_NE(stat(temp.SysSub("d/e").c_str(), &st), 0);
    EXPECT_EQ(stat(temp.SysSub("d").c_str(), &st), 0);

    // The file name is dropped without having to exist, then "c", "b" and "a" go in turn. Reaching
    // a parent that is not empty ends the climb but still counts as success.
    EXPECT_TRUE(PathRemoveDirectoryTree(temp.Sub(u"a\\b\\c\\f.txt").c_str(), PATH_TREE_ALL | PATH_TREE_DROP_NAME));
    EXPECT_NE(stat(temp.SysSub("a").c_str(), &st), 0);
    EXPECT_EQ(stat(temp.Sys().c_str(), &st), 0);  // not empty: stays

    ASSERT_EQ(symlink(temp.SysSub("d").c_str(), temp.SysSub("link").c_str()), 0);
    // A link to a folder is refused, and the folder behind it stays.
    EXPECT_FALSE(PathRemoveDirectoryTree(temp.Sub(u"link").c_str(), 0));
    EXPECT_EQ(stat(temp.SysSub("d").c_str(), &st), 0);
    EXPECT_FALSE(PathRemoveDirectoryTree(temp.Sub(u"missing").c_str(), PATH_TREE_ALL));
}

TEST(OsPath, FileExistsAndDeleteFile) {
    CTempFolder temp;
    OsPathWriteFile(temp.SysSub("f"), "x");
    EXPECT_TRUE(PathFileExists(temp.Sub(u"f").c_str()));
    // A folder is not a file: it does not count as existing here, and PathDeleteFile refuses it
    // further down.
    EXPECT_FALSE(PathFileExists(temp.Path()));
    EXPECT_FALSE(PathFileExists(temp.Sub(u"g").c_str()));
    EXPECT_FALSE(PathDeleteFile(temp.Path()));
    EXPECT_TRUE(PathDeleteFile(temp.Sub(u"f").c_str()));
    EXPECT_FALSE(PathFileExists(temp.Sub(u"f").c_str()));
    EXPECT_FALSE(PathDeleteFile(temp.Sub(u"f").c_str()));
}

TEST(OsPath, FindFilesByKindHiddenAndDepth) {
    CTempFolder temp;
    // Parents stand before their children, because mkdir makes one level at a time.
    for (const char* folder : {"sub", "sub/deep", ".hsub"})
        mkdir(temp.SysSub(folder).c_str(), 0700);
    for (const char* file : {"b.txt", "A.TXT", ".hid.txt", "c.dat", "sub/c.txt", "sub/deep/d.txt", ".hsub/e.txt"})
        OsPathWriteFile(temp.SysSub(file), "hello");
    // Points at a folder that has files in it. The recursive cases list no "link\c.txt", so a
    // search may report a link but must not descend into it.
    ASSERT_EQ(symlink(temp.SysSub("sub").c_str(), temp.SysSub("link").c_str()), 0);

    // The number after each path is a sum of bits: 1 for a file, 2 for a folder, 4 for hidden, so
    // a hidden file shows 5. The hidden bit follows the entry's own name, so ".hsub\e.txt" stays
    // at 1. Patterns ignore case, "**" searches subfolders without the recurse flag, and a
    // folder's own files come before those of its subfolders.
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
        // The array was built with 4, so the search itself has to raise the chunk for what may be
        // a long list.
        EXPECT_GE(entries.Chunk(), 64u);
        std::vector<std::string> found;
        for (const PathFindEntry& entry : entries) {
            std::string path = U8(entry.path);
            EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
            found.push_back(path.substr(prefix.size()) + " " + std::to_string(entry.kind));
        }
        // Compares whole lists, so the order of the entries is part of what is promised.
        EXPECT_EQ(found, c.found) << U8(c.pattern) << " flags " << c.flags;
    }

    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, temp.Sub(u"b.txt").c_str(), PATH_FIND_FILES);
    ASSERT_EQ(entries.Count(), 1u);
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_GT(entries[0].writeTime, 132223104000000000ull);  // after 2020-01-01

    TArray<PathFindEntry> none;
    // Cleared first, since the function returns no result here and errno is how a missing folder
    // is told from one without matches.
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
        // The trailing slash is dropped: "\xdg" has 4 characters and "\data" 5, which makes 9.
        EXPECT_EQ(PathGetPersonalDir(out, MAX_PATH), 9u);
        EXPECT_EQ(U8(out), "\\xdg\\data");
        EXPECT_GT(PathGetSettingsDir(out, MAX_PATH), 0u);
        // The settings path gets the product folder added, while the personal path above is the
        // bare data folder.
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
    // Neither "share" nor "deeper" exists yet, so the call has to make both levels as well as
    // report the path.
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
        // This path keeps a trailing separator, unlike the personal folder: 12 characters for
        // "\var\scratch" and one more make 13.
        EXPECT_EQ(PathGetTempDir(out, MAX_PATH), 13u);
        EXPECT_EQ(U8(out), "\\var\\scratch\\");
        // A path that does not fit is replaced by the system folder instead of being cut; "\tmp\"
        // needs 6 places with its terminator.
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
    // Ties the test to the name of its program file: renaming the executable breaks this line and
    // the last check below.
    EXPECT_EQ(U8(PathFindFileName(exe)), "BaseTests");
    char16_t same[MAX_PATH];
    PathGetProgramModulePath(same, MAX_PATH);
    EXPECT_EQ(U8(same), U8(exe));
    // An address inside the program is the program.
    PathGetModulePath(reinterpret_cast<const void*>(&PathGetExePath), same, MAX_PATH);
    EXPECT_EQ(U8(same), U8(exe));
    EXPECT_EQ(PathGetExePath(same, 5), 0u);
    EXPECT_EQ(same[0], 0);

    // Remembered because the next call moves the whole process to the program's folder, and later
    // tests may resolve relative paths.
    std::u16string before = CurrentFolder();
    ASSERT_TRUE(OsSetCurrentDirToProgram());
    std::u16string programFolder = CurrentFolder() + u"\\";
    ASSERT_TRUE(OsSetCurrentDirectory(before.c_str()));
    EXPECT_EQ(U8(programFolder) + "BaseTests", U8(exe));
}

}  // namespace OsPathTest_cpp
