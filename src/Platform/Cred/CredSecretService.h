// The credential store over the desktop's Secret Service, through libsecret loaded at
// run time (the program does not need it to start). The secret saved is the account
// name and the password bytes, each in base64, joined by ':'; the service keeps it
// encrypted. Without the library or a running service nothing is stored.
#pragma once

#include "Base/Os/OsCred.h"

// The store over the system's libsecret, loaded on first use; a library named here is
// loaded instead, now. A library that cannot be loaded gives a store that keeps nothing.
const OsCredStoreOps* CredSecretServiceStore(const char* library = nullptr);
