// Mission client: the configuration values the game server sends with the map.
#pragma once

// True when the server's configuration value of name is non-zero; defaultValue when the
// server did not send the name.
bool MissionCliConfigTest(const char* name, bool defaultValue);
