/*
 * Merges the server's attribute ranks and points with the player's own changes that are still
 * waiting for an answer. A raise or lower becomes a queued modification, is applied to the agent's
 * state, announced to the windows and sent. Server values overwrite the state and the queue is
 * then replayed on top, oldest first; an acknowledgement takes the oldest modification out again.
 * Each modification therefore has to hold exactly the deltas that were applied. The shown list is
 * brought in line with the agent's professions after the server changes ranks or professions.
 */
#include "Char/Cli/ChCliAttrib.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/CharData.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

#include <algorithm>

namespace {

constexpr uint32_t PROFESSIONS_LAST = 10;

TArray<CharAttribState*>& States() {
    return ChCliContextGet()->attribStates.states;
}

// Lower bound of agent in the sorted states.
uint32_t LowerBound(uint32_t agent) {
    // The result is the first index whose agent is not below the one sought, or Count when there
    // is none. It serves both as the lookup candidate and as the insertion place that keeps the
    // array sorted.
    TArray<CharAttribState*>& states = States();
    uint32_t lo = 0, hi = states.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (states[mid]->agent < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// For callers that rely on the state being there; window requests go through ForRequest instead,
// which tolerates a missing one.
CharAttribState* Require(uint32_t agent) {
    CharAttribState* state = ChCliAttribFind(agent);
    ASSERTMSG(state, "attribState");
    return state;
}

// The state a request from the attributes window names: the server may have dropped it
// (the agent gone, a map change) since the window drew it. Null, with a log line.
CharAttribState* ForRequest(const char* op, uint32_t agent) {
    CharAttribState* state = ChCliAttribFind(agent);
    if (!state)
        LogMsgAnsi(LOG_TYPE_ERROR, "%s (agent %u): attribState", op, agent);
    return state;
}

void PostPoints(const CharAttribState* state, int32_t points) {
    CharUiAttribPoints ui{state->agent, points};
    FrameBroadcast(UI_MSG_ATTRIB_POINTS, &ui, nullptr);
}

// The message carries a pointer into the live state, not a copy: a listener that keeps it sees
// later changes and must drop it before the agent is forgotten.
void PostChanged(const CharAttribState* state, uint32_t attribute) {
    CharUiAttribChanged ui{state->agent, &state->attrib[attribute]};
    FrameBroadcast(UI_MSG_ATTRIB_CHANGED, &ui, nullptr);
}

// An attribute without a profession (0) cannot rise, and a primary attribute rises only for an
// agent whose primary profession owns it, not for one that has it as secondary.
bool IsRaisable(uint32_t agent, uint32_t attribute) {
    uint32_t profession = ConstAttribGetProfession(attribute);
    if (profession == 0 || !CharCliProfessionIsOwn(agent, profession))
        return false;
    return !ConstAttribIsPrimary(attribute) || ChCliProfessionGetPrimary(agent) == profession;
}

// Both prices follow the bought rank, not the effective one, so this must run after baseValue has
// changed. At rank 0 there is nothing to refund.
void SetCosts(CharAttribState* state, uint32_t attribute) {
    CharAttribRecord& r = state->attrib[attribute];
    r.refund = r.baseValue > 0 ? CharDataAttribGetRankCost(static_cast<uint32_t>(r.baseValue)) : 0;
    r.raiseCost = CharDataAttribGetNextRankCost(static_cast<uint32_t>(r.baseValue));
    if (!IsRaisable(state->agent, attribute))
        r.raiseCost = -1;
}

// The record from the server's ranks, with the pending modifications applied again.
void SetRecord(CharAttribState* state, uint32_t attribute, int32_t baseRank, int32_t rank) {
    CharAttribRecord& r = state->attrib[attribute];
    r.attribute = attribute;
    r.baseValue = baseRank;
    r.value = rank;
    for (CharAttribMod& mod : state->mods) {
        if (mod.attribute != attribute)
            continue;
        // The trimmed delta is written back to the queue, so a later undo takes away only what was
        // added. With a server rank of 0 and a pending -1, the delta becomes 0 and the rank stays
        // 0.
        if (mod.valueDelta < 0 && r.baseValue + mod.valueDelta < 0)
            mod.valueDelta = -r.baseValue;
        // Both ranks move by the same delta, so a bonus on top survives: ranks 3 and 5 with a
        // pending +1 become 4 and 6.
        r.baseValue += mod.valueDelta;
        r.value += mod.valueDelta;
    }
    SetCosts(state, attribute);
}

// Takes the modification by reference because trimming has to reach the queued entry. The
// assertions hold after the trims as long as the state was not negative before.
void Apply(CharAttribState* state, CharAttribMod& mod) {
    CharAttribRecord& r = state->attrib[mod.attribute];
    if (mod.valueDelta < 0 && r.baseValue + mod.valueDelta < 0)
        mod.valueDelta = -r.baseValue;
    if (mod.pointsDelta < 0 && state->attribPointsAvail + mod.pointsDelta < 0)
        mod.pointsDelta = -state->attribPointsAvail;
    r.baseValue += mod.valueDelta;
    r.value += mod.valueDelta;
    state->attribPointsAvail += mod.pointsDelta;
    ASSERTMSG(r.baseValue >= 0, "(int)attribState->attrib[attrib].baseValue >= 0");
    ASSERTMSG(state->attribPointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
    PostPoints(state, state->attribPointsAvail);
}

// Undoes a modification's deltas, each result limited below at 0.
void Undo(CharAttribState* state, const CharAttribMod& mod) {
    CharAttribRecord& r = state->attrib[mod.attribute];
    // Subtracting the delta reverses either direction: a raise stored as +1 and -5 gives the rank
    // back one step and returns 5 points.
    r.value = std::max(r.value - mod.valueDelta, 0);
    r.baseValue = std::max(r.baseValue - mod.valueDelta, 0);
    state->attribPointsAvail = std::max(state->attribPointsAvail - mod.pointsDelta, 0);
    PostPoints(state, state->attribPointsAvail);
}

// The order matters: the deltas are applied before the costs are worked out from the new rank, and
// the windows hear of the finished record. The message names only the sequence and attribute, not
// the price assumed here.
void Modify(CharAttribState* state, uint32_t attribute, int32_t valueDelta, int32_t pointsDelta, bool raise) {
    uint32_t sequence;
    // Retired sequence numbers are used up before a new one is drawn, so the counter grows only
    // when more modifications are pending than there were numbers so far.
    if (state->freeSequences.Count()) {
        sequence = state->freeSequences.Last();
        state->freeSequences.SetCount(state->freeSequences.Alloc(), state->freeSequences.Count() - 1);
    } else {
        sequence = state->nextSequence++;
    }
    CharAttribMod* mod = state->mods.Append({sequence, attribute, valueDelta, pointsDelta});
    Apply(state, *mod);
    SetCosts(state, attribute);
    PostChanged(state, attribute);
    if (raise)
        CharMsgAttribRaise(state->agent, sequence, attribute);
    else
        CharMsgAttribLower(state->agent, sequence, attribute);
}

bool IsShown(const CharAttribState* state, uint32_t attribute) {
    return std::binary_search(state->shown.begin(), state->shown.end(), attribute);
}

// Keeps the list sorted and free of duplicates, which the binary search in IsShown depends on.
// Adding 5 to 3, 9 finds index 1 and gives 3, 5, 9.
void Show(CharAttribState* state, uint32_t attribute) {
    uint32_t* at = std::lower_bound(state->shown.begin(), state->shown.end(), attribute);
    if (at != state->shown.end() && *at == attribute)
        return;
    uint32_t index = static_cast<uint32_t>(at - state->shown.begin());
    state->shown.Append(0);
    // The pointer is fetched after the append, since growing may move the storage; the index taken
    // before stays valid.
    uint32_t* ids = state->shown.Ptr();
    std::copy_backward(ids + index, ids + state->shown.Count() - 1, ids + state->shown.Count());
    ids[index] = attribute;
}

void AddProfession(CharAttribState* state, uint32_t profession, bool skipPrimary) {
    if (profession < 1 || profession > PROFESSIONS_LAST)
        return;
    uint32_t cursor = 0;
    for (uint32_t attribute; (attribute = ConstAttribNextForProfession(profession, &cursor)) < CHAR_ATTRIBS;) {
        // Attributes already shown are passed over because SetRecord with zeros would wipe their
        // ranks.
        if ((skipPrimary && ConstAttribIsPrimary(attribute)) || IsShown(state, attribute))
            continue;
        Show(state, attribute);
        SetRecord(state, attribute, 0, 0);
        PostChanged(state, attribute);
    }
}

// Drops attributes the agent's professions no longer give, then adds the missing ones at rank 0. A
// foreign attribute that still has a bought or effective rank stays listed.
void CheckShown(CharAttribState* state) {
    uint32_t agent = state->agent;
    uint32_t primary = ChCliProfessionGetPrimary(agent);
    // Walking from the end lets an entry be removed without shifting the ones still to be visited.
    for (uint32_t i = state->shown.Count(); i-- > 0;) {
        uint32_t attribute = state->shown[i];
        uint32_t profession = ConstAttribGetProfession(attribute);
        bool foreign = profession == 0 || !CharCliProfessionIsOwn(agent, profession) ||
                       (ConstAttribIsPrimary(attribute) && profession != primary);
        const CharAttribRecord& r = state->attrib[attribute];
        if (!foreign || r.baseValue != 0 || r.value != 0)
            continue;
        uint32_t* ids = state->shown.Ptr();
        std::copy(ids + i + 1, ids + state->shown.Count(), ids + i);
        state->shown.SetCount(state->shown.Alloc(), state->shown.Count() - 1);
        CharUiAttrib ui{agent, attribute};
        FrameBroadcast(UI_MSG_ATTRIB_REMOVED, &ui, nullptr);
    }
    AddProfession(state, primary, false);
    // The secondary profession does not bring its primary attribute.
    AddProfession(state, ChCliProfessionGetSecondary(agent), true);
}

}  // namespace

CharAttribStates::~CharAttribStates() {
    for (CharAttribState* state : states)
        delete state;
    states.Release();
}

CharAttribState* ChCliAttribFind(uint32_t agent) {
    TArray<CharAttribState*>& states = States();
    uint32_t index = LowerBound(agent);
    return index < states.Count() && states[index]->agent == agent ? states[index] : nullptr;
}

// Works for attributes that are not shown too. The pointer leads into the state and ends with it.
const CharAttribRecord* ChCliAttribGetRecord(uint32_t agent, uint32_t attribute) {
    CharAttribState* state = Require(agent);
    ASSERTMSG(attribute < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    return &state->attrib[attribute];
}

int32_t ChCliAttribGetPoints(uint32_t agent) {
    return Require(agent)->attribPointsAvail;
}

uint32_t ChCliAttribGetPointTotal(uint32_t agent) {
    return Require(agent)->pointTotal;
}

const CharAttribRecord* ChCliAttribEnumShown(uint32_t agent, uint32_t* position) {
    CharAttribState* state = Require(agent);
    if (*position >= state->shown.Count())
        return nullptr;
    // The position is an index into the sorted list, not an attribute id, so start at 0 and do not
    // change the list during the walk.
    return &state->attrib[state->shown[(*position)++]];
}

void ChCliAttribRaise(uint32_t agent, uint32_t attribute) {
    ASSERTMSG(attribute < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    CharAttribState* state = ForRequest("ChCliAttribRaise", agent);
    if (!state)
        return;
    int32_t cost = state->attrib[attribute].raiseCost;
    // A cost of 0 also refuses: records start zeroed, so an attribute cannot be raised before
    // SetRecord has priced it. A cost of 5 with 3 points left sends nothing.
    if (cost == 0 || cost == -1 || cost > state->attribPointsAvail)
        return;
    Modify(state, attribute, 1, -cost, true);
}

void ChCliAttribLower(uint32_t agent, uint32_t attribute) {
    ASSERTMSG(attribute < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    CharAttribState* state = ForRequest("ChCliAttribLower", agent);
    if (!state)
        return;
    if (state->attrib[attribute].baseValue == 0)
        return;
    // The refund is read for the present rank before Modify lowers it and prices the next one.
    Modify(state, attribute, -1, state->attrib[attribute].refund, false);
}

void ChCliAttribSendSet(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* ranks) {
    if (!ForRequest("ChCliAttribSendSet", agent))
        return;
    CharMsgAttribSet(agent, count, attribs, ranks);
}

void ChCliAttribCreate(uint32_t agent, uint32_t points, uint32_t pointTotal) {
    // A second create for the same agent is an error; the old state has to be forgotten first.
    ASSERTMSG(!ChCliAttribFind(agent), "!attribState");
    auto* state = new CharAttribState{};
    state->agent = agent;
    state->attribPointsAvail = static_cast<int32_t>(points);
    state->pointTotal = pointTotal;
    TArray<CharAttribState*>& states = States();
    uint32_t index = LowerBound(agent);
    states.Append(nullptr);
    CharAttribState** p = states.Ptr();
    std::copy_backward(p + index, p + states.Count() - 1, p + states.Count());
    p[index] = state;
}

void ChCliAttribSetPoints(uint32_t agent, uint32_t points) {
    CharAttribState* state = Require(agent);
    state->attribPointsAvail = static_cast<int32_t>(points);
    // The server's figure does not include pending changes, so they are taken off again: 20 points
    // with pending -4 and -3 leave 13. With only 2 points, a pending -5 is cut to -2.
    for (CharAttribMod& mod : state->mods) {
        if (mod.pointsDelta < 0 && state->attribPointsAvail + mod.pointsDelta < 0)
            mod.pointsDelta = -state->attribPointsAvail;
        state->attribPointsAvail += mod.pointsDelta;
    }
    ASSERTMSG(state->attribPointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
    PostPoints(state, static_cast<int32_t>(points));
}

void ChCliAttribSetPointTotal(uint32_t agent, uint32_t pointTotal) {
    CharAttribState* state = Require(agent);
    state->pointTotal = pointTotal;
    CharUiAttribPoints ui{agent, static_cast<int32_t>(pointTotal)};
    FrameBroadcast(UI_MSG_ATTRIB_POINTS_TOTAL, &ui, nullptr);
}

void ChCliAttribSetOne(uint32_t agent, uint32_t attribute, uint32_t baseRank, uint32_t rank) {
    CharAttribState* state = Require(agent);
    Show(state, attribute);
    SetRecord(state, attribute, static_cast<int32_t>(baseRank), static_cast<int32_t>(rank));
    PostChanged(state, attribute);
    // Runs after the rank is stored, so a foreign attribute that the server sets to 0 leaves the
    // list here.
    CheckShown(state);
}

void ChCliAttribReplaceAll(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* baseRanks,
                           const uint32_t* ranks) {
    CharAttribState* state = Require(agent);
    // The full set supersedes the pending changes. Undoing them matters for the points, which are
    // not reset below, and the queue must be empty before SetRecord or it would be replayed onto
    // the new ranks.
    for (const CharAttribMod& mod : state->mods) {
        state->freeSequences.Append(mod.sequence);
        Undo(state, mod);
    }
    state->mods.Release();
    std::fill(std::begin(state->attrib), std::end(state->attrib), CharAttribRecord{});
    state->shown.Release();
    for (uint32_t i = 0; i < count; ++i) {
        Show(state, attribs[i]);
        SetRecord(state, attribs[i], static_cast<int32_t>(baseRanks[i]), static_cast<int32_t>(ranks[i]));
        PostChanged(state, attribs[i]);
    }
    // Adds back, at rank 0, the attributes of the agent's professions that the server's list left
    // out.
    CheckShown(state);
}

bool ChCliAttribAck(uint32_t agent, uint32_t sequence) {
    CharAttribState* state = ChCliAttribFind(agent);
    // With the agent's state gone there is nothing left to confirm, so this counts as success.
    if (!state)
        return true;
    if (!state->mods.Count() || state->mods[0].sequence != sequence)
        return false;
    // A copy, because closing the gap overwrites the first entry while its sequence is still
    // needed.
    CharAttribMod mod = state->mods[0];
    // The prediction goes and the server's value remains: if a reported rank of 4 had a pending +1
    // on top, 5 falls back to 4.
    Undo(state, mod);
    CharAttribMod* mods = state->mods.Ptr();
    std::copy(mods + 1, mods + state->mods.Count(), mods);
    state->mods.SetCount(state->mods.Alloc(), state->mods.Count() - 1);
    state->freeSequences.Append(mod.sequence);
    return true;
}

void ChCliAttribCheckAgent(uint32_t agent) {
    CheckShown(Require(agent));
}

// An unknown agent is ignored here. Pointers obtained from ChCliAttribFind or ChCliAttribGetRecord
// for this agent are invalid afterwards.
void ChCliAttribForget(uint32_t agent) {
    TArray<CharAttribState*>& states = States();
    uint32_t index = LowerBound(agent);
    if (index >= states.Count() || states[index]->agent != agent)
        return;
    delete states[index];
    CharAttribState** p = states.Ptr();
    std::copy(p + index + 1, p + states.Count(), p + index);
    states.SetCount(states.Alloc(), states.Count() - 1);
}
