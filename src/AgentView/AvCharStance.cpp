// Held-item stance: the main-hand item's kind picks the character's animation variant and
// the sound class of its hits; an off-hand kind 24 (a shield) changes the stance of most.
#include "AgentView/AvChar.h"
#include "AgentView/AvCharQuery.h"

namespace {

constexpr uint32_t kKindNone = 46;

}  // namespace

uint32_t AvWeaponSoundClass(uint32_t subtype) {
    switch (subtype) {
        case 3: return 9;
        case 4: return 12;
        case 5: return 13;
        case 6: return 8;
        case 7:
        case 13: return 10;
        case 8: return 14;
        case 11: return 11;
        default: return 3;
    }
}

AvCharStance AvCharStanceOf(uint32_t kind0, uint32_t kind1, bool heldOption, uint32_t subtype) {
    AvCharStance stance{0, 0};
    switch (kind0) {
        case 2: stance = {2, 2}; break;
        case 5: stance = {4, 1}; break;
        case 6: stance = {uint8_t(heldOption ? 3 : 6), 0}; break;
        case 15: stance = {3, 3}; break;
        case 22: stance = {7, uint8_t(AvWeaponSoundClass(subtype))}; break;
        case 26: stance = {8, uint8_t(AvWeaponSoundClass(subtype))}; break;
        case 27: stance = {2, 7}; break;
        case 28:
        case 42: stance = {5, 0}; break;
        case 32: stance = {9, 4}; break;
        case 35: stance = {10, 5}; break;
        case 36: stance = {11, 6}; break;
        default: break;
    }
    if (kind1 == 24 && kind0 != 22 && kind0 != 36)
        stance.variant = 1;
    return stance;
}

namespace IAgentView {

void CViewChar::SetHeldItems(uint32_t item0, uint32_t item1) {
    m_heldItem[0] = uint16_t(item0);
    m_heldItem[1] = uint16_t(item1);
    m_heldKind[0] = uint8_t(AvQueryHeldKind(item0));
    m_heldKind[1] = uint8_t(AvQueryHeldKind(item1));
    const bool held = m_heldKind[0] != kKindNone;
    const AvCharStance stance = AvCharStanceOf(m_heldKind[0], m_heldKind[1], held && AvQueryItemHeldOption(item0),
                                               held ? AvQueryItemWeaponSubtype(item0) : 0);
    m_soundClass = stance.soundClass;
    if (stance.variant == m_animVariant)
        return;
    m_animVariant = stance.variant;
    RefreshResting();
}

void CViewChar::RefreshResting() {
    if (m_animation != 2 && m_animation != 3)
        return;
    PlayAnimation(ChooseRest());
}

}  // namespace IAgentView
