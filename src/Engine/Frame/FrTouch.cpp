// Touch input: each touch belongs to the frame it went down on until it goes up, is
// cancelled, or that frame is destroyed. Frames take touches by their touch flags; a frame
// holds one touch at a time unless FRAME_TOUCH_MULTI lets it hold more.
#include "Engine/Frame/FrFrame.h"

#include "Base/Os/Assert.h"

#include <cmath>
#include <cstddef>

struct FrTouchNode {
    uint32_t index;
    Frame* frame;
    TLink globalLink;
    TLink frameLink;
};

namespace {

TList<FrTouchNode>& Nodes() {
    static TList<FrTouchNode> s_nodes{offsetof(FrTouchNode, globalLink)};
    return s_nodes;
}

Frame* Get(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameFromId(frameId);
}

FrTouchNode* FindNode(uint32_t index) {
    for (FrTouchNode* node = Nodes().Head(); node; node = Nodes().Next(node))
        if (node->index == index)
            return node;
    return nullptr;
}

void FreeNode(FrTouchNode* node) {
    delete node;  // the links leave both lists
}

// Frame units of a position given as fractions of the screen; none for an infinite one.
bool ToUnits(Coord2f position, Coord2f* point) {
    if (std::isinf(position.x) || std::isinf(position.y))
        return false;
    Coord2f screen = FrameGetScreenSize();
    *point = Coord2f{position.x * screen.x, position.y * screen.y};
    return true;
}

Frame* HitTest(Coord2f position) {
    Coord2f point;
    if (!ToUnits(position, &point))
        return nullptr;
    return FrHitTestDrawn(point, FRAME_TOUCH_INPUT, FrTouchGetFlags, nullptr);
}

uint32_t Dispatch(uint32_t msgId, Frame* frame, uint32_t index, Coord2f position, uint32_t value, bool convert) {
    CTouch& touch = frame->touch;
    if (msgId == FRAME_MSG_TOUCH_UP || msgId == FRAME_MSG_TOUCH_CANCEL) {
        ASSERTMSG(touch.state & (1u << index), "m_touchState & (1 << evt.index)");
        touch.state &= ~(1u << index);
    } else if (msgId == FRAME_MSG_TOUCH_DOWN) {
        auto* node = new FrTouchNode{index, frame, {}, {}};
        Nodes().LinkTail(node);
        touch.dispatch.LinkTail(node);
        touch.state |= 1u << index;
    }
    Coord2f local{0, 0};
    Coord2f point;
    if (convert && ToUnits(position, &point))
        local = FrFrameToLocal(frame, point);
    FrameTouchMsg msg{index, 0, local.x, local.y, value, touch.state};
    uint32_t result = 0;
    FrameId id = frame->msg.m_id;
    FrMsgSend(frame, msgId, &msg, &result);
    if (msgId == FRAME_MSG_TOUCH_DOWN && FrameIsValid(id))
        FrMsgNotify(frame, FRAME_NOTIFY_TOUCH_DOWN, &msg, &result);
    return result;
}

// Ends a touch at its frame: up or cancel.
void End(uint32_t msgId, uint32_t index, Coord2f position) {
    FrTouchNode* node = FindNode(index);
    if (!node)
        return;
    Frame* frame = node->frame;
    FreeNode(node);
    Dispatch(msgId, frame, index, position, 0, true);
}

}  // namespace

CTouch::CTouch() {
    dispatch.SetLinkOffset(offsetof(FrTouchNode, frameLink));
}

void FrameSetTouchFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    CTouch& touch = Get(frameId)->touch;
    touch.flags = set | (touch.flags & ~clear);
}

uint32_t FrTouchGetFlags(const Frame* frame) {
    return frame->touch.flags;
}

void FrTouchDown(uint32_t index, Coord2f position) {
    if (index >= 32)
        return;  // the event layer tracks 32 touches; larger indices cannot be held
    Frame* frame = HitTest(position);
    if (frame && frame->touch.state && !(frame->touch.flags & FRAME_TOUCH_MULTI))
        frame = nullptr;
    if (!frame)
        return;
    FrameId id = frame->msg.m_id;
    FrameActivatePopup(id);
    if (FrameIsValid(id) && FrameIsEnabledInTree(id))
        Dispatch(FRAME_MSG_TOUCH_DOWN, frame, index, position, 1, true);
}

void FrTouchMove(uint32_t index, Coord2f position) {
    FrTouchNode* node = FindNode(index);
    if (!node)
        return;
    Frame* holder = node->frame;
    Frame* hit = HitTest(position);
    Dispatch(FRAME_MSG_TOUCH_MOVE, holder, index, position, hit == holder ? 1 : 0, true);
}

void FrTouchUp(uint32_t index, Coord2f position) {
    End(FRAME_MSG_TOUCH_UP, index, position);
}

void FrTouchCancel(uint32_t index, Coord2f position) {
    End(FRAME_MSG_TOUCH_CANCEL, index, position);
}

void FrTouchRelease(Frame* frame) {
    FrameId id = frame->msg.m_id;
    while (FrameIsValid(id)) {
        FrTouchNode* node = frame->touch.dispatch.Head();
        if (!node)
            break;
        uint32_t index = node->index;
        FreeNode(node);
        Dispatch(FRAME_MSG_TOUCH_UP, frame, index, Coord2f{0, 0}, 0, false);
    }
}

void FrTouchDestroy(Frame* frame) {
    ASSERTMSG(!frame->touch.dispatch.Head(), "!m_dispatchList.Head()");
    ASSERTMSG(!frame->touch.state, "!m_touchState");
}
