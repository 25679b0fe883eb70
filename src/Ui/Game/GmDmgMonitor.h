// The damage monitor: one row per skill behind the player's latest health losses, with the
// skill's icon popping in, its name and a hit count from the second hit. A row ages out
// 4.75 s after its last hit with a 0.25 s fade and is then free for the next new skill;
// hovering its icon, or being dead, holds it. Rows the monitor's height cannot hold are
// reused oldest first.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Item control messages.
enum : uint32_t {
    GMDMGMONITOR_ITEM_MSG_RESET = 84,
    GMDMGMONITOR_ITEM_MSG_GET_AGE = 85,   // result: float
    GMDMGMONITOR_ITEM_MSG_GET_DATA = 86,  // result: GmDmgRecord
    GMDMGMONITOR_ITEM_MSG_ADD_HIT = 87,
    GMDMGMONITOR_ITEM_MSG_SET_DATA = 88,  // data: const GmDmgRecord*
};
enum : uint32_t {
    GM_DMG_TEXT_COUNT = 55319,
};
inline constexpr float GM_DMG_ROW_SECONDS = 4.75f;
inline constexpr float GM_DMG_FADE_SECONDS = 0.25f;

struct GmDmgRecord {
    uint32_t damage;
    uint32_t skillId;
};

// The row height for a font height.
float GmDmgMonitorRowHeight(float fontHeight);
// The list child of the monitor (its rows are the list's items).
FrameId GmDmgMonitorList(FrameId monitor);
// An item's hit count (fatal for another frame).
uint32_t GmDmgMonitorItemHits(FrameId item);

uintptr_t GmDmgMonitorProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmDmgMonitorItemProc(const FrameMsgHdr* hdr, void* data, void* result);
