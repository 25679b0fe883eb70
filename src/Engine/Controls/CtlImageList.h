// The image-list image: one image of an image list drawn over the frame on layer 5,
// measured at the list's image size. Takes no mouse input unless a caller sets the flags;
// reports presses, hovering and drag ends to the parent. No base class.
#pragma once

#include "Engine/Frame/FrImgList.h"

// Create parameter, data of 87 and result of 84 (where the list carries a new reference).
struct CtlImageListImage {
    HFrameImageList imageList;
    int32_t index;  // -1: none
};

enum : uint32_t {
    CTL_IMAGELIST_MSG_GET_IMAGE = 84,
    CTL_IMAGELIST_MSG_GET_INDEX = 85,  // result: uintptr_t
    CTL_IMAGELIST_MSG_SET_INDEX = 86,  // data: the index
    CTL_IMAGELIST_MSG_SET_IMAGE = 87,
};

// Data: the message's own record.
enum : uint32_t {
    CTL_IMAGELIST_NOTIFY_HOVER = 7,
    CTL_IMAGELIST_NOTIFY_MOUSE_DOWN = 8,
    CTL_IMAGELIST_NOTIFY_DRAG_END = 9,
};

// Create parameter: a CtlImageListImage or null.
uintptr_t CtlImageListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Sends 84; the list (a reference the caller closes) and index, either output optional.
void CtlImageListGetImage(FrameId frameId, HFrameImageList* imageList, int32_t* index);
