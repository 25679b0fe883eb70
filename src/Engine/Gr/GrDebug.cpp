/*
 * Builds a small set of flat-coloured materials for a debug mode and answers, draw by draw, which
 * of them to use. GrDebugCreate is the way in: it queues the performance display switch for each
 * mode, then makes an object for modes 2 and up. The constructor and ChooseSlot share one slot
 * layout: odd slots are for draws without depth test, and mode 5 has three such pairs. Render
 * values are read once at construction, so choosing a material is a plain lookup.
 */
#include "Engine/Gr/GrDebug.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

// Serves twice: tested in a draw's flag word F and set on the materials of the odd slots.
constexpr uint32_t NO_DEPTH_TEST = 0x80;
constexpr uint32_t SORTING_BITS = 0xE0000;
// Tested in flag word G, unlike the other bits here, which are looked for in word F.
constexpr uint32_t SECOND_PAIR_BIT = 0x4000000;
constexpr uint32_t LAST_DEBUG_MODE = 5;
constexpr uint32_t NO_DEPTH_WRITE = 0x100;

// What each mode's materials are made of: the layer colours (RGB) and the per-layer
// operations, flags and coordinate sources. Modes 2 to 4 use one entry for both slots.
struct DebugMaterialDef {
    uint32_t layers;
    uint32_t rgb[2];
    uint32_t op[2];
    uint32_t layerFlags[2];
    int32_t texArray[2];
};

// Single-layer entry in which only the colour varies; the second element of each array stays zero
// and isn't used.
constexpr DebugMaterialDef Mode5Def(uint32_t rgb) {
    return {1, {rgb}, {0}, {34}, {-1}};
}

// Rows are indexed by mode - 2, so the last row is mode 5. Its pairs follow ChooseSlot: entries 0
// and 1 for ordinary draws, 2 and 3 for SECOND_PAIR_BIT, 4 and 5 for SORTING_BITS.
const DebugMaterialDef s_materials[][GR_DEBUG_SLOTS] = {
    {{1, {0x202020}, {3}, {0}, {-1}}},
    {{2, {0x202020, 0x202020}, {3, 3}, {0, 0x400000}, {-1, -1}}},
    {{2, {0xE0E0FF, 0x303040}, {0, 0}, {34, 0x400000}, {-1, -1}}},
    {Mode5Def(0xE0E0E0), Mode5Def(0x00A0FF), Mode5Def(0xFF0000), Mode5Def(0xFF0000), Mode5Def(0xE000E0),
     Mode5Def(0xE000E0)},
};

// A 4 x 4 DXT1 texture of one colour.
CIGrTexture* SolidTexture(uint32_t rgb) {
    // DXT1 packs 4 x 4 pixels into one block, so filling a single block covers the whole one-level
    // texture.
    void** bits = ImgMemAlloc(GR_FORMAT_DXT1, {4, 4}, 1, nullptr);
    ImgDxtSolidBlock(static_cast<uint32_t*>(bits[0]), rgb, true);
    CIGrTexture* texture = IGrTextureCreate(bits, GR_FORMAT_DXT1, {4, 4}, 1, 0);
    MemFree(bits);
    return texture;
}

}  // namespace

// Takes modes 2 to 5 only, because mode - 2 indexes the table; GrDebugCreate returns before this
// for 0 and 1.
CGrDebug::CGrDebug(uint32_t mode)
    : m_mode(mode), m_clearFlag(mode == 2 || mode == 3), m_slotCount(mode == LAST_DEBUG_MODE ? 6 : 2) {
    for (uint32_t slot = 0; slot < m_slotCount; ++slot) {
        const DebugMaterialDef& def = s_materials[mode - 2][mode == LAST_DEBUG_MODE ? slot : 0];
        CIGrTexture* textures[2] = {};
        for (uint32_t layer = 0; layer < def.layers; ++layer)
            textures[layer] = SolidTexture(def.rgb[layer]);
        GrDebugSlot& out = m_slots[slot];
        // Must agree with ChooseSlot, which sends draws without depth test to the odd slots.
        uint32_t flags = slot % 2 ? NO_DEPTH_WRITE | NO_DEPTH_TEST : NO_DEPTH_WRITE;
        out.material = IGrMaterialCreateLayered(def.layers, textures, def.op, def.layerFlags, def.texArray, nullptr,
                                                flags, GR_SORT_DEFAULT);
        ASSERTMSG(out.material, "m_material");
        uint32_t sortOrder = 0;
        IGrMaterialGetRenderInfo(out.material, &out.shader, &out.shaderData, &out.textureSet, &out.flags, &sortOrder);
        // The materials hold the textures now.
        for (uint32_t layer = 0; layer < def.layers; ++layer)
            RefObjectRelease(textures[layer]);
    }
}

CGrDebug::~CGrDebug() {
    // Modes 2 to 4 fill two of the six slots, so the others are still null here.
    for (GrDebugSlot& slot : m_slots)
        if (slot.material)
            RefObjectRelease(slot.material);
}

// The sorting bits win over SECOND_PAIR_BIT. For example, flagsF 0x20080 gives second 1 and pair
// 2, so slot 5 in mode 5, but slot 1 in the other modes.
uint32_t CGrDebug::ChooseSlot(uint32_t flagsF, uint32_t flagsG) const {
    uint32_t second = flagsF & NO_DEPTH_TEST ? 1 : 0;
    if (m_mode != LAST_DEBUG_MODE)
        return second;
    uint32_t pair = flagsF & SORTING_BITS ? 2 : flagsG & SECOND_PAIR_BIT ? 1 : 0;
    return 2 * pair + second;
}

const GrDebugSlot& CGrDebug::ChooseMaterial(uint32_t flagsF, uint32_t flagsG) const {
    return m_slots[ChooseSlot(flagsF, flagsG)];
}

CGrDebug* GrDebugCreate(uint32_t mode) {
    ASSERTMSG(mode < GR_DEBUGS, "debugMode < GR_DEBUGS");
    // The 12 bytes are the 8-byte header and one word. This comes before the early return so that
    // leaving mode 1 for any other mode switches the display off.
    auto* hud = static_cast<DdiCmdPerfHud*>(IGrDevCommandAlloc(GrDevGetDefaultId(), GR_QUEUE_UPDATE, 12));
    hud->hdr.cmd = DDI_CMD_PERF_HUD;
    hud->value = mode == 1;
    if (mode < 2)
        return nullptr;
    auto* hook = new CGrDebug(mode);
    RefObjectAddRef(hook);
    return hook;
}

// A depth-only clear (flags 2) becomes 3, colour and depth, and the caller's colour is replaced.
void GrDebugClearHook(const CGrDebug* hook, uint32_t* flags, uint32_t* color) {
    if (!hook || !hook->m_clearFlag)
        return;
    *flags |= DDI_CLEAR_COLOR;
    *color = GR_DEBUG_CLEAR_COLOR;
}
