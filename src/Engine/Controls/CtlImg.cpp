// The image control: see CtlImg.h.
#include "Engine/Controls/CtlImg.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <vector>

namespace {

// Draws one material in a frame, stretched, cropped or fitted according to the frame's styles, and
// converts points between frame and image. CtlImgProc owns an Instance from create to destroy, and
// Store is the one place that changes its image and the material reference held with it. Paint
// records where the whole image lies, and the two point messages work from that rectangle, so
// their answers reflect the last paint. There is no base proc: unhandled messages simply return 0.
constexpr uint32_t IMAGE_LAYER = 5;

// Holds its own reference to the material, which Store must release before the instance is
// deleted.
struct Instance {
    CtlImgRecord image{};
    FrameRect imageRect{};  // the whole image, in frame units, at the last paint
    std::vector<CtlImgTransform> transforms;
};

// Takes a new reference, so the caller keeps its own; a null image empties the control. The old
// handle is closed last, so setting the material already held cannot drop its final reference in
// between.
void Store(Instance* inst, const CtlImgRecord* image) {
    HGrMaterial old = inst->image.material;
    inst->image = image ? *image : CtlImgRecord{};
    if (inst->image.material)
        inst->image.material = HandleDuplicate(inst->image.material);
    HandleCloseSafe(old);
}

// Crop styles win over fit, and crop from the origin wins over crop to the centre; with none of
// them the image fills the frame.
void Paint(FrameId frameId, Instance* inst, const FramePaintMsg& paint) {
    FrameUpdateLayout(frameId);
    const float w = paint.width, h = paint.height;
    const CtlImgRecord& img = inst->image;
    Coord2f texSize = img.texSize, texPos = img.texPos;
    FrameRect quad{0, 0, w, h};
    const uint32_t styles = FrameTestStyles(frameId, CTL_IMG_STYLE_CROP_CENTER | CTL_IMG_STYLE_CROP_ORIGIN |
                                                         CTL_IMG_STYLE_FIT);
    const float frameAspect = w / h, imageAspect = img.imgDims.x / img.imgDims.y;
    if (styles & (CTL_IMG_STYLE_CROP_CENTER | CTL_IMG_STYLE_CROP_ORIGIN)) {
        // k is the visible share of the image on each axis. For a 200x100 frame and a square image
        // the aspects are 2 and 1, so k is (1, 0.5) and the whole image would measure 200x200.
        Coord2f k = frameAspect <= imageAspect ? Coord2f{frameAspect / imageAspect, 1}
                                               : Coord2f{1, imageAspect / frameAspect};
        Coord2f size{w / k.x, h / k.y};
        if (styles & CTL_IMG_STYLE_CROP_ORIGIN) {
            inst->imageRect = FrameRect{0, 0, size.x, size.y};
        } else {
            // In that example y0 is -50 and the image spans y -50 to 150, half of it outside the
            // frame. The texture start moves by a quarter of its height to show the middle half.
            float x0 = -(size.x - w) / 2, y0 = -(size.y - h) / 2;
            inst->imageRect = FrameRect{x0, y0, x0 + size.x, y0 + size.y};
            texPos = Coord2f{texPos.x + texSize.x * (1 - k.x) / 2, texPos.y + texSize.y * (1 - k.y) / 2};
        }
        texSize = Coord2f{texSize.x * k.x, texSize.y * k.y};
    } else if (styles & CTL_IMG_STYLE_FIT) {
        // Fit shrinks the quad instead of the texture: a square image in a 200x100 frame gets s.x
        // 0.5 and covers x 50 to 150.
        Coord2f s{1, 1};
        if (frameAspect <= imageAspect)
            s.y = frameAspect / imageAspect;
        else
            s.x = imageAspect / frameAspect;
        float x0 = (1 - s.x) * w / 2, y0 = (1 - s.y) * h / 2;
        quad = FrameRect{x0, y0, x0 + s.x * w, y0 + s.y * h};
        inst->imageRect = quad;
    } else {
        inst->imageRect = quad;
    }
    HGrModel model = nullptr;
    FrameAddContentMaterial(frameId, quad, img.material, texSize, texPos, IMAGE_LAYER, &model);
    if (!model)
        return;
    for (const CtlImgTransform& t : inst->transforms) {
        // Each transform starts from identity, as the multiply would otherwise build on the one
        // before it.
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        GrTransMultiply(GR_TRANSFORM_TEXTURE, t.rows[0], t.rows[1], t.rows[2]);
        GrModelSetTextureTransform(model, t.slot);
    }
    HandleClose(model);
}

void AssertValid(const FrameRect& r) {
    ASSERTMSG(r.x1 >= r.x0 && r.y1 >= r.y0, "MathRectIsValid(rect)");
}

}  // namespace

uintptr_t CtlImgProc(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        auto* inst = new Instance;
        Store(inst, static_cast<const CtlImgRecord*>(*static_cast<void**>(data)));
        *hdr->param = inst;
        return 0;
    }
    auto* inst = hdr->param ? static_cast<Instance*>(*hdr->param) : nullptr;
    // Setting an image without an instance is let through so that the assert below reports it
    // instead of the call being silently ignored.
    if (!inst && hdr->msgId != CTL_IMG_MSG_SET_IMAGE)
        return 0;  // class messages have no instance; no base to hand them to
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            Store(inst, nullptr);
            delete inst;
            *hdr->param = nullptr;
            return 0;
        case CTL_IMG_MSG_IMAGE_TO_FRAME: {
            const auto& m = *static_cast<const CtlImgPointMsg*>(data);
            const FrameRect& r = inst->imageRect;
            // b runs against frame y, so b = 0 gives y1. For an image at x 50 to 150 and y 0 to
            // 100, (0.25, 0.25) becomes (75, 75); the reverse message undoes this.
            AssertValid(r);
            *m.answer = Coord2f{r.x0 + m.a * (r.x1 - r.x0), r.y0 + (1 - m.b) * (r.y1 - r.y0)};
            return 0;
        }
        case CTL_IMG_MSG_FRAME_TO_IMAGE: {
            const auto& m = *static_cast<const CtlImgPointMsg*>(data);
            const FrameRect& r = inst->imageRect;
            AssertValid(r);
            // A rectangle without area, as before the first paint, would divide by zero, so the
            // answer is (0, 0).
            if (r.x1 == r.x0 || r.y1 == r.y0)
                *m.answer = Coord2f{0, 0};
            else
                *m.answer = Coord2f{(m.a - r.x0) / (r.x1 - r.x0), 1 - (m.b - r.y0) / (r.y1 - r.y0)};
            return 0;
        }
        case CTL_IMG_MSG_SET_IMAGE:
            ASSERTMSG(inst, "prop");
            Store(inst, static_cast<const CtlImgRecord*>(data));
            FrameInvalidate(self);
            FrameInvalidateLayout(self);
            return 0;
        case CTL_IMG_MSG_SET_TRANSFORMS: {
            const auto& m = *static_cast<const CtlImgTransformsMsg*>(data);
            // The array is copied, and a count of 0 removes all transforms. They do not affect the
            // size, so a repaint is enough.
            inst->transforms.assign(m.transforms, m.transforms + m.count);
            FrameInvalidate(self);
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if ((paint.layerMask & (1u << IMAGE_LAYER)) && inst->image.material)
                Paint(self, inst, paint);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            const Coord2f dims = inst->image.imgDims;
            // Keeps the proportions and never enlarges: an image of 200x100 offered 100x20 is
            // first 100x50, then cut by the height to 40x20.
            float height = m.width < dims.x ? dims.y * m.width / dims.x : dims.y;
            float width = std::min(m.width, dims.x);
            *m.size = height > m.height ? Coord2f{width * m.height / height, m.height} : Coord2f{width, height};
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: FrameNotifyParent(self, CTL_IMG_NOTIFY_MOUSE_DOWN, data, nullptr); return 0;
        case FRAME_MSG_MOUSE_HOVER: FrameNotifyParent(self, CTL_IMG_NOTIFY_HOVER, data, nullptr); return 0;
        case FRAME_MSG_DRAG_END: FrameNotifyParent(self, CTL_IMG_NOTIFY_DRAG_END, data, nullptr); return 0;
        default: return 0;
    }
}

// The record lists its fields in another order than the parameters, with imgDims last. The caller
// still owns its material reference afterwards.
void CtlImgSetImage(FrameId frameId, HGrMaterial material, Coord2f imgDims, Coord2f texSize, Coord2f texPos) {
    CtlImgRecord image{material, texSize, texPos, imgDims};
    FrameSendMsg(frameId, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
}
