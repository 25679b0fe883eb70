/*
 * Builds the party formation panel and the invite area inside it, and turns clicks, child
 * notifications and party broadcasts into party client calls. CPtFormation owns the enter button,
 * the party buttons, the mode row and the join panel; CPtInvite owns the roster view, the invite
 * button and the name field. A roster selection travels up from the view through CPtInvite to
 * CPtFormation, which hands it to the remove button. An enter request sets a bit in m_pending that
 * keeps the enter button disabled until a broadcast or a panel message clears it. The two procs at
 * the end route frame messages to the instances.
 */
#include "Ui/Game/Party/PtFormation.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/Party/PtButtons.h"
#include "Ui/Game/Party/PtJoin.h"
#include "Ui/Game/Party/PtRoster.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

constexpr uint32_t ENTER_STYLES = 0x40300;
constexpr uint32_t ENTER_CLASS_FLAGS = 3;
constexpr uint32_t SEARCH_STYLES = 0x300;
constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t DIVIDER_STYLES = 0x2300;
constexpr uint32_t BOX_STYLES = 0x94000;
constexpr uint32_t VIEW_STYLES = 0x20300;
constexpr uint32_t ROSTER_STYLES = 0x300;
constexpr uint32_t INVITE_BUTTON_STYLES = 0x40100;
constexpr uint32_t NAME_STYLES = 0x92E100;
constexpr uint32_t START_MENU_PARTY_SEARCH = 14;

constexpr uint32_t MAP_FLAG_BATTLE_LIST = 0x100000;
constexpr uint32_t MAP_FLAG_ALT_LABEL = 0x40000;
constexpr uint32_t MAP_KIND_CHALLENGE = 9;
constexpr uint32_t MAP_KIND_LEADER_A = 4;
constexpr uint32_t MAP_KIND_LEADER_B = 15;
constexpr uint32_t TEXT_ENTER_LIST = 1214;
constexpr uint32_t TEXT_ENTER_CHALLENGE = 36701;
constexpr uint32_t TEXT_ENTER_ALT = 31436;
constexpr uint32_t TEXT_ENTER = 31437;
constexpr uint32_t TEXT_LEADER_B = 61768;
constexpr uint32_t TEXT_LEADER_A = 61767;
constexpr uint32_t TEXT_SMALL_PARTY = 1223;
constexpr uint32_t TEXT_YES = 25;
constexpr uint32_t TEXT_NO = 26;
constexpr uint32_t TEXT_NO_NAME = 704;
// Results of this kind never open the result box; they still clear the pending bit.
constexpr uint32_t REQUEST_KIND_ACTION = 8;

// Words of the current map's mission record.
constexpr uint32_t WORD_FLAGS = 4;
constexpr uint32_t WORD_RECOMMENDED = 6;
constexpr uint32_t WORD_MAX_PARTY = 7;
constexpr uint32_t WORD_MAX_PLAYERS = 9;
constexpr uint32_t WORD_NAME = 29;
// Of the two bits under the mask, 0x100 must be set and 0x80000 clear for the question to appear.
// Flags 0x100 pass, while 0x80100 and 0x80000 do not.
constexpr uint32_t SMALL_PARTY_MASK = 0x80100;
constexpr uint32_t SMALL_PARTY_ASKS = 0x100;

// A time in the units of s_nowMs, counted from the last press that got through, not from the last
// one ignored.
constexpr uint32_t INVITE_THROTTLE_MS = 1000;
constexpr uint32_t INVITE_NAME_CHARS = 20;
constexpr uint32_t ROSTER_MSG_CHANGED = 86;
constexpr uint32_t VIEW_NOTIFY_CHANGED = 0x7FFFFFFF;
// This number is also PT_MODE_ROW_MSG_REFRESH. The two do not collide because they go to different
// frames, so a message number here has a meaning only together with its receiver.
constexpr uint32_t INVITE_AREA_MSG_VIEW = 84;

// Placement flags of the panel and the invite area.
constexpr uint32_t PLACE_MODE_ROW = 276;
constexpr uint32_t PLACE_JOIN = 261;
constexpr uint32_t PLACE_DIVIDER = 289;
constexpr uint32_t PLACE_BUTTON = 259;
constexpr uint32_t PLACE_REST = 96;
constexpr uint32_t PLACE_INVITE_BUTTON = 133;
constexpr uint32_t PLACE_NAME = 33;
constexpr uint32_t MEASURE_VIEW = 276;
constexpr float BUTTON_WIDTH = 120;
constexpr float VIEW_GAP = 2;
constexpr float DIVIDER_HEIGHT = 2;

// One clock for all invite areas, since it is a static and not a member. It must never be null:
// Press calls it without a check, and PtFormationSetClock keeps that rule.
uint32_t (*s_nowMs)() = TimeGetMs;
constexpr uint32_t kOwnParty = 0;

const ConstMissionRec& MapRecord() {
    return PtUtilGetMapRecord();
}

// The divider between the roster and the received invitations: a thin band.
uintptr_t DividerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        // The divider takes the whole width it is offered and a fixed height, so an offer of 300
        // gives 300 by 2.
        const auto* measure = static_cast<const FrameMeasureMsg*>(data);
        *measure->size = Coord2f{measure->width, DIVIDER_HEIGHT};
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Leaves out children that were never created as well as hidden ones, so neither takes up space.
// This is why showing or hiding a child has to be followed by FrameInvalidateLayout.
void PutShown(FrameId child, uint32_t flags, FrameRect* m, Coord2f* occupied, FrameMarginsParams* params = nullptr) {
    if (child && FrameIsShown(child))
        UiCtlMarginsPut(child, flags, m, occupied, params);
}

// ---- The invite area ---------------------------------------------------------------------

class CPtInvite : public CUiCtlMarginsInstance {
public:
    // The children come first because UpdateControls and SetTarget look them up by code. The
    // roster page gets the address of kOwnParty as its parameter; that constant has static
    // storage, so the address stays valid, but nothing may write through it.
    void OnCreate(void*) override {
        CtlViewPageDesc page{ROSTER_STYLES, PtRosterProc, const_cast<uint32_t*>(&kOwnParty)};
        FrameCreate(m_frameId, VIEW_STYLES, PT_INVITE_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
        FrameCreate(m_frameId, INVITE_BUTTON_STYLES, PT_INVITE_CHILD_BUTTON, PtInviteButtonProc, nullptr, nullptr);
        FrameCreate(m_frameId, NAME_STYLES, PT_INVITE_CHILD_NAME, UiCtlEditProc, nullptr, nullptr);
        UpdateControls();
        // A target picked before this frame existed sends no further change message, so it is
        // taken over here.
        if (const uint32_t target = AvSelectGetTarget())
            SetTarget(target);
        for (uint32_t msgId : std::initializer_list<uint32_t>{UI_MSG_TARGET_CHANGED, UI_MSG_PARTY_HENCHMAN_ADD, UI_MSG_PARTY_HENCHMAN_REMOVE,
                               UI_MSG_PARTY_HERO_ADD, UI_MSG_PARTY_HERO_REMOVE, UI_MSG_PARTY_LEADER,
                               UI_MSG_PARTY_PLAYER_ADD, UI_MSG_PARTY_PLAYER_REMOVE, UI_MSG_PARTY_LOCK_CHANGED})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Inviting needs an unlocked party led by this player. Maps of kind MAP_KIND_LEADER_A skip the
    // size limits; elsewhere both the member count and the player count must be below the map's
    // limits. With a party limit of 8, seven members still allow an invitation and eight do not.
    static bool CanInvite() {
        if (!PartyCliIsLeader() || PartyCliIsLocked())
            return false;
        if (MissionCliGetMapKind() == MAP_KIND_LEADER_A)
            return true;
        const ConstMissionRec& map = MapRecord();
        return PtUtilGetMemberCount(kOwnParty) < map.word[WORD_MAX_PARTY] &&
               PartyCliGetPlayerCount(kOwnParty) < map.word[WORD_MAX_PLAYERS];
    }

    // Takes over an agent as the invite target, or clears the target when the agent is 0 or cannot
    // be invited. A nonzero player id from PtUtilCanInvite makes it kind 2 with the player id
    // stored; otherwise it is kind 1 with the agent id itself.
    void SetTarget(uint32_t agent) {
        // Clearing the press time lets a new target be invited at once, even within a second of
        // the last press.
        m_lastPress = 0;
        m_kind = 0;
        m_target = 0;
        uint32_t player = 0;
        if (agent && PtUtilCanInvite(agent, &player)) {
            m_kind = player ? 2 : 1;
            m_target = player ? player : agent;
        }
        UpdateControls();
    }

    // Brings the button and the name field in line with the party state, the typed text and the
    // target. It must run after a change to any of these, as nothing else refreshes the hint or
    // the enabled state.
    void UpdateControls() {
        const bool can = CanInvite();
        const FrameId button = Child(PT_INVITE_CHILD_BUTTON);
        const FrameId name = Child(PT_INVITE_CHILD_NAME);
        // Compared before the FrameShow calls below, which would otherwise hide the difference.
        // The layout is redone only when visibility really changed, not on every keystroke.
        bool changed = FrameIsShown(button) != can || FrameIsShown(name) != can;
        FrameShow(button, can);
        // Typed text or a known target is enough; with neither, Press would have nothing to send.
        FrameEnable(button, can && (CtlEditGetTextLength(name) > 0 || m_kind != 0));
        FrameInvalidate(button);
        FrameShow(name, can);
        const char16_t* hint = nullptr;
        if (m_kind == 1)
            hint = CharCliAgentGetName(m_target);
        else if (m_kind == 2)
            hint = CharCliPlayerGetName(m_target);
        // A target whose name is missing or empty still gets a placeholder text, so the field
        // shows that someone is targeted. Without a target the hint stays null.
        if (m_kind && (!hint || !hint[0]))
            hint = TextEncodeId(TEXT_NO_NAME);
        CtlEditSetHint(name, hint);
        if (changed)
            FrameInvalidateLayout(m_frameId);
    }

    // Sends one invitation, to the typed name if there is one and otherwise to the current target.
    // The typed name wins even while a target is set.
    void Press() {
        const uint32_t now = s_nowMs();
        // The unsigned subtraction keeps working when the tick counter wraps. After a press at
        // 5000, one at 5999 is dropped (999) and one at 6000 goes through; a last press at
        // 0xFFFFFF00 and a new one at 0x100 are 512 apart, so the second is dropped. Zero in
        // m_lastPress means no press to wait for.
        if (m_lastPress && static_cast<int32_t>(now - m_lastPress) < static_cast<int32_t>(INVITE_THROTTLE_MS))
            return;
        // A press at tick 0 must still count as a press.
        m_lastPress = now ? now : 1;
        // One element more than the name length leaves room for the terminator, and the zero fill
        // makes an untouched buffer read as no name.
        char16_t name[INVITE_NAME_CHARS + 1] = {};
        CtlEditGetText(Child(PT_INVITE_CHILD_NAME), INVITE_NAME_CHARS + 1, name);
        if (name[0]) {
            PartyCliInviteByName(name);
            return;
        }
        if (m_kind == 1) {
            ASSERTMSG(m_target, "m_inviteAgentId");
            PartyCliInviteAgent(m_target);
        } else if (m_kind == 2) {
            ASSERTMSG(m_target, "m_invitePlayerId");
            PartyCliInvitePlayer(m_target);
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case PT_INVITE_CHILD_BUTTON:
                if (n.notifyId == PT_BUTTON_NOTIFY_PRESSED)
                    Press();
                break;
            case PT_INVITE_CHILD_NAME:
                // Leaving the field throws the typed name away, so the enabled state must be
                // worked out again from the target alone.
                if (n.notifyId == CTL_EDIT_NOTIFY_BLUR) {
                    CtlEditSetText(n.frameId, u"");
                    FrameSetUserData(n.frameId, 0);
                    UpdateControls();
                } else if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                    UpdateControls();
                }
                // Enter goes through the invite button rather than calling Press here, so the
                // button has its say first and Press runs on its notification.
                if (n.notifyId == CTL_EDIT_NOTIFY_ENTER)
                    FrameSendMsg(Child(PT_INVITE_CHILD_BUTTON), PT_BUTTON_MSG_PRESS, nullptr, nullptr);
                // This comes after the press was sent, because the blur branch above empties the
                // field and Press would then find no name. The focus is dropped only if the field
                // still has it, so a focus that moved elsewhere meanwhile is left alone.
                if (n.notifyId >= CTL_EDIT_NOTIFY_ENTER && n.notifyId <= CTL_EDIT_NOTIFY_TAB &&
                    FrameHasFocus(n.frameId))
                    FrameSetFocus(0);
                break;
            case PT_INVITE_CHILD_VIEW:
                if (n.notifyId == PT_NOTIFY_SELECTION && n.data) {
                    // The selection is copied so that the pointer passed to the panel refers to
                    // this instance's own member and not to the sender's data.
                    m_selection = *static_cast<const PtSelection*>(n.data);
                    FrameNotifyParent(m_frameId, 7, &m_selection, nullptr);
                } else if (n.notifyId == VIEW_NOTIFY_CHANGED) {
                    // The view's notification alone does not prove that the roster changed, so the
                    // page is asked. Without a page, or without an answer, the value stays 0 and
                    // the panel hears nothing; otherwise the panel receives 8 and passes it to its
                    // own parent as 9.
                    uintptr_t changed = 0;
                    if (const FrameId page = CtlViewGetPage(n.frameId))
                        FrameSendMsg(page, ROSTER_MSG_CHANGED, nullptr, &changed);
                    if (changed)
                        FrameNotifyParent(m_frameId, 8, nullptr, nullptr);
                }
                break;
            default: break;
        }
    }

    // Target, leader and lock messages carry no party check. The remaining ones are read as
    // starting with the party number, and those without data or for another party are dropped
    // before the layout is touched.
    void OnUiMessage(uint32_t msgId, const void* data) {
        if (msgId == UI_MSG_TARGET_CHANGED) {
            SetTarget(AvSelectGetTarget());
        } else if (msgId == UI_MSG_PARTY_LEADER || msgId == UI_MSG_PARTY_LOCK_CHANGED) {
            UpdateControls();
        } else {
            if (!data || *static_cast<const uint32_t*>(data) != kOwnParty)
                return;
            const uint32_t target = AvSelectGetTarget();
            // Stays 0 when the message has no entry, which can never match since the comparison
            // below also requires a nonzero target.
            uint32_t named = 0;
            switch (msgId) {
                case UI_MSG_PARTY_HENCHMAN_ADD: {
                    const auto* entry = static_cast<const UiMsgPartyHenchman*>(data)->entry;
                    named = entry ? entry->agentId : 0;
                    break;
                }
                case UI_MSG_PARTY_HENCHMAN_REMOVE: named = static_cast<const UiMsgPartyAgent*>(data)->agentId; break;
                case UI_MSG_PARTY_HERO_ADD: {
                    const auto* entry = static_cast<const UiMsgPartyHero*>(data)->entry;
                    named = entry ? entry->agentId : 0;
                    break;
                }
                case UI_MSG_PARTY_HERO_REMOVE: named = static_cast<const UiMsgPartyHeroRemove*>(data)->agentId; break;
                case UI_MSG_PARTY_PLAYER_ADD: {
                    const auto* entry = static_cast<const UiMsgPartyPlayer*>(data)->entry;
                    named = entry ? CharCliPlayerGetAgent(entry->playerId) : 0;
                    break;
                }
                case UI_MSG_PARTY_PLAYER_REMOVE:
                    named = CharCliPlayerGetAgent(static_cast<const UiMsgPartyPlayerRemove*>(data)->playerId);
                    break;
                default: break;
            }
            // If the member who joined or left is the current target, whether it can be invited
            // may have changed, so it is evaluated anew. With agent 57 targeted, removing hero 57
            // leads to SetTarget(57); removing another agent only refreshes the controls, as the
            // member count moved.
            if (target && named == target)
                SetTarget(target);
            else
                UpdateControls();
        }
        FrameInvalidateLayout(m_frameId);
    }

    // Runs in two modes: with occupied set it adds up the space needed, without it it places the
    // children and shrinks the margins. Both must reserve the same bands, or the measured size
    // would not fit the placed children.
    void Place(FrameRect* m, Coord2f* occupied) override {
        const FrameId button = Child(PT_INVITE_CHILD_BUTTON);
        if (FrameIsShown(button)) {
            const FrameId name = Child(PT_INVITE_CHILD_NAME);
            ASSERTMSG(name && FrameIsShown(name), "inviteEditFrame && FrameIsShown(inviteEditFrame)");
            // Button and field share one band; the taller one decides its height.
            FrameRect band = *m;
            Coord2f buttonSize{}, nameSize{};
            FrameMeasureInMargins(button, PLACE_INVITE_BUTTON, &band, &buttonSize, nullptr);
            FrameMeasureInMargins(name, PLACE_NAME, &band, &nameSize, nullptr);
            if (!occupied) {
                // Measuring was handed the same band by pointer and may have altered it, so
                // placing starts again from the untouched margins.
                band = *m;
                FramePlaceInMargins(button, PLACE_INVITE_BUTTON, &band, nullptr);
                FramePlaceInMargins(name, PLACE_NAME, &band, nullptr);
            }
            // With a button 24 high and a field 20 high the band is 24, and the gap below makes it
            // 26 taken from the bottom.
            const float height = std::max(buttonSize.y, nameSize.y);
            if (occupied)
                FrameMarginsReserve(height, FRAME_MARGINS_BOTTOM, m, occupied);
            else
                FrameMarginsShrink(height, FRAME_MARGINS_BOTTOM, m);
            if (occupied)
                FrameMarginsReserve(VIEW_GAP, FRAME_MARGINS_BOTTOM, m, occupied);
            else
                FrameMarginsShrink(VIEW_GAP, FRAME_MARGINS_BOTTOM, m);
        }
        UiCtlMarginsPut(Child(PT_INVITE_CHILD_VIEW), occupied ? MEASURE_VIEW : PLACE_REST, m, occupied);
    }

    // Clock value of the last accepted press, or 0 when the next press need not wait.
    uint32_t m_lastPress = 0;
    PtSelection m_selection{};
    // 0 for no target, 1 for an agent, 2 for a player. It decides how m_target is read, so the two
    // must change together.
    uint32_t m_kind = 0;
    // An agent id for kind 1 and a player id for kind 2; 0 exactly when the kind is 0.
    uint32_t m_target = 0;
};

// ---- The panel ----------------------------------------------------------------------------

class CPtFormation : public CUiCtlMarginsInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Creates the panel in three steps with separate conditions: the enter button on mission maps,
    // the search button when the start menu offers it, and the rest only where forming a party is
    // allowed. Code elsewhere in the class must therefore expect any of these children to be
    // absent.
    void OnCreate(void*) override {
        if (PtUtilIsMissionMap()) {
            const FrameId enter =
                FrameCreate(m_frameId, ENTER_STYLES, PT_FORMATION_CHILD_ENTER, UiCtlBtnProc, nullptr, nullptr);
            FrameSetClassFlags(enter, UiCtlBtnProc, ENTER_CLASS_FLAGS, 0);
            for (uint32_t msgId : std::initializer_list<uint32_t>{UI_MSG_PARTY_MISSION_START, UI_MSG_PARTY_NOTICE, UI_MSG_PARTY_LOCK_CHANGED,
                                   UI_MSG_PARTY_REQUEST_RESULT, UI_MSG_PARTY_ENTER_LIST, UI_MSG_PARTY_ENTER_BATTLE})
                FrameRegisterBroadcast(m_frameId, msgId);
            UpdateEnter();
        }
        if (GmStartMenuIsItemAvailable(START_MENU_PARTY_SEARCH)) {
            const FrameId search = FrameCreate(m_frameId, SEARCH_STYLES, PT_FORMATION_CHILD_SEARCH, PtPartyButtonProc,
                                               PtWord(PARTY_BUTTON_SEARCH), nullptr);
            FrameShow(search, !PartyCliIsLocked());
            FrameRegisterBroadcast(m_frameId, UI_MSG_PARTY_LOCK_CHANGED);
        }
        // From here on the children belong to forming a party; the invite area's presence later
        // serves as the sign that this part was reached.
        if (!PtUtilIsFormationAllowed())
            return;
        const FrameId area =
            FrameCreate(m_frameId, CHILD_STYLES, PT_FORMATION_CHILD_INVITE_AREA, PtInviteProc, nullptr, nullptr);
        FrameAddClass(area, UiCtlPanelProc, 0);
        FrameCreate(m_frameId, CHILD_STYLES, PT_FORMATION_CHILD_REMOVE, PtPartyButtonProc, PtWord(PARTY_BUTTON_KICK),
                    nullptr);
        FrameCreate(m_frameId, CHILD_STYLES, PT_FORMATION_CHILD_LEAVE, PtPartyButtonProc, PtWord(PARTY_BUTTON_LEAVE),
                    nullptr);
        // The join panel tells of its first invitation while it is made: the divider must
        // stand by then, and invitations held already keep both shown.
        const FrameId divider =
            FrameCreate(m_frameId, DIVIDER_STYLES, PT_FORMATION_CHILD_DIVIDER, DividerProc, nullptr, nullptr);
        FrameShow(divider, false);
        const FrameId join = FrameCreate(m_frameId, CHILD_STYLES, PT_FORMATION_CHILD_JOIN, PtJoinProc, nullptr, nullptr);
        FrameAddClass(join, UiCtlPanelProc, 0);
        // Uses the row state that the join panel's notification left in m_joinRows during the
        // creation above. Overwriting it with a fixed value would hide invitations that were
        // already held.
        FrameShow(join, m_joinRows);
        FrameShow(divider, m_joinRows);
        UpdateModeRow();
        for (uint32_t msgId : std::initializer_list<uint32_t>{UI_MSG_PARTY_MODE_AVAILABLE, UI_MSG_PARTY_MODE, UI_MSG_PARTY_LEADER})
            FrameRegisterBroadcast(m_frameId, msgId);
        PtUtilRegisterPartyMessages(m_frameId);
    }

    // Shows the enter button to the leader of an unlocked party, enables it while m_pending is 0,
    // and picks its label. It must follow each change of m_pending, since the button does not
    // watch that field.
    void UpdateEnter() {
        const FrameId enter = Child(PT_FORMATION_CHILD_ENTER);
        if (!enter)
            return;
        const bool show = PartyCliIsLeader() && !PartyCliIsLocked();
        if (FrameIsShown(enter) != show) {
            FrameShow(enter, show);
            FrameInvalidateLayout(m_frameId);
        }
        FrameEnable(enter, m_pending == 0);
        if (!show)
            return;
        const uint32_t flags = MissionCliGetMapFlags();
        const uint32_t kind = MissionCliGetMapKind();
        uint32_t label = 0;
        // The battle list bit is tested first and beats the rest: flags 0x140000 give
        // TEXT_ENTER_LIST although the alternative label bit is set too. On leader mode maps
        // without that bit, the map kind alone decides.
        if (flags & MAP_FLAG_BATTLE_LIST)
            label = TEXT_ENTER_LIST;
        else if (!PtUtilIsLeaderModeMap())
            label = kind == MAP_KIND_CHALLENGE ? TEXT_ENTER_CHALLENGE
                                               : (flags & MAP_FLAG_ALT_LABEL) ? TEXT_ENTER_ALT : TEXT_ENTER;
        else
            label = kind == MAP_KIND_LEADER_B ? TEXT_LEADER_B : TEXT_LEADER_A;
        FrameSendMsg(enter, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(TextEncodeId(label)), nullptr);
    }

    // Keeps the row in existence only while the party mode is available, creating or destroying it
    // as needed. An existing row is reused, so repeated messages do not create a second one.
    void UpdateModeRow() {
        FrameId row = Child(PT_FORMATION_CHILD_MODE_ROW);
        if (!CharCliIsPartyModeAvailable()) {
            if (row) {
                FrameDestroy(row);
                FrameInvalidateLayout(m_frameId);
            }
            return;
        }
        if (!row) {
            row = FrameCreate(m_frameId, CHILD_STYLES, PT_FORMATION_CHILD_MODE_ROW, PtModeRowProc, nullptr, nullptr);
            FrameInvalidateLayout(m_frameId);
        }
        // Other members and a locked party still see the row, but disabled.
        FrameEnable(row, PartyCliIsLeader() && !PartyCliIsLocked());
        FrameSendMsg(row, PT_MODE_ROW_MSG_REFRESH, nullptr, nullptr);
    }

    void ShowBox(int32_t code, const char16_t* coded) {
        // Both boxes are found by child code, so an older one with the same code must go before
        // the new one is made.
        if (const FrameId old = Child(code))
            FrameDestroy(old);
        const FrameId box = FrameCreate(m_frameId, BOX_STYLES, code, GmMsgBoxProc, const_cast<char16_t*>(coded), nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
    }

    // Starts, cancels or toggles entering, depending on the map and on what is already pending.
    // The flag matters only for PartyCliStartNoMap: it is 1 from a click or the size box and 0
    // after Yes in the result box.
    void EnterAction(uint32_t flag) {
        if (PtUtilIsLeaderModeMap()) {
            // The bit is set before the client is called. A reply handled during the call clears
            // it, and setting it afterwards would leave the button disabled with nothing left to
            // wait for.
            m_pending |= PT_FORMATION_PENDING_LEADER;
            if (PartyCliIsLeaderModeOn())
                PartyCliLeaderModeOff();
            else
                PartyCliLeaderModeOn();
        } else if (!(MissionCliGetMapFlags() & MAP_FLAG_BATTLE_LIST)) {
            m_pending |= PT_FORMATION_PENDING_LEADER;
            if (PartyCliIsEnterPending())
                PartyCliStatusRequest();
            else
                PartyCliStartNoMap(flag);
        } else if (PartyCliIsEnterPending()) {
            m_pending |= PT_FORMATION_PENDING_LEADER;
            PartyCliStatusRequest();
        } else {
            // Asking for the lists uses the other bit, which replies such as UI_MSG_PARTY_NOTICE
            // do not clear. It goes away through PT_FORMATION_MSG_BUSY without data or through
            // PT_FORMATION_MSG_ENTER.
            m_pending |= PT_FORMATION_PENDING_BUSY;
            PartyCliRequestLists();
        }
        UpdateEnter();
    }

    void EnterClicked() {
        const uint32_t size = PtUtilGetMemberCount(kOwnParty);
        const ConstMissionRec& map = MapRecord();
        // On a map that asks, a party below the recommended size gets a question first and nothing
        // is sent yet; Yes in that box continues with EnterAction(1). With a recommended size of
        // 6, five members bring up the box and six enter directly.
        if ((map.word[WORD_FLAGS] & SMALL_PARTY_MASK) == SMALL_PARTY_ASKS && size < map.word[WORD_RECOMMENDED]) {
            // The coded name is copied into a string of its own, so building the message below
            // does not depend on the buffer TextEncodeId returned.
            const std::u16string name = TextEncodeId(map.word[WORD_NAME]);
            ShowBox(PT_FORMATION_CHILD_SIZE_BOX,
                    TextEncode(TEXT_SMALL_PARTY, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_NUM1,
                               map.word[WORD_MAX_PARTY], TEXT_PARAM_NUM2, size, TEXT_PARAM_END));
            return;
        }
        EnterAction(1);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case PT_FORMATION_CHILD_ENTER:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    EnterClicked();
                break;
            case PT_FORMATION_CHILD_SIZE_BOX:
                if (n.notifyId == DLG_MSG_NOTIFY_YES)
                    EnterAction(1);
                break;
            case PT_FORMATION_CHILD_RESULT_BOX:
                if (n.notifyId == DLG_MSG_NOTIFY_YES)
                    EnterAction(0);
                break;
            case PT_FORMATION_CHILD_REMOVE:
            case PT_FORMATION_CHILD_LEAVE:
                if (n.notifyId == PT_BUTTON_NOTIFY_VISIBILITY)
                    FrameNotifyParent(m_frameId, 9, nullptr, nullptr);
                break;
            case PT_FORMATION_CHILD_INVITE_AREA:
                // The selection goes straight on to the remove button; the panel keeps no copy.
                if (n.notifyId == 7 && n.data)
                    FrameSendMsg(Child(PT_FORMATION_CHILD_REMOVE), PT_BUTTON_MSG_SELECTION, n.data, nullptr);
                else if (n.notifyId == 8)
                    FrameNotifyParent(m_frameId, 9, nullptr, nullptr);
                break;
            case PT_FORMATION_CHILD_JOIN:
                if (n.notifyId == PT_NOTIFY_COUNT) {
                    const bool show = PtWordOf(n.data) != 0;
                    // Remembered before the child lookup: during its own creation the join panel
                    // may not be found yet, and OnCreate then applies the stored value.
                    m_joinRows = show;
                    if (!Child(PT_FORMATION_CHILD_JOIN))
                        break;
                    FrameShow(Child(PT_FORMATION_CHILD_JOIN), show);
                    FrameShow(Child(PT_FORMATION_CHILD_DIVIDER), show);
                    FrameInvalidateLayout(m_frameId);
                    float height = 0;
                    // The parent is told the joint height of divider and join panel, so a join
                    // panel of 40 is reported as 42.
                    for (int32_t code : {PT_FORMATION_CHILD_DIVIDER, PT_FORMATION_CHILD_JOIN}) {
                        Coord2f size{};
                        FrameMeasure(&size, Child(code), Coord2f{0, 0});
                        height += size.y;
                    }
                    FrameNotifyParent(m_frameId, 8, &height, nullptr);
                }
                break;
            default: break;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_PARTY_MODE_AVAILABLE:
            case UI_MSG_PARTY_MODE: UpdateModeRow(); break;
            case UI_MSG_PARTY_LEADER:
                UpdateEnter();
                UpdateModeRow();
                break;
            case UI_MSG_PARTY_MISSION_START: {
                // Taken out and zeroed in one step, so a battle remembered from
                // UI_MSG_PARTY_ENTER_BATTLE is chosen once and not again at the next start.
                const uint32_t battle = std::exchange(m_storedBattle, 0u);
                if (battle)
                    PartyCliChooseBattleByKey(battle);
                else if (data && static_cast<const UiMsgPartyOn*>(data)->on)
                    FrameBroadcast(UI_MSG_PARTY_ENTER_SENT, PtWord(1), nullptr);
                break;
            }
            case UI_MSG_PARTY_NOTICE:
                // Ends the wait for a reply and forgets the remembered battle, so a later start
                // does not choose it. A busy bit stays set, and the button then remains disabled.
                m_pending &= ~PT_FORMATION_PENDING_LEADER;
                m_storedBattle = 0;
                UpdateEnter();
                break;
            case UI_MSG_PARTY_LOCK_CHANGED:
                m_pending &= ~PT_FORMATION_PENDING_LEADER;
                UpdateEnter();
                if (const FrameId search = Child(PT_FORMATION_CHILD_SEARCH)) {
                    FrameShow(search, !PartyCliIsLocked());
                    FrameInvalidateLayout(m_frameId);
                }
                // UpdateModeRow would create a missing row, so it is called only if OnCreate got
                // as far as the formation children.
                if (Child(PT_FORMATION_CHILD_INVITE_AREA))
                    UpdateModeRow();
                break;
            case UI_MSG_PARTY_ENTER_LIST:
                // The request has been answered, but the list now waits for a choice, so one bit
                // replaces the other and the button stays disabled throughout. The parent receives
                // the list data as notification 7.
                m_pending = (m_pending & ~PT_FORMATION_PENDING_LEADER) | PT_FORMATION_PENDING_BUSY;
                UpdateEnter();
                FrameNotifyParent(m_frameId, 7, const_cast<void*>(data), nullptr);
                break;
            case UI_MSG_PARTY_REQUEST_RESULT: {
                // The wait ends for every result, before the checks below decide whether there is
                // something to show; returning earlier would leave the button disabled.
                m_pending &= ~PT_FORMATION_PENDING_LEADER;
                UpdateEnter();
                const auto* msg = static_cast<const UiMsgPartyActionResult*>(data);
                if (!msg || !PartyCliIsLeader() || msg->kind == REQUEST_KIND_ACTION)
                    break;
                // A result without a text has nothing to show.
                if (!msg->text || !msg->text[0]) {
                    LogMsgAnsi(LOG_TYPE_ERROR, "PtFormation: request result %u without a text, no box shown",
                               msg->code);
                    break;
                }
                ShowBox(PT_FORMATION_CHILD_RESULT_BOX, msg->text);
                break;
            }
            // With leader mode on, the battle is chosen at once. Otherwise it is stored and the
            // enter button is clicked, which takes the usual route through EnterClicked;
            // UI_MSG_PARTY_MISSION_START then picks up the stored battle.
            case UI_MSG_PARTY_ENTER_BATTLE: {
                const uint32_t battle = PtWordOf(data);
                if (PartyCliIsLeaderModeOn()) {
                    PartyCliChooseBattleByKey(battle);
                    FrameBroadcast(UI_MSG_PARTY_ENTER_SENT, PtWord(0), nullptr);
                } else {
                    m_storedBattle = battle;
                    if (const FrameId enter = Child(PT_FORMATION_CHILD_ENTER))
                        FrameSendMsg(enter, CTL_BTN_MSG_CLICK, nullptr, nullptr);
                }
                break;
            }
            default: break;
        }
    }

    // Children are put in one after another, each using the margins the earlier ones left, so the
    // order of the calls is the order on screen. The invite area comes last because it is given
    // the rest. Measuring and placing share this one path.
    void Place(FrameRect* m, Coord2f* occupied) override {
        // Half a line of text, so the gaps grow with the panel's font.
        const float h = FrameGetFontHeight(m_frameId) / 2;
        auto gap = [&](uint32_t edge) {
            if (occupied)
                FrameMarginsReserve(h, edge, m, occupied);
            else
                FrameMarginsShrink(h, edge, m);
        };
        FrameMarginsParams params{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
        const FrameId row = Child(PT_FORMATION_CHILD_MODE_ROW);
        if (row && FrameIsShown(row)) {
            gap(FRAME_MARGINS_TOP);
            UiCtlMarginsPut(row, PLACE_MODE_ROW, m, occupied, &params);
        }
        const FrameId join = Child(PT_FORMATION_CHILD_JOIN);
        if (join && FrameIsShown(join)) {
            gap(FRAME_MARGINS_BOTTOM);
            UiCtlMarginsPut(join, PLACE_JOIN, m, occupied);
            gap(FRAME_MARGINS_BOTTOM);
            PutShown(Child(PT_FORMATION_CHILD_DIVIDER), PLACE_DIVIDER, m, occupied);
        }
        PutShown(Child(PT_FORMATION_CHILD_SEARCH), PLACE_BUTTON, m, occupied);
        PutShown(Child(PT_FORMATION_CHILD_ENTER), PLACE_BUTTON, m, occupied, &params);
        PutShown(Child(PT_FORMATION_CHILD_LEAVE), PLACE_BUTTON, m, occupied);
        PutShown(Child(PT_FORMATION_CHILD_REMOVE), PLACE_BUTTON, m, occupied);
        PutShown(Child(PT_FORMATION_CHILD_INVITE_AREA), PLACE_REST, m, occupied);
    }

    // Bits for what the panel is waiting for: PT_FORMATION_PENDING_LEADER while a request awaits
    // its reply, PT_FORMATION_PENDING_BUSY while a list is fetched or open. Any set bit disables
    // the enter button.
    uint32_t m_pending = 0;
    // Battle key kept between UI_MSG_PARTY_ENTER_BATTLE and the mission start; 0 means none.
    uint32_t m_storedBattle = 0;
    // Whether the join panel last reported rows. It has to be a member because the report can
    // arrive before the panel is found as a child.
    bool m_joinRows = false;
};

// Finds the roster view by asking the invite area, so the panel needs no knowledge of that area's
// children. Returns 0 where the area was not created.
FrameId InviteView(FrameId panel) {
    const FrameId area = FrameGetChild(panel, PT_FORMATION_CHILD_INVITE_AREA);
    if (!area)
        return 0;
    uintptr_t view = 0;
    FrameSendMsg(area, INVITE_AREA_MSG_VIEW, nullptr, &view);
    return static_cast<FrameId>(view);
}

}  // namespace

// Replaces the clock of the invite throttle for all instances; null brings back TimeGetMs.
void PtFormationSetClock(uint32_t (*nowMs)()) {
    s_nowMs = nowMs ? nowMs : TimeGetMs;
}

uintptr_t PtInviteProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The instance is touched only once it exists: not during the create message, and not while
    // the frame's parameter slot is empty.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* self = UiCtlInstanceGet<CPtInvite>(hdr);
        if (hdr->msgId == INVITE_AREA_MSG_VIEW) {
            *static_cast<uintptr_t*>(result) = self->Child(PT_INVITE_CHILD_VIEW);
            return 0;
        }
        // Broadcasts are handled here and then still reach the base proc below, unlike the view
        // query, which is finished at once.
        if (hdr->msgId >= FRAME_UI_MSG)
            self->OnUiMessage(hdr->msgId, data);
    }
    return UiCtlInstanceProc<CPtInvite>(hdr, data, result);
}

uintptr_t PtFormationProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* self = hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param ? UiCtlInstanceGet<CPtFormation>(hdr)
                                                                               : nullptr;
    if (self) {
        switch (hdr->msgId) {
            case PT_FORMATION_MSG_PLACEMENT: {
                ASSERTMSG(result, "placement");
                const FrameId join = self->Child(PT_FORMATION_CHILD_JOIN);
                *static_cast<uintptr_t*>(result) =
                    !PtUtilIsFormationAllowed() ? 3 : (join && FrameIsShown(join)) ? 4 : 2;
                return 0;
            }
            case PT_FORMATION_MSG_TO_ROSTER: {
                const auto* forward = static_cast<const PtForward*>(data);
                // Messages for the roster pass through the view to its current page. If the data,
                // the view or the page is missing, nothing is sent and the result stays as the
                // caller set it.
                if (const FrameId view = InviteView(hdr->frameId); forward && view)
                    if (const FrameId page = CtlViewGetPage(view))
                        FrameSendMsg(page, forward->msgId, forward->data, result);
                return 0;
            }
            case PT_FORMATION_MSG_ROSTER_HEIGHT: {
                // Starts at zero, so the caller gets a height of 0 when there is no invite area.
                Coord2f size{};
                if (const FrameId area = self->Child(PT_FORMATION_CHILD_INVITE_AREA))
                    FrameMeasure(&size, area, Coord2f{0, 0});
                *static_cast<float*>(result) = size.y;
                return 0;
            }
            case PT_FORMATION_MSG_ENTER: {
                const auto* enter = static_cast<const PtEnterMission*>(data);
                if (!enter)
                    return 0;
                ASSERTMSG(enter->mapId < MISSIONS, "msg.mission < MISSIONS");
                // The choice has been made, so busy gives way to waiting for the reply in one
                // assignment, ahead of the call that may bring that reply. A message without data
                // returned above and leaves the bits alone.
                self->m_pending = (self->m_pending & ~PT_FORMATION_PENDING_BUSY) | PT_FORMATION_PENDING_LEADER;
                PartyCliStart(enter->mapId, enter->parameter, 0);
                self->UpdateEnter();
                return 0;
            }
            case PT_FORMATION_MSG_BUSY:
                // The data pointer serves only as a yes or no and is never followed.
                if (data)
                    self->m_pending |= PT_FORMATION_PENDING_BUSY;
                else
                    self->m_pending &= ~PT_FORMATION_PENDING_BUSY;
                self->UpdateEnter();
                return 0;
            case PT_FORMATION_MSG_GET_PENDING: *static_cast<uintptr_t*>(result) = self->m_pending; return 0;
            default:
                // Party broadcasts go to the instance first and then on to the base proc, as do
                // the frame messages not handled above.
                if (hdr->msgId >= FRAME_UI_MSG)
                    self->OnUiMessage(hdr->msgId, data);
                break;
        }
    }
    return UiCtlInstanceProc<CPtFormation>(hdr, data, result);
}
