#include "Ui/UiRoot.h"

#include <cmath>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Download/DnError.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrDev.h"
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
    for (uint32_t cursor = 0; cursor < std::size(kCursors); ++cursor) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(kCursors[cursor].fileId, path);
        FrameSetStandardCursorArt(cursor, path, kCursors[cursor].hotSpot);
    }
    RegisterPreGame(root, true);
    FrameRegisterBroadcast(root, UI_MSG_GAME_LEAVE);
    FrameRegisterBroadcast(root, UI_MSG_OPEN_URL);
    UiDnStatSetTracking(true);
    const FrameId game = FrameCreate(root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    FrameSetDepth(game, -1);
    FrameApplyForm(root, u"UiRoot");
    FrameRegisterBroadcast(root, FRAME_MSG_SCREEN_CHANGED);
}

void OnDestroy() {
    ASSERTMSG(!--s_count, "!--s_count");
    UiGetOps()->eventUnregister(EVENT_WINDOW_MOVE, OnWindowMoved);
    UiDnStatSetTracking(false);
    s_preGameServices = false;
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
        case UI_MSG_VIEW_MARKER: RegisterPreGame(hdr->frameId, false); return 0;
        case UI_MSG_GAME_LEAVE:
            UiGetOps()->gameLeave();
            RegisterPreGame(hdr->frameId, true);
            return 0;
        case UI_MSG_OPEN_URL: UiRootOpenUrl(hdr->frameId, static_cast<const char*>(data)); return 0;
        case FRAME_MSG_CHILD_NOTIFY: UiRootUrlDialogNotify(static_cast<const FrameNotifyMsg*>(data)); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

bool UiRootPreGameServicesOn() {
    return s_preGameServices;
}
