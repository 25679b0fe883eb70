// The salvage window, the game view's floating dialog "Salvage": once the server reports
// that a salvage began, the player chooses what to recover from the item, one of its up to
// three upgrade components or its materials. Materials asked for while components exist
// need a confirmation. A stack's window stays open after materials are taken (another
// salvage can follow); the kit used up closes it.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Inventory/InvDialogs.h"

enum : int32_t {
    SALVAGE_CHILD_CONFIRM = 0,
    SALVAGE_CHILD_CANCEL = 1,
    SALVAGE_CHILD_SALVAGE = 2,
    SALVAGE_CHILD_CHANCE = 3,
    SALVAGE_CHILD_QUESTION = 4,
    SALVAGE_CHILD_CHOICES = 5,
    SALVAGE_CHILD_PICTURE = 6,
};
inline constexpr uint32_t SALVAGE_COMPONENTS = 3;
inline constexpr int32_t SALVAGE_CHOICE_MATERIALS = 3;
inline constexpr uint32_t SALVAGE_TRACK_A = 45, SALVAGE_TRACK_B = 46;

// The chance, in percent, that a component comes out whole: none with a perfect kit, else
// half less three points per rank of the two salvage title tracks.
uint32_t SalvageChance(uint32_t kitToolKind, uint32_t rankA, uint32_t rankB);

// A choice of the list: the component, or the materials (the item when it shows as one).
enum : uint32_t {
    SALVAGE_CHOICE_MSG_DESELECT = 84,
    SALVAGE_CHOICE_MSG_SELECT = 85,
    SALVAGE_CHOICE_MSG_SET_ITEM = 87,  // data: the item id
};
uintptr_t SalvageChoiceProc(const FrameMsgHdr* hdr, void* data, void* result);
