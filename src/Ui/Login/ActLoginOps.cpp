#include "Ui/Login/ActLoginOps.h"

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Log.h"
#include "Download/FeatureToggle.h"
#include "Mission/Friend/FriendApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcPortalWeb.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/UiUrl.h"

namespace {

int32_t AuthTerritory() {
    int32_t territory;
    // The session state stays -1 until the server's welcome brought the territory.
    if (GcApiGetAuthStatus(&territory) == -1)
        return -1;
    return territory;
}

int32_t AccountRegion() {
    return static_cast<int32_t>(GcApiGetAccountRegion());
}

bool PlatformLogin() {
    return FeatureToggleIsOn(FEATURE_TOGGLE_PLATFORM_NATIVE_LOGIN) && GcPlatformNativeLoginEnabled();
}

// The storefront never offers to link an account here.
bool AccountLinkOffered() {
    return false;
}

// The chosen game account's token is asked for over the portal session.
void ChooseGameAccount(const char16_t* alias) {
    LogMsg(LOG_TYPE_DEBUG, u"Ui: game account '%s' chosen", alias);
    GcApiChooseAccount(alias);
}

// The mission client keeps no destination before a character plays.
void ClearDestination() {}

void OpenOptions() {
    LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: options asked for on the sign-in screen");
}

void NetDiag() {
    LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: network diagnostics asked for on the sign-in screen");
}

void PlatformPortalLogin(bool create, const char16_t* name) {
    GcApiPlatformLogin(create, name);
}

const char16_t* CurrentAccountName() {
    const CharAcctNameData* data = CharCliGetAcctNameData();
    return data ? data->name : nullptr;
}

void SecondFactor(const char16_t* code, bool allowList) {
    NetGameClientPortalLoginSecondary(code, allowList);
}

// The game-client layer offers no account creation yet: the request fails at once as
// with no authentication server, so the screen shows its error.
void CreateAccount(const char16_t*, const char16_t*) {
    LogMsgAnsi(LOG_TYPE_ERROR, "Ui: account creation is not offered by the game client layer");
    const uint32_t record[8] = {GC_ERROR_NO_AUTH_SERVER};
    GcApiPostEvent(GC_EVENT_ACCOUNT_CREATED, record, sizeof record);
}

uint32_t LoginProvider() {
    return PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD) == 2 ? 2 : 1;
}

const ActLoginOps kDefault = {
    NetGameClientPortalLogin,
    NetGameClientCancel,
    GcApiLogout,
    GcApiSendLoginOption,
    ChooseGameAccount,
    AuthTerritory,
    AccountRegion,
    OsGetCountryTerritory,
    InstallGetTerritory,
    OsGetDefaultLanguage,
    GcCredentialIsAvailable,
    GcApiCredRead,
    GcApiCredWrite,
    GcApiCredDelete,
    PrefGetFlag,
    PrefSetFlag,
    PrefSetValue,
    PrefSetString,
    ParamGetFlag,
    ParamGetString,
    PlatformLogin,
    AccountLinkOffered,
    FriendClear,
    ClearDestination,
    UiOpenUrlId,
    OpenOptions,
    NetDiag,
    PrefGetValue,
    GcPlatformRequestTicket,
    GcPlatformCancelTicket,
    PlatformPortalLogin,
    GcApiPlatformLinkPrompt,
    GcPortalWebGetAccountList,
    CurrentAccountName,
    SecondFactor,
    GcApiGetAccountName,
    GcApiChangeAccountName,
    GcApiResendEmail,
    CreateAccount,
    GcApiResetPassword,
    GcApiGetAccountType,
    LoginProvider,
};

const ActLoginOps* s_ops = &kDefault;

}  // namespace

const ActLoginOps* ActLoginGetOps() {
    return s_ops;
}

void ActLoginSetOps(const ActLoginOps* ops) {
    s_ops = ops ? ops : &kDefault;
}
