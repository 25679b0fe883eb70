// The party requests (152-169, 175-178): each checks the party state, refuses with a
// party text when the request cannot be made, and otherwise sends its record; a few set
// a pending bit that the server's answer clears.
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliContext.h"

using Party = PartyClient::Party;

namespace {

constexpr uint32_t CODE_PENDING = 2;
constexpr uint32_t CODE_REFUSED = 43;
constexpr uint32_t CODE_NOT_LEADER = 56;
constexpr uint32_t CODE_ALLOWED = PARTY_CODES;
constexpr uint32_t PARTY_ACTION_KIND = 8;
// Flags AND this equal PARTY_FLAG_LEADER | PARTY_FLAG_REDIRECT: a leader with a redirect
// offered and no request pending.
constexpr uint32_t REDIRECT_MASK = PARTY_FLAG_LEADER | PARTY_FLAG_REDIRECT | PARTY_FLAG_PENDING;

PartyClient* State() {
    return &PyCliContextGet()->party;
}

// The own party a request needs; null, with a log line, while the server has not sent it
// (a window may ask during a map change, when the reset has dropped it).
Party* Own() {
    Party* own = State()->m_partyClient;
    if (!own)
        LogMsgAnsi(LOG_TYPE_ERROR, "PartyCli: request refused: m_partyClient");
    return own;
}

bool Leader() {
    return (State()->flags & PARTY_FLAG_LEADER) != 0;
}

void Send(uint32_t id) {
    CPyRequest(id).Send();
}

void Send(uint32_t id, uint32_t value) {
    CPyRequest(id).U32(value).Send();
}

// A refusal to the chat log and UI_MSG_PARTY_ERROR.
void RefuseToChat(uint32_t code) {
    const char16_t* text = PartyCliGetText(code);
    PyCliChatLine(text);
    UiMsgPartyCode msg{code, text};
    PyCliBroadcast(UI_MSG_PARTY_ERROR, &msg);
}

void LeaderMode(uint32_t id, bool on) {
    if (!Own())
        return;
    PartyClient* party = State();
    uint32_t code = CODE_ALLOWED;
    if (party->flags & PARTY_FLAG_PENDING)
        code = CODE_PENDING;
    else if (((party->flags & PARTY_FLAG_LEADER_MODE) != 0) == on)
        code = CODE_REFUSED;
    else if (!(party->flags & PARTY_FLAG_LEADER))
        code = CODE_NOT_LEADER;
    if (code != CODE_ALLOWED)
        return RefuseToChat(code);
    Send(id);
    party->flags |= PARTY_FLAG_PENDING_MODE;
}

bool InList(const TList<Party>& list, uint32_t partyId) {
    const Party* p = PyCliFind(State(), partyId);
    for (const Party* at = list.Head(); at; at = list.Next(at)) {
        if (at == p)
            return true;
    }
    return false;
}

void ListAnswer(uint32_t id, uint32_t partyId, bool listB) {
    if (!Own())
        return;
    if (!Leader())
        return;
    PartyClient* party = State();
    // The server may take the party off the list between the window drawing it and the click.
    if (!InList(listB ? party->listB : party->listA, partyId)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "PartyCli: request %u refused: party %u is not in the list", id, partyId);
        return;
    }
    Send(id, partyId);
}

// Sends for the leader of the own party.
void LeaderSend(uint32_t id, uint32_t value) {
    if (!Own())
        return;
    if (Leader())
        Send(id, value);
}

// The action checks of 164-166: the code, CODE_ALLOWED when the request may go.
uint32_t ActionCheck(bool choose, uint32_t slot) {
    const PartyClient* party = State();
    if (party->flags & PARTY_FLAG_PENDING)
        return CODE_PENDING;
    if (choose) {
        if (!(party->flags & PARTY_FLAG_LEADER_MODE) || party->mode)
            return CODE_REFUSED;
        if (!(party->flags & PARTY_FLAG_LEADER))
            return CODE_NOT_LEADER;
        if (!slot || slot >= party->battles.Count() || !party->battles[slot])
            return CODE_REFUSED;
        return CODE_ALLOWED;
    }
    if (party->mode)
        return CODE_REFUSED;
    return party->flags & PARTY_FLAG_LEADER ? CODE_ALLOWED : CODE_NOT_LEADER;
}

// Sends an action request when the checks allow it, else reports why.
void Action(bool choose, uint32_t slot, const CPyRequest& request) {
    PartyClient* party = State();
    const uint32_t code = ActionCheck(choose, slot);
    if (code != CODE_ALLOWED) {
        party->flags &= ~PARTY_FLAG_PENDING_ACTION;
        UiMsgPartyActionResult msg{code, PARTY_ACTION_KIND, PartyCliGetText(code)};
        PyCliBroadcast(UI_MSG_PARTY_ACTION_RESULT, &msg);
        return;
    }
    if (!Own())
        return;
    request.Send();
    party->flags |= PARTY_FLAG_PENDING_ACTION;
}

}  // namespace

void PartyCliLeaderModeOn() {
    LeaderMode(152, true);
}

void PartyCliLeaderModeOff() {
    LeaderMode(153, false);
}

void PartyCliRequestLists() {
    PyCliContext* context = PyCliContextGet();
    if (!(context->flags & PY_CONTEXT_LISTS))
        return Send(154);
    UiMsgPartyLists msg{&context->lists};
    PyCliBroadcast(UI_MSG_PARTY_LISTS, &msg);
}

void PartyCliSetAltMode(uint32_t on) {
    if (!Own())
        return;
    PartyClient* party = State();
    party->flags = on ? party->flags | PARTY_FLAG_ALT_MODE : party->flags & ~PARTY_FLAG_ALT_MODE;
    Send(155, on);
}

void PartyCliListAAnswer1(uint32_t partyId) {
    ListAnswer(156, partyId, false);
}

void PartyCliListBAnswer(uint32_t partyId) {
    ListAnswer(157, partyId, true);
}

void PartyCliListAAnswer2(uint32_t partyId) {
    ListAnswer(158, partyId, false);
}

void PartyCliInviteAgent(uint32_t agentId) {
    LeaderSend(159, agentId);
}

void PartyCliInvitePlayer(uint32_t playerId) {
    LeaderSend(160, playerId);
}

void PartyCliInviteByName(const char16_t* name) {
    if (!Own())
        return;
    if (Leader())
        CPyRequest(161).Text(name, 20).Send();
}

void PartyCliLeave() {
    const Party* own = Own();
    if (own && own->players.Count() + own->heroes.Count() + own->henchmen.Count() >= 2)
        Send(162);
}

void PartyCliStatusRequest() {
    PartyClient* party = State();
    if (party->flags & (PARTY_FLAG_PENDING_STATUS | PARTY_FLAG_PENDING_ACTION))
        return RefuseToChat(CODE_REFUSED);
    if (!Own())
        return;
    Send(163);
    party->flags |= PARTY_FLAG_PENDING_STATUS;
}

void PartyCliChooseBattle(uint32_t slot, const char16_t* text) {
    CPyRequest request(164);
    request.U32(slot).Text(text, 64);
    Action(true, slot, request);
}

void PartyCliChooseBattleByKey(uint32_t battleKey) {
    uint32_t iterator = 0;
    uint32_t slot = 0;
    while (const PartyCliBattle* battle = PartyCliBattleNext(&iterator)) {
        if (battle->battleKey == battleKey) {
            slot = battle->slot;
            break;
        }
    }
    PartyCliChooseBattle(slot, u"");
}

void PartyCliStartNoMap(uint32_t value) {
    CPyRequest request(165);
    request.U32(value);
    Action(false, 0, request);
}

void PartyCliStart(uint32_t mapId, uint32_t valueC, uint32_t value) {
    if (mapId == MISSIONS)
        return PartyCliStartNoMap(value);
    CPyRequest request(166);
    request.U32(mapId).U32(valueC).U32(value);
    Action(false, 0, request);
}

void PartyCliRedirect() {
    PartyClient* party = State();
    if ((party->flags & REDIRECT_MASK) != (PARTY_FLAG_LEADER | PARTY_FLAG_REDIRECT) || party->mode)
        return;
    Send(167);
    party->flags |= PARTY_FLAG_PENDING_ACTION;
}

void PartyCliRemoveHenchman(uint32_t agentId) {
    LeaderSend(168, agentId);
}

void PartyCliRemovePlayer(uint32_t playerId) {
    LeaderSend(169, playerId);
}

void PartyCliPlayerAction(uint32_t value) {
    if (!Own())
        return;
    Send(175, value);
}

void PartyCliTravelGuild(const uint8_t guildId[16], uint32_t extra) {
    CPyRequest(176).Bytes(guildId, 16).U32(extra & 0xFF).Send();
}

void PartyCliTravelMap(uint32_t mapId, uint32_t district, uint32_t word1, uint32_t word2, uint32_t extra) {
    CPyRequest(177).U32(mapId).U32(district).U32(word1).U32(word2 & 0xFF).U32(extra & 0xFF).Send();
}

void PartyCliTravelOther(uint32_t extra) {
    Send(178, extra & 0xFF);
}
