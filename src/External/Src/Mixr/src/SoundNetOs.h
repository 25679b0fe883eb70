// The system's sockets as the engine's socket layer sees them: one table of plain
// operations (IPv4 TCP only), so that tests and the fuzz target can put their own
// sockets under the layer. The implementation for this platform lives in the engine's
// platform folder; nothing here blocks longer than the time it is given.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

// A socket; SOUND_SOCKET_NONE when there is none.
using HSoundSocket = intptr_t;
inline constexpr HSoundSocket SOUND_SOCKET_NONE = -1;

struct SoundNetOs {
    // Looks a host name up (blocking; run on a lookup thread): the first IPv4 address,
    // network order. SOUND_ERR_NET_URL when there is none.
    SoundResult (*resolve)(const char* host, uint32_t* address);
    // A blocking TCP stream socket; SOUND_ERR_MEMORY when none can be made.
    SoundResult (*open)(HSoundSocket* socket);
    // Connects within timeoutMs (address network order, port host order); the socket
    // stays blocking. SOUND_ERR_NET_CONNECT on failure or time-out.
    SoundResult (*connect)(HSoundSocket socket, uint32_t address, uint16_t port, uint32_t timeoutMs);
    // Binds to the loopback address on port, listens, and makes the socket
    // non-blocking. SOUND_ERR_NET_SOCKET on failure.
    SoundResult (*listen)(HSoundSocket socket, uint16_t port, int32_t backlog);
    // A new non-blocking connection; SOUND_ERR_NET_WOULD_BLOCK when none waits,
    // SOUND_ERR_NET_SOCKET on other failures.
    SoundResult (*accept)(HSoundSocket listening, HSoundSocket* socket);
    // One send: *sent bytes went. SOUND_ERR_NET_WOULD_BLOCK when a non-blocking socket
    // is full, SOUND_ERR_NET_SOCKET on failure.
    SoundResult (*send)(HSoundSocket socket, const void* data, uint32_t bytes, uint32_t* sent);
    // One receive of at most bytes; *received 0 with SOUND_OK means the peer closed.
    // A non-blocking socket answers SOUND_ERR_NET_WOULD_BLOCK when nothing waits; a
    // blocking one waits at most timeoutMs, then gives SOUND_ERR_NET_SOCKET.
    SoundResult (*receive)(HSoundSocket socket, void* buffer, uint32_t bytes, uint32_t* received, uint32_t timeoutMs);
    // Ends both directions at once: a receive blocked on the socket returns.
    void (*shutdown)(HSoundSocket socket);
    void (*close)(HSoundSocket socket);
};

// This platform's sockets.
const SoundNetOs* SoundNetOsSystem();
