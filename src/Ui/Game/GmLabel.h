// The title label: a centred two-line announcement over the game view, a large title with
// a smaller subtitle below it. It fades in, holds a while and fades out by itself, then is
// gone. At most one label is current: a new one first sends every live one away. The
// map-name banner shown on entering a map is one such label.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>
#include <vector>

struct ConstMissionRec;

// Children.
inline constexpr int32_t GM_LABEL_CHILD_TITLE = 0;
inline constexpr int32_t GM_LABEL_CHILD_SUBTITLE = 1;

// Text styles: the title's, the emphasised subtitle's, the plain subtitle's.
inline constexpr uint32_t GM_LABEL_TEXT_STYLE_TITLE = 10;
inline constexpr uint32_t GM_LABEL_TEXT_STYLE_EMPHASIS = 8;
inline constexpr uint32_t GM_LABEL_TEXT_STYLE_PLAIN = 9;

// The seconds a label holds when its record asks for 0 or less.
inline constexpr float GM_LABEL_DEFAULT_HOLD = 4;

// What a label shows (the create parameter of GmLabelCreate).
struct GmLabelParams {
    const char16_t* title;     // coded
    const char16_t* subtitle;  // coded, or null
    uint32_t emphasis;         // the subtitle in the emphasised style
    float hold;                // seconds; 0 or less holds GM_LABEL_DEFAULT_HOLD
    uint32_t color;            // ARGB of both texts
};

// Sends every live label away, then creates one under the parent with the child code
// (fades in at once over 2 seconds).
FrameId GmLabelCreate(FrameId parentFrameId, int32_t childCode, const GmLabelParams& params);
// The map-name banner: the title is the map's name, the subtitle says what kind of place
// it is (0: none). It fades in after GM_LABEL_BANNER_DELAY seconds and holds
// GM_LABEL_BANNER_HOLD.
inline constexpr float GM_LABEL_BANNER_DELAY = 3;
inline constexpr float GM_LABEL_BANNER_HOLD = 6;
struct GmLabelBanner {
    uint32_t titleId, subtitleId;
};
// The banner of a map of a kind (outpost or game map) with its record and location type;
// false where the map shows none: outside outposts only types 2, 14 and 18 show one.
bool GmLabelMapBanner(uint32_t mapId, uint32_t mapKind, const ConstMissionRec& map, uint32_t locationType,
                      GmLabelBanner* banner);
// The map-name banner of the current map under the parent (child code 0), or nothing
// where the map shows none; the banner's frame or 0.
FrameId GmLabelShowMapEntry(FrameId parentFrameId);
// Fades every live label out over one second; none of them is live afterwards.
void GmLabelCloseAll();
// The live labels' frames, ascending.
const std::vector<FrameId>& GmLabelLive();

uintptr_t GmLabelProc(const FrameMsgHdr* hdr, void* data, void* result);
