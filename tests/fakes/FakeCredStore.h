// An in-memory secret store for credential tests: what was saved under each target, as
// the store saw it, so tests can look at it and plant odd entries.
#pragma once

#include "Base/Os/OsCred.h"

#include <map>
#include <string>
#include <vector>

struct FakeCredEntry {
    std::string userName;
    std::vector<uint8_t> secret;
};

// The entries by target; FakeCredStoreReset empties them.
std::map<std::string, FakeCredEntry>& FakeCredStoreEntries();
void FakeCredStoreReset();
const OsCredStoreOps* FakeCredStore();
// Whether the store says it can keep a secret (reset: yes).
void FakeCredStoreSetAvailable(bool available);
