// Sign-in tokens of the user's system account (a security context of a named package,
// "NTLM" for the portal). This system has no such service: SspiCreate gives null, and
// callers take their other way. A provider can be set to supply contexts (tests script
// one); it owns its contexts' memory through the destroy operation.
#pragma once

#include <cstdint>
#include <vector>

struct SspiContext;

// The six operations of a context, in slot order.
struct SspiContextOps {
    // Credentials from the non-empty parts (none: the logged-on user's); 0, or 48.
    uint32_t (*acquireCredentials)(SspiContext* context, const char* domain, uint32_t domainLength, const char* user,
                                   uint32_t userLength, const char* password, uint32_t passwordLength);
    uint32_t (*acquireDefaultCredentials)(SspiContext* context);
    // One step with the peer's token (none when inputBytes is 0): the token to send in
    // *output (emptied when none) and *done when the context is complete. 0 when the
    // step went on or completed, 11 when the logon was denied, 48 otherwise.
    uint32_t (*step)(SspiContext* context, const uint8_t* input, uint32_t inputBytes, std::vector<uint8_t>* output,
                     bool* done);
    uint32_t (*queryUserName)(SspiContext* context, std::vector<char>* name);  // 0, or 48
    uint32_t (*querySessionKey)(SspiContext* context, std::vector<uint8_t>* key);  // 0, or 51
    // Releases what the context holds; flag bit 0 also frees the context itself.
    void (*destroy)(SspiContext* context, uint32_t flags);
};

struct SspiContext {
    const SspiContextOps* ops;
};

// Where contexts come from.
struct SspiProvider {
    SspiContext* (*create)(const char* package, bool client);
};

// A context of the package for the client or server side; null when none can be had.
SspiContext* SspiCreate(const char* package, bool client);
// Replaces the provider (null: the system's, which has none).
void SspiSetProvider(const SspiProvider* provider);
