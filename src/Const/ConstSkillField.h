// Named fields of a skill record (ConstSkillGet) as the skill windows read them.
#pragma once

#include "Const/Tool/ConstTables.h"

#include <cstdint>

inline constexpr uint32_t SKILL_COMBO_REQUIREMENT_MASK = 0x1F;

inline uint32_t ConstSkillGetType(const ConstSkillRec& skill) {
    return skill.word[3];
}
inline uint32_t ConstSkillGetFlags(const ConstSkillRec& skill) {
    return skill.word[4];
}
// The low 5 bits of the requirement word: the target states the skill asks for.
inline uint32_t ConstSkillGetComboRequirement(const ConstSkillRec& skill) {
    return skill.word[6] & SKILL_COMBO_REQUIREMENT_MASK;
}
inline uint32_t ConstSkillGetWeaponRequirement(const ConstSkillRec& skill) {
    return skill.word[7];
}
inline uint32_t ConstSkillGetProfession(const ConstSkillRec& skill) {
    return skill.word[10] & 0xFF;
}
// The target state the skill leaves behind (the fourth byte of word 13).
inline uint32_t ConstSkillGetCombo(const ConstSkillRec& skill) {
    return skill.word[13] >> 24;
}
