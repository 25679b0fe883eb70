/*
 * Keeps the rows of one party in several frame lists and owns the single selection among them. The
 * style ROSTER_STYLE_INCOMING_INVITES_ONLY decides between two modes: a roster of received
 * invitations only, or one of members, pets, other agents and sent invitations. Creation builds
 * the lists, fills them from the party client and registers for broadcasts, which OnUiMessage
 * turns into added and removed rows. Rows ask for selection through their list; the roster
 * decides, tells the rows concerned and then reports to its parent. Counts and a changed flag let
 * the parent follow what happened.
 */
#include "Ui/Game/Party/PtRoster.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Game/Party/PtHenchman.h"
#include "Ui/Game/Party/PtPartyEntry.h"
#include "Ui/Game/Party/PtPlayer.h"
#include "Ui/Game/Party/PtTeamAgent.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

using Ids = std::initializer_list<uint32_t>;

constexpr uint32_t LIST_STYLES = 0x300;
constexpr uint32_t HEADER_STYLES = 0x2300;
// The low 15 style bits of the roster, which RowStyles hands on to member rows.
constexpr uint32_t ROW_STYLE_MASK = 0x7FFF;
constexpr uint32_t TEXT_PETS = 51862;
constexpr uint32_t TEXT_AGENTS = 56559;
// The total for both sides; Place takes half of it at the left and half at the right.
constexpr float TEAM_HEADER_INSET = 8;
constexpr float TEAM_HEADER_GAP = 2;
constexpr float TEAM_HEADER_OPACITY = 0.7f;
constexpr uint32_t CLASS_FLAG_MARKED = 0x400;
// Minions of other rosters.
constexpr uint32_t CLASS_FLAGS_MINION = 0x100 | 0x4000;
constexpr uint32_t PLACE_LIST = 304;

// Lists and headers from the top down.
constexpr int32_t kLayoutOrder[] = {
    PT_ROSTER_CHILD_PLAYERS,     PT_ROSTER_CHILD_HENCHMEN, PT_ROSTER_CHILD_INVITES_IN,
    PT_ROSTER_CHILD_PETS_HEADER, PT_ROSTER_CHILD_PETS,     PT_ROSTER_CHILD_AGENTS_HEADER,
    PT_ROSTER_CHILD_AGENTS,      PT_ROSTER_CHILD_INVITES_OUT,
};

bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

class CPtRoster {
public:
    void OnCreate(void* createParam) {
        // The parameter points at the party id, unlike an invitation row's, which is the id
        // itself. Without one the id is 0.
        m_partyId = createParam ? *static_cast<const uint32_t*>(createParam) : 0;
        const bool incomingOnly = Incoming();
        if (!incomingOnly) {
            List(PT_ROSTER_CHILD_PLAYERS);
            List(PT_ROSTER_CHILD_HENCHMEN);
            for (auto [header, list, text] : {std::tuple{PT_ROSTER_CHILD_PETS_HEADER, PT_ROSTER_CHILD_PETS, TEXT_PETS},
                                               std::tuple{PT_ROSTER_CHILD_AGENTS_HEADER, PT_ROSTER_CHILD_AGENTS,
                                                          TEXT_AGENTS}}) {
                const char16_t* codedHeaderText = TextEncodeId(text);
                ASSERTMSG(codedHeaderText, "codedHeaderText");
                const FrameId h = FrameCreate(m_frameId, HEADER_STYLES, header, UiCtlGroupHeaderProc,
                                              const_cast<char16_t*>(codedHeaderText), nullptr);
                // The group starts open, but its header stays hidden until AddTeamAgent puts a
                // first row into the list.
                FrameSendMsg(h, UI_GROUP_HEADER_MSG_SET_OPEN, PtWord(1), nullptr);
                List(list);
                FrameShow(h, false);
            }
        }
        if (FrameTestStyles(m_frameId, ROSTER_STYLE_TEAM_HEADER)) {
            const FrameId header = FrameCreate(m_frameId, HEADER_STYLES, PT_ROSTER_CHILD_TEAM_HEADER, CtlTextProc,
                                               nullptr, nullptr);
            FrameSendMsg(header, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(PtUtilGetTeamName(m_partyId)),
                         nullptr);
            if (FrameTestStyles(m_frameId, ROSTER_STYLE_TEAM_HEADER_DIM))
                FrameSetOpacity(header, TEAM_HEADER_OPACITY);
        }
        if (InOutpost()) {
            // The invitation list exists only in an outpost, and only one of the two kinds in each
            // roster. Code that uses these lists has to expect a missing frame.
            List(incomingOnly ? PT_ROSTER_CHILD_INVITES_IN : PT_ROSTER_CHILD_INVITES_OUT);
            TArray<uint32_t> parties{64};
            if (incomingOnly)
                PartyCliGetListA(&parties);
            else
                PartyCliGetListB(&parties);
            for (uint32_t i = 0; i < parties.Count(); ++i)
                AddInvite(incomingOnly ? MEMBER_TYPE_INVITE_IN : MEMBER_TYPE_INVITE_OUT, parties[i]);
            // The received invitations start with the first one selected, once the whole list is
            // filled.
            if (incomingOnly)
                SelectInvite();
            FrameRegisterBroadcast(m_frameId, incomingOnly ? UI_MSG_PARTY_INVITE_IN_ADD : UI_MSG_PARTY_INVITE_OUT_ADD);
            FrameRegisterBroadcast(m_frameId, UI_MSG_PARTY_INVITE_REMOVE);
        }
        // The member lists were not created in this mode, so there is nothing to fill and no
        // member message to register for.
        if (incomingOnly)
            return;
        // The present members take the same path as later broadcasts, so duplicate checks, counts
        // and the changed flag work alike for both.
        for (uint32_t i = 0; i < PartyCliGetPlayerCount(m_partyId); ++i) {
            UiMsgPartyPlayer msg{m_partyId, PartyCliGetPlayer(m_partyId, i)};
            ASSERTMSG(msg.entry, "addMsg.member");
            AddPlayer(msg);
        }
        for (uint32_t i = 0; i < PartyCliGetHenchmanCount(m_partyId); ++i) {
            UiMsgPartyHenchman msg{m_partyId, PartyCliGetHenchman(m_partyId, i)};
            ASSERTMSG(msg.entry, "addMsg.henchman");
            AddHenchman(msg);
        }
        for (uint32_t i = 0; i < PartyCliGetMinionCount(m_partyId); ++i) {
            UiMsgPartyMinionAdd msg{m_partyId, PartyCliGetMinion(m_partyId, i)};
            ASSERTMSG(msg.agentId, "addMsg.teamAgent");
            AddTeamAgent(msg);
        }
        for (uint32_t id : Ids{UI_MSG_PARTY_HENCHMAN_ADD, UI_MSG_PARTY_HENCHMAN_REMOVE, UI_MSG_PARTY_HENCHMEN_CLEAR,
                            UI_MSG_PARTY_PLAYER_ADD, UI_MSG_PARTY_PLAYER_REMOVE, UI_MSG_PARTY_TEAM_AGENT_ADD,
                            UI_MSG_PARTY_TEAM_AGENT_REMOVE})
            FrameRegisterBroadcast(m_frameId, id);
    }

    bool OnMessage(uint32_t msgId, void* data, void* result) {
        switch (msgId) {
            case PT_ROSTER_MSG_GET_PARTY: *static_cast<uintptr_t*>(result) = m_partyId; return true;
            case PT_ROSTER_MSG_GET_SELECTION:
                ASSERTMSG(result, "selection");
                *static_cast<PtSelection*>(result) = m_selection;
                return true;
            case PT_ROSTER_MSG_GET_CHANGED:
                *static_cast<uintptr_t*>(result) = m_changed;
                // Reading resets the flag, so a second reader gets 0 until something changes
                // again.
                m_changed = 0;
                return true;
            case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(*static_cast<const FrameNotifyMsg*>(data)); return false;
            case FRAME_MSG_ENABLE: Enable(); return false;
            default:
                if (msgId >= FRAME_UI_MSG)
                    OnUiMessage(msgId, data);
                return false;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        if (!data)
            return;
        // Invitation messages are handled first because the party they name is the other one; the
        // own-party test below would drop them.
        switch (msgId) {
            case UI_MSG_PARTY_INVITE_IN_ADD:
            case UI_MSG_PARTY_INVITE_OUT_ADD: {
                const uint32_t type =
                    msgId == UI_MSG_PARTY_INVITE_IN_ADD ? MEMBER_TYPE_INVITE_IN : MEMBER_TYPE_INVITE_OUT;
                AddInvite(type, static_cast<const UiMsgPartyId*>(data)->partyId);
                // A count of 1 after the add means this is the only invitation, and it becomes the
                // selection at once. Later ones leave the selection alone.
                if (type == MEMBER_TYPE_INVITE_IN && m_count[MEMBER_TYPE_INVITE_IN] == 1)
                    SelectInvite();
                return;
            }
            case UI_MSG_PARTY_INVITE_REMOVE: RemoveInvite(*static_cast<const UiMsgPartyListRemove*>(data)); return;
            default: break;
        }
        // The member messages name their party first.
        if (*static_cast<const uint32_t*>(data) != m_partyId)
            return;
        switch (msgId) {
            case UI_MSG_PARTY_HENCHMAN_ADD: AddHenchman(*static_cast<const UiMsgPartyHenchman*>(data)); break;
            case UI_MSG_PARTY_HENCHMAN_REMOVE:
                RemoveCounted(MEMBER_TYPE_HENCHMAN, PT_ROSTER_CHILD_HENCHMEN,
                              static_cast<const UiMsgPartyAgent*>(data)->agentId);
                break;
            case UI_MSG_PARTY_HENCHMEN_CLEAR: ClearHenchmen(); break;
            case UI_MSG_PARTY_PLAYER_ADD: AddPlayer(*static_cast<const UiMsgPartyPlayer*>(data)); break;
            case UI_MSG_PARTY_PLAYER_REMOVE:
                RemoveCounted(MEMBER_TYPE_PLAYER, PT_ROSTER_CHILD_PLAYERS,
                              static_cast<const UiMsgPartyPlayerRemove*>(data)->playerId);
                break;
            case UI_MSG_PARTY_TEAM_AGENT_ADD: AddTeamAgent(*static_cast<const UiMsgPartyMinionAdd*>(data)); break;
            case UI_MSG_PARTY_TEAM_AGENT_REMOVE:
                RemoveTeamAgent(static_cast<const UiMsgPartyAgent*>(data)->agentId);
                break;
            default: break;
        }
    }

    bool Incoming() const { return FrameTestStyles(m_frameId, ROSTER_STYLE_INCOMING_INVITES_ONLY) != 0; }
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void List(int32_t code) {
        FrameCreate(m_frameId, LIST_STYLES, code, CtlFrameListProc, nullptr, nullptr);
    }

    // The item code is the member's own id (player, agent or party), so later lookups and removals
    // need no table of rows. The new row takes over the roster's enabled state, because Enable
    // reaches only the rows present when it runs.
    FrameId AddRow(int32_t list, uint32_t styles, uint32_t code, FrameProc proc, void* createParam) {
        const FrameId row = CtlFrameListAddItem(Child(list), styles, static_cast<int32_t>(code), proc, createParam);
        FrameEnable(row, FrameIsEnabled(m_frameId));
        return row;
    }

    uint32_t RowStyles() const { return FrameTestStyles(m_frameId, ROW_STYLE_MASK); }

    // Enters one row into the counts. The parent hears of it only when the total goes from 0 to 1,
    // not for each further row.
    void Counted(uint32_t type) {
        ++m_count[type];
        if (m_totalCount++ == 0)
            FrameNotifyParent(m_frameId, PT_NOTIFY_COUNT, PtWord(1), nullptr);
        m_changed = 1;
    }

    void AddPlayer(const UiMsgPartyPlayer& msg) {
        if (!msg.entry)
            return;
        const FrameId list = Child(PT_ROSTER_CHILD_PLAYERS);
        // A player the list holds already keeps his row.
        if (CtlFrameListGetItemFrameId(list, static_cast<int32_t>(msg.entry->playerId))) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtRoster: player %u listed already", msg.entry->playerId);
            return;
        }
        // The row gets a pointer to the caller's message, which may be a local variable, so it has
        // to take what it needs while it is being created.
        AddRow(PT_ROSTER_CHILD_PLAYERS, RowStyles(), msg.entry->playerId, PtPlayerProc,
               const_cast<UiMsgPartyPlayer*>(&msg));
        Counted(MEMBER_TYPE_PLAYER);
    }

    void AddHenchman(const UiMsgPartyHenchman& msg) {
        if (!msg.entry)
            return;
        if (CtlFrameListGetItemFrameId(Child(PT_ROSTER_CHILD_HENCHMEN), static_cast<int32_t>(msg.entry->agentId))) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtRoster: henchman %u listed already", msg.entry->agentId);
            return;
        }
        AddRow(PT_ROSTER_CHILD_HENCHMEN, RowStyles(), msg.entry->agentId, PtHenchmanProc,
               const_cast<UiMsgPartyHenchman*>(&msg));
        Counted(MEMBER_TYPE_HENCHMAN);
    }

    void AddInvite(uint32_t type, uint32_t partyId) {
        const int32_t code = type == MEMBER_TYPE_INVITE_IN ? PT_ROSTER_CHILD_INVITES_IN : PT_ROSTER_CHILD_INVITES_OUT;
        const FrameId list = Child(code);
        // The list is missing outside an outpost or in the roster of the other mode. Party 0 and a
        // party listed already are refused too, which keeps one row for each party.
        if (!list || !partyId || CtlFrameListGetItemFrameId(list, static_cast<int32_t>(partyId))) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtRoster: invitation of party %u not listed", partyId);
            return;
        }
        // Only received invitations carry a style; sent ones get 0, and neither takes over the
        // roster's RowStyles.
        AddRow(code, type == MEMBER_TYPE_INVITE_IN ? PT_PARTY_ENTRY_STYLE_INCOMING : 0, partyId, PtPartyEntryProc,
               PtWord(partyId));
        Counted(type);
    }

    // The counters never go below zero: a removal the roster did not count is logged.
    void Uncount(uint32_t type) {
        // Mirrors Counted: the parent is told when the total comes back to 0.
        if (!m_count[type] || !m_totalCount) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtRoster: count of member type %u below zero", type);
            return;
        }
        --m_count[type];
        if (--m_totalCount == 0)
            FrameNotifyParent(m_frameId, PT_NOTIFY_COUNT, PtWord(0), nullptr);
        m_changed = 1;
    }

    void RemoveCounted(uint32_t type, int32_t listCode, uint32_t value) {
        const FrameId list = Child(listCode);
        // A value without a row returns before Uncount, so the counts keep matching the rows.
        if (!list || !CtlFrameListGetItemFrameId(list, static_cast<int32_t>(value)))
            return;
        FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, PtWord(value), nullptr);
        // The row is gone by now, so only the parent needs to hear that the selection is empty.
        if (m_selection.memberType == type && m_selection.value == value)
            ClearSelection();
        Uncount(type);
    }

    void RemoveInvite(const UiMsgPartyListRemove& msg) {
        if (msg.reason > 3)
            return;
        // Reasons 1 and 3 take away a sent invitation, 0 and 2 a received one. A roster of the
        // other mode has no such list and stops at the test below.
        const bool out = msg.reason == 1 || msg.reason == 3;
        const uint32_t type = out ? MEMBER_TYPE_INVITE_OUT : MEMBER_TYPE_INVITE_IN;
        const FrameId list = Child(out ? PT_ROSTER_CHILD_INVITES_OUT : PT_ROSTER_CHILD_INVITES_IN);
        if (!list || !CtlFrameListGetItemFrameId(list, static_cast<int32_t>(msg.partyId)))
            return;
        // Cleared while the row still stands, so that its neighbour can take the selection.
        if (m_selection.memberType == type && m_selection.value == msg.partyId)
            ClearSelection();
        FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, PtWord(msg.partyId), nullptr);
        Uncount(type);
    }

    // Empties the list in one step instead of removing row by row, so the counts and the selection
    // are corrected here by hand.
    void ClearHenchmen() {
        FrameSendMsg(Child(PT_ROSTER_CHILD_HENCHMEN), CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        if (m_selection.memberType == MEMBER_TYPE_HENCHMAN) {
            m_selection = PtSelection{};
            FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &m_selection, nullptr);
        }
        // Compared before the subtraction. With 3 henchmen in a total of 5 the total becomes 2 and
        // no notice is sent; with 3 of 3 the parent gets the 0. Two zeros are equal as well, so
        // clearing an empty roster sends the notice again.
        const bool empty = m_count[MEMBER_TYPE_HENCHMAN] == m_totalCount;
        m_totalCount -= m_count[MEMBER_TYPE_HENCHMAN];
        m_count[MEMBER_TYPE_HENCHMAN] = 0;
        if (empty)
            FrameNotifyParent(m_frameId, PT_NOTIFY_COUNT, PtWord(0), nullptr);
        m_changed = 1;
    }

    // Sorts an agent into the pets or the other agents, or leaves it out. The message carries a
    // pointer to the agent id, and a null pointer is ignored.
    void AddTeamAgent(const UiMsgPartyMinionAdd& msg) {
        if (!msg.agentId)
            return;
        const uint32_t agent = *msg.agentId;
        const uint32_t flags = PtUtilAgentClassFlags(agent);
        if (FrameTestStyles(m_frameId, ROSTER_STYLE_MARKED_ONLY) && !(flags & CLASS_FLAG_MARKED))
            return;
        CharPet pet{};
        int32_t list = PT_ROSTER_CHILD_PETS, header = PT_ROSTER_CHILD_PETS_HEADER;
        // The pet test comes before the minion flags, so an agent the client knows as a pet is
        // listed whatever those flags say. Any other agent with one of the flags is left out.
        if (!CharCliPetGet(agent, &pet)) {
            if (flags & CLASS_FLAGS_MINION)
                return;
            list = PT_ROSTER_CHILD_AGENTS;
            header = PT_ROSTER_CHILD_AGENTS_HEADER;
        }
        if (CtlFrameListGetItemFrameId(Child(list), static_cast<int32_t>(agent))) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtRoster: team agent %u listed already", agent);
            return;
        }
        // These rows do not pass through Counted: a roster that holds nothing but pets and agents
        // has a total of 0 and sends no count notice for them.
        AddRow(list, RowStyles(), agent, PtTeamAgentProc, const_cast<UiMsgPartyMinionAdd*>(&msg));
        FrameShow(Child(header), true);
        m_changed = 1;
    }

    // Looks in the agents list first and otherwise takes the pets. An agent in neither list ends
    // at the pets, where only the header is checked again.
    void RemoveTeamAgent(uint32_t agent) {
        int32_t list = PT_ROSTER_CHILD_AGENTS, header = PT_ROSTER_CHILD_AGENTS_HEADER;
        if (!CtlFrameListGetItemFrameId(Child(list), static_cast<int32_t>(agent))) {
            list = PT_ROSTER_CHILD_PETS;
            header = PT_ROSTER_CHILD_PETS_HEADER;
        }
        if (CtlFrameListGetItemFrameId(Child(list), static_cast<int32_t>(agent)))
            FrameSendMsg(Child(list), CTL_FRAMELIST_MSG_REMOVE_ITEM, PtWord(agent), nullptr);
        uintptr_t empty = 0;
        FrameSendMsg(Child(list), CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
        // A header without rows is hidden, so Place gives it no room; the next AddTeamAgent for
        // this list shows it again.
        if (empty)
            FrameShow(Child(header), false);
        m_changed = 1;
    }

    // Finds the list row that answers for a selection. The type must be one of the five handled
    // here, so callers pass a selection only if it is valid or was so just before.
    FrameId MemberRow(const PtSelection& s) const {
        int32_t list = 0;
        uint32_t code = s.value;
        switch (s.memberType) {
            case MEMBER_TYPE_HENCHMAN: list = PT_ROSTER_CHILD_HENCHMEN; break;
            case MEMBER_TYPE_HERO:
                list = PT_ROSTER_CHILD_PLAYERS;
                // Heroes have no list of their own. The owner's player id is taken from the hero
                // code, and that player's row passes the message on to the hero's row.
                PtUtilSplitHeroCode(s.value, &code, nullptr);
                break;
            case MEMBER_TYPE_INVITE_IN: list = PT_ROSTER_CHILD_INVITES_IN; break;
            case MEMBER_TYPE_INVITE_OUT: list = PT_ROSTER_CHILD_INVITES_OUT; break;
            case MEMBER_TYPE_PLAYER: list = PT_ROSTER_CHILD_PLAYERS; break;
            default: ASSERTMSG(false, "No valid case for switch variable 'selection.memberType'");
        }
        const FrameId listFrame = Child(list);
        ASSERTMSG(listFrame, "listFrame");
        return CtlFrameListGetItemFrameId(listFrame, static_cast<int32_t>(code));
    }

    // Tells the member's row its selection state (a row that went already hears nothing).
    void ShowAtRow(const PtSelection& s) {
        if (const FrameId row = MemberRow(s))
            FrameSendMsg(row, PT_ROW_MSG_SELECTION, const_cast<PtSelection*>(&s), nullptr);
    }

    // Carries out a row's request to select or deselect. Deselecting a member that is not the
    // current selection is ignored, so a late request cannot clear someone else's selection.
    void OnSelectionRequest(const PtSelection& request) {
        const bool current = m_selection.memberType == request.memberType && m_selection.value == request.value;
        if (!request.valid && !current)
            return;
        if (m_selection.valid) {
            // Only valid is reset at first: type and value are still needed to find the old row
            // and take its mark away. Selecting the same member again therefore sends off and then
            // on.
            m_selection.valid = 0;
            ShowAtRow(m_selection);
        }
        if (request.valid) {
            m_selection = request;
            ShowAtRow(m_selection);
        } else {
            m_selection = PtSelection{};
        }
        // Sent last, when the rows already show the new state. An emptied selection is reported as
        // well.
        FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &m_selection, nullptr);
    }

    void ClearSelection() {
        // A received invitation passes its selection to a neighbour if there is one, and
        // SelectInvite has then told the parent already.
        if (m_selection.memberType == MEMBER_TYPE_INVITE_IN && SelectInvite())
            return;
        m_selection = PtSelection{};
        FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &m_selection, nullptr);
    }

    // Selects a received invitation and tells whether it found one. With a valid selection it
    // takes the row after it, or else the one before; without one it takes the first. In a list of
    // parties 5, 8, 9 with 8 selected it moves to 9, and from 9 it moves to 8.
    bool SelectInvite() {
        ASSERTMSG(Incoming(), "FrameTestStyles(ThisFrame(), ROSTER_STYLE_INCOMING_INVITES_ONLY)");
        const FrameId list = Child(PT_ROSTER_CHILD_INVITES_IN);
        FrameId row = 0;
        int32_t code = 0;
        if (list && m_selection.valid) {
            const auto selected = static_cast<int32_t>(m_selection.value);
            // The search starts from the selected row, so that row must still be in the list;
            // RemoveInvite therefore clears the selection before it removes the item.
            CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_AFTER, selected, &row, &code);
            if (!row)
                CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_BEFORE, selected, &row, &code);
        } else if (list) {
            CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_FIRST, 0, &row, &code);
        }
        // Without a neighbour the selection stays untouched, and ClearSelection then empties it.
        if (!row)
            return false;
        if (m_selection.valid) {
            // The old row loses its mark first, while m_selection still names it.
            m_selection.valid = 0;
            ShowAtRow(m_selection);
        }
        // The item code the list returned is the party id, which is also the selection's value.
        m_selection = PtSelection{MEMBER_TYPE_INVITE_IN, 1, static_cast<uint32_t>(code)};
        ShowAtRow(m_selection);
        FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &m_selection, nullptr);
        return true;
    }

    void OnChildNotify(const FrameNotifyMsg& n) {
        // The list wraps a row's notification in its own: n names the list, and item holds what
        // the row sent.
        if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data) {
            const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
            if (item.notifyId == PT_NOTIFY_SELECTION && item.data)
                OnSelectionRequest(*static_cast<const PtSelection*>(item.data));
            else if (item.notifyId == PT_NOTIFY_PET && n.childCode == PT_ROSTER_CHILD_AGENTS)
                MoveToPets(PtWordOf(item.data));
            return;
        }
        if (n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED &&
            (n.childCode == PT_ROSTER_CHILD_AGENTS_HEADER || n.childCode == PT_ROSTER_CHILD_PETS_HEADER)) {
            const int32_t list = n.childCode == PT_ROSTER_CHILD_AGENTS_HEADER ? PT_ROSTER_CHILD_AGENTS
                                                                             : PT_ROSTER_CHILD_PETS;
            // Non-null data means the group was opened. The rows of a closed group stay in their
            // hidden list.
            FrameShow(Child(list), n.data != nullptr);
            FrameInvalidateLayout(m_frameId);
            m_changed = 1;
        }
    }

    void MoveToPets(uint32_t agent) {
        const auto code = static_cast<int32_t>(agent);
        // The agent must be in the agents list and not yet among the pets, so a repeated
        // notification does nothing.
        if (!CtlFrameListGetItemFrameId(Child(PT_ROSTER_CHILD_AGENTS), code) ||
            CtlFrameListGetItemFrameId(Child(PT_ROSTER_CHILD_PETS), code))
            return;
        // Removed first, then sorted in anew: AddTeamAgent asks CharCliPetGet again and chooses
        // the list from its answer. Both headers are brought up to date on the way.
        RemoveTeamAgent(agent);
        // Points at this function's own parameter, so the message must not be kept beyond the
        // call.
        UiMsgPartyMinionAdd msg{m_partyId, &agent};
        AddTeamAgent(msg);
    }

    // Passes the roster's enabled state down to its children and their rows, which do not get it
    // from the roster by themselves here.
    void Enable() {
        const bool enabled = FrameIsEnabled(m_frameId);
        // Exactly one of the two masks is used: enabling sets the row mouse flags and clears none,
        // disabling sets none and clears every bit.
        const uint32_t set = enabled ? PT_ROW_MOUSE_FLAGS : 0, clear = enabled ? 0 : ~0u;
        FrameSetMouseFlags(m_frameId, set, clear);
        // Walks all codes from the players to the sent invitations and skips those without a
        // frame, which depend on mode and map. A list with a code outside this range would not be
        // reached.
        for (int32_t code = PT_ROSTER_CHILD_PLAYERS; code <= PT_ROSTER_CHILD_INVITES_OUT; ++code) {
            const FrameId list = Child(code);
            if (!list)
                continue;
            FrameSetMouseFlags(list, set, clear);
            for (FrameId row = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); row;
                 row = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, row))
                FrameEnable(row, enabled);
        }
        if (const FrameId header = Child(PT_ROSTER_CHILD_TEAM_HEADER))
            FrameEnable(header, enabled);
    }

    // With occupied set this adds up the space needed, with null it puts the children in place.
    // The team header comes first, then the shown children in kLayoutOrder.
    void Place(FrameRect* m, Coord2f* occupied) {
        if (const FrameId header = Child(PT_ROSTER_CHILD_TEAM_HEADER)) {
            FrameRect inset = *m;
            // Half of 8 at either side, so 4 units, taken from a copy; the lists below keep the
            // full width.
            FrameMarginsShrink(TEAM_HEADER_INSET / 2, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &inset);
            Coord2f used{};
            UiCtlMarginsPut(header, PLACE_LIST, &inset, occupied ? &used : nullptr);
            // Measuring reports the height in used. When placing, it is how far the top edge y1 of
            // the copy has come down: from 200 to 184 is 16, and with the gap of 2 the lists start
            // 18 lower.
            const float height = occupied ? used.y : m->y1 - inset.y1;
            FrameMarginsShrink(height + TEAM_HEADER_GAP, FRAME_MARGINS_TOP, m);
            // Only the height is added; the header's width does not widen the roster.
            if (occupied)
                occupied->y += height + TEAM_HEADER_GAP;
        }
        for (int32_t code : kLayoutOrder) {
            const FrameId child = Child(code);
            // Children of the other mode are missing, and hidden headers or closed groups take no
            // room.
            if (child && FrameIsShown(child))
                UiCtlMarginsPut(child, PLACE_LIST, m, occupied);
        }
    }

    FrameId m_frameId = 0;
    uint32_t m_partyId = 0;
    // Set to 1 by changes to the rows and groups, and set back to 0 when PT_ROSTER_MSG_GET_CHANGED
    // reads it.
    uint32_t m_changed = 0;
    // The one selection of the roster; the rows only show what they are told of it.
    PtSelection m_selection{};
    // Indexed by member type. Players, henchmen and both kinds of invitation are counted; heroes,
    // pets and other agents are not.
    uint32_t m_count[MEMBER_TYPES] = {};
    // The sum of m_count, kept alongside so that the steps from and to 0 can be noticed at once.
    uint32_t m_totalCount = 0;
};

}  // namespace

uintptr_t PtRosterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return PtRowDispatch<CPtRoster>(hdr, data, result);
}
