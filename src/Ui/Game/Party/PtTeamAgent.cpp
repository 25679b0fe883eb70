/*
 * Runs the row of one allied agent: a member bar and a commander button that is visible only while
 * CharCliPetGet finds a pet for the agent. OnCreate builds both children and then calls PetUpdate,
 * which a later UI_MSG_PET_ADD for the same agent calls again. Button and commander stay in step
 * by broadcasts: a click goes out as show or hide, and the opened and closed messages come back to
 * set the checked state.
 */
#include "Ui/Game/Party/PtTeamAgent.h"

#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Engine/Controls/CtlBtn.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Game/Party/PtAgentCommanderBtn.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

using Ids = std::initializer_list<uint32_t>;

// Must match the literal 0 that PtUtilCreateMemberBar passes to FrameCreate and PtUtilEnableRow
// looks up.
constexpr int32_t CHILD_BAR = 0;
constexpr int32_t CHILD_COMMANDER = 1;
constexpr uint32_t PLACE_COMMANDER = 148;
constexpr uint32_t PLACE_BAR = 96;
constexpr uint32_t MEASURE_BAR = 48;

class CPtTeamAgent {
public:
    void OnCreate(void* createParam) {
        ASSERTMSG(createParam, "msg.createParam");
        const auto& msg = *static_cast<const UiMsgPartyMinionAdd*>(createParam);
        ASSERTMSG(msg.agentId, "uiMsg.teamAgent");
        m_agentId = *msg.agentId;
        // The new bar takes over the row's enabled state as it is at this moment.
        FrameEnable(PtUtilCreateMemberBar(m_frameId, m_agentId), FrameIsEnabled(m_frameId));
        PtAgentCommanderBtnCreate(m_frameId);
        FrameRegisterBroadcast(m_frameId, UI_MSG_PET_ADD);
        // The parent is not notified during creation, only when an existing row's agent becomes a
        // pet.
        PetUpdate(false);
    }

    void PetUpdate(bool notify) {
        const FrameId button = FrameGetChild(m_frameId, CHILD_COMMANDER);
        CharPet pet{};
        const bool isPet = CharCliPetGet(m_agentId, &pet);
        // Runs before the early return, so the button is also hidden for an agent that is no pet.
        FrameShow(button, isPet);
        if (!isPet)
            return;
        uint32_t iterator = 0, position = 0;
        bool found = false;
        // Counts pets from one until this agent turns up. The third pet with two active heroes
        // gets position 3 and number 5.
        while (!found && PetEnum(&iterator, &pet)) {
            ++position;
            found = pet.agent == m_agentId;
        }
        ASSERTMSG(found, "agentId");
        m_number = position + CharCliHeroGetActiveCount();
        PtAgentCommanderBtnSetNumber(button, m_number);
        // Whoever answers the query writes through this pointer; without an answer it stays 0 and
        // the button is unchecked.
        uint32_t open = 0;
        PtCommanderQuery query{m_agentId, &open};
        FrameBroadcast(UI_MSG_PET_COMMANDER_QUERY, &query, nullptr);
        FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, PtWord(open), nullptr);
        for (uint32_t id : Ids{UI_MSG_PET_COMMANDER_CLOSED, UI_MSG_PET_COMMANDER_OPENED, UI_MSG_PET_COMMANDER_NUMBER})
            FrameRegisterBroadcast(m_frameId, id);
        if (notify)
            FrameNotifyParent(m_frameId, PT_NOTIFY_PET, PtWord(m_agentId), nullptr);
    }

    bool OnMessage(uint32_t msgId, void* data, void* /*result*/) {
        switch (msgId) {
            case UI_MSG_PET_ADD:
                if (data && *static_cast<const uint32_t*>(data) == m_agentId)
                    PetUpdate(true);
                return false;
            case UI_MSG_PET_COMMANDER_NUMBER: {
                const auto* msg = static_cast<const PtCommanderNumber*>(data);
                // Only the row of the requested agent writes the number, so the other rows leave
                // the asker's value untouched.
                if (msg && msg->agentId == m_agentId && msg->number)
                    *msg->number = m_number;
                return false;
            }
            case UI_MSG_PET_COMMANDER_OPENED:
            case UI_MSG_PET_COMMANDER_CLOSED: {
                if (!data || *static_cast<const uint32_t*>(data) != m_agentId)
                    return false;
                const FrameId button = FrameGetChild(m_frameId, CHILD_COMMANDER);
                ASSERTMSG(button, "petFrame");
                FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, PtWord(msgId == UI_MSG_PET_COMMANDER_OPENED), nullptr);
                return false;
            }
            case FRAME_MSG_CHILD_NOTIFY: {
                const auto& n = *static_cast<const FrameNotifyMsg*>(data);
                if (n.childCode == CHILD_COMMANDER &&
                    (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)) {
                    PtCommanderAgent msg{m_agentId, 0};
                    FrameBroadcast(n.notifyId == CTL_BTN_NOTIFY_CHECKED ? UI_MSG_PET_COMMANDER_SHOW
                                                                        : UI_MSG_PET_COMMANDER_HIDE,
                                   &msg, nullptr);
                }
                return false;
            }
            default: return false;
        }
    }

    // A non-null occupied selects the measuring flags for the bar. Both placements share the same
    // rectangle and size, so a hidden button is skipped.
    void Place(FrameRect* m, Coord2f* occupied) {
        const uint32_t barFlags = occupied ? MEASURE_BAR : PLACE_BAR;
        const FrameId button = FrameGetChild(m_frameId, CHILD_COMMANDER);
        if (button && FrameIsShown(button))
            UiCtlMarginsPut(button, PLACE_COMMANDER, m, occupied);
        UiCtlMarginsPut(FrameGetChild(m_frameId, CHILD_BAR), barFlags, m, occupied);
    }

    // OnCreate already uses this as the parent of its children, so it has to be set before that
    // call.
    FrameId m_frameId = 0;
    uint32_t m_agentId = 0;
    // Stays 0 until PetUpdate finds the agent among the pets.
    uint32_t m_number = 0;
};

}  // namespace

uintptr_t PtTeamAgentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return PtRowDispatch<CPtTeamAgent>(hdr, data, result);
}
