// Placement containers and frame queues. A placement container is an invisible frame that
// fills its parent and puts each item toward the screen edge or corner nearest to where the
// container itself sits (centred on an axis where it sits nearest the middle). A frame queue
// is a container whose items show one at a time: the oldest item of the most urgent group
// of queues sharing a list, the next one when it is closed. Queues share one list unless
// made with a private one; higher priorities come first.
// Item frames keep their sequence number as their user value (UI_QUEUE_NOT_ENQUEUED: not
// waiting). An item hears control message 84 when it becomes the shown one, 86 when another
// item waits behind it, and 85 {result preset to 1} asking whether a dequeue may hide it.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Anchor flags (no bit on an axis: centred).
inline constexpr uint32_t UI_ANCHOR_LEFT = 0x2;
inline constexpr uint32_t UI_ANCHOR_TOP = 0x4;
inline constexpr uint32_t UI_ANCHOR_RIGHT = 0x8;
inline constexpr uint32_t UI_ANCHOR_BOTTOM = 0x10;

inline constexpr uint32_t UI_QUEUE_NOT_ENQUEUED = 0xFFFFFFFF;
inline constexpr uint32_t UI_QUEUE_STYLE_SELF_DESTROY = 0x1000;  // gone with its last item

// Control messages of the container (84-86) and of the queue (87-91).
enum : uint32_t {
    UI_PLACEMENT_MSG_ADD_ITEM = 84,     // data: UiPlacementItemMsg; returns the item frame
    UI_PLACEMENT_MSG_REMOVE_ITEM = 85,  // data: the child code itself
    UI_PLACEMENT_MSG_GET_ITEM = 86,     // data: the child code itself; returns the item frame
    UI_QUEUE_MSG_CLEAR = 87,
    UI_QUEUE_MSG_DEQUEUE = 88,          // data: the child code itself
    UI_QUEUE_MSG_ENQUEUE = 89,          // data: UiPlacementItemMsg; returns the item frame
    UI_QUEUE_MSG_GET_ITEM = 91,         // data: the child code itself; returns the item frame
};
// Control messages to an item.
enum : uint32_t {
    UI_QUEUE_ITEM_MSG_ACTIVE = 84,
    UI_QUEUE_ITEM_MSG_MAY_HIDE = 85,  // result: uintptr_t, preset to 1
    UI_QUEUE_ITEM_MSG_WAITING = 86,
};
// Notifications of an item to its queue (3, FRAME_NOTIFY_DESTROYING, too).
enum : uint32_t {
    UI_QUEUE_NOTIFY_CLOSED = 7,
    UI_QUEUE_NOTIFY_SKIP = 8,        // no longer waiting, not hidden
    UI_QUEUE_NOTIFY_HIDE = 9,
    UI_QUEUE_NOTIFY_REENQUEUE = 10,
    UI_QUEUE_NOTIFY_IS_ACTIVE = 11,  // result: bool*
    UI_QUEUE_NOTIFY_SIBLING_WAITS = 12,  // result: bool*
};

struct UiPlacementItemMsg {
    uint32_t style;
    int32_t childCode;
    FrameProc proc;
    void* param;
};
// Create parameter of a queue.
struct UiFrameQueueParam {
    int32_t priority;
    uint32_t privateList;
};

// Anchor flags for a frame at position (its bottom-left corner, y up) with size in a parent
// of parentSize: toward the nearer edge on each axis, or centred where the middle is nearer
// than both edges (unless noCentre).
uint32_t UiPlacementNearestAnchor(Coord2f position, Coord2f size, Coord2f parentSize, bool noCentre);

uintptr_t UiPlacementContainerProc(const FrameMsgHdr* hdr, void* data, void* result);
FrameId UiPlacementContainerAddItem(FrameId container, uint32_t style, int32_t childCode, FrameProc proc,
                                    void* param);
FrameId UiPlacementContainerGetItem(FrameId container, int32_t childCode);

// Create parameter: UiFrameQueueParam (required).
uintptr_t UiFrameQueueProc(const FrameMsgHdr* hdr, void* data, void* result);
// The shared list's shown item (0: none).
FrameId UiFrameQueueGetSharedActive();
