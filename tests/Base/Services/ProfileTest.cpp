/*
 * Exercises the ini-style profile store from text to lookups and back: parsing, string and typed
 * getters, edits, enumeration, and saving to an array, a disk file or an archive stream. Small
 * helpers add the byte order mark that the parser demands, turn results into owned strings and
 * drain the log, so the tests can compare plain values. The file tests queue files on a profile
 * and let the first access merge them, and they wait for background work before looking at a saved
 * disk file. Handles are closed by the test that made them, enumerators included, because an
 * enumerator keeps its profile alive.
 */
#include "Base/Services/Profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Support/Fatal.h"

namespace ProfileTest_cpp {

namespace {

using Text = std::u16string;

// Passed as the default to string lookups, so a result equal to it means that nothing usable was
// stored. Test data must not use this text as a real value.
const char16_t kDef[] = u"<def>";

Text WithBom(const Text& body) {
    return Text(1, UNICODE_BOM) + body;
}

// The length goes along with the pointer, so a zero character inside the body reaches the parser
// instead of cutting the text here. The buffer dies on return, so the profile must have taken what
// it needs by then.
void Parse(HProfile profile, const Text& body) {
    Text text = WithBom(body);
    ProfileParse(profile, text.data(), static_cast<uint32_t>(text.size()));
}

// The caller owns the returned handle and closes it with HandleClose.
HProfile ParsedProfile(const Text& body) {
    HProfile profile = ProfileCreate();
    Parse(profile, body);
    return profile;
}

// Returns a copy, so the result stays valid after a later edit or after the profile is closed.
Text Get(HProfile profile, const char16_t* section, const char16_t* key, uint32_t index = 0) {
    return ProfileGetString(profile, section, key, kDef, index);
}

std::vector<Text> Sections(HProfile profile) {
    std::vector<Text> names;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    // Null ends the walk, not an empty name: the section for keys before any header is named ""
    // and must still be listed.
    while (const char16_t* name = ProfileSectionEnumNext(sections))
        names.emplace_back(name);
    // An enumerator left open would keep the profile alive after the test closes its own handle.
    HandleClose(sections);
    return names;
}

std::vector<Text> Keys(HProfile profile, const char16_t* section) {
    std::vector<Text> names;
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
    while (const char16_t* name = ProfileKeyEnumNext(keys))
        names.emplace_back(name);
    HandleClose(keys);
    return names;
}

// The saved form as text, after checking the mark and the little-endian layout.
Text Saved(HProfile profile) {
    TArray<uint8_t> bytes;
    ProfileSaveToArray(profile, &bytes);
    EXPECT_EQ(bytes.Count() % 2, 0u);
    Text text;
    // Low byte first: FF FE becomes 0xFEFF, the mark. The i + 1 bound keeps an odd byte count,
    // already reported above, from reading past the end.
    for (uint32_t i = 0; i + 1 < bytes.Count(); i += 2)
        text.push_back(static_cast<char16_t>(bytes.Ptr()[i] | bytes.Ptr()[i + 1] << 8));
    // An ASSERT cannot be used in a function that returns a value, so the empty case is reported
    // here and then handled by the return below.
    EXPECT_FALSE(text.empty());
    if (text.empty() || text[0] != UNICODE_BOM)
        return u"<no mark>";
    return text.substr(1);
}

// Empties the queue in order, copying each text before the next call. Tests create the queue
// before the action they watch and drain it before destroying it.
std::vector<std::pair<uint32_t, Text>> DrainLog(LogQueue* queue) {
    std::vector<std::pair<uint32_t, Text>> messages;
    uint32_t severity;
    while (const char16_t* text = LogQueueGet(queue, &severity))
        messages.emplace_back(severity, text);
    return messages;
}

// One read and its expected result; index counts the comma-separated values of a key from 0.
struct Lookup {
    const char16_t* section;
    const char16_t* key;
    uint32_t index;
    const char16_t* value;  // kDef: absent, null or empty
};

// Each row parses a small text and reads it back. The blank before a semicolon matters: "K=b;c"
// stores "b;c", while "K=b ;c,d" stores "b" and drops the rest as a comment, so the comma in it
// makes no value 1. Quotes protect commas, semicolons, blanks and line ends, and a CR LF inside
// them is stored as a single line feed.
TEST(Profile, GrammarTable) {
    struct Case {
        const char* name;
        // Held as a string with a length because some rows contain a zero character, at which the
        // parser itself must stop. The mark is left out here, since Parse adds it.
        Text body;
        std::vector<Lookup> lookups;
    } cases[] = {
        {"key alone", u"[S]\r\nKey\r\n", {{u"S", u"Key", 0, kDef}}},
        {"empty middle value", u"[S]\nKey=a,,b", {{u"S", u"Key", 0, u"a"}, {u"S", u"Key", 1, kDef}, {u"S", u"Key", 2, u"b"}}},
        {"empty last value", u"[S]\nKey=a,\n", {{u"S", u"Key", 0, u"a"}, {u"S", u"Key", 1, kDef}}},
        {"blank values", u"[S]\nKey = \n", {{u"S", u"Key", 0, kDef}}},
        {"blanks trimmed", u"[S]\n  K  =  v  w  \t\n", {{u"S", u"K", 0, u"v  w"}}},
        {"quoted comma and line feed", u"[S]\nKey=\"x, y\r\nz\",w", {{u"S", u"Key", 0, u"x, y\nz"}, {u"S", u"Key", 1, u"w"}}},
        {"quoted and unquoted parts join", u"K=\"ab\"cd", {{u"", u"K", 0, u"abcd"}}},
        {"quoted blanks kept", u"K=\" a \" ", {{u"", u"K", 0, u" a "}}},
        {"quoted text is no comment", u"K=\"a ;b\"", {{u"", u"K", 0, u"a ;b"}}},
        {"semicolon after text", u"K=b;c", {{u"", u"K", 0, u"b;c"}}},
        {"semicolon after blank", u"K=b ;c,d", {{u"", u"K", 0, u"b"}, {u"", u"K", 1, kDef}}},
        {"blanks inside and before a comment mark", u"K=ab c\t;d\nL=ab;c d ;e,f\nM=a \"b c\" d", {{u"", u"K", 0, u"ab c"}, {u"", u"L", 0, u"ab;c d"}, {u"", u"L", 1, kDef}, {u"", u"M", 0, u"a b c d"}}},
        {"comment lines", u";top\n[S] ;x\n  ; K=1\nJ=2", {{u"S", u"K", 0, kDef}, {u"S", u"J", 0, u"2"}}},
        {"semicolon inside a key, blank then semicolon ends it", u"[S]\nK;x=1\nK2 ;x=2\nL = 3",
         {{u"S", u"K;x", 0, u"1"}, {u"S", u"K", 0, kDef}, {u"S", u"K2", 0, kDef}, {u"S", u"L", 0, u"3"}}},
        {"long runs end where short ones do", u"K=abcdefghijklmnopq  \t ;x\nL=abcdefghijk\x01lmnop,qrstuvwxyz0123456789\nM=abcdefghij\"k,l\"m\nN=abcdefghijklmnopqrstu   ",
         {{u"", u"K", 0, u"abcdefghijklmnopq"}, {u"", u"L", 0, u"abcdefghijk\x01lmnop"}, {u"", u"L", 1, u"qrstuvwxyz0123456789"}, {u"", u"M", 0, u"abcdefghijk,lm"}, {u"", u"N", 0, u"abcdefghijklmnopqrstu"}}},
        {"terminator inside a long run", Text(u"K=abcdefghijklmn") + u'\0' + u"opqrstuvwxyz", {{u"", u"K", 0, u"abcdefghijklmn"}}},
        {"key cut by the terminator", Text(u"[S]\nKe") + u'\0' + u"y=1", {{u"S", u"Ke", 0, kDef}, {u"S", u"Key", 0, kDef}}},
        {"section without bracket", u"[Sect\nKey=1", {{u"Sect", u"Key", 0, u"1"}}},
        {"section name untrimmed, semicolon inside", u"[ A;B ]\nK=1", {{u" A;B ", u"K", 0, u"1"}, {u"A;B", u"K", 0, kDef}}},
        {"text after bracket starts a line", u"[S]K=v", {{u"S", u"K", 0, u"v"}}},
        {"keys before any section", u"K=1\n[S]\nK=2", {{u"", u"K", 0, u"1"}, {u"S", u"K", 0, u"2"}}},
        {"CR, LF and CR LF end lines", u"A=1\rB=2\r\nC=3\nD=4", {{u"", u"A", 0, u"1"}, {u"", u"B", 0, u"2"}, {u"", u"C", 0, u"3"}, {u"", u"D", 0, u"4"}}},
        {"names ignore case", u"[Sec]\nkey=1", {{u"SEC", u"KEY", 0, u"1"}}},
        {"empty value between commas replaces", u"[Sec]\nkey=1\n[SEC]\nKEY=,2", {{u"sec", u"Key", 0, kDef}, {u"sEC", u"kEY", 1, u"2"}}},
        {"later line replaces by index", u"K=a,b,c\nK=x", {{u"", u"K", 0, u"x"}, {u"", u"K", 2, u"c"}}},
        {"empty key name", u"=v", {{u"", u"", 0, u"v"}}},
        {"no escapes", u"K=a\\,b", {{u"", u"K", 0, u"a\\"}, {u"", u"K", 1, u"b"}}},
        {"terminator ends the text", Text(u"K=ab") + u'\0' + u"cd\nL=1", {{u"", u"K", 0, u"ab"}, {u"", u"L", 0, kDef}}},
        {"quote open at the end", u"K=\"abc\r\n", {{u"", u"K", 0, u"abc\n"}}},
        {"index past the end", u"K=a", {{u"", u"K", 5, kDef}, {u"", u"Missing", 0, kDef}, {u"Nope", u"K", 0, kDef}}},
    };
    // A new profile for each row keeps keys of one text from answering lookups meant for another.
    for (const Case& c : cases) {
        HProfile profile = ParsedProfile(c.body);
        // The expected pointer is wrapped in Text so that characters are compared, not addresses.
        // Section names are narrowed one unit at a time for the failure message, which is enough
        // for the ASCII names in the table.
        for (const Lookup& l : c.lookups)
            EXPECT_EQ(Get(profile, l.section, l.key, l.index), Text(l.value))
                << c.name << ": [" << std::string(l.section, l.section + Text(l.section).size()) << "] index "
                << l.index;
        HandleClose(profile);
    }
}

TEST(Profile, KeysAndSectionsKeepFirstSpellingAndOrder) {
    HProfile profile = ParsedProfile(u"Top=1\n[Prefs]\nbeta\nAlpha=1\n[Sound]\nVol=3\n[PREFS]\nALPHA=2\ngamma ;c\n");
    // Keys before the first header live in the unnamed section, which therefore comes first.
    // [PREFS] adds to Prefs instead of making a fourth section.
    EXPECT_EQ(Sections(profile), (std::vector<Text>{u"", u"Prefs", u"Sound"}));
    // ALPHA=2 changes the value but neither the spelling nor the place of Alpha, and gamma is
    // listed though it has no value.
    EXPECT_EQ(Keys(profile, u"prefs"), (std::vector<Text>{u"beta", u"Alpha", u"gamma"}));
    EXPECT_TRUE(Keys(profile, u"Missing").empty());
    EXPECT_EQ(Get(profile, u"Prefs", u"alpha"), u"2");
    // A key line without "=" leaves the values of an existing key alone.
    Parse(profile, u"[prefs]\nALPHA\n");
    EXPECT_EQ(Get(profile, u"Prefs", u"Alpha"), u"2");
    HandleClose(profile);
}


// Small sections are searched key by key, large ones through a table built when they grow:
// at every size each key is found in any case, a repeated key (in another case) updates the
// first, and the keys stay in the order added, before and after the switch.
TEST(Profile, SectionsOfManyKeysFindEachKeyInAnyCase) {
    // The key set below brings the sections to 2, 9, 10, 11 and 41 keys.
    for (const int count : {1, 8, 9, 10, 40}) {
        SCOPED_TRACE(count);
        Text text = u"[Many]\n";
        std::vector<Text> names;
        for (int i = 0; i < count; ++i) {
            // Gives KeyAx for 0, KeyZx for 25, KeyAxx for 26 and KeyNxx for 39, so names differ
            // even when case is ignored. There is always at least one x, which leaves plain KeyA
            // free as a prefix that must not be found.
            names.push_back(u"Key" + Text(1, char16_t(u'A' + i % 26)) + Text(i / 26 + 1, u'x'));
            text += names.back() + u"=" + Text(1, char16_t(u'a' + i % 26)) + u"\n";
        }
        // The last key again in capitals, and one key added after a lookup.
        Text upper = names.back();
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char16_t c) {
            return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c;
        });
        text += upper + u"=last\n";
        HProfile profile = ParsedProfile(text);
        // The section is spelled in lower case on purpose: the key must land in [Many] and not
        // open a second section.
        ProfileSetString(profile, u"many", u"Added", u"new", 0);
        std::vector<Text> expected = names;
        expected.push_back(u"Added");
        // The capital spelling must not show up here, since that line only updates the last key.
        EXPECT_EQ(Keys(profile, u"MANY"), expected);
        // Stops one short because the last key no longer has its letter: the capital line gave it
        // "last". With a count of 1 the loop checks nothing.
        for (int i = 0; i + 1 < count; ++i)
            EXPECT_EQ(Get(profile, u"Many", names[i].c_str()), Text(1, char16_t(u'a' + i % 26))) << i;
        EXPECT_EQ(Get(profile, u"Many", upper.c_str()), u"last");
        EXPECT_EQ(Get(profile, u"many", u"ADDED"), u"new");
        EXPECT_EQ(Get(profile, u"Many", u"KeyA"), kDef);
        EXPECT_EQ(Get(profile, u"Many", u"Missing"), kDef);
        HandleClose(profile);
    }
}

// Thousands of sections, names and values of every length up to far more than a few
// kilobytes, first values replaced again and again and later values beside them: every
// name and value reads back, in order, and every replaced copy is released (the sanitized
// build reports a leak or a bad release).
TEST(Profile, ThousandsOfSectionsKeepEveryNameAndValueThroughEdits) {
    constexpr int SECTIONS = 3000;
    // In UTF-16 these take 40,000 and 60,000 bytes, well past the few kilobytes named above.
    const Text longName(20000, u'N'), longValue(30000, u'v');
    // Unique ignoring case: a run of one letter, then a digit and two letters that tell i.
    auto name = [](int i) {
        // For 700 this gives S, 29 times y, then 0_Ab. The last two letters fix i / 26 and the run
        // letter fixes i % 26. The run is empty only for multiples of 61, and no block of 26
        // numbers holds two of those, so names stay unique.
        return u"S" + Text(static_cast<size_t>(i % 61), char16_t(u'a' + i % 26)) + Text(1, char16_t(u'0' + i % 10)) +
               u"_" + Text(1, char16_t(u'A' + i / 26 % 26)) + Text(1, char16_t(u'a' + i / 676));
    };
    Text text;
    std::vector<Text> expected;
    for (int i = 0; i < SECTIONS; ++i) {
        // Section 1500 gets the long name and section 1000 the long value. Neither is a multiple
        // of 7, so the edits below pass them by and both must survive as parsed.
        expected.push_back(i == SECTIONS / 2 ? longName : name(i));
        text += u"[" + expected.back() + u"]\nheader=h" + Text(static_cast<size_t>(i % 97), u'x') +
                u"\nlist=one,two\n";
        if (i == SECTIONS / 3)
            text += u"big=" + longValue + u"\n";
    }
    HProfile profile = ParsedProfile(text);
    ASSERT_EQ(Sections(profile), expected);
    // Edits 429 of the sections, from 0 to 2996. The first value is replaced three times in a row
    // with texts of different length, so only "3" may remain, and the second list value changes
    // while the first stays.
    for (int i = 0; i < SECTIONS; i += 7) {
        for (const char16_t* value : {u"first edit", u"second, longer edit of the value", u"3"})
            ProfileSetString(profile, expected[i].c_str(), u"header", value, 0);
        ProfileSetString(profile, expected[i].c_str(), u"list", u"TWO", 1);
        ProfileSetString(profile, expected[i].c_str(), u"added", u"new key", 0);
    }
    for (int i = 0; i < SECTIONS; ++i) {
        SCOPED_TRACE(i);
        const char16_t* section = expected[i].c_str();
        // Must match the step of the edit loop above. The unedited sections show that an edit did
        // not spill into a neighbour.
        const bool edited = i % 7 == 0;
        EXPECT_EQ(Get(profile, section, u"HEADER"), edited ? u"3" : u"h" + Text(static_cast<size_t>(i % 97), u'x'));
        EXPECT_EQ(Get(profile, section, u"list", 0), u"one");
        EXPECT_EQ(Get(profile, section, u"list", 1), edited ? u"TWO" : u"two");
        EXPECT_EQ(Get(profile, section, u"added"), edited ? u"new key" : kDef);
    }
    EXPECT_EQ(Get(profile, expected[SECTIONS / 3].c_str(), u"big"), longValue);
    HandleClose(profile);
}

TEST(Profile, AValueSetFromItsOwnStoredTextKeepsIt) {
    HProfile profile = ParsedProfile(u"[Prefs]\nName=Ann Lee\n");
    const char16_t* stored = ProfileGetString(profile, u"Prefs", u"Name", u"", 0);
    // The new value is the pointer the getter just returned, which may be the very text being
    // replaced. A setter that released the old copy before reading the new one would lose it. The
    // pointer is not used again after this call.
    ProfileSetString(profile, u"Prefs", u"Name", stored, 0);
    EXPECT_EQ(Get(profile, u"Prefs", u"Name"), u"Ann Lee");
    // With a section remembered as the last found, other names still find their own.
    ProfileSetString(profile, u"Other", u"Name", u"Bo", 0);
    EXPECT_EQ(Get(profile, u"prefs", u"Name"), u"Ann Lee");
    EXPECT_EQ(Get(profile, u"OTHER", u"Name"), u"Bo");
    HandleClose(profile);
}

TEST(Profile, TextWithoutMarkIsRefused) {
    // No mark, no text at all, and the mark with its two bytes swapped. ProfileParse is called
    // directly below because the Parse helper would put a valid mark in front.
    const Text cases[] = {u"[S]\nK=1", u"", Text(1, 0xFFFE) + u"K=1"};
    for (const Text& text : cases) {
        HProfile profile = ProfileCreate();
        LogQueue* queue = LogQueueCreate(0);
        ProfileParse(profile, text.data(), static_cast<uint32_t>(text.size()));
        auto messages = DrainLog(queue);
        LogQueueDestroy(queue);
        // Stops the test on a wrong count, since the next lines index the first message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, LOG_TYPE_ERROR);
        EXPECT_EQ(messages[0].second, u"Profile: Invalid unicode file");
        // A refused text leaves nothing behind, not even the unnamed section that K=1 would
        // otherwise create.
        EXPECT_TRUE(Sections(profile).empty());
        HandleClose(profile);
    }
}

// A leading 0x means hexadecimal and a leading 0 octal, so 010 reads as 8. Trailing blanks are
// accepted silently, trailing text such as 12abc still yields 12 but logs a message, and text with
// no number yields the default and an error. A missing or empty value yields the default without a
// message.
TEST(Profile, TypedGetters) {
    HProfile profile = ParsedProfile(
        u"[N]\nHex=0x10\nOct=010\nNeg= -5\nTrail=12abc\nWord=abc\nMax=4294967295\nBlankTail=\"7 \t\"\n"
        u"F=1.5\nFTrail=2.5x\nEmpty=,3\n");
    enum Kind { INT, UNSIGNED, FLOAT };
    struct Case {
        Kind kind;
        const char16_t* key;
        // One type serves the three getters: double holds 4294967295 exactly, and 1.5, 2.5 and
        // 0.25 have exact binary forms, so EXPECT_EQ needs no tolerance.
        double expected;
        uint32_t severity;  // LOG_NUM_LOGTYPES: nothing logged
        Text message;
    } cases[] = {
        {INT, u"Hex", 16, LOG_NUM_LOGTYPES, u""},
        {INT, u"Oct", 8, LOG_NUM_LOGTYPES, u""},
        {INT, u"Neg", -5, LOG_NUM_LOGTYPES, u""},
        {INT, u"BlankTail", 7, LOG_NUM_LOGTYPES, u""},
        {INT, u"Trail", 12, LOG_TYPE_PERF, u"The profile string [N]:Trail:'12abc' contains trailing non-whitespace characters."},
        {INT, u"Word", -1, LOG_TYPE_ERROR, u"The profile string [N]:Word:'abc' is not a valid integer."},
        {INT, u"Missing", -1, LOG_NUM_LOGTYPES, u""},
        {INT, u"Empty", -1, LOG_NUM_LOGTYPES, u""},
        {UNSIGNED, u"Max", 4294967295.0, LOG_NUM_LOGTYPES, u""},
        {UNSIGNED, u"Hex", 16, LOG_NUM_LOGTYPES, u""},
        {UNSIGNED, u"Word", 99, LOG_TYPE_ERROR, u"The profile string [N]:Word:'abc' is not a valid unsigned integer."},
        {FLOAT, u"F", 1.5, LOG_NUM_LOGTYPES, u""},
        {FLOAT, u"FTrail", 2.5, LOG_TYPE_PERF, u"The profile string [N]:FTrail:'2.5x' contains trailing non-whitespace characters."},
        {FLOAT, u"Word", 0.25, LOG_TYPE_ERROR, u"The profile string [N]:Word:'abc' is not a valid float."},
    };
    for (const Case& c : cases) {
        LogQueue* queue = LogQueueCreate(0);
        double got = 0;
        // The defaults -1, 99 and 0.25 differ from the numbers that the parsable rows expect, so a
        // wrong fallback cannot pass for a parsed value.
        switch (c.kind) {
            case INT: got = ProfileGetInt(profile, u"N", c.key, -1, 0); break;
            case UNSIGNED: got = ProfileGetUnsigned(profile, u"N", c.key, 99, 0); break;
            case FLOAT: got = ProfileGetFloat(profile, u"N", c.key, 0.25f, 0); break;
        }
        auto messages = DrainLog(queue);
        LogQueueDestroy(queue);
        std::string key(c.key, c.key + Text(c.key).size());
        EXPECT_EQ(got, c.expected) << key;
        if (c.severity == LOG_NUM_LOGTYPES) {
            EXPECT_TRUE(messages.empty()) << key;
        } else {
            ASSERT_EQ(messages.size(), 1u) << key;
            EXPECT_EQ(messages[0].first, c.severity) << key;
            EXPECT_EQ(messages[0].second, c.message) << key;
        }
    }
    // In "Empty=,3" value 0 is empty and gave the default above, while value 1 is the 3.
    EXPECT_EQ(ProfileGetInt(profile, u"N", u"Empty", -1, 1), 3);
    HandleClose(profile);
}

TEST(Profile, SavedFormKeepsEditsAndOrder) {
    HProfile profile = ParsedProfile(
        u"; comments are not kept\nLoose=1\n[Prefs]\nName = \"Ann\" ; who\nList=a,,c\nBare\n[Empty]\n[prefs]\nname=Bob\n");
    // Fills the gap in "a,,c" and gives "a,B,c". The next call sets index 2 of a new key, so the
    // two values before it are saved as empty, ",,n".
    ProfileSetString(profile, u"PREFS", u"List", u"B", 1);
    ProfileSetString(profile, u"Prefs", u"New", u"n", 2);
    ProfileSetString(profile, u"", u"Loose", u"3", 2);
    // Neither section nor key exists yet; the setter creates both, after the sections already
    // there.
    ProfileSetUnsigned(profile, u"File", u"ClientPort", 4294967295u, 0);
    // The unnamed section is saved under "[]" and a key without values as "Bare=". Names keep
    // their first spelling, so name=Bob is saved as Name=Bob, and a blank line follows each
    // section, empty ones too.
    EXPECT_EQ(Saved(profile),
              u"[]\r\nLoose=1,,3\r\n\r\n"
              u"[Prefs]\r\nName=Bob\r\nList=a,B,c\r\nBare=\r\nNew=,,n\r\n\r\n"
              u"[Empty]\r\n\r\n"
              u"[File]\r\nClientPort=4294967295\r\n\r\n");
    EXPECT_EQ(ProfileGetUnsigned(profile, u"file", u"clientport", 0, 0), 4294967295u);

    // What is saved reads back the same.
    TArray<uint8_t> bytes;
    ProfileSaveToArray(profile, &bytes);
    HProfile again = ProfileCreate();
    // The array already starts with the mark, so the Parse helper, which would add a second one,
    // is not used. The byte count is halved because the length is in 16-bit units.
    ProfileParse(again, reinterpret_cast<const char16_t*>(bytes.Ptr()), bytes.Count() / 2);
    // Equality also needs "[]" to read back as the unnamed section.
    EXPECT_EQ(Saved(again), Saved(profile));
    EXPECT_EQ(Get(again, u"Prefs", u"New", 2), u"n");
    HandleClose(again);
    HandleClose(profile);
}

TEST(Profile, SavedPiecesAreCutAt4095Characters) {
    HProfile profile = ProfileCreate();
    Text longValue(5000, u'v');
    Text longKey(4100, u'k');
    ProfileSetString(profile, u"S", u"K", longValue.c_str(), 0);
    ProfileSetString(profile, u"S", longKey.c_str(), u"x", 0);
    // The limit holds for each written piece, not for the line. "K=" and its value are separate
    // pieces, so 4095 of the 5000 v remain. A key and its "=" are one piece of 4101 characters, so
    // the cut drops five k and the "=", and the value x follows directly.
    EXPECT_EQ(Saved(profile), u"[S]\r\nK=" + Text(4095, u'v') + u"\r\n" + Text(4095, u'k') + u"x\r\n\r\n");
    HandleClose(profile);
}

class ProfileFile : public FileTestDir {
protected:
    // Both the file helper and the profile helper by the one name.
    using FileTestDir::Get;
    static Text Get(HProfile profile, const char16_t* section, const char16_t* key, uint32_t index = 0) {
        // The namespace must be spelled out: an unqualified call would find this member first and
        // recurse.
        return ProfileTest_cpp::Get(profile, section, key, index);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted to be comparable.
        // Folders are listed too, which lets a test see anything a save left behind.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Text as UTF-16 little-endian bytes with the mark.
    static std::string Utf16File(const Text& body) {
        // These two bytes are the mark in little-endian order, and the loop keeps that order:
        // U+00C5 becomes C5 00.
        std::string bytes = "\xFF\xFE";
        for (char16_t ch : body) {
            bytes.push_back(static_cast<char>(ch & 0xFF));
            bytes.push_back(static_cast<char>(ch >> 8));
        }
        return bytes;
    }
};

TEST_F(ProfileFile, QueuedFilesMergeInOrderBeforeAnyAccess) {
    Put("first.ini", Utf16File(u"[S]\r\nKey=a,b,c\r\nOnly=1\r\nName=\u00c5sa"));
    Put("second.ini", "[S]\nKey=x\nName=J\xC3\xB6rg\n");  // UTF-8 without a mark
    HProfile profile = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(profile, Path("first.ini").c_str()));
    ASSERT_TRUE(ProfileAddFile(profile, Path("second.ini").c_str()));
    // A file that cannot be opened is refused at once and does not disturb the two already queued.
    EXPECT_FALSE(ProfileAddFile(profile, Path("missing.ini").c_str()));
    // A direct parse comes after what is queued.
    Parse(profile, u"[S]\nOnly=2");
    // Merging goes by value index: "x" from the second file replaces only "a", so b and c of the
    // first file remain.
    EXPECT_EQ(Get(profile, u"S", u"Key", 0), u"x");
    EXPECT_EQ(Get(profile, u"S", u"Key", 1), u"b");
    EXPECT_EQ(Get(profile, u"S", u"Key", 2), u"c");
    EXPECT_EQ(Get(profile, u"S", u"Only"), u"2");
    EXPECT_EQ(Get(profile, u"S", u"Name"), u"J\u00f6rg");
    EXPECT_EQ(ExeFileGetOpenCount(), 0u);  // parsed files are closed at once

    // Files still queued when the profile closes are closed unread.
    ASSERT_TRUE(ProfileAddFile(profile, Path("first.ini").c_str()));
    // Nothing has read the profile since the file was added, so it is still queued and open.
    EXPECT_EQ(ExeFileGetOpenCount(), 1u);
    HandleClose(profile);
    EXPECT_TRUE(WaitIdle());  // its load may still be landing
}

TEST_F(ProfileFile, ArchiveFilesByCodedPath) {
    HArchive archive = FileArchiveOpen(Path("data.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    // Coded paths carry only an id, so an archive must be the default before they can be resolved.
    FileSetDefaultArchive(archive);
    HFile stored = FileOpenById(7, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(stored, nullptr);
    std::string bytes = Utf16File(u"[Disc]\r\nName=One");
    FileWrite(stored, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Closed before the profile is asked to open the same stream.
    HandleClose(stored);

    char16_t idPath[FILE_ID_PATH_CHARS];
    FileMakeIdPath(7, idPath);
    char16_t absentPath[FILE_ID_PATH_CHARS];
    FileMakeIdPath(8, absentPath);
    HProfile profile = ProfileCreate();
    // Id 8 has no stream yet. After the save below the same path can be added, which shows that
    // the save created it.
    EXPECT_FALSE(ProfileAddFile(profile, absentPath));
    ASSERT_TRUE(ProfileAddFile(profile, idPath));
    EXPECT_EQ(Get(profile, u"Disc", u"Name"), u"One");

    // Saving to a coded path stores the archive stream, not a file of that name.
    ProfileSetString(profile, u"Disc", u"Name", u"Two", 0);
    ASSERT_TRUE(ProfileSave(profile, absentPath));
    // A second profile has to load the stream, so "Two" cannot come from the memory of the first.
    HProfile again = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(again, absentPath));
    EXPECT_EQ(Get(again, u"Disc", u"Name"), u"Two");
    EXPECT_EQ(Names(), std::vector<std::string>{"data.dat"});
    HandleClose(again);
    HandleClose(profile);
    // Closed last, after both profiles that used its streams.
    HandleClose(archive);
}

TEST_F(ProfileFile, SaveReplacesTheFileWholeAndOwnerOnly) {
    // The old file has 43 bytes and the new form 34, so writing over it in place would leave nine
    // old bytes at the end.
    Put("Prefs.ini", "old content that is longer than the new one");
    // Sets a wider mode first, so the 0600 found below must come from the save and not from the
    // replaced file.
    ASSERT_EQ(chmod(SysPath("Prefs.ini").c_str(), 0644), 0);

    HProfile profile = ParsedProfile(u"[Prefs]\nA=1");
    ASSERT_TRUE(ProfileSave(profile, Path("Prefs.ini").c_str()));
    // The save finishes in the background; reading the file before this could still show the old
    // content.
    ASSERT_TRUE(WaitIdle());
    TArray<uint8_t> expected;
    ProfileSaveToArray(profile, &expected);
    // Built with an explicit length because UTF-16 text is full of zero bytes, at which a plain
    // pointer would end the string.
    EXPECT_EQ(Get("Prefs.ini"), std::string(reinterpret_cast<const char*>(expected.Ptr()), expected.Count()));
    struct stat info;
    ASSERT_EQ(stat(SysPath("Prefs.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Names(), std::vector<std::string>{"Prefs.ini"});  // no temporary left behind
    HandleClose(profile);
}

TEST_F(ProfileFile, FailedSaveLeavesNothingBehind) {
    HProfile profile = ParsedProfile(u"[Prefs]\nA=1");
    // A missing folder, and below it a folder in place of the target, are reported by the return
    // value itself.
    EXPECT_FALSE(ProfileSave(profile, Path("missing/Prefs.ini").c_str()));
    ASSERT_EQ(mkdir(SysPath("sub").c_str(), 0700), 0);
    EXPECT_FALSE(ProfileSave(profile, Path("sub").c_str()));
    EXPECT_EQ(Names(), std::vector<std::string>{"sub"});
    EXPECT_EQ(Get(profile, u"Prefs", u"A"), u"1");

    // The replacement cannot be written (a folder holds its temporary name): the
    // failure comes in the background, is logged, and the old file stays whole.
    Put("Prefs.ini", "old");
    ASSERT_EQ(mkdir(SysPath("Prefs.ini~new").c_str(), 0700), 0);
    LogQueue* queue = LogQueueCreate(0);
    // Returns true because the write has only been started. The failure appears in the log, so the
    // wait has to come before the queue is drained.
    EXPECT_TRUE(ProfileSave(profile, Path("Prefs.ini").c_str()));
    ASSERT_TRUE(WaitIdle());
    auto messages = DrainLog(queue);
    LogQueueDestroy(queue);
    EXPECT_EQ(Get("Prefs.ini"), "old");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].first, LOG_TYPE_ERROR);
    EXPECT_NE(messages[0].second.find(u"could not be written"), Text::npos);
    HandleClose(profile);
}

TEST(Profile, EnumeratorsHoldTheProfileAndFollowTheLiveList) {
    HProfile profile = ParsedProfile(u"[A]\nk1=1\n");
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, u"a");
    EXPECT_EQ(Text(ProfileSectionEnumNext(sections)), u"A");
    // Reaching the end is not final: after B is added below, the same enumerator goes on and
    // returns it.
    EXPECT_EQ(ProfileSectionEnumNext(sections), nullptr);
    ProfileSetString(profile, u"B", u"x", u"1", 0);
    // Added before the key enumerator takes its first step, yet seen in its place after k1, so
    // creating an enumerator takes no snapshot.
    ProfileSetString(profile, u"A", u"k2", u"2", 0);
    HandleClose(profile);  // the enumerators keep it alive
    EXPECT_EQ(Text(ProfileSectionEnumNext(sections)), u"B");
    EXPECT_EQ(Text(ProfileKeyEnumNext(keys)), u"k1");
    EXPECT_EQ(Text(ProfileKeyEnumNext(keys)), u"k2");
    EXPECT_EQ(ProfileKeyEnumNext(keys), nullptr);
    HandleClose(sections);
    HandleClose(keys);
}

// The second argument of EXPECT_FATAL is the text expected from the failing check, so a call that
// dies for another reason does not pass.
TEST(Profile, MisuseIsFatal) {
    HProfile profile = ProfileCreate();
    EXPECT_FATAL(ProfileGetString(profile, nullptr, u"k", kDef, 0), "sectionStr");
    EXPECT_FATAL(ProfileGetInt(profile, u"s", nullptr, 0, 0), "keyStr");
    EXPECT_FATAL(ProfileSetString(profile, u"s", u"k", nullptr, 0), "valuestr");
    HRiff riff = RiffCreate(1);
    // The compiler accepts a handle of another kind here, so the mix-up can only be caught by a
    // check at run time.
    EXPECT_FATAL(ProfileGetString(riff, u"s", u"k", kDef, 0), "profile");
    EXPECT_FATAL(ProfileSectionEnumNext(profile), "enumerator");
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, u"s");
    // Section and key enumerators are kinds of their own: passing one for the other is as fatal as
    // passing a profile.
    EXPECT_FATAL(ProfileSectionEnumNext(keys), "enumerator");
    HandleClose(keys);
    HandleClose(riff);
    HandleClose(profile);
}

}  // namespace

}  // namespace ProfileTest_cpp
