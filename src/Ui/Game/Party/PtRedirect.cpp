/*
 * Runs a panel whose text and button depend on whether the own player leads the party. Update
 * reads that from PartyCliIsLeader at creation and again on each UI_MSG_PARTY_LEADER, so both
 * children must exist before it first runs. A click on the button is passed to PartyCliRedirect.
 */
#include "Ui/Game/Party/PtRedirect.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

constexpr uint32_t BUTTON_STYLES = 0x440000;
constexpr uint32_t TEXT_STYLES = 0x24000;
constexpr uint32_t TEXT_BUTTON = 1226;
constexpr uint32_t TEXT_LEADER = 1224;
constexpr uint32_t TEXT_MEMBER = 1225;

void Update(FrameId panel) {
    const FrameId button = FrameGetChild(panel, PT_REDIRECT_CHILD_BUTTON);
    ASSERTMSG(button, "redirBtn");
    const bool leader = PartyCliIsLeader();
    FrameSendMsg(FrameGetChild(panel, PT_REDIRECT_CHILD_TEXT), CTL_TEXT_MSG_SET_CODED_TEXT,
                 const_cast<char16_t*>(TextEncodeId(leader ? TEXT_LEADER : TEXT_MEMBER)), nullptr);
    // Only the button depends on the leader; the panel itself is shown on each update.
    FrameShow(button, leader);
    FrameShow(panel, true);
}

}  // namespace

uintptr_t PtRedirectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameCreate(hdr->frameId, BUTTON_STYLES, PT_REDIRECT_CHILD_BUTTON, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_BUTTON)), u"BtnRedirect");
            // The leader's text is just a start value: Update, called next, sets the one that
            // applies.
            FrameCreate(hdr->frameId, TEXT_STYLES, PT_REDIRECT_CHILD_TEXT, CtlTextProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_LEADER)), u"TxtRedirect");
            Update(hdr->frameId);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_PARTY_LEADER);
            FrameApplyForm(hdr->frameId, u"PtRedirect");
            break;
        case UI_MSG_PARTY_LEADER: Update(hdr->frameId); break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = static_cast<const FrameNotifyMsg*>(data);
            if (n && n->childCode == PT_REDIRECT_CHILD_BUTTON && n->notifyId == CTL_BTN_NOTIFY_CLICKED)
                PartyCliRedirect();
            break;
        }
        default: break;
    }
    // Handled messages go on to the base procedure as well, and its result is the one returned.
    return FrameCallBaseProc(hdr, data, result);
}
