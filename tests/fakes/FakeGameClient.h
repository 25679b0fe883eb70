// A scripted game client for the character module's tests: the map kind and player id of
// the mission client, the own party's players and agents, mission teams by token, active
// heroes, pets, the agent views' action queue and the map's rectangle and path map. It
// replaces the character module's neighbour tables while installed.
#pragma once

#include "Engine/Agent/AgApi.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct FakeGameClient {
    std::vector<uint32_t> partyPlayers;
    std::vector<uint32_t> partyAgents;
    std::map<uint32_t, std::vector<uint32_t>> teams;              // token -> team numbers
    std::vector<std::pair<uint32_t, uint32_t>> teamAdds, teamRemoves;  // (team, agent)
    std::map<uint32_t, uint32_t> heroes;                           // agent -> hero id
    std::map<uint32_t, uint32_t> petOwners;                        // agent -> owner
    bool queueActions = false;  // report steps wait for RunActions
    struct Action {
        uint32_t agent;
        void (*step)(void*);
        void* argument;
    };
    std::vector<Action> actions;
    float rect[4] = {-1000, -1000, 1000, 1000};
    bool onPathMap = true;

    // The mission client's map kind (0 outpost, 1 game, 2 none) and own player id.
    void SetMap(uint32_t kind);
    void SetPlayerId(uint32_t playerId);
    // Runs the queued steps in order.
    void RunActions();
};

FakeGameClient& FakeGameClientInstall();
void FakeGameClientRemove();
