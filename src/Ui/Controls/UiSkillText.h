// Skill descriptions as coded text, in the concise or the full form. For now the
// description is the skill's name followed by its id in both forms; the skill texts proper
// come with the skill windows.
#pragma once

#include <cstdint>

// Word of a skill record that holds the text id of its name.
inline constexpr uint32_t UI_SKILL_WORD_NAME = 38;

// The coded description of a skill (valid until the thread's next text recycle); fatal for
// an id outside the skill table.
const char16_t* UiSkillBuildDescription(uint32_t skillId, bool concise);
