// The character client answers the agent views' questions about characters: which agent
// is the player's own and how an agent stands to the player. Map markers have no store
// on the client yet, so no marker is known.
#include "AgentView/AvApi.h"
#include "Char/Cli/ChCliRoster.h"
#include "Mission/Cli/MsCliApi.h"

namespace {

uint32_t OwnAgent() {
    const uint32_t playerId = MissionCliGetPlayerId();
    return playerId ? CharCliPlayerGetAgent(playerId) : 0;
}

bool NoMarker(uint32_t, AgentPoint*) {
    return false;
}

constexpr AvCharQueries kQueries = {OwnAgent, CharCliAgentGetRelation, NoMarker};

[[maybe_unused]] const bool s_installed = [] {
    AvSetCharQueries(&kQueries);
    return true;
}();

}  // namespace
