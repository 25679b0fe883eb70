// The game-client layer's side of the game server connection: the protocol handler of
// game connections, the game channel's own messages and the connection's state.
// Minimal until the game server connection lands: no game connection is ever made.
#pragma once

#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"

struct NtSockConn;

void GcGameCmdRegister();
void GcGameCmdUnregister();
// The protocol handler of game connections (codes of GcSrv.h).
int GcGameCmdOnSocket(uint32_t code, NtSockConn* socket, uint32_t bytes, const void* data, uintptr_t* state);
// Leaves the game server.
void GcGameCmdDisconnect(uint32_t reason);
// -1 while the game connection is being made, 0 when it is up, else its error.
int GcGameCmdQueryServerError();
// Starts the game connection to server; false while another connect is under way.
bool GcGameCmdConnect(const NetAddress* server);
