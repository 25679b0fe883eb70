// A spread's half-pages and the contents page: the half-page background every half derives
// from, the page picture (also used by the other book kinds), the left half (picture, take-out
// and book-action buttons), the right half (title, text, number, or the missing-page view
// with the slot button that puts a carried page item in), the contents halves (pages 1-9 and
// 10-18, the cover when a half is empty) and their entries with a dotted leader. All page
// data comes from the book context.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    BK_PAGE_MSG_BLANK = 84,  // background: data the blank flag; right half: the missing flag
    BK_PAGE_MSG_SIDE = 85,   // background: data 0 left, 1 right, 2 none
    BK_PAGE_MSG_SHOW = 86,   // halves: data the page index; contents halves: const BkTocRange*
    BK_PICTURE_MSG_SET = 84, // data: const BkPictureRequest*
    BK_ENTRY_MSG_SET = 84,   // data: the page index
};
enum : uint32_t { BK_SIDE_LEFT = 0, BK_SIDE_RIGHT = 1, BK_SIDE_NONE = 2 };

struct BkPictureRequest {
    uint32_t isFile;     // 1: a texture file; 0: a model file's interface texture
    uint32_t id;
    uint32_t placement;  // 0 icon (64 x 64), 1 plate (240 x 330), else nothing
    uint32_t dim;
};
struct BkTocRange {
    uint32_t first, term, right;
};

// Children.
enum : int32_t {
    BK_LEFT_CHILD_TAKE_OUT = 0,
    BK_LEFT_CHILD_ACTION = 1,
    BK_LEFT_CHILD_SEPARATOR = 2,
    BK_LEFT_CHILD_PICTURE = 3,
    BK_LEFT_CHILD_NAME = 4,
    BK_RIGHT_CHILD_SLOT = 0,
    BK_RIGHT_CHILD_SEPARATOR = 1,
    BK_RIGHT_CHILD_ART = 2,
    BK_RIGHT_CHILD_BODY = 3,
    BK_RIGHT_CHILD_MISSING_ADD = 4,
    BK_RIGHT_CHILD_TITLE = 5,
    BK_RIGHT_CHILD_MISSING = 6,
    BK_RIGHT_CHILD_NUMBER = 7,
    BK_TOC_CHILD_SEPARATOR = 0,
    BK_TOC_CHILD_COVER = 1,
    BK_TOC_CHILD_LIST = 2,
    BK_TOC_CHILD_COVER_TEXT = 3,
    BK_TOC_CHILD_NAME = 4,
    BK_ENTRY_CHILD_SLOT = 0,
    BK_ENTRY_CHILD_TITLE = 1,
    BK_ENTRY_CHILD_LEADER = 2,
    BK_ENTRY_CHILD_NUMBER = 3,
    BK_PICTURE_CHILD_IMAGE = 0,
};
// Notifications of the halves (data: the page index).
enum : uint32_t {
    BK_HALF_NOTIFY_ADD = 7,     // right half and contents entries: put the carried item in
    BK_HALF_NOTIFY_ACTION = 8,  // left half: the book action; contents: turn to the page
    BK_HALF_NOTIFY_TAKE_OUT = 9,
};

uintptr_t BkPageBackgroundProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkPictureProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkLeftPageProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkRightPageProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkTocHalfProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkTocEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
