// The compass's map markers: the character's points of interest as small icons, hidden in
// ground not yet explored, held on the rim beyond the compass's range, fading toward the
// centre. Icons are loaded (and tinted) once per marker change into shared atlas textures
// of 16 cells each, one model per atlas. The layer also answers which marker lies under a
// point or near a world point.
// Policies: entries are kept by marker id in the order first seen. A marker whose explored
// block lies outside the explored grid is not visible (logged); a tint colour id outside
// 1..7 draws the icon untinted.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct CompassMarker;
struct CharMarker;

inline constexpr uint32_t COMPASS_MARKER_CELLS = 16;  // per atlas
inline constexpr uint32_t COMPASS_MARKER_FLAG_ALWAYS = 0x1;
inline constexpr uint32_t COMPASS_MARKER_FLAG_SHOWN = 0x2;

// A marker entry as last drawn.
struct CompassMarkerEntry {
    uint32_t markerId;
    bool visible;
    int32_t cell;  // -1 until the icon is placed
    Coord2f at;    // compass position; infinite before the first draw
    uint32_t alpha;
};

CompassMarker* CompassMarkerCreate(const FrameRect& rect);
void CompassMarkerPlace(CompassMarker* markers, const FrameRect& rect);
// Every atlas model to content layer 9.
void CompassMarkerAddContent(CompassMarker* markers, FrameId frameId);
// A marker was set or changed (its record as the character module has it).
void CompassMarkerUpdateEntry(CompassMarker* markers, const CharMarker& marker);
// The explored ground changed: visibility is tested again.
void CompassMarkerExploredChanged(CompassMarker* markers);
void CompassMarkerSetHover(CompassMarker* markers, uint32_t markerId);
// The nearest visible marker within reach of a point of the layer, or 0; *at its position.
uint32_t CompassMarkerHitTest(const CompassMarker* markers, Coord2f point, Coord2f* at);
// The nearest visible marker within about 519 world units of a world point, or 0.
uint32_t CompassMarkerFindNear(const CompassMarker* markers, Coord2f world);
void CompassMarkerUpdate(CompassMarker* markers, Coord2f centre, Coord2f rotation);
// The entries in the order first seen and the number of atlases.
const CompassMarkerEntry* CompassMarkerGetEntries(const CompassMarker* markers, uint32_t* count);
uint32_t CompassMarkerGetAtlasCount(const CompassMarker* markers);
void CompassMarkerDestroy(CompassMarker* markers);
// The icon alpha at a distance g from the centre in disc units.
uint32_t CompassMarkerAlpha(float g);
