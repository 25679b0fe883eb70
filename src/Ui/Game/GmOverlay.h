// The screen colour overlay: a flash of one colour over the whole game view. It takes no
// mouse input, so clicks reach the view beneath it; whoever creates it fades it away.
#pragma once

#include "Engine/Frame/FrApi.h"

// The overlay's material: one layer of a solid 4 x 4 texture of the ARGB colour under that
// texture operation (the caller closes it).
inline constexpr uint32_t GM_OVERLAY_TEXTURE_OP = 7;
HGrMaterial GmOverlayMaterial(uint32_t colour, uint32_t textureOp);

// Create parameter: a record whose first word is the ARGB colour.
uintptr_t GmOverlayProc(const FrameMsgHdr* hdr, void* data, void* result);
