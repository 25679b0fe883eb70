/*
 * Places child frames at the nearest edge, corner or centre of a container, and builds on that a
 * queue that activates one item at a time. UiFrameQueueProc handles the queue messages and leaves
 * placement to UiPlacementContainerProc, its base. Queues without a private list share one
 * QueueList, so a single item is active across them all. Enqueue creates items hidden, Activate
 * shows one, and Drop takes it out and lets ActivateNext choose the next. An item's user data
 * holds its sequence number or UI_QUEUE_NOT_ENQUEUED, and waiting children are kept in the order
 * they were enqueued.
 */
#include "Ui/Services/UiFrameQueue.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Os/Assert.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Controls/UiCtlStdInt.h"

namespace {

constexpr uint32_t ITEM_STYLE = 0x300;  // the container lays out again when an item changes

// ---- Placement -------------------------------------------------------------------------

uint32_t AxisAnchor(float pos, float size, float parent, bool noCentre, uint32_t nearFlag, uint32_t farFlag) {
    // Compares the distances from the near edge, the far edge and the centre. In a parent of 100,
    // an item of size 20 at 10 has distances 10, 70 and 30 and gets nearFlag; at 40 they are 40,
    // 40 and 0, which gives 0 for centred. The centre must be strictly closest, and a tie between
    // the edges goes to the near one.
    const float nearDistance = std::fabs(pos);
    const float farDistance = std::fabs(pos + size - parent);
    if (!noCentre) {
        const float centre = std::fabs(pos + size / 2 - parent / 2);
        if (centre < nearDistance && centre < farDistance)
            return 0;
    }
    return nearDistance > farDistance ? farFlag : nearFlag;
}

template <class Fn>
void ForEachChild(FrameId frame, Fn fn) {
    for (FrameId child = FrameGetRelative(frame, FRAME_RELATION_CHILD_FIRST, 0); child;) {
        // The next child is fetched first, so fn may destroy or move the child it is given.
        const FrameId next = FrameGetRelative(frame, FRAME_RELATION_CHILD_NEXT, child);
        fn(child);
        child = next;
    }
}

// Each item is measured and placed on its own against the same anchor, so items shown together
// overlap. An axis without a flag is centred, which matches the 0 that AxisAnchor returns.
void LayoutItems(FrameId self, uint32_t anchors) {
    FrameRect inner;
    FrameGetInnerRect(self, &inner);
    const float width = inner.x1 - inner.x0, height = inner.y1 - inner.y0;
    ForEachChild(self, [&](FrameId child) {
        Coord2f size{};
        FrameMeasure(&size, child, Coord2f{width, height});
        const float x = (anchors & UI_ANCHOR_LEFT) ? 0 : (anchors & UI_ANCHOR_RIGHT) ? width - size.x : (width - size.x) / 2;
        const float y = (anchors & UI_ANCHOR_BOTTOM) ? 0 : (anchors & UI_ANCHOR_TOP) ? height - size.y : (height - size.y) / 2;
        FrameSetRect(child, Coord2f{x, y}, size);
    });
}

FrameId Item(FrameId container, int32_t childCode, const char* assertion) {
    const FrameId item = FrameGetChild(container, childCode);
    ASSERTMSG(item, assertion);
    return item;
}

// ---- Queue lists ---------------------------------------------------------------------------

struct QueueEntry {
    FrameId container;
    uint32_t key;  // NOT priority: higher priorities sort first
};
// Entries are sorted by ascending key. active is 0 when no item is active, and it may belong to a
// container other than the one handling a message.
struct QueueList {
    std::vector<QueueEntry> entries;
    FrameId active = 0;
    uint32_t nextSequence = 0;
};
// What one queue frame keeps. privateList records that the frame owns the list and must delete it;
// the shared list is never deleted.
struct QueueInstance {
    QueueList* list;
    bool privateList;
};

QueueList s_shared;

QueueInstance* Queue(const FrameMsgHdr* hdr) {
    return static_cast<QueueInstance*>(*hdr->param);
}

// UI_QUEUE_NOT_ENQUEUED is never handed out as a number, since it marks an item that is not
// waiting; the counter returns to 0 just before reaching it.
uint32_t NextSequence(QueueList* list) {
    const uint32_t sequence = list->nextSequence;
    list->nextSequence = sequence == UI_QUEUE_NOT_ENQUEUED - 1 ? 0 : sequence + 1;
    return sequence;
}

bool IsEnqueued(FrameId item) {
    return FrameGetUserData(item) != UI_QUEUE_NOT_ENQUEUED;
}

void Broadcast(uint32_t shown) {
    FrameBroadcast(UI_MSG_FRAME_QUEUE_ACTIVE, reinterpret_cast<void*>(uintptr_t{shown}), nullptr);
}

// Keeps waiting children in queue order, which ActivateNext relies on when it takes the first one
// in a container.
void MoveToEnd(FrameId item) {
    const FrameId parent = FrameGetParent(item);
    const FrameId last = FrameGetRelative(parent, FRAME_RELATION_CHILD_LAST, 0);
    if (last && last != item)
        FrameReorder(item, 0, last);
}

void Activate(QueueList* list, FrameId item) {
    // Set before the messages go out, so an item that asks UI_QUEUE_NOTIFY_IS_ACTIVE while
    // handling them is told true.
    list->active = item;
    FrameShow(item, 1);
    FrameSendMsg(item, UI_QUEUE_ITEM_MSG_ACTIVE, nullptr, nullptr);
    Broadcast(1);
    const FrameId container = FrameGetParent(item);
    FrameUpdateLayout(container);
    FrameInvalidateLayout(container);
}

// The oldest waiting item of the first group of equal keys that has one.
void ActivateNext(QueueList* list) {
    list->active = 0;
    FrameId best = 0;
    uint32_t bestSequence = 0;
    for (size_t i = 0; i < list->entries.size(); ++i) {
        // Equal keys are adjacent, so once an item is found the search ends at the first different
        // key. Lower priorities get a turn only when the higher ones have nothing waiting.
        if (best && i > 0 && list->entries[i].key != list->entries[i - 1].key)
            break;
        FrameId candidate = 0;
        ForEachChild(list->entries[i].container, [&](FrameId child) {
            if (!candidate && IsEnqueued(child) && !FrameIsDestroying(child))
                candidate = child;
        });
        // Between containers of equal priority the lower sequence number wins: a first child
        // numbered 4 goes before one numbered 7 elsewhere.
        if (candidate && (!best || FrameGetUserData(candidate) < bestSequence)) {
            best = candidate;
            bestSequence = FrameGetUserData(candidate);
        }
    }
    if (best)
        Activate(list, best);
}

// No longer waiting: to the end of the children; hidden (with the broadcast) when asked.
void Drop(QueueList* list, FrameId item, bool hide) {
    const bool wasActive = list->active == item;
    // Must come before ActivateNext, which would otherwise pick the same item again.
    FrameSetUserData(item, UI_QUEUE_NOT_ENQUEUED);
    MoveToEnd(item);
    if (hide) {
        FrameShow(item, 0);
        Broadcast(0);
    }
    if (wasActive)
        ActivateNext(list);
}

void Dequeue(QueueList* list, FrameId item) {
    // A hidden item has not had its turn or is already finished, so it is simply destroyed. A
    // shown item that has left the queue is left alone.
    if (!FrameIsShown(item)) {
        FrameDestroy(item);
        return;
    }
    if (!IsEnqueued(item))
        return;
    // An item that does not answer may be hidden. One that answers 0 still leaves the queue and
    // lets the next item in, but stays on screen.
    uintptr_t mayHide = 1;
    FrameSendMsg(item, UI_QUEUE_ITEM_MSG_MAY_HIDE, nullptr, &mayHide);
    Drop(list, item, mayHide != 0);
}

FrameId Enqueue(FrameId self, QueueList* list, const UiPlacementItemMsg& msg) {
    const FrameId item =
        FrameCreate(self, msg.style | ITEM_STYLE | FRAME_STYLE_HIDDEN, msg.childCode, msg.proc, msg.param, nullptr);
    // The item's own creation may already have marked it as not enqueued; giving it a number then
    // would put it back in the queue.
    if (IsEnqueued(item))
        FrameSetUserData(item, NextSequence(list));
    if (list->active) {
        // The active item is told that another waits only when both are in this container,
        // although the list may span several.
        if (FrameGetParent(list->active) == self)
            FrameSendMsg(list->active, UI_QUEUE_ITEM_MSG_WAITING, nullptr, nullptr);
    } else if (IsEnqueued(item)) {  // an item may take itself out while it is made
        Activate(list, item);
    }
    return item;
}

void QueueCreate(const FrameMsgHdr* hdr, const UiFrameQueueParam* param) {
    ASSERTMSG(param, "msg.createParam");
    auto* queue = new QueueInstance{param->privateList ? new QueueList : &s_shared, param->privateList != 0};
    *hdr->param = queue;
    // Inverting turns a higher priority into a smaller key: priority 5 gives 0xFFFFFFFA and sorts
    // before priority 0 with 0xFFFFFFFF.
    const uint32_t key = ~static_cast<uint32_t>(param->priority);
    auto& entries = queue->list->entries;
    const auto at = std::find_if(entries.begin(), entries.end(), [key](const QueueEntry& e) { return e.key >= key; });
    entries.insert(at, QueueEntry{hdr->frameId, key});
    FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
}

void QueueDestroy(const FrameMsgHdr* hdr) {
    QueueInstance* queue = Queue(hdr);
    if (!queue)
        return;
    QueueList* list = queue->list;
    auto& entries = list->entries;
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [&](const QueueEntry& e) { return e.container == hdr->frameId; });
    ASSERTMSG(at != entries.end(), "ptr != term");
    // Removed before ActivateNext runs, so that no item of the container being destroyed can be
    // chosen. The list itself is deleted only after that call.
    entries.erase(at);
    if (list->active && FrameGetParent(list->active) == hdr->frameId)
        ActivateNext(list);
    if (queue->privateList)
        delete list;
    delete queue;
    *hdr->param = nullptr;
}

// Children already being destroyed do not count, so a queue whose items all go at once still sees
// itself as empty.
bool HasOtherChild(FrameId self, FrameId item) {
    bool other = false;
    ForEachChild(self, [&](FrameId child) { other |= child != item && !FrameIsDestroying(child); });
    return other;
}

void OnItemNotify(const FrameMsgHdr* hdr, QueueList* list, const FrameNotifyMsg& notify) {
    const FrameId self = hdr->frameId;
    const FrameId item = notify.frameId;
    switch (notify.notifyId) {
        case FRAME_NOTIFY_DESTROYING:
            Drop(list, item, true);
            if ((hdr->styles & UI_QUEUE_STYLE_SELF_DESTROY) && !HasOtherChild(self, item))
                FrameDestroy(self);
            break;
        case UI_QUEUE_NOTIFY_CLOSED: Drop(list, item, true); break;
        // Unlike a closed item, a skipped one stays shown, while the next waiting item becomes
        // active.
        case UI_QUEUE_NOTIFY_SKIP: Drop(list, item, false); break;
        // Hides only: the item remains active and keeps its place, so no other item is started.
        case UI_QUEUE_NOTIFY_HIDE:
            FrameShow(item, 0);
            Broadcast(0);
            break;
        case UI_QUEUE_NOTIFY_REENQUEUE:
            // An active or waiting item keeps its place. Otherwise it gets a new number and goes
            // to the end, behind those already waiting.
            if (list->active != item && !IsEnqueued(item)) {
                FrameSetUserData(item, NextSequence(list));
                MoveToEnd(item);
            }
            if (!list->active)
                ActivateNext(list);
            break;
        case UI_QUEUE_NOTIFY_IS_ACTIVE: {
            auto* isActive = static_cast<bool*>(notify.result);
            ASSERTMSG(isActive, "isActive");
            *isActive = list->active == item;
            break;
        }
        case UI_QUEUE_NOTIFY_SIBLING_WAITS: {
            auto* isSiblingEnqueued = static_cast<bool*>(notify.result);
            ASSERTMSG(isSiblingEnqueued, "isSiblingEnqueued");
            *isSiblingEnqueued = false;
            // Looks only at the siblings after the item, and only in this container.
            for (FrameId next = FrameGetRelative(self, FRAME_RELATION_CHILD_NEXT, item); next;
                 next = FrameGetRelative(self, FRAME_RELATION_CHILD_NEXT, next))
                *isSiblingEnqueued |= IsEnqueued(next);
            break;
        }
        default: break;
    }
}

}  // namespace

// The vertical position is measured from the top instead. In a parent 100 high, an item 20 high at
// y 70 has 100 - 70 - 20 = 10 units above it, which makes the top the nearest edge.
uint32_t UiPlacementNearestAnchor(Coord2f position, Coord2f size, Coord2f parentSize, bool noCentre) {
    // Frame units run upward: the top edge is the far one vertically.
    return AxisAnchor(position.x, size.x, parentSize.x, noCentre, UI_ANCHOR_LEFT, UI_ANCHOR_RIGHT) |
           AxisAnchor(parentSize.y - position.y - size.y, size.y, parentSize.y, noCentre, UI_ANCHOR_TOP,
                      UI_ANCHOR_BOTTOM);
}

uintptr_t UiPlacementContainerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    // The frame's parameter slot holds the anchor flags themselves, not a pointer, so there is
    // nothing to free.
    auto anchors = [hdr] { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*hdr->param)); };
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: FrameSetMouseFlags(self, 0, 0xFFFFFFFF); return 0;
        case FRAME_MSG_POSITION: {
            const auto* msg = static_cast<const FramePositionMsg*>(data);
            const uint32_t now = UiPlacementNearestAnchor(Coord2f{msg->x, msg->y}, Coord2f{msg->width, msg->height},
                                                          Coord2f{msg->parentWidth, msg->parentHeight}, false);
            // A move that keeps the same anchor needs no new layout. The message goes on to the
            // base procedure either way.
            if (now != anchors()) {
                *hdr->param = reinterpret_cast<void*>(uintptr_t{now});
                FrameInvalidateLayout(self);
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            // The container takes the full size it is offered, whatever its items need.
            const auto* msg = static_cast<const FrameMeasureMsg*>(data);
            *msg->size = Coord2f{msg->width, msg->height};
            return 0;
        }
        case FRAME_MSG_LAYOUT: LayoutItems(self, anchors()); return 0;
        case UI_PLACEMENT_MSG_ADD_ITEM: {
            const auto* msg = static_cast<const UiPlacementItemMsg*>(data);
            return FrameCreate(self, msg->style | ITEM_STYLE, msg->childCode, msg->proc, msg->param, nullptr);
        }
        case UI_PLACEMENT_MSG_REMOVE_ITEM:
            FrameDestroy(Item(self, static_cast<int32_t>(reinterpret_cast<intptr_t>(data)), "itemFrame"));
            return 0;
        case UI_PLACEMENT_MSG_GET_ITEM: return Item(self, static_cast<int32_t>(reinterpret_cast<intptr_t>(data)), "itemFrame");
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

FrameId UiPlacementContainerAddItem(FrameId container, uint32_t style, int32_t childCode, FrameProc proc,
                                    void* param) {
    UiPlacementItemMsg msg{style, childCode, proc, param};
    return static_cast<FrameId>(FrameSendMsg(container, UI_PLACEMENT_MSG_ADD_ITEM, &msg, nullptr));
}

// The child code travels in the data pointer, sign-extended and then narrowed by the receiver, so
// negative codes survive. The child must exist, as Item asserts it.
FrameId UiPlacementContainerGetItem(FrameId container, int32_t childCode) {
    return static_cast<FrameId>(FrameSendMsg(container, UI_PLACEMENT_MSG_GET_ITEM,
                                             reinterpret_cast<void*>(intptr_t{childCode}), nullptr));
}

uintptr_t UiFrameQueueProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiPlacementContainerProc); return 0;
        case FRAME_MSG_CREATE:
            QueueCreate(hdr, *static_cast<const UiFrameQueueParam* const*>(data));
            return 0;
        case FRAME_MSG_DESTROY: QueueDestroy(hdr); return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            // QueueDestroy clears the instance, so a notice from a child that arrives later finds
            // no queue and only reaches the base.
            if (QueueInstance* queue = Queue(hdr))
                OnItemNotify(hdr, queue->list, *static_cast<const FrameNotifyMsg*>(data));
            break;
        case UI_QUEUE_MSG_CLEAR: FrameDestroyChildren(self); return 0;
        case UI_QUEUE_MSG_DEQUEUE:
            Dequeue(Queue(hdr)->list, Item(self, static_cast<int32_t>(reinterpret_cast<intptr_t>(data)), "childFrame"));
            return 0;
        case UI_QUEUE_MSG_ENQUEUE: return Enqueue(self, Queue(hdr)->list, *static_cast<const UiPlacementItemMsg*>(data));
        case UI_QUEUE_MSG_GET_ITEM: return Item(self, static_cast<int32_t>(reinterpret_cast<intptr_t>(data)), "childFrame");
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Returns 0 when nothing is active. Items of private lists are not seen here.
FrameId UiFrameQueueGetSharedActive() {
    return s_shared.active;
}
