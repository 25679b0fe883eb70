// Gamepad navigation. Buttons become keys per modifier layer (with tap and hold variants),
// navigation actions offered to the keyboard focus and to the cursor target, and a cursor
// overlay moved by the left stick that stands in for the mouse pointer: it scrolls with
// the right stick, jumps between frames on flicks and d-pad presses, and snaps onto frames.
// The mouse and keyboard modules are driven through the input operations they install.
// Every public entry point does nothing until FrameGamepadEnable.
#include "Engine/Frame/FrFrame.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Turns pad events into key presses, navigation messages and a virtual pointer, with all working
// state in one record. Each button or axis event first marks its pad active, which can switch
// cursor mode on. A press is then tried in turn as a click, a navigation action, a listener
// message and a key. In cursor mode the stick events only store positions; the tick turns them
// into flicks, movement and scrolling, and it also ages held buttons. Handlers may destroy frames,
// so ids are checked again after sends, and the destruction hook clears the raw frame pointers
// kept here.
constexpr uint32_t FLICK_DIR_COUNT = 4;
constexpr uint32_t HOLD_MS = 250;
constexpr uint32_t DOUBLE_CLICK_MS = 400;
constexpr uint32_t MOUSE_TAKEOVER_MS = 2000;
constexpr float CURSOR_HIT_RADIUS = 20;
// Preset in both coordinates of a snap query. It is compared exactly, so an answer counts as a
// point only when both coordinates were changed.
constexpr float NO_POINT = 100000;
constexpr uint32_t CONSUMED = 0xFFFFFFFF;  // a pressed entry taken by navigation
constexpr uint32_t MOUSE_TAKES_INPUT = 0x1 | 0x10;
constexpr uint32_t MOUSE_HOVER = 0x10;
constexpr uint32_t VISIBILITY = FRAME_STATE_INVISIBLE_MASK;

// Indexed by button; 0 means no navigation action. Actions 3 to 6 are moves, and action minus 3 is
// the index into FLICK_VECTOR: button 14 gives action 3, so direction 0 (left), and button 13
// gives action 6, so direction 3 (down).
constexpr uint32_t ACTION_MAPPING[GAMEPAD_BUTTON_COUNT] = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 6, 3, 5, 4, 0, 0, 0, 0};
// The order left, right, up, down (y up) is relied on elsewhere: SpanOf takes directions below 2
// as horizontal, Score switches on the index, and the tick computes it from the stick.
constexpr Coord2f FLICK_VECTOR[FLICK_DIR_COUNT] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};

// A pressed button whose tap or hold meaning is still open. The tick adds its milliseconds to
// elapsed and removes the record when the hold time is reached; a record still present at release
// is therefore a tap.
struct Hold {
    uint32_t button, holdKey, tapKey, elapsed;
};

// State of the flick detector: 0 before its first run, 1 with the stick at rest, 2 once it left
// rest, 3 once it passed the threshold. start is the frame under the pointer when the stick left
// rest.
struct Flick {
    float smoothed = 0, time = 0;
    uint32_t state = 0;
    Coord2f vector{0, 0};
    bool snapRequest = false;
    Frame* start = nullptr;
    float threshold = 0, timeout = 0, maxSnapArea = 0;
};

// The member initialisers are the module's defaults, because FrGamepadReset assigns a fresh
// record. Any raw Frame pointer added here must also be cleared in FrGamepadPartDestroy.
struct Gamepad {
    bool support = false;
    bool active = false;
    int32_t pad = -1;
    bool present = false;
    bool cursorAllowed = false;
    // Equals the length of cursorUserIds; FrameGamepadAddCursorUser and
    // FrameGamepadRemoveCursorUser change both together.
    uint32_t cursorUsers = 0;
    std::vector<FrameId> cursorUserIds, snapWaiting;
    bool userToggle = false;
    bool cursorMode = false;
    FrameId overlay = 0;
    float overlaySize = 0, radius = 0;
    Coord2f artDims{0, 0};
    Coord2f offset{0, 0};  // overlay corner minus the cursor point
    Coord2f point{0, 0};   // the cursor point
    float speed = 0, acceleration = 0;
    float deadX = 0, deadY = 0;
    float lastSpeed = 0;
    Coord2f left{0, 0}, right{0, 0};
    Frame* target = nullptr;
    bool overridesApplied = false;
    // Stack of modifier layers with the current one last. The 0 at the bottom is never removed, so
    // Top always has an element, and searches for a real modifier start one past the beginning.
    std::vector<uint32_t> modifiers{0};
    bool latch = false;
    std::vector<Hold> holds;
    // Parallel arrays: savedTargets[i] is the navigation target that was current when
    // modalStack[i] was pushed. Insert and erase in both at the same index.
    std::vector<Frame*> modalStack, savedTargets;
    // The frame whose snap was put off because it had no layout yet; FrGamepadOnStateChange
    // resumes it.
    Frame* layoutWait = nullptr;
    Flick flick;
    uint32_t virtualButtons = 0;
    uint32_t lastClick = 0;
    // Tells whether lastClick holds the first press of a possible pair. Without it, a press soon
    // after tick time 0 would pass for a double click.
    bool clickSeen = false;
    // positionDirty asks the next tick to report the cursor point to the mouse module. repost asks
    // for one more report after the virtual button is released, when the cursor was placed during
    // the press.
    bool positionDirty = false, repost = false;
    uint32_t tickTime = 0, lastInput = 0;
    std::vector<Frame*> listeners;
    FrameGamepadKey defaultMap[OS_GAMEPAD_MODIFIER_COUNT][GAMEPAD_BUTTON_COUNT] = {};
    // The map that presses are looked up in: a copy of defaultMap with the target's overrides laid
    // over layer 0. SetTarget builds it again on every call.
    FrameGamepadKey activeMap[OS_GAMEPAD_MODIFIER_COUNT][GAMEPAD_BUTTON_COUNT] = {};
    uint32_t axisMap[OS_GAMEPAD_MODIFIER_COUNT][GAMEPAD_AXIS_COUNT] = {};
    uint32_t modifierKeys[OS_GAMEPAD_MODIFIER_COUNT] = {};
    // The key sent down for each button, so that the release matches it even when the layer or the
    // map has changed since. 0 means there is nothing to release.
    uint32_t pressed[GAMEPAD_BUTTON_COUNT] = {};
    HGrMaterial artMaterial = nullptr;
    HGrTexture imageTexture = nullptr;
    HGrMaterial imageMaterial = nullptr;
};
Gamepad s_g;
// Borrowed table, null while nothing is installed, so each use checks both the table and the
// entry. It lies outside the state record and therefore survives FrGamepadReset.
const FrGamepadInputOps* s_ops;

Frame* Get(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameFromId(frameId);
}

void* Value(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t{value});
}

uint32_t Top() {
    return s_g.modifiers.back();
}

uint32_t MouseFlags(const Frame* frame) {
    // The cursor overlay is never under the cursor; without a mouse module every other
    // frame keeps the flags it is created with.
    for (const Frame* f = frame; f; f = f->relation.parent)
        if (s_g.overlay && f->msg.m_id == s_g.overlay)
            return 0;
    return s_ops && s_ops->mouseFlags ? s_ops->mouseFlags(frame) : 0x11;
}

bool TakesMouse(const Frame* frame) {
    return (MouseFlags(frame) & MOUSE_TAKES_INPUT) != 0;
}

Frame* PointerFrame() {
    return s_ops && s_ops->pointerFrame ? s_ops->pointerFrame() : nullptr;
}

void KeyDown(uint32_t key) {
    if (s_ops && s_ops->keyDown)
        s_ops->keyDown(key);
}

void KeyUp(uint32_t key) {
    if (s_ops && s_ops->keyUp)
        s_ops->keyUp(key);
}

// Cursor points are kept in frame units, while the input operations take fractions of the screen:
// x = 480 on a screen 1920 wide becomes 0.25.
Coord2f Normalised(Coord2f point) {
    Coord2f screen = FrameGetScreenSize();
    return Coord2f{point.x / screen.x, point.y / screen.y};
}

// Used after a message was sent, since the handler may have destroyed the frame. Take the id
// before sending, because the record can't be read afterwards. The validity test comes first
// because FrameFromId is fatal for a dead id.
bool Alive(const Frame* frame, FrameId id) {
    return FrameIsValid(id) && FrameFromId(id) == frame;
}

// A frame counts as below itself, so a modal frame passes its own UnderModal test.
bool Below(const Frame* ancestor, const Frame* frame) {
    for (const Frame* f = frame; f; f = f->relation.parent)
        if (f == ancestor)
            return true;
    return false;
}

bool UnderModal(const Frame* frame) {
    return s_g.modalStack.empty() || Below(s_g.modalStack.back(), frame);
}

// Shared edges count as contained, so two equal rectangles contain each other.
bool Contains(const FrameRect& outer, const FrameRect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

Coord2f Centre(const FrameRect& r) {
    return Coord2f{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
}

// A point a frame answered in its own coordinates, back in frame units.
Coord2f FromLocal(const Frame* frame, Coord2f local) {
    // Normalised coordinates must become frame-sized local units before the inner origin is added.
    if (frame->styles & FRAME_STYLE_NORMALIZED)
        local = FrameNormalizedToLocal(frame->msg.m_id, local);
    return Coord2f{local.x + frame->rect.inner.x0, local.y + frame->rect.inner.y0};
}

void Broadcast(uint32_t msgId, void* data) {
    FrMsgBroadcast(msgId, data, nullptr);
}

// ---- Listeners -----------------------------------------------------------------------

// Sends to the listeners holding every bit of flags, deepest first, equal depths in list
// order, until one answers non-zero.
bool SendToListeners(uint32_t flags, uint32_t msgId, void* data) {
    // Works on a copy, because a handler may add or remove listeners while the messages go out.
    std::vector<Frame*> order;
    for (Frame* frame : s_g.listeners)
        if ((frame->gamepad.flags & flags) == flags && UnderModal(frame))
            order.push_back(frame);
    std::stable_sort(order.begin(), order.end(),
                     [](const Frame* a, const Frame* b) { return a->relation.depth > b->relation.depth; });
    // The ids are read before the first send; by the time a later frame's turn comes, an earlier
    // handler may have destroyed it.
    std::vector<FrameId> ids;
    for (Frame* frame : order)
        ids.push_back(frame->msg.m_id);
    for (size_t i = 0; i < order.size(); ++i) {
        // The flags are tested again as well, so a frame that lost a needed flag through an
        // earlier handler is passed over.
        if (!Alive(order[i], ids[i]) || (order[i]->gamepad.flags & flags) != flags)
            continue;
        uint32_t result = 0;
        if (FrMsgSend(order[i], msgId, data, &result) || result)
            return true;
    }
    return false;
}

// ---- Target and modifiers --------------------------------------------------------------

void SetTarget(Frame* frame) {
    s_g.target = frame;
    // Starting from the defaults removes the previous target's overrides. It also makes a repeated
    // call for the same frame pick up overrides that were changed in the meantime.
    std::memcpy(s_g.activeMap, s_g.defaultMap, sizeof(s_g.activeMap));
    bool applied = false;
    if (frame && frame->gamepad.overrideCount) {
        // An override replaces the whole layer 0 entry, so the button loses its tap and hold keys
        // while this frame is the target. Buttons out of range are ignored.
        for (uint32_t i = 0; i < frame->gamepad.overrideCount; ++i) {
            const FrameGamepadOverride& o = frame->gamepad.overrides[i];
            if (o.button < GAMEPAD_BUTTON_COUNT)
                s_g.activeMap[0][o.button] = FrameGamepadKey{o.key, 0, 0};
        }
        applied = true;
    }
    // Broadcast only when overrides come into force or cease. A change from one overriding target
    // straight to another sends nothing.
    if (applied != s_g.overridesApplied) {
        s_g.overridesApplied = applied;
        Broadcast(FRAME_MSG_GAMEPAD_MAPPING, nullptr);
    }
}

void BroadcastModifier(uint32_t modifier, uint32_t pressed) {
    FrameGamepadModifierMsg msg{modifier, pressed};
    Broadcast(FRAME_MSG_GAMEPAD_MODIFIER, &msg);
}

// Makes m the top layer, moving it up if it was already further down. Listeners hear the old top
// go off before the new one comes on: with the stack 0, 1, pushing 2 sends 1 off, then 2 on, and
// leaves 0, 1, 2.
void PushModifier(uint32_t m) {
    ASSERTMSG(m != FRAME_GAMEPAD_MODIFIER_NONE, "modifierIndex != FRAME_GAMEPAD_MODIFIER_NONE");
    uint32_t old = Top();
    if (m == old)
        return;
    auto& stack = s_g.modifiers;
    stack.erase(std::remove(stack.begin() + 1, stack.end(), m), stack.end());
    if (old)
        BroadcastModifier(old, 0);
    stack.push_back(m);
    BroadcastModifier(m, 1);
}

// Only the top layer has been announced as on, so removing a lower one is silent. From 0, 1, 2,
// removing 1 sends nothing, while removing 2 sends 2 off and 1 on again.
void RemoveModifier(uint32_t m) {
    auto& stack = s_g.modifiers;
    auto it = std::find(stack.begin() + 1, stack.end(), m);
    if (it == stack.end())
        return;
    bool wasTop = it + 1 == stack.end();
    stack.erase(it);
    if (wasTop) {
        BroadcastModifier(m, 0);
        if (Top())
            BroadcastModifier(Top(), 1);
    }
}

// One message is enough: the layers below the top were announced as off when they were covered.
void ResetModifiers() {
    if (Top())
        BroadcastModifier(Top(), 0);
    s_g.modifiers.assign(1, 0);
}

// Returns 0 when the key is no modifier. Slot 0 is not searched and unset slots are skipped, so
// key 0 never matches.
uint32_t ModifierOfKey(uint32_t key) {
    for (uint32_t m = 1; m < OS_GAMEPAD_MODIFIER_COUNT; ++m)
        if (s_g.modifierKeys[m] && key == s_g.modifierKeys[m])
            return m;
    return 0;
}

// ---- Cursor mode ---------------------------------------------------------------------

void SnapPending();
void SnapTo(Frame* frame);

void MoveOverlay() {
    if (s_g.overlay && FrameIsValid(s_g.overlay))
        FrameMove(s_g.overlay, Coord2f{s_g.point.x + s_g.offset.x, s_g.point.y + s_g.offset.y});
}

void SendMove() {
    if (s_ops && s_ops->move)
        s_ops->move(Normalised(s_g.point), s_g.virtualButtons);
}

// The one place where cursor mode changes. It needs an overlay, permission, an active pad, and
// either a cursor user or the user's toggle. Call it after changing any of these; without a change
// of outcome it does nothing.
void UpdateCursorMode() {
    bool want = s_g.overlay && s_g.cursorAllowed && s_g.active && (s_g.cursorUsers > 0 || s_g.userToggle);
    if (want == s_g.cursorMode)
        return;
    if (want) {
        FrameShow(s_g.overlay, 1);
        if (s_ops && s_ops->setCursorMode)
            s_ops->setCursorMode(true);
        s_g.cursorMode = true;
        Broadcast(FRAME_MSG_GAMEPAD_CURSOR, Value(1));
        // Must follow the setting of cursorMode, because TrySnap and SnapTo refuse to work outside
        // it.
        SnapPending();
        return;
    }
    SetTarget(nullptr);
    // Axis events store the sticks only in cursor mode, so a deflection left here would move or
    // scroll again on re-entry, even if the stick had been let go meanwhile.
    s_g.left = s_g.right = Coord2f{0, 0};
    s_g.cursorMode = false;
    s_g.positionDirty = s_g.repost = false;
    if (s_g.overlay && FrameIsValid(s_g.overlay))
        FrameShow(s_g.overlay, 0);
    if (s_ops && s_ops->setCursorMode)
        s_ops->setCursorMode(false);
    Broadcast(FRAME_MSG_GAMEPAD_CURSOR, Value(0));
}

// Losing the pad withdraws the cursor permission only while the cursor is in use; outside cursor
// mode the permission stays as it was.
void SetPresent(bool active) {
    s_g.present = active;
    if (active || s_g.cursorMode) {
        s_g.cursorAllowed = active;
        UpdateCursorMode();
    }
}

// What every axis and button event does first.
void Input(uint32_t pad) {
    FrameSetGamepadActive(1, pad);
    s_g.lastInput = s_g.tickTime;
    // Without the operation the mouse counts as idle for ever. With it, a press or release within
    // the last 2000 ms keeps this step from giving back the permission that mouse input took away.
    uint32_t idle = s_ops && s_ops->mouseIdleMs ? s_ops->mouseIdleMs() : UINT32_MAX;
    if (idle > MOUSE_TAKEOVER_MS) {
        if (s_ops && s_ops->hidePointer)
            s_ops->hidePointer();
        s_g.cursorAllowed = true;
        UpdateCursorMode();
    }
}

// ---- Snapping --------------------------------------------------------------------------

bool AskSnap(Frame* frame, Coord2f point, FrameGamepadSnapResult* result, uint32_t flags) {
    *result = FrameGamepadSnapResult{0, NO_POINT, NO_POINT, 0, 0, flags};
    // The result was preset to no frame and no point, so a handler that fills in nothing reads as
    // having no preference. The point goes out in the frame's own coordinates.
    Coord2f local = FrFrameToLocal(frame, point);
    return FrMsgSend(frame, FRAME_MSG_GAMEPAD_SNAP, &local, result) != 0;
}

bool HasPoint(const FrameGamepadSnapResult& r) {
    return r.x != NO_POINT && r.y != NO_POINT;
}

// Asks the frame and the descendants it names for a point; false when one said stop.
bool ResolveSnap(Frame** frame, Coord2f* point, bool* found) {
    *found = false;
    // Each round moves strictly down to a descendant the frame named, so the walk ends. Returning
    // true without a point means that *frame is the final frame and the caller should take its
    // centre.
    for (Frame* f = *frame;;) {
        FrameId id = f->msg.m_id;
        FrameGamepadSnapResult r;
        AskSnap(f, s_g.point, &r, 0);
        if (!Alive(f, id))
            return false;
        *frame = f;
        if (r.stop)
            return false;
        if (HasPoint(r)) {
            *point = FromLocal(f, Coord2f{r.x, r.y});
            *found = true;
            return true;
        }
        if (!r.frame || !FrameIsValid(r.frame))
            return true;
        Frame* next = FrameFromId(r.frame);
        // A frame that names itself, or one outside its own subtree, ends the walk here instead of
        // redirecting it.
        if (next == f || !Below(f, next))
            return true;
        f = next;
    }
}

bool InClip(const Frame* frame, Coord2f p) {
    const FrameRect& c = frame->rect.clip;
    return p.x >= c.x0 && p.x <= c.x1 && p.y >= c.y0 && p.y <= c.y1;
}

// The ancestors are asked for a point the frame's clip rectangle does not cut off.
bool SnapUp(Frame* start, Frame** frame, Coord2f* point) {
    // Starts above the frame already resolved. The query carries flags 1 here and 0 in
    // ResolveSnap, so a handler can tell the two apart. The result is false when the ancestors run
    // out, one dies or a redirected query says stop.
    for (Frame* a = (*frame)->relation.parent; a; a = a->relation.parent) {
        FrameId id = a->msg.m_id;
        FrameGamepadSnapResult r;
        uintptr_t answer = AskSnap(a, s_g.point, &r, 1);
        if (!Alive(a, id))
            return false;
        bool named = r.frame && FrameIsValid(r.frame);
        if (!answer && !named && !HasPoint(r))
            continue;
        // A named frame inside the subtree the snap began in is not followed, since that is where
        // the cut-off point came from. The ancestor's own point or centre is used then.
        if (named && !Below(start, FrameFromId(r.frame))) {
            Frame* from = FrameFromId(r.frame);
            bool found = false;
            if (!ResolveSnap(&from, point, &found))
                return false;
            if (!found)
                *point = Centre(from->rect.outer);
            *frame = from;
            return true;
        }
        *frame = a;
        *point = HasPoint(r) ? FromLocal(a, Coord2f{r.x, r.y}) : Centre(a->rect.outer);
        return true;
    }
    return false;
}

// Places the cursor for frame in three steps: the frame and its descendants choose a point, the
// ancestors are asked if that point is clipped away, and otherwise the point is pulled to the edge
// of the clip rectangle.
void SnapTo(Frame* frame) {
    if (!s_g.cursorMode)
        return;
    // Without a layout the rectangles can't be used yet. The frame is remembered, and the snap
    // runs when its laid-out state bit turns on.
    if (!(frame->state & FRAME_STATE_LAID_OUT)) {
        s_g.layoutWait = frame;
        return;
    }
    Frame* f = frame;
    Coord2f point{0, 0};
    bool found = false;
    if (!ResolveSnap(&f, &point, &found))
        return;
    if (!found)
        point = Centre(f->rect.outer);
    if (!InClip(f, point)) {
        Frame* up = f;
        Coord2f upPoint = point;
        if (SnapUp(frame, &up, &upPoint)) {
            f = up;
            point = upPoint;
        } else {
            // A point at x = 350 in a clip range of 100 to 300 ends at 300. The inner max keeps
            // the upper bound from falling below the lower one, which std::clamp does not allow,
            // when the clip rectangle is empty or inverted.
            const FrameRect& c = f->rect.clip;
            point = Coord2f{std::clamp(point.x, c.x0, std::max(c.x0, c.x1)),
                            std::clamp(point.y, c.y0, std::max(c.y0, c.y1))};
        }
    }
    if (f->state & FRAME_STATE_LAID_OUT)
        FrameGamepadSetCursorPos(point);
    else
        s_g.layoutWait = f;
}

// True means the snap was handed to SnapTo, which may only have put it off until layout. forced
// skips the tests for visibility, flag, area and mouse input. The area limit is in square frame
// units: a frame of 40 by 30 needs a limit of at least 1200.
bool TrySnap(Frame* frame, bool forced) {
    if (!s_g.cursorMode)
        return false;
    const FrameRect& r = frame->rect.outer;
    float area = (r.x1 - r.x0) * (r.y1 - r.y0);
    if ((FrameIsVisible(frame->msg.m_id) && (frame->gamepad.flags & FRAME_GAMEPAD_SNAP) &&
         area <= s_g.flick.maxSnapArea && TakesMouse(frame)) ||
        forced) {
        SnapTo(frame);
        return true;
    }
    return false;
}

// Finds the target whose x0, y0 corner is nearest to the given corner. Squared distances suffice
// for comparing: from (0, 1080), a frame at (30, 1040) scores 900 + 1600 = 2500. The search does
// not go below a target, and on a tie the first one found stays.
void FindFirstTarget(Frame* frame, Coord2f corner, Frame** best, float* bestDistanceSq) {
    for (Frame* child = frame->relation.childList.Head(); child; child = frame->relation.childList.Next(child)) {
        if (child->gamepad.flags & FRAME_GAMEPAD_TARGET) {
            float dx = child->rect.outer.x0 - corner.x, dy = child->rect.outer.y0 - corner.y;
            float d = dx * dx + dy * dy;
            if (!*best || d < *bestDistanceSq) {
                *best = child;
                *bestDistanceSq = d;
            }
        } else {
            FindFirstTarget(child, corner, best, bestDistanceSq);
        }
    }
}

void SnapPending() {
    if (s_g.snapWaiting.empty())
        return;
    // Only the most recent request is served. The list is emptied first, so older requests are
    // dropped even if this frame no longer exists.
    FrameId waiting = s_g.snapWaiting.back();
    s_g.snapWaiting.clear();
    if (!FrameIsValid(waiting))
        return;
    Frame* frame = FrameFromId(waiting);
    if (frame->gamepad.flags & FRAME_GAMEPAD_TARGET) {
        SetTarget(frame);
        TrySnap(frame, true);
        return;
    }
    Frame* first = nullptr;
    float distanceSq = 0;
    FindFirstTarget(frame, Coord2f{0, FrameGetScreenSize().y}, &first, &distanceSq);
    if (!first)
        return;
    SetTarget(first);
    TrySnap(frame, true);
}

// ---- Directional moves -------------------------------------------------------------------

struct Span {
    float lo, hi;  // across the move
    float extent;  // along the move
};

// For a horizontal move the span across is vertical, and the reverse: a rectangle 100 wide and 20
// high at the origin gives lo 0, hi 20 and extent 100 for direction 1.
Span SpanOf(const FrameRect& r, uint32_t direction) {
    if (direction < 2)
        return Span{r.y0, r.y1, r.x1 - r.x0};
    return Span{r.x0, r.x1, r.y1 - r.y0};
}

// Working data of one directional move. source is the rectangle the move leaves from: the current
// frame's when it is a candidate itself, else the overlay's.
struct MoveSearch {
    uint32_t direction;
    Frame* current;
    FrameRect source, overlay;
    Span overlaySpan, currentSpan;
    Frame* best = nullptr;
    float bestGap = 0, bestOverlap = 0;
};

// Rates one candidate by its gap along the move and its overlap across it, and keeps it if it
// beats the best so far. Visit order matters only for ties, where the earlier one stays.
void Score(MoveSearch& m, Frame* candidate) {
    const FrameRect& c = candidate->rect.outer;
    // A frame that encloses the source is no destination, unless it handles flicks itself.
    if (Contains(c, m.source) && !(candidate->gamepad.flags & FRAME_GAMEPAD_FLICK))
        return;
    // For a candidate inside the source, the gap runs from the overlay's edge and the overlap is
    // taken against the current frame's span. For one outside, the gap runs from the source's edge
    // and the overlap is taken against the overlay's span.
    const bool inside = Contains(m.source, c);
    const FrameRect& ref = inside ? m.overlay : m.source;
    const Span& span = inside ? m.currentSpan : m.overlaySpan;
    float gap = 0;
    // Positive when the candidate lies wholly ahead. Moving right from an edge at 200 to a frame
    // starting at 230 gives 30, and a navigation margin of 10 brings that down to 20.
    switch (m.direction) {
        case 0: gap = ref.x0 - c.x1; break;
        case 1: gap = c.x0 - ref.x1; break;
        case 2: gap = c.y0 - ref.y1; break;
        default: gap = ref.y0 - c.y1; break;
    }
    const float margin = candidate->gamepad.navMargin;
    gap -= margin;
    // A candidate may start slightly behind the edge, by up to 8.5 percent of the extent: with an
    // extent of 200, a gap of -17 still passes and is then treated as 0.
    if (gap < 0 && -gap > span.extent * 0.085f)
        return;
    gap = std::max(gap, 0.0f);
    Span cs = SpanOf(c, m.direction);
    // The margin widens the overlap. The cap at the span's own width means that a candidate
    // covering the whole span gains nothing by being larger still.
    float overlap = std::min(cs.hi - span.lo, span.hi - cs.lo) + margin;
    overlap = std::min(overlap, span.hi - span.lo);
    if (overlap <= 0)
        return;
    // Ten units more overlap make up for one unit more gap. Against a best of gap 20 and overlap
    // 30, a candidate with gap 22 and overlap 60 wins, because 22 is less than (60 - 30) / 10 + 20
    // = 23.
    if (!m.best || gap < (overlap - m.bestOverlap) / 10 + m.bestGap) {
        m.best = candidate;
        m.bestGap = gap;
        m.bestOverlap = overlap;
    }
}

// True when the frame or one below it was a candidate.
bool FindCandidates(MoveSearch& m, Frame* frame) {
    bool childFound = false;
    for (Frame* child = frame->relation.childList.Head(); child; child = frame->relation.childList.Next(child)) {
        if (child->state & VISIBILITY)
            continue;
        // The call stands on the right of |= so that it runs for every visible child, even after
        // one has reported a candidate.
        childFound |= FindCandidates(m, child);
    }
    // A container is offered only when nothing below it was a candidate, so the move goes to the
    // innermost frames.
    if (childFound)
        return true;
    if (frame == m.current || !TakesMouse(frame) || !(frame->gamepad.flags & FRAME_GAMEPAD_CANDIDATE))
        return false;
    // A frame whose centre is clipped away, for instance by scrolling, can't be reached by a move.
    Coord2f centre = Centre(frame->rect.inner);
    if (!InClip(frame, centre))
        return false;
    Score(m, frame);
    return true;
}

Frame* FindScope(Frame* current, Coord2f p) {
    // The nearest enclosing scope wins. The modal test follows the scope test, so a modal frame
    // can be the scope itself but nothing above it can.
    for (Frame* a = current ? current->relation.parent : nullptr; a; a = a->relation.parent) {
        if (a->gamepad.cursorUser || (a->gamepad.flags & FRAME_GAMEPAD_SCOPE))
            return a;
        if (a->gamepad.modal)
            break;
    }
    Frame* scope = nullptr;
    // Without an enclosing scope, the cursor user drawn topmost at the point is taken, provided it
    // lies under the current modal frame. Walking backwards with a strict comparison gives the
    // later registration a tie in draw order.
    for (auto it = s_g.cursorUserIds.rbegin(); it != s_g.cursorUserIds.rend(); ++it) {
        if (!FrameIsValid(*it))
            continue;
        Frame* user = FrameFromId(*it);
        const FrameRect& r = user->rect.inner;
        if (!UnderModal(user) || !(r.x0 <= p.x && p.x < r.x1 && r.y0 <= p.y && p.y < r.y1))
            continue;
        if (!scope || user->drawOrder > scope->drawOrder)
            scope = user;
    }
    return scope;
}

FrameRect OverlayRect() {
    Coord2f corner{s_g.point.x + s_g.offset.x, s_g.point.y + s_g.offset.y};
    return FrameRect{corner.x, corner.y, corner.x + s_g.artDims.x, corner.y + s_g.artDims.y};
}

// Returns 1 when the move is used up and 0 when the caller may put the input to another use: a
// button press goes on to the listeners, a flick to ordinary stick movement.
uint32_t Move(uint32_t direction) {
    ASSERTMSG(direction < FLICK_DIR_COUNT, "flickDir < FLICK_DIR_COUNT");
    if (!s_g.cursorMode)
        return 0;
    const Coord2f p = s_g.point;
    Frame* current = PointerFrame();
    // A frame that handles flicks gets the first say. A non-zero result ends the move, so it can
    // shift something inside itself without the cursor leaving.
    if (current && (current->gamepad.flags & FRAME_GAMEPAD_FLICK)) {
        Coord2f local = FrFrameToLocal(current, p);
        FrameGamepadFlickMsg msg{local.x, local.y, FLICK_VECTOR[direction].x, FLICK_VECTOR[direction].y};
        uint32_t result = 0;
        FrameId id = current->msg.m_id;
        FrMsgSend(current, FRAME_MSG_GAMEPAD_FLICK, &msg, &result);
        if (result)
            return 1;
        if (!Alive(current, id))
            current = nullptr;
    }
    Frame* scope = FindScope(current, p);
    if (!scope)
        return 0;
    MoveSearch m{direction, current, {}, OverlayRect(), {}, {}};
    bool useCurrent = current && TakesMouse(current) && (current->gamepad.flags & FRAME_GAMEPAD_CANDIDATE);
    m.source = useCurrent ? current->rect.outer : m.overlay;
    m.overlaySpan = SpanOf(m.overlay, direction);
    m.currentSpan = SpanOf(current ? current->rect.outer : m.overlay, direction);
    FindCandidates(m, scope);
    if (m.best)
        SnapTo(m.best);
    // Handled even without a candidate: a press towards an empty side stays put and doesn't turn
    // into a key.
    return 1;
}

// ---- Actions ---------------------------------------------------------------------------

bool SendAction(uint32_t pad, uint32_t action, Frame* frame) {
    // Offers the action to the frame and then to its descendants, depth first in child order,
    // until one takes it. After each handler the frame is checked for being alive before its child
    // list is read again.
    if (!frame)
        return false;
    FrameId id = frame->msg.m_id;
    if (frame->gamepad.flags & FRAME_GAMEPAD_NAV) {
        FrameGamepadNavMsg msg{pad, action, 0};
        uint32_t result = 0;
        if (FrMsgSend(frame, FRAME_MSG_GAMEPAD_NAV, &msg, &result) || result)
            return true;
        if (!Alive(frame, id))
            return false;
    }
    for (Frame* child = frame->relation.childList.Head(); child;) {
        // Read before the child's handlers run, because the child and its list link may be gone
        // afterwards.
        Frame* next = frame->relation.childList.Next(child);
        if (SendAction(pad, action, child))
            return true;
        if (!Alive(frame, id))
            return false;
        child = next;
    }
    return false;
}

// The key a button presses (on press) or releases; tap/hold entries come back in *entry.
uint32_t ButtonKey(uint32_t button, bool down, const FrameGamepadKey** entry) {
    *entry = nullptr;
    // A release takes the key recorded at the press and clears it, without looking at the map.
    // Releasing a modifier first therefore can't leave the other button's key down.
    if (!down) {
        uint32_t key = s_g.pressed[button];
        s_g.pressed[button] = 0;
        return key == CONSUMED ? 0 : key;
    }
    uint32_t key = s_g.activeMap[0][button].key;
    if (key && ModifierOfKey(key)) {
        s_g.pressed[button] = key;  // modifier buttons work in every layer
        return key;
    }
    const FrameGamepadKey& e = s_g.activeMap[Top()][button];
    // An entry with a tap or hold key sends nothing at the press. The caller starts a Hold record,
    // and the plain key of the entry is not used.
    if (e.tapKey || e.holdKey) {
        *entry = &e;
        return 0;
    }
    s_g.pressed[button] = e.key;
    return e.key;
}

// ---- Flicks ----------------------------------------------------------------------------

bool DetectFlick(float dt, Coord2f stick) {
    Flick& f = s_g.flick;
    // Low-pass filter on the stick's length. At 16 ms it closes 0.016 * 55 = 88 percent of the
    // distance; from about 18.2 ms on, the factor is capped at 1 and the raw length is taken,
    // which prevents overshoot.
    f.smoothed += (std::sqrt(stick.x * stick.x + stick.y * stick.y) - f.smoothed) * std::min(1.0f, dt * 55);
    const bool rest = f.smoothed < 0.01f;
    const bool over = f.smoothed >= f.threshold;
    Frame* current = PointerFrame();
    // Asks for a snap when the pointer has reached a frame other than the one the stick movement
    // began on.
    auto requestSnap = [&] {
        if (current && current != f.start)
            f.snapRequest = true;
    };
    switch (f.state) {
        case 0:
            f.state = 1;
            requestSnap();
            return false;
        case 1:
            if (!rest) {
                f.time = 0;
                f.start = current;
                f.state = 2;
            }
            return false;
        case 2:
            if (rest) {
                f.state = 1;
                requestSnap();
                f.start = nullptr;
                return false;
            }
            f.time += dt;
            if (over) {
                f.state = 3;
                // The last direction above the threshold is kept, because the flick is recognised
                // only when the stick is back near its centre and no longer points anywhere.
                f.vector = stick;
            }
            return false;
        default:
            if (rest) {
                f.state = 1;
                requestSnap();
                // A flick is a deflection past the threshold that is back at rest within the
                // timeout. It counts only if it began over no frame or the pointer is still on the
                // frame it began on, so ordinary cursor travel is not taken for a jump.
                if (f.time <= f.timeout) {
                    Frame* start = f.start;
                    f.start = nullptr;
                    return !start || start == current;
                }
                return false;
            }
            f.time += dt;
            if (over)
                f.vector = stick;
            return false;
    }
}

float DeadZone(float v, float d) {
    if (std::fabs(v) < d)
        return 0;
    // Rescales what lies beyond the dead zone so that the output starts at 0 and still reaches 1:
    // with d = 0.2, an input of 0.6 gives 0.5 and -0.6 gives -0.5. d has to stay below 1.
    return std::copysign((std::fabs(v) - d) / (1 - d), v);
}

// ---- Cursor art and image ------------------------------------------------------------------

HGrMaterial CursorMaterial(HGrTexture texture) {
    const uint32_t op = 7, flags = 0x12;
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x20003E0, 11);
}

FrameId InnerFrame() {
    return s_g.overlay && FrameIsValid(s_g.overlay) ? FrameGetChild(s_g.overlay, 0) : 0;
}

// Called when either the overlay or the image changes, since the two arrive in any order. Without
// an image the inner frame is hidden.
void ShowImage() {
    FrameId inner = InnerFrame();
    if (!inner)
        return;
    if (s_g.imageMaterial)
        CtlImgSetImage(inner, s_g.imageMaterial, Coord2f{s_g.overlaySize, s_g.overlaySize}, Coord2f{1, 1},
                       Coord2f{0, 0});
    FrameShow(inner, s_g.imageMaterial ? 1 : 0);
}

uintptr_t FrGamepadOverlayProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_LAYOUT) {
        FrameId inner = FrameGetChild(hdr->frameId, 0);
        ASSERTMSG(inner, "overlayId");
        const auto* layout = static_cast<const FrameLayoutMsg*>(data);
        // Keeps the image square against the far edges of the art on both axes: art of 64 by 64
        // with a size of 32 puts it at (32, 32).
        FrameSetRect(inner, Coord2f{layout->width - s_g.overlaySize, layout->height - s_g.overlaySize},
                     Coord2f{s_g.overlaySize, s_g.overlaySize});
    }
    return FrameCallBaseProc(hdr, data, result);
}

void DestroyOverlay() {
    FrameId overlay = s_g.overlay;
    // Cleared before the frame is destroyed, so that hooks and messages running during the
    // destruction find no overlay to move or show.
    s_g.overlay = 0;
    if (overlay)
        FrameDestroy(overlay);
    HandleCloseSafe(s_g.artMaterial);
    s_g.artMaterial = nullptr;
}

// Opens a navigation scope: the current target is put aside at the matching index, then cleared,
// so that actions don't reach frames outside the scope. FrGamepadPartDestroy undoes this.
void PushModal(Frame* frame) {
    frame->gamepad.modal = true;
    s_g.modalStack.push_back(frame);
    s_g.savedTargets.push_back(s_g.target);
    SetTarget(nullptr);
}

}  // namespace

// ---- Frame API -----------------------------------------------------------------------------

void FrameGamepadEnable() {
    s_g.support = true;
}

void FrameSetGamepadEnabled(bool on) {
    if (on) {
        FrameGamepadEnable();
        return;
    }
    // The pad in use is let go first, so that the cursor and every listener see it leave.
    FrameSetGamepadActive(0, 0);
    // Comes last, because FrameSetGamepadActive returns at once without support and nobody would
    // hear the pad leave.
    s_g.support = false;
}

bool FrameIsGamepadEnabled() {
    return s_g.support;
}

void FrameSetGamepadActive(uint32_t active, uint32_t pad) {
    if (!s_g.support)
        return;
    int32_t newPad = active ? static_cast<int32_t>(pad) : -1;
    // Input calls this for every pad event, so an unchanged pad returns without a broadcast. If
    // pad 0 is active and pad 1 sends input, only the pad number changes and {1, 1} is broadcast.
    // On a change of activity, cursor mode is settled before the broadcast.
    if ((active != 0) != s_g.active) {
        s_g.active = active != 0;
        if (s_g.active)
            FrTipCloseActive();
        SetPresent(s_g.active);
    } else if (newPad == s_g.pad) {
        return;
    }
    s_g.pad = newPad;
    FrameGamepadActiveMsg msg{static_cast<uint32_t>(newPad), active ? 1u : 0u};
    Broadcast(FRAME_MSG_GAMEPAD_ACTIVE, &msg);
}

bool FrameIsGamepadActive() {
    return s_g.support && s_g.active;
}

int32_t FrameGamepadGetActivePad() {
    return s_g.support ? s_g.pad : -1;
}

void FrameSetGamepadFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    Frame* frame = Get(frameId);
    if (!s_g.support)
        return;
    // A bit named in both set and clear ends up cleared.
    frame->gamepad.flags = (frame->gamepad.flags | set) & ~clear;
}

void FrameGamepadSetModal(FrameId frameId) {
    Frame* frame = Get(frameId);
    if (!s_g.support || frame->gamepad.modal)
        return;
    PushModal(frame);
}

void FrameGamepadAddListener(FrameId frameId) {
    Frame* frame = Get(frameId);
    if (!s_g.support)
        return;
    auto& list = s_g.listeners;
    // Adding a listener again moves it to the end, behind others of equal depth. Being listed is
    // not enough to receive anything; SendToListeners also tests the frame's gamepad flags.
    list.erase(std::remove(list.begin(), list.end(), frame), list.end());
    list.push_back(frame);
}

void FrameGamepadAddCursorUser(FrameId frameId) {
    Frame* frame = Get(frameId);
    if (!s_g.support)
        return;
    // Stands before the early return, so a repeated call also renews the permission, which the
    // next UpdateCursorMode acts on.
    s_g.cursorAllowed = true;
    if (frame->gamepad.cursorUser)
        return;
    ++s_g.cursorUsers;
    frame->gamepad.cursorUser = true;
    s_g.cursorUserIds.push_back(frameId);
    s_g.snapWaiting.push_back(frameId);
    // UpdateCursorMode serves the waiting snap itself when it enters cursor mode. Only when the
    // mode was already on does the snap have to be started here.
    bool was = s_g.cursorMode;
    UpdateCursorMode();
    if (was && s_g.cursorMode)
        SnapPending();
}

void FrameGamepadRemoveCursorUser(FrameId frameId) {
    Frame* frame = Get(frameId);
    if (!s_g.support || !frame->gamepad.cursorUser)
        return;
    frame->gamepad.cursorUser = false;
    ASSERTMSG(s_g.cursorUsers > 0, "s_cursorUserCount > 0");
    --s_g.cursorUsers;
    for (auto* list : {&s_g.cursorUserIds, &s_g.snapWaiting})
        list->erase(std::remove(list->begin(), list->end(), frameId), list->end());
    UpdateCursorMode();
}

void FrameGamepadSetOverrides(FrameId frameId, uint32_t count, const FrameGamepadOverride* overrides) {
    Frame* frame = Get(frameId);
    if (!s_g.support)
        return;
    frame->gamepad.overrideCount = count;
    // Only the pointer is kept, so the array must stay valid as long as the frame can become the
    // target. The new entries take effect at the next SetTarget for this frame.
    frame->gamepad.overrides = count ? overrides : nullptr;
}

void FrameGamepadSetNavMargin(FrameId frameId, float margin) {
    Frame* frame = Get(frameId);
    if (s_g.support)
        frame->gamepad.navMargin = margin;
}

void FrameGamepadSetFlickParams(float threshold, float timeoutSeconds, float maxSnapArea) {
    if (!s_g.support)
        return;
    s_g.flick.threshold = std::max(threshold, 0.0f);
    s_g.flick.timeout = std::max(timeoutSeconds, 0.0f);
    s_g.flick.maxSnapArea = maxSnapArea;
}

void FrameGamepadSetCursorSpeed(float speed, float accelerationPerSecond) {
    if (!s_g.support)
        return;
    // Speed is in frame units per millisecond at full deflection. The acceleration says how much
    // that speed may grow in a second.
    s_g.speed = std::max(speed, 0.0f);
    s_g.acceleration = std::max(accelerationPerSecond, 0.0f);
}

void FrameGamepadSetDeadzones(float x, float y) {
    if (!s_g.support)
        return;
    s_g.deadX = x;
    s_g.deadY = y;
}

void FrameGamepadSetCursorArt(const char16_t* art, Coord2f artDims, Coord2f hotSpot, float overlaySize) {
    if (!s_g.support)
        return;
    DestroyOverlay();
    if (!art) {
        s_g.offset = Coord2f{0, 0};
        // With the overlay gone this leaves cursor mode.
        UpdateCursorMode();
        return;
    }
    ASSERTMSG(overlaySize > 0, "overlaySize > 0");
    s_g.radius = std::min(artDims.x, artDims.y) / 2;
    s_g.artDims = artDims;
    s_g.overlaySize = overlaySize;
    HGrTexture texture = GrTextureCreateFromFile(art, 0x30);
    s_g.artMaterial = CursorMaterial(texture);
    HandleClose(texture);
    // The hot spot is measured from the art's top, while frame positions refer to the bottom
    // corner with y up. Art 64 high with its hot spot at (4, 6) gives the offset (-4, -58).
    s_g.offset = Coord2f{-hotSpot.x, -(artDims.y - hotSpot.y)};
    CtlImgRecord image{s_g.artMaterial, Coord2f{1, 1}, Coord2f{0, 0}, artDims};
    FrameId overlay = FrameCreate(FRAME_ID_ROOT, FRAME_STYLE_OVERLAY | FRAME_STYLE_HIDDEN, 0, CtlImgProc, &image,
                                  nullptr);
    FrameAddClass(overlay, FrGamepadOverlayProc, CLASS_FLAG_DISPATCHABLE);
    FrameSetDepth(overlay, 0x7FFFFFFF);
    FrameSetRect(overlay, Coord2f{s_g.point.x + s_g.offset.x, s_g.point.y + s_g.offset.y}, artDims);
    FrameId inner = FrameCreate(overlay, FRAME_STYLE_HIDDEN, 0, CtlImgProc, nullptr, nullptr);
    for (FrameId id : {overlay, inner})
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);  // the cursor is never under itself
    // Must be set before ShowImage, which finds the inner frame through it.
    s_g.overlay = overlay;
    ShowImage();
    // When art is replaced during cursor mode, UpdateCursorMode sees no change and would leave the
    // new overlay hidden.
    if (s_g.cursorMode)
        FrameShow(overlay, 1);
    UpdateCursorMode();
}

void FrameGamepadSetCursorPos(Coord2f point) {
    if (!s_g.support || !s_g.cursorMode)
        return;
    s_g.point = point;
    MoveOverlay();
    // The overlay moves at once, but the mouse module hears of the new point only at the next
    // tick. During a virtual press, repost makes it hear of it once more after the release.
    s_g.positionDirty = true;
    if (s_g.virtualButtons & 1)
        s_g.repost = true;
}

void FrameGamepadSetMapping(uint32_t modifier, const FrameGamepadKey* buttons, uint32_t buttonCount,
                            const uint32_t* axes, uint32_t axisCount) {
    if (!s_g.support)
        return;
    ASSERTMSG(modifier < OS_GAMEPAD_MODIFIER_COUNT,
              "modifierIndex >= 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    ASSERTMSG(buttonCount == GAMEPAD_BUTTON_COUNT, "buttonsCount == GAMEPAD_BUTTON_COUNT");
    ASSERTMSG(axisCount == GAMEPAD_AXIS_COUNT, "axisCount == GAMEPAD_AXIS_COUNT");
    std::memcpy(s_g.defaultMap[modifier], buttons, sizeof(s_g.defaultMap[modifier]));
    // Written to the active map as well, so the new layer works without waiting for the next
    // SetTarget.
    std::memcpy(s_g.activeMap[modifier], buttons, sizeof(s_g.activeMap[modifier]));
    std::memcpy(s_g.axisMap[modifier], axes, sizeof(s_g.axisMap[modifier]));
}

void FrameGamepadSetModifierKeys(const uint32_t* keys, uint32_t count) {
    if (!s_g.support)
        return;
    ASSERTMSG(count == OS_GAMEPAD_MODIFIER_COUNT, "modifierKeyCount == OS_GAMEPAD_MODIFIER_COUNT");
    std::memcpy(s_g.modifierKeys, keys, sizeof(s_g.modifierKeys));
}

void FrameGamepadSetModifierLatch(uint32_t latch) {
    if (!s_g.support)
        return;
    s_g.latch = latch != 0;
    if (!latch)
        ResetModifiers();
}

uint32_t FrameGamepadGetModifierKey(uint32_t modifier) {
    if (!s_g.support)
        return 0;
    ASSERTMSG(modifier > 0 && modifier < OS_GAMEPAD_MODIFIER_COUNT,
              "modifierIndex > 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    return s_g.modifierKeys[modifier];
}

bool FrameGamepadIsCurrentModifier(uint32_t modifier) {
    if (!s_g.support)
        return false;
    ASSERTMSG(modifier < OS_GAMEPAD_MODIFIER_COUNT, "modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    // Layer 0 counts as current even while another modifier is on top.
    return modifier == 0 || modifier == Top();
}

bool FrameGamepadFindBinding(uint32_t key, FrameGamepadBinding* binding) {
    ASSERTMSG(binding, "bindingDesc");
    if (!s_g.support)
        return false;
    // binding is both the start position and the result. Start with zeros; to find the next match,
    // add 1 to slot before calling again, or the same entry is returned. A slot of 3 simply moves
    // on to the next button. Searching for key 0 finds empty slots.
    for (; binding->modifier < OS_GAMEPAD_MODIFIER_COUNT; ++binding->modifier, binding->button = 0) {
        for (; binding->button < GAMEPAD_BUTTON_COUNT; ++binding->button, binding->slot = 0) {
            for (; binding->slot < 3; ++binding->slot) {
                const FrameGamepadKey& e = s_g.activeMap[binding->modifier][binding->button];
                const uint32_t slots[3] = {e.key, e.tapKey, e.holdKey};
                if (slots[binding->slot] == key) {
                    binding->key = key;
                    return true;
                }
            }
        }
    }
    binding->key = 0;
    return false;
}

void FrameGamepadToggleCursor() {
    if (!s_g.support)
        return;
    s_g.userToggle = !s_g.userToggle;
    UpdateCursorMode();
}

float FrameGamepadGetCursorRadius() {
    return s_g.support ? s_g.radius : 0;
}

uint32_t FrameGamepadGetIdleMs() {
    // Unsigned subtraction stays right when the millisecond clock wraps. Both times come from the
    // tick, so the age advances in tick steps.
    return s_g.support ? s_g.tickTime - s_g.lastInput : 0;
}

// ---- Hooks of the frame system ---------------------------------------------------------------

void FrGamepadSetInputOps(const FrGamepadInputOps* ops) {
    s_ops = ops;
}

void FrGamepadFrameCreated(Frame* frame) {
    if (frame->styles & FRAME_STYLE_MODAL)
        PushModal(frame);
}

void FrGamepadPartDestroy(Frame* frame) {
    if (frame->gamepad.modal) {
        auto& stack = s_g.modalStack;
        ASSERTMSG(!stack.empty(), "s_modalStack.Count()");
        auto it = std::find(stack.rbegin(), stack.rend(), frame);
        ASSERTMSG(it != stack.rend(), "index != (unsigned)-1");
        // Converts the reverse iterator to a forward index: with three entries and a match on the
        // last, 3 - 1 gives 2. The same index is then used for the saved target.
        size_t index = static_cast<size_t>(stack.rend() - it) - 1;
        Frame* saved = s_g.savedTargets[index];
        stack.erase(stack.begin() + static_cast<ptrdiff_t>(index));
        s_g.savedTargets.erase(s_g.savedTargets.begin() + static_cast<ptrdiff_t>(index));
        SetTarget(saved);
    } else if (frame == s_g.target) {
        SetTarget(nullptr);
    }
    // Scopes that are still open may have put this frame aside as their target. Null keeps them
    // from restoring a dead pointer when they close.
    std::replace(s_g.savedTargets.begin(), s_g.savedTargets.end(), frame, static_cast<Frame*>(nullptr));
    if (frame == s_g.layoutWait)
        s_g.layoutWait = nullptr;
    if (frame == s_g.flick.start)
        s_g.flick.start = nullptr;
    // The call looks the frame up by id, so this hook has to run while the id is still live. The
    // flag is cleared again below because the call returns early without support.
    if (frame->gamepad.cursorUser)
        FrameGamepadRemoveCursorUser(frame->msg.m_id);
    frame->gamepad.cursorUser = false;
    auto& list = s_g.listeners;
    list.erase(std::remove(list.begin(), list.end(), frame), list.end());
    if (frame->msg.m_id == s_g.overlay)
        s_g.overlay = 0;
}

void FrGamepadOnStateChange(Frame* frame, uint32_t newState, uint32_t changed) {
    if (!s_g.cursorMode)
        return;
    // Something may have appeared or vanished under a cursor that didn't move, so the tick reports
    // the point again.
    if (changed & VISIBILITY)
        s_g.positionDirty = true;
    // Passes only when the laid-out bit has just turned on.
    if (!(changed & newState & FRAME_STATE_LAID_OUT))
        return;
    // A pending snap has priority: until its frame is laid out, a fresh layout of the target
    // doesn't move the cursor. Otherwise the cursor follows its target to the new place.
    if (s_g.layoutWait) {
        if (frame == s_g.layoutWait) {
            s_g.layoutWait = nullptr;
            SnapTo(frame);
        }
    } else if (frame == s_g.target) {
        SnapTo(frame);
    }
}

uint32_t FrGamepadOnModifierKeyDown(uint32_t key) {
    uint32_t m = ModifierOfKey(key);
    if (!s_g.support || !m)
        return 0;
    if (s_g.latch) {
        // Read before the reset, which would make it 0. With layer 1 latched, pressing 1 again
        // leaves only the base layer, and pressing 2 sends 1 off and 2 on.
        uint32_t top = Top();
        ResetModifiers();
        if (m != top)
            PushModifier(m);  // a second press of the latched modifier releases it
    } else {
        PushModifier(m);
    }
    return 1;
}

uint32_t FrGamepadOnModifierKeyUp(uint32_t key) {
    uint32_t m = ModifierOfKey(key);
    if (!s_g.support || !m)
        return 0;
    // A latched layer outlasts the key; the key-up is still reported as handled.
    if (!s_g.latch)
        RemoveModifier(m);
    return 1;
}

void FrGamepadOnMouseInput() {
    if (!s_g.support || !s_g.cursorMode)
        return;
    // Only the permission goes, while users and toggle stay. Pad input brings the cursor back once
    // the mouse has been idle long enough.
    s_g.cursorAllowed = false;
    UpdateCursorMode();
}

bool FrGamepadIsCursorMode() {
    return s_g.cursorMode;
}

uint32_t FrGamepadGetLastInputMs() {
    return s_g.lastInput;
}

void FrGamepadSetCursorImage(HGrTexture texture) {
    if (texture && !s_g.support)
        return;  // no copy of every cursor image while nobody uses a gamepad
    // A kept clone that cannot be written to is replaced rather than copied into.
    bool writable = s_g.imageTexture &&
                    (IGrTextureFromHandle(s_g.imageTexture)->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    if (!texture || !writable) {
        HandleCloseSafe(s_g.imageTexture);
        HandleCloseSafe(s_g.imageMaterial);
        s_g.imageTexture = s_g.imageMaterial = nullptr;
    }
    if (texture && !s_g.imageTexture) {
        s_g.imageTexture = GrTextureClone(texture);
        s_g.imageMaterial = CursorMaterial(s_g.imageTexture);
    } else if (texture) {
        const uint32_t origin[2] = {0, 0};
        // Copying into the kept clone leaves the material built on it valid, so nothing has to be
        // created for each new image.
        GrTextureBltWhole(s_g.imageTexture, origin, texture, 0);
    }
    ShowImage();
}

void FrGamepadOnConnect(uint32_t pad) {
    if (!s_g.support)
        return;
    FrameGamepadPadMsg msg{pad};
    Broadcast(FRAME_MSG_GAMEPAD_CONNECTED, &msg);
}

void FrGamepadOnDisconnect(uint32_t pad) {
    if (!s_g.support)
        return;
    FrameGamepadPadMsg msg{pad};
    Broadcast(FRAME_MSG_GAMEPAD_DISCONNECTED, &msg);
    if (s_g.active && s_g.pad == static_cast<int32_t>(pad))
        FrameSetGamepadActive(0, 0);
}

void FrGamepadOnAxis(uint32_t pad, uint32_t axis, float x, float y) {
    if (!s_g.support)
        return;
    Input(pad);
    // In cursor mode the tick works with the stored position, and the listeners get no axis
    // messages.
    if (s_g.cursorMode) {
        if (axis == 0)
            s_g.left = Coord2f{x, y};
        else if (axis == 1)
            s_g.right = Coord2f{x, y};
        return;
    }
    if (axis >= GAMEPAD_AXIS_COUNT)
        return;
    if (uint32_t action = s_g.axisMap[Top()][axis]) {
        FrameGamepadAxisMsg msg{pad, action, x, y};
        SendToListeners(FRAME_GAMEPAD_AXIS, FRAME_MSG_GAMEPAD_AXIS, &msg);
    }
}

void FrGamepadOnButtonDown(uint32_t pad, uint32_t button) {
    if (!s_g.support)
        return;
    // This can itself enter cursor mode, so the very press that wakes the cursor may already act
    // as its click.
    Input(pad);
    if (s_g.cursorMode && button == 1) {
        if (!(s_g.virtualButtons & 1)) {
            s_g.virtualButtons |= 1;
            // A double click clears clickSeen, so a third quick press starts a new pair: presses
            // at 1000, 1300 and 1500 ms come out as single, double and single.
            bool doubleClick = s_g.clickSeen && s_g.tickTime - s_g.lastClick < DOUBLE_CLICK_MS;
            if (doubleClick) {
                s_g.clickSeen = false;
            } else {
                s_g.clickSeen = true;
                s_g.lastClick = s_g.tickTime;
            }
            if (s_ops && s_ops->button)
                s_ops->button(true, Normalised(s_g.point), doubleClick ? 1 : 0);
        }
        return;
    }
    ASSERTMSG(button < GAMEPAD_BUTTON_COUNT, "button < arrsize(ACTION_MAPPING)");
    uint32_t action = ACTION_MAPPING[button];
    // Navigation works only without a modifier. The order is: ending a drag (action 2), the
    // keyboard focus, the target's subtree, then a directional move. The first taker ends the
    // search.
    if (action && Top() == FRAME_GAMEPAD_MODIFIER_NONE) {
        bool taken = action == 2 && s_ops && s_ops->cancelDrag && s_ops->cancelDrag();
        if (!taken) {
            Frame* focus = s_ops && s_ops->keyFocus ? s_ops->keyFocus() : nullptr;
            if (focus && (focus->gamepad.flags & FRAME_GAMEPAD_NAV)) {
                FrameGamepadNavMsg msg{pad, action, 0};
                uint32_t result = 0;
                taken = FrMsgSend(focus, FRAME_MSG_GAMEPAD_NAV, &msg, &result) || result;
            }
        }
        if (!taken)
            taken = SendAction(pad, action, s_g.target);
        if (!taken && s_g.cursorMode && s_g.cursorUsers && action >= 3)
            taken = Move(action - 3) != 0;
        if (taken) {
            // Marks the press as used up, so that its release sends neither a listener message nor
            // a key.
            s_g.pressed[button] = CONSUMED;
            return;
        }
    }
    FrameGamepadActionMsg msg{pad, button};
    // A listener that answers keeps the key from being pressed. Nothing is recorded for the button
    // then, so its release sends no key either.
    if (SendToListeners(FRAME_GAMEPAD_ACTIONS, FRAME_MSG_GAMEPAD_ACTION_DOWN, &msg))
        return;
    const FrameGamepadKey* entry = nullptr;
    if (uint32_t key = ButtonKey(button, true, &entry))
        KeyDown(key);
    if (entry)
        s_g.holds.push_back(Hold{button, entry->holdKey, entry->tapKey, 0});
}

void FrGamepadOnButtonUp(uint32_t pad, uint32_t button) {
    if (!s_g.support)
        return;
    Input(pad);
    // The virtual button must be down. If the press came before cursor mode began, the release
    // goes the normal way and lets go of whatever that press sent.
    if (s_g.cursorMode && button == 1 && (s_g.virtualButtons & 1)) {
        s_g.virtualButtons &= ~1u;
        if (s_ops && s_ops->button)
            s_ops->button(false, Normalised(s_g.point), 0);
        if (!s_g.virtualButtons && s_g.repost) {
            s_g.repost = false;
            s_g.positionDirty = true;
        }
        return;
    }
    ASSERTMSG(button < GAMEPAD_BUTTON_COUNT, "button < arrsize(ACTION_MAPPING)");
    if (s_g.pressed[button] == CONSUMED) {
        s_g.pressed[button] = 0;
        return;
    }
    FrameGamepadActionMsg msg{pad, button};
    SendToListeners(FRAME_GAMEPAD_ACTIONS, FRAME_MSG_GAMEPAD_ACTION_UP, &msg);
    auto hold = std::find_if(s_g.holds.begin(), s_g.holds.end(), [&](const Hold& h) { return h.button == button; });
    if (hold != s_g.holds.end()) {
        Hold h = *hold;
        s_g.holds.erase(hold);
        // The tick removes records at 250 ms, so a record found here was a tap. Its key goes down
        // and up together now, at the release.
        if (h.elapsed < HOLD_MS + 1 && h.tapKey) {
            KeyDown(h.tapKey);
            KeyUp(h.tapKey);
        }
        return;
    }
    const FrameGamepadKey* entry = nullptr;
    if (uint32_t key = ButtonKey(button, false, &entry))
        KeyUp(key);
}

void FrGamepadTick(uint32_t ms) {
    // Set before the support test, so that the time is current as soon as support is turned on.
    s_g.tickTime = TimeGetMs();
    if (!s_g.support)
        return;
    for (size_t i = 0; i < s_g.holds.size();) {
        Hold& h = s_g.holds[i];
        h.elapsed += ms;
        if (h.elapsed < HOLD_MS) {
            ++i;
            continue;
        }
        uint32_t holdKey = h.holdKey;
        // Recorded so that the button's release lets the hold key up. With ticks of 16 ms the hold
        // fires on the 16th tick, at 256 ms.
        s_g.pressed[h.button] = holdKey;
        s_g.holds.erase(s_g.holds.begin() + static_cast<ptrdiff_t>(i));
        if (holdKey)
            KeyDown(holdKey);
    }
    if (!s_g.cursorMode)
        return;
    // 1. Flicks jump between frames.
    if (DetectFlick(static_cast<float>(ms) / 1000, s_g.left)) {
        Coord2f v = s_g.flick.vector;
        // The larger component decides and a tie counts as vertical: (0.9, 0.3) goes right, (0.5,
        // -0.5) goes down.
        uint32_t direction = std::fabs(v.y) >= std::fabs(v.x) ? (v.y > 0 ? 2 : 3) : (v.x > 0 ? 1 : 0);
        if (Move(direction))
            return;
    }
    // 2. A snap the flick detector asked for.
    if (s_g.flick.snapRequest) {
        s_g.flick.snapRequest = false;
        if (Frame* frame = PointerFrame())
            if (TrySnap(frame, false))
                return;
    }
    // 3. Movement by the left stick.
    Coord2f p = s_g.point;
    float x = DeadZone(s_g.left.x, s_g.deadX), y = DeadZone(s_g.left.y, s_g.deadY);
    float m2 = x * x + y * y;
    float m = m2 > 0.0001f ? std::sqrt(m2) : 0;
    // The speed grows with the cube of the deflection for fine control near the centre: half
    // deflection gives an eighth of the full speed. Below a length of 0.01, m is 0, and so the
    // division by m further down is never reached.
    float speed = m * m2 * s_g.speed;
    Coord2f screen = FrameGetScreenSize();
    if (speed > 0) {
        s_g.positionDirty = false;
        // Only speeding up is limited; slowing down takes effect at once. With an acceleration of
        // 2, a tick of 16 ms lets the speed grow by 0.032.
        if (speed > s_g.lastSpeed && s_g.acceleration > 0)
            speed = std::min(speed, s_g.lastSpeed + static_cast<float>(ms) * s_g.acceleration / 1000);
        s_g.lastSpeed = speed;
        // Dividing by m makes (x, y) a unit vector, so the distance covered is exactly speed times
        // ms.
        float step = speed * static_cast<float>(ms) / m;
        p = Coord2f{std::clamp(p.x + x * step, 0.0f, screen.x), std::clamp(p.y + y * step, 0.0f, screen.y)};
        s_g.point = p;
        MoveOverlay();
        SendMove();
    } else {
        s_g.lastSpeed = 0;
    }
    // 4. A position set elsewhere reaches the mouse module.
    if (s_g.positionDirty) {
        s_g.positionDirty = false;
        SendMove();
    }
    // 5. The right stick scrolls.
    if ((s_g.right.x != 0 || s_g.right.y != 0) && s_ops && s_ops->wheel)
        s_ops->wheel(Normalised(p), Coord2f{s_g.right.x * static_cast<float>(ms) * 1.2f,
                                            s_g.right.y * static_cast<float>(ms) * 1.2f});
    // 6. The navigation target under the cursor.
    Frame* hit = FrHitTestDrawnCircle(p, CURSOR_HIT_RADIUS, MOUSE_HOVER, MouseFlags, nullptr);
    // The target is the hit frame itself or its nearest ancestor with the target flag. The climb
    // ends at a modal frame, which can be the target itself but hides those above it.
    Frame* target = hit;
    if (hit && !(hit->gamepad.flags & FRAME_GAMEPAD_TARGET)) {
        target = nullptr;
        if (!hit->gamepad.modal) {
            for (Frame* a = hit->relation.parent; a; a = a->relation.parent) {
                if (a->gamepad.flags & FRAME_GAMEPAD_TARGET) {
                    target = a;
                    break;
                }
                if (a->gamepad.modal)
                    break;
            }
        }
    }
    // Called only on a change, since it builds the active map again and may broadcast.
    if (target != s_g.target)
        SetTarget(target);
}

void FrGamepadShutdown() {
    // Without support the call would do nothing. Null art destroys the overlay, closes its
    // material and leaves cursor mode.
    if (s_g.support)
        FrameGamepadSetCursorArt(nullptr, Coord2f{0, 0}, Coord2f{0, 0}, 0);
    s_g.holds.clear();
    FrGamepadSetCursorImage(nullptr);
}

// Forgets everything (tests start from a fresh module).
void FrGamepadReset() {
    // The handles are closed before the record is overwritten, because it holds the only copies.
    // Every other setting returns to its initialiser.
    HandleCloseSafe(s_g.artMaterial);
    HandleCloseSafe(s_g.imageTexture);
    HandleCloseSafe(s_g.imageMaterial);
    s_g = Gamepad{};
}
