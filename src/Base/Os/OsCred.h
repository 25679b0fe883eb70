// The sign-in's saved password: one credential named after the product, holding the
// account name and the password, kept only in the system's secret store (the Secret
// Service) and never in a file of ours. Each call reports through its callback before
// it returns; the password handed to a read callback is wiped right after the call.
// Without a secret store nothing is stored: reads find nothing and writes fail.
#pragma once

#include "Base/Crypt/SecretBuf.h"

#include <cstdint>
#include <string>

struct OsCredential {
    const char16_t* userName;
    const char16_t* password;
};
using OsCredReadFunc = void (*)(const OsCredential* credential, void* param);  // null: none saved
using OsCredResultFunc = void (*)(bool success, void* param);

// Saves the account name and password (replacing what was saved).
void OsCredWrite(const char16_t* userName, const char16_t* password, OsCredResultFunc callback, void* param);
// Reads the saved credential; a saved password of an odd or zero byte size reads as none.
void OsCredRead(OsCredReadFunc callback, void* param);
// Forgets the saved credential.
void OsCredDelete(OsCredResultFunc callback, void* param);
// Whether a secret store is there to keep a credential at all.
bool OsCredIsAvailable();

// A secret store: credentials by target name, the user name as UTF-8 and the secret as
// bytes (here the password as UTF-16 without terminator).
struct OsCredStoreOps {
    bool (*read)(const char* target, std::string* userName, CSecretBuf* secret);
    bool (*write)(const char* target, const char* userName, const uint8_t* secret, uint32_t bytes);
    bool (*remove)(const char* target);
    bool (*available)();  // null: always
};
// Replaces the store (tests); null goes back to the system's.
void OsCredSetStore(const OsCredStoreOps* store);
