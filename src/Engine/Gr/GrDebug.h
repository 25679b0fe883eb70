// Renderer debug modes, chosen per device (GrDeviceSetDebugMode). Mode 1 turns on the back
// end's performance display; modes 2 to 5 replace the material of every draw by flat-coloured
// debug materials, and modes 2 and 3 also paint every clear in one colour. The debug object
// of a mode answers which of its material slots replaces a draw's material and adjusts each
// clear. Each slot holds a material over solid 4 x 4 textures and the render values the
// front end uses in place of the draw's own.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

inline constexpr uint32_t GR_DEBUG_CLEAR_COLOR = 0x00000080;
inline constexpr uint32_t GR_DEBUG_SLOTS = 6;

class CIGrMaterial;

// A debug material and what the material query reports for it.
struct GrDebugSlot {
    CIGrMaterial* material = nullptr;  // one reference
    uint32_t shader = 0;
    uint32_t shaderData = 0;
    uint32_t textureSet = 0;
    uint32_t flags = 0;
};

class CGrDebug : public CRefObject {
public:
    explicit CGrDebug(uint32_t mode);
    ~CGrDebug() override;
    // The material slot that replaces a draw's (flag words F and G as the front end passes them).
    uint32_t ChooseSlot(uint32_t flagsF, uint32_t flagsG) const;
    // The slot's values that replace the draw's material.
    const GrDebugSlot& ChooseMaterial(uint32_t flagsF, uint32_t flagsG) const;

    uint32_t m_mode;
    bool m_clearFlag;
    uint32_t m_slotCount;
    GrDebugSlot m_slots[GR_DEBUG_SLOTS];
};

// The debug object of a mode with one reference for the caller, null for modes 0 and 1.
// Every mode also queues DDI_CMD_PERF_HUD (on for mode 1) on the default device.
CGrDebug* GrDebugCreate(uint32_t mode);
// A clear under a debug object (may be null): with its clear flag the clear also clears the
// colour, to GR_DEBUG_CLEAR_COLOR.
void GrDebugClearHook(const CGrDebug* hook, uint32_t* flags, uint32_t* color);
