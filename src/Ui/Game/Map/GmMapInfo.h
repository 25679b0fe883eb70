// The map info and travel pane: opens on the world map when the player clicks a location
// tag. It shows the map's picture, name and description, the guild that holds it with its
// tabard, a district chooser and, for maps reached through a port, the ports to leave from;
// it keeps the travel destination {language, district, map, territory}, and its Travel
// button asks its parent to travel there (the parent reads the destination).
// Policies:
// - The create parameter comes from the world map (its own rows): a missing one is a
//   programming error.
// - Guild names and tags come from the server: they are shown as quoted literal text in the
//   description's mark-up and can never become mark-up themselves.
// - A port map whose every port lies in its own world lists no port: the pane opens with
//   Travel disabled instead of travelling nowhere.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : int32_t {
    GM_MAP_INFO_CHILD_BORDER_THUMB = 0,
    GM_MAP_INFO_CHILD_CANCEL = 1,
    GM_MAP_INFO_CHILD_TRAVEL = 2,
    GM_MAP_INFO_CHILD_DISTRICT = 3,
    GM_MAP_INFO_CHILD_GAP_PORTS = 4,
    GM_MAP_INFO_CHILD_PORTS = 5,
    GM_MAP_INFO_CHILD_THUMB = 6,
    GM_MAP_INFO_CHILD_TABARD = 7,
    GM_MAP_INFO_CHILD_DESC = 8,
    GM_MAP_INFO_CHILD_PORTS_TEXT = 9,
    GM_MAP_INFO_CHILD_TITLE = 10,
};

// Create parameter: the clicked map and the tag's point in the parent's units.
struct GmMapInfoCreate {
    uint32_t mapId;
    uint32_t anchorX, anchorY;
};

// The travel destination.
struct GmMapTravelDestination {
    int32_t language;
    int32_t district;
    uint32_t mapId;
    int32_t territory;
    bool operator==(const GmMapTravelDestination&) const = default;
};

inline constexpr uint32_t GM_MAP_INFO_MSG_GET_DESTINATION = 84;  // result: GmMapTravelDestination*
inline constexpr uint32_t GM_MAP_INFO_NOTIFY_TRAVEL = 7;
inline constexpr uint32_t GM_MAP_INFO_TEXT_NO_HOLDER = 693;

uintptr_t GmMapInfoProc(const FrameMsgHdr* hdr, void* data, void* result);
// The holding guild's tabard in its frame (base UiTabardProc).
uintptr_t GmMapTabardFrameProc(const FrameMsgHdr* hdr, void* data, void* result);
