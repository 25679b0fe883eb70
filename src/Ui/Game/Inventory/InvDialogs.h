// The inventory's other windows, salvage and the PvP item window, floating dialogs of the
// game view (the inventory window itself is in Inv.h; each other window's header says what
// it does; the PvP item window's is Ui/Game/PvpItem/PvpItemCreate.h).
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Inventory/Inv.h"

uintptr_t InvAccountProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t InvAggregateProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t InvAuxiliaryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t InvEquipSetProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t InvUpgradeProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t SalvageProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PvpItemCreateProc(const FrameMsgHdr* hdr, void* data, void* result);
