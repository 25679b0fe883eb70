// Image lists: any number of images of one fixed size, addressed by small indices and kept in
// renderer textures ("pages"). A list has one or two art layers; a page's material combines
// the page textures of every layer that has one, so layer 1 can overlay layer 0. Page
// textures and materials are made on first use and live as long as the list. An empty list
// holds one image per page; a list made from an art file uses the art as page 0 of layer 0
// and lays a grid of cells over it. Frame system thread only; misuse is fatal.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

using HFrameImageList = HandleRec*;
using HGrTexture = HandleRec*;
using HGrMaterial = HandleRec*;

inline constexpr uint32_t FRAME_IMAGE_LIST_LAYERS = 2;
// Largest page side of an empty list.
inline constexpr uint32_t FRAME_IMAGE_LIST_MAX_PAGE = 512;
// Flags of the copying operations.
inline constexpr uint32_t FRAME_IMAGE_LIST_BLEND = 0x1;    // blit flag 1 of the texture copy
inline constexpr uint32_t FRAME_IMAGE_LIST_LAYER_1 = 0x2;  // write layer 1 instead of 0

// An empty list, one image per page; null (and a log line) when an image does not fit a page.
HFrameImageList FrameImageListCreate(uint32_t format, uint32_t textureOp, uint32_t layerFlags, const Coord2u& imgDims);
// A list whose page 0 of layer 0 is the art file; imageCount images already exist. Null (and
// a log line) when artDims is not a power of two in both axes.
HFrameImageList FrameImageListCreateFromArt(uint32_t format, uint32_t textureOp, uint32_t layerFlags,
                                            const Coord2u& imgDims, const Coord2u& artDims,
                                            const char16_t* artFilename, uint32_t imageCount);
// Adds the second layer.
void FrameImageListAddLayer(HFrameImageList list, uint32_t format, uint32_t textureOp, uint32_t layerFlags);
// The most recently freed index, else a new one.
uint32_t FrameImageListAllocIndex(HFrameImageList list);
// Gives an index back; its pixels stay.
void FrameImageListFreeIndex(HFrameImageList list, uint32_t index);
Coord2f FrameImageListGetImageDims(HFrameImageList list);
// Material flags and sort order of page materials made from now on.
void FrameImageListSetValues(HFrameImageList list, uint32_t materialFlags, uint32_t sortOrder);
// A new handle on the material of the image's page (the caller closes it) and the texture
// rectangle from the centre of the image's first texel to the centre of its last.
HGrMaterial FrameImageListGetImage(HFrameImageList list, uint32_t index, Coord2f* texDims, Coord2f* texPos);
// Frame content: a quad over rect showing the image (added to the layer being rebuilt).
void FrameAddContentImage(FrameId frameId, const FrameRect& rect, HFrameImageList list, uint32_t index,
                          uint32_t layer, HGrModel* outModel);
// A new ARGB 8888 texture (the caller's) holding the image with its layers combined.
HGrTexture FrameImageListCreateImageTexture(HFrameImageList list, uint32_t index, Coord2f* texDims,
                                            Coord2f* texPos);
// Copies the image-sized rectangle of source at sourcePos into the image's cell.
void FrameImageListSetImage(HFrameImageList list, uint32_t index, HGrTexture sourceTexture, const Coord2u& sourcePos,
                            uint32_t sourceLevel, uint32_t flags);
// Copies sourceRect (left, top, right, bottom) to the image's cell plus offset.
void FrameImageListBlit(HFrameImageList list, uint32_t index, const Coord2u& offset, HGrTexture sourceTexture,
                        const uint32_t sourceRect[4], uint32_t sourceLevel, uint32_t flags);
// Copies layer 0 of one image between lists of the same image size.
void FrameImageListCopyImage(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList, uint32_t srcIndex,
                             uint32_t flags);
