// The equipment control of the inventory window: the doll and the nine equipment slots of
// one agent (the controlled character or one of the player's heroes). For the player's own
// character it also shows the costume slots, the guild cape, the gold, the visibility menus
// and the button of the equipment-set window. A hero's armour cannot be changed here.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    INV_EQUIP_CHILD_BACKGROUND = 0,
    INV_EQUIP_CHILD_SETS = 1,
    INV_EQUIP_CHILD_DOLL = 2,
    INV_EQUIP_CHILD_FIRST_SLOT = 3,  // equipment slot i is child 3 + i
    INV_EQUIP_CHILD_GOLD = 13,
    INV_EQUIP_CHILD_PVP = 14,
    INV_EQUIP_CHILD_CAPE = 15,
    INV_EQUIP_CHILD_STORAGE = 16,
    INV_EQUIP_CHILD_VIS_FIRST = 17,  // visibility menus of parts 0 to 3
};
inline constexpr uint32_t INV_EQUIP_MSG_SET_AGENT = 84;  // data: the agent id
// Notifications to the window.
inline constexpr uint32_t INV_EQUIP_NOTIFY_SETS = 7, INV_EQUIP_NOTIFY_PVP = 8;
// The cape's background kind and tip below and from the guild level that shows it.
inline constexpr uint32_t INV_EQUIP_CAPE_LEVEL = 20;
inline constexpr uint32_t INV_EQUIP_CAPE_KIND_LOCKED = 17, INV_EQUIP_CAPE_KIND = 18;

uintptr_t InvEquipmentProc(const FrameMsgHdr* hdr, void* data, void* result);
