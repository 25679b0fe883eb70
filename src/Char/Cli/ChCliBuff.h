// The buff table: which lasting skill effects each character agent maintains on others
// (sources) and which lie on it (targets), as the server reports them, so that the effect
// monitors and the skill bar can list them and time the timed ones. States are sorted by
// agent id, records by buff id; a buff id is unique on each side of one agent. Only the
// six buff messages and the forgetting of an agent change it. Inconsistent server data
// (an unknown agent or buff id, a duplicate) is logged at severity 2 and changes nothing.
// Every change is announced by one UI message whose record lives only during the call.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct CharBuffSource {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    uint32_t targetAgent;  // the agent the maintained buff lies on
};

struct CharBuffTarget {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    uint32_t sourceAgent;  // 0 for a timed buff
    float duration;        // seconds; 0 for an untimed buff
    uint32_t startTime;    // TimeGetMs; 0 for an untimed buff
};

struct CharBuffState {
    uint32_t agent;
    TArray<CharBuffSource> sources;
    TArray<CharBuffTarget> targets;
};
template <>
inline constexpr bool kArrayRelocatable<CharBuffState> = true;

// The char context's buff table; frees its states when it goes.
struct CharBuffStates {
    TArray<CharBuffState> states{7};
    // The states' agents in the same order, searched instead of the states themselves: a
    // small array that stays in the cache.
    TArray<uint32_t> agents{7};
    // Where the last search found its agent: an enumeration asks for the same agent once
    // per record. Only a hint, checked against the agent there before use.
    uint32_t lastFound = 0;
    CharBuffStates() = default;
    ~CharBuffStates();
    CharBuffStates(const CharBuffStates&) = delete;
    CharBuffStates& operator=(const CharBuffStates&) = delete;
};

// UI message records (UI_MSG_BUFF_*).
struct CharUiBuffRecord {
    uint32_t agent;
    const void* record;  // the CharBuffSource or CharBuffTarget added
};
struct CharUiBuffSourceRemove {
    uint32_t agent;
    uint32_t buffId;
};
struct CharUiBuffExtend {
    uint32_t buffId;
    uint32_t value;
    float duration;
};

// The six buff messages.
void BuffSourceAdd(uint32_t targetAgent, uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId);
void BuffSourceRemove(uint32_t agent, uint32_t buffId);
void BuffTargetAdd(uint32_t agent, uint32_t sourceAgent, uint32_t skill, uint32_t value, uint32_t buffId);
void BuffTargetAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId, float duration);
// Restarts a timed buff's clock with a new duration. Fatal for a buff that has a source
// agent (the server's messages are checked before they get here).
void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, float duration);
void BuffTargetRemove(uint32_t agent, uint32_t buffId);
// Whether the agent's target buff buffId exists and has a source agent.
bool BuffTargetHasSource(uint32_t agent, uint32_t buffId);
// Removes an agent's state with both sides; no UI message.
void BuffStateRemove(uint32_t agent);
// The agent's next source (target) record from *iterator (start at 0), advancing it; null at
// the end or without a state.
const CharBuffSource* BuffEnumSources(uint32_t agent, uint32_t* iterator);
const CharBuffTarget* BuffEnumTargets(uint32_t agent, uint32_t* iterator);
// Removes every state.
void BuffClearAll();
