// The file-server connection layer: finds the file servers through twelve host names in
// three groups, connects to a few (at most 5 connects pending, 2 servers per group),
// keeps exactly one as the current server, replaces it when it fails or when one at
// least 50 ms faster answers, and speaks the wire protocol (FcWire.h) with it: requests,
// acknowledgements, an adaptive window, keep-alive, idle time-outs and file receipt.
// Every protocol violation drops the connection and another server takes over.
//
// The port that worked last ("ClientPort", 6112 or 80) is kept in the profile of archive
// file id 1, section "File". Host names come from the deployment settings (DnsBase);
// a development setting, [Servers] FileServer i = "host:port", replaces name i.
//
// One lock guards the layer; it is released around every call into the file client,
// which comes in as a table of procedures (FcSrvClient).
#pragma once

#include <cstdint>

#include "Net/FileCli/FcWire.h"

struct PropContext;

// What the layer calls in the file client, never with its lock held.
struct FcSrvClient {
    // A server became current (its greeting's values), or with all 0 the current one was lost.
    void (*onServerChange)(uint32_t programFileId, uint32_t dependFileId, uint32_t value);
    // A whole file arrived; data (compressedBytes, allocated with new[]) passes to the
    // client. False when it was not wanted: the connection is dropped.
    bool (*onFileReceived)(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes,
                           uint8_t* data);
    // The server answered a cancel.
    void (*onServerCancel)(uint32_t fileId);
    // The property context the layer's timer runs in.
    PropContext* (*getPropContext)();
};

// Host-name flags of FcSrvStart.
inline constexpr uint32_t FC_SRV_HOST_TRAILING_DOT = 1;
inline constexpr uint32_t FC_SRV_HOST_INDEX_ALWAYS = 2;

// States of FcSrvGetState.
inline constexpr uint32_t FC_SRV_STATE_LOOKING = 0;
inline constexpr uint32_t FC_SRV_STATE_KNOWN = 1;
inline constexpr uint32_t FC_SRV_STATE_CURRENT = 2;
inline constexpr uint32_t FC_SRV_STATE_FAILED = 4;

inline constexpr uint32_t FC_SRV_NAMES = 12;
inline constexpr uint32_t FC_SRV_GROUPS = 3;
inline constexpr uint32_t FC_SRV_PORT_MAIN = 6112;
inline constexpr uint32_t FC_SRV_PORT_ALT = 80;
inline constexpr uint32_t FC_SRV_TIMER_MS = 300;
// Windows and their target batch times, per flow-control mode.
inline constexpr uint32_t FC_SRV_MODE_NORMAL = 0;
inline constexpr uint32_t FC_SRV_MODE_THROTTLED = 1;
// Connections in a row that may fail (not connected, no greeting in time, a violation,
// too slow, ended by the server) before a server is given up on; when every known server
// is, the state is FC_SRV_STATE_FAILED.
inline constexpr uint32_t FC_SRV_MAX_FAILURES = 3;
// File data the current server must bring per 30 s while requests are outstanding.
inline constexpr uint32_t FC_SRV_MIN_RATE_BYTES = 4096;

// Reads "ClientPort", looks the names up and starts the 300 ms timer.
void FcSrvStart(uint32_t hostFlags, const FcSrvClient* client);
// Stops the timer, ends every connection, connect and lookup, and frees every record
// (waits, polling every 10 ms).
void FcSrvShutdown();
// FC_SRV_STATE_CURRENT with a current server, _KNOWN when a known server has not been
// given up on, _LOOKING while lookups are pending, else _FAILED.
uint32_t FcSrvGetState();
// Ends the current server's connection and selects another.
void FcSrvDisconnect();
// Requests are outstanding (on) or not.
void FcSrvSetBusy(bool on);
// Sends a cancel of the last request to the current server.
void FcSrvSendCancel();
// Requests the files (in packets of at most 16); false without a current server.
bool FcSrvSendRequests(uint32_t count, const FcRequestEntry* entries);
// Sets the flow-control mode (FC_SRV_MODE_*) and sends the current server its window.
void FcSrvSetMode(uint32_t mode);
// Bytes received and compressed bytes of the file in progress (0, 0 without one), and the
// total of all file data received.
void FcSrvGetProgress(uint32_t* received, uint32_t* compressed, uint64_t* total);
// The port that reaches the file servers.
uint32_t FcSrvGetClientPort();
// The timer's pass (saves a changed port, looks up, connects, selects, keeps the current
// connection alive); returns the next delay.
int32_t FcSrvTimerProc(void* param);

// Test hook: what the layer knows of each server, in the order they became known.
struct FcSrvServerInfo {
    uint32_t port;
    uint32_t group;
    uint32_t flags;  // 1 ready, 4 failed (the next attempt switches the port)
    uint32_t latency;
    bool connected;
    bool connecting;
    bool current;
    uint32_t received;  // bytes received on its connection
    uint32_t failures;  // connections in a row that failed
};
uint32_t FcSrvGetServersForTest(FcSrvServerInfo* out, uint32_t max);

// Test hook (fuzzing): feeds bytes to the receive path of a current connection that has
// no socket, in reads of at most 1,460 bytes with the unconsumed rest kept, as the socket
// layer does. Returns false once the connection was dropped.
bool FcSrvReceiveForTest(const uint8_t* data, uint32_t bytes, const FcSrvClient* client);
