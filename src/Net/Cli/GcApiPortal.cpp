// The sign-in drive: from the login dialog's credentials through the portal's steps to
// the sign-in transaction that presents the game token to the authentication server.
#include "Net/Cli/GcPortalWeb.h"

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcTrans.h"

#include <cstring>
#include <mutex>

namespace {

// Every bit except GC_CANCEL_LEAVE_GAME: a new sign-in cancels the pending transactions of each
// class but keeps the game server connection.
constexpr uint32_t GC_CANCEL_KEEP_GAME = 0xDFFFFFFFu;
// These codes go into the result of the sign-in event, for failures the drive detects itself.
constexpr uint32_t PORTAL_RESULT_NO_CLIENT = 248;
constexpr uint32_t PORTAL_RESULT_NO_ACCOUNT = 244;
constexpr uint32_t PORTAL_RESULT_NO_ACCOUNT_ERROR = 249;
constexpr uint32_t PORTAL_RESULT_TOO_MANY_ACCOUNTS = 245;
constexpr uint32_t PORTAL_ALIAS_CHARS = 64;

// What the drive remembers between its steps; the notify callback runs on request threads.
std::mutex s_lock;
char16_t s_characterName[GC_CHAR_NAME_CHARS];
bool s_noCharacter;
char16_t s_provider[32];
char16_t s_loginName[GC_ACCOUNT_NAME_CHARS];
// A snapshot of the mirror's account name taken at login, because the notify callback runs on
// request threads and must not read the account there.
char16_t s_accountName[GC_ACCOUNT_NAME_CHARS];
// The last account chosen; a later login without credentials asks for a token with it.
char16_t s_alias[PORTAL_ALIAS_CHARS];
CSecretBuf s_token;  // 16 bytes while a token waits for its hand-off

// Ends a sign-in that never became a transaction, with the same event a transaction would post, so
// listeners need only one path. Fields not set here are zero.
void PostSignInFailure(uint32_t result, const PortalError& error, const char16_t* loginName = nullptr) {
    GcSignInRecord record{};
    record.result = result;
    record.portalError = GcPortalError{error.code, error.server, error.module, error.line};
    if (loginName)
        StrCopy(record.loginName, loginName, GC_ACCOUNT_NAME_CHARS);
    GcApiPostEvent(GC_EVENT_SIGN_IN, &record, sizeof record);
}

// Portal code 42 is reported as 242 and other codes pass unchanged. Call it only with a nonzero
// code, since a result of 0 means success.
void PostPortalError(const PortalError& error) {
    PostSignInFailure(error.code == 42 ? 242u : error.code, error);
}

// The token's hand-off on the Gc event context's thread.
void OnPortalToken(const EvtMsgHdr*, const void* data) {
    // An event 36 record starts with target, message id and byte count. The handler sees every
    // such message in its context and must pass over those with another id.
    uint32_t head[3];
    memcpy(head, data, sizeof head);
    if (head[1] != GC_EVENT_PORTAL_TOKEN)
        return;
    uint8_t userId[16];
    GcPortalWebGetUserId(userId);
    CSecretBuf token;
    char16_t provider[32], loginName[GC_ACCOUNT_NAME_CHARS], characterName[GC_CHAR_NAME_CHARS];
    bool noCharacter;
    {
        // The token and the names are taken under one lock, so they belong together, and the lock
        // is released before the sign-in transaction is made.
        std::lock_guard<std::mutex> lock(s_lock);
        token = std::move(s_token);
        StrCopy(provider, s_provider, 32);
        StrCopy(loginName, s_loginName, GC_ACCOUNT_NAME_CHARS);
        StrCopy(characterName, s_characterName, GC_CHAR_NAME_CHARS);
        noCharacter = s_noCharacter;
    }
    // None in a played-back log: the portal's answers are not part of it.
    if (token.Bytes() == 16)
        GcApiLoginWithToken(userId, token.Data(), provider, loginName, characterName, noCharacter);
}

// The hand-off's handler lives in the context the sign-in is driven from, registered afresh
// for each sign-in (taken out first, so never twice): remembering the context by its address
// took a context made where an ended one had been for the one that had the handler, and that
// sign-in never handed its token on.
void RegisterHandOff() {
    // Without an active context there is nowhere to register the handler.
    if (!EventContextGetActive())
        return;
    EvtUnregisterHandler(EVENT_MESSAGE, OnPortalToken);
    EvtRegisterHandler(EVENT_MESSAGE, OnPortalToken, 0);
}

// The table starts at operation 5, so operation 7 reads index 2. The gap at operation 6 is one
// that GcApiOnPortalNotify handles itself.
const char* UnknownNotifyName(uint32_t operation) {
    static const char* const names[] = {
        "PORTAL_NOTIFY_MIGRATE_ACCOUNT",       nullptr,
        "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE", "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
        "PORTAL_NOTIFY_AUTH_PORTAL_ID",        "PORTAL_NOTIFY_REGISTER_PHONE",
        "PORTAL_NOTIFY_AUTHZ_REQUEST",         "PORTAL_NOTIFY_GRANT_AUTHZ",
        "PORTAL_NOTIFY_DENY_AUTHZ",            "PORTAL_NOTIFY_WHITELIST_IP",
        "PORTAL_NOTIFY_PRESENCE_WHISPER",      "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
    };
    if (operation >= 5 && operation <= 16 && names[operation - 5])
        return names[operation - 5];
    return "PORTAL_NOTIFY_UNKNOWN_CODE";
}

}  // namespace

// Starts the chain: session, game accounts, token, then the hand-off to OnPortalToken. With a null
// user name or password it skips to the token step. Call it on the thread whose event context
// should receive the token.
void NetGameClientPortalLogin(const char16_t* userName, const char16_t* password, const char16_t* characterName) {
    GcTransCancelMatching(GC_CANCEL_KEEP_GAME);
    if (!GcPortalWebIsOpen()) {
        PostSignInFailure(PORTAL_RESULT_NO_CLIENT, PortalError{});
        return;
    }
    RegisterHandOff();
    char16_t alias[PORTAL_ALIAS_CHARS];
    {
        std::lock_guard<std::mutex> lock(s_lock);
        StrCopy(s_characterName, characterName ? characterName : GcAcct().characterName, GC_CHAR_NAME_CHARS);
        // Travels with the token to the sign-in transaction; GcAcctSignIn then sends the friend
        // status itself when no character was named.
        s_noCharacter = !characterName;
        StrCopy(s_accountName, GcAcct().accountName, GC_ACCOUNT_NAME_CHARS);
        StrCopy(alias, s_alias, PORTAL_ALIAS_CHARS);
        // Without credentials the provider and login name of the previous login stay in force.
        if (userName && password) {
            StrCopy(s_provider, u"Portal", 32);
            StrCopy(s_loginName, userName, GC_ACCOUNT_NAME_CHARS);
        }
    }
    if (!userName || !password) {
        GcPortalWebGetToken(ProductGetCode(), alias);
        return;
    }
    // Set before the session is requested, because the answer may arrive on a request thread at
    // once.
    GcPortalWebSetNotify(GcApiOnPortalNotify, nullptr);
    GcPortalWebCreateSession(userName, password);
}

// Remembers the choice for later logins without credentials, then goes on with the token step.
void GcApiChooseAccount(const char16_t* alias) {
    {
        std::lock_guard<std::mutex> lock(s_lock);
        StrCopy(s_alias, alias, PORTAL_ALIAS_CHARS);
    }
    GcPortalWebGetToken(ProductGetCode(), alias);
}

// The platform's ticket takes the place of a password; from the session on, the answers follow the
// same path through GcApiOnPortalNotify. Without a name, the platform user id text serves as login
// name.
void GcApiPlatformLogin(bool allowCreate, const char16_t* name) {
    const char* authToken = GcPlatformGetTicket();
    ASSERTMSG(authToken, "authToken");
    RegisterHandOff();
    char userId[64];
    StrToUtf8(userId, GcPlatformGetUserIdText(), sizeof userId);
    {
        std::lock_guard<std::mutex> lock(s_lock);
        StrCopy(s_provider, GcPlatformGetName(), 32);
        if (name)
            StrCopy(s_loginName, name, GC_ACCOUNT_NAME_CHARS);
        else
            StrCopy(s_loginName, GcPlatformGetUserIdText(), GC_ACCOUNT_NAME_CHARS);
    }
    GcPortalWebSetNotify(GcApiOnPortalNotify, nullptr);
    GcPortalWebCreateSessionWithToken(GcPlatformGetName(), userId, authToken, allowCreate, name);
}

// Each successful answer starts the next request, and each failure posts a sign-in event that ends
// the drive. Since it runs on request threads, it touches only the state under s_lock and posts
// events, leaving the account mirror alone.
void GcApiOnPortalNotify(uint32_t operation, uint32_t, const void* record, void*) {
    // Every record is read through its leading PortalError first, so the record types must keep
    // that at offset 0.
    const auto& error = *static_cast<const PortalError*>(record);
    switch (operation) {
    case PORTAL_NOTIFY_LOGIN:
        if (error.code)
            PostPortalError(error);
        else
            GcPortalWebGetGameAccounts(ProductGetCode());
        return;
    case PORTAL_NOTIFY_SECOND_FACTOR:
        if (error.code) {
            PostPortalError(error);
        } else {
            // Only the type is passed on; the drive makes no further request here.
            uint32_t type = static_cast<const PortalSecondFactorRecord*>(record)->type;
            GcApiPostEvent(GC_EVENT_SECOND_FACTOR, &type, sizeof type);
        }
        return;
    case PORTAL_NOTIFY_TOKEN:
        if (error.code) {
            LogMsgAnsi(LOG_TYPE_PERF, "Portal login failure");
            PostPortalError(error);
            return;
        }
        {
            // The token must be stored before the event is posted, or the handler could run first
            // and find none. The event has no data, which keeps the token out of the event log.
            std::lock_guard<std::mutex> lock(s_lock);
            s_token = CSecretBuf(16);
            memcpy(s_token.Data(), static_cast<const PortalTokenRecord*>(record)->token, 16);
        }
        GcApiPostEvent(GC_EVENT_PORTAL_TOKEN, nullptr, 0);
        return;
    case PORTAL_NOTIFY_GAME_ACCOUNTS: {
        const auto* accounts = static_cast<const PortalAccountsRecord*>(record);
        // A failed request also arrives with a count of 0, so the error code tells them apart: 249
        // when the portal reported an error, 244 when the account list is really empty.
        if (accounts->count == 0) {
            LogMsgAnsi(LOG_TYPE_ERROR, "No Ru1 account associated with this portal account");
            char16_t accountName[GC_ACCOUNT_NAME_CHARS];
            {
                std::lock_guard<std::mutex> lock(s_lock);
                StrCopy(accountName, s_accountName, GC_ACCOUNT_NAME_CHARS);
            }
            PostSignInFailure(error.code ? PORTAL_RESULT_NO_ACCOUNT_ERROR : PORTAL_RESULT_NO_ACCOUNT, error,
                              accountName);
        } else if (accounts->count > 1) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Too many Ru1 accounts associated with this portal account (n=%u)",
                       accounts->count);
            PostSignInFailure(PORTAL_RESULT_TOO_MANY_ACCOUNTS, error);
        } else {
            {
                // Exactly one account needs no choice by the user. Its alias is kept for later
                // logins, and the lock is released before the next request.
                std::lock_guard<std::mutex> lock(s_lock);
                StrCopy(s_alias, accounts->list[0], PORTAL_ALIAS_CHARS);
            }
            GcPortalWebGetToken(ProductGetCode(), accounts->list[0]);
        }
        return;
    }
    // Ignored on purpose, so that it does not reach the default case and fail the sign-in.
    case 6:
        return;
    default:
        LogMsgAnsi(LOG_TYPE_ERROR, "Unknown PortalNotify code = %s", UnknownNotifyName(operation));
        // An operation not handled above ends the sign-in with 243, even when its error code is 0.
        PostSignInFailure(243, error);
        return;
    }
}
