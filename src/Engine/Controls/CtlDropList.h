// The drop list: a box showing the selected item's text and, while open, a drop-down list
// below the box (above it when there is no room below the screen's bottom) with one row
// per item. Items carry coded text decoded asynchronously (keys from one counter of all
// drop lists), a data word and an enabled flag; a disabled item cannot be clicked in the
// drop-down but a press-drag-release from the box and the keys reach it. A caller's sort
// function orders the items by their decoded text as texts arrive; the selected item stays
// selected through a sort. With CTL_STYLE_TAB_STOP an open drop list takes type-ahead.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CTL_DROPLIST_STYLE_ALIGN = 0x2000;
inline constexpr uint32_t CTL_DROPLIST_INDEX_NULL = 0xFFFFFFFF;
inline constexpr int32_t CTL_DROPLIST_CHILD_LIST = 0;  // the drop-down, while open

// True when item a goes after item b.
using CtlDropListSortFunc = bool (*)(const char16_t* textA, uintptr_t dataA, const char16_t* textB, uintptr_t dataB);

// What a derived drop list answers to CTL_DROPLIST_MSG_GET_DROP_INFO (zeroed first).
struct CtlDropListDropInfo {
    FrameProc dropProc;  // null: CtlDropListDropProc
    float leftOffset, extraWidth;
    float offsetBelow, offsetAbove;
};

struct CtlDropListAddMsg {
    const char16_t* text;
    uintptr_t data;
};
struct CtlDropListTextMsg {
    uint32_t index;
    uint32_t maxChars;
    char16_t* buffer;
};

enum : uint32_t {
    CTL_DROPLIST_MSG_ADD_ITEM = 84,            // data: CtlDropListAddMsg*
    CTL_DROPLIST_MSG_ADD_ITEM_UNFLAGGED = 85,  // the same, not enabled
    CTL_DROPLIST_MSG_CLEAR = 86,
    CTL_DROPLIST_MSG_CLOSE = 87,
    CTL_DROPLIST_MSG_GET_COUNT = 88,      // data: uintptr_t* answer
    CTL_DROPLIST_MSG_GET_DROP_INFO = 89,  // self-message, result: CtlDropListDropInfo
    CTL_DROPLIST_MSG_GET_SELECTION = 90,  // data: uintptr_t* answer
    CTL_DROPLIST_MSG_GET_ITEM_TEXT = 91,  // data: CtlDropListTextMsg*
    CTL_DROPLIST_MSG_GET_ITEM_DATA = 92,  // data: {index, answer}
    CTL_DROPLIST_MSG_OPEN = 93,
    CTL_DROPLIST_MSG_SET_MAX_HEIGHT = 94,  // data: const float*
    CTL_DROPLIST_MSG_SET_SELECTION = 95,   // data: the index (-1: the last item)
    CTL_DROPLIST_MSG_SET_SORT_FUNC = 96,   // data: CtlDropListSortFunc or null
    CTL_DROPLIST_MSG_SET_ITEM_DATA = 97,   // data: {index (-1: the last item), data}
    CTL_DROPLIST_MSG_DRAW_TEXT = 98,       // self-message, data: FrameTextRecord*
};

enum : uint32_t {
    CTL_DROPLIST_NOTIFY_SELECTION = 7,  // data: the chosen index
    CTL_DROPLIST_NOTIFY_CLOSED = 8,
    CTL_DROPLIST_NOTIFY_OPENED = 9,
};

// Create parameter: coded texts each ended by a zero word, the list ended by an empty one; or null.
uintptr_t CtlDropListProc(const FrameMsgHdr* hdr, void* data, void* result);
// The default drop-down: a list on a black ground.
uintptr_t CtlDropListDropProc(const FrameMsgHdr* hdr, void* data, void* result);
// Added on top of the drop-down: the highlight follows the mouse.
uintptr_t CtlDropListHoverProc(const FrameMsgHdr* hdr, void* data, void* result);

void CtlDropListAddItem(FrameId frameId, const char16_t* text, uintptr_t data);
void CtlDropListAddDisabledItem(FrameId frameId, const char16_t* text, uintptr_t data);
bool CtlDropListIsOpen(FrameId frameId);
// The number of items, and the data of item index (0 for an index past the end).
uint32_t CtlDropListGetCount(FrameId frameId);
uintptr_t CtlDropListGetItemData(FrameId frameId, uint32_t index);

// The sort of the drop list: an in-place quicksort with an explicit stack, the middle item
// as pivot and the smaller part first; items that are not comparable yet never stop a
// scan. Equal items may change places.
struct CtlDropListSortOps {
    bool (*after)(const void* a, const void* b, void* context);  // a goes after b
    bool (*comparable)(const void* item, void* context);
    void* context;
};
void CtlDropListQuickSort(void** items, uint32_t count, const CtlDropListSortOps& ops);
