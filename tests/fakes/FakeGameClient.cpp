/*
 * Routes the character module's questions about party, teams, heroes, pets and map to one
 * heap-allocated FakeGameClient that tests fill in. The table entries are lambdas without
 * captures, so they reach the fake through s_fake and may run only between Install and Remove. Map
 * kind and player id are different: they are written into the mission client's own context.
 */
#include "FakeGameClient.h"

#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Mission/Cli/MsCliContext.h"

#include <algorithm>

namespace {

FakeGameClient* s_fake;

bool Has(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

uint32_t Lookup(const std::map<uint32_t, uint32_t>& map, uint32_t key) {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

const ChCliOps OPS = {
    [](uint32_t party, uint32_t playerId) { return party == 0 && Has(s_fake->partyPlayers, playerId); },
    [](uint32_t party, uint32_t agent) { return party == 0 && Has(s_fake->partyAgents, agent); },
    [](uint32_t token, uint32_t skip, uint32_t* team) {
        // skip is an index into the token's teams: with {2, 7}, skip 0 gives 2, skip 1 gives 7,
        // and skip 2 returns false with team unwritten.
        auto it = s_fake->teams.find(token);
        if (it == s_fake->teams.end() || skip >= it->second.size())
            return false;
        *team = it->second[skip];
        return true;
    },
    [](uint32_t team, uint32_t agent) { s_fake->teamAdds.emplace_back(team, agent); },
    [](uint32_t team, uint32_t agent) { s_fake->teamRemoves.emplace_back(team, agent); },
    [](uint32_t agent) { return Lookup(s_fake->heroes, agent); },
    [](uint32_t agent) { return Lookup(s_fake->petOwners, agent); },
    [](uint32_t agent, void (*step)(void*), void* argument) {
        if (s_fake->queueActions)
            s_fake->actions.push_back({agent, step, argument});
        else
            step(argument);
    },
};

const ChCliMapOps MAP_OPS = {
    [](float rect[4]) { std::copy(s_fake->rect, s_fake->rect + 4, rect); },
    [](const AgentPoint&) { return s_fake->onPathMap; },
};

}  // namespace

void FakeGameClient::SetMap(uint32_t kind) {
    MsCliContextGet()->map = kind;
}

void FakeGameClient::SetPlayerId(uint32_t playerId) {
    MsCliContextGet()->playerId = playerId;
}

// The list is swapped out first, so a step that queues another does not disturb this loop; the new
// one waits for the next RunActions.
void FakeGameClient::RunActions() {
    std::vector<FakeGameClient::Action> run;
    run.swap(actions);
    for (const FakeGameClient::Action& action : run)
        action.step(action.argument);
}

// A second install destroys the previous fake, so references from the earlier call are no longer
// valid.
FakeGameClient& FakeGameClientInstall() {
    delete s_fake;
    s_fake = new FakeGameClient;
    ChCliSetOps(&OPS);
    ChCliSetMapOps(&MAP_OPS);
    return *s_fake;
}

void FakeGameClientRemove() {
    // The tables are reset before the fake is deleted, so no entry is left pointing at a null
    // s_fake.
    ChCliSetOps(nullptr);
    ChCliSetMapOps(nullptr);
    delete s_fake;
    s_fake = nullptr;
}
