// The attributes window's factions page: the character's standing with the four factions,
// one row each (icon, name, a bar of the points held against the faction's maximum, and a
// tip with the total earned). Faction 2's row comes first and always shows; the other three
// show once the character has earned points with any of them, or on maps of the faction
// kind.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t CHAR_FACTIONS = 4;
inline constexpr int32_t ATTRIB_FACTIONS_CHILD_VIEW = 0;
// Children of a row.
enum : int32_t {
    ATTRIB_FACTION_CHILD_DIVIDER = 0,
    ATTRIB_FACTION_CHILD_ICON = 1,
    ATTRIB_FACTION_CHILD_BAR = 2,
    ATTRIB_FACTION_CHILD_NAME = 3,
};
inline constexpr uint32_t ATTRIB_FACTION_TEXT_BAR = 31262;
inline constexpr uint32_t ATTRIB_FACTION_MAP_REGION = 2;  // mission word 1 of maps that show every row

struct AttribFactionInfo {
    uint32_t currentStat, totalStat;
    uint32_t iconArt;
    uint32_t tipText;
};
const AttribFactionInfo& AttribFactionGetInfo(uint32_t faction);
// The faction's maximum points.
uint32_t AttribFactionGetMax(uint32_t faction);
// The faction tip's text (text 3 for a faction of 4 or more).
const char16_t* AttribFactionTipText(uint32_t faction);

uintptr_t AttribFactionsProc(const FrameMsgHdr* hdr, void* data, void* result);
// A row; create parameter: the faction itself.
uintptr_t AttribFactionRowProc(const FrameMsgHdr* hdr, void* data, void* result);
// The page's frame list (item code: the faction).
FrameId AttribFactionsGetItems(FrameId page);
