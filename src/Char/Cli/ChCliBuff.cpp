#include "Char/Cli/ChCliBuff.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliContext.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

#include <cstring>
#include <new>

namespace {

// Lower bound of key among ordered keys: *index is where key is or would go; true when it
// is there.
bool FindSorted(const TArray<uint32_t>& array, uint32_t key, uint32_t* index) {
    auto keyAt = [&](uint32_t i) { return array.Ptr()[i]; };
    uint32_t count = array.Count();
    if (!count) {
        *index = 0;
        return false;
    }
    // Narrows without a branch on the comparisons: the agents looked for come in no
    // order the predictor could learn. While the range the key may fall in spans four
    // or more keys, three independent loads cut it to a quarter at once (half the
    // dependent steps of halving); then it is halved. Invariant: the lower bound lies
    // in [base, base + count].
    uint32_t base = 0;
    while (count > 3) {
        const uint32_t quarter = count / 4;
        // Counted, then multiplied: a choice per load is compiled to a branch.
        const uint32_t below = static_cast<uint32_t>(keyAt(base + quarter) < key) +
                               static_cast<uint32_t>(keyAt(base + 2 * quarter) < key) +
                               static_cast<uint32_t>(keyAt(base + 3 * quarter) < key);
        base += below * quarter;
        count -= 3 * quarter;
    }
    while (count > 1) {
        const uint32_t half = count / 2;
        base = keyAt(base + half) < key ? base + half : base;
        count -= half;
    }
    *index = base + (keyAt(base) < key ? 1 : 0);
    return *index < array.Count() && keyAt(*index) == key;
}

// Opens a gap at index (later records move up by one) and returns it, unconstructed.
template <class T>
T* InsertAt(TArray<T>& array, uint32_t index) {
    array.AllocTail(1);
    T* p = array.Ptr();
    std::memmove(static_cast<void*>(p + index + 1), static_cast<const void*>(p + index),
            (array.Count() - 1 - index) * sizeof(T));
    return p + index;
}

// Closes the gap of the record at index.
template <class T>
void RemoveAt(TArray<T>& array, uint32_t index) {
    T* p = array.Ptr();
    std::memmove(static_cast<void*>(p + index), static_cast<const void*>(p + index + 1),
            (array.Count() - 1 - index) * sizeof(T));
    array.SetCount(array.Alloc(), array.Count() - 1);
}

// Buff records are ordered by their buff id (the third word).
template <class T>
bool FindBuff(const TArray<T>& array, uint32_t buffId, uint32_t* index) {
    uint32_t lo = 0, hi = array.Count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (array.Ptr()[mid].buffId < buffId)
            lo = mid + 1;
        else
            hi = mid;
    }
    *index = lo;
    return lo < array.Count() && array.Ptr()[lo].buffId == buffId;
}

CharBuffStates& Table() {
    return ChCliContextGet()->buffStates;
}

// The search behind FindState when the hint misses.
[[gnu::noinline]] CharBuffState* SearchState(CharBuffStates& table, uint32_t agent) {
    uint32_t index;
    if (!FindSorted(table.agents, agent, &index))
        return nullptr;
    table.lastFound = index;
    return table.states.Ptr() + index;
}

// Inline up to the hint check: an enumeration asks for the same agent once per record.
[[gnu::always_inline]] inline CharBuffState* FindState(uint32_t agent) {
    CharBuffStates& table = Table();
    const uint32_t index = table.lastFound;
    if (index < table.agents.Count() && table.agents.Ptr()[index] == agent) [[likely]]
        return table.states.Ptr() + index;
    return SearchState(table, agent);
}

CharBuffState* FindOrCreateState(uint32_t agent) {
    CharBuffStates& table = Table();
    uint32_t index;
    if (FindSorted(table.agents, agent, &index))
        return table.states.Ptr() + index;
    *InsertAt(table.agents, index) = agent;
    return new (InsertAt(table.states, index))
        CharBuffState{agent, TArray<CharBuffSource>{16}, TArray<CharBuffTarget>{10}};
}

void ReleaseState(CharBuffState* state) {
    state->sources.Release();
    state->targets.Release();
}

// Inserts a target record unless its buff id is there; true when inserted.
bool AddTarget(uint32_t agent, const CharBuffTarget& target) {
    CharBuffState* state = FindOrCreateState(agent);
    uint32_t index;
    if (FindBuff(state->targets, target.buffId, &index)) {
        LogMsgAnsi(2, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already", agent,
                   target.skill, target.buffId);
        return false;
    }
    CharBuffTarget* stored = InsertAt(state->targets, index);
    *stored = target;
    CharUiBuffRecord ui = {agent, stored};
    FrameBroadcast(UI_MSG_BUFF_TARGET_ADD, &ui, nullptr);
    return true;
}

}  // namespace

CharBuffStates::~CharBuffStates() {
    for (CharBuffState& state : states)
        ReleaseState(&state);
}

void BuffSourceAdd(uint32_t targetAgent, uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId) {
    CharBuffState* state = FindOrCreateState(agent);
    uint32_t index;
    if (FindBuff(state->sources, buffId, &index)) {
        LogMsgAnsi(2, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", agent, skill);
        return;
    }
    CharBuffSource* stored = InsertAt(state->sources, index);
    *stored = {skill, value, buffId, targetAgent};
    CharUiBuffRecord ui = {agent, stored};
    FrameBroadcast(UI_MSG_BUFF_SOURCE_ADD, &ui, nullptr);
}

void BuffSourceRemove(uint32_t agent, uint32_t buffId) {
    CharBuffState* state = FindState(agent);
    if (!state) {
        LogMsgAnsi(2, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", agent, buffId);
        return;
    }
    uint32_t index;
    if (!FindBuff(state->sources, buffId, &index)) {
        LogMsgAnsi(2, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", agent, buffId);
        return;
    }
    RemoveAt(state->sources, index);
    CharUiBuffSourceRemove ui = {agent, buffId};
    FrameBroadcast(UI_MSG_BUFF_SOURCE_REMOVE, &ui, nullptr);
}

void BuffTargetAdd(uint32_t agent, uint32_t sourceAgent, uint32_t skill, uint32_t value, uint32_t buffId) {
    AddTarget(agent, {skill, value, buffId, sourceAgent, 0.0f, 0});
}

void BuffTargetAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId, float duration) {
    AddTarget(agent, {skill, value, buffId, 0, duration, TimeGetMs()});
}

void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, float duration) {
    CharBuffState* state = FindState(agent);
    if (!state) {
        LogMsgAnsi(2, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", agent, buffId);
        return;
    }
    uint32_t index;
    if (!FindBuff(state->targets, buffId, &index)) {
        LogMsgAnsi(2, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", agent, buffId);
        return;
    }
    CharBuffTarget* buffTarget = state->targets.Ptr() + index;
    ASSERTMSG(!buffTarget->sourceAgent, "!buffTarget->sourceAgent");
    buffTarget->duration = duration;
    buffTarget->startTime = TimeGetMs();
    CharUiBuffExtend ui = {buffId, value, duration};
    FrameBroadcast(UI_MSG_BUFF_TARGET_EXTEND, &ui, nullptr);
}

void BuffTargetRemove(uint32_t agent, uint32_t buffId) {
    CharBuffState* state = FindState(agent);
    if (!state) {
        LogMsgAnsi(2, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", agent, buffId);
        return;
    }
    uint32_t index;
    if (!FindBuff(state->targets, buffId, &index)) {
        LogMsgAnsi(2, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", agent, buffId);
        return;
    }
    RemoveAt(state->targets, index);
    FrameBroadcast(UI_MSG_BUFF_TARGET_REMOVE, reinterpret_cast<void*>(uintptr_t{buffId}), nullptr);
}

bool BuffTargetHasSource(uint32_t agent, uint32_t buffId) {
    CharBuffState* state = FindState(agent);
    uint32_t index;
    return state && FindBuff(state->targets, buffId, &index) && state->targets.Ptr()[index].sourceAgent;
}

void BuffStateRemove(uint32_t agent) {
    CharBuffStates& table = Table();
    uint32_t index;
    if (!FindSorted(table.agents, agent, &index))
        return;
    ReleaseState(table.states.Ptr() + index);
    RemoveAt(table.states, index);
    RemoveAt(table.agents, index);
}

const CharBuffSource* BuffEnumSources(uint32_t agent, uint32_t* iterator) {
    CharBuffState* state = FindState(agent);
    if (!state || *iterator >= state->sources.Count())
        return nullptr;
    return state->sources.Ptr() + (*iterator)++;
}

const CharBuffTarget* BuffEnumTargets(uint32_t agent, uint32_t* iterator) {
    CharBuffState* state = FindState(agent);
    if (!state || *iterator >= state->targets.Count())
        return nullptr;
    return state->targets.Ptr() + (*iterator)++;
}

void BuffClearAll() {
    CharBuffStates& table = Table();
    for (CharBuffState& state : table.states)
        ReleaseState(&state);
    table.states.Release();
    table.agents.Release();
}
