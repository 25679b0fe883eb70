// The item image: shows one item in a slot as the slot's background art, the item's icon and
// an overlay frame, scaled to the frame's height. Create parameter (optional): a
// GmCtlItemImageParam; absent means an empty slot.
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

// Style flags.
inline constexpr uint32_t GM_CTL_ITEM_STYLE_NO_BACKGROUND = 0x1, GM_CTL_ITEM_STYLE_NO_BACKGROUND_2 = 0x2;
inline constexpr uint32_t GM_CTL_ITEM_STYLE_CELL_3 = 0x4, GM_CTL_ITEM_STYLE_DIM = 0x8;
inline constexpr uint32_t GM_CTL_ITEM_STYLE_OVERLAY_1 = 0x800, GM_CTL_ITEM_STYLE_BACKGROUND_2 = 0x1000;

struct GmCtlItemImageParam {
    uint32_t styles, extraKey, itemId, kind;
};
// Data of GM_CTL_ITEM_MSG_SET_ITEM.
struct GmCtlItemSet {
    uint32_t extraKey, itemId, kind;
};

enum : uint32_t {
    GM_CTL_ITEM_MSG_GET_ITEM_ID = 84,  // result: uintptr_t
    GM_CTL_ITEM_MSG_SET_STYLE = 87,    // data: the style flags
    GM_CTL_ITEM_MSG_SET_ITEM = 89,     // data: const GmCtlItemSet* (required)
};

// Content layers of the parts.
inline constexpr uint32_t GM_CTL_ITEM_LAYER_BACKGROUND = 1, GM_CTL_ITEM_LAYER_ICON = 2,
                          GM_CTL_ITEM_LAYER_OVERLAY = 4;
// The parts' sizes in units of the frame's height x GM_CTL_ITEM_SCALE (64 art pixels each).
inline constexpr float GM_CTL_ITEM_SCALE = 1.1111111f;

uintptr_t GmCtlItemImageProc(const FrameMsgHdr* hdr, void* data, void* result);

// The atlas cells of the background and the overlay frame for a style.
uint32_t GmCtlItemBackgroundCell(uint32_t styles);
uint32_t GmCtlItemOverlayCell(uint32_t styles);
