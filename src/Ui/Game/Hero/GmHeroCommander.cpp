/*
 * Keeps the player's heroes in two structures of the game-UI context that must agree: a table of
 * entries sorted by hero id, for binary search, and a slot array holding one hero id per window,
 * with 0 for a free slot. An entry names its slot and the slot names its hero, so adding or
 * removing a hero changes both. A party refresh or a changed hero record fills them from the
 * roster, and a removal closes the gap in the numbering. Entry pointers go stale once an entry is
 * inserted or erased, because the table shifts its elements.
 */
#include "Ui/Game/Hero/GmHeroCommander.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliHero.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Pref/PrApi.h"
#include "Ui/Game/Hero/GmAgentCommander.h"
#include "Ui/Game/GmViewDialog.h"

// A slot number indexes the context's slot array and picks a window through GmViewDialogRow, so
// the three counts must stay equal.
static_assert(GM_HERO_COMMANDER_SLOTS == GM_CONTEXT_HERO_COMMANDER_ROOM);
static_assert(GM_HERO_COMMANDER_SLOTS == DLG_AGENT_COMMANDERS);

namespace {

// The own party's hero list.
constexpr uint32_t OWN_PARTY = 0;

TArray<GmHeroCommanderEntry>& Table() {
    return GmContextGet()->heroCommanders;
}
uint32_t* Slots() {
    return GmContextGet()->heroCommanderSlot;
}

// The position of the first entry whose hero is not below the given one.
uint32_t LowerBound(uint32_t hero) {
    const TArray<GmHeroCommanderEntry>& table = Table();
    // Needs the table sorted by hero. With heroes 3 and 9, hero 5 gives 1 and hero 12 gives 2,
    // which is the count, so the result must be checked before it is used to read.
    const GmHeroCommanderEntry* at = std::lower_bound(
        table.begin(), table.end(), hero, [](const GmHeroCommanderEntry& e, uint32_t h) { return e.hero < h; });
    return static_cast<uint32_t>(at - table.begin());
}

void EraseAt(uint32_t index) {
    TArray<GmHeroCommanderEntry>& table = Table();
    // Moves the later entries down by one, then drops the last. The slot array is not touched:
    // callers clear the slot first, while the entry still tells which one it is.
    std::copy(table.begin() + index + 1, table.end(), table.Ptr() + index);
    table.SetCount(table.Alloc(), table.Count() - 1);
}

// The own heroes of the party in roster order (at most the slots; the rest are logged).
uint32_t OwnHeroes(uint32_t heroes[GM_HERO_COMMANDER_SLOTS]) {
    const uint32_t player = MissionCliGetPlayerId();
    uint32_t count = 0;
    for (uint32_t i = 0; const PartyCliHero* entry = PartyCliGetHero(OWN_PARTY, i); ++i) {
        if (entry->ownerPlayerId != player)
            continue;
        if (count == GM_HERO_COMMANDER_SLOTS) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmHeroCommander: hero %u is one own hero more than the commanders",
                       entry->valueA);
            continue;
        }
        heroes[count++] = entry->valueA;
    }
    return count;
}

}  // namespace

GmHeroCommanderEntry* GmHeroCommanderFind(uint32_t hero) {
    const uint32_t at = LowerBound(hero);
    TArray<GmHeroCommanderEntry>& table = Table();
    return at < table.Count() && table[at].hero == hero ? &table[at] : nullptr;
}

GmHeroCommanderEntry* GmHeroCommanderGetOrCreate(uint32_t hero) {
    if (GmHeroCommanderEntry* entry = GmHeroCommanderFind(hero))
        return entry;
    uint32_t* slots = Slots();
    uint32_t slot = 0;
    while (slot < GM_HERO_COMMANDER_SLOTS && slots[slot])
        ++slot;
    // A free slot holds 0, so hero 0 can have none.
    if (slot == GM_HERO_COMMANDER_SLOTS || !hero) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmHeroCommander: no commander slot for hero %u", hero);
        return nullptr;
    }
    slots[slot] = hero;
    TArray<GmHeroCommanderEntry>& table = Table();
    // The position is searched while the table is still sorted, before the blank entry is
    // appended. With heroes 3 and 9, hero 5 gets position 1: 9 moves to the new last place and 5
    // is written over its old one.
    const uint32_t at = LowerBound(hero);
    table.Append(GmHeroCommanderEntry{});
    std::copy_backward(table.begin() + at, table.end() - 1, table.end());
    // The roster index stays -1 until AssignRosterIndex or RefreshAll numbers the hero.
    table[at] = GmHeroCommanderEntry{-1, slot, hero};
    return &table[at];
}

GmHeroCommanderEntry* GmHeroCommanderAssignRosterIndex(uint32_t hero) {
    uint32_t heroes[GM_HERO_COMMANDER_SLOTS];
    const uint32_t count = OwnHeroes(heroes);
    // The index counts own heroes alone: if the party lists an own hero, another player's and a
    // second own one, the last gets index 1, not 2.
    for (uint32_t i = 0; i < count; ++i) {
        if (heroes[i] != hero)
            continue;
        GmHeroCommanderEntry* entry = GmHeroCommanderGetOrCreate(hero);
        if (entry)
            entry->rosterIndex = static_cast<int32_t>(i);
        return entry;
    }
    LogMsgAnsi(LOG_TYPE_ERROR, "GmHeroCommander: hero %u is no own hero of the party", hero);
    return nullptr;
}

GmHeroCommanderEntry* GmHeroCommanderGetBySlot(uint32_t slot) {
    if (slot >= GM_HERO_COMMANDER_SLOTS || !Slots()[slot])
        return nullptr;
    return GmHeroCommanderFind(Slots()[slot]);
}

GmHeroCommanderEntry* GmHeroCommanderEnum(uint32_t* cursor) {
    ASSERTMSG(cursor, "enumIndex");
    const uint32_t* slots = Slots();
    while (*cursor < GM_HERO_COMMANDER_SLOTS && !slots[*cursor])
        ++*cursor;
    if (*cursor >= GM_HERO_COMMANDER_SLOTS)
        return nullptr;
    GmHeroCommanderEntry* entry = GmHeroCommanderFind(slots[*cursor]);
    // An occupied slot without a table entry means the two structures have come apart, which is
    // fatal here.
    ASSERTMSG(entry, "commander");
    ++*cursor;
    return entry;
}

void GmHeroCommanderRefreshAll() {
    uint32_t heroes[GM_HERO_COMMANDER_SLOTS];
    const uint32_t count = OwnHeroes(heroes);
    TArray<GmHeroCommanderEntry>& table = Table();
    // Walks from the end, since EraseAt moves down just those entries that were already visited.
    for (uint32_t i = table.Count(); i-- > 0;) {
        if (std::find(heroes, heroes + count, table[i].hero) != heroes + count)
            continue;
        ASSERTMSG(table[i].slot < GM_HERO_COMMANDER_SLOTS, "slotIndex < arrsize(context->heroCommanderSlot)");
        // Slots are freed before the loop below hands them out: with seven taken and one hero
        // replaced, the newcomer would otherwise find none.
        Slots()[table[i].slot] = 0;
        EraseAt(i);
    }
    for (uint32_t i = 0; i < count; ++i) {
        GmHeroCommanderEntry* entry = GmHeroCommanderGetOrCreate(heroes[i]);
        if (!entry)
            continue;
        entry->rosterIndex = static_cast<int32_t>(i);
        if (PrefIsWindowVisible(GmViewDialogRow(entry->slot).pref))
            FrameBroadcast(UI_MSG_HERO_COMMANDER_OPEN, FrameWord(heroes[i]), nullptr);
    }
}

void GmHeroCommanderRemove(uint32_t hero) {
    GmHeroCommanderEntry* entry = GmHeroCommanderFind(hero);
    if (!entry)
        return;
    ASSERTMSG(entry->slot < GM_HERO_COMMANDER_SLOTS, "commander->slotIndex < arrsize(context->heroCommanderSlot)");
    // Read before EraseAt, which overwrites the storage that entry points to.
    const int32_t removed = entry->rosterIndex;
    Slots()[entry->slot] = 0;
    EraseAt(static_cast<uint32_t>(entry - Table().begin()));
    // Renumber first, then tell the titles: a title rebuilt mid-walk must see its new number.
    uint32_t agents[GM_HERO_COMMANDER_SLOTS];
    uint32_t renumbered = 0;
    // With indices 0, 1 and 2, removing 1 leaves 0 alone and turns 2 into 1.
    for (GmHeroCommanderEntry& other : Table()) {
        if (other.rosterIndex <= removed)
            continue;
        --other.rosterIndex;
        // The title refresh is addressed by agent, so a hero without one is renumbered but gets no
        // refresh.
        const CharHeroData* data = CharCliHeroGetData(other.hero);
        if (!data || !data->agent) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmHeroCommander: hero %u has no agent to renumber", other.hero);
            continue;
        }
        if (renumbered < GM_HERO_COMMANDER_SLOTS)
            agents[renumbered++] = data->agent;
    }
    for (uint32_t i = 0; i < renumbered; ++i)
        FrameBroadcast(UI_MSG_AGENT_COMMANDER_REFRESH_TITLE, FrameWord(agents[i]), nullptr);
}
