/*
 * Holds each agent's skill bar and the player's owned skills, both in the client context. Server
 * messages and the player's own requests change this state and then, in most cases, broadcast an
 * interface message, after which the windows read it back through the queries. A bar key is
 * identified by skill and copy, since one skill may sit on a bar more than once. Bars exist only
 * once ChCliSkillBarSet has made them with its initial flag; for other agents the bar functions do
 * nothing or answer 0 or false. Adrenaline is kept twice, as the real value and as the shown one,
 * which catches up after the agent's queued actions.
 */
#include "Char/Cli/ChCliSkill.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Model/ModelPreload.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// The skill record's word holding the adrenaline (low 16 bits) and its six effect ids.
constexpr uint32_t SKILL_WORD_ADRENALINE = 12;
constexpr uint32_t SKILL_WORD_EFFECTS = 29;
constexpr uint32_t SKILL_EFFECTS = 6;
// An effect word with this id is an unused slot, which Preload skips.
constexpr uint32_t EFFECT_NONE = 2077;
constexpr uint32_t ADRENALINE_STRIKE = 25;

ChCliContext* Ctx() {
    return ChCliContextGet();
}

// Keys as lambdas, not functions: the sorted searches then compare inline instead of
// calling through a pointer per step.
constexpr auto StateKey = [](CharHotKeyState* const& s) { return s->agent; };
// A pending key is skill << 16 | copy, so skill 5 copy 1 is 0x50001. The copy must fit in 16 bits
// or it would run into the skill.
constexpr auto PendingKey = [](const CharSkillPending& p) { return p.key; };
constexpr auto OwnedKey = [](const CharSkillOwned& o) { return o.skill; };

CharHotKey* FindHotKey(CharHotKeyState* state, uint32_t skill, uint32_t copy) {
    for (CharHotKey& key : state->hotKey) {
        if (key.skill == skill && key.copy == copy)
            return &key;
    }
    return nullptr;
}

// The message record lives on this stack frame, so a listener that needs it after the broadcast
// must copy it. The same holds for the other records posted here.
void PostAgent(uint32_t msgId, uint32_t agent) {
    CharUiSkillAgent ui{agent};
    FrameBroadcast(msgId, &ui, nullptr);
}

void PostState(uint32_t msgId, uint32_t agent, uint32_t skill, uint32_t copy, uint32_t on) {
    CharUiSkillState ui{agent, skill, copy, on};
    FrameBroadcast(msgId, &ui, nullptr);
}

void PostRecharge(uint32_t agent, const CharHotKey& key, float remaining, float recharge) {
    CharUiSkillRecharge ui{agent, key.skill, key.copy, remaining, recharge};
    FrameBroadcast(UI_MSG_SKILL_RECHARGE, &ui, nullptr);
}

// Loads the models of a skill's effects ahead of use, on game maps only. An effect whose file id
// is 0 has nothing to load.
void Preload(uint32_t skill) {
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    const ConstSkillRec* rec = ConstSkillGet(skill);
    for (uint32_t e = 0; e < SKILL_EFFECTS; ++e) {
        uint32_t effect = rec->word[SKILL_WORD_EFFECTS + e];
        if (effect == EFFECT_NONE)
            continue;
        if (uint32_t fileId = ConstEffectGet(effect)->word[1]) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileMakeIdPath(fileId, path);
            ModelPreload(path);
        }
    }
}

// An end time that is neither "ready" nor "never".
uint32_t EndAt(uint32_t end) {
    // The clock wraps, so a computed end may land exactly on a reserved value: 0 would read as
    // ready and becomes 1. It loops because stepping off one reserved value could reach the other.
    while (end == 0 || end == CHAR_RECHARGE_NEVER)
        ++end;
    return end;
}

// Clears the key's adrenaline, reporting it when the interface showed some.
void ClearAdrenaline(uint32_t agent, CharHotKey* key) {
    // Read before the values are zeroed. A gain that was never shown is dropped without a message,
    // since the interface has nothing to correct.
    bool shown = key->shownAdrenaline != 0;
    key->adrenaline = key->shownAdrenaline = 0;
    if (shown)
        PostAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

// The bar may be edited in an outpost, or elsewhere when the client carries the synth flag. The
// edit requests are otherwise dropped silently.
bool MayEditBar() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST || (Ctx()->clientFlags & CHAR_CLIENT_FLAG_SYNTH);
}

// The report step of one adrenaline gain: the oldest queued agent's shown values follow.
void AdrenalineReport(void*) {
    TArray<uint32_t>& queue = Ctx()->skillAdrenalineUpdateArray;
    // Each gain queues one entry and one run of this step, so an empty queue here means the two
    // got out of step.
    ASSERTMSG(queue.Count(), "context->skillAdrenalineUpdateArray.Count()");
    uint32_t agent = queue[0];
    // Taken off before the state is looked up, so an agent whose bar is gone by now does not leave
    // its entry at the head.
    ChCliRemoveAt(queue, 0);
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    // Copies the present values, not those at the time of the gain. After two quick gains the
    // first report already shows their sum.
    for (CharHotKey& key : state->hotKey)
        key.shownAdrenaline = key.adrenaline;
    PostAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

bool IsOwned(uint32_t skill) {
    return ChCliBitIsSet(Ctx()->skillTable.bits, skill);
}

// Ownership is one bit per skill: skill 70 is bit 6 of word 2. Clearing a skill beyond the array
// needs no work, as a missing word already means not owned.
void SetOwned(uint32_t skill, bool owned) {
    TArray<uint32_t>& bits = Ctx()->skillTable.bits;
    if (owned) {
        BitArraySet(&bits, skill);
    } else if (skill / 32 < bits.Count()) {
        bits[skill / 32] &= ~(uint32_t{1} << (skill % 32));
        BitArrayTrim(&bits, bits.Count());
    }
}

void RemoveOwnedEntry(uint32_t skill) {
    TArray<CharSkillOwned>& owned = Ctx()->skillTable.m_inventoryCountSortArray;
    uint32_t index = ChCliLowerBound(owned, skill, OwnedKey);
    if (index < owned.Count() && owned[index].skill == skill)
        ChCliRemoveAt(owned, index);
}

// Finds the copy count entry of a skill in the array sorted by skill. With create, a missing entry
// is inserted with 0 copies, so the caller must set the count at once. The pointer is good only
// until the array next changes.
CharSkillOwned* OwnedEntry(uint32_t skill, bool create) {
    TArray<CharSkillOwned>& owned = Ctx()->skillTable.m_inventoryCountSortArray;
    uint32_t index = ChCliLowerBound(owned, skill, OwnedKey);
    if (index < owned.Count() && owned[index].skill == skill)
        return &owned[index];
    return create ? ChCliInsertAt(owned, index, CharSkillOwned{skill, 0}) : nullptr;
}

}  // namespace

// The table owns the bar states that ChCliSkillBarSet allocates; ChCliSkillForget deletes single
// ones earlier.
CharSkillStates::~CharSkillStates() {
    for (CharHotKeyState* state : states)
        delete state;
    states.Release();
}

uint32_t ChCliSkillGetMaxAdrenaline(uint32_t skill) {
    return ConstSkillGet(skill)->word[SKILL_WORD_ADRENALINE] & 0xFFFF;
}

// Tries the index of the last hit before the binary search. That index is only a hint: inserts and
// removals shift the array without updating it, so both its range and its agent are checked before
// it is used.
CharHotKeyState* ChCliSkillFindState(uint32_t agent) {
    CharSkillStates& table = Ctx()->skillStates;
    TArray<CharHotKeyState*>& states = table.states;
    uint32_t index = table.lastFound;
    if (index < states.Count() && states[index]->agent == agent)
        return states[index];
    index = ChCliLowerBound(states, agent, StateKey);
    if (index == states.Count() || states[index]->agent != agent)
        return nullptr;
    table.lastFound = index;
    return states[index];
}

// ---- Queries ------------------------------------------------------------------------------

bool ChCliSkillGetHotKey(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    *skill = *copy = 0;
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return false;
    *skill = state->hotKey[hotKey].skill;
    *copy = state->hotKey[hotKey].copy;
    // False covers both an unknown agent and an empty key, which holds skill 0.
    return *skill != 0;
}

uint32_t ChCliSkillGetAdrenaline(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const CharHotKeyState* state = ChCliSkillFindState(agent);
    // Answers the shown value, which stays behind the real one until the report step of a gain has
    // run.
    return state ? state->hotKey[hotKey].shownAdrenaline : 0;
}

bool ChCliSkillGetHotKeyFlag(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const CharHotKeyState* state = ChCliSkillFindState(agent);
    // Bit n of flags belongs to hot key n.
    return state && (state->flags >> hotKey & 1);
}

bool ChCliSkillIsPending(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return false;
    const CharHotKey& key = state->hotKey[hotKey];
    // Pending marks are stored by skill and copy rather than by key index, so they follow a skill
    // that is moved along the bar.
    return ChCliFindSorted(state->pending, key.skill << 16 | key.copy, PendingKey) != nullptr;
}

bool ChCliSkillIsActiveHotKey(uint32_t agent, uint32_t hotKey) {
    const CharHotKeyState* state = ChCliSkillFindState(agent);
    return state && state->activeHotKey == hotKey;
}

uint32_t ChCliSkillRechargeRemaining(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return 0;
    uint32_t end = state->hotKey[hotKey].rechargeEnd;
    if (end == 0)
        return 0;
    if (end == CHAR_RECHARGE_NEVER)
        return CHAR_RECHARGE_REMAINING_NEVER;
    // The signed difference stays right when the clock wraps: an end of 0x10 seen at 0xFFFFFFF0
    // leaves 0x20, so 32 ms.
    int32_t left = static_cast<int32_t>(end - TimeGetMs());
    // An end time that has passed still answers 1, not 0. The key counts as ready only once
    // rechargeEnd itself is set to 0, as ChCliSkillRechargeDone does.
    return left > 0 ? static_cast<uint32_t>(left) : 1;
}

bool ChCliSkillEnumOwned(uint32_t* position, uint32_t* skill, uint32_t* copies) {
    const TArray<uint32_t>& bits = Ctx()->skillTable.bits;
    uint32_t word = *position / 32;
    // Starts in the word of *position and masks off the bits below it: position 35 means word 1
    // with its lowest 3 bits ignored. A position beyond the array ends the walk.
    int32_t found = word < bits.Count() ? BitArrayFindSet(&bits, word, ~uint32_t{0} << (*position % 32)) : -1;
    if (found < 0) {
        *skill = *copies = 0;
        return false;
    }
    *skill = static_cast<uint32_t>(found);
    // Skill 0 stands for an empty key, so it must never be marked as owned.
    ASSERTMSG(*skill, "*skill");
    *position = *skill + 1;
    *copies = ChCliSkillGetOwnedCopies(*skill);
    ASSERTMSG(*copies, "*copies");
    return true;
}

uint32_t CharCliGetSkillPrice(uint32_t index) {
    static constexpr uint32_t PRICES[] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                          300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
    constexpr uint32_t LAST = std::size(PRICES) - 1;
    // Indexes past the table keep the last price: index 0 costs 50, index 6 costs 125, and 20 or
    // more costs 1000.
    return PRICES[index < LAST ? index : LAST];
}

// The ownership bit decides; the entry only refines it. An owned skill without an entry counts as
// one copy, and an entry whose bit is clear counts as none.
uint32_t ChCliSkillGetOwnedCopies(uint32_t skill) {
    if (!IsOwned(skill))
        return 0;
    const CharSkillOwned* entry = OwnedEntry(skill, false);
    return entry ? entry->copies : 1;
}

// ---- Requests -------------------------------------------------------------------------------

void ChCliSkillUseOnTarget(uint32_t agent, uint32_t hotKey, uint32_t target) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state || MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    CharMsgSkillUseOnTarget(agent, state->hotKey[hotKey].skill, state->hotKey[hotKey].copy, target);
}

// Only sends the request and changes no local state. Like ChCliSkillUseOnTarget, it names the
// skill and copy on the key instead of the key's index.
void ChCliSkillUseActive(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state || MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    CharMsgSkillUse(agent, state->hotKey[hotKey].skill, state->hotKey[hotKey].copy);
}

void ChCliSkillSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state || !MayEditBar())
        return;
    CharMsgHotKeySet(agent, hotKey, skill, copy);
    // The local bar changes at once, without waiting for an answer. The three zeros drop the old
    // skill's adrenaline, shown adrenaline and recharge end.
    state->hotKey[hotKey] = {0, 0, 0, skill, copy};
    state->flags &= ~(uint32_t{1} << hotKey);
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

// Replaces the whole bar locally and on the server; keys from count upward become empty.
void ChCliSkillSetBar(uint32_t agent, uint32_t count, const uint32_t* skills) {
    ASSERTMSG(count <= CHAR_SKILL_HOTKEYS, "count <= CHAR_SKILL_HOTKEYS");
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state || !MayEditBar())
        return;
    CharMsgSkillBarSet(agent, count, skills);
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        state->hotKey[i] = {};
        if (i >= count)
            continue;
        uint32_t copy = 0;
        // Copies are numbered by counting the same skill on the keys already rewritten, so skills
        // 7, 9, 7 get copies 0, 0, 1. Only keys below i are counted, since later ones still hold
        // the old bar.
        for (uint32_t j = 0; j < i; ++j)
            copy += state->hotKey[j].skill == skills[i];
        state->hotKey[i].skill = skills[i];
        state->hotKey[i].copy = copy;
    }
    state->flags = 0;
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

void ChCliSkillSwapHotKeys(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2) {
    ASSERTMSG(hotKey1 < CHAR_SKILL_HOTKEYS, "hotKey1 < CHAR_SKILL_HOTKEYS");
    ASSERTMSG(hotKey2 < CHAR_SKILL_HOTKEYS, "hotKey2 < CHAR_SKILL_HOTKEYS");
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    CharHotKey& a = state->hotKey[hotKey1];
    CharHotKey& b = state->hotKey[hotKey2];
    // The request depends on which keys are filled: a swap for two skills, a move to the other
    // index for one, nothing for none. It is sent before the exchange because it needs the skills
    // at their old places.
    if (a.skill && b.skill)
        CharMsgHotKeySwap(agent, a.skill, a.copy, b.skill, b.copy);
    else if (a.skill)
        CharMsgHotKeyMove(agent, a.skill, a.copy, hotKey2);
    else if (b.skill)
        CharMsgHotKeyMove(agent, b.skill, b.copy, hotKey1);
    std::swap(a, b);
    // The flags belong to positions, so they are exchanged along with the keys. With keys 0 and 1
    // and flags 0b01, bit1 is 1 and bit2 is 0, which gives 0b10.
    uint32_t bit1 = state->flags >> hotKey1 & 1, bit2 = state->flags >> hotKey2 & 1;
    state->flags &= ~(uint32_t{1} << hotKey1 | uint32_t{1} << hotKey2);
    state->flags |= bit2 << hotKey1 | bit1 << hotKey2;
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

// ---- Server messages --------------------------------------------------------------------------

void ChCliSkillBarSet(uint32_t agent, uint32_t count, const uint32_t* skills, const uint32_t* copies, uint32_t initial) {
    TArray<CharHotKeyState*>& states = Ctx()->skillStates.states;
    CharHotKeyState* state = ChCliSkillFindState(agent);
    CharHotKey previous[CHAR_SKILL_HOTKEYS];
    bool keep = false;
    if (!state) {
        if (!initial)
            return;
        state = new CharHotKeyState{};
        state->agent = agent;
        // Inserted at its sorted place, since ChCliSkillFindState searches the array by agent.
        ChCliInsertAt(states, ChCliLowerBound(states, agent, StateKey), state);
    } else if (!initial) {
        // The old keys are saved before the fill below wipes them.
        std::copy(std::begin(state->hotKey), std::end(state->hotKey), previous);
        keep = true;
    }
    // An index of CHAR_SKILL_HOTKEYS, one past the last key, means that no key is active.
    state->activeHotKey = CHAR_SKILL_HOTKEYS;
    state->flags = 0;
    std::fill(std::begin(state->hotKey), std::end(state->hotKey), CharHotKey{});
    // Entries beyond the bar's size are ignored, and keys beyond count stay empty.
    for (uint32_t i = 0; i < std::min(count, CHAR_SKILL_HOTKEYS); ++i) {
        CharHotKey* found = nullptr;
        if (keep) {
            for (CharHotKey& old : previous) {
                if (old.skill == skills[i] && old.copy == copies[i]) {
                    found = &old;
                    break;
                }
            }
        }
        // A skill and copy that were on the old bar bring their adrenaline and recharge along,
        // even to another key. Others start at zero.
        state->hotKey[i] = found ? *found : CharHotKey{0, 0, 0, skills[i], copies[i]};
        if (skills[i])
            Preload(skills[i]);
    }
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

void ChCliSkillHotKeySet(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    // Progress is reset even when the same skill is set again; the key's flag is left alone.
    state->hotKey[hotKey] = {0, 0, 0, skill, copy};
    if (skill)
        Preload(skill);
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

void ChCliSkillHotKeyFlagSet(uint32_t agent, uint32_t hotKey, uint32_t value) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    if (value)
        state->flags |= uint32_t{1} << hotKey;
    else
        state->flags &= ~(uint32_t{1} << hotKey);
    CharUiSkillHotKeyFlag ui{agent, hotKey, value};
    FrameBroadcast(UI_MSG_SKILL_HOTKEY_FLAG, &ui, nullptr);
}

void ChCliSkillHotKeyFlagsSet(uint32_t agent, uint32_t mask) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    // Only keys whose flag differs are reported. Going from 0x05 to 0x06 changes 0x03, so key 0 is
    // reported off and key 1 on, while key 2 stays quiet.
    uint32_t changed = (state->flags ^ mask) & 0xFF;
    // Stored before the loop, so a listener that queries any key during the broadcasts sees the
    // new flags.
    state->flags = mask;
    for (uint32_t n = 0; n < CHAR_SKILL_HOTKEYS; ++n) {
        if (!(changed >> n & 1))
            continue;
        CharUiSkillHotKeyFlag ui{agent, n, mask >> n & 1};
        FrameBroadcast(UI_MSG_SKILL_HOTKEY_FLAG, &ui, nullptr);
    }
}

// Makes the key holding this skill and copy the single active one. The previous key is reported
// off before the new one is reported on; a repeat for the same key or a skill not on the bar does
// nothing.
void ChCliSkillActivate(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    CharHotKey* key = FindHotKey(state, skill, copy);
    if (!key)
        return;
    uint32_t index = static_cast<uint32_t>(key - state->hotKey);
    if (state->activeHotKey == index)
        return;
    if (state->activeHotKey < CHAR_SKILL_HOTKEYS) {
        const CharHotKey& old = state->hotKey[state->activeHotKey];
        PostState(UI_MSG_SKILL_ACTIVE, agent, old.skill, old.copy, 0);
    }
    state->activeHotKey = index;
    PostState(UI_MSG_SKILL_ACTIVE, agent, skill, copy, 1);
}

void ChCliSkillDeactivate(uint32_t agent) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state || state->activeHotKey >= CHAR_SKILL_HOTKEYS)
        return;
    const CharHotKey& old = state->hotKey[state->activeHotKey];
    // Cleared before the broadcast, so a listener that asks finds no active key; old still refers
    // to the key itself.
    state->activeHotKey = CHAR_SKILL_HOTKEYS;
    PostState(UI_MSG_SKILL_ACTIVE, agent, old.skill, old.copy, 0);
}

// Raises the real adrenaline of every key that can take some and leaves the shown values to
// AdrenalineReport. If no key changed, nothing is sent or queued.
void ChCliSkillAdrenalineGain(uint32_t agent, uint32_t amount) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    bool changed = false;
    for (CharHotKey& key : state->hotKey) {
        // A key with any recharge end gains nothing, even when that time has passed, until the end
        // is reset to 0.
        if (key.rechargeEnd || !key.skill)
            continue;
        uint32_t most = ChCliSkillGetMaxAdrenaline(key.skill);
        // A maximum of 0 means the skill does not use adrenaline.
        if (!most)
            continue;
        // Added in 64 bits so a huge amount cannot wrap below the limit. With a maximum of 200, a
        // key at 190 that gains 25 stops at 200.
        uint64_t sum = uint64_t{key.adrenaline} + amount;
        uint32_t gained = static_cast<uint32_t>(std::min<uint64_t>(most, sum));
        changed |= gained != key.adrenaline;
        key.adrenaline = gained;
    }
    if (!changed)
        return;
    CharUiSkillAdrenalineGain ui{agent, 25.0f};
    FrameBroadcast(UI_MSG_SKILL_ADRENALINE_GAIN, &ui, nullptr);
    // Must be queued before the step is handed over, since AdrenalineReport may run at once and
    // asserts that the queue has an entry.
    Ctx()->skillAdrenalineUpdateArray.Append(agent);
    const ChCliOps* ops = ChCliGetOps();
    if (ops->callAfterActions)
        ops->callAfterActions(agent, AdrenalineReport, nullptr);
    else
        AdrenalineReport(nullptr);
}

void ChCliSkillAdrenalineClear(uint32_t agent) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    // Both values are cleared, so a gain report still waiting copies the 0 and does not bring the
    // old value back.
    for (CharHotKey& key : state->hotKey)
        key.adrenaline = key.shownAdrenaline = 0;
    PostAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void ChCliSkillAdrenalineSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value) {
    // Skill 0 would match an empty key, so it is fatal rather than ignored.
    ASSERTMSG(skill, "skill");
    CharHotKeyState* state = ChCliSkillFindState(agent);
    CharHotKey* key = state ? FindHotKey(state, skill, copy) : nullptr;
    if (!key)
        return;
    key->adrenaline = key->shownAdrenaline = value;
    PostAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

// Pays for a skill: its own key drops to 0 and every other filled key loses ADRENALINE_STRIKE, but
// never goes below 0.
void ChCliSkillAdrenalineSpend(uint32_t agent, uint32_t skill, uint32_t copy) {
    ASSERTMSG(skill, "skill");
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    for (CharHotKey& key : state->hotKey) {
        if (!key.skill)
            continue;
        // Testing for 25 or less first keeps the unsigned subtraction below from wrapping.
        if ((key.skill == skill && key.copy == copy) || key.adrenaline <= ADRENALINE_STRIKE) {
            key.adrenaline = key.shownAdrenaline = 0;
        } else {
            key.adrenaline -= ADRENALINE_STRIKE;
            // The shown value may lag behind, so it has its own lower bound: 60 stored and 10
            // shown become 35 and 0.
            key.shownAdrenaline = key.shownAdrenaline > ADRENALINE_STRIKE ? key.shownAdrenaline - ADRENALINE_STRIKE : 0;
        }
    }
    PostAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void ChCliSkillRechargeStart(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    CharHotKey* key = state ? FindHotKey(state, skill, copy) : nullptr;
    if (!key)
        return;
    // Starting a recharge uses up the adrenaline, and ChCliSkillAdrenalineGain adds none while the
    // end time is set.
    ClearAdrenaline(agent, key);
    // 0 seconds makes the key ready at once; the message is still sent.
    key->rechargeEnd = seconds ? EndAt(TimeGetMs() + seconds * 1000) : 0;
    PostRecharge(agent, *key, static_cast<float>(seconds), static_cast<float>(seconds));
}

// Makes the key ready and lets it gain adrenaline again. No message is sent from here.
void ChCliSkillRechargeDone(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (CharHotKey* key = state ? FindHotKey(state, skill, copy) : nullptr)
        key->rechargeEnd = 0;
}

void ChCliSkillRechargeNever(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    CharHotKey* key = state ? FindHotKey(state, skill, copy) : nullptr;
    if (!key)
        return;
    ClearAdrenaline(agent, key);
    key->rechargeEnd = CHAR_RECHARGE_NEVER;
    // The interface is told of an endless recharge by infinity in both times.
    float never = std::numeric_limits<float>::infinity();
    PostRecharge(agent, *key, never, never);
}

// Sets a recharge already under way, so unlike ChCliSkillRechargeStart it leaves the adrenaline
// alone. The end comes from remaining; rechargeSeconds is only passed on to the interface.
void ChCliSkillRechargeSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t rechargeSeconds, float remaining) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    CharHotKey* key = state ? FindHotKey(state, skill, copy) : nullptr;
    if (!key)
        return;
    if (remaining == 0) {
        key->rechargeEnd = 0;
    } else {
        // A negative or huge remainder (server data) saturates rather than wrapping.
        double ms = std::nearbyint(static_cast<double>(remaining) * 1000.0);
        // Written as !(ms > 0) so that NaN also gives 0, since converting NaN to an integer is
        // undefined. A remainder of 2.5 s gives 2500; a negative one ends now, which still reads
        // as 1 ms left until the end is reset.
        uint32_t span = !(ms > 0) ? 0 : ms >= 4294967295.0 ? 0xFFFFFFFEu : static_cast<uint32_t>(ms);
        key->rechargeEnd = EndAt(TimeGetMs() + span);
    }
    PostRecharge(agent, *key, remaining, static_cast<float>(rechargeSeconds));
}

// Counts the pending uses of a skill copy. Only the first add and the last release are reported,
// so two adds need two releases before the mark goes.
void ChCliSkillPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    uint32_t key = skill << 16 | copy;
    // The lower bound serves both as the match test and as the insertion place that keeps the list
    // sorted.
    uint32_t index = ChCliLowerBound(state->pending, key, PendingKey);
    if (index < state->pending.Count() && state->pending[index].key == key) {
        ++state->pending[index].refCount;
        return;
    }
    ChCliInsertAt(state->pending, index, CharSkillPending{key, 1});
    PostState(UI_MSG_SKILL_PENDING, agent, skill, copy, 1);
}

void ChCliSkillPendingRelease(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharHotKeyState* state = ChCliSkillFindState(agent);
    if (!state)
        return;
    uint32_t key = skill << 16 | copy;
    uint32_t index = ChCliLowerBound(state->pending, key, PendingKey);
    if (index >= state->pending.Count() || state->pending[index].key != key) {
        LogMsgAnsi(2, "Pending skill %u copy %d not found", skill, static_cast<int32_t>(copy));
        return;
    }
    CharSkillPending& pending = state->pending[index];
    ASSERTMSG(pending.refCount, "pending->refCount");
    if (--pending.refCount)
        return;
    // Removed before the broadcast, so ChCliSkillIsPending already answers false to listeners. The
    // reference taken above must not be used after this.
    ChCliRemoveAt(state->pending, index);
    PostState(UI_MSG_SKILL_PENDING, agent, skill, copy, 0);
}

// Replaces only the ownership bits. Copy count entries stay, but ChCliSkillGetOwnedCopies ignores
// those whose bit is now clear.
void ChCliSkillBitsReplace(uint32_t count, const uint32_t* words) {
    TArray<uint32_t>& bits = Ctx()->skillTable.bits;
    bits.Assign(words, count);
    BitArrayTrim(&bits, count);
    FrameBroadcast(UI_MSG_SKILLS_REPLACED, nullptr, nullptr);
}

void ChCliSkillOwnedAdd(uint32_t skill, uint32_t copies) {
    ASSERTMSG(copies, "copies");
    SetOwned(skill, true);
    // copies is the new total, not an amount to add.
    OwnedEntry(skill, true)->copies = copies;
    // Copies count from 0, so the newest of 3 is reported as copy 2.
    CharUiSkillGained ui{skill, static_cast<int32_t>(copies - 1), -1};
    FrameBroadcast(UI_MSG_SKILL_GAINED, &ui, nullptr);
}

void ChCliSkillOwnedCount(uint32_t skill, uint32_t count) {
    SetOwned(skill, count != 0);
    // One copy needs no entry, as the bit alone stands for it; at 0 the bit is gone too.
    if (count <= 1)
        RemoveOwnedEntry(skill);
    else
        OwnedEntry(skill, true)->copies = count;
}

void ChCliSkillDeckReset(uint32_t agent, uint32_t seed) {
    // A fresh deal: twenty draws to come, and every one of the five cards face up again.
    constexpr uint32_t DEAL_COUNT = 20;
    PrefSetValue(PREF_VALUE_SEALED_SEED, seed);
    PrefSetValue(PREF_VALUE_SEALED_COUNT, DEAL_COUNT);
    for (uint32_t pref : {PREF_FLAG_SEALED_C0, PREF_FLAG_SEALED_C1, PREF_FLAG_SEALED_C2, PREF_FLAG_SEALED_C3,
                          PREF_FLAG_SEALED_C4})
        PrefSetFlag(pref, 1);
    // The seed itself travels in the pointer argument, so a listener must not dereference it. The
    // preferences are written first, so they already hold the new deal.
    FrameBroadcast(UI_MSG_SEALED_DECK_SET, reinterpret_cast<void*>(uintptr_t{seed}), nullptr);
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

void ChCliSkillOwnedRemove(uint32_t skill) {
    SetOwned(skill, false);
    // Without an entry the skill counts as a single copy. The number is read before the entry is
    // removed.
    uint32_t copies = 1;
    if (CharSkillOwned* entry = OwnedEntry(skill, false)) {
        copies = entry->copies;
        RemoveOwnedEntry(skill);
    }
    // Reports one loss per copy from the highest down, so 3 copies give 2, 1, 0 and the numbers
    // still to come stay valid.
    for (uint32_t k = copies; k-- > 0;) {
        CharUiSkillCopy ui{skill, k};
        FrameBroadcast(UI_MSG_SKILL_COPY_LOST, &ui, nullptr);
    }
}

// Turns one copy of a skill into a first copy of another and renumbers the rest on the controlled
// character's bar. False means that nothing was changed.
bool ChCliSkillCopyConvert(uint32_t targetSkill, uint32_t sourceSkill, int32_t sourceCopy) {
    // The negative check has to come before sourceCopy is cast to unsigned below.
    if (targetSkill == sourceSkill || sourceCopy < 0 || OwnedEntry(targetSkill, false))
        return false;
    const CharSkillOwned* source = OwnedEntry(sourceSkill, false);
    uint32_t copies = source ? source->copies : 1;
    if (static_cast<uint32_t>(sourceCopy) >= copies)
        return false;
    SetOwned(targetSkill, true);
    CharUiSkillGained gained{targetSkill, 0, -1};
    FrameBroadcast(UI_MSG_SKILL_GAINED, &gained, nullptr);
    // The entry is looked up again because the broadcast above may have run code that changed the
    // array; source is only tested for null. The last copy takes the ownership bit with it.
    if (source && copies >= 2) {
        --OwnedEntry(sourceSkill, false)->copies;
    } else {
        RemoveOwnedEntry(sourceSkill);
        SetOwned(sourceSkill, false);
    }
    CharUiSkillCopy lost{sourceSkill, static_cast<uint32_t>(sourceCopy)};
    FrameBroadcast(UI_MSG_SKILL_COPY_LOST, &lost, nullptr);

    uint32_t controlled = CharCliAgentGetControlled();
    CharHotKeyState* state = ChCliSkillFindState(controlled);
    if (!state)
        return true;
    for (CharHotKey& key : state->hotKey) {
        if (key.skill != sourceSkill)
            continue;
        // Closes the gap in the copy numbers. When copy 1 of 3 is converted, its key gets the
        // target as copy 0, copy 2 becomes copy 1, and copy 0 stays.
        if (key.copy == static_cast<uint32_t>(sourceCopy))
            key = {0, 0, 0, targetSkill, 0};
        else if (key.copy > static_cast<uint32_t>(sourceCopy))
            --key.copy;
    }
    Preload(targetSkill);
    PostAgent(UI_MSG_SKILLBAR_CHANGED, controlled);
    return true;
}

void ChCliSkillWordsReplace(uint32_t count, const uint32_t* words) {
    Ctx()->skillTable.words.Assign(words, count);
}

// Drops an agent's bar. A gain report still queued for it then finds no state and ends quietly,
// and a stale lastFound is caught by the check in ChCliSkillFindState.
void ChCliSkillForget(uint32_t agent) {
    TArray<CharHotKeyState*>& states = Ctx()->skillStates.states;
    uint32_t index = ChCliLowerBound(states, agent, StateKey);
    if (index >= states.Count() || states[index]->agent != agent)
        return;
    // The array holds plain pointers, so the state is deleted before its slot is removed.
    delete states[index];
    ChCliRemoveAt(states, index);
}
