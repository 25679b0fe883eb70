// Command-line switches: the table, parsing once into the typed arrays, the 260-unit
// string slots, the range checks, response files, and the password rule.
#include "Param/Param.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "Base/Rtl/Cmd.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

namespace ParamTest_cpp {

namespace {

// The parsed switches are shared by the whole process and only the first parse counts, so without
// a reset a test would see the values of the one before it and its own parse would be ignored.
class ParamTest : public ::testing::Test {
protected:
    void SetUp() override { ParamReset(); }
    void TearDown() override { ParamReset(); }
};

// The id ranges adjoin: flags end where strings begin, and strings end where values begin. A new
// switch must take an id inside its kind's range and raise the counts below.
TEST_F(ParamTest, FortyRowsWithUniqueIdsInTheirKindsRanges) {
    uint32_t count;
    const CmdDef* table = ParamGetTable(&count);
    ASSERT_EQ(count, 40u);
    std::set<uint32_t> ids;
    uint32_t kinds[3] = {};
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // insert reports false in second when the id is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(ids.insert(table[i].id).second);
        switch (table[i].flags & CMD_TYPE_MASK) {
            case CMD_TYPE_FLAG:
                EXPECT_LT(table[i].id, PARAM_STRING_FIRST);
                ++kinds[0];
                break;
            case CMD_TYPE_STRING:
                EXPECT_GE(table[i].id, PARAM_STRING_FIRST);
                EXPECT_LT(table[i].id, PARAM_VALUE_FIRST);
                ++kinds[1];
                break;
            case CMD_TYPE_UNSIGNED:
                EXPECT_GE(table[i].id, PARAM_VALUE_FIRST);
                EXPECT_LT(table[i].id, PARAM_IDS);
                ++kinds[2];
                break;
            default:
                ADD_FAILURE() << "kind " << table[i].flags;
        }
    }
    // The three kinds add up to the whole table: 29 + 7 + 4 = 40.
    EXPECT_EQ(kinds[0], 29u);
    EXPECT_EQ(kinds[1], 7u);
    EXPECT_EQ(kinds[2], 4u);
}

TEST_F(ParamTest, ParsesOnceIntoFlagsStringsAndValues) {
    // Nothing parsed yet: every id reads 0 or empty.
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_WINDOWED), 0u);
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_EMAIL)), u"");
    // Mixes the accepted spellings: a dash or a slash in front, a value after =, a colon or a
    // space, and a trailing + on a flag.
    ParamParseText(u"-windowed -email=a@b.example /fps:30 -mute -authsrv 10.0.0.1:6112 -lodfull+ -port 9");
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_WINDOWED), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_MUTE), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_LODFULL), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_NOSOUND), 0u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_OPENGL), 0u);  // read, never set
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_EMAIL)), u"a@b.example");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_AUTHSRV)), u"10.0.0.1:6112");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_CHARACTER)), u"");
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_FPS), 30u);
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_PORT), 9u);
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_STRESS), 0u);

    // A second parse changes nothing; setters still do.
    ParamParseText(u"-mute- -fps 5 -email x");
    // The second text names switches that already hold other values, so finding 1, 30 and the
    // first address shows that it was ignored as a whole.
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_MUTE), 1u);
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_FPS), 30u);
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_EMAIL)), u"a@b.example");
    ParamSetFlag(PARAM_FLAG_FQDN, 1);
    ParamSetString(PARAM_STRING_CHARACTER, u"Ayla");
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FQDN), 1u);
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_CHARACTER)), u"Ayla");
}

// A slot of 260 units holds 259 characters and the terminator, so 300 characters lose their last
// 41. The parser and the setter both cut the text instead of failing.
TEST_F(ParamTest, LongStringsKeep259Characters) {
    const std::u16string value(300, u'x');
    ParamParseText((u"-character " + value).c_str());
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_CHARACTER)), value.substr(0, 259));
    ParamSetString(PARAM_STRING_MAP, value.c_str());
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_MAP)).size(), 259u);
}

// The expected texts quote the failed conditions, so renaming the arrays or constants in them
// means changing this test too.
TEST_F(ParamTest, IdsOutsideTheirKindAreFatal) {
    EXPECT_FATAL(ParamGetFlag(44), "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    EXPECT_FATAL(ParamSetFlag(44, 1), "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    // One id below the string range and one above it. Below the range the subtraction goes under
    // zero and compares as a huge unsigned number, so a single comparison catches both ends.
    for (uint32_t id : {43u, 56u}) {
        EXPECT_FATAL(ParamGetString(id), "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
        EXPECT_FATAL(ParamSetString(id, u""),
                     "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    }
    for (uint32_t id : {55u, 62u})
        EXPECT_FATAL(ParamGetValue(id), "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
}

TEST_F(ParamTest, AUtf16ResponseFileParses) {
    CTempFolder temp;
    const std::u16string text = u"-character Zo\u00eb -windowed\r\n-fps 75";
    {
        // The stream lives in its own block so that it is flushed and closed before the parser
        // opens the file. Binary mode keeps the bytes as written.
        std::ofstream out(temp.SysSub("args.rsp"), std::ios::binary);
        out.write("\xFF\xFE", 2);  // little-endian byte-order mark
        for (char16_t ch : text)
            out.put(static_cast<char>(ch & 0xFF)).put(static_cast<char>(ch >> 8));
    }
    const std::string path = temp.SysSub("args.rsp");
    // Widens the path byte by byte, which is right only for an ASCII path. The switch before the @
    // and those inside the file must all take effect in this one parse.
    ParamParseText((u"-mute @" + std::u16string(path.begin(), path.end())).c_str());
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_CHARACTER)), u"Zo\u00eb");
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_WINDOWED), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_MUTE), 1u);
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_FPS), 75u);
}

TEST_F(ParamTest, ThePasswordSwitchTakesOnlyADash) {
    struct Case {
        const char16_t* commandLine;
        const char16_t* stored;
        size_t errors;
    };
    // Only a value of exactly one dash is stored. Any other value, even two dashes, leaves the
    // string empty and logs one error, while leaving the switch out logs none.
    const Case cases[] = {
        {u"-password -", u"-", 0},
        {u"-password hunter2 -windowed", u"", 1},
        {u"-password=--", u"", 1},
        {u"-windowed", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        // SetUp resets only once per test, and without a new reset the later cases would not be
        // parsed.
        ParamReset();
        CLogCapture log;
        ParamParseText(c.commandLine);
        EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_PASSWORD)), c.stored);
        const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
        EXPECT_EQ(errors.size(), c.errors);
        // The error may report the refused switch but must not repeat the password in the log.
        for (const std::string& line : errors)
            EXPECT_EQ(line.find("hunter2"), std::string::npos);
    }
    // The setter follows the same rule as the parser, so the string stays empty.
    ParamSetString(PARAM_STRING_PASSWORD, u"secret");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_PASSWORD)), u"");
}

}  // namespace

}  // namespace ParamTest_cpp
