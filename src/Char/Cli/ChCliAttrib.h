// Attribute states: the ranks of the 51 attributes, the unspent points and the shown list
// of every agent the server reports attributes for. The player's raises and lowers take
// effect at once as predictions that carry a sequence number; each stays queued, and is
// re-applied over the server's values, until the server acknowledges its sequence.
// Policies: states are kept in an array sorted by agent id; predictions never drive a rank
// or the points below 0; callers hold attribute ids below CHAR_ATTRIBS and ranks within
// 0..12 (the message targets refuse others).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

inline constexpr uint32_t CHAR_ATTRIBS = 51;

struct CharAttribRecord {
    uint32_t attribute;
    int32_t baseValue;  // the rank the points bought
    int32_t value;      // the effective rank
    int32_t refund;     // points a lower returns
    int32_t raiseCost;  // -1: cannot rise
};

struct CharAttribMod {
    uint32_t sequence;
    uint32_t attribute;
    int32_t valueDelta;
    int32_t pointsDelta;
};

struct CharAttribState {
    uint32_t agent;
    CharAttribRecord attrib[CHAR_ATTRIBS];
    TArray<CharAttribMod> mods{8};  // oldest first
    TArray<uint32_t> freeSequences{8};
    uint32_t nextSequence;
    TArray<uint32_t> shown{8};  // sorted attribute ids
    int32_t attribPointsAvail;
    uint32_t pointTotal;
};

// The char context's block of states.
struct CharAttribStates {
    CharAttribStates() = default;
    ~CharAttribStates();
    CharAttribStates(const CharAttribStates&) = delete;
    CharAttribStates& operator=(const CharAttribStates&) = delete;
    TArray<CharAttribState*> states{1};  // sorted by agent id, owned
};

// UI message records.
struct CharUiAttrib {
    uint32_t agent;
    uint32_t attribute;
};
struct CharUiAttribPoints {
    uint32_t agent;
    int32_t points;
};
struct CharUiAttribChanged {
    uint32_t agent;
    const CharAttribRecord* record;
};

// The agent's state, or null.
CharAttribState* ChCliAttribFind(uint32_t agent);
// Queries of an agent with a state (fatal without).
const CharAttribRecord* ChCliAttribGetRecord(uint32_t agent, uint32_t attribute);
int32_t ChCliAttribGetPoints(uint32_t agent);
uint32_t ChCliAttribGetPointTotal(uint32_t agent);
// The record of the shown attribute at *position (which advances); null past the end.
const CharAttribRecord* ChCliAttribEnumShown(uint32_t agent, uint32_t* position);

// The player's requests: predicted at once, sent with a sequence (nothing when not allowed).
void ChCliAttribRaise(uint32_t agent, uint32_t attribute);
void ChCliAttribLower(uint32_t agent, uint32_t attribute);
// Sends ranks for attributes (at most 16 pairs); nothing is predicted.
void ChCliAttribSendSet(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* ranks);

// Server messages.
void ChCliAttribCreate(uint32_t agent, uint32_t points, uint32_t pointTotal);
void ChCliAttribSetPoints(uint32_t agent, uint32_t points);
void ChCliAttribSetPointTotal(uint32_t agent, uint32_t pointTotal);
void ChCliAttribSetOne(uint32_t agent, uint32_t attribute, uint32_t baseRank, uint32_t rank);
void ChCliAttribReplaceAll(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* baseRanks,
                           const uint32_t* ranks);
// The acknowledgement of the oldest pending modification; false (changing nothing) when
// the sequence is not the oldest's.
bool ChCliAttribAck(uint32_t agent, uint32_t sequence);
// The shown list after the agent's professions changed.
void ChCliAttribCheckAgent(uint32_t agent);
void ChCliAttribForget(uint32_t agent);
