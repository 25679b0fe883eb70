// The image control: one textured quad (a material with a texture rectangle) on layer 5,
// stretched over the frame, fitted inside it or cropped to fill it keeping the image's
// aspect ratio, with optional texture transforms; converts points between the image's
// (u, v) and frame coordinates by where the last paint put the whole image. Measured at
// the image's own size, reduced to fit. No base class: it ignores what it does not know.
#pragma once

#include "Engine/Frame/FrApi.h"

// Create parameter and data of CTL_IMG_MSG_SET_IMAGE.
struct CtlImgRecord {
    HGrMaterial material;  // the control takes its own reference; null shows nothing
    Coord2f texSize;
    Coord2f texPos;
    Coord2f imgDims;
};

// One texture transform: the model's texture-transform slot and the matrix's three rows.
struct CtlImgTransform {
    uint32_t slot;
    float rows[3][4];
};

// Data of 84 (u, v) and 85 (x, y).
struct CtlImgPointMsg {
    float a, b;
    Coord2f* answer;
};
// Data of 87.
struct CtlImgTransformsMsg {
    uint32_t count;
    const CtlImgTransform* transforms;
};

inline constexpr uint32_t CTL_IMG_STYLE_CROP_CENTER = 0x2000;
inline constexpr uint32_t CTL_IMG_STYLE_CROP_ORIGIN = 0x4000;  // wins over CROP_CENTER
inline constexpr uint32_t CTL_IMG_STYLE_FIT = 0x8000;

enum : uint32_t {
    CTL_IMG_MSG_IMAGE_TO_FRAME = 84,
    CTL_IMG_MSG_FRAME_TO_IMAGE = 85,
    CTL_IMG_MSG_SET_IMAGE = 86,
    CTL_IMG_MSG_SET_TRANSFORMS = 87,
};

// Data: the message's own record.
enum : uint32_t {
    CTL_IMG_NOTIFY_HOVER = 7,
    CTL_IMG_NOTIFY_MOUSE_DOWN = 8,
    CTL_IMG_NOTIFY_DRAG_END = 9,
};

// Create parameter: a CtlImgRecord or null.
uintptr_t CtlImgProc(const FrameMsgHdr* hdr, void* data, void* result);
// Packs the image record and sends CTL_IMG_MSG_SET_IMAGE.
void CtlImgSetImage(FrameId frameId, HGrMaterial material, Coord2f imgDims, Coord2f texSize, Coord2f texPos);
