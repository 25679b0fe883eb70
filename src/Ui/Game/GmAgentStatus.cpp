// The agent status widget: see GmAgentStatus.h.
#include "Ui/Game/GmAgentStatus.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvView.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/GmAgentNameLabel.h"
#include "Ui/Game/GmAgentStatusDot.h"
#include "Ui/Game/GmChat.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>

namespace {

// Shows an agent or player through child frames picked by style at creation: health and energy
// bars, a name label and status dots. SetAgent is the centre: it stores the id, rebuilds the flag
// word from the current state and pushes the agent to the children; SetPlayer builds on it and
// adds the party icon. Broadcasts then adjust single flags, while the update message rereads the
// stats for the bars. Name colour, bar marks and skins are derived from the flags. A mouse press
// sends out a selection request, and the target mark follows from the target broadcast.
constexpr uint32_t BAR_STYLES = 0x8100, BAR_STYLES_BAR_SHAPED = 0x18100;
constexpr uint32_t MOUSE_HITS = 0x11;
constexpr uint32_t COLOR_DEFAULT = 0xFFFFFFFF, COLOR_DISABLED = 0xFF808080, COLOR_DEAD = 0xFFA0A0A0,
                   COLOR_OUT_OF_VIEW = 0xFFC0C0C0, COLOR_TARGET = 0xFFFFEB46;
// A bit of the character's own status word, unlike AGENT_STATUS_FLAG_DEAD, which is this widget's
// copy of it in m_flags.
constexpr uint32_t STATUS_DEAD = 0x10;
// Bits of the status field in a stat record, not of the character status or of m_flags.
constexpr uint32_t STAT_FLAG_FULL_GREY = 0x40, STAT_FLAG_1 = 0x1, STAT_FLAG_NOT_NORMAL = 0x400,
                   STAT_FLAG_REDUCED = 0x20, STAT_FLAG_ZERO = 0x10;
constexpr uint32_t SKIN_HEALTH_1 = 0, SKIN_HEALTH_ALT = 1, SKIN_DISABLED = 2, SKIN_ENERGY = 3, SKIN_HEALTH = 5,
                   SKIN_HEALTH_GREY = 7, SKIN_EMPTY = 8, SKIN_NONE = 9;
// COLOR_NO_VIEW doubles as the upper limit for team colours in UpdateHealth.
constexpr uint32_t COLOR_NONE = UI_CTL_PROGRESS_COLOR_IDS, COLOR_NO_VIEW = 7;
constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t CALL_DEAD = 0, CALL_HEALTH = 5, CALL_ENERGY = 1;
constexpr uint32_t SELECT_CLICK = 6, SELECT_CLICK_DOUBLE = 7, SELECT_INTERACT = 3;
constexpr float GROUPED_BAR_HEIGHT = 12;
constexpr uint32_t ART_PARTY_ICON = 301080;
constexpr float PARTY_ICON_SIZE = 24;

// The select record of the view's selection requests: select flags, then the agent or
// player.
struct SelectRequest {
    uint32_t selectFlags;
    // A player id when sent with UI_MSG_GAME_SELECT_PLAYER, an agent id with
    // UI_MSG_GAME_SELECT_AGENT. The record itself does not tell which.
    uint32_t id;
};

bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// The party icon: image 1 of a class-wide list, 24 x 24.
HFrameImageList s_partyIcons;
// Counts the live icons: the first one loads the list and the last one closes it, so create and
// destroy must stay paired.
uint32_t s_partyIconUsers;

uintptr_t PartyIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (s_partyIconUsers++ == 0)
                s_partyIcons = FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 32}, Coord2u{128, 32},
                                                           UiArtName(ART_PARTY_ICON), 4);
            return 0;
        case FRAME_MSG_DESTROY:
            if (--s_partyIconUsers == 0) {
                HandleCloseSafe(s_partyIcons);
                s_partyIcons = nullptr;
            }
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_PAINT:
            FrameAddContentImage(hdr->frameId, static_cast<const FramePaintMsg*>(data)->inner, s_partyIcons, 1, 0,
                                 nullptr);
            return 0;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{PARTY_ICON_SIZE, PARTY_ICON_SIZE};
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// Children are optional and looked up by code where needed, so the methods have to cope with a
// missing one. m_flags is the single source for the marks and the name colour: change it first,
// then call MarkBars, NameColor or RefreshBars as needed.
class CGmAgentStatus : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The creation data is a pointer to a word holding the agent id. Null data starts the
        // widget without an agent.
        const uint32_t agent = data ? FrameWordOf(*static_cast<void* const*>(data)) : 0;
        uint32_t barStyles = Styled(AGENT_STATUS_STYLE_BAR_SHAPED) ? BAR_STYLES_BAR_SHAPED : BAR_STYLES;
        if (Styled(AGENT_STATUS_STYLE_FAINT))
            barStyles |= UI_CTL_PROGRESS_STAT_STYLE_FAINT;
        if (Styled(AGENT_STATUS_STYLE_CUT_LEFT))
            barStyles |= UI_CTL_PROGRESS_STAT_STYLE_CUT_LEFT;
        if (Styled(AGENT_STATUS_STYLE_CUT_RIGHT))
            barStyles |= UI_CTL_PROGRESS_STAT_STYLE_CUT_RIGHT;
        for (auto [style, code] : {std::pair{AGENT_STATUS_STYLE_SHOW_HEALTH, AGENT_STATUS_CHILD_HEALTH},
                                   std::pair{AGENT_STATUS_STYLE_SHOW_ENERGY, AGENT_STATUS_CHILD_ENERGY}}) {
            // A bar exists only if its style was set at creation; later code tests for the child
            // and not for the style.
            if (!Styled(style))
                continue;
            const FrameId bar = FrameCreate(m_frameId, barStyles, code, UiCtlProgressStatProc, nullptr, nullptr);
            FrameSetDepth(bar, -1);
            // With this maximum the bar takes whole-number positions, which SetBar computes by
            // scaling shares of 0 to 1 by the same constant.
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAXIMUM, FrameWord(AGENT_STATUS_BAR_RANGE), nullptr);
        }
        // With the numbers style there is neither a name label nor dots, and the bars carry text
        // instead.
        if (!Styled(AGENT_STATUS_STYLE_NUMBERS)) {
            const bool compact = Styled(AGENT_STATUS_STYLE_COMPACT);
            // These words include the name label's own styles: 0x1000 leaves out the level and
            // 0x4000 is half opacity. A faint compact widget thus gets 0x4000 + 0x1000 + 0x100 =
            // 0x5100.
            uint32_t labelStyles = Styled(AGENT_STATUS_STYLE_FAINT) ? (compact ? 0x5100u : 0x4100u)
                                                                     : (compact ? 0x1100u : 0x100u);
            // Makes the label treat the agent as a character without asking the view for its type.
            if (Styled(AGENT_STATUS_STYLE_FULL_WITHOUT_DATA))
                labelStyles |= AGENT_NAME_LABEL_STYLE_CHARACTER;
            const FrameId label =
                FrameCreate(m_frameId, labelStyles, AGENT_STATUS_CHILD_NAME, GmAgentNameLabelProc, nullptr, nullptr);
            FrameSendMsg(label, AGENT_NAME_LABEL_MSG_SET_TEXT_FLAGS, FrameWord(0x10), nullptr);
            if (!compact)
                FrameCreate(m_frameId, 0, AGENT_STATUS_CHILD_DOTS, GmAgentStatusDotProc, nullptr, nullptr);
        }
        // Runs after the children are created, because it hands the agent to those it finds.
        SetAgent(agent);
        // A widget without bars has nothing to refresh on an update, and OnUpdate asserts that one
        // of the bar styles is set.
        if (Bar(AGENT_STATUS_CHILD_HEALTH) || Bar(AGENT_STATUS_CHILD_ENERGY))
            FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
        for (uint32_t msg : {UI_MSG_AV_CHAR_CREATED, UI_MSG_AV_CHAR_DESTROYED, UI_MSG_AV_CHAR_STATUS,
                             UI_MSG_TARGET_CHANGED})
            FrameRegisterBroadcast(m_frameId, msg);
    }

    void OnUpdate(void* /*data*/) override {
        ASSERTMSG(Styled(AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH),
                  "FrameTestStyles(ThisFrame(), (AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH))");
        RefreshBars();
    }

    void OnEnable(void* /*data*/) override { UpdateMouse(); }

    void OnMouseHover(void* data) override {
        m_flags = data ? m_flags | AGENT_STATUS_FLAG_HOVERED : m_flags & ~AGENT_STATUS_FLAG_HOVERED;
        MarkBars();
    }

    // Acts on button 0 only. With the chat modifier held, a numbers widget first calls out the
    // agent's state, and the press then goes on to select as usual.
    void OnMouseDown(void* data) override {
        const auto& m = *static_cast<const FrameMouseMsg*>(data);
        if (m.button != 0)
            return;
        const bool numbers = Styled(AGENT_STATUS_STYLE_NUMBERS);
        if (numbers && Styled(AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY) &&
            GmChatIsModifierHeld() && HasData()) {
            // Death comes before the bars, and health before energy: a widget with both bars calls
            // health while the agent lives.
            const uint32_t kind = (m_flags & AGENT_STATUS_FLAG_DEAD)           ? CALL_DEAD
                                  : Styled(AGENT_STATUS_STYLE_SHOW_HEALTH) ? CALL_HEALTH
                                                                           : CALL_ENERGY;
            CharCliTargetCall(kind, m_agentId);
        }
        const bool twice = (m.flags & 1) != 0;
        // A single press selects in both layouts. A double press sends 7 from a numbers widget and
        // 3, interact, from the others.
        SelectRequest request{numbers ? (twice ? SELECT_CLICK_DOUBLE : SELECT_CLICK)
                                      : (twice ? SELECT_INTERACT : SELECT_CLICK),
                              m_playerId ? m_playerId : m_agentId};
        // A known player is selected by player id, so the request does not depend on the agent id
        // stored here.
        FrameBroadcast(m_playerId ? UI_MSG_GAME_SELECT_PLAYER : UI_MSG_GAME_SELECT_AGENT, &request, nullptr);
        if (InOutpost())
            FrameNotifyParent(m_frameId, AGENT_STATUS_NOTIFY_SELECTED, FrameWord(1), nullptr);
    }

    // Children take their places from one shrinking rectangle, so the order of the blocks is the
    // layout. The bars are placed before the side margins are taken off, and the name comes last
    // with what remains.
    void OnLayout(void* data) override {
        const auto& l = *static_cast<const FrameLayoutMsg*>(data);
        if (l.width <= 0 || l.height <= 0)
            return;
        FrameRect m{0, 0, l.width, l.height};
        // This class looks the menu up but does not create it. When present it is placed first,
        // ahead of the bars.
        if (const FrameId menu = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_ACTION_MENU)) {
            FramePlaceInMargins(menu, 134, &m, nullptr);
            FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &m);
        }
        const FrameId energy = Bar(AGENT_STATUS_CHILD_ENERGY), health = Bar(AGENT_STATUS_CHILD_HEALTH);
        if (energy) {
            if (health) {
                // With both bars, energy gets a strip 12 high and is placed before health. Alone,
                // it is placed the way the health bar is.
                FrameMarginsParams p{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, GROUPED_BAR_HEIGHT, 0, 0, 0, 0};
                FramePlaceInMargins(energy, 289, &m, &p);
            } else {
                FramePlaceInMargins(energy, 96, &m, nullptr);
            }
        }
        if (health)
            FramePlaceInMargins(health, 96, &m, nullptr);
        FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &m);
        FrameMarginsShrink(4, FRAME_MARGINS_RIGHT, &m);
        if (const FrameId icon = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_PARTY_ICON))
            FramePlaceInMargins(icon, 134, &m, nullptr);
        const FrameId dots = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_DOTS);
        // Hidden dots are skipped, so the name is not narrowed for them.
        if (dots && FrameIsShown(dots)) {
            FramePlaceInMargins(dots, 138, &m, nullptr);
            FrameMarginsShrink(4, FRAME_MARGINS_RIGHT, &m);
        }
        if (const FrameId label = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_NAME)) {
            // Characters, or widgets styled to do without data, get an extra indent of 2 and a
            // different placement code from gadgets and items.
            if (Styled(AGENT_STATUS_STYLE_FULL_WITHOUT_DATA) || AvGetType(m_agentId) == AV_TYPE_CHAR) {
                FrameMarginsShrink(2, FRAME_MARGINS_LEFT, &m);
                FramePlaceInMargins(label, 6, &m, nullptr);
            } else {
                FramePlaceInMargins(label, 2, &m, nullptr);
            }
        }
    }

    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f size{};
        if (Styled(AGENT_STATUS_STYLE_BAR_SHAPED)) {
            // The longer side is kept and the other becomes 8 percent of it, limited by the space
            // offered but at least 4. So 200 x 50 gives 200 x 16, and 30 x 20 gives 30 x 4, since
            // 2.4 is below the minimum.
            if (m.width >= m.height)
                size = Coord2f{m.width, std::max(4.0f, std::min(0.08f * m.width, m.height))};
            else
                size = Coord2f{std::max(4.0f, std::min(0.08f * m.height, m.width)), m.height};
        } else {
            size = Coord2f{m.width, 22};
        }
        // Makes room for the strip that OnLayout gives the energy bar: an ordinary widget grows
        // from 22 to 34.
        if (Bar(AGENT_STATUS_CHILD_HEALTH) && Bar(AGENT_STATUS_CHILD_ENERGY))
            size.y += GROUPED_BAR_HEIGHT;
        *m.size = size;
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_AV_CHAR_CREATED:
            case UI_MSG_AV_CHAR_DESTROYED:
                // Leaving and entering view matters only to widgets with the tracking style. The
                // agent id is tested for 0 first so that an empty widget matches no message.
                if (Styled(AGENT_STATUS_STYLE_TRACK_VIEW) && m_agentId && FrameWordOf(data) == m_agentId) {
                    SetFlag(AGENT_STATUS_FLAG_OUT_OF_VIEW, msgId == UI_MSG_AV_CHAR_DESTROYED);
                    NameColor();
                }
                break;
            case UI_MSG_AV_CHAR_STATUS: {
                const auto& s = *static_cast<const AvUiCharStatus*>(data);
                // The changed mask filters out status messages that leave the dead bit as it was,
                // which saves a recolour and a refresh of the bars.
                if (m_agentId && s.agentId == m_agentId && (s.changed & STATUS_DEAD)) {
                    SetFlag(AGENT_STATUS_FLAG_DEAD, (s.status & STATUS_DEAD) != 0);
                    NameColor();
                    RefreshBars();
                }
                break;
            }
            case UI_MSG_TARGET_CHANGED: TargetRule(); break;
            // Registered in SetPlayer when a party icon is made, not in OnCreate. The message and
            // its entry are both tested for null before the player is compared.
            case UI_MSG_PARTY_PLAYER_FLAG1: {
                const auto* msg = static_cast<const UiMsgPartyPlayer*>(data);
                if (m_playerId && msg && msg->entry && msg->entry->playerId == m_playerId)
                    RefreshPartyIcon();
                break;
            }
            default: break;
        }
    }

    void OnControl(uint32_t msgId, void* data) {
        switch (msgId) {
            case AGENT_STATUS_MSG_SET_AGENT: SetAgent(FrameWordOf(data)); break;
            case AGENT_STATUS_MSG_ENABLE: Enable(data != nullptr); break;
            case AGENT_STATUS_MSG_SET_PLAYER: SetPlayer(FrameWordOf(data)); break;
            // Sets the mark without asking the selection. Outside an outpost the next target
            // change works it out afresh in TargetRule.
            case AGENT_STATUS_MSG_MARK_TARGET:
                SetFlag(AGENT_STATUS_FLAG_TARGET, data != nullptr);
                MarkBars();
                NameColor();
                break;
            case AGENT_STATUS_MSG_SET_NAME:
                if (const FrameId label = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_NAME))
                    FrameSendMsg(label, AGENT_NAME_LABEL_MSG_SET_NAME, data, nullptr);
                break;
            case AGENT_STATUS_MSG_SET_PROFESSIONS:
                if (const FrameId label = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_NAME))
                    FrameSendMsg(label, AGENT_NAME_LABEL_MSG_SET_PROFESSIONS, data, nullptr);
                break;
            default: break;
        }
    }

    uint32_t m_agentId = 0;
    uint32_t m_playerId = 0;
    // AGENT_STATUS_FLAG bits. SetAgent carries over the disabled bit and works out the others
    // anew.
    uint32_t m_flags = 0;

private:
    bool Styled(uint32_t style) const { return FrameTestStyles(m_frameId, style) != 0; }
    FrameId Bar(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Tells whether character stats can be read for this agent. The bars and the dead flag depend
    // on it.
    bool HasData() const { return m_agentId && AvCharValidate(m_agentId); }

    void SetFlag(uint32_t flag, bool on) { m_flags = on ? m_flags | flag : m_flags & ~flag; }

    void UpdateMouse() {
        // Only a disabled widget in an outpost stops taking the mouse; elsewhere a disabled one
        // can still be clicked.
        const bool hits = !(m_flags & AGENT_STATUS_FLAG_DISABLED) || !InOutpost();
        FrameSetMouseFlags(m_frameId, hits ? MOUSE_HITS : 0, hits ? 0 : 0xffffffff);
    }

    void MarkBars() {
        if (!Styled(AGENT_STATUS_STYLE_MARKS))
            return;
        for (int32_t code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY})
            if (const FrameId bar = Bar(code)) {
                // The masked bit is sent as it stands, so the bar receives zero or the flag's own
                // value, not 1.
                FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_HOVER, FrameWord(m_flags & AGENT_STATUS_FLAG_HOVERED), nullptr);
                FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_TARGET, FrameWord(m_flags & AGENT_STATUS_FLAG_TARGET), nullptr);
            }
    }

    void NameColor() {
        const FrameId label = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_NAME);
        if (!label)
            return;
        // The message takes a pointer to the colour, so the value sits in a local for the length
        // of the send.
        uint32_t color = GmAgentStatusNameColor(m_flags, Styled(AGENT_STATUS_STYLE_MARKS));
        FrameSendMsg(label, AGENT_NAME_LABEL_MSG_SET_COLOR, &color, nullptr);
    }

    void SetAgent(uint32_t agent) {
        if (agent != m_agentId)
            for (int32_t code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY})
                if (const FrameId bar = Bar(code)) {
                    // A new agent's bar starts afresh rather than fading from the last one's.
                    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_COLOR, FrameWord(COLOR_NONE), nullptr);
                    FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, FrameWord(SKIN_NONE), nullptr);
                }
        m_agentId = agent;
        // Being disabled belongs to the widget and survives a change of agent. The remaining flags
        // describe the agent or the mouse and are read again below.
        uint32_t flags = m_flags & AGENT_STATUS_FLAG_DISABLED;
        if (HasData() && (AvCharGetStatus(agent) & STATUS_DEAD))
            flags |= AGENT_STATUS_FLAG_DEAD;
        if (agent && AvSelectGetManualTarget() == agent)
            flags |= AGENT_STATUS_FLAG_TARGET;
        if (FrameIsHovered(m_frameId))
            flags |= AGENT_STATUS_FLAG_HOVERED;
        if (Styled(AGENT_STATUS_STYLE_TRACK_VIEW) && !AvHasView(agent))
            flags |= AGENT_STATUS_FLAG_OUT_OF_VIEW;
        // Stored before the calls below, since MarkBars and NameColor read m_flags.
        m_flags = flags;
        MarkBars();
        NameColor();
        if (const FrameId menu = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_ACTION_MENU))
            FrameSendMsg(menu, FRAME_MSG_EX, FrameWord(agent), nullptr);
        if (const FrameId label = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_NAME))
            FrameSendMsg(label, AGENT_NAME_LABEL_MSG_SET_AGENT, FrameWord(agent), nullptr);
        if (const FrameId dots = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_DOTS)) {
            FrameSendMsg(dots, AGENT_STATUS_DOT_MSG_SET_AGENT, FrameWord(agent), nullptr);
            FrameShow(dots, !(m_flags & AGENT_STATUS_FLAG_DISABLED));
        }
        UpdateMouse();
        // The target flag was already set above for an agent that is the manual target, so this
        // call sees no change and does not notify the parent.
        TargetRule();
        RefreshBars();
        // The placement of the name depends on the agent's type, and that of the dots on whether
        // they are shown, so a new agent can need a new layout.
        FrameInvalidateLayout(m_frameId);
    }

    // SetAgent runs first and gives the label the agent; the player message sent afterwards
    // replaces that, so the name comes from the player record.
    void SetPlayer(uint32_t player) {
        SetAgent(CharCliPlayerGetAgent(player));
        m_playerId = player;
        if (const FrameId label = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_NAME))
            FrameSendMsg(label, AGENT_NAME_LABEL_MSG_SET_PLAYER, FrameWord(player), nullptr);
        // The old icon is dropped unconditionally, because whether one is wanted depends on the
        // new player.
        if (const FrameId icon = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_PARTY_ICON))
            FrameDestroy(icon);
        uint32_t position = 0;
        // An icon is made only for a member of the player's own party, other than the controlled
        // character, in an outpost and not while observing. Player 0 gets none.
        if (player && PartyCliFindPlayer(PartyCliGetPlayerParty(), player, &position) &&
            CharCliPlayerGetAgent(player) != CharCliAgentGetControlled() && InOutpost() && !MissionCliIsObserver()) {
            // Created hidden, so that it does not appear before RefreshPartyIcon has checked the
            // player's flag. That check uses m_playerId, which is already set here.
            const FrameId icon =
                FrameCreate(m_frameId, FRAME_STYLE_HIDDEN, AGENT_STATUS_CHILD_PARTY_ICON, PartyIconProc, nullptr, nullptr);
            FrameSetDepth(icon, 1);
            FrameRegisterBroadcast(m_frameId, UI_MSG_PARTY_PLAYER_FLAG1);
            RefreshPartyIcon();
        }
        FrameInvalidateLayout(m_frameId);
    }

    void RefreshPartyIcon() {
        const FrameId icon = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_PARTY_ICON);
        if (!icon)
            return;
        const uint32_t party = PartyCliGetPlayerParty();
        uint32_t position = 0;
        // Membership is checked again because the party can change after the icon was created.
        FrameShow(icon, PartyCliFindPlayer(party, m_playerId, &position) && PartyCliIsPlayerFlag1(party, m_playerId));
    }

    void Enable(bool on) {
        // The flag comes first because UpdateMouse, RefreshBars and NameColor below all read it.
        SetFlag(AGENT_STATUS_FLAG_DISABLED, !on);
        if (const FrameId dots = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_DOTS))
            FrameShow(dots, on);
        if (const FrameId label = FrameGetChild(m_frameId, AGENT_STATUS_CHILD_NAME))
            FrameSendMsg(label, AGENT_NAME_LABEL_MSG_ENABLE_UPDATES, FrameWord(on ? 1 : 0), nullptr);
        UpdateMouse();
        RefreshBars();
        NameColor();
    }

    // Brings the target flag in line with the manual selection and acts on a change only.
    // Automatic targets do not count. The parent is told just when the flag goes from off to on in
    // an outpost, so repeated target messages for the same agent stay silent.
    void TargetRule() {
        const bool was = (m_flags & AGENT_STATUS_FLAG_TARGET) != 0;
        const bool target = m_agentId && AvSelectGetManualTarget() == m_agentId;
        // In an outpost a party member keeps its mark when another agent is selected.
        if (target)
            m_flags |= AGENT_STATUS_FLAG_TARGET;
        else if (!InOutpost())
            m_flags &= ~AGENT_STATUS_FLAG_TARGET;
        if (was != ((m_flags & AGENT_STATUS_FLAG_TARGET) != 0)) {
            MarkBars();
            NameColor();
        }
        if (!was && (m_flags & AGENT_STATUS_FLAG_TARGET) && InOutpost())
            FrameNotifyParent(m_frameId, AGENT_STATUS_NOTIFY_SELECTED, FrameWord(1), nullptr);
    }

    void RefreshBars() {
        if (const FrameId bar = Bar(AGENT_STATUS_CHILD_ENERGY))
            UpdateEnergy(bar);
        if (const FrameId bar = Bar(AGENT_STATUS_CHILD_HEALTH))
            UpdateHealth(bar);
    }

    void UpdateEnergy(FrameId bar) {
        // Disabled is tested before missing data, so a disabled widget shows the disabled skin
        // whether or not stats exist.
        if (m_flags & AGENT_STATUS_FLAG_DISABLED)
            return EmptyBar(bar, SKIN_DISABLED);
        if (!HasData())
            return EmptyBar(bar, SKIN_EMPTY);
        AvCharStatRecord rec{};
        AvCharGetEnergy(m_agentId, &rec);
        // A share of -1 turns share scaling off, and the minimum of 0 lets the energy number read
        // 0.
        SetBar(bar, rec, 0.33f, 0, -1, SKIN_ENERGY, COLOR_NONE);
    }

    void UpdateHealth(FrameId bar) {
        if (m_flags & AGENT_STATUS_FLAG_DISABLED)
            return EmptyBar(bar, SKIN_DISABLED);
        if (!HasData()) {
            // This style shows a full bar in the ordinary health skin for an agent without stats,
            // where others show an empty one.
            if (Styled(AGENT_STATUS_STYLE_FULL_WITHOUT_DATA)) {
                FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(AGENT_STATUS_BAR_RANGE), nullptr);
                FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_COLOR, FrameWord(COLOR_NONE), nullptr);
                FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, FrameWord(SKIN_HEALTH), nullptr);
                return;
            }
            return EmptyBar(bar, SKIN_EMPTY);
        }
        AvCharStatRecord rec{};
        AvCharGetStats(m_agentId, &rec);
        uint32_t skin = SKIN_HEALTH, color = COLOR_NONE;
        if (Styled(AGENT_STATUS_STYLE_OWN_COLOR)) {
            // Team colours above 7 are held to 7, the value also used when the agent has no view.
            // In this style the skin stays SKIN_HEALTH whatever the stat flags say.
            color = AvHasView(m_agentId) ? std::min(AvCharGetTeamColour(m_agentId), COLOR_NO_VIEW) : COLOR_NO_VIEW;
        } else if (rec.status & STAT_FLAG_FULL_GREY) {
            // The flags can be set together, so the order ranks them: full grey, then STAT_FLAG_1,
            // then not normal.
            skin = SKIN_HEALTH_GREY;
        } else if (rec.status & STAT_FLAG_1) {
            skin = SKIN_HEALTH_1;
        } else {
            skin = rec.status & STAT_FLAG_NOT_NORMAL ? SKIN_HEALTH_ALT : SKIN_HEALTH;
        }
        // The minimum of 1 keeps a sliver of health from reading 0; STAT_FLAG_ZERO is what yields
        // 0. The reduced flag scales the bar to 0.8.
        SetBar(bar, rec, 2.0f, 1.0f, rec.status & STAT_FLAG_REDUCED ? 0.8f : -1, skin, color);
    }

    // A stat record on a bar; a share of 0..1 draws the bar at that share of its value.
    void SetBar(FrameId bar, const AvCharStatRecord& rec, float divisor, float minimum, float share, uint32_t skin,
                uint32_t color) {
        // Both inputs are brought into 0 to 1 and the value is capped by valueA: a fraction of 0.9
        // with valueA 0.6 is drawn as 0.6.
        const float lowMax = std::clamp(rec.valueA, 0.0f, 1.0f);
        const float value = std::min(std::clamp(rec.fraction, 0.0f, 1.0f), lowMax);
        const float range = static_cast<float>(AGENT_STATUS_BAR_RANGE);
        // With a share of 0.8 and a value of 0.5 the bar stands at 0.4 of its range and the
        // highlight at 0.8. Without a share the highlight stands at valueA's position.
        uint32_t current = MathRoundToUnsigned(value * range * (share >= 0 ? share : 1.0f));
        const uint32_t low = MathRoundToUnsigned(share >= 0 ? range * share : lowMax * range);
        // Stats come from the server: a value above its low maximum is held to it.
        current = std::min(current, low);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(current), nullptr);
        if (Styled(AGENT_STATUS_STYLE_NUMBERS)) {
            const auto maximum = static_cast<float>(rec.maximum);
            // Uses the fraction as received, not the clamped value. The added 0.001 keeps a
            // product such as 99.9999 from being floored to 99. With a maximum of 480 and a
            // fraction of 0.001 the product is 0.48, which the health minimum lifts to 1.
            const uint32_t number =
                rec.status & STAT_FLAG_ZERO
                    ? 0
                    : static_cast<uint32_t>(std::floor(std::max(minimum, rec.fraction * maximum) + 0.001f));
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT,
                         const_cast<char16_t*>(TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, number, TEXT_PARAM_END)),
                         nullptr);
        }
        FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_HIGHLIGHT, FrameWord(low), nullptr);
        // The rate is a share of the maximum, so multiplying gives points, and the divisor gives
        // points per arrow. For health, 0.0125 x 480 / 2 makes 3 arrows; for energy, 0.033 x 30 /
        // 0.33 also makes 3. A falling stat gives a negative count, which travels as its unsigned
        // bit pattern.
        const auto arrows = static_cast<int32_t>(
            std::round(rec.rateB * static_cast<float>(rec.maximum) / divisor));
        FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_ARROWS, FrameWord(static_cast<uint32_t>(arrows)), nullptr);
        FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_COLOR, FrameWord(color), nullptr);
        FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, FrameWord(skin), nullptr);
    }

    // Writes the same six properties as SetBar, so nothing from an earlier agent's stats is left
    // standing. A property added there needs a reset here as well.
    void EmptyBar(FrameId bar, uint32_t skin) {
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(0), nullptr);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT, nullptr, nullptr);
        FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_HIGHLIGHT, FrameWord(AGENT_STATUS_BAR_RANGE), nullptr);
        FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_ARROWS, FrameWord(0), nullptr);
        FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, FrameWord(skin), nullptr);
        FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_COLOR, FrameWord(COLOR_NONE), nullptr);
    }
};

// Private to this file and one past the last public control message. A public message added after
// AGENT_STATUS_MSG_SET_PROFESSIONS would collide with it.
constexpr uint32_t MSG_GET_STATE = AGENT_STATUS_MSG_SET_PROFESSIONS + 1;

}  // namespace

// The first match wins, in the order disabled, dead, out of view, target. A dead target is
// therefore grey, and the target colour needs the marks style too.
uint32_t GmAgentStatusNameColor(uint32_t flags, bool marks) {
    if (flags & AGENT_STATUS_FLAG_DISABLED)
        return COLOR_DISABLED;
    if (flags & AGENT_STATUS_FLAG_DEAD)
        return COLOR_DEAD;
    if (flags & AGENT_STATUS_FLAG_OUT_OF_VIEW)
        return COLOR_OUT_OF_VIEW;
    if (marks && (flags & AGENT_STATUS_FLAG_TARGET))
        return COLOR_TARGET;
    return COLOR_DEFAULT;
}

uintptr_t GmAgentStatus::FrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Before creation there is no instance to cast to, so such messages fall through to
    // UiCtlInstanceProc at the end.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* status = UiCtlInstanceGet<CGmAgentStatus>(hdr);
        if (hdr->msgId >= FRAME_UI_MSG) {
            status->OnUiMessage(hdr->msgId, data);
            return FrameCallBaseProc(hdr, data, result);
        }
        if (hdr->msgId >= AGENT_STATUS_MSG_SET_AGENT && hdr->msgId <= AGENT_STATUS_MSG_SET_PROFESSIONS) {
            status->OnControl(hdr->msgId, data);
            return 0;
        }
        if (hdr->msgId == MSG_GET_STATE) {
            // The caller's result must have room for two words, the agent id and then the flags.
            auto* out = static_cast<uint32_t*>(result);
            out[0] = status->m_agentId;
            out[1] = status->m_flags;
            return 0;
        }
    }
    return UiCtlInstanceProc<CGmAgentStatus>(hdr, data, result);
}

bool GmAgentStatusGetState(FrameId frameId, uint32_t* agentId, uint32_t* flags) {
    // The class check comes first because the state message number means something only to this
    // widget. On false the outputs are left untouched.
    if (!FrameHasClass(frameId, GmAgentStatus::FrameProc))
        return false;
    // Zeroed so that the caller gets agent 0 and no flags if the frame does not fill them in.
    uint32_t out[2] = {};
    FrameSendMsg(frameId, MSG_GET_STATE, nullptr, out);
    *agentId = out[0];
    *flags = out[1];
    return true;
}
