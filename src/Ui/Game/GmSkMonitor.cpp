/*
 * Shows the skills agents use as short-lived progress items, in one row for each agent. The
 * monitor creates a row on an agent's first use and hands it that message directly; later ones
 * reach the row through its own broadcast registration. A row places each use under a child code
 * from one of two rings, for activations and instant uses, and a timer with the same code as its
 * id later fades the item out. Rows of agents that are not the manual target stay alive at opacity
 * 0 and go on collecting items, so a target change only has to fade two rows.
 */
#include "Ui/Game/GmSkMonitor.h"
#include "AgentView/AvSelect.h"
#include "Ui/Game/Help/HelpGuide.h"

#include "AgentView/AvChar.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliAgentEvent.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSkProgress.h"
#include "Ui/Game/GmChat.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t ALL_MOUSE = 0xFFFFFFFF;
constexpr uint32_t ROW_STYLES = FRAME_STYLE_FILL_PARENT, ITEM_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t FADE_FROM_SOURCE = 4, FADE_DESTROY = 1;
constexpr float ITEM_FADE_IN_SECONDS = 0.1f;
// The number of child codes reserved for rows. An agent id below it keeps RowCode inside the row
// range.
constexpr uint32_t AGENT_LIMIT = GM_SK_MONITOR_ROW_TERM - GM_SK_MONITOR_ROW_FIRST;
// The skill-use messages: instant use is the character client's agent event 48.
constexpr uint32_t MSG_INSTANT = UI_MSG_CHAR_EVENT_48;

// The agent and skill of a skill-use message.
struct SkillUse {
    uint32_t agent, skill;
    float seconds;
};
// Brings the three message layouts into one form, in which 0 seconds means there is no time to
// show.
SkillUse ReadUse(uint32_t msgId, const void* data) {
    ASSERTMSG(data, "data");
    if (msgId == UI_MSG_AV_CHAR_SKILL_START) {
        const auto& s = *static_cast<const AvUiCharSkill*>(data);
        // The strips show the record's first time; a time that is no time shows as none.
        return {s.agentId, s.skillId, std::isfinite(s.impact) && s.impact > 0 ? s.impact : 0.0f};
    }
    if (msgId == MSG_INSTANT) {
        const auto& v = *static_cast<const CharUiAgentValue*>(data);
        return {v.agent, v.value, 0};
    }
    // Any other id is read with this layout, so a message with a different one needs its own
    // branch above.
    const auto& v = *static_cast<const AvUiCharValue*>(data);
    return {v.agentId, v.value, 0};
}

bool IsRowAgent(uint32_t agent) {
    return agent && agent < AGENT_LIMIT;
}
int32_t RowCode(uint32_t agent) {
    return GM_SK_MONITOR_ROW_FIRST + static_cast<int32_t>(agent);
}
// Both code ranges exclude their end. The code alone tells what kind of item a child is, and
// layout and timer handling rely on that.
bool IsInstantCode(int32_t code) {
    return code >= GM_SK_MONITOR_INSTANT_FIRST && code < GM_SK_MONITOR_INSTANT_TERM;
}
bool IsActivationCode(int32_t code) {
    return code >= GM_SK_MONITOR_ACTIVATION_FIRST && code < GM_SK_MONITOR_ACTIVATION_TERM;
}

// ---- Agent row ---------------------------------------------------------------------

class CAgentRow : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The create parameter is the agent id itself carried in a pointer, not the address of
        // one; AddAgentRow packs it the same way.
        m_agentId = FrameWordOf(*static_cast<void* const*>(data));
        ASSERTMSG(m_agentId, "m_agentId");
        FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE);
        for (uint32_t id : {uint32_t{UI_MSG_AV_CHAR_SKILL_DONE}, MSG_INSTANT, uint32_t{UI_MSG_AV_CHAR_SKILL_END},
                            uint32_t{UI_MSG_AV_CHAR_SKILL_START}})
            FrameRegisterBroadcast(m_frameId, id);
    }
    // Broadcasts come to each row whatever agent they concern, so a row first drops those of other
    // agents.
    void OnUiMessage(uint32_t msgId, const void* data) {
        const SkillUse use = ReadUse(msgId, data);
        if (use.agent != m_agentId)
            return;
        // A use without a skill is logged only where it would have created an item. The closing
        // messages are dropped quietly, and they then leave the activation code where it is.
        if (!use.skill) {
            if (msgId == MSG_INSTANT || msgId == UI_MSG_AV_CHAR_SKILL_START)
                LogMsg(LOG_TYPE_ERROR, u"GmSkMonitor: a skill use of agent %u without a skill is ignored", m_agentId);
            return;
        }
        switch (msgId) {
            case MSG_INSTANT:
                AddItem(m_instantCode, use.skill, 0);
                // An instant use has no closing message to wait for, so its code moves on at once.
                // An activation code stays until the activation ends, because that is how its item
                // is found again.
                m_instantCode = GmSkMonitorNextCode(m_instantCode, GM_SK_MONITOR_INSTANT_FIRST,
                                                    GM_SK_MONITOR_INSTANT_TERM);
                break;
            case UI_MSG_AV_CHAR_SKILL_START:
                // An item still under this code means the previous activation has not moved the
                // ring on. Stepping first keeps the new item from being created under a code in
                // use.
                if (FrameGetChild(m_frameId, m_activationCode))
                    AdvanceActivation();
                AddItem(m_activationCode, use.skill, use.seconds);
                break;
            default:
                // The item may already be gone through its timer, so its absence is normal here.
                // The code moves on either way.
                if (const FrameId item = FrameGetChild(m_frameId, m_activationCode))
                    FrameSendMsg(item,
                                 msgId == UI_MSG_AV_CHAR_SKILL_DONE ? CTL_SKILL_PROGRESS_MSG_DONE
                                                                    : CTL_SKILL_PROGRESS_MSG_STOPPED,
                                 nullptr, nullptr);
                AdvanceActivation();
                break;
        }
        // Done and end messages get here as well as starts, so one activation can be noted more
        // than once.
        if (AvSelectGetTarget() == m_agentId)
            GmHelpGuideNoteSkill(use.skill);
    }
    void AdvanceActivation() {
        m_activationCode =
            GmSkMonitorNextCode(m_activationCode, GM_SK_MONITOR_ACTIVATION_FIRST, GM_SK_MONITOR_ACTIVATION_TERM);
    }
    // Creates the item, sets its skill and time and fades it in. The timer belongs to the row and
    // not to the item, which is why OnTimer arrives here with a child code as its id.
    void AddItem(int32_t code, uint32_t skill, float seconds) {
        const FrameId item = FrameCreate(m_frameId, ITEM_STYLES, code, GmCtlSkProgressProc, nullptr, nullptr);
        FrameSendMsg(item, CTL_SKILL_PROGRESS_MSG_SET_SKILL, reinterpret_cast<void*>(uintptr_t{skill}), nullptr);
        if (seconds)
            FrameSendMsg(item, CTL_SKILL_PROGRESS_MSG_SET_TIME, &seconds, nullptr);
        else
            FrameSendMsg(item, CTL_SKILL_PROGRESS_MSG_NO_TIME, nullptr, nullptr);
        FrameFadeOpacity(item, 0, 1, ITEM_FADE_IN_SECONDS, FADE_FROM_SOURCE);
        // The counter only grows, so each new item gets a greater depth than those before it.
        FrameSetDepth(item, static_cast<int32_t>(++m_depth));
        // Counted from creation: an activation of 2 seconds is held for 2 plus the hold time, an
        // instant use for the hold time alone. A done or stopped message does not change it.
        FrameSetTimer(m_frameId, static_cast<uint32_t>(code), seconds + GM_SK_MONITOR_HOLD_SECONDS);
    }
    void OnTimer(void* data) override {
        const auto code = static_cast<int32_t>(static_cast<const FrameTimerMsg*>(data)->timerId);
        ASSERTMSG(IsInstantCode(code) || IsActivationCode(code),
                  "((CHILD_FAST_BOOST_FIRST <= childCode) && (childCode < CHILD_FAST_BOOST_TERM)) || "
                  "((CHILD_WARMUP_FIRST <= childCode) && (childCode < CHILD_WARMUP_TERM))");
        const FrameId item = FrameGetChild(m_frameId, code);
        // The timer expects its item to be still there, so nothing else may destroy an item before
        // its timer fires.
        ASSERTMSG(item, "childFrameId");
        FrameFadeOpacity(item, 1, 0, GM_SK_MONITOR_FADE_SECONDS, FADE_DESTROY);
    }
    // Activations at the corner, instant uses offset by half the shorter side.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // A row of 40 x 60 gives s = 40, which shifts instant items by (20, -20) while they keep
        // the full 40 x 60 size.
        const float s = std::min(layout.width, layout.height);
        const Coord2f size{layout.width, layout.height};
        for (FrameId c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, c)) {
            const int32_t code = FrameGetChildCode(c);
            if (IsActivationCode(code))
                FrameSetRect(c, Coord2f{0, 0}, size);
            else if (IsInstantCode(code))
                FrameSetRect(c, Coord2f{s / 2, -s / 2}, size);
            else
                ASSERTMSG(false, "childCode");
        }
    }
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // The null test has to come before the button is read through the same pointer. Only
        // button 0 with the chat modifier held goes on.
        if (n.notifyId != CTL_SKILL_PROGRESS_NOTIFY_MOUSE_DOWN || !n.data ||
            static_cast<const FrameMouseMsg*>(n.data)->button != 0 || !GmChatIsModifierHeld())
            return;
        uint32_t skill = 0;
        // The item writes its skill through the result pointer, so the row need not remember which
        // item shows which skill.
        FrameSendMsg(n.frameId, CTL_SKILL_PROGRESS_MSG_GET_SKILL, nullptr, &skill);
        CharCliSkillMonitorRequest(m_agentId, skill);
    }

    uint32_t m_agentId = 0, m_depth = 0;
    // The activation code names the running activation or, when none runs, the next one; the
    // instant code always names the next item.
    int32_t m_activationCode = GM_SK_MONITOR_ACTIVATION_FIRST, m_instantCode = GM_SK_MONITOR_INSTANT_FIRST;
};

// ---- Monitor -------------------------------------------------------------------------

class CMonitor : public CUiCtlInstance {
public:
    void OnCreate(void* /*data*/) override {
        FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE);
        // Done and end are not registered here: a row is created only by a start or an instant
        // use, and existing rows listen for the closing messages themselves.
        for (uint32_t id : {uint32_t{UI_MSG_AV_CHAR_RELEASED}, uint32_t{UI_MSG_TARGET_CHANGED}, MSG_INSTANT,
                            uint32_t{UI_MSG_AV_CHAR_SKILL_START}})
            FrameRegisterBroadcast(m_frameId, id);
        // Takes over a target chosen before the monitor existed, so that this agent's row is
        // visible from its first use.
        m_selected = AvSelectGetManualTarget();
    }
    // Gives 0 both for an agent outside the row range and for one without a row, so callers may
    // pass 0 when nothing is selected.
    FrameId Row(uint32_t agent) const { return IsRowAgent(agent) ? FrameGetChild(m_frameId, RowCode(agent)) : 0; }
    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_AV_CHAR_RELEASED:
                // Here the message data is the agent id itself, while the target change below
                // carries a pointer to a record.
                if (const FrameId row = Row(FrameWordOf(data)))
                    FrameDestroy(row);
                break;
            case UI_MSG_TARGET_CHANGED: {
                ASSERTMSG(data, "data");
                const uint32_t manual = static_cast<const AvUiTargetChanged*>(data)->manual;
                // Fades without the destroy flag, so the hidden row keeps its items and timers and
                // can come back. The old row is looked up through m_selected, which therefore
                // changes only at the end.
                if (const FrameId old = Row(m_selected))
                    FrameFadeOpacity(old, 1, 0, GM_SK_MONITOR_SWITCH_SECONDS, 0);
                if (const FrameId row = Row(manual)) {
                    FrameFadeOpacity(row, 0, 1, GM_SK_MONITOR_SWITCH_SECONDS, 0);
                    FrameSetDepth(row, static_cast<int32_t>(++m_depth));
                }
                m_selected = manual;
                break;
            }
            default: AddAgentRow(msgId, data); break;
        }
    }
    void AddAgentRow(uint32_t msgId, const void* data) {
        const SkillUse use = ReadUse(msgId, data);
        // Checked before a row is made, since an id out of range would give a code outside the
        // rows' range.
        if (!IsRowAgent(use.agent) || !use.skill) {
            LogMsg(LOG_TYPE_ERROR, u"GmSkMonitor: skill %u used by agent %u is not shown", use.skill, use.agent);
            return;
        }
        if (Row(use.agent))
            return;  // the row has the message through its own registration
        const FrameId row = FrameCreate(m_frameId, ROW_STYLES, RowCode(use.agent), GmSkMonitorAgentProc,
                                        reinterpret_cast<void*>(uintptr_t{use.agent}), nullptr);
        // The row did not exist when the use was announced, so it is given the message by hand;
        // otherwise an agent's first skill would not show.
        FrameSendMsg(row, msgId, const_cast<void*>(data), nullptr);
        // An agent that is not selected starts hidden. The selected one is raised above the rows
        // shown earlier.
        if (use.agent != m_selected)
            FrameSetOpacity(row, 0);
        else
            FrameSetDepth(row, static_cast<int32_t>(++m_depth));
    }

    uint32_t m_selected = 0, m_depth = 0;
};

}  // namespace

// Steps through a ring that excludes term: with first 10 and term 13 the codes run 10, 11, 12 and
// then 10 again.
int32_t GmSkMonitorNextCode(int32_t code, int32_t first, int32_t term) {
    return code + 1 < term ? code + 1 : first;
}

// Interface messages go to the monitor's own handler first, and every message is then passed on to
// the common control procedure, whose result is returned.
uintptr_t GmSkMonitorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= FRAME_UI_MSG)
        UiCtlInstanceGet<CMonitor>(hdr)->OnUiMessage(hdr->msgId, data);
    return UiCtlInstanceProc<CMonitor>(hdr, data, result);
}

// Both the broadcasts a row registered for and the first message sent by AddAgentRow come in here,
// so the row treats them alike.
uintptr_t GmSkMonitorAgentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= FRAME_UI_MSG)
        UiCtlInstanceGet<CAgentRow>(hdr)->OnUiMessage(hdr->msgId, data);
    return UiCtlInstanceProc<CAgentRow>(hdr, data, result);
}
