#include "Ui/Game/GmView.h"

#include "AgentView/AvApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmViewLoop.h"

namespace {

constexpr uint32_t kTickMessages[] = {FRAME_MSG_RENDER_START, FRAME_MSG_UPDATE, FRAME_MSG_PREPARE};

}  // namespace

uintptr_t GmViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->msgId != FRAME_MSG_DESTROY)
        GmViewLoopRefreshFrustum();
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        GmViewLoopAttach(hdr->frameId, nullptr);
        // The camera starts over and follows the agent the views are centred on.
        GmCamReset();
        GmCamSetAgent(AvGetViewAgent());
        for (uint32_t msgId : kTickMessages)
            FrameRegisterBroadcast(hdr->frameId, msgId);
        FrameEnableRender3d(hdr->frameId, 1);
        break;
    case FRAME_MSG_DESTROY:
        for (uint32_t msgId : kTickMessages)
            FrameUnregisterBroadcast(hdr->frameId, msgId);
        GmViewLoopAttach(0, nullptr);
        GmCamReset();
        break;
    case FRAME_MSG_RENDER_START: GmViewLoopRenderStart(static_cast<const FrameRenderStartMsg*>(data)); return 0;
    case FRAME_MSG_UPDATE: GmViewLoopUpdate(static_cast<const FrameUpdateMsg*>(data)); return 0;
    case FRAME_MSG_PREPARE: GmViewRenderScene(hdr->frameId, *static_cast<const float*>(data)); return 0;
    case FRAME_MSG_RENDER_3D: GmViewLoopRender3d(); return 0;
    default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
