// The rows of the PvP equipment window's lists: a picture, a name and a description, of a
// PvP item (item rows) or of an upgrade unlock (upgrade rows); the row of code 0 is the
// special one, the item now equipped in the slot (item lists) or "no upgrade" (upgrade
// lists). A row shows its selection and hover, reports clicks with its index, and tells
// its list when both its texts are decoded, so that the list scrolls only once it has its
// final size.
// Policies: an item whose attribute requirement the agent does not meet is greyed; a locked
// upgrade is greyed, disabled and refuses the selection.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create parameter (required).
struct PvpRowParam {
    uint32_t agent;
    uint32_t index;     // PvP item or unlock index, 0 for the special row
    uint32_t equipped;  // the item equipped in the slot (item lists' special row), or 0
    uint32_t slot;
};

enum : uint32_t {
    PVP_ROW_MSG_GET_INDEX = 84,  // result: uintptr_t
    PVP_ROW_MSG_SELECT = 85,     // data: 1 selects, 0 deselects
    PVP_ROW_MSG_REFRESH = 86,
    PVP_ROW_MSG_IS_USABLE = 87,  // result: uintptr_t, whether the agent meets the item's requirement
};
// Notifications to the list: clicks carry the index; the agent is asked with a uint32_t* result.
enum : uint32_t {
    PVP_ROW_NOTIFY_CLICKED = 7,
    PVP_ROW_NOTIFY_DOUBLE_CLICKED = 8,
    PVP_ROW_NOTIFY_DECODED = 9,
    PVP_ROW_NOTIFY_GET_AGENT = 10,
};
enum : int32_t {
    PVP_ROW_CHILD_IMAGE = 0,
    PVP_ROW_CHILD_NAME = 1,
    PVP_ROW_CHILD_DESCRIPTION = 2,
};

inline constexpr uint32_t PVP_ROW_NAME_COLOUR = 0xffffeab8, PVP_ROW_TEXT_COLOUR = 0xfff0f0f0,
                          PVP_ROW_UNUSABLE_COLOUR = 0xffacacac, PVP_ROW_LOCKED_NAME_COLOUR = 0xffb4b4b4,
                          PVP_ROW_LOCKED_TEXT_COLOUR = 0xffa0a0a0;

// Whether the agent's rank in the item's required attribute reaches the required rank; an
// item that requires nothing is usable by anyone.
bool PvpItemIsUsable(uint32_t agent, uint32_t pvpItem);

uintptr_t PvpItemRowProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PvpUpgradeRowProc(const FrameMsgHdr* hdr, void* data, void* result);
