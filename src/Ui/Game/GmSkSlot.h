// One slot of a skill bar (GmSkBar.h), or a slot another HUD window creates on its own. A
// slot draws nothing itself: it owns a skill image control (child 2) and tells it about its
// hot key. It uses its skill when clicked, drags its skill, takes skills dropped on it and
// shows the skill's tooltip. Every change goes to the character client, which answers with
// a UI message all slots follow; a slot never changes its own hot key on a user action.
// Policies: the slot's cached skill and copy follow the character client's hot key; a slot
// that finds them different (an update raced the paint) reads the hot key again.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Pref/PrIds.h"

#include <cstdint>

// A preference id the slot is the first to use (to move into PrIds.h at the next change
// of that header, which rebuilds nearly everything).
enum : uint32_t { PREF_FLAG_HIDE_SKILL_BAR_TIPS = 52 };

// Control messages of a slot.
enum : uint32_t {
    GM_SKILL_SLOT_MSG_SET_AGENT = 84,  // data: the agent id itself
    GM_SKILL_SLOT_MSG_SET_MODE = 85,   // data: GmSkSlotMode*
};
struct GmSkSlotMode {
    uint32_t modeEdge;  // below SKILL_BAR_MODE_EDGES
    uint32_t modeType;  // below SKILL_BAR_MODE_TYPES
};
// The mode a slot was last given (both fields past their ranges before the first).
GmSkSlotMode GmSkSlotGetMode(FrameId slot);

// The drag of a skill (drag code MOUSE_OP_DRAG_SKILL).
inline constexpr uint32_t MOUSE_OP_DRAG_SKILL = 8;
struct GmSkillDrag {
    uint32_t skillId;
    uint32_t agentId;
    uint32_t hotKeyIndex;  // 0..7 from a bar slot, CHAR_SKILL_HOTKEYS from a skill list
};
static_assert(sizeof(GmSkillDrag) == 12);
enum : uint32_t {
    DRAG_EFFECT_NONE = 0,
    DRAG_EFFECT_SKILL_SLOT = 3,
    DRAG_EFFECT_SKILL_RETURN = 5,
};

enum : int32_t {
    GM_SKILL_SLOT_CHILD_DARKENER = 0,
    GM_SKILL_SLOT_CHILD_IMAGE = 2,
};
// The first of the eight skill-use key actions (hot key n uses action 164 + n).
inline constexpr uint32_t GM_SKILL_SLOT_KEY_ACTION_FIRST = 164;

// Create parameter: the hot key (0..7) itself.
uintptr_t GmSkSlotProc(const FrameMsgHdr* hdr, void* data, void* result);
