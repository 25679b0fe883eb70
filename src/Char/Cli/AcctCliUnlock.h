// Account-wide unlocks: account flags, player-versus-player item unlocks (each with the
// item modifier words that describe it, kept in one pool with a sorted index), and
// unlocked skills. The server sends whole lists at sign-in and single changes later;
// every change is announced by a UI message unless the server marks it quiet. The pool
// only grows while the context lives: words replaced by a different count stay until the
// next committed list replaces the pool.
// Ids a server names beyond the tables (unlock indexes from ITEM_PVP_UNLOCK_COUNT, skills
// from CONST_SKILLS) are refused with a log line; a staged list that does not arrive in
// ascending order is sorted when committed, so bit and index entry always go together.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <string>

struct AcctUnlockEntry {
    uint32_t unlock;
    uint32_t offset;  // first word in the pool
    uint32_t count;
};
static_assert(sizeof(AcctUnlockEntry) == 12);

struct AcctUnlocks {
    CBitArray accountFlags{64};
    TArray<uint32_t> itemUnlockPool{64};
    TArray<AcctUnlockEntry> itemUnlockIndex{21};  // sorted by unlock index
    CBitArray unlockedItems{64};
    TArray<uint32_t> stagePool{64};
    TArray<AcctUnlockEntry> stageIndex{21};
    CBitArray stageBits{64};
    CBitArray unlockedSkills{64};
    uint32_t unlockFlags = 0;  // bit 0: a full item list was committed
    // The last description of an unlock; the texts handed out stay valid until the next.
    std::u16string describedName;
    std::u16string describedText;
};

// The largest pool, in words; an unlock that would grow it beyond is refused.
inline constexpr uint32_t ACCOUNT_UNLOCK_POOL_MAX = 65536;

// UI message records.
struct AcctUiFlagSet {
    uint32_t flag;
    uint32_t value[3];
};
struct AcctUiItemUnlocked {
    uint32_t unlock;
    const char16_t* name;         // coded texts of the unlock's description
    const char16_t* description;
    uint32_t tableWord;  // first word of the unlock's table record
};

// Getters (the calling thread's account context).
const CBitArray* AccountCliUnlockGetItemBits();
bool AccountCliUnlockIsItemListReady();
const CBitArray* AccountCliUnlockGetSkillBits();
// Describes an item unlock (below ITEM_PVP_UNLOCK_COUNT) by the item name builder: from
// the modifier words the server gave when it is unlocked, else from the unlock table's
// defaults. Returns the name; either output may be null.
const char16_t* AccountCliUnlockDescribeItem(uint32_t unlock, uint32_t flags, const char16_t** name,
                                             const char16_t** description);

void AcctCliFlagClear(AcctUnlocks* unlocks, uint32_t flag);
void AcctCliFlagSet(AcctUnlocks* unlocks, uint32_t flag, const uint32_t value[3], bool quiet);
void AcctCliFlagsReplace(AcctUnlocks* unlocks, const uint32_t* words, uint32_t count);
void AcctCliUnlockSet(AcctUnlocks* unlocks, uint32_t unlock, bool quiet, const uint32_t* words, uint32_t count);
void AcctCliUnlockStage(AcctUnlocks* unlocks, uint32_t unlock, const uint32_t* words, uint32_t count);
void AcctCliUnlockCommit(AcctUnlocks* unlocks);
void AcctCliUnlockRemove(AcctUnlocks* unlocks, uint32_t unlock);
void AcctCliSkillUnlockSet(AcctUnlocks* unlocks, uint32_t skill, bool quiet);
void AcctCliSkillUnlockClear(AcctUnlocks* unlocks, uint32_t skill);
void AcctCliSkillUnlocksReplace(AcctUnlocks* unlocks, const uint32_t* words, uint32_t count);
// End of a game: frees the staging copies only.
void AcctCliUnlockReset(AcctUnlocks* unlocks);
