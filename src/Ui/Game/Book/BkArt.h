// The book window's art: the materials of the art files of the open book's kind (rebuilt by
// every BkArtLoad, released with the window), the page corner, the spine shadow overlays,
// the book's scroll bar and the scroll view that uses it, and the book's four text classes.
// Asking for art the present kind did not load, or with no art loaded, is fatal.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t ART_FILES = 11;
// The art files by index.
enum : uint32_t {
    BK_ART_MODEL_HALF = 0,
    BK_ART_MODEL_SIDE = 1,
    BK_ART_MODEL_ENTRY = 2,
    BK_ART_LEFT_PICTURE = 3,
    BK_ART_LEFT_BLANK = 4,
    BK_ART_RIGHT_PICTURE = 5,
    BK_ART_RIGHT = 6,
    BK_ART_SCROLL = 7,
    BK_ART_SPINE_A = 8,
    BK_ART_SPINE_B = 9,
    BK_ART_CORNER = 10,
};
// Message of the spine overlays: data the mirror flag.
inline constexpr uint32_t BK_OVERLAY_MSG_MIRROR = 84;

void BkArtLoad(uint32_t bookType);
// A reference of the file's material for the caller to close.
HGrMaterial BkArtGetMaterial(uint32_t file);
Coord2f BkArtGetDims(uint32_t file);
void BkArtRelease();
// Whether the file's material is loaded (tests).
bool BkArtIsLoaded(uint32_t file);
// The page corner in the corner of rect at y0: at its right end, or mirrored at its left end
// (overhanging it by 4 units) when left is set.
void BkArtDrawCorner(FrameId frameId, uint32_t left, const FrameRect& rect);

uintptr_t BkSpineOverlayProcA(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkSpineOverlayProcB(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkScrollViewProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkScrollBarProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkTitleTextProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkLabelTextProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkBodyTextProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkSmallTextProc(const FrameMsgHdr* hdr, void* data, void* result);
