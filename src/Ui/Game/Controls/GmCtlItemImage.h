// The item image: shows one item in a slot as the slot's background art, the item's icon,
// an overlay frame, an optional badge, an optional hot-key character and the stack count in
// digits, scaled to the frame's height; the background is tinted by the item's rarity when
// the player asks for it, the item's tooltip is set on the frame, and a placeholder covers
// the icon while its file is not yet in the local archive. Create parameter (optional): a
// GmCtlItemImageParam; absent means an empty slot.
// Policies: an icon the icon maker cannot make, or art that fails to load, shows the
// placeholder instead and is logged; the control follows its item's changes (quantity,
// icon) by itself.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Item kinds.
enum : uint32_t {
    GM_CTL_ITEM_TYPE_ITEM = 0,
    GM_CTL_ITEM_TYPE_PVP_ITEM = 1,
    GM_CTL_ITEM_TYPE_PVP_UNLOCK = 2,
    GM_CTL_ITEM_TYPES = 3,
};

inline constexpr uint32_t ITEM_STACK_SIZE_MAX = 250;
inline constexpr uint32_t GM_CTL_ITEM_NO_OVERRIDE = 0xFFFFFFFF;

// Style flags.
inline constexpr uint32_t GM_CTL_ITEM_STYLE_NO_BACKGROUND = 0x1, GM_CTL_ITEM_STYLE_NO_BACKGROUND_2 = 0x2;
inline constexpr uint32_t GM_CTL_ITEM_STYLE_CELL_3 = 0x4, GM_CTL_ITEM_STYLE_DIM = 0x8;
inline constexpr uint32_t GM_CTL_ITEM_STYLE_COUNT = 0x20;
inline constexpr uint32_t GM_CTL_ITEM_STYLE_BADGE_A = 0x40, GM_CTL_ITEM_STYLE_BADGE_B = 0x80;
inline constexpr uint32_t GM_CTL_ITEM_STYLE_TIP_ABOVE = 0x100, GM_CTL_ITEM_STYLE_REPLACED = 0x200;
inline constexpr uint32_t GM_CTL_ITEM_STYLE_NO_TIP = 0x400;
inline constexpr uint32_t GM_CTL_ITEM_STYLE_OVERLAY_1 = 0x800, GM_CTL_ITEM_STYLE_BACKGROUND_2 = 0x1000;

struct GmCtlItemImageParam {
    uint32_t styles, extraKey, itemId, kind;
};
// Data of GM_CTL_ITEM_MSG_SET_ITEM.
struct GmCtlItemSet {
    uint32_t extraKey, itemId, kind;
};
// Data of GM_CTL_ITEM_MSG_SET_SIZE.
struct GmCtlItemSize {
    float width, height;
};

enum : uint32_t {
    GM_CTL_ITEM_MSG_GET_ITEM_ID = 84,              // result: uintptr_t
    GM_CTL_ITEM_MSG_GET_STACK_COUNT = 85,          // result: uintptr_t
    GM_CTL_ITEM_MSG_SET_STACK_COUNT_OVERRIDE = 86,  // data: the count (at most 250) or GM_CTL_ITEM_NO_OVERRIDE
    GM_CTL_ITEM_MSG_SET_STYLE = 87,                // data: the style flags
    GM_CTL_ITEM_MSG_SET_HOTKEY = 88,               // data: the key character (0 none)
    GM_CTL_ITEM_MSG_SET_ITEM = 89,                 // data: const GmCtlItemSet* (required)
    GM_CTL_ITEM_MSG_SET_SIZE = 90,                 // data: const GmCtlItemSize* (required)
};
// The placeholder's notice to the control that the icon file arrived.
inline constexpr uint32_t GM_CTL_ITEM_NOTIFY_ICON_READY = 7;
inline constexpr int32_t GM_CTL_ITEM_CHILD_PLACEHOLDER = 0;

// Content layers of the parts.
inline constexpr uint32_t GM_CTL_ITEM_LAYER_BACKGROUND = 1, GM_CTL_ITEM_LAYER_ICON = 2,
                          GM_CTL_ITEM_LAYER_OVERLAY = 4, GM_CTL_ITEM_LAYER_MARKS = 5, GM_CTL_ITEM_LAYER_DIGITS = 6;
// The parts' sizes in units of the frame's height x GM_CTL_ITEM_SCALE (64 art pixels each).
inline constexpr float GM_CTL_ITEM_SCALE = 1.1111111f;
// The placeholder's poll of the icon file and its fade once the file is there.
inline constexpr float GM_CTL_ITEM_POLL_SECONDS = 0.1f, GM_CTL_ITEM_FADE_SECONDS = 0.75f;

uintptr_t GmCtlItemImageProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlItemImagePlaceholderProc(const FrameMsgHdr* hdr, void* data, void* result);

// The atlas cells of the background and the overlay frame for a style.
uint32_t GmCtlItemBackgroundCell(uint32_t styles);
uint32_t GmCtlItemOverlayCell(uint32_t styles);
// The background's colour for an item's flags (white when no rarity bit is set).
uint32_t GmCtlItemTint(uint32_t itemFlags);
// The hot-key atlas cell of a key character; false for a key that has none.
bool GmCtlItemHotkeyCell(uint32_t key, uint32_t* cell);
// The digits shown for a stack count, most significant first (none for 0 and 1, at most four).
uint32_t GmCtlItemCountDigits(uint32_t count, uint32_t digits[4]);
