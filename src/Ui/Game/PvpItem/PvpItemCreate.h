// The PvP equipment window: a character made for player-versus-player play builds its
// equipment here instead of finding it. For the character or a hero it picks one item per
// category page from the PvP item table, up to three upgrades the account owns and a dye,
// and asks the server to make it, equipped at once or into the inventory. Other characters
// see an empty window.
// Policies: the dye is shared by every page; creating over an equipped item that was not
// built here asks first; the create button waits for the agent's equipment record and the
// account's unlocks, and again after each request until the next record arrives.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    PVP_CHILD_ROSTER = 0,
    PVP_CHILD_CREATE = 1,
    PVP_CHILD_EQUIP = 2,
    PVP_CHILD_PAGES = 3,
    PVP_CHILD_TEXT = 4,
    PVP_CHILD_BOX_PVP_ITEM = 6,
    PVP_CHILD_BOX_REPLACE = 7,
};
enum : int32_t {
    PVP_PAGE_CHILD_DYE = 0,
    PVP_PAGE_CHILD_TEXT = 2,
    PVP_PAGE_CHILD_UPGRADE_3 = 3,
    PVP_PAGE_CHILD_ITEMS = 4,
    PVP_PAGE_CHILD_UPGRADE_1 = 5,
    PVP_PAGE_CHILD_UPGRADE_2 = 6,
};

// A page's configuration.
struct PvpItemConfig {
    uint32_t item;
    uint32_t upgrades[3];
    uint32_t dye;
};

enum : uint32_t {
    PVP_PAGE_MSG_REFRESH = 84,
    PVP_PAGE_MSG_GET_CONFIG = 85,  // result: PvpItemConfig*
    PVP_PAGE_MSG_SET_AGENT = 86,   // data: the agent
    PVP_PAGE_MSG_SET_DYE = 87,     // data: the dye's place in the palette
};

uintptr_t PvpItemCreateProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PvpItemPageProc(const FrameMsgHdr* hdr, void* data, void* result);
