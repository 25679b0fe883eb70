/*
 * Runs the top-level game frame, whose child frames are the program's screens: sign-in scene,
 * account pages, character creation, store, loading screen and game view. UiGameProc takes in
 * broadcasts and child notifications and hands them to handlers that destroy one set of children
 * and create the next. Travel passes from UiGameEnterWorld or a travel message to UiGameTravel,
 * then OnMissionTravel puts up the loading screen, OnMapLoad loads the map and OnAgentInit raises
 * the game view. The handlers share file-level state, above all s_game and s_flags, which decide
 * how a later message is read. A password has to be set before the pre-game scene that should use
 * it is built, because building the scene clears it.
 */
#include "Ui/UiGame.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/CharData.h"
#include "Char/Composite/CpsPlayer.h"
#include "Engine/Text/TextApi.h"
#include "Lang/LangApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Param/Param.h"
#include "Pref/PrIds.h"
#include "Ui/Account/ActCreate.h"
#include "Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/GmView.h"
#include "Ui/Loading/LdFrame.h"
#include "Ui/Store/Store.h"
#include "Ui/UiContext.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiError.h"
#include "Ui/UiGameOps.h"
#include "Ui/UiNotice.h"
#include "Ui/UiPregame.h"
#include "Ui/UiReconnect.h"
#include "Ui/UiSignIn.h"
#include "Ui/UiStartup.h"
#include "Ui/UiUrl.h"

namespace {

// Raised in OnCreate and lowered in OnDestroy, where assertions hold it to one game frame at a
// time, since the state below exists once.
uint32_t s_instance;
// Zero before OnCreate and after OnDestroy. Child() then finds nothing, so helpers that go through
// it do nothing.
FrameId s_game;
// UI_GAME_FLAG_ bits. They go back to 0 whenever the pre-game scene is rebuilt or a loading screen
// goes up, so no flag outlives the stage it was set in.
uint32_t s_flags;
// Taken from the last map load that succeeded. Bit 0 set means the loading screen hears of the
// game entry at UI_MSG_CINEMATIC_START instead of in OnAgentInit.
uint32_t s_missionConnectFlags;
uint32_t s_downloadModeFrameCount;
uint32_t s_pendingDownloadMode;
// The password given on the command line, until the pre-game scene takes it.
CSecretBuf s_password;
// The command-line sign-in goes to the first pre-game scene only.
bool s_loginForwarded;
// Every destination starts from these: no guild, any district and language, no map, the
// current territory.
constexpr UiTravelDest kNoDest = {{}, 0, -1, MISSIONS, -3, UI_TRAVEL_NONE};
// The last destination handed to UiGameTravel, retried from the question dialog.
UiTravelDest s_lastDest = kNoDest;
// The stored character summary of the selected character.
UiChSummary s_summary;
// Result of the last Unpack in UiGameEnterWorld. While it is false, the summary must not be used
// to choose a destination.
bool s_summaryValid;

// Screen creation styles and depths.
constexpr uint32_t SCREEN_STYLE = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t STORE_STYLE = FRAME_STYLE_NORMALIZED;
constexpr uint32_t RECONNECT_STYLE = FRAME_STYLE_POPUP;
constexpr uint32_t ACCOUNT_STYLE_TERRITORY = 0x4000;
constexpr uint32_t ACCOUNT_STYLE_CREATE_FROM_PREGAME = 0x8000;
constexpr uint32_t ACCOUNT_STYLE_EDIT_FROM_PREGAME = 8192;

// Texts.
constexpr uint32_t TEXT_RECONNECT_LOST = 47343, TEXT_RECONNECT_LEFT = 47342, TEXT_RECONNECT_LOGIN = 47344;
constexpr uint32_t TEXT_REJOIN_FAILED = 47358, TEXT_TERRITORY_ERROR = 1260, TEXT_LANGUAGE_REFUSED = 1382;

// Events of the request-error dialogs.
constexpr uint32_t EVENT_CONNECTION_LOST = 29, EVENT_LEAVE = 31;
// Web links: account creation where language 7 is the rule, and the account page.
constexpr uint32_t URL_ACCOUNT_CREATE_REGIONAL = 26, URL_ACCOUNT_PAGE = 48;
// Map kinds whose outposts keep no district preference.
constexpr uint32_t MAP_KIND_NO_DISTRICT_A = 4, MAP_KIND_NO_DISTRICT_B = 19;
// Valid territories are 0 to 6. The international one, -2, lies outside that range and has to be
// tested separately.
constexpr uint32_t TERRITORIES = 7;
constexpr int32_t TERRITORY_INTERNATIONAL = -2;
constexpr uint32_t FRIEND_STATUS_OFFLINE = 0, FRIEND_STATUS_ONLINE = 1, FRIEND_STATUS_NEW_CHARACTER = 4;
constexpr uint32_t LEAVE_RESULT_REJOIN = 7;
// Travel and world entry.
constexpr uint32_t TRAVEL_MAP_549 = 549;
constexpr uint32_t MAP_KIND_NO_GAME = 21, MAP_KIND_GUILD_HALL = 4;
constexpr uint32_t GAME_TYPE_GUILD_HALL = 2, GAME_TYPE_RETURN = 1;
constexpr uint32_t PROFESSION_MAX = 10;
constexpr uint32_t SUMMARY_UPLOAD_MAX = 64;
// Disconnect codes.
constexpr uint32_t LOST_NONE = 0, LOST_TO_PREGAME = 1, LOST_REJOINABLE_A = 5, LOST_REJOINABLE_B = 187;
constexpr uint32_t LOST_TERRITORY_A = 106, LOST_TERRITORY_B = 116;

// Notifications of the screens.
enum : uint32_t {
    // The screens share these numbers, so an id has meaning only together with the child code.
    // NOTIFY_8 from the reconnect dialog gives up the rejoin, while from a wait dialog it cancels
    // the travel.
    NOTIFY_READY = 3,
    NOTIFY_7 = 7,
    NOTIFY_8 = 8,
    NOTIFY_9 = 9,
    NOTIFY_10 = 10,
    NOTIFY_11 = 11,
    NOTIFY_12 = 12,
    NOTIFY_13 = 13,
    NOTIFY_14 = 14,
    NOTIFY_15 = 15,
};

// The UI messages the game frame registers for.
constexpr uint32_t kMessages[] = {
    UI_MSG_AGENT_INIT_REPORTING, UI_MSG_VIEW_MARKER,  UI_MSG_CINEMATIC_START, UI_MSG_GAME_DISCONNECT,
    UI_MSG_CHAR_CREATE_READY,    UI_MSG_MAP_LOAD,     UI_MSG_CHAR_SUMMARY_SEND, UI_MSG_GAME_LEAVE,
    UI_MSG_NOTICE,               UI_MSG_LEAVE_RESULT, UI_MSG_MISSION_TRAVEL,  UI_MSG_CONNECTION_LOST,
    UI_MSG_PRELOAD_SKILL_ICONS,          UI_MSG_PARTY_INFO,   UI_MSG_ENTER_WORLD,     UI_MSG_GET_UI_STATE,
    UI_MSG_TRAVEL_MAP_549,       UI_MSG_TRAVEL_GUILD_HALL, UI_MSG_TRAVEL_OWN_MAP, UI_MSG_TRAVEL_RETURN,
    UI_MSG_TRAVEL_DISTRICT,
};

// Calls into the other systems go through this table, fetched anew on each use, so no copy of the
// pointer is kept here.
const UiGameOps& Ops() {
    return *UiGameGetOps();
}

// The result can be tested directly without checking s_game first: with no game frame it is 0.
FrameId Child(int32_t code) {
    return s_game ? FrameGetChild(s_game, code) : 0;
}

// A screen that counts: it exists and is not on its way out.
bool Exists(int32_t code) {
    const FrameId child = Child(code);
    return child && !FrameIsDestroying(child);
}

// Does nothing when the child is absent, so callers can clear a slot without asking first.
void DestroyChild(int32_t code) {
    if (const FrameId child = Child(code))
        FrameDestroy(child);
}

// Both ends are included: the sweep in OnAgentInit runs from 1 to UI_GAME_CHILDREN - 1 and leaves
// code 0 alone.
void DestroyScreens(int32_t first, int32_t last) {
    for (int32_t code = first; code <= last; ++code)
        DestroyChild(code);
}

// At most one screen of each code: a new one replaces the old.
FrameId CreateScreen(int32_t code, uint32_t styles, FrameProc proc, const void* param, int32_t depth) {
    DestroyChild(code);
    // Several callers pass the address of a local variable as param. It is gone once they return,
    // so a screen procedure has to copy what it needs while it is being created.
    const FrameId screen = FrameCreate(s_game, styles, code, proc, const_cast<void*>(param), nullptr);
    FrameSetDepth(screen, depth);
    return screen;
}

// Queries that preset a result word; true when somebody answered (changed it).
bool Ask(uint32_t msgId, uint32_t* answer) {
    // An answer of 0xFFFFFFFF cannot be told from silence. The word is stored in both cases, so
    // callers must look at the return value before trusting it.
    constexpr uint32_t UNANSWERED = 0xFFFFFFFF;
    uint32_t word = UNANSWERED;
    FrameBroadcast(msgId, nullptr, &word);
    *answer = word;
    return word != UNANSWERED;
}

void Broadcast(uint32_t msgId, void* data = nullptr) {
    FrameBroadcast(msgId, data, nullptr);
}

void PlayState(uint32_t playing) {
    UiMsgPlayState state{playing, 0};
    Broadcast(UI_MSG_PLAY_STATE, &state);
}

// The download mode asked for now takes effect one whole frame later.
void AskDownloadMode(uint32_t mode) {
    // Asking again before the mode has taken effect replaces it and restarts the wait, so the last
    // request wins.
    s_pendingDownloadMode = mode;
    s_downloadModeFrameCount = 0;
    FrameRegisterBroadcast(s_game, FRAME_MSG_UPDATE);
}

// AskDownloadMode leaves the count at 0. The first update makes it 1 and returns; the second makes
// it 2 and applies the mode, so at least one full frame lies between.
void OnUpdate() {
    ASSERTMSG(s_downloadModeFrameCount < 2, "s_downloadModeFrameCount < 2");
    if (++s_downloadModeFrameCount < 2)
        return;
    Ops().downloadSetMode(s_pendingDownloadMode);
    if (s_pendingDownloadMode == 1)
        Ops().downloadRequeue();
    // Without this the next update would arrive with the count at 2 and trip the assertion above.
    FrameUnregisterBroadcast(s_game, FRAME_MSG_UPDATE);
}

// Without a pre-game scene the message is dropped silently. Depending on msgId, data is a small
// number or a pointer to a caller's local, so the scene may not keep the pointer after the call.
void SendPregame(uint32_t msgId, uintptr_t data) {
    if (const FrameId scene = Child(UI_GAME_CHILD_PREGAME))
        FrameSendMsg(scene, msgId, reinterpret_cast<void*>(data), nullptr);
}

// Keeps the mission client's text and the report sender the same. EnterPregame reads the mission
// text back as the email for the next scene, so this is also how an address survives a return to
// sign-in.
void SetSender(const char16_t* email) {
    Ops().missionSetText(email);
    Ops().setReportSender(email);
}

void ErrorText(uint32_t textId) {
    DestroyChild(UI_GAME_CHILD_ERROR_TEXT);
    UiErrorCreateDialog(s_game, UI_GAME_CHILD_ERROR_TEXT, TextEncodeId(textId), false, false);
}

// Full rebuild of the sign-in stage. All children go first, so a dialog meant to be seen over the
// new scene has to be created after this call, as Rejoin and OnLeaveResult do.
void EnterPregame() {
    s_flags = 0;
    AskDownloadMode(1);
    FrameDestroyChildren(s_game);
    const char16_t* email = Ops().missionGetText();
    CreateScreen(UI_GAME_CHILD_PREGAME, SCREEN_STYLE, UiPregameProc, email, 0);
    const LoginRecord* record = UiGetLoginRecord();
    // Email, password and character name must all be present. With the name missing, for example,
    // nothing is forwarded unless the autologin flag is set.
    const bool complete = record->email[0] && s_password.Bytes() && record->securityCharacterName[0];
    // The unattended sign-in also runs on what was given, and says what is missing.
    if (!s_loginForwarded && (complete || ParamGetFlag(PARAM_FLAG_AUTOLOGIN))) {
        // Stays set until the next OnCreate, so returning to the pre-game scene after a disconnect
        // does not sign the player in again.
        s_loginForwarded = true;
        // Holds pointers to the stored record and password and lives only for the send below.
        UiPregameLogin login{record->email, &s_password, record->securityCharacterName};
        SendPregame(PREGAME_MSG_LOGIN_FORWARD, reinterpret_cast<uintptr_t>(&login));
    }
    // Must follow the send, which still points at the password. It runs whether or not anything
    // was forwarded, so the password does not stay in memory past this scene's creation.
    s_password.Clear();
    Broadcast(UI_MSG_PREGAME_LOGIN_SHOWN);
}

// Ends the session but touches no screen. Both callers follow it with EnterPregame.
void ResetSessionToPregame() {
    Ops().chatLogClose();
    Ops().friendSetStatus(FRIEND_STATUS_OFFLINE);
    Ops().resetSession();
    PlayState(0);
}

void DisconnectToPregame() {
    ResetSessionToPregame();
    EnterPregame();
}

// The lighter way back, used when the leave did not ask for the login. Unlike DisconnectToPregame
// it keeps the session and chat log, passes no email to the scene and forwards no sign-in.
void ResetToPregame() {
    Ops().friendSetStatus(FRIEND_STATUS_OFFLINE);
    PlayState(0);
    s_flags = 0;
    AskDownloadMode(1);
    FrameDestroyChildren(s_game);
    CreateScreen(UI_GAME_CHILD_PREGAME, SCREEN_STYLE, UiPregameProc, nullptr, 0);
}

// A countdown of 1 is passed after a lost connection and 0 in the other cases. The param is a
// local, valid during FrameCreate only.
void Reconnect(int32_t code, uint32_t countdown, uint32_t textId) {
    const UiReconnectParam param{countdown, TextEncodeId(textId)};
    DestroyChild(code);
    FrameCreate(s_game, RECONNECT_STYLE, code, UiReconnectProc, const_cast<UiReconnectParam*>(&param), nullptr);
}

// Rejoins the game the rejoin record names; a failure from within the game goes back to
// the pre-game scene first.
void Rejoin(bool fromGame) {
    if (Ops().missionRejoin())
        return;
    if (fromGame) {
        ResetSessionToPregame();
        EnterPregame();
    }
    // Comes after EnterPregame, which destroys all children and would take this dialog with it.
    ErrorText(TEXT_REJOIN_FAILED);
}

// Shared by OnLeaveResult and OnDestroy, so it has to work both with and without a created map.
void LeaveCleanup() {
    uint32_t answer;
    // The upload queries the equipment and the current map, so it runs before the summary player
    // is cleared and the map unloaded. It is skipped while a character is being created. MISSIONS
    // as the map id stands for wherever the player is now.
    if (!(s_flags & UI_GAME_FLAG_LOGIN_PENDING) && !Ask(UI_MSG_CHAR_CREATE_PENDING, &answer))
        UiGameSendCharacterSummary(MISSIONS, 0, 0);
    Ops().clearSummaryPlayer();
    if (Ops().mapIsCreated())
        Ops().mapUnload();
    Ops().fontPurge();
}

// Turns the loading stage into the game. Both callers check that no game view exists yet, which
// the assertion repeats.
void OnAgentInit() {
    ASSERTMSG(!Child(CONTROL_GAME_VIEW), "!FrameGetChild(frame, CONTROL_GAME_VIEW)");
    DestroyScreens(1, UI_GAME_CHILDREN - 1);
    // The connect flags travel by value inside the pointer argument, so the view must convert it
    // back and never dereference it.
    CreateScreen(CONTROL_GAME_VIEW, SCREEN_STYLE, GmViewProc, reinterpret_cast<void*>(uintptr_t{s_missionConnectFlags}),
                 -1);
    // With bit 0 clear the loading screen is told at once. With bit 0 set, the
    // UI_MSG_CINEMATIC_START case in UiGameProc sends the same message later.
    if (!(s_missionConnectFlags & 1)) {
        if (const FrameId loading = Child(UI_GAME_CHILD_LOADING)) {
            FrameSendMsg(loading, LD_MSG_GAME_ENTERED, nullptr, nullptr);
        } else {
            // Without a load screen the view still goes up; the log says how it came about.
            LogMsgAnsi(LOG_TYPE_ERROR,
                       "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                       "(s_missionConnectFlags = %u)",
                       s_flags, s_missionConnectFlags);
        }
    }
    UiDnStatSetTracking(true);
    // From here on it is about remembering the district, which is done for outposts alone.
    if (Ops().missionGetMap() != MISSION_MAP_OUTPOST)
        return;
    const uint32_t kind = Ops().missionGetMapKind();
    if (kind == MAP_KIND_NO_DISTRICT_A || kind == MAP_KIND_NO_DISTRICT_B)
        return;
    const uint32_t language = Ops().districtLanguage();
    const int32_t territory = Ops().districtTerritory();
    // The district comes from the server: one outside the tables leaves the preferences be.
    if (language >= LANGUAGES ||
        (territory != TERRITORY_INTERNATIONAL && (territory < 0 || static_cast<uint32_t>(territory) >= TERRITORIES))) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Ui: district language %u or territory %d out of range", language, territory);
        return;
    }
    Ops().prefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, language);
    // The names ending in LANGUAGE_2 hold the territory, not a second language. The international
    // -2 is stored as 0xFFFFFFFE.
    Ops().prefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2, static_cast<uint32_t>(territory));
    // The second pair skips international districts and so keeps the last regular one. After a
    // visit to territory 2 and then to -2, the first pair holds -2 and this one still holds 2.
    if (territory != TERRITORY_INTERNATIONAL) {
        Ops().prefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, language);
        Ops().prefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2,
                           static_cast<uint32_t>(territory));
    }
}

// Puts up the loading screen when a travel starts. While character creation is being prepared the
// travel is part of that, and the pre-game scene has to stay, so nothing is done.
void OnMissionTravel(const void* data) {
    if (s_flags & UI_GAME_FLAG_LOGIN_PENDING)
        return;
    UiMsgMissionTravel travel{};
    if (data)
        memcpy(&travel, data, sizeof(travel));
    // From here the flags of the previous stage are void. Destroying the children also removes a
    // travel wait dialog, so no separate call is needed for it.
    s_flags = 0;
    UiDnStatSetTracking(false);
    FrameDestroyChildren(s_game);
    LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: loading screen for map %u", travel.mapId);
    CreateScreen(UI_GAME_CHILD_LOADING, SCREEN_STYLE, LdFrameProc, &travel, 0);
    // Mode 3 is for the loading stage. If the map load comes before two updates have passed,
    // OnMapLoad drops this request.
    AskDownloadMode(3);
}

// Second half of NOTIFY_15 in OnPregameNotify, which set the pending flag and started the travel.
// The wait dialog goes even when the message is then ignored.
void OnCharCreateReady() {
    DestroyChild(UI_GAME_CHILD_LOGIN_WAIT);
    if (!(s_flags & UI_GAME_FLAG_LOGIN_PENDING))
        return;
    // The server says when; a second one, or one outside the preparation, is dropped.
    const uint32_t state = UiGetState();
    if (Child(UI_GAME_CHILD_CHAR_CREATE) || state != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Ui: character creation ready in state %u ignored", state);
        return;
    }
    Ops().downloadCancelRequests();
    AskDownloadMode(2);
    SendPregame(PREGAME_MSG_CREATION_BEGIN, 0);
    // The first value tells the creator whether the request carried a record. The pre-game scene
    // is passed along and stays alive underneath, because OnLeaveResult hands control back to it.
    const CharCreateParams params{(s_flags & UI_GAME_FLAG_LOGIN_RECORD) ? 1u : 0u, Child(UI_GAME_CHILD_PREGAME)};
    CreateScreen(UI_GAME_CHILD_CHAR_CREATE, SCREEN_STYLE, CharCreateProc, &params, 1);
}

void OnMapLoad(const UiMsgMapLoad* load) {
    // Cancels a mode change still waiting in AskDownloadMode. Otherwise OnUpdate would overwrite
    // mode 4 with the older request a frame or two later.
    FrameUnregisterBroadcast(s_game, FRAME_MSG_UPDATE);
    Ops().downloadSetMode(4);
    if (!load)
        return;
    const bool loaded = Ops().mapLoad(load);
    // The caller may leave found null when it does not want the result. The connect flags below
    // change on success alone, so a failed load leaves the previous ones in force.
    if (load->found)
        *load->found = loaded;
    if (loaded)
        s_missionConnectFlags = load->flag;
}

// Sorts a lost connection by its code: offer a rejoin, return to sign-in, ask for the territory,
// or show a general error with a retry. Null data reads as LOST_NONE.
void OnConnectionLost(const void* data) {
    UiMsgConnectionLost lost{};
    if (data)
        memcpy(&lost, data, sizeof(lost));
    DestroyChild(UI_GAME_CHILD_TRAVEL_WAIT);
    // With no error the travel wait is simply over. The login wait dialog stays, since its removal
    // comes after this test.
    if (lost.result == LOST_NONE)
        return;
    DestroyChild(UI_GAME_CHILD_LOGIN_WAIT);
    uint8_t key[16];
    Ops().missionGetCharacterKey(key);
    // The code alone is not enough: a rejoin record for this very character must exist. Without
    // one, codes 5 and 187 fall through to the general error below.
    if ((lost.result == LOST_REJOINABLE_A || lost.result == LOST_REJOINABLE_B) && Ops().missionHasRejoin(key)) {
        Reconnect(UI_GAME_CHILD_RECONNECT, 1, TEXT_RECONNECT_LOST);
        return;
    }
    // No rejoin will be offered past this point, so the record is dropped and cannot surface at
    // the next sign-in.
    Ops().missionDeleteRejoin();
    if (lost.result == LOST_TO_PREGAME) {
        // While character creation is being prepared the pre-game scene still stands, so it is not
        // rebuilt.
        if (!(s_flags & UI_GAME_FLAG_LOGIN_PENDING))
            DisconnectToPregame();
        return;
    }
    if (lost.result == LOST_TERRITORY_A || lost.result == LOST_TERRITORY_B) {
        CreateScreen(UI_GAME_CHILD_ACCOUNT_EDIT, ACCOUNT_STYLE_TERRITORY, ActEditProc, nullptr, 0);
        ErrorText(TEXT_TERRITORY_ERROR);
        return;
    }
    // Builds the record for the error dialog by hand: result at byte 0, district at 12, server
    // data from 56, zeros elsewhere. UI_GAME_LOST_RECORD_BYTES must be at least 56 plus the size
    // of the server field.
    uint8_t record[UI_GAME_LOST_RECORD_BYTES] = {};
    memcpy(record, &lost.result, 4);
    memcpy(record + 12, &lost.district, 4);
    memcpy(record + 56, &lost.server, sizeof(lost.server));
    DestroyChild(UI_GAME_CHILD_ERROR_REQUEST);
    UiErrorShowNetResult(s_game, UI_GAME_CHILD_ERROR_REQUEST, EVENT_CONNECTION_LOST, record, sizeof(record));
}

// Tears the game down and picks the next stage. The order of the tests matters: first another
// handler or a running travel, then character creation, then a rejoin, then the login flags, and
// last the plain return to the pre-game scene.
void OnLeaveResult(const void* data) {
    UiMsgLeaveResult leave{};
    if (data)
        memcpy(&leave, data, sizeof(leave));
    uint8_t key[16];
    Ops().missionGetCharacterKey(key);
    DestroyChild(CONTROL_GAME_VIEW);
    Ops().skillImageTrimIcons();
    Ops().districtCountsPrune();
    LeaveCleanup();
    uint32_t answer;
    // An answer of 0 counts as not handled, which is why the word is tested as well. If a travel
    // is already under way, its loading screen will follow and no pre-game scene is wanted.
    if ((Ask(UI_MSG_LEAVE_HANDLED, &answer) && answer) || Ops().missionIsTravelling())
        return;
    if (Ask(UI_MSG_CHAR_CREATE_PENDING, &answer)) {
        // Character creation ends and the scene takes over again.
        ASSERTMSG(Child(UI_GAME_CHILD_CHAR_CREATE), "createFrame");
        DestroyChild(UI_GAME_CHILD_CHAR_CREATE);
        ASSERTMSG(Child(UI_GAME_CHILD_PREGAME), "pregameFrame");
        SendPregame(PREGAME_MSG_CREATION_BACK, 0);
        AskDownloadMode(1);
    } else if (leave.reason == LEAVE_RESULT_REJOIN && Ops().missionHasRejoin(key)) {
        // The reconnect dialog is the whole response here. The return skips the error dialog at
        // the end.
        Reconnect(UI_GAME_CHILD_RECONNECT, 0, TEXT_RECONNECT_LEFT);
        return;
    } else if (s_flags & (UI_GAME_FLAG_LOGIN_PENDING | UI_GAME_FLAG_LEAVE_TO_LOGIN)) {
        s_flags &= ~(UI_GAME_FLAG_LOGIN_PENDING | UI_GAME_FLAG_LEAVE_TO_LOGIN);
        DisconnectToPregame();
    } else {
        ResetToPregame();
    }
    // Reasons 0 and 1 pass without a message. The dialog is created last because rebuilding the
    // pre-game scene destroys all children.
    if (leave.reason != 0 && leave.reason != 1) {
        DestroyChild(UI_GAME_CHILD_ERROR_LEAVE);
        UiErrorShowNetResult(s_game, UI_GAME_CHILD_ERROR_LEAVE, EVENT_LEAVE, &leave.reason, sizeof(leave.reason));
    }
}

// Hides the pre-game scene instead of destroying it. NOTIFY_7 from the account screen shows it
// again. A code other than the creation one gets the edit procedure.
void OpenAccountScreen(int32_t code, uint32_t style, const void* record) {
    SendPregame(PREGAME_MSG_SHOW, 0);
    CreateScreen(code, style, code == UI_GAME_CHILD_ACCOUNT_CREATE ? ActCreateProc : ActEditProc, record, 0);
}

// The wait dialogs are not in this list, so their cancel button keeps working while the screens
// are disabled. Whoever disables them here relies on the cancel, ready or refusal path to enable
// them again.
void EnableScreens(bool enable) {
    for (int32_t code : {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, CONTROL_GAME_VIEW})
        if (const FrameId screen = Child(code))
            FrameEnable(screen, enable);
}

// Applies a successful sign-in: account and preferences first, then the scene is told, then
// territory and language are settled, and last come the offers that appear over the scene.
void OnLoginSuccess(const void* data) {
    GcSignInRecord record{};
    if (data)
        memcpy(&record, data, sizeof(record));
    UiContextSetAccount(record.accountKey);
    Ops().prefResetLogin();
    Ops().guildRefresh();
    // The name may fill its array completely, so the last character is forced to zero before it is
    // used as a string.
    record.loginName[GC_ACCOUNT_NAME_CHARS - 1] = 0;
    SetSender(record.loginName);
    Ops().prefLoadAccountData();
    SendPregame(PREGAME_MSG_LOGIN_DONE, reinterpret_cast<uintptr_t>(&record));
    const uint32_t region = Ops().accountRegion();
    static constexpr uint8_t kZero[16] = {};
    // Both conditions are needed: no region known and a zero block in the record. One of them
    // alone opens no territory page.
    if (region == 0xFFFFFFFF && !memcmp(reinterpret_cast<const uint8_t*>(&record) + UI_GAME_ACCOUNT_KEY_OFFSET, kZero, 16))
        CreateScreen(UI_GAME_CHILD_ACCOUNT_EDIT, ACCOUNT_STYLE_TERRITORY, ActEditProc, nullptr, 0);
    Ops().setTerritory(region);
    Ops().prefSetValue(PREF_VALUE_TERRITORY, region);
    uint32_t reason = 0;
    if (!Ops().languageRecheck(&reason)) {
        // Read before languageFallback, so that the message names the refused language and not its
        // replacement.
        const uint32_t language = Ops().languageText();
        Ops().languageFallback();
        if (reason == 1) {
            DestroyChild(UI_GAME_CHILD_ERROR_TEXT);
            UiErrorCreateDialog(s_game, UI_GAME_CHILD_ERROR_TEXT,
                                TextEncode(TEXT_LANGUAGE_REFUSED, TEXT_PARAM_CODED1,
                                           TextEncodeId(LangGetNameText(language)), 0),
                                false, false);
        }
    }
    // Uses the character id from the sign-in record, because the mission client's character key is
    // set later, when a character is chosen.
    if (Ops().missionHasRejoin(record.characterId))
        Reconnect(UI_GAME_CHILD_RECONNECT_LOGIN, 0, TEXT_RECONNECT_LOGIN);
    if (Ops().prefFlag(37))
        CreateScreen(UI_GAME_CHILD_SKILL_TEXT_OFFER, 0, ActDlgConciseSkillTextOfferProc, nullptr, 0);
}

// Handles requests from the pre-game scene. What n.data points to depends on the notification, and
// it may be null.
void OnPregameNotify(const FrameNotifyMsg& n) {
    switch (n.notifyId) {
        case NOTIFY_7: {
            constexpr uint32_t LANGUAGE_REGIONAL = 7;
            const int32_t territory = Ops().installTerritory();
            // Both conditions must hold for the web page: language 7 with territory 5 or 6.
            // Language 7 with territory 4 gets the built-in screen.
            if (Ops().languageText() == LANGUAGE_REGIONAL && (territory == 5 || territory == 6))
                UiOpenUrlId(URL_ACCOUNT_CREATE_REGIONAL);
            else
                OpenAccountScreen(UI_GAME_CHILD_ACCOUNT_CREATE, 0, n.data);
            break;
        }
        case NOTIFY_8: OpenAccountScreen(UI_GAME_CHILD_ACCOUNT_EDIT, 0, nullptr); break;
        case NOTIFY_9:
            OpenAccountScreen(UI_GAME_CHILD_ACCOUNT_CREATE, ACCOUNT_STYLE_CREATE_FROM_PREGAME, nullptr);
            break;
        case NOTIFY_10: OpenAccountScreen(UI_GAME_CHILD_ACCOUNT_EDIT, ACCOUNT_STYLE_EDIT_FROM_PREGAME, nullptr); break;
        // Opens the store over the scene, which is disabled and hidden but kept. The store's
        // closing notification in OnChildNotify reverses both steps.
        case NOTIFY_11: {
            UiGameStoreOpen open{};
            if (n.data)
                memcpy(&open, n.data, sizeof(open));
            Ops().downloadCancelRequests();
            AskDownloadMode(2);
            FrameEnable(n.frameId, 0);
            SendPregame(PREGAME_MSG_SHOW, 0);
            CreateScreen(UI_GAME_CHILD_STORE, STORE_STYLE, IUi::Store::CStore::FrameProc, &open, 0);
            break;
        }
        case NOTIFY_12: OnLoginSuccess(n.data); break;
        case NOTIFY_13: {
            if (!n.data)
                break;
            const auto& character = *static_cast<const UiGameCharacterRecord*>(n.data);
            // Key and name must be set before the travel starts, because the rejoin lookup and the
            // summary upload identify the character by them. MISSIONS means no map was chosen, so
            // the destination comes from the stored summary.
            Ops().missionSetCharacterKey(character.characterKey);
            Ops().missionSetCharacterName(character.name ? character.name : u"");
            UiGameEnterWorld(MISSIONS, nullptr, character.friendStatus, character.summaryBytes, character.summary);
            break;
        }
        case NOTIFY_14:
            if (n.data)
                SetSender(static_cast<const char16_t*>(n.data));
            break;
        case NOTIFY_15: {
            CreateScreen(UI_GAME_CHILD_LOGIN_WAIT, 0, DlgNetCancelProc, nullptr, 0);
            EnableScreens(false);
            // The flags are set before the travel starts, because the messages that follow depend
            // on them: OnMissionTravel keeps the scene instead of loading, and OnCharCreateReady
            // accepts the server's go-ahead.
            s_flags |= UI_GAME_FLAG_LOGIN_PENDING;
            if (n.data)
                s_flags |= UI_GAME_FLAG_LOGIN_RECORD;
            else
                s_flags &= ~UI_GAME_FLAG_LOGIN_RECORD;
            Ops().missionTravelOwnMap(n.data ? static_cast<const UiGameLoginRequest*>(n.data)->flag : 0);
            break;
        }
        default: break;
    }
}

// Enters with the character named on the command line. There is no summary to unpack, so unless a
// map reset applies, UiGameEnterWorld ends at map 0 through its last branch.
void OnEnterWorld() {
    const LoginRecord* record = UiGetLoginRecord();
    SetSender(record->email);
    Ops().missionSetCharacterName(record->securityCharacterName);
    UiGameEnterWorld(MISSIONS, nullptr, FRIEND_STATUS_NEW_CHARACTER, 0, nullptr);
}

void OnChildNotify(const FrameNotifyMsg& n) {
    // Children can still report while the game frame is being torn down. Acting on that would
    // build new screens under a dying parent.
    if (FrameIsDestroying(s_game))
        return;
    switch (n.childCode) {
        case UI_GAME_CHILD_PREGAME: OnPregameNotify(n); break;
        case UI_GAME_CHILD_ACCOUNT_CREATE:
        case UI_GAME_CHILD_ACCOUNT_EDIT:
            if (n.notifyId == NOTIFY_7)
                SendPregame(PREGAME_MSG_SHOW, 1);
            else if (n.notifyId == NOTIFY_8 && n.childCode == UI_GAME_CHILD_ACCOUNT_EDIT)
                UiOpenUrlId(URL_ACCOUNT_PAGE);
            break;
        case UI_GAME_CHILD_CHAR_CREATE:
            if (n.notifyId == NOTIFY_7) {
                DisconnectToPregame();
            } else if (n.notifyId == NOTIFY_8) {
                s_flags &= ~UI_GAME_FLAG_LOGIN_PENDING;
                // With the leave field at 0 this frame's own UI_MSG_GAME_LEAVE case changes no
                // flags. The message is meant for other listeners.
                UiMsgGameLeave leave{0, 0};
                Broadcast(UI_MSG_GAME_LEAVE, &leave);
            } else if (n.notifyId == NOTIFY_9 && n.data) {
                const auto& created = *static_cast<const UiMsgCharacterCreated*>(n.data);
                // Has to be cleared before the travel, or OnMissionTravel would ignore it and
                // never show the loading screen.
                s_flags &= ~UI_GAME_FLAG_LOGIN_PENDING;
                Ops().missionSetCharacterKey(reinterpret_cast<const uint8_t*>(created.characterKey));
                Ops().missionSetCharacterName(created.name ? created.name : u"");
                UiGameEnterWorld(created.mapId, nullptr, FRIEND_STATUS_NEW_CHARACTER, created.bytes,
                                 created.summary);
            }
            break;
        case UI_GAME_CHILD_STORE:
            if (n.notifyId == IUi::Store::STORE_NOTIFY_CLOSED) {
                // The store goes; the scene behind it is back.
                DestroyChild(UI_GAME_CHILD_STORE);
                if (const FrameId scene = Child(UI_GAME_CHILD_PREGAME))
                    FrameEnable(scene, 1);
                SendPregame(PREGAME_MSG_SHOW, 1);
                SendPregame(PREGAME_MSG_REFRESH_CHAR_SELECT, 0);
            }
            break;
        case UI_GAME_CHILD_LOGIN_WAIT:
        case UI_GAME_CHILD_TRAVEL_WAIT:
            // Cancel. The travel is stopped before the screens are usable again, so no new request
            // can overlap it. Other listeners are told for a travel wait alone, as a login wait
            // involves no chosen destination.
            if (n.notifyId == NOTIFY_8) {
                Ops().missionCancelTravel();
                EnableScreens(true);
                DestroyChild(n.childCode);
                if (n.childCode == UI_GAME_CHILD_TRAVEL_WAIT)
                    Broadcast(UI_MSG_TRAVEL_CANCELLED);
            } else if (n.notifyId == NOTIFY_READY) {
                EnableScreens(true);
            }
            break;
        case UI_GAME_CHILD_RECONNECT:
            if (n.notifyId == NOTIFY_8) {
                DestroyChild(UI_GAME_CHILD_RECONNECT);
                // Turning the offer down also deletes the record, so it is not offered again.
                Ops().missionDeleteRejoin();
                DisconnectToPregame();
            } else if (n.notifyId == NOTIFY_7) {
                DestroyChild(UI_GAME_CHILD_RECONNECT);
                Rejoin(true);
            }
            break;
        // The same offer, made just after sign-in. The pre-game scene is still there, so declining
        // needs no disconnect, and a failed rejoin shows its error over that scene.
        case UI_GAME_CHILD_RECONNECT_LOGIN:
            if (n.notifyId == NOTIFY_8) {
                DestroyChild(UI_GAME_CHILD_RECONNECT_LOGIN);
                Ops().missionDeleteRejoin();
            } else if (n.notifyId == NOTIFY_7) {
                DestroyChild(UI_GAME_CHILD_RECONNECT_LOGIN);
                PlayState(1);
                Ops().friendSetStatus(FRIEND_STATUS_ONLINE);
                Rejoin(false);
            }
            break;
        case UI_GAME_CHILD_QUESTION:
            // Accepting repeats the destination UiGameTravel remembered, this time with a party
            // flag of 0.
            if (n.notifyId == NOTIFY_12)
                UiGameTravel(s_lastDest, 0);
            else if (n.notifyId == NOTIFY_10)
                Broadcast(UI_MSG_TRAVEL_CANCELLED);
            break;
        case UI_GAME_CHILD_ERROR_REQUEST:
            if (n.notifyId == NOTIFY_7) {
                DisconnectToPregame();
                // Whoever asked for the travel is still waiting for an outcome, so giving up is
                // reported as a cancel.
                Broadcast(UI_MSG_TRAVEL_CANCELLED);
            } else if (n.notifyId == NOTIFY_8) {
                CreateScreen(UI_GAME_CHILD_TRAVEL_WAIT, 0, DlgNetCancelProc, nullptr, 0);
                EnableScreens(false);
                Ops().missionTravelRetry();
            }
            break;
        default: break;
    }
}

// The order of the tests is the priority, because screens overlap: character creation and the
// store stand over a living pre-game scene, and without this order they would be reported as that
// scene. Screens being destroyed do not count.
uint32_t State() {
    if (Exists(UI_GAME_CHILD_CHAR_CREATE))
        return UI_STATE_CHAR_CREATE;
    if (Exists(UI_GAME_CHILD_STORE))
        return UI_STATE_STORE;
    if (Exists(CONTROL_GAME_VIEW))
        return (s_flags & UI_GAME_FLAG_LEAVING) ? UI_STATE_GAME_LEAVING : UI_STATE_GAME;
    if (Exists(UI_GAME_CHILD_LOADING))
        return UI_STATE_LOADING;
    if (Exists(UI_GAME_CHILD_ACCOUNT_EDIT))
        return UI_STATE_ACCOUNT_EDIT;
    uint32_t state = UI_STATE_NONE;
    // The scene has states of its own and fills in the word itself. If there is no scene,
    // UI_STATE_NONE remains.
    if (Exists(UI_GAME_CHILD_PREGAME))
        FrameSendMsg(Child(UI_GAME_CHILD_PREGAME), PREGAME_MSG_GET_STATE, nullptr, &state);
    return state;
}

void OnCreate(FrameId frameId) {
    ASSERTMSG(!s_instance++, "!s_instance++");
    s_game = frameId;
    s_flags = 0;
    s_missionConnectFlags = 0;
    s_loginForwarded = false;
    s_lastDest = kNoDest;
    constexpr uint32_t ALL_SIDES = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP;
    FrameSetPosition(frameId, FramePosition{ALL_SIDES, 0, 0, 0, 0});
    Ops().friendStart();
    Ops().missionStart();
    ASSERTMSG(!Ops().mapIsCreated(), "!MapIsCreated()");
    // Registered before the first scene is built, so a message raised while it is being created
    // already reaches UiGameProc.
    for (uint32_t msgId : kMessages)
        FrameRegisterBroadcast(frameId, msgId);
    const LoginRecord* record = UiGetLoginRecord();
    // Must come before EnterPregame, which reads this email back from the mission client to fill
    // the sign-in scene.
    SetSender(record->email);
    // Paired with skillImageRelease in OnDestroy.
    Ops().skillImageAddRef();
    EnterPregame();
}

void OnDestroy() {
    ASSERTMSG(!--s_instance, "!--s_instance");
    // Runs while the mission and friend systems are still up, because it may upload a summary and
    // asks the mission client for the map.
    LeaveCleanup();
    Ops().missionStop();
    Ops().friendStop();
    Ops().skillImageRelease();
    UiSignInEnd();
    s_password.Clear();
    // Cleared last, so that child lookups made during the clean-up still find the frame.
    s_game = 0;
}

}  // namespace

// Creation and destruction go on to the base procedure after the handling here, as do unknown
// messages. The other cases return 0 and end there. A new broadcast case also needs an entry in
// kMessages, or the frame never receives it.
uintptr_t UiGameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(hdr->frameId); break;
        case FRAME_MSG_DESTROY: OnDestroy(); break;
        case FRAME_MSG_UPDATE: OnUpdate(); return 0;
        case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(*static_cast<const FrameNotifyMsg*>(data)); return 0;
        case UI_MSG_GET_UI_STATE:
            ASSERTMSG(result, "state");
            *static_cast<uint32_t*>(result) = State();
            return 0;
        case UI_MSG_AGENT_INIT_REPORTING:
            // A second report while the view stands changes nothing.
            if (Child(CONTROL_GAME_VIEW))
                LogMsgAnsi(LOG_TYPE_ERROR, "Ui: agent set-up reported again while in the game");
            else
                OnAgentInit();
            return 0;
        // A second route into the game view. Unlike the report above, it may arrive with the view
        // already up and is then ignored without a log line.
        case UI_MSG_VIEW_MARKER:
            if (!Child(CONTROL_GAME_VIEW))
                OnAgentInit();
            return 0;
        case UI_MSG_CINEMATIC_START:
            if (s_missionConnectFlags & 1)
                if (const FrameId loading = Child(UI_GAME_CHILD_LOADING))
                    FrameSendMsg(loading, LD_MSG_GAME_ENTERED, nullptr, nullptr);
            return 0;
        case UI_MSG_GAME_DISCONNECT: Ops().missionLeave(); return 0;
        case UI_MSG_CHAR_CREATE_READY: OnCharCreateReady(); return 0;
        case UI_MSG_MAP_LOAD: OnMapLoad(static_cast<const UiMsgMapLoad*>(data)); return 0;
        case UI_MSG_CHAR_SUMMARY_SEND:
            if (const auto* send = static_cast<const UiMsgCharSummarySend*>(data))
                UiGameSendCharacterSummary(send->mapId, send->value1, send->value2);
            return 0;
        case UI_MSG_GAME_LEAVE:
            if (const auto* leave = static_cast<const UiMsgGameLeave*>(data); leave && leave->leave) {
                // Makes State() report UI_STATE_GAME_LEAVING until the flags are reset. The login
                // bit is stored for OnLeaveResult, which rebuilds the session and sign-in if it is
                // set and otherwise goes back through ResetToPregame.
                s_flags |= UI_GAME_FLAG_LEAVING;
                if (leave->toCharSelect)
                    s_flags &= ~UI_GAME_FLAG_LEAVE_TO_LOGIN;
                else
                    s_flags |= UI_GAME_FLAG_LEAVE_TO_LOGIN;
            }
            return 0;
        case UI_MSG_NOTICE:
            if (const auto* notice = static_cast<const UiMsgNotice*>(data); notice && notice->text) {
                DestroyChild(UI_GAME_CHILD_NOTICE);
                FrameAddClass(FrameCreate(hdr->frameId, 0, UI_GAME_CHILD_NOTICE, UiNoticeDialogProc,
                                          const_cast<char16_t*>(notice->text), nullptr),
                              UiCtlDlgProc, 0);
            }
            return 0;
        case UI_MSG_LEAVE_RESULT: OnLeaveResult(data); return 0;
        case UI_MSG_MISSION_TRAVEL: OnMissionTravel(data); return 0;
        case UI_MSG_CONNECTION_LOST: OnConnectionLost(data); return 0;
        case UI_MSG_PRELOAD_SKILL_ICONS: Ops().skillImagePreloadIcons(data); return 0;
        case UI_MSG_PARTY_INFO:
            if (const auto* info = static_cast<const UiMsgPartyInfo*>(data); info && info->text) {
                // The answer comes back as a notification of UI_GAME_CHILD_QUESTION and retries or
                // cancels the last travel.
                DestroyChild(UI_GAME_CHILD_QUESTION);
                FrameAddClass(FrameCreate(hdr->frameId, 0, UI_GAME_CHILD_QUESTION, UiQuestionDialogProc,
                                          const_cast<char16_t*>(info->text), nullptr),
                              UiCtlDlgProc, 0);
            }
            return 0;
        case UI_MSG_ENTER_WORLD: OnEnterWorld(); return 0;
        case UI_MSG_TRAVEL_MAP_549: UiGameTravel(UiTravelDestMap(TRAVEL_MAP_549), 1); return 0;
        case UI_MSG_TRAVEL_GUILD_HALL:
            if (data)
                UiGameTravel(UiTravelDestGuildHall(static_cast<const uint8_t*>(data)), 1);
            return 0;
        case UI_MSG_TRAVEL_OWN_MAP:
            // MISSIONS, one past the last map id, means there is no such map, and the request is
            // dropped.
            if (const uint32_t map = Ops().missionGetPlayerMapId(); map != MISSIONS)
                UiGameTravel(UiTravelDestMap(map), 0);
            return 0;
        case UI_MSG_TRAVEL_RETURN: UiGameTravel(UiTravelDestReturn(), 1); return 0;
        case UI_MSG_TRAVEL_DISTRICT:
            if (const auto* d = static_cast<const UiMsgTravelDistrict*>(data))
                UiGameTravel(UiTravelDestDistrict(d->mapId, d->district, d->language, d->territory), 1);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Asks by broadcast, so it can be called at any time: with no game frame to answer, the preset
// UI_STATE_NONE comes back.
uint32_t UiGetState() {
    uint32_t state = UI_STATE_NONE;
    FrameBroadcast(UI_MSG_GET_UI_STATE, nullptr, &state);
    return state;
}

// Takes over the caller's buffer. It is kept until EnterPregame or OnDestroy clears it, so it has
// to be set before the game frame is created to reach the first scene.
void UiSetPassword(CSecretBuf&& password) {
    s_password = std::move(password);
}

// Reads exactly 16 bytes. The map id stays at MISSIONS, since the guild id alone names the place.
UiTravelDest UiTravelDestGuildHall(const uint8_t guildId[16]) {
    UiTravelDest dest = kNoDest;
    memcpy(dest.guildId, guildId, sizeof(dest.guildId));
    dest.kind = UI_TRAVEL_GUILD_HALL;
    return dest;
}

UiTravelDest UiTravelDestMap(uint32_t mapId) {
    UiTravelDest dest = kNoDest;
    dest.mapId = mapId;
    dest.kind = UI_TRAVEL_MAP;
    return dest;
}

// Built on the map destination, so its kind is UI_TRAVEL_MAP and UiGameTravel treats both alike.
// The three extra fields replace the wildcards of kNoDest.
UiTravelDest UiTravelDestDistrict(uint32_t mapId, uint32_t district, int32_t language, int32_t territory) {
    UiTravelDest dest = UiTravelDestMap(mapId);
    dest.district = district;
    dest.language = language;
    dest.territory = territory;
    return dest;
}

UiTravelDest UiTravelDestReturn() {
    UiTravelDest dest = kNoDest;
    dest.kind = UI_TRAVEL_RETURN;
    return dest;
}

// An id of all zeros stands for no guild, in the arguments of UiGameEnterWorld as well as in the
// stored summary.
bool UiGuildIdIsZero(const uint8_t guildId[16]) {
    for (int i = 0; i < 16; ++i)
        if (guildId[i])
            return false;
    return true;
}

// Refers to the live variable, so the contents change with the next accepted UiGameTravel. Copy it
// to keep it.
const UiTravelDest& UiGameGetLastDestination() {
    return s_lastDest;
}

namespace {

// A redirect the mission client refused: the wait goes and the screens come back.
void TravelRefused(const UiTravelDest& dest) {
    LogMsgAnsi(LOG_TYPE_ERROR, "Ui: travel to map %u (kind %u) refused", dest.mapId, dest.kind);
    DestroyChild(UI_GAME_CHILD_TRAVEL_WAIT);
    EnableScreens(true);
    Broadcast(UI_MSG_TRAVEL_CANCELLED);
}

bool IsGameTypeFlagKind(uint32_t kind) {
    return kind == 2 || kind == 14 || kind == 18;
}

}  // namespace

// Starts a travel by one of two routes. If the connection tests below hold, the request goes to
// the party system and returns at once; otherwise it goes to the mission client behind a wait
// dialog, with the screens disabled.
void UiGameTravel(const UiTravelDest& dest, uint32_t partyFlag) {
    // Valid kinds lie below UI_TRAVEL_NONE. A rejected destination leaves the remembered one
    // untouched, so a later retry still has a usable target.
    if (dest.kind >= UI_TRAVEL_NONE) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Ui: no destination to travel to (kind %u)", dest.kind);
        return;
    }
    if (Child(UI_GAME_CHILD_PREGAME))
        Ops().framePurgeModels();
    // dest may be s_lastDest itself when the question dialog retries, which makes this a harmless
    // self-assignment. It is stored before either route is tried, so a refused travel is
    // remembered too.
    s_lastDest = dest;
    if (Ops().missionIsPlayerConnected() && !Ops().missionIsObserver() && !Ops().missionIsMapLoaded()) {
        switch (dest.kind) {
            case UI_TRAVEL_GUILD_HALL: Ops().partyTravelGuild(dest.guildId, partyFlag); break;
            case UI_TRAVEL_MAP:
                Ops().partyTravelMap(dest.mapId, dest.territory, dest.district, dest.language, partyFlag);
                break;
            default: Ops().partyTravelOther(partyFlag); break;
        }
        return;
    }
    if (s_game)
        CreateScreen(UI_GAME_CHILD_TRAVEL_WAIT, 0, DlgNetCancelProc, nullptr, 0);
    EnableScreens(false);
    bool started = true;
    switch (dest.kind) {
        case UI_TRAVEL_MAP: {
            const uint32_t kind = Ops().mapKindOf(dest.mapId);
            // A map without a known kind gets GAME_TYPES, one past the valid range. The comparison
            // below then fails and the mission client is not called at all.
            const uint32_t gameType =
                kind == UI_GAME_MAP_KIND_NONE ? GAME_TYPES : MissionCliGameTypeOfKind(kind, IsGameTypeFlagKind(kind));
            started = gameType < GAME_TYPES &&
                      Ops().missionTravelToMap(gameType, dest.mapId, dest.territory, dest.district, dest.language);
            break;
        }
        // This call's outcome is not checked here, so started stays true and TravelRefused is not
        // reached for a guild hall.
        case UI_TRAVEL_GUILD_HALL: Ops().missionTravelGuildHall(GAME_TYPE_GUILD_HALL, dest.guildId); break;
        // The return travel names no place. Its -3, 0 and -1 are the same current territory, any
        // district and any language as in kNoDest.
        default: started = Ops().missionTravelToMap(GAME_TYPE_RETURN, 0, -3, 0, -1); break;
    }
    if (!started)
        TravelRefused(dest);
}

// Sets the player's status and picks where to go, in this order: an explicit map, an explicit
// guild hall, map 0 on a reset, the place in the stored summary, and map 0 when nothing else is
// known.
void UiGameEnterWorld(uint32_t mapId, const uint8_t* guildId, uint32_t friendStatus, uint32_t summaryBytes,
                      const uint8_t* summary) {
    PlayState(1);
    // The status comes with the character list: one the friend list does not know reads online.
    if (friendStatus >= FRIEND_STATUS_NEW_CHARACTER) {
        // Values 0 to 3 pass unchanged. The new-character value 4 becomes 1 without a message,
        // while 9, for example, is logged first and then becomes 1.
        if (friendStatus != FRIEND_STATUS_NEW_CHARACTER)
            LogMsgAnsi(LOG_TYPE_ERROR, "Ui: friend status %u out of range", friendStatus);
        friendStatus = FRIEND_STATUS_ONLINE;
    }
    Ops().friendSetStatus(friendStatus);
    bool error = false;
    // Kept beyond this call: UiGameSendCharacterSummary later takes the PvP mark, chapter and
    // flag14 from it when it builds the next upload.
    s_summaryValid = s_summary.Unpack(summaryBytes, summary, &error);

    UiTravelDest dest;
    if (mapId != MISSIONS) {
        dest = UiTravelDestMap(mapId);
    } else if (guildId && !UiGuildIdIsZero(guildId)) {
        dest = UiTravelDestGuildHall(guildId);
    } else if (Ops().resetMap()) {
        dest = UiTravelDestMap(0);
    } else if (s_summaryValid) {
        uint8_t summaryGuild[16];
        memcpy(summaryGuild, s_summary.detail, sizeof(summaryGuild));
        const uint32_t summaryMap = static_cast<uint32_t>(s_summary.mapId);
        // A guild id in the summary outranks its map id, because the character was last in that
        // guild's hall.
        if (!UiGuildIdIsZero(summaryGuild)) {
            dest = UiTravelDestGuildHall(summaryGuild);
        } else if (summaryMap < MISSIONS) {
            int32_t territory = 0;
            uint32_t language = 0;
            Ops().preferredDistrict(summaryMap, &territory, &language);
            const uint32_t region = Ops().accountRegion();
            // The preferred district is used only if it lies in the account's own region. With
            // region 2 and preferred territory 2 the language is passed on; with region 2 and
            // territory 0 the plain map destination keeps its wildcards.
            if (region != 0xFFFFFFFF && static_cast<int32_t>(region) == territory)
                dest = UiTravelDestDistrict(summaryMap, 0, static_cast<int32_t>(language), territory);
            else
                dest = UiTravelDestMap(summaryMap);
        } else {
            // An id out of range, such as a stored -1 that reads as 0xFFFFFFFF here, is passed on
            // and caught by the check below.
            dest = UiTravelDestMap(summaryMap);
        }
    } else {
        dest = UiTravelDestMap(0);
    }
    // Last stop for maps that cannot be entered, wherever the id came from. Guild halls are
    // exempt, as they carry no map id.
    if (dest.kind == UI_TRAVEL_MAP && (dest.mapId >= MISSIONS || Ops().mapKindOf(dest.mapId) == MAP_KIND_NO_GAME))
        dest = UiTravelDestMap(0);
    UiGameTravel(dest, 0);
}

// Gathers the character's look and location, updates s_summary and uploads the packed form.
// Passing MISSIONS takes the location and value from the running mission; another id is used as
// given, with the caller's value.
void UiGameSendCharacterSummary(uint32_t mapId, uint32_t, uint32_t value) {
    CpsSummary equipment{};
    if (!Ops().controlledSummary(&equipment))
        return;
    // The equipment mirrors what the server sent: a record it could not have meant is not uploaded.
    if (CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, equipment.appearance) > PROFESSION_MAX) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Character summary profession invalid");
        return;
    }
    const uint32_t count = equipment.count;
    // The count is checked before the loop, so the index cannot run past compositeIds. One invalid
    // item stops the whole upload.
    bool itemsValid = count <= CPS_SUMMARY_ITEMS;
    for (uint32_t i = 0; itemsValid && i < count; ++i)
        itemsValid = Ops().itemIsValid(equipment.compositeIds[i]);
    if (!itemsValid) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Character summary item invalid");
        return;
    }
    bool takeLocation = true;
    uint8_t guildId[16] = {};
    if (mapId == MISSIONS) {
        mapId = Ops().missionGetMapId();
        if (mapId == MISSIONS)
            return;
        value = Ops().missionGetMapSummaryValue();
        const uint32_t kind = Ops().missionGetMapKind();
        // For the current map the location is not taken on kind 0 or inside a game map, so such a
        // place is not passed to Set as one to record.
        takeLocation = kind != 0 && Ops().missionGetMap() != MISSION_MAP_GAME;
        // The guild id is filled in for a guild hall alone, and only if the tests below all hold.
        // Left at zero, it makes UiGameEnterWorld use the map id next time.
        if (kind == MAP_KIND_GUILD_HALL && Ops().guildLevel() >= GUILD_HALL_LEVEL) {
            const uint32_t marked = Ops().guildMarked();
            const uint8_t* own = Ops().guildPlayerId();
            if (marked && !Ops().guildIsFlagged(marked) && own)
                memcpy(guildId, own, sizeof(guildId));
        }
    }
    uint32_t detail[4];
    memcpy(detail, guildId, sizeof(detail));
    // The PvP mark, chapter and flag14 are fed back from the stored summary, since the equipment
    // does not supply them here. When Set returns false, nothing is uploaded.
    if (!s_summary.Set(s_summary.isPvp != 0, takeLocation, static_cast<int32_t>(mapId), value, detail,
                       equipment.appearance, s_summary.chapter, count, equipment.compositeIds, equipment.colours,
                       equipment.colourIndexes, static_cast<int32_t>(Ops().characterSecondaryProfession()),
                       static_cast<int32_t>(Ops().characterLevel()), s_summary.flag14 != 0))
        return;
    // Starts at zero, so item slots beyond the count stay empty in the packed form.
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_APPEARANCE] = s_summary.appearance;
    words[CHAR_SUMMARY_SERVER_VALUE] = static_cast<uint32_t>(s_summary.chapter);
    memcpy(&words[CHAR_SUMMARY_GUILD], s_summary.detail, sizeof(s_summary.detail));
    words[CHAR_SUMMARY_ITEM_COUNT] = static_cast<uint32_t>(s_summary.items.size());
    // Items are stored as three parallel runs, not as triples: item 2 has its id at FIRST + 2, its
    // colour at SECOND + 2 and its extra value at THIRD + 2.
    for (uint32_t i = 0; i < s_summary.items.size(); ++i) {
        words[CHAR_SUMMARY_ITEM_FIRST + i] = s_summary.items[i].compositeId;
        words[CHAR_SUMMARY_ITEM_SECOND + i] = s_summary.items[i].color;
        words[CHAR_SUMMARY_ITEM_THIRD + i] = s_summary.items[i].extra;
    }
    words[CHAR_SUMMARY_LEVEL] = static_cast<uint32_t>(s_summary.level);
    words[CHAR_SUMMARY_MAP] = static_cast<uint32_t>(s_summary.mapId);
    words[CHAR_SUMMARY_MAP_VALUE] = s_summary.mapValue;
    words[CHAR_SUMMARY_PVP] = static_cast<uint32_t>(s_summary.isPvp);
    words[CHAR_SUMMARY_SECONDARY] = static_cast<uint32_t>(s_summary.profSecondary);
    words[CHAR_SUMMARY_DISPLAY] = static_cast<uint32_t>(s_summary.flag14);
    TArray<uint8_t> packed;
    CharSummaryPack(words, &packed);
    // The packed form may take at most 64 bytes, the upload's limit.
    ASSERTMSG(packed.Count() <= SUMMARY_UPLOAD_MAX, "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
    uint8_t key[16];
    Ops().missionGetCharacterKey(key);
    // Name and key come from the mission client, so they must still belong to the character whose
    // equipment was read above.
    Ops().uploadSummary(Ops().missionGetCharacterName(), key, packed.Count(), packed.Ptr());
}
