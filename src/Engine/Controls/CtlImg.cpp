// The image control's minimal body: see CtlImg.h.
#include "Engine/Controls/CtlImg.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"

namespace {

// The layer the quad is drawn in: the frame's own clip rectangle.
constexpr uint32_t IMAGE_LAYER = 4;

struct Instance {
    CtlImgRecord image{};
};

void Store(Instance* inst, const CtlImgRecord* image) {
    HGrMaterial old = inst->image.material;
    inst->image = image ? *image : CtlImgRecord{};
    if (inst->image.material)
        inst->image.material = HandleDuplicate(inst->image.material);
    HandleCloseSafe(old);
}

}  // namespace

uintptr_t CtlImgProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        auto* inst = new Instance;
        Store(inst, static_cast<const CtlImgRecord*>(*static_cast<void**>(data)));
        *hdr->param = inst;
        return 0;
    }
    auto* inst = hdr->param ? static_cast<Instance*>(*hdr->param) : nullptr;
    if (!inst && hdr->msgId != CTL_IMG_MSG_SET_IMAGE)
        return FrameCallBaseProc(hdr, data, result);  // class messages have no instance
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            Store(inst, nullptr);
            delete inst;
            *hdr->param = nullptr;
            return 0;
        case CTL_IMG_MSG_SET_IMAGE:
            ASSERTMSG(inst, "prop");
            Store(inst, static_cast<const CtlImgRecord*>(data));
            FrameInvalidate(hdr->frameId);
            FrameInvalidateLayout(hdr->frameId);
            return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if ((paint.layerMask & (1u << IMAGE_LAYER)) && inst->image.material)
                FrameAddContentMaterial(hdr->frameId, paint.inner, inst->image.material, inst->image.texSize,
                                        inst->image.texPos, IMAGE_LAYER, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            *static_cast<FrameMeasureMsg*>(data)->size = inst->image.imgDims;
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

void CtlImgSetImage(FrameId frameId, HGrMaterial material, Coord2f imgDims, Coord2f texSize, Coord2f texPos) {
    CtlImgRecord image{material, texSize, texPos, imgDims};
    FrameSendMsg(frameId, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
}
