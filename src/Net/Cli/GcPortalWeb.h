// The account portal's web service: small XML requests over HTTPS, one operation at a
// time (create a web session and log in, by password, by a system-account token or by a
// storefront ticket; pass a second factor; list the game accounts; fetch a one-time game
// token). Each operation ends with one notification to the notify callback, carrying a
// portal error record. A cancel ends the running operation at once and drops the late
// reply. Replies arrive on request threads: the callback runs there, outside the portal
// lock, and may start the next operation.
//
// Secrets: the password, its Base64 form, the session, the authorization header and the
// token live in wiped memory and are never logged; request logs name host and path only.
// User text placed in a request body is escaped as XML text.
#pragma once

#include "Net/Cli/GcWeb.h"

#include <cstdint>

// Operations (and the notifications that end them).
enum : uint32_t {
    PORTAL_NOTIFY_LOGIN = 0,          // session and login
    PORTAL_NOTIFY_SECOND_FACTOR = 1,
    PORTAL_NOTIFY_TOKEN = 2,
    PORTAL_NOTIFY_GAME_ACCOUNTS = 4,
    PORTAL_NOTIFIES = 17,             // none running
};

// Codes the client sets in a portal error record; others come from the portal.
enum : uint16_t {
    PORTAL_CODE_OK = 0,
    PORTAL_CODE_NO_SESSION = 1,       // no session, or cancelled
    PORTAL_CODE_SERVER = 48,          // HTTP 5xx, or an unexpected reply kind
    PORTAL_CODE_NOT_FOUND = 52,       // HTTP 404
    PORTAL_CODE_NO_CONNECTION = 58,   // the request failed
    PORTAL_CODE_REFUSED = 243,        // refused or unreadable reply
};

struct PortalError {
    uint16_t code;
    uint16_t server;
    uint16_t module;
    uint16_t line;
};
static_assert(sizeof(PortalError) == 8);

// Second-factor types (the login reply's "AuthType").
enum : uint32_t {
    PORTAL_AUTH_NONE = 0,
    PORTAL_AUTH_SMS = 1,
    PORTAL_AUTH_SMARTPHONE = 2,
    PORTAL_AUTH_VASCO = 3,
    PORTAL_AUTH_EMAIL = 4,
    PORTAL_AUTH_TOTP = 5,
};

// Notification records: the error record, then per operation:
struct PortalSecondFactorRecord {
    PortalError error;
    uint32_t type;
};
struct PortalTokenRecord {
    PortalError error;
    uint8_t token[16];  // wiped after the callback
};
struct PortalAccountsRecord {
    PortalError error;
    const char16_t* const* list;
    uint32_t count;
};
using PortalNotifyFunc = void (*)(uint32_t operation, uint32_t bytes, const void* record, void* userData);

struct GcPortalWebRec;
using HGcPortalWeb = GcPortalWebRec*;

// Opens the web session. A non-empty switch text names the portal ("host" or
// "host:port"; without a port, the program's portal-port value, else 6601) and puts its
// paths under the custom prefix; otherwise the deployment's portal ([Web] Portal,
// "host:port", 443 without a port). Still HTTPS either way. *error 0; never null.
HGcPortalWeb GcPortalWebInit(const char16_t* switchText, uint32_t* error = nullptr);
// Cancels, waits for the requests in flight, forgets the accounts and closes the web session.
void GcPortalWebClose();
// True between GcPortalWebInit and GcPortalWebClose.
bool GcPortalWebIsOpen();
void GcPortalWebSetNotify(PortalNotifyFunc callback, void* userData);
// Creates a web session and logs in; the password counts at most 202 UTF-8 bytes.
void GcPortalWebCreateSession(const char16_t* userName, const char16_t* password);
// As GcPortalWebCreateSession with a storefront ticket as the password; the login name
// is loginName when given, else loginNameText.
void GcPortalWebCreateSessionWithToken(const char16_t* provider, const char* loginNameText, const char* ticketText,
                                       bool allowCreate, const char16_t* loginName);
// Answers the second factor with code (and asks to allow this address when allowList).
void NetGameClientPortalLoginSecondary(const char16_t* code, bool allowList);
void GcPortalWebGetGameAccounts(const char16_t* gameCode);
void GcPortalWebGetToken(const char16_t* gameCode, const char16_t* alias);
// Invalidates the running request and the session; a running operation ends at once
// with its notification, code 1.
void GcPortalWebCancel();
// The last game-account list (owned here).
void GcPortalWebGetAccountList(const char16_t* const** list, uint32_t* count);
void GcPortalWebFreeAccounts();
// The portal user id of the last successful login.
void GcPortalWebGetUserId(uint8_t userId[16]);

// ---- The sign-in drive (the game-client layer's side) ----------------------------------
// Results reach the interface as Gc events 14 (the sign-in record, also for every
// failure of the portal steps) and 205 (a second factor is asked for). The token's
// hand-off to the sign-in transaction travels by Gc event GC_EVENT_PORTAL_TOKEN.

// Signs in: cancels pending requests (keeping the game connection), then creates a
// portal session and logs in with the user name and password; with either null, asks
// only for a fresh token of the remembered game account over the existing session.
// characterName null: the current character's. Call on the Gc event context's thread.
void NetGameClientPortalLogin(const char16_t* userName, const char16_t* password, const char16_t* characterName);
// The portal's notify callback during a sign-in (any thread).
void GcApiOnPortalNotify(uint32_t operation, uint32_t bytes, const void* record, void* userData);
// Chooses the game account (alias) and asks for its token.
void GcApiChooseAccount(const char16_t* alias);
// Signs in with the storefront's ticket (which must have arrived) as the storefront
// user; allowCreate lets the portal create an account; name: the login name, or null.
void GcApiPlatformLogin(bool allowCreate, const char16_t* name);

// Reading of portal replies (exposed for the reply fuzzer and tests).
struct PortalReplyParam {
    const char* name;   // in: the child element's name (case-sensitive)
    const char* text;   // out: its content, null when absent (not terminated)
    uint32_t length;
};
// The root element must be "Reply" (any case); each child named by a parameter gives
// it its content. False when the body cannot be read.
bool GcPortalWebReadReply(const uint8_t* body, uint32_t bytes, PortalReplyParam* params, uint32_t count);
// Judges a web reply into *error; true on success.
bool GcPortalWebParseReply(uint32_t kind, const GcWebReply* reply, PortalError* error);
