/*
 * Checks the packed appearance word, the cost and experience tables, and the binary form of a
 * character summary. The tables are probed on both sides of each limit, and experience is also
 * compared with a formula kept here. For summaries, the helpers build known words or an old
 * record, the library packs, upgrades or unpacks them, and the result is compared word by word.
 * Outputs are filled with a pattern first, so a value the library fails to write is noticed.
 */
#include "Char/CharData.h"

#include "Const/CharSummary.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <vector>

namespace CharDataTest_cpp {

namespace {

TEST(CharDataAppearance, FieldsPackAndReadBack) {
    // Slot 3 starts at bit 20, so the value 1 lands there as 0x00100000.
    EXPECT_EQ(CharDataAppearancePack(6, 0) | CharDataAppearancePack(3, 1), 0x00100000u);
    // Slot 5 starts at bit 1 and is 4 bits wide: 0x1E shifted right by one is 15, the 4-bit form
    // of -1.
    EXPECT_EQ(CharDataAppearanceGet(5, 0x0000001E), 15u);  // height -1
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, 0x00A00000), 10u);
    // Every field holds its own bits: all ones in each gives the whole word, once.
    uint32_t all = 0;
    for (uint32_t slot = 0; slot < CHAR_APPEARANCES; ++slot) {
        // A value too large for its field is cut to the field's width, so packing all ones yields
        // the field's mask.
        uint32_t field = CharDataAppearancePack(slot, ~0u);
        // No bit may belong to two fields. With the check after the loop that no bit is left over,
        // this proves that the fields exactly fill the word.
        EXPECT_EQ(all & field, 0u) << slot;
        all |= field;
        EXPECT_EQ(CharDataAppearancePack(slot, CharDataAppearanceGet(slot, 0xFFFFFFFF)), field) << slot;
        // With all the bits outside the field set, the field still reads as 0, so nothing leaks in
        // from its neighbours.
        EXPECT_EQ(CharDataAppearanceGet(slot, ~field), 0u) << slot;
    }
    EXPECT_EQ(all, 0xFFFFFFFFu);
}

TEST(CharDataAppearance, BadSlotsAndRowsAreFatal) {
    EXPECT_FATAL(CharDataAppearancePack(8, 0), "slot < arrsize(s_appearanceSlot)");
    EXPECT_FATAL(CharDataAppearanceGet(8, 0), "slot < arrsize(s_appearanceSlot)");
    // Rows 1 and 2 have changed places. Row 3 still carries its own slot number and is returned,
    // while the row at index 1 says slot 2 and is refused.
    CharAppearanceSlot swapped[CHAR_APPEARANCES] = {{0, 15, 5}, {2, 24, 6}, {1, 10, 5}, {3, 20, 4},
                                                    {4, 30, 2}, {5, 1, 4},  {6, 0, 1},  {7, 5, 5}};
    EXPECT_EQ(CharDataAppearanceSlotRow(swapped, 3).shift, 20u);
    EXPECT_FATAL(CharDataAppearanceSlotRow(swapped, 1), "data.slot == slot");
}

TEST(CharDataRanks, CostsOfRanksAndSkills) {
    struct Case {
        uint32_t rank;
        int32_t cost, next;
    };
    // The cost is the total for reaching a rank, and the next cost is the total for the rank
    // above: rank 7 costs 7, and rank 8 costs 9. Rank 12 is the last, so its next cost is -1, and
    // 13 is outside the table.
    for (Case c : {Case{0, 0, 1}, Case{1, 1, 2}, Case{7, 7, 9}, Case{8, 9, 11}, Case{11, 16, 20}, Case{12, 20, -1}}) {
        EXPECT_EQ(CharDataAttribGetRankCost(c.rank), c.cost) << c.rank;
        EXPECT_EQ(CharDataAttribGetNextRankCost(c.rank), c.next) << c.rank;
    }
    EXPECT_FATAL(CharDataAttribGetRankCost(13), "level < arrsize(s_attribPoints)");
    EXPECT_FATAL(CharDataAttribGetNextRankCost(13), "level < arrsize(s_attribPoints)");

    struct Learn {
        uint32_t count, cost;
    };
    // The cost stays at 1000 from 20 learned skills on. The largest count checks that the limit is
    // applied before the count is used as an index.
    for (Learn c : {Learn{0, 50}, Learn{5, 100}, Learn{14, 475}, Learn{19, 900}, Learn{20, 1000}, Learn{25, 1000},
                    Learn{0xFFFFFFFF, 1000}})
        EXPECT_EQ(CharDataGetLearnSkillCost(c.count), c.cost) << c.count;
}

// Experience of the n-th skill point as the rules state it.
uint32_t Requirement(uint32_t n) {
    // The two rules meet at n = 22, where both give 182600. At n = 21 the first gives 21 x 8000 =
    // 168000, and from 22 on each point costs 15000 more.
    return n < 22 ? n * (300 * n + 1700) : 15000 * n - 147400;
}

TEST(CharDataExperience, RangesAroundEveryBoundary) {
    struct Case {
        uint32_t experience, start, term;
    };
    // A range includes its start and excludes its end: 182599 still belongs to the range that
    // began at 168000, and 182600 opens the next one.
    for (Case c : {Case{0, 0, 2000}, Case{1999, 0, 2000}, Case{168000, 168000, 182600}, Case{182599, 168000, 182600},
                   Case{182600, 182600, 197600}}) {
        // Starts at 1 because 0 is an expected result and has to be written by the call.
        uint32_t start = 1, term = 1;
        CharDataExperienceGetSkillRange(c.experience, &start, &term);
        EXPECT_EQ(start, c.start) << c.experience;
        EXPECT_EQ(term, c.term) << c.experience;
    }
    for (uint32_t n = 0; n <= 40; ++n) {
        EXPECT_EQ(CharDataExperienceGetSkillRequirement(n), Requirement(n)) << n;
        uint32_t start, term;
        CharDataExperienceGetSkillRange(Requirement(n), &start, &term);
        EXPECT_EQ(start, Requirement(n)) << n;
        EXPECT_EQ(term, Requirement(n + 1)) << n;
        // Point 0 requires 0 experience, and one less would wrap to the largest value.
        if (n) {
            CharDataExperienceGetSkillRange(Requirement(n) - 1, &start, &term);
            EXPECT_EQ(start, Requirement(n - 1)) << n;
            EXPECT_EQ(term, Requirement(n)) << n;
        }
    }
}

TEST(CharDataExperience, TheTopOfTheRangeDoesNotWrap) {
    // 15000 x 286340 - 147400 is the last requirement below 2^32; the next one is above.
    uint32_t start, term;
    CharDataExperienceGetSkillRange(0xFFFFFFFF, &start, &term);
    // The next requirement, 4294967600, does not fit in 32 bits, so the end of the range is held
    // at 0xFFFFFFFF.
    EXPECT_EQ(start, 4294952600u);
    EXPECT_EQ(term, 0xFFFFFFFFu);
    // One below the last requirement, where the range still has its ordinary width of 15000.
    CharDataExperienceGetSkillRange(4294952599u, &start, &term);
    EXPECT_EQ(start, 4294937600u);
    EXPECT_EQ(term, 4294952600u);
}

// A summary with every field at its top value where the item index allows (items i < n).
std::vector<uint32_t> Summary(uint32_t n) {
    // Starts from zeros, so entries from n on are 0, which is also what unpacking has to produce
    // for them.
    std::vector<uint32_t> s(CHAR_SUMMARY_WORDS, 0);
    s[CHAR_SUMMARY_APPEARANCE] = 0x80A1B2C3;
    s[CHAR_SUMMARY_SERVER_VALUE] = 0xF;
    for (uint32_t i = 0; i < 4; ++i)
        s[CHAR_SUMMARY_GUILD + i] = 0x11111111 * (i + 1);
    s[CHAR_SUMMARY_ITEM_COUNT] = n;
    for (uint32_t i = 0; i < n; ++i) {
        // Each item gets different values in its three lists, so exchanged items or lists would
        // show in the comparison.
        s[CHAR_SUMMARY_ITEM_FIRST + i] = 0xFFF0 + i;
        s[CHAR_SUMMARY_ITEM_SECOND + i] = 0x100 * i + 7;
        s[CHAR_SUMMARY_ITEM_THIRD + i] = 0xF0 + i;
    }
    s[CHAR_SUMMARY_LEVEL] = 20 + n;
    s[CHAR_SUMMARY_MAP] = 876 - n;
    s[CHAR_SUMMARY_MAP_VALUE] = 0xDEADBEEF;
    s[CHAR_SUMMARY_PVP] = n & 1;
    s[CHAR_SUMMARY_SECONDARY] = 10 - n;
    s[CHAR_SUMMARY_DISPLAY] = 1 - (n & 1);
    return s;
}

// Unpacks a copy of exactly the record's bytes, so a read past them is caught.
bool Unpack(const std::vector<uint8_t>& record, std::vector<uint32_t>* words, uint32_t* converted) {
    std::vector<uint8_t> exact(record);
    // Filled with a pattern, so each word of the result has to be written, including those of
    // unused items.
    words->assign(CHAR_SUMMARY_WORDS, 0xCCCCCCCC);
    return CharSummaryUnpack(exact.data(), uint32_t(exact.size()), words->data(), converted);
}

std::vector<uint8_t> Bytes(const TArray<uint8_t>& a) {
    return std::vector<uint8_t>(a.begin(), a.end());
}

TEST(CharSummaryRecord, PacksAndUnpacksEveryItemCount) {
    for (uint32_t n = 0; n <= CHAR_SUMMARY_MAX_ENTRIES; ++n) {
        std::vector<uint32_t> in = Summary(n);
        TArray<uint8_t> packed;
        packed.Append(0xAA);  // appended behind what the array holds
        CharSummaryPack(in.data(), &packed);
        // One byte was there before, the fixed part takes 37, and each item takes 5.
        ASSERT_EQ(packed.Count(), 1 + 37 + 5 * n);
        std::vector<uint8_t> record(packed.begin() + 1, packed.end());
        // The first two bytes hold the version, low byte first.
        EXPECT_EQ(record[0] | record[1] << 8, 6);
        std::vector<uint32_t> out;
        // Set to 7 so that the 0 expected below must come from the call.
        uint32_t converted = 7;
        ASSERT_TRUE(Unpack(record, &out, &converted)) << n;
        EXPECT_EQ(converted, 0u);
        EXPECT_EQ(out, in) << n;
    }
    // Only the low bits of the bit-field words and of the items are kept.
    std::vector<uint32_t> wide = Summary(1);
    // Each value has a bit set just above or beyond its field, and packing drops it silently: 0x1F
    // keeps 4 bits and reads back as 0xF, 0x21 keeps 5 and gives 1, and 0x10005 keeps 16 and gives
    // 5.
    wide[CHAR_SUMMARY_SERVER_VALUE] = 0x1F;
    wide[CHAR_SUMMARY_LEVEL] = 0x21;
    wide[CHAR_SUMMARY_PVP] = 2;
    wide[CHAR_SUMMARY_SECONDARY] = 0x13;
    wide[CHAR_SUMMARY_DISPLAY] = 3;
    wide[CHAR_SUMMARY_ITEM_FIRST] = 0x12345;
    wide[CHAR_SUMMARY_ITEM_THIRD] = 0x1FF;
    wide[CHAR_SUMMARY_MAP] = 0x10005;
    TArray<uint8_t> packed;
    CharSummaryPack(wide.data(), &packed);
    std::vector<uint32_t> out;
    uint32_t converted;
    ASSERT_TRUE(Unpack(Bytes(packed), &out, &converted));
    EXPECT_EQ(out[CHAR_SUMMARY_SERVER_VALUE], 0xFu);
    EXPECT_EQ(out[CHAR_SUMMARY_LEVEL], 1u);
    EXPECT_EQ(out[CHAR_SUMMARY_PVP], 0u);
    EXPECT_EQ(out[CHAR_SUMMARY_SECONDARY], 3u);
    EXPECT_EQ(out[CHAR_SUMMARY_DISPLAY], 1u);
    EXPECT_EQ(out[CHAR_SUMMARY_ITEM_FIRST], 0x2345u);
    EXPECT_EQ(out[CHAR_SUMMARY_ITEM_THIRD], 0xFFu);
    EXPECT_EQ(out[CHAR_SUMMARY_MAP], 5u);

    std::vector<uint32_t> six = Summary(5);
    // Only the count is raised, as the item lists have room for 5 entries. Packing must refuse it
    // before reading a sixth.
    six[CHAR_SUMMARY_ITEM_COUNT] = 6;
    EXPECT_FATAL(CharSummaryPack(six.data(), &packed), "summary[6] <= CHAR_SUMMARY_MAX_ENTRIES");
}

TEST(CharSummaryRecord, MalformedRecordsAreRefused) {
    TArray<uint8_t> packed;
    CharSummaryPack(Summary(5).data(), &packed);
    std::vector<uint8_t> record = Bytes(packed);
    // 37 fixed bytes and 5 items of 5 bytes.
    ASSERT_EQ(record.size(), 62u);
    std::vector<uint32_t> out;
    uint32_t converted;
    EXPECT_TRUE(Unpack(record, &out, &converted));
    // Tries each shorter length, so a cut is refused wherever it falls, inside the fixed part or
    // in the middle of an item.
    for (uint32_t size = 0; size < 62; ++size) {
        std::vector<uint8_t> cut(record.begin(), record.begin() + size);
        EXPECT_FALSE(Unpack(cut, &out, &converted)) << size;
    }
    // Versions 3 to 5 are missing from this list because they are still readable, as
    // OlderVersionsReadAsVersion6 shows.
    for (uint16_t version : {0, 1, 2, 7, 0xFFFF}) {
        std::vector<uint8_t> other = record;
        other[0] = static_cast<uint8_t>(version);
        other[1] = static_cast<uint8_t>(version >> 8);
        EXPECT_FALSE(Unpack(other, &out, &converted)) << version;
    }
    std::vector<uint8_t> six = record;
    six[32] = 6;
    // Makes the record long enough for six items. Extra bytes alone are accepted, as shown below,
    // so it is the 6 in byte 32 that causes the refusal.
    six.resize(37 + 30);
    EXPECT_FALSE(Unpack(six, &out, &converted));
    // Bytes behind the items are not the record's concern.
    record.push_back(0);
    EXPECT_TRUE(Unpack(record, &out, &converted));
}

// A version-3 record: 33 + 4 n bytes, the word at 12 dropped by the upgrade.
std::vector<uint8_t> Version3(uint32_t n) {
    std::vector<uint8_t> r(33 + 4 * n, 0);
    // Stores the low `width` bytes of a value, low byte first, at a fixed offset.
    auto put = [&](size_t at, uint32_t v, int width) {
        for (int i = 0; i < width; ++i)
            r[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 3, 2);
    put(2, 123, 2);
    put(4, 0xCAFEF00D, 4);
    // The profession occupies the bits from 20 up, so 7 is written as 0x00700000. The low bits
    // 0x1E check that the rest of the word survives the upgrade.
    put(8, 0x00700000 | 0x1E, 4);  // profession 7
    put(12, 0xBADBAD, 4);
    for (uint32_t w = 0; w < 4; ++w)
        put(16 + 4 * w, 0x51 + w, 4);
    r[32] = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Items in this version are two 16-bit values, 4 bytes each, with no third value.
        put(33 + 4 * i, 0x300 + i, 2);
        put(35 + 4 * i, 0x400 + i, 2);
    }
    return r;
}

TEST(CharSummaryRecord, OlderVersionsReadAsVersion6) {
    for (uint32_t n : {0u, 2u, 5u}) {
        std::vector<uint8_t> v3 = Version3(n);
        TArray<uint8_t> v4, v5;
        // Runs the upgrade one version at a time to obtain genuine version 4 and 5 records, since
        // each step takes the output of the one before.
        ASSERT_TRUE(CharSummaryUpgrade3To4(uint32_t(v3.size()), v3.data(), nullptr, &v4)) << n;
        ASSERT_TRUE(CharSummaryUpgrade4To5(v4.Count(), v4.Ptr(), nullptr, &v5)) << n;
        struct Case {
            std::vector<uint8_t> record;
            uint32_t converted, display;
        };
        // All three records describe the same character and have to unpack alike. Only the version
        // 3 record reports that it was converted.
        for (const Case& c : {Case{v3, 1, 1}, Case{Bytes(v4), 0, 1}, Case{Bytes(v5), 0, 1}}) {
            std::vector<uint32_t> out;
            uint32_t converted = 7;
            ASSERT_TRUE(Unpack(c.record, &out, &converted)) << n << " v" << int(c.record[0]);
            EXPECT_EQ(converted, c.converted);
            EXPECT_EQ(out[CHAR_SUMMARY_DISPLAY], c.display);
            // A version 3 record has no such value, so it is derived from the profession in the
            // appearance word.
            EXPECT_EQ(out[CHAR_SUMMARY_SERVER_VALUE], 2u);  // chapter of profession 7
            EXPECT_EQ(out[CHAR_SUMMARY_MAP], 123u);
            EXPECT_EQ(out[CHAR_SUMMARY_MAP_VALUE], 0xCAFEF00Du);
            EXPECT_EQ(out[CHAR_SUMMARY_APPEARANCE], 0x0070001Eu);
            EXPECT_EQ(out[CHAR_SUMMARY_GUILD], 0x51u);
            EXPECT_EQ(out[CHAR_SUMMARY_ITEM_COUNT], n);
            for (uint32_t i = 0; i < CHAR_SUMMARY_MAX_ENTRIES; ++i) {
                EXPECT_EQ(out[CHAR_SUMMARY_ITEM_FIRST + i], i < n ? 0x300 + i : 0);
                EXPECT_EQ(out[CHAR_SUMMARY_ITEM_SECOND + i], i < n ? 0x400 + i : 0);
                // The old items have no third value, so it reads as 0 for used and unused entries
                // alike.
                EXPECT_EQ(out[CHAR_SUMMARY_ITEM_THIRD + i], 0u);
            }
        }
    }
    // Version 3 holds exactly its items: a byte more or less, or six items, is refused.
    std::vector<uint32_t> out;
    uint32_t converted;
    std::vector<uint8_t> longer = Version3(1);
    longer.push_back(0);
    std::vector<uint8_t> shorter = Version3(1);
    shorter.pop_back();
    // Its length, 33 + 24 bytes, is right for six items, so it is refused for the count alone.
    std::vector<uint8_t> six = Version3(6);
    for (const std::vector<uint8_t>& bad : {longer, shorter, six})
        EXPECT_FALSE(Unpack(bad, &out, &converted)) << bad.size();
}

}  // namespace

}  // namespace CharDataTest_cpp
