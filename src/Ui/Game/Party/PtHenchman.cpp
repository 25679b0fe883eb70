/*
 * Runs a henchman's row in a party list: it wraps one member bar, child 0, and ties it to an agent
 * id. Selections travel both ways, up from the bar as a PtSelection and down from the owner as a
 * mark on the bar.
 */
#include "Ui/Game/Party/PtHenchman.h"

#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Game/GmAgentStatus.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

constexpr uint32_t PLACE_BAR = 96;
constexpr uint32_t MEASURE_BAR = 48;

class CPtHenchman {
public:
    // Only the agent id is kept from the message. m_frameId must be set beforehand, as the bar is
    // created under it.
    void OnCreate(void* createParam) {
        ASSERTMSG(createParam, "msg.createParam");
        const auto& msg = *static_cast<const UiMsgPartyHenchman*>(createParam);
        ASSERTMSG(msg.entry, "uiMsg.henchman");
        m_agentId = msg.entry->agentId;
        FrameEnable(PtUtilCreateMemberBar(m_frameId, m_agentId), FrameIsEnabled(m_frameId));
    }

    bool OnMessage(uint32_t msgId, void* data, void* /*result*/) {
        switch (msgId) {
            case PT_ROW_MSG_SELECTION: {
                const auto& s = *static_cast<const PtSelection*>(data);
                // A selection naming another member leaves this bar's mark unchanged.
                if (s.memberType == MEMBER_TYPE_HENCHMAN && s.value == m_agentId)
                    FrameSendMsg(FrameGetChild(m_frameId, 0), AGENT_STATUS_MSG_MARK_TARGET, PtWord(s.valid), nullptr);
                return true;
            }
            case FRAME_MSG_CHILD_NOTIFY: {
                const auto& n = *static_cast<const FrameNotifyMsg*>(data);
                if (n.childCode == 0 && n.notifyId == AGENT_STATUS_NOTIFY_SELECTED) {
                    PtSelection s{MEMBER_TYPE_HENCHMAN, PtWordOf(n.data), m_agentId};
                    FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &s, nullptr);
                }
                return false;
            }
            default: return false;
        }
    }

    // A non-null occupied means measuring, which uses 48; placing uses 96.
    void Place(FrameRect* m, Coord2f* occupied) {
        UiCtlMarginsPut(FrameGetChild(m_frameId, 0), occupied ? MEASURE_BAR : PLACE_BAR, m, occupied);
    }

    FrameId m_frameId = 0;
    uint32_t m_agentId = 0;
};

}  // namespace

uintptr_t PtHenchmanProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return PtRowDispatch<CPtHenchman>(hdr, data, result);
}
