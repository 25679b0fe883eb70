/*
 * Runs the path functions over tables of UTF-16 inputs and expected results, then over the cases a
 * table cannot show: a destination that is also an input, cut results and refused arguments.
 * Destination sizes count characters with the terminator included. Functions that build a path
 * write backslashes whatever separator came in, while PathSplit leaves the separators as they
 * were. PathSplit and PathMake are tested as a pair, since the parts from one must be accepted by
 * the other.
 */
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"

#include "Base/Os/OsPath.h"
#include "Support/TempFolder.h"
#include "Support/Fatal.h"

namespace PathTest_cpp {

TEST(Path, ComposesFromParts) {
    enum Op { DIR, NAME, NOEXT, SETEXT, DEFEXT, COMBINE };
    struct Case {
        Op op;
        const char16_t* src;
        // Null for DIR, NAME and NOEXT, which take no second string.
        const char16_t* arg;
        const char16_t* out;
    } cases[] = {
        {DIR, u"c:/x/y.z", nullptr, u"c:\\x\\"},
        {DIR, u"\\\\srv\\share\\d\\f.x", nullptr, u"\\\\srv\\share\\d\\"},
        {DIR, u"f.x", nullptr, u""},
        {NAME, u"a\\b.txt", nullptr, u"b.txt"},
        {NAME, u"\\\\srv\\share", nullptr, u""},
        {NOEXT, u"a\\b.txt", nullptr, u"a\\b"},
        {NOEXT, u"a.b/c", nullptr, u"a.b\\c"},
        {SETEXT, u"a\\b.txt", u"dat", u"a\\b.dat"},
        {SETEXT, u"a\\b", u".log", u"a\\b.log"},
        {SETEXT, u"a\\b.txt", u"", u"a\\b"},
        {DEFEXT, u"a\\b.txt", u".log", u"a\\b.txt"},
        {DEFEXT, u"a\\b", u".log", u"a\\b.log"},
        {DEFEXT, u"\\\\srv\\share\\b", u"log", u"\\\\srv\\share\\b.log"},
        {COMBINE, u"dir", u"f.txt", u"dir\\f.txt"},
        {COMBINE, u"dir/", u"\\f", u"dir\\f"},
        {COMBINE, u"", u"f", u"f"},
        {COMBINE, u"C:\\x", u"y.tar.gz", u"C:\\x\\y.tar.gz"},
    };
    for (const Case& c : cases) {
        // Left unset on purpose of the check: an empty result such as the directory of f.x must
        // still write a terminator, or the comparison would read leftover characters.
        char16_t out[MAX_PATH];
        switch (c.op) {
            case DIR: PathGetDirectory(out, c.src, MAX_PATH); break;
            case NAME: PathGetFileName(out, c.src, MAX_PATH); break;
            case NOEXT: PathRemoveExtension(out, c.src, MAX_PATH); break;
            // The old extension is replaced and a missing dot is added, so b.txt with dat gives
            // b.dat; an empty extension removes the old one together with its dot.
            case SETEXT: PathSetExtension(out, c.src, c.arg, MAX_PATH); break;
            // An extension that is already there wins: b.txt stays b.txt with .log, and only a
            // name without one gets it.
            case DEFEXT: PathSetDefaultExtension(out, c.src, c.arg, MAX_PATH); break;
            case COMBINE: PathCombine(out, c.src, c.arg, MAX_PATH); break;
        }
        EXPECT_EQ(U8(out), U8(c.out)) << "op " << c.op << " " << U8(c.src);
    }
}

TEST(Path, DestinationMayBeAnInput) {
    char16_t folder[MAX_PATH] = u"C:\\games";
    PathCombine(folder, folder, u"Ks.exe", MAX_PATH);
    EXPECT_EQ(U8(folder), "C:\\games\\Ks.exe");
    char16_t name[MAX_PATH] = u"Ks.exe";
    // Here the destination is the second input, so its text has to survive while the folder is
    // written in front of it.
    PathCombine(name, u"C:\\games", name, MAX_PATH);
    EXPECT_EQ(U8(name), "C:\\games\\Ks.exe");
    PathGetDirectory(name, name, MAX_PATH);
    EXPECT_EQ(U8(name), "C:\\games\\");
    char16_t path[MAX_PATH] = u"a/b.txt";
    PathSetExtension(path, path, u"dat", MAX_PATH);
    EXPECT_EQ(U8(path), "a\\b.dat");
}

TEST(Path, CutsToTheDestinationAndChecksArguments) {
    char16_t out[8];
    // The full result folder\name.ext does not fit: eight characters hold seven plus the
    // terminator, which ends the text right after the separator.
    PathSetExtension(out, u"folder\\name", u"ext", 8);
    EXPECT_EQ(U8(out), "folder\\");
    PathCombine(out, u"abc", u"defghij", 8);
    EXPECT_EQ(U8(out), "abc\\def");

    EXPECT_FATAL(PathGetDirectory(nullptr, u"a", 8), "dst");
    EXPECT_FATAL(PathGetFileName(out, nullptr, 8), "src");
    EXPECT_FATAL(PathRemoveExtension(out, u"a", 0), "dstChars");
    // The destination may be the source path, as the test above shows, but not the extension.
    EXPECT_FATAL(PathSetExtension(out, u"a", out, 8), "dst != ext");
    EXPECT_FATAL(PathSetDefaultExtension(out, u"a", out, 8), "dst != ext");
}

TEST(Path, LogFileBesideTheProgram) {
    char16_t path[MAX_PATH];
    PathGetProgramDirectory(path, MAX_PATH);
    // Kept so that the file name can be read on its own at path + folderLength after the folder
    // has been extended in place.
    uint32_t folderLength = StrLen(path);
    ASSERT_GT(folderLength, 1u);
    EXPECT_EQ(path[folderLength - 1], u'\\');
    char16_t exe[MAX_PATH];
    PathGetExePath(exe, MAX_PATH);
    // Ties the test to an executable named BaseTests; building it under another name makes this
    // fail.
    EXPECT_EQ(U8(path) + "BaseTests", U8(exe));

    PathCombine(path, path, ProductGetShortName(), MAX_PATH);
    // The extension is looked for in the last part alone, so a dot in a folder name would not stop
    // .log from being added.
    PathSetDefaultExtension(path, path, u".log", MAX_PATH);
    EXPECT_EQ(U8(path + folderLength), "Ks.log");
}

// ---- Parts of paths ----------------------------------------------------------------------------

TEST(Path, IsRelative) {
    // The rows count a path as relative when it begins with neither a separator nor a drive. C:a
    // is therefore not relative, although it names no root, and the empty path is.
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

TEST(Path, FindFileNameAndExtension) {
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
        // The last dot of the file name starts the extension, so a.tar.gz gives .gz, and a dot in
        // a folder as in a.b\c does not count.
        const char16_t* ext = PathFindExtension(c.path);
        EXPECT_EQ(U8(ext), U8(c.ext)) << U8(c.path);
        // Without an extension the result is a pointer to the end of the path, not null: for a.b\c
        // it is path + 5.
        if (!c.ext[0]) {
            EXPECT_EQ(ext, c.path + StrLen(c.path));  // the terminator itself
        }
    }
}

TEST(Path, SplitTakesDriveFolderNameAndExtension) {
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
        // PathSplit is given no sizes, so the caller must supply buffers that hold a part of full
        // length.
        char16_t drive[256], dir[256], name[256], ext[256];
        PathSplit(c.path, drive, dir, name, ext);
        EXPECT_EQ(U8(drive), U8(c.drive)) << U8(c.path);
        EXPECT_EQ(U8(dir), U8(c.dir)) << U8(c.path);
        EXPECT_EQ(U8(name), U8(c.name)) << U8(c.path);
        EXPECT_EQ(U8(ext), U8(c.ext)) << U8(c.path);
        // Making the parts again gives the path back, with backslash separators.
        char16_t again[MAX_PATH];
        // The drive and directory parts carry their own separators and the extension its dot, so
        // joining must not double them.
        PathMake(again, MAX_PATH, drive, dir, name, ext);
        std::u16string expected = c.path;
        for (char16_t& ch : expected)
            ch = ch == u'/' ? u'\\' : ch;
        EXPECT_EQ(U8(again), U8(expected));
    }
}

TEST(Path, SplitCutsPartsAndChecksArguments) {
    std::u16string longName(300, u'n');
    char16_t name[256];
    // Outputs that are not wanted may be null. The name has 300 characters and is cut to 255 plus
    // the terminator.
    PathSplit((u"d\\" + longName + u".e").c_str(), nullptr, nullptr, name, nullptr);
    EXPECT_EQ(StrLen(name), 255u);
    char16_t path[16] = u"a\\b.c";
    // The source may not serve as any of the four outputs, since writing a part would destroy text
    // still to be split.
    EXPECT_FATAL(PathSplit(path, path, nullptr, nullptr, nullptr), "path != drive");
    EXPECT_FATAL(PathSplit(path, nullptr, path, nullptr, nullptr), "path != dir");
    EXPECT_FATAL(PathSplit(path, nullptr, nullptr, path, nullptr), "path != fname");
    EXPECT_FATAL(PathSplit(path, nullptr, nullptr, nullptr, path), "path != ext");
}

TEST(Path, LongShareRootsAreCutNeverAfterASeparator) {
    // A server name of about 252 characters puts the share's separator where the
    // drive part is cut: splitting and re-making such a path must not stop on it.
    for (size_t length : {251u, 252u, 253u, 254u}) {
        // With 252 letters the two leading separators make 254 characters, so the separator before
        // share would be the 255th, the last that fits in front of the terminator. The other
        // lengths put the cut just before or after that spot.
        std::u16string text = u"\\\\" + std::u16string(length, u's') + u"\\share\\dir\\file.txt";
        char16_t drive[PATH_PART_CHARS];
        PathSplit(text.c_str(), drive, nullptr, nullptr, nullptr);
        uint32_t kept = StrLen(drive);
        // Stops the test before kept - 1 is used as an index, and shows that the root was cut near
        // the limit rather than dropped.
        ASSERT_GT(kept, 250u) << length;
        EXPECT_NE(drive[kept - 1], u'\\') << length;
        EXPECT_EQ(std::u16string(drive), text.substr(0, kept)) << length;
        char16_t out[1024];
        PathGetDirectory(out, text.c_str(), 1024);
        // The directory follows the shortened root directly, so the part of the server or share
        // name that was cut off is missing from the result.
        EXPECT_EQ(std::u16string(out), text.substr(0, kept) + u"\\dir\\") << length;
        PathSetExtension(out, text.c_str(), u"dat", 1024);
        EXPECT_EQ(std::u16string(out), text.substr(0, kept) + u"\\dir\\file.dat") << length;
    }
}

TEST(Path, MakeJoinsParts) {
    struct Case {
        const char16_t* drive;
        const char16_t* dir;
        const char16_t* name;
        const char16_t* ext;
        // Size of the destination with its terminator: 6 cuts abcdef\g to abcde, and 1 leaves room
        // for the terminator alone.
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
    // A drive part that ends in a separator is refused, which is why PathSplit must never cut a
    // share root right after one.
    EXPECT_FATAL(PathMake(out, MAX_PATH, u"C:\\", u"x", nullptr, nullptr), "!IsSlash(path[-1])");
}

TEST(Path, MakeRelative) {
    struct Case {
        uint32_t fromFlags;
        const char16_t* from;
        uint32_t toFlags;
        // Shared leading folders are dropped, ignoring case and the kind of slash, and each folder
        // left in from becomes one step up: C:\a\b to C:\a\c\d.txt shares C:\a, leaves b with ..
        // and goes on with c\d.txt. Paths with no common start, such as C: and D:, fail.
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
        // The old text proves that a failed call empties the destination instead of leaving it as
        // it was.
        char16_t out[MAX_PATH] = u"junk";
        uint32_t result = PathMakeRelative(out, c.fromFlags, c.from, c.toFlags, c.to, MAX_PATH);
        EXPECT_EQ(result, c.out ? 1u : 0u) << U8(c.from) << " -> " << U8(c.to);
        EXPECT_EQ(U8(out), c.out ? U8(c.out) : "") << U8(c.from) << " -> " << U8(c.to);
    }
    // The result ..\c\d has six characters and needs a seventh for the terminator, so this size is
    // one short.
    char16_t small[6] = u"junk";
    EXPECT_EQ(PathMakeRelative(small, 2, u"\\a\\b", 2, u"\\a\\c\\d", 6), 0u);  // a cut path names another file
    EXPECT_EQ(small[0], 0);
}

}  // namespace PathTest_cpp
