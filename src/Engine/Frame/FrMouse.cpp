// Mouse input to frames: the frame under the mouse, the hovered frame and the non-client
// focus, press tracking (a press's moves and release reach the frame that took it, wherever
// the mouse goes), menus that close on a click elsewhere, drag and drop, and the same
// machinery driven by the gamepad cursor. The mouse never changes the keyboard focus.
#include "Base/Os/Assert.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// Turns pointer records, real or from the gamepad, into frame messages. Press links a node for the
// hovered frame, and later moves and releases find their receivers through those nodes by button.
// MoveStep does the work of moves, and FrMouseTick runs it again on the last record once a hook
// has marked the hover stale. The state is held in one Module. Message handlers may destroy
// frames, start or end drags and change the hover, so the steps keep frame ids and test them after
// a send.
struct FrPressNode {
    uint32_t button;
    Frame* frame;
    TLink listLink;   // in the module's press list
    TLink frameLink;  // in the frame's m_dispatchList
};

namespace {

// Bits of Module::flags. RECOMPUTE_HOVER is set where the frame under a resting pointer may have
// changed, and MoveStep clears it.
constexpr uint32_t RECOMPUTE_HOVER = 0x1;
constexpr uint32_t MOVES_DISABLED = 0x2;
constexpr uint32_t CURSOR_HIDDEN = 0x4;
constexpr uint32_t GAMEPAD_CURSOR = 0x8;

// Bits of the flags field in a FrameMouseMsg; a double click made by the gamepad carries both,
// 0x3.
constexpr uint32_t MSG_DOUBLE_CLICK = 0x1;
constexpr uint32_t MSG_FROM_GAMEPAD = 0x2;

constexpr uint32_t EXTRA_BUTTON_FIRST = 3;
constexpr uint32_t EXTRA_BUTTON_KEY = 107;  // buttons 3 and 4 are keys 110 and 111
constexpr uint32_t KEY_ESCAPE = 9;
constexpr uint32_t GAMEPAD_QUIET_MS = 1000;

struct Drag {
    bool on = false;
    Frame* source = nullptr;
    Frame* target = nullptr;
    // Bit 0 of mode picks what ends the drag: set, the button going down; clear, the button coming
    // up.
    uint32_t button = 0, mode = 0, type = 0;
    // Points into copy when FrameDragBegin was given a byte count, otherwise it is the caller's
    // own pointer and has to stay valid until the drag ends.
    const void* data = nullptr;
    std::vector<uint8_t> copy;
    // The target's handlers write this through the pointer in FrameDropMsg, and the source reads
    // the result in its drag messages.
    uint32_t accepted = 0;
};

struct Module {
    Frame* hovered = nullptr;
    Frame* ephemeral = nullptr;
    Drag drag;
    // x and y are fractions of the screen, not frame units; ScreenPoint scales them.
    EvtMouseRecord last{EVT_BUTTON_MOVE, 0, 0, 0, 0, 0};
    uint32_t flags = 0;
    // Cleared by a press and set again at the end of Release once the button mask is empty. A
    // cursor mode change waits for it.
    bool allUp = true;
    // -1 means nothing waits, 0 means switch off, 1 means switch on.
    int32_t deferredGamepad = -1;  // a cursor mode change waiting for all buttons up
    uint32_t gamepadButtons = 0;   // the gamepad's virtual buttons
    // lastInput is copied from tickTime, so input ages are only as fine as the ticks.
    uint32_t lastInput = 0, tickTime = 0;
    TList<FrPressNode> presses{offsetof(FrPressNode, listLink)};
    // While the event layer holds a relative capture: the frame holding the press it began
    // under (none once that frame lets go), which stands for the pointer's frame.
    bool captured = false;
    Frame* captureFrame = nullptr;
};

// Built on first use and never destroyed, so frames torn down late during exit still find it.
Module& M() {
    static Module* s = new Module;
    return *s;
}

// ---- What the gamepad module tells ---------------------------------------------------------

uint32_t GamepadInputAgeMs() {
    return FrameGamepadGetIdleMs();
}

float GamepadCursorRadius() {
    return FrameGamepadGetCursorRadius();
}

void FrMouseSetGamepadCursorOff() {
    FrMouseSetGamepadCursor(false);
}

// The gamepad leaves its cursor mode and tells the mouse through the cursor-mode entry; the
// mouse leaves it on its own when the gamepad was not in it.
void LeaveGamepadCursor() {
    FrGamepadOnMouseInput();
    if (!FrGamepadIsCursorMode())
        FrMouseSetGamepadCursorOff();
}

// Carries a small number in a message's pointer parameter; receivers must read it as a value and
// not dereference it.
void* Flag(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t{value});
}

FrameId IdOf(const Frame* frame) {
    return frame ? frame->msg.m_id : 0;
}

// A record without a position has a non-finite x. Only x is tested, so whoever makes such a record
// must mark x.
bool HasPoint(const EvtMouseRecord& evt) {
    return std::isfinite(evt.x);
}

// With a screen 800 units wide, an x of 0.25 becomes 200.
Coord2f ScreenPoint(const EvtMouseRecord& evt) {
    Coord2f screen = FrameGetScreenSize();
    return Coord2f{evt.x * screen.x, evt.y * screen.y};
}

// Other buttons give 0, which also avoids a shift by a large number.
uint32_t ButtonMask(uint32_t button) {
    return button < 3 ? 1u << button : 0;  // left 0x1, middle 0x2, right 0x4
}

// The hit test of the mouse: the gamepad cursor takes the nearest frame within its radius.
Frame* HitTest(const EvtMouseRecord& evt, uint32_t mask, uint32_t* element) {
    *element = 0;
    if (!HasPoint(evt))
        return nullptr;
    if (M().flags & GAMEPAD_CURSOR)
        return FrHitTestDrawnCircle(ScreenPoint(evt), GamepadCursorRadius(), mask, FrMouseFlagsOf, element);
    return FrHitTestDrawn(ScreenPoint(evt), mask, FrMouseFlagsOf, element);
}

// Accepts null, so a hit test result can be passed in directly.
bool EnabledInTree(const Frame* frame) {
    return frame && FrameIsEnabledInTree(frame->msg.m_id);
}

// The point in the frame's units (or -1..1 for a normalized frame).
Coord2f LocalPoint(const Frame* frame, const EvtMouseRecord& evt) {
    // Without a position the raw coordinates pass through, so the receiver sees the non-finite x
    // too.
    if (!HasPoint(evt))
        return Coord2f{evt.x, evt.y};
    return FrFrameToLocal(frame, ScreenPoint(evt));
}

// buttonState is read from the frame here, so a caller must update it before building the message:
// Press sets the bit first and Release clears it first. direct tells the receiver that the pointer
// is on the frame itself, not merely that it holds a press.
FrameMouseMsg MouseMsg(const Frame* frame, const EvtMouseRecord& evt, uint32_t button, uint32_t flags, bool direct) {
    Coord2f p = LocalPoint(frame, evt);
    return FrameMouseMsg{button, flags, p.x, p.y, direct ? 1u : 0u, frame->mouse.buttonState, evt.modifierMask};
}

// ---- Hover and the non-client focus ------------------------------------------------------

void SetHover(Frame* next) {
    // Callers must pass a different frame from the current one; SetHoverIfChanged makes that test
    // for those that can't be sure.
    Module& m = M();
    ASSERTMSG(m.hovered != next, "currFocus[0] != nextFocus");
    Frame* old = m.hovered;
    FrameId oldId = IdOf(old), nextId = IdOf(next);
    // Cleared before the old frame is told, so its handlers see no hovered frame and may set one
    // themselves.
    m.hovered = nullptr;
    if (old) {
        FrameChangeState(old, 0, FRAME_STATE_HOVER, 0);
        if (FrameIsValid(oldId))
            FrMsgSend(old, FRAME_MSG_MOUSE_HOVER, Flag(0), nullptr);
    }
    // If a handler of the leaving frame has already set a new hover, that choice stands and next
    // is dropped. The id test covers next being destroyed meanwhile.
    if (!m.hovered && next && FrameIsValid(nextId)) {
        m.hovered = next;
        FrameChangeState(next, FRAME_STATE_HOVER, 0, 0);
        if (FrameIsValid(nextId))
            FrMsgSend(next, FRAME_MSG_MOUSE_HOVER, Flag(1), nullptr);
    }
    // Reports the hover as it stands after the handlers ran, which may differ from next. An old
    // frame that died is sent as 0.
    FrameHoverChangedMsg changed{IdOf(m.hovered), FrameIsValid(oldId) ? oldId : 0};
    FrMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &changed, nullptr);
    FrCursorSetOwner(m.hovered);
}

void SetHoverIfChanged(Frame* next) {
    if (M().hovered != next)
        SetHover(next);
}

void SetNonclient(Frame* frame) {
    if (frame)
        FrNonclientSetFocus(frame);
    else
        FrNonclientReleaseFocus();
}

Coord2f MousePoint(const EvtMouseRecord& evt) {
    return Coord2f{evt.x, evt.y};
}

// ---- Drag and drop --------------------------------------------------------------------------

FrameDropMsg DropMsg(const Frame* target, const EvtMouseRecord& evt) {
    const Drag& d = M().drag;
    Coord2f p = LocalPoint(target, evt);
    return FrameDropMsg{p.x, p.y, d.type, d.data, &M().drag.accepted, evt.modifierMask, evt.doubleClick};
}

void LoseDropTarget() {
    Drag& d = M().drag;
    Frame* old = d.target;
    if (!old)
        return;
    // Cleared before the messages go out, so a nested call returns at once instead of telling the
    // frame twice.
    d.target = nullptr;
    FrameChangeState(old, 0, FRAME_STATE_DROP_TARGET, 0);
    if (FrameIsValid(old->msg.m_id))
        FrMsgSend(old, FRAME_MSG_DRAG_TARGET, Flag(0), nullptr);
}

void ChangeDropTarget(Frame* next) {
    Drag& d = M().drag;
    FrameId nextId = IdOf(next);
    LoseDropTarget();
    // The old target's handler may have picked another target or destroyed next; either way this
    // change is given up.
    if (d.target || !next || !FrameIsValid(nextId))
        return;
    d.target = next;
    FrameChangeState(next, FRAME_STATE_DROP_TARGET, 0, 0);
    if (FrameIsValid(nextId))
        FrMsgSend(next, FRAME_MSG_DRAG_TARGET, Flag(1), nullptr);
}

void EndDrag() {
    Module& m = M();
    Drag& d = m.drag;
    if (!d.on)
        return;
    // Cleared first, so a handler that cancels the drag again from inside DRAG_END gets no second
    // ending.
    d.on = false;
    if (Frame* source = d.source) {
        Coord2f p = LocalPoint(source, m.last);
        FrameDragMsg msg{p.x, p.y, d.type, d.data, d.accepted, m.last.modifierMask, m.last.doubleClick};
        // Sent before the copied bytes are cleared, because the message points at them.
        FrMsgSend(source, FRAME_MSG_DRAG_END, &msg, nullptr);
    }
    d.copy.clear();
    d.data = nullptr;
    d.source = nullptr;
    FrameCloseDragFrame();
    LoseDropTarget();
    // Moves during the drag did not update the hover, so the next tick looks up the frame under
    // the pointer afresh.
    m.flags |= RECOMPUTE_HOVER;
}

// A press or release during a drag: true when it ended the drag (and goes no further).
bool DragEndRule(const EvtMouseRecord& evt) {
    Drag& d = M().drag;
    // Looks at the drag's own button in the mask, whichever button the event is about. With button
    // 0 and mode 0, releasing the right button while the left is held gives down = true against
    // false, so the drag goes on; releasing the left gives false and ends it.
    bool down = (evt.buttonMask >> d.button) & 1;
    if (down != ((d.mode & 1) != 0))
        return false;
    // Forgets the answer to earlier moves: the target must accept again at the drop point.
    d.accepted = 0;
    if (Frame* target = d.target) {
        FrameDropMsg over = DropMsg(target, evt);
        FrMsgSend(target, FRAME_MSG_DRAG_OVER, &over, nullptr);
        // The handler of the over message may have changed the target or destroyed the frame, so
        // acceptance alone is not enough for a drop.
        if (d.accepted && d.target == target && FrameIsValid(target->msg.m_id)) {
            FrameDropMsg drop = DropMsg(target, evt);
            FrMsgSend(target, FRAME_MSG_DROP, &drop, nullptr);
        }
    }
    EndDrag();
    return true;
}

// ---- The steps ---------------------------------------------------------------------------------

// The frames holding a press of one of the buttons, once each, in press order.
std::vector<FrameId> Holders(uint32_t buttonMask) {
    // Ids rather than pointers, as a handler for one holder may destroy the next. A frame holding
    // left and right is listed once for mask 0x5, so it gets one move and not two.
    std::vector<FrameId> ids;
    const auto& list = M().presses;
    for (const FrPressNode* node = list.Head(); node; node = list.Next(node))
        if ((buttonMask >> node->button) & 1) {
            FrameId id = node->frame->msg.m_id;
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
    return ids;
}

// mode is 1 for the gamepad cursor and 0 for the real mouse.
void MoveStep(const EvtMouseRecord& evt, uint32_t mode) {
    Module& m = M();
    // Cleared before any message, so a handler that makes the hover stale again gets another pass
    // on the next tick.
    m.flags &= ~RECOMPUTE_HOVER;
    uint32_t element;
    if (m.drag.on) {
        Frame* hit = HitTest(evt, FRAME_MOUSE_DROP, &element);
        FrameTipSetActive(hit);
        if (hit && !FrameIsValid(IdOf(hit)))
            return;
        if (!EnabledInTree(hit))
            hit = nullptr;
        // Only a change sends the enter and leave messages; the over message below goes out on
        // every move.
        if (hit != m.drag.target)
            ChangeDropTarget(hit);
        // Acceptance is asked anew on each move, so leaving a willing target shows the source 0 at
        // once.
        m.drag.accepted = 0;
        if (Frame* target = m.drag.target) {
            FrameDropMsg over = DropMsg(target, evt);
            FrMsgSend(target, FRAME_MSG_DRAG_OVER, &over, nullptr);
        }
        // The target's handler may have ended the drag, so both the flag and the source are read
        // again.
        if (m.drag.on && m.drag.source) {
            Coord2f p = LocalPoint(m.drag.source, evt);
            FrameDragMsg msg{p.x, p.y, m.drag.type, m.drag.data, m.drag.accepted, evt.modifierMask, evt.doubleClick};
            FrMsgSend(m.drag.source, FRAME_MSG_DRAG_MOVE, &msg, nullptr);
        }
        return;
    }
    // Stands after the drag branch, so disabling moves holds back hover and move messages but not
    // a running drag.
    if ((m.flags & MOVES_DISABLED) && mode != 1)
        return;
    Frame* hit = HitTest(evt, FRAME_MOUSE_HOVER, &element);
    FrameId hitId = IdOf(hit);
    // Gets the hit before the enabled test, so a disabled frame is still passed to the tips.
    FrameTipSetActive(hit);
    if (hit && (!FrameIsValid(hitId) || !EnabledInTree(hit)))
        hit = nullptr;
    hitId = IdOf(hit);
    uint32_t msgFlags = mode == 1 ? MSG_FROM_GAMEPAD : 0;
    // With a button down the hover stays as it is and the move goes to the frames holding a press;
    // the direct field tells each whether the pointer is still on it.
    if (evt.buttonMask) {
        for (FrameId id : Holders(evt.buttonMask)) {
            if (!FrameIsValid(id))
                continue;
            Frame* frame = FrameFromId(id);
            FrameMouseMsg msg = MouseMsg(frame, evt, evt.button, msgFlags, id == hitId);
            FrMsgSend(frame, FRAME_MSG_MOUSE_MOVE, &msg, nullptr);
        }
    } else {
        SetNonclient(hit);
        // Read back after the change, so that the hover follows the frame that has the focus now.
        // Any element other than the client area leaves no frame hovered.
        Frame* nonclient = FrNonclientGetFocus();
        SetHoverIfChanged(element == FRAME_NC_CLIENT ? nonclient : nullptr);
        if (Frame* hovered = m.hovered) {
            FrameMouseMsg msg = MouseMsg(hovered, evt, evt.button, msgFlags, true);
            FrMsgSend(hovered, FRAME_MSG_MOUSE_MOVE, &msg, nullptr);
        }
    }
    // Element 0 tells the focused frame that the pointer is on none of its parts, as when it has
    // been dragged off during a press.
    if (Frame* nonclient = FrNonclientGetFocus())
        FrNonclientMove(FrameIsValid(hitId) && nonclient == hit ? element : 0, MousePoint(evt));
}

void Press(const EvtMouseRecord& evt, uint32_t msgFlags) {
    Module& m = M();
    uint32_t element;
    Frame* hit = HitTest(evt, ButtonMask(evt.button), &element);
    FrameId hitId = IdOf(hit);
    // Activating a popup can run handlers that destroy the hit frame.
    if (hit && element) {
        FrameActivatePopup(hitId);
        if (!FrameIsValid(hitId))
            hit = nullptr;
    }
    if (Frame* menu = m.ephemeral) {
        // A press on the menu's parent leaves the menu open, so that the parent can decide for
        // itself what the press does to it.
        bool kept = hit && (FrameIsAncestor(menu->msg.m_id, hitId) || hit == menu->relation.parent);
        if (!kept) {
            FrameDestroy(menu->msg.m_id);
            // The hit frame may have gone down with the menu.
            if (hit && !FrameIsValid(hitId))
                hit = nullptr;
        }
    }
    // Only the first button held picks a new frame. Left alone gives 0x1 & ~0x1 = 0 and retargets;
    // right added to it gives 0x5 & ~0x4 = 0x1, so the second press goes to the frame already
    // hovered.
    if ((evt.buttonMask & ~(1u << evt.button)) == 0) {
        if (!EnabledInTree(hit))
            hit = nullptr;
        hitId = IdOf(hit);
        SetNonclient(hit);
        SetHoverIfChanged(hit && FrameIsValid(hitId) && element == FRAME_NC_CLIENT ? hit : nullptr);
    }
    // The press goes to the hovered frame, which is none after a first press outside a client
    // area; then no node is made and only the non-client code below sees the press.
    if (Frame* frame = m.hovered) {
        FrameId id = frame->msg.m_id;
        // Linked into both lists before the message is sent: if the handler destroys or disables
        // the frame, ReleaseMouseState finds the node and ends the press.
        auto* node = new FrPressNode{evt.button, frame, {}, {}};
        m.presses.LinkTail(node);
        frame->mouse.dispatchList.LinkTail(node);
        frame->mouse.buttonState |= 1u << evt.button;
        FrameMouseMsg msg = MouseMsg(frame, evt, evt.button, msgFlags, true);
        FrMsgSend(frame, FRAME_MSG_MOUSE_DOWN, &msg, nullptr);
        if (FrameIsValid(id))
            FrMsgNotify(frame, FRAME_NOTIFY_MOUSE_DOWN, &msg, nullptr);
    }
    // The non-client area works with the left button only.
    if (Frame* nonclient = FrNonclientGetFocus(); nonclient && evt.button == 0)
        FrNonclientPress(FrameIsValid(hitId) && nonclient == hit ? element : 0, MousePoint(evt), 1);
}

void ApplyGamepadCursor(bool on) {
    Module& m = M();
    // The system pointer hides while the gamepad cursor stands in for it.
    if (((m.flags & GAMEPAD_CURSOR) != 0) != on)
        FrameShowCursor(on ? 0 : 1);
    if (on)
        m.flags |= GAMEPAD_CURSOR;
    else
        m.flags &= ~GAMEPAD_CURSOR;
}

void Release(const EvtMouseRecord& evt, uint32_t msgFlags) {
    Module& m = M();
    // A release that ends a drag stops here, before the press nodes are looked at.
    if (m.drag.on && DragEndRule(evt))
        return;
    uint32_t element;
    Frame* hit = HitTest(evt, ButtonMask(evt.button), &element);
    FrameId hitId = IdOf(hit);
    if (Frame* nonclient = FrNonclientGetFocus())
        FrNonclientRelease(nonclient == hit ? element : 0);
    // Starts again from the head after each message, since a handler may delete nodes anywhere in
    // the list.
    for (;;) {
        FrPressNode* node = m.presses.Head();
        while (node && node->button != evt.button)
            node = m.presses.Next(node);
        if (!node)
            break;
        Frame* frame = node->frame;
        // The node and the button bit go before the message, so a handler that destroys the frame
        // does not cause a second MOUSE_UP from ReleaseMouseState.
        delete node;
        ASSERTMSG(frame->mouse.buttonState & (1u << evt.button), "m_buttonState & (1 << evt.button)");
        frame->mouse.buttonState &= ~(1u << evt.button);
        // direct is 1 only when the button came up over the frame that took the press, which lets
        // a receiver tell a click from a press dragged away.
        FrameMouseMsg msg = MouseMsg(frame, evt, evt.button, msgFlags, frame->msg.m_id == hitId && FrameIsValid(hitId));
        FrMsgSend(frame, FRAME_MSG_MOUSE_UP, &msg, nullptr);
    }
    if (!evt.buttonMask) {
        m.allUp = true;
        if (m.deferredGamepad >= 0) {
            ApplyGamepadCursor(m.deferredGamepad != 0);
            m.deferredGamepad = -1;
        }
    }
}

// Real mouse input while the gamepad drives the pointer: within a second of gamepad input it
// is ignored, after that the mouse takes over. False: ignore the event.
bool GamepadRule(bool press) {
    Module& m = M();
    if (!(m.flags & GAMEPAD_CURSOR))
        return true;
    // At an age of 400 ms a button event gets false, while a move gets true; the move handlers
    // drop the result and call this just for the takeover. From 1000 ms on both reach the
    // takeover.
    if (GamepadInputAgeMs() < GAMEPAD_QUIET_MS)
        return !press;
    LeaveGamepadCursor();
    return true;
}

void ShowHiddenCursor() {
    Module& m = M();
    // The flag pairs each showing with one earlier hiding by FrMouseHideCursorForInactivity.
    if (m.flags & CURSOR_HIDDEN) {
        m.flags &= ~CURSOR_HIDDEN;
        FrameShowCursor(1);
    }
}

}  // namespace

uint32_t FrMouseFlagsOf(const Frame* frame) {
    return frame->mouse.flags;
}

// ---- Frame hooks ----------------------------------------------------------------------------------

void FrMouseFrameCreated(Frame* frame) {
    Module& m = M();
    // The list needs its link offset before Press can add a node to it.
    frame->mouse.dispatchList.SetLinkOffset(offsetof(FrPressNode, frameLink));
    m.flags |= RECOMPUTE_HOVER;
    if (!(frame->styles & FRAME_STYLE_EPHEMERAL))
        return;
    // One chain of ephemeral frames is open at a time: a new one beneath the current one nests,
    // any other replaces it. Destroying the old one can take the new frame with it, hence the id
    // test.
    if (Frame* old = m.ephemeral; old && !FrameIsAncestor(old->msg.m_id, frame->msg.m_id)) {
        FrameId id = frame->msg.m_id;
        FrameDestroy(old->msg.m_id);
        if (!FrameIsValid(id))
            return;
    }
    m.ephemeral = frame;
}

namespace {

// Presses, drag, drop target, hover and non-client focus let go of the frame.
void ReleaseMouseState(Frame* frame) {
    // Sends messages at almost every step, and any handler may destroy the frame, so the id is
    // tested after each and the rest is skipped once it is gone.
    Module& m = M();
    FrameId id = frame->msg.m_id;
    // Every press still held gets its MOUSE_UP, at the last known point and with direct 0, so the
    // frame is not left believing that a button is down.
    while (FrPressNode* node = frame->mouse.dispatchList.Head()) {
        uint32_t button = node->button;
        delete node;
        frame->mouse.buttonState &= ~(1u << button);
        FrameMouseMsg msg = MouseMsg(frame, m.last, button, 0, false);
        FrMsgSend(frame, FRAME_MSG_MOUSE_UP, &msg, nullptr);
        if (!FrameIsValid(id))
            return;
    }
    if (frame == m.captureFrame)
        m.captureFrame = nullptr;
    if (frame == m.drag.source) {
        EndDrag();
        if (!FrameIsValid(id))
            return;
    }
    if (frame == m.drag.target) {
        LoseDropTarget();
        if (!FrameIsValid(id))
            return;
    }
    if (frame == m.hovered) {
        SetHover(nullptr);
        if (!FrameIsValid(id))
            return;
    }
    if (frame == FrNonclientGetFocus())
        FrNonclientReleaseFocus();
}

}  // namespace

void FrMouseFrameReleased(Frame* frame) {
    Module& m = M();
    if (frame == m.ephemeral) {
        // Closing a nested menu hands the role to the nearest ephemeral ancestor, or to none. This
        // comes before the messages of ReleaseMouseState, whose handlers must not find the dying
        // frame here.
        Frame* next = frame->relation.parent;
        while (next && !(next->styles & FRAME_STYLE_EPHEMERAL))
            next = next->relation.parent;
        m.ephemeral = next;
    }
    ReleaseMouseState(frame);
}

// Needs FrMouseFrameReleased to have run before: no module pointer may still lead to the frame
// once its memory goes.
void FrMouseFrameDestroyed(Frame* frame) {
    Module& m = M();
    ASSERTMSG(!frame->mouse.dispatchList.Head(), "!m_dispatchList.Head()");
    ASSERTMSG(frame != m.drag.source, "Frame::FromMouse(this) != s_dragSource");
    ASSERTMSG(frame != m.drag.target, "Frame::FromMouse(this) != s_dragTarget");
    ASSERTMSG(frame != m.ephemeral, "Frame::FromMouse(this) != s_ephemeral");
    ASSERTMSG(frame != m.hovered, "Frame::FromMouse(this) != s_focus");
    ASSERTMSG(frame != FrNonclientGetFocus(), "Frame::FromMouse(this) != s_nonclientFocus");
    ASSERTMSG(!frame->mouse.buttonState, "!m_buttonState");
    m.flags |= RECOMPUTE_HOVER;
}

void FrMouseStateChanged(Frame* frame, uint32_t oldState) {
    bool wasVisible = !(oldState & FRAME_STATE_INVISIBLE_MASK);
    bool isVisible = !(frame->state & FRAME_STATE_INVISIBLE_MASK);
    if (wasVisible != isVisible)
        M().flags |= RECOMPUTE_HOVER;
    // Acts only on the step from enabled to disabled. Hiding a frame merely marks the hover stale,
    // so its presses go on.
    if ((frame->state & FRAME_STATE_DISABLED) && !(oldState & FRAME_STATE_DISABLED) && FrameIsValid(frame->msg.m_id))
        ReleaseMouseState(frame);
}

void FrMouseInvalidateHover() {
    M().flags |= RECOMPUTE_HOVER;
}

// True means the key was used up. One press of Escape does one thing: with a drag and a menu both
// open, the first cancels the drag and the second closes the menu.
bool FrMouseTakeKey(uint32_t key) {
    Module& m = M();
    if (key != KEY_ESCAPE)
        return false;
    if (m.drag.on) {
        m.drag.accepted = 0;
        EndDrag();
        return true;
    }
    if (m.ephemeral) {
        FrameDestroy(m.ephemeral->msg.m_id);
        return true;
    }
    return false;
}

// Sends no messages and releases no frames, so the presses must have ended already; their nodes
// are not freed here.
void FrMouseReset() {
    Module& m = M();
    ASSERTMSG(!m.presses.Head(), "!s_dispatchList.Head()");
    m.hovered = nullptr;
    m.ephemeral = nullptr;
    m.drag = Drag{};
    m.last = EvtMouseRecord{EVT_BUTTON_MOVE, 0, 0, 0, 0, 0};
    m.flags = 0;
    m.allUp = true;
    m.deferredGamepad = -1;
    m.gamepadButtons = 0;
    m.lastInput = m.tickTime = 0;
    m.captured = false;
    m.captureFrame = nullptr;
}

// ---- Events ---------------------------------------------------------------------------------------

void FrMouseOnButtonDown(const EvtMouseRecord& evt) {
    Module& m = M();
    if (!GamepadRule(true))
        return;
    m.lastInput = m.tickTime;
    ShowHiddenCursor();
    if (evt.button >= EXTRA_BUTTON_FIRST) {
        // Button 3 becomes key 3 + 107 = 110. These buttons leave allUp alone and take no part in
        // presses or drags.
        FrKeyOnKeyDown(evt.button + EXTRA_BUTTON_KEY, 0, evt.modifierMask);
        return;
    }
    m.allUp = false;
    if (m.drag.on && DragEndRule(evt))
        return;
    Press(evt, evt.doubleClick ? MSG_DOUBLE_CLICK : 0);
}

void FrMouseOnButtonUp(const EvtMouseRecord& evt) {
    Module& m = M();
    if (!GamepadRule(true))
        return;
    m.lastInput = m.tickTime;
    ShowHiddenCursor();
    // Acceptance from the last move does not count for the release.
    m.drag.accepted = 0;
    if (evt.button >= EXTRA_BUTTON_FIRST) {
        FrKeyOnKeyUp(evt.button + EXTRA_BUTTON_KEY, 0, evt.modifierMask);
        return;
    }
    Release(evt, 0);
}

void FrMouseOnMove(const EvtMouseRecord& evt) {
    FrCursorMouseMove(MousePoint(evt));
    GamepadRule(false);
    ShowHiddenCursor();
    MoveStep(evt, 0);
    // Stored after the step, so handlers run by the step, and a drag they end, still see the
    // previous record.
    M().last = evt;
}

// x and y are movements here, not a position: there is no hit test, direct is 0 and the last
// record stays untouched, so the pointer's place is kept for later recomputing.
void FrMouseOnMoveRelative(const EvtMouseRecord& evt) {
    GamepadRule(false);
    ShowHiddenCursor();
    ASSERTMSG(evt.buttonMask, "evt->buttonState");
    Coord2f screen = FrameGetScreenSize();
    for (FrameId id : Holders(evt.buttonMask)) {
        if (!FrameIsValid(id))
            continue;
        Frame* frame = FrameFromId(id);
        FrameMouseMsg msg{evt.button, 0, evt.x * screen.x, evt.y * screen.y, 0, frame->mouse.buttonState,
                          evt.modifierMask};
        FrMsgSend(frame, FRAME_MSG_MOUSE_DRAG_RELATIVE, &msg, nullptr);
    }
}

namespace {

// Goes to the frame under the pointer even while another frame holds a press. evt.button carries
// the wheel amount and is passed on unchanged.
void Wheel(const EvtMouseRecord& evt, uint32_t mask, uint32_t msgId, uint32_t msgFlags) {
    if (!HasPoint(evt))
        return;
    uint32_t element;
    Frame* hit = HitTest(evt, mask, &element);
    if (!EnabledInTree(hit))
        return;
    FrameMouseMsg msg = MouseMsg(hit, evt, evt.button, msgFlags, true);
    FrMsgSend(hit, msgId, &msg, nullptr);
}

}  // namespace

void FrMouseOnWheel(const EvtMouseRecord& evt) {
    if (M().flags & GAMEPAD_CURSOR)
        return;
    ShowHiddenCursor();
    Wheel(evt, FRAME_MOUSE_WHEEL, FRAME_MSG_MOUSE_WHEEL, 0);
}

void FrMouseOnCapture(bool began) {
    Module& m = M();
    m.captured = began;
    const FrPressNode* first = m.presses.Head();
    m.captureFrame = began && first ? first->frame : nullptr;
}

void FrMouseOnLeave() {
    Module& m = M();
    // Only the hover is dropped; held presses stay linked so that their release still arrives. The
    // gamepad cursor does not depend on the system pointer and keeps its hover.
    if (!(m.flags & GAMEPAD_CURSOR) && m.hovered)
        SetHover(nullptr);
}

void FrMouseTick(uint32_t now) {
    Module& m = M();
    // In gamepad cursor mode the last mouse event is the gamepad cursor's, and it recomputes
    // as the gamepad cursor: moves disabled for the real mouse must not freeze it.
    if (m.flags & RECOMPUTE_HOVER)
        MoveStep(m.last, (m.flags & GAMEPAD_CURSOR) ? 1 : 0);
    m.tickTime = now;
}

// ---- The gamepad cursor ---------------------------------------------------------------------------

void FrMouseSetGamepadCursor(bool on) {
    Module& m = M();
    // A switch in the middle of a press would change the hit test between press and release, so it
    // waits; of several requests the last one wins.
    if (m.allUp) {
        ApplyGamepadCursor(on);
        m.deferredGamepad = -1;
    } else {
        m.deferredGamepad = on ? 1 : 0;
    }
}

bool FrMouseIsGamepadCursor() {
    return (M().flags & GAMEPAD_CURSOR) != 0;
}

namespace {

// Keys 0 to 2 map to bits 0x1, 0x2 and 0x4; with keys 0 and 2 down the mask is 0x5.
uint32_t Modifiers() {
    uint32_t mask = 0;
    for (uint32_t key = 0; key < 3; ++key)
        if (EvtIsKeyDown(key))
            mask |= 1u << key;
    return mask;
}

}  // namespace

void FrMouseGamepadButton(uint32_t button, bool down, Coord2f point, bool doubleClick) {
    Module& m = M();
    if (down)
        m.gamepadButtons |= 1u << button;
    else
        m.gamepadButtons &= ~(1u << button);
    // The mask already includes this change, as DragEndRule and Release expect: after the last
    // release it is 0.
    EvtMouseRecord evt{button, doubleClick ? 1u : 0u, point.x, point.y, m.gamepadButtons, Modifiers()};
    // Stored before the step, so a drag ended by this button reports this point to its source.
    m.last = evt;
    uint32_t flags = MSG_FROM_GAMEPAD | (doubleClick ? MSG_DOUBLE_CLICK : 0);
    if (down) {
        m.allUp = false;
        if (m.drag.on && DragEndRule(evt))
            return;
        Press(evt, flags);
    } else {
        m.drag.accepted = 0;
        Release(evt, flags);
    }
}

void FrMouseGamepadMove(Coord2f point, uint32_t buttonMask) {
    EvtMouseRecord evt{EVT_BUTTON_MOVE, 0, point.x, point.y, buttonMask, Modifiers()};
    MoveStep(evt, 1);
    M().last = evt;
}

void FrMouseGamepadWheel(Coord2f point, Coord2f delta) {
    EvtMouseRecord evt{0, 0, point.x, point.y, M().gamepadButtons, Modifiers()};
    if (delta.y != 0) {
        // The float's bits travel in the integer button field, 1.0f as 0x3F800000, so a receiver
        // must copy them back and not convert the number. The two axes go out as separate
        // messages, each with its own hit test.
        std::memcpy(&evt.button, &delta.y, sizeof(float));
        Wheel(evt, FRAME_MOUSE_WHEEL, FRAME_MSG_MOUSE_WHEEL, MSG_FROM_GAMEPAD);
    }
    if (delta.x != 0) {
        std::memcpy(&evt.button, &delta.x, sizeof(float));
        Wheel(evt, FRAME_MOUSE_HWHEEL, FRAME_MSG_MOUSE_HWHEEL, MSG_FROM_GAMEPAD);
    }
}

uint32_t FrMouseGetInputAgeMs() {
    // Unsigned subtraction stays right when the clock wraps: 5 - 0xFFFFFFFB gives 10. Plain mouse
    // moves do not restart this age; button events do.
    return M().tickTime - M().lastInput;
}

void FrMouseHideCursorForInactivity() {
    Module& m = M();
    if (m.flags & CURSOR_HIDDEN)
        return;
    m.flags |= CURSOR_HIDDEN;
    FrameShowCursor(0);
}

void FrMouseEnableMoves(bool enable) {
    Module& m = M();
    if (enable) {
        m.flags &= ~MOVES_DISABLED;
        // Enabling counts as input, so the age starts again from zero.
        m.lastInput = m.tickTime;
    } else {
        m.flags |= MOVES_DISABLED;
    }
}

Frame* FrMouseGetDropTarget() {
    return M().drag.target;
}

Frame* FrMouseGetHovered() {
    return M().hovered;
}

bool FrMouseIsDragging() {
    return M().drag.on;
}

// ---- What the gamepad drives ---------------------------------------------------------------------

namespace {

void GamepadKeyDown(uint32_t key) {
    FrKeyOnKeyDown(key, 0, 0);
}

void GamepadKeyUp(uint32_t key) {
    FrKeyOnKeyUp(key, 0, 0);
}

void GamepadButton(bool down, Coord2f point, uint32_t flags) {
    FrMouseGamepadButton(0, down, point, (flags & 1) != 0);
}

bool GamepadCancelDrag() {
    if (!M().drag.on)
        return false;
    // Reports true only when there was a drag to cancel, so the caller knows whether its button
    // press was used up.
    FrameDragCancel();
    return true;
}

Frame* GamepadPointerFrame() {
    Module& m = M();
    // During a capture a null captureFrame is returned as it is, with no fallback to the hovered
    // frame.
    return m.captured ? m.captureFrame : m.hovered;
}

void GamepadHidePointer() {
    FrMouseHideCursorForInactivity();
}

Frame* GamepadKeyFocus() {
    FrameId focus = FrameGetFocus();
    return focus ? FrameFromId(focus) : nullptr;
}

// Filled by position, so the order must match the fields of FrGamepadInputOps; entries with the
// same signature, such as key down and key up, could be swapped without an error.
const FrGamepadInputOps s_gamepadOps = {
    GamepadKeyDown,
    GamepadKeyUp,
    FrMouseSetGamepadCursor,
    GamepadButton,
    FrMouseGamepadMove,
    FrMouseGamepadWheel,
    GamepadCancelDrag,
    GamepadPointerFrame,
    FrMouseGetInputAgeMs,
    GamepadHidePointer,
    FrMouseFlagsOf,
    GamepadKeyFocus,
};

}  // namespace

const FrGamepadInputOps* FrMouseGetGamepadOps() {
    return &s_gamepadOps;
}

// ---- Public ----------------------------------------------------------------------------------------

void FrameSetMouseFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameFromId(frameId);
    // Clears first and then sets, so a bit in both arguments ends up set: flags 0x3 with clear 0x1
    // and set 0x4 give 0x6.
    frame->mouse.flags = set | (frame->mouse.flags & ~clear);
}

FrameId FrameGetHovered() {
    return IdOf(M().hovered);
}

uint32_t FrameCaptureMouse(uint32_t button) {
    // 1 means no capture was asked for, because the gamepad drives the pointer and there is no
    // real movement to capture.
    if (M().flags & GAMEPAD_CURSOR)
        return 1;
    EvtMouseCapture(button);
    return 0;
}

bool FrameIsMouseButtonDown(uint32_t button) {
    ASSERTMSG(button < BUTTONS, "button < BUTTONS");
    // Asks the event layer, so the gamepad's virtual buttons do not show here.
    return EvtIsButtonDown(button);
}

void FrameDragBegin(FrameId sourceFrameId, uint32_t button, uint32_t mode, uint32_t type, const void* data,
                    uint32_t bytes) {
    ASSERTMSG(sourceFrameId, "sourceFrameId");
    ASSERTMSG(FrameIsValid(sourceFrameId), "sourceFrame");
    Module& m = M();
    // A running drag ends as not accepted before the new one starts. Its handlers may destroy the
    // new source, hence the second test.
    if (m.drag.on) {
        m.drag.accepted = 0;
        EndDrag();
        if (!FrameIsValid(sourceFrameId))
            return;
    }
    Frame* source = FrameFromId(sourceFrameId);
    Drag& d = m.drag;
    d.on = true;
    d.button = button;
    d.mode = mode;
    d.source = source;
    d.type = type;
    d.accepted = 0xFFFFFFFF;
    // With a byte count the data is copied and the caller may free its own at once; with 0 the
    // pointer is passed on untouched.
    if (bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        d.copy.assign(p, p + bytes);
        d.data = d.copy.data();
    } else {
        d.data = data;
    }
    if (source != m.hovered) {
        SetHover(source);
        // The hover messages may have made a handler cancel the drag that was just set up.
        if (!m.drag.on)
            return;
    }
    // Runs a move at the last point, so a target already under the pointer is found without
    // waiting for the mouse to move.
    MoveStep(m.last, 0);
}

void FrameDragCancel() {
    // Harmless without a drag, as EndDrag then returns at once.
    M().drag.accepted = 0;
    EndDrag();
}

FrameId FrameCreateDragFrame(uint32_t styles, FrameProc frameProc, void* createParam, Coord2f size, Coord2f hotSpot) {
    ASSERTMSG(frameProc && !FrDragGetFrame(), "frameProc && !s_dragFrame");
    FrameId id = FrameCreate(0, styles | FRAME_STYLE_POPUP, -2, frameProc, createParam, nullptr);
    if (!FrameIsValid(id))
        return id;
    Frame* frame = FrameFromId(id);
    // Without mouse flags the hit tests pass over this frame, which lies right under the pointer,
    // and reach the drop targets below it.
    frame->mouse.flags = 0;
    FrDragSetFrame(frame);
    FrCursorSetDragOffset(hotSpot);
    Coord2f screen = FrameGetScreenSize();
    const EvtMouseRecord& last = M().last;
    // Places the frame so that the hot spot lies on the pointer: on a screen 800 wide, x 0.5 and a
    // hot spot of 10 give a left edge at 390.
    FrameSetAnchors(id, {last.x * screen.x - hotSpot.x, last.y * screen.y - hotSpot.y}, size,
                    FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    return id;
}

void FrameCloseDragFrame() {
    Frame* frame = FrDragGetFrame();
    if (!frame)
        return;
    // Forgotten before it is closed, so a nested call made while it closes finds nothing to do.
    FrDragSetFrame(nullptr);
    FrameClose(frame->msg.m_id);
}
