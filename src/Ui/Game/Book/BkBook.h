// The book kind frames: the page-turning book (a 512 x 450 spread turned by an animated
// sheet: dragged from a corner or half and let go, a corner clicked, a page picked on the
// contents page, the contents button), the model book, the collection grid and the scroll
// page; and the content holder that hosts one half-page.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t PAGE_ELEMENTS = 6;
inline constexpr float BK_BOOK_WIDTH = 512, BK_BOOK_HEIGHT = 450;
inline constexpr uint32_t BK_SOUND_TURN_SLOW = 332785;  // A: a slow or cancelled turn
inline constexpr uint32_t BK_SOUND_TURN = 332789;       // B: a quick or near turn
inline constexpr uint32_t BK_SOUND_TURN_FAR = 332791;   // C: a far turn

// Children of the page-turning book and of its sheets.
enum : int32_t {
    BK_FLIP_CHILD_SHEET_0 = 0,
    BK_FLIP_CHILD_SHEET_1 = 1,
    BK_FLIP_CHILD_CLOSE = 2,
    BK_FLIP_CHILD_CONTENTS = 3,
    BK_SHEET_CHILD_LEFT = 0,
    BK_SHEET_CHILD_RIGHT = 1,
    BK_SHEET_CHILD_OVERLAY_A = 2,
    BK_SHEET_CHILD_OVERLAY_B = 3,
    BK_SHEET_CHILD_TOC_LEFT = 4,
    BK_SHEET_CHILD_TOC_RIGHT = 5,
    BK_HOLDER_CHILD_CONTENT = 0,
};
// Messages of the book to its sheets.
enum : uint32_t {
    BK_SHEET_MSG_PLACE = 84,  // data: const BkSheetPlace*
    BK_SHEET_MSG_PAGE = 85,   // data: the page index (0xFFFFFFFF: none)
};
struct BkSheetPlace {
    float x;
    uint32_t front;
    uint32_t direction;  // 0 backward, 1 forward, 2 none
};
// The content holder's message that replaces its content.
inline constexpr uint32_t BK_HOLDER_MSG_CONTENT = 0x7FFFFFFF;
struct BkHolderContent {
    uint32_t styles;
    FrameProc frameProc;
    void* createParam;
};

// The turn state of a page-turning book (tests).
struct BkFlipState {
    float curX, targetX, smoothTime;
    uint32_t pageFront, pageTarget, turningPage, direction, dragZone;
    uint32_t slotPage[2];
};
enum : uint32_t {
    BK_FLIP_MSG_GET_STATE = 0x7FFFFFF0,   // result: BkFlipState*
    BK_FLIP_MSG_TURN_TO = 0x7FFFFFF1,     // data: the page, result: the immediate flag (a word)
    BK_FLIP_MSG_TURN_FAST = 0x7FFFFFF2,   // data: the page
};

// The millisecond clock of the turns (null: TimeGetMs).
void BkBookSetClock(uint32_t (*nowMs)());
// The hit zone of a point of the book (PAGE_ELEMENTS: none).
uint32_t BkBookHitZone(float x, float y);
// Turns to page, at once or animated; far turns go through at most three sheets.
void BkBookTurnTo(FrameId book, uint32_t page, uint32_t immediate);
void BkBookTurnToFast(FrameId book, uint32_t page);

uintptr_t BkFlipBookProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkSheetProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkHolderProc(const FrameMsgHdr* hdr, void* data, void* result);

// ---- The other kinds ----

// Children of the model, collection and scroll books.
enum : int32_t {
    BK_MODEL_CHILD_CLOSE = 0,
    BK_MODEL_CHILD_MODEL = 1,
    BK_MODEL_CHILD_LIST_HOLDER = 2,
    BK_MODEL_CHILD_PAGE_HOLDER = 3,
    BK_MODEL_CHILD_SIDE = 4,
    BK_COLLECTION_CHILD_IMAGE = 0,
    BK_COLLECTION_CHILD_GRID = 1,
    BK_CELL_CHILD_IMAGE = 0,
    BK_CELL_CHILD_PICTURE = 3,
    BK_SCROLL_CHILD_CLOSE = 0,
    BK_SCROLL_CHILD_PAGE = 1,
    BK_SCROLL_PAGE_CHILD_VIEW = 1,
    BK_CIPHER_CHILD_PROMPT = 0,
    BK_CIPHER_CHILD_SEPARATOR = 1,
    BK_CIPHER_CHILD_SLOT = 2,
    BK_CIPHER_CHILD_LIST = 3,
    BK_CIPHER_CHILD_NAME = 4,
    BK_CIPHER_CHILD_DROPPED = 5,
};
// The drag types of item drags and of page drags out of a collection.
inline constexpr uint32_t BK_DRAG_ITEM = 5, BK_DRAG_PAGE = 1;
// The model book's page list: data const BkListRange*.
struct BkListRange {
    uint32_t first, last, side;
};
// The model book's state (tests).
struct BkModelState {
    uint32_t settled, droppedItem, shownPage;
    float openness, opennessTarget;
};
inline constexpr uint32_t BK_MODEL_MSG_GET_STATE = 0x7FFFFFF0;  // result: BkModelState*

uintptr_t BkModelBookProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkModelPagePanelProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkTocCipherProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkCollectionBookProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkCollectionGridProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkCollectionCellProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkScrollBookProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkScrollPageProc(const FrameMsgHdr* hdr, void* data, void* result);
