// The skill image control: one skill's icon, and what a skill bar slot tells it about its
// hot key (recharge, adrenaline, active, pending, AI-disabled, usability, key glyph,
// highlights).
// For now it keeps every value it is told and draws only the icon (UiIconGetSkillTexture,
// desaturated or dimmed while unusable); the overlays come with the skill widgets.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Control messages (data as noted; pointers are to the sender's values).
enum : uint32_t {
    CTL_SKILL_IMAGE_MSG_FLASH = 84,            // no data
    CTL_SKILL_IMAGE_MSG_SET_AGENT = 86,        // the agent id itself
    CTL_SKILL_IMAGE_MSG_SET_ADRENALINE = 87,   // CtlSkillImageAdrenaline*, null clears
    CTL_SKILL_IMAGE_MSG_ADRENALINE_GAIN = 88,  // const float*
    CTL_SKILL_IMAGE_MSG_SET_AI_DISABLED = 89,  // the value itself
    CTL_SKILL_IMAGE_MSG_SET_DESATURATED = 90,
    CTL_SKILL_IMAGE_MSG_SET_UNUSABLE = 92,
    CTL_SKILL_IMAGE_MSG_SET_KEY_ACTION = 94,
    CTL_SKILL_IMAGE_MSG_SET_HOVER = 95,
    CTL_SKILL_IMAGE_MSG_SET_PENDING = 96,
    CTL_SKILL_IMAGE_MSG_SET_ACTIVE = 97,
    CTL_SKILL_IMAGE_MSG_SET_RECHARGE = 98,     // const CtlSkillImageRecharge*
    CTL_SKILL_IMAGE_MSG_SET_DROP_TARGET = 99,
    CTL_SKILL_IMAGE_MSG_SET_IN_PLAY = 100,
    CTL_SKILL_IMAGE_MSG_SET_SKILL = 101,       // the skill id itself
};

struct CtlSkillImageAdrenaline {
    uint32_t charge;
    uint32_t cost;
};
struct CtlSkillImageRecharge {
    float remaining;  // seconds; +infinity: never
    float total;
};

// What the control was last told.
struct GmCtlSkImageState {
    uint32_t skillId, agentId;
    bool hasAdrenaline;
    CtlSkillImageAdrenaline adrenaline;
    float adrenalineGained;
    uint32_t aiDisabled, desaturated, unusable, keyAction, hover, pending, active, dropTarget, inPlay;
    CtlSkillImageRecharge recharge;
    uint32_t flashes;
};

// Create parameter: the skill id itself (0: none).
uintptr_t GmCtlSkImageProc(const FrameMsgHdr* hdr, void* data, void* result);
// The state of a skill image control (fatal for another frame).
const GmCtlSkImageState* GmCtlSkImageGetState(FrameId frameId);
