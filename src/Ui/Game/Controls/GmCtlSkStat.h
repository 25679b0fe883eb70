// The skill statistic control: one number of a skill (energy or adrenaline cost, activation,
// recharge, upkeep, health sacrifice, ...) as a small icon followed by its value, with a
// tooltip naming the statistic. Skill cards, skill list rows and the skill tooltip place one
// per statistic; GmCtlSkStatPick says which statistics a skill shows in which column.
// Policies: the value is read from the skill's constant record when the control is made; a
// statistic type out of range and a skill with two costs (energy and adrenaline, or upkeep
// and health sacrifice) are fatal (constant data, not outside input).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct ConstSkillRec;

inline constexpr uint32_t GM_CTL_SKILL_STAT_TYPES = 10;
enum : uint32_t {
    GM_CTL_SKILL_STAT_NONE = 0,
    GM_CTL_SKILL_STAT_ADRENALINE = 1,
    GM_CTL_SKILL_STAT_FIXED = 2,
    GM_CTL_SKILL_STAT_ENERGY = 3,
    GM_CTL_SKILL_STAT_SACRIFICE = 4,
    GM_CTL_SKILL_STAT_ACTIVATION = 5,
    GM_CTL_SKILL_STAT_RECHARGE = 6,
    GM_CTL_SKILL_STAT_UPKEEP = 7,
    GM_CTL_SKILL_STAT_NONE_2 = 8,
    GM_CTL_SKILL_STAT_BYTE = 9,
};

// Create record.
struct GmCtlSkStatCreate {
    uint32_t skillId;
    uint32_t statType;  // below GM_CTL_SKILL_STAT_TYPES
};

enum : int32_t {
    GM_CTL_SKILL_STAT_CHILD_ICON = 0,
    GM_CTL_SKILL_STAT_CHILD_VALUE = 1,
};

// Create parameter: a GmCtlSkStatCreate (required).
uintptr_t GmCtlSkStatProc(const FrameMsgHdr* hdr, void* data, void* result);
// The coded value text of a statistic of a skill (a scratch text, valid until the next
// text call on the thread), and the same for a record at hand.
const char16_t* GmCtlSkStatValueText(uint32_t skillId, uint32_t statType);
const char16_t* GmCtlSkStatValueTextOf(const ConstSkillRec& skill, uint32_t statType);
// The tooltip text id and the icon image of a statistic type.
uint32_t GmCtlSkStatTipText(uint32_t statType);
uint32_t GmCtlSkStatIcon(uint32_t statType);

// The statistic columns a skill fills: cost, activation, recharge and the extra one
// (upkeep, sacrifice or the statistic-9 byte). GM_CTL_SKILL_STAT_TYPES: the column is empty.
enum : uint32_t {
    GM_CTL_SKILL_STAT_COLUMN_COST = 0,
    GM_CTL_SKILL_STAT_COLUMN_ACTIVATION = 1,
    GM_CTL_SKILL_STAT_COLUMN_RECHARGE = 2,
    GM_CTL_SKILL_STAT_COLUMN_EXTRA = 3,
    GM_CTL_SKILL_STAT_COLUMNS = 4,
};
uint32_t GmCtlSkStatPick(const ConstSkillRec& skill, uint32_t column);

// The fields of a skill record the skill controls read.
uint32_t GmCtlSkStatEnergy(const ConstSkillRec& skill);
uint32_t GmCtlSkStatAdrenaline(const ConstSkillRec& skill);
uint32_t GmCtlSkStatSacrifice(const ConstSkillRec& skill);
uint32_t GmCtlSkStatByte(const ConstSkillRec& skill);
uint32_t GmCtlSkStatRecharge(const ConstSkillRec& skill);
bool GmCtlSkStatHasUpkeep(const ConstSkillRec& skill);
float GmCtlSkStatActivation(const ConstSkillRec& skill);
uint32_t GmCtlSkStatChapter(const ConstSkillRec& skill);
inline constexpr uint32_t GM_CTL_SKILL_RECHARGE_NONE = 0x7FFFFFFF;
