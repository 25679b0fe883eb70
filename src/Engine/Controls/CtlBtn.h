// The button: push button, check box and radio button in one class (base CtlDefProc), with
// a coded or literal text whose '_' marks an Alt accelerator, an optional image of an
// image list, a checked and a pushed state, hot keys by style and a flashing text. Derived
// classes skin it by answering its metrics query (94), its text drawing (93) and its
// elements (0 background, 1 check box) and leave the behaviour to it.
#pragma once

#include "Engine/Frame/FrImgList.h"

inline constexpr uint32_t CTL_BTN_STYLE_ESCAPE = 0x2000;
inline constexpr uint32_t CTL_BTN_STYLE_DEFAULT = 0x4000;
inline constexpr uint32_t CTL_BTN_STYLE_CHECK = 0x10000;
inline constexpr uint32_t CTL_BTN_STYLE_CLICK_ON_DOWN = 0x20000;
inline constexpr uint32_t CTL_BTN_STYLE_NO_CHECK_BOX = 0x40000;
inline constexpr uint32_t CTL_BTN_STYLE_RADIO = 0x80000;
inline constexpr uint32_t CTL_BTN_STYLE_GROUP = 0x100000;
inline constexpr uint32_t CTL_BTN_STYLE_MIN_WIDTH_3 = 0x200000;
inline constexpr uint32_t CTL_BTN_STYLE_MIN_WIDTH_4_5 = 0x400000;
inline constexpr uint32_t CTL_BTN_STYLE_MIN_WIDTH_6 = 0x600000;
inline constexpr uint32_t CTL_BTN_STYLE_KEYS = 0x800000;

enum : uint32_t {
    CTL_BTN_MSG_CLICK = 84,
    CTL_BTN_MSG_SET_CHECKED = 85,     // data: non-zero checks
    CTL_BTN_MSG_GET_CHECKED = 86,     // result: uintptr_t
    CTL_BTN_MSG_GET_PUSHED = 87,      // result: uintptr_t
    CTL_BTN_MSG_SET_IMAGE_INDEX = 88, // data: the index
    CTL_BTN_MSG_SET_IMAGE_LIST = 89,  // data: HFrameImageList or null
    CTL_BTN_MSG_SET_CODED_TEXT = 90,  // data: the coded text
    CTL_BTN_MSG_SET_FLASH = 91,       // data: const float* period in seconds, or null
    CTL_BTN_MSG_SET_TEXT = 92,        // data: the literal text
    CTL_BTN_MSG_DRAW_TEXT = 93,       // self-message, FrameTextMsg; its colour word is the flash phase
    CTL_BTN_MSG_GET_METRICS = 94,     // self-message, result: CtlBtnMetrics (zeroed by the sender)
};

enum : uint32_t {
    CTL_BTN_NOTIFY_CLICKED = 7,
    CTL_BTN_NOTIFY_CHECKED = 8,
    CTL_BTN_NOTIFY_UNCHECKED = 9,
};

// Element kinds (0 is the background).
inline constexpr uint32_t CTL_BTN_DRAW_CHECK_BOX = 1;

// Image placements of the metrics.
enum : uint32_t {
    CTL_BTN_IMAGE_NATURAL = 0,
    CTL_BTN_IMAGE_STRETCH = 1,
    CTL_BTN_IMAGE_COVER = 2,
    CTL_BTN_IMAGE_FIT = 3,
};

struct CtlBtnMetrics {
    float checkBoxHeight, checkBoxWidth, checkBoxGap;
    uint32_t imagePlacement;
    float imageInsets[4];  // left, bottom, right, top
};

// Create parameter: a coded text or null.
uintptr_t CtlBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
// Sends 89 then 88.
void CtlBtnSetImage(FrameId frameId, HFrameImageList imageList, uint32_t index);
void CtlBtnSetCodedText(FrameId frameId, const char16_t* codedText);
void CtlBtnSetText(FrameId frameId, const char16_t* text);
