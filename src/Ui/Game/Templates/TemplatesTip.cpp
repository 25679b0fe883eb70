// The template tooltip: see TemplatesTip.h.
#include "Ui/Game/Templates/TemplatesTip.h"

#include "Base/Os/Assert.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Templates/TemplatesSummary.h"

namespace {

// The create message's data points at the parameter pointer, hence the double dereference. Both
// fields are handed on by value, so nothing here keeps the caller's struct after creation.
void Create(FrameId self, void* data) {
    ASSERTMSG(data && *static_cast<void* const*>(data), "msg.createParam");
    const auto& param = *static_cast<const TemplatesTipParam*>(*static_cast<void* const*>(data));
    ASSERTMSG(param.templateId, "createParam.templateId");
    FrameSetMouseFlags(self, 0, ~0u);
    const FrameId summary =
        FrameCreate(self, TEMPLATES_SUMMARY_STYLE_STATIC, TEMPLATES_TIP_CHILD_SUMMARY, TemplatesSummaryProc, nullptr, nullptr);
    // The ids travel in the message's data pointer itself, not behind it, so agent 0 arrives as
    // null.
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{param.agent}), nullptr);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, reinterpret_cast<void*>(uintptr_t{param.templateId}),
                 nullptr);
}

}  // namespace

uintptr_t TemplatesTipProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlTipProc; return 0;
        // Breaks instead of returning, so the tip base also gets the create message, after the
        // summary child has been made.
        case FRAME_MSG_CREATE: Create(hdr->frameId, data); break;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(FrameGetChild(hdr->frameId, TEMPLATES_TIP_CHILD_SUMMARY), Coord2f{0, 0},
                         Coord2f{layout.width, layout.height});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // Offers the summary the given width but a height too large to matter, so the size it
            // reports is not cut to the height offered to the tip.
            FrameMeasure(measure.size, FrameGetChild(hdr->frameId, TEMPLATES_TIP_CHILD_SUMMARY),
                         Coord2f{measure.width, 100000});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
