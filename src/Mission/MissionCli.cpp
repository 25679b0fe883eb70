#include "Mission/MissionCli.h"

// The mission client does not receive the server's configuration yet, so every name is
// absent and answers its default.
bool MissionCliConfigTest(const char*, bool defaultValue) {
    return defaultValue;
}

// The mission client does not receive tournament tables yet: no tournament exists, none
// has a registration and there is no notice to recompute.
const MsnTournament* MissionCliTournamentGet(uint32_t) {
    return nullptr;
}

uint32_t MissionCliTournamentRegistration(uint32_t) {
    return 0;
}

void MissionCliTournamentNoticeUpdate() {}
