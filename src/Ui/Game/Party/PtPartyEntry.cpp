/*
 * Runs one row for a party invitation, incoming or outgoing by style, with the leader's name, a
 * member count, a highlight and a tip listing the members. A click or a matching target does not
 * highlight the row directly: it notifies the parent, and the highlight changes when
 * PT_ROW_MSG_SELECTION reaches the row. Party messages refresh the count and, after a player's
 * removal, the leader. The tip follows party messages by itself and builds its text through
 * PtPartyEntryTipText.
 */
#include "Ui/Game/Party/PtPartyEntry.h"

#include <iterator>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmAgentNameLabel.h"
#include "Ui/Services/UiTip.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

constexpr uint32_t NAME_STYLES = 0x8000;
constexpr uint32_t COUNT_STYLES = 0x88000;
constexpr uint32_t COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t TEXT_COUNT = 1221;
constexpr uint32_t TEXT_EMPTY = 1, TEXT_LINE_BREAK = 2, TEXT_UNKNOWN_NAME = 704;
constexpr uint32_t TEXT_TIP_MEMBER = 1222, TEXT_TIP_HERO = 50540;
// Tip placement: beside the row, towards the middle of the screen.
constexpr uint32_t TIP_ANCHOR_LEFT_HALF = 12, TIP_ALIGN_LEFT_HALF = 10;
// Select flags of a click on the row: twice (3) or once (6).
constexpr uint32_t SELECT_DOUBLE = 3;
constexpr uint32_t SELECT_SINGLE = 6;

// The member list of the row's party, rebuilt whenever that party's membership changes.
class PtPartyEntryTipContent : public UiTipContent {
public:
    explicit PtPartyEntryTipContent(uint32_t partyId) : m_partyId(partyId) {}
    const char16_t* GetCodedText() override { return PtPartyEntryTipText(m_partyId); }
    // The first word of the message data is read as the party id. Messages without data or about
    // another party give false, so they cause no rebuild.
    bool HandleMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        for (uint32_t id : kMessages) {
            if (hdr->msgId == id)
                return data && *static_cast<const uint32_t*>(data) == m_partyId;
        }
        return false;
    }
    // The same array feeds this list and the test in HandleMessage, so the two cannot drift apart.
    // It is static, so the pointer stays valid after the call.
    const uint32_t* GetMessageIds(uint32_t* count) override {
        *count = static_cast<uint32_t>(std::size(kMessages));
        return kMessages;
    }

private:
    static constexpr uint32_t kMessages[] = {
        UI_MSG_PARTY_HENCHMAN_ADD, UI_MSG_PARTY_HENCHMAN_REMOVE, UI_MSG_PARTY_HENCHMEN_CLEAR, UI_MSG_PARTY_HERO_ADD,
        UI_MSG_PARTY_HERO_REMOVE,  UI_MSG_PARTY_PLAYER_ADD,      UI_MSG_PARTY_PLAYER_REMOVE,
    };
    uint32_t m_partyId;
};

// live has to stay the first member: MakeTip receives a pointer to it and casts that back to the
// whole TipParam to reach the party id.
struct TipParam {
    UiTipLiveParam live;
    uint32_t partyId;
};

// The object is made with new and not kept here, so ownership passes to the caller.
UiTipContent* MakeTip(const UiTipLiveParam* param) {
    return new PtPartyEntryTipContent(reinterpret_cast<const TipParam*>(param)->partyId);
}

// A member's line: its professions with the level, then its name (or "unknown").
void AppendMemberLine(CTextWords* text, bool* first, uint32_t textId, uint32_t agent, const char16_t* name) {
    if (!*first)
        TextAppendIdInto(text, TEXT_LINE_BREAK);
    *first = false;
    // The name first: it may stand in a scratch buffer the professions' text reuses.
    CTextWords shownName;
    TextAppendCodedInto(&shownName, name && name[0] ? name : TextEncodeId(TEXT_UNKNOWN_NAME));
    CTextWords professions;
    TextAppendCodedInto(&professions, GmFormatAgentProfessions(agent, true));
    TextAppendInto(text, textId, TEXT_PARAM_CODED1, professions.Ptr(), TEXT_PARAM_CODED2, shownName.Ptr(),
                   TEXT_PARAM_END);
}

class CPtPartyEntry : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The create parameter is the party id itself, carried in a pointer-sized word, and not an
        // address to read from.
        m_partyId = PtWordOf(*static_cast<void* const*>(data));
        ASSERTMSG(m_partyId, "partyId");
        const FrameId selection =
            FrameCreate(m_frameId, 0, PT_PARTY_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, u"Selection");
        FrameSetDepth(selection, -1);
        FrameCreate(m_frameId, NAME_STYLES, PT_PARTY_ENTRY_CHILD_NAME, GmAgentNameLabelProc, nullptr, u"NameProf");
        FrameCreate(m_frameId, COUNT_STYLES, PT_PARTY_ENTRY_CHILD_COUNT, CtlTextProc, nullptr, u"TxtCount");
        // Refresh and ShowLeader look the children up by code, so they have to come after the
        // three are created.
        Refresh();
        ShowLeader();
        // A target chosen before this row was registered brings it no change message, so the
        // current one is looked up once here.
        if (const uint32_t target = AvSelectGetTarget())
            OnTarget(target);
        FrameRegisterBroadcast(m_frameId, UI_MSG_TARGET_CHANGED);
        PtUtilRegisterPartyMessages(m_frameId);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0 || !mouse.direct)
            return;
        // Player 0 is taken as the leader. If the party has no player, the agent selection is
        // skipped but the parent is still told of the click.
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

    void OnPosition(void*) override {
        FrameRect rect{};
        FrameGetOuterRect(m_frameId, &rect);
        // On a screen 1600 wide, a row from 100 to 300 has its centre at 200, in the left half,
        // and gets anchor 12 with align 10. In the right half the two values change places; the
        // exact middle counts as left.
        const bool leftHalf = (rect.x0 + rect.x1) / 2 <= FrameGetScreenSize().x / 2;
        FrameSetTipPlacement(m_frameId, leftHalf ? TIP_ANCHOR_LEFT_HALF : TIP_ALIGN_LEFT_HALF,
                             leftHalf ? TIP_ALIGN_LEFT_HALF : TIP_ANCHOR_LEFT_HALF, Coord2f{0, 0});
    }

    // Both the party and the type have to match, so an incoming and an outgoing row for the same
    // party are told apart. A matching selection with valid at 0 takes the highlight off again.
    void OnSelection(const PtSelection& s) {
        if (s.value != m_partyId || s.memberType != Type())
            return;
        FrameSendMsg(FrameGetChild(m_frameId, PT_PARTY_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT,
                     PtWord(s.valid), nullptr);
        uint32_t color = s.valid ? COLOR_SELECTED : COLOR_NORMAL;
        FrameSendMsg(FrameGetChild(m_frameId, PT_PARTY_ENTRY_CHILD_NAME), AGENT_NAME_LABEL_MSG_SET_COLOR, &color, nullptr);
        FrameSendMsg(FrameGetChild(m_frameId, PT_PARTY_ENTRY_CHILD_COUNT), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    }

    // The target is read anew and not from the message data. Party messages count only when their
    // first word is this row's party.
    void OnUiMessage(uint32_t msgId, const void* data) {
        if (msgId == UI_MSG_TARGET_CHANGED) {
            OnTarget(AvSelectGetTarget());
            return;
        }
        if (!PtUtilIsPartyMessage(msgId) || !data || *static_cast<const uint32_t*>(data) != m_partyId)
            return;
        Refresh();
        // A removal can put another player at index 0, so the name is sent again; an added player
        // changes just the count and the tip.
        if (msgId == UI_MSG_PARTY_PLAYER_REMOVE)
            ShowLeader();
    }

    uint32_t Type() const {
        return FrameTestStyles(m_frameId, PT_PARTY_ENTRY_STYLE_INCOMING) ? MEMBER_TYPE_INVITE_IN
                                                                          : MEMBER_TYPE_INVITE_OUT;
    }

    // No target, an agent without a player and a player outside this party all end here without a
    // notification, so this path never clears a selection.
    void OnTarget(uint32_t agent) {
        const uint32_t player = agent ? AvCharGetPlayerId(agent) : 0;
        uint32_t position = 0;
        if (!player || !PartyCliFindPlayer(m_partyId, player, &position))
            return;
        PtSelection s{Type(), 1, m_partyId};
        FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &s, nullptr);
    }

    void ShowLeader() {
        if (const PartyCliPlayer* leader = PartyCliGetPlayer(m_partyId, 0))
            FrameSendMsg(FrameGetChild(m_frameId, PT_PARTY_ENTRY_CHILD_NAME), AGENT_NAME_LABEL_MSG_SET_PLAYER,
                         PtWord(leader->playerId), nullptr);
    }

    // From two members on, the row has a count and a tip; with one or none it drops both and takes
    // the form without a count. It can go back and forth as the membership changes.
    void Refresh() {
        const uint32_t members = PtUtilGetMemberCount(m_partyId);
        const FrameId count = FrameGetChild(m_frameId, PT_PARTY_ENTRY_CHILD_COUNT);
        if (members < 2) {
            FrameClearTip(m_frameId);
            FrameShow(count, false);
            FrameApplyForm(m_frameId, u"PartyEntry-NoCount");
            return;
        }
        FrameSendMsg(count, CTL_TEXT_MSG_SET_CODED_TEXT,
                     const_cast<char16_t*>(TextEncode(TEXT_COUNT, TEXT_PARAM_NUM1, members, TEXT_PARAM_END)), nullptr);
        // Set once and then left alone, since the tip holds just the party id and follows the
        // membership itself. After a drop below two members has cleared it, it is set again here.
        if (!FrameHasTip(m_frameId)) {
            TipParam tip{{MakeTip}, m_partyId};
            FrameSetTip(m_frameId, 0, UiTipLiveProc, &tip, sizeof tip);
        }
        FrameShow(count, true);
        FrameApplyForm(m_frameId, u"PartyEntry");
    }

    uint32_t m_partyId = 0;
};

}  // namespace

// The text stands in one static buffer that each call empties and refills, so a returned pointer
// shows the newest text, whichever party that was for. Use or copy it before the next call.
const char16_t* PtPartyEntryTipText(uint32_t partyId) {
    static CTextWords s_text;
    s_text.SetCount(s_text.Alloc(), 0);
    TextAppendIdInto(&s_text, TEXT_EMPTY);
    bool first = true;
    for (uint32_t i = 0; const PartyCliPlayer* player = PartyCliGetPlayer(partyId, i); ++i) {
        AppendMemberLine(&s_text, &first, TEXT_TIP_MEMBER, CharCliPlayerGetAgent(player->playerId),
                         CharCliPlayerGetName(player->playerId));
        // The party's heroes are scanned once per player to put each under its owner: players A
        // and B, a hero H of B and a henchman C give the lines A, B, H, C. A hero whose owner is
        // not among the players gets no line.
        for (uint32_t h = 0; const PartyCliHero* hero = PartyCliGetHero(partyId, h); ++h) {
            if (hero->ownerPlayerId == player->playerId)
                AppendMemberLine(&s_text, &first, TEXT_TIP_HERO, hero->agentId, CharCliAgentGetName(hero->agentId));
        }
    }
    for (uint32_t i = 0; const PartyCliHenchman* henchman = PartyCliGetHenchman(partyId, i); ++i) {
        AppendMemberLine(&s_text, &first, TEXT_TIP_MEMBER, henchman->agentId,
                         CharCliAgentGetName(henchman->agentId));
    }
    return s_text.Ptr();
}

uintptr_t PtPartyEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The instance is reached through hdr->param, so creation and messages that come while there
    // is no instance go straight to the instance proc at the end.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* entry = UiCtlInstanceGet<CPtPartyEntry>(hdr);
        // UI messages return from this branch, so PT_ROW_MSG_SELECTION has to be below
        // FRAME_UI_MSG to reach its own test. They still go on to the base class after the row has
        // handled them.
        if (hdr->msgId >= FRAME_UI_MSG) {
            entry->OnUiMessage(hdr->msgId, data);
            return FrameCallBaseProc(hdr, data, result);
        }
        if (hdr->msgId == PT_ROW_MSG_SELECTION) {
            // The sender has to pass a PtSelection, as the data is read without a null test.
            entry->OnSelection(*static_cast<const PtSelection*>(data));
            return 0;
        }
    }
    return UiCtlInstanceProc<CPtPartyEntry>(hdr, data, result);
}
