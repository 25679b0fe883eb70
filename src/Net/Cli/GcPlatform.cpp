/*
 * Joins the client to Steam and to the saved-credential store, and turns their answers into
 * events. GcPlatformInitialize creates the one manager and registers it as an input provider; that
 * provider's poll runs the storefront callbacks, through which ticket and keyboard events reach
 * the handler. Without a working storefront the manager stays null: GcPlatformIsHandheld copes
 * with that, while the ticket functions assert. The credential functions keep no state here and
 * pass on each result as a Gc event.
 */
#include "Net/Cli/GcPlatform.h"

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Platform/Storefront/Storefront.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// The platform manager: an input source of the on-screen keyboard, and the pending ticket.
struct SteamManager : OsInputProvider {
    const StorefrontOps* store;
    GcPlatformEventFunc handler;
    void* userData;
    bool keyboardCapable;
    bool keyboardShown;
    // Zero when there is none. It stays set after the answer arrives, so CancelPending also
    // cancels a delivered ticket.
    uint32_t pendingTicket;
    char* ticketText;
};

constexpr int32_t PLATFORM_INPUT_PRIORITY = 1000;

const StorefrontOps* s_store;
char16_t s_userIdText[64];
SteamManager* s_steamManager;

void FreeTicket(SteamManager* m) {
    if (m->ticketText) {
        // The text is a sign-in secret, so it is wiped before its memory goes back to the heap.
        SecretWipe(m->ticketText, strlen(m->ticketText));
        delete[] m->ticketText;
        m->ticketText = nullptr;
    }
}

void ManagerPoll(OsInputProvider* provider, OsInputPostProc, void*) {
    static_cast<SteamManager*>(provider)->store->runCallbacks();
}

bool ManagerAvailable(OsInputProvider* provider) {
    return s_store && static_cast<SteamManager*>(provider)->keyboardCapable;
}

bool ManagerShow(OsInputProvider* provider, const int32_t rect[4]) {
    auto* m = static_cast<SteamManager*>(provider);
    // The rectangle is left, top, right, bottom, and the storefront takes a position and a size:
    // {100, 200, 500, 260} becomes 400 by 60 at 100, 200. While the keyboard is up, a new
    // rectangle is ignored.
    if (!m->keyboardShown)
        m->keyboardShown = m->store->showKeyboard(0, rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
    return m->keyboardShown;
}

void ManagerHide(OsInputProvider* provider) {
    auto* m = static_cast<SteamManager*>(provider);
    if (m->keyboardShown)
        m->store->dismissKeyboard();
    m->keyboardShown = false;
}

const OsInputProviderOps s_managerOps = {ManagerPoll, ManagerAvailable, ManagerShow, ManagerHide};

void OnStoreCallback(uint32_t callbackId, const void* data, void* user) {
    auto* m = static_cast<SteamManager*>(user);
    if (callbackId == STOREFRONT_CALLBACK_KEYBOARD_CLOSED) {
        m->keyboardShown = false;
        GcPlatformKeyboardEvent event{GC_PLATFORM_EVENT_KEYBOARD_CLOSED, {}};
        m->handler(&event, m->userData);
        return;
    }
    if (callbackId != STOREFRONT_CALLBACK_TICKET)
        return;
    const auto* answer = static_cast<const StorefrontTicketAnswer*>(data);
    // Drops late answers: after a second request the first ticket's handle no longer matches, and
    // after a cancel the pending handle is zero.
    if (answer->ticket != m->pendingTicket)
        return;
    GcPlatformTicketEvent event{GC_PLATFORM_EVENT_TICKET, nullptr};
    if (answer->result == 1) {
        static const char digits[] = "0123456789abcdef";
        FreeTicket(m);
        // Two digits per byte and a terminator: the bytes 0x0F 0xA0 become "0fa0" in five chars.
        m->ticketText = new char[answer->count * 2 + 1];
        for (uint32_t i = 0; i < answer->count; ++i) {
            m->ticketText[2 * i] = digits[answer->bytes[i] >> 4];
            m->ticketText[2 * i + 1] = digits[answer->bytes[i] & 15];
        }
        m->ticketText[answer->count * 2] = 0;
        event.ticket = m->ticketText;
    }
    // The event lends the manager's buffer, which lasts until the ticket is cancelled or replaced
    // or the platform shuts down. Any result but 1 arrives as a null ticket.
    m->handler(&event, m->userData);
}

void CancelPending(SteamManager* m) {
    if (m->pendingTicket)
        m->store->cancelTicket(m->pendingTicket);
    m->pendingTicket = 0;
    FreeTicket(m);
}

}  // namespace

// ---- storefront ----------------------------------------------------------------------------

bool GcPlatformInitialize(uint32_t* error, GcPlatformEventFunc handler, void* userData) {
    if (error)
        *error = 0;
    const StorefrontOps* store = StorefrontOpen();
    if (!store)
        return true;
    // A failed init is closed here and s_store stays null, so GcPlatformShutdown does not close it
    // a second time.
    if (!store->init()) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Failed to initialize Steam - KS probably not launched from Steam");
        store->shutdown();
        StorefrontClose();
        return true;
    }
    s_store = store;
    uint64_t id = store->getUserId();
    char decimal[32];
    snprintf(decimal, sizeof decimal, "%" PRIu64, id);
    OsStrToWide(s_userIdText, 64, decimal);
    uint32_t high = static_cast<uint32_t>(id >> 32);
    // The type sits in bits 52 to 55 of the id, below the number in the top byte, and the low 32
    // bits are the account number: 0x0110000100000001 is logged as [U:1:1].
    uint32_t typeBits = (high >> 20) & 15;
    const char* letter = typeBits == 1 ? "U" : typeBits == 3 ? "G" : typeBits == 4 ? "A" : typeBits == 7 ? "g"
                       : typeBits == 10 ? "a" : "?";
    char account[64];
    snprintf(account, sizeof account, "[%s:%u:%u]", letter, high >> 24, static_cast<uint32_t>(id));
    LogMsgAnsi(LOG_TYPE_DEBUG, "Steam Account Id %s (%s)", account, decimal);
    LogMsgAnsi(LOG_TYPE_DEBUG, "User %s; Steam App Id %u", store->getPersonaName(), store->getAppId());
    auto* m = new SteamManager{};
    m->ops = &s_managerOps;
    m->store = store;
    m->handler = handler;
    m->userData = userData;
    store->registerCallback(STOREFRONT_CALLBACK_TICKET, OnStoreCallback, m);
    store->registerCallback(STOREFRONT_CALLBACK_KEYBOARD_CLOSED, OnStoreCallback, m);
    m->keyboardCapable = store->keyboardCapable();
    s_steamManager = m;
    OsInputRegisterProvider(m, PLATFORM_INPUT_PRIORITY);
    return true;
}

// The order matters: first no more polls, then the ticket and callbacks while the store is still
// open, then the manager those callbacks point to, and the store last. Without a platform it just
// clears the id text.
void GcPlatformShutdown() {
    if (SteamManager* m = s_steamManager) {
        OsInputUnregisterProvider(m);
        CancelPending(m);
        m->store->unregisterCallback(STOREFRONT_CALLBACK_TICKET);
        m->store->unregisterCallback(STOREFRONT_CALLBACK_KEYBOARD_CLOSED);
        delete m;
        s_steamManager = nullptr;
    }
    if (s_store) {
        s_store->shutdown();
        StorefrontClose();
        s_store = nullptr;
    }
    s_userIdText[0] = 0;
}

void GcPlatformRequestTicket() {
    ASSERTMSG(s_steamManager, "s_steamManager");
    SteamManager* m = s_steamManager;
    CancelPending(m);
    m->pendingTicket = m->store->requestTicket("auth");
    // A refused request is answered before this function returns, so the handler must be ready to
    // run inside the call.
    if (!m->pendingTicket) {
        GcPlatformTicketEvent event{GC_PLATFORM_EVENT_TICKET, nullptr};
        m->handler(&event, m->userData);
    }
}

void GcPlatformCancelTicket() {
    ASSERTMSG(s_steamManager, "s_steamManager");
    CancelPending(s_steamManager);
}

const char* GcPlatformGetTicket() {
    ASSERTMSG(s_steamManager, "s_steamManager");
    return s_steamManager->ticketText;
}

const char16_t* GcPlatformGetName() {
    return u"Steam";
}

const char16_t* GcPlatformGetUserIdText() {
    return s_userIdText;
}

bool GcPlatformIsHandheld() {
    return s_steamManager && s_steamManager->store->isHandheld();
}

void GcPlatformGetClientInfo(GcClientInfo* info) {
    OsSystemInfo system;
    OsGetSystemInfo(&system);
    *info = GcClientInfo{};
    info->memoryMb = system.memoryMb;
    info->processors = system.processors;
    StrCopy(info->platform, GcPlatformIsHandheld() ? u"Steam Deck" : u"Linux", 16);
    char shortName[64], version[128];
    OsStrToNarrow(shortName, sizeof shortName, ProductGetShortName());
    // Built as narrow text for snprintf, then widened. A short name Abc and build 100 would give
    // "Abc/100.0 (Linux)"; a handheld device differs just in the platform field.
    snprintf(version, sizeof version, "%s/%u.0 (Linux)", shortName, ProductGetBuildId());
    OsStrToWide(info->version, 128, version);
}

const char16_t* GcPlatformGetTypeText(uint32_t type) {
    static const char16_t s_portalText[] = {0xDABF, 0x0105, 0};
    static const uint32_t s_ids[] = {79626, 79624, 79627, 79628, 79629, 79630, 79631, 79632, 79625};
    const char16_t* string = nullptr;
    switch (type) {
    case 0:
        string = s_portalText;
        break;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
        // Types start at 1 but the table at 0, and the ids are not in order: type 1 takes 79626,
        // type 9 takes 79625.
        string = TextEncodeId(s_ids[type - 1]);
        break;
    default:
        FATAL_SWITCH(string);
    }
    return string;
}

bool GcPlatformNativeLoginEnabled() {
    return false;
}

uint32_t GcApiGetProgramId() {
    return ProductGetProgramId();
}

void GcApiPlatformLinkPrompt() {
    ASSERTMSG(s_steamManager && s_steamManager->ticketText, "authToken");
    uint32_t record[7] = {GC_PLATFORM_CODE_LINK_PROMPT};
    GcApiPostEvent(GC_EVENT_PLATFORM_LINK_PROMPT, record, sizeof record);
}

void GcApiOnPlatformEvent(const void* record, void*) {
    // Records share just their first word, so the type is read before the cast. Keyboard events
    // end here without a Gc event.
    uint32_t type;
    memcpy(&type, record, sizeof type);
    if (type != GC_PLATFORM_EVENT_TICKET)
        return;
    uint32_t code = static_cast<const GcPlatformTicketEvent*>(record)->ticket ? 0 : GC_PLATFORM_CODE_NO_TICKET;
    GcApiPostEvent(GC_EVENT_PLATFORM_TICKET, &code, sizeof code);
}

// ---- saved credentials ------------------------------------------------------------------

void GcApiCredRead() {
    OsCredRead(
        [](const OsCredential* credential, void*) {
            GcCredReadRecord record{};
            // Covers the null credential: the event then carries 254 and empty texts.
            record.code = GC_CRED_CODE_NONE;
            if (credential) {
                record.code = 0;
                StrCopy(record.userName, credential->userName, 64);
                StrCopy(record.password, credential->password, 101);
            }
            GcApiPostEvent(GC_EVENT_CRED_READ, &record, sizeof record);
            // The record can hold the password in plain text, so this local copy is wiped once the
            // event is posted.
            SecretWipe(&record, sizeof record);
        },
        nullptr);
}

void GcApiCredWrite(const char16_t* userName, const char16_t* password) {
    OsCredWrite(
        userName, password,
        [](bool success, void*) {
            // Failure is posted too, so whoever waits for the event gets an answer either way.
            uint32_t code = success ? 0 : GC_CRED_CODE_WRITE_FAILED;
            GcApiPostEvent(GC_EVENT_CRED_WRITTEN, &code, sizeof code);
        },
        nullptr);
}

bool GcCredentialIsAvailable() {
    return OsCredIsAvailable();
}

void GcApiCredDelete() {
    OsCredDelete(
        [](bool success, void*) {
            uint32_t code = success ? 0 : GC_CRED_CODE_DELETE_FAILED;
            GcApiPostEvent(GC_EVENT_CRED_DELETED, &code, sizeof code);
        },
        nullptr);
}
