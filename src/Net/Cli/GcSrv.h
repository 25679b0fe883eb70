// The Gc event side of the server connections: handles socket events 4 to 9 on the Gc
// event context's thread, keeps one small context per connected socket and hands each
// notification to the protocol handler of the connection's protocol (the game channel
// or the authentication channel), then pumps the transactions.
#pragma once

#include <cstdint>

struct NtSockConn;

// Protocol handler codes.
enum : uint32_t {
    GC_SOCKET_CONNECT_FAILED = 0,  // no socket, no data
    GC_SOCKET_CONNECTED = 1,       // data: the 60-byte GcConnectRecord
    GC_SOCKET_DISCONNECTED = 2,
    GC_SOCKET_CLOSED = 3,  // the last call: the handler frees its state
    GC_SOCKET_DATA = 4,    // the bytes received
};

// handler(code, socket, bytes, data, state) returns nonzero to keep the socket; state is
// one word the handler owns, 0 at first.
using GcSocketHandler = int (*)(uint32_t code, NtSockConn* socket, uint32_t bytes, const void* data,
                                uintptr_t* state);

// Registers the socket event handler in the current event context.
void GcSrvRegister();
// Disconnects every connected socket (shutdown, first step).
void GcSrvCloseAll();
// Closes every connection context: handler code 3, record released, context freed.
void GcSrvDestroyAll();
