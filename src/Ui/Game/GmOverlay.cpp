// The screen colour overlay: see GmOverlay.h.
#include "Ui/Game/GmOverlay.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"

namespace {

// The frame procedure builds one solid-colour material at creation, keeps it in the frame's
// parameter slot, draws it as a single quad on each paint and closes it on destroy. That slot is
// the only state, so painting relies on creation having filled it.
constexpr uint32_t LAYER_FLAGS = 18, MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t CONTENT_LAYER = 8;

}  // namespace

HGrMaterial GmOverlayMaterial(uint32_t colour, uint32_t textureOp) {
    HGrTexture texture = GrTextureCreateSolid(colour);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &textureOp, &LAYER_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // The texture handle is local to this function, so it is given up here, but only after the
    // material has been built from it.
    HandleClose(texture);
    return material;
}

uintptr_t GmOverlayProc(const FrameMsgHdr* hdr, void* data, void* /*result*/) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            // The data points to the create parameter, which is itself a pointer, hence the double
            // indirection; null data gives a null record and trips the assert.
            const auto* record = data ? *static_cast<const uint32_t* const*>(data) : nullptr;
            ASSERTMSG(record, "msg.createParam");
            *hdr->param = GmOverlayMaterial(*record, GM_OVERLAY_TEXTURE_OP);
            break;
        }
        case FRAME_MSG_PAINT: {
            // Whatever layers are asked for, the one quad is rebuilt on its own layer.
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            FrameAddContentMaterial(hdr->frameId, FrameRect{0, 0, paint.width, paint.height},
                                    static_cast<HGrMaterial>(*hdr->param), Coord2f{1, 1}, Coord2f{0, 0},
                                    CONTENT_LAYER, nullptr);
            break;
        }
        case FRAME_MSG_DESTROY:
            HandleCloseSafe(static_cast<HGrMaterial>(*hdr->param));
            *hdr->param = nullptr;
            break;
        default:
            break;
    }
    return 0;
}
