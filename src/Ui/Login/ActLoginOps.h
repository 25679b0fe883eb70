// What the sign-in screen takes from the modules around it, as one table of operations: the
// sign-in requests of the game client layer, the saved-password store, the territories,
// the switches and the shell's links. The default table calls the program's own modules;
// tests swap in one that records every call and answers from a script.
#pragma once

#include <cstdint>

struct ActLoginOps {
    // Sign-in requests; each answers with its message event.
    void (*portalLogin)(const char16_t* name, const char16_t* password, const char16_t* character);
    void (*cancel)(uint32_t kindId);
    void (*resetSession)();
    void (*acceptEula)(uint8_t version);
    void (*chooseGameAccount)(const char16_t* alias);
    // Territories: the authentication server's (-1 until known), the account's region, the
    // user's locale's and the installation's.
    int32_t (*authTerritory)();
    int32_t (*accountRegion)();
    int32_t (*localeTerritory)();
    int32_t (*installTerritory)();
    // The system's default language (the logo follows it as well as the text language's).
    uint32_t (*systemLanguage)();
    // The saved password (answered by message events 210, 211 and 212).
    bool (*credAvailable)();
    void (*credRead)();
    void (*credStore)(const char16_t* name, const char16_t* password);
    void (*credDelete)();
    // Preferences the screen reads and changes.
    uint32_t (*prefFlag)(uint32_t pref);
    void (*prefSetFlag)(uint32_t pref, uint32_t value);
    void (*prefSetValue)(uint32_t pref, uint32_t value);
    void (*prefSetString)(uint32_t pref, const char16_t* text);
    // Switches.
    uint32_t (*paramFlag)(uint32_t id);
    const char16_t* (*paramString)(uint32_t id);
    // The storefront platform's sign-in: the toggle is on and the platform offers it; and
    // whether it offers to link the account.
    bool (*platformLogin)();
    bool (*accountLinkOffered)();
    // Clients told of a new sign-in.
    void (*clearFriends)();
    void (*clearDestination)();
    // The shell: web pages, the options window, and the network diagnostics, run into a
    // report in the user data folder whose path they give (empty without that folder).
    void (*openUrlId)(uint32_t urlId);
    void (*openOptions)();
    void (*netDiag)(char16_t* reportPath, uint32_t chars);
    uint32_t (*prefValue)(uint32_t pref);
    // The storefront's sign-in: its ticket (answered by event 213), the portal sign-in with
    // it, creating an account when asked, under name when given (event 14), and the link of
    // the storefront account to the signed-in one (event 209).
    void (*platformRequestTicket)();
    void (*platformCancelTicket)();
    void (*platformPortalLogin)(bool create, const char16_t* name);
    void (*platformLinkAccount)();
    // The game accounts of the portal account, and the name of the account in use (null
    // when none is known).
    void (*gameAccounts)(const char16_t* const** list, uint32_t* count);
    const char16_t* (*currentAccountName)();
    // The second step of a sign-in that asked for a second factor (event 14).
    void (*loginSecondary)(const char16_t* code, bool allowList);
    // The account's name, its change (event 16) and the validation mail sent again (17).
    void (*accountName)(char16_t* buffer, uint32_t chars);
    void (*changeEmail)(const char16_t* newName, const char16_t* password);
    void (*resendEmail)();
    // A new account (event 13) and a password reset (event 18); the account's type and the
    // way the session signed in (2: the storefront platform).
    void (*createAccount)(const char16_t* email, const char16_t* password);
    void (*resetPassword)(const char16_t* email);
    uint32_t (*accountType)();
    uint32_t (*loginProvider)();
};

// The operations in use; the default table is the program's own.
const ActLoginOps* ActLoginGetOps();
// Replaces the table (null restores the default).
void ActLoginSetOps(const ActLoginOps* ops);
