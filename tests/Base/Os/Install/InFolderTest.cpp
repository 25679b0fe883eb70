/*
 * Checks how an install folder is validated, probed, guessed and picked, against real folders in a
 * temporary home. The free space and the picker's answer are set through the fixture's static
 * members, and refusals are read back from its recorded message boxes. Validation and the guess
 * must remove the folders they create, while the probe leaves its folder in place.
 */
#include "Base/Os/Install/InFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "InstallTestSupport.h"

namespace InFolderTest_cpp {

namespace {

namespace fs = std::filesystem;

using InFolder = InstallFixture;

// Gives the spelling that PathFromString produces, since the functions under test write their
// results in that form.
std::u16string Canonical(const std::u16string& path) {
    char16_t out[MAX_PATH];
    PathFromString(out, path.c_str(), MAX_PATH);
    return out;
}

}  // namespace

TEST_F(InFolder, ValidationReportsWhyAndLeavesNothingBehind) {
    // A plain file in the place of a parent folder makes creating the folder below it fail.
    std::ofstream(home_.Sys("file")) << "x";
    // The space cases sit on either side of the limit: 3,599,999,999 bytes are shown as 3599 MB,
    // rounded down, and refused, while 3,600,000,000 are exactly enough.
    struct Case {
        const char* what;
        std::u16string folder;
        uint64_t freeBytes;
        const char* message;  // null: accepted
    } cases[] = {
        {"empty", u"", 10'000'000'000ull, "Invalid folder name No such file or directory (2)"},
        {"under a file", home_.Path(u"file\\Kesterun"), 10'000'000'000ull,
         "Error: unable to create folder. Not a directory (20)"},
        {"one megabyte short", home_.Path(u"A\\B"), 3'599'999'999ull,
         "Not enough space. Required: 3600 MB Available: 3599 MB"},
        {"just enough", home_.Path(u"A\\B"), 3'600'000'000ull, nullptr},
    };
    for (const Case& c : cases) {
        s_boxes.clear();
        s_freeBytes = c.freeBytes;
        char16_t folder[MAX_PATH];
        StrCopy(folder, c.folder.c_str(), MAX_PATH);
        EXPECT_EQ(InFolderValidate(0, MAX_PATH, folder), c.message ? 0u : 1u) << c.what;
        if (c.message) {
            ASSERT_EQ(s_boxes.size(), 1u) << c.what;
            EXPECT_EQ(s_boxes[0].text, c.message) << c.what;
            EXPECT_EQ(s_boxes[0].caption, "Invalid folder name") << c.what;
        } else {
            EXPECT_TRUE(s_boxes.empty()) << c.what;
            EXPECT_EQ(U8(folder), U8(Canonical(c.folder))) << c.what;
        }
        // Neither A\B nor A was there before, so neither is after.
        EXPECT_FALSE(fs::exists(home_.Sys("A"))) << c.what;
    }
}

TEST_F(InFolder, ProbeLeavesTheFolderAndNoProbeFile) {
    char16_t folder[MAX_PATH], normalized[MAX_PATH];
    StrCopy(folder, home_.Path(u"x\\.\\y").c_str(), MAX_PATH);
    // Success is 0 here, an error code, whereas InFolderValidate returns 1 when it accepts.
    EXPECT_EQ(InFolderProbe(MAX_PATH, folder, normalized), 0u);
    EXPECT_EQ(U8(folder), U8(Canonical(home_.Path(u"x\\y"))));
    EXPECT_TRUE(fs::is_directory(home_.Sys("x/y")));
    // An empty folder shows that the file written to test access is gone again.
    EXPECT_TRUE(fs::is_empty(home_.Sys("x/y")));
}

TEST_F(InFolder, TryBaseAppendsTheGameNameAndCleansUp) {
    char16_t base[MAX_PATH];
    StrCopy(base, home_.Path(u"programs").c_str(), MAX_PATH);
    EXPECT_TRUE(InFolderTryBase(MAX_PATH, base));
    EXPECT_EQ(U8(base), U8(Canonical(home_.Path(u"programs\\Kesterun"))));
    EXPECT_FALSE(fs::exists(home_.Sys("programs")));
    // An empty base is refused instead of having the game name appended to it.
    base[0] = 0;
    EXPECT_FALSE(InFolderTryBase(MAX_PATH, base));
}

TEST_F(InFolder, DefaultIsTheRegisteredFolderElseTheProgramsOwn) {
    char16_t out[MAX_PATH], own[MAX_PATH];
    // Nothing is registered yet, so the answer is the folder of the running program.
    InFolderGetDefault(MAX_PATH, out);
    PathGetProgramDirectory(own, MAX_PATH);
    EXPECT_EQ(U8(out), U8(own));

    HOsRegKey key = OsRegCreateKey(OS_REG_ROOT_USER, u"Software\\Morvanta\\Kesterun", OS_REG_ALL_ACCESS);
    OsRegSetString(key, u"Path", home_.Path(u"games\\Kesterun\\Ks").c_str());
    OsRegClose(key);
    InFolderGetDefault(MAX_PATH, out);
    // The registered path names the program file. Its last part, "Ks", is cut off and the
    // separator before it stays.
    EXPECT_EQ(U8(out), U8(Canonical(home_.Path(u"games\\Kesterun\\"))));
}

TEST_F(InFolder, BrowseTakesThePickersAnswer) {
    struct Case {
        int pick;
        uint32_t result;
        const char16_t* folder;
    } cases[] = {
        {1, 1, u"\\chosen"},
        {0, 0, u"\\start"},
    };
    // An answer of 1 puts the picked folder in the buffer as it stands, and 0 leaves the start
    // folder. In both cases the program's own dialog is not needed.
    for (const Case& c : cases) {
        s_pick = c.pick;
        s_picked = u"\\chosen";
        char16_t folder[MAX_PATH] = u"\\start";
        EXPECT_EQ(InFolderBrowse(MAX_PATH, folder), c.result);
        EXPECT_EQ(U8(folder), U8(c.folder));
    }
}

}  // namespace InFolderTest_cpp
