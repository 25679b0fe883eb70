/*
 * Keeps the client's records of pooled heroes, active heroes and pets in the client context, and
 * edits the member arrays inside player records. Updates find a record through its sorted array,
 * change it and then usually broadcast it, so receivers see the new state. The two hero arrays are
 * linked both ways: an active record names its hero, and the pool record holds the agent while
 * that hero is active, so activation and deactivation touch both. A hero must therefore enter the
 * pool before it can be activated. Payloads often point into these arrays or at locals, so a
 * receiver copies what it wants to keep.
 */
#include "Char/Cli/ChCliHero.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cli/MsCliApi.h"

#include <cstring>

namespace {

// The offer entries carry no level, so HeroOffer gives each record this one.
constexpr uint32_t OFFERED_HERO_LEVEL = 20;
constexpr uint32_t PLAYER_MEMBER_CHUNK = 64;

// Equipment slots whose items lend their looks, look index 0..4; the costume slots.
constexpr uint32_t LOOK_SLOTS[CHAR_HERO_LOOKS] = {2, 3, 4, 5, 6};
constexpr uint32_t SLOT_COSTUME_BODY = 7;
constexpr uint32_t SLOT_COSTUME_HAT = 8;
// Bits tested in statVisBits: a worn costume replaces the armour looks only while its bit is set.
constexpr uint32_t VIS_COSTUME_BODY = 0x10;
constexpr uint32_t VIS_COSTUME_HAT = 0x40;
// The body costume's armour slot for looks 0, 1, 3 and 4 (look 2 is the hat's).
constexpr uint32_t BODY_COSTUME_SLOT_OF_LOOK[CHAR_HERO_LOOKS] = {3, 1, 0, 0, 2};

CharHeroes& Heroes() {
    return ChCliContextGet()->heroes;
}
TArray<CharPet>& Pets() {
    return ChCliContextGet()->pets.records;
}

// The three key functions define the sort order of their arrays. Inserts go to the index
// ChCliLowerBound finds with the same key, so changing a key field in place would break later
// searches.
uint32_t ActiveKey(const CharHeroActive& a) {
    return a.agent;
}
uint32_t PoolKey(const CharHeroData& d) {
    return d.hero;
}
uint32_t PetKey(const CharPet& p) {
    return p.agent;
}

CharHeroActive* FindActive(uint32_t agent) {
    return ChCliFindSorted(Heroes().active, agent, ActiveKey);
}
CharHeroData* FindPool(uint32_t hero) {
    return ChCliFindSorted(Heroes().pool, hero, PoolKey);
}
CharPet* FindPet(uint32_t agent) {
    return ChCliFindSorted(Pets(), agent, PetKey);
}

// The cast only fits FrameBroadcast's parameter type; the data is still meant to be read-only for
// receivers.
void Post(uint32_t msgId, const void* data) {
    FrameBroadcast(msgId, const_cast<void*>(data), nullptr);
}
// Sends the number itself in the pointer argument, so a receiver must convert it back and must not
// dereference it.
void PostValue(uint32_t msgId, uint32_t value) {
    FrameBroadcast(msgId, reinterpret_cast<void*>(uintptr_t{value}), nullptr);
}

// Removes an active hero; its pool record is no longer active.
void Deactivate(uint32_t index) {
    CharHeroes& heroes = Heroes();
    // Copied because the removal below takes the record out of the array, while the broadcast
    // still has to describe it.
    CharHeroActive removed = heroes.active[index];
    // The pool record is expected to exist: HeroActivate refuses a hero missing from the pool, and
    // HeroClearAll empties both arrays together.
    CharHeroData* data = FindPool(removed.hero);
    ASSERTMSG(data, "charHeroData");
    data->agent = 0;
    ChCliRemoveAt(heroes.active, index);
    Post(UI_MSG_HERO_DEACTIVATED, &removed);
}

// Takes an index the caller has already checked. The agent id is read and the owned name freed
// while the record is still in place; afterwards the index refers to the next pet or to the end.
void RemovePet(uint32_t index) {
    TArray<CharPet>& pets = Pets();
    uint32_t agent = pets[index].agent;
    MemFree(pets[index].name);
    ChCliRemoveAt(pets, index);
    PostValue(UI_MSG_PET_REMOVED, agent);
}

// Gives each pet record its own copy of the name. Null becomes an empty string, so the stored name
// can be freed and replaced without a special case.
char16_t* Dup(const char16_t* text) {
    return StrDup(text ? text : u"");
}

}  // namespace

// ---- Hero block -------------------------------------------------------------------------

void HeroDataAdd(uint32_t hero, uint32_t level, const uint32_t values[CHAR_HERO_VALUES], uint32_t disabled,
                 uint32_t ownerSlot, const uint32_t* looks, const uint32_t* dyes, const char16_t* ownerName) {
    TArray<CharHeroData>& pool = Heroes().pool;
    // One search serves two purposes: it detects a duplicate, and otherwise gives the insertion
    // point that keeps the pool sorted.
    uint32_t index = ChCliLowerBound(pool, hero, PoolKey);
    if (index < pool.Count() && pool[index].hero == hero) {
        LogMsgAnsi(2, "HeroDataAdd (hero %d, level %d): Hero already added", hero, level);
        return;
    }
    // Zeroing the whole record first is what makes missing looks, dyes and owner name read as
    // zeros, and leaves agent at 0, meaning not active.
    CharHeroData data{};
    data.hero = hero;
    data.level = level;
    memcpy(data.value, values, sizeof(data.value));
    data.flags = disabled ? CHAR_HERO_FLAG_DISABLED : 0;
    data.ownerSlot = ownerSlot;
    if (looks)
        memcpy(data.looks, looks, sizeof(data.looks));
    if (dyes)
        memcpy(data.dyes, dyes, sizeof(data.dyes));
    if (ownerSlot && ownerName)
        StrCopy(data.ownerName, ownerName, CHAR_HERO_OWNER_NAME_CHARS);
    CharHeroData* added = ChCliInsertAt(pool, index, data);
    ASSERTMSG(added, "heroData");
    // Posts the record inside the pool, not the local one; the pointer holds only until the pool
    // next changes.
    Post(UI_MSG_HERO_ADDED, added);
}

void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventoryId, uint32_t aiMode) {
    CharHeroes& heroes = Heroes();
    uint32_t index = ChCliLowerBound(heroes.active, agent, ActiveKey);
    if (index < heroes.active.Count() && heroes.active[index].agent == agent) {
        LogMsgAnsi(2, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated", hero,
                   agent, inventoryId, aiMode);
        return;
    }
    // The pool is checked before anything is written, so a failed activation leaves both arrays as
    // they were. The lookup does not touch the active array, so index stays valid for the
    // insertion.
    CharHeroData* data = FindPool(hero);
    if (!data) {
        LogMsgAnsi(2, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): charHeroData", hero, agent,
                   inventoryId, aiMode);
        return;
    }
    data->agent = agent;
    // A new active record starts with an invalid command point and no target, until
    // CommandMoveToPoint and HeroSetTarget fill them.
    const CharHeroActive* added =
        ChCliInsertAt(heroes.active, index, CharHeroActive{hero, agent, inventoryId, aiMode, AGENT_INVALID_POSITION, 0});
    Post(UI_MSG_HERO_ACTIVATED, added);
}

void HeroDeactivate(uint32_t agent) {
    CharHeroes& heroes = Heroes();
    uint32_t index = ChCliLowerBound(heroes.active, agent, ActiveKey);
    if (index >= heroes.active.Count() || heroes.active[index].agent != agent) {
        LogMsgAnsi(2, "HeroDeactivate (agent %d): Hero not activated", agent);
        return;
    }
    Deactivate(index);
}

// Shares Deactivate with HeroDeactivate, so the pool link is cleared and the message sent in the
// same way.
void HeroForgetAgent(uint32_t agent) {
    CharHeroes& heroes = Heroes();
    uint32_t index = ChCliLowerBound(heroes.active, agent, ActiveKey);
    if (index < heroes.active.Count() && heroes.active[index].agent == agent)
        Deactivate(index);
}

void HeroDisable(uint32_t hero) {
    CharHeroData* data = FindPool(hero);
    if (!data) {
        LogMsgAnsi(2, "HeroDisable (hero %d): Hero not in hero pool", hero);
        return;
    }
    // Sets just this bit and leaves other flags alone. The message goes out even when the hero was
    // already disabled.
    data->flags |= CHAR_HERO_FLAG_DISABLED;
    Post(UI_MSG_HERO_DISABLED, data);
}

void HeroEnable(uint32_t hero) {
    CharHeroData* data = FindPool(hero);
    if (!data) {
        LogMsgAnsi(2, "HeroEnable (hero %d): Hero not in hero pool", hero);
        return;
    }
    data->flags &= ~CHAR_HERO_FLAG_DISABLED;
    Post(UI_MSG_HERO_ENABLED, data);
}

void HeroSetValue4(uint32_t hero, uint32_t value) {
    CharHeroData* data = FindPool(hero);
    if (!data) {
        LogMsgAnsi(2, "HeroEnable (hero %d): Hero not in hero pool", hero);
        return;
    }
    // Value 4 counts from 1, so it sits at index 3. Receivers get the whole pool record, not just
    // the new value.
    data->value[3] = value;
    Post(UI_MSG_HERO_VALUE4, data);
}

void HeroSetAiMode(uint32_t agent, uint32_t mode) {
    if (CharHeroActive* active = FindActive(agent)) {
        active->aiMode = mode;
        Post(UI_MSG_HERO_AI_MODE, active);
    }
}

void HeroSetTarget(uint32_t agent, uint32_t target) {
    if (CharHeroActive* active = FindActive(agent)) {
        active->target = target;
        Post(UI_MSG_HERO_TARGET, active);
    }
}

// Stores the point for an active hero and broadcasts it; the move itself is not carried out here.
void CommandMoveToPoint(uint32_t agent, const AgentPoint& point) {
    CharHeroActive* active = FindActive(agent);
    if (!active) {
        LogMsgAnsi(2, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", agent,
                   static_cast<double>(point.x), static_cast<double>(point.y));
        return;
    }
    // The fourth member is set to 0 instead of being taken from the argument.
    active->commandPoint = {point.x, point.y, point.plane, 0};
    // The point alone does not say whose it is, so the message pairs it with the agent.
    CharUiHeroPoint ui{agent, active->commandPoint};
    Post(UI_MSG_HERO_COMMAND_POINT, &ui);
}

// The level lives in the pool record, which is keyed by hero, so the agent is first translated
// through its active record. An agent that is not an active hero is ignored.
void HeroSetLevel(uint32_t agent, uint32_t level) {
    const CharHeroActive* active = FindActive(agent);
    if (!active)
        return;
    CharHeroData* data = FindPool(active->hero);
    ASSERTMSG(data, "charHeroData");
    data->level = level;
}

// Builds the looks in layers: the equipped armour fills the five looks first, then a visible body
// costume overwrites four of them and a visible hat costume the remaining one. The costume steps
// must stay after the armour loop, or the armour would cover them. No message is posted, so a
// reader sees the change when it next fetches the record.
void HeroSetLooks(uint32_t hero, uint32_t ownerSlot) {
    CharHeroData* data = FindPool(hero);
    if (!data) {
        LogMsgAnsi(2, "HeroEnable (hero %d): Hero not in hero pool", hero);
        return;
    }
    data->ownerSlot = ownerSlot;
    // Owner slot 0 takes the borrowed looks back, which needs nothing from the player's inventory.
    if (!ownerSlot) {
        memset(data->looks, 0, sizeof(data->looks));
        memset(data->dyes, 0, sizeof(data->dyes));
        return;
    }
    uint32_t flags = ChCliContextGet()->statVisBits;
    if (!ItemCliHasPlayerInventory())
        return;
    uint32_t inventory = ItemCliGetInventoryAgent();
    if (!inventory)
        return;
    for (uint32_t look = 0; look < CHAR_HERO_LOOKS; ++look) {
        uint32_t item = ItemCliGetEquippedItem(inventory, LOOK_SLOTS[look], nullptr);
        if (item) {
            ItemCliData itemData = ItemCliGetData(item);
            // Packs two values into one word, the model parameter in the upper half and the file
            // id in the lower: parameter 2 with file id 0x1234 gives 0x00021234. The costume steps
            // below use the same layout.
            data->looks[look] = itemData.modelParam << 16 | itemData.fileId;
            data->dyes[look] = itemData.modelParam2;
        } else {
            // An empty slot clears its look, so a piece the player has taken off does not linger
            // from an earlier call.
            data->looks[look] = data->dyes[look] = 0;
        }
    }
    // The costume tables count professions from 1; the costume sets are keyed by the
    // first profession's values.
    uint32_t profession = ChCliProfessionGetPrimary(CharCliAgentGetControlled());
    // Outside this range there is no valid profession to look up, so the armour looks stand even
    // when a costume is worn.
    bool costumes = profession >= 1 && profession < CHAR_PROFESSION_NONE;
    uint32_t body = ItemCliGetEquippedItem(inventory, SLOT_COSTUME_BODY, nullptr);
    if (costumes && (flags & VIS_COSTUME_BODY) && body) {
        ItemCliData itemData = ItemCliGetData(body);
        // A set of 0 means the item's file id matches no costume set; the armour looks are then
        // kept.
        if (uint32_t set = ConstCostumeFindBodySet(itemData.fileId, 1)) {
            // Look 2 is skipped because the hat step owns it, so its entry in the slot table is
            // not read. Look 0, for example, takes costume slot 3, and look 4 takes slot 2.
            for (uint32_t look : {0u, 1u, 3u, 4u}) {
                data->looks[look] = ConstCostumeGetBodySlotValue(set, BODY_COSTUME_SLOT_OF_LOOK[look], profession) |
                                    itemData.modelParam << 16;
                data->dyes[look] = itemData.modelParam2;
            }
        }
    }
    uint32_t hat = ItemCliGetEquippedItem(inventory, SLOT_COSTUME_HAT, nullptr);
    if (costumes && (flags & VIS_COSTUME_HAT) && hat) {
        ItemCliData itemData = ItemCliGetData(hat);
        if (uint32_t set = ConstCostumeFindHatSet(itemData.fileId, 1)) {
            data->looks[2] = ConstCostumeGetHatProfessionValue(set, profession) | itemData.modelParam << 16;
            data->dyes[2] = itemData.modelParam2;
        }
    }
    uint32_t playerId = MissionCliGetPlayerId();
    // Without a player id or a name, an empty owner name is stored, which also replaces one left
    // from an earlier loan.
    const char16_t* name = playerId ? CharCliPlayerGetSecondName(playerId) : nullptr;
    StrCopy(data->ownerName, name ? name : u"", CHAR_HERO_OWNER_NAME_CHARS);
}

// Entry {7, 1, 2, 3, 1} becomes hero 7 at level 20 with value[0] = 1, value[2] = 2, value[3] = 3
// and the offered flag; value[1] stays 0. The array is local and freed on return, so receivers can
// use it only during the broadcast.
void HeroOffer(uint32_t value, uint32_t count, const uint32_t (*entries)[5]) {
    TArray<CharHeroData> offered{2};
    for (uint32_t i = 0; i < count; ++i) {
        CharHeroData data{};
        data.hero = entries[i][0];
        data.level = OFFERED_HERO_LEVEL;
        data.value[0] = entries[i][1];
        data.value[2] = entries[i][2];
        data.value[3] = entries[i][3];
        data.flags = entries[i][4] ? CHAR_HERO_FLAG_OFFERED : 0;
        offered.Append(data);
    }
    CharUiOfferedHeroes ui{offered.Ptr(), offered.Count(), value};
    Post(UI_MSG_HEROES_OFFERED, &ui);
}

// Start with *iterator at 0. The iterator is a plain index, so adding or removing records during a
// walk can skip or repeat one, and may invalidate the returned pointer.
const CharHeroActive* CharCliHeroEnumActive(uint32_t* iterator) {
    const TArray<CharHeroActive>& active = Heroes().active;
    return *iterator < active.Count() ? &active[(*iterator)++] : nullptr;
}

const CharHeroData* CharCliHeroEnumPool(uint32_t* iterator) {
    const TArray<CharHeroData>& pool = Heroes().pool;
    return *iterator < pool.Count() ? &pool[(*iterator)++] : nullptr;
}

const CharHeroActive* CharCliHeroFindAgent(uint32_t agent) {
    return FindActive(agent);
}

const CharHeroData* CharCliHeroGetData(uint32_t hero) {
    return FindPool(hero);
}

uint32_t CharCliHeroGetActiveCount() {
    return Heroes().active.Count();
}

uint32_t CharCliHeroGetPoolCount() {
    return Heroes().pool.Count();
}

// Goes from agent to active record to hero id to pool record, the same path HeroSetLevel takes.
const CharHeroData* CharCliHeroFindPool(uint32_t agent) {
    const CharHeroActive* active = FindActive(agent);
    return active ? FindPool(active->hero) : nullptr;
}

// An unknown hero also gives false, so false does not prove that the hero is available.
bool CharCliHeroIsDisabled(uint32_t hero) {
    const CharHeroData* data = FindPool(hero);
    return data && (data->flags & CHAR_HERO_FLAG_DISABLED);
}

// Releases both arrays together so that no active record is left without its pool record. No
// deactivation messages are sent.
void HeroClearAll() {
    Heroes().active.Release();
    Heroes().pool.Release();
}

// ---- Pets -------------------------------------------------------------------------------

void PetAdd(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t value1, uint32_t value2, uint32_t aiMode) {
    TArray<CharPet>& pets = Pets();
    uint32_t index = ChCliLowerBound(pets, agent, PetKey);
    if (index < pets.Count() && pets[index].agent == agent) {
        LogMsgAnsi(2, "PetAdd (agent %d, aiMode %d): Pet already added", agent, aiMode);
        return;
    }
    // The record owns the duplicated name; RemovePet, PetRename and PetClearAll free it.
    ChCliInsertAt(pets, index, CharPet{agent, owner, Dup(name), {value1, value2}, aiMode, 0});
    // The message carries only the agent and AI mode; a receiver that needs the name or owner asks
    // CharCliPetGet.
    CharUiPetValue ui{agent, aiMode};
    Post(UI_MSG_PET_ADDED, &ui);
}

void PetRemove(uint32_t agent) {
    TArray<CharPet>& pets = Pets();
    uint32_t index = ChCliLowerBound(pets, agent, PetKey);
    if (index >= pets.Count() || pets[index].agent != agent) {
        LogMsgAnsi(2, "PetRemove (agent %d): Pet not added", agent);
        return;
    }
    RemovePet(index);
}

// Unlike PetRemove, treats a missing pet as normal, so it can be called for agents that were not
// pets.
void PetForgetAgent(uint32_t agent) {
    TArray<CharPet>& pets = Pets();
    uint32_t index = ChCliLowerBound(pets, agent, PetKey);
    if (index < pets.Count() && pets[index].agent == agent)
        RemovePet(index);
}

void PetRename(uint32_t agent, const char16_t* name) {
    CharPet* pet = FindPet(agent);
    if (!pet) {
        LogMsgAnsi(2, "PetRename (agent %d): Pet data not reported", agent);
        return;
    }
    // The old name is freed before the new one is copied, so the argument must not be the record's
    // own name pointer. Pointers handed out earlier by CharCliPetGet or PetEnum become stale here.
    MemFree(pet->name);
    pet->name = Dup(name);
    PostValue(UI_MSG_PET_RENAMED, agent);
}

void PetSetAiMode(uint32_t agent, uint32_t mode) {
    if (CharPet* pet = FindPet(agent)) {
        pet->aiMode = mode;
        CharUiPetValue ui{agent, mode};
        Post(UI_MSG_PET_AI_MODE, &ui);
    }
}

void PetSetTarget(uint32_t agent, uint32_t target) {
    if (CharPet* pet = FindPet(agent)) {
        pet->target = target;
        CharUiPetValue ui{agent, target};
        Post(UI_MSG_PET_TARGET, &ui);
    }
}

// The copied name pointer still belongs to the table and stays valid until the pet is renamed or
// removed. When the pet is absent, *record is left untouched.
bool CharCliPetGet(uint32_t agent, CharPet* record) {
    const CharPet* pet = FindPet(agent);
    if (!pet)
        return false;
    *record = *pet;
    return true;
}

bool PetEnum(uint32_t* iterator, CharPet* record) {
    const TArray<CharPet>& pets = Pets();
    if (*iterator >= pets.Count())
        return false;
    *record = pets[(*iterator)++];
    return true;
}

// Names are separate allocations, so they are freed before the array that holds their pointers. No
// removal messages are sent.
void PetClearAll() {
    for (CharPet& pet : Pets())
        MemFree(pet.name);
    Pets().Release();
}

// ---- Member lists -----------------------------------------------------------------------

void MemberListAdd(CharPlayer* list, uint32_t playerId) {
    // Grows in fixed steps: the first add allocates 64 ids and the 65th moves them to a buffer of
    // 128.
    if (list->memberCount == list->memberAlloc) {
        uint32_t alloc = list->memberAlloc + PLAYER_MEMBER_CHUNK;
        auto* grown = static_cast<uint32_t*>(MemAlloc(alloc * sizeof(uint32_t), 0, __FILE__, __LINE__));
        // An empty list may have no buffer yet, so there is nothing to copy from.
        if (list->memberCount)
            memcpy(grown, list->members, list->memberCount * sizeof(uint32_t));
        MemFree(list->members);
        list->members = grown;
        list->memberAlloc = alloc;
    }
    list->members[list->memberCount++] = playerId;
}

void MemberListRemove(CharPlayer* list, uint32_t playerId) {
    for (uint32_t i = 0; i < list->memberCount; ++i) {
        if (list->members[i] == playerId) {
            // Fills the gap without shifting, so order is not kept: removing 5 from {5, 9, 12}
            // leaves {12, 9}. The buffer keeps its size for later adds.
            list->members[i] = list->members[--list->memberCount];
            return;
        }
    }
}

void MemberListSetOwner(CharPlayer* list, uint32_t playerId, uint32_t value) {
    // Owner and value are stored before the posts, so a receiver that looks them up already finds
    // the new ones.
    list->memberOwner = playerId;
    list->memberValue = value;
    for (uint32_t i = 0; i < list->memberCount; ++i)
        PostValue(UI_MSG_PLAYER_LINK_CHANGED, list->members[i]);
}
