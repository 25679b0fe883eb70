/*
 * Checks the reader and writer of a chunk of file names, and how a file name is shown as text. In
 * memory the names form a packed list, each ending in a zero character. MapPathRead appends a
 * chunk's names to such a list, or logs one line and leaves the list as it was; MapPathWrite turns
 * a list that ends in an empty string back into a chunk. The reader does not add that closing
 * string, so a caller must append it before writing.
 */
#include "Engine/Map/MapPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

namespace MapPathTest_cpp {

namespace {

// Writes the signature low byte first, a version byte, and each name as 16-bit characters, low
// byte first, with a zero after it. No closing empty string follows the last name.
std::vector<uint8_t> Chunk(uint32_t signature, uint8_t version, const std::vector<std::u16string>& names) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(signature >> (8 * i)));
    out.push_back(version);
    for (const std::u16string& name : names) {
        for (char16_t ch : name) {
            out.push_back(uint8_t(ch));
            out.push_back(uint8_t(ch >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// The names of a packed list (without its closing empty string).
std::vector<std::u16string> Names(const TArray<char16_t>& list) {
    // Stepping by the length plus one skips the terminator, so every name in the list must have
    // one. The count ends the walk, as the list has no closing empty string here.
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < list.Count();) {
        std::u16string name(list.Ptr() + i);
        names.push_back(name);
        i += uint32_t(name.size()) + 1;
    }
    return names;
}

TEST(MapPath, ReadsNamesInOrderAndWritesThemBack) {
    // 259 characters is the longest name accepted, and U+20AC has a high byte that is not zero, so
    // a reader that dropped it would fail.
    const std::vector<std::u16string> names = {u"a.mdl", std::u16string(259, u'x'), u"\u20ac"};
    for (uint32_t signature : {MAP_PATH_SIGNATURE, MAP_PATH_SIGNATURE_OLD}) {
        std::vector<uint8_t> chunk = Chunk(signature, 1, names);
        TArray<char16_t> list;
        list.Append(u'p');  // names already in the list stay
        list.Append(0);
        ASSERT_TRUE(MapPathRead(uint32_t(chunk.size()), chunk.data() + 0, &list));
        std::vector<std::u16string> expected = {u"p"};
        expected.insert(expected.end(), names.begin(), names.end());
        EXPECT_EQ(Names(list), expected);
    }

    // Reading odd-aligned data and writing the list back gives the current signature.
    std::vector<uint8_t> chunk = Chunk(MAP_PATH_SIGNATURE, 1, names);
    // Appended byte by byte: gcc 12 at -O3 takes a range insert into the one-byte vector
    // for a copy out of its bounds (-Warray-bounds, a false positive).
    std::vector<uint8_t> shifted(1, 0xee);
    for (uint8_t b : chunk)
        shifted.push_back(b);
    TArray<char16_t> list;
    // The header is 5 bytes, so names start at an odd offset in an unshifted chunk. Shifted by
    // one, the signature is at the odd offset instead and the names at an even one.
    ASSERT_TRUE(MapPathRead(uint32_t(chunk.size()), shifted.data() + 1, &list));
    // MapPathWrite gets only a pointer, so this empty string is what tells it where the list ends.
    list.Append(0);
    TArray<uint8_t> written;
    MapPathWrite(list.Ptr(), &written);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), chunk);
}

TEST(MapPath, EmptyChunkIsFiveBytesAndHasNoNames) {
    // A lone terminator is a list with no names, which leaves just the 4 signature bytes and the
    // version.
    const char16_t empty[] = {0};
    TArray<uint8_t> written;
    MapPathWrite(empty, &written);
    ASSERT_EQ(written.Count(), 5u);
    TArray<char16_t> list;
    EXPECT_TRUE(MapPathRead(written.Count(), written.Ptr(), &list));
    EXPECT_EQ(list.Count(), 0u);
}

TEST(MapPath, UnterminatedTailEndsTheList) {
    // The tail is not an error: the read succeeds and drops the name that never reached its
    // terminator.
    std::vector<uint8_t> chunk = Chunk(MAP_PATH_SIGNATURE, 1, {u"ab"});
    for (uint8_t b : {uint8_t('c'), uint8_t(0), uint8_t('d')})  // "c" and half a character
        chunk.push_back(b);
    TArray<char16_t> list;
    ASSERT_TRUE(MapPathRead(uint32_t(chunk.size()), chunk.data(), &list));
    EXPECT_EQ(Names(list), std::vector<std::u16string>{u"ab"});
}

TEST(MapPath, BadChunksAreRefusedAndLeaveTheList) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* log;
    };
    // A valid name comes before the bad one, so the reader must also take back what it has already
    // appended.
    std::vector<uint8_t> longName = Chunk(MAP_PATH_SIGNATURE, 1, {u"ok", std::u16string(260, u'y')});
    // The short case holds the right signature, 0x29939830 low byte first, and lacks only the
    // version byte. The overlong name has no fixed text here because its log line is built below,
    // cut to 259 characters.
    const Case cases[] = {
        {"short", {0x30, 0x98, 0x93, 0x29}, "MapPath: Invalid size"},
        {"signature", Chunk(0x12345678, 1, {}), "MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {"version", Chunk(MAP_PATH_SIGNATURE, 2, {}), "MapPath: Invalid version (found 2, expected 1)"},
        {"empty name", Chunk(MAP_PATH_SIGNATURE, 1, {u"ok", u""}), "MapPath: Invalid filename ''"},
        {"260 characters", longName, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        TArray<char16_t> list;
        list.Append(u'q');
        list.Append(0);
        EXPECT_FALSE(MapPathRead(uint32_t(c.bytes.size()), c.bytes.data(), &list));
        EXPECT_EQ(Names(list), std::vector<std::u16string>{u"q"});
        std::vector<std::string> lines = log.Take(2);
        ASSERT_EQ(lines.size(), 1u);
        if (c.log)
            EXPECT_EQ(lines[0], c.log);
        else
            EXPECT_EQ(lines[0], "MapPath: Invalid filename '" + std::string(259, 'y') + "'");
    }
}

TEST(MapPath, WritingAnOverlongNameIsFatal) {
    // The added zero ends the name and the one from c_str closes the list, so only the length of
    // 260 is wrong.
    std::u16string list = std::u16string(260, u'z') + u'\0';
    TArray<uint8_t> written;
    CLogCapture log;
    EXPECT_FATAL(MapPathWrite(list.c_str(), &written), "pathValid");
}

TEST(FileDisplayName, CodedIdsPrintAsNumbersOtherNamesAsThemselves) {
    // The id is shown in hexadecimal, padded to six digits.
    char16_t coded[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x1234, coded);
    FileDisplayName display;
    FileDisplayNameInit(&display, coded);
    EXPECT_EQ(std::u16string(display.text), u"0x001234");
    FileDisplayNameInit(&display, u"maps/a.map");
    EXPECT_EQ(std::u16string(display.text), u"maps/a.map");
}

}  // namespace

}  // namespace MapPathTest_cpp
