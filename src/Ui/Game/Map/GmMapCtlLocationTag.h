// Location tags and labels of the world travel map. A tag is the small clickable picture of
// one map (outpost, mission, town, explorable area); a label carries a tag and, below it,
// the map's name. A tag picks its pictures (its image set) from the map's row, the
// character's progress and the party's alternate mode, shows each as an image child,
// pulses some of them and tells its parent of clicks.
// Policies:
// - The 58 image lists are made once when the tag class is first used and shared by every
//   tag; they go at the frame system's shut-down.
// - A rebuild touches only the children whose picture changed, and lays the tag out again
//   only when its measured size moved by more than 0.01.
// - The pulse timers run only while some picture of the tag pulses.
// - The create parameter (a pointer to the map id) comes from the world map's own rows; a
//   map id out of range is a programming error.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrImgList.h"

#include <cstdint>

inline constexpr uint32_t GM_MAP_LOCATION_IMAGE_LISTS = 58;
inline constexpr int32_t GM_MAP_TAG_CHILD_IMAGE_FIRST = 0x1000000;
inline constexpr int32_t GM_MAP_TAG_CHILD_IMAGE_TERM = 0x1FFFFFF;
inline constexpr uint32_t GM_MAP_TAG_CURSOR_ART = 36880;

enum : uint32_t {
    GM_MAP_TOKEN_FACTION_FILL_BACKGROUND = 0,  // list 14's image, tinted by the map's frontier group
    GM_MAP_TOKEN_FACTION_FILL_EMBLEM = 1,      // the emblem of the guild holding the map
    GM_MAP_TOKEN_PLACEHOLDER = 2,              // a 64 x 64 solid square
    GM_MAP_TOKEN_LIST_IMAGE = 3,               // an image of one of the shared lists
};

// One picture of an image set.
struct GmMapImageToken {
    uint32_t type;
    uint32_t listIndex;
    uint32_t imageIndex;
    uint32_t pulse;  // 0 or 1
    bool operator==(const GmMapImageToken&) const = default;
};

// One shared image list.
struct GmMapLocationImageList {
    Coord2u anchor;  // the point of an image placed at the tag's centre
    uint32_t count;
    Coord2u imageDims;
    HFrameImageList list;
    uint32_t margins[4];  // left, top, right, bottom
};

// Control messages of both classes.
enum : uint32_t {
    GM_MAP_TAG_MSG_GET_MISSION = 84,  // result: uint32_t*, the map id
    GM_MAP_TAG_MSG_SET_MODE = 85,     // data: the mode (1: the whole-world view)
};
// Notifications of both classes.
enum : uint32_t {
    GM_MAP_TAG_NOTIFY_CLICK = 7,
    GM_MAP_TAG_NOTIFY_DOUBLE_CLICK = 8,
};

// The label's children.
inline constexpr int32_t GM_MAP_LABEL_CHILD_TAG = 0;
inline constexpr int32_t GM_MAP_LABEL_CHILD_NAME = 1;
inline constexpr uint32_t GM_MAP_LABEL_QUEST_COLOR = 0xFF00FF00;

// Create parameter of both: a pointer to the map id.
uintptr_t GmMapCtlLocationTagProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmMapCtlLocationLabelProc(const FrameMsgHdr* hdr, void* data, void* result);

// The pictures a tag of the map shows in a mode, hovered or not.
void GmMapTagBuildImageSet(uint32_t mapId, uint32_t mode, bool hovered, TArray<GmMapImageToken>* imageSet);
// The shared list of that index; null while the tag class is not in use.
const GmMapLocationImageList* GmMapTagGetImageList(uint32_t index);
// The pictures a tag shows now (count into *count).
const GmMapImageToken* GmMapTagGetImages(FrameId tag, uint32_t* count);
