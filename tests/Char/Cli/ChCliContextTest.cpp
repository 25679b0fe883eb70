/*
 * Checks the life of the client's character context: the values it starts with, the objects it
 * lists for character agents, and its return to the starting values on reset. ExpectInitial states
 * the empty state member by member and Fill puts data in, so a member added to the context needs a
 * place in both. Fill hands heap memory over to the context, which has to release it on reset and
 * on destruction.
 */
#include "Char/Cli/ChCliTestContext.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliApi.h"
#include "Support/Memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ChCliContextTest_cpp {

namespace {

using ChCliContextTest = ChCliTestContext;

// An unset position is plus infinity on both axes. The sign is tested separately because isinf
// accepts minus infinity as well.
void ExpectInvalidPoint(const AgentPoint& p) {
    EXPECT_TRUE(std::isinf(p.x) && p.x > 0);
    EXPECT_TRUE(std::isinf(p.y) && p.y > 0);
    EXPECT_EQ(p.plane, 0u);
    EXPECT_EQ(p.extra, 0u);
}

// Everything a context holds right after its construction.
void ExpectInitial(const ChCliContext& c) {
    // Refers to the arrays through their common base, so that arrays of different element types
    // fit in one table. The name is there only to tell which entry failed.
    struct ArrayCase {
        const char* name;
        const CArrayBase& array;
        uint32_t chunk;
    };
    const ArrayCase arrays[] = {
        {"chatTextAccum", c.chatTextAccum, 128},
        {"noticeTextAccum", c.noticeTextAccum, 128},
        {"accumIntList[0]", c.accumIntList[0], 64},
        {"accumIntList[1]", c.accumIntList[1], 64},
        {"accumMapInitData", c.accumMapInitData, ARRAY_CHUNK_DEFAULT},
        {"accumEntryList", c.accumEntryList, 8},
        {"accumScoreValues", c.accumScoreValues, 64},
        {"agentPools", c.agentPools, 4},
        {"displayList", c.displayList, 21},
        {"questTaskLines", c.questTaskLines, 32},
        {"questCompletionBits", c.questCompletionBits, 64},
        {"challengeSortArray", c.challengeSortArray, 4},
        {"requestedFileIds", c.requestedFileIds, 64},
        {"missionGoals", c.missionGoals, 21},
        {"henchmen", c.henchmen, 64},
        {"mapBits", c.mapBits, 64},
        {"agentValuePairs", c.agentValuePairs, 32},
        {"progressSets[0]", c.progressSets[0], 64},
        {"progressSets[4]", c.progressSets[4], 64},
        {"skillAdrenalineUpdateArray", c.skillAdrenalineUpdateArray, 64},
        {"flagBits", c.flagBits, 64},
        {"soundList", c.soundList, 64},
        {"agentCharRecords", c.agentCharRecords, 4},
        {"markers", c.markers, 6},
        {"monsterClasses", c.monsterClasses, 5},
        {"players", c.players, 3},
        {"titles", c.titles, 6},
        {"labelledPairs", c.labelledPairs, 21},
        {"extraProgressSet", c.extraProgressSet, 64},
        {"heroes.active", c.heroes.active, 7},
        {"heroes.pool", c.heroes.pool, 2},
        {"pets.records", c.pets.records, 9},
    };
    // Besides being empty, an array must own no memory yet and still have its own growth step. A
    // reset that lost the step would pass the first two checks and fail the third.
    for (const ArrayCase& a : arrays) {
        EXPECT_EQ(a.array.Count(), 0u) << a.name;
        EXPECT_EQ(a.array.Alloc(), 0u) << a.name;
        EXPECT_EQ(a.array.Chunk(), a.chunk) << a.name;
    }
    // The table covers the first and last progress sets; the three between them are checked here
    // for their growth step.
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(c.progressSets[i].Chunk(), 64u);
    EXPECT_EQ(c.acctNameData, nullptr);
    EXPECT_EQ(c.accumMapInitDims.x | c.accumMapInitDims.y | c.accumMapInitOffset, 0u);
    ExpectInvalidPoint(c.compassPoint);
    ExpectInvalidPoint(c.sentPosition);
    EXPECT_EQ(c.charList.Head(), nullptr);
    EXPECT_EQ(c.questActive, 0);
    EXPECT_EQ(c.clientFlags, 0u);
    for (uint32_t v : c.pendingEventValues)
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(c.mapDims.x | c.mapDims.y, 0u);
    // An OR of values is 0 only if each of them is 0, so one check covers the group. When it
    // fails, it doesn't tell which member was set.
    EXPECT_EQ(c.lastEventValue | c.pendingStat | c.playerControlledId | c.partyFormation | c.serverValue123 |
                  c.serverValue124 | c.lastEventAgent | c.playerTeamToken | c.statVisBits,
              0u);
    EXPECT_EQ(c.playerControlledChar, nullptr);
    EXPECT_EQ(c.ownName, nullptr);
    for (const CharStat& s : c.stat)
        EXPECT_EQ(s.value | s.reported, 0u);
    for (uint32_t v : c.counterValues)
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(c.serverValuePair[0] | c.serverValuePair[1], 0u);
}

// The context frees the texts it owns, so they must come from the heap; a literal put there
// directly would be passed to the allocator.
char16_t* Text(const char16_t* s) {
    return StrDup(s);
}

// Puts something into every member, owned texts and buffers included.
void Fill(ChCliContext& c) {
    c.acctNameData = new CharAcctNameData{};
    // The 8 counts the seven letters and the terminator.
    c.acctNameData->text.AppendRun(u"Account", 8);
    // The name points into the text's own buffer, so it is taken after the append, which may
    // allocate or move that buffer. It must not be freed separately.
    c.acctNameData->name = c.acctNameData->text.Ptr();
    c.chatTextAccum.AppendRun(u"chat", 4);
    c.noticeTextAccum.AppendRun(u"notice", 6);
    c.accumIntList[0].Append(1);
    c.accumIntList[1].Append(2);
    c.accumMapInitData.SetCount(100, 100);
    c.accumMapInitDims = {4, 5};
    c.accumMapInitOffset = 10;
    c.accumEntryList.Append({{1, 2, 3, 4}});
    c.accumScoreValues.Append(9);
    c.agentPools.AllocTail(7);
    c.displayList.Append({3, 4, 0x30000001});
    c.compassPoint = {1, 2, 3, 0};
    c.questTaskLines.Append({5, Text(u"task")});
    BitArraySet(&c.questCompletionBits, 70);
    c.questActive = -1;
    // One of the five texts is null, so releasing an entry has to cope with a gap between owned
    // texts.
    c.challengeSortArray.Append(
        {8, 1, 2, AGENT_INVALID_POSITION, 877, {Text(u"a"), Text(u"b"), nullptr, Text(u"d"), Text(u"e")}});
    c.clientFlags = CHAR_CLIENT_FLAG_SYNTH;
    c.requestedFileIds.Append(0x1234);
    c.pendingEventValues[2] = 6;
    c.missionGoals.Append({1, Text(u"goal"), 3});
    c.henchmen.Append(12);
    BitArraySet(&c.mapBits, 3);
    c.mapDims = {8, 8};
    c.agentValuePairs.Append({3, 4});
    BitArraySet(&c.progressSets[4], 100);
    c.lastEventValue = 1;
    c.pendingStat = 1;
    c.playerControlledId = 5;
    c.partyFormation = c.serverValue123 = c.serverValue124 = 2;
    c.ownName = Text(u"Own Name");
    c.sentPosition = {5, 6, 0, 0};
    c.lastEventAgent = 3;
    c.playerTeamToken = 0x41424344;
    c.skillAdrenalineUpdateArray.Append(1);
    BitArraySet(&c.flagBits, 1);
    // Writes the last stat, so a reset that stopped short of the end of the array would be
    // noticed.
    c.stat[CHAR_STATS - 1] = {7, 6};
    c.counterValues[3] = 4;
    c.statVisBits = 8;
    CharAgentCharRecord record{};
    record.name = Text(u"agent");
    c.agentCharRecords.Append(record);
    CharMarker marker{};
    marker.markerId = 1;
    marker.name = Text(u"marker");
    c.markers.Append(marker);
    CharHeroData pooled{};
    pooled.hero = 3;
    c.heroes.pool.Append(pooled);
    c.heroes.active.Append({3, 9, 0, 0, AGENT_INVALID_POSITION, 0});
    c.pets.records.Append({4, 9, Text(u"pet"), {1, 2}, 0, 0});
    CharMonsterClass monster{};
    monster.name = Text(u"monster");
    // The contents are never set, as only ownership matters here: the buffer has to be released
    // together with the class entry.
    monster.compositeIds = static_cast<uint32_t*>(MEMALLOC(3 * sizeof(uint32_t), 0));
    c.monsterClasses.Append(monster);
    CharPlayer player{};
    player.codedName = Text(u"coded");
    player.plainName = Text(u"plain");
    player.members = static_cast<uint32_t*>(MEMALLOC(64 * sizeof(uint32_t), 0));
    // Two players, one holding just its default values and one owning two names and a member
    // buffer, so the release meets both kinds side by side.
    c.players.AllocTail(2);
    c.players[0] = {};
    c.players[1] = player;
    c.titles.Append({{1}, {Text(u"title"), Text(u"rank")}});
    c.labelledPairs.Append({1, 2, Text(u"pair")});
    c.extraProgressSet.Append(0xFF);
    c.serverValuePair[1] = 9;
}

TEST_F(ChCliContextTest, AFreshContextHoldsTheInitialValues) {
    // The context's creation filled the slot; the module's accessor finds it there.
    void* slot = PropGet(PROP_ID_CHAR);
    // Stops the test here, since the checks below would read through a null context.
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(ChCliContextGet(), slot);
    ExpectInitial(*ChCliContextGet());
}

// Destroying null is allowed and does nothing. A new context costs exactly its own size, so
// building one must not allocate for any array; that part is checked only where byte counts are
// measured.
TEST_F(ChCliContextTest, DestroyingAnUntouchedContextFreesOnlyItsBlock) {
    ChCliContextDestroy(nullptr);
    size_t before = AllocatedBytes();
    void* context = ChCliContextCreate();
    if (PEAK_BYTES_MEASURED) {
        EXPECT_EQ(AllocatedBytes() - before, sizeof(ChCliContext));
    }
    ChCliContextDestroy(context);
    EXPECT_EQ(AllocatedBytes(), before);
}

// The list keeps the order of creation, so agent 7 comes before agent 3. The agent's own data
// holds the same pointer as the list, not a second object.
TEST_F(ChCliContextTest, CharacterAgentsGetAnObjectThatLeavesWithThem) {
    CreateAgent(7, CHAR_CLASS_PLAYER_BASE + 5);
    CreateAgent(3, CHAR_CLASS_MONSTER_BASE + 2);
    std::vector<ChCliBase*> chars = Chars();
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0]->m_agent, 7u);
    EXPECT_EQ(chars[0]->m_class, CHAR_CLASS_PLAYER_BASE + 5);
    EXPECT_EQ(chars[1]->m_agent, 3u);
    EXPECT_EQ(chars[1]->m_class, CHAR_CLASS_MONSTER_BASE + 2);
    uint32_t def;
    void* object;
    ASSERT_TRUE(AgentGetDefData(7, def, object));
    EXPECT_EQ(object, chars[0]);

    // The controlled character's destruction resets the reported position.
    ChCliContext* context = ChCliContextGet();
    // The position is given finite values, so that the later check for an unset point can only
    // pass if the destruction reset it.
    context->playerControlledChar = chars[0];
    context->sentPosition = {1, 2, 0, 0};
    size_t before = AllocatedBytes();
    AgAgentDestroy(7);
    AgentUpdate(0);
    // Fewer bytes in use show that the object was freed and not merely taken off the list.
    EXPECT_LT(AllocatedBytes(), before);
    chars = Chars();
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0]->m_agent, 3u);
    EXPECT_EQ(context->playerControlledChar, nullptr);
    ExpectInvalidPoint(context->sentPosition);

    // Another character's leaving does not touch the controlled one.
    CreateAgent(9, CHAR_CLASS_PLAYER_BASE + 1);
    // The list is read again because it has changed since chars was filled. The newest object is
    // last, so back() is agent 9.
    context->playerControlledChar = Chars().back();
    context->sentPosition = {1, 2, 0, 0};
    AgAgentDestroy(3);
    AgentUpdate(0);
    ASSERT_EQ(Chars().size(), 1u);
    EXPECT_EQ(context->playerControlledChar, Chars()[0]);
    EXPECT_EQ(context->sentPosition.x, 1.0f);
}

// Goes through three rounds on the same context, so anything a reset leaves behind meets the next
// Fill and the next ExpectInitial. The address must not change, since other code reaches the
// context through its slot.
TEST_F(ChCliContextTest, ResetEmptiesAFilledContextAndKeepsTheFactory) {
    ChCliContext* context = ChCliContextGet();
    for (uint32_t round = 1; round <= 3; ++round) {
        CreateAgent(round, CHAR_CLASS_PLAYER_BASE + round);
        Fill(*context);
        // Set after the agent exists, so the reset has a live controlled character to let go of.
        // It must clear the pointer even though the agent is still there.
        context->playerControlledChar = Chars().back();
        CharCliContextReset();
        EXPECT_EQ(ChCliContextGet(), context);
        ExpectInitial(*context);
        // The objects of agents still alive are no longer listed; their agents free them.
        CreateAgent(100 + round, CHAR_CLASS_MONSTER_BASE);
        // Exactly one entry shows two things: the object from before the reset is off the list,
        // and new agents still get theirs, so the factory is still registered.
        ASSERT_EQ(Chars().size(), 1u) << round;
        EXPECT_EQ(Chars()[0]->m_agent, 100 + round);
        // The first agent's object is no longer listed when it is destroyed, so its removal must
        // work without an entry in the list.
        AgAgentDestroy(round);
        AgAgentDestroy(100 + round);
        AgentUpdate(0);
        EXPECT_TRUE(Chars().empty());
    }
    // The destruction at the end of the test frees what a filled context owns.
    CreateAgent(50, CHAR_CLASS_PLAYER_BASE + 50);
    // Nothing is checked after this; the filled context and its live agent are left for the
    // fixture to tear down.
    Fill(*context);
}

}  // namespace

}  // namespace ChCliContextTest_cpp
