// The skill card: one skill in full, its icon, name, an optional tag line, up to four
// statistics and its description at the user's attribute level (the default description
// without a user). Skill lists keep one for their selected skill; the card starts drags of
// its skill like a list entry and follows the user's attributes and titles and the
// concise-description preference while it shows a skill.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : uint32_t {
    GM_CTL_SKILL_CARD_MSG_SET_USER = 84,   // the agent id itself
    GM_CTL_SKILL_CARD_MSG_SET_FLAGS = 85,  // entry flag bits 0-2
    GM_CTL_SKILL_CARD_MSG_SET_SKILL = 86,  // the skill id itself (0: none)
};
// Notifications to the parent: drag size query (result: Coord2f preset to 56 x 56) and drag
// permission query (result: uint32_t, non-zero allows).
enum : uint32_t {
    GM_CTL_SKILL_CARD_NOTIFY_DRAG_SIZE = 7,
    GM_CTL_SKILL_CARD_NOTIFY_DRAG_ALLOWED = 8,
};
enum : int32_t {
    GM_CTL_SKILL_CARD_CHILD_ICON = 0,
    GM_CTL_SKILL_CARD_CHILD_STAT_FIRST = 1,  // 1..4: cost, activation, recharge, extra
    GM_CTL_SKILL_CARD_CHILD_DESCRIPTION = 5,
    GM_CTL_SKILL_CARD_CHILD_TAG = 6,
    GM_CTL_SKILL_CARD_CHILD_NAME = 7,
};
inline constexpr const char16_t* GM_CTL_SKILL_CARD_FORM_TAG = u"GmCtlSkList-Description-Tag";
inline constexpr const char16_t* GM_CTL_SKILL_CARD_FORM_NO_TAG = u"GmCtlSkList-Description-NoTag";

uintptr_t GmCtlSkCardProc(const FrameMsgHdr* hdr, void* data, void* result);
