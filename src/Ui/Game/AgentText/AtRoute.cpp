/*
 * Turns agent text messages into child frames of a view: it creates them, destroys them or
 * forwards data to them. No table of frames is kept; a child code worked out from a range and an
 * agent id leads each message back to the right child. Messages that add or update carry a record,
 * while those that end a text carry the agent id itself in the data pointer. The result tells the
 * caller whether the message is used up.
 */
#include "AgentView/AvChar.h"
#include "Base/Rtl/Log.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/AgentText/AtFloat.h"
#include "Ui/Game/AgentText/AtModelNumber.h"
#include "Ui/Game/AgentText/AtModelText.h"
#include "Ui/Game/AgentText/AtMonolog.h"
#include "Ui/Game/AgentText/AtName.h"
#include "Char/Cli/ChCliChat.h"
#include "Ui/Game/GmView.h"

namespace {

constexpr uint32_t NAME_STYLES = 0x100;
constexpr uint32_t STATUS_MARKER_BIT = 0x80000000;

// The pointer's value is the id, so it must not be dereferenced.
uint32_t AgentOf(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

// The child code of an agent's text; false (logged) for an agent id that does not fit.
bool Code(int32_t range, uint32_t agent, int32_t* code) {
    return GmViewAgentCodeChecked(range, agent, code);
}

void Destroy(FrameId view, int32_t range, uint32_t agent) {
    int32_t code;
    if (Code(range, agent, &code))
        GmViewDestroyChildren(view, code);
}

// Gives 0 when the agent id has no code. A depth of 0 means that the frame keeps the depth it was
// created with.
FrameId Create(FrameId view, int32_t range, uint32_t agent, uint32_t styles, FrameProc proc, const void* record,
               int32_t depth) {
    int32_t code;
    if (!Code(range, agent, &code))
        return 0;
    const FrameId frame = FrameCreate(view, styles, code, proc, const_cast<void*>(record), nullptr);
    // A nonzero id alone is not enough: the frame's procedure has already run for its creation, so
    // validity is checked before the depth is set.
    if (frame && FrameIsValid(frame) && depth)
        FrameSetDepth(frame, depth);
    return frame;
}

void OnName(FrameId view, const IAgentView::AvUiAgentText* record) {
    if (!record)
        return;
    // A record without a name is logged and dropped before any frame exists; a null record is
    // dropped silently.
    if (!record->name) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Agent text: a name plate of agent %u without a name ignored", record->agentId);
        return;
    }
    Create(view, GM_VIEW_AGENT_RANGE_TEXT_2, record->agentId, NAME_STYLES, AtNameProc, record, 0);
}

// Reaches an existing plate only. An agent without one is skipped, and no plate is made for it.
void SendToName(FrameId view, uint32_t agent, uint32_t msgId, void* data) {
    int32_t code;
    if (!Code(GM_VIEW_AGENT_RANGE_TEXT_2, agent, &code))
        return;
    if (const FrameId plate = FrameGetChild(view, code))
        FrameSendMsg(plate, msgId, data, nullptr);
}

}  // namespace

bool AgentTextOnUiMsg(FrameId view, uint32_t msgId, void* data) {
    switch (msgId) {
        case UI_MSG_AGENT_FLOAT_TEXT:
            // Texts, values and effects share one range, so for the same agent they get the same
            // child code. A null record creates nothing, but the message still counts as handled.
            if (const auto* record = static_cast<const IAgentView::AvUiFloatText*>(data))
                Create(view, GM_VIEW_AGENT_RANGE_TEXT, record->agentId, 0, AtFloatProc, record, AT_DEPTH);
            return true;
        case UI_MSG_AGENT_FLOAT_VALUE:
            if (const auto* record = static_cast<const IAgentView::AvUiFloatValue*>(data))
                Create(view, GM_VIEW_AGENT_RANGE_TEXT, record->agentId, 0, AtModelNumberProc, record, AT_DEPTH);
            return true;
        case UI_MSG_AGENT_FLOAT_EFFECT:
            if (const auto* record = static_cast<const IAgentView::AvUiFloatEffect*>(data))
                Create(view, GM_VIEW_AGENT_RANGE_TEXT, record->agentId, 0, AtModelTextProc, record, AT_DEPTH);
            return true;
        // One call serves the three endings because their frames share that code.
        case UI_MSG_AGENT_FLOAT_TEXT_END:
        case UI_MSG_AGENT_FLOAT_VALUE_END:
        case UI_MSG_AGENT_FLOAT_EFFECT_END: Destroy(view, GM_VIEW_AGENT_RANGE_TEXT, AgentOf(data)); return true;
        case UI_MSG_CHAR_AGENT_TEXT_END: Destroy(view, GM_VIEW_AGENT_RANGE_MONOLOGUE, AgentOf(data)); return true;
        case UI_MSG_AGENT_TEXT_ADD: OnName(view, static_cast<const IAgentView::AvUiAgentText*>(data)); return true;
        case UI_MSG_AGENT_TEXT_REMOVE: Destroy(view, GM_VIEW_AGENT_RANGE_TEXT_2, AgentOf(data)); return true;
        case UI_MSG_AGENT_TEXT_UPDATE:
            // The name is checked here as it is for a new plate, so an update cannot hand the
            // plate a record without one.
            if (const auto* record = static_cast<const IAgentView::AvUiAgentText*>(data)) {
                if (!record->name)
                    LogMsgAnsi(LOG_TYPE_ERROR, "Agent text: a name of agent %u without a name ignored",
                               record->agentId);
                else
                    SendToName(view, record->agentId, UI_MSG_AGENT_NAME_UPDATE, data);
            }
            return true;
        case UI_MSG_AV_CHAR_STATUS:
            // The test reads the changed mask, not the new status: 0x80000001 is forwarded,
            // 0x00000001 is not.
            if (const auto* status = static_cast<const AvUiCharStatus*>(data); status &&
                                                                               (status->changed & STATUS_MARKER_BIT))
                SendToName(view, status->agentId, UI_MSG_AV_CHAR_STATUS, data);
            return false;  // the view's other windows follow the status too
        default: return false;
    }
}
