// The message box: a modal popup dialog with an optional icon, a scrollable mark-up body,
// one to three answer buttons chosen by style and an optional check box. It reports the
// answer to its parent and then destroys itself (unless it stays open). Derived dialogs
// skin its buttons and body by answering DLG_MSG_MSG_GET_PROCS.
#pragma once

#include "Engine/Frame/FrImgList.h"

inline constexpr uint32_t DLG_MSG_STYLE_BTN_CANCEL = 0x1000;
inline constexpr uint32_t DLG_MSG_STYLE_BTN_CHECK = 0x2000;
inline constexpr uint32_t DLG_MSG_STYLE_BTN_NO = 0x4000;
inline constexpr uint32_t DLG_MSG_STYLE_BTN_OK = 0x8000;
inline constexpr uint32_t DLG_MSG_STYLE_BTN_YES = 0x10000;
inline constexpr uint32_t DLG_MSG_STYLE_ICON_2 = 0x20000;
inline constexpr uint32_t DLG_MSG_STYLE_ICON_1 = 0x40000;
inline constexpr uint32_t DLG_MSG_STYLE_ICON_0 = 0x80000;
inline constexpr uint32_t DLG_MSG_STYLE_STAY_OPEN = 0x100000;
inline constexpr uint32_t DLG_MSG_STYLE_WIDE = 0x400000;

// Child codes.
enum : int32_t {
    DLG_MSG_CHILD_ICON = 0,
    DLG_MSG_CHILD_BODY = 1,
    DLG_MSG_CHILD_CANCEL = 2,
    DLG_MSG_CHILD_CHECK = 3,
    DLG_MSG_CHILD_NO = 4,
    DLG_MSG_CHILD_OK = 5,
    DLG_MSG_CHILD_YES = 6,
};

// Answer of DLG_MSG_MSG_GET_PROCS: classes added to the buttons and to the body.
struct DlgMsgProcs {
    FrameProc buttonProc;
    FrameProc bodyProc;
};

enum : uint32_t {
    DLG_MSG_MSG_GET_PROCS = 84,       // self-message, result: DlgMsgProcs
    DLG_MSG_MSG_IS_CHECKED = 85,      // result: uintptr_t
    DLG_MSG_MSG_SET_TEXT = 86,        // data: coded text
    DLG_MSG_MSG_SET_BTN2_TEXT = 87,   // data: coded text
    DLG_MSG_MSG_SET_CHECKED = 88,     // data: the flag
    DLG_MSG_MSG_SET_BTN3_TEXT = 89,
    DLG_MSG_MSG_SET_BTN4_TEXT = 90,
    DLG_MSG_MSG_SET_BTN5_TEXT = 91,
    DLG_MSG_MSG_SET_BTN6_TEXT = 92,
    DLG_MSG_MSG_SET_IMAGE = 93,       // data: CtlImgRecord
};

enum : uint32_t {
    DLG_MSG_NOTIFY_ANCHOR = 7,  // data: the anchor id
    DLG_MSG_NOTIFY_CANCEL = 8,
    DLG_MSG_NOTIFY_CHECK = 9,   // data: 1 checked, 0 unchecked
    DLG_MSG_NOTIFY_NO = 10,
    DLG_MSG_NOTIFY_OK = 11,
    DLG_MSG_NOTIFY_YES = 12,
};

// Create parameter: the coded body text, or null.
uintptr_t DlgMsgProc(const FrameMsgHdr* hdr, void* data, void* result);
// The icons of every message box (a reference is kept until the event context quits or
// another list is set).
void DlgMsgSetImageList(HFrameImageList imageList);
