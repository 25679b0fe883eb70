/*
 * Turns what the party client does to the outside into text that a test can compare. SetUp
 * installs functions in place of the client's operations, and most of them append one line per
 * call to a journal; a few instead answer from data the test has set. Recv feeds server records to
 * the dispatcher, Take hands out the journal and empties it, and Sent does the same for the raw
 * bytes of sent records. Build and Own use the same message path and drop the lines it causes.
 */
#include "Mission/PartyTestSupport.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "Engine/Frame/FrMsgIds.h"
#include "Support/Journal.h"

// The operations are plain functions without a fixture object, so the data a test sets for them
// has to be static. A key in this map means the tournament exists, and its value is the
// registration: {7, 0} exists but is not registered.
std::map<uint32_t, uint32_t> PartyTest::s_tournaments;
ConstMissionRec PartyTest::s_map;
std::u16string PartyTest::s_lastText;

namespace {

// A send goes into both: a line here and its bytes in g_sent. Each is emptied by its own call, so
// Take does not disturb Sent.
std::vector<std::string> g_journal;
std::vector<std::vector<uint8_t>> g_sent;

void Line(const char* format, auto... args) {
    JournalLine(&g_journal, format, args...);
}

// The table an id stands in decides how Broadcast reads its data, so an id placed in the wrong
// table would be read as the wrong record.
struct Named {
    uint32_t msgId;
    const char* name;
};

// Messages whose record is one or more plain words, by the words they carry.
constexpr Named kNoData[] = {
    {UI_MSG_PARTY_BATTLES_CHANGED, "battles"}, {UI_MSG_PARTY_LEADER_CHANGED, "leader-changed"},
    {UI_MSG_PARTY_LATE, "late"},               {UI_MSG_PARTY_REDIRECT, "redirect"},
};
constexpr Named kOneWord[] = {
    {UI_MSG_PARTY_LEADER_MODE, "leader-mode"},     {UI_MSG_PARTY_ALT_MODE, "alt-mode"},
    {UI_MSG_PARTY_LOCK, "lock"},                   {UI_MSG_PARTY_MODE_VALUE, "mode-value"},
    {UI_MSG_PARTY_HENCHMEN_CLEAR, "henchmen-clear"}, {UI_MSG_PARTY_LIST_A_ADD, "list-a-add"},
    {UI_MSG_PARTY_LIST_B_ADD, "list-b-add"},       {UI_MSG_PARTY_SEARCH_OWN, "search-own"},
    {UI_MSG_PARTY_SEARCH_REMOVE, "search-remove"}, {UI_MSG_PARTY_SEARCH_RECEIVED, "search-received"},
    {UI_MSG_PARTY_SEARCH_CLEARED, "search-cleared"}, {UI_MSG_PARTY_SEARCH_SENT, "search-sent"},
};
constexpr Named kTwoWords[] = {
    {UI_MSG_PARTY_SET, "set"},
    {UI_MSG_PARTY_HENCHMAN_REMOVE, "henchman-remove"},
    {UI_MSG_PARTY_MINION_REMOVE, "minion-remove"},
    {UI_MSG_PARTY_PLAYER_REMOVE, "player-remove"},
    {UI_MSG_PARTY_LIST_REMOVE, "list-remove"},
    {UI_MSG_PARTY_VALUE, "value"},
};
constexpr Named kCode[] = {
    {UI_MSG_PARTY_MODE_RESULT, "mode-result"},
    {UI_MSG_PARTY_ERROR, "error"},
    {UI_MSG_PARTY_STATUS_RESULT, "status-result"},
};
// The last number of these lines is the player's whole flags word, not the one flag named: flag1
// set on a player with no other flags gives 2.
constexpr Named kPlayer[] = {
    {UI_MSG_PARTY_PLAYER_ADD, "player-add"},
    {UI_MSG_PARTY_PLAYER_FLAG0_SET, "flag0-set"},
    {UI_MSG_PARTY_PLAYER_FLAG0_CLEAR, "flag0-clear"},
    {UI_MSG_PARTY_PLAYER_FLAG2_SET, "flag2-set"},
    {UI_MSG_PARTY_PLAYER_FLAG2_CLEAR, "flag2-clear"},
    {UI_MSG_PARTY_PLAYER_FLAG1, "flag1"},
};

const char* NameIn(const auto& table, uint32_t msgId) {
    for (const Named& n : table) {
        if (n.msgId == msgId)
            return n.name;
    }
    return nullptr;
}

void Broadcast(uint32_t msgId, void* data) {
    const auto* words = static_cast<const uint32_t*>(data);
    if (const char* name = NameIn(kNoData, msgId)) {
        Line("%s", name);
    } else if (const char* name = NameIn(kOneWord, msgId)) {
        Line("%s %u", name, words[0]);
    } else if (const char* name = NameIn(kTwoWords, msgId)) {
        Line("%s %u %u", name, words[0], words[1]);
    } else if (const char* name = NameIn(kCode, msgId)) {
        const auto* m = static_cast<const UiMsgPartyCode*>(data);
        PartyTest::s_lastText = m->text;
        Line("%s %u", name, m->code);
    } else if (const char* name = NameIn(kPlayer, msgId)) {
        const auto* m = static_cast<const UiMsgPartyPlayer*>(data);
        Line("%s %u %u %u", name, m->partyId, m->entry->playerId, m->entry->flags);
    } else {
        switch (msgId) {
            case UI_MSG_PARTY_CALLED_TARGET: Line("called %u %u %u", words[0], words[1], words[2]); break;
            case UI_MSG_PARTY_HENCHMAN_ADD: {
                const auto* m = static_cast<const UiMsgPartyHenchman*>(data);
                Line("henchman-add %u %u %s", m->partyId, m->entry->agentId, JournalAscii(m->entry->name).c_str());
                break;
            }
            case UI_MSG_PARTY_HERO_ADD: {
                const auto* m = static_cast<const UiMsgPartyHero*>(data);
                Line("hero-add %u %u %u", m->partyId, m->entry->agentId, m->entry->ownerPlayerId);
                break;
            }
            case UI_MSG_PARTY_HERO_REMOVE: {
                const auto* m = static_cast<const UiMsgPartyHeroRemove*>(data);
                Line("hero-remove %u %u %u %u", m->partyId, m->agentId, m->ownerPlayerId, m->valueA);
                break;
            }
            case UI_MSG_PARTY_NOTICE: {
                const auto* m = static_cast<const UiMsgPartyNotice*>(data);
                Line("notice %s %u %u", JournalAscii(m->text).c_str(), m->flag, m->number);
                break;
            }
            case UI_MSG_PARTY_LISTS: {
                const auto* m = static_cast<const UiMsgPartyLists*>(data);
                Line("lists %u %u", m->lists->values.Count(), m->lists->triples.Count());
                break;
            }
            case UI_MSG_PARTY_ACTION_RESULT: {
                const auto* m = static_cast<const UiMsgPartyActionResult*>(data);
                PartyTest::s_lastText = m->text;
                Line("action %u %u", m->code, m->kind);
                break;
            }
            case UI_MSG_PARTY_MINION_ADD: {
                const auto* m = static_cast<const UiMsgPartyMinionAdd*>(data);
                Line("minion-add %u %u", m->partyId, *m->agentId);
                break;
            }
            case UI_MSG_PARTY_INFO: {
                const auto* m = static_cast<const UiMsgPartyInfo*>(data);
                PartyTest::s_lastText = m->text;
                Line("info %u", m->index);
                break;
            }
            case UI_MSG_PARTY_SEARCH_ADD:
            case UI_MSG_PARTY_SEARCH_UPDATE: {
                const auto* m = static_cast<const UiMsgPartySearchEntry*>(data);
                Line("%s %u %u", msgId == UI_MSG_PARTY_SEARCH_ADD ? "search-add" : "search-update",
                     m->entry->searchIndex, m->changeBits);
                break;
            }
            case UI_MSG_NOTICE: Line("mission-notice %s", JournalAscii(static_cast<const UiMsgNotice*>(data)->text).c_str()); break;
            // An id without a case still leaves a line, as a hexadecimal offset from FRAME_UI_MSG,
            // so an unexpected message makes a comparison fail instead of going unseen.
            default: Line("ui %X", msgId - FRAME_UI_MSG); break;
        }
    }
}

// Copies the record, so the sender may reuse its buffer afterwards. The id is the first four
// bytes, and memcpy reads it without needing alignment.
void Send(uint32_t bytes, const void* record) {
    const auto* p = static_cast<const uint8_t*>(record);
    g_sent.emplace_back(p, p + bytes);
    uint32_t id;
    memcpy(&id, record, 4);
    Line("send %u", id);
}

void Chat(uint32_t commType, const char16_t* text) {
    PartyTest::s_lastText = text;
    Line("chat %u", commType);
}
void RefreshAgent(uint32_t agentId) {
    Line("refresh %u", agentId);
}
void RefreshAll() {
    Line("refresh-all");
}
// Player 1 gets agent 1001, which is why removing that player logs "refresh 1001". Player 99 has
// no agent and gets 0.
uint32_t PlayerAgent(uint32_t playerId) {
    return playerId == 99 ? 0 : 1000 + playerId;
}
bool TournamentExists(uint32_t index) {
    return PartyTest::s_tournaments.count(index) != 0;
}
uint32_t TournamentRegistration(uint32_t index) {
    auto it = PartyTest::s_tournaments.find(index);
    return it == PartyTest::s_tournaments.end() ? 0 : it->second;
}
void NoticeUpdate() {
    Line("notice-update");
}
const ConstMissionRec* MapRecord() {
    return &PartyTest::s_map;
}

}  // namespace

// The journals and the test data are static and would otherwise carry over from the test before.
// The list for m_ops is positional, so its order has to match the fields. The mission operations
// start from their defaults and have just the broadcast replaced.
void PartyTest::SetUp() {
    g_journal.clear();
    g_sent.clear();
    s_tournaments.clear();
    s_map = {};
    s_lastText.clear();
    m_ops = {Broadcast, Send, Chat, RefreshAgent, RefreshAll, PlayerAgent,
             TournamentExists, TournamentRegistration, NoticeUpdate, MapRecord};
    PyCliSetOps(&m_ops);
    m_msOps = *MsCliDefaultOps();
    m_msOps.broadcast = Broadcast;
    MsCliSetOps(&m_msOps);
    m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(m_context);
}

// Undoes SetUp in reverse. The context is taken out of use before it is destroyed, and the
// operations go last, so they are still installed while that happens.
void PartyTest::TearDown() {
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
    MsCliSetOps(nullptr);
    PyCliSetOps(nullptr);
}

std::vector<std::string> PartyTest::Take() {
    return std::exchange(g_journal, {});
}

std::vector<std::vector<uint8_t>> PartyTest::Sent() {
    return std::exchange(g_sent, {});
}

// Asserts that the message was dispatched, not that it was accepted: refused ones come through
// here too and must still return true. A failure leaves this function but not the calling test.
void PartyTest::Recv(const MsgRec& record) {
    ASSERT_TRUE(PyCliMsgDispatch(record.bytes.data(), nullptr));
}

// The first word is the message id, so the list must not be empty.
void PartyTest::Recv(std::initializer_list<uint32_t> words) {
    MsgRec record(*words.begin());
    for (auto it = words.begin() + 1; it != words.end(); ++it)
        record.U32(*it);
    Recv(record);
}

// The Take at the end discards the whole journal, including lines from before the call, but leaves
// g_sent alone.
void PartyTest::Build(uint32_t partyId, std::initializer_list<uint32_t> players) {
    Recv({465, partyId});
    for (uint32_t player : players)
        Recv({458, partyId, player, 0});
    Recv({466, partyId});
    Take();
}

// The build comes first because 433 is refused for a party the client does not hold.
void PartyTest::Own(uint32_t partyId, std::initializer_list<uint32_t> players, bool leader) {
    Build(partyId, players);
    Recv({433, partyId, leader ? 1u : 0u});
    Take();
}
