// The party channel's server messages (433-484): each handler reads its decoded record,
// refuses with one log line what names a record the client does not hold, and changes
// the party state or forwards the fields to the interface. Additions to a party that is
// being built (between 465 and 466) tell nobody; its finish refreshes every view.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/CliRecord.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliContext.h"
#include "Net/Msg/GameMsgCat.h"

using Party = PartyClient::Party;

namespace {

constexpr uint32_t kInfoTexts[PARTY_INFO_TEXTS] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804};
// The kind of the action results.
constexpr uint32_t PARTY_ACTION_KIND = 8;
constexpr uint32_t PARTY_NOTICE_CHARS = 122;

// Returns nothing, so a void handler can log and leave in one statement. The handlers here call it
// before they change any state, so a dropped message leaves the party as it was.
void Refuse(uint32_t id, const char* text) {
    LogMsgAnsi(LOG_TYPE_ERROR, "PartyCli: message %u dropped: %s", id, text);
}

// The party that additions name: the one being built when its id matches, else party p.
Party* Target(PartyClient* party, uint32_t partyId) {
    // The built party comes first even if a record with the same id is already stored: additions
    // must gather in the new record until 466 copies them over.
    Party* building = party->m_partyBuilding;
    return building && building->partyId == partyId ? building : PyCliFind(party, partyId);
}

bool Building(const PartyClient* party, const Party* p) {
    return p == party->m_partyBuilding;
}

// Both lists thread their nodes through the same Party::link, so the link alone does not tell
// which list a party is in. Walking the list does, at a cost linear in its length.
bool InList(const TList<Party>& list, const Party* p) {
    for (const Party* at = list.Head(); at; at = list.Next(at)) {
        if (at == p)
            return true;
    }
    return false;
}

void CodeWithChat(uint32_t msgId, uint32_t code) {
    const char16_t* text = PartyCliGetText(code);
    PyCliChatLine(text);
    UiMsgPartyCode msg{code, text};
    PyCliBroadcast(msgId, &msg);
}

void On(uint32_t msgId, uint32_t on) {
    UiMsgPartyOn msg{on};
    PyCliBroadcast(msgId, &msg);
}

void ActionResult(uint32_t code, uint32_t kind, const char16_t* text) {
    UiMsgPartyActionResult msg{code, kind, text};
    PyCliBroadcast(UI_MSG_PARTY_ACTION_RESULT, &msg);
}

// Id 0 keeps the current own party, which may be null, so the message can then serve to change the
// leader flag. Any other id must name a stored party, or the message is refused before the pending
// flag is cleared.
void OnSet(PartyClient* party, CRecord& r) {
    const uint32_t partyId = r.U32();
    const uint32_t leader = r.U32();
    Party* p = partyId ? PyCliFind(party, partyId) : party->m_partyClient;
    if (partyId && !p)
        return Refuse(433, "party");
    party->flags &= ~PARTY_FLAG_PENDING;
    // calledOrder holds positions in the own party's players array. After a switch they would
    // point at unrelated players, so the order is emptied; it stays when the same party is named
    // again.
    if (p != party->m_partyClient)
        party->calledOrder.SetCount(party->calledOrder.Alloc(), 0);
    party->m_partyClient = p;
    party->flags = leader ? party->flags | PARTY_FLAG_LEADER : party->flags & ~PARTY_FLAG_LEADER;
    PyCliRefreshAll();
    UiMsgPartySet msg{partyId, leader};
    PyCliBroadcast(UI_MSG_PARTY_SET, &msg);
    if (leader)
        PyCliBroadcast(UI_MSG_PARTY_LEADER_CHANGED);
}

// The stored entry, null when the array already reaches the last slot.
const PartyCliBattle* StoreBattle(PartyClient* party, CRecord& r) {
    if (party->battles.Count() >= PARTY_BATTLE_SLOTS)
        return nullptr;
    auto* battle = new PartyCliBattle{};
    battle->slot = r.U32();
    battle->kind = r.U32();
    r.Text(battle->name, 32);
    battle->valueC = r.U32();
    battle->valueD = r.U32();
    battle->battleKey = r.U32();
    const uint32_t count = party->battles.Count();
    // A slot past the end grows the array to reach it, and the gap is filled with nulls, which
    // readers take as empty slots. With 2 entries and slot 5 the array becomes 6 long, entries 2
    // to 5 are null, and entry 5 is then set.
    if (count <= battle->slot) {
        party->battles.Grow(battle->slot + 1, battle->slot + 1);
        std::fill(party->battles.begin() + count, party->battles.end(), nullptr);
    }
    // The array owns its entries, so the old battle of a taken slot is deleted before it is
    // replaced. Deleting the null of an empty slot does nothing.
    delete party->battles[battle->slot];
    party->battles[battle->slot] = battle;
    return battle;
}

// Undoes message 440: frees the battles, clears the mode and gives back the lock reference that
// 440 took. The count is tested first because PyCliLockRelease asserts on zero.
void OnLeaderModeOff(PartyClient* party) {
    if (!party->m_membershipLockRefCount)
        return Refuse(441, "m_membershipLockRefCount > 0");
    PyCliFreeBattles(party);
    party->flags &= ~(PARTY_FLAG_PENDING_MODE | PARTY_FLAG_LEADER_MODE);
    PyCliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED);
    On(UI_MSG_PARTY_LEADER_MODE, 0);
    PyCliLockRelease(party);
}

// An agentId that is already in the party keeps its first entry, and the message ends there
// without a broadcast.
void OnHenchmanAdd(PartyClient* party, CRecord& r) {
    const uint32_t partyId = r.U32();
    PartyCliHenchman entry{};
    entry.agentId = r.U32();
    r.Text(entry.name, 20);
    entry.valueA = r.U32();
    entry.valueB = r.U32();
    Party* p = Target(party, partyId);
    if (!p)
        return;
    for (const PartyCliHenchman& h : p->henchmen) {
        if (h.agentId == entry.agentId)
            return;
    }
    // The interface message points straight at the stored entry, so a receiver must not keep the
    // pointer beyond the next change of the array.
    const PartyCliHenchman* stored = p->henchmen.Append(entry);
    p->dirty = 1;
    if (Building(party, p))
        return;
    PyCliRefreshAgent(entry.agentId);
    UiMsgPartyHenchman msg{PyCliReportId(party, p), stored};
    PyCliBroadcast(UI_MSG_PARTY_HENCHMAN_ADD, &msg);
}

// Looks at stored parties through PyCliFind and not through Target, so a party still being built
// under that id is not touched.
void OnHenchmanRemove(PartyClient* party, CRecord& r) {
    const uint32_t partyId = r.U32();
    const uint32_t agentId = r.U32();
    Party* p = PyCliFind(party, partyId);
    if (!p)
        return;
    PartyCliHenchman* it = std::find_if(p->henchmen.begin(), p->henchmen.end(),
                                        [agentId](const PartyCliHenchman& h) { return h.agentId == agentId; });
    if (it == p->henchmen.end())
        return;
    // Shifts the later entries down instead of swapping the last one in, so the henchmen keep the
    // order in which the getters number them.
    std::copy(it + 1, p->henchmen.end(), it);
    p->henchmen.SetCount(p->henchmen.Alloc(), p->henchmen.Count() - 1);
    p->dirty = 1;
    PyCliRefreshAgent(agentId);
    UiMsgPartyAgent msg{PyCliReportId(party, p), agentId};
    PyCliBroadcast(UI_MSG_PARTY_HENCHMAN_REMOVE, &msg);
}

void OnHenchmenClear(PartyClient* party, CRecord& r) {
    Party* p = PyCliFind(party, r.U32());
    if (!p)
        return;
    p->henchmen.SetCount(p->henchmen.Alloc(), 0);
    p->dirty = 1;
    PyCliRefreshAll();
    UiMsgPartyId msg{PyCliReportId(party, p)};
    PyCliBroadcast(UI_MSG_PARTY_HENCHMEN_CLEAR, &msg);
}

// ownerPlayerId decides the hero's place in the members list: Rebuild puts a hero behind the
// player with that id and leaves it out when no such player is in the party.
void OnHeroAdd(PartyClient* party, CRecord& r) {
    const uint32_t partyId = r.U32();
    PartyCliHero entry{};
    entry.ownerPlayerId = r.U32();
    entry.agentId = r.U32();
    entry.valueA = r.U32();
    entry.valueB = r.U32();
    Party* p = Target(party, partyId);
    if (!p)
        return;
    const PartyCliHero* stored = p->heroes.Append(entry);
    p->dirty = 1;
    if (Building(party, p))
        return;
    PyCliRefreshAgent(entry.agentId);
    UiMsgPartyHero msg{PyCliReportId(party, p), stored};
    PyCliBroadcast(UI_MSG_PARTY_HERO_ADD, &msg);
}

void OnHeroRemove(PartyClient* party, CRecord& r) {
    const uint32_t partyId = r.U32();
    const uint32_t owner = r.U32();
    const uint32_t agentId = r.U32();
    Party* p = PyCliFind(party, partyId);
    if (!p)
        return;
    PartyCliHero* it = std::find_if(p->heroes.begin(), p->heroes.end(),
                                    [agentId](const PartyCliHero& h) { return h.agentId == agentId; });
    // valueA doubles as the sign that something was removed. It is copied before the shift
    // overwrites the entry, and an entry whose valueA is 0 is taken out without a broadcast.
    uint32_t valueA = 0;
    if (it != p->heroes.end()) {
        valueA = it->valueA;
        std::copy(it + 1, p->heroes.end(), it);
        p->heroes.SetCount(p->heroes.Alloc(), p->heroes.Count() - 1);
        p->dirty = 1;
    }
    PyCliRefreshAgent(agentId);
    if (valueA) {
        UiMsgPartyHeroRemove msg{PyCliReportId(party, p), agentId, owner, valueA};
        PyCliBroadcast(UI_MSG_PARTY_HERO_REMOVE, &msg);
    }
}

// 451 adds to list B and 452 to list A. A record has one link for both lists, so it must leave one
// of them, through 453 to 456, before it can join the other.
void OnListAdd(PartyClient* party, uint32_t id, uint32_t partyId) {
    Party* p = PyCliFind(party, partyId);
    if (!p || party->listA.IsLinked(p))
        return Refuse(id, p ? "!linked" : "party");
    const bool toB = id == 451;
    (toB ? party->listB : party->listA).LinkTail(p);
    ++(toB ? party->listBCount : party->listACount);
    UiMsgPartyId msg{PyCliReportId(party, p)};
    PyCliBroadcast(toB ? UI_MSG_PARTY_LIST_B_ADD : UI_MSG_PARTY_LIST_A_ADD, &msg);
}

// Takes the party off a list; the record itself stays stored under its id. InList confirms that it
// is in the very list the message names, since unlinking it from the other would leave both counts
// wrong.
void OnListRemove(PartyClient* party, uint32_t id, uint32_t partyId) {
    // 453 and 456 leave list B, 454 and 455 list A; the reasons are 1, 0, 2 and 3.
    static constexpr uint32_t kReason[] = {1, 0, 2, 3};
    const bool fromB = id == 453 || id == 456;
    Party* p = PyCliFind(party, partyId);
    if (!p || !InList(fromB ? party->listB : party->listA, p))
        return Refuse(id, p ? "linked" : "party");
    (fromB ? party->listB : party->listA).UnlinkNode(p);
    --(fromB ? party->listBCount : party->listACount);
    // Id 455 reads kReason[455 - 453], so the interface hears reason 2 for a party that left list
    // A.
    UiMsgPartyListRemove msg{PyCliReportId(party, p), kReason[id - 453]};
    PyCliBroadcast(UI_MSG_PARTY_LIST_REMOVE, &msg);
}

void OnPlayerAdd(PartyClient* party, CRecord& r) {
    const uint32_t partyId = r.U32();
    const uint32_t playerId = r.U32();
    const uint32_t flags = r.U32();
    Party* p = Target(party, partyId);
    if (!p)
        return Refuse(458, "party");
    // Of the flags sent, bits 0 and 1 are kept: 7 is stored as 3. Bit 2 is set later by message
    // 460.
    const PartyCliPlayer* stored = p->players.Append({playerId, 0, flags & 3});
    p->dirty = 1;
    if (Building(party, p))
        return;
    UiMsgPartyPlayer msg{PyCliReportId(party, p), stored};
    PyCliBroadcast(UI_MSG_PARTY_PLAYER_ADD, &msg);
}

// 459-464: the player of a party; absentIgnored: a party that is not held is no fault.
void OnPlayer(PartyClient* party, uint32_t id, CRecord& r, bool absentIgnored) {
    const uint32_t partyId = r.U32();
    const uint32_t playerId = r.U32();
    Party* p = PyCliFind(party, partyId);
    if (!p) {
        if (!absentIgnored)
            Refuse(id, "party");
        return;
    }
    uint32_t position = 0;
    while (position < p->players.Count() && p->players[position].playerId != playerId)
        ++position;
    if (position == p->players.Count())
        return Refuse(id, "player != term");
    PartyCliPlayer& player = p->players[position];
    const uint32_t reportId = PyCliReportId(party, p);
    uint32_t msgId = 0;
    // Bit 0 belongs to 461 and 462, bit 1 to 464, and bit 2 to 459 and 460. These cases go on to
    // the shared broadcast below; 463 lands in default and removes the player.
    switch (id) {
        case 459: player.flags &= ~4u, msgId = UI_MSG_PARTY_PLAYER_FLAG2_CLEAR; break;
        case 460: player.flags |= 4u, msgId = UI_MSG_PARTY_PLAYER_FLAG2_SET; break;
        case 461: player.flags |= 1u, msgId = UI_MSG_PARTY_PLAYER_FLAG0_SET; break;
        case 462: player.flags &= ~1u, msgId = UI_MSG_PARTY_PLAYER_FLAG0_CLEAR; break;
        case 464:
            player.flags = r.U32() ? player.flags | 2u : player.flags & ~2u;
            msgId = UI_MSG_PARTY_PLAYER_FLAG1;
            break;
        default: {
            std::copy(&player + 1, p->players.end(), &player);
            p->players.SetCount(p->players.Alloc(), p->players.Count() - 1);
            p->dirty = 1;
            // calledOrder speaks of the own party alone. The later players have just moved down
            // one place, so the removed position is dropped from the order and the higher ones are
            // lowered to match.
            if (p == party->m_partyClient)
                PyCliCalledRemovePosition(party, position);
            if (const uint32_t agentId = PyCliGetOps()->playerGetAgent ? PyCliGetOps()->playerGetAgent(playerId) : 0)
                PyCliRefreshAgent(agentId);
            UiMsgPartyPlayerRemove msg{reportId, playerId};
            PyCliBroadcast(UI_MSG_PARTY_PLAYER_REMOVE, &msg);
            // Leaves before the shared broadcast, because after the shift player refers to the
            // next player's entry or to the place past the end.
            return;
        }
    }
    UiMsgPartyPlayer msg{reportId, &player};
    PyCliBroadcast(msgId, &msg);
}

// One party can be built at a time. The new record is reached through m_partyBuilding alone until
// 466, and a stored party with the same id goes on answering queries meanwhile.
void OnBuildBegin(PartyClient* party, uint32_t partyId) {
    if (party->m_partyBuilding)
        return Refuse(465, "!m_partyBuilding");
    // Id 0 names the own party in every message, never a new one.
    if (!partyId)
        return Refuse(465, "partyId");
    party->m_partyBuilding = PyCliPartyNew(party, partyId);
}

// When the id is already stored, the arrays are copied into the known record, so its address stays
// valid for m_partyClient and the lists, and its minions and value survive. A new id hands the
// built record itself to parties, which then owns it.
void OnBuildEnd(PartyClient* party, uint32_t partyId) {
    Party* built = party->m_partyBuilding;
    if (!built || built->partyId != partyId)
        return Refuse(466, built ? "m_partyBuilding->partyId == partyId" : "m_partyBuilding");
    if (Party* known = PyCliFind(party, partyId)) {
        known->players.Assign(built->players.Ptr(), built->players.Count());
        known->henchmen.Assign(built->henchmen.Ptr(), built->henchmen.Count());
        known->heroes.Assign(built->heroes.Ptr(), built->heroes.Count());
        known->dirty = 1;
        // The own party's players come anew, none with a called target.
        if (known == party->m_partyClient)
            party->calledOrder.SetCount(party->calledOrder.Alloc(), 0);
        PyCliPartyFree(party, built);
    } else {
        PyCliPartyStore(party, partyId, built);
    }
    // Cleared in both cases, since the record has been freed or now belongs to parties. Left set,
    // FreeParties would free it a second time and the next 465 would be refused.
    party->m_partyBuilding = nullptr;
    PyCliRefreshAll();
}

void OnLists(PyCliContext* context, CRecord& r) {
    const uint32_t count = std::min<uint32_t>(r.U32(), 16);
    // The block of 16 values is taken whole whatever the count, so that the item count behind it
    // is read from the right place.
    const uint8_t* values = r.Bytes(2 * 16);
    context->flags |= PY_CONTEXT_LISTS;
    PyCliLists& lists = context->lists;
    lists.values.SetCount(lists.values.Alloc(), 0);
    // Joins two bytes, low byte first: 0x34 and 0x12 give 0x1234, which is 4660.
    for (uint32_t i = 0; i < count; ++i)
        lists.values.Append(static_cast<uint32_t>(values[2 * i] | values[2 * i + 1] << 8));
    const uint32_t items = std::min<uint32_t>(r.U32(), 16);
    lists.triples.SetCount(lists.triples.Alloc(), 0);
    for (uint32_t i = 0; i < items; ++i) {
        PartyCliTriple triple;
        for (uint32_t& w : triple.word)
            w = r.U32();
        lists.triples.Append(triple);
    }
    UiMsgPartyLists msg{&lists};
    PyCliBroadcast(UI_MSG_PARTY_LISTS, &msg);
}

// Entering a mode from 0 takes one lock reference and going back to 0 releases it; a change
// between two nonzero modes does neither. The sequence 0, 2, 3, 0 takes the lock at 2 and releases
// it at the last step.
void OnModeChange(PartyClient* party, CRecord& r) {
    const uint32_t mode = r.U32();
    const uint32_t value = r.U32();
    char16_t text[PARTY_NOTICE_CHARS];
    r.Text(text, PARTY_NOTICE_CHARS);
    if (!mode && party->mode && !party->m_membershipLockRefCount)
        return Refuse(472, "m_membershipLockRefCount > 0");
    party->flags &= ~(PARTY_FLAG_PENDING_STATUS | PARTY_FLAG_PENDING_ACTION);
    party->flags = mode && value ? party->flags | PARTY_FLAG_NOTICE : party->flags & ~PARTY_FLAG_NOTICE;
    if (mode == party->mode)
        return;
    if (mode && !party->mode) {
        PyCliLockTake(party);
        On(UI_MSG_PARTY_MODE_VALUE, 1);
        if (text[0]) {
            UiMsgPartyNotice msg{text, value, 0};
            PyCliBroadcast(UI_MSG_PARTY_NOTICE, &msg);
        }
    } else if (!mode) {
        On(UI_MSG_PARTY_MODE_VALUE, 0);
        PyCliLockRelease(party);
    }
    // Stored after the broadcasts, so PartyCliIsModeOn still gives the old answer while they run,
    // but before the notice update, which can see the new mode.
    party->mode = mode;
    if (PyCliGetOps()->tournamentNoticeUpdate)
        PyCliGetOps()->tournamentNoticeUpdate();
}

void Handle(uint32_t id, const void* record) {
    PyCliContext* context = PyCliContextGet();
    PartyClient* party = &context->party;
    // The reader moves forward with each call, so a handler must take the fields in record order.
    CRecord r(record);
    switch (id) {
        case 433: OnSet(party, r); break;
        case 434:
        // 434 announces the stored battle at once, with the exception below; 436 stores without a
        // broadcast and leaves that to 437.
        case 436: {
            const PartyCliBattle* battle = StoreBattle(party, r);
            // Kind 6 waits for 437 before the interface hears of it.
            if (battle && id == 434 && battle->kind != 6)
                PyCliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED);
            break;
        }
        case 435:
            PyCliFreeBattles(party);
            PyCliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED);
            break;
        case 437: PyCliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED); break;
        case 438: {
            const uint32_t slot = r.U32();
            if (slot >= party->battles.Count())
                return Refuse(438, "slot < battles.Count()");
            // The slot is emptied and not erased, so the other battles keep their slot numbers;
            // PartyCliBattleNext steps over the null.
            delete party->battles[slot];
            party->battles[slot] = nullptr;
            PyCliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED);
            break;
        }
        case 439:
            party->flags &= ~PARTY_FLAG_PENDING_MODE;
            CodeWithChat(UI_MSG_PARTY_MODE_RESULT, r.U32());
            break;
        case 440:
            PyCliLockTake(party);
            party->flags = (party->flags & ~PARTY_FLAG_PENDING_MODE) | PARTY_FLAG_LEADER_MODE;
            On(UI_MSG_PARTY_LEADER_MODE, 1);
            break;
        case 441: OnLeaderModeOff(party); break;
        case 442: {
            UiMsgPartyNotice msg{};
            msg.number = r.U32();
            msg.flag = r.U32();
            char16_t text[PARTY_NOTICE_CHARS];
            r.Text(text, PARTY_NOTICE_CHARS);
            // The text is a local buffer, so this pointer holds just while the broadcast runs.
            msg.text = text;
            party->flags = msg.flag ? party->flags | PARTY_FLAG_NOTICE : party->flags & ~PARTY_FLAG_NOTICE;
            PyCliBroadcast(UI_MSG_PARTY_NOTICE, &msg);
            break;
        }
        case 443: CodeWithChat(UI_MSG_PARTY_ERROR, r.U32()); break;
        case 444:
            party->state = r.U32();
            if (PyCliGetOps()->tournamentNoticeUpdate)
                PyCliGetOps()->tournamentNoticeUpdate();
            break;
        case 445: {
            const uint32_t on = r.U32();
            party->flags = on ? party->flags | PARTY_FLAG_ALT_MODE : party->flags & ~PARTY_FLAG_ALT_MODE;
            On(UI_MSG_PARTY_ALT_MODE, on);
            break;
        }
        case 446: OnHenchmanAdd(party, r); break;
        case 447: OnHenchmanRemove(party, r); break;
        case 448: OnHenchmenClear(party, r); break;
        case 449: OnHeroAdd(party, r); break;
        case 450: OnHeroRemove(party, r); break;
        case 451:
        case 452: OnListAdd(party, id, r.U32()); break;
        case 453:
        case 454:
        case 455:
        case 456: OnListRemove(party, id, r.U32()); break;
        case 457:
            party->flags = r.U32() ? party->flags | PARTY_FLAG_LEADER : party->flags & ~PARTY_FLAG_LEADER;
            PyCliBroadcast(UI_MSG_PARTY_LEADER_CHANGED);
            break;
        case 458: OnPlayerAdd(party, r); break;
        case 459:
        case 460:
        case 461:
        case 464: OnPlayer(party, id, r, false); break;
        // An unknown party is passed over in silence for these two, but a player missing from a
        // known party is still logged and refused.
        case 462:
        case 463: OnPlayer(party, id, r, true); break;
        case 465: OnBuildBegin(party, r.U32()); break;
        case 466: OnBuildEnd(party, r.U32()); break;
        case 467: {
            char16_t text[PARTY_NOTICE_CHARS];
            r.Text(text, PARTY_NOTICE_CHARS);
            MissionCliNotice(text);
            break;
        }
        case 468:
            party->flags |= PARTY_FLAG_LATE;
            PyCliBroadcast(UI_MSG_PARTY_LATE);
            break;
        case 469:
            party->flags &= ~PARTY_FLAG_PENDING_STATUS;
            CodeWithChat(UI_MSG_PARTY_STATUS_RESULT, r.U32());
            break;
        case 470: OnLists(context, r); break;
        case 471:
            party->flags |= PARTY_FLAG_REDIRECT;
            PyCliBroadcast(UI_MSG_PARTY_REDIRECT);
            break;
        case 472: OnModeChange(party, r); break;
        case 473: {
            const uint32_t partyId = r.U32();
            const uint32_t value = r.U32();
            if (Party* p = PyCliFind(party, partyId)) {
                p->value = value;
                UiMsgPartyValue msg{PyCliReportId(party, p), value};
                PyCliBroadcast(UI_MSG_PARTY_VALUE, &msg);
            }
            break;
        }
        case 481: {
            const uint32_t code = r.U32();
            party->flags &= ~PARTY_FLAG_PENDING_ACTION;
            // The kind is 8, one past the indexes 0 to 7 that 483 sends as its kind, so a receiver
            // can tell the two apart.
            ActionResult(code, PARTY_ACTION_KIND, PartyCliGetText(code));
            break;
        }
        case 482: {
            char16_t text[PARTY_NOTICE_CHARS];
            r.Text(text, PARTY_NOTICE_CHARS);
            party->flags &= ~PARTY_FLAG_PENDING_ACTION;
            // PARTY_CODES is one past the last code of the text table, so it marks a result whose
            // text came with the message.
            ActionResult(PARTY_CODES, PARTY_ACTION_KIND, text);
            break;
        }
        case 483:
        case 484: {
            const uint32_t index = r.U32();
            if (index >= PARTY_INFO_TEXTS)
                return Refuse(id, "index < 8");
            const char16_t* text = TextEncodeId(kInfoTexts[index]);
            if (id == 483) {
                party->flags &= ~PARTY_FLAG_PENDING_ACTION;
                ActionResult(PARTY_CODES, index, text);
            } else {
                UiMsgPartyInfo msg{index, text};
                PyCliBroadcast(UI_MSG_PARTY_INFO, &msg);
            }
            break;
        }
        default: PyCliSearchOnMsg(id, record); break;
    }
}

}  // namespace

// Copies the id out with memcpy, as a bare pointer gives no promise of alignment. The result is
// true for refused messages too.
bool PyCliMsgDispatch(const void* record, void*) {
    uint32_t id;
    memcpy(&id, record, 4);
    Handle(id, record);
    return true;
}

void PyCliMsgRegister() {
    if (GameMsgIsRegistered(GAME_MSG_PARTY))
        return;
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_PARTY];
    // defs.recvCount must not exceed the size of this array, which the loop fills. One dispatcher
    // serves all the ids, and Handle tells them apart.
    GameMsgHandler handlers[GAME_MSG_PARTY_RECV_COUNT];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        handlers[i] = {defs.recv[i].cmds[0], PyCliMsgDispatch};
    GameMsgRegister(GAME_MSG_PARTY, handlers, defs.recvCount);
}
