// The web requests over sockets and OpenSSL.
#include "Platform/Web/Web.h"

#include "Base/Os/Linux/OsTls.h"
#include "Platform/Web/WebReply.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t WEB_CONNECT_TIMEOUT_MS = 60000;
constexpr uint32_t WEB_IO_TIMEOUT_MS = 30000;

// Guards s_live, which counts requests from the moment they are accepted until their callback has
// returned and their memory is freed.
std::mutex s_liveLock;
std::condition_variable s_liveDone;
uint32_t s_live;

// Owned copies of what the caller's descriptor points to, because its strings may be gone once
// WebRequestStart returns while the thread still reads them.
struct Request {
    std::string host, method, path, userAgent, caFile;
    uint16_t port = 0;
    bool secure = false;
    CSecretBuf headerText, body;
    WebDoneFunc done = nullptr;
    void* param = nullptr;
};

// One connection, plain or TLS.
struct Link {
    int fd = -1;
    SSL* ssl = nullptr;
    // Loops because either transport may take only part of the bytes. A stream that fails or times
    // out midway gives false, and the request is not resumed.
    bool Send(const uint8_t* p, size_t bytes) {
        while (bytes) {
            ssize_t n;
            if (ssl) {
                int w = SSL_write(ssl, p, static_cast<int>(bytes));
                n = w > 0 ? w : -1;
            } else {
                n = send(fd, p, bytes, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
            }
            if (n <= 0)
                return false;
            p += n;
            bytes -= static_cast<size_t>(n);
        }
        return true;
    }
    // Bytes read; 0 at a clean end; -1 on an error or time-out.
    ssize_t Receive(uint8_t* p, size_t bytes) {
        if (ssl) {
            int n = SSL_read(ssl, p, static_cast<int>(bytes));
            if (n > 0)
                return n;
            // Only the peer's TLS close message counts as a clean end. A connection that just
            // drops gives -1, so a body delimited by the end of the connection cannot pass as
            // whole when it was cut short.
            return SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
        ssize_t n;
        do {
            n = recv(fd, p, bytes, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }
};

// The request's bytes: request line, standard fields, the caller's fields, body.
CSecretBuf RequestBytes(const Request& r) {
    std::string head = r.method + " " + r.path + " HTTP/1.1\r\nHost: " + r.host;
    // Appended in two steps: gcc 12 at -O2 takes `":" + std::string&&` for an overlapping
    // copy (-Wrestrict, a false positive in the standard header).
    if (r.port) {
        // The port appears in the Host field only when the caller named one: 8080 gives "Host:
        // name:8080", while 0 leaves the host bare.
        head += ':';
        head += std::to_string(r.port);
    }
    // Asking the server to close after its reply means one connection serves one request, and a
    // reply without a length still comes to an end.
    head += "\r\nUser-Agent: " + r.userAgent + "\r\nContent-Length: " + std::to_string(r.body.Bytes()) +
            "\r\nConnection: close\r\n";
    // The size is exact: head, caller's fields, two bytes for the empty line that ends the head,
    // then the body. The copies below must add up to it.
    CSecretBuf out(head.size() + r.headerText.Bytes() + 2 + r.body.Bytes());
    uint8_t* p = out.Data();
    memcpy(p, head.data(), head.size());
    p += head.size();
    if (r.headerText.Bytes())
        memcpy(p, r.headerText.Data(), r.headerText.Bytes());
    p += r.headerText.Bytes();
    memcpy(p, "\r\n", 2);
    p += 2;
    if (r.body.Bytes())
        memcpy(p, r.body.Data(), r.body.Bytes());
    return out;
}

void Run(Request& r) {
    // Starts out as a failure. Each stage sets the reason before it begins, so falling through at
    // any point reports the stage that went wrong.
    WebResult result{WEB_FAILURE_REQUEST, false, "", "no connection", 0, 0, nullptr};
    std::string subject;
    uint16_t port = r.port ? r.port : (r.secure ? 443 : 80);
    Link link;
    SSL_CTX* ctx = nullptr;
    CWebReplyParser parser;
    link.fd = OsTcpConnect(r.host.c_str(), port, WEB_CONNECT_TIMEOUT_MS, WEB_IO_TIMEOUT_MS);
    bool ready = link.fd >= 0;
    if (ready && r.secure) {
        ctx = OsTlsClientContext(r.caFile.c_str());
        // Stays X509_V_OK when the handshake fails for another cause than the certificate; such a
        // refusal remains a plain request failure.
        long verify = X509_V_OK;
        link.ssl = ctx ? OsTlsConnect(ctx, link.fd, r.host.c_str(), &verify) : nullptr;
        ready = link.ssl != nullptr;
        if (!ready)
            result.reason = "secure connection refused";
        if (!ready && verify != X509_V_OK) {
            result.failure = WEB_FAILURE_CERTIFICATE;
            result.nameMismatch = verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH;
        }
    }
    if (ready) {
        CSecretBuf bytes = RequestBytes(r);
        result.reason = "request not sent";
        if (link.Send(bytes.Data(), bytes.Bytes())) {
            result.reason = "reply cut off, late, malformed or too large";
            uint8_t buffer[16384];
            WebParse state = WEB_PARSE_MORE;
            while (state == WEB_PARSE_MORE) {
                // Zero bytes mean a clean end, which the parser judges, since only some bodies may
                // end that way. Feed can also report the reply done before the server closes.
                ssize_t n = link.Receive(buffer, sizeof buffer);
                if (n < 0)
                    state = WEB_PARSE_FAIL;
                else
                    state = n ? parser.Feed(buffer, static_cast<size_t>(n)) : parser.End();
            }
            SecretWipe(buffer, sizeof buffer);
            if (state == WEB_PARSE_DONE) {
                result.failure = WEB_FAILURE_NONE;
                result.status = parser.Status();
                result.bodyBytes = parser.BodyBytes();
                // Points into the parser's own buffer, so the parser has to outlive the callback
                // below.
                result.body = parser.Body();
            }
        }
    }
    if (result.failure == WEB_FAILURE_CERTIFICATE && result.nameMismatch) {
        // Read the presented certificate again, without trusting it, to name it.
        if (int fd = OsTcpConnect(r.host.c_str(), port, WEB_CONNECT_TIMEOUT_MS, WEB_IO_TIMEOUT_MS); fd >= 0) {
            // A new client context does not verify by default, so this handshake can succeed where
            // the first was refused. Only the subject is read; no request bytes go out on this
            // connection.
            SSL_CTX* look = SSL_CTX_new(TLS_client_method());
            SSL* ssl = look ? SSL_new(look) : nullptr;
            if (ssl) {
                SSL_set_fd(ssl, fd);
                SSL_set_tlsext_host_name(ssl, r.host.c_str());
                if (SSL_connect(ssl) == 1) {
                    if (X509* cert = SSL_get1_peer_certificate(ssl)) {
                        char text[256];
                        X509_NAME_oneline(X509_get_subject_name(cert), text, sizeof text);
                        // Copied into a string that lives until after the callback, as the
                        // certificate and this buffer do not. Names longer than the buffer are
                        // cut.
                        subject = text;
                        X509_free(cert);
                    }
                }
                SSL_free(ssl);
            }
            SSL_CTX_free(look);
            close(fd);
        }
        result.subject = subject.c_str();
    }
    // Called before the teardown, while the body and the subject are still alive. The first
    // connection stays open for as long as the callback runs.
    r.done(result, r.param);
    if (link.ssl) {
        SSL_shutdown(link.ssl);
        SSL_free(link.ssl);
    }
    if (ctx)
        SSL_CTX_free(ctx);
    if (link.fd >= 0)
        close(link.fd);
    ERR_clear_error();
}

void Ended() {
    // Must come last for a request: whoever waits for zero relies on the callback having returned
    // and the request having been deleted.
    std::lock_guard<std::mutex> lock(s_liveLock);
    if (--s_live == 0)
        s_liveDone.notify_all();
}

}  // namespace

void WebRequestStart(const WebRequestDesc& desc, CSecretBuf headerText, CSecretBuf body, WebDoneFunc done,
                     void* param) {
    auto* r = new Request;
    r->host = desc.host ? desc.host : "";
    // Method and path must not be null, unlike the host, user agent and CA file, for which null
    // becomes an empty string.
    r->method = desc.method;
    r->path = desc.path;
    r->userAgent = desc.userAgent ? desc.userAgent : "";
    r->caFile = desc.caFile ? desc.caFile : "";
    r->port = desc.port;
    r->secure = desc.secure;
    r->headerText = std::move(headerText);
    r->body = std::move(body);
    r->done = done;
    r->param = param;
    {
        // Counted before the thread exists, so a wait begun right after this call sees the
        // request, and Ended cannot take the count below zero.
        std::lock_guard<std::mutex> lock(s_liveLock);
        ++s_live;
    }
    try {
        std::thread([r] {
            pthread_setname_np(pthread_self(), "WebRequest");
            // A server that hangs up must not end the process with SIGPIPE (TLS writes).
            sigset_t pipe;
            // Plain sends pass MSG_NOSIGNAL, but OpenSSL writes to the socket itself, so the
            // signal is blocked for this thread alone.
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            Run(*r);
            delete r;
            Ended();
        }).detach();
    } catch (const std::system_error&) {
        // The thread never began, so the request still belongs to this call. The callback runs on
        // the caller's thread before WebRequestStart returns, so the caller must not hold a lock
        // that the callback takes.
        WebResult failed{WEB_FAILURE_REQUEST, false, "", "no thread for the request", 0, 0, nullptr};
        done(failed, param);
        delete r;
        Ended();
    }
}

// Must not be called from a request's callback: that request is still counted, so the wait would
// not end. Requests started during the wait prolong it.
void WebRequestsWait() {
    std::unique_lock<std::mutex> lock(s_liveLock);
    s_liveDone.wait(lock, [] { return s_live == 0; });
}
