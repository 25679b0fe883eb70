/*
 * Saves, finds and deletes credentials through libsecret functions looked up at run time. Read,
 * Write and Remove each pass through Ready, which loads the library on first use, and then hand
 * any library error to Check. The function table is shared by the whole process and filled under
 * s_lock. An entry is found by its target string alone, so Write and Read must agree on that
 * attribute and on the text format.
 */
#include "Platform/Cred/CredSecretService.h"

#include "Base/Rtl/Log.h"
#include "Base/Services/Base64.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace {

// The few libsecret and GLib types this store passes through, laid out as the library
// defines them.
struct SchemaAttribute {
    const char* name;
    int type;  // 0: string
};
struct Schema {
    const char* name;
    int flags;
    SchemaAttribute attributes[32];
    int reserved;
    void* reserved1[7];
};
struct GlibError {
    uint32_t domain;
    int code;
    char* message;
};

using StoreFn = int (*)(const Schema*, const char* collection, const char* label, const char* password,
                        void* cancellable, GlibError** error, ...);
using LookupFn = char* (*)(const Schema*, void* cancellable, GlibError** error, ...);
using ClearFn = int (*)(const Schema*, void* cancellable, GlibError** error, ...);
using PasswordFreeFn = void (*)(char*);
using ErrorFreeFn = void (*)(GlibError*);

// One string attribute, ended by the null name. With flags 0 libsecret also matches the schema
// name, so changing it would hide the entries already saved.
const Schema s_schema = {"com.morvanta.Credential", 0, {{"target", 0}, {nullptr, 0}}, 0, {}};

struct Library {
    bool loaded = false;
    StoreFn store = nullptr;
    LookupFn lookup = nullptr;
    ClearFn clear = nullptr;
    PasswordFreeFn passwordFree = nullptr;
    ErrorFreeFn errorFree = nullptr;
};

Library s_lib;
bool s_tried = false;
std::mutex s_lock;

// The caller holds s_lock. s_tried is set before the attempt, so a failed load is not repeated by
// Ready. The handle stays open because s_lib points into the library.
void Load(const char* library) {
    s_tried = true;
    s_lib = Library{};
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    s_lib.store = reinterpret_cast<StoreFn>(dlsym(handle, "secret_password_store_sync"));
    s_lib.lookup = reinterpret_cast<LookupFn>(dlsym(handle, "secret_password_lookup_sync"));
    s_lib.clear = reinterpret_cast<ClearFn>(dlsym(handle, "secret_password_clear_sync"));
    s_lib.passwordFree = reinterpret_cast<PasswordFreeFn>(dlsym(handle, "secret_password_free"));
    // This one belongs to GLib; dlsym finds it because it also searches the dependencies of the
    // handle's library.
    s_lib.errorFree = reinterpret_cast<ErrorFreeFn>(dlsym(handle, "g_error_free"));
    s_lib.loaded = s_lib.store && s_lib.lookup && s_lib.clear && s_lib.passwordFree && s_lib.errorFree;
}

bool Ready() {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_tried)
        Load("libsecret-1.so.0");
    return s_lib.loaded;
}

// A failed call's reason goes to the log; never the secret.
bool Check(GlibError* error, const char* what) {
    if (!error)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "Secret Service %s failed: %s", what, error->message ? error->message : "");
    s_lib.errorFree(error);
    return false;
}

bool Read(const char* target, std::string* userName, CSecretBuf* secret) {
    if (!Ready())
        return false;
    GlibError* error = nullptr;
    char* text = s_lib.lookup(&s_schema, nullptr, &error, "target", target, nullptr);
    // A target with nothing stored gives null without an error, so it answers false with no log
    // line.
    if (!Check(error, "lookup") || !text)
        return false;
    size_t length = strlen(text);
    // Base64 has no ':', so the first one is the separator. For "YWJj:eHl6" the length is 9 and
    // the colon is at 4, which leaves 4 characters for the user and 9 - 4 - 1 = 4 for the secret.
    const char* colon = static_cast<const char*>(memchr(text, ':', length));
    bool ok = colon != nullptr;
    if (ok) {
        uint32_t userChars = static_cast<uint32_t>(colon - text);
        uint32_t secretChars = static_cast<uint32_t>(length) - userChars - 1;
        std::string user(Base64DecodeSize(userChars), '\0');
        user.resize(Base64Decode(userChars, text, static_cast<uint32_t>(user.size()), user.data()));
        *userName = user;
        CSecretBuf decoded(Base64DecodeSize(secretChars));
        uint32_t bytes = Base64Decode(secretChars, colon + 1, static_cast<uint32_t>(decoded.Bytes()), decoded.Data());
        // The decode size is only an upper bound, so the bytes really decoded are copied into a
        // buffer of their exact length.
        CSecretBuf exact(bytes);
        memcpy(exact.Data(), decoded.Data(), bytes);
        *secret = std::move(exact);
    }
    s_lib.passwordFree(text);  // wipes it
    return ok;
}

bool Write(const char* target, const char* userName, const uint8_t* secret, uint32_t bytes) {
    if (!Ready())
        return false;
    uint32_t userBytes = static_cast<uint32_t>(strlen(userName));
    uint32_t userChars = Base64EncodeSize(userBytes);
    CSecretBuf text(userChars + Base64EncodeSize(bytes) + 1);
    char* p = reinterpret_cast<char*>(text.Data());
    // One is taken off the count so that ':' replaces the terminator of the encoded name and the
    // text runs on as one string.
    uint32_t used = Base64Encode(userBytes, userName, userChars, p) - 1;
    p[used++] = ':';
    Base64Encode(bytes, secret, static_cast<uint32_t>(text.Bytes()) - used, p + used);
    GlibError* error = nullptr;
    int ok = s_lib.store(&s_schema, "default", target, p, nullptr, &error, "target", target, nullptr);
    return Check(error, "store") && ok;
}

bool Remove(const char* target) {
    if (!Ready())
        return false;
    GlibError* error = nullptr;
    int ok = s_lib.clear(&s_schema, nullptr, &error, "target", target, nullptr);
    // Clearing a target that has no entry is not an error to libsecret, but it answers 0, so this
    // gives false without a log line.
    return Check(error, "clear") && ok;
}

constexpr OsCredStoreOps kStore = {Read, Write, Remove, Ready};

}  // namespace

const OsCredStoreOps* CredSecretServiceStore(const char* library) {
    if (library) {
        std::lock_guard<std::mutex> hold(s_lock);
        Load(library);
    }
    return &kStore;
}
