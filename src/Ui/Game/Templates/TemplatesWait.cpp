// The template list's waiting frame: see TemplatesWait.h.
#include "Ui/Game/Templates/TemplatesWait.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/AcctTemplate.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Controls/UiCtlTip.h"

uintptr_t TemplatesWaitProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlTipProc;
        return 0;
    }
    // Creation only checks the parameter: neither value is stored, and the message still goes on
    // to the tip base below.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(data && *static_cast<void* const*>(data), "msg.createParam");
        const auto& param = *static_cast<const TemplatesWaitParam*>(*static_cast<void* const*>(data));
        ASSERTMSG(param.type < ACCOUNT_TEMPLATE_TYPES, "createParam.templateType < ACCOUNT_TEMPLATE_TYPES");
        // With TEMPLATES_WAIT_TYPES at 1, the one wait type that passes is 0; a new type needs
        // that constant raised first.
        ASSERTMSG(param.waitType < TEMPLATES_WAIT_TYPES, "createParam.waitType < TEMPLATES_WAIT_TYPES");
    }
    return FrameCallBaseProc(hdr, data, result);
}
