// Client connections over TCP and TLS, shared by everything that speaks to a server
// over the network with certificates (the crash-report sender, the web requests).
// Policy: TLS 1.2 or later only; the peer's certificate chain is verified against the
// CA file given (the system's store without one) and its name must match the host.
// Linux code only (OpenSSL types in the interface).
#pragma once

#include <openssl/ssl.h>

#include <cstdint>

// A TCP connection to the first address of host that accepts within connectMs; reads
// and writes time out after ioMs. -1 when none answers.
int OsTcpConnect(const char* host, uint16_t port, uint32_t connectMs, uint32_t ioMs);
// A client context holding the verification policy; null when the CA file cannot be read.
SSL_CTX* OsTlsClientContext(const char* caFile);
// The TLS session over a connected socket, handshaken and verified for host; null when
// the handshake fails or the peer is not trusted (*verifyError then says why, as
// X509_V_ERR_*, X509_V_OK when the failure was not the certificate's).
SSL* OsTlsConnect(SSL_CTX* ctx, int fd, const char* host, long* verifyError);
