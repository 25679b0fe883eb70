// One skill of a skill list: a large icon, a small icon, or a row with icon, name and the
// skill's statistics (view modes 0, 1, 2). It carries the skill tooltip for its list's user,
// lights up under the mouse and while selected, and starts a drag of its skill when its
// owner allows it. The name arrives from the text layer after creation; until then the
// entry sorts with an empty name.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// An entry as the list's owner gives it. Flag bit 0 shows the skill greyed; bits 1 and 2
// add the notes of texts 903 and 904.
struct GmCtlSkListEntryData {
    uint32_t skillId;
    uint32_t flags;
};
inline constexpr uint32_t GM_CTL_SKILL_LIST_FLAG_DESATURATED = 0x1;
inline constexpr uint32_t GM_CTL_SKILL_LIST_FLAG_NOTE_A = 0x2;
inline constexpr uint32_t GM_CTL_SKILL_LIST_FLAG_NOTE_B = 0x4;
inline constexpr uint32_t GM_CTL_SKILL_LIST_CARD_FLAGS = 0x7;

inline constexpr uint32_t SKILL_LIST_VIEW_MODES = 3;
enum : uint32_t {
    SKILL_LIST_VIEW_LARGE = 0,
    SKILL_LIST_VIEW_SMALL = 1,
    SKILL_LIST_VIEW_ROWS = 2,
    SKILL_LIST_VIEW_NONE = 3,
};
// Item style of groups and entries of a list without card: selection is not shown.
inline constexpr uint32_t GM_CTL_SKILL_LIST_ITEM_STYLE_NO_CARD = 0x1000;

enum : uint32_t {
    GM_CTL_SKILL_LIST_ENTRY_MSG_DESELECT = 84,
    GM_CTL_SKILL_LIST_ENTRY_MSG_SELECT = 85,
    GM_CTL_SKILL_LIST_ENTRY_MSG_GET_NAME = 86,   // result: TArray<char16_t> (required)
    GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY = 87,  // result: GmCtlSkListEntryData (required)
    GM_CTL_SKILL_LIST_ENTRY_MSG_SET_USER = 88,   // the agent id itself
    GM_CTL_SKILL_LIST_ENTRY_MSG_SET_VIEW = 89,   // the view mode itself
};
// Notifications to the entry list: a click (select request), a drag size query (result:
// Coord2f, preset to 56 x 56), a drag permission query (result: uint32_t, non-zero allows),
// the name is ready.
enum : uint32_t {
    GM_CTL_SKILL_LIST_ENTRY_NOTIFY_CLICK = 8,
    GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE = 9,
    GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOWED = 10,
    GM_CTL_SKILL_LIST_ENTRY_NOTIFY_NAME = 11,
};
enum : int32_t {
    GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION = 0,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE = 1,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_COST = 2,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_ACTIVATION = 3,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_RECHARGE = 4,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_EXTRA = 5,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME = 6,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_NOTE = 7,
};
// Width of a statistic column of the row view.
inline constexpr float GM_CTL_SKILL_LIST_STAT_COLUMN = 35;
// Drag images are this size unless the owner says otherwise.
inline constexpr float GM_CTL_SKILL_LIST_DRAG_SIZE = 56;

// Create parameter: the GmCtlSkListEntryData (skill id not 0).
uintptr_t GmCtlSkListEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
// The entry order of every grouping: by decoded name (true when a goes after b).
bool GmCtlSkListCompareByName(FrameId a, FrameId b);
// Starts the drag of a skill for a user from source (the drag frame shows the skill).
void GmCtlSkListDragSkill(FrameId source, uint32_t skillId, uint32_t user, uint32_t flags, Coord2f size);
