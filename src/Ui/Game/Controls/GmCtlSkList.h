// The skill list: a set of skills grouped under collapsible headings, shown as large icons,
// small icons or rows, with a card of the selected skill below. Its owner (the deck
// builder, skill capture, skill tome and skill trainer windows) adds and removes entries
// {skill id, flags}, sets the user whose professions and attributes the grouping refers to,
// and hears of selections and drag requests. Eight sort methods (attribute, chapter, cost,
// elite, profession, recharge, type, activation) and three view modes are account
// preferences (value preferences 17 and 18): a choice in one list reaches every list.
// Which groups are expanded is remembered per user (GmCtlSkListContext.h).
// Policies: a skill id of 0 or out of the skill table, and the removal of a skill the list
// does not hold, are refused with a log line (they come from server messages); the same
// skill may be listed several times; groups exist only while they hold entries.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Controls/GmCtlSkListContext.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"

#include <cstdint>
#include <string>

struct ConstSkillRec;

// Frame style: no card (entries show no selection either).
inline constexpr uint32_t GM_CTL_SKILL_LIST_STYLE_NO_CARD = 0x1000;

// Control messages.
enum : uint32_t {
    GM_CTL_SKILL_LIST_MSG_CLEAR = 84,
    GM_CTL_SKILL_LIST_MSG_ADD_ENTRY = 85,        // data: const GmCtlSkListEntryData*
    GM_CTL_SKILL_LIST_MSG_REMOVE_ENTRY = 86,     // data: the skill id; its last copy goes
    GM_CTL_SKILL_LIST_MSG_IS_EMPTY = 87,         // result: uint32_t (required)
    GM_CTL_SKILL_LIST_MSG_GET_SELECTION = 88,    // result: GmCtlSkListEntryData, zero without (required)
    GM_CTL_SKILL_LIST_MSG_COUNT_COPIES = 89,     // data: the skill id; result: uint32_t (required)
    GM_CTL_SKILL_LIST_MSG_SELECT_SKILL = 90,     // data: the skill id
    GM_CTL_SKILL_LIST_MSG_SET_USER = 91,         // data: the agent id (0: none)
    GM_CTL_SKILL_LIST_MSG_SET_FLAGS = 92,        // data: the refresh flags
    GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE = 93,    // data: the preference type (< 5; 5: none)
    GM_CTL_SKILL_LIST_MSG_SET_LABEL = 94,        // data: the coded caption
};
// Notifications to the owner: drag size query (result: Coord2f preset to 56 x 56), drag
// permission query (result: uint32_t, write non-zero to allow), the selection changed
// (data: const GmCtlSkListEntryData*, all zero when cleared).
enum : uint32_t {
    GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE = 7,
    GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOWED = 8,
    GM_CTL_SKILL_LIST_NOTIFY_SELECTION = 9,
};
enum : int32_t {
    GM_CTL_SKILL_LIST_CHILD_VIEW = 0,
    GM_CTL_SKILL_LIST_CHILD_DECK_BUTTON = 1,  // sealed-deck maps only
    GM_CTL_SKILL_LIST_CHILD_SORT_BUTTON = 2,
    GM_CTL_SKILL_LIST_CHILD_VIEW_BUTTON = 3,
    GM_CTL_SKILL_LIST_CHILD_CARD = 4,
    GM_CTL_SKILL_LIST_CHILD_LABEL = 5,
};
// Sort methods.
enum : uint32_t {
    SKILL_LIST_SORT_BY_ATTRIBUTE = 0,
    SKILL_LIST_SORT_BY_CHAPTER = 1,
    SKILL_LIST_SORT_BY_COST = 2,
    SKILL_LIST_SORT_BY_ELITE = 3,
    SKILL_LIST_SORT_BY_PROFESSION = 4,
    SKILL_LIST_SORT_BY_RECHARGE = 5,
    SKILL_LIST_SORT_BY_TYPE = 6,
    SKILL_LIST_SORT_BY_ACTIVATION = 7,
};
// The card's height, and the least height the list view keeps before the card goes.
inline constexpr float GM_CTL_SKILL_LIST_CARD_HEIGHT = 145;
inline constexpr float GM_CTL_SKILL_LIST_MIN_VIEW_HEIGHT = 60;

uintptr_t GmCtlSkListProc(const FrameMsgHdr* hdr, void* data, void* result);

// The group a skill falls into under a sort method for a user (0: none).
struct GmCtlSkListGroupInfo {
    uint32_t key;
    uint32_t sortCode;
    std::u16string name;  // coded
};
GmCtlSkListGroupInfo GmCtlSkListGroupOf(uint32_t sortMethod, const ConstSkillRec& skill, uint32_t user);
// The group frame of a skill in a list (0 when none).
FrameId GmCtlSkListGetGroup(FrameId list, uint32_t skillId);
// The list view's page, which holds the groups in their order.
FrameId GmCtlSkListGetGroups(FrameId list);

// Menu buttons of the list (child 0: a drop menu). Kinds, values and what they show.
enum : uint32_t {
    GM_CTL_SKILL_LIST_MENU_NONE = 0,
    GM_CTL_SKILL_LIST_MENU_SORT = 3,
    GM_CTL_SKILL_LIST_MENU_VIEW = 4,
    GM_CTL_SKILL_LIST_MENU_DECK = 5,
};
enum : uint32_t {
    GM_CTL_SKILL_LIST_MENU_MSG_SORT = 86,  // data: the sort method
    GM_CTL_SKILL_LIST_MENU_MSG_VIEW = 87,  // data: the view mode
    GM_CTL_SKILL_LIST_MENU_MSG_DECK = 88,  // sealed-deck options (data ignored)
};
enum : uint32_t {
    GM_CTL_SKILL_LIST_MENU_NOTIFY_SORT = 9,    // data: the chosen sort method
    GM_CTL_SKILL_LIST_MENU_NOTIFY_VALUE = 10,  // data: the chosen view mode or deck value
};
struct GmCtlSkListMenuChoice {
    uint32_t icon, label, tip;
};
// What a value of a menu kind shows (fatal for a kind or value out of range).
GmCtlSkListMenuChoice GmCtlSkListMenuChoiceOf(uint32_t kind, uint32_t value);
// The icon sheet's image of a menu icon.
uint32_t GmCtlSkListMenuSheetImage(uint32_t icon);
uintptr_t GmCtlSkListMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
