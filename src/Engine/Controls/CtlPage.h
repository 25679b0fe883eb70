// Tabbed pages: every page is a child with a code >= 0 and a tab, a click-on-press button
// whose code is the page code's complement (so tab codes are negative). The tabs make a
// strip along the top edge, narrowed evenly from the widest down when they do not fit (or
// wrapped into further rows); one page shows at a time. Base CtlDefProc.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CTL_PAGE_STYLE_AUTO_HIDE_TABS = 0x2000;
inline constexpr uint32_t CTL_PAGE_STYLE_FIT_PAGE_HEIGHT = 0x8000;
inline constexpr uint32_t CTL_PAGE_STYLE_FIT_PAGE_WIDTH = 0x10000;
inline constexpr uint32_t CTL_PAGE_STYLE_WRAP_TABS = 0x20000;

// Data of CTL_PAGE_MSG_ADD_PAGE.
struct CtlPageItem {
    const char16_t* title;  // coded text of the tab
    uint32_t styles;
    int32_t code;  // >= 0
    FrameProc frameProc;
    void* createParam;
};

// Answer of CTL_PAGE_MSG_GET_METRICS: classes added to every page and tab (null: none) and
// the strip's measures.
struct CtlPageMetrics {
    FrameProc pageProc;
    FrameProc tabProc;
    float stripStart, tabGap, stripGap, tabHeight, minTabWidth;
};

// Data of CTL_PAGE_NOTIFY_PAGE.
struct CtlPageNotify {
    int32_t pageCode;
    uint32_t notifyId;
    uintptr_t data;
};

enum : uint32_t {
    CTL_PAGE_MSG_ADD_PAGE = 84,         // data: const CtlPageItem*; result: FrameId* (may be null)
    CTL_PAGE_MSG_DISABLE_PAGE = 85,     // data: page code
    CTL_PAGE_MSG_ENABLE_PAGE = 86,      // data: page code
    CTL_PAGE_MSG_GET_PAGE = 87,         // result: uintptr_t
    CTL_PAGE_MSG_GET_PAGE_FRAME = 88,   // data: page code; result: uintptr_t
    CTL_PAGE_MSG_GET_BUTTON_PAGE = 89,  // data: tab code; result: uintptr_t
    CTL_PAGE_MSG_IS_PAGE_ENABLED = 90,  // data: page code; result: uintptr_t
    CTL_PAGE_MSG_SELECT_PAGE = 91,      // data: page code
    CTL_PAGE_MSG_GET_METRICS = 92,      // self-message, data: strip hidden; result: CtlPageMetrics
};

enum : uint32_t {
    CTL_PAGE_NOTIFY_SELECTED = 7,  // data: the page code
    CTL_PAGE_NOTIFY_PAGE = 8,      // data: CtlPageNotify*
};

inline bool IsBtnCode(int32_t code) {
    return code < 0;
}

uintptr_t CtlPageProc(const FrameMsgHdr* hdr, void* data, void* result);
// Adds a page; its frame.
FrameId CtlPageAddPage(FrameId frameId, const CtlPageItem& item);
