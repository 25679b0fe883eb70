// The game server connection: the protocol handler of game connections (protocol 0), on
// which the game channel runs. It opens the connection for the game-connect
// transaction, creates the message connection, completes that transaction when the key
// agreement ends, hands the connection to the agent module, reports the client's system
// once per process, answers the server's frame-time probes and latency samples, and
// leaves the server gracefully (a leave message and 4 s of grace) or at once. Every game
// module sends through GcGameCmdGetConn.
//
// Policies:
// - One game connection at a time; a new connect only after the previous one closed.
// - The first reason the connection became unusable is kept: 5 connect failed, 7 lost,
//   1 left by the client, or the server's own error.
// - Bad data from the server ends the connection with one log line.
// - Everything runs on the Gc event context's thread.
#pragma once

#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"

struct MsgConnection;
struct NtSockConn;

// The connect block's size and first word: {0, protocol 5, u16 header length 12}.
inline constexpr uint32_t GC_GAME_CONNECT_BYTES = 64;
inline constexpr uint32_t GC_GAME_CONNECT_HEADER = 0x000C0500;
// The grace between a leave and the close.
inline constexpr float GC_GAME_LEAVE_SECONDS = 4.0f;
// s_gameError values of the client's own.
enum : uint32_t {
    GC_GAME_ERROR_LEFT = 1,
    GC_GAME_ERROR_CONNECT_FAILED = 5,
    GC_GAME_ERROR_LOST = 7,
};

// Registers the connection layer's game-channel commands (the other modules' follow
// before the first connection) / takes the game channel away.
void GcGameCmdRegister();
void GcGameCmdUnregister();
// The connect block of the game-connect transaction's five values, the account key and
// the current character.
void GcGameCmdMakeConnectBlock(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint32_t value5,
                               uint8_t block[GC_GAME_CONNECT_BYTES]);
// Opens the game connection for transaction transId; a connect under way is fatal.
void GcGameCmdConnect(uint32_t transId, const NetAddress* server, uint32_t bytes, const void* connectBlock);
// The message connection of the game channel, or null.
MsgConnection* GcGameCmdGetConn();
// 0 while the connection is usable, else why not (the transaction layer's server state).
uint32_t GcGameCmdGetError();
// GcGameCmdGetError under the name the transaction layer calls.
int GcGameCmdQueryServerError();
// True from a connect until the connection closed.
bool GcGameCmdIsConnecting();
// The protocol handler of game connections (codes of GcSrv.h).
int GcGameCmdOnSocket(uint32_t code, NtSockConn* socket, uint32_t bytes, const void* data, uintptr_t* state);
// Leaves the game server: at once (immediate 1) or after the leave message and grace.
void GcGameCmdDisconnect(uint32_t immediate);
// Lets the next link report the system again, as the first of a process does (tests).
void GcGameCmdResetReportsForTest();
