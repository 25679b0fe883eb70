// The frame list: a container whose items are child frames of any class, each known by the
// child code its caller gives it. Items are created, removed, shown, hidden, moved and
// sorted in the frame system's own child order (moves only, never copies); the default
// layout stacks them top-down at the list's width, or the caller's callbacks place and
// measure them. Every item notification reaches the parent as CTL_FRAMELIST_NOTIFY_ITEM.
// The selectable frame list adds one selection, kept by code so that it survives sorting,
// driven by messages and by its items' select and deselect requests (the selectable text's
// numbers).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN = 0x2000;
inline constexpr uint32_t CTL_FRAMELIST_STYLE_FIT_WIDTH = 0x4000;
inline constexpr uint32_t CTL_FRAMELIST_STYLE_RESELECT = 0x8000;
inline constexpr uint32_t CTL_FRAMELIST_STYLE_SELECT_FIRST = 0x10000;

enum : uint32_t {
    CTL_FRAMELIST_REL_AFTER = 0,
    CTL_FRAMELIST_REL_BEFORE = 1,
    CTL_FRAMELIST_REL_FIRST = 2,
    CTL_FRAMELIST_REL_LAST = 3,
};

// The items in child order (hidden ones only with LAYOUT_HIDDEN).
using CtlFrameListLayoutFunc = void (*)(TArray<FrameId>* items, const FrameLayoutMsg* msg);
using CtlFrameListSizeFunc = void (*)(TArray<FrameId>* items, const FrameMeasureMsg* msg);
// True when item a must come after item b.
using CtlFrameListSortFunc = bool (*)(FrameId a, FrameId b);

struct CtlFrameListAddMsg {
    uint32_t styles;
    int32_t code;
    FrameProc frameProc;
    void* createParam;
};
struct CtlFrameListRelativeMsg {
    uint32_t relation;
    int32_t siblingCode;
    FrameId* frameId;  // may be null
    int32_t* code;     // may be null
};
struct CtlFrameListMoveMsg {
    int32_t code;
    uint32_t relation;
    int32_t siblingCode;
};
struct CtlFrameListSelection {
    uint32_t hasSelection;
    int32_t code;
};
// Data of CTL_FRAMELIST_NOTIFY_ITEM: the item's own notification.
struct CtlFrameListItemNotify {
    FrameId frameId;
    int32_t code;
    uint32_t notifyId;
    void* data;
    void* result;
};

enum : uint32_t {
    CTL_FRAMELIST_MSG_CLEAR = 84,
    CTL_FRAMELIST_MSG_ADD_ITEM = 85,            // data: CtlFrameListAddMsg*, result: FrameId (optional)
    CTL_FRAMELIST_MSG_REMOVE_ITEM = 86,         // data: the code
    CTL_FRAMELIST_MSG_GET_RELATIVE_ITEM = 87,   // data: CtlFrameListRelativeMsg*
    CTL_FRAMELIST_MSG_GET_RELATIVE_SHOWN_ITEM = 88,
    CTL_FRAMELIST_MSG_GET_ITEM_FRAME = 89,      // data: the code, result: FrameId
    CTL_FRAMELIST_MSG_GET_ITEM_RECT = 90,       // data: the code, result: FrameRect in root units
    CTL_FRAMELIST_MSG_IS_EMPTY = 91,            // result: uintptr_t
    CTL_FRAMELIST_MSG_IS_ITEM_SHOWN = 92,       // data: the code, result: uintptr_t
    CTL_FRAMELIST_MSG_MOVE_ITEM = 93,           // data: CtlFrameListMoveMsg*
    CTL_FRAMELIST_MSG_SORT = 94,
    CTL_FRAMELIST_MSG_SORT_ITEM = 95,           // data: the code
    CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER = 96,
    CTL_FRAMELIST_MSG_SET_SIZE_HANDLER = 97,
    CTL_FRAMELIST_MSG_SET_SORT_HANDLER = 98,
    CTL_FRAMELIST_MSG_SHOW_ITEM = 99,           // data: {code, show}
    CTL_FRAMELIST_MSG_CLEAR_SELECTION = 100,
    CTL_FRAMELIST_MSG_GET_SELECTION = 101,      // result: CtlFrameListSelection
    CTL_FRAMELIST_MSG_SET_SELECTION = 102,      // data: the code
};

enum : uint32_t {
    CTL_FRAMELIST_NOTIFY_ITEM = 7,        // data: CtlFrameListItemNotify*
    CTL_FRAMELIST_NOTIFY_DESELECTED = 8,  // data: the code
    CTL_FRAMELIST_NOTIFY_SELECTED = 9,    // data: the code
};

uintptr_t CtlFrameListProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CtlFrameListSelectProc(const FrameMsgHdr* hdr, void* data, void* result);

FrameId CtlFrameListAddItem(FrameId list, uint32_t styles, int32_t code, FrameProc frameProc, void* createParam);
void CtlFrameListGetRelativeItem(FrameId list, uint32_t relation, int32_t siblingCode, FrameId* frameId, int32_t* code);
void CtlFrameListGetRelativeShownItem(FrameId list, uint32_t relation, int32_t siblingCode, FrameId* frameId,
                                      int32_t* code);
FrameId CtlFrameListGetItemFrameId(FrameId list, int32_t code);
void CtlFrameListGetItemRect(FrameId list, int32_t code, FrameRect* rect);
void CtlFrameListMoveItem(FrameId list, int32_t code, uint32_t relation, int32_t siblingCode);
// Whether an item is selected; its code into *selectedCode.
bool CtlFrameListGetSelection(FrameId list, int32_t* selectedCode);
