// Proximity interactions: the agents near the player that offer an interaction (their
// default world action is 2, 3 or 5), kept by a tracker the game view updates every frame,
// and shown in a small list window in which one entry is current; one key moves to the
// next entry and another uses the current one.
// Policies:
// - An agent enters the list within 138 units of the agent the views are centred on and
//   leaves it beyond 156, so one standing between the two stays as it was.
// - The tracker scans every 0.2 seconds; between scans it only drops agents that went away.
// - The tracker reports every change as a UI message; the list follows those only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Frame/FrApi.h"

// The tracker's and the list's UI messages (a block of their own, clear of the registry's).
inline constexpr uint32_t UI_MSG_PROXIMITY_ADD = 0x10000278;      // data: GmProximityEntry
inline constexpr uint32_t UI_MSG_PROXIMITY_REMOVE = 0x10000279;   // data: GmProximityEntry
inline constexpr uint32_t UI_MSG_PROXIMITY_CURRENT = 0x1000027A;  // data: GmProximityEntry ({0, 0}: none)

inline constexpr uint32_t KEY_ACTION_PROXIMITY_USE = 311;
inline constexpr uint32_t KEY_ACTION_PROXIMITY_NEXT = 312;

inline constexpr float GM_PROXIMITY_ENTER = 138, GM_PROXIMITY_LEAVE = 156;
inline constexpr float GM_PROXIMITY_SCAN_SECONDS = 0.2f;
inline constexpr uint32_t GM_PROXIMITY_FILTER = 0x0301FEB1;

struct GmProximityEntry {
    uint32_t agent;
    uint32_t worldAction;
};

// What the tracker asks of the agent views and the world actions (tests install their own).
struct GmProximityOps {
    uint32_t (*viewAgent)();
    bool (*valid)(uint32_t agent);
    void (*position)(uint32_t agent, float out[3]);
    void (*queryRect)(const float rect[4], uint32_t mask, std::vector<uint32_t>* agents);
    uint32_t (*defaultAction)(uint32_t agent);
};
// Replaces the table (null: the program's own); the caller keeps it.
void GmProximitySetOps(const GmProximityOps* ops);

// Drops the agents gone or beyond reach, then scans every 0.2 seconds of the sum.
void GmProximityTrackerUpdate(float seconds);
// Removes every entry (last first) and zeroes the time.
void GmProximityTrackerClear();
// The tracked agents, in list order.
std::vector<GmProximityEntry> GmProximityTrackerEntries();

enum : int32_t {
    GM_PROXIMITY_CHILD_GLYPH = 0,
    GM_PROXIMITY_CHILD_LIST = 2,
};
enum : int32_t {
    GM_PROXIMITY_ITEM_CHILD_IMAGE = 0,
    GM_PROXIMITY_ITEM_CHILD_NAME = 1,
};
// Notification of the list window to use an entry (data: GmProximityEntry).
inline constexpr uint32_t GM_PROXIMITY_NOTIFY_USE = 7;
// Control message of an entry: data non-zero, current.
inline constexpr uint32_t GM_PROXIMITY_ITEM_MSG_CURRENT = 84;

// The list window (game view child 102).
uintptr_t GmProximityListProc(const FrameMsgHdr* hdr, void* data, void* result);
// One entry (create parameter: GmProximityEntry).
uintptr_t GmProximityItemProc(const FrameMsgHdr* hdr, void* data, void* result);
