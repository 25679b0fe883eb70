// The pet commander: a small floating dialog per pet owner (the player's pet, dialog 31, and
// each hero's pet, dialogs 32..38) showing the pet as a doll with its health and effects, and
// three AI-mode buttons. The aggressive button with a foe selected sends the pet at that foe;
// pressing it again on the same foe, or with no foe, drops the attack order and re-sends the
// pet's own mode. The other two set the pet's behaviour without a target.
// Policies:
// - The buttons keep no state of the pet: they ask their commander (notifications 7..10),
//   which keeps the pet, its last reported mode and the attack target it was sent at.
// - A pet that is gone when its commander is made closes the commander (logged); a mode
//   outside 0..2 from the server shows no current mode and is never sent back (logged).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Children of the commander.
enum : int32_t {
    PET_COMMANDER_CHILD_MODE_FIRST = 0,  // 0, 1, 2: the AI-mode buttons of modes 0, 1, 2
    PET_COMMANDER_CHILD_DOLL = 4,
    PET_COMMANDER_CHILD_EFFECTS = 5,
    PET_COMMANDER_CHILD_HEALTH = 6,
    PET_COMMANDER_CHILD_UPKEEP = 7,
};
// Control message of the commander (result: the pet agent id) and of a mode button (press).
inline constexpr uint32_t PET_COMMANDER_MSG_PET = 84;
inline constexpr uint32_t PET_MODE_BUTTON_MSG_PRESS = 84;
// The mode buttons' questions to their commander (result: uint32_t).
enum : uint32_t {
    PET_COMMANDER_ASK_PET = 7,
    PET_COMMANDER_ASK_MODE = 8,    // data non-zero: aggressive while an attack target is set
    PET_COMMANDER_ASK_TARGET = 9,
    PET_COMMANDER_SET_TARGET = 10, // data: the attack target itself
};
inline constexpr uint32_t PET_COMMANDER_MODE_ART = 283999;
inline constexpr uint32_t PET_COMMANDER_HIGHLIGHT_ART = 152636;

// Create parameter: the pet agent id itself.
uintptr_t GmPetCommanderProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the AI mode itself.
uintptr_t GmPetModeButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
// A character agent of a foe's allegiance (2 or 3).
bool GmPetIsAttackableTarget(uint32_t agent);

// The image a mode button draws in its content layer now, and its coded tooltip (empty: none).
uint32_t GmPetModeButtonImage(FrameId button);
const char16_t* GmPetModeButtonTip(FrameId button);
