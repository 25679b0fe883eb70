#include "Ui/UiRoot.h"

#include <cmath>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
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
#include "Mission/Chat/CtApi.h"
#include "Pref/PrIds.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"
#include "Ui/UiStartup.h"
#include "Ui/UiUrl.h"

namespace {

uint32_t s_count;
bool s_preGameServices;

// The messages whose receivers run the pre-game services: while the root hears them the
// game has not started.
constexpr uint32_t kPreGameMessages[] = {FRAME_MSG_RENDER_START, UI_MSG_AGENT_INIT_REPORTING, UI_MSG_VIEW_MARKER};

// Standard cursors 0-5: art and hot spot.
struct CursorArt {
    uint32_t fileId;
    Coord2u hotSpot;
};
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
    if (!GrDeviceIsCreated() || GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED)
        return;
    const UiOps* ops = UiGetOps();
    ops->prefSetValue(PREF_VALUE_WINDOW_POS_X, static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WINDOW_X)));
    ops->prefSetValue(PREF_VALUE_WINDOW_POS_Y, static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WINDOW_Y)));
}

void OnCreate(FrameId root) {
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
    for (uint32_t msgId : kChannelChanges)
        FrameRegisterBroadcast(root, msgId);
    FrameRegisterBroadcast(root, UI_MSG_OPEN_URL);
    UiDnStatSetTracking(true);
    const FrameId game = FrameCreate(root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    FrameSetDepth(game, -1);
    FrameApplyForm(root, u"UiRoot");
    FrameRegisterBroadcast(root, FRAME_MSG_SCREEN_CHANGED);
}

void OnDestroy() {
    ASSERTMSG(!--s_count, "!--s_count");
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
    if (!state || (!state->playing && !state->value))
        return;
    ops->chatInit();
    for (uint32_t msgId : kChatLines)
        FrameRegisterBroadcast(root, msgId);
}

void PreGameFrame(const FrameRenderStartMsg* msg) {
    const UiOps* ops = UiGetOps();
    ops->downloadFlush();
    ops->textUpdate(msg ? static_cast<uint32_t>(std::lround(msg->smoothed * 1000.0f)) : 0);
    ops->textRecycle();
    ops->setFlushDelay(ops->configValue("MsgQueueFlushMs", 16));
    ops->sndUpdate();
}

void OnScreenChanged() {
    if (!GrDeviceIsCreated())
        return;
    const int32_t size = UiScreenTextSize(static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH)),
                                          static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT)));
    if (size != FrameGetTextSize())
        FrameSetTextSize(size);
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
            RegisterPreGame(hdr->frameId, false);
            // In a game whispers are shown as they come.
            UiGetOps()->chatLogEnable();
            return 0;
        case UI_MSG_GAME_LEAVE:
            UiGetOps()->chatLogDisable();
            UiGetOps()->gameLeave();
            RegisterPreGame(hdr->frameId, true);
            return 0;
        case UI_MSG_PLAY_STATE: OnPlayState(hdr->frameId, static_cast<const UiMsgPlayState*>(data)); return 0;
        case UI_MSG_CHAT_LINE:
        case UI_MSG_CHAT_NAMED_LINE:
        case UI_MSG_CHAT_TITLED_LINE:
        case UI_MSG_CHAT_PLAYER_LINE:
            if (const auto* line = static_cast<const UiMsgChatLine*>(data); line && line->codedText)
                UiGetOps()->chatLogAdd(line->codedText, line->commType);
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
        case FRAME_MSG_CHILD_NOTIFY: UiRootUrlDialogNotify(static_cast<const FrameNotifyMsg*>(data)); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

bool UiRootPreGameServicesOn() {
    return s_preGameServices;
}
