/*
 * Drives the buff store through its add, extend, remove and enumerate calls and checks what comes
 * out on three sides: the records enumerated, the messages broadcast and the lines logged. SetUp
 * sets the clock to a known time and registers a listener frame, whose procedure flattens buff
 * messages into g_heard, so a test compares them as plain words in posting order. An agent has two
 * separate sets of records, the buffs it is the source of and the buffs it is the target of, both
 * keyed by buff id.
 */
#include "Char/Cli/ChCliBuff.h"

#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliTestContext.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ChCliBuffTest_cpp {

namespace {

// What a frame registered for the buff messages heard: the id and the record's words.
struct ChCliBuffHeard {
    uint32_t msgId;
    std::vector<uint32_t> words;
    bool operator==(const ChCliBuffHeard&) const = default;
};
// Global because the frame procedure is a plain function with no way to reach the fixture. SetUp
// and TearDown both clear it, so nothing heard leaks from one test into the next.
std::vector<ChCliBuffHeard> g_heard;

// Copies the fields out while the message is being delivered and keeps no pointer to the record.
uintptr_t ChCliBuffListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_MSG_BUFF_SOURCE_ADD: {
            const auto* ui = static_cast<const CharUiBuffRecord*>(data);
            const auto* s = static_cast<const CharBuffSource*>(ui->record);
            g_heard.push_back({hdr->msgId, {ui->agent, s->skill, s->value, s->buffId, s->targetAgent}});
            break;
        }
        case UI_MSG_BUFF_TARGET_ADD: {
            const auto* ui = static_cast<const CharUiBuffRecord*>(data);
            const auto* t = static_cast<const CharBuffTarget*>(ui->record);
            // The cast drops any fraction of the duration, so 10.0f is heard as 10. An untimed
            // buff is heard with 0 for both duration and start time.
            g_heard.push_back({hdr->msgId, {ui->agent, t->skill, t->value, t->buffId, t->sourceAgent,
                                            uint32_t(t->duration), t->startTime}});
            break;
        }
        case UI_MSG_BUFF_SOURCE_REMOVE: {
            const auto* ui = static_cast<const CharUiBuffSourceRemove*>(data);
            g_heard.push_back({hdr->msgId, {ui->agent, ui->buffId}});
            break;
        }
        case UI_MSG_BUFF_TARGET_EXTEND: {
            const auto* ui = static_cast<const CharUiBuffExtend*>(data);
            // The extend message carries no agent, only the buff id, so the words start with the
            // id.
            g_heard.push_back({hdr->msgId, {ui->buffId, ui->value, uint32_t(ui->duration)}});
            break;
        }
        case UI_MSG_BUFF_TARGET_REMOVE:
            // Here the data pointer is the buff id itself and not the address of a record, so it
            // must not be dereferenced.
            g_heard.push_back({hdr->msgId, {uint32_t(reinterpret_cast<uintptr_t>(data))}});
            break;
        default:
            break;
    }
    // Buff messages go on to the base procedure too, like any other message the frame gets.
    return FrameCallBaseProc(hdr, data, result);
}

class ChCliBuffTest : public ChCliTestContext {
protected:
    // The order matters: the base context comes first, the clock is set before a buff can be
    // stamped, and the frame system must be up before the listener is created and registered. The
    // 5000 given here is the start time later seen on a buff added at once.
    void SetUp() override {
        ChCliTestContext::SetUp();
        g_heard.clear();
        TimeSetRealTime(0x01D0000000000000, 5000);
        TimeUseContextClock();
        FrameStartup();
        FrameId listener = FrameCreate(0, 0, 1, ChCliBuffListenProc, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_BUFF_SOURCE_ADD, UI_MSG_BUFF_SOURCE_REMOVE, UI_MSG_BUFF_TARGET_ADD,
                            UI_MSG_BUFF_TARGET_EXTEND, UI_MSG_BUFF_TARGET_REMOVE})
            FrameRegisterBroadcast(listener, id);
    }
    // Undoes SetUp backwards: frames go before the context they were created in, and the system
    // clock is put back for later tests.
    void TearDown() override {
        FrameShutdown();
        TimeUseSystemClock();
        ChCliTestContext::TearDown();
        g_heard.clear();
    }

    // The cursor starts at 0 and is moved on by BuffEnumSources, which returns null after the last
    // record. The ids come back in the store's own order, which lets a test check the sorting.
    static std::vector<uint32_t> SourceIds(uint32_t agent) {
        std::vector<uint32_t> ids;
        uint32_t it = 0;
        while (const CharBuffSource* s = BuffEnumSources(agent, &it))
            ids.push_back(s->buffId);
        return ids;
    }
    static std::vector<uint32_t> TargetIds(uint32_t agent) {
        std::vector<uint32_t> ids;
        uint32_t it = 0;
        while (const CharBuffTarget* t = BuffEnumTargets(agent, &it))
            ids.push_back(t->buffId);
        return ids;
    }

    // Being a member, it captures from before SetUp until after TearDown, so lines logged by the
    // fixture itself would show up in Take as well.
    CLogCapture m_log;
};

// The buff starts at 5000 and the clock moves on 3000, so the extension stamps 8000. The new
// duration replaces the old one: 20, not 10 + 20. A buff added with a time has no source agent,
// hence the 0.
TEST_F(ChCliBuffTest, ExtendingATimedBuffRestartsItsClock) {
    BuffTargetAddTimed(7, 100, 1, 42, 10.0f);
    TimeAdvance(3000);
    BuffTargetExtendTimed(7, 2, 42, 20.0f);
    uint32_t it = 0;
    const CharBuffTarget* t = BuffEnumTargets(7, &it);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->startTime, 8000u);
    EXPECT_EQ(t->duration, 20.0f);
    EXPECT_EQ(t->sourceAgent, 0u);
    EXPECT_EQ(g_heard, (std::vector<ChCliBuffHeard>{{UI_MSG_BUFF_TARGET_ADD, {7, 100, 1, 42, 0, 10, 5000}},
                                           {UI_MSG_BUFF_TARGET_EXTEND, {42, 2, 20}}}));
    EXPECT_TRUE(m_log.Take(2).empty());
}

// The second removal from agent 7 logs a missing buff id, while agent 8, which never had a buff,
// logs a missing state. That difference shows that agent 7 keeps its state after its last source
// is gone. Neither failed removal posts a message.
TEST_F(ChCliBuffTest, RemovingTheOnlySourceKeepsTheAgentsState) {
    BuffSourceAdd(9, 7, 5, 1, 3);
    BuffSourceRemove(7, 3);
    EXPECT_TRUE(SourceIds(7).empty());
    BuffSourceRemove(7, 3);
    BuffSourceRemove(8, 3);
    EXPECT_EQ(m_log.Take(2), (std::vector<std::string>{
                                 "BuffSourceRemove (agent 7, buffId 3): BuffId is not on agent",
                                 "BuffSourceRemove (agent 8, buffId 3): No BuffState exists for agent"}));
    EXPECT_EQ(g_heard, (std::vector<ChCliBuffHeard>{{UI_MSG_BUFF_SOURCE_ADD, {7, 5, 1, 3, 9}},
                                           {UI_MSG_BUFF_SOURCE_REMOVE, {7, 3}}}));
}

// A duplicate is judged by agent and buff id alone; another skill, value or source makes no
// difference. Buff 3 may still be on agent 7 once as a target and once as a source, since the two
// sets don't clash.
TEST_F(ChCliBuffTest, ADuplicateAddPostsNothingAndKeepsTheFirstValues) {
    BuffTargetAdd(7, 9, 5, 100, 3);
    BuffTargetAdd(7, 8, 6, 200, 3);
    // The timed add makes the same check and logs under the name BuffTargetAdd, so the same line
    // is expected twice.
    BuffTargetAddTimed(7, 6, 200, 3, 4.0f);
    BuffSourceAdd(9, 7, 5, 1, 3);
    BuffSourceAdd(8, 7, 6, 2, 3);
    EXPECT_EQ(m_log.Take(2),
              (std::vector<std::string>{"BuffTargetAdd (agent 7, skill 6, buffId 3): BuffId exists on agent already",
                                        "BuffTargetAdd (agent 7, skill 6, buffId 3): BuffId exists on agent already",
                                        "BuffSourceAdd (agent 7, skill 6): BuffId exists on agent already"}));
    EXPECT_EQ(g_heard, (std::vector<ChCliBuffHeard>{{UI_MSG_BUFF_TARGET_ADD, {7, 5, 100, 3, 9, 0, 0}},
                                           {UI_MSG_BUFF_SOURCE_ADD, {7, 5, 1, 3, 9}}}));
    uint32_t it = 0;
    const CharBuffTarget* t = BuffEnumTargets(7, &it);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->skill, 5u);
    EXPECT_EQ(t->value, 100u);
    EXPECT_EQ(t->sourceAgent, 9u);
    EXPECT_EQ(BuffEnumTargets(7, &it), nullptr);
}

// Source ids are id * agent, so agent 4 gets 20, 4, 36, 12, 28 in that order and must list 4, 12,
// 20, 28, 36. Target ids are id + agent, so agent 11 lists 12 to 20 in steps of 2.
TEST_F(ChCliBuffTest, IdsAddedOutOfOrderEnumerateAscending) {
    for (uint32_t agent : {20u, 4u, 11u}) {
        for (uint32_t id : {5u, 1u, 9u, 3u, 7u}) {
            BuffSourceAdd(agent + 1, agent, 100 + id, 0, id * agent);
            BuffTargetAdd(agent, agent + 1, 100 + id, 0, id + agent);
        }
    }
    EXPECT_EQ(SourceIds(4), (std::vector<uint32_t>{4, 12, 20, 28, 36}));
    EXPECT_EQ(TargetIds(11), (std::vector<uint32_t>{12, 14, 16, 18, 20}));
    EXPECT_EQ(SourceIds(20), (std::vector<uint32_t>{20, 60, 100, 140, 180}));
    // Agent 5 was only named as the target of agent 4's sources, and that alone gives it no source
    // record.
    EXPECT_TRUE(SourceIds(5).empty());

    // Drops the 30 add messages, so that the check below sees only what the removals post.
    g_heard.clear();
    BuffTargetRemove(11, 16);
    EXPECT_EQ(TargetIds(11), (std::vector<uint32_t>{12, 14, 18, 20}));
    // Removing a whole state posts no message, and a second removal of the same agent is allowed.
    BuffStateRemove(4);
    BuffStateRemove(4);
    EXPECT_TRUE(TargetIds(4).empty());
    EXPECT_EQ(SourceIds(11).size(), 5u);
    EXPECT_EQ(g_heard, (std::vector<ChCliBuffHeard>{{UI_MSG_BUFF_TARGET_REMOVE, {16}}}));
    BuffClearAll();
    EXPECT_TRUE(SourceIds(11).empty());
    EXPECT_TRUE(SourceIds(20).empty());
}

TEST_F(ChCliBuffTest, AmongTablesOfManySizesEachAgentFindsItsOwnRecordsAndAnAbsentOneNone) {
    // Agents 2, 4, ..., 2n each with buff id = agent; the odd ids in between are absent.
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 300u}) {
        // Adds the highest agent first, so each new agent sorts before those already there. The
        // unsigned counter ends at 0 without wrapping, because 0 fails the test a >= 2.
        for (uint32_t a = 2 * n; a >= 2; a -= 2)
            BuffTargetAdd(a, 1, 100, 0, a);
        for (uint32_t k = 0; k <= 2 * n + 1; ++k) {
            // From the far end of the table first, so that no search starts from a hint.
            const uint32_t agent = k % 2 ? 2 * n + 1 - k : k;
            // Agent 0 needs its own test: it is even and not above 2n, and would otherwise count
            // as present.
            const std::vector<uint32_t> expected =
                agent && agent % 2 == 0 && agent <= 2 * n ? std::vector<uint32_t>{agent} : std::vector<uint32_t>{};
            ASSERT_EQ(TargetIds(agent), expected) << n << " agents, agent " << agent;
        }
        // Agents left over from this size would turn the next size's adds into duplicates.
        BuffClearAll();
    }
}

// The same two calls run before and after agent 7 gets a state, so both kinds of log line appear.
// The second line still reports a missing state, so the failed extension before it didn't create
// one.
TEST_F(ChCliBuffTest, UnknownBuffsAreLoggedAndABuffWithASourceCannotBeExtended) {
    BuffTargetExtendTimed(7, 0, 1, 1.0f);
    BuffTargetRemove(7, 1);
    BuffTargetAdd(7, 9, 5, 100, 3);
    BuffTargetExtendTimed(7, 0, 1, 1.0f);
    BuffTargetRemove(7, 1);
    EXPECT_EQ(m_log.Take(2), (std::vector<std::string>{
                                 "BuffTargetExtendTimed (agent 7, buffId 1): No BuffState exists for agent",
                                 "BuffTargetRemove (agent 7, buffId 1): No BuffState exists for agent",
                                 "BuffTargetExtendTimed (agent 7, buffId 1): BuffId not found for agent",
                                 "BuffTargetRemove (agent 7, buffId 1): BuffId is not on agent"}));
    EXPECT_TRUE(BuffTargetHasSource(7, 3));
    EXPECT_FALSE(BuffTargetHasSource(7, 1));
    // Buff 3 was added with source 9. Extending by time is meant for buffs without a source, and
    // breaking that rule is a fatal assertion, not a logged error.
    EXPECT_FATAL(BuffTargetExtendTimed(7, 0, 3, 1.0f), "!buffTarget->sourceAgent");
}

}  // namespace

}  // namespace ChCliBuffTest_cpp
