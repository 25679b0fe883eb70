// Dependency tables: loading with its error codes, expansion order, cycles and missing
// dependencies, the pair reader and the list of all records.
#include "Net/FileCli/FcDep.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace FcDepTest_cpp {

namespace {

using FcDepWords = std::vector<uint32_t>;

// Splits each word lowest byte first, so 0x10A becomes 0A 01 00 00 whatever the byte order of the
// host.
std::vector<uint8_t> Bytes(const FcDepWords& words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> ToVector(const TArray<FcDepPair>& pairs) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const FcDepPair& p : pairs)
        out.emplace_back(p.fileId, p.baseId);
    return out;
}

// Every input pair starts with file id 0, so a file id seen in the result was filled in from the
// loaded table. The sort object handed back by the expansion belongs to the caller and is freed
// here.
std::vector<std::pair<uint32_t, uint32_t>> Expand(std::initializer_list<uint32_t> baseIds, bool noDepends = false) {
    TArray<FcDepPair> pairs;
    for (uint32_t b : baseIds)
        pairs.Append({0, b});
    FcDepSort* sort = nullptr;
    FcDepExpand(&pairs, &sort, noDepends);
    FcDepFreeSort(sort);
    return ToVector(pairs);
}

std::vector<std::pair<uint32_t, uint32_t>> All() {
    TArray<FcDepPair> pairs;
    FcDepListAll(&pairs);
    return ToVector(pairs);
}

// The loaded table is shared by the whole process, so it is emptied before and after each test;
// otherwise one test's records would show up in another's list.
class FcDepTest : public ::testing::Test {
protected:
    void SetUp() override { FcDepClear(); }
    void TearDown() override { FcDepClear(); }
};

// File ids are the base id + 0x100; A 0xA, B 0xB, C 0xC, D 0xD.
const FcDepWords kFcDepTable = {0, 0x10A, 0xA, 0xC, 0xD, 0, 0x10B, 0xB, 0xC, 0, 0x10C, 0xC, 0, 0x10D, 0xD, 0};

TEST_F(FcDepTest, LoadCodes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t code;
        size_t records;
    };
    // Five bytes: a valid empty table plus one more, so the size is no multiple of four.
    std::vector<uint8_t> odd = Bytes({0});
    odd.push_back(0);
    // A table is a leading 0, then records of file id, base id, the base ids needed and a closing
    // 0. So {0, 0x101, 1, 0} holds one record without dependencies.
    const Case cases[] = {
        {"empty table", Bytes({0}), FCDEP_OK, 0},
        {"under 4 bytes", {0, 0, 0}, FCDEP_ERR_SHORT, 0},
        {"record cut before its base id", Bytes({0, 0x101}), FCDEP_ERR_SHORT, 0},
        {"a stray byte", odd, FCDEP_ERR_SHORT, 0},
        {"leading word", Bytes({1, 0x101, 1, 0}), FCDEP_ERR_LEAD, 0},
        {"file id 0", Bytes({0, 0, 1, 0}), FCDEP_ERR_FILE_ID, 0},
        {"base id 0", Bytes({0, 0x101, 0, 0}), FCDEP_ERR_BASE_ID, 0},
        {"list without its 0", Bytes({0, 0x101, 1, 2, 3}), FCDEP_ERR_UNENDED, 0},
        {"ids without their 0", Bytes({0, 0x101, 1}), FCDEP_ERR_UNENDED, 0},
        {"base id twice", Bytes({0, 0x101, 1, 0, 0x102, 1, 0}), FCDEP_ERR_DUPLICATE, 0},
        {"error after good records", Bytes({0, 0x101, 1, 0, 0x102, 2, 0, 0, 3, 0}), FCDEP_ERR_FILE_ID, 0},
        {"whole table", Bytes(kFcDepTable), FCDEP_OK, 4},
    };
    for (const Case& c : cases) {
        FcDepClear();
        EXPECT_EQ(FcDepLoad(static_cast<uint32_t>(c.bytes.size()), c.bytes.data()), c.code) << c.what;
        // Loading is all or nothing: in "error after good records" two records parse before the
        // file id 0 is met, and still none is listed.
        EXPECT_EQ(All().size(), c.records) << c.what;
        TArray<FcDepPair> pairs;
        // The pair reader must give the same code as the loader for the same bytes, except that it
        // accepts a base id that occurs twice.
        EXPECT_EQ(FcDepReadPairs(static_cast<uint32_t>(c.bytes.size()), c.bytes.data(), &pairs),
                  c.code == FCDEP_ERR_DUPLICATE ? FCDEP_OK : c.code)
            << c.what;
    }
}

TEST_F(FcDepTest, AFailedLoadLeavesTheEarlierTableAndLetsAnotherCopyLoad) {
    const std::vector<uint8_t> first = Bytes({0, 0x201, 0x21, 0});
    ASSERT_EQ(FcDepLoad(static_cast<uint32_t>(first.size()), first.data()), FCDEP_OK);
    // The record of 0xA is complete and only that of 0xB lacks its 0. Had 0xA been kept, loading
    // the good table below would fail with the duplicate code.
    const std::vector<uint8_t> bad = Bytes({0, 0x10A, 0xA, 0, 0x10B, 0xB, 7});
    EXPECT_EQ(FcDepLoad(static_cast<uint32_t>(bad.size()), bad.data()), FCDEP_ERR_UNENDED);
    EXPECT_EQ(All(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x201, 0x21}}));
    const std::vector<uint8_t> good = Bytes(kFcDepTable);
    EXPECT_EQ(FcDepLoad(static_cast<uint32_t>(good.size()), good.data()), FCDEP_OK);
    EXPECT_EQ(All(), (std::vector<std::pair<uint32_t, uint32_t>>{
                         {0x201, 0x21}, {0x10A, 0xA}, {0x10B, 0xB}, {0x10C, 0xC}, {0x10D, 0xD}}));
}

TEST_F(FcDepTest, Expansion) {
    const std::vector<uint8_t> table = Bytes(kFcDepTable);
    ASSERT_EQ(FcDepLoad(static_cast<uint32_t>(table.size()), table.data()), FCDEP_OK);
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    // Dependencies come before what needs them. A lists C, then D, yet D comes out first; C
    // appears once although B needs it too.
    EXPECT_EQ(Expand({0xA, 0xB}), (P{{0x10D, 0xD}, {0x10C, 0xC}, {0x10A, 0xA}, {0x10B, 0xB}}));
    EXPECT_EQ(Expand({0xA, 0xB}, true), (P{{0x10A, 0xA}, {0x10B, 0xB}}));
    // 0x77 has no record and drops out, and the second 0xB adds nothing.
    EXPECT_EQ(Expand({0x77, 0xB, 0xB}), (P{{0x10C, 0xC}, {0x10B, 0xB}}));
    EXPECT_EQ(Expand({}), P{});
}

TEST_F(FcDepTest, CyclesAndMissingDependenciesAreSkipped) {
    // E -> F -> G -> E, and F also needs the unknown 0x99.
    const std::vector<uint8_t> table = Bytes({0, 0x10E, 0xE, 0xF, 0, 0x10F, 0xF, 0x99, 0x10, 0, 0x110, 0x10, 0xE, 0});
    ASSERT_EQ(FcDepLoad(static_cast<uint32_t>(table.size()), table.data()), FCDEP_OK);
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    // From E the walk goes to F, skips 0x99, and reaches 0x10, whose need for E is ignored because
    // E is already under way. The deepest record comes out first.
    EXPECT_EQ(Expand({0xE}), (P{{0x110, 0x10}, {0x10F, 0xF}, {0x10E, 0xE}}));
    // The same cycle entered at 0x10 is cut at F instead, so F now leads and 0x10 ends the list.
    EXPECT_EQ(Expand({0x10}), (P{{0x10F, 0xF}, {0x10E, 0xE}, {0x110, 0x10}}));
}

TEST_F(FcDepTest, PairReaderAppendsWithoutLoading) {
    const std::vector<uint8_t> table = Bytes(kFcDepTable);
    TArray<FcDepPair> pairs;
    pairs.Append({1, 2});
    EXPECT_EQ(FcDepReadPairs(static_cast<uint32_t>(table.size()), table.data(), &pairs), FCDEP_OK);
    EXPECT_EQ(ToVector(pairs), (std::vector<std::pair<uint32_t, uint32_t>>{
                                   {1, 2}, {0x10A, 0xA}, {0x10B, 0xB}, {0x10C, 0xC}, {0x10D, 0xD}}));
    // The reader filled only the caller's array, behind the pair already there; the shared table
    // stays empty.
    EXPECT_TRUE(All().empty());
}

}  // namespace

}  // namespace FcDepTest_cpp
