/*
 * Keeps the account's flags, item unlocks and skill unlocks as bit arrays and tells the interface
 * of changes by broadcast. An item unlock lives in three places that must agree: its bit, its
 * entry in the sorted index, and the run of pool words the entry points to. Single changes edit
 * the committed arrays directly, while a whole item list is gathered in the stage arrays and
 * swapped in by the commit. The arrays are changed before the broadcast goes out, so a handler
 * that calls the getters sees the new state.
 */
#include "Char/Cli/AcctCliUnlock.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliSorted.h"
#include "Char/Cli/AcctCliContext.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItemName.h"

#include <algorithm>
#include <cstring>

namespace {

// Callers pass the addresses of their own parameters and locals, so a handler may use data during
// the broadcast but must copy what it wants to keep.
void Post(uint32_t msgId, void* data) {
    FrameBroadcast(msgId, data, nullptr);
}

// A bit past the stored words counts as clear already, and the early return keeps the index inside
// the array. Bit 37, for example, is bit 5 of word 1, so an array of one word is left alone.
void BitClear(CBitArray* bits, uint32_t bit) {
    if (bit / 32 >= bits->Count())
        return;
    (*bits)[bit / 32] &= ~(uint32_t{1} << (bit % 32));
    BitArrayTrim(bits, bits->Count());
}

// The sorted index's entry of an unlock, or null with the insertion place.
AcctUnlockEntry* FindEntry(TArray<AcctUnlockEntry>& index, uint32_t unlock, uint32_t* at) {
    const AcctUnlockEntry* e =
        std::lower_bound(index.begin(), index.end(), unlock,
                         [](const AcctUnlockEntry& entry, uint32_t key) { return entry.unlock < key; });
    *at = static_cast<uint32_t>(e - index.begin());
    // The end test comes first because a key above the last entry gives e == end. The returned
    // pointer goes stale when the index grows or shifts, while the position in at can still be
    // used to insert or remove.
    return e != index.end() && e->unlock == unlock ? index.Ptr() + *at : nullptr;
}

bool CheckUnlock(uint32_t unlock) {
    if (unlock < ITEM_PVP_UNLOCK_COUNT)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "Account: unlock %u is beyond the unlock table", unlock);
    return false;
}

bool CheckSkill(uint32_t skill) {
    if (skill < CONST_SKILLS)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "Account: skill %u is beyond the skill table", skill);
    return false;
}

// Runs no longer used by an entry still count here. The limit itself is allowed: with 65530 words
// in the pool, 6 more pass and 7 are refused.
bool CheckPool(const TArray<uint32_t>& pool, uint32_t count) {
    if (pool.Count() + count <= ACCOUNT_UNLOCK_POOL_MAX)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "Account: the unlock pool is full");
    return false;
}

void Replace(CBitArray* bits, const uint32_t* words, uint32_t count) {
    bits->Assign(words, count);
    BitArrayTrim(bits, count);
}

// The item name builder's texts for an unlock, kept in the set's description buffers.
const char16_t* Describe(AcctUnlocks* unlocks, uint32_t unlock, uint32_t flags, const char16_t** name,
                         const char16_t** description) {
    if (name)
        *name = nullptr;
    if (description)
        *description = nullptr;
    const uint32_t* words;
    uint32_t count;
    // The bit picks the source, so a set bit without an index entry is a broken state and asserts.
    if (ChCliBitIsSet(unlocks->unlockedItems, unlock)) {
        uint32_t at = 0;
        const AcctUnlockEntry* entry = FindEntry(unlocks->itemUnlockIndex, unlock, &at);
        ASSERTMSG(entry, "unlock");
        words = unlocks->itemUnlockPool.Ptr() + entry->offset;
        count = entry->count;
    } else {
        const ConstItemPvpUnlockRec* record = ConstItemPvpGetUnlock(unlock);
        words = record->list[0];
        count = record->word[8];
    }
    ItemCliPvpUnlockBuildName(unlock, flags, count, words, &unlocks->describedName, &unlocks->describedText);
    // The pointers are taken after the build, because filling the strings may move their buffers.
    if (name)
        *name = unlocks->describedName.c_str();
    if (description)
        *description = unlocks->describedText.c_str();
    return unlocks->describedName.c_str();
}

}  // namespace

const char16_t* AccountCliUnlockDescribeItem(uint32_t unlock, uint32_t flags, const char16_t** name,
                                             const char16_t** description) {
    return Describe(&AcctCliContextGet()->unlocks, unlock, flags, name, description);
}

const CBitArray* AccountCliUnlockGetItemBits() {
    return &AcctCliContextGet()->unlocks.unlockedItems;
}

// Single unlocks set by AcctCliUnlockSet do not make the list ready; the bit is set by
// AcctCliUnlockCommit.
bool AccountCliUnlockIsItemListReady() {
    return AcctCliContextGet()->unlocks.unlockFlags & 1;
}

const CBitArray* AccountCliUnlockGetSkillBits() {
    return &AcctCliContextGet()->unlocks.unlockedSkills;
}

void AcctCliFlagClear(AcctUnlocks* unlocks, uint32_t flag) {
    BitClear(&unlocks->accountFlags, flag);
    Post(UI_MSG_ACCOUNT_FLAG_CLEARED, &flag);
}

// The three values are not stored. They travel in the message alone, so a quiet set drops them.
void AcctCliFlagSet(AcctUnlocks* unlocks, uint32_t flag, const uint32_t value[3], bool quiet) {
    BitArraySet(&unlocks->accountFlags, flag);
    if (quiet)
        return;
    AcctUiFlagSet ui{flag, {value[0], value[1], value[2]}};
    Post(UI_MSG_ACCOUNT_FLAG_SET, &ui);
}

void AcctCliFlagsReplace(AcctUnlocks* unlocks, const uint32_t* words, uint32_t count) {
    Replace(&unlocks->accountFlags, words, count);
    Post(UI_MSG_ACCOUNT_FLAGS_REPLACED, nullptr);
}

void AcctCliUnlockSet(AcctUnlocks* unlocks, uint32_t unlock, bool quiet, const uint32_t* words, uint32_t count) {
    if (!CheckUnlock(unlock))
        return;
    uint32_t at = 0;
    AcctUnlockEntry* entry = FindEntry(unlocks->itemUnlockIndex, unlock, &at);
    // With an equal word count the run is overwritten in place and the offset stays. Otherwise a
    // new run goes to the pool's end: an entry of 3 words that now gets 4 is pointed at the new
    // run.
    if (entry && entry->count == count) {
        if (count)
            memcpy(unlocks->itemUnlockPool.Ptr() + entry->offset, words, count * sizeof(uint32_t));
    } else {
        // Tested before the index is touched, so a refusal leaves the old entry, its words and the
        // bit as they were.
        if (!CheckPool(unlocks->itemUnlockPool, count))
            return;
        if (!entry) {
            TArray<AcctUnlockEntry>& index = unlocks->itemUnlockIndex;
            index.AllocTail(1);
            // Count already includes the new slot. Inserting at 2 into 5 entries gives a Count of
            // 6, so 3 entries move up by one. The entry pointer is taken afresh because growing
            // may have moved the array.
            memmove(index.Ptr() + at + 1, index.Ptr() + at, (index.Count() - 1 - at) * sizeof(AcctUnlockEntry));
            entry = index.Ptr() + at;
            entry->unlock = unlock;
        }
        entry->offset = unlocks->itemUnlockPool.AppendRun(words, count);
        entry->count = count;
    }
    BitArraySet(&unlocks->unlockedItems, unlock);
    if (quiet)
        return;
    AcctUiItemUnlocked ui{unlock, nullptr, nullptr, ConstItemPvpGetUnlock(unlock)->word[0]};
    Describe(unlocks, unlock, ITEM_NAME_COLOR, &ui.name, &ui.description);
    Post(UI_MSG_ACCOUNT_ITEM_UNLOCKED, &ui);
}

// The committed list stays in use while a new one is staged. A single change made meanwhile goes
// to the committed arrays and is replaced at the commit.
void AcctCliUnlockStage(AcctUnlocks* unlocks, uint32_t unlock, const uint32_t* words, uint32_t count) {
    if (!CheckUnlock(unlock) || !CheckPool(unlocks->stagePool, count))
        return;
    BitArraySet(&unlocks->stageBits, unlock);
    unlocks->stageIndex.Append({unlock, unlocks->stagePool.AppendRun(words, count), count});
}

void AcctCliUnlockCommit(AcctUnlocks* unlocks) {
    // The committed index is searched as sorted: a list that did not arrive ascending is
    // put in order here (a repeated index keeps its last words).
    TArray<AcctUnlockEntry>& staged = unlocks->stageIndex;
    // The sort must be stable so that repeated unlocks keep their order of arrival. Entries staged
    // as 7, 3, 7 become 3, 7, 7, and the loop below keeps 3 and the later 7. Offsets stay right
    // because the pool is not reordered.
    std::stable_sort(staged.begin(), staged.end(),
                     [](const AcctUnlockEntry& a, const AcctUnlockEntry& b) { return a.unlock < b.unlock; });
    uint32_t kept = 0;
    for (uint32_t i = 0; i < staged.Count(); ++i) {
        if (kept && staged[kept - 1].unlock == staged[i].unlock)
            staged[kept - 1] = staged[i];
        else
            staged[kept++] = staged[i];
    }
    staged.SetCount(staged.Alloc(), kept);
    // Pool, index and bits move together, since the offsets have meaning in their own pool alone.
    // Committing with nothing staged therefore empties the item unlocks.
    unlocks->itemUnlockPool = std::move(unlocks->stagePool);
    unlocks->itemUnlockIndex = std::move(unlocks->stageIndex);
    unlocks->unlockedItems = std::move(unlocks->stageBits);
    unlocks->stagePool = TArray<uint32_t>{64};
    unlocks->stageIndex = TArray<AcctUnlockEntry>{21};
    unlocks->stageBits = CBitArray{64};
    unlocks->unlockFlags |= 1;
    Post(UI_MSG_ACCOUNT_ITEM_UNLOCKS_READY, nullptr);
}

void AcctCliUnlockRemove(AcctUnlocks* unlocks, uint32_t unlock) {
    if (!ChCliBitIsSet(unlocks->unlockedItems, unlock))
        return;
    BitClear(&unlocks->unlockedItems, unlock);
    uint32_t at = 0;
    ASSERTMSG(FindEntry(unlocks->itemUnlockIndex, unlock, &at), "deleted");
    TArray<AcctUnlockEntry>& index = unlocks->itemUnlockIndex;
    // Closes the gap so the index stays dense and sorted: removing position 2 of 5 moves 2 entries
    // down. The words of the removed entry stay in the pool.
    memmove(index.Ptr() + at, index.Ptr() + at + 1, (index.Count() - 1 - at) * sizeof(AcctUnlockEntry));
    index.SetCount(index.Alloc(), index.Count() - 1);
    Post(UI_MSG_ACCOUNT_ITEM_UNLOCK_REMOVED, &unlock);
}

void AcctCliSkillUnlockSet(AcctUnlocks* unlocks, uint32_t skill, bool quiet) {
    if (!CheckSkill(skill))
        return;
    BitArraySet(&unlocks->unlockedSkills, skill);
    if (!quiet)
        Post(UI_MSG_ACCOUNT_SKILL_UNLOCKED, &skill);
}

// No table check is needed, as BitClear ignores bits past the array. The message is sent even when
// the skill was not unlocked.
void AcctCliSkillUnlockClear(AcctUnlocks* unlocks, uint32_t skill) {
    BitClear(&unlocks->unlockedSkills, skill);
    Post(UI_MSG_ACCOUNT_SKILL_UNLOCK_CLEARED, &skill);
}

void AcctCliSkillUnlocksReplace(AcctUnlocks* unlocks, const uint32_t* words, uint32_t count) {
    Replace(&unlocks->unlockedSkills, words, count);
    Post(UI_MSG_ACCOUNT_SKILL_UNLOCKS_REPLACED, nullptr);
}

// Drops a list that was staged but not committed; the committed unlocks and the ready bit are
// kept.
void AcctCliUnlockReset(AcctUnlocks* unlocks) {
    unlocks->stagePool.Release();
    unlocks->stageIndex.Release();
    unlocks->stageBits.Release();
}
