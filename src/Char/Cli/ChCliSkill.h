// Skill bars, adrenaline, recharge and pending uses of every agent the server reports a
// skill bar for, and the character's owned skills. A hot key holds a (skill, copy) pair:
// copy n is the n + 1-th occurrence of the skill. The player's own bar edits are sent and
// predicted at once; adrenaline gains are reported to the interface after the character
// actions under way. Recharge ends are absolute times of TimeGetMs (0 ready, 0xFFFFFFFF
// never), compared by signed difference so they stay right across the clock's wrap.
// Policies: states are kept sorted by agent id; messages for agents without a state are
// ignored; callers hold hot keys below 8 and skill ids below the skill count (the message
// targets refuse others).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

inline constexpr uint32_t CHAR_SKILL_HOTKEYS = 8;
inline constexpr uint32_t CHAR_RECHARGE_NEVER = 0xFFFFFFFF;
inline constexpr uint32_t CHAR_RECHARGE_REMAINING_NEVER = 0x7FFFFFFF;
// Copies of one skill the server may give (a pending use packs the copy in 16 bits).
inline constexpr uint32_t CHAR_SKILL_COPIES_MAX = 0xFFFF;

struct CharHotKey {
    uint32_t adrenaline;
    uint32_t shownAdrenaline;
    uint32_t rechargeEnd;
    uint32_t skill;
    uint32_t copy;
};

struct CharSkillPending {
    uint32_t key;  // skill << 16 | copy
    uint32_t refCount;
};

struct CharHotKeyState {
    uint32_t agent;
    CharHotKey hotKey[CHAR_SKILL_HOTKEYS];
    uint32_t flags;
    TArray<CharSkillPending> pending{32};
    uint32_t activeHotKey;  // CHAR_SKILL_HOTKEYS: none
};

struct CharSkillStates {
    CharSkillStates() = default;
    ~CharSkillStates();
    CharSkillStates(const CharSkillStates&) = delete;
    CharSkillStates& operator=(const CharSkillStates&) = delete;
    TArray<CharHotKeyState*> states{4};  // sorted by agent id, owned
    // Where the last search found its agent (calls come in runs for one agent): only a
    // hint, checked against the state's agent before use.
    uint32_t lastFound = 0;
};

struct CharSkillOwned {
    uint32_t skill;
    uint32_t copies;
};

struct CharSkillTable {
    TArray<uint32_t> words{64};
    TArray<uint32_t> bits{64};  // a bit array of owned skills
    TArray<CharSkillOwned> m_inventoryCountSortArray{16};
};

// UI message records.
struct CharUiSkillAgent {
    uint32_t agent;
};
struct CharUiSkillGained {
    uint32_t skill;
    int32_t copy;
    int32_t reserved;  // -1
};
struct CharUiSkillAdrenalineGain {
    uint32_t agent;
    float amount;
};
struct CharUiSkillHotKeyFlag {
    uint32_t agent;
    uint32_t hotKey;
    uint32_t value;
};
struct CharUiSkillState {  // pending (1 added, 0 released) and active (1, 0)
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    uint32_t on;
};
struct CharUiSkillRecharge {
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    float remaining;
    float recharge;
};
struct CharUiSkillCopy {
    uint32_t skill;
    uint32_t copy;
};

// The adrenaline the skill holds at most.
uint32_t ChCliSkillGetMaxAdrenaline(uint32_t skill);

CharHotKeyState* ChCliSkillFindState(uint32_t agent);
// Queries (an agent without state answers 0 or false).
bool ChCliSkillGetHotKey(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
uint32_t ChCliSkillGetAdrenaline(uint32_t agent, uint32_t hotKey);
bool ChCliSkillGetHotKeyFlag(uint32_t agent, uint32_t hotKey);
bool ChCliSkillIsPending(uint32_t agent, uint32_t hotKey);
bool ChCliSkillIsActiveHotKey(uint32_t agent, uint32_t hotKey);
// Milliseconds: 0 ready, 0x7FFFFFFF never, else the time left (at least 1).
uint32_t ChCliSkillRechargeRemaining(uint32_t agent, uint32_t hotKey);
// The next owned skill at or after *position (which moves past it), with its copies.
bool ChCliSkillEnumOwned(uint32_t* position, uint32_t* skill, uint32_t* copies);
uint32_t ChCliSkillGetOwnedCopies(uint32_t skill);
// The gold a trainer asks for the player's next skill, by how many were bought before (the
// price stops rising after 20).
uint32_t CharCliGetSkillPrice(uint32_t index);

// The player's requests.
void ChCliSkillUseOnTarget(uint32_t agent, uint32_t hotKey, uint32_t target);
void ChCliSkillUseActive(uint32_t agent, uint32_t hotKey);
void ChCliSkillSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
void ChCliSkillSetBar(uint32_t agent, uint32_t count, const uint32_t* skills);
void ChCliSkillSwapHotKeys(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2);

// Server messages.
void ChCliSkillBarSet(uint32_t agent, uint32_t count, const uint32_t* skills, const uint32_t* copies, uint32_t initial);
void ChCliSkillHotKeySet(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
void ChCliSkillHotKeyFlagSet(uint32_t agent, uint32_t hotKey, uint32_t value);
void ChCliSkillHotKeyFlagsSet(uint32_t agent, uint32_t mask);
void ChCliSkillActivate(uint32_t agent, uint32_t skill, uint32_t copy);
void ChCliSkillDeactivate(uint32_t agent);
void ChCliSkillAdrenalineGain(uint32_t agent, uint32_t amount);
void ChCliSkillAdrenalineClear(uint32_t agent);
void ChCliSkillAdrenalineSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value);
void ChCliSkillAdrenalineSpend(uint32_t agent, uint32_t skill, uint32_t copy);
void ChCliSkillRechargeStart(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds);
void ChCliSkillRechargeDone(uint32_t agent, uint32_t skill, uint32_t copy);
void ChCliSkillRechargeNever(uint32_t agent, uint32_t skill, uint32_t copy);
void ChCliSkillRechargeSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t rechargeSeconds, float remaining);
void ChCliSkillPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy);
void ChCliSkillPendingRelease(uint32_t agent, uint32_t skill, uint32_t copy);
void ChCliSkillBitsReplace(uint32_t count, const uint32_t* words);
void ChCliSkillOwnedAdd(uint32_t skill, uint32_t copies);
void ChCliSkillOwnedCount(uint32_t skill, uint32_t count);
void ChCliSkillOwnedRemove(uint32_t skill);
// A sealed deck was dealt: the seed and the deal count go to the preferences, the deck's
// five card flags are set, and the windows hear of the seed and of the agent's bar.
void ChCliSkillDeckReset(uint32_t agent, uint32_t seed);
// False (changing nothing) when the conversion breaks its rules: a target that is the
// source or already counted, a negative copy or one the source does not have.
bool ChCliSkillCopyConvert(uint32_t targetSkill, uint32_t sourceSkill, int32_t sourceCopy);
void ChCliSkillWordsReplace(uint32_t count, const uint32_t* words);
void ChCliSkillForget(uint32_t agent);
