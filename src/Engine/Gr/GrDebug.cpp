#include "Engine/Gr/GrDebug.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"

namespace {

constexpr uint32_t NO_DEPTH_TEST = 0x80;
constexpr uint32_t SORTING_BITS = 0xE0000;
constexpr uint32_t SECOND_PAIR_BIT = 0x4000000;
constexpr uint32_t LAST_DEBUG_MODE = 5;

}  // namespace

CGrDebug::CGrDebug(uint32_t mode)
    : m_mode(mode), m_clearFlag(mode == 2 || mode == 3), m_slotCount(mode == LAST_DEBUG_MODE ? 6 : 2) {}

uint32_t CGrDebug::ChooseSlot(uint32_t flagsF, uint32_t flagsG) const {
    uint32_t second = flagsF & NO_DEPTH_TEST ? 1 : 0;
    if (m_mode != LAST_DEBUG_MODE)
        return second;
    uint32_t pair = flagsF & SORTING_BITS ? 2 : flagsG & SECOND_PAIR_BIT ? 1 : 0;
    return 2 * pair + second;
}

CGrDebug* GrDebugCreate(uint32_t mode) {
    ASSERTMSG(mode < GR_DEBUGS, "debugMode < GR_DEBUGS");
    auto* hud = static_cast<DdiCmdPerfHud*>(IGrDevCommandAlloc(GrDevGetDefaultId(), GR_QUEUE_UPDATE, 12));
    hud->hdr.cmd = DDI_CMD_PERF_HUD;
    hud->value = mode == 1;
    if (mode < 2)
        return nullptr;
    auto* hook = new CGrDebug(mode);
    RefObjectAddRef(hook);
    return hook;
}

void GrDebugClearHook(const CGrDebug* hook, uint32_t* flags, uint32_t* color) {
    if (!hook || !hook->m_clearFlag)
        return;
    *flags |= DDI_CLEAR_COLOR;
    *color = GR_DEBUG_CLEAR_COLOR;
}
