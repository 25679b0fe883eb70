// The drag model: see CtlDragModel.h.
#include "Engine/Controls/CtlDragModel.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"

namespace {

// The frame's param word is the model handle itself, with no instance object behind it: create and
// the set message both go through SetModel, which swaps the held reference and asks for a repaint,
// paint adds the held model, and destroy releases it.
void SetModel(const FrameMsgHdr* hdr, HGrModel model) {
    ASSERTMSG(hdr->param, "prop");
    auto*& held = reinterpret_cast<HGrModel&>(*hdr->param);
    HandleCloseSafe(held);
    held = model ? HandleDuplicate(model) : nullptr;
    FrameInvalidate(hdr->frameId);
}

}  // namespace

uintptr_t CtlDragModelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    (void)result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            // The create parameter arrives by address and is itself a pointer to a handle. A null
            // pointer starts the frame empty.
            const HGrModel* model = *static_cast<HGrModel* const*>(data);
            SetModel(hdr, model ? *model : nullptr);
            return 0;
        }
        case FRAME_MSG_PAINT: {
            // Only while layer 4 itself is rebuilt: adding to any other layer is refused.
            HGrModel model = static_cast<HGrModel>(*hdr->param);
            if (model && (static_cast<const FramePaintMsg*>(data)->layerMask & (1u << 4)))
                FrameAddContentModels(hdr->frameId, 1, &model, 4);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            HandleCloseSafe(static_cast<HGrModel>(*hdr->param));
            *hdr->param = nullptr;
            return 0;
        // Here data is the handle itself, not a pointer to one as on create.
        case CTL_DRAGMODEL_MSG_SET_MODEL: SetModel(hdr, static_cast<HGrModel>(data)); return 0;
        default: return 0;
    }
}
