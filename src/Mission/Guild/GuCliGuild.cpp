// The guild client's context, getters, resets and transactions.
#include <algorithm>
#include <cstring>
#include <new>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Cli/CliRequest.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliContext.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/MsgConn.h"

namespace {

// ---- The program's own operations ---------------------------------------------------


const GuCliOps kDefaultOps = {
    .broadcast = CliModuleBroadcast,
    .send = CliModuleSend,
    .chatAddCoded = CommCliChatAddCoded,
    .timeMs = TimeGetMs,
    .characterName = MissionCliGetCharacterName,
};
// Every call that leaves the module (broadcast, send, chat, clock, character name) goes through
// this pointer. It is shared by all contexts and never null, since GuCliSetOps puts the defaults
// back when given null.
const GuCliOps* s_ops = &kDefaultOps;

// Pool elements are rounded to 16 bytes so that every record stays aligned.
constexpr uint32_t GUILD_RECORD_BYTES = (sizeof(GuildCliGuild) + 15) & ~uint32_t{15};

// Ties the guild context to its property slot and the module reset. It returns a value only so
// that a static initializer can call it.
bool RegisterSlot() {
    PropRegisterCreate(PROP_ID_GUILD, GuCliContextCreate);
    PropRegisterDestroy(PROP_ID_GUILD, GuCliContextDestroy);
    // Leaving a game forgets the own guild and every guild record.
    CliModuleSetReset(CLI_MODULE_GUILD, GuildCliReset);
    return true;
}

// Runs RegisterSlot during static initialization, so no start-up code has to call it. Nothing
// reads the flag afterwards.
[[maybe_unused]] const bool s_slotRegistered = RegisterSlot();

// Looked up anew on each call and not cached, because the answer depends on which property context
// is current.
GuCliContext* Ctx() {
    return GuCliContextGet();
}

// Index 0 is resolved to the own guild by GuCliFind, so the getters built on this accept 0 for "my
// guild".
const GuildCliGuild* Guild(uint32_t guildIndex) {
    return GuCliFind(Ctx(), guildIndex);
}

// Field calls are chained in wire order and the chain ends in Send(), which hands the finished
// bytes to the current operations. A test or tool that swaps the operations therefore sees each
// request.
class CGuRequest : public TCliRequest<CGuRequest> {
public:
    using TCliRequest::TCliRequest;
    void Send() const { s_ops->send(Size(), Data()); }
};

// A request refused here reaches the interface as the same message that server message 305
// produces, so listeners need one path for both.
void Fail(uint32_t transactionId, uint32_t code) {
    UiMsgGuildTransactionFailed msg{transactionId, code};
    GuCliBroadcast(UI_MSG_GUILD_TRANSACTION_FAILED, &msg);
}

// True when the player's rank passes; otherwise the failure with code 25.
bool RankAbove(uint32_t transactionId, uint32_t rank) {
    // The comparison is strict: a limit of 3 lets rank 4 and up through, a limit of 4 only rank 5
    // and up.
    if (Ctx()->rank > rank)
        return true;
    Fail(transactionId, GUILD_CODE_RANK);
    return false;
}

void NameRequest(uint32_t id, uint32_t transactionId, const char16_t* name) {
    CGuRequest(id).U32(transactionId).Text(name, GUILD_PLAYER_CHARS).Send();
}

// The slot number means something to this client only, so the request carries the invitation's key
// and kind instead. The invitation stays in its slot here; server messages are what remove it.
void InviteAnswer(uint32_t id, uint32_t transactionId, uint32_t slot) {
    const GuildCliInvite* invite = GuildCliInviteGet(slot);
    // Covers slot 0, a slot past the end and a slot already emptied, all of which
    // GuildCliInviteGet answers with null.
    if (!invite)
        return Fail(transactionId, GUILD_CODE_NO_INVITATION);
    CGuRequest(id).U32(transactionId).Bytes(invite->key, GUILD_KEY_BYTES).U32(invite->kind).Send();
}

// Steps a cursor over the occupied slots. A cursor of 0 starts at slot 1, skipping the reserved
// one. With slots 1 and 3 occupied, the cursor goes 0, 1, 3, and the next call returns false with
// the cursor still at 3. Removing the entry under the cursor does not disturb the walk, because
// slots never shift.
template <class T>
bool NextSlot(const std::vector<std::unique_ptr<T>>& slots, uint32_t* cursor) {
    for (uint32_t at = *cursor + 1; at < slots.size(); ++at) {
        if (slots[at]) {
            *cursor = at;
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- Shared with the module's sources -----------------------------------------------

bool GuildKey::operator==(const GuildKey& o) const {
    return memcmp(bytes, o.bytes, GUILD_KEY_BYTES) == 0;
}
// Hashes exactly the bytes that operator== compares, which the unordered map needs for equal keys
// to meet in one bucket.
size_t GuildKeyHash::operator()(const GuildKey& key) const {
    return HashBytes(key.bytes, GUILD_KEY_BYTES);
}
// Copies the bytes, so a map key never points into a guild record that may later go back to the
// pool.
GuildKey GuildKeyOf(const uint8_t* bytes) {
    GuildKey key;
    memcpy(key.bytes, bytes, GUILD_KEY_BYTES);
    return key;
}

// Both slot tables start with an empty slot 0, which leaves 0 free to mean "no slot" and to serve
// as the start value of a cursor. MISSIONS stands for "no hall map".
GuCliContext::GuCliContext() : hallMap(MISSIONS) {
    members.resize(1);
    invites.resize(1);
}

// The guild table holds plain pointers into the pool, so the records are given back here, while
// the pool member still exists. The other tables own their entries and release them by themselves.
GuCliContext::~GuCliContext() {
    GuCliFreeGuilds(this);
}

GuCliContext* GuCliContextGet() {
    auto* context = static_cast<GuCliContext*>(PropGet(PROP_ID_GUILD));
    ASSERTMSG(context, "s_context");
    return context;
}

const GuCliOps& GuCliOpsNow() {
    return *s_ops;
}

void GuCliBroadcast(uint32_t msgId, void* data) {
    s_ops->broadcast(msgId, data);
}

// With no own guild, index 0 stays 0 and finds nothing, since RecordBegin never makes a record
// there. Callers for whom 0 means "no guild" must test it before calling, or they get the own
// guild.
GuildCliGuild* GuCliFind(GuCliContext* c, uint32_t guildIndex) {
    if (!guildIndex)
        guildIndex = c->ownIndex;
    return guildIndex < c->guilds.size() ? c->guilds[guildIndex] : nullptr;
}

// Index 0 is not turned into the own guild here, and the caller must bound the index, because the
// table grows to index + 1 entries. Asking for 12 in an empty table makes 13 entries, 12 of them
// null. Growth moves the table but not the records, so record pointers stay valid.
GuildCliGuild* GuCliFindOrMake(GuCliContext* c, uint32_t guildIndex) {
    if (c->guilds.size() <= guildIndex)
        c->guilds.resize(guildIndex + 1, nullptr);
    GuildCliGuild*& slot = c->guilds[guildIndex];
    if (!slot) {
        // The size is the record's size rounded up to a multiple of 16; a record of 40 bytes would
        // take (40 + 15) & ~15 = 48. Placement new then zeroes the fields before the values below
        // are set.
        void* memory = SparePoolAlloc(&c->pool, GUILD_RECORD_BYTES, "GuildClient::Guild");
        slot = new (memory) GuildCliGuild{};
        slot->faction = GUILD_FACTION_NONE;
        slot->territory = GUILD_TERRITORY_NONE;
        slot->guildIndex = guildIndex;
    }
    return slot;
}

// The key map and the marked index refer to the records and are dropped with them. The own index
// and the links in alliance entries are left to the caller.
void GuCliFreeGuilds(GuCliContext* c) {
    for (GuildCliGuild* record : c->guilds) {
        if (record)
            SparePoolFree(&c->pool, record);
    }
    c->guilds.clear();
    c->guildsByKey.clear();
    c->markedIndex = 0;
}

// Compares keys rather than guild indices, so it also finds an entry whose link to a record has
// been reset to 0.
GuildCliAlliance* GuCliAllianceFind(GuCliContext* c, const uint8_t* key) {
    for (auto& entry : c->alliance) {
        if (memcmp(entry->key, key, GUILD_KEY_BYTES) == 0)
            return entry.get();
    }
    if (c->allianceOwn && memcmp(c->allianceOwn->key, key, GUILD_KEY_BYTES) == 0)
        return c->allianceOwn.get();
    return nullptr;
}

// The records outlive the alliance entries, so their allied flag is taken off first. Entries with
// index 0 are skipped, because GuCliFind would resolve 0 to the own guild and clear the wrong
// flag. The own entry is kept.
void GuCliAllianceFreeList(GuCliContext* c) {
    for (auto& entry : c->alliance) {
        if (GuildCliGuild* record = entry->guildIndex ? GuCliFind(c, entry->guildIndex) : nullptr)
            record->flags &= ~GUILD_FLAG_ALLIED;
    }
    c->alliance.clear();
}

// The slot must be occupied. The kind is checked against the same limit as in OnInvite, so only
// invitations that were counted up are counted down.
void GuCliInviteRemove(GuCliContext* c, uint32_t slot) {
    std::unique_ptr<GuildCliInvite>& invite = c->invites[slot];
    if (invite->kind < GUILD_INVITE_KINDS)
        --c->inviteCounts[invite->kind];
    invite.reset();
    // The table does not shrink; the slot is reused by a later invitation, the last one freed
    // going first.
    c->inviteFree.push_back(slot);
}

// The slot must be occupied. The name lookup is erased while the member still exists, since the
// key is read from it.
void GuCliMemberRemove(GuCliContext* c, uint32_t slot) {
    std::unique_ptr<GuildCliMember>& member = c->members[slot];
    c->membersByName.erase(member->name);
    --c->memberCount;
    // Counted under the rank it had when added; a rank changed since is counted down
    // where it stands now, never below zero.
    if (member->rank < GUILD_RANKS && c->rankCounts[member->rank])
        --c->rankCounts[member->rank];
    member.reset();
    c->memberFree.push_back(slot);
}

// The free list has to go along with the table: its slot numbers would otherwise point past the
// new end. The resize brings back the reserved slot 0.
void GuCliMembersFree(GuCliContext* c) {
    c->members.clear();
    c->members.resize(1);
    c->memberFree.clear();
    c->membersByName.clear();
    c->memberCount = 0;
    std::fill(std::begin(c->rankCounts), std::end(c->rankCounts), 0u);
}

// Removes invitations without telling the interface; callers follow with a broadcast that covers
// the whole reset.
void GuCliInvitesFree(GuCliContext* c) {
    c->invites.clear();
    c->invites.resize(1);
    c->inviteFree.clear();
    std::fill(std::begin(c->inviteCounts), std::end(c->inviteCounts), 0u);
}

// The operation may be unset or return null. Both leave an empty name, which
// GuildCliGetCharacterName reports as null.
void GuCliCopyCharacterName(GuCliContext* c) {
    const char16_t* name = s_ops->characterName ? s_ops->characterName() : nullptr;
    StrCopy(c->characterName, name ? name : u"", GUILD_PLAYER_CHARS);
}

// Invitations, the guild list and the guild records stay; callers that want those gone clear them
// as well.
void GuCliClearOwn(GuCliContext* c, bool copyName) {
    memset(c->ownKey, 0, sizeof(c->ownKey));
    c->ownIndex = 0;
    c->hallMap = MISSIONS;
    c->announcement[0] = 0;
    c->author[0] = 0;
    c->rank = 0;
    GuCliAllianceFreeList(c);
    c->allianceOwn.reset();
    // Sent midway: listeners already see no own guild, rank 0 and no alliance, while events and
    // members are still held.
    GuCliBroadcast(UI_MSG_GUILD_ALLIANCE_CLEARED);
    c->events.clear();
    GuCliMembersFree(c);
    if (copyName)
        GuCliCopyCharacterName(c);
}

// ---- Operations, slot, resets ---------------------------------------------------------

const GuCliOps* GuCliGetOps() {
    return s_ops;
}

// The pointer is kept, not the contents, so the given table must outlive its use.
void GuCliSetOps(const GuCliOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

void* GuCliContextCreate() {
    return new GuCliContext();
}

void GuCliContextDestroy(void* context) {
    delete static_cast<GuCliContext*>(context);
}

// Guild indices lose their meaning when the records go, so alliance links are set to 0. The
// entries keep their keys, and RecordEnd links them again by key when a record for the same guild
// arrives.
void GuildCliReset() {
    GuCliContext* c = Ctx();
    c->ownIndex = 0;
    c->rank = 0;
    if (c->allianceOwn)
        c->allianceOwn->guildIndex = 0;
    for (auto& entry : c->alliance)
        entry->guildIndex = 0;
    GuCliFreeGuilds(c);
}

// Forgets only which guild is the player's and the rank in it; records, alliance and members
// remain.
void GuildCliResetOwn() {
    GuCliContext* c = Ctx();
    c->ownIndex = 0;
    c->rank = 0;
}

// The full reset. The closing broadcast comes last, so listeners that query the getters find
// everything already empty.
void GuildCliClear() {
    GuCliContext* c = Ctx();
    GuCliClearOwn(c, false);
    c->loginValue = 0;
    GuCliInvitesFree(c);
    c->characterName[0] = 0;
    c->rosterComplete = false;
    c->list.clear();
    std::fill(std::begin(c->listCounts), std::end(c->listCounts), 0u);
    // Marks the list as finished, so that the next list entry starts a new one.
    c->listComplete = true;
    GuCliFreeGuilds(c);
    c->memberUpdate.reset();
    GuCliBroadcast(UI_MSG_GUILD_CLEARED);
}

// ---- Getters ------------------------------------------------------------------------

uint32_t GuildCliGetPlayerGuild() {
    return Ctx()->ownIndex;
}
// Returns the own guild's key, held in the context; it is never null, and its bytes are zeroed
// when the own guild is cleared.
const uint8_t* GuildCliGetPlayerRecord() {
    return Ctx()->ownKey;
}
uint32_t GuildCliGetPlayerRank() {
    return Ctx()->rank;
}
uint32_t GuildCliGetLoginValue() {
    return Ctx()->loginValue;
}
const GuildCliGuild* GuildCliGetGuild(uint32_t guildIndex) {
    return Guild(guildIndex);
}
// The pointer leads into the held record. A later record message rewrites that text in place, and
// freeing the guild table ends its life.
const char16_t* GuildCliGetName(uint32_t guildIndex) {
    const GuildCliGuild* g = Guild(guildIndex);
    return g ? g->name : nullptr;
}
const char16_t* GuildCliGetTag(uint32_t guildIndex) {
    const GuildCliGuild* g = Guild(guildIndex);
    return g ? g->tag : nullptr;
}
uint32_t GuildCliGetLevel(uint32_t guildIndex) {
    const GuildCliGuild* g = Guild(guildIndex);
    return g ? g->level : 0;
}
// An emblem is given out only from GUILD_EMBLEM_LEVEL up, even when the record holds one for a
// lower level.
const uint32_t* GuildCliGetEmblem(uint32_t guildIndex) {
    const GuildCliGuild* g = Guild(guildIndex);
    return g && g->level >= GUILD_EMBLEM_LEVEL ? g->emblem : nullptr;
}
uint32_t GuildCliGetValueC(uint32_t guildIndex) {
    const GuildCliGuild* g = Guild(guildIndex);
    return g ? g->valueC : 0;
}
uint32_t GuildCliGetValueD(uint32_t guildIndex) {
    const GuildCliGuild* g = Guild(guildIndex);
    return g ? g->valueD : 0;
}
uint32_t GuildCliGetValueE(uint32_t guildIndex) {
    const GuildCliGuild* g = Guild(guildIndex);
    return g ? g->valueE : 0;
}
void GuildCliGetFaction(uint32_t guildIndex, uint32_t* faction, uint32_t* points) {
    const GuildCliGuild* g = Guild(guildIndex);
    *faction = g ? g->faction : GUILD_FACTION_NONE;
    *points = g ? g->factionPoints : 0;
}
uint32_t GuildCliGetTerritory(uint32_t guildIndex) {
    const GuildCliGuild* g = Guild(guildIndex);
    return g ? g->territory : GUILD_TERRITORY_NONE;
}
bool GuildCliIsAllied(uint32_t guildIndex) {
    const GuildCliGuild* g = Guild(guildIndex);
    return g && (g->flags & GUILD_FLAG_ALLIED);
}
bool GuildCliIsFlagged(uint32_t guildIndex) {
    const GuildCliGuild* g = Guild(guildIndex);
    return g && (g->flags & GUILD_FLAG_FLAGGED);
}
uint32_t GuildCliGetMarkedGuild() {
    return Ctx()->markedIndex;
}
// The map is reported only while the own guild's record is held and its level reaches
// GUILD_HALL_LEVEL. Otherwise the answer is MISSIONS, whatever value message 301 stored.
uint32_t GuildCliGetHallMap() {
    const GuildCliGuild* own = Ctx()->ownIndex ? Guild(0) : nullptr;
    return own && own->level >= GUILD_HALL_LEVEL ? Ctx()->hallMap : MISSIONS;
}
const GuildCliMapGuild* GuildCliFindMapGuild(uint32_t) {
    return nullptr;
}
uint32_t GuildCliGetFrontierValue() {
    return 0;
}
const char16_t* GuildCliGetAnnouncement() {
    return Ctx()->announcement;
}
// With no announcement the empty announcement itself is returned, so an author without a text is
// never shown and the result is never null.
const char16_t* GuildCliGetAnnouncementAuthor() {
    GuCliContext* c = Ctx();
    return c->announcement[0] ? c->author : c->announcement;
}
const char16_t* GuildCliGetCharacterName() {
    GuCliContext* c = Ctx();
    return c->characterName[0] ? c->characterName : nullptr;
}
bool GuildCliIsRosterComplete() {
    return Ctx()->rosterComplete;
}
// Looking at the front entry is enough, because OnAllianceAdd inserts a leading guild there.
// Without one the own guild counts as the leader, and 0 means no guild at all.
uint32_t GuildCliGetAllianceLeader() {
    GuCliContext* c = Ctx();
    if (!c->alliance.empty() && c->alliance.front()->relation == GUILD_RELATION_LEADER)
        return c->alliance.front()->guildIndex;
    return c->allianceOwn ? c->allianceOwn->guildIndex : 0;
}
bool GuildCliIsLeader() {
    GuCliContext* c = Ctx();
    // The own index is tested first because without a guild both sides of the last comparison can
    // be 0 and would match.
    return c->ownIndex && c->rank == GUILD_RANK_LEADER && GuildCliGetAllianceLeader() == c->ownIndex;
}

namespace {

// Unlike the record getters, this compares the index as given and does not take 0 for the own
// guild.
const GuildCliAlliance* AllianceOf(uint32_t guildIndex) {
    GuCliContext* c = Ctx();
    for (auto& entry : c->alliance) {
        if (entry->guildIndex == guildIndex)
            return entry.get();
    }
    return c->allianceOwn && c->allianceOwn->guildIndex == guildIndex ? c->allianceOwn.get() : nullptr;
}

}  // namespace

const uint8_t* GuildCliAllianceGetKey(uint32_t guildIndex) {
    const GuildCliAlliance* entry = AllianceOf(guildIndex);
    return entry ? entry->key : nullptr;
}
uint32_t GuildCliAllianceGetRelation(uint32_t guildIndex) {
    const GuildCliAlliance* entry = AllianceOf(guildIndex);
    return entry ? entry->relation : 0;
}
// Null starts the walk. Entries A and B give A, B, then null. The own entry appears only when no
// others are listed, and passing it back ends the walk. Testing i + 1 rather than size - 1 keeps
// an empty list from wrapping around.
const GuildCliAlliance* GuildCliAllianceNext(const GuildCliAlliance* entry) {
    GuCliContext* c = Ctx();
    if (!entry)
        return c->alliance.empty() ? c->allianceOwn.get() : c->alliance.front().get();
    for (size_t i = 0; i + 1 < c->alliance.size(); ++i) {
        if (c->alliance[i].get() == entry)
            return c->alliance[i + 1].get();
    }
    return nullptr;
}
void GuildCliAllianceFaction(uint32_t* faction, uint32_t* points) {
    GuCliContext* c = Ctx();
    *faction = GUILD_FACTION_NONE;
    *points = 0;
    if (c->alliance.empty()) {
        if (c->allianceOwn)
            GuildCliGetFaction(c->allianceOwn->guildIndex, faction, points);
        return;
    }
    // The front entry decides the faction; if its record is not held, the result stays at no
    // faction and 0 points.
    const GuildCliGuild* first = c->alliance.front()->guildIndex ? GuCliFind(c, c->alliance.front()->guildIndex) : nullptr;
    if (!first)
        return;
    *faction = first->faction;
    for (auto& entry : c->alliance) {
        const GuildCliGuild* g = entry->guildIndex ? GuCliFind(c, entry->guildIndex) : nullptr;
        // Adds up entries with a relation above 1 whose guild shares the front guild's faction.
        // With faction 1 in front, entries of relation 2 / faction 1 / 300 points, relation 1 /
        // faction 1 / 200 and relation 2 / faction 0 / 50 give 300.
        if (entry->relation > 1 && g && g->faction == first->faction)
            *points += g->factionPoints;
    }
}
// A binary search, so it relies on the order by number that OnListEnd establishes. The pointer
// leads into the list and ends with the next list's first entry.
const GuildCliListEntry* GuildCliListFind(uint32_t number) {
    const std::vector<GuildCliListEntry>& list = Ctx()->list;
    auto it = std::lower_bound(list.begin(), list.end(), number,
                               [](const GuildCliListEntry& e, uint32_t n) { return e.number < n; });
    return it != list.end() && it->number == number ? &*it : nullptr;
}
uint32_t GuildCliListGetValue() {
    return Ctx()->listValue8;
}
uint32_t GuildCliListCount(uint32_t kind) {
    return kind < GUILD_LIST_KINDS ? Ctx()->listCounts[kind] : 0;
}
// The pointer leads into a growing vector, so it must not be kept past the arrival of another
// event.
const GuildCliEvent* GuildCliEventGet(uint32_t position) {
    const std::vector<GuildCliEvent>& events = Ctx()->events;
    return position < events.size() ? &events[position] : nullptr;
}
const GuildCliInvite* GuildCliInviteGet(uint32_t slot) {
    GuCliContext* c = Ctx();
    return slot && slot < c->invites.size() ? c->invites[slot].get() : nullptr;
}
const uint8_t* GuildCliInviteGetKey(uint32_t slot) {
    const GuildCliInvite* invite = GuildCliInviteGet(slot);
    return invite ? invite->key : nullptr;
}
uint32_t GuildCliInviteCount(uint32_t kind) {
    return kind < GUILD_INVITE_KINDS ? Ctx()->inviteCounts[kind] : 0;
}
bool GuildCliInviteNext(uint32_t* cursor) {
    return NextSlot(Ctx()->invites, cursor);
}
const GuildCliMember* GuildCliMemberGet(uint32_t slot) {
    GuCliContext* c = Ctx();
    return slot && slot < c->members.size() ? c->members[slot].get() : nullptr;
}
// Goes from name to slot to member. A null name is answered with null before the map is asked,
// since a string cannot be built from it.
const GuildCliMember* GuildCliMemberFind(const char16_t* name) {
    GuCliContext* c = Ctx();
    const auto found = name ? c->membersByName.find(name) : c->membersByName.end();
    return found == c->membersByName.end() ? nullptr : GuildCliMemberGet(found->second);
}
bool GuildCliMemberNext(uint32_t* cursor) {
    return NextSlot(Ctx()->members, cursor);
}
uint32_t GuildCliMemberCount() {
    return Ctx()->memberCount;
}
uint32_t GuildCliMemberCountRank(uint32_t rank) {
    return rank < GUILD_RANKS ? Ctx()->rankCounts[rank] : 0;
}
// Ranks 3, 4 and 5 count together: counts of 4, 2 and 1 give 7.
uint32_t GuildCliMemberCountOfficers() {
    const uint32_t* counts = Ctx()->rankCounts;
    return counts[3] + counts[4] + counts[5];
}

// ---- Transactions -------------------------------------------------------------------

void GuildCliRequest179(uint32_t transactionId, const char16_t* name) {
    if (RankAbove(transactionId, 4))
        NameRequest(179, transactionId, name);
}
void GuildCliRequest180(uint32_t transactionId, const char16_t* name) {
    // This one demands the leader's rank exactly, rather than a rank above some limit.
    if (Ctx()->rank != GUILD_RANK_LEADER)
        return Fail(transactionId, GUILD_CODE_RANK);
    NameRequest(180, transactionId, name);
}
void GuildCliRequest181(uint32_t transactionId, const char16_t* name, uint32_t mode) {
    // Mode 0 needs a higher rank than the other modes: a player of rank 4 may send modes 1 and 2
    // but gets the rank failure for mode 0.
    if (RankAbove(transactionId, mode == 0 ? 4 : 3))
        CGuRequest(181).U32(transactionId).Text(name, GUILD_NAME_CHARS).U32(mode).Send();
}
void GuildCliInviteAccept(uint32_t transactionId, uint32_t slot) {
    InviteAnswer(182, transactionId, slot);
}
void GuildCliInviteDecline(uint32_t transactionId, uint32_t slot) {
    InviteAnswer(183, transactionId, slot);
}
void GuildCliRequest184(uint32_t transactionId, const char16_t* name) {
    if (RankAbove(transactionId, 3))
        NameRequest(184, transactionId, name);
}
void GuildCliRequest185(uint32_t transactionId, uint16_t value) {
    if (RankAbove(transactionId, 4))
        CGuRequest(185).U32(transactionId).U32(value).Send();
}
void GuildCliRequest186(uint32_t transactionId, const char16_t* name) {
    if (RankAbove(transactionId, 3))
        NameRequest(186, transactionId, name);
}
void GuildCliRequest187(uint32_t transactionId) {
    CGuRequest(187).U32(transactionId).Send();
}
void GuildCliRequest188(uint32_t transactionId) {
    // When the own guild leads the alliance, nothing is sent and no failure is broadcast. The same
    // holds with neither guild nor alliance, where both sides are 0.
    if (GuildCliGetAllianceLeader() != Ctx()->ownIndex)
        CGuRequest(188).U32(transactionId).Send();
}
void GuildCliRequest189(uint32_t transactionId, const char16_t* name) {
    if (RankAbove(transactionId, 3))
        NameRequest(189, transactionId, name);
}
void GuildCliRequest191(uint32_t transactionId, const char16_t* name, uint32_t mode) {
    // The mode goes before the name here, while request 181 puts it after; the field order belongs
    // to each message.
    if (RankAbove(transactionId, 3))
        CGuRequest(191).U32(transactionId).U32(mode).Text(name, GUILD_NAME_CHARS).Send();
}
void GuildCliSetAnnouncement(uint32_t transactionId, const char16_t* text) {
    if (RankAbove(transactionId, 3))
        CGuRequest(190).U32(transactionId).Text(text, GUILD_ANNOUNCEMENT_CHARS).Send();
}

// Maps the interface's transaction types to requests. The value is an invitation slot for 4, 5, 7
// and 8 and a 16-bit number for 12, where 0x10005 would be sent as 5; the other types ignore it.
void GuildCliTransaction(uint32_t type, uint32_t transactionId, const char16_t* name, uint32_t value) {
    switch (type) {
        case 1: return GuildCliRequest179(transactionId, name);
        case 2: return GuildCliRequest180(transactionId, name);
        case 3:
        case 15: return GuildCliRequest187(transactionId);
        case 4:
        case 5: return GuildCliInviteAccept(transactionId, value);
        case 6: return GuildCliRequest181(transactionId, name, 0);
        case 7:
        case 8: return GuildCliInviteDecline(transactionId, value);
        case 9: return GuildCliRequest181(transactionId, name, 1);
        case 10: return GuildCliRequest181(transactionId, name, 2);
        case 11: return GuildCliRequest184(transactionId, name);
        case 12: return GuildCliRequest185(transactionId, static_cast<uint16_t>(value));
        case 13: return GuildCliRequest186(transactionId, name);
        case 14: return GuildCliRequest188(transactionId);
        case 16: return GuildCliRequest189(transactionId, name);
        case 17: return GuildCliRequest191(transactionId, name, 0);
        case 18: return GuildCliRequest191(transactionId, name, 2);
        default: LogMsgAnsi(LOG_TYPE_ERROR, "GuildCli: unknown transaction type %u", type);
    }
}
