// The engine's socket layer (network streams and the profiler's server) with the URL,
// HTTP status-line and Base64 helpers of the network file. It works over the socket
// table of SoundNetOs.h, which tests swap. Host names are looked up on a thread of
// their own, one lookup at a time, polled every 10 ms and abandoned at the time-out;
// connects and every receive on a blocking socket are bounded by the same time-out, so
// a stalled server fails a read instead of hanging it. Results are SoundResult codes.
#pragma once

#include "External/Src/Mixr/src/SoundNetOs.h"

#include <cstdint>

// The connect, lookup and receive time-out at start, in milliseconds.
inline constexpr uint32_t SOUND_NET_TIMEOUT_MS = 5000;

// Start and end of the layer's use (the system's sockets need no set-up); again is harmless.
SoundResult SoundNetInit();
SoundResult SoundNetShutdown();
// Puts os under the layer (null: the system's sockets again).
void SoundNetSetOs(const SoundNetOs* os);
const SoundNetOs* SoundNetGetOs();
// The connect, lookup and receive time-out (tests shorten it); 0 restores the default.
void SoundNetSetTimeout(uint32_t ms);
uint32_t SoundNetGetTimeout();

// A blocking connection to host (a dotted address or a name) on port.
SoundResult SoundNetConnect(const char* host, uint16_t port, HSoundSocket* socket);
// A non-blocking listening socket on the loopback address (backlog 3).
SoundResult SoundNetListen(uint16_t port, HSoundSocket* socket);
SoundResult SoundNetAccept(HSoundSocket listening, HSoundSocket* socket);
// Closes unless SOUND_SOCKET_NONE.
SoundResult SoundNetClose(HSoundSocket socket);
// Sends everything; *sent counts what went before a failure.
SoundResult SoundNetSend(HSoundSocket socket, const void* data, uint32_t length, uint32_t* sent);
// Receives exactly size bytes; SOUND_ERR_FILE_EOF when the peer closed first.
SoundResult SoundNetReceive(HSoundSocket socket, void* buffer, uint32_t size, uint32_t* received);
// One line without its carriage returns, cut to capacity - 1 characters and terminated;
// it ends at a line feed or when no byte comes.
SoundResult SoundNetReadLine(HSoundSocket socket, char* buffer, uint32_t capacity);

// Splits an "http://", "https://" or "mms://" URL ('\' may stand for '/'): host, the
// Base64 form of any user information (when userInfo is given), port (80 without one)
// and path ("/" without one). Too long a part or another scheme: INVALID_PARAM.
SoundResult SoundUrlParse(const char* url, char* host, uint32_t hostCapacity, char* userInfo, uint32_t userInfoCapacity,
                          uint16_t* port, char* path, uint32_t pathCapacity, bool* mms);
// "HTTP/1.0", "HTTP/1.1" or "ICY" (version 0, 1, 2) and the status code.
SoundResult SoundHttpParseStatus(const char* line, uint32_t length, int32_t* version, int32_t* code);
// Base64 of the zero-terminated text, terminated; INVALID_PARAM when it does not fit.
SoundResult SoundBase64Encode(const char* text, char* out, uint32_t capacity);
