/*
 * Runs the whole list of install actions in a temporary home and checks the files, registry values
 * and launchers it leaves, then what a failed install and an uninstall take away. The install
 * tries the machine's settings first and falls back to the user's, so tests that want the user
 * scope block the machine store before calling Install(). Uninstall and the territory calls work
 * from the registered "Path", which an install, or the test itself, must have written.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Str.h"
#include "InstallTestSupport.h"
#include "Support/Fatal.h"

namespace InstallTest_cpp {

namespace {

namespace fs = std::filesystem;

// Returned in place of a scope, so it must differ from the INSTALL_FLAG values the tests compare
// with.
constexpr uint32_t FAILED = 0xFF;
const std::string PROGRAM = "the program image";

// Opens the file at its end, so that the position gives the size, then goes back to read it. A
// missing file gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::string data(file ? static_cast<size_t>(file.tellg()) : 0, '\0');
    file.seekg(0);
    file.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

std::u16string InstallCanonical(const std::u16string& path) {
    char16_t out[MAX_PATH];
    PathFromString(out, path.c_str(), MAX_PATH);
    return out;
}

// Reads from exactly the root it is given, so a test can tell in which scope a value was written.
std::u16string RegString(HOsRegKey root, const char16_t* key, const char16_t* value) {
    HOsRegKey handle = OsRegOpenKey(root, key, OS_REG_READ);
    char16_t out[MAX_PATH];
    OsRegGetString(handle, value, MAX_PATH, out);
    OsRegClose(handle);
    return out;
}

constexpr char16_t PROGRAM_KEY[] = u"Software\\Morvanta\\Kesterun";
constexpr char16_t UNINSTALL_KEY[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kesterun";

class InstallRecords : public InstallFixture {
protected:
    // Runs the install actions (without starting the program); the scope, or FAILED.
    uint32_t Install() {
        // The list links its actions through a member inside them and has to know that member's
        // offset.
        InstallList list(offsetof(InstallLink, link));
        InstallBuildActions(&list, Exe().c_str(), Exe().c_str(), PROGRAM.data(), static_cast<uint32_t>(PROGRAM.size()));
        uint32_t scope = 0;
        CInstallAction* failed = InstallRunActions(&list, &scope);
        InstallDestroyActions(&list);
        // The actions are destroyed by now, so the pointer is only compared with null and must not
        // be followed.
        return failed ? FAILED : scope;
    }
    std::u16string Exe() { return InstallCanonical(home_.Path(u"opt\\Kesterun\\Ks")); }
    // A file where the machine's settings folder would be: its store cannot be written.
    void BlockMachineStore() {
        // The folder has to go first, as a file cannot be created under the same name.
        fs::remove_all(home_.Sys("etc"));
        std::ofstream(home_.Sys("etc")) << "in the way";
    }
};

}  // namespace

TEST_F(InstallRecords, AMachineInstallWritesTheMachineRecordsAndSharedLaunchers) {
    ASSERT_EQ(Install(), INSTALL_FLAG_MACHINE);
    EXPECT_EQ(ReadFile(home_.Sys("opt/Kesterun/Ks")), PROGRAM);
    // The mask compares all nine permission bits: the owner has every right, group and others
    // none.
    EXPECT_EQ(fs::status(home_.Sys("opt/Kesterun/Ks")).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(U8(RegString(OS_REG_ROOT_MACHINE, PROGRAM_KEY, u"Path")), U8(Exe()));
    char16_t running[MAX_PATH];
    PathGetExePath(running, MAX_PATH);
    // "Src" records the program that ran the install, here the test itself, while "Path" names the
    // installed copy.
    EXPECT_EQ(U8(RegString(OS_REG_ROOT_MACHINE, PROGRAM_KEY, u"Src")), U8(running));
    EXPECT_EQ(U8(RegString(OS_REG_ROOT_MACHINE, UNINSTALL_KEY, u"DisplayName")), "Kesterun");
    // The path is quoted so that a folder with spaces stays one argument.
    EXPECT_EQ(U8(RegString(OS_REG_ROOT_MACHINE, UNINSTALL_KEY, u"UninstallString")),
              "\"" + U8(Exe()) + "\" -uninstall");
    // A machine install must leave the user's registry file and launcher folder uncreated.
    EXPECT_FALSE(fs::exists(home_.Sys("config/Kesterun/Registry.txt")));

    std::string launcher = ReadFile(home_.Sys("share/applications/Kesterun/Kesterun.desktop"));
    EXPECT_EQ(launcher, "[Desktop Entry]\nType=Application\nName=Kesterun\nExec=\"" + home_.Sys("opt/Kesterun/Ks") +
                            "\"\nTerminal=false\n");
    EXPECT_EQ(ReadFile(home_.Sys("share/applications/Kesterun/Kesterun Support Web Site.desktop")),
              "[Desktop Entry]\nType=Link\nName=Kesterun Support Web Site\nURL=https://example.invalid/support\n");
    EXPECT_FALSE(fs::exists(home_.Sys("data/applications")));
}

TEST_F(InstallRecords, WithoutRightsToTheMachineTheInstallIsForTheUser) {
    BlockMachineStore();
    // The desktop folder exists before the install, which then puts a launcher in it.
    fs::create_directories(home_.Sys("home/Desktop"));
    ASSERT_EQ(Install(), INSTALL_FLAG_USER);
    EXPECT_EQ(U8(RegString(OS_REG_ROOT_USER, PROGRAM_KEY, u"Path")), U8(Exe()));
    EXPECT_EQ(U8(RegString(OS_REG_ROOT_USER, UNINSTALL_KEY, u"DisplayName")), "Kesterun");
    EXPECT_TRUE(fs::exists(home_.Sys("data/applications/Kesterun/Kesterun Web Site.desktop")));
    EXPECT_TRUE(fs::exists(home_.Sys("home/Desktop/Kesterun.desktop")));
    EXPECT_FALSE(fs::exists(home_.Sys("share/applications")));
    char16_t path[MAX_PATH];
    // With no machine record to find, the path comes from the user's key.
    EXPECT_EQ(InstallGetPath(MAX_PATH, path), 1u);
    EXPECT_EQ(U8(path), U8(Exe()));
}

// Both scopes are made to fail: the machine store is blocked, and the user's registry file cannot
// be parsed. The program file written on the way must then be removed again.
TEST_F(InstallRecords, AFailedRequiredActionUndoesEverything) {
    BlockMachineStore();
    fs::create_directories(home_.Sys("opt"));
    fs::create_directories(home_.Sys("config/Kesterun"));
    const std::string damaged = "KsReg 1\nS\tno key\t1\n";
    std::ofstream(home_.Sys("config/Kesterun/Registry.txt")) << damaged;
    EXPECT_EQ(Install(), FAILED);
    EXPECT_FALSE(fs::exists(home_.Sys("opt/Kesterun")));
    EXPECT_TRUE(fs::exists(home_.Sys("opt")));  // it was there before
    // The unreadable file is compared whole, because a failed install must not replace it with a
    // fresh one.
    EXPECT_EQ(ReadFile(home_.Sys("config/Kesterun/Registry.txt")), damaged);
}

TEST_F(InstallRecords, UninstallRemovesWhatTheInstallMadeAndTheProgramsFiles) {
    BlockMachineStore();
    ASSERT_EQ(Install(), INSTALL_FLAG_USER);
    // Written after the install, so no install action knows of them. Uninstall has to find them by
    // name or ending: "other.log" goes for its ending, "keep.txt" matches nothing and keeps the
    // folder alive.
    for (const char* name : {"Ks.dat", "Ks.tmp", "Ks.log", "other.log", "keep.txt"})
        std::ofstream(home_.Sys(std::string("opt/Kesterun/") + name)) << name;
    // Adds a value that the install did not write; it must not stop the key from being removed
    // below.
    InstallSetChapter(2);
    EXPECT_EQ(U8(RegString(OS_REG_ROOT_USER, PROGRAM_KEY, u"Chapter 2")), "1");

    InstallUninstall();
    for (const char* name : {"Ks", "Ks.dat", "Ks.tmp", "Ks.log", "other.log"})
        EXPECT_FALSE(fs::exists(home_.Sys(std::string("opt/Kesterun/") + name))) << name;
    EXPECT_TRUE(fs::exists(home_.Sys("opt/Kesterun/keep.txt")));
    // Opening a key that does not exist gives null, which shows that the whole key went and not
    // just its values.
    EXPECT_EQ(OsRegOpenKey(OS_REG_ROOT_USER, PROGRAM_KEY, OS_REG_READ), nullptr);
    EXPECT_EQ(OsRegOpenKey(OS_REG_ROOT_USER, UNINSTALL_KEY, OS_REG_READ), nullptr);
    EXPECT_FALSE(fs::exists(home_.Sys("data/applications/Kesterun/Kesterun.desktop")));
    EXPECT_TRUE(fs::exists(home_.Sys("data/applications/Kesterun")));  // the launcher folder stays
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0].text, "Uninstall Successful");
    EXPECT_EQ(s_boxes[0].caption, "Kesterun");
}

TEST_F(InstallRecords, UninstallTouchesNothingWithoutARegisteredProgramOfOurs) {
    struct Case {
        const char* what;
        const char16_t* path;
    } cases[] = {
        {"none", nullptr},
        {"another program", u"opt\\Kesterun\\Other"},
        {"a root", u"Ks"},
    };
    fs::create_directories(home_.Sys("opt/Kesterun"));
    std::ofstream(home_.Sys("opt/Kesterun/Other")) << "x";
    // A log file is what an uninstall that went ahead would delete from this folder.
    std::ofstream(home_.Sys("opt/Kesterun/a.log")) << "x";
    // The cases build on each other: the first runs with no key at all, and the later ones
    // overwrite "Path" in the same user key.
    for (const Case& c : cases) {
        if (c.path) {
            // The entry starting with K stands for a program directly under the root. Its file
            // name is the right one, but there is no program folder above it.
            std::u16string path = c.path[0] == u'K' ? u"\\Ks" : InstallCanonical(home_.Path(c.path));
            HOsRegKey key = OsRegCreateKey(OS_REG_ROOT_USER, PROGRAM_KEY, OS_REG_ALL_ACCESS);
            OsRegSetString(key, u"Path", path.c_str());
            OsRegClose(key);
        }
        InstallUninstall();
        EXPECT_TRUE(s_boxes.empty()) << c.what;
        EXPECT_TRUE(fs::exists(home_.Sys("opt/Kesterun/a.log"))) << c.what;
        EXPECT_TRUE(fs::exists(home_.Sys("opt/Kesterun/Other"))) << c.what;
    }
}

TEST_F(InstallRecords, Territory) {
    // With a null name only the key is created, which gives the case of a user key without the
    // value.
    auto set = [](HOsRegKey root, const char16_t* name, uint32_t value) {
        HOsRegKey key = OsRegCreateKey(root, PROGRAM_KEY, OS_REG_ALL_ACCESS);
        if (name)
            OsRegSetDword(key, name, value);
        OsRegClose(key);
    };
    // With no key in either scope the answer is -1, unlike the 0 for a key that lacks the value.
    EXPECT_EQ(InstallGetTerritory(), -1);
    set(OS_REG_ROOT_MACHINE, u"Territory", 3);
    EXPECT_EQ(InstallGetTerritory(), 3);
    set(OS_REG_ROOT_USER, nullptr, 0);
    EXPECT_EQ(InstallGetTerritory(), 0);  // the user's key wins, even without the value
    set(OS_REG_ROOT_USER, u"Territory", 5);
    EXPECT_EQ(InstallGetTerritory(), 5);

    // Written only into the registered scope.
    InstallSetTerritory(6);
    // Neither key holds a "Path" yet, so no scope counts as registered and the 6 is not stored.
    EXPECT_EQ(InstallGetTerritory(), 5);
    HOsRegKey key = OsRegOpenKey(OS_REG_ROOT_MACHINE, PROGRAM_KEY, OS_REG_ALL_ACCESS);
    OsRegSetString(key, u"Path", Exe().c_str());
    OsRegClose(key);
    InstallSetTerritory(6);
    uint32_t value = 0;
    // Read straight from the machine's key, since InstallGetTerritory would still answer with the
    // user's 5.
    key = OsRegOpenKey(OS_REG_ROOT_MACHINE, PROGRAM_KEY, OS_REG_READ);
    EXPECT_TRUE(OsRegGetDword(key, u"Territory", &value));
    OsRegClose(key);
    EXPECT_EQ(value, 6u);
}

TEST_F(InstallRecords, StringsAndState) {
    EXPECT_STREQ(IInStrGet(INSTR_UNINSTALLED), "Uninstall Successful");
    char16_t wide[8];
    EXPECT_EQ(U8(IInStrGetWide(INSTR_OK, 8, wide)), "OK");
    EXPECT_EQ(U8(IInStrGetLocalizedGameName()), "Kesterun");
    char16_t data[MAX_PATH];
    InstallGetUserDataPath(data, MAX_PATH);
    EXPECT_EQ(U8(data), U8(InstallCanonical(home_.Path(u"data\\Kesterun"))));

    // The fixture supplies fifteen strings, so 15 is the first index past the end.
    EXPECT_FATAL(IInStrGet(15), "index < arrsize(s_installStrings)");
    const char* const strings[INSTALL_STRING_COUNT] = {};
    // The fixture has initialized the installer already, and a second call without a shutdown
    // between is fatal.
    EXPECT_FATAL(InstallInitialize(strings, nullptr), "!s_registryFolder[0]");
    // TearDown shuts down once more after this, so a repeated shutdown has to be harmless.
    InstallShutdown();
    EXPECT_FATAL(InstallGetTerritory(), "s_registryFolder[0]");
}

}  // namespace InstallTest_cpp
