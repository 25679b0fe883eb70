/*
 * Opens a TCP connection with time limits and sets up a TLS client session over it. A caller makes
 * a context with OsTlsClientContext and a socket with OsTcpConnect, then passes both to
 * OsTlsConnect for the handshake. The steps report failure as -1 or null and release what they
 * created themselves.
 */
#include "Base/Os/Linux/OsTls.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Non-blocking connect bounded by ms; the socket goes back to blocking afterwards.
bool ConnectWithin(int fd, const sockaddr* addr, socklen_t len, uint32_t ms) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool connected = connect(fd, addr, len) == 0;
    // EINPROGRESS means the connection is still being made; any other error is final.
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int n;
        do {
            n = poll(&p, 1, static_cast<int>(ms));
        } while (n < 0 && errno == EINTR);
        int error = 0;
        socklen_t errorLen = sizeof error;
        // A socket also becomes writable when connecting fails, so SO_ERROR tells the real
        // outcome. A time-out leaves n at 0.
        connected = n == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLen) == 0 && error == 0;
    }
    fcntl(fd, F_SETFL, flags);
    return connected;
}

}  // namespace

int OsTcpConnect(const char* host, uint16_t port, uint32_t connectMs, uint32_t ioMs) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (!host || !*host || getaddrinfo(host, service.c_str(), &hints, &list) || !list)
        return -1;
    int fd = -1;
    // Tries the IPv4 addresses in turn until one connects. connectMs applies to each, so the total
    // wait can be several times as long.
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // A server that stops answering must not hold the caller past its time-out.
        timeval timeout{static_cast<time_t>(ioMs / 1000), static_cast<suseconds_t>(ioMs % 1000 * 1000)};
        // 2500 ms becomes 2 s and 500000 µs; a zero ioMs means no time limit.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (!ConnectWithin(fd, a->ai_addr, a->ai_addrlen, connectMs)) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    return fd;
}

SSL_CTX* OsTlsClientContext(const char* caFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // Without a CA file the library's default certificate locations are used.
    bool trusted = !caFile || !*caFile ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                       : SSL_CTX_load_verify_locations(ctx, caFile, nullptr) == 1;
    if (!trusted) {
        SSL_CTX_free(ctx);
        ERR_clear_error();
        return nullptr;
    }
    return ctx;
}

SSL* OsTlsConnect(SSL_CTX* ctx, int fd, const char* host, long* verifyError) {
    SSL* ssl = SSL_new(ctx);
    if (!ssl)
        return nullptr;
    SSL_set_fd(ssl, fd);
    // The first call names the host to the server during the handshake; the second makes
    // verification check the certificate against that name. Both must precede SSL_connect.
    SSL_set_tlsext_host_name(ssl, host);
    SSL_set1_host(ssl, host);
    bool ok = SSL_connect(ssl) == 1;
    long verify = SSL_get_verify_result(ssl);
    // Stored even when the handshake fails, so the caller can tell a certificate problem from
    // other errors.
    if (verifyError)
        *verifyError = verify;
    if (!ok || verify != X509_V_OK) {
        // SSL_set_fd doesn't hand over the socket, so closing fd stays with the caller.
        SSL_free(ssl);
        ERR_clear_error();
        return nullptr;
    }
    return ssl;
}
