// The mission and foe selection dialog (floating dialog "SelectMission"): a list of missions,
// each with its picture, name and description, headed by a "random" entry, and a drop list
// of foe options with their descriptions. OK reports the chosen map and foe option to the
// parent, each chosen at random where the player chose random; activating an entry acts as
// OK; Cancel closes without a report.
// Policies: the lists come from the server through the party window; map ids the tables do
// not hold are dropped (logged), and a request with no usable map or no foe option opens
// nothing (GmSelectMissionUsable).
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrApi.h"

struct GmFoeOption {
    uint32_t value;
    uint32_t nameText;
    uint32_t descriptionText;
};
// Create parameter of the dialog (copied).
struct GmSelectMissionParam {
    TArray<uint32_t> missions;  // map ids
    TArray<GmFoeOption> foes;
};
// Data of the dialog's notification 7 to its parent.
struct GmSelectMissionChoice {
    uint32_t mapId;
    uint32_t foeValue;
};

inline constexpr uint32_t GM_SELECT_MISSION_NOTIFY_CHOSEN = 7;
inline constexpr uint32_t GM_SELECT_MISSION_RANDOM = 0;  // the random entry's map id

enum : int32_t {
    GM_SELECT_MISSION_CHILD_OK = 0,
    GM_SELECT_MISSION_CHILD_CANCEL = 1,
    GM_SELECT_MISSION_CHILD_LIST = 2,  // a scroll view whose page is the list
    GM_SELECT_MISSION_CHILD_FOE = 3,
};
enum : int32_t {
    GM_SELECT_FOE_CHILD_DROP = 0,
    GM_SELECT_FOE_CHILD_DESCRIPTION = 1,
    GM_SELECT_FOE_CHILD_LABEL = 2,
    GM_SELECT_FOE_CHILD_MAP = 3,
};
enum : int32_t {
    GM_SELECT_ENTRY_CHILD_HIGHLIGHT = 0,
    GM_SELECT_ENTRY_CHILD_DESCRIPTION = 1,
    GM_SELECT_ENTRY_CHILD_NAME = 2,
    GM_SELECT_ENTRY_CHILD_PICTURE = 3,
};
// Control messages of the foe panel.
enum : uint32_t {
    GM_SELECT_FOE_MSG_VALUE = 84,  // result: uint32_t, the chosen option's value
    GM_SELECT_FOE_MSG_MAP = 85,    // data: the map id itself
};

// The usable maps of a request (below the table's end); logs what it drops.
uint32_t GmSelectMissionUsable(const GmSelectMissionParam& param);

uintptr_t GmSelectMissionProc(const FrameMsgHdr* hdr, void* data, void* result);
// The foe panel (create parameter: the foe options, const TArray<GmFoeOption>*).
uintptr_t GmSelectMissionFoeProc(const FrameMsgHdr* hdr, void* data, void* result);
// One list entry (create parameter: the map id itself).
uintptr_t GmSelectMissionEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
