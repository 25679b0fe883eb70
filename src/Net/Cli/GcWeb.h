// Web requests of the portal sign-in: one HTTP request per call, answered once through a
// callback on a request thread (never the caller's) with the HTTP status and body, or
// with a failure. Any status is a reply; the caller judges it. The requests go through
// the platform's web layer (Platform/Web), which verifies secure servers against the CA
// file of the deployment settings ([Web] PortalCaFile; the system's store without one).
#pragma once

#include "Base/Crypt/SecretBuf.h"

#include <cstdint>

enum GcWebKind : uint32_t {
    GC_WEB_REPLY = 0,   // a reply arrived (any status)
    GC_WEB_FAILED = 1,  // no reply: no connection, a refused certificate, a cut or oversized reply
};

enum GcWebMethod : uint32_t {
    GC_WEB_GET = 0,
    GC_WEB_POST = 1,
};

struct GcWebReply {
    uint32_t status;
    uint32_t bytes;
    const uint8_t* body;
};
// Called once per request; reply is null for GC_WEB_FAILED and valid only during the call.
using GcWebCallback = void (*)(uint32_t kind, const GcWebReply* reply, void* userData);

struct GcWebHeader {
    const char* name;
    const char* value;
};

// Opens the web session (user agent, CA file) when none is open.
void GcWebInit();
// Closes the session after the requests in flight have called back.
void GcWebClose();
// Sends one request. host and path are UTF-8; port 0 is the scheme's default; headers
// with an empty value are left out; the body (its bytes exactly) passes to the request.
void GcWebRequest(const char* host, bool secure, uint32_t method, uint16_t port, const char* path,
                  uint32_t headerCount, const GcWebHeader* headers, CSecretBuf body, GcWebCallback callback,
                  void* userData);
