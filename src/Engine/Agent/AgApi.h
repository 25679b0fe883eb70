// The agent module's services that the start-up, the shutdown and the game server
// connection call. So far a minimal body: the module keeps the game server's message
// connection for the agent messages to come; the per-frame update, the shutdown and the
// composite-model start and release do nothing yet. The simulation, the agent messages'
// handlers and the composite cache are not built yet.
#pragma once

#include <cstdint>

struct MsgConnection;

// The per-frame agent update; a negative elapsed time is fatal.
void AgentUpdate(uint32_t elapsedMs);
// Shuts the agent module down (flags: 1 at the client's shutdown).
void AgentShutdown(uint32_t flags);
// Gives the module the game server's message connection; null when it is gone.
void AgSetGameConnection(MsgConnection* msgConn);
// The game server's message connection the module holds, or null.
MsgConnection* AgGetGameConnection();
// Starts the composite-model module.
void CpsInitialize();
// Empties the composite cache and frees the loaded composite files.
void CpsReleaseAll();
