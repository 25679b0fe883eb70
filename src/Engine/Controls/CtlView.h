// The scrolling view: one page frame shown in a container, with an optional header above
// it and up to two scroll bars that the view makes, places and destroys by itself as the
// page's measured size needs (a page within 0.1 unit of the room needs none). Bars scroll
// in frame units; the wheel moves one step per event however many notches it carries.
// Control messages the view does not know go to its page, so a view can be driven as if
// it were its page; the page's notifications reach the view's parent unchanged.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CTL_VIEW_STYLE_PAGE_BOTTOM = 0x2000;
inline constexpr uint32_t CTL_VIEW_STYLE_PAGE_RIGHT = 0x4000;
inline constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000;
inline constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000;
inline constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000;
inline constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000;
inline constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ALWAYS = 0x80000;

enum : int32_t {
    CTL_VIEW_CHILD_PAGE = 0,  // the container; the page is its child 0
    CTL_VIEW_CHILD_HEADER = 1,
    CTL_VIEW_CHILD_SCROLL_H = 2,
    CTL_VIEW_CHILD_SCROLL_V = 3,
};

// A page or header to create; also the view's create parameter (or null).
struct CtlViewPageDesc {
    uint32_t styles;
    FrameProc frameProc;
    void* createParam;
};

// One bar's state; all zeros without the bar.
struct CtlScrollData {
    int32_t pageSize, rangeMin, rangeMax, position;
};

// Data of CTL_VIEW_NOTIFY_PAGE_RESIZED.
struct CtlViewPageResized {
    Coord2f sizeBefore;
    CtlScrollData scrollHBefore, scrollVBefore;
    Coord2f sizeAfter;
    CtlScrollData scrollHAfter, scrollVAfter;
};

enum : uint32_t {
    CTL_VIEW_MSG_SHOW_HEADER = 0x7FFFFFF3,     // data: the flag
    CTL_VIEW_MSG_SET_SCROLL_POS_V = 0x7FFFFFF4,
    CTL_VIEW_MSG_SET_PAGE = 0x7FFFFFF5,        // data: const CtlViewPageDesc*
    CTL_VIEW_MSG_SET_SCROLL_STEP = 0x7FFFFFF6,
    CTL_VIEW_MSG_SET_SCROLL_POS_H = 0x7FFFFFF7,
    CTL_VIEW_MSG_SET_HEADER = 0x7FFFFFF8,      // data: const CtlViewPageDesc*
    CTL_VIEW_MSG_SCROLL_TO_RECT = 0x7FFFFFF9,  // data: const FrameRect* in page units
    CTL_VIEW_MSG_SHOW_SCROLL = 0x7FFFFFFA,     // data: the flag
    CTL_VIEW_MSG_GET_SCROLL_V = 0x7FFFFFFB,    // result: CtlScrollData
    CTL_VIEW_MSG_GET_PAGE = 0x7FFFFFFC,        // result: FrameId
    CTL_VIEW_MSG_GET_SCROLL_CLASS = 0x7FFFFFFD,  // self-message, result: FrameProc
    CTL_VIEW_MSG_GET_SCROLL_H = 0x7FFFFFFE,    // result: CtlScrollData
    CTL_VIEW_MSG_GET_HEADER = 0x7FFFFFFF,      // result: FrameId
};

inline constexpr uint32_t CTL_VIEW_NOTIFY_PAGE_RESIZED = 0x7FFFFFFF;  // data: CtlViewPageResized*

uintptr_t CtlViewProc(const FrameMsgHdr* hdr, void* data, void* result);
// The container's class: raises its page's notifications again from itself.
uintptr_t CtlViewPageFrameProc(const FrameMsgHdr* hdr, void* data, void* result);

FrameId CtlViewGetHeader(FrameId frameId);
FrameId CtlViewGetPage(FrameId frameId);
void CtlViewGetScrollH(FrameId frameId, CtlScrollData* data);
void CtlViewGetScrollV(FrameId frameId, CtlScrollData* data);
void CtlViewSetHeader(FrameId frameId, uint32_t styles, FrameProc frameProc, void* createParam);
void CtlViewSetPage(FrameId frameId, uint32_t styles, FrameProc frameProc, void* createParam);
void CtlViewSetScrollPosH(FrameId frameId, int32_t position);
void CtlViewSetScrollPosV(FrameId frameId, int32_t position);
void CtlViewSetScrollStep(FrameId frameId, int32_t step);
void CtlViewShowHeader(FrameId frameId, uint32_t show);
void CtlViewShowScroll(FrameId frameId, uint32_t show);
void CtlViewScrollToRect(FrameId frameId, const FrameRect& rect);
