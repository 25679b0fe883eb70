#include "Ui/Game/Party/PtPartyEntry.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

constexpr uint32_t NAME_STYLES = 0x8000;
constexpr uint32_t COUNT_STYLES = 0x88000;
constexpr uint32_t COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t TEXT_COUNT = 1221;
// Select flags of a click on the row: twice (3) or once (6).
constexpr uint32_t SELECT_DOUBLE = 3;
constexpr uint32_t SELECT_SINGLE = 6;

class CPtPartyEntry : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        m_partyId = PtWordOf(*static_cast<void* const*>(data));
        ASSERTMSG(m_partyId, "partyId");
        const FrameId selection =
            FrameCreate(m_frameId, 0, PT_PARTY_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, u"Selection");
        FrameSetDepth(selection, -1);
        FrameCreate(m_frameId, NAME_STYLES, PT_PARTY_ENTRY_CHILD_NAME, CtlTextProc, nullptr, u"NameProf");
        FrameCreate(m_frameId, COUNT_STYLES, PT_PARTY_ENTRY_CHILD_COUNT, CtlTextProc, nullptr, u"TxtCount");
        Refresh();
        ShowLeader();
        if (const uint32_t target = AvSelectGetTarget())
            OnTarget(target);
        FrameRegisterBroadcast(m_frameId, UI_MSG_TARGET_CHANGED);
        PtUtilRegisterPartyMessages(m_frameId);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0 || !mouse.direct)
            return;
        if (const PartyCliPlayer* leader = PartyCliGetPlayer(m_partyId, 0)) {
            UiMsgGameSelect select{(mouse.flags & 1) ? SELECT_DOUBLE : SELECT_SINGLE, leader->playerId};
            FrameBroadcast(UI_MSG_PLAYER_AGENT_SELECT, &select, nullptr);
        }
        PtSelection s{Type(), 1, m_partyId};
        FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &s, nullptr);
    }

    void OnMouseHover(void* data) override {
        FrameSendMsg(FrameGetChild(m_frameId, PT_PARTY_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HOVER, data,
                     nullptr);
    }

    void OnSelection(const PtSelection& s) {
        if (s.value != m_partyId || s.memberType != Type())
            return;
        FrameSendMsg(FrameGetChild(m_frameId, PT_PARTY_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT,
                     PtWord(s.valid), nullptr);
        uint32_t color = s.valid ? COLOR_SELECTED : COLOR_NORMAL;
        for (int32_t code : {PT_PARTY_ENTRY_CHILD_NAME, PT_PARTY_ENTRY_CHILD_COUNT})
            FrameSendMsg(FrameGetChild(m_frameId, code), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        if (msgId == UI_MSG_TARGET_CHANGED) {
            OnTarget(AvSelectGetTarget());
            return;
        }
        if (!PtUtilIsPartyMessage(msgId) || !data || *static_cast<const uint32_t*>(data) != m_partyId)
            return;
        Refresh();
        if (msgId == UI_MSG_PARTY_PLAYER_REMOVE)
            ShowLeader();
    }

    uint32_t Type() const {
        return FrameTestStyles(m_frameId, PT_PARTY_ENTRY_STYLE_INCOMING) ? MEMBER_TYPE_INVITE_IN
                                                                          : MEMBER_TYPE_INVITE_OUT;
    }

    void OnTarget(uint32_t agent) {
        const uint32_t player = agent ? AvCharGetPlayerId(agent) : 0;
        uint32_t position = 0;
        if (!player || !PartyCliFindPlayer(m_partyId, player, &position))
            return;
        PtSelection s{Type(), 1, m_partyId};
        FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &s, nullptr);
    }

    void ShowLeader() {
        // A leader the character client has no name for yet keeps the row's last name.
        if (!PartyCliGetPlayer(m_partyId, 0))
            return;
        if (const char16_t* name = PtUtilGetLeaderName(m_partyId))
            FrameSendMsg(FrameGetChild(m_frameId, PT_PARTY_ENTRY_CHILD_NAME), CTL_TEXT_MSG_SET_CODED_TEXT,
                         const_cast<char16_t*>(name), nullptr);
    }

    void Refresh() {
        const uint32_t members = PtUtilGetMemberCount(m_partyId);
        const FrameId count = FrameGetChild(m_frameId, PT_PARTY_ENTRY_CHILD_COUNT);
        if (members < 2) {
            FrameShow(count, false);
            FrameApplyForm(m_frameId, u"PartyEntry-NoCount");
            return;
        }
        FrameSendMsg(count, CTL_TEXT_MSG_SET_CODED_TEXT,
                     const_cast<char16_t*>(TextEncode(TEXT_COUNT, TEXT_PARAM_NUM1, members, TEXT_PARAM_END)), nullptr);
        FrameShow(count, true);
        FrameApplyForm(m_frameId, u"PartyEntry");
    }

    uint32_t m_partyId = 0;
};

}  // namespace

uintptr_t PtPartyEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* entry = UiCtlInstanceGet<CPtPartyEntry>(hdr);
        if (hdr->msgId >= FRAME_UI_MSG) {
            entry->OnUiMessage(hdr->msgId, data);
            return FrameCallBaseProc(hdr, data, result);
        }
        if (hdr->msgId == PT_ROW_MSG_SELECTION) {
            entry->OnSelection(*static_cast<const PtSelection*>(data));
            return 0;
        }
    }
    return UiCtlInstanceProc<CPtPartyEntry>(hdr, data, result);
}
