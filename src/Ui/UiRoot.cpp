/*
 * Runs the root frame of the interface: it creates the window buttons and the game frame, then
 * answers broadcasts, hotkeys, timers and child notifications through the operation tables of
 * other modules. UiRootProc is the entry for all of this; cases that return 0 consume their
 * message, while those that break go on to the base procedure. Before a game, render-start
 * messages drive the download, text and sound services here; the first in-game message ends that
 * and leaving the game resumes it. State is kept in file-level variables, so only one root may
 * exist at a time, and destroying it resets them for the next one.
 */
#include "Ui/UiRoot.h"

#include <cmath>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Download/DnError.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrDev.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Services/UiScreen.h"
#include "Ui/Services/UiSvcOps.h"
#include "Ui/UiContext.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"
#include "Ui/UiStartup.h"
#include "Ui/UiUrl.h"

namespace {

// Number of living roots, 0 or 1; the assertions in OnCreate and OnDestroy hold it there.
uint32_t s_count;
// True while the root is registered for kPreGameMessages; RegisterPreGame changes both together.
bool s_preGameServices;

// The performance graphs: made on first use, released with the root.
struct NetGraph {
    HandleRec* traffic;
    HandleRec* ping;  // game masters only
    HandleRec* cpu;   // account type 1 only
};
// Null until the graphs are first switched on. Within it, ping and cpu stay null for accounts that
// do not get them.
NetGraph* s_netGraph;
bool s_debugGraph;
bool s_uiHidden;
// The answer to UI_MSG_GET_RETURN_OFFER. It is kept after the dialog closes and becomes 1 when the
// player accepts.
uint32_t s_returnOffer;
// The current offer dialog, 0 for none. OnChildNotify compares against it, because an earlier
// dialog had the same child code.
FrameId s_returnDialog;

constexpr uint32_t HOTKEY_FLAGS_GRAPHS = 0x21;   // priority, Shift
constexpr uint32_t HOTKEY_FLAGS_HIDE_UI = 0x29;  // priority, Ctrl and Shift
constexpr uint32_t HOTKEY_FLAGS_ANY = 5;         // priority, any modifiers
// Modifier bits as key messages carry them, which differ from the hotkey flags above: Ctrl and
// Shift is 6 here but part of 0x29 there.
constexpr uint32_t MODIFIERS_GRAPHS = 4;         // Shift
constexpr uint32_t MODIFIERS_HIDE_UI = 6;        // Ctrl and Shift
constexpr uint32_t MODIFIER_NO_INTERFACE = 4;    // a screenshot without the interface

constexpr float GRAPH_PERIOD = 1.0f;
constexpr float REMINDER_PERIOD = 300.0f;
constexpr uint32_t REMINDER_EVERY_MINUTES = 60;
constexpr uint32_t REMINDER_LONG_PLAY_MINUTES = 120;
constexpr uint32_t TEXT_REMINDER = 31476;
constexpr uint32_t TEXT_REMINDER_LONG = 31477;
constexpr uint32_t COMM_TYPE_REMINDER = 2;
constexpr float RATING_FIRST = 1.0f;
constexpr float RATING_PERIOD = 3600.0f;
constexpr uint32_t RATING_REGION = 1;
constexpr uint32_t PREF_FLAG_RATING_NOTICE = 18;
constexpr uint32_t RATING_STYLE = 0x20;
constexpr float RATING_FADE_IN = 0.25f;
constexpr uint32_t TEXT_RETURN_OFFER = 87737;
constexpr uint32_t TEXT_OK = 23;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t RETURN_DIALOG_STYLE = 0x2b000;

struct WindowButton {
    int32_t childCode;
    const char16_t* name;
};
constexpr WindowButton kWindowButtons[] = {{UI_ROOT_CHILD_BTN_EXIT, u"BtnExit"},
                                           {UI_ROOT_CHILD_BTN_RESTORE, u"BtnRestore"},
                                           {UI_ROOT_CHILD_BTN_MIN, u"BtnMin"}};

// The messages whose receivers run the pre-game services: while the root hears them the
// game has not started.
constexpr uint32_t kPreGameMessages[] = {FRAME_MSG_RENDER_START, UI_MSG_AGENT_INIT_REPORTING, UI_MSG_VIEW_MARKER};

// Standard cursors 0-5: art and hot spot.
struct CursorArt {
    uint32_t fileId;
    Coord2u hotSpot;
};
// The position in this table is the cursor number, so the order matters.
constexpr CursorArt kCursors[] = {{8957, {0, 0}},     {134682, {8, 0}},    {134688, {16, 16}},
                                  {134690, {16, 16}}, {134692, {16, 16}}, {134694, {16, 16}}};

// The message boxes' icons: four 64 x 64 images side by side.
constexpr uint32_t kMsgBoxArt = 144535;
constexpr Coord2u kMsgBoxArtDims{256, 64};
constexpr Coord2u kMsgBoxIconDims{64, 64};
constexpr uint32_t kMsgBoxIcons = 4;

// Every chat line shown goes into the chat log; each record begins with {comm type, text}.
constexpr uint32_t kChatLines[] = {UI_MSG_CHAT_LINE, UI_MSG_CHAT_NAMED_LINE, UI_MSG_CHAT_TITLED_LINE,
                                   UI_MSG_CHAT_PLAYER_LINE};
// Membership changes that change the chat edit line's channels.
constexpr uint32_t kChannelChanges[] = {UI_MSG_GUILD_JOINED,         UI_MSG_GUILD_CLEARED,
                                        UI_MSG_GUILD_MEMBER_ADDED,   UI_MSG_GUILD_MEMBER_REMOVED,
                                        UI_MSG_GUILD_MEMBER_CHANGED, UI_MSG_PARTY_SET,
                                        UI_MSG_PARTY_PLAYER_ADD,     UI_MSG_PARTY_PLAYER_REMOVE};

void RegisterPreGame(FrameId root, bool on) {
    for (uint32_t msgId : kPreGameMessages) {
        if (on)
            FrameRegisterBroadcast(root, msgId);
        else
            FrameUnregisterBroadcast(root, msgId);
    }
    s_preGameServices = on;
}

// The window was moved: the windowed mode's position is kept for the next start.
void OnWindowMoved(const EvtMsgHdr*, const void*) {
    // In other modes the position is not the one to restore, so the stored one stays untouched.
    if (!GrDeviceIsCreated() || GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED)
        return;
    const UiOps* ops = UiGetOps();
    // Coordinates can be negative on a multi-monitor desktop and wrap in the cast: -8 is stored as
    // 4294967288, so a reader has to convert back to signed.
    ops->prefSetValue(PREF_VALUE_WINDOW_POS_X, static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WINDOW_X)));
    ops->prefSetValue(PREF_VALUE_WINDOW_POS_Y, static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WINDOW_Y)));
}

void OnCreate(FrameId root) {
    // The first root finds 0 and leaves 1; a second one would find 1 and fail.
    ASSERTMSG(!s_count++, "!s_count++");
    UiGetOps()->eventRegister(EVENT_WINDOW_MOVE, OnWindowMoved);
    // The system's own message boxes (a faulty machine) name the game.
    char caption[64];
    StrToUtf8(caption, DN_EDITION_TITLE, sizeof(caption));
    OsSetAppCaption(caption);
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(kMsgBoxArt, path);
    // The message boxes keep their own reference (a list whose art does not fit is null).
    if (HFrameImageList icons =
            FrameImageListCreateFromArt(0, 7, 0, kMsgBoxIconDims, kMsgBoxArtDims, path, kMsgBoxIcons)) {
        UiGetOps()->msgBoxSetImageList(icons);
        HandleClose(icons);
    }
    for (uint32_t cursor = 0; cursor < std::size(kCursors); ++cursor) {
        FileMakeIdPath(kCursors[cursor].fileId, path);
        FrameSetStandardCursorArt(cursor, path, kCursors[cursor].hotSpot);
    }
    RegisterPreGame(root, true);
    FrameRegisterBroadcast(root, UI_MSG_PLAY_STATE);
    FrameRegisterBroadcast(root, UI_MSG_GAME_LEAVE);
    // These all lead to the same refresh of the chat edit line in UiRootProc.
    for (uint32_t msgId : kChannelChanges)
        FrameRegisterBroadcast(root, msgId);
    FrameRegisterBroadcast(root, UI_MSG_OPEN_URL);
    for (uint32_t msgId : {UI_MSG_PREGAME_CHAR_SELECT_SHOWN, UI_MSG_PREGAME_LOGIN_SHOWN, UI_MSG_RETURN_OFFER,
                           UI_MSG_GET_RETURN_OFFER})
        FrameRegisterBroadcast(root, msgId);
    // Registration only brings the keys here; OnKeyDown checks the modifiers again before acting.
    FrameRegisterHotkey(root, UI_KEY_GRAPHS, HOTKEY_FLAGS_GRAPHS);
    FrameRegisterHotkey(root, UI_KEY_HIDE_UI, HOTKEY_FLAGS_HIDE_UI);
    FrameRegisterHotkey(root, UI_KEY_SCREENSHOT, HOTKEY_FLAGS_ANY);
    FrameRegisterHotkey(root, UI_KEY_LANGUAGE, HOTKEY_FLAGS_ANY);
    for (const WindowButton& button : kWindowButtons)
        FrameCreate(root, 0, button.childCode, UiWindowButtonProc, nullptr, button.name);
    UiDnStatSetTracking(true);
    const FrameId game = FrameCreate(root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    FrameSetDepth(game, -1);
    // Applied once the named children exist; ShowRatingNotice applies it again for the child it
    // adds later.
    FrameApplyForm(root, u"UiRoot");
    FrameRegisterBroadcast(root, FRAME_MSG_SCREEN_CHANGED);
    FrameAddClass(root, UiRootMenuProc, 0);
}

void ReleaseGraphs() {
    if (!s_netGraph)
        return;
    // ping and cpu can be null here.
    for (HandleRec* graph : {s_netGraph->traffic, s_netGraph->ping, s_netGraph->cpu})
        HandleCloseSafe(graph);
    delete s_netGraph;
    s_netGraph = nullptr;
}

void OnDestroy() {
    ASSERTMSG(!--s_count, "!--s_count");
    ReleaseGraphs();
    // The mouse and the agent views come back with the interface.
    if (s_uiHidden) {
        FrameEnableMouse(1);
        UiSvcGetOps()->avShowAll();
    }
    // These variables outlive the frame, so without the reset a new root would start with the
    // interface marked as hidden or an old offer still pending.
    s_debugGraph = s_uiHidden = false;
    s_returnOffer = 0;
    s_returnDialog = 0;
    UiGetOps()->chatShutdown();
    UiGetOps()->eventUnregister(EVENT_WINDOW_MOVE, OnWindowMoved);
    UiDnStatSetTracking(false);
    s_preGameServices = false;
}

// A play session begins ({0, 0}: a character is about to play, nothing is open yet): the
// comm module forgets its last texts; with a session the chat log opens and the root
// follows the chat lines.
void OnPlayState(FrameId root, const UiMsgPlayState* state) {
    const UiOps* ops = UiGetOps();
    ops->commReset();
    // Stopped before the test, so that a state without a session also ends the reminders of the
    // previous one.
    FrameKillTimer(root, UI_ROOT_TIMER_REMINDER);
    // Either field is enough for a session: {0, 0} and null stop here, while a zero playing with a
    // non-zero value continues.
    if (!state || (!state->playing && !state->value))
        return;
    FrameSetTimer(root, UI_ROOT_TIMER_REMINDER, REMINDER_PERIOD);
    ops->chatInit();
    for (uint32_t msgId : kChatLines)
        FrameRegisterBroadcast(root, msgId);
}

void PreGameFrame(const FrameRenderStartMsg* msg) {
    // Without message data no time is taken to have passed, but the services still run.
    UiRootFrameServices(msg ? msg->smoothed : 0.0f);
    UiGetOps()->sndUpdate();
}

void OnScreenChanged() {
    if (!GrDeviceIsCreated())
        return;
    const int32_t size = UiScreenTextSize(static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH)),
                                          static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT)));
    // Set only on a real change, so a new resolution that maps to the same text size costs nothing
    // more.
    if (size != FrameGetTextSize())
        FrameSetTextSize(size);
}

HandleRec* MakeGraph(const char16_t* title, const char16_t* name1, uint32_t color1, const char16_t* name2,
                     uint32_t color2, float scale) {
    const char16_t* const names[2] = {name1, name2};
    const uint32_t colors[2] = {color1, color2};
    return UiSvcGetOps()->graphCreate(title, names, colors, scale);
}

void ToggleGraphs(FrameId root) {
    const UiSvcOps* svc = UiSvcGetOps();
    // Switching off only clears the debug mode. The graphs and their timer stay, so switching on
    // again finds s_netGraph set and must not start a second set.
    s_debugGraph = !s_debugGraph;
    svc->setDebugMode(s_debugGraph ? 1 : 0);
    if (!s_debugGraph || s_netGraph)
        return;
    s_netGraph = new NetGraph{};
    s_netGraph->traffic = MakeGraph(u"Network Traffic", u"Bytes in", 0xffcdcd00, u"Bytes out", 0xff00cdcd, 2000);
    if (UiGetOps()->isGameMaster())
        s_netGraph->ping = MakeGraph(u"Ping (ms)", u"Current", 0xff00cdcd, u"Average", 0xffffff00, 1000);
    if (svc->accountType() == 1)
        s_netGraph->cpu =
            MakeGraph(u"Srv Context Cpu", u"Last CPU", 0xffcdcd00, u"Last Tick Rate", 0xff00c8e1, 100);
    // A delay of 0 asks for the first values without the one-second wait; FeedGraphs then re-arms
    // the timer itself.
    FrameSetTimer(root, UI_ROOT_TIMER_GRAPHS, 0);
}

void FeedGraphs(FrameId root) {
    // The timer is started only after the graphs are made, and they last until the root is
    // destroyed.
    ASSERTMSG(s_netGraph, "s_netGraph");
    const UiSvcOps* svc = UiSvcGetOps();
    const float traffic[2] = {static_cast<float>(svc->netRate(0)), static_cast<float>(svc->netRate(1))};
    svc->graphUpdate(s_netGraph->traffic, traffic);
    if (s_netGraph->ping) {
        uint32_t current = 0, average = 0;
        svc->pingStats(&current, &average);
        const float ping[2] = {static_cast<float>(current), static_cast<float>(average)};
        svc->graphUpdate(s_netGraph->ping, ping);
    }
    if (s_netGraph->cpu) {
        float cpu = 0, tickRate = 0;
        svc->serverCpu(&cpu, &tickRate);
        // The load is scaled to percent to suit the graph's range of 100: 0.25 is drawn as 25.
        const float values[2] = {cpu * 100.0f, tickRate};
        svc->graphUpdate(s_netGraph->cpu, values);
    }
    // Re-armed on each run, also while the graphs are switched off, so their history has no gap
    // when they are shown again.
    FrameSetTimer(root, UI_ROOT_TIMER_GRAPHS, GRAPH_PERIOD);
}

void ToggleInterface() {
    s_uiHidden = !s_uiHidden;
    // The mouse goes with the interface; OnDestroy undoes both if the root ends while hidden.
    FrameEnableMouse(s_uiHidden ? 0 : 1);
    if (s_uiHidden)
        UiSvcGetOps()->avHideAll();
    else
        UiSvcGetOps()->avShowAll();
}

void OnKeyDown(FrameId root, const FrameKeyMsg& key) {
    switch (key.key) {
        case UI_KEY_GRAPHS:
            // An exact match: Shift alone is 4, whereas Ctrl and Shift gives 6 and does nothing
            // here.
            if (key.modifiers == MODIFIERS_GRAPHS)
                ToggleGraphs(root);
            break;
        case UI_KEY_HIDE_UI:
            if (key.modifiers == MODIFIERS_HIDE_UI)
                ToggleInterface();
            break;
        // Holding Shift passes false, for a picture without the interface. The render-end
        // broadcast is requested only if the request is accepted, and UiRootProc drops it again
        // after one capture.
        case UI_KEY_SCREENSHOT:
            // The picture is taken once the next frame has been drawn with raised detail.
            if (UiScreenRequest(!(key.modifiers & MODIFIER_NO_INTERFACE)))
                FrameRegisterBroadcast(root, FRAME_MSG_RENDER_END);
            break;
        case UI_KEY_LANGUAGE: UiSvcGetOps()->languageKeyDown(); break;
        default: break;
    }
}

// The play-time reminder: once an hour at most, the time played so far.
void Remind(FrameId root) {
    // Checked every five minutes although a reminder needs sixty, so one can come a little late:
    // with checks 59 and 64 minutes after the last, it appears at 64.
    FrameSetTimer(root, UI_ROOT_TIMER_REMINDER, REMINDER_PERIOD);
    UiContext* context = UiContextGet();
    const uint32_t now = TimeGetMinutes();
    // Unsigned subtraction keeps the difference right even if the minute counter wraps.
    if (now - context->lastReminder < REMINDER_EVERY_MINUTES)
        return;
    context->lastReminder = now;
    const uint32_t played = now - context->playStart;
    // Exactly 120 minutes still takes the normal text; the long-play text begins at 121.
    const uint32_t textId = played > REMINDER_LONG_PLAY_MINUTES ? TEXT_REMINDER_LONG : TEXT_REMINDER;
    // Minutes are converted to the seconds the formatter is given: 90 becomes 5400.
    const char16_t* elapsed = ConstTimeFormatElapsed(played * 60);
    UiSvcGetOps()->chatAddCoded(COMM_TYPE_REMINDER, TextEncode(textId, TEXT_PARAM_CODED1, elapsed, TEXT_PARAM_END));
}

void ShowRatingNotice(FrameId root) {
    // Re-armed before the conditions, so the hourly check goes on and a preference switched on
    // later takes effect at the next one.
    FrameSetTimer(root, UI_ROOT_TIMER_RATING, RATING_PERIOD);
    const UiOps* ops = UiGetOps();
    if (ops->accountRegion() != RATING_REGION || !ops->prefFlag(PREF_FLAG_RATING_NOTICE))
        return;
    // One notice at a time: a notice still fading out gives way to the new one.
    UiRootDestroyChild(root, UI_ROOT_CHILD_RATING);
    const FrameId notice = FrameCreate(root, RATING_STYLE, UI_ROOT_CHILD_RATING, UiRatingNoticeProc, nullptr,
                                       u"RatingKorea");
    FrameSetDepth(notice, 1);
    FrameFadeOpacity(notice, 0.0f, 1.0f, RATING_FADE_IN, 4);
    // The new notice was not among the children when OnCreate applied the form.
    FrameApplyForm(root, u"UiRoot");
}

void OnTimer(FrameId root, const FrameTimerMsg& timer) {
    switch (timer.timerId) {
        case UI_ROOT_TIMER_RATING: ShowRatingNotice(root); break;
        case UI_ROOT_TIMER_REMINDER: Remind(root); break;
        case UI_ROOT_TIMER_GRAPHS: FeedGraphs(root); break;
        default: break;
    }
}

// The window buttons show where the window has no frame of its own; the window state is
// kept for the next start.
void OnLayout(FrameId root) {
    if (!GrDeviceIsCreated())
        return;
    const uint32_t mode = GrDeviceGetMode(nullptr);
    const int32_t borderless = GrDeviceGetMetric(nullptr, GR_METRIC_BORDERLESS);
    const UiOps* ops = UiGetOps();
    // The buttons stand in for a missing window frame, in fullscreen or borderless mode, and are
    // never shown on a handheld.
    const bool show = !ops->isHandheld() && (mode == GR_MODE_FULLSCREEN || borderless);
    for (const WindowButton& button : kWindowButtons)
        if (const FrameId frame = FrameGetChild(root, button.childCode))
            FrameShow(frame, show);
    const bool windowed = mode == GR_MODE_WINDOWED;
    ops->prefSetFlag(PREF_FLAG_WINDOWED, windowed);
    ops->prefSetValue(PREF_VALUE_SCREEN_BORDERLESS, static_cast<uint32_t>(borderless));
    const auto width = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH));
    const auto height = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT));
    // Windowed and other sizes go to separate preferences, so a 1920 x 1080 fullscreen session
    // does not overwrite a stored 1280 x 720 window.
    ops->prefSetValue(windowed ? PREF_VALUE_WINDOW_SIZE_X : PREF_VALUE_SCREEN_SIZE_X, width);
    ops->prefSetValue(windowed ? PREF_VALUE_WINDOW_SIZE_Y : PREF_VALUE_SCREEN_SIZE_Y, height);
}

void OnReturnOffer(FrameId root, const UiMsgReturnOffer* offer) {
    s_returnOffer = offer ? offer->offer : 0;
    // A missing or zero offer only clears the stored value; a dialog already open is left
    // standing.
    if (!s_returnOffer)
        return;
    // An earlier offer dialog uses the same child code, so it has to go before the new one is
    // created.
    UiRootDestroyChild(root, UI_ROOT_CHILD_RETURN_OFFER);
    s_returnDialog = FrameCreate(root, RETURN_DIALOG_STYLE, UI_ROOT_CHILD_RETURN_OFFER, GmMsgBoxProc,
                                 const_cast<char16_t*>(TextEncodeId(TEXT_RETURN_OFFER)), nullptr);
    FrameAddClass(s_returnDialog, UiCtlDlgProc, 0);
    // The box's button 5 serves as OK and button 2 as Cancel.
    FrameSendMsg(s_returnDialog, DLG_MSG_MSG_SET_BTN5_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_OK)), nullptr);
    FrameSendMsg(s_returnDialog, DLG_MSG_MSG_SET_BTN2_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)),
                 nullptr);
}

void OnChildNotify(const FrameNotifyMsg* notify) {
    // Both tests are needed: the code picks out the offer dialog, and the frame id rejects a late
    // notification from a replaced one, which would otherwise clear the new id.
    if (notify->childCode != UI_ROOT_CHILD_RETURN_OFFER || notify->frameId != s_returnDialog)
        return;
    if (notify->notifyId == FRAME_NOTIFY_DESTROYING)
        s_returnDialog = 0;
    else if (notify->notifyId == DLG_MSG_NOTIFY_OK) {
        // Set before leaving, so that a listener asking for the offer during the leave broadcast
        // already gets 1.
        s_returnOffer = 1;
        UiRootLeaveGame(1);
    }
}

}  // namespace

uintptr_t UiRootProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(hdr->frameId); break;
        case FRAME_MSG_DESTROY: OnDestroy(); break;
        case FRAME_MSG_RENDER_START: PreGameFrame(static_cast<const FrameRenderStartMsg*>(data)); return 0;
        case FRAME_MSG_SCREEN_CHANGED: OnScreenChanged(); return 0;
        case UI_MSG_AGENT_INIT_REPORTING:
        case UI_MSG_VIEW_MARKER:
            // Whichever of the two messages comes first withdraws both registrations and the
            // render-start one, so the pre-game services stop here.
            RegisterPreGame(hdr->frameId, false);
            // In a game whispers are shown as they come.
            UiGetOps()->chatLogEnable();
            return 0;
        case UI_MSG_GAME_LEAVE:
            // The registration comes back last, after the game has been left; from then on
            // render-start messages drive the services here again.
            UiGetOps()->chatLogDisable();
            UiGetOps()->gameLeave();
            RegisterPreGame(hdr->frameId, true);
            return 0;
        case UI_MSG_PLAY_STATE: OnPlayState(hdr->frameId, static_cast<const UiMsgPlayState*>(data)); return 0;
        case UI_MSG_CHAT_LINE:
        case UI_MSG_CHAT_NAMED_LINE:
        case UI_MSG_CHAT_TITLED_LINE:
        case UI_MSG_CHAT_PLAYER_LINE:
            // Lines without text are dropped. The four record types can share this cast because
            // they begin with the same two fields.
            if (const auto* line = static_cast<const UiMsgChatLine*>(data); line && line->codedText) {
                // The channel only: what players write stays out of the log.
                LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: chat line on channel %u", line->commType);
                UiGetOps()->chatLogAdd(line->codedText, line->commType);
            }
            return 0;
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_CLEARED:
        case UI_MSG_GUILD_MEMBER_ADDED:
        case UI_MSG_GUILD_MEMBER_REMOVED:
        case UI_MSG_GUILD_MEMBER_CHANGED:
        case UI_MSG_PARTY_SET:
        case UI_MSG_PARTY_PLAYER_ADD:
        case UI_MSG_PARTY_PLAYER_REMOVE: UiGetOps()->chatEditRefresh(); return 0;
        case UI_MSG_OPEN_URL: UiRootOpenUrl(hdr->frameId, static_cast<const char*>(data)); return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            // Both handlers see every child notification and pick out their own dialog; the base
            // procedure gets it afterwards as well.
            UiRootUrlDialogNotify(static_cast<const FrameNotifyMsg*>(data));
            OnChildNotify(static_cast<const FrameNotifyMsg*>(data));
            break;
        case FRAME_MSG_KEY_DOWN: OnKeyDown(hdr->frameId, *static_cast<const FrameKeyMsg*>(data)); return 0;
        case FRAME_MSG_KEY_UP:
            // Only the language key is consumed, to pair with its key-down call; other releases go
            // on to the base procedure.
            if (static_cast<const FrameKeyMsg*>(data)->key == UI_KEY_LANGUAGE) {
                UiSvcGetOps()->languageKeyUp();
                return 0;
            }
            break;
        case FRAME_MSG_RENDER_END:
            // One capture per request: the root stops listening at once, or each later frame would
            // be captured too.
            UiScreenCapture();
            FrameUnregisterBroadcast(hdr->frameId, FRAME_MSG_RENDER_END);
            return 0;
        case FRAME_MSG_TIMER: OnTimer(hdr->frameId, *static_cast<const FrameTimerMsg*>(data)); return 0;
        case FRAME_MSG_LAYOUT: OnLayout(hdr->frameId); break;
        case UI_MSG_PREGAME_CHAR_SELECT_SHOWN:
            // Restarts the wait, so a notice comes one second after the selection screen appears,
            // whatever was left of the hourly period.
            FrameKillTimer(hdr->frameId, UI_ROOT_TIMER_RATING);
            FrameSetTimer(hdr->frameId, UI_ROOT_TIMER_RATING, RATING_FIRST);
            return 0;
        case UI_MSG_PREGAME_LOGIN_SHOWN: FrameKillTimer(hdr->frameId, UI_ROOT_TIMER_RATING); return 0;
        case UI_MSG_RETURN_OFFER:
            OnReturnOffer(hdr->frameId, static_cast<const UiMsgReturnOffer*>(data));
            return 0;
        case UI_MSG_GET_RETURN_OFFER:
            // The value is answered even when it is 0, which means no offer.
            if (result)
                *static_cast<uint32_t*>(result) = s_returnOffer;
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Called for each pre-game frame by PreGameFrame; elapsed is in seconds.
void UiRootFrameServices(float elapsed) {
    const UiOps* ops = UiGetOps();
    ops->downloadFlush();
    // Rounded to the nearest millisecond, so 0.0166 seconds becomes 17 and not 16.
    ops->textUpdate(static_cast<uint32_t>(std::lround(elapsed * 1000.0f)));
    ops->textRecycle();
    // Looked up again on each call and not held here; 16 goes along as the default.
    ops->setFlushDelay(ops->configValue("MsgQueueFlushMs", 16));
}

bool UiRootPreGameServicesOn() {
    return s_preGameServices;
}

void UiRootLeaveGame(uint32_t toCharSelect) {
    // The work itself is done by whoever hears the broadcast, including the root's own
    // UI_MSG_GAME_LEAVE case, so this needs a living root to have its full effect.
    UiMsgGameLeave leave{1, toCharSelect};
    UiGetOps()->broadcast(UI_MSG_GAME_LEAVE, &leave);
}

void UiRootDestroyChild(FrameId root, int32_t childCode) {
    // A child that does not exist is no error, so callers can use this to clear a place before
    // filling it.
    if (const FrameId child = FrameGetChild(root, childCode))
        FrameDestroy(child);
}
