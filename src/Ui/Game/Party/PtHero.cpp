/*
 * Builds one roster row from a member bar and, when the hero belongs to this client's player, a
 * commander toggle button. OnCreate copies the ids out of the announcing message, and later work
 * goes by those copies. A selection made on the bar goes up to the parent as a hero code, and a
 * selection message that names this hero comes back down to mark the bar. The commander button
 * talks by broadcast: checking or unchecking it asks for the commander panel to be shown or
 * hidden, and the opened and closed broadcasts set its check.
 */
#include "Ui/Game/Party/PtHero.h"

#include "Engine/Controls/CtlBtn.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Game/GmAgentStatus.h"
#include "Ui/Game/Party/PtAgentCommanderBtn.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

constexpr int32_t CHILD_BAR = 0;
constexpr int32_t CHILD_COMMANDER = 1;
constexpr uint32_t PLACE_COMMANDER = 134;
constexpr uint32_t PLACE_BAR = 96;
constexpr uint32_t MEASURE_BAR = 34;
constexpr float GAP = 2;
// Hero id of a row whose hero is not known yet.
constexpr uint32_t HERO_NONE = 38;
// Private to this file: PtHeroGetSlot sends it and OnMessage answers with the slot.
constexpr uint32_t MSG_GET_SLOT = 0x7FFFFF00;

class CPtHero {
public:
    void OnCreate(void* createParam) {
        ASSERTMSG(createParam, "msg.createParam");
        const auto& msg = *static_cast<const UiMsgPartyHero*>(createParam);
        ASSERTMSG(msg.entry, "uiMsg.hero");
        m_agentId = msg.entry->agentId;
        m_heroId = msg.entry->valueA;
        m_ownerId = msg.entry->ownerPlayerId;
        const bool outpost = MissionCliGetMap() == MISSION_MAP_OUTPOST;
        PtUtilCreateMemberBar(m_frameId, m_agentId, outpost ? AGENT_STATUS_STYLE_TRACK_VIEW : 0);
        // Another player's hero gets no button and no registration for the commander broadcasts,
        // so the handler that asserts the button is only registered for where the button exists.
        if (m_ownerId != MissionCliGetPlayerId())
            return;
        const FrameId button = PtAgentCommanderBtnCreate(m_frameId);
        // The panel may already be open when the row is built. The query carries a pointer to this
        // word for a handler to fill; without an answer it stays 0 and the button starts
        // unchecked.
        uint32_t open = 0;
        PtCommanderQuery query{m_agentId, &open};
        FrameBroadcast(UI_MSG_HERO_COMMANDER_QUERY, &query, nullptr);
        FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, PtWord(open), nullptr);
        FrameRegisterBroadcast(m_frameId, UI_MSG_HERO_COMMANDER_OPENED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_HERO_COMMANDER_CLOSED);
    }

    bool OnMessage(uint32_t msgId, void* data, void* result) {
        switch (msgId) {
            case PT_ROW_MSG_SLOT:
                // Slots count from 0 and the button's number from 1, so slot 0 shows 1. A row
                // without a button still keeps its slot.
                m_slot = static_cast<int32_t>(PtWordOf(data));
                if (const FrameId button = FrameGetChild(m_frameId, CHILD_COMMANDER))
                    PtAgentCommanderBtnSetNumber(button, static_cast<uint32_t>(m_slot) + 1);
                return true;
            case MSG_GET_SLOT: *static_cast<int32_t*>(result) = m_slot; return true;
            case PT_ROW_MSG_SELECTION: {
                const auto& s = *static_cast<const PtSelection*>(data);
                uint32_t owner = 0, agent = 0;
                PtUtilSplitHeroCode(s.value, &owner, &agent);
                // Only a selection that names this very hero touches the bar: valid nonzero marks
                // it, valid 0 clears the mark. A selection of another member leaves the bar as it
                // is, so the old one has to be deselected by its own message.
                if (s.memberType == MEMBER_TYPE_HERO && owner == m_ownerId && agent == m_agentId)
                    FrameSendMsg(FrameGetChild(m_frameId, CHILD_BAR), AGENT_STATUS_MSG_MARK_TARGET, PtWord(s.valid),
                                 nullptr);
                return true;
            }
            case UI_MSG_HERO_COMMANDER_OPENED:
            case UI_MSG_HERO_COMMANDER_CLOSED: {
                // The broadcast reaches the rows of all own heroes, so the agent id picks the one
                // it concerns.
                if (!data || *static_cast<const uint32_t*>(data) != m_agentId)
                    return false;
                const FrameId button = FrameGetChild(m_frameId, CHILD_COMMANDER);
                ASSERTMSG(button, "commanderBtnFrame");
                FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, PtWord(msgId == UI_MSG_HERO_COMMANDER_OPENED), nullptr);
                return false;
            }
            case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(*static_cast<const FrameNotifyMsg*>(data)); return false;
            default: return false;
        }
    }

    // One routine for two passes: with occupied set it adds up the room needed, without it the
    // children are placed. Both passes must take button, gap and bar in the same order, or the
    // measured size would not fit the placement.
    void Place(FrameRect* m, Coord2f* occupied) {
        const uint32_t barFlags = occupied ? MEASURE_BAR : PLACE_BAR;
        // A row without a button gives up the button's width all the same, which keeps the bars of
        // all rows in line.
        if (const FrameId button = FrameGetChild(m_frameId, CHILD_COMMANDER))
            UiCtlMarginsPut(button, PLACE_COMMANDER, m, occupied);
        else if (occupied)
            FrameMarginsReserve(PT_COMMANDER_BTN_SIZE, FRAME_MARGINS_LEFT, m, occupied);
        else
            FrameMarginsShrink(PT_COMMANDER_BTN_SIZE, FRAME_MARGINS_LEFT, m);
        if (occupied)
            FrameMarginsReserve(GAP, FRAME_MARGINS_LEFT, m, occupied);
        else
            FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, m);
        UiCtlMarginsPut(FrameGetChild(m_frameId, CHILD_BAR), barFlags, m, occupied);
    }

    void OnChildNotify(const FrameNotifyMsg& n) {
        if (n.childCode == CHILD_BAR && n.notifyId == AGENT_STATUS_NOTIFY_SELECTED) {
            // The bar's data word becomes valid, so one notification serves both selecting and
            // deselecting. A hero code of 0 is not sent on.
            PtSelection s{MEMBER_TYPE_HERO, PtWordOf(n.data), PtUtilMakeHeroCode(m_ownerId, m_agentId)};
            if (s.value)
                FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &s, nullptr);
        } else if (n.childCode == CHILD_COMMANDER && n.notifyId == CTL_BTN_NOTIFY_CHECKED) {
            PtCommanderAgent msg{m_agentId, 0};
            FrameBroadcast(UI_MSG_HERO_COMMANDER_SHOW, &msg, nullptr);
        } else if (n.childCode == CHILD_COMMANDER && n.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
            PtCommanderAgent msg{m_agentId, 0};
            FrameBroadcast(UI_MSG_HERO_COMMANDER_HIDE, &msg, nullptr);
        }
    }

    FrameId m_frameId = 0;
    uint32_t m_agentId = 0;
    uint32_t m_heroId = HERO_NONE;
    uint32_t m_ownerId = 0;
    int32_t m_slot = -1;
};

}  // namespace

uintptr_t PtHeroProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return PtRowDispatch<CPtHero>(hdr, data, result);
}

int32_t PtHeroGetSlot(FrameId heroRow) {
    // Preset to -1, so a receiver that does not answer looks the same as a row whose slot is not
    // set.
    int32_t slot = -1;
    FrameSendMsg(heroRow, MSG_GET_SLOT, nullptr, &slot);
    return slot;
}
