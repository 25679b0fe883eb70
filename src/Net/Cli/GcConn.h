// Server connection records: every socket the game client opens to the authentication
// server and to game servers. One reference-counted record per socket; the
// authentication server is found by a name lookup (or given by the `authsrv` switch),
// one address of the answer is picked and connected with a connect block, a failed
// connect is retried a fixed number of times, and every socket notification becomes a
// Gc event (4 to 9) of the Gc event context, so all protocol work runs on its thread.
//
// Policies:
// - Socket notifications and lookup answers arrive on worker threads; everything they
//   touch is guarded by the connection lock.
// - At most one authentication connection is pending or connected at a time.
// - Event 5's connect record carries no pointers: its two pointer words are 0 and the
//   socket and record are found again by connection id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"

struct GcConnRecord;
struct NtSockConn;

// Protocols, numbered as the message channels are.
inline constexpr uint32_t GC_PROTOCOL_GAME = 0;
inline constexpr uint32_t GC_PROTOCOL_AUTH = 3;

// The socket events posted into the Gc event context (event 36 message ids).
enum : uint32_t {
    GC_EVENT_CONNECT_FAILED = 4,  // u32 protocol
    GC_EVENT_CONNECTED = 5,       // GcConnectRecord
    GC_EVENT_DISCONNECTED = 6,    // target: connection id
    GC_EVENT_CLOSED = 7,          // target: connection id
    GC_EVENT_DATA = 8,            // target: connection id; the bytes received
    GC_EVENT_LOOKUP = 9,          // a lookup answer was taken
};

// The data of event 5, 60 bytes as the event log records it.
struct GcConnectRecord {
    uint32_t socketWord;  // 0: the socket is found by connection id
    uint32_t recordWord;  // 0: the record is found by connection id
    NetAddress address;
    uint32_t protocol;
    uint32_t connId;
    uint8_t seed[20];
};
static_assert(sizeof(GcConnectRecord) == 60);

// The authentication connect block's first word and protocol tail.
inline constexpr uint32_t GC_AUTH_CONNECT_HEADER = 0x000C0400;
inline constexpr uint32_t GC_AUTH_CONNECT_TAIL = 4;
inline constexpr uint32_t GC_DEFAULT_PORT = 6112;

// Stores the calling thread's event context and the server port, seeds the picker.
void GcConnInitialize(uint32_t port);
// Makes sure an authentication connection is being made; true when the DNS index
// switched. cachedAddress is the server remembered from the last connection.
bool GcConnLookupAuth(uint32_t dnsIndex, const NetAddress* cachedAddress);
// An explicit authentication server ("a.b.c.d[:port]"), the only candidate from now on.
void GcApiSetAuthServer(const char16_t* text);
// Opens a connection of protocol to address (its port becomes the server port).
void GcConnOpen(uint32_t protocol, const NetAddress* address, const void* connectData, uint32_t bytes);
// Disconnects or cancels every record of protocol.
void GcConnCloseProtocol(uint32_t protocol);
// -1 while an authentication connect is under way, 58 when servers were found but none
// answered, 26 when none was found.
int GcConnGetError();
// Cancels every connect and lookup and disconnects every record; posts nothing after.
void GcConnCloseAll();
// Takes back the references of connect events never handled, then waits until every
// record and lookup is gone (after GcConnCloseAll).
void GcConnDestroy();
// Drops a reference; the last destroys the record.
void GcConnRelease(GcConnRecord* record);
// Takes the reference that event 5 of connId holds, with its record and socket; null
// when the event is no longer live (the layer closed, and GcConnDestroy took it back).
GcConnRecord* GcConnTakeConnected(uint32_t connId, NtSockConn** socket);

// Test hook: the id counter (the next id is counter + 1, never 0).
void GcConnSetIdCounterForTest(uint32_t counter);
// Test hook: how many connect events (event 5) have been posted since start.
uint32_t GcConnConnectsPostedForTest();
