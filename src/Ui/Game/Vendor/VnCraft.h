// The crafter's page: the crafter's offers with what each costs (crafting materials by
// element, gold, sometimes skill points) against what the player has, the most the player
// can afford of the chosen one, and the craft request with the smallest material stacks that
// cover it. Also here: the formula display (one cell per material, needed against held) and
// the skill point display that the offers show.
// Policies:
// - An offer's formula comes from the server: an offer without one, with a formula count of
//   0 or with a material cost of 0 cannot be crafted (logged); a material of an element the
//   game does not have is left out (logged).
// - A craft that would hand over more than 16 stacks is refused here with its text.
// - The material cache lives while any crafting page does.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Vendor/VnItem.h"

enum : int32_t {
    VN_CRAFT_CHILD_CRAFT = 0,
    VN_CRAFT_CHILD_EXIT = 1,
    VN_CRAFT_CHILD_LIST = 2,
    VN_CRAFT_CHILD_GOLD_INV = 3,
    VN_CRAFT_CHILD_DETAIL = 4,
    VN_CRAFT_CHILD_HELP = 5,
    VN_CRAFT_CHILD_TXT_GOLD = 6,
    VN_CRAFT_CHILD_ERROR = 7,
};
enum : int32_t {
    VN_CRAFT_ITEM_CHILD_FORMULA = 4,
    VN_CRAFT_ITEM_CHILD_GOLD = 5,
    VN_CRAFT_ITEM_CHILD_QUANTITY = 6,  // the detail
    VN_CRAFT_ITEM_CHILD_SKILL_POINT = 7,
};
// A material cell's children (the number only in cells with VN_CRAFT_CELL_STYLE_NUMBER).
enum : int32_t {
    VN_CRAFT_CELL_CHILD_NUMBER = 0,
    VN_CRAFT_CELL_CHILD_IMAGE = 1,
};
inline constexpr uint32_t VN_CRAFT_CELL_STYLE_NUMBER = 0x1000, VN_CRAFT_CELL_STYLE_TIP = 0x2000;
inline constexpr uint32_t VN_CRAFT_MSG_ELEMENT_CHANGED = VN_ITEM_MSG_PAGE_OWN;  // to the item widgets; data: the element (41: any)
inline constexpr uint32_t VN_CRAFT_MSG_SET = 84;              // to a cell, the formula and skill point displays
// Data of VN_CRAFT_MSG_SET to a cell and to the formula display.
struct VnCraftCellData {
    uint32_t element, needed, held;
};
struct VnCraftFormulaData {
    uint32_t formula, formulaCount, quantity;
};
inline constexpr uint32_t VN_CRAFT_STACKS_MAX = 16;
inline constexpr uint32_t VN_CRAFT_SOUND_DONE = 144760;
inline constexpr uint32_t VN_CRAFT_STAT_SKILL_POINTS = 13;

// The image of an element in the class's image list (38 and 40 trade places); -1 for none.
int32_t VnCraftElementImage(uint32_t element);

uintptr_t VnCraftProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnCraftItemProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnCraftFormulaProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnCraftMaterialProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnCraftSkillPointProc(const FrameMsgHdr* hdr, void* data, void* result);
