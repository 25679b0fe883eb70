/*
 * Passes each credential request to one store table, keyed by the product name as narrow text, and
 * reports the outcome through the caller's callback. Account names cross into the store as narrow
 * text, passwords as the raw bytes of their UTF-16 units.
 */
#include "Base/Os/OsCred.h"

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Product.h"
#include "Platform/Cred/CredSecretService.h"

#include <cstring>

namespace {

const OsCredStoreOps* s_store;

const OsCredStoreOps* Store() {
    return s_store ? s_store : CredSecretServiceStore();
}

void Target(char* target, uint32_t bytes) {
    OsStrToNarrow(target, bytes, ProductGetName());
}

}  // namespace

void OsCredSetStore(const OsCredStoreOps* store) {
    s_store = store;
}

void OsCredWrite(const char16_t* userName, const char16_t* password, OsCredResultFunc callback, void* param) {
    char target[256], user[1024];
    Target(target, sizeof target);
    OsStrToNarrow(user, sizeof user, userName);
    uint32_t chars = 0;
    while (password[chars])
        ++chars;
    // The terminator is not counted, so 8 characters are stored as 16 bytes. An empty password
    // writes zero bytes, which OsCredRead reports as none saved.
    bool ok = Store()->write(target, user, reinterpret_cast<const uint8_t*>(password), chars * 2);
    callback(ok, param);
}

void OsCredRead(OsCredReadFunc callback, void* param) {
    char target[256];
    Target(target, sizeof target);
    std::string user;
    CSecretBuf secret;
    if (!Store()->read(target, &user, &secret) || !secret.Bytes() || (secret.Bytes() & 1)) {
        callback(nullptr, param);
        return;
    }
    uint32_t chars = static_cast<uint32_t>(secret.Bytes() / 2);
    CSecretBuf password((chars + 1) * sizeof(char16_t));  // zero-filled: terminated
    memcpy(password.Data(), secret.Data(), secret.Bytes());
    secret.Clear();
    // UTF-8 never decodes to more UTF-16 units than it has bytes, so this size always fits.
    std::u16string wideUser(user.size() + 1, u'\0');
    OsStrToWide(wideUser.data(), static_cast<uint32_t>(wideUser.size()), user.c_str());
    // Both pointers borrow from locals, so a callback must copy whatever it keeps.
    OsCredential credential{wideUser.c_str(), reinterpret_cast<const char16_t*>(password.Data())};
    callback(&credential, param);
}

void OsCredDelete(OsCredResultFunc callback, void* param) {
    char target[256];
    Target(target, sizeof target);
    callback(Store()->remove(target), param);
}

bool OsCredIsAvailable() {
    const OsCredStoreOps* store = Store();
    return !store->available || store->available();
}
