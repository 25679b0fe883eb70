// The body step's "ItemColor" page of character creation: five slot pickers (head, torso,
// legs, hands, feet), each showing the item the new character wears there and offering the
// eight dye colours; the head picker also has the "ShowHead" box. Items of professions 6 and
// 9 take no head colour, so that picker hides its colours. Create parameter: the context.
// Policies: the highlighted slot's picker stands out (opacity 1, the others 0.1) until the
// pointer picks another; picking a head colour also shows the head item; what the item
// module is asked goes through CrItemColorOps.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CR_ITEM_COLOR_SLOTS = 5;
inline constexpr int32_t CR_ITEM_COLOR_CHILD_LABEL = 5;  // + slot

// Children of a slot picker.
enum : int32_t {
    CR_SLOT_PICKER_CHILD_SHOW_HEAD = 0,  // head slot only
    CR_SLOT_PICKER_CHILD_ICON = 1,
    CR_SLOT_PICKER_CHILD_COLORS = 2,
};
// Control messages of a slot picker.
enum : uint32_t {
    CR_SLOT_PICKER_MSG_SET_DYE = 84,   // data: the dye code
    CR_SLOT_PICKER_MSG_SET_ITEM = 85,  // data: the item, 0 for none
    CR_SLOT_PICKER_MSG_REPAINT = 86,
};
// Notifications of a slot picker to the page.
enum : uint32_t {
    CR_SLOT_PICKER_NOTIFY_SHOW_HEAD = 7,  // data: 1 shown, 0 hidden
    CR_SLOT_PICKER_NOTIFY_DYE = 8,        // data: const CrSlotPickerDye*
};
struct CrSlotPickerDye {
    uint32_t slot, index;
};

struct CrItemColorOps {
    uint32_t (*itemProfession)(uint32_t item);
};
// Null restores the item module's.
void CrItemColorSetOps(const CrItemColorOps* ops);

uintptr_t CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the creation slot (0..4) as the pointer's value.
uintptr_t CrSlotPickerProc(const FrameMsgHdr* hdr, void* data, void* result);

// The slot that stands out for a profession.
uint32_t CrItemColorHighlightedSlot(uint32_t profession);
// Whether a profession's head items take no colour.
bool CrItemColorNoHelmColor(uint32_t profession);
