// Loopback peers for the report send's tests: a mail server speaking TLS with a
// certificate made by the tests (Support/TestCert.h). Header-only: each test file keeps
// its own copy.
#pragma once

#include "Support/TestCert.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Listen(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 1);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    // A client that never comes must not hold a test for ever.
    timeval timeout{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Reads one line (to LF) from the TLS peer; false when the connection ended.
bool ReadLine(SSL* ssl, std::string* line) {
    line->clear();
    char c;
    while (SSL_read(ssl, &c, 1) == 1) {
        *line += c;
        if (c == '\n')
            return true;
    }
    return false;
}

void Write(SSL* ssl, const std::string& s) { SSL_write(ssl, s.data(), static_cast<int>(s.size())); }

// The peers write to a client that may have hung up: SIGPIPE stays blocked on their
// threads (a signal held for a thread goes with it).
void BlockBrokenPipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// A mail server: what it received, in order.
struct MailPeer {
    std::vector<std::string> commands;
    std::string message;
    int selector = -1;
    void Serve(int listener, const TestCert& cert) {
        BlockBrokenPipe();
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        timeval timeout{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx, cert.cert);
        SSL_CTX_use_PrivateKey(ctx, cert.key);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            unsigned char b;
            if (SSL_read(ssl, &b, 1) == 1)
                selector = b;
            Write(ssl, "220-report server\r\n220 ready\r\n");
            std::string line;
            while (ReadLine(ssl, &line)) {
                commands.push_back(line);
                if (line.rfind("data", 0) == 0) {
                    Write(ssl, "354 go ahead\r\n");
                    while (ReadLine(ssl, &line) && line != ".\r\n")
                        message += line;
                    Write(ssl, "250 queued\r\n");
                } else if (line.rfind("quit", 0) == 0) {
                    Write(ssl, "221 bye\r\n");
                    break;
                } else {
                    Write(ssl, "250 ok\r\n");
                }
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        close(fd);
    }
};

}  // namespace
