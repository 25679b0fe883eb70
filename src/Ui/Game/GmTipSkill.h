// The skill tooltip shown for a skill anywhere in the interface: the skill's name, a row
// of stat icons (costs and times) and its description at the right attribute level,
// optionally followed by a hint about a hero's use of the skill. Installed with FrameSetTip
// and a TipSkillMsgCreate record; it follows the messages that change its text (the
// agent's attribute or title, the concise-text preference).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : uint32_t {
    TIP_SKILL_POWER_AGENT = 0,    // the level the agent has
    TIP_SKILL_POWER_DEFAULT = 1,  // the default level range
    TIP_SKILL_POWER_LEVEL = 2,    // the given level
};
inline constexpr uint32_t TIP_SKILL_FLAG_SHOW_DISABLE_AI_HINT = 1;

struct TipSkillMsgCreate {
    enum : uint32_t { FLAG_SHOW_ENABLE_AI_HINT = 2 };
    uint32_t skillId;  // not 0
    uint32_t tipFlags;
    uint32_t powerType;
    uint32_t agentId;
    uint32_t level;  // power type 2 only
};
static_assert(sizeof(TipSkillMsgCreate) == 20);

// Child codes: stat icons 0..9 by stat type, then the description and the title.
enum : int32_t {
    TIP_SKILL_CHILD_DESCRIPTION = 11,
    TIP_SKILL_CHILD_TITLE = 12,
};

uintptr_t GmTipSkillProc(const FrameMsgHdr* hdr, void* data, void* result);
