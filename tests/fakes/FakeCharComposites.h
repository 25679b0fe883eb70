// Composites as the character views use them, recorded: each composite is a placeholder
// model of its own (radius 36, height 72, or of a scripted model file) standing in for the
// composite's model, its nine item slots are remembered, and every call is kept in order
// as one line of text. The scale the next composite answers is scripted.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "AgentView/AvChar.h"

struct FakeCharComposites {
    std::vector<std::string> calls;
    std::map<HComposite, uint32_t> serial;  // 1 for the first composite made
    std::map<HComposite, std::array<uint32_t, 9>> slots;
    uint32_t made = 0;
    uint32_t live = 0;
    float nextScale = 1.0f;
    // When set, each composite is a model of this file instead of a placeholder.
    std::u16string modelFile;
    // The item class flags every composite answers for its equipment slots.
    std::array<uint32_t, 9> slotClassFlags = {};
};
FakeCharComposites& FakeCharCompositeState();
// Installs the recording table with a fresh state; Remove restores the composite module's.
void FakeCharCompositesInstall();
void FakeCharCompositesRemove();
