// The agent name label: one line naming an agent, its profession abbreviations (with the
// level) followed by its name. It follows its agent: level, profession and name changes
// update it, unless updates are suspended. Players, characters, gadgets and items lying
// in the world are named from their own modules; a player given by id keeps the player's
// name.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Styles.
inline constexpr uint32_t AGENT_NAME_LABEL_STYLE_NO_LEVEL = 0x1000;
inline constexpr uint32_t AGENT_NAME_LABEL_STYLE_PROFESSIONS_ONLY = 0x2000;
inline constexpr uint32_t AGENT_NAME_LABEL_STYLE_HALF_OPACITY = 0x4000;
inline constexpr uint32_t AGENT_NAME_LABEL_STYLE_CHARACTER = 0x8000;

// Children.
inline constexpr int32_t AGENT_NAME_LABEL_CHILD_NAME = 0;
inline constexpr int32_t AGENT_NAME_LABEL_CHILD_PROFESSIONS = 1;

// Control messages.
enum : uint32_t {
    AGENT_NAME_LABEL_MSG_SET_AGENT = 84,        // data: the agent id (0: clear)
    AGENT_NAME_LABEL_MSG_SET_COLOR = 85,        // data: const uint32_t* ARGB, both texts
    AGENT_NAME_LABEL_MSG_ENABLE_UPDATES = 86,   // data: on/off
    AGENT_NAME_LABEL_MSG_SET_TEXT_FLAGS = 87,   // data: the word, both texts
    AGENT_NAME_LABEL_MSG_SET_PLAYER = 88,       // data: the player id (0: clear)
    AGENT_NAME_LABEL_MSG_SET_NAME = 89,         // data: the coded name
    AGENT_NAME_LABEL_MSG_SET_PROFESSIONS = 90,  // data: const GmAgentNameLabelProfessions*
    AGENT_NAME_LABEL_MSG_SET_TEXT_STYLE = 91,   // data: the text style, both texts
};

struct GmAgentNameLabelProfessions {
    uint32_t primary, secondary;
    int32_t level;  // -1: none
};

uintptr_t GmAgentNameLabelProc(const FrameMsgHdr* hdr, void* data, void* result);

// The profession abbreviations with a level (-1: none) as a coded text (scratch buffer):
// 825 {10: primary, 1: level}, 826 {10: primary, 11: secondary, 1: level}, 705 {1: level}
// without professions, the empty text 1 without either.
const char16_t* GmFormatProfessions(uint32_t primary, uint32_t secondary, int32_t level);
// The same for an agent's professions, with its level when asked.
const char16_t* GmFormatAgentProfessions(uint32_t agentId, bool withLevel);
