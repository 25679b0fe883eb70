#include "Base/Rtl/Path.h"

#include "Base/Os/OsPath.h"
#include "Support/TempFolder.h"
#include "Support/Fatal.h"

TEST(Path, ComposesFromParts) {
    enum Op { DIR, NAME, NOEXT, SETEXT, DEFEXT, COMBINE };
    struct Case {
        Op op;
        const char16_t* src;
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
        char16_t out[MAX_PATH];
        switch (c.op) {
            case DIR: PathGetDirectory(out, c.src, MAX_PATH); break;
            case NAME: PathGetFileName(out, c.src, MAX_PATH); break;
            case NOEXT: PathRemoveExtension(out, c.src, MAX_PATH); break;
            case SETEXT: PathSetExtension(out, c.src, c.arg, MAX_PATH); break;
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
    PathSetExtension(out, u"folder\\name", u"ext", 8);
    EXPECT_EQ(U8(out), "folder\\");
    PathCombine(out, u"abc", u"defghij", 8);
    EXPECT_EQ(U8(out), "abc\\def");

    EXPECT_FATAL(PathGetDirectory(nullptr, u"a", 8), "dst");
    EXPECT_FATAL(PathGetFileName(out, nullptr, 8), "src");
    EXPECT_FATAL(PathRemoveExtension(out, u"a", 0), "dstChars");
    EXPECT_FATAL(PathSetExtension(out, u"a", out, 8), "dst != ext");
    EXPECT_FATAL(PathSetDefaultExtension(out, u"a", out, 8), "dst != ext");
}

TEST(Path, LogFileBesideTheProgram) {
    char16_t path[MAX_PATH];
    PathGetProgramDirectory(path, MAX_PATH);
    uint32_t folderLength = StrLen(path);
    ASSERT_GT(folderLength, 1u);
    EXPECT_EQ(path[folderLength - 1], u'\\');
    char16_t exe[MAX_PATH];
    PathGetExePath(exe, MAX_PATH);
    EXPECT_EQ(U8(path) + "BaseTests", U8(exe));

    PathCombine(path, path, ProductGetShortName(), MAX_PATH);
    PathSetDefaultExtension(path, path, u".log", MAX_PATH);
    EXPECT_EQ(U8(path + folderLength), "Ks.log");
}

TEST(Path, ProductIdentity) {
    EXPECT_EQ(U8(ProductGetName()), "Kesterun");
    EXPECT_EQ(U8(ProductGetShortName()), "Ks");
    EXPECT_EQ(U8(ProductGetCode()), "ru1");
    EXPECT_STREQ(ProductGetCodeAnsi(), "ru1");
    EXPECT_EQ(ProductGetProgramId(), 1u);
    EXPECT_EQ(ProductGetBuildId(), 37952u);
}
