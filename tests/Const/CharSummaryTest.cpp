/*
 * Checks the upgrade of packed character records from version 3 to version 6, both through the
 * single chained call and step by step. MakeV3 builds a low-byte-first input, the code under test
 * writes its result into a TArray, and Word reads fields back for comparison. The first test
 * follows each part of a good record to its new place. The second damages size, count or version
 * one at a time and checks how far the upgrade gets.
 */
#include "Const/CharSummary.h"

#include <gtest/gtest.h>

#include <vector>

namespace CharSummaryTest_cpp {

namespace {

// A version-3 record: header values, five words, count entries of (0x1100 + i, 0x2200 + i).
std::vector<uint8_t> MakeV3(uint32_t profession, uint32_t count, uint32_t bytes = 0) {
    // Header and words fill bytes 0 to 31, the count is byte 32 and entries start at 33, so two
    // entries make 41 bytes. A nonzero bytes forces a size that may disagree with count.
    std::vector<uint8_t> r(bytes ? bytes : 33 + 4 * count);
    auto put = [&](size_t at, uint32_t v, int width) {
        for (int i = 0; i < width; ++i)
            r[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 3, 2);
    put(2, 0xBEEF, 2);
    put(4, 0x01020304, 4);
    put(8, profession << 20 | 0x5, 4);
    for (uint32_t w = 0; w < 5; ++w)
        put(12 + 4 * w, 0xA0 + w, 4);
    r[32] = static_cast<uint8_t>(count);
    // The count byte keeps the requested number even if the buffer is short: with 5 entries in 50
    // bytes, i = 3 ends at 49 and is written, while i = 4 would end at 53 and is left out.
    for (uint32_t i = 0; i < count && 33 + 4 * i + 4 <= r.size(); ++i) {
        put(33 + 4 * i, 0x1100 + i, 2);
        put(35 + 4 * i, 0x2200 + i, 2);
    }
    return r;
}

// The top byte is cast before its shift because a uint8_t promotes to int, where 0x80 << 24 would
// reach the sign bit.
uint32_t Word(const TArray<uint8_t>& a, uint32_t at) {
    return a[at] | a[at + 1] << 8 | a[at + 2] << 16 | static_cast<uint32_t>(a[at + 3]) << 24;
}

TEST(CharSummary, Version3UpgradesToVersion6) {
    struct Case {
        uint32_t profession, count, chapter;
    };
    for (Case c : {Case{7, 2, 2}, Case{8, 0, 2}, Case{1, 5, 1}, Case{6, 1, 1}}) {
        std::vector<uint8_t> v3 = MakeV3(c.profession, c.count);
        TArray<uint8_t> out;
        ASSERT_EQ(CharSummaryUpgrade(uint32_t(v3.size()), v3.data(), &out), 6u) << c.profession;
        // Two entries grow from 41 to 47 bytes. The ASSERT leaves the test on a mismatch, before
        // the indexes below could run past the array.
        ASSERT_EQ(out.Count(), 37 + 5 * c.count);
        EXPECT_EQ(out[0] | out[1] << 8, 6);
        EXPECT_EQ(out[2] | out[3] << 8, 0xBEEF);
        EXPECT_EQ(Word(out, 4), 0x01020304u);
        EXPECT_EQ(Word(out, 8), c.profession << 20 | 0x5);
        for (uint32_t w = 0; w < 4; ++w)
            EXPECT_EQ(Word(out, 12 + 4 * w), 0xA1 + w);  // the first version-3 word is dropped
        // Dropping one word moves the other four down to 12 to 27, which frees bytes 28 to 31 for
        // this value and keeps the count at 32.
        EXPECT_EQ(Word(out, 28), c.chapter | 0x4000);
        EXPECT_EQ(out[32], c.count);
        EXPECT_EQ(Word(out, 33), 0u);
        for (uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(Word(out, 37 + 5 * i), (0x2200 + i) << 16 | (0x1100 + i));
            EXPECT_EQ(out[37 + 5 * i + 4], 0);
        }
    }
}

TEST(CharSummary, BadRecordsStopTheChain) {
    TArray<uint8_t> out;
    // The 57 bytes fit six entries exactly, so only the count can get this record refused; five
    // entries pass in the test above.
    std::vector<uint8_t> six = MakeV3(7, 6);
    EXPECT_EQ(CharSummaryUpgrade(uint32_t(six.size()), six.data(), &out), 3u);
    std::vector<uint8_t> shortEntries = MakeV3(7, 5, 50);  // needs 53
    EXPECT_EQ(CharSummaryUpgrade(uint32_t(shortEntries.size()), shortEntries.data(), &out), 3u);
    std::vector<uint8_t> tiny = MakeV3(7, 0);
    tiny.pop_back();  // no count
    EXPECT_EQ(CharSummaryUpgrade(uint32_t(tiny.size()), tiny.data(), &out), 3u);
    std::vector<uint8_t> oneShort = MakeV3(7, 1, 36);
    EXPECT_EQ(CharSummaryUpgrade(uint32_t(oneShort.size()), oneShort.data(), &out), 3u);
    std::vector<uint8_t> padded = MakeV3(7, 0, 37);  // a version-3 record holds exactly its entries
    EXPECT_EQ(CharSummaryUpgrade(uint32_t(padded.size()), padded.data(), &out), 3u);
    // One byte cannot hold the two-byte version, so the result is 0 and not a version number.
    EXPECT_EQ(CharSummaryUpgrade(1, six.data(), &out), 0u);
    six[0] = 2;
    EXPECT_EQ(CharSummaryUpgrade(uint32_t(six.size()), six.data(), &out), 0u);

    // Versions 4 and 5 are held to their own sizes and counts.
    std::vector<uint8_t> v3 = MakeV3(1, 3);
    TArray<uint8_t> v4;
    ASSERT_TRUE(CharSummaryUpgrade3To4(uint32_t(v3.size()), v3.data(), nullptr, &v4));
    TArray<uint8_t> v5;
    EXPECT_FALSE(CharSummaryUpgrade4To5(v4.Count() - 1, v4.Ptr(), nullptr, &v5));
    v4[32] = 6;
    EXPECT_FALSE(CharSummaryUpgrade4To5(v4.Count() + 20, v4.Ptr(), nullptr, &v5));
    // The count is put back to its real value so that the same buffer can go through the step that
    // must succeed.
    v4[32] = 3;
    ASSERT_TRUE(CharSummaryUpgrade4To5(v4.Count(), v4.Ptr(), nullptr, &v5));
    TArray<uint8_t> v6;
    EXPECT_FALSE(CharSummaryUpgrade5To6(v4.Count(), v4.Ptr(), nullptr, &v6));  // wrong version
    EXPECT_FALSE(CharSummaryUpgrade5To6(v5.Count() - 4, v5.Ptr(), nullptr, &v6));
    ASSERT_TRUE(CharSummaryUpgrade5To6(v5.Count(), v5.Ptr(), nullptr, &v6));

    // A version-6 record is not changed.
    TArray<uint8_t> again;
    EXPECT_EQ(CharSummaryUpgrade(v6.Count(), v6.Ptr(), &again), 6u);
    ASSERT_EQ(again.Count(), v6.Count());
    for (uint32_t i = 0; i < v6.Count(); ++i)
        EXPECT_EQ(again[i], v6[i]);
}

}  // namespace

}  // namespace CharSummaryTest_cpp
