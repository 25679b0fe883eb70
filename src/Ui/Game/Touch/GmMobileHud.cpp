/*
 * Implements touch controls for the game view and turns their events into the input the view
 * already understands. The action cluster lays skill slots, weapon controls and action buttons on
 * a grid and notifies its parent of taps and action keys. The swipe zone follows one finger,
 * decides between tap and swipe, and reports scaled movement. GmViewMobileNotify receives both
 * children's notifications and makes them key presses, world clicks or camera turns, so a
 * gesture's state is held twice: in the zone's record and in the view's touch id. The menu is a
 * near full-screen dialog hosting one chosen panel.
 */
#include "Ui/Game/Touch/GmMobileHud.h"

#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmSkSlot.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/Weapon/GmWeaponBar.h"
#include "Ui/Game/Weapon/GmWeaponSlot.h"
#include "Ui/UiArt.h"

#include <algorithm>

namespace {

// ---- Action cluster ----

constexpr uint32_t COLUMNS = 6, ROWS = 5;
// A cluster's creator may pass just the mask's two bits on to the slots; the no-glyph bit is added
// regardless. Styles 0x7000 become 0x6000 | 0x8000 = 0xE000.
constexpr uint32_t SLOT_STYLE_MASK = 0x6000, SLOT_STYLE_NO_KEY_GLYPH = 0x8000;
constexpr uint32_t SLOTS = 8;
// Skill slot n's cell (column, row from the bottom).
constexpr uint32_t SLOT_CELLS[SLOTS][2] = {{2, 2}, {3, 2}, {2, 1}, {3, 1}, {4, 4}, {5, 4}, {4, 3}, {5, 3}};
constexpr uint32_t ART_ACTIONS = 382154;
// The art is one row of images: 256 / 64 = 4, which must agree with ACTION_IMAGES. The buttons use
// images 0 to 2.
constexpr Coord2u ACTION_IMAGE{64, 64}, ACTION_ART{256, 64};
constexpr uint32_t ACTION_IMAGES = 4, ACTION_BUTTONS = 3;
constexpr float ACTION_BUTTON_INSET = -8;

// Shared by the clusters: the first one created makes the list and the last one destroyed closes
// it, with s_clusters as the count.
HFrameImageList s_actionImages = nullptr;
uint32_t s_clusters = 0;

// Each slot's child code is its index, which LayoutCluster and the TO_SLOTS message rely on to
// find it again. The slot also gets that index as its create parameter.
void CreateCluster(FrameId cluster, const GmMobileActionClusterParam& param) {
    const uint32_t slotStyles = (param.styles & SLOT_STYLE_MASK) | SLOT_STYLE_NO_KEY_GLYPH;
    GmSkSlotMode mode{0, MissionCliGetMap() == MISSION_MAP_OUTPOST ? 1u : 0u};
    for (uint32_t i = 0; i < SLOTS; ++i) {
        const FrameId slot =
            FrameCreate(cluster, slotStyles, static_cast<int32_t>(i), GmSkSlotProc, reinterpret_cast<void*>(uintptr_t{i}),
                        nullptr);
        FrameSendMsg(slot, GM_SKILL_SLOT_MSG_SET_MODE, &mode, nullptr);
        // An agent of 0 sends nothing, leaving the slot with whatever agent it starts with.
        if (param.data)
            FrameSendMsg(slot, GM_SKILL_SLOT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{param.data}), nullptr);
    }
    FrameCreate(cluster, 0, GM_MOBILE_CLUSTER_CHILD_WEAPON_BAR, GmMobileWeaponBarProc, nullptr, nullptr);
    FrameCreate(cluster, 0, GM_MOBILE_CLUSTER_CHILD_WEAPON_TAP, GmMobileWeaponTapProc, nullptr, nullptr);
    // The count rises even when no list results; the buttons are then made without images, and
    // destruction still balances the count.
    if (s_clusters++ == 0)
        s_actionImages = FrameImageListCreateFromArt(0, 7, 18, ACTION_IMAGE, ACTION_ART, UiArtName(ART_ACTIONS),
                                                     ACTION_IMAGES);
    for (uint32_t i = 0; i < ACTION_BUTTONS; ++i) {
        const FrameId button = FrameCreate(cluster, 0, GM_MOBILE_CLUSTER_CHILD_BUTTON_FIRST + static_cast<int32_t>(i),
                                           CtlBtnProc, nullptr, nullptr);
        FrameAddClass(button, GmMobileActionButtonClass, 0);
        if (s_actionImages)
            CtlBtnSetImage(button, s_actionImages, i);
    }
}

// Converts grid units to a rectangle, with column 0 at the left and row 0 at the bottom. A child
// that does not exist is skipped, so layout may run on a partly built cluster.
void PlaceCells(FrameId cluster, int32_t code, float cw, float ch, float column, float row, float columns, float rows) {
    if (const FrameId child = FrameGetChild(cluster, code))
        FrameSetRect(child, Coord2f{column * cw, row * ch}, Coord2f{columns * cw, rows * ch});
}

// In a 600 by 500 cluster a cell is 100 by 100, so slot 4, in cell {4, 4}, goes to (400, 400). The
// areas used here do not overlap; columns 0 and 1 stay empty. When moving something, check it
// against SLOT_CELLS as well as the spans below.
void LayoutCluster(FrameId cluster, const FrameLayoutMsg& layout) {
    const float cw = layout.width / COLUMNS, ch = layout.height / ROWS;
    for (uint32_t i = 0; i < SLOTS; ++i)
        PlaceCells(cluster, static_cast<int32_t>(i), cw, ch, static_cast<float>(SLOT_CELLS[i][0]),
                   static_cast<float>(SLOT_CELLS[i][1]), 1, 1);
    PlaceCells(cluster, GM_MOBILE_CLUSTER_CHILD_WEAPON_BAR, cw, ch, 2, 0, 4, 1);
    PlaceCells(cluster, GM_MOBILE_CLUSTER_CHILD_WEAPON_TAP, cw, ch, 4, 1, 2, 2);
    // The action buttons share two cells of row 3 from column 2.
    for (uint32_t i = 0; i < ACTION_BUTTONS; ++i)
        PlaceCells(cluster, GM_MOBILE_CLUSTER_CHILD_BUTTON_FIRST + static_cast<int32_t>(i), cw, ch,
                   2 + static_cast<float>(i) * 2 / 3, 3, 2.0f / 3, 1);
}

// ---- Camera swipe zone ----

constexpr float SWIPE_DISTANCE_SQ = 9, SWIPE_HOLD_SECONDS = 0.2f;
// Marks that no finger is followed, both in the zone's record and in s_viewTouch. It must stay a
// value that no real touch index takes.
constexpr uint32_t NO_TOUCH = UINT32_MAX;
enum : uint32_t { GESTURE_NONE = 0, GESTURE_PRESSED = 1, GESTURE_SWIPING = 2 };

// One zone's gesture record, owned through the frame's word from create to destroy. While touch is
// NO_TOUCH the gesture is GESTURE_NONE; a finger going down makes it PRESSED, and distance or time
// makes it SWIPING.
struct Swipe {
    FrameId frame = 0;
    uint32_t touch = NO_TOUCH;
    uint32_t gesture = GESTURE_NONE;
    // The press position, kept for the distance test and the tap, and the point from which the
    // next movement is measured.
    Coord2f start{}, last{};
    float held = 0;
    // Starts with scaled off, so movement is just multiplied by sx and sy until a scaling message
    // arrives.
    GmSwipeScaling scaling{8, 4, false, 0, 1, 0, 1};
};

// The record lives on the stack, so the parent must take what it needs during the call. For
// GM_SWIPE_NOTIFY_MOVE the point holds a movement, not a position.
void Notify(const Swipe& s, uint32_t notifyId, Coord2f point) {
    GmSwipeNotify record{s.touch, point.x, point.y};
    FrameNotifyParent(s.frame, notifyId, &record, nullptr);
}

// Setting last here decides what the first movement covers. A drag passes its current point, so
// the distance spent on reaching the threshold turns nothing; a hold passes the press point, so
// the small drift since then is included.
void StartSwiping(Swipe& s, Coord2f point) {
    s.gesture = GESTURE_SWIPING;
    s.last = point;
    Notify(s, GM_SWIPE_NOTIFY_SWIPE_START, point);
}

// Runs the gesture from down to up. Whatever happens between, the finger's end is reported with
// the press position, so a tap lands where the finger first touched even if it drifted a little.
void OnTouch(Swipe& s, uint32_t msgId, const FrameTouchMsg& touch) {
    const Coord2f point{touch.x, touch.y};
    if (msgId == FRAME_MSG_TOUCH_DOWN) {
        // Only one finger turns the camera.
        if (s.touch != NO_TOUCH)
            return;
        s.touch = touch.index;
        s.gesture = GESTURE_PRESSED;
        s.start = s.last = point;
        s.held = 0;
        Notify(s, GM_SWIPE_NOTIFY_DOWN, point);
        return;
    }
    // Other fingers are ignored until the followed one ends. A second finger that stays down is
    // not adopted afterwards, since only a new down message starts a gesture.
    if (touch.index != s.touch)
        return;
    if (msgId == FRAME_MSG_TOUCH_MOVE) {
        if (s.gesture == GESTURE_PRESSED) {
            // Compares squares to avoid a root: 9 means 3 units. A drift of (2, 2) gives 8 and is
            // still a press; (3, 0) gives 9 and starts the swipe. That move sends the start
            // notification but no movement.
            const float dx = point.x - s.start.x, dy = point.y - s.start.y;
            if (dx * dx + dy * dy >= SWIPE_DISTANCE_SQ)
                StartSwiping(s, point);
        } else if (s.gesture == GESTURE_SWIPING) {
            // Read again on each move, so a resized window or another DPI takes effect in the
            // middle of a swipe.
            uint32_t cx = 0, cy = 0, dpiX = 0, dpiY = 0;
            EvtGetClientSize(&cx, &cy);
            EvtGetDpi(&dpiX, &dpiY);
            const Coord2f delta = GmCameraSwipeZoneScaleDelta(s.scaling, Coord2f{point.x - s.last.x, point.y - s.last.y},
                                                              Coord2u{cx, cy}, Coord2u{dpiX, dpiY});
            // Keeps the raw point, not the scaled one; otherwise the next difference would mix two
            // units.
            s.last = point;
            Notify(s, GM_SWIPE_NOTIFY_MOVE, delta);
        }
        return;
    }
    // Up or cancel: a tap unless it became a swipe.
    Notify(s, s.gesture == GESTURE_SWIPING ? GM_SWIPE_NOTIFY_SWIPE_END : GM_SWIPE_NOTIFY_TAP, s.start);
    // Cleared after the notification, because Notify puts s.touch into the record and the view
    // compares it with its own id.
    s.touch = NO_TOUCH;
    s.gesture = GESTURE_NONE;
    s.held = 0;
}

// ---- Mobile menu ----

constexpr float MENU_MARGIN = 8;
// The floating dialog each panel shows (0: none; 10 is the options window).
constexpr uint32_t PANEL_DIALOGS[GM_MOBILE_MENU_PANELS] = {0,  13, 14, 16, 8,  17, 18, 20, 23,
                                                           26, 0,  30, 39, 40, 42, 10, 54};
// PANEL_OPTIONS is a panel number, an index into PANEL_DIALOGS, where its entry is 0. The 10
// inside the table, at panel 15, is a dialog row and unrelated to it.
constexpr uint32_t PANEL_OPTIONS = 10, PANEL_STYLES = 0x80;

// Panel 4 gives the procedure of dialog row 8; panel 10 is caught before its 0 entry would be used
// as a row. Panel 0 and numbers past the table give null.
FrameProc PanelProc(uint32_t panel) {
    if (panel == 0 || panel >= GM_MOBILE_MENU_PANELS)
        return nullptr;
    return panel == PANEL_OPTIONS ? DlgOptionsProc : GmViewDialogRow(PANEL_DIALOGS[panel]).proc;
}

// ---- The view's side ----

constexpr uint32_t CAM_REQUEST_SWIPE = 5, CAM_ROTATE_BUTTONS = 4;
// The touch the view currently acts on. A notification with another id turns no camera and clicks
// nothing.
uint32_t s_viewTouch = NO_TOUCH;

}  // namespace

// ---- Action cluster ----

uintptr_t GmMobileActionClusterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The frame word is just a flag saying this cluster has been counted; destruction
            // reads it before lowering s_clusters.
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            *hdr->param = reinterpret_cast<void*>(uintptr_t{1});
            if (const void* param = *static_cast<void* const*>(data))
                CreateCluster(hdr->frameId, *static_cast<const GmMobileActionClusterParam*>(param));
            else
                CreateCluster(hdr->frameId, GmMobileActionClusterParam{0, 0});
            return 0;
        case FRAME_MSG_DESTROY:
            // The order of the tests matters: an uncounted frame must not lower the count, and a
            // counted one must lower it even if the list is null.
            if (*hdr->param && --s_clusters == 0 && s_actionImages) {
                HandleCloseSafe(s_actionImages);
                s_actionImages = nullptr;
            }
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_LAYOUT: LayoutCluster(hdr->frameId, *static_cast<const FrameLayoutMsg*>(data)); return 0;
        // The data is the agent id itself and is passed on unchanged to the slots that exist.
        case GM_MOBILE_CLUSTER_MSG_TO_SLOTS:
            for (uint32_t i = 0; i < SLOTS; ++i)
                if (const FrameId slot = FrameGetChild(hdr->frameId, static_cast<int32_t>(i)))
                    FrameSendMsg(slot, GM_SKILL_SLOT_MSG_SET_AGENT, data, nullptr);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (notify.childCode == GM_MOBILE_CLUSTER_CHILD_WEAPON_TAP && notify.notifyId == GM_MOBILE_CLUSTER_NOTIFY_TAP)
                FrameNotifyParent(hdr->frameId, GM_MOBILE_CLUSTER_NOTIFY_TAP, nullptr, nullptr);
            // The subtraction is signed so that child codes below the first button turn negative
            // and fail the range test instead of indexing the key table.
            const int32_t button = notify.childCode - GM_MOBILE_CLUSTER_CHILD_BUTTON_FIRST;
            if (button >= 0 && button < static_cast<int32_t>(ACTION_BUTTONS) && notify.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotifyParent(hdr->frameId, GM_MOBILE_CLUSTER_NOTIFY_ACTION,
                                  reinterpret_cast<void*>(uintptr_t{GM_MOBILE_ACTION_KEYS[button]}), nullptr);
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// Replaces just the base weapon bar's layout and measuring; other messages fall to the base. In a
// bar 400 wide, set 2 starts at 200 and is 100 wide.
uintptr_t GmMobileWeaponBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = GmWeaponBarProc; return 0;
        case FRAME_MSG_LAYOUT: {
            // The four sets side by side, a quarter of the width each.
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            const float quarter = layout.width / 4;
            for (uint32_t set = 0; set < 4; ++set)
                if (const FrameId slot = FrameGetChild(hdr->frameId, GmWeaponBarSlotCode(set)))
                    FrameSetRect(slot, Coord2f{quarter * static_cast<float>(set), 0}, Coord2f{quarter, layout.height});
            return 0;
        }
        // Takes the whole offered size, since the cluster's grid decides how large the bar is.
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            if (measure.size)
                *measure.size = {measure.width, measure.height};
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// Reports a tap when the button that was pressed first is released. Pressing button 0 stores 1;
// releasing button 1 compares 2 with it and does nothing, and further presses meanwhile are
// ignored.
uintptr_t GmMobileWeaponTapProc(const FrameMsgHdr* hdr, void* data, void* result) {
    constexpr uintptr_t NO_BUTTON = 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameCreate(hdr->frameId, FRAME_STYLE_FILL_PARENT, 0, GmWeaponSetIconProc, nullptr, nullptr);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            // The word keeps the first pressed button, plus one so that button 0 counts.
            if (*hdr->param == reinterpret_cast<void*>(NO_BUTTON))
                *hdr->param = reinterpret_cast<void*>(uintptr_t{static_cast<const FrameMouseMsg*>(data)->button} + 1);
            return 0;
        case FRAME_MSG_MOUSE_UP:
            if (*hdr->param == reinterpret_cast<void*>(uintptr_t{static_cast<const FrameMouseMsg*>(data)->button} + 1)) {
                *hdr->param = reinterpret_cast<void*>(NO_BUTTON);
                // The word is already cleared here, so the next press starts afresh whatever the
                // parent does with the tap.
                FrameNotifyParent(hdr->frameId, GM_MOBILE_CLUSTER_NOTIFY_TAP, nullptr, nullptr);
            }
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// A class added on top of CtlBtnProc: it answers the metrics query and drops element 0, while
// other elements and messages continue to the button.
uintptr_t GmMobileActionButtonClass(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case CTL_BTN_MSG_GET_METRICS:
            if (result) {
                auto& metrics = *static_cast<CtlBtnMetrics*>(result);
                metrics.imagePlacement = CTL_BTN_IMAGE_FIT;
                std::fill(std::begin(metrics.imageInsets), std::end(metrics.imageInsets), ACTION_BUTTON_INSET);
            }
            return 0;
        case FRAME_MSG_ADD_ELEMENT:
            // No background: the image is the button.
            if (static_cast<const FrameAddElementMsg*>(data)->kind == 0)
                return 0;
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- Camera swipe zone ----

float GmCameraSwipeZoneFactor(const GmSwipeScaling& scaling, float screenInches) {
    // Interpolates between the two factors by screen size, clamped at both ends. With sizes 4 to 8
    // and factors 1 to 3, a 6 inch screen gives t = 0.5 and a factor of 2. An empty or reversed
    // range uses maxFactor, which also avoids dividing by zero.
    const float range = scaling.maxSize - scaling.minSize;
    const float t = range > 0 ? std::clamp((screenInches - scaling.minSize) / range, 0.0f, 1.0f) : 1.0f;
    return scaling.minFactor + (scaling.maxFactor - scaling.minFactor) * t;
}

Coord2f GmCameraSwipeZoneScaleDelta(const GmSwipeScaling& scaling, Coord2f delta, Coord2u clientSize, Coord2u dpi) {
    // Without scaling, or when a size or DPI is reported as 0, the movement stays in pixels. The
    // scaled path below returns inches over the factor, so sx and sy have different magnitudes in
    // the two modes.
    if (!scaling.scaled || !dpi.x || !dpi.y || !clientSize.x || !clientSize.y)
        return {delta.x * scaling.sx, delta.y * scaling.sy};
    // Pixels are fractions of the screen times its size; the screen's size in inches is its
    // client size over the DPI.
    const float inchesX = delta.x / static_cast<float>(dpi.x), inchesY = delta.y / static_cast<float>(dpi.y);
    // The shorter side decides, so turning the device does not change the factor. A 1920 by 1080
    // client at 96 DPI is 20 by 11.25 inches and counts as 11.25; 48 pixels are half an inch,
    // which factor 2 halves to 0.25.
    const float screen = std::min(static_cast<float>(clientSize.x) / static_cast<float>(dpi.x),
                                  static_cast<float>(clientSize.y) / static_cast<float>(dpi.y));
    const float f = GmCameraSwipeZoneFactor(scaling, screen);
    return {inchesX / f * scaling.sx, inchesY / f * scaling.sy};
}

uintptr_t GmCameraSwipeZoneProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Class-wide messages carry no frame and no record.
    if (!hdr->frameId)
        return 0;
    // Null until create has run and again after destroy; the test after the first switch sends
    // other messages in those states to the base.
    auto* s = static_cast<Swipe*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!s, "!*hdr.param");
            s = new Swipe;
            s->frame = hdr->frameId;
            *hdr->param = s;
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            FrameSetTouchFlags(hdr->frameId, FRAME_TOUCH_INPUT, 0);
            // The update broadcast drives the hold timer: a finger at rest sends no move messages
            // that could do it.
            FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_UPDATE);
            return 0;
        case FRAME_MSG_DESTROY:
            delete s;
            *hdr->param = nullptr;
            return 0;
        default: break;
    }
    if (!s)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case GM_SWIPE_MSG_SET_SENSITIVITY:
            if (data) {
                const auto* v = static_cast<const float*>(data);
                // Changes the two multipliers and turns scaling off; the stored sizes and factors
                // stay but are not used.
                s->scaling.sx = v[0];
                s->scaling.sy = v[1];
                s->scaling.scaled = false;
            }
            return 0;
        case GM_SWIPE_MSG_SET_SCALING:
            if (data) {
                const auto* v = static_cast<const float*>(data);
                // Expects six floats and replaces the whole scaling, multipliers included, so a
                // sensitivity set earlier is lost. The last of the two messages wins.
                s->scaling = {v[0], v[1], true, v[2], v[3], v[4], v[5]};
            }
            return 0;
        case FRAME_MSG_TOUCH_DOWN:
        case FRAME_MSG_TOUCH_MOVE:
        case FRAME_MSG_TOUCH_UP:
        case FRAME_MSG_TOUCH_CANCEL:
            if (data)
                OnTouch(*s, hdr->msgId, *static_cast<const FrameTouchMsg*>(data));
            return 0;
        case FRAME_MSG_UPDATE:
            // A finger held still long enough turns into a swipe from where it went down.
            if (data && s->gesture == GESTURE_PRESSED) {
                // Time adds up from the press and small drifts do not reset it. With updates of
                // 0.07 s the third one reaches 0.21 and starts the swipe.
                s->held += static_cast<const FrameUpdateMsg*>(data)->smoothed;
                if (s->held >= SWIPE_HOLD_SECONDS)
                    StartSwiping(*s, s->start);
            }
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// ---- Mobile menu ----

uintptr_t GmMobileMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = UiCtlDlgProc;
            *create.baseFlags = GM_MOBILE_MENU_DIALOG_FLAGS;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            // The whole screen but a margin; the title stays empty.
            FrameSetPosition(hdr->frameId, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_RIGHT |
                                                             FRAME_ANCHOR_TOP,
                                                         MENU_MARGIN, MENU_MARGIN, MENU_MARGIN, MENU_MARGIN});
            // The create parameter is the panel number itself, not a pointer to one. It also
            // becomes the child's code.
            const uint32_t panel = FrameWordOf(*static_cast<void* const*>(data));
            if (const FrameProc proc = PanelProc(panel))
                FrameCreate(hdr->frameId, PANEL_STYLES, static_cast<int32_t>(panel), proc, nullptr, nullptr);
            // Goes on to the dialog base, which must see the create message too; a panel without a
            // procedure leaves an empty dialog.
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- The view's side ----

namespace {

// A tap on the zone is a primary click on the world under it, pressed and let go at once.
void TapWorld(FrameId view, FrameId zone, const GmSwipeNotify& touch) {
    // The zone's point is first mapped into the view's coordinates and then normalized, the form
    // in which the click message carries it.
    Coord2f point{};
    FrameMapPoint(&point, zone, Coord2f{touch.x, touch.y}, view);
    point = FrameLocalToNormalized(view, point);
    const FrameMouseMsg click{0, 0, point.x, point.y, 1, 1, 0};
    GmViewClickWorld(view, click);
    if (MissionCliIsObserver())
        return;
    // No mouse-up message follows a tap, so the walking state is released by hand here. Observers
    // return before this step.
    GmWalkMouseUp();
    GmWalkSetButtons(0, false);
}

}  // namespace

// Returns true for anything sent by the cluster or the swipe zone, even ids it does not act on,
// and false for other children so that the caller can handle them.
bool GmViewMobileNotify(FrameId view, const FrameNotifyMsg& notify) {
    if (notify.childCode == GM_VIEW_CHILD_MOBILE_ACTIONS) {
        if (notify.notifyId == GM_MOBILE_CLUSTER_NOTIFY_TAP)
            GmViewActOnAgent(AvSelectGetTarget(), 0, 0);
        else if (notify.notifyId == GM_MOBILE_CLUSTER_NOTIFY_ACTION)
            GmViewOnKeyDown(view, FrameKeyMsg{FrameWordOf(notify.data), 0, 0});
        return true;
    }
    if (notify.childCode != GM_VIEW_CHILD_SWIPE_ZONE)
        return false;
    const auto* touch = static_cast<const GmSwipeNotify*>(notify.data);
    if (!touch)
        return true;
    switch (notify.notifyId) {
        case GM_SWIPE_NOTIFY_DOWN:
            // The zone reports a first finger only while it follows none: a down is always a
            // new gesture, so a touch the view missed the end of is never followed for good.
            s_viewTouch = touch->touchId;
            break;
        case GM_SWIPE_NOTIFY_SWIPE_START:
            // The view's operation may be absent, so it is tested before the call.
            if (GmViewGetOps()->camSetRequest)
                GmViewGetOps()->camSetRequest(CAM_REQUEST_SWIPE, true);
            break;
        case GM_SWIPE_NOTIFY_MOVE:
            if (touch->touchId == s_viewTouch)
                GmCamRotate(CAM_ROTATE_BUTTONS, Coord2f{touch->x, touch->y});
            break;
        case GM_SWIPE_NOTIFY_TAP:
            if (touch->touchId == s_viewTouch) {
                // The click uses the frame that sent the notification as the zone, and the touch
                // is forgotten only after the click is done.
                TapWorld(view, notify.frameId, *touch);
                s_viewTouch = NO_TOUCH;
            }
            break;
        case GM_SWIPE_NOTIFY_SWIPE_END:
            if (touch->touchId == s_viewTouch)
                s_viewTouch = NO_TOUCH;
            break;
        default: break;
    }
    return true;
}
