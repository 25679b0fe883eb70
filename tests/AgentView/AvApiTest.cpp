// The agent-view API: start-up and shutdown, the frame update, view creation and removal,
// and what the entries answer for agents without a view.
#include "AgentView/AvApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AgentView/AvChar.h"
#include "AgentView/AvPrefs.h"
#include "AgentView/AvShadow.h"
#include "AgentView/AvTestWorld.h"
#include "AgentView/AvTrigger.h"
#include "Support/Fatal.h"
namespace AvTest {
namespace AvApiTest_cpp {
namespace {

// Static, so it outlasts a single test; the fixture's SetUp sets it back to zero.
uint32_t s_callbacks = 0;
void CountCallback(IAgentView::CTrigger*) {
    ++s_callbacks;
}

// The character client as the views see it: a destroyed character releases its view.
void ReleasingNotify(const AgentNotify* notify) {
    if (notify->code == AGENT_NOTIFY_DESTROY)
        AvCharRelease(notify->targetAgent);
}
// The agents it serves share one notify function and need no parameter, as the notice itself names
// the agent.
void ReleasingFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void** param, float*, uint32_t*) {
    *func = ReleasingNotify;
    *param = nullptr;
}

// Gives the allegiances expected below: agent 1 yields 1 % 5 = 1 and agent 5 yields 5 % 5 = 0.
uint32_t Relation(uint32_t agentId) {
    return agentId % 5;
}
// Makes agent 2 the player's own, so that watching 3 counts as observing and watching 2 does not.
uint32_t OwnAgent() {
    return 2;
}
// Marker 4 lies at (400, -50). Ids from 10 up report failure, which the fatal check on marker 12
// relies on.
bool Marker(uint32_t markerId, AgentPoint* position) {
    *position = {100.0f * markerId, -50.0f, 0, 0};
    return markerId < 10;
}
constexpr AvCharQueries kAvApiQueries = {.ownAgent = OwnAgent, .agentGetRelation = Relation, .markerGetPosition = Marker};

class AvApiTest : public AvTestWorld {
protected:
    // The queries go in after the base fixture has set up its world and come out before it is torn
    // down.
    void SetUp() override {
        AvTestWorld::SetUp();
        s_callbacks = 0;
        AvSetCharQueries(&kAvApiQueries);
    }
    void TearDown() override {
        AvSetCharQueries(nullptr);
        AvTestWorld::TearDown();
    }
    // Collects the first word of each recorded message with this id, in the order heard. The
    // function hides the record type of the same name inside the class, hence the qualified name
    // in the loop.
    static std::vector<uint32_t> Heard(uint32_t msgId) {
        std::vector<uint32_t> agents;
        for (const AvTest::Heard& h : s_heard)
            if (h.msgId == msgId)
                agents.push_back(h.words[0]);
        return agents;
    }
};

TEST_F(AvApiTest, AnUpdateOfNoTimeChangesNothing) {
    CFakeAgentView* view = AddView(1, 0, 0);
    // A trigger with a time of 0 is due at once, yet an update of zero length must not run it; the
    // 0.02 update then runs it once.
    AvTriggerCreate(0, 0.0f, 0, 0, CountCallback);
    AvUpdate(0.0f);
    EXPECT_EQ(AvTriggerGetClock(), 0.0);
    EXPECT_EQ(s_callbacks, 0u);
    EXPECT_EQ(view->m_updates, 0u);
    AvUpdate(0.02f);
    EXPECT_EQ(s_callbacks, 1u);
    EXPECT_EQ(view->m_updates, 1u);
}

TEST_F(AvApiTest, EntriesForAgentsWithoutAViewAnswerTheirDefaults) {
    struct Case {
        const char* entry;
        uint32_t (*call)(uint32_t);
        uint32_t answer;
    };
    // The defaults are not all zero: allegiance answers 7, level and item text value 255. A caller
    // therefore cannot detect a missing view by testing each answer for 0.
    const Case cases[] = {
        {"AvCharGetAllegiance", AvCharGetAllegiance, 7},
        {"AvCharGetLevel", AvCharGetLevel, 255},
        {"AvCharGetItemTextValue", AvCharGetItemTextValue, 255},
        {"AvCharGetPlayerId", AvCharGetPlayerId, 0},
        {"AvCharIsPlayer", AvCharIsPlayer, 0},
        {"AvCharGetStatus", AvCharGetStatus, 0},
        {"AvCharValidate", AvCharValidate, 0},
    };
    AddView(9, 0, 0, AV_TYPE_GADGET);  // a view of another kind answers as none
    // Covers an agent with no view, one with a gadget view and an id far above the others used
    // here.
    for (uint32_t agent : {5u, 9u, 100000u})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.entry);
            EXPECT_EQ(c.call(agent), c.answer) << agent;
        }
    EXPECT_EQ(AvValidate(5), 0u);
    EXPECT_EQ(AvGetType(5), 0u);
    EXPECT_EQ(AvTestKind(5, ~0u), 0u);
    EXPECT_EQ(AvCharFind(9), nullptr);
    float out[3];
    // Unlike the entries in the table, these have no default answer and stop with a fatal error
    // when the view is missing.
    EXPECT_FATAL(AvGetPosition(out, 5), "ptr");
    EXPECT_FATAL(AvGetFacing(out, 5), "ptr");
    EXPECT_FATAL(AvGetVelocity(out, 5), "ptr");
    EXPECT_FATAL(AvGetHeight(5), "ptr");
    EXPECT_FATAL(AvSetBaseOpacity(5, 10), "ptr");
    EXPECT_FATAL(AvReleaseGadgetView(5), "ptr");

    // A record written without a view answers, and a view made later starts from it.
    AvCharSetLevel(5, 20);
    // The record alone changes three answers: level and item text value go from 255 to 20, and
    // validation from 0 to 1.
    EXPECT_EQ(AvCharGetLevel(5), 20u);
    EXPECT_EQ(AvCharGetItemTextValue(5), 20u);
    EXPECT_EQ(AvCharValidate(5), 1u);
    Create(5, 10, 10);
    AvCreatePlayerView(5, 0x30000001, 77);
    EXPECT_EQ(AvCharGetLevel(5), 20u);
    // Allegiance now comes from the relation query, 5 % 5 = 0, instead of the default 7, while the
    // level set earlier is kept.
    EXPECT_EQ(AvCharGetAllegiance(5), 0u);
    EXPECT_EQ(AvCharGetPlayerId(5), 77u);
    EXPECT_EQ(AvGetType(5), uint32_t{AV_TYPE_CHAR});
    // With the record forgotten and the view released, the level is back at its default of 255.
    AvForgetCharData(5);
    AvCharRelease(5);
    EXPECT_EQ(AvCharGetLevel(5), 255u);
}

TEST_F(AvApiTest, CreatingAndReleasingViews) {
    for (uint32_t id : {1u, 2u, 3u})
        Create(id, 100.0f * id, 0);
    AvCreateCharView(1, 0x20000005);
    EXPECT_EQ(Heard(UI_MSG_AV_CHAR_CREATED), (std::vector<uint32_t>{1}));
    EXPECT_EQ(AvCharGetAllegiance(1), 1u);

    // An item view replaces a character view, logging the type it replaces.
    AvCreateItemView(1, 40);
    // The comparison is with the whole list, so exactly one error may be logged by the
    // replacement.
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Agentview type 219 replaced by item"}));
    EXPECT_EQ(AvGetType(1), uint32_t{AV_TYPE_ITEM});
    EXPECT_EQ(AvCharFind(1), nullptr);

    // A gadget view for an agent that has a view is a program error.
    AvCreateGadgetView(2, 7);
    EXPECT_EQ(AvGetType(2), uint32_t{AV_TYPE_GADGET});
    EXPECT_FATAL(AvCreateGadgetView(2, 7), "!ManagerFindAgent(agent)");
    AvReleaseGadgetView(2);
    EXPECT_EQ(AvGetType(2), 0u);

    // Releasing a character tells the windows whether or not it had a view.
    AvCreateCharView(3, 0x20000005);
    // Drops the messages heard so far, leaving the list to the three releases that follow.
    s_heard.clear();
    AvCharRelease(3);
    AvCharRelease(3);
    AvCharRelease(1);  // an item view is not released as a character
    // Agent 3 is heard twice, first with a view and then without, and agent 1 is heard although
    // its item view stays in place.
    EXPECT_EQ(Heard(UI_MSG_AV_CHAR_RELEASED), (std::vector<uint32_t>{3, 3, 1}));
    EXPECT_EQ(AvGetType(1), uint32_t{AV_TYPE_ITEM});
    EXPECT_EQ(AvGetType(3), 0u);
}

TEST_F(AvApiTest, FullOpacityNestsWithOtherHides) {
    CFakeAgentView* view = AddView(1, 0, 0);
    // Gives the preference a value other than the 1 read during the cinematic, so the later 3
    // proves that the earlier setting came back.
    AvShadowSetQuality(3);
    AvHideAll();
    AvCinematicBegin();
    EXPECT_EQ(AvIsFullOpacity(), 1u);
    EXPECT_EQ(AvPrefsGet(0), 1u);
    AvCinematicEnd();
    EXPECT_EQ(AvIsFullOpacity(), 0u);
    EXPECT_EQ(AvPrefsGet(0), 3u);
    // The cinematic's end must not undo the earlier AvHideAll; only AvShowAll brings the views
    // back.
    EXPECT_FALSE(ManagerIsShown());
    EXPECT_TRUE(view->m_flags & AV_FLAG_HIDDEN);
    AvShowAll();
    EXPECT_TRUE(ManagerIsShown());
    EXPECT_FALSE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_FATAL(AvPrefsGet(1), "No valid case for switch variable 'pref'");
    EXPECT_FATAL(AvPrefsSet(2, 0), "No valid case for switch variable 'pref'");
}

TEST_F(AvApiTest, WatchingAnAgentCentresTheViewsAndTellsWhetherItIsTheOwn) {
    AddView(2, 0, 0);
    AddView(3, 0, 0);
    AvWatchAgent(3);
    EXPECT_EQ(AvGetViewAgent(), 3u);
    EXPECT_TRUE(ManagerTestFlags(AV_MANAGER_OBSERVING));
    AvWatchAgent(2);
    EXPECT_FALSE(ManagerTestFlags(AV_MANAGER_OBSERVING));
    // One message per call, in call order, including the switch back to the own agent.
    EXPECT_EQ(Heard(UI_MSG_VIEW_AGENT), (std::vector<uint32_t>{3, 2}));
    // A marker takes the view agent's place; the view stands on the ground at the marker.
    s_ground.altitude = -30.0f;
    // The height comes from the ground, not the marker: the marker query gives 0 for it, but the
    // view must stand at -30. Across, it is 100 * 4 = 400.
    AvWatchMarker(4);
    EXPECT_EQ(AvGetViewAgent(), 0u);
    EXPECT_EQ(AvGetViewMarker(), 4u);
    EXPECT_TRUE(ManagerTestFlags(AV_MANAGER_OBSERVING));
    float pos[3];
    AvGetViewPos(pos);
    EXPECT_EQ(pos[0], 400.0f);
    EXPECT_EQ(pos[1], -50.0f);
    EXPECT_EQ(pos[2], -30.0f);
    EXPECT_FATAL(AvWatchMarker(12), "result");
    // Agent and marker exclude each other in both directions: the marker cleared the agent above,
    // and the agent clears the marker here.
    AvWatchAgent(2);
    EXPECT_EQ(AvGetViewMarker(), 0u);
    // Removing the watched agent's view must also reset the watched id to 0, or it would name a
    // view that is gone.
    ManagerRemove(ManagerFindAgent(2));
    EXPECT_EQ(AvGetViewAgent(), 0u);
}

TEST_F(AvApiTest, StartAndStopLeaveNothingBehindAgainAndAgain) {
    // Registered before the first agent is created, so that destroying the agents during shutdown
    // reaches ReleasingNotify and produces the release messages checked below.
    AgentRegisterDef(KS_AGENTDEF_CHAR, ReleasingFactory);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The first round uses the start made by the fixture; later rounds must start again after
        // the previous shutdown.
        if (round)
            AvInitAll();
        s_heard.clear();
        for (uint32_t id = 1; id <= 4; ++id) {
            Create(id, 50.0f * id, 0);
            AvCreateCharView(id, 0x20000001);
        }
        Create(6, 0, 50);
        AvCreateItemView(6, 1);
        // Both triggers are set for 1.0 and the update advances only 0.1, so they are still
        // waiting at shutdown. They must be removed without running, which is why the callback
        // count stays 0.
        AvTriggerCreateForView(0, 1.0f, 0, 0, 1);
        AvTriggerCreate(0, 1.0f, 0, 0, CountCallback);
        AvActionAlloc();
        AvEffectAlloc();
        // Agent 9 has a record but no view, so releasing views would not account for it;
        // CharDataFind checks that shutdown drops it too.
        AvCharSetLevel(9, 3);
        AvUpdate(0.1f);
        AvShutdownAll();
        // The agents went first, while their views could still be released.
        std::vector<uint32_t> released = Heard(UI_MSG_AV_CHAR_RELEASED);
        // Sorted because the test fixes which agents are released, not their order. Agent 6
        // belongs in the list although its view is an item's, since the release message does not
        // depend on a character view.
        std::sort(released.begin(), released.end());
        EXPECT_EQ(released, (std::vector<uint32_t>{1, 2, 3, 4, 6}));
        EXPECT_FALSE(AgentValidate(1));
        EXPECT_EQ(ManagerGetViewCount(), 0u);
        EXPECT_EQ(ManagerGetPartition(), nullptr);
        EXPECT_EQ(AvTriggerGetLive(), 0u);
        EXPECT_EQ(AvActionGetLive(), 0u);
        EXPECT_EQ(AvEffectGetLive(), 0u);
        EXPECT_EQ(CharDataFind(9), nullptr);
        EXPECT_EQ(s_callbacks, 0u);
    }
    AvInitAll();  // for the fixture's own shutdown
}

}  // namespace
}  // namespace AvApiTest_cpp
}  // namespace AvTest
