// The multi-column list: rows of fields under fixed columns (fractions of the content
// width), an optional header row, one selected row, a vertical scroll bar counted in data
// rows, and field text that arrives coded and is decoded asynchronously under a key from
// one counter of all lists (a late text for a removed or replaced field is dropped by key).
// Only the visible rows are placed and drawn; measured sizes are cached per field until
// the field, its row, a column or the list is invalidated. A derived list answers the
// metrics and the three text-drawing messages; an owner-drawn list lets its parent draw
// and measure every field. The list never reorders rows itself.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <vector>

inline constexpr uint32_t CTL_LIST_STYLE_HEADER = 0x2000;
inline constexpr uint32_t CTL_LIST_STYLE_SCROLL_LEFT = 0x4000;
inline constexpr uint32_t CTL_LIST_STYLE_NO_SELECT = 0x8000;
inline constexpr uint32_t CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000;
inline constexpr uint32_t CTL_LIST_STYLE_OWNER_DRAW = 0x20000;
inline constexpr uint32_t CTL_LIST_STYLE_SCROLL_ALWAYS = 0x40000;

inline constexpr uint32_t CTL_LIST_INDEX_HEADER = 0;
inline constexpr uint32_t CTL_LIST_INDEX_NULL = 0xFFFFFFFF;

inline constexpr uint32_t CTL_LIST_FLAG_DISABLED = 0x1;
inline constexpr uint32_t CTL_LIST_FLAG_ALIGN = 0x2;

inline constexpr int32_t CTL_LIST_CHILD_SCROLL = 0;

// The field record of insert, set, get and find.
struct CtlListItem {
    enum : uint32_t {
        FIELD_DATA = 0x1,
        FIELD_FLAGS = 0x2,
        FIELD_IMAGES = 0x4,
        FIELD_INDEX = 0x8,
        FIELD_PARAM = 0x10,
        FIELD_TEXT = 0x20,
        FIELD_COLOR = 0x40,
    };
    uint32_t fieldMask;
    uint32_t dataBytes;
    void* data;
    uint32_t flags;
    uint32_t imageCount;
    uint32_t* images;
    uint32_t index;   // row
    uint32_t column;
    uintptr_t param;
    uint32_t maxChars;
    const char16_t* text;  // coded text in, the output buffer of GET_FIELD
    uint32_t color;
    uint32_t textFlags;
};

// Create parameter (optional): columns - 1 widths as fractions; one header item per column.
struct CtlListCreate {
    uint32_t columns;
    const float* widths;
    CtlListItem* headerItems;
};

// What a derived list answers to CTL_LIST_MSG_GET_METRICS (zeroed by the list).
struct CtlListMetrics {
    FrameProc scrollClass;
    float leftBorder, bottomBorder, rightBorder, topBorder;
    float rowGap, columnGap;
};

struct CtlListCell {
    uint32_t row, column;
};
struct CtlListHitTestMsg {
    float x, y;
    uint32_t row, column;  // out, -1 when none
};
struct CtlListClickRowMsg {
    uint32_t row;  // -1: the selection
    uint32_t reserved;
    float x, y;
};
struct CtlListMoveRowMsg {
    uint32_t srcIndex, dstIndex;
};

// Notification records (points in the parent's units unless said otherwise).
struct CtlListNotifyPoint {  // 7, 11, 17
    uint32_t row, column;
    float x, y;
};
struct CtlListNotifyPress {  // 9
    uint32_t row, column;
    uintptr_t param;
    float x, y;
    float fieldX, fieldY;  // from the field's origin
    float width, height;
    uint32_t buttons, modifiers;
};
struct CtlListNotifyDrawField {  // 10
    uint32_t row, column;
    FrameRect rect;
    Coord2f position;
    std::vector<HGrModel>* models;
};
struct CtlListNotifyMeasureField {  // 12
    uint32_t row, column;
    float maxWidth, maxHeight;
    Coord2f* size;  // zeroed
};
struct CtlListDragRecord {  // 13-16
    uint32_t row;  // -1 when none
    uintptr_t param;
    float x, y;
    float fieldX, fieldY;
    const void* msg;  // the frame message's own data
};
struct CtlListNotifyHover {  // 19, 20 (list units)
    uint32_t row, column;
    uintptr_t param;
    float x, y;
    float fieldX, fieldY;
};

enum : uint32_t {
    CTL_LIST_MSG_INSERT_ROW = 84,      // data: CtlListItem[columns]
    CTL_LIST_MSG_CLEAR = 85,
    CTL_LIST_MSG_REMOVE_ROW = 86,      // data: the row (-1: the selection)
    CTL_LIST_MSG_INVALIDATE = 87,      // data: const CtlListCell* (-1: all)
    CTL_LIST_MSG_FIND = 88,            // data: CtlListItem*
    CTL_LIST_MSG_HIT_TEST = 89,        // data: CtlListHitTestMsg*
    CTL_LIST_MSG_GET_FIELD = 90,       // data: CtlListItem*
    CTL_LIST_MSG_GET_ROW_COUNT = 91,   // data: uintptr_t* answer
    CTL_LIST_MSG_GET_METRICS = 92,     // self-message, result: CtlListMetrics
    CTL_LIST_MSG_GET_TOP_ROW = 93,     // data: uintptr_t* answer
    CTL_LIST_MSG_GET_SELECTION = 94,   // data: uintptr_t* answer
    CTL_LIST_MSG_CLICK_ROW = 95,       // data: CtlListClickRowMsg*
    CTL_LIST_MSG_MOVE_ROW = 96,        // data: CtlListMoveRowMsg*
    CTL_LIST_MSG_RIGHT_CLICK_ROW = 97,
    CTL_LIST_MSG_SET_IMAGE_LIST = 98,  // data: HFrameImageList or null
    CTL_LIST_MSG_SET_FIELD = 99,       // data: CtlListItem*
    CTL_LIST_MSG_SET_TOP_ROW = 100,
    CTL_LIST_MSG_SET_SCROLL_CLASS = 101,
    CTL_LIST_MSG_SET_SELECTION = 102,  // data: the row or -1
    CTL_LIST_MSG_DRAW_TEXT = 103,      // self-messages, data: FrameTextRecord*
    CTL_LIST_MSG_DRAW_TEXT_DISABLED = 104,
    CTL_LIST_MSG_DRAW_TEXT_SELECTED = 105,
};

enum : uint32_t {
    CTL_LIST_NOTIFY_DOUBLE_CLICK = 7,
    CTL_LIST_NOTIFY_ROW_REMOVED = 8,  // data: the row
    CTL_LIST_NOTIFY_PRESS = 9,
    CTL_LIST_NOTIFY_DRAW_FIELD = 10,
    CTL_LIST_NOTIFY_CLICK = 11,
    CTL_LIST_NOTIFY_MEASURE_FIELD = 12,
    CTL_LIST_NOTIFY_DRAG_END = 13,
    CTL_LIST_NOTIFY_DRAG_MOVE = 14,
    CTL_LIST_NOTIFY_DROP = 15,
    CTL_LIST_NOTIFY_DRAG_OVER = 16,
    CTL_LIST_NOTIFY_RIGHT_CLICK = 17,
    CTL_LIST_NOTIFY_SELECTION = 18,  // data: the selected row or -1
    CTL_LIST_NOTIFY_HOVER_ENTER = 19,
    CTL_LIST_NOTIFY_HOVER_LEAVE = 20,
};

// Create parameter: const CtlListCreate* or null (one column).
uintptr_t CtlListProc(const FrameMsgHdr* hdr, void* data, void* result);
