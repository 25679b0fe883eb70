// Shared UI art: see UiArt.h.
#include "Ui/UiArt.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Controls/UiCtlStdInt.h"

#include <algorithm>
#include <vector>

namespace {

enum : uint32_t {
    ART_HIGHLIGHT = 122679,
    ART_SELECTED = 122681,
    ART_SELECTED_HIGHLIGHT = 122683,
    ART_HEADER_BANNER = 164426,
    ART_BOTTOM_BANNER = 205455,
    ART_PANEL = 164437,
    ART_MARKER = 192402,
    ART_TRI_STATE = 151338,
};

// The banner's caps are 384 units wide; the right one is the left mirrored.
constexpr UiArtBandShape kBottomBanner = {384, 0.75f, 1.0f / 1024, 0, 128, 1.0f / 256, 255.0f / 256};
// Corners are numbered as UiArtBuildRectGeoset lays them out: 0 top left, 1 top right, 2 bottom
// left, 3 bottom right. The triangles wind the same way as those of UiArtCreateStrip.
constexpr uint16_t kRectIndices[6] = {2, 0, 3, 3, 0, 1};

// One list serves all tri-state buttons; it lives from the class's init message to its shutdown
// message and is null outside that time.
HFrameImageList s_triStateImages;

// A frame content model of one geoset (as the frame system makes its own).
HGrModel FrameModel(HGrGeoset geoset, HGrMaterial material) {
    // The model is made from one geoset and one material; the caller still closes its own
    // references to both.
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    ASSERTMSG(model, "model");
    GrModelSetOwnerTag(model, FR_MODEL_OWNER_TAG);
    GrModelSetLayer(model, FR_MODEL_RENDER_LAYER);
    // GrModelSetWorldTransform takes no matrix but uses the current one, so the identity has to be
    // loaded first.
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    return model;
}

}  // namespace

HGrMaterial UiArtFileMaterial(uint32_t fileId, uint32_t textureFlags, uint32_t op, uint32_t layerFlags,
                              uint32_t materialFlags) {
    HGrTexture texture = GrTextureCreateFromFile(UiArtName(fileId), textureFlags);
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, materialFlags, 0);
    // The material keeps the texture in use, so the local reference is dropped here and the caller
    // has just the material to close.
    HandleClose(texture);
    return material;
}

void UiArtAddHighlight(FrameId frameId, const FrameRect& rect, uint32_t layer, bool selected, bool highlighted,
                       HGrModel* outModel) {
    // Cleared before the early return, so a caller that passes outModel gets null when nothing is
    // drawn.
    if (outModel)
        *outModel = nullptr;
    if (!selected && !highlighted)
        return;
    // Three pictures cover the cases: highlighted alone, selected alone, and both together, which
    // has art of its own.
    const uint32_t art = !selected ? ART_HIGHLIGHT : highlighted ? ART_SELECTED_HIGHLIGHT : ART_SELECTED;
    FrameAddContentNineGridThirds(frameId, FrameRect{rect.x0 - 2, rect.y0 - 2, rect.x1 + 2, rect.y1 + 2},
                                  UiArtName(art), Coord2f{16, 16}, 7, 0, layer, outModel);
}

void UiArtAddHeaderBanner(FrameId frameId, float width, uint32_t layer) {
    FrameAddContentArt(frameId, FrameRect{0, 0, width, 64}, UiArtName(ART_HEADER_BANNER), Coord2f{256, 64},
                       Coord2f{0, 0}, Coord2f{256, 64}, 7, 0, layer, nullptr);
}

void UiArtBandVertices(Coord2f size, const UiArtBandShape& shape, FrModelVertex out[8]) {
    float cap = shape.capWidth, capU = shape.capU;
    // True when the area is narrower than two caps. With caps of 384 and a width of 600, 216 is
    // less than 384, so each cap becomes 300 wide and the middle quad shrinks to nothing.
    if (size.x - shape.capWidth < shape.capWidth) {
        cap = size.x / 2;
        capU = cap / shape.capWidth;
    }
    const float xs[4] = {0, FrameCeilToPixel(cap), FrameCeilToPixel(size.x - cap), FrameCeilToPixel(size.x)};
    // The two inner columns share capU, so the middle quad repeats a single column of the art
    // however wide it is stretched.
    const float us[4] = {shape.leftU, capU, capU, shape.rightU};
    // Frame units count up from the bottom edge: the band spans 0 to its height whatever the
    // area's height.
    const float top = FrameCeilToPixel(shape.height), bottom = 0;
    // The top row fills 0 to 3 and the bottom row 4 to 7, the order from which UiArtCreateStrip
    // computes its indices.
    for (int i = 0; i < 4; ++i) {
        out[i] = FrModelVertex{xs[i], top, 0, us[i], shape.vEdge};
        out[i + 4] = FrModelVertex{xs[i], bottom, 0, us[i], shape.vBand};
    }
}

void UiArtBottomBannerVertices(Coord2f size, FrModelVertex out[8]) {
    UiArtBandVertices(size, kBottomBanner, out);
}

void UiArtAddBottomBanner(FrameId frameId, Coord2f size, uint32_t layer) {
    FrModelVertex vertices[8];
    UiArtBottomBannerVertices(size, vertices);
    HGrMaterial material = FrModelCreateArtMaterial(UiArtName(ART_BOTTOM_BANNER), 7, 0x180);
    UiArtAddStrip(frameId, vertices, material, layer);
    HandleClose(material);
}

void UiArtAddStrip(FrameId frameId, const FrModelVertex vertices[8], HGrMaterial material, uint32_t layer) {
    HGrModel model = UiArtCreateStrip(vertices, 3, material);
    FrameAddContentModels(frameId, 1, &model, layer);
    // The frame's layer now holds the model, so the local reference can go.
    HandleClose(model);
}

// The vertex array must hold 2 * (quads + 1) entries, and the limit of 3 quads matches the 18
// indices reserved below. The returned model is the caller's to close, and so is the material
// passed in.
HGrModel UiArtCreateStrip(const FrModelVertex* vertices, uint32_t quads, HGrMaterial material) {
    ASSERTMSG(quads >= 1 && quads <= 3, "quads >= 1 && quads <= 3");
    // Each quad wound as (bottom-left, top-left, bottom-right), (bottom-right, top-left, top-right).
    uint16_t indices[18];
    const auto n = static_cast<uint16_t>(quads);
    for (uint16_t k = 0; k < n; ++k) {
        // The top row is 0 to n and the bottom row n + 1 to 2n + 1. With three quads the first one
        // is 4, 0, 5 and 5, 0, 1.
        const uint16_t quad[6] = {static_cast<uint16_t>(n + 1 + k), k, static_cast<uint16_t>(n + 2 + k),
                                  static_cast<uint16_t>(n + 2 + k), k, static_cast<uint16_t>(k + 1)};
        std::copy(quad, quad + 6, indices + 6 * k);
    }
    HGrGeoset geoset = GrGeosetCreate(2 * (quads + 1), FR_MODEL_FVF, vertices, 6 * quads, indices, 0);
    HGrModel model = FrameModel(geoset, material);
    HandleClose(geoset);
    return model;
}

HGrGeoset UiArtBuildRectGeoset(Coord2f size, uint32_t count, const Coord2f* texSizes, const Coord2f* texOrigins) {
    ASSERTMSG(count >= 1 && count <= 8, "count >= 1 && count <= 8");
    // Three floats of position and two for each texture coordinate set: with count 2 a vertex is 7
    // floats and the buffer 28.
    const uint32_t stride = 3 + 2 * count;
    std::vector<float> v(4 * stride);
    const float corners[4][2] = {{0, size.y}, {size.x, size.y}, {0, 0}, {size.x, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        float* p = &v[i * stride];
        p[0] = corners[i][0];
        p[1] = corners[i][1];
        p[2] = 0;
        for (uint32_t k = 0; k < count; ++k) {
            // Bit 0 of the corner number means right and bit 1 means bottom, so corner 3 gets the
            // full texture size added in both directions. The order of corners above must keep to
            // this.
            p[3 + 2 * k] = texOrigins[k].x + ((i & 1) ? texSizes[k].x : 0);
            p[4 + 2 * k] = texOrigins[k].y + ((i & 2) ? texSizes[k].y : 0);
        }
    }
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(count), v.data(), 6, kRectIndices, 0);
}

// Painting draws the background and still goes on to the base procedure; insets and hit tests are
// answered here and stop.
uintptr_t UiArtPanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 0x1)
                FrameAddContentNineGridThirds(hdr->frameId, paint.outer, UiArtName(ART_PANEL), Coord2f{128, 128}, 7,
                                              0, 0, nullptr);
            break;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 8, 14, 16, 10); return 0;
        case FRAME_MSG_HIT_TEST: *static_cast<const FrameHitTestMsg*>(data)->result = 0; return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiArtMarkerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 0x1) {
            const FrameRect& r = paint.outer;
            // The rectangle lies outside the frame, from 16 left of its edge up to the edge, and
            // from 4 beyond y0 on one side to 12 on the other.
            FrameAddContentArt(hdr->frameId, FrameRect{r.x0 - 16, r.y0 - 4, r.x0, r.y0 + 12}, UiArtName(ART_MARKER),
                               Coord2f{16, 16}, Coord2f{0, 0}, Coord2f{16, 16}, 7, 0, 0, nullptr);
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiArtTriStateButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        // Naming CtlBtnProc as the base gives the frame its button behaviour: messages that end in
        // FrameCallBaseProc below are handled there.
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc; return 0;
        case FRAME_MSG_CLASS_INIT:
            s_triStateImages = FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 16}, Coord2u{64, 32},
                                                           UiArtName(ART_TRI_STATE), 3);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_triStateImages);
            s_triStateImages = nullptr;
            return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Elements of another kind are left to the button.
            if (add.kind != 0)
                break;
            uint32_t image = 0;
            // Disabled is tested first, so a disabled button under the cursor shows image 2 and
            // not the lit image 1.
            if (!FrameIsEnabledInTree(self))
                image = 2;
            else if (FrameIsHovered(self) || CtlSendMsg86Get(self) || CtlSendMsg87Get(self))
                image = 1;
            if (s_triStateImages)
                FrameAddContentImage(self, add.rect, s_triStateImages, image, add.layer, add.outModel);
            return 0;
        }
        case FRAME_MSG_MEASURE: *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{32, 16}; return 0;
        case FRAME_MSG_GET_INSETS: std::fill_n(static_cast<float*>(result), 4, 0.0f); return 0;  // the image is all

        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
