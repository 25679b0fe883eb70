// The engine's sockets over POSIX: IPv4 TCP, blocking sockets for streams (connect and
// receive bounded by poll), non-blocking ones for the profiler's server.
#include "External/Src/Mixr/src/SoundNetOs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The handle is the descriptor itself, so no table has to be looked up.
int Fd(HSoundSocket socket) {
    return static_cast<int>(socket);
}

// If the flags cannot be read the socket counts as blocking, which makes Receive wait with a
// time-out rather than call recv directly.
bool NonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}

// POSIX allows the two codes to be different values, so both are tested.
bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Waits for events on fd for at most ms; true when they came.
bool PollFor(int fd, short events, uint32_t ms) {
    pollfd p{fd, events, 0};
    int n;
    do {
        n = poll(&p, 1, static_cast<int>(ms));
    } while (n < 0 && errno == EINTR);
    // Zero means the time ran out and a negative value an error. An error or hang-up on the socket
    // also ends the wait with true, and the call that follows finds out which it was.
    return n == 1;
}

SoundResult Resolve(const char* host, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return SOUND_ERR_NET_URL;
    SoundResult result = SOUND_ERR_NET_URL;
    for (addrinfo* a = list; a; a = a->ai_next) {
        // The address is stored in network byte order, as Connect expects it. The port, by
        // contrast, is passed in host order and swapped there.
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            result = SOUND_OK;
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

SoundResult Open(HSoundSocket* socket) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *socket = fd < 0 ? SOUND_SOCKET_NONE : fd;
    return fd < 0 ? SOUND_ERR_MEMORY : SOUND_OK;
}

SoundResult Connect(HSoundSocket socket, uint32_t address, uint16_t port, uint32_t timeoutMs) {
    const int fd = Fd(socket);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    // The socket is made non-blocking only for the attempt, so that poll can bound it.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return SOUND_ERR_NET_CONNECT;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    if (!connected && errno == EINPROGRESS && PollFor(fd, POLLOUT, timeoutMs)) {
        // Becoming writable shows only that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    // Restored on success and failure alike, because Receive uses the mode to decide whether to
    // wait. A failed socket stays open for the caller to close.
    fcntl(fd, F_SETFL, flags);
    return connected ? SOUND_OK : SOUND_ERR_NET_CONNECT;
}

SoundResult Listen(HSoundSocket socket, uint16_t port, int32_t backlog) {
    const int fd = Fd(socket);
    // Lets a restarted server bind its port while old connections linger in TIME_WAIT.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    // Only programs on the same machine can connect.
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int flags = fcntl(fd, F_GETFL);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, backlog) != 0 ||
        flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return SOUND_ERR_NET_SOCKET;
    return SOUND_OK;
}

SoundResult Accept(HSoundSocket listening, HSoundSocket* socket) {
    int fd;
    do {
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
        // asked for here.
        fd = accept4(Fd(listening), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    *socket = fd < 0 ? SOUND_SOCKET_NONE : fd;
    if (fd >= 0)
        return SOUND_OK;
    return WouldBlock(errno) ? SOUND_ERR_NET_WOULD_BLOCK : SOUND_ERR_NET_SOCKET;
}

SoundResult Send(HSoundSocket socket, const void* data, uint32_t bytes, uint32_t* sent) {
    *sent = 0;
    ssize_t n;
    do {
        // A peer that has gone then gives an error instead of a SIGPIPE, which would end the
        // process. Fewer bytes than requested may be taken; sent tells the caller where to resume.
        n = ::send(Fd(socket), data, bytes, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return WouldBlock(errno) ? SOUND_ERR_NET_WOULD_BLOCK : SOUND_ERR_NET_SOCKET;
    *sent = static_cast<uint32_t>(n);
    return SOUND_OK;
}

SoundResult Receive(HSoundSocket socket, void* buffer, uint32_t bytes, uint32_t* received, uint32_t timeoutMs) {
    *received = 0;
    const int fd = Fd(socket);
    // The time-out applies only to blocking sockets; the others go straight to recv and may report
    // WOULD_BLOCK.
    if (!NonBlocking(fd) && !PollFor(fd, POLLIN, timeoutMs))
        return SOUND_ERR_NET_SOCKET;  // nothing within the time-out
    ssize_t n;
    do {
        // When the peer has closed its side, recv returns 0, and the caller sees SOUND_OK with
        // nothing received.
        n = recv(fd, buffer, bytes, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return WouldBlock(errno) ? SOUND_ERR_NET_WOULD_BLOCK : SOUND_ERR_NET_SOCKET;
    *received = static_cast<uint32_t>(n);
    return SOUND_OK;
}

// Ends traffic in both directions but keeps the descriptor, so its number cannot be reused until
// Close.
void Shutdown(HSoundSocket socket) {
    ::shutdown(Fd(socket), SHUT_RDWR);
}

void Close(HSoundSocket socket) {
    ::close(Fd(socket));
}

// Filled by position, so the order must follow the fields of SoundNetOs.
constexpr SoundNetOs kSystem = {Resolve, Open, Connect, Listen, Accept, Send, Receive, Shutdown, Close};

}  // namespace

const SoundNetOs* SoundNetOsSystem() {
    return &kSystem;
}
