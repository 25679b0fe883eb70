// The content entry points of the frame API: the usual models, snapped to the pixel grid and
// added to a layer being rebuilt, and the base procedure that draws unknown elements.
#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrText.h"

namespace {

// Indexed by layer in FrameDefProc, so layer 1 draws with 0xFF202020. The entries must keep pace
// with FRAME_CONTENT_LAYERS: a larger constant would silently fill the new slots with zero, a
// smaller one would not compile.
constexpr uint32_t kLayerColor[FRAME_CONTENT_LAYERS] = {0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
                                                       0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000};

// Shared precondition of the entry points: a nonzero id and a layer below FRAME_CONTENT_LAYERS.
// frameText only changes the text reported for a zero id.
Frame* Check(FrameId frameId, uint32_t layer, const char* frameText = "frameId") {
    ASSERTMSG(frameId, frameText);
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    return FrameFromId(frameId);
}

// Both sides must be powers of two and the width no smaller than the height: 256 by 128 passes,
// 128 by 256 stops at the third assert.
void CheckArt(const char16_t* artFilename, Coord2f artDims) {
    ASSERTMSG(MathIsPow2(static_cast<uint32_t>(artDims.x)), "MathIsPow2(artDims.x)");
    ASSERTMSG(MathIsPow2(static_cast<uint32_t>(artDims.y)), "MathIsPow2(artDims.y)");
    ASSERTMSG(artDims.x >= artDims.y, "artDims.x >= artDims.y");
    ASSERTMSG(artFilename, "artFilename");
}

// The layer takes over the only reference, or its own one when the caller wants the model.
void Add(Frame* frame, HGrModel model, uint32_t layer, HGrModel* outModel) {
    // The last argument hands over the caller's reference. It has to be false when outModel is
    // set, because that reference then goes out through outModel.
    FrContentAdd(frame, 1, &model, layer, outModel == nullptr);
    if (outModel)
        *outModel = model;
}

}  // namespace

// The material stays the caller's: it is not closed here, which is why FrameAddContentImage closes
// its own after the call.
void FrameAddContentMaterial(FrameId frameId, const FrameRect& rect, HGrMaterial material, Coord2f texSize,
                             Coord2f texPos, uint32_t layer, HGrModel* outModel) {
    Frame* frame = Check(frameId, layer);
    // The second corner is position plus size: position (0.25, 0.5) with size (0.5, 0.25) ends at
    // (0.75, 0.75).
    HGrModel model = FrModelCreateQuad(FrameCeilRectToPixel(rect), texPos,
                                       Coord2f{texPos.x + texSize.x, texPos.y + texSize.y}, material);
    ASSERTMSG(model, "model");
    Add(frame, model, layer, outModel);
}

void FrameAddContentImage(FrameId frameId, const FrameRect& rect, HFrameImageList list, uint32_t index,
                          uint32_t layer, HGrModel* outModel) {
    Coord2f texSize, texPos;
    // The lookup also fills texSize and texPos, so it must come before the quad is built. Frame id
    // and layer are checked only afterwards, in FrameAddContentMaterial.
    HGrMaterial material = FrameImageListGetImage(list, index, &texSize, &texPos);
    // The quad holds its own reference on the material.
    FrameAddContentMaterial(frameId, rect, material, texSize, texPos, layer, outModel);
    HandleClose(material);
}

void FrameAddContentArt(FrameId frameId, const FrameRect& rect, const char16_t* artFilename, Coord2f artDims,
                        Coord2f imgPos, Coord2f imgDims, uint32_t operation, uint32_t flags, uint32_t layer,
                        HGrModel* outModel) {
    Frame* frame = Check(frameId, layer);
    CheckArt(artFilename, artDims);
    FrameRect r = FrameCeilRectToPixel(rect);
    // Tested after snapping, since that is the rectangle the quad would get: if both x edges land
    // on 11, nothing is added. Callers that pass outModel must therefore expect null here.
    if (r.x0 >= r.x1 || r.y0 >= r.y1) {
        if (outModel)
            *outModel = nullptr;
        return;
    }
    HGrModel model = FrModelCreateArtQuad(r, artFilename, artDims, imgPos, imgDims, operation, flags);
    ASSERTMSG(model, "grModel");
    Add(frame, model, layer, outModel);
}

void FrameAddContentNineGrid(FrameId frameId, const FrameRect& rect, const float borders[4],
                             const char16_t* artFilename, Coord2f artDims, uint32_t operation, uint32_t flags,
                             uint32_t layer, HGrModel* outModel) {
    Frame* frame = Check(frameId, layer);
    CheckArt(artFilename, artDims);
    HGrModel model = FrModelCreateNineGrid(FrameCeilRectToPixel(rect), borders, artFilename, artDims, operation, flags);
    ASSERTMSG(model, "model");
    Add(frame, model, layer, outModel);
}

void FrameAddContentNineGridThirds(FrameId frameId, const FrameRect& rect, const char16_t* artFilename,
                                   Coord2f artDims, uint32_t operation, uint32_t flags, uint32_t layer,
                                   HGrModel* outModel) {
    // Left to the art's size, not the rectangle's: 96 by 48 art gives borders of 32, 16, 32 and
    // 16.
    const float borders[4] = {artDims.x / 3, artDims.y / 3, artDims.x / 3, artDims.y / 3};
    FrameAddContentNineGrid(frameId, rect, borders, artFilename, artDims, operation, flags, layer, outModel);
}

void FrameAddContentColor(FrameId frameId, const FrameRect& rect, uint32_t color, uint32_t flags, uint32_t layer,
                          HGrModel* outModel) {
    Frame* frame = Check(frameId, layer, "frame");
    HGrMaterial material = FrModelCreateColorMaterial(color, flags, 0);
    HGrModel model = FrModelCreateQuad(FrameCeilRectToPixel(rect), Coord2f{0, 0}, Coord2f{1, 1}, material);
    // The quad keeps its own reference, so the one from creation is dropped here, ahead of the
    // assert.
    HandleClose(material);
    ASSERTMSG(model, "model");
    Add(frame, model, layer, outModel);
}

void FrameAddContentOutline(FrameId frameId, const FrameRect& rect, uint32_t color, uint32_t pattern,
                            uint32_t layer, HGrModel* outModel) {
    Frame* frame = Check(frameId, layer);
    HGrModel model = FrModelCreateOutline(FrameCeilRectToPixel(rect), color, pattern);
    ASSERTMSG(model, "model");
    Add(frame, model, layer, outModel);
}

// The layer does not take over the caller's references, so the caller still has to release them. A
// count of zero is valid, even with a null array, and adds nothing.
void FrameAddContentModels(FrameId frameId, uint32_t modelCount, const HGrModel* models, uint32_t layer) {
    Frame* frame = Check(frameId, layer);
    ASSERTMSG(!modelCount || models, "!modelCount || models");
    if (modelCount)
        FrContentAdd(frame, modelCount, models, layer, false);
}

void FrameAddContentText(FrameId frameId, const char16_t* text, uint32_t length, const FrameRect& rect,
                         uint32_t layoutFlags, uint32_t style, uint32_t effects, uint32_t color,
                         const FrameTextParams* params, std::vector<HGrModel>* models, uint32_t layer) {
    Frame* frame = Check(frameId, layer);
    ASSERTMSG(text, "text");
    std::vector<HGrModel> own;
    std::vector<HGrModel>* out = models ? models : &own;
    // Layout appends, and the caller's vector may already hold models. With three present and two
    // appended, first is 3 and only entries 3 and 4 are added to the layer.
    size_t first = out->size();
    FrTextLayout(frame->textStyle, text, length, FrameCeilRectToPixel(rect), layoutFlags, style, effects, color,
                 params, out);
    // Count and data pointer are read after layout, because appending can reallocate the vector.
    auto added = static_cast<uint32_t>(out->size() - first);
    if (added)
        FrContentAdd(frame, added, out->data() + first, layer, models == nullptr);
}

// Style, colour 0 and layer 6 are fixed here. Whether record.models is null decides who keeps the
// references, as in FrameAddContentText.
void FrameAddContentTextRecord(FrameId frameId, const FrameTextRecord& record) {
    FrameAddContentText(frameId, record.text, record.length,
                        FrameRect{record.rect[0], record.rect[1], record.rect[2], record.rect[3]},
                        record.layoutFlags, FRAME_TEXT_STYLE_DEFAULT, record.effects, 0, record.params,
                        record.models, 6);
}

void FrameAddElement(FrameId frameId, uint32_t kind, uint32_t value, const FrameRect& rect, uint32_t layer,
                     HGrModel* outModel) {
    Frame* frame = Check(frameId, layer);
    // The message lives on the stack, so a handler must not keep its address. outModel is only
    // passed along; filling it is up to the handler, as FrameDefProc does through Add.
    FrameAddElementMsg msg{kind, value, rect, layer, outModel};
    FrMsgSend(frame, FRAME_MSG_ADD_ELEMENT, &msg, nullptr);
}

// Handles only the add-element message and passes every other one to FrameCallBaseProc, returning
// its answer. The element's kind and value are not read: whatever was asked for becomes a plain
// quad in the layer's colour.
uintptr_t FrameDefProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_ADD_ELEMENT)
        return FrameCallBaseProc(hdr, data, result);
    const auto& add = *static_cast<const FrameAddElementMsg*>(data);
    // Guards the table lookup below, as the message need not have come through FrameAddElement and
    // its check.
    ASSERTMSG(add.layer < FRAME_CONTENT_LAYERS, "add.layer < arrsize(s_layerColor)");
    HGrMaterial material = FrModelCreateColorMaterial(kLayerColor[add.layer], 0, 0);
    HGrModel model = FrModelCreateQuad(FrameCeilRectToPixel(add.rect), Coord2f{0, 0}, Coord2f{1, 1}, material);
    ASSERTMSG(model, "model");
    Add(FrameFromId(hdr->frameId), model, add.layer, add.outModel);
    HandleClose(material);
    return 0;
}

void FrameReleaseModels() {
    FrModelRelease();
}
