// The rules every template window shares: whether a skill build or a PvP equipment set can
// be applied to an agent (the player's character or one of its heroes) and, when not, why;
// applying one by sending its content to the character and item modules; capturing an
// agent's current skill build as a template.
// Policies: no state. Applying a template that fails its check is a programming error
// (every caller checks first and disables its Apply button); a neighbour that no longer
// knows the agent (a hero that left, an inventory not sent yet) sends nothing, logged.
// Template records use profession 0 for none; agents and PvP items 11.
#pragma once

#include <cstdint>

#include "Char/Cli/AcctTemplate.h"

// Bits of the reason word of the checks (0: can apply).
inline constexpr uint32_t TEMPLATES_APPLY_ERROR_LOCATION = 0x1;    // observing, or not in an outpost
inline constexpr uint32_t TEMPLATES_APPLY_ERROR_SECONDARY = 0x2;   // secondary profession not unlocked
inline constexpr uint32_t TEMPLATES_APPLY_ERROR_PROFESSION = 0x10;  // another primary, or another profession's armour

// The skill the capture of a bar stores for a skill: a linked skill's original, and the
// sealed-deck stand-in 3068 as 411.
uint32_t TemplatesSkillForTemplate(uint32_t skillId);

// errorFlags may be null.
bool TemplatesSkillsCanApply(uint32_t targetAgentId, const AccountTemplateDataSkill& templateData,
                             uint32_t* errorFlags);
// errorFlags and profession (the profession the armour asks for, 11 when none) may be null;
// false with no reason for the player's character when it is not a PvP character.
bool TemplatesEquipmentCanApply(uint32_t targetAgentId, const AccountTemplateDataEquip& templateData,
                                uint32_t* errorFlags, uint32_t* profession);
// The secondary profession (when the template uses it), the attribute ranks, the skill bar.
void TemplatesSkillsApply(uint32_t targetAgentId, const AccountTemplateDataSkill& templateData);
// One PvP item creation per entry; slots holding an ordinary item are left alone.
void TemplatesEquipmentApply(uint32_t targetAgentId, const AccountTemplateDataEquip& templateData);
// The PvP equipment the item module reported for an inventory (slots 7 and 8 left out);
// false when it has not reported any.
bool TemplatesEquipmentFromInventory(uint32_t inventory, AccountTemplateDataEquip* equipData);
// The agent's professions, ranked attributes and skill bar as a skill template.
void TemplatesSkillsFromAgent(uint32_t agentId, AccountTemplateDataSkill* skillData);
// The coded text explaining a failed skill check (reason 0x10, else 0x2); null for others.
const char16_t* TemplatesSkillsGetErrorText(uint32_t targetAgentId, uint32_t errorFlags, uint32_t profPrimary,
                                            uint32_t profSecondary);
// The coded name of where templates of the type are kept (only the local store exists).
const char16_t* TemplatesGetStoreName(uint32_t store, uint32_t type);
