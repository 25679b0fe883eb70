// Mission client: the configuration values the game server sends with the map, and the
// tournaments of the current table (Mission/Msn/MsnApi.h has the rest).
#pragma once

#include <cstdint>

// The server's configuration value of name, or defaultValue when the server did not send
// it (or there is no mission client).
uint32_t MissionCliConfigGet(const char* name, uint32_t defaultValue);
// True when the server's configuration value of name is non-zero; defaultValue when the
// server did not send name.
bool MissionCliConfigTest(const char* name, bool defaultValue);

// A tournament record of the current table.
struct MsnTournament;
// The tournament of an index in the current table, null when none.
const MsnTournament* MissionCliTournamentGet(uint32_t index);
// The type of the tournament's registration, 0 when none.
uint32_t MissionCliTournamentRegistration(uint32_t index);
// Recomputes the tournament notice from the party's mode and state.
void MissionCliTournamentNoticeUpdate();
