// The attributes window, the game view's floating dialog "Attributes": the character sheet.
// The player's character as a small doll, its name and professions, an experience panel
// (the bar with the level and a second statistic) and three tabbed pages: the general page
// with the account's values, the factions and the titles. The page shown when the window
// closes is the one it opens on next time (for the whole run).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Children of the window.
enum : int32_t {
    ATTRIB_CHILD_STATS = 0,
    ATTRIB_CHILD_DOLL = 1,
    ATTRIB_CHILD_PAGES = 2,
    ATTRIB_CHILD_NAME = 3,
    ATTRIB_CHILD_PROFESSIONS = 4,
};
// Page codes.
enum : int32_t {
    ATTRIB_PAGE_GENERAL = 0,
    ATTRIB_PAGE_FACTIONS = 1,
    ATTRIB_PAGE_TITLES = 2,
};
// Children of the experience panel.
enum : int32_t {
    ATTRIB_STATS_CHILD_BAR = 0,
    ATTRIB_STATS_CHILD_LEVEL = 1,
    ATTRIB_STATS_CHILD_SECOND = 2,
};
// Children of the general page and of its account section.
enum : int32_t {
    ATTRIB_GENERAL_CHILD_ACCOUNT_NAME = 1,
    ATTRIB_GENERAL_CHILD_NOTICE = 2,
    ATTRIB_GENERAL_CHILD_ACCOUNT = 4,
    ATTRIB_ACCOUNT_CHILD_HEADING = 0,
    ATTRIB_ACCOUNT_CHILD_LIST = 1,
    ATTRIB_ACCOUNT_LINE_VALUE = 2,  // the item code and kind of the account value line
};
inline constexpr uint32_t ATTRIB_TEXT_PROFESSIONS = 767;
inline constexpr uint32_t ATTRIB_TEXT_EXPERIENCE = 776, ATTRIB_TEXT_TIP_LEVEL = 774, ATTRIB_TEXT_TIP_TOP = 775;
inline constexpr uint32_t ATTRIB_TEXT_ACCOUNT_NAME = 59947;

uintptr_t AttributesProc(const FrameMsgHdr* hdr, void* data, void* result);
// The experience panel.
uintptr_t AttribStatsProc(const FrameMsgHdr* hdr, void* data, void* result);
// The experience tip's text for an experience (a scratch string).
const char16_t* AttribStatsTipText(uint32_t experience);
// The general page (the page of a scroll view), its account section (create parameter 1)
// and the section's value line (create parameter: the line's kind, 2).
uintptr_t AttribGeneralProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AttribAccountSectionProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AttribAccountValueProc(const FrameMsgHdr* hdr, void* data, void* result);
