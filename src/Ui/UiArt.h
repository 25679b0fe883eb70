// Shared UI art: small drawing services and frame classes that give many windows a common
// look (the highlight and selection frame around items, a dialog header banner, the loading
// screen's bottom banner, a rectangle model with several texture coordinate sets, a panel
// background, a small marker beside a field and a three-state image button). Art is named
// by archive file ids through their coded paths.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrModel.h"

#include <cstdint>

struct HandleRec;
using HGrGeoset = HandleRec*;

// The coded path of an art file id, for the frame system's content calls.
struct UiArtName {
    explicit UiArtName(uint32_t fileId) { FileMakeIdPath(fileId, path); }
    operator const char16_t*() const { return path; }
    char16_t path[FILE_ID_PATH_CHARS];
};

// A one-texture material over an art file's own texture (one reference for the caller).
HGrMaterial UiArtFileMaterial(uint32_t fileId, uint32_t textureFlags, uint32_t op, uint32_t layerFlags,
                              uint32_t materialFlags);
// Highlight art around rect grown by 2 (nothing when neither flag is set); the model goes
// to outModel when given.
void UiArtAddHighlight(FrameId frameId, const FrameRect& rect, uint32_t layer, bool selected, bool highlighted,
                       HGrModel* outModel);
// The dialog header banner over {0, 0, width, 64}.
void UiArtAddHeaderBanner(FrameId frameId, float width, uint32_t layer);
// The loading screen's banner across the bottom 128 units of an area of size (y 0 to 128).
void UiArtAddBottomBanner(FrameId frameId, Coord2f size, uint32_t layer);
// Its eight vertices: the top row (y 128) then the bottom row (y 0), x at 0, the cap, the
// right cap's start and the width.
void UiArtBottomBannerVertices(Coord2f size, FrModelVertex out[8]);
// A band of art across the bottom of an area: two end caps of a fixed width (each half the
// width when the area is narrower than both) and a stretched middle.
struct UiArtBandShape {
    float capWidth, capU;  // the caps' width and their inner texture coordinate
    float leftU, rightU;   // the texture coordinates at the outer edges
    float height;
    float vEdge, vBand;    // texture coordinates at the band's upper edge and at the area's bottom edge
};
// The band's eight vertices in the order of UiArtBottomBannerVertices.
void UiArtBandVertices(Coord2f size, const UiArtBandShape& shape, FrModelVertex out[8]);
// A strip of three quads side by side from eight vertices (the top row, then the bottom
// row) in the material (the caller keeps its reference), added to the layer being rebuilt.
void UiArtAddStrip(FrameId frameId, const FrModelVertex vertices[8], HGrMaterial material, uint32_t layer);
// A model of 1..3 quads side by side from 2 (quads + 1) vertices (the top row, then the bottom
// row), wound as the frame's own models; world transform identity (the caller closes it).
HGrModel UiArtCreateStrip(const FrModelVertex* vertices, uint32_t quads, HGrMaterial material);
// A triangle-list geoset of one rectangle with count texture coordinate sets (the caller
// closes it): (0, h) at the origin, (w, h) + u size, (0, 0) + v size, (w, 0) + both.
HGrGeoset UiArtBuildRectGeoset(Coord2f size, uint32_t count, const Coord2f* texSizes, const Coord2f* texOrigins);

// The panel background: sliced art, insets 8, 14, 16, 10, transparent to hits.
uintptr_t UiArtPanelProc(const FrameMsgHdr* hdr, void* data, void* result);
// A 16 x 16 marker just left of the frame's rectangle.
uintptr_t UiArtMarkerProc(const FrameMsgHdr* hdr, void* data, void* result);
// An image button of three images (normal, lit, disabled); 32 x 16.
uintptr_t UiArtTriStateButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
