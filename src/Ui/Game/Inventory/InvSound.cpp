// The inventory's sounds: see InvSound.h.
#include "Ui/Game/Inventory/InvSound.h"

#include "Ui/Game/GmViewOps.h"

namespace {

// Per upgrade kind, the sounds of modes 0 and 1.
struct KindSounds {
    uint32_t kind, mode0, mode1;
};
constexpr uint32_t SOUND_RUNE = 0x1A103;
constexpr KindSounds KIND_SOUNDS[] = {
    {2, 0x1A104, 0x1A105},   {5, 0x1A106, 0x1A107},   {15, 0x1A108, 0x1A109}, {27, 0x1A10A, 0x1A10B},
    {32, 0x1A10A, 0x1A10B},  {35, SOUND_RUNE, SOUND_RUNE}, {36, SOUND_RUNE, SOUND_RUNE}, {26, 0x1A10C, SOUND_RUNE},
};

}  // namespace

void InvPlaySound(uint32_t fileId) {
    const GmViewOps* ops = GmViewGetOps();
    // Without a game view, or when it offers no playSound, the call does nothing.
    if (ops && ops->playSound)
        ops->playSound(fileId, 0);
}

// The kind's row in the table decides: kind 5 gives 0x1A106 in mode 0 and 0x1A107 in mode 1. Modes
// above 1, and kinds the table lacks, give INV_SOUND_UPGRADE.
uint32_t InvUpgradeSound(uint32_t upgradeKind, uint32_t mode) {
    if (mode <= 1)
        for (const KindSounds& k : KIND_SOUNDS)
            if (k.kind == upgradeKind)
                return mode == 0 ? k.mode0 : k.mode1;
    return INV_SOUND_UPGRADE;
}
