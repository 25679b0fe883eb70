// The composite module's door: handles, the controlled player, summaries, type queries,
// manifests and releasing everything.
#include "CpsCompositeFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace CpsApiTest_cpp {

namespace {

// These tests drive the composite module through its public calls and check what it returns,
// lists, logs and still holds afterwards. Each test starts with the sample tables loaded and read
// in by Reload; a test that needs another form of the sample calls LoadSample and Reload again, in
// that order. Players are reached by handle or, with null, through the controlled player, which
// the module keeps by a reference of its own, so the live counts show who still holds what.
class CpsApiTest : public CpsCompositeTest {
protected:
    void SetUp() override {
        CpsCompositeTest::SetUp();
        LoadSample(1);
        Reload();
    }
};

TEST_F(CpsApiTest, WithoutAControlledPlayerTheSummaryIsZero) {
    CpsSummary summary;
    // Filled with a non-zero pattern first, so the zeros found below must have been written by the
    // failing call.
    std::memset(&summary, 0xAB, sizeof(summary));
    EXPECT_FALSE(CpsGetSummary(nullptr, &summary));
    // 68 bytes cover the appearance, the count and three arrays of five 32-bit values: 4 + 4 + 3 *
    // 20.
    const std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&summary), reinterpret_cast<uint8_t*>(&summary) + 68);
    EXPECT_EQ(bytes, std::vector<uint8_t>(68, 0));
}

TEST_F(CpsApiTest, TheSummaryListsCompositeItemsInSlotOrder) {
    HCompositePlayer handle = Player(Appearance(1, 0));
    Item(50, CPS_SAMPLE_CHEST, 3, CPS_ITEM_COMPOSITE, 0x0102, 7);
    Item(51, CPS_SAMPLE_HAIR_ITEM, 3, CPS_ITEM_COMPOSITE | CPS_ITEM_TABLE_COLOUR, 0x0304, 0);
    Item(52, 0x3100, 5);  // a linked model: not listed
    // The chest is set before the hair but is listed after it below, so the order comes from the
    // slots and not from the calls.
    CpsSetSlotItem(handle, 3, 50, 0);
    CpsSetSlotItem(handle, 4, 51, 0);
    CpsSetSlotItem(handle, 2, 52, 0);
    CpsSetControlledPlayer(handle);
    CpsSummary summary;
    EXPECT_TRUE(CpsGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.appearance, Appearance(1, 0));
    EXPECT_EQ(summary.count, 2u);
    // Slot 4 before slot 3; a table colour without an index lists 43.
    EXPECT_EQ(std::vector<uint32_t>(summary.compositeIds, summary.compositeIds + 5),
              (std::vector<uint32_t>{CPS_SAMPLE_HAIR_ITEM, CPS_SAMPLE_CHEST, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(summary.colours, summary.colours + 5),
              (std::vector<uint32_t>{0x0304, 0x0102, 0, 0, 0}));
    // The chest was made with 7 as its last value but without CPS_ITEM_TABLE_COLOUR, and its entry
    // is 0.
    EXPECT_EQ(std::vector<uint32_t>(summary.colourIndexes, summary.colourIndexes + 5),
              (std::vector<uint32_t>{43, 0, 0, 0, 0}));
}

TEST_F(CpsApiTest, ControllingTheControlledCompositeAgainKeepsIt) {
    HCompositePlayer handle = CpsCreatePlayer(0, 0, Appearance(1, 0), {0, 0, 0}, nullptr, nullptr);
    CpsSetControlledPlayer(handle);
    // The repeat must leave exactly one module reference: a lost one would bring the count to 0 at
    // HandleClose, an extra one would keep it at 1 after the null call at the end.
    CpsSetControlledPlayer(handle);
    HandleClose(handle);
    // Only the module's reference is left, and it keeps the composite alive.
    EXPECT_EQ(CpsBaseGetCount(), 1u);
    CpsSetItem(nullptr, CPS_SAMPLE_CHEST, 0, 0);
    EXPECT_EQ(CpsGetItemGeometry(CPS_SAMPLE_CHEST), CPS_SAMPLE_PART_FILE + 4);
    CpsSetControlledPlayer(nullptr);
    EXPECT_EQ(CpsBaseGetCount(), 0u);
}

TEST_F(CpsApiTest, TypesOfIdsOutsideTheRecords) {
    // 20 is the answer for an id without a record: 0, and CPS_SAMPLE_RECORDS as the first id past
    // the end.
    EXPECT_EQ(CpsGetCompositeType(0), 20u);
    EXPECT_EQ(CpsGetCompositeType(CPS_SAMPLE_RECORDS), 20u);
    EXPECT_EQ(CpsGetCompositeType(CPS_SAMPLE_FACE_MALE), 11u);
    EXPECT_FALSE(CpsIsItem(CPS_SAMPLE_RECORDS));
    EXPECT_FALSE(CpsIsItem(0));
    EXPECT_FALSE(CpsIsItem(CPS_SAMPLE_BODY_3));
    EXPECT_TRUE(CpsIsItem(CPS_SAMPLE_CHEST));
    EXPECT_TRUE(CpsIsOfType(CPS_SAMPLE_CHEST, 1, 15));
    EXPECT_FALSE(CpsIsOfType(CPS_SAMPLE_CHEST, 2, 15));
    // Although the type query answers 20 for this id, asking whether it is of type 20 still fails.
    EXPECT_FALSE(CpsIsOfType(CPS_SAMPLE_RECORDS, 1, 20));
}

TEST_F(CpsApiTest, ManifestsListTexturesByTheirOwnOrTheirHalfResolutionFile) {
    LoadSample(1, true);
    Reload();
    TArray<uint32_t> files;
    const uint32_t ids[] = {CPS_SAMPLE_CHEST, CPS_SAMPLE_DEV, CPS_SAMPLE_BODY_3};
    CpsGetManifestFiles(3, ids, &files);
    // Slots 0, 3, 4, 5, 8, 9; the development item adds nothing; the base part is logged.
    const uint32_t chest = CPS_SAMPLE_PART_FILE + 4, torso = CPS_SAMPLE_PART_FILE + 1;
    // Repeats are kept: each geometry file is followed by its textures, 3 + 3 + 2 + 2 entries.
    EXPECT_EQ(std::vector<uint32_t>(files.begin(), files.end()),
              (std::vector<uint32_t>{chest, CPS_SAMPLE_CHEST_TEXTURE, CPS_SAMPLE_CHEST_MASK, chest,
                                     CPS_SAMPLE_CHEST_TEXTURE, CPS_SAMPLE_CHEST_MASK, torso, CPS_SAMPLE_SKIN_TEXTURE,
                                     torso, CPS_SAMPLE_SKIN_TEXTURE}));
    // The whole log is compared, so the development item must be skipped without a message.
    EXPECT_EQ(m_log.Take(LOG_TYPE_PERF), std::vector<std::string>{"Non-item composite 6 requested for manifest"});

    TArray<uint32_t> all;
    CpsGetAllManifestFiles(&all);
    const std::vector<uint32_t> listed(all.begin(), all.end());
    auto count = [&](uint32_t file) { return std::count(listed.begin(), listed.end(), file); };
    // The full manifest names the half-resolution file, one id above the texture's own, where the
    // query by ids listed the texture itself.
    EXPECT_EQ(count(CPS_SAMPLE_CHEST_TEXTURE), 0);
    EXPECT_EQ(count(CPS_SAMPLE_CHEST_TEXTURE + 1), 2);  // once per sex
    EXPECT_EQ(count(chest), 4);                          // the chest item's and the other profession's
    EXPECT_EQ(count(CPS_SAMPLE_SKELETON_FILE), 2);
}

TEST_F(CpsApiTest, ReleaseAllEmptiesBothCachesAndDropsTheControlledComposite) {
    LoadSample(1, true);
    Reload();
    HCompositePlayer handle = CpsCreatePlayer(0, 0, Appearance(1, 0), {0, 0, 0}, nullptr, nullptr);
    CpsSetControlledPlayer(handle);
    HandleClose(handle);
    HGrTexture skin = CpsCacheGetTexture(CPS_SAMPLE_SKIN_TEXTURE, 0, nullptr);
    CpsCacheSetMonsterSkin(7, skin);
    HandleClose(skin);
    // Only a lower bound, as the composite may add entries besides the skin put in here.
    EXPECT_GE(CpsCacheGetCount(), 3u);
    CpsReleaseAll();
    EXPECT_EQ(CpsCacheGetCount(), 0u);
    EXPECT_EQ(CpsBaseGetCount(), 0u);
    CpsSummary summary;
    EXPECT_FALSE(CpsGetSummary(nullptr, &summary));
}

TEST_F(CpsApiTest, TheLastCompositeToGoEmptiesTheCaches) {
    LoadSample(1, true);
    Reload();
    HCompositePlayer first = CpsCreatePlayer(0, 0, Appearance(1, 0), {0, 0, 0}, nullptr, nullptr);
    HCompositePlayer second = CpsCreatePlayer(0, 1, Appearance(1, 1), {0, 0, 0}, nullptr, nullptr);
    const uint32_t cached = CpsCacheGetCount();
    EXPECT_GE(cached, 2u);
    HandleClose(first);
    // Entries are not dropped composite by composite: while the second lives, even what the first
    // brought in stays.
    EXPECT_EQ(CpsCacheGetCount(), cached);
    HandleClose(second);
    EXPECT_EQ(CpsCacheGetCount(), 0u);
}

}  // namespace

}  // namespace CpsApiTest_cpp
