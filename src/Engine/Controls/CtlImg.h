// The image control: one textured quad (a material with a texture rectangle) over the
// frame. So far the minimal body the gamepad cursor overlay needs: the image record at
// creation and through CTL_IMG_MSG_SET_IMAGE, stretched over the frame, measured at the
// image's own size. The crop and fit styles, texture transforms and point conversions
// are not built yet.
#pragma once

#include "Engine/Frame/FrApi.h"

// Create parameter and data of CTL_IMG_MSG_SET_IMAGE.
struct CtlImgRecord {
    HGrMaterial material;  // the control takes its own reference; null shows nothing
    Coord2f texSize;
    Coord2f texPos;
    Coord2f imgDims;
};

inline constexpr uint32_t CTL_IMG_MSG_SET_IMAGE = 86;

uintptr_t CtlImgProc(const FrameMsgHdr* hdr, void* data, void* result);
// Packs the image record and sends CTL_IMG_MSG_SET_IMAGE.
void CtlImgSetImage(FrameId frameId, HGrMaterial material, Coord2f imgDims, Coord2f texSize, Coord2f texPos);
