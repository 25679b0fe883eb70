// Rules computed from the skill and map tables: values scaled by attribute level,
// skill-bar conflicts, skill types, and the maps with their own skill rules.
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"

#include <cmath>

namespace {

constexpr uint32_t SKILL_FLAG_ONE_PER_BAR = 0x4;
constexpr uint32_t SKILL_FLAG_REPEATABLE = 0x10;
constexpr uint32_t SKILL_FLAG_LIMITED = 0x80000;
constexpr uint32_t LIMITED_PER_BAR = 3;

uint32_t Flags(const ConstSkillRec* skill) {
    return skill->word[4];
}
uint32_t Title(const ConstSkillRec* skill) {
    return skill->word[10] >> 16 & 0xFF;
}

uint32_t BarConflicts(uint32_t skillId, uint32_t slot, const uint32_t* bar) {
    const ConstSkillRec* skill = &IConst::s_skill[skillId];
    uint32_t flags = Flags(skill);
    uint32_t limited = 0;
    uint32_t marked = 0;
    for (uint32_t i = CONST_SKILL_BAR_SLOTS; i-- > 0;) {
        const ConstSkillRec* other = &IConst::s_skill[bar[i]];
        uint32_t otherFlags = Flags(other);
        bool mark;
        if (bar[i] == skillId && !(flags & SKILL_FLAG_REPEATABLE)) {
            mark = true;
        } else if (flags & otherFlags & SKILL_FLAG_ONE_PER_BAR && i != slot) {
            mark = true;
        } else {
            mark = false;
            if (flags & otherFlags & SKILL_FLAG_LIMITED && i != slot)
                mark = ++limited >= LIMITED_PER_BAR;
            if (!mark) {
                uint32_t a = Title(skill), b = Title(other);
                mark = (a == 5 && b == 6) || (a == 6 && b == 5);
            }
        }
        if (mark)
            marked |= 1u << i;
    }
    return marked;
}

}  // namespace

uint32_t ConstSkillScaleByAttribute(int32_t level, int32_t value0, int32_t value15) {
    float span = static_cast<float>((static_cast<int64_t>(value15) - value0) * level);
    int64_t result = value0 + static_cast<int64_t>(std::llround(static_cast<double>(span) / 15.0));
    return result < 0 ? 0 : static_cast<uint32_t>(result);
}

uint32_t ConstSkillGetBarConflicts(uint32_t skillId, uint32_t slot, const uint32_t* bar) {
    for (uint32_t i = 0; i < CONST_SKILL_BAR_SLOTS; ++i)
        ASSERTMSG(bar[i] < IConst::s_skill.size(), "hotkeySkills[hotkey] < arrsize(s_skill)");
    ASSERTMSG(skillId < IConst::s_skill.size(), "skill < arrsize(s_skill)");
    return BarConflicts(skillId, slot, bar);
}

bool ConstSkillTryGetBarConflicts(uint32_t skillId, uint32_t slot, const uint32_t* bar, uint32_t* conflicts) {
    *conflicts = 0;
    if (!ConstCapAllows(CONST_CAP_SKILL, skillId))
        return false;
    for (uint32_t i = 0; i < CONST_SKILL_BAR_SLOTS; ++i)
        if (!ConstCapAllows(CONST_CAP_SKILL, bar[i]))
            return false;
    *conflicts = BarConflicts(skillId, slot, bar);
    return true;
}

bool ConstSkillTypeCheck(uint32_t type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

bool ConstSkillIsMapUnrestricted(uint32_t mapId) {
    return mapId >= 721 && mapId <= 725;
}

bool ConstSealedDeckIsMap(uint32_t mapId) {
    return mapId == 796 || (mapId >= 823 && mapId <= 836);
}
