/*
 * Checks a registry kept in text files, one store for the user root and one for the machine root,
 * both placed under a temporary home. The fixture tests work through key handles: create or open a
 * key, read, write, list or delete, then close it, with some looking at the store file itself. The
 * parser is also tested on its own with literal store texts, which show the format: a header line,
 * then K lines for keys, each followed by the S and D lines of its values. Null handles, missing
 * entries and unusable stores have defined results, while certain bad arguments are fatal.
 */
#include "Base/Os/OsReg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support/Fatal.h"
#include "Support/TempHome.h"

namespace OsRegTest_cpp {

namespace {

// Returns the whole file as it stands, or an empty string if it cannot be opened.
std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class OsRegFixture : public ::testing::Test {
protected:
    std::string UserStore() const { return home_.Sys("config/Kesterun/Registry.txt"); }
    std::string MachineStore() const { return home_.Sys("etc/Kesterun/Registry.txt"); }

    CTempHome home_;
};

// The first character is set beforehand, so an expected empty string proves that the call wrote a
// terminator. chars must not exceed the 400 of the local buffer.
std::u16string GetString(HOsRegKey key, const char16_t* name, uint32_t chars = 260) {
    char16_t out[400];
    out[0] = u'x';
    OsRegGetString(key, name, chars, out);
    return out;
}

}  // namespace

TEST_F(OsRegFixture, ValuesRoundTripThroughTheUserStore) {
    HOsRegKey key = OsRegCreateKey(OS_REG_ROOT_USER, u"Software\\Morvanta\\Kesterun", OS_REG_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    // Tab, newline and backslash have a meaning of their own in the store's text, so they must be
    // escaped on writing and restored on reading. The last two characters are outside ASCII.
    std::u16string awkward = u"tab\there\nline\\back \u00e9\u4e2d";
    EXPECT_TRUE(OsRegSetString(key, u"Path", awkward.c_str()));
    // Larger than the greatest signed 32-bit number, so a signed conversion on the way would show.
    EXPECT_TRUE(OsRegSetDword(key, u"Territory", 4000000000u));
    OsRegClose(key);
    EXPECT_TRUE(std::filesystem::exists(UserStore()));
    EXPECT_FALSE(std::filesystem::exists(MachineStore()));
    // The user's store may be read and written by its owner and by no one else.
    EXPECT_EQ(std::filesystem::status(UserStore()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Names ignore ASCII case; parents were made with the key.
    key = OsRegOpenKey(OS_REG_ROOT_USER, u"software\\MORVANTA\\kesterun", OS_REG_READ);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(U8(GetString(key, u"path")), U8(awkward));
    uint32_t value = 0;
    EXPECT_TRUE(OsRegGetDword(key, u"TERRITORY", &value));
    EXPECT_EQ(value, 4000000000u);
    OsRegClose(key);
    key = OsRegOpenKey(OS_REG_ROOT_USER, u"Software\\Morvanta", OS_REG_READ);
    EXPECT_NE(key, nullptr);
    OsRegClose(key);
    // The two roots are separate: a key made for the user does not appear under the machine.
    EXPECT_EQ(OsRegOpenKey(OS_REG_ROOT_MACHINE, u"Software\\Morvanta", OS_REG_READ), nullptr);
}

TEST_F(OsRegFixture, ReadsAreCutMissingAndMistypedValuesAreEmpty) {
    HOsRegKey key = OsRegCreateKey(OS_REG_ROOT_USER, u"K", OS_REG_ALL_ACCESS);
    std::u16string longText(300, u'a');
    // The two marks show where the cut falls. A buffer of 260 holds 259 characters and the
    // terminator, so index 258, the 'b', is the last one kept and the 'c' is lost.
    longText[258] = u'b';
    longText[259] = u'c';
    OsRegSetString(key, u"Long", longText.c_str());
    OsRegSetString(key, u"Text", u"12");
    OsRegSetDword(key, u"Number", 7);

    std::u16string cut = GetString(key, u"Long", 260);
    EXPECT_EQ(cut.size(), 259u);
    EXPECT_EQ(cut.back(), u'b');
    // Reads do not convert between types: a number read as a string is empty, and below the string
    // "12" read as a number fails.
    EXPECT_EQ(GetString(key, u"Number"), u"");
    EXPECT_EQ(GetString(key, u"Missing"), u"");
    EXPECT_EQ(GetString(nullptr, u"Text"), u"");

    uint32_t value = 99;
    EXPECT_FALSE(OsRegGetDword(key, u"Text", &value));
    // With a valid key a failed read sets the value to 0. With a null key, as in the last case
    // here, the value is left untouched at 99.
    EXPECT_EQ(value, 0u);
    value = 99;
    EXPECT_FALSE(OsRegGetDword(key, u"Missing", &value));
    EXPECT_EQ(value, 0u);
    value = 99;
    EXPECT_FALSE(OsRegGetDword(nullptr, u"Number", &value));
    EXPECT_EQ(value, 99u);
    OsRegClose(key);
}

TEST_F(OsRegFixture, DeletingKeysAndValues) {
    HOsRegKey key = OsRegCreateKey(OS_REG_ROOT_USER, u"A\\B\\C", OS_REG_ALL_ACCESS);
    OsRegSetString(key, u"V", u"1");
    OsRegSetString(key, u"W", u"2");
    // Deletes by a name in the other case, and must leave the neighbouring value alone.
    OsRegDeleteValue(key, u"v");
    EXPECT_EQ(GetString(key, u"V"), u"");
    EXPECT_EQ(GetString(key, u"W"), u"2");
    OsRegClose(key);

    // The cases run in order and build on each other: A\B is refused while C exists, C is deleted
    // once and then no longer found, and after that A\B can go.
    struct Case {
        const char16_t* key;
        uint32_t result;
    } cases[] = {
        {u"A\\B", OS_REG_ACCESS_DENIED},  // still has a sub-key
        {u"A\\X", OS_REG_NOT_FOUND},
        {u"A\\B\\C", OS_REG_SUCCESS},     // with its values
        {u"A\\B\\C", OS_REG_NOT_FOUND},
        {u"A\\B", OS_REG_SUCCESS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsRegDeleteKey(OS_REG_ROOT_USER, c.key), c.result) << U8(c.key);
    EXPECT_EQ(OsRegOpenKey(OS_REG_ROOT_USER, u"A\\B", OS_REG_READ), nullptr);
    // A null root is reported as not found here, whereas opening a key under a null root is fatal.
    EXPECT_EQ(OsRegDeleteKey(nullptr, u"A"), OS_REG_NOT_FOUND);
}

TEST_F(OsRegFixture, SubKeysAreListedDirectChildrenOnlyInCreationOrder) {
    // Zeta comes into being only as the parent of Deep, and Deep itself must not be listed.
    // SoftwareX begins with the same letters as Software but is not below it, so comparing bare
    // prefixes would fail.
    for (const char16_t* path : {u"Software\\Zeta\\Deep", u"Software\\alpha", u"SoftwareX\\Other", u"Software\\Mid"})
        OsRegClose(OsRegCreateKey(OS_REG_ROOT_MACHINE, path, OS_REG_ALL_ACCESS));
    std::vector<std::u16string> names;
    HOsRegKey key = OsRegOpenKey(OS_REG_ROOT_MACHINE, u"SOFTWARE", OS_REG_READ);
    char16_t name[8];
    // The end of the list is found by the call returning false, not by a count.
    for (uint32_t i = 0; OsRegEnumKey(key, i, name, 8); ++i)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Zeta", u"alpha", u"Mid"}));
    // Cut to fit; past the end and without a key nothing.
    EXPECT_TRUE(OsRegEnumKey(key, 1, name, 3));
    EXPECT_EQ(std::u16string(name), u"al");
    EXPECT_FALSE(OsRegEnumKey(key, 3, name, 8));
    EXPECT_EQ(name[0], 0);
    OsRegClose(key);
    EXPECT_FALSE(OsRegEnumKey(nullptr, 0, name, 8));
    // The root lists the top keys.
    char16_t top[16];
    // Software was created first, so SoftwareX is at index 1.
    EXPECT_TRUE(OsRegEnumKey(OS_REG_ROOT_MACHINE, 1, top, 16));
    EXPECT_EQ(std::u16string(top), u"SoftwareX");
}

TEST_F(OsRegFixture, ProgramStringPrefersTheMachineThenTheUser) {
    HOsRegKey user = OsRegCreateKey(OS_REG_ROOT_USER, u"Software\\Tool", OS_REG_ALL_ACCESS);
    OsRegSetString(user, u"Dir", u"user");
    OsRegClose(user);
    char16_t out[260];
    // Only the user has the value so far, so the search falls through to it. The key is looked up
    // below Software.
    OsRegGetProgramString(u"Tool", u"Dir", 260, out);
    EXPECT_EQ(U8(out), "user");

    HOsRegKey machine = OsRegCreateKey(OS_REG_ROOT_MACHINE, u"Software\\Tool", OS_REG_ALL_ACCESS);
    OsRegSetString(machine, u"Dir", u"machine");
    OsRegClose(machine);
    OsRegGetProgramString(u"Tool", u"Dir", 260, out);
    EXPECT_EQ(U8(out), "machine");

    // out still holds "machine" from the call before, so the empty result shows that the buffer is
    // cleared when nothing is found.
    OsRegGetProgramString(u"Other", u"Dir", 260, out);
    EXPECT_EQ(U8(out), "");
}

TEST_F(OsRegFixture, AStoreThatCannotBeWrittenRefusesChanges) {
    // A file where the machine's settings folder should be: nothing can be written there.
    std::filesystem::remove_all(home_.Sys("etc"));
    std::ofstream(home_.Sys("etc")) << "in the way";
    EXPECT_EQ(OsRegCreateKey(OS_REG_ROOT_MACHINE, u"Software\\Morvanta", OS_REG_ALL_ACCESS), nullptr);

    // A damaged store reads as empty, refuses changes and is left as it was.
    std::filesystem::create_directories(home_.Sys("config/Kesterun"));
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the next call reads it. The value line has no key line before it, which makes the
    // store invalid.
    std::ofstream(UserStore()) << "KsReg 1\nS\tOrphan\tvalue\n";
    EXPECT_EQ(OsRegOpenKey(OS_REG_ROOT_USER, u"Orphan", OS_REG_READ), nullptr);
    EXPECT_EQ(OsRegCreateKey(OS_REG_ROOT_USER, u"K", OS_REG_ALL_ACCESS), nullptr);
    EXPECT_EQ(ReadText(UserStore()), "KsReg 1\nS\tOrphan\tvalue\n");
}

TEST(OsReg, ParseStore) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t keys;
    } cases[] = {
        {"KsReg 1\n", true, 0},
        {"KsReg 1\nK\tA\nS\tName\tText\nD\tN\t4294967295\nK\tA\\\\B\n", true, 2},
        {"KsReg 1\nK\tA\n\nS\tx\t\\t\\n\\\\\\r\n", true, 1},
        {"", false, 0},
        {"KsReg 2\n", false, 0},
        {"KsReg 1\nS\tName\tText\n", false, 0},          // a value outside any key
        {"KsReg 1\nK\tA\nD\tN\t4294967296\n", false, 0},  // too big
        {"KsReg 1\nK\tA\nD\tN\t-1\n", false, 0},
        {"KsReg 1\nK\tA\nD\tN\t\n", false, 0},
        {"KsReg 1\nK\tA\nS\tName\n", false, 0},           // no tab before the data
        {"KsReg 1\nK\tA\nS\tName\tbad\\q\n", false, 0},   // unknown escape
        {"KsReg 1\nK\tA\nK\ta\n", false, 0},              // the same key twice
        {"KsReg 1\nK\tA\nS\tN\t1\nS\tn\t2\n", false, 0},  // the same value twice
        {"KsReg 1\nK\t\n", false, 0},
        {"KsReg 1\nX\tA\n", false, 0},
    };
    for (const Case& c : cases) {
        // The starting value shows whether the call writes the count. On failure it must be 0,
        // even if valid keys were read before the bad line.
        uint32_t keys = 99;
        EXPECT_EQ(OsRegParseStore(c.text, static_cast<uint32_t>(strlen(c.text)), &keys), c.ok) << c.text;
        EXPECT_EQ(keys, c.keys) << c.text;
    }
}

TEST(OsReg, ArgumentChecks) {
    char16_t out[4];
    // A missing name or a buffer without room for a terminator is fatal, while a null key handle
    // in the same call merely gives an empty string.
    EXPECT_FATAL(OsRegGetString(OS_REG_ROOT_USER, nullptr, 4, out), "value");
    EXPECT_FATAL(OsRegGetString(OS_REG_ROOT_USER, u"v", 0, out), "chars");
    EXPECT_FATAL(OsRegOpenKey(nullptr, u"k", OS_REG_READ), "key");
    EXPECT_FATAL(OsRegDeleteKey(OS_REG_ROOT_USER, nullptr), "keyName");
}

}  // namespace OsRegTest_cpp
