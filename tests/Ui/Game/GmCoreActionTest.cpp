// The core actions: the default world action of a target, the offered list in display
// order, and what running a world action sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmCoreAction.h"

namespace GmCoreActionTest_cpp {

namespace {

// The ids also feed the recorded calls: agentPosition answers x = 100 * agent, so walking to
// kTarget is recorded with x = 200.
constexpr uint32_t kOwn = 1, kTarget = 2;

// The cases fill this positionally as type, status, allegiance, player, classFlags, so the field
// order must not change. Fields left out keep the defaults here: {GM_AGENT_TYPE_GADGET} still has
// allegiance 1 and player 0.
struct Agent {
    uint32_t type = GM_AGENT_TYPE_CHAR;
    uint32_t status = 0;
    uint32_t allegiance = 1;
    uint32_t player = 0;
    uint32_t classFlags = 0;
};

// What the fake ops answer, plus the log of what they were asked to send. The defaults describe a
// living, armed player in a game map with empty hands, so a test sets just what differs.
struct World {
    std::map<uint32_t, Agent> agents;
    bool observing = false, outpost = false, gameMap = true;
    bool weapon = true;
    // Bit 25 is the one the attack cases rely on; a word with bit 24 alone makes a hostile target
    // an interaction instead.
    uint32_t weaponWord = 1u << 25;
    uint32_t attached = 0;
    uint32_t autoTarget = 0;
    bool modifier = false;
    std::vector<std::string> calls;
};
// The ops are lambdas without captures and reach the running test's world through this pointer, so
// it must be set before an op is called.
World* s_world;

// Formats with a single %u leave b unused, which printf allows. A text longer than 79 characters
// would be cut.
void Call(const char* format, uint32_t a = 0, uint32_t b = 0) {
    char line[80];
    std::snprintf(line, sizeof line, format, a, b);
    s_world->calls.push_back(line);
}
// Looks up without inserting: operator[] would create the agent, and agentValid would then report
// it as present. An unknown id yields an all-zero record, not the defaults of Agent.
const Agent& A(uint32_t agent) {
    static const Agent none{0, 0, 0, 0, 0};
    auto it = s_world->agents.find(agent);
    return it == s_world->agents.end() ? none : it->second;
}

// Queries read s_world and requests append a line to its calls. A request's line is its number
// followed by its arguments, so "38 2 1" is request38 for agent 2 with announce 1.
const GmCoreActionOps kFakeOps = {
    .agentValid = [](uint32_t agent) { return s_world->agents.count(agent) != 0; },
    .agentType = [](uint32_t agent) { return A(agent).type; },
    .charStatus = [](uint32_t agent) { return A(agent).status; },
    .charAllegiance = [](uint32_t agent) { return A(agent).allegiance; },
    .charPlayerId = [](uint32_t agent) { return A(agent).player; },
    .agentPosition = [](uint32_t agent, AgentPoint* out) { *out = {100.0f * agent, 50.0f, 3, 0}; },
    .autoTarget = [] { return s_world->autoTarget; },
    .setManualTarget = [](uint32_t agent) { Call("manual %u", agent); },
    .classFlags = [](uint32_t agent) { return A(agent).classFlags; },
    .controlledAgent = [] { return kOwn; },
    .observing = [] { return s_world->observing; },
    .inOutpost = [] { return s_world->outpost; },
    .inGameMap = [] { return s_world->gameMap; },
    .weaponWord = [](uint32_t* word) {
        *word = s_world->weaponWord;
        // The word is written even when the answer is false, so an unarmed case still hands out a
        // word with the attack bit set.
        return s_world->weapon;
    },
    .ownAttachedId = [] { return s_world->attached; },
    .chatModifierHeld = [] { return s_world->modifier; },
    .request38 = [](uint32_t agent, uint32_t announce) { Call("38 %u %u", agent, announce); },
    .request51 = [](uint32_t agent) { Call("51 %u", agent); },
    .request57 = [](uint32_t agent, uint32_t announce) { Call("57 %u %u", agent, announce); },
    .request63 = [](uint32_t agent, uint32_t announce) { Call("63 %u %u", agent, announce); },
    .request81 = [](uint32_t agent, uint32_t announce) { Call("81 %u %u", agent, announce); },
    .targetCall = [](uint32_t kind, uint32_t agent) { Call("call %u %u", kind, agent); },
    .walkTo = [](const AgentPoint& p) { Call("walk %u %u", static_cast<uint32_t>(p.x), p.plane); },
    .broadcastPlayerAction = [](uint32_t agent) { Call("player action %u", agent); },
};

class GmCoreActionTest : public ::testing::Test {
protected:
    // The own agent has to exist before an action is asked for, because the list depends on
    // whether the player is dead.
    void SetUp() override {
        s_world = &world;
        world.agents[kOwn] = Agent{};
        GmCoreActionSetOps(&kFakeOps);
    }
    // The ops go first, so that none of them stays installed once s_world is null.
    void TearDown() override {
        GmCoreActionSetOps(nullptr);
        s_world = nullptr;
    }
    // The buffer has room for CORE_ACTIONS entries; the returned count says how many were filled,
    // and just those are compared.
    std::vector<uint32_t> List(uint32_t agent) {
        uint32_t list[CORE_ACTIONS] = {};
        const uint32_t count = GmCoreActionBuildList(agent, list);
        return std::vector<uint32_t>(list, list + count);
    }
    // Swapping empties the log, so each expectation sees the calls made since the previous one.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        out.swap(world.calls);
        return out;
    }
    World world;
};

using Ids = std::vector<uint32_t>;

TEST_F(GmCoreActionTest, TheDefaultActionFollowsTypeDeathAllegianceAndTheWeapon) {
    // Status 0x10 marks a dead character. The rows for allegiance 3 show the order of the checks:
    // dead gives interact even when armed, alive and armed gives attack, and alive with attached
    // id 55 falls back to interact.
    struct Case {
        Agent target;
        bool outpost, weapon;
        uint32_t attached;
        uint32_t expected;
    } cases[] = {
        {{GM_AGENT_TYPE_GADGET}, false, true, 0, WORLD_ACTION_GADGET},
        {{GM_AGENT_TYPE_ITEM}, false, true, 0, WORLD_ACTION_3},
        {{77}, false, true, 0, GM_CORE_ACTION_NONE},
        {{GM_AGENT_TYPE_CHAR, 0x10, 3}, false, true, 0, WORLD_ACTION_INTERACT},  // dead foe
        {{GM_AGENT_TYPE_CHAR, 0, 0}, false, true, 0, GM_CORE_ACTION_NONE},
        {{GM_AGENT_TYPE_CHAR, 0, 7}, false, true, 0, GM_CORE_ACTION_NONE},
        {{GM_AGENT_TYPE_CHAR, 0, 3}, false, true, 0, WORLD_ACTION_ATTACK},
        {{GM_AGENT_TYPE_CHAR, 0, 2}, false, false, 0, WORLD_ACTION_INTERACT},  // no weapon
        {{GM_AGENT_TYPE_CHAR, 0, 3}, false, true, 55, WORLD_ACTION_INTERACT},  // holding a bundle
        {{GM_AGENT_TYPE_CHAR, 0, 6}, false, true, 0, WORLD_ACTION_2},
        {{GM_AGENT_TYPE_CHAR, 0, 1, 0, 0x10}, true, true, 0, WORLD_ACTION_2},
        {{GM_AGENT_TYPE_CHAR, 0, 4, 0, 0x10}, false, true, 0, WORLD_ACTION_INTERACT},
        {{GM_AGENT_TYPE_CHAR, 0, 5, 0, 0}, true, true, 0, WORLD_ACTION_INTERACT},
    };
    // Each row replaces the whole target agent, so no status or class flag carries over from the
    // row before.
    for (const Case& c : cases) {
        world.agents[kTarget] = c.target;
        world.outpost = c.outpost;
        world.weapon = c.weapon;
        world.attached = c.attached;
        EXPECT_EQ(GmCoreActionGetDefault(kTarget), c.expected)
            << c.target.type << " " << c.target.status << " " << c.target.allegiance;
    }
    // A weapon without the attack bit does not attack.
    world.agents[kTarget] = {GM_AGENT_TYPE_CHAR, 0, 3};
    world.weapon = true;
    world.attached = 0;
    // weaponWord still answers true here, so having a weapon is not enough: the word itself
    // decides.
    world.weaponWord = 1u << 24;
    EXPECT_EQ(GmCoreActionGetDefault(kTarget), uint32_t{WORLD_ACTION_INTERACT});
}

TEST_F(GmCoreActionTest, AVanishedTargetHasNoDefaultAndIsLogged) {
    CLogCapture log;
    // Agent 99 is not in the world, so agentValid answers false. The failed check is logged once
    // and the call returns normally, without a fatal error.
    EXPECT_EQ(GmCoreActionGetDefault(99), GM_CORE_ACTION_NONE);
    const std::vector<std::string> lines = log.TakeAll();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("AvValidate(targetAgentId)"), std::string::npos);
}

TEST_F(GmCoreActionTest, TheListPutsTheDefaultFirstThenTheFixedOrderAndCallLast) {
    // The ids 24 to 29 stand for the world actions and 3 for the call entry. A default is moved to
    // the front and not repeated: ally 6 defaults to 26, which gives 26, 25, 3, while type 77 has
    // no default and starts with 25.
    struct Case {
        const char* what;
        Agent target;
        bool observing, ownDead, weapon, outpost;
        Ids expected;
    } cases[] = {
        {"observer", {GM_AGENT_TYPE_CHAR, 0, 3}, true, false, true, false, {}},
        {"dead player", {GM_AGENT_TYPE_CHAR, 0x10, 1, 12}, false, false, true, false, {25, 28, 3}},
        {"while dead", {GM_AGENT_TYPE_CHAR, 0, 3}, false, true, true, false, {3}},
        {"hostile armed", {GM_AGENT_TYPE_CHAR, 0, 3}, false, false, true, false, {24, 25, 3}},
        {"hostile unarmed", {GM_AGENT_TYPE_CHAR, 0, 3}, false, false, false, false, {25, 3}},
        {"hostile player", {GM_AGENT_TYPE_CHAR, 0, 3, 12}, false, false, true, false, {24, 25, 3}},
        {"ally 6", {GM_AGENT_TYPE_CHAR, 0, 6}, false, false, true, false, {26, 25, 3}},
        {"outpost trader", {GM_AGENT_TYPE_CHAR, 0, 1, 0, 0x10}, false, false, true, true, {26, 25, 3}},
        {"gadget", {GM_AGENT_TYPE_GADGET}, false, false, true, false, {29, 25, 3}},
        {"item", {GM_AGENT_TYPE_ITEM}, false, false, true, false, {27, 25, 3}},
        {"other", {77}, false, false, true, false, {25, 3}},
    };
    for (const Case& c : cases) {
        world.agents[kTarget] = c.target;
        world.observing = c.observing;
        // Only the status of the own agent changes; it is written in both directions so that the
        // "while dead" row does not affect later ones.
        world.agents[kOwn].status = c.ownDead ? 0x10 : 0;
        world.weapon = c.weapon;
        world.outpost = c.outpost;
        EXPECT_EQ(List(kTarget), c.expected) << c.what;
    }
    // The player's own agent, and a target without a view.
    world.observing = false;
    world.agents[kOwn].status = 0;
    // On oneself nothing but the call entry is offered, and an agent that does not exist gets an
    // empty list, without even that entry.
    EXPECT_EQ(List(kOwn), (Ids{CORE_ACTION_CALL_TARGET}));
    EXPECT_EQ(List(99), Ids{});
}

TEST_F(GmCoreActionTest, RunningWorldActionsSendsTheirRequestsWithTheAnnounceFlag) {
    world.agents[kTarget] = {GM_AGENT_TYPE_CHAR, 0, 3};
    world.autoTarget = kTarget;
    // The modifier stays held for the whole test. With it, a third argument of false gives
    // announce 1 and true gives 0.
    world.modifier = true;
    GmCoreActionRunWorld(WORLD_ACTION_ATTACK, kTarget, false);
    // The target is also the auto target, and the attack makes it the manual target after sending
    // its request.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"38 2 1", "manual 2"}));
    // Attacking does nothing outside a game map.
    world.gameMap = false;
    GmCoreActionRunWorld(WORLD_ACTION_ATTACK, kTarget, false);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    // Interacting with a living character asks; with anything else walks there.
    GmCoreActionRunWorld(WORLD_ACTION_INTERACT, kTarget, true);
    // Killing the target between two identical actions switches the interaction from request51 to
    // walking.
    world.agents[kTarget].status = 0x10;
    GmCoreActionRunWorld(WORLD_ACTION_INTERACT, kTarget, false);
    GmCoreActionRunWorld(WORLD_ACTION_2, kTarget, true);
    GmCoreActionRunWorld(WORLD_ACTION_3, kTarget, false);
    GmCoreActionRunWorld(WORLD_ACTION_PLAYER, kTarget, false);
    GmCoreActionRunWorld(WORLD_ACTION_GADGET, kTarget, false);
    // "walk 200 3" is the target's x and plane from agentPosition, followed by the call that
    // announces it. "57 2 0" comes from the run with true as its third argument, "63 2 1" and "81
    // 2 1" from runs with false. All of them still work with gameMap false, unlike the attack.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"51 2", "walk 200 3", "call 3 2", "57 2 0", "63 2 1",
                                                 "player action 2", "81 2 1"}));
    // The menu's call entry: kind 0 for a dead character, else 10.
    GmCoreActionRun(CORE_ACTION_CALL_TARGET, kTarget);
    world.agents[kTarget].status = 0;
    GmCoreActionRun(CORE_ACTION_CALL_TARGET, kTarget);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"call 0 2", "call 10 2"}));
    // The same action has another text id when its agent does not exist.
    EXPECT_EQ(GmCoreActionGetText(25, kTarget), 38890u);
    EXPECT_EQ(GmCoreActionGetText(25, 99), 38891u);
    // Both counts are one past the last valid id, the smallest values that must be refused.
    EXPECT_FATAL(GmCoreActionRunWorld(WORLD_ACTIONS, kTarget, false), "action < WORLD_ACTIONS");
    EXPECT_FATAL(GmCoreActionRun(CORE_ACTIONS, kTarget), "action < CORE_ACTIONS");
}

}  // namespace

}  // namespace GmCoreActionTest_cpp
