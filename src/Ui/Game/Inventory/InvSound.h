// The sounds of the inventory's gestures (content files, played through the game view).
#pragma once

#include <cstdint>

inline constexpr uint32_t INV_SOUND_DYE = 0x1A100, INV_SOUND_TOOL = 0x1A101, INV_SOUND_UPGRADE = 0x1A102;

void InvPlaySound(uint32_t fileId);
// The sound of applying a component of an upgrade kind in a mode (0 to 3).
uint32_t InvUpgradeSound(uint32_t upgradeKind, uint32_t mode);
