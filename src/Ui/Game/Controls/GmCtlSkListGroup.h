// One group of a skill list: a collapsible heading (absent when the group has no name) over
// the group's entries, laid out as a grid of icons (view modes 0 and 1) or a column of rows
// (view mode 2). The list creates a group for each group key that has entries and removes
// it when the last entry goes. A skill may be present several times: copy n of skill s has
// the item code n x 0x10000 + s.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"

#include <cstdint>

// Create parameter.
struct GmCtlSkListGroupCreate {
    uint32_t sortCode;
    const char16_t* name;  // coded, may be empty
    CtlFrameListSortFunc entryOrder;
};

enum : uint32_t {
    GM_CTL_SKILL_LIST_GROUP_MSG_DESELECTED = 84,
    GM_CTL_SKILL_LIST_GROUP_MSG_SELECTED = 85,
    GM_CTL_SKILL_LIST_GROUP_MSG_ADD = 86,             // data: const GmCtlSkListEntryData*
    GM_CTL_SKILL_LIST_GROUP_MSG_REMOVE = 87,          // data: the skill id; its last copy goes
    GM_CTL_SKILL_LIST_GROUP_MSG_IS_EMPTY = 88,        // result: uintptr_t (required)
    GM_CTL_SKILL_LIST_GROUP_MSG_GET_NAME = 89,        // result: TArray<char16_t> (required)
    GM_CTL_SKILL_LIST_GROUP_MSG_GET_SELECTION = 90,   // result: GmCtlSkListEntryData, zero without
    GM_CTL_SKILL_LIST_GROUP_MSG_COUNT_COPIES = 91,    // data: the skill id; result: uint32_t
    GM_CTL_SKILL_LIST_GROUP_MSG_COLLECT = 92,         // data: TArray<GmCtlSkListEntryData>* appended to
    GM_CTL_SKILL_LIST_GROUP_MSG_GET_SORT_CODE = 93,   // result: uint32_t (required)
    GM_CTL_SKILL_LIST_GROUP_MSG_SELECT_SKILL = 94,    // data: the skill id (copy 0 is selected)
    GM_CTL_SKILL_LIST_GROUP_MSG_SET_USER = 95,        // data: the agent id
    GM_CTL_SKILL_LIST_GROUP_MSG_SET_VIEW = 96,        // data: the view mode
    GM_CTL_SKILL_LIST_GROUP_MSG_SET_EXPANDED = 97,    // data: the flag
};
// Notifications to the list view: select request; the entry selection was cleared; drag
// size and permission queries of an entry (its data and result); the heading asks for a
// toggle; the heading's name is ready (re-sort); an entry was selected (data: the
// GmCtlSkListEntryData).
enum : uint32_t {
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECT = 8,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_CLEARED = 9,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE = 10,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED = 11,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_TOGGLE = 12,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_RESORT = 13,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECTED = 14,
};
enum : int32_t {
    GM_CTL_SKILL_LIST_GROUP_CHILD_HEADING = 0,
    GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES = 1,
};
// The entries' indent under a heading.
inline constexpr float GM_CTL_SKILL_LIST_GROUP_INDENT = 10;

uintptr_t GmCtlSkListGroupProc(const FrameMsgHdr* hdr, void* data, void* result);
// The item code of a copy of a skill (both below 0x10000).
int32_t GmCtlSkListGroupCode(uint32_t skillId, uint32_t copyIndex);

// The grid of view modes 0 and 1 for an entry list width x height and items of itemSize:
// the columns, the left margin and the rows for count items.
struct GmCtlSkListGrid {
    uint32_t columns;
    float margin;
    uint32_t rows;
};
GmCtlSkListGrid GmCtlSkListGridOf(float width, Coord2f itemSize, uint32_t count);
