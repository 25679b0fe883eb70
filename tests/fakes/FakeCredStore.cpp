/*
 * Keeps secrets in a map keyed by target and offers them through an operation table, so credential
 * code can run without the system's store. The availability flag is only reported: reads and
 * writes work whatever it says.
 */
#include "fakes/FakeCredStore.h"

#include <cstring>

namespace {

// For an unknown target both outputs stay untouched. An empty secret skips the copy and still
// counts as found.
bool Read(const char* target, std::string* userName, CSecretBuf* secret) {
    auto it = FakeCredStoreEntries().find(target);
    if (it == FakeCredStoreEntries().end())
        return false;
    *userName = it->second.userName;
    CSecretBuf copy(it->second.secret.size());
    if (copy.Bytes())
        memcpy(copy.Data(), it->second.secret.data(), copy.Bytes());
    *secret = std::move(copy);
    return true;
}

// Saving under an existing target replaces both its name and its secret.
bool Write(const char* target, const char* userName, const uint8_t* secret, uint32_t bytes) {
    FakeCredStoreEntries()[target] = FakeCredEntry{userName, std::vector<uint8_t>(secret, secret + bytes)};
    return true;
}

bool Remove(const char* target) {
    return FakeCredStoreEntries().erase(target) > 0;
}

bool s_available = true;

bool Available() {
    return s_available;
}

constexpr OsCredStoreOps kStore = {Read, Write, Remove, Available};

}  // namespace

std::map<std::string, FakeCredEntry>& FakeCredStoreEntries() {
    static std::map<std::string, FakeCredEntry> entries;
    return entries;
}

void FakeCredStoreReset() {
    FakeCredStoreEntries().clear();
    s_available = true;
}

const OsCredStoreOps* FakeCredStore() {
    return &kStore;
}

void FakeCredStoreSetAvailable(bool available) {
    s_available = available;
}
