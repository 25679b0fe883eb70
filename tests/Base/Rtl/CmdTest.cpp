/*
 * Exercises the command line parser from definition table to parsed value: a typical test creates
 * a parser, parses a text, reads values by id and closes the handle. Two callbacks write into an
 * outcome passed as the user parameter, one for errors and one for tokens that no row claims, so
 * both can be compared with expected lists. Tokens that start with an at-sign name response files,
 * which a fixture writes into a temporary folder in chosen encodings. The last tests cover files
 * that make the parse fail and misuse that stops the program.
 */
#include "Base/Rtl/Cmd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Support/Fatal.h"
#include "Support/TempFolder.h"

namespace CmdTest_cpp {

namespace {

using Text = std::u16string;

// No row uses 0, and the misuse test relies on that to ask for an id without a definition.
enum : uint32_t { ID_WINDOWED = 1, ID_PORT = 2, ID_MAP = 3, ID_MUTE = 4, ID_DEPTH = 5, ID_SCALE = 6 };

// Mute is the one switch that starts on, so its expected value is 1 wherever a line doesn't name
// it.
const CmdDef kClientDefs[] = {
    {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"windowed", ID_WINDOWED},
    {CMD_ARG_SWITCH | CMD_TYPE_UNSIGNED, u"port", ID_PORT},
    {CMD_ARG_SWITCH | CMD_TYPE_STRING, u"map", ID_MAP},
    {CMD_ARG_SWITCH | CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"mute", ID_MUTE},
    {CMD_ARG_SWITCH | CMD_TYPE_INT, u"depth", ID_DEPTH},
    {CMD_ARG_SWITCH | CMD_TYPE_FLOAT, u"scale", ID_SCALE},
};

// Holds one call of the error callback, with copies of its texts so that they outlast the call.
// The defaulted comparison lets whole lists be matched at once.
struct Reported {
    uint32_t code;
    Text message;
    Text text1;
    Text text2;
    bool operator==(const Reported&) const = default;
};

// Both callbacks reach this through their param pointer. acceptExtras is the answer RecordExtra
// gives back to the parser.
struct Outcome {
    std::vector<Reported> errors;
    std::vector<Text> extras;
    bool acceptExtras = false;
};

void RecordError(const char16_t* message, uint32_t code, const char16_t* text1, const char16_t* text2, void* param) {
    // Either detail text may be null and is then stored as empty; the message is copied without a
    // check and must not be null.
    static_cast<Outcome*>(param)->errors.push_back({code, message, text1 ? text1 : u"", text2 ? text2 : u""});
}

// The token is recorded before the answer is given, so refused extras appear in the list too. A
// false answer makes the parser report one argument too many and fail.
bool RecordExtra(const char16_t* token, void* param) {
    Outcome* run = static_cast<Outcome*>(param);
    run->extras.emplace_back(token);
    return run->acceptExtras;
}

// Keeps the low byte of each unit. That is enough for the failure messages it is used in, but text
// outside ASCII comes out wrong.
std::string Narrow(const Text& text) {
    return std::string(text.begin(), text.end());
}

TEST(Cmd, SwitchTable) {
    // A value can touch the name (-port6112), follow = or :, or stand in the next token. A flag
    // without a sign takes the opposite of its default, + means on and - means off. Flags can be
    // run together in any letter case, as in -WindowedMUTE.
    struct Case {
        Text line;
        bool ok;
        uint32_t windowed, port;
        Text map;
        uint32_t mute;
        // An unreadable value is reported with code 2 but doesn't fail the parse; -port=12x even
        // keeps the 12 read so far. An unknown name does fail it: -windowedfoo turns windowed on,
        // reports foo with code 0 and the whole token with code 4, and the -mute after it is not
        // reached.
        std::vector<Reported> errors;
    } cases[] = {
        {u"", true, 0, 0, u"", 1, {}},
        {u"-windowed /PORT=6112 -map:Name", true, 1, 6112, u"Name", 1, {}},
        {u"-port 6112", true, 0, 6112, u"", 1, {}},
        {u"-port6112", true, 0, 6112, u"", 1, {}},
        {u"/port:0x10", true, 0, 16, u"", 1, {}},
        {u"-mute", true, 0, 0, u"", 0, {}},
        {u"-mute+", true, 0, 0, u"", 1, {}},
        {u"-mute-", true, 0, 0, u"", 0, {}},
        {u"-mute=+", true, 0, 0, u"", 1, {}},
        {u"-WindowedMUTE", true, 1, 0, u"", 0, {}},
        {u"-windowed-mute+", true, 0, 0, u"", 1, {}},  // '-' after a flag turns it off
        {u"-windowed -mute- -windowed", true, 1, 0, u"", 0, {}},  // given twice: still the opposite of the default
        {u"\"-map=A B\" -windowed", true, 1, 0, u"A B", 1, {}},
        {u"-map \"A B\"", true, 0, 0, u"A B", 1, {}},
        {u"-map=", true, 0, 0, u"", 1, {}},
        {u"-map -windowed", true, 0, 0, u"-windowed", 1, {}},  // a waiting switch takes any next token
        {u"-map", true, 0, 0, u"", 1, {}},
        {u"-map a -map b", true, 0, 0, u"b", 1, {}},
        {u"-porta", true, 0, 0, u"", 1, {{2, u"Argument port invalid value: a", u"port", u"a"}}},
        {u"-port=12x", true, 0, 12, u"", 1, {{2, u"Argument port invalid value: 12x", u"port", u"12x"}}},
        {u"-windowed=yes", true, 0, 0, u"", 1, {{2, u"Argument windowed invalid value: yes", u"windowed", u"yes"}}},
        {u"-foo", false, 0, 0, u"", 1,
         {{0, u"Invalid argument: foo", u"foo", u""}, {4, u"Too many arguments: -foo", u"-foo", u""}}},
        {u"-windowedfoo -mute", false, 1, 0, u"", 1,
         {{0, u"Invalid argument: foo", u"foo", u""}, {4, u"Too many arguments: -windowedfoo", u"-windowedfoo", u""}}},
        {u"stray -windowed", false, 0, 0, u"", 1, {{4, u"Too many arguments: stray", u"stray", u""}}},
    };
    for (const Case& c : cases) {
        // A new parser for each row, so that no result depends on the row before.
        HCmdParser parser = CmdParserCreate(kClientDefs, std::size(kClientDefs));
        Outcome run;
        // There is no callback for extras here, so a token that no switch takes is refused with
        // code 4.
        EXPECT_EQ(CmdParse(parser, nullptr, RecordError, c.line.c_str(), &run), c.ok) << Narrow(c.line);
        EXPECT_EQ(CmdGetValue(parser, ID_WINDOWED).flag, c.windowed) << Narrow(c.line);
        EXPECT_EQ(CmdGetValue(parser, ID_PORT).u, c.port) << Narrow(c.line);
        EXPECT_EQ(Text(CmdGetValue(parser, ID_MAP).str), c.map) << Narrow(c.line);
        EXPECT_EQ(CmdGetValue(parser, ID_MUTE).flag, c.mute) << Narrow(c.line);
        EXPECT_EQ(run.errors, c.errors) << Narrow(c.line);
        HandleClose(parser);
    }
}

TEST(Cmd, NumbersSeenAndDefaults) {
    HCmdParser parser = CmdParserCreate(kClientDefs, std::size(kClientDefs));
    ASSERT_TRUE(CmdParse(parser, nullptr, nullptr, u"-depth=-0x10 -scale 1.5", nullptr));
    EXPECT_EQ(CmdGetValue(parser, ID_DEPTH).i, -16);
    EXPECT_EQ(CmdGetValue(parser, ID_SCALE).f, 1.5f);
    // The value alone can't show whether a switch was given: mute reads 1 by default, and only
    // seen tells the difference.
    EXPECT_TRUE(CmdGetArg(parser, ID_DEPTH)->seen);
    EXPECT_FALSE(CmdGetArg(parser, ID_MUTE)->seen);
    EXPECT_EQ(CmdGetValue(parser, ID_MUTE).flag, 1u);
    // Octal with a leading 0; errors without a callback are silent.
    ASSERT_TRUE(CmdParse(parser, nullptr, nullptr, u"-depth=010 -scale=x", nullptr));
    EXPECT_EQ(CmdGetValue(parser, ID_DEPTH).i, 8);
    // The unreadable number leaves 0 and not the 1.5 of the first parse, while the parse itself
    // still succeeds.
    EXPECT_EQ(CmdGetValue(parser, ID_SCALE).f, 0.0f);
    HandleClose(parser);
}

TEST(Cmd, MatchingPrefersLongestNameThenNamesSharingThePrevious) {
    // The names overlap on purpose. ab is the start of abd and shares its first letter with ac,
    // while X and x differ only in case, with the case-sensitive row placed first.
    const CmdDef defs[] = {
        {CMD_TYPE_FLAG, u"ab", 1},
        {CMD_TYPE_FLAG, u"ac", 2},
        {CMD_TYPE_FLAG, u"c", 3},
        {CMD_TYPE_FLAG, u"abd", 4},
        {CMD_TYPE_FLAG | CMD_FLAG_CASE_SENSITIVE, u"X", 5},
        {CMD_TYPE_FLAG, u"x", 6},
    };
    struct Case {
        const char16_t* line;
        // Flags for ids 1 to 6 in order, read below as expected[id - 1].
        uint32_t expected[6];
    } cases[] = {
        {u"-abd", {0, 0, 0, 1, 0, 0}},  // the longest name, not ab then d
        {u"-abc", {1, 1, 0, 0, 0, 0}},  // after ab, "c" reads as ac before c
        {u"-ab/c", {1, 0, 1, 0, 0, 0}},  // a new part starts afresh
        {u"-X", {0, 0, 0, 0, 1, 0}},
        {u"-x", {0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        HCmdParser parser = CmdParserCreate(defs, std::size(defs));
        EXPECT_TRUE(CmdParse(parser, nullptr, nullptr, c.line, nullptr)) << Narrow(c.line);
        for (uint32_t id = 1; id <= 6; ++id)
            EXPECT_EQ(CmdGetValue(parser, id).flag, c.expected[id - 1]) << Narrow(c.line) << " id " << id;
        HandleClose(parser);
    }
}

TEST(Cmd, PositionalArguments) {
    // The optional row comes first in the table; required rows are still filled first.
    const CmdDef defs[] = {
        {CMD_ARG_OPTIONAL | CMD_TYPE_INT, nullptr, 20},
        {CMD_ARG_REQUIRED | CMD_TYPE_STRING, nullptr, 10},
        {CMD_TYPE_FLAG, u"v", 1000},  // an id beyond the index: found by search
    };
    // Code 3 reports a missing required argument, 4 a token nobody accepts and 2 a value that
    // can't be read. Only code 2 lets the parse succeed: in "a.txt x" the x goes to the optional
    // number, is reported and leaves 0.
    struct Case {
        const char16_t* line;
        bool acceptExtras;
        bool ok;
        Text file;
        int32_t count;
        // The two rows with "more" differ only in the callback's answer. Both record the token,
        // but the refused one adds code 4 and fails.
        std::vector<Text> extras;
        std::vector<uint32_t> codes;
    } cases[] = {
        {u"", false, false, u"", 0, {}, {3}},
        {u"-v", false, false, u"", 0, {}, {3}},
        {u"a.txt", false, true, u"a.txt", 0, {}, {}},
        {u"a.txt -v 7", false, true, u"a.txt", 7, {}, {}},
        {u"a.txt 7 more", true, true, u"a.txt", 7, {u"more"}, {}},
        {u"a.txt 7 more", false, false, u"a.txt", 7, {u"more"}, {4}},
        {u"a.txt x", false, true, u"a.txt", 0, {}, {2}},
    };
    for (const Case& c : cases) {
        HCmdParser parser = CmdParserCreate(defs, std::size(defs));
        Outcome run;
        run.acceptExtras = c.acceptExtras;
        EXPECT_EQ(CmdParse(parser, RecordExtra, RecordError, c.line, &run), c.ok) << Narrow(c.line);
        EXPECT_EQ(Text(CmdGetValue(parser, 10).str), c.file) << Narrow(c.line);
        EXPECT_EQ(CmdGetValue(parser, 20).i, c.count) << Narrow(c.line);
        EXPECT_EQ(run.extras, c.extras) << Narrow(c.line);
        std::vector<uint32_t> codes;
        for (const Reported& r : run.errors)
            codes.push_back(r.code);
        EXPECT_EQ(codes, c.codes) << Narrow(c.line);
        HandleClose(parser);
    }
    HCmdParser parser = CmdParserCreate(defs, std::size(defs));
    Outcome run;
    // This error concerns no particular token, so both detail texts are recorded as empty.
    EXPECT_FALSE(CmdParse(parser, nullptr, RecordError, u"", &run));
    EXPECT_EQ(run.errors, (std::vector<Reported>{{3, u"Too few arguments", u"", u""}}));
    HandleClose(parser);
}

TEST(Cmd, NullTextReadsTheProcessCommandLineWithoutTheProgram) {
    std::vector<Text> arguments;  // argv[1...] as the system passed them
    // The system ends each argument in this file with a zero byte. If the file can't be opened,
    // the expected list stays empty.
    if (FILE* file = fopen("/proc/self/cmdline", "rb")) {
        std::string raw;
        char chunk[1024];
        size_t got;
        // A file under /proc doesn't give its length beforehand, so it is read in pieces until
        // nothing more comes.
        while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
            raw.append(chunk, got);
        fclose(file);
        // Starting after the first zero byte skips the program name. For the arguments prog, a and
        // bc the starts are 5 and 7; the next, 10, equals the size and ends the loop. Each byte is
        // widened by itself, which suits ASCII arguments only.
        for (size_t start = raw.find('\0') + 1; start < raw.size(); start = raw.find('\0', start) + 1)
            arguments.emplace_back(raw.begin() + start, raw.begin() + raw.find('\0', start));
    }
    // With an empty table no argument can match a switch, so each one has to arrive as an extra.
    HCmdParser parser = CmdParserCreate(nullptr, 0);
    Outcome outcome;
    outcome.acceptExtras = true;
    EXPECT_TRUE(CmdParse(parser, RecordExtra, nullptr, nullptr, &outcome));
    EXPECT_EQ(outcome.extras, arguments);
    HandleClose(parser);
}

// The token that names a response file. Appended rather than `u"@" + Text(...)`, which gcc 12
// at -O3 takes for an overlapping copy (-Wrestrict, a false positive in the standard header).
Text ResponseToken(const std::string& path) {
    Text token = u"@";
    // Widens byte by byte, so the path is taken to be ASCII.
    token.append(path.begin(), path.end());
    return token;
}

// Gives each test a temporary folder and turns file content into the token that names the file,
// ready to be placed on a command line.
class CmdResponseFile : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no file is written without a
    // folder.
    void SetUp() override { ASSERT_FALSE(m_temp.Sys().empty()); }
    // Writes text as UTF-16 little-endian (with the mark when asked) and returns "@path".
    Text Write(const char* name, const Text& text, bool mark) {
        std::string bytes;
        // The mark passes through the same loop as the text, so it is written low byte first as
        // well.
        Text all = mark ? Text(1, UNICODE_BOM) + text : text;
        for (char16_t ch : all) {
            bytes.push_back(static_cast<char>(ch & 0xFF));
            bytes.push_back(static_cast<char>(ch >> 8));
        }
        return WriteBytes(name, bytes);
    }
    // Replaces an existing file of that name. A failed open or write is reported but doesn't end
    // the call, so the token is returned in either case.
    Text WriteBytes(const char* name, const std::string& bytes) {
        std::string path = m_temp.SysSub(name);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        return ResponseToken(path);
    }
    CTempFolder m_temp;
};

TEST_F(CmdResponseFile, SwitchesFromFiles) {
    // Written first because the outer file contains its token.
    Text inner = Write("inner.rsp", u"-mute\r\n", true);
    // Combines a line break between tokens, a quoted value with a space, a nested file and, at the
    // very end, -depth still waiting for its value.
    Text outer = Write("outer.rsp", u"-port 7\r\n\"-map=A B\" " + inner + u" -depth", true);
    HCmdParser parser = CmdParserCreate(kClientDefs, std::size(kClientDefs));
    Outcome run;
    // A switch left waiting at the end of a file takes the next token after it.
    ASSERT_TRUE(CmdParse(parser, nullptr, RecordError, (u"-windowed " + outer + u" 5").c_str(), &run));
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(CmdGetValue(parser, ID_WINDOWED).flag, 1u);
    EXPECT_EQ(CmdGetValue(parser, ID_PORT).u, 7u);
    EXPECT_EQ(Text(CmdGetValue(parser, ID_MAP).str), u"A B");
    EXPECT_EQ(CmdGetValue(parser, ID_MUTE).flag, 0u);
    EXPECT_EQ(CmdGetValue(parser, ID_DEPTH).i, 5);
    // A waiting switch takes an at-sign token as its value, not as a file.
    ASSERT_TRUE(CmdParse(parser, nullptr, RecordError, (u"-map " + outer).c_str(), &run));
    EXPECT_EQ(Text(CmdGetValue(parser, ID_MAP).str), outer);
    HandleClose(parser);
}

TEST_F(CmdResponseFile, AnyTextEncodingIsRead) {
    struct Case {
        const char* what;
        Text token;
        uint32_t port;
        Text map;
    };
    std::string bigEndian = "\xFE\xFF";
    // Puts a zero byte in front of each character. The braces make a string of these two
    // characters; with parentheses the first would be taken as a count of 0.
    for (char ch : std::string("-port 9 -map=BE"))
        bigEndian += std::string{'\0', ch};
    const Case cases[] = {
        {"UTF-8 without a mark", WriteBytes("utf8.rsp", "-port 8 -map=J\xC3\xB6rg\r\n"), 8, u"J\u00f6rg"},
        {"UTF-16 big-endian", WriteBytes("be.rsp", bigEndian), 9, u"BE"},
        {"empty", WriteBytes("empty.rsp", ""), 0, u""},
        // Without a mark it is narrow text, which ends at its first zero byte: "-".
        {"UTF-16 without a mark", Write("nomark.rsp", u"-port 5", false), 0, u""},
    };
    for (const Case& c : cases) {
        HCmdParser parser = CmdParserCreate(kClientDefs, std::size(kClientDefs));
        Outcome run;
        // The switch after the token shows that the parse carries on once the file is used up.
        EXPECT_TRUE(CmdParse(parser, nullptr, RecordError, (c.token + u" -windowed").c_str(), &run)) << c.what;
        EXPECT_TRUE(run.errors.empty()) << c.what;
        EXPECT_EQ(CmdGetValue(parser, ID_PORT).u, c.port) << c.what;
        EXPECT_EQ(Text(CmdGetValue(parser, ID_MAP).str), c.map) << c.what;
        EXPECT_EQ(CmdGetValue(parser, ID_WINDOWED).flag, 1u) << c.what;
        HandleClose(parser);
    }
}

TEST_F(CmdResponseFile, BadFilesFailTheParse) {
    Text self = ResponseToken(m_temp.Sys()) + u"/self.rsp";
    Write("self.rsp", u"-mute- " + self, true);  // nests too deep
    Text missing = ResponseToken(m_temp.Sys()) + u"/missing.rsp";
    Text folder = ResponseToken(m_temp.Sys());
    Text endless = u"@/dev/zero";  // a device never ends
    // Nobody writes to the pipe: opening it for reading alone would wait forever.
    std::string fifoPath = m_temp.SysSub("pipe.rsp");
    ASSERT_EQ(mkfifo(fifoPath.c_str(), 0400), 0);
    Text fifo = ResponseToken(fifoPath);
    for (const Text& token : {self, missing, folder, endless, fifo}) {
        HCmdParser parser = CmdParserCreate(kClientDefs, std::size(kClientDefs));
        Outcome run;
        EXPECT_FALSE(CmdParse(parser, nullptr, RecordError, (token + u" -windowed").c_str(), &run)) << Narrow(token);
        Text name = token.substr(1);
        // One error with the file name, without its at-sign. This holds for self.rsp too: the
        // failure passes up through the nested levels without being reported again at each of
        // them.
        EXPECT_EQ(run.errors, (std::vector<Reported>{{1, u"Invalid file: " + name, name, u""}})) << Narrow(token);
        EXPECT_EQ(CmdGetValue(parser, ID_WINDOWED).flag, 0u) << "the parse stops at the bad file";
        HandleClose(parser);
    }
}

TEST_F(CmdResponseFile, FilesNamingEachOtherManyTimesStopAtTheLimit) {
    // Each level names the next twice: eight levels would read 255 files.
    std::string dir = m_temp.Sys();
    // The last level names no file, so the nesting does come to an end and the repetition is what
    // makes it too much. The reads double from 1 at the top to 128 here, 255 together.
    Write("level8.rsp", u"-mute-", true);
    // Each level n names level n + 1. The digit is computed from '0', so this works for
    // single-digit levels only.
    for (int level = 7; level >= 1; --level) {
        Text next = ResponseToken(dir) + u"/level" + Text(1, char16_t(u'0' + level + 1)) + u".rsp";
        Write(("level" + std::to_string(level) + ".rsp").c_str(), next + u" " + next, true);
    }
    Text top = ResponseToken(dir) + u"/level1.rsp";
    HCmdParser parser = CmdParserCreate(kClientDefs, std::size(kClientDefs));
    Outcome run;
    EXPECT_FALSE(CmdParse(parser, nullptr, RecordError, top.c_str(), &run));
    // Leaving the nested levels must not add further errors.
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].code, CMD_ERROR_INVALID_FILE);
    HandleClose(parser);
}

TEST_F(CmdResponseFile, LongRunOfFlagLettersIsReadInOnePass) {
    const CmdDef flags[] = {{CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"a", 1}, {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"b", 2}};
    Text letters = u"-";
    // A single token with 150000 of each letter. Work that grew with the square of the length
    // would make this test very slow.
    for (int i = 0; i < 300000; ++i)
        letters += i % 2 ? u'b' : u'a';
    Text file = Write("flags.rsp", letters, true);
    HCmdParser parser = CmdParserCreate(flags, std::size(flags));
    Outcome run;
    EXPECT_TRUE(CmdParse(parser, nullptr, RecordError, file.c_str(), &run));
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(CmdGetValue(parser, 1).flag, 1u);
    EXPECT_EQ(CmdGetValue(parser, 2).flag, 1u);
    HandleClose(parser);
}

TEST_F(CmdResponseFile, ShortNonLatinNamesAreFiles) {
    // Two letters at or above U+0100 would read as a coded archive path; with no
    // archive open that must not stop the program.
    WriteBytes("\xE6\x97\xA5\xE6\x9C\xAC", "-port 3");
    // The token below gives a bare file name, so the temporary folder has to be the current one
    // during the parse. The destructor switches back when the test body ends, before the fixture's
    // own members are destroyed.
    struct CurrentFolder {
        char saved[PATH_MAX];
        // The folder is changed only after the old one has been stored, as there would be no way
        // back otherwise.
        CurrentFolder(const char* dir) { EXPECT_TRUE(getcwd(saved, sizeof(saved)) && chdir(dir) == 0); }
        ~CurrentFolder() { EXPECT_EQ(chdir(saved), 0); }
    } inDir(m_temp.Sys().c_str());
    HCmdParser parser = CmdParserCreate(kClientDefs, std::size(kClientDefs));
    Outcome run;
    // U+65E5 and U+672C encode in UTF-8 to the six bytes used as the file name above, so the
    // parser has to convert the name to find the file.
    EXPECT_TRUE(CmdParse(parser, nullptr, RecordError, u"@\u65e5\u672c", &run));
    EXPECT_EQ(CmdGetValue(parser, ID_PORT).u, 3u);
    HandleClose(parser);
}

TEST(Cmd, MisuseIsFatal) {
    // A required argument is found by its position, so a definition that also gives it a name is
    // refused.
    const CmdDef namedPositional[] = {{CMD_ARG_REQUIRED | CMD_TYPE_STRING, u"file", 1}};
    EXPECT_FATAL(CmdParserCreate(namedPositional, 1), "flagged || !def[loop].name");
    // These kind bits match no case of the parser's switch, so creation stops right there.
    const CmdDef badKind[] = {{CMD_ARG_SWITCH | 0x500, u"x", 1}};
    EXPECT_FATAL(CmdParserCreate(badKind, 1), "No valid case for switch variable 'argType'");

    HCmdParser parser = CmdParserCreate(kClientDefs, std::size(kClientDefs));
    EXPECT_FATAL(CmdGetArg(parser, 99), "arg");
    EXPECT_FATAL(CmdGetValue(parser, 0), "arg");  // id 0 sits in the index but no row has it
    // An open handle, but to an object of another type: CmdParse has to notice that, and not
    // merely that the handle exists.
    HProfile profile = ProfileCreate();
    EXPECT_FATAL(CmdParse(profile, nullptr, nullptr, u"", nullptr), "ptr");
    HandleClose(profile);
    HandleClose(parser);
}

}  // namespace

}  // namespace CmdTest_cpp
