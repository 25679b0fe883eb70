// The guild channel's server messages (277-307): each reads its decoded record, changes
// the guild context and tells the interface. A message that names a record the client
// does not hold is dropped with one log line: the server's stream is not trusted to name
// only what it sent before.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtContext.h"
#include "Mission/Cli/CliRecord.h"
#include "Mission/Guild/GuCliContext.h"
#include "Net/Msg/GameMsgCat.h"

namespace {

// The announcement's chat line: its author and text as literals.
constexpr uint32_t GUILD_ANNOUNCEMENT_TEXT = 532;
// The largest guild index the wire can carry.
constexpr uint32_t GUILD_INDEX_LIMIT = 0x10000;

// Only logs: nothing is broadcast, and handlers call it before they change any field the interface
// can see.
void Refuse(uint32_t id, const char* why) {
    LogMsgAnsi(LOG_TYPE_ERROR, "GuildCli: message %u dropped: %s", id, why);
}

// Each read moves the reader on, so the whole emblem has to be taken for the fields after it to
// line up.
void Emblem(CRecord& r, uint32_t emblem[GUILD_EMBLEM_WORDS]) {
    for (uint32_t i = 0; i < GUILD_EMBLEM_WORDS; ++i)
        emblem[i] = r.U32();
}

void Key(CRecord& r, uint8_t key[GUILD_KEY_BYTES]) {
    memcpy(key, r.Bytes(GUILD_KEY_BYTES), GUILD_KEY_BYTES);
}

// A text area of the wire kept in a smaller field: the first chars - 1 units.
void TextInto(CRecord& r, uint32_t areaChars, char16_t* out, uint32_t chars) {
    // The buffer has the announcement's size, so areaChars must not exceed that. The area is read
    // at its full wire width, which keeps the following fields in place even when the target field
    // is shorter.
    char16_t area[GUILD_ANNOUNCEMENT_CHARS];
    r.Text(area, areaChars);
    StrCopy(out, area, chars);
}

// The message carries a pointer to the entry, which the context goes on owning.
void AllianceEntryBroadcast(const GuildCliAlliance* entry) {
    UiMsgGuildAllianceEntry msg{entry};
    GuCliBroadcast(UI_MSG_GUILD_ALLIANCE_ENTRY, &msg);
}

void AllianceRemovedBroadcast(uint32_t guildIndex) {
    UiMsgGuildIndex msg{guildIndex};
    GuCliBroadcast(UI_MSG_GUILD_ALLIANCE_REMOVED, &msg);
}

// The slot is already empty when the broadcast goes out, so a listener must use the slot number
// only to drop what it shows; looking the invitation up gives null.
void InviteRemove(GuCliContext* c, uint32_t slot, bool tell) {
    GuCliInviteRemove(c, slot);
    if (tell) {
        UiMsgGuildSlot msg{slot};
        GuCliBroadcast(UI_MSG_GUILD_INVITE_REMOVED, &msg);
    }
}

// Removal empties slots without moving others or shrinking the table, so walking by index while
// removing skips nothing.
void InvitesOfKindRemove(GuCliContext* c, uint32_t kind, bool tell) {
    for (uint32_t slot = 1; slot < c->invites.size(); ++slot) {
        if (c->invites[slot] && c->invites[slot]->kind == kind)
            InviteRemove(c, slot, tell);
    }
}

// A listed entry taken out of the alliance: unlinked, told, and the own entry shown again
// when the leading guild went.
void AllianceRemoveListed(GuCliContext* c, size_t at) {
    // The entry is moved into a local first, so its index and relation can still be read after the
    // erase. The broadcast then finds the list already without it.
    std::unique_ptr<GuildCliAlliance> entry = std::move(c->alliance[at]);
    c->alliance.erase(c->alliance.begin() + static_cast<ptrdiff_t>(at));
    AllianceRemovedBroadcast(entry->guildIndex);
    // OnAllianceAdd reported the own entry as removed when the leading guild came in; this shows
    // it again.
    if (entry->relation == GUILD_RELATION_LEADER && c->allianceOwn)
        AllianceEntryBroadcast(c->allianceOwn.get());
}

// The flag on the record is cleared by key even when no alliance entry exists.
void OnAllianceRemove(GuCliContext* c, const uint8_t* key) {
    auto byKey = c->guildsByKey.find(GuildKeyOf(key));
    if (byKey != c->guildsByKey.end())
        byKey->second->flags &= ~GUILD_FLAG_ALLIED;
    GuildCliAlliance* entry = GuCliAllianceFind(c, key);
    if (!entry)
        return;
    // Removing the own guild means leaving the alliance: all listed entries go, while the own
    // entry stays and is shown alone again.
    if (entry == c->allianceOwn.get()) {
        GuCliAllianceFreeList(c);
        GuCliBroadcast(UI_MSG_GUILD_ALLIANCE_CLEARED);
        AllianceEntryBroadcast(c->allianceOwn.get());
        return;
    }
    for (size_t i = 0; i < c->alliance.size(); ++i) {
        if (c->alliance[i].get() == entry)
            return AllianceRemoveListed(c, i);
    }
}

void OnAllianceAdd(GuCliContext* c, CRecord& r) {
    const uint32_t guildIndex = r.U32();
    uint8_t key[GUILD_KEY_BYTES];
    Key(r, key);
    const uint32_t relation = r.U32();
    const uint32_t value = r.U32();
    // Index 0 is tested here because GuCliFind would take it for the own guild.
    GuildCliGuild* record = guildIndex ? GuCliFind(c, guildIndex) : nullptr;
    if (!record) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Guild: %d Rank: %d", static_cast<int>(guildIndex), static_cast<int>(relation));
        return;
    }
    // An entry of relation 2 settles the pending invitations of kind 0, which are removed one by
    // one with a broadcast each.
    if (relation == 2)
        InvitesOfKindRemove(c, 0, true);
    // An entry already there with the key goes first, as a removal would take it.
    for (size_t i = 0; i < c->alliance.size(); ++i) {
        // Keeps the list to one entry per key, so a repeated message replaces the old entry
        // instead of doubling it.
        if (memcmp(c->alliance[i]->key, key, GUILD_KEY_BYTES) == 0) {
            AllianceRemoveListed(c, i);
            break;
        }
    }
    auto entry = std::make_unique<GuildCliAlliance>();
    entry->guildIndex = guildIndex;
    entry->value = value;
    entry->relation = relation;
    memcpy(entry->key, key, GUILD_KEY_BYTES);
    // Taken before the move, which leaves the smart pointer null. The entry itself does not move
    // in memory, so the pointer stays good for the broadcast below.
    const GuildCliAlliance* added = entry.get();
    if (relation == GUILD_RELATION_LEADER) {
        // The interface is told that the own entry went, as the leading guild takes its place, but
        // the object stays in allianceOwn for when the leader leaves.
        if (c->allianceOwn)
            AllianceRemovedBroadcast(c->allianceOwn->guildIndex);
        // The front position is what GuildCliGetAllianceLeader and GuildCliAllianceFaction look
        // at, so a leading guild must never be appended.
        c->alliance.insert(c->alliance.begin(), std::move(entry));
    } else {
        c->alliance.push_back(std::move(entry));
    }
    AllianceEntryBroadcast(added);
    record->flags |= GUILD_FLAG_ALLIED;
}

void OnOwnGuild(GuCliContext* c, CRecord& r) {
    const uint32_t guildIndex = r.U32();
    uint8_t key[GUILD_KEY_BYTES];
    Key(r, key);
    const uint32_t rank = r.U32();
    // Index 0 is a valid message and means no guild; any other index must name a record already
    // held. The check comes before the first change, so a refused message leaves the old own guild
    // intact.
    const GuildCliGuild* record = guildIndex ? GuCliFind(c, guildIndex) : nullptr;
    if (guildIndex && !record)
        return Refuse(279, "guild");
    c->ownIndex = guildIndex;
    memcpy(c->ownKey, key, GUILD_KEY_BYTES);
    c->rank = rank;
    // Invitations of kind 2 end without a broadcast for each, unlike those removed in
    // OnAllianceAdd.
    InvitesOfKindRemove(c, 2, false);
    c->inviteCounts[2] = 0;
    GuCliCopyCharacterName(c);
    // The own entry is built anew, with the leader's relation: until another leading guild is
    // listed, the own guild counts as leading.
    c->allianceOwn.reset();
    if (guildIndex) {
        c->allianceOwn = std::make_unique<GuildCliAlliance>();
        c->allianceOwn->guildIndex = guildIndex;
        c->allianceOwn->relation = GUILD_RELATION_LEADER;
        memcpy(c->allianceOwn->key, key, GUILD_KEY_BYTES);
    }
    // Zeroed, so name and tag stay null when the player has no guild. Otherwise both point into
    // the held record, while the emblem is copied.
    UiMsgGuildJoined msg{};
    if (record) {
        msg.name = record->name;
        msg.tag = record->tag;
        memcpy(msg.emblem, record->emblem, sizeof(msg.emblem));
    }
    GuCliBroadcast(UI_MSG_GUILD_JOINED, &msg);
}

// The fields 287 and 288 share up to the emblem, then the alliance check and the key table.
GuildCliGuild* RecordBegin(GuCliContext* c, uint32_t id, uint32_t guildIndex, const uint8_t* key) {
    // Zero is reserved for "own guild" or "none". The upper limit keeps a wire value from growing
    // the guild table past 65536 entries: 0xFFFF is accepted, 0x10000 is not.
    if (!guildIndex || guildIndex >= GUILD_INDEX_LIMIT) {
        Refuse(id, "guild index");
        return nullptr;
    }
    GuildCliGuild* record = GuCliFindOrMake(c, guildIndex);
    // A different key means that the index now belongs to another guild. What the short form does
    // not carry is reset, or the new guild would keep the former one's flags, values and
    // territory.
    if (memcmp(record->key, key, GUILD_KEY_BYTES) != 0) {
        auto old = c->guildsByKey.find(GuildKeyOf(record->key));
        // The mapping is erased only if it still leads to this record; another record may have
        // taken over the old key since, and that link must survive.
        if (old != c->guildsByKey.end() && old->second == record)
            c->guildsByKey.erase(old);
        record->flags = 0;
        record->valueC = 0;
        record->valueD = 0;
        record->territory = GUILD_TERRITORY_NONE;
    }
    memcpy(record->key, key, GUILD_KEY_BYTES);
    record->guildIndex = guildIndex;
    return record;
}

void RecordEnd(GuCliContext* c, GuildCliGuild* record, uint32_t wireFlags) {
    // Wire bits only add flags here and never take any away. A value of 0x3 sets both and makes
    // this guild the marked one.
    if (wireFlags & 0x1)
        record->flags |= GUILD_FLAG_FLAGGED;
    if (wireFlags & 0x2) {
        record->flags |= GUILD_FLAG_MARKED;
        c->markedIndex = record->guildIndex;
    }
    // Overwrites an earlier mapping, so the key leads to the record that arrived last.
    c->guildsByKey[GuildKeyOf(record->key)] = record;
    // Joins record and alliance by key, since an entry's index may have been set to 0 by
    // GuildCliReset. The search includes the own entry, so the own guild's record gets the allied
    // flag too.
    if (GuildCliAlliance* entry = GuCliAllianceFind(c, record->key)) {
        entry->guildIndex = record->guildIndex;
        record->flags |= GUILD_FLAG_ALLIED;
    }
}

void OnRecord(GuCliContext* c, CRecord& r, bool longForm) {
    const uint32_t id = longForm ? 288 : 287;
    const uint32_t guildIndex = r.U32();
    uint8_t key[GUILD_KEY_BYTES];
    Key(r, key);
    // The whole message is read into a local before the index is judged, so a refused record
    // leaves the table untouched.
    GuildCliGuild fields{};
    TextInto(r, GUILD_NAME_CHARS, fields.name, GUILD_NAME_CHARS);
    // The tag takes 6 units on the wire, whatever GUILD_TAG_CHARS is.
    TextInto(r, 6, fields.tag, GUILD_TAG_CHARS);
    fields.level = r.U32();
    // The long form has its territory in the middle, between level and emblem, so the two forms
    // cannot be read as one block with a tail.
    if (longForm)
        fields.territory = r.U32();
    Emblem(r, fields.emblem);
    fields.faction = r.U32();
    fields.factionPoints = r.U32();
    if (longForm) {
        fields.valueE = r.U32();
        fields.valueD = r.U32();
        fields.valueC = r.U32();
    }
    const uint32_t wireFlags = r.U32();
    GuildCliGuild* record = RecordBegin(c, id, guildIndex, key);
    if (!record)
        return;
    record->level = fields.level;
    record->faction = fields.faction;
    record->factionPoints = fields.factionPoints;
    memcpy(record->emblem, fields.emblem, sizeof(record->emblem));
    memcpy(record->name, fields.name, sizeof(record->name));
    memcpy(record->tag, fields.tag, sizeof(record->tag));
    record->valueE = fields.valueE;
    if (longForm) {
        // An assignment, not an OR: the long form drops all earlier flags and RecordEnd adds back
        // those that still hold. The short form keeps what was set.
        record->flags = GUILD_FLAG_LONG;
        record->valueC = fields.valueC;
        record->valueD = fields.valueD;
        record->territory = fields.territory;
    }
    RecordEnd(c, record, wireFlags);
    UiMsgGuildRecord msg{guildIndex, record};
    GuCliBroadcast(longForm ? UI_MSG_GUILD_RECORD_LONG : UI_MSG_GUILD_RECORD, &msg);
}

// 285, 289, 292, 293, 303: one field of a held guild.
void OnField(GuCliContext* c, uint32_t id, CRecord& r) {
    const uint32_t guildIndex = r.U32();
    const uint32_t a = r.U32();
    // Only 289 carries a third field; reading it for the others would take data that is not
    // theirs.
    const uint32_t b = id == 289 ? r.U32() : 0;
    GuildCliGuild* record = guildIndex ? GuCliFind(c, guildIndex) : nullptr;
    if (!record)
        return Refuse(id, "guild");
    // Most of these values are stored for any held guild but broadcast only for the own one. The
    // level is the exception: its message names the guild and goes out for each.
    const bool own = guildIndex == c->ownIndex;
    switch (id) {
        case 285: {
            record->valueE = a;
            UiMsgGuildValue msg{a};
            if (own)
                GuCliBroadcast(UI_MSG_GUILD_VALUE_E, &msg);
            break;
        }
        case 289: {
            record->faction = a;
            record->factionPoints = b;
            UiMsgGuildFaction msg{a, b};
            if (own)
                GuCliBroadcast(UI_MSG_GUILD_FACTION, &msg);
            break;
        }
        case 292: {
            record->valueC = a;
            UiMsgGuildValue msg{a};
            if (own)
                GuCliBroadcast(UI_MSG_GUILD_VALUE_C, &msg);
            break;
        }
        case 293: {
            record->level = a;
            UiMsgGuildLevel msg{guildIndex, a};
            GuCliBroadcast(UI_MSG_GUILD_LEVEL, &msg);
            break;
        }
        // Reached only by 303, since Handle passes no other ids here.
        default: {
            record->valueD = a;
            UiMsgGuildValue msg{a};
            if (own)
                GuCliBroadcast(UI_MSG_GUILD_VALUE_D, &msg);
            break;
        }
    }
}

void OnListEntry(GuCliContext* c, CRecord& r) {
    GuildCliListEntry entry{};
    entry.number = r.U32();
    entry.value8 = r.U32();
    entry.kind = r.U32();
    entry.value = r.U32();
    TextInto(r, GUILD_NAME_CHARS, entry.name, GUILD_NAME_CHARS);
    TextInto(r, 6, entry.tag, GUILD_TAG_CHARS);
    Emblem(r, entry.emblem);
    // The first entry after a finished list throws the old one away. Until then the getters go on
    // serving the former list.
    if (c->listComplete) {
        c->list.clear();
        std::fill(std::begin(c->listCounts), std::end(c->listCounts), 0u);
        c->listComplete = false;
    }
    // An entry of an unknown kind is still kept in the list and can be found by number; it is only
    // missing from the counts.
    if (entry.kind < GUILD_LIST_KINDS)
        ++c->listCounts[entry.kind];
    else
        LogMsgAnsi(LOG_TYPE_ERROR, "GuildCli: list entry of kind %u counted nowhere", entry.kind);
    c->list.push_back(entry);
}

void OnListEnd(GuCliContext* c, CRecord& r) {
    c->listValue = r.U32();
    c->listValue8 = r.U32();
    c->listComplete = true;
    // GuildCliListFind searches by halves and needs this order. A stable sort keeps equal numbers
    // as they arrived: 7a, 3, 7b become 3, 7a, 7b, and a search for 7 finds 7a.
    std::stable_sort(c->list.begin(), c->list.end(),
                     [](const GuildCliListEntry& a, const GuildCliListEntry& b) { return a.number < b.number; });
    GuCliBroadcast(UI_MSG_GUILD_LIST);
}

void OnInvite(GuCliContext* c, CRecord& r) {
    auto invite = std::make_unique<GuildCliInvite>();
    Key(r, invite->key);
    TextInto(r, GUILD_NAME_CHARS, invite->guildName, GUILD_NAME_CHARS);
    TextInto(r, 6, invite->tag, GUILD_TAG_CHARS);
    TextInto(r, GUILD_PLAYER_CHARS, invite->inviter, GUILD_PLAYER_CHARS);
    invite->valueA = r.U32();
    invite->valueB = r.U32();
    invite->kind = r.U32();
    // Stamped with the client's own clock, not with a time from the message.
    invite->arrivalMs = GuCliOpsNow().timeMs();
    // A freed slot is reused before the table grows. As slot 0 is reserved, the first invitation
    // of an empty table gets slot 1.
    uint32_t slot;
    if (!c->inviteFree.empty()) {
        slot = c->inviteFree.back();
        c->inviteFree.pop_back();
    } else {
        slot = static_cast<uint32_t>(c->invites.size());
        c->invites.emplace_back();
    }
    invite->slot = slot;
    if (invite->kind < GUILD_INVITE_KINDS)
        ++c->inviteCounts[invite->kind];
    else
        LogMsgAnsi(LOG_TYPE_ERROR, "GuildCli: invitation of kind %u counted nowhere", invite->kind);
    // Stored before the broadcast, so a listener that asks for the slot at once finds the
    // invitation.
    c->invites[slot] = std::move(invite);
    UiMsgGuildInviteAdded msg{c->invites[slot].get()};
    GuCliBroadcast(UI_MSG_GUILD_INVITE_ADDED, &msg);
}

void OnInviteWithdrawn(GuCliContext* c, CRecord& r) {
    uint8_t key[GUILD_KEY_BYTES];
    Key(r, key);
    const uint32_t kind = r.U32();
    for (uint32_t slot = 1; slot < c->invites.size(); ++slot) {
        const GuildCliInvite* invite = c->invites[slot].get();
        // Key and kind must both match, as one guild may have invitations of different kinds
        // pending. Only the first match goes, and having none is not an error.
        if (invite && invite->kind == kind && memcmp(invite->key, key, GUILD_KEY_BYTES) == 0)
            return InviteRemove(c, slot, true);
    }
}

// The slot comes by value on purpose: callers read it from the name map, and the removal erases
// that very map entry. Their iterator is dead after this call.
void MemberRemoveTold(GuCliContext* c, uint32_t slot) {
    GuCliMemberRemove(c, slot);
    UiMsgGuildSlot msg{slot};
    GuCliBroadcast(UI_MSG_GUILD_MEMBER_REMOVED, &msg);
}

void OnMemberAdd(GuCliContext* c, CRecord& r) {
    auto member = std::make_unique<GuildCliMember>();
    r.Text(member->name, GUILD_PLAYER_CHARS);
    r.Text(member->secondName, GUILD_PLAYER_CHARS);
    r.Text(member->thirdName, GUILD_PLAYER_CHARS);
    r.Text(member->text, GUILD_TEXT_CHARS);
    // Read and thrown away, so that the values after it come from the right place.
    r.U32();
    member->valueF = r.U32();
    member->valueG = r.U32();
    member->valueH = r.U32();
    member->rank = r.U32();
    // A member without a second name is given the first one, so readers of that field need no
    // fallback.
    if (!member->secondName[0])
        StrCopy(member->secondName, member->name, GUILD_PLAYER_CHARS);
    // A name is held once. A member already known is removed and reported before the new one is
    // added. Its slot goes on top of the free list, so normally the new member takes the same
    // slot.
    auto same = c->membersByName.find(member->name);
    if (same != c->membersByName.end())
        MemberRemoveTold(c, same->second);
    uint32_t slot;
    if (!c->memberFree.empty()) {
        slot = c->memberFree.back();
        c->memberFree.pop_back();
    } else {
        slot = static_cast<uint32_t>(c->members.size());
        c->members.emplace_back();
    }
    member->slot = slot;
    member->changeMs = GuCliOpsNow().timeMs();
    if (member->rank < GUILD_RANKS)
        ++c->rankCounts[member->rank];
    else
        LogMsgAnsi(LOG_TYPE_ERROR, "GuildCli: member of rank %u counted nowhere", member->rank);
    ++c->memberCount;
    c->membersByName[member->name] = slot;
    c->members[slot] = std::move(member);
    // The name is taken from the stored member, because the local pointer is empty after the move.
    UiMsgGuildMemberAdded msg{c->members[slot]->name};
    GuCliBroadcast(UI_MSG_GUILD_MEMBER_ADDED, &msg);
}

// A member update arrives in parts: 296, 298, 299 and 300 each fill in a field and its flag, and
// 297 names the member and applies them. The first part creates the record zeroed, so no flag is
// set by accident.
GuildMemberUpdate* Pending(GuCliContext* c) {
    if (!c->memberUpdate)
        c->memberUpdate = std::make_unique<GuildMemberUpdate>();
    return c->memberUpdate.get();
}

void OnMemberUpdateApply(GuCliContext* c, CRecord& r) {
    char16_t name[GUILD_PLAYER_CHARS];
    r.Text(name, GUILD_PLAYER_CHARS);
    auto found = c->membersByName.find(name);
    if (found == c->membersByName.end())
        return;
    if (!c->memberUpdate)
        return Refuse(297, "no member update");
    GuildCliMember* member = c->members[found->second].get();
    const GuildMemberUpdate& update = *c->memberUpdate;
    // Filled before anything changes: listeners receive the previous change time and the previous
    // valueH, and can read the new ones from the member.
    UiMsgGuildMemberChanged msg{member->name, member->changeMs, member->valueH};
    if (update.flags & GUILD_UPDATE_SECOND_NAME)
        memcpy(member->secondName, update.secondName, sizeof(member->secondName));
    if (update.flags & GUILD_UPDATE_TEXT)
        memcpy(member->text, update.text, sizeof(member->text));
    if (update.flags & GUILD_UPDATE_VALUES) {
        member->valueF = update.valueF;
        member->valueH = update.valueH;
        // Only the values part renews the change time; a new name, text or rank alone leaves it.
        member->changeMs = GuCliOpsNow().timeMs();
    }
    if (update.flags & GUILD_UPDATE_RANK)
        member->rank = update.rank;
    GuCliBroadcast(UI_MSG_GUILD_MEMBER_CHANGED, &msg);
    // Dropped once applied, so that its parts do not carry over to the next member. The reference
    // above must not be used after this.
    c->memberUpdate.reset();
}

void OnAnnouncement(GuCliContext* c, CRecord& r) {
    r.Text(c->announcement, GUILD_ANNOUNCEMENT_CHARS);
    r.Text(c->author, GUILD_PLAYER_CHARS);
    // An empty text clears the announcement: the interface is still told below, but no chat line
    // is written.
    if (c->announcement[0]) {
        char16_t author[GUILD_PLAYER_CHARS];
        char16_t text[GUILD_ANNOUNCEMENT_CHARS];
        CtCopyLiteral(author, GUILD_PLAYER_CHARS, c->author, GUILD_PLAYER_CHARS);
        CtCopyLiteral(text, GUILD_ANNOUNCEMENT_CHARS, c->announcement, GUILD_ANNOUNCEMENT_CHARS);
        if (GuCliOpsNow().chatAddCoded)
            GuCliOpsNow().chatAddCoded(COMM_TYPE_NOTICE, TextEncode(GUILD_ANNOUNCEMENT_TEXT, TEXT_PARAM_LIT1, author,
                                                                    TEXT_PARAM_LIT2, text, TEXT_PARAM_END));
    }
    // With an empty text the author pointer leads to that same empty text, as in
    // GuildCliGetAnnouncementAuthor.
    UiMsgGuildAnnouncement msg{c->announcement, c->announcement[0] ? c->author : c->announcement};
    GuCliBroadcast(UI_MSG_GUILD_ANNOUNCEMENT, &msg);
}

void Handle(uint32_t id, const void* record) {
    GuCliContext* c = GuCliContextGet();
    CRecord r(record);
    switch (id) {
        case 277: OnAllianceAdd(c, r); break;
        case 278: {
            uint8_t key[GUILD_KEY_BYTES];
            Key(r, key);
            OnAllianceRemove(c, key);
            break;
        }
        case 279: OnOwnGuild(c, r); break;
        case 280:
            // Unlike 304, this copies the character name again and keeps the invitations and the
            // login value.
            GuCliClearOwn(c, true);
            GuCliBroadcast(UI_MSG_GUILD_CLEARED);
            break;
        case 281: OnListEntry(c, r); break;
        case 282: OnListEnd(c, r); break;
        case 283:
            c->rosterComplete = true;
            GuCliBroadcast(UI_MSG_GUILD_ROSTER_COMPLETE);
            break;
        case 284: {
            const uint32_t rank = r.U32();
            // This is the rank that the request functions test before sending, so a change takes
            // effect with the next request.
            c->rank = rank;
            UiMsgGuildValue msg{rank};
            GuCliBroadcast(UI_MSG_GUILD_PLAYER_RANK, &msg);
            break;
        }
        case 285:
        case 289:
        case 292:
        case 293:
        case 303: OnField(c, id, r); break;
        case 286: {
            GuildCliEvent event{};
            event.kind = r.U32();
            r.Text(event.text, GUILD_TEXT_CHARS);
            // Taken before the push, so it equals the index under which GuildCliEventGet finds the
            // event: 0 for the first.
            event.position = static_cast<uint32_t>(c->events.size());
            c->events.push_back(event);
            // Points into the vector, and the next event may move its storage, so listeners must
            // not keep the pointer.
            UiMsgGuildEvent msg{&c->events.back()};
            GuCliBroadcast(UI_MSG_GUILD_EVENT, &msg);
            break;
        }
        case 287:
        case 288: OnRecord(c, r, id == 288); break;
        case 290: OnInvite(c, r); break;
        case 291: OnInviteWithdrawn(c, r); break;
        case 294: OnMemberAdd(c, r); break;
        case 295: {
            char16_t name[GUILD_PLAYER_CHARS];
            r.Text(name, GUILD_PLAYER_CHARS);
            auto found = c->membersByName.find(name);
            if (found != c->membersByName.end())
                MemberRemoveTold(c, found->second);
            break;
        }
        case 296: {
            GuildMemberUpdate* update = Pending(c);
            r.Text(update->secondName, GUILD_PLAYER_CHARS);
            update->flags |= GUILD_UPDATE_SECOND_NAME;
            break;
        }
        case 297: OnMemberUpdateApply(c, r); break;
        case 298: {
            GuildMemberUpdate* update = Pending(c);
            // A leading value that is not used; it has to be read to reach the text.
            r.U32();
            r.Text(update->text, GUILD_TEXT_CHARS);
            update->flags |= GUILD_UPDATE_TEXT;
            break;
        }
        case 299: {
            GuildMemberUpdate* update = Pending(c);
            update->valueF = r.U32();
            update->valueH = r.U32();
            update->flags |= GUILD_UPDATE_VALUES;
            break;
        }
        case 300: {
            const uint32_t rank = r.U32();
            GuildMemberUpdate* update = Pending(c);
            update->rank = rank;
            update->flags |= GUILD_UPDATE_RANK;
            break;
        }
        case 301: {
            c->hallMap = r.U32();
            UiMsgGuildValue msg{c->hallMap};
            GuCliBroadcast(UI_MSG_GUILD_HALL_MAP, &msg);
            break;
        }
        case 302: OnAnnouncement(c, r); break;
        case 304:
            GuCliClearOwn(c, false);
            c->loginValue = 0;
            GuCliInvitesFree(c);
            GuCliBroadcast(UI_MSG_GUILD_CLEARED);
            break;
        case 305: {
            UiMsgGuildTransactionFailed msg{};
            msg.transactionId = r.U32();
            msg.code = r.U32();
            GuCliBroadcast(UI_MSG_GUILD_TRANSACTION_FAILED, &msg);
            break;
        }
        case 306: {
            const uint32_t value = r.U32();
            // The value only rises until a 0 resets it: 5 followed by 3 stays 5, then 0 gives 0,
            // and a 3 after that is taken.
            c->loginValue = value ? std::max(c->loginValue, value) : 0;
            break;
        }
        case 307: GuCliBroadcast(UI_MSG_GUILD_307); break;
        default: Refuse(id, "not a guild message"); break;
    }
}

// Reports the message as handled even when it was refused, since a refusal concerns only the
// content.
bool Dispatch(const void* record, void*) {
    GuCliMsgHandle(record);
    return true;
}

}  // namespace

void GuCliMsgHandle(const void* record) {
    uint32_t id;
    // The message id is in the record's first four bytes. Copying them out makes no demand on the
    // record's alignment.
    memcpy(&id, record, 4);
    Handle(id, record);
}

void GuCliMsgRegister() {
    // Makes a repeated call harmless, so the handlers are registered only once.
    if (GameMsgIsRegistered(GAME_MSG_GUILD))
        return;
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_GUILD];
    GameMsgHandler handlers[GAME_MSG_GUILD_RECV_COUNT];
    // All ids share one handler, and the switch in Handle tells them apart; a new message needs a
    // case there. The array above must have room for recvCount entries.
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        handlers[i] = {defs.recv[i].cmds[0], Dispatch};
    GameMsgRegister(GAME_MSG_GUILD, handlers, defs.recvCount);
}
