#include "Ui/Game/Compass/Compass.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliQuest.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Compass/CompassMap.h"
#include "Ui/Game/Compass/CompassMarker.h"
#include "Ui/Game/Compass/CompassModel.h"
#include "Ui/Game/Compass/CompassTarget.h"
#include "Ui/Game/GmCam.h"

#include <cmath>

namespace {

constexpr float CENTRE_SMOOTHING = 0.5f;
constexpr float VIEW_DIR_MIN_SQ = 0.001f;

constexpr uint32_t UI_MESSAGES[] = {
    UI_MSG_EXPLORED_MARKED,      UI_MSG_MARKER_CHANGED,        UI_MSG_PARTY_HENCHMAN_ADD,
    UI_MSG_PARTY_HENCHMAN_REMOVE, UI_MSG_PARTY_HERO_ADD,       UI_MSG_PARTY_HERO_REMOVE,
    UI_MSG_PARTY_LEADER_CHANGED, UI_MSG_QUEST_UPDATED,         UI_MSG_QUEST_SELECT_NONE,
    UI_MSG_QUEST_MARKER,         UI_MSG_QUEST_REMOVED,         UI_MSG_QUEST_ACTIVATED,
    UI_MSG_QUEST_MARKER_FLAGGED,
};

struct Compass {
    uint32_t aiFlag = AI_COMMAND_FLAGS;
    Coord2f viewDir{0, 1};
    bool dragPending = false;
    uint32_t pendingFlag = AI_COMMAND_FLAGS;
    FrameId frame = 0;
    uint32_t hoverMarker = 0;
    MathSmoothState2 centre{CENTRE_SMOOTHING, {}, {}, {}};
    Coord2f rotation{0, 1};
    FrameRect rect{};
    CompassModel* dial = nullptr;
    CompassMap* map = nullptr;
    CompassMarker* markers = nullptr;
    CompassTarget* target = nullptr;
};

Compass* Get(const FrameMsgHdr* hdr) {
    return static_cast<Compass*>(*hdr->param);
}

Coord2f Rotation(const Compass* c) {
    return PrefGetFlag(PREF_FLAG_COMPASS_LOCK) ? Coord2f{0, 1} : c->viewDir;
}

void Tick(Compass* c, float elapsed) {
    c->dragPending = false;
    if (!c->map)
        return;
    const CompassOps* ops = CompassGetOps();
    if (const uint32_t agent = ops->viewAgent(); agent && ops->agentValid(agent)) {
        c->centre.target = ops->agentPoint(agent);
    } else if (const uint32_t markerId = ops->viewMarker()) {
        CharMarker marker;
        if (CharCliMarkerGet(markerId, &marker))
            c->centre.target = {marker.position.x, marker.position.y};
    }
    if (MissionCliIsObserver())
        MathSmoothDamp2(&c->centre, elapsed);
    else
        c->centre.value = c->centre.target;
    Coord3f view;
    GmCamGetViewVector(&view, 0);
    const float lengthSq = view.x * view.x + view.y * view.y;
    if (lengthSq > VIEW_DIR_MIN_SQ) {
        const float length = std::sqrt(lengthSq);
        c->viewDir = {view.x / length, view.y / length};
    }
    c->rotation = Rotation(c);
    const Coord2f centre = c->centre.value;
    CompassModelTurn(c->dial, c->rotation);
    CompassMapUpdate(c->map, centre, c->rotation);
    CompassTargetUpdate(c->target, centre, c->rotation, c->viewDir, elapsed);
    CompassMarkerUpdate(c->markers, centre, c->rotation);
}

void Paint(Compass* c, const FramePaintMsg& paint) {
    const FrameRect r = CompassLayerRect(paint.width, paint.height);
    c->rect = r;
    if (c->markers)
        CompassMarkerPlace(c->markers, r);
    else
        c->markers = CompassMarkerCreate(r);
    if (c->dial)
        CompassModelPlace(c->dial, r);
    else
        c->dial = CompassModelCreate(r);
    if (c->map)
        CompassMapPlace(c->map, r);
    else
        c->map = CompassMapCreate(r);
    if (c->target)
        CompassTargetPlace(c->target, r);
    else
        c->target = CompassTargetCreate(c->frame, r);
    CompassMarkerAddContent(c->markers, c->frame);
    CompassModelAddContent(c->dial, c->frame);
    CompassMapAddContent(c->map, c->frame);
    CompassTargetAddContent(c->target, c->frame);
    Tick(c, 0);
}

void OnQuest(Compass* c, uint32_t msgId, const void* data) {
    if (!c->target)
        return;
    if (msgId == UI_MSG_QUEST_SELECT_NONE) {
        CompassTargetHideQuest(c->target);
        return;
    }
    if (msgId == UI_MSG_QUEST_REMOVED) {
        if (data && *static_cast<const uint32_t*>(data) == CompassTargetGetQuest(c->target))
            CompassTargetHideQuest(c->target);
        return;
    }
    const auto* notice = static_cast<const CharUiQuestNotice*>(data);
    if (!notice)
        return;
    uint32_t active = 0;
    if (CharCliQuestGetActive(&active, nullptr, nullptr) && active != notice->questId)
        return;
    if (std::isfinite(notice->marker.x) || std::isfinite(notice->marker.y))
        CompassTargetShowQuest(c->target, notice->questId, {notice->marker.x, notice->marker.y}, true);
    else
        CompassTargetHideQuest(c->target);
}

void Destroy(Compass* c) {
    if (c->dial)
        CompassModelDestroy(c->dial);
    if (c->map)
        CompassMapDestroy(c->map);
    if (c->target)
        CompassTargetDestroy(c->target);
    if (c->markers)
        CompassMarkerDestroy(c->markers);
    delete c;
}

}  // namespace

uintptr_t CompassProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class's own messages
        return 0;
    Compass* c = hdr->msgId == FRAME_MSG_CREATE ? nullptr : Get(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!*hdr->param, "!obj");
            c = new Compass;
            c->frame = hdr->frameId;
            *hdr->param = c;
            for (uint32_t msgId : UI_MESSAGES)
                FrameRegisterBroadcast(hdr->frameId, msgId);
            FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_PREPARE);
            FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_DROP, 0);
            return 0;
        case FRAME_MSG_DESTROY:
            if (c)
                Destroy(c);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_PAINT:
            Paint(c, *static_cast<const FramePaintMsg*>(data));
            return 0;
        case FRAME_MSG_HIT_TEST_DETAIL: {
            const auto* hit = static_cast<const FrameHitTestMsg*>(data);
            const Coord2f point{hit->x, hit->y};
            const bool on = c->markers && CompassMarkerHitTest(c->markers, point, nullptr);
            *hit->result = on || (c->rect.x1 > c->rect.x0 && CompassInsideDisc(point, c->rect)) ? 1 : 0;
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            *measure->size = CompassMeasure(measure->width, measure->height);
            return 0;
        }
        case FRAME_MSG_PREPARE:
            Tick(c, data ? *static_cast<const float*>(data) : 0.0f);
            return 0;
        // Without the command buttons no flag can be armed: placing answers that none was.
        case COMPASS_MSG_PLACE_FLAG_AT_SCREEN:
            if (result)
                *static_cast<uint32_t*>(result) = 0;
            return 0;
        case COMPASS_MSG_IS_FLAG_ARMED:
            *static_cast<uint32_t*>(result) = c->aiFlag != AI_COMMAND_FLAGS ? 1 : 0;
            return 0;
        case COMPASS_MSG_GET_ARMED_FLAG:
            *static_cast<uint32_t*>(result) = c->aiFlag;
            return 0;
        case COMPASS_MSG_GET_STATE:
            *static_cast<CompassState*>(result) = {c->rect,    c->centre.value, c->rotation, c->viewDir, c->aiFlag,
                                                   c->map,     c->markers,      c->target,   c->dial};
            return 0;
        case UI_MSG_EXPLORED_MARKED:
            if (c->markers)
                CompassMarkerExploredChanged(c->markers);
            return 0;
        case UI_MSG_MARKER_CHANGED:
            if (c->markers) {
                CharMarker marker;
                if (CharCliMarkerGet(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), &marker))
                    CompassMarkerUpdateEntry(c->markers, marker);
            }
            return 0;
        case UI_MSG_PARTY_HENCHMAN_ADD:
        case UI_MSG_PARTY_HENCHMAN_REMOVE:
        case UI_MSG_PARTY_HERO_ADD:
        case UI_MSG_PARTY_HERO_REMOVE:
        case UI_MSG_PARTY_LEADER_CHANGED:
            FrameInvalidate(hdr->frameId);
            return 0;
        case UI_MSG_QUEST_UPDATED:
        case UI_MSG_QUEST_SELECT_NONE:
        case UI_MSG_QUEST_MARKER:
        case UI_MSG_QUEST_REMOVED:
        case UI_MSG_QUEST_ACTIVATED:
        case UI_MSG_QUEST_MARKER_FLAGGED:
            OnQuest(c, hdr->msgId, data);
            return 0;
        default: return 0;
    }
}

void CompassGetState(FrameId compass, CompassState* out) {
    ASSERTMSG(FrameHasClass(compass, CompassProc), "FrameHasClass(compass, CompassProc)");
    FrameSendMsg(compass, COMPASS_MSG_GET_STATE, nullptr, out);
}
