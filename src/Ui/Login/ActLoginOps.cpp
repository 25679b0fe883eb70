#include "Ui/Login/ActLoginOps.h"

#include <utility>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Download/FeatureToggle.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Sound/SndSound.h"
#include "Mission/Friend/FriendApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcPortalWeb.h"
#include "Net/DiagLib/DiagLib.h"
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

// The root's options window answers the broadcast.
void OpenOptions() {
    FrameBroadcast(UI_MSG_OPEN_OPTIONS, nullptr, nullptr);
}

// The diagnostics hold the screen while their tests run, as their modal dialog would.
void NetDiag(char16_t* reportPath, uint32_t chars) {
    constexpr uint32_t SOUND_FADE_MS = 100;
    SndStopAll(SOUND_FADE_MS);
    char16_t folder[MAX_PATH];
    InstallGetUserDataPath(folder, MAX_PATH);
    reportPath[0] = 0;
    if (!folder[0]) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Ui: no user data folder for the network diagnostics' report");
        return;
    }
    PathCombine(reportPath, folder, DiagGetLogName(), chars);
    DiagRun(reportPath);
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
    static bool s_told;
    if (!std::exchange(s_told, true))
        LogMsgAnsi(LOG_TYPE_ERROR, "Ui: account creation is not offered by the game client layer");
    const uint32_t record[8] = {GC_ERROR_NO_AUTH_SERVER};
    GcApiPostEvent(GC_EVENT_ACCOUNT_CREATED, record, sizeof record);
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
    GcApiGetLoginKind,
};

const ActLoginOps* s_actLoginOps = &kDefault;

}  // namespace

const ActLoginOps* ActLoginGetOps() {
    return s_actLoginOps;
}

void ActLoginSetOps(const ActLoginOps* ops) {
    s_actLoginOps = ops ? ops : &kDefault;
}
