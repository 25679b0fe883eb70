/*
 * Exercises the functions that read, skip and write tagged records in two forms: a one-byte tag
 * followed by a four-byte little-endian length, or, under MAP_STAGE_STRIP, the tag alone. Readers
 * advance the caller's cursor toward an end pointer and report bad data by returning false.
 * Writers append to a byte array, and the position set when a record begins is passed back when it
 * ends so that its length can be filled in. Broken preconditions are fatal instead.
 */
#include "Engine/Map/Services/MsChunk.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Map/MapData.h"
#include "Support/Fatal.h"

namespace MsChunkTest_cpp {

namespace {

struct ReadCase {
    const char* name;
    uint32_t stage;
    std::vector<uint8_t> bytes;
    uint32_t expectTag;
    bool result;
    // Counts header bytes consumed, even by a failed read: 5 with a length, 1 stripped, 0 when the
    // header itself does not fit.
    ptrdiff_t cursorMoved;
    uint32_t length;  // stored length (stages with lengths), else 0xffffffff untouched
};

TEST(MsChunk, ReadRecordCasesInBothForms) {
    // In "length past end" the header gives 4 but two bytes remain, so the read fails with the
    // length already stored. A wrong tag fails earlier and leaves the length untouched.
    const ReadCase cases[] = {
        {"exhausted, lengths", MAP_STAGE_BLOAT, {}, 7, false, 0, 0xffffffff},
        {"exhausted, stripped", MAP_STAGE_STRIP, {}, 7, false, 0, 0xffffffff},
        {"four bytes left", MAP_STAGE_BLOAT, {7, 0, 0, 0}, 7, false, 0, 0xffffffff},
        {"length past end", MAP_STAGE_RAW, {7, 4, 0, 0, 0, 1, 2}, 7, false, 5, 4},
        {"huge length", MAP_STAGE_BLOAT, {7, 0xff, 0xff, 0xff, 0xff}, 7, false, 5, 0xffffffff},
        {"wrong tag, lengths", MAP_STAGE_BLOAT, {8, 0, 0, 0, 0}, 7, false, 5, 0xffffffff},
        {"wrong tag, stripped", MAP_STAGE_STRIP, {8, 1}, 7, false, 1, 0xffffffff},
        {"length 0", MAP_STAGE_BLOAT, {7, 0, 0, 0, 0, 9}, 7, true, 5, 0},
        {"body to the end", MAP_STAGE_BLOAT, {7, 2, 0, 0, 0, 1, 2}, 7, true, 5, 2},
        {"stripped match", MAP_STAGE_STRIP, {255, 1}, 255, true, 1, 0xffffffff},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* begin = c.bytes.data();
        const uint8_t* end = begin + c.bytes.size();
        const uint8_t* cursor = begin;
        uint32_t length = 0xffffffff;
        // A stripped record has no length to return, and passing a pointer for one is fatal.
        uint32_t* out = c.stage == MAP_STAGE_STRIP ? nullptr : &length;
        EXPECT_EQ(MsChunkReadRecord(c.stage, &cursor, end, c.expectTag, out), c.result);
        EXPECT_EQ(cursor - begin, c.cursorMoved);
        EXPECT_EQ(length, c.length);

        // ReadNext reads the same header whatever its tag.
        cursor = begin;
        uint32_t tag = 0xffffffff;
        length = 0xffffffff;
        bool fits = MsChunkReadNext(c.stage, &cursor, end, &tag, out);
        // Rows that move the cursor have a complete header, so the tag and length bytes can be
        // indexed here.
        if (c.cursorMoved) {
            EXPECT_EQ(tag, c.bytes[0]);
            // Rebuilds the length low byte first: {7, 4, 0, 0, 0, 1, 2} gives 4 against 2 bytes
            // left, so it does not fit. The top byte is widened before its shift because 0xff <<
            // 24 would overflow an int.
            bool bodyFits = c.stage == MAP_STAGE_STRIP ||
                            uint64_t(end - cursor) >= (c.bytes[1] | c.bytes[2] << 8 |
                                                       c.bytes[3] << 16 | uint64_t(c.bytes[4]) << 24);
            EXPECT_EQ(fits, bodyFits);
        } else {
            EXPECT_FALSE(fits);
            EXPECT_EQ(cursor, begin);
        }
    }
}

TEST(MsChunk, SkipStopsAtTheEndAndNeverBeyond) {
    const uint8_t exact[] = {3, 2, 0, 0, 0, 1, 2};
    const uint8_t* cursor = exact;
    EXPECT_TRUE(MsChunkSkipRecord(MAP_STAGE_BLOAT, &cursor, exact + sizeof(exact)));
    EXPECT_EQ(cursor, exact + sizeof(exact));

    // Exhausted: false, cursor unmoved.
    EXPECT_FALSE(MsChunkSkipRecord(MAP_STAGE_BLOAT, &cursor, exact + sizeof(exact)));
    EXPECT_EQ(cursor, exact + sizeof(exact));

    // A body running past the end fails and leaves the cursor on the end.
    const uint8_t over[] = {3, 9, 0, 0, 0, 1};
    cursor = over;
    EXPECT_FALSE(MsChunkSkipRecord(MAP_STAGE_RAW, &cursor, over + sizeof(over)));
    EXPECT_EQ(cursor, over + sizeof(over));
}

TEST(MsChunk, WritesRecordsInBothForms) {
    const uint8_t body[] = {0xa, 0xb, 0xc};
    TArray<uint8_t> withLengths;
    uint32_t pos = 0;
    MsChunkBeginRecord(MAP_STAGE_BLOAT, 42, 0, &pos, &withLengths);
    withLengths.AppendRun(body, 3);
    MsChunkEndRecord(MAP_STAGE_BLOAT, pos, &withLengths);
    EXPECT_EQ(std::vector<uint8_t>(withLengths.begin(), withLengths.end()),
              (std::vector<uint8_t>{42, 3, 0, 0, 0, 0xa, 0xb, 0xc}));

    TArray<uint8_t> stripped;
    MsChunkBeginRecord(MAP_STAGE_STRIP, 42, 0, &pos, &stripped);
    stripped.AppendRun(body, 3);
    // No end call is made for this form, which has no length to fill in.
    EXPECT_EQ(std::vector<uint8_t>(stripped.begin(), stripped.end()),
              (std::vector<uint8_t>{42, 0xa, 0xb, 0xc}));
}

TEST(MsChunk, NestedRecordsCoverTheInnerHeaderAndReadBack) {
    TArray<uint8_t> out;
    out.Append(0x99);  // a record need not start the array
    uint32_t outer = 0, inner = 0;
    MsChunkBeginRecord(MAP_STAGE_RAW, 1, 0, &outer, &out);
    MsChunkBeginRecord(MAP_STAGE_RAW, 2, 0, &inner, &out);
    out.Append(5);
    out.Append(6);
    // Closed before the 7 is appended, so the inner length counts only 5 and 6.
    MsChunkEndRecord(MAP_STAGE_RAW, inner, &out);
    out.Append(7);
    MsChunkEndRecord(MAP_STAGE_RAW, outer, &out);
    ASSERT_EQ(out.Count(), 1u + 5 + 5 + 2 + 1);

    const uint8_t* cursor = out.Ptr() + 1;
    const uint8_t* end = out.end();
    uint32_t bytes = 0;
    ASSERT_TRUE(MsChunkReadRecord(MAP_STAGE_RAW, &cursor, end, 1, &bytes));
    EXPECT_EQ(bytes, 5u + 2 + 1);
    // The outer read left the cursor on its body, which is where the inner header starts.
    ASSERT_TRUE(MsChunkReadRecord(MAP_STAGE_RAW, &cursor, end, 2, &bytes));
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(cursor[0], 5);
}

TEST(MsChunk, MisuseIsFatal) {
    TArray<uint8_t> out;
    const uint8_t data[] = {1};
    const uint8_t* cursor = data;
    uint32_t bytes;
    EXPECT_FATAL(MsChunkReadRecord(MAP_STAGE_BLOAT, &cursor, data + 1, 256, &bytes), "tag < 256");
    // The tag matches and fits, so the non-null length pointer is the only broken rule.
    EXPECT_FATAL(MsChunkReadRecord(MAP_STAGE_STRIP, &cursor, data + 1, 1, &bytes), "bytes == NULL");
    EXPECT_FATAL(MsChunkSkipRecord(MAP_STAGE_STRIP, &cursor, data + 1), "stage != MAP_STAGE_STRIP");
    EXPECT_FATAL(MsChunkBeginRecord(MAP_STAGE_BLOAT, 300, 0, nullptr, &out), "tag < 256");
    EXPECT_FATAL(MsChunkEndRecord(MAP_STAGE_STRIP, 0, &out), "stage != MAP_STAGE_STRIP");
}

}  // namespace

}  // namespace MsChunkTest_cpp
