/*
 * Adds named integer settings to a hash table and looks them up with a caller's default, which
 * comes back when no node has that exact name. The nodes live on the test's stack, so the table is
 * destroyed at the end while they still exist.
 */
#include "Const/MissionCliConfig.h"

#include "Base/Rtl/Str.h"

#include <gtest/gtest.h>

namespace MissionCliConfigTest_cpp {

namespace {

TEST(MissionCliConfig, LookupByName) {
    THashTable<CMissionCliConfigNode> table(0);
    EXPECT_EQ(MissionCliConfigLookup(&table, "MsgQueueFlushMs", -1), -1);
    CMissionCliConfigNode flush;
    flush.m_name = "MsgQueueFlushMs";
    flush.m_value = 250;
    CMissionCliConfigNode costume;
    costume.m_name = "CostumeRefreshFix";
    costume.m_value = 0;
    MissionCliConfigAdd(&table, &flush);
    MissionCliConfigAdd(&table, &costume);
    EXPECT_EQ(MissionCliConfigLookup(&table, "MsgQueueFlushMs", -1), 250);
    // A stored 0 wins over the default 7, so a zero value is not taken for a missing one.
    EXPECT_EQ(MissionCliConfigLookup(&table, "CostumeRefreshFix", 7), 0);
    // Names are case-sensitive: the lower-case spelling yields the default.
    EXPECT_EQ(MissionCliConfigLookup(&table, "costumerefreshfix", 7), 7);
    EXPECT_EQ(MissionCliConfigLookup(&table, "Missing", 3), 3);
    // A node whose stored hash matches but whose name differs is passed over.
    CMissionCliConfigNode impostor;
    impostor.m_name = "Impostor";
    impostor.m_value = 99;
    table.Add(&impostor, StrHashAnsi("Gamepad", STR_COUNT_ALL));
    EXPECT_EQ(MissionCliConfigLookup(&table, "Gamepad", 1), 1);
    CMissionCliConfigNode gamepad;
    gamepad.m_name = "Gamepad";
    gamepad.m_value = 5;
    MissionCliConfigAdd(&table, &gamepad);
    EXPECT_EQ(MissionCliConfigLookup(&table, "Gamepad", 1), 5);
    HashTableDestroy(&table);
}

}  // namespace

}  // namespace MissionCliConfigTest_cpp
