/*
 * Runs the compass frame: CompassProc keeps one Compass object in the frame's parameter and turns
 * messages into calls on its layers. The first paint creates the layers, and each
 * FRAME_MSG_PREPARE runs Tick, which works out centre and rotation once and hands them to the
 * layers so that they agree. Command flags are armed by a button, a drop or a message, and carried
 * by a frame drag that starts on the next Tick. They are placed by a drop or a placing message,
 * which sends a request through FlagSend. Messages can arrive before the first paint, so handlers
 * outside the paint path test the layers for null.
 */
#include "Ui/Game/Compass/Compass.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliQuest.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrImgList.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/Compass/CompassAIControl.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Compass/CompassMap.h"
#include "Ui/Game/Compass/CompassMarker.h"
#include "Ui/Game/Compass/CompassModel.h"
#include "Ui/Game/Compass/CompassTarget.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

#include <cmath>
#include <limits>

namespace {

// Takes effect only while observing; otherwise Tick copies the target straight into the centre.
constexpr float CENTRE_SMOOTHING = 0.5f;
// Compared with a squared length, so it stands for a horizontal view part of about 0.032.
constexpr float VIEW_DIR_MIN_SQ = 0.001f;

// CompassProc registers for each of these at creation; a new UI_MSG_ case there also needs its
// entry here.
constexpr uint32_t UI_MESSAGES[] = {
    UI_MSG_EXPLORED_MARKED,      UI_MSG_MARKER_CHANGED,        UI_MSG_PARTY_HENCHMAN_ADD,
    UI_MSG_PARTY_HENCHMAN_REMOVE, UI_MSG_PARTY_HERO_ADD,       UI_MSG_PARTY_HERO_REMOVE,
    UI_MSG_PARTY_LEADER_CHANGED, UI_MSG_QUEST_UPDATED,         UI_MSG_QUEST_SELECT_NONE,
    UI_MSG_QUEST_MARKER,         UI_MSG_QUEST_REMOVED,         UI_MSG_QUEST_ACTIVATED,
    UI_MSG_QUEST_MARKER_FLAGGED, UI_MSG_COMPASS_DRAWING,       UI_MSG_COMPASS_PING,
    UI_MSG_HERO_COMMAND_POINT,   UI_MSG_COMPASS_POINT,         UI_MSG_PARTY_CALLED_TARGET,
};

constexpr uint32_t ARM_TIMER = 0;
// Also the time in which a second request for the same flag counts as a double press, see ArmFlag.
constexpr float ARM_SECONDS = 0.2f;
constexpr uint32_t BUTTON_ART = 256681, FLAG_ART = 256682;
constexpr uint32_t CURSOR_PARTY = 265536, CURSOR_HERO1 = 265538, CURSOR_HERO2 = 265540, CURSOR_HERO3 = 265542;
constexpr uint32_t CURSOR_REFUSED = 89820;
constexpr float INF = std::numeric_limits<float>::infinity();

// State of one compass frame, created on FRAME_MSG_CREATE and deleted by Destroy. The layer
// pointers start null and, once set by Paint, stay set until then.
struct Compass {
    // The armed flag, the one a drop or a placing message will put down; AI_COMMAND_FLAGS means
    // none.
    uint32_t aiFlag = AI_COMMAND_FLAGS;
    // Unit vector of the camera's horizontal direction, kept up to date even while the compass is
    // locked.
    Coord2f viewDir{0, 1};
    // Asks the next Tick to begin the frame drag that carries the armed flag.
    bool dragPending = false;
    // The flag ArmFlag waits on while ARM_TIMER runs. It is not armed yet, so it is kept apart
    // from aiFlag.
    uint32_t pendingFlag = AI_COMMAND_FLAGS;
    FrameId frame = 0;
    // Marker under a dragged flag, 0 for none; remembered so that the tip is rebuilt only when it
    // changes.
    uint32_t hoverMarker = 0;
    MathSmoothState2 centre{CENTRE_SMOOTHING, {}, {}, {}};
    Coord2f rotation{0, 1};
    // Empty until the first paint. Code that converts or tests points checks x1 > x0 before using
    // it.
    FrameRect rect{};
    CompassModel* dial = nullptr;
    CompassMap* map = nullptr;
    CompassMarker* markers = nullptr;
    CompassTarget* target = nullptr;
    // Unlike the other layers, made only once CommandsHeroes holds at a paint, so it can stay null
    // for the frame's whole life.
    CompassAIControl* ai = nullptr;
    CompassCanvas* canvas = nullptr;
    uint32_t centredOn = 0;  // the agent the picture last centred on, for the log
    HFrameImageList buttonImages = nullptr;
    HFrameImageList flagImages = nullptr;
};

// Valid between FRAME_MSG_CREATE and FRAME_MSG_DESTROY; the parameter holds null after the latter.
Compass* Get(const FrameMsgHdr* hdr) {
    return static_cast<Compass*>(*hdr->param);
}

Coord2f Rotation(const Compass* c) {
    return PrefGetFlag(PREF_FLAG_COMPASS_LOCK) ? Coord2f{0, 1} : c->viewDir;
}

// Brings the layers to the current view. Paint calls it with 0 elapsed so that new layers have a
// position at once; FRAME_MSG_PREPARE calls it with the time passed.
void Tick(Compass* c, float elapsed) {
    // ArmByButton, OnDrop and OnArmTimer only set the request; the drag itself starts here, even
    // if there is no map yet.
    if (c->dragPending) {
        FrameDragBegin(c->frame, 0, 1, 0, nullptr, 0);
        FrameInvalidate(c->frame);
    }
    c->dragPending = false;
    // Paint creates map, dial, target and markers together, so this one test covers the unchecked
    // uses of the others below.
    if (!c->map)
        return;
    const CompassOps* ops = CompassGetOps();
    // A valid agent wins over the marker. With neither, the target keeps its last point and the
    // picture stays where it was.
    if (const uint32_t agent = ops->viewAgent(); agent && ops->agentValid(agent)) {
        c->centre.target = ops->agentPoint(agent);
        // Logs only when the agent changes, not on each tick.
        if (agent != c->centredOn) {
            c->centredOn = agent;
            LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: the compass centres on agent %u at (%.0f, %.0f)", agent,
                       static_cast<double>(c->centre.target.x), static_cast<double>(c->centre.target.y));
        }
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
    // When the camera looks almost straight up or down the horizontal part is too short to give a
    // direction, so the last one is kept. This also prevents a division by zero. Example: a view
    // of (3, 4) has a squared length of 25 and gives (0.6, 0.8).
    if (lengthSq > VIEW_DIR_MIN_SQ) {
        const float length = std::sqrt(lengthSq);
        c->viewDir = {view.x / length, view.y / length};
    }
    c->rotation = Rotation(c);
    const Coord2f centre = c->centre.value;
    if (c->canvas)
        CompassCanvasUpdate(c->canvas, centre, c->rotation);
    CompassModelTurn(c->dial, c->rotation);
    CompassMapUpdate(c->map, centre, c->rotation);
    // Takes viewDir as well, because with the compass locked the rotation is fixed at (0, 1) and
    // no longer tells where the camera looks.
    CompassTargetUpdate(c->target, centre, c->rotation, c->viewDir, elapsed);
    CompassMarkerUpdate(c->markers, centre, c->rotation);
}

// Decides whether the flag buttons are wanted: never in an outpost, elsewhere for a party leader
// with heroes or henchmen, or for a player with active heroes of their own.
bool CommandsHeroes() {
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        return false;
    return (PartyCliIsLeader() && (PartyCliGetHeroCount(0) || PartyCliGetHenchmanCount(0))) ||
           CharCliHeroGetActiveCount() != 0;
}

// Creates missing layers, moves existing ones to the new rectangle, then adds the content of each.
// Everything except the flag buttons exists when the content calls are reached.
void Paint(Compass* c, const FramePaintMsg& paint) {
    const FrameRect r = CompassLayerRect(paint.width, paint.height);
    c->rect = r;
    // The side of the buttons' square: the width, or the height divided by the aspect if that is
    // smaller.
    const float a = std::min(paint.width, paint.height / COMPASS_ASPECT);
    // Once made, the buttons stay even if the player stops commanding heroes. The party messages
    // repaint the frame, so that this test runs again when a hero joins or the leader changes.
    if (c->ai)
        CompassAIControlResize(c->ai, {a, a});
    else if (CommandsHeroes())
        c->ai = CompassAIControlCreate({a, a}, c->buttonImages);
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
    if (c->canvas)
        CompassCanvasPlace(c->canvas, r);
    else
        c->canvas = CompassCanvasCreate(c->frame, r, c->flagImages);
    if (c->ai)
        CompassAIControlPaint(c->ai, c->frame);
    CompassMarkerAddContent(c->markers, c->frame);
    CompassCanvasAddContent(c->canvas, c->frame);
    CompassModelAddContent(c->dial, c->frame);
    CompassMapAddContent(c->map, c->frame);
    CompassTargetAddContent(c->target, c->frame);
    Tick(c, 0);
}

// Keeps the quest pointer in step with the active quest. What data points to depends on the
// message: a bare quest id for a removal, a CharUiQuestNotice for the updates, and nothing that is
// read for UI_MSG_QUEST_SELECT_NONE.
void OnQuest(Compass* c, uint32_t msgId, const void* data) {
    if (!c->target)
        return;
    if (msgId == UI_MSG_QUEST_SELECT_NONE) {
        CompassTargetHideQuest(c->target);
        return;
    }
    if (msgId == UI_MSG_QUEST_REMOVED) {
        // Removing a quest other than the one shown must leave the pointer alone.
        if (data && *static_cast<const uint32_t*>(data) == CompassTargetGetQuest(c->target))
            CompassTargetHideQuest(c->target);
        return;
    }
    const auto* notice = static_cast<const CharUiQuestNotice*>(data);
    if (!notice)
        return;
    uint32_t active = 0;
    // Notices also come for quests that are not active. With quest 12 active, a notice for 15 is
    // dropped; if no active quest can be read, the notice is taken as it is.
    if (CharCliQuestGetActive(&active, nullptr, nullptr) && active != notice->questId)
        return;
    if (std::isfinite(notice->marker.x) || std::isfinite(notice->marker.y))
        CompassTargetShowQuest(c->target, notice->questId, {notice->marker.x, notice->marker.y}, true);
    else
        CompassTargetHideQuest(c->target);
}


// ---- Command flags ----------------------------------------------------------------------

bool Finite(const AgentPoint& p) {
    // A point counts as nowhere only when both coordinates are not finite, which is how
    // CompassFlagClear sends it.
    return std::isfinite(p.x) || std::isfinite(p.y);
}

// Flag 0 is the party's; flag n is the nth active hero in enumeration order, counted from 1. For
// flag 2 the loop passes the first hero with n = 1 and answers for the second. A flag beyond the
// last hero is not placed.
bool FlagPlaced(uint32_t flag) {
    if (flag == 0) {
        AgentPoint party{};
        CharCliCompassPointGet(&party);
        return Finite(party);
    }
    uint32_t cursor = 0, n = 0;
    while (const CharHeroActive* hero = CharCliHeroEnumActive(&cursor))
        if (++n == flag)
            return Finite(hero->commandPoint);
    return false;
}

// Flags go only in a game map (the requests check it). A hero can leave the party while
// its flag is armed: its flag then goes nowhere.
void FlagSend(uint32_t flag, const AgentPoint& point) {
    if (flag == 0)
        CharCliCompassSendMark(point);
    else if (flag <= CharCliHeroGetActiveCount())
        CharCliCompassSendMarkFor(CompassIntGetHeroAgent(flag), point);
}

// Resets only the armed flag. Callers see to the repaint, the running drag and the pending flag
// themselves, since they differ in which of these they need.
void Disarm(Compass* c) {
    c->aiFlag = AI_COMMAND_FLAGS;
}

void Invalidate(Compass* c) {
    FrameInvalidate(c->frame);
}

// Arms flag n by a button: a drag with the flag starts on the next tick unless one runs.
void ArmByButton(Compass* c, uint32_t n) {
    if (c->aiFlag == AI_COMMAND_FLAGS)
        c->dragPending = true;
    c->aiFlag = n;
}

// Handles a request by message, with a delay that tells a single from a double press. The first
// request for n starts the timer, and OnArmTimer then arms or disarms the flag. A second one for
// the same n before that clears n's flag if it is placed, and arms nothing. A request for another
// flag restarts the wait with that one.
void ArmFlag(Compass* c, uint32_t n) {
    if (!c->ai)
        return;
    // AI_COMMAND_FLAGS means cancel: it takes effect at once, without the timer's wait.
    if (n == AI_COMMAND_FLAGS) {
        FrameKillTimer(c->frame, ARM_TIMER);
        if (c->aiFlag != AI_COMMAND_FLAGS) {
            Disarm(c);
            Invalidate(c);
            FrameDragCancel();
            c->pendingFlag = AI_COMMAND_FLAGS;
        }
        return;
    }
    ASSERTMSG(n < AI_COMMAND_FLAGS, "aiFlag < AI_COMMAND_FLAGS");
    if (!CompassAIControlFlagAvailable(n))
        return;
    // Stops the earlier wait in both cases below, so that it can't fire for a flag already dealt
    // with.
    FrameKillTimer(c->frame, ARM_TIMER);
    if (c->pendingFlag == n) {
        if (FlagPlaced(n)) {
            CompassFlagClear(n);
            Disarm(c);
            Invalidate(c);
            FrameDragCancel();
        }
        c->pendingFlag = AI_COMMAND_FLAGS;
        return;
    }
    FrameSetTimer(c->frame, ARM_TIMER, ARM_SECONDS);
    c->pendingFlag = n;
}

void OnArmTimer(Compass* c) {
    // Asking for the flag that is already armed puts it away, so the same request toggles it.
    if (c->aiFlag == c->pendingFlag) {
        Disarm(c);
        FrameDragCancel();
    } else {
        // With another flag armed a drag is already running and simply carries on with the new
        // flag.
        if (c->aiFlag == AI_COMMAND_FLAGS)
            c->dragPending = true;
        c->aiFlag = c->pendingFlag;
    }
    Invalidate(c);
    c->pendingFlag = AI_COMMAND_FLAGS;
}

Coord2f Point(const void* data) {
    const auto* mouse = static_cast<const FrameMouseMsg*>(data);
    return {mouse->x, mouse->y};
}

// Stricter than Finite: a mouse point needs both coordinates.
bool FinitePoint(Coord2f p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Ends a click: a button arms its flag or clears them all, and a click elsewhere puts the armed
// flag away. The canvas is told in every case, so that a stroke begun on mouse down also ends when
// released over a button.
void OnMouseUp(Compass* c, Coord2f point) {
    // A click overrides a request still waiting on the timer, which would otherwise change the
    // armed flag shortly afterwards.
    c->pendingFlag = AI_COMMAND_FLAGS;
    FrameKillTimer(c->frame, ARM_TIMER);
    if (c->ai) {
        bool clear = false, unavailable = false;
        const uint32_t button = CompassAIControlClick(c->ai, c->frame, point, &clear, &unavailable);
        if (unavailable) {
            Disarm(c);
        } else if (clear) {
            CompassFlagClear(AI_COMMAND_FLAGS);
            Disarm(c);
        } else if (button == COMPASS_AI_NONE) {
            FrameDragCancel();
            Disarm(c);
        } else {
            ArmByButton(c, button);
        }
        Invalidate(c);
    }
    if (c->canvas)
        CompassCanvasDrawEnd(c->canvas, point);
}

void ClearMarkerHover(Compass* c) {
    c->hoverMarker = 0;
    if (c->markers)
        CompassMarkerSetHover(c->markers, 0);
    FrameClearTip(c->frame);
}

// Accepts the drag, lights the button under it and shows the name of the marker under it as a tip.
void OnDragOver(Compass* c, const FrameDropMsg& over) {
    if (over.type != 0)
        return;
    if (over.accepted)
        *over.accepted = 1;
    const Coord2f point{over.x, over.y};
    if (c->ai)
        CompassAIControlHover(c->ai, c->frame, point);
    Coord2f at{};
    const uint32_t marker = c->markers ? CompassMarkerHitTest(c->markers, point, &at) : 0;
    // Still over the same marker, or still over none: the tip is right already.
    if (marker == c->hoverMarker)
        return;
    c->hoverMarker = marker;
    // markers can't be null here: without it marker is 0, and hoverMarker can't have become
    // anything else.
    CompassMarkerSetHover(c->markers, marker);
    CharMarker record{};
    if (!marker || !CharCliMarkerGet(marker, &record) || !record.name || !record.name[0]) {
        FrameClearTip(c->frame);
        return;
    }
    // The size is in bytes and includes the terminator.
    FrameSetTip(c->frame, 0, UiTipTextProc, record.name, (StrLen(record.name) + 1) * sizeof(char16_t));
    FrameRect outer{};
    FrameGetOuterRect(c->frame, &outer);
    const Coord2f screen = FrameGetScreenSize();
    // Picks the tip's side by the screen half the compass starts in. For a frame at (1600, 0) on a
    // 1920 x 1080 screen, left is false and low is true, giving align 5 and an offset of (-12,
    // 12).
    const bool left = outer.x0 <= screen.x / 2, low = outer.y0 <= screen.y / 2;
    uint32_t align = left ? 10 : 12;
    Coord2f offset{left ? 12.0f : -12.0f, -12};
    if (low) {
        offset.y = 12;
        align = left ? 3 : 5;
    }
    FrameSetTipPlacement(c->frame, 3, align, {at.x + offset.x, at.y + offset.y});
}

// Settles a flag drop. The buttons are asked first, then the markers, then the ground; only the
// last two send the armed flag's new place.
void OnDrop(Compass* c, const FrameDropMsg& drop) {
    const Coord2f point{drop.x, drop.y};
    bool clear = false, unavailable = false;
    const uint32_t button =
        c->ai ? CompassAIControlClick(c->ai, c->frame, point, &clear, &unavailable) : COMPASS_AI_NONE;
    if (unavailable) {
        Disarm(c);
    } else if (drop.doubleClick & COMPASS_DROP_CLEAR) {
        CompassFlagClear(button);
        Disarm(c);
    } else if (clear) {
        CompassFlagClear(AI_COMMAND_FLAGS);
        Disarm(c);
    } else if (button != COMPASS_AI_NONE) {
        // Dropping the flag on its own button puts it away; dropping it on another button switches
        // to that flag. The drop ended the drag, so unlike in ArmByButton a new one is requested
        // although a flag was armed.
        if (button == c->aiFlag) {
            Disarm(c);
        } else {
            c->dragPending = true;
            c->aiFlag = button;
        }
    } else {
        Coord2f at{};
        const uint32_t marker = c->markers ? CompassMarkerHitTest(c->markers, point, &at) : 0;
        CharMarker record{};
        // A marker under the pointer attracts the flag to its exact position, which is more
        // precise than the point converted from the disc.
        if (marker && CharCliMarkerGet(marker, &record)) {
            if (c->aiFlag != AI_COMMAND_FLAGS)
                FlagSend(c->aiFlag, record.position);
        } else if (c->aiFlag != AI_COMMAND_FLAGS && c->rect.x1 > c->rect.x0 && CompassInsideDisc(point, c->rect)) {
            // Uses the rotation of the last tick, the same one the layers were drawn with, so the
            // flag lands where the picture shows it.
            const Coord2f world = CompassPointToWorld(point, c->rect, c->rotation);
            FlagSend(c->aiFlag, {world.x, world.y, 0, 0});
        }
        // The flag is put away even if the point was outside the disc and nothing was sent.
        Disarm(c);
    }
    Invalidate(c);
}

// Flags 2 and 3 have cursors of their own, 1 and 4 to 7 share one, and the party's also serves
// when no flag is armed. A place that refuses the drop overrides them all.
void OnDragMove(Compass* c, const FrameDragMsg& drag) {
    uint32_t art = CURSOR_PARTY;
    if (c->aiFlag == 2)
        art = CURSOR_HERO2;
    else if (c->aiFlag == 3)
        art = CURSOR_HERO3;
    else if (c->aiFlag != 0 && c->aiFlag != AI_COMMAND_FLAGS)
        art = CURSOR_HERO1;
    FrameSetCursorArt(c->frame, UiArtName(drag.accepted ? art : CURSOR_REFUSED), {0, 0});
}

// Returns 1 if a flag was armed, even when no ground was hit and nothing was sent; the flag is put
// away either way.
uint32_t PlaceAtScreen(Compass* c, Coord2f screen) {
    if (c->aiFlag == AI_COMMAND_FLAGS)
        return 0;
    // The ground under the point, picked as a walking click picks it.
    AgentPoint hit{};
    if (GmWalkGetOps().pickGround(screen, &hit))
        FlagSend(c->aiFlag, {hit.x, hit.y, hit.plane, 0});
    Disarm(c);
    return 1;
}

// The layers may be null if the frame never got a paint. The image lists are closed last, after
// the layers that were given them.
void Destroy(Compass* c) {
    if (c->canvas)
        CompassCanvasDestroy(c->canvas);
    if (c->dial)
        CompassModelDestroy(c->dial);
    if (c->map)
        CompassMapDestroy(c->map);
    if (c->target)
        CompassTargetDestroy(c->target);
    if (c->markers)
        CompassMarkerDestroy(c->markers);
    if (c->ai)
        CompassAIControlDestroy(c->ai);
    HandleCloseSafe(c->buttonImages);
    HandleCloseSafe(c->flagImages);
    delete c;
}

}  // namespace

uintptr_t CompassProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class's own messages
        return 0;
    // At creation the parameter is still empty, so there is nothing to fetch.
    Compass* c = hdr->msgId == FRAME_MSG_CREATE ? nullptr : Get(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!*hdr->param, "!obj");
            c = new Compass;
            c->frame = hdr->frameId;
            *hdr->param = c;
            for (uint32_t msgId : UI_MESSAGES)
                FrameRegisterBroadcast(hdr->frameId, msgId);
            // This broadcast drives Tick; without it the picture would move only on repaints.
            FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_PREPARE);
            FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_DROP, 0);
            // Cells of 64 x 64 in a 256 x 512 image make 4 x 8 = 32 pictures, the last argument;
            // the flags' 32 x 32 cells in 128 x 64 make 8.
            c->buttonImages = FrameImageListCreateFromArt(0, 7, 18, Coord2u{64, 64}, Coord2u{256, 512},
                                                          UiArtName(BUTTON_ART), 32);
            c->flagImages =
                FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 32}, Coord2u{128, 64}, UiArtName(FLAG_ART), 8);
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
            // Buttons and markers count even where they lie outside the disc; the rest of the
            // frame's rectangle does not count as hit.
            const bool on = (c->ai && CompassAIControlHitTest(c->ai, c->frame, point)) ||
                            (c->markers && CompassMarkerHitTest(c->markers, point, nullptr));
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
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            const Coord2f point = Point(data);
            if (mouse->button != 0 || !FinitePoint(point))
                return 0;
            // A press on a button must not start a drawing; the button itself acts on mouse up.
            if (c->ai && CompassAIControlHitTest(c->ai, c->frame, point))
                return 0;
            if (c->canvas)
                CompassCanvasDrawBegin(c->canvas, point);
            return 0;
        }
        case FRAME_MSG_MOUSE_HOVER:
            // The data word is itself the value here, not a pointer to one.
            if (c->ai)
                CompassAIControlLeave(c->ai, c->frame, reinterpret_cast<uintptr_t>(data) != 0);
            return 0;
        case FRAME_MSG_MOUSE_MOVE: {
            const Coord2f point = Point(data);
            if (!FinitePoint(point))
                return 0;
            if (c->ai)
                CompassAIControlHover(c->ai, c->frame, point);
            if (c->canvas)
                CompassCanvasDrawContinue(c->canvas, point);
            return 0;
        }
        case FRAME_MSG_MOUSE_UP:
            // Points that are not finite are dropped, as in the other mouse cases, before they
            // reach the conversions.
            if (const Coord2f point = Point(data); FinitePoint(point))
                OnMouseUp(c, point);
            return 0;
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == ARM_TIMER)
                OnArmTimer(c);
            return 0;
        case FRAME_MSG_DRAG_MOVE:
            OnDragMove(c, *static_cast<const FrameDragMsg*>(data));
            return 0;
        case FRAME_MSG_DRAG_OVER:
            OnDragOver(c, *static_cast<const FrameDropMsg*>(data));
            return 0;
        case FRAME_MSG_DRAG_TARGET:  // no data: the drag left or ended
            if (!data)
                ClearMarkerHover(c);
            return 0;
        case FRAME_MSG_DRAG_END: {
            const auto* drag = static_cast<const FrameDragMsg*>(data);
            if (drag->type != 0)
                return 0;
            FrameSetCursor(c->frame, 0);
            ClearMarkerHover(c);
            // Only a refused drag disarms here. After an accepted one aiFlag is left to OnDrop,
            // which may have just switched to another flag.
            if (!drag->accepted) {
                Disarm(c);
                Invalidate(c);
            }
            return 0;
        }
        case FRAME_MSG_DROP:
            OnDrop(c, *static_cast<const FrameDropMsg*>(data));
            return 0;
        case COMPASS_MSG_PLACE_FLAG_AT_SCREEN: {
            const auto* screen = static_cast<const Coord2f*>(data);
            const uint32_t armed = PlaceAtScreen(c, *screen);
            // The answer is optional here, while the queries further down write to result without
            // a test and need a valid pointer.
            if (result)
                *static_cast<uint32_t*>(result) = armed;
            return 0;
        }
        case COMPASS_MSG_PLACE_FLAG_AT_POINT:
            if (c->aiFlag != AI_COMMAND_FLAGS) {
                const auto* world = static_cast<const Coord2f*>(data);
                FlagSend(c->aiFlag, {world->x, world->y, 0, 0});
                Disarm(c);
            }
            return 0;
        case COMPASS_MSG_SET_PREVIEW_STROKE:
            if (c->canvas) {
                const auto* stroke = static_cast<const CompassPreviewStroke*>(data);
                CompassCanvasSetPreview(c->canvas, stroke->count, stroke->points);
            }
            return 0;
        case COMPASS_MSG_ARM_FLAG:
            // The flag number travels in the pointer value itself, as it does for
            // COMPASS_MSG_IS_FLAG_PLACED.
            ArmFlag(c, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case COMPASS_MSG_CLEAR_FLAGS:
            CompassFlagClear(AI_COMMAND_FLAGS);
            Disarm(c);
            Invalidate(c);
            FrameDragCancel();
            return 0;
        case COMPASS_MSG_IS_FLAG_PLACED:
            *static_cast<uint32_t*>(result) =
                FlagPlaced(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))) ? 1 : 0;
            return 0;
        case UI_MSG_COMPASS_DRAWING:
            if (c->canvas) {
                const auto* drawing = static_cast<const CharUiCompassDrawing*>(data);
                CompassCanvasAddKnots(c->canvas, drawing->a, drawing->b, drawing->knotCount, drawing->knots);
            }
            return 0;
        case UI_MSG_COMPASS_PING:
            if (c->canvas) {
                const auto* ping = static_cast<const CharUiCompassPing*>(data);
                CompassCanvasAddPingAt96(c->canvas, ping->x, ping->y, ping->value);
            }
            return 0;
        case UI_MSG_HERO_COMMAND_POINT:
        case UI_MSG_COMPASS_POINT:
            if (c->canvas) {
                // Agent 0 stands for the party's own flag, whose message carries only a point.
                uint32_t agent = 0;
                AgentPoint point{};
                if (hdr->msgId == UI_MSG_HERO_COMMAND_POINT) {
                    const auto* hero = static_cast<const CharUiHeroPoint*>(data);
                    agent = hero->agent;
                    point = hero->point;
                } else {
                    point = *static_cast<const AgentPoint*>(data);
                }
                // Tests the point first, so that a flag sent to nowhere is never matched with a
                // marker.
                const bool onMarker = c->markers && Finite(point) &&
                                      CompassMarkerFindNear(c->markers, {point.x, point.y}) != 0;
                CompassCanvasFlagMoved(c->canvas, agent, point, onMarker);
            }
            return 0;
        case UI_MSG_PARTY_CALLED_TARGET:
            if (c->canvas) {
                const auto* call = static_cast<const UiMsgPartyCalledTarget*>(data);
                if (call && call->calledTarget)
                    CompassCanvasAddAgentPing(c->canvas, call->calledTarget);
            }
            return 0;
        case COMPASS_MSG_IS_FLAG_ARMED:
            *static_cast<uint32_t*>(result) = c->aiFlag != AI_COMMAND_FLAGS ? 1 : 0;
            return 0;
        case COMPASS_MSG_GET_ARMED_FLAG:
            *static_cast<uint32_t*>(result) = c->aiFlag;
            return 0;
        // The values follow the field order of CompassState. centre, rotation and viewDir share a
        // type, so the compiler would not notice if two of them were swapped.
        case COMPASS_MSG_GET_STATE:
            *static_cast<CompassState*>(result) = {c->rect,    c->centre.value, c->rotation, c->viewDir,
                                                   c->aiFlag,  c->map,          c->markers,  c->target,
                                                   c->dial,    c->ai,           c->canvas};
            return 0;
        case UI_MSG_EXPLORED_MARKED:
            if (c->markers)
                CompassMarkerExploredChanged(c->markers);
            return 0;
        case UI_MSG_MARKER_CHANGED:
            if (c->markers) {
                CharMarker marker;
                // The message carries only the marker's id; the record is read afresh, and a
                // marker that can't be found is skipped.
                if (CharCliMarkerGet(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), &marker))
                    CompassMarkerUpdateEntry(c->markers, marker);
            }
            return 0;
        case UI_MSG_PARTY_HENCHMAN_ADD:
        case UI_MSG_PARTY_HENCHMAN_REMOVE:
        case UI_MSG_PARTY_HERO_ADD:
        case UI_MSG_PARTY_HERO_REMOVE:
        case UI_MSG_PARTY_LEADER_CHANGED:
            // The repaint lets Paint ask CommandsHeroes again and add the flag buttons if they are
            // now wanted.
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
    // Control message numbers have meaning only for this class; another frame could leave *out
    // unfilled.
    ASSERTMSG(FrameHasClass(compass, CompassProc), "FrameHasClass(compass, CompassProc)");
    FrameSendMsg(compass, COMPASS_MSG_GET_STATE, nullptr, out);
}

void CompassFlagClear(uint32_t flag) {
    // Infinite coordinates mean nowhere, the state in which FlagPlaced answers false.
    const AgentPoint nowhere{INF, INF, 0, 0};
    if (flag != AI_COMMAND_FLAGS) {
        if (FlagPlaced(flag))
            FlagSend(flag, nowhere);
        return;
    }
    // Sends one request for each placed flag: with flags 0 and 3 on the ground, two go out and the
    // other six are skipped.
    for (uint32_t f = 0; f < AI_COMMAND_FLAGS; ++f)
        if (FlagPlaced(f))
            FlagSend(f, nowhere);
}
