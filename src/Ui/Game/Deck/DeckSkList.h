// The deck builder's and the skill dialogs' list of skills: a title line, then one row per
// entry (the skill's icon and name), owned entries in grey. A click selects a row; where the
// parent allows it, pressing a row starts a skill drag for the list's agent. It answers the
// skill list's control messages, so that the windows using it speak to it as they would to
// the full skill list.
// Policies: entries keep their order of arrival; selecting a skill the list lacks clears the
// selection; a skill of 3434 or more is never listed (logged).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : uint32_t {
    SKILL_LIST_MSG_CLEAR = 84,
    SKILL_LIST_MSG_ADD = 85,            // data: const SkillListEntry*
    SKILL_LIST_MSG_REMOVE = 86,         // data: the skill itself; one entry of it goes
    SKILL_LIST_MSG_IS_EMPTY = 87,       // result: uint32_t*, 1 when empty
    SKILL_LIST_MSG_GET_SELECTION = 88,  // result: SkillListEntry* (skill 0: none)
    SKILL_LIST_MSG_HAS_SKILL = 89,      // data: the skill itself; result: uint32_t*
    SKILL_LIST_MSG_SELECT = 90,         // data: the skill itself
    SKILL_LIST_MSG_SET_AGENT = 91,      // data: the agent itself
    SKILL_LIST_MSG_SET_FILTER = 92,     // data: the filter value itself (kept)
    SKILL_LIST_MSG_SET_VIEW = 93,       // data: the view value itself (kept)
    SKILL_LIST_MSG_SET_TITLE = 94,      // data: the coded title
};
enum : uint32_t {
    SKILL_LIST_NOTIFY_DRAG_START = 7,  // result: float[2], the drag image's size (not null)
    SKILL_LIST_NOTIFY_MAY_DRAG = 8,    // result: uint32_t*, 1 allows drags
    SKILL_LIST_NOTIFY_SELECTION = 9,
};
inline constexpr uint32_t SKILL_LIST_FLAGS_OWNED = 3;
inline constexpr int32_t SKILL_LIST_CHILD_TITLE = 0;
inline constexpr int32_t SKILL_LIST_CHILD_ROW_FIRST = 16;  // row n is child 16 + n
inline constexpr int32_t SKILL_LIST_ROW_CHILD_IMAGE = 0;
inline constexpr int32_t SKILL_LIST_ROW_CHILD_NAME = 1;

struct SkillListEntry {
    uint32_t skill;
    uint32_t flags;
};

uintptr_t DeckSkListProc(const FrameMsgHdr* hdr, void* data, void* result);
// The entries in order (null and 0 for a frame that is no list).
const SkillListEntry* DeckSkListGetEntries(FrameId list, uint32_t* count);
