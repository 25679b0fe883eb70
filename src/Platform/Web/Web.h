// Web requests: the stand-in for the system's asynchronous web-request service. Each
// request runs on a thread of its own ("WebRequest"): it connects (60 s at most), sends
// one HTTP/1.1 request and reads the reply (30 s at most per send or receive), then calls
// back once on that thread. Secure requests speak TLS 1.2 or later and verify the
// server's certificate against the CA file given, and its name against the host; no
// byte of the request is sent to a server that fails. No proxy is used. Header text and
// body are taken over in wiped memory: they may carry passwords and sessions.
#pragma once

#include "Base/Crypt/SecretBuf.h"

#include <cstdint>

// How a request ended.
enum WebFailure : uint32_t {
    WEB_FAILURE_NONE = 0,
    WEB_FAILURE_REQUEST = 1,      // no connection, cut off, time-out, malformed or oversized reply
    WEB_FAILURE_CERTIFICATE = 2,  // the server's certificate was refused
};

struct WebResult {
    WebFailure failure;
    bool nameMismatch;      // certificate refusals: the name was wrong, not the chain
    const char* subject;    // certificate refusals: the certificate's subject, or ""
    const char* reason;     // failures: what went wrong, for the log
    uint32_t status;        // no failure: the HTTP status
    uint32_t bodyBytes;
    const uint8_t* body;    // valid during the call only
};
using WebDoneFunc = void (*)(const WebResult& result, void* param);

struct WebRequestDesc {
    const char* host;       // UTF-8 host name or address
    uint16_t port;          // 0: the scheme's default
    bool secure;
    const char* method;     // "GET" or "POST"
    const char* path;
    const char* userAgent;
    const char* caFile;     // null or empty: the system's trusted certificates
};

// Starts the request; headerText is the extra header lines, each ending in CRLF (its
// bytes exactly). When no thread can be had, calls back at once with a request failure.
void WebRequestStart(const WebRequestDesc& desc, CSecretBuf headerText, CSecretBuf body, WebDoneFunc done,
                     void* param);
// Blocks until every request started so far has called back and ended.
void WebRequestsWait();
