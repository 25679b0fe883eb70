// The image-list image: see CtlImageList.h.
#include "Engine/Controls/CtlImageList.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"

namespace {

// Shows one image of an image list as a frame's content. CtlImageListProc creates an Instance per
// frame, takes a first image from the create parameter if there is one, and changes it through
// messages that repaint the image layer. Painting and measuring read the same instance and show
// nothing until it has both a list and an index. Mouse and drag messages are handed on to the
// parent as notifications.
constexpr uint32_t IMAGE_LAYER = 5;

// Owns its handle to the image list: SetImage duplicates the caller's, and replacement or
// destruction closes it. An index of -1 means no image.
struct Instance {
    FrameId frameId;
    HFrameImageList imageList = nullptr;
    int32_t index = -1;
};

void SetImage(Instance* inst, const CtlImageListImage& image) {
    ASSERTMSG(image.imageList, "image.imageList");
    HFrameImageList old = inst->imageList;
    // Duplicated before the old handle is closed, so setting the list that is already held works
    // even if this frame has the last handle to it.
    inst->imageList = HandleDuplicate(image.imageList);
    HandleCloseSafe(old);
    inst->index = image.index;
    FrameInvalidateLayers(inst->frameId, 1u << IMAGE_LAYER);
}

bool HasImage(const Instance* inst) {
    return inst->imageList && inst->index != -1;
}

}  // namespace

uintptr_t CtlImageListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!*hdr->param, "!obj");
        auto* inst = new Instance{self};
        *hdr->param = inst;
        FrameSetMouseFlags(self, 0, 0xFFFFFFFF);
        // The data points to the create parameter, which may be null; the frame then stays blank
        // until CTL_IMAGELIST_MSG_SET_IMAGE.
        if (auto* image = *static_cast<const CtlImageListImage**>(data))
            SetImage(inst, *image);
        return 0;
    }
    if (!hdr->param)
        return 0;  // class messages: no instance, and no base to hand them to
    auto* inst = static_cast<Instance*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        ASSERTMSG(inst, "obj");
        HandleCloseSafe(inst->imageList);
        delete inst;
        *hdr->param = nullptr;
        return 0;
    }
    if (!inst)
        return 0;
    switch (hdr->msgId) {
        case CTL_IMAGELIST_MSG_GET_IMAGE: {
            ASSERTMSG(result, "image");
            auto* out = static_cast<CtlImageListImage*>(result);
            // The receiver gets a handle of its own and has to close it.
            out->imageList = inst->imageList ? HandleDuplicate(inst->imageList) : nullptr;
            out->index = inst->index;
            return 0;
        }
        case CTL_IMAGELIST_MSG_GET_INDEX:
            // The index is widened with its sign, so -1 fills the whole word; the result must be a
            // uintptr_t.
            ASSERTMSG(result, "imageIndex");
            *static_cast<uintptr_t*>(result) = static_cast<uintptr_t>(static_cast<intptr_t>(inst->index));
            return 0;
        case CTL_IMAGELIST_MSG_SET_INDEX:
            // An index alone shows nothing, so a list must have been set before. Passing -1 blanks
            // the frame and keeps the list.
            ASSERTMSG(inst->imageList, "m_imageList");
            inst->index = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
            FrameInvalidateLayers(self, 1u << IMAGE_LAYER);
            return 0;
        case CTL_IMAGELIST_MSG_SET_IMAGE: SetImage(inst, *static_cast<const CtlImageListImage*>(data)); return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // The test for an image also keeps -1 from being cast to a huge unsigned index.
            if ((paint.layerMask & (1u << IMAGE_LAYER)) && HasImage(inst))
                FrameAddContentImage(self, paint.inner, inst->imageList, static_cast<uint32_t>(inst->index),
                                     IMAGE_LAYER, nullptr);
            return 0;
        }
        // The size comes from the list and not from the index, so changing to another image of the
        // same list leaves it as it is.
        case FRAME_MSG_MEASURE:
            *static_cast<FrameMeasureMsg*>(data)->size =
                HasImage(inst) ? FrameImageListGetImageDims(inst->imageList) : Coord2f{0, 0};
            return 0;
        case FRAME_MSG_MOUSE_DOWN: FrameNotifyParent(self, CTL_IMAGELIST_NOTIFY_MOUSE_DOWN, data, nullptr); return 0;
        case FRAME_MSG_MOUSE_HOVER: FrameNotifyParent(self, CTL_IMAGELIST_NOTIFY_HOVER, data, nullptr); return 0;
        case FRAME_MSG_DRAG_END: FrameNotifyParent(self, CTL_IMAGELIST_NOTIFY_DRAG_END, data, nullptr); return 0;
        default: return 0;
    }
}

// When imageList is given, the caller owns the returned handle and must close it. When it is null,
// the duplicate made by the message is closed here, as it would leak otherwise.
void CtlImageListGetImage(FrameId frameId, HFrameImageList* imageList, int32_t* index) {
    CtlImageListImage image{nullptr, -1};
    FrameSendMsg(frameId, CTL_IMAGELIST_MSG_GET_IMAGE, nullptr, &image);
    if (imageList)
        *imageList = image.imageList;
    else
        HandleCloseSafe(image.imageList);
    if (index)
        *index = image.index;
}
