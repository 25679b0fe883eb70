// Skill texts and skill use shared by every window that shows or uses skills: the coded
// description of a skill at given attribute levels, the text of its type line, numbers in
// quarters, an agent's attribute level for a skill, whether a skill may be used on the
// current map, and the use of a hot key of the player's character with a chosen target.
// Policies: no state; texts never fail (a skill the text tables do not cover logs a line at
// error severity and shows text 3); inconsistent skill records and wrong callers are fatal.
#pragma once

#include "Engine/Text/TextApi.h"

#include <cstdint>

struct ConstSkillRec;

// Words and bytes of a skill record read here.
enum : uint32_t {
    GM_SKILL_WORD_TYPE = 3,
    GM_SKILL_WORD_FLAGS = 4,
    GM_SKILL_WORD_BYTES = 10,   // profession, attribute, title, target kind
    GM_SKILL_WORD_LINKED = 11,
    GM_SKILL_WORD_ATTACK = 12,  // attack compatibility in the high half
    GM_SKILL_WORD_COSTS = 13,   // a cost byte, energy index, health sacrifice, combo state
    GM_SKILL_WORD_ACTIVATION = 15,
    GM_SKILL_WORD_RECHARGE = 19,
    GM_SKILL_WORD_VALUES = 23,  // three (level 0, level 15) pairs
    GM_SKILL_WORD_NAME = 38,
    GM_SKILL_WORD_FULL = 39,
    GM_SKILL_WORD_CONCISE = 40,
};
enum : uint32_t {
    SKILLFLAG_TOUCH = 0x2,
    SKILLFLAG_ELITE = 0x4,
    SKILLFLAG_HALF_RANGE = 0x8,
    SKILLFLAG_LIMITED = 0x80000,
    SKILLFLAG_LINKED = 0x400000,
    SKILLFLAG_ALT_TEXT = 0x800000,
    SKILLFLAG_RESTRICTED = 0x2000000,
};
inline constexpr uint32_t GM_SKILL_NONE = 3434;
inline constexpr uint32_t GM_SKILL_ATTRIBUTE_NONE = 51;
inline constexpr uint32_t GM_SKILL_TITLE_NONE = 48;

// The record's fields.
uint32_t GmSkGetProfession(uint32_t skillId);
uint32_t GmSkGetAttribute(uint32_t skillId);
uint32_t GmSkGetTitle(uint32_t skillId);
uint32_t GmSkGetFlags(uint32_t skillId);
// The skill a linked skill stands for (itself when it has none).
uint32_t GmSkResolveLinked(uint32_t skillId);

const char16_t* GmSkBuildDescription(uint32_t skillId, uint32_t lowLevel, uint32_t highLevel, bool concise);
// Fills buffer (emptied first) with the coded text of one value range.
void GmSkFormatValueRange(CTextWords* buffer, int32_t value0, int32_t value15, uint32_t lowLevel, uint32_t highLevel);
// Levels 0..12 (title skills 0..15) in the form the concise-text preference chooses.
const char16_t* GmSkGetDefaultDescription(uint32_t skillId);
const char16_t* GmSkGetDescription(uint32_t skillId, uint32_t level);
// The text id of the skill's type line (1: none); plain leaves out touch, half range and
// elite variants.
uint32_t GmSkGetTypeText(uint32_t skillId, bool plain);
// The same for a skill record at hand (skillId only names it in log lines).
uint32_t GmSkGetTypeTextOf(uint32_t skillId, const ConstSkillRec& record, bool plain);
const char16_t* GmSkGetTypeName(uint32_t skillId);
const char16_t* GmSkGetAttributeName(uint32_t skillId);
float GmSkGetActivationTime(uint32_t skillId);
// A value >= 0 in quarters: the whole part as a number, the rest as one fraction character.
const char16_t* GmSkFormatFraction(float value);
// The level a title track gives a skill: min(15, 30 x tier word 1 / track word 6); a tier
// flagged as unfinished (bit 0) or a track without divisor gives 0, logged.
uint32_t GmSkComputeTitleLevel(const uint32_t* trackWords, const uint32_t* tierWords);
uint32_t GmSkGetAttributeLevel(uint32_t skillId, uint32_t agentId);
bool GmSkIsUsable(uint32_t skillId);
void GmSkUseHotkey(uint32_t agentId, uint32_t hotKey);
