// Agent events and float events from the server: the pools and records kept without a view,
// the pending values of event 22, the last event value, and the synthetic client.
#include "Char/Cli/ChCliAgentEvent.h"

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "ChCliTestContext.h"
#include "ChCliUiRecorder.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliApi.h"
#include "AgentView/AvMannequin.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "fakes/FakeCharComposites.h"
#include "Engine/Sound/SndSound.h"
#include "Item/Cli/ItCliItem.h"
#include "fakes/FakeGameClient.h"
#include "Support/LogCapture.h"

namespace ChCliAgentEventTest_cpp {

namespace {

// Messages are fed to the client as lists of numbers: the id first, then the fields. For 158 and
// 161 those are event type, agent and value; 159 and 162 carry one more number before the value.
// Floats travel as their raw bits, hence the bit_cast in the tests.
class ChCliAgentEventTest : public ChCliTestContext {
protected:
    static ChCliContext* C() { return ChCliContextGet(); }
    // Copies the five values, so a later event can't change a result already taken. Entry i
    // belongs to event type 23 + i.
    static std::vector<uint32_t> Pending() {
        return std::vector<uint32_t>(C()->pendingEventValues, C()->pendingEventValues + 5);
    }
};

TEST_F(ChCliAgentEventTest, PendingValuesWaitForEvent22WhichClearsThemAll) {
    // Type 28 clears the values just as 22 does. The first pass leaves zeros, so the second has to
    // fill all five again.
    for (const uint32_t type : {22u, 28u}) {
        SCOPED_TRACE(type);
        // Type 23 stores 123 in entry 0, and type 27 stores 127 in entry 4.
        for (uint32_t t = 23; t <= 27; ++t)
            Receive({158, t, 40, 100 + t});
        EXPECT_EQ(Pending(), (std::vector<uint32_t>{123, 124, 125, 126, 127}));
        // The value sent with the clearing event ends up in none of the five entries.
        Receive({158, type, 40, 0x1234});
        EXPECT_EQ(Pending(), (std::vector<uint32_t>(5, 0)));
    }
}

TEST_F(ChCliAgentEventTest, TheSyntheticClientKeepsStateButWritesRecordsOnlyForTheViews) {
    // The order matters: the ordinary pass leaves 55 in the agent's record, and the synthetic pass
    // shows that its own 77 does not replace it.
    for (const bool synth : {false, true}) {
        SCOPED_TRACE(synth);
        C()->clientFlags = synth ? CHAR_CLIENT_FLAG_SYNTH : 0;
        // Without this the 5 stored by the first pass would still be there in the second, where 0
        // has to prove that event 23 wrote nothing.
        C()->pendingEventValues[0] = 0;
        Receive({158, 0, 40, synth ? 77u : 55u});
        Receive({158, 10, 40, synth ? 9u : 8u});
        Receive({158, 23, 40, 5});
        Receive({158, 64, synth ? 42u : 41u, 0});
        EXPECT_EQ(CharCliGetPreviewAgent(), synth ? 42u : 41u) << "event 64 names the preview character";
        EXPECT_EQ(CharCliAgentRecordGrow(40)->compositeBase, 55u) << "event 0 writes after the flag test";
        EXPECT_EQ(C()->lastEventValue, synth ? 9u : 8u) << "event 10 before it";
        EXPECT_EQ(Pending()[0], synth ? 0u : 5u);
    }
}

// The last event value is set by event 10 and used up by some float events: types 16 and 55 set it
// back to 0, type 52 does not touch it.
TEST_F(ChCliAgentEventTest, FloatEvent16ConsumesTheLastEventValueOnce) {
    Receive({158, 10, 40, 31});
    Receive({162, 16, 40, 7, std::bit_cast<uint32_t>(-0.25f)});
    EXPECT_EQ(C()->lastEventValue, 0u);
    // A new value, since the 31 has been consumed. It has to outlive type 52 so that type 55 has
    // something to clear.
    Receive({158, 10, 40, 32});
    Receive({161, 52, 40, std::bit_cast<uint32_t>(-0.25f)});
    EXPECT_EQ(C()->lastEventValue, 32u) << "type 52 leaves it";
    Receive({161, 55, 40, std::bit_cast<uint32_t>(-0.25f)});
    EXPECT_EQ(C()->lastEventValue, 0u);
}

TEST_F(ChCliAgentEventTest, PoolsFollowTheirEventsForAgentsWithoutViews) {
    // One event 41 sets the maximum of pools 0 and 1 together; event 42 sets that of pool 2 alone.
    Receive({158, 41, 40, 480});
    Receive({158, 42, 40, 25});
    const CharAgentPools& pools = C()->agentPools[40];
    EXPECT_EQ(pools.pool[0].maximum, 480.0f);
    EXPECT_EQ(pools.pool[1].maximum, 480.0f);
    EXPECT_EQ(pools.pool[2].maximum, 25.0f);
    // The value is a fraction of the maximum: 0.5 of 480 gives 240. Pools are read for a given
    // time because they can carry a rate.
    Receive({161, 33, 40, std::bit_cast<uint32_t>(0.5f)});
    EXPECT_FLOAT_EQ(CharPoolValueAt(&C()->agentPools[40].pool[0], AgentGetTime()), 240.0f);
    // The value sent is 0, yet pool 2 then reads its whole maximum of 25.
    Receive({158, 32, 40, 0});
    EXPECT_FLOAT_EQ(CharPoolValueAt(&C()->agentPools[40].pool[2], AgentGetTime()), 25.0f);
}

TEST_F(ChCliAgentEventTest, ACompositePartBeyondTheFiveOrAPoolOfNothingIsRefusedWithALine) {
    // Take hands over the lines gathered since the previous Take, so each check below lists just
    // the refusals of its own group.
    CLogCapture log;
    Receive({159, 14, 40, 2, 0x1111});
    Receive({159, 15, 40, 2, 0x22});
    // Parts are numbered 0 to 4, so 5 is the first number refused. Types 14 and 15 share the
    // numbering, one for the file and one for the dye.
    Receive({159, 14, 40, 5, 0x3333});
    const CharAgentCharRecord* record = CharCliAgentRecordGrow(40);
    EXPECT_EQ(record->partFile[2], 0x1111u);
    EXPECT_EQ(record->partDye[2], 0x22u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"CharCliAgentEvent (agent 40, type 14): sourceAgent < 5"});
    // Events 41 and 42 set the pools' maximum: 0 is refused and the pools keep theirs.
    Receive({159, 41, 40, 0, 300});
    Receive({159, 42, 40, 0, 80});
    // Sent after 300 and 80 so that a refused 0 that still got written would show in the maxima
    // below.
    Receive({159, 41, 40, 0, 0});
    Receive({159, 42, 40, 0, 0});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"CharCliAgentEvent (agent 40, type 41): range > 0",
                                                                 "CharCliAgentEvent (agent 40, type 42): range > 0"}));
    const CharAgentPools& pools = C()->agentPools[40];
    EXPECT_EQ(pools.pool[0].maximum, 300.0f);
    EXPECT_EQ(pools.pool[1].maximum, 300.0f);
    EXPECT_EQ(pools.pool[2].maximum, 80.0f);
    // Agent 0 names nobody; a fraction above 1 (or none) is no fraction.
    Receive({158, 1, 0, 0});
    // The fraction is valid here, so the single line logged for this message comes from the agent
    // check.
    Receive({161, 33, 0, std::bit_cast<uint32_t>(0.5f)});
    Receive({161, 33, 40, std::bit_cast<uint32_t>(1.5f)});
    // Every ordered comparison with NaN is false, so a check written as fraction <= 1 refuses it,
    // while one written as fraction > 1 would let it pass.
    Receive({161, 34, 40, std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN())});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"CharCliAgentEvent (agent 0, type 1): agent",
                                                                 "CharCliAgentFloatEvent (agent 0, type 33): agent",
                                                                 "CharCliAgentFloatEvent (agent 40, type 33): fraction <= 1.0f",
                                                                 "CharCliAgentFloatEvent (agent 40, type 34): fraction <= 1.0f"}));
}

TEST_F(ChCliAgentEventTest, ADeadStatusEmptiesAndStopsEveryPoolAndReachesTheCharacter) {
    ChCliBase* own = CreateAgent(40, CHAR_CLASS_PLAYER_BASE + 1);
    Receive({158, 41, 40, 480});
    // Both numbers are shares of the maximum of pool 1: 0.5 of 480 is a value of 240, and 0.25 of
    // 480 is a rate of 120.
    Receive({156, 40, std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(0.25f)});
    const CharPool& second = C()->agentPools[40].pool[1];
    EXPECT_FLOAT_EQ(CharPoolValueAt(&second, AgentGetTime()), 240.0f);
    EXPECT_FLOAT_EQ(second.rate, 120.0f);
    struct Case {
        uint32_t msgId, status;
        float first;  // the first pool afterwards
    };
    // The living status goes first, because the dead one empties the pool that the other case
    // expects full. Both messages must store the status in the pools and in the character alike.
    for (Case c : {Case{240, 0x4, 480.0f}, Case{239, CHAR_STATUS_DEAD | 0x4, 0.0f}}) {
        SCOPED_TRACE(c.msgId);
        Receive({c.msgId, 40, c.status});
        const CharAgentPools& pools = C()->agentPools[40];
        EXPECT_EQ(pools.status, c.status);
        EXPECT_EQ(own->m_status, c.status);
        EXPECT_FLOAT_EQ(CharPoolValueAt(&pools.pool[0], AgentGetTime()), c.first);
    }
    // Pool 1 was running at 120, so its 0 shows that death stopped it.
    for (const CharPool& pool : C()->agentPools[40].pool)
        EXPECT_EQ(pool.rate, 0.0f);
    CLogCapture log;
    Receive({239, 0, CHAR_STATUS_DEAD});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"CharCliAgentStatusA (agent 0): agent"});
}

TEST_F(ChCliAgentEventTest, ABundleTakenIntoSlotZeroOrPutAwayTellsTheWindows) {
    ChCliBase* own = CreateAgent(40, CHAR_CLASS_PLAYER_BASE + 1);
    ItCliItemCreate({901, 0x1111, 6, 0, 0, 0, 0, 0, 0});  // a bundle
    ItCliItemCreate({902, 0x2222, 3, 0, 0, 0, 0, 0, 0});
    // Recording starts after the items exist, so just the equipment messages below are heard.
    ChCliUiRecorder ui({{UI_MSG_BUNDLE_EQUIPPED, 2}, {UI_MSG_BUNDLE_DROPPED, 1}});
    Receive({110, 40, 0, 901});
    Receive({110, 40, 0, 901});  // the same item again says nothing
    // Item 902 is no bundle, so putting it in slot 0 counts as dropping 901.
    Receive({110, 40, 0, 902});
    Receive({108, 40, 901, 5});
    Receive({108, 40, 0, 0});
    // In order: 901 taken by message 110, 901 pushed out by 902, 901 taken again by message 108,
    // and 901 put away by item 0.
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_BUNDLE_EQUIPPED, {40, 901}},
                                                  {UI_MSG_BUNDLE_DROPPED, {40}},
                                                  {UI_MSG_BUNDLE_EQUIPPED, {40, 901}},
                                                  {UI_MSG_BUNDLE_DROPPED, {40}}}));
    // Message 109 replaces all nine slots at once, the first number going to slot 0.
    Receive({109, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(std::vector<uint32_t>(own->m_equipment, own->m_equipment + CHAR_EQUIPMENT_SLOTS),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    CLogCapture log;
    // Slots run from 0 to 8, so 9 is one past the end. The next message names an agent without a
    // character; slot 0 of agent 40 must keep its 1 through both.
    Receive({110, 40, 9, 902});
    Receive({110, 41, 0, 902});
    EXPECT_EQ(own->m_equipment[0], 1u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"CharCliEquipmentSet (agent 40, slot 9): No valid case for switch variable 'prop'",
                                        "CharCliEquipmentSet (agent 41): ptr"}));
}

TEST_F(ChCliAgentEventTest, FinishedPositionedSoundsLeaveTheListTheResetFades) {
    // Without sound files in the test world every sound ends at once: only the newest handle
    // stays, and the reset empties the list.
    for (uint32_t file : {0x1234u, 0x1235u, 0x1236u})
        Receive({167, std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(20.0f), 0, file});
    EXPECT_EQ(C()->soundList.Count(), 1u);
    // File id 0 names no file, and one past the path space has no path: refused with a
    // line, nothing played.
    CLogCapture log;
    for (uint32_t file : {0u, FILE_ID_PATH_MAX + 1}) {
        Receive({167, std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(20.0f), 0, file});
        Receive({168, 40, file});
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
                  (std::vector<std::string>{"CharCliPlaySoundAt: fileId", "CharCliAgentPlayFile: fileId"}))
            << file;
    }
    // The count was 1 before the refused requests, so handling them still dropped the last
    // finished handle although they played nothing.
    EXPECT_EQ(C()->soundList.Count(), 0u);
    CharCliContextReset();
    // The context is looked up again after the reset instead of using a pointer taken before it.
    EXPECT_EQ(ChCliContextGet()->soundList.Count(), 0u);
}

TEST_F(ChCliAgentEventTest, ANewPlayerModelForTheControlledAgentTellsTheWindows) {
    FakeGameClient& fake = FakeGameClientInstall();
    fake.SetPlayerId(3);
    uint32_t data[8] = {};
    // Agent 40 is tied to player 3, the id the fake client gives as its own, which makes it the
    // controlled agent. Of the three agents below just this one is announced.
    CharCliPlayerSet(3, 40, data, u"own");
    ChCliUiRecorder ui({{UI_MSG_AV_CHAR_CREATED, 0}});
    for (uint32_t agent : {41u, 0u, 40u})
        Receive({189, agent});
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_AV_CHAR_CREATED, {40}}}));
    // Attack speeds need the agent's view.
    CLogCapture log;
    Receive({53, 40, std::bit_cast<uint32_t>(1.5f), std::bit_cast<uint32_t>(1.0f)});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"CharCliAgentViewValues (agent 40): ptr"});
    // A projectile from an agent the map does not have.
    Receive({163, 41, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(2.0f), 0,
             std::bit_cast<uint32_t>(0.5f), 7, 8, 0});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"CharCliAgentEffectAt (agent 41): result"});
    FakeGameClientRemove();
}

TEST_F(ChCliAgentEventTest, FiguresAreDressedPlacedAndRemovedByTheirSlotAndBadSlotsAreRefused) {
    FakeCharCompositesInstall();
    // Returns a copy of all calls so far; the list isn't emptied in between, so comparing sizes
    // shows whether anything was added.
    const auto calls = [] { return FakeCharCompositeState().calls; };
    const auto drawn = [](float x) {
        const float viewpoint[3] = {x, 0.0f, 0.0f};
        AvModelList models;
        AvMannequinDrawAll(viewpoint, 1.0f, &models);
        // The drawing hands out open handles that must be closed here. Closing them leaves the
        // entries in the list, so the count still holds.
        for (HandleRec* model : models)
            HandleClose(model);
        return models.Count();
    };
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    // Slot 63 is the highest one. It is placed before it has a figure, and the place must be kept
    // until message 134 dresses it.
    Receive({136, 63, f(-3000.0f), f(0.0f), f(0.0f), f(0.0f), f(1.0f)});
    // The number after 0xABC is the count of items, followed by five items, five dyes and five
    // indexes. With a count of 2, items 0x11 and 0x22 are used with dyes 3, 4 and indexes 5, 6;
    // the rest is ignored.
    Receive({134, 63, 0xABC, 2, 0x11, 0x22, 0x33, 0x44, 0x55, 3, 4, 9, 9, 9, 5, 6, 9, 9, 9});
    EXPECT_EQ(calls(), (std::vector<std::string>{"#1 player body 2 detail 0 appearance 0xabc",
                                                 "#1 item 0x11 dye 3 index 5", "#1 item 0x22 dye 4 index 6",
                                                 "files of item 17 flags 16", "files of item 34 flags 16"}));
    // The figure stands at -3000, so these viewpoints are 4999 and 5001 away: it is drawn from the
    // first and not from the second.
    EXPECT_EQ(drawn(-3000.0f + 4999.0f), 1u) << "stands where 136 put it";
    EXPECT_EQ(drawn(-3000.0f + 5001.0f), 0u);
    Receive({135, 63});
    EXPECT_EQ(calls().back(), "#1 release");
    EXPECT_EQ(drawn(-3000.0f), 0u);

    CLogCapture log;
    const size_t before = calls().size();
    Receive({134, 64, 0xABC, 1, 0x11, 0, 0, 0, 0, 3, 0, 0, 0, 0, 5, 0, 0, 0, 0});
    // A count of 6 is more than the five items the message has room for.
    Receive({134, 2, 0xABC, 6, 0x11, 0, 0, 0, 0, 3, 0, 0, 0, 0, 5, 0, 0, 0, 0});
    Receive({135, 255});
    Receive({136, 64, f(0.0f), f(0.0f), f(0.0f), f(1.0f), f(0.0f)});
    // Item 0 is valid and item 1 is empty. The whole message is refused before the figure is
    // begun, so not even the valid item reaches the composites.
    Receive({134, 2, 0xABC, 2, 0x11, 0, 0x33, 0, 0, 3, 0, 0, 0, 0, 5, 0, 0, 0, 0});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"CharCliMannequinSet (slot 64): index < 64", "CharCliMannequinSet (slot 2): count 6",
                                        "CharCliMannequinRemove (slot 255): index < 64",
                                        "CharCliMannequinPlace (slot 64): index < 64",
                                        "CharCliMannequinSet (slot 2): item 1 is 0"}));
    EXPECT_EQ(calls().size(), before);
    AvMannequinShutdown();
    FakeCharCompositesRemove();
}

}  // namespace

}  // namespace ChCliAgentEventTest_cpp
