// The crash report's send over TLS: a TCP connection to the first IPv4 address of the
// report server that answers, a verified TLS session over it, then the mail dialogue.
#include "Base/Os/Exe/ErrDump/EdMail.h"

#include "Base/Os/Linux/OsTls.h"

#include <openssl/err.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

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
    SSL_CTX* ctx = OsTlsClientContext(config.caFile.c_str());
    if (!ctx)
        return 1;
    uint32_t result = 1;
    int fd = OsTcpConnect(config.host.c_str(), config.port, ERR_SEND_TIMEOUT_MS, ERR_SEND_TIMEOUT_MS);
    if (fd >= 0) {
        if (SSL* ssl = OsTlsConnect(ctx, fd, config.host.c_str(), nullptr)) {
            ErrMailTransport transport{ssl, TlsSend, TlsReceive};
            const uint8_t selector = 8;
            if (config.port == ERR_MAIL_DEFAULT_PORT || TlsSend(ssl, &selector, 1))
                result = ErrMailDialogue(transport, config, message);
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        close(fd);
    }
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return result;
}
