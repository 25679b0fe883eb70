// The character client answers the agent views' questions: which agent is the player's
// own, how an agent stands to the player, and where a map marker lies.
#include "AgentView/AvApi.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliRoster.h"
#include "Mission/Cli/MsCliApi.h"

namespace {

uint32_t OwnAgent() {
    const uint32_t playerId = MissionCliGetPlayerId();
    return playerId ? CharCliPlayerGetAgent(playerId) : 0;
}

bool MarkerPosition(uint32_t markerId, AgentPoint* position) {
    CharMarker marker;
    if (!CharCliMarkerGet(markerId, &marker))
        return false;
    *position = marker.position;
    return true;
}

constexpr AvCharQueries kQueries = {OwnAgent, CharCliAgentGetRelation, MarkerPosition};

[[maybe_unused]] const bool s_installed = [] {
    AvSetCharQueries(&kQueries);
    return true;
}();

}  // namespace
