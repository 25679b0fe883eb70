// The crash report's send over TLS: a TCP connection to the first IPv4 address of the
// report server that answers, a verified TLS session over it, then the mail dialogue.
#include "Base/Os/Exe/ErrDump/EdMail.h"

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace {

int Connect(const ErrMailConfig& config) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string port = std::to_string(config.port);
    if (getaddrinfo(config.host.c_str(), port.c_str(), &hints, &list) || !list)
        return -1;
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // A server that stops answering must not hold the send past its time-out.
        timeval timeout{ERR_SEND_TIMEOUT_MS / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    return fd;
}

bool TlsSend(void* context, const void* data, uint32_t bytes) {
    auto* ssl = static_cast<SSL*>(context);
    auto* p = static_cast<const uint8_t*>(data);
    while (bytes) {
        int n = SSL_write(ssl, p, static_cast<int>(bytes));
        if (n <= 0)
            return false;
        p += n;
        bytes -= static_cast<uint32_t>(n);
    }
    return true;
}

int32_t TlsReceive(void* context, void* data, uint32_t bytes) {
    int n = SSL_read(static_cast<SSL*>(context), data, static_cast<int>(bytes));
    if (n > 0)
        return n;
    return SSL_get_error(static_cast<SSL*>(context), n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

}  // namespace

// A peer that hangs up makes a write raise SIGPIPE, which would end the process: it is
// held back on this thread for the send and taken away before it is let through.
class CNoBrokenPipe {
public:
    CNoBrokenPipe() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~CNoBrokenPipe() {
        timespec none{};
        while (sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_pipe, m_old;
};

uint32_t ErrSendReport(const ErrMailConfig& config, const ErrMailMessage& message) {
    CNoBrokenPipe noBrokenPipe;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return 1;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    bool trusted = config.caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                         : SSL_CTX_load_verify_locations(ctx, config.caFile.c_str(), nullptr) == 1;
    uint32_t result = 1;
    int fd = trusted ? Connect(config) : -1;
    if (fd >= 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_set_tlsext_host_name(ssl, config.host.c_str());
        SSL_set1_host(ssl, config.host.c_str());
        if (SSL_connect(ssl) == 1 && SSL_get_verify_result(ssl) == X509_V_OK) {
            ErrMailTransport transport{ssl, TlsSend, TlsReceive};
            const uint8_t selector = 8;
            if (config.port == ERR_MAIL_DEFAULT_PORT || TlsSend(ssl, &selector, 1))
                result = ErrMailDialogue(transport, config, message);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        close(fd);
    }
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return result;
}
