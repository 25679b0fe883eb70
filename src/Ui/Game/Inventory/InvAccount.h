// The account storage window, the game view's floating dialog "InvAccount", opened at a
// storage agent: the account's storage bags as tabbed bag pages (bag slot i + 7 for storage
// bag i, disabled placeholders up to the fourteenth), the material storage page when the
// agent offers it, the gold kept in storage and buttons that move gold in and out.
// Holding an item over a tab for half a second opens its page; dropping it there puts it in
// any free slot of that bag. The selected page is remembered in a preference.
// Create parameter: the storage report (CharUiAgentNotice: agent, material flag, other flag).
// Policies: a report without storage bags is logged and shows no bag page; the storage
// never takes more than GOLD_STORAGE_MAX, nor gives more than the player can carry.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Game/Inventory/InvDialogs.h"

// The character module's storage report opens the window.
inline constexpr uint32_t UI_MSG_ACCOUNT_STORAGE_OPEN = UI_MSG_CHAR_AGENT_NOTICE_0;

enum : int32_t {
    INV_ACCOUNT_CHILD_PAGES = 0,
    INV_ACCOUNT_CHILD_GOLD = 1,
    INV_ACCOUNT_CHILD_DEPOSIT = 2,
    INV_ACCOUNT_CHILD_WITHDRAW = 3,
    INV_ACCOUNT_CHILD_DEPOSIT_DIALOG = 4,
    INV_ACCOUNT_CHILD_WITHDRAW_DIALOG = 5,
};
inline constexpr uint32_t INV_ACCOUNT_BAG_SLOT_FIRST = 7;    // storage bag i lies in bag slot i + 7
inline constexpr uint32_t INV_ACCOUNT_PAGES = 14;            // storage bag pages, placeholders included
inline constexpr int32_t INV_ACCOUNT_PAGE_MATERIALS = 14;
inline constexpr uint32_t INV_ACCOUNT_TABS = 15;
inline constexpr uint32_t INV_ACCOUNT_TAB_ICONS[INV_ACCOUNT_TABS] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 16, 17};
inline constexpr uint32_t INV_ACCOUNT_TAB_TIPS[INV_ACCOUNT_TABS] = {47760, 47761, 47762, 47763, 87534,
                                                                    87535, 87536, 87537, 87538, 100282,
                                                                    100283, 100284, 100285, 100279, 18435};
inline constexpr float INV_ACCOUNT_TAB_W = 43, INV_ACCOUNT_TAB_H = 32;
inline constexpr float INV_ACCOUNT_TAB_HOVER_SECONDS = 0.5f;

// Tab notifications to the tab control.
inline constexpr uint32_t INV_ACCOUNT_TAB_NOTIFY_DROP = 10;  // data: const InvSlotDrop*

// The tabbed pages (base UiCtlPageProc) and the class over each of its tabs.
uintptr_t InvAccountPagesProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t InvAccountTabProc(const FrameMsgHdr* hdr, void* data, void* result);
