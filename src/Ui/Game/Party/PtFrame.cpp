/*
 * Runs a window that holds one of three content children and keeps its title, tint and size in
 * step with it. Create picks the child from the map and the observer state; later steps look up
 * which child exists instead of storing a mode. The observed party's id lives in the observer
 * child's user data. Changes arrive as child notifications or party messages and lead to
 * WriteTitle, Tint or PtResizeWindow. Acting on a target takes two passes: ActOnTarget raises a
 * question to the parent, and Confirmed checks the conditions again before sending the request.
 */
#include "Ui/Game/Party/PtFrame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Party/PtFormation.h"
#include "Ui/Game/Party/PtObserve.h"
#include "Ui/Game/Party/PtRoster.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

// Create picks one of these three: 91 outside an outpost, 88 in an outpost that allows a
// formation, 64 in one that does not.
constexpr uint32_t DLG_FLAGS_GAME_MAP = 91;
constexpr uint32_t DLG_FLAGS_FORMATION = 88;
constexpr uint32_t DLG_FLAGS_NO_FORMATION = 64;
constexpr uint32_t OBSERVE_STYLES = 0x380;
constexpr uint32_t ROSTER_VIEW_STYLES = 0x20380;
constexpr uint32_t FORMATION_STYLES = 0x380;
constexpr uint32_t TINT_ALPHA = 190;
constexpr uint32_t TEXT_TITLE_SIZE = 52068;
constexpr uint32_t TEXT_TITLE_NONE = 1207;
constexpr uint32_t TEXT_REMOVE_PLAYER = 79599;
constexpr uint32_t TEXT_REMOVE_AGENT = 79600;
constexpr uint32_t TEXT_INVITE_PLAYER = 79597;
constexpr uint32_t TEXT_INVITE_AGENT = 79598;
constexpr uint32_t TEXT_LABEL_REMOVE = 1209;
constexpr uint32_t TEXT_LABEL_INVITE = 68602;
constexpr uint32_t TEXT_LABEL_CANCEL = 24;
// The key action that opens the party search.
constexpr uint32_t KEY_ACTION_PARTY_SEARCH = 191;
constexpr float NO_FORMATION_WIDTH = 150;
constexpr float NO_FORMATION_HEIGHT = 50;
constexpr float MIN_WIDTH = 200;
constexpr float MIN_HEIGHT = 50;
// Height that PtResizeWindow grants the roster in place of the height the roster part reports.
constexpr float ROSTER_ROOM = 100;
// The roster's "changed since last asked".
constexpr uint32_t ROSTER_MSG_CHANGED = 86;
constexpr uint32_t VIEW_NOTIFY_CHANGED = 0x7FFFFFFF;
// The roster page receives the address of this constant, not its value; at namespace scope it
// stays valid for the whole run.
constexpr uint32_t OWN_PARTY = 0;

bool InGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

FrameId Content(FrameId frame, int32_t code) {
    return FrameGetChild(frame, code);
}

// The window must already have the dialog class, so Create adds that first. Color 0 is sent as
// plain 0; otherwise the top byte is replaced by the alpha: 190 is 0xBE, so 0xFF112233 becomes
// 0xBE112233.
void Tint(FrameId frame, uint32_t partyId) {
    ASSERTMSG(FrameHasClass(frame, UiCtlDlgProc), "FrameHasClass(frame, UiCtlDlgProc)");
    const uint32_t color = MissionCliTeamGetColor(partyId);
    const uint32_t argb = color ? (ConstColorGetArgb(color) & 0x00FFFFFF) | TINT_ALPHA << 24 : 0;
    FrameSendMsg(frame, UI_DLG_MSG_SET_COLOR, PtWord(argb), nullptr);
}

// An observed party of 0 and a team without a name both fall back to the plain title. The size
// title needs the permission as well as the panel, because Create makes the formation panel even
// in an outpost that allows no formation.
void WriteTitle(FrameId frame) {
    std::u16string title;
    if (const FrameId observe = Content(frame, PT_FRAME_CHILD_OBSERVE)) {
        const uint32_t party = FrameGetUserData(observe);
        const char16_t* name = party ? PtUtilGetTeamName(party) : nullptr;
        title = name ? name : TextEncodeId(TEXT_TITLE_NONE);
    } else if (PtUtilIsFormationAllowed() && Content(frame, PT_FRAME_CHILD_FORMATION)) {
        title = TextEncode(TEXT_TITLE_SIZE, TEXT_PARAM_NUM1, PtUtilGetMemberCount(OWN_PARTY), TEXT_PARAM_NUM2,
                           PtUtilGetMaxPartySize(), TEXT_PARAM_END);
    } else {
        title = TextEncodeId(TEXT_TITLE_NONE);
    }
    FrameSetTitle(frame, title.c_str());
    if (!InGameMap())
        return;
    // A single enumeration call starting at index 0, so at most one key is shown; without a key or
    // a key name the hotkey text is left alone.
    uint32_t index = 0, osKey = 0;
    if (FrameEnumRemappedKeys(KEY_ACTION_PARTY_SEARCH, &index, &osKey))
        if (const char16_t* name = ConstKeyGetName(osKey))
            FrameSetHotkeyText(frame, name);
}

void Create(FrameId frame) {
    const bool outpost = MissionCliGetMap() == MISSION_MAP_OUTPOST;
    const bool formation = PtUtilIsFormationAllowed();
    FrameAddClass(frame, UiCtlDlgProc,
                  !outpost ? DLG_FLAGS_GAME_MAP : formation ? DLG_FLAGS_FORMATION : DLG_FLAGS_NO_FORMATION);
    // The observer test comes before the map test, so someone watching in a game map gets the
    // observer panel and not the roster.
    if (MissionCliIsObserver()) {
        FrameCreate(frame, OBSERVE_STYLES, PT_FRAME_CHILD_OBSERVE, PtObserveProc, nullptr, nullptr);
    } else if (InGameMap()) {
        CtlViewPageDesc page{0, PtRosterProc, const_cast<uint32_t*>(&OWN_PARTY)};
        FrameCreate(frame, ROSTER_VIEW_STYLES, PT_FRAME_CHILD_ROSTER, UiCtlViewProc, &page, nullptr);
    } else {
        FrameCreate(frame, FORMATION_STYLES, PT_FRAME_CHILD_FORMATION, PtFormationProc, nullptr, nullptr);
    }
    // With no observed party yet, the tint waits for the observer's notification 7. A formation
    // panel gets no tint here.
    if (const FrameId observe = Content(frame, PT_FRAME_CHILD_OBSERVE)) {
        if (const uint32_t party = FrameGetUserData(observe))
            Tint(frame, party);
    } else if (InGameMap()) {
        // The party can go between the game view's decision and this creation: the window
        // then stays untinted rather than ending the program.
        if (const uint32_t partyId = PartyCliGetPlayerParty())
            Tint(frame, partyId);
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "PtFrame: party window in a game map without a party, left untinted");
    }
    WriteTitle(frame);
    PtUtilRegisterPartyMessages(frame);
    // The width is fixed at 150 and the height is whatever the content needs at that width. This
    // has to follow the child's creation, since the measure handler asserts that a child exists.
    if (outpost && !formation) {
        FrameSetDefSize(frame, static_cast<uint32_t>(NO_FORMATION_WIDTH), static_cast<uint32_t>(NO_FORMATION_HEIGHT));
        Coord2f size{};
        FrameMeasure(&size, frame, Coord2f{NO_FORMATION_WIDTH, 0});
        FrameSetSize(frame, size);
    }
}

// The request only borrows its texts: the three strings die when this function returns, so a
// receiver that keeps the question open must copy them. The meaning of value depends on the
// action: a player id when removing a player, an agent id otherwise.
void Raise(FrameId frame, uint32_t kind, uint32_t memberType, uint32_t value, uint32_t textId, const char16_t* name,
           uint32_t confirmLabel) {
    const std::u16string message = TextEncode(textId, TEXT_PARAM_CODED1, name ? name : u"", TEXT_PARAM_END);
    const std::u16string confirm = TextEncodeId(confirmLabel);
    const std::u16string cancel = TextEncodeId(TEXT_LABEL_CANCEL);
    PtConfirmRequest request{message.c_str(), confirm.c_str(), cancel.c_str(), kind, memberType, value};
    FrameNotifyParent(frame, PT_FRAME_NOTIFY_CONFIRM, &request, nullptr);
}

void ActOnTarget(FrameId frame) {
    if (InGameMap() || !PtUtilIsFormationAllowed())
        return;
    const uint32_t target = AvSelectGetTarget();
    if (!target) {
        FrameBroadcast(UI_MSG_PARTY_SEARCH_SHOW, nullptr, nullptr);
        return;
    }
    const FrameId formation = Content(frame, PT_FRAME_CHILD_FORMATION);
    if (!formation)
        return;
    // The roster sits inside the formation panel, so the question is wrapped in a PtForward. If
    // nobody answers, the party stays 0, the own party.
    uintptr_t shown = 0;
    PtForward ask{PT_ROSTER_MSG_GET_PARTY, nullptr};
    FrameSendMsg(formation, PT_FORMATION_MSG_TO_ROSTER, &ask, &shown);
    const auto party = static_cast<uint32_t>(shown);
    uint32_t position = 0;
    if (const uint32_t player = AvCharGetPlayerId(target)) {
        // A player already in the party ends here even if PtUtilCanAct refuses, so a member is not
        // offered an invitation.
        if (PartyCliFindPlayer(party, player, &position)) {
            if (PtUtilCanAct(PtSelection{MEMBER_TYPE_PLAYER, 1, player}))
                Raise(frame, PT_ACTION_REMOVE, MEMBER_TYPE_PLAYER, player, TEXT_REMOVE_PLAYER,
                      CharCliPlayerGetName(player), TEXT_LABEL_REMOVE);
            return;
        }
    } else {
        if (!AvCharIsClassFlagged(target)) {
            FrameBroadcast(UI_MSG_PARTY_SEARCH_SHOW, nullptr, nullptr);
            return;
        }
        // The question is raised without asking PtUtilCanAct; Confirmed makes that check before
        // the kick.
        if (PartyCliFindHenchman(party, target, &position)) {
            Raise(frame, PT_ACTION_REMOVE, MEMBER_TYPE_HENCHMAN, target, TEXT_REMOVE_AGENT,
                  CharCliAgentGetName(target), TEXT_LABEL_REMOVE);
            return;
        }
    }
    // A player of 0 after a successful check means the agent itself is invited. Both questions
    // carry the agent id, and Confirmed works out the player again.
    uint32_t player = 0;
    if (!PtUtilCanInvite(target, &player))
        return;
    if (player)
        Raise(frame, PT_ACTION_INVITE, MEMBER_TYPE_PLAYER, target, TEXT_INVITE_PLAYER, CharCliPlayerGetName(player),
              TEXT_LABEL_INVITE);
    else
        Raise(frame, PT_ACTION_INVITE, MEMBER_TYPE_PLAYER, target, TEXT_INVITE_AGENT, CharCliAgentGetName(target),
              TEXT_LABEL_INVITE);
}

// The party may have changed while the question was open, hence the repeated checks. For an
// invitation with value 57, PtUtilCanInvite looks up agent 57: if it yields player 12, player 12
// is invited, if it yields 0, agent 57 is. A value of 0 or another kind does nothing.
void Confirmed(const PtConfirmedAction& action) {
    if (!action.value)
        return;
    if (action.kind == PT_ACTION_INVITE) {
        uint32_t player = 0;
        if (!PtUtilCanInvite(action.value, &player))
            return;
        if (player)
            PartyCliInvitePlayer(player);
        else
            PartyCliInviteAgent(action.value);
    } else if (action.kind == PT_ACTION_REMOVE) {
        const PtSelection selection{action.memberType, 1, action.value};
        if (PtUtilCanAct(selection))
            PtUtilKick(selection);
    }
}

// Ids 7, 8 and 9 mean different things per child: 8 resizes the window for the formation panel but
// is passed up as a switch for the observer.
void OnChildNotify(FrameId frame, const FrameNotifyMsg& n) {
    switch (n.childCode) {
        case PT_FRAME_CHILD_ROSTER:
            if (n.notifyId == VIEW_NOTIFY_CHANGED) {
                uintptr_t changed = 0;
                FrameSendMsg(n.frameId, ROSTER_MSG_CHANGED, nullptr, &changed);
                if (changed)
                    PtResizeWindow(frame);
            }
            break;
        case PT_FRAME_CHILD_FORMATION:
            if (n.notifyId == 7)
                FrameNotifyParent(frame, PT_FRAME_NOTIFY_PROMPT, n.data, nullptr);
            else if (n.notifyId == 8 || n.notifyId == 9)
                PtResizeWindow(frame);
            break;
        case PT_FRAME_CHILD_OBSERVE:
            if (n.notifyId == 7) {
                // Stored before WriteTitle, which reads the party back from this user data and
                // would otherwise name the previous one.
                FrameSetUserData(n.frameId, PtWordOf(n.data));
                Tint(frame, PtWordOf(n.data));
                WriteTitle(frame);
            } else if (n.notifyId == 8) {
                FrameNotifyParent(frame, PT_FRAME_NOTIFY_SWITCH, n.data, nullptr);
            } else if (n.notifyId == 9) {
                PtResizeWindow(frame);
            }
            break;
        default: break;
    }
}

// Does nothing when the child is absent, so the parent can send these messages whatever the window
// shows.
void Forward(FrameId frame, int32_t code, uint32_t msgId, void* data) {
    if (const FrameId child = Content(frame, code))
        FrameSendMsg(child, msgId, data, nullptr);
}

}  // namespace

// Swaps the roster's current height for a fixed room, so a long roster does not stretch the
// window: a content height of 420 with a roster part of 180 gives 420 - 180 + 100 = 340. With
// neither panel present, as with the roster alone, the minimum of 50 stands.
void PtResizeWindow(FrameId frameId) {
    float preferred = MIN_HEIGHT;
    FrameId content = Content(frameId, PT_FRAME_CHILD_FORMATION);
    uint32_t ask = PT_FORMATION_MSG_ROSTER_HEIGHT;
    if (!content) {
        content = Content(frameId, PT_FRAME_CHILD_OBSERVE);
        ask = PT_OBSERVE_MSG_ROSTER_HEIGHT;
    }
    if (content) {
        float rosterPart = 0;
        FrameSendMsg(content, ask, nullptr, &rosterPart);
        Coord2f size{};
        FrameGetPreferredSize(&size, content);
        preferred = size.y - rosterPart + ROSTER_ROOM;
    }
    // Clamped at 0 because a negative height would wrap to a huge value in the unsigned cast.
    FrameSetDefSize(frameId, static_cast<uint32_t>(std::lround(MIN_WIDTH)),
                    static_cast<uint32_t>(std::lround(std::max(preferred, 0.0f))));
    FrameRect rect{};
    FrameGetOuterRect(frameId, &rect);
    const float width = rect.x1 - rect.x0;
    // Without a width there is nothing to measure against; the default size set above still holds.
    if (width == 0)
        return;
    Coord2f measured{};
    FrameMeasure(&measured, frameId, Coord2f{width, 0});
    // Keeps the current width as the basis, but the result is at least 200 wide and at least the
    // preferred height.
    FrameSetSize(frameId, Coord2f{std::max(measured.x, MIN_WIDTH), std::max(measured.y, preferred)});
}

uintptr_t PtFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLOSE:
            FrameNotifyParent(frame, PT_FRAME_NOTIFY_CLOSE, result, nullptr);
            return 0;
        case FRAME_MSG_CREATE: Create(frame); break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(frame, *static_cast<const FrameNotifyMsg*>(data));
            break;
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            FrameId childFrame = 0;
            // The first child found in this order answers for the window.
            for (int32_t code : {PT_FRAME_CHILD_ROSTER, PT_FRAME_CHILD_FORMATION, PT_FRAME_CHILD_OBSERVE})
                if (!childFrame)
                    childFrame = Content(frame, code);
            ASSERTMSG(childFrame, "childFrame");
            FrameMeasure(measure->size, childFrame, Coord2f{measure->width, measure->height});
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            for (int32_t code : {PT_FRAME_CHILD_ROSTER, PT_FRAME_CHILD_FORMATION, PT_FRAME_CHILD_OBSERVE})
                if (const FrameId child = Content(frame, code))
                    FrameSetRect(child, Coord2f{0, 0}, Coord2f{layout->width, layout->height});
            break;
        }
        case PT_FRAME_MSG_ACT_ON_TARGET: ActOnTarget(frame); return 0;
        case PT_FRAME_MSG_CONFIRMED:
            if (data)
                Confirmed(*static_cast<const PtConfirmedAction*>(data));
            return 0;
        // The formation panel writes its own code through the same pointer; otherwise the answer
        // is 1 for the observer and 0 for the roster.
        case PT_FRAME_MSG_PLACEMENT: {
            ASSERTMSG(result, "placement");
            auto* placement = static_cast<uintptr_t*>(result);
            if (const FrameId formation = Content(frame, PT_FRAME_CHILD_FORMATION))
                FrameSendMsg(formation, PT_FORMATION_MSG_PLACEMENT, nullptr, placement);
            else
                *placement = Content(frame, PT_FRAME_CHILD_OBSERVE) ? 1 : 0;
            return 0;
        }
        case PT_FRAME_MSG_ENTER: Forward(frame, PT_FRAME_CHILD_FORMATION, PT_FORMATION_MSG_ENTER, data); return 0;
        case PT_FRAME_MSG_SHOW_PARTY: Forward(frame, PT_FRAME_CHILD_OBSERVE, PT_OBSERVE_MSG_SHOW_PARTY, data); return 0;
        case PT_FRAME_MSG_BUSY: Forward(frame, PT_FRAME_CHILD_FORMATION, PT_FORMATION_MSG_BUSY, data); return 0;
        default:
            if (PtUtilIsPartyMessage(hdr->msgId)) {
                // The first word of a party message is read as its party id. Other parties'
                // changes leave the title alone but still resize the window.
                if (data && *static_cast<const uint32_t*>(data) == OWN_PARTY)
                    WriteTitle(frame);
                PtResizeWindow(frame);
            }
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
