/*
 * Keeps, for each of 39 user slots, a hash table of group records and a bit set of the attributes
 * the user has points in. GetState reads a record or falls back on a computed default, storing
 * nothing; Toggle, SetState and Follow create the record when needed and pass through Store, which
 * broadcasts real changes. Attribute events and the update functions end in Follow, which compares
 * the character's points with the stored bit and acts only when they differ. Reset empties both
 * stores without a broadcast.
 */
#include "Ui/Game/Controls/GmCtlSkListContext.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// The highest attribute id a group key of the attribute grouping names.
constexpr uint32_t ATTRIBUTE_LAST = 50;

// Hashed and compared as raw bytes, so it must have no padding; the assertion on its size holds
// that.
struct GroupKey {
    uint32_t prefType;
    uint32_t sortMethod;
    uint32_t groupKey;
};
static_assert(sizeof(GroupKey) == 12);

struct GroupRecord {
    GroupKey key;
    uint32_t expanded;
    HashLink link;
};

struct UserRecord {
    THashTable<GroupRecord> groups{offsetof(GroupRecord, link)};
    // Trailing zero words are trimmed and bits past the end count as clear, so an empty vector
    // means no points anywhere.
    std::vector<uint32_t> attributes;  // bit a of word a / 32: the user has points in attribute a
};

// Allocated once and never freed, so no exit-time destructor runs on it; the vector never grows,
// so references to a user stay valid during broadcasts.
std::vector<UserRecord>& Users() {
    static auto* users = new std::vector<UserRecord>(SKILL_LIST_USERS);
    return *users;
}

UserRecord& User(uint32_t agent) {
    const uint32_t index = GmCtlSkListContextUserOf(agent);
    ASSERTMSG(index < SKILL_LIST_USERS, "skillListUser < SkillListContext::SKILL_LIST_USERS");
    return Users()[index];
}

void CheckKey(const GroupKey& key) {
    ASSERTMSG(key.prefType < GM_CTL_SKILL_LIST_PREF_TYPES, "m_prefType < GM_CTL_SKILL_LIST_PREF_TYPES");
    ASSERTMSG(key.sortMethod < SKILL_LIST_SORT_METHODS, "m_sortMethod < SKILL_LIST_SORT_METHODS");
}

// Attribute groups 0 to 50 of preference type 1 start collapsed, all others expanded: {1, 0, 50}
// gives 0, {1, 0, 51} gives 1.
uint32_t DefaultState(const GroupKey& key) {
    return key.prefType == GM_CTL_SKILL_LIST_PREF_ATTRIBUTES && key.sortMethod == SKILL_LIST_SORT_ATTRIBUTE &&
                   key.groupKey <= ATTRIBUTE_LAST
               ? 0
               : 1;
}

GroupRecord* Find(const UserRecord& user, const GroupKey& key) {
    const uint32_t hash = HashBytes(&key, sizeof key);
    for (GroupRecord* r = user.groups.Head(); r; r = user.groups.Next(r))
        if (r->link.m_hash == hash && !std::memcmp(&r->key, &key, sizeof key))
            return r;
    return nullptr;
}

// Starts at the default without a broadcast. Callers must have seen Find fail, or the key would be
// in the table twice.
GroupRecord* Create(UserRecord& user, const GroupKey& key) {
    auto* r = new GroupRecord{key, DefaultState(key), {}};
    HashLinkInit(&r->link);
    user.groups.Add(r, HashBytes(&key, sizeof key));
    return r;
}

void Store(uint32_t agent, GroupRecord* r, uint32_t expanded) {
    if (r->expanded == expanded)
        return;
    // Written before the broadcast, so a receiver that asks GetState already gets the new value.
    r->expanded = expanded;
    GmCtlSkListGroupState state{agent, r->key.prefType, r->key.sortMethod, r->key.groupKey, expanded};
    FrameBroadcast(UI_MSG_SKILL_LIST_GROUP_STATE, &state, nullptr);
}

bool AttributeBit(const UserRecord& user, uint32_t attribute) {
    const uint32_t word = attribute / 32;
    return word < user.attributes.size() && (user.attributes[word] >> (attribute % 32) & 1);
}

// Attribute 40 is bit 8 of word 1; clearing it when it was the last one set pops both words.
void SetAttributeBit(UserRecord& user, uint32_t attribute, bool on) {
    const uint32_t word = attribute / 32;
    if (on) {
        if (user.attributes.size() <= word)
            user.attributes.resize(word + 1, 0);
        user.attributes[word] |= 1u << (attribute % 32);
        return;
    }
    if (word >= user.attributes.size())
        return;
    user.attributes[word] &= ~(1u << (attribute % 32));
    while (!user.attributes.empty() && !user.attributes.back())
        user.attributes.pop_back();
}

// A group toggled by hand keeps its state while points go from 3 to 5, since the bit stays set.
// Going from 0 to 3 sets the bit, creates a collapsed record if there is none and stores 1. A
// missing attribute state counts as no points. Callers keep the attribute at most 50, as it is an
// index here.
void Follow(uint32_t agent, UserRecord& user, uint32_t attribute) {
    const CharAttribState* state = ChCliAttribFind(agent);
    const uint32_t value = state && state->attrib[attribute].value != 0;
    if (value == uint32_t{AttributeBit(user, attribute)})
        return;
    SetAttributeBit(user, attribute, value != 0);
    const GroupKey key{GM_CTL_SKILL_LIST_PREF_ATTRIBUTES, SKILL_LIST_SORT_ATTRIBUTE, attribute};
    GroupRecord* r = Find(user, key);
    if (!r) {
        if (value == DefaultState(key))
            return;
        r = Create(user, key);
    }
    Store(agent, r, value);
}

}  // namespace

uint32_t GmCtlSkListContextUserOf(uint32_t agent) {
    if (!agent)
        return SKILL_LIST_USERS;
    if (agent == CharCliAgentGetControlled())
        return 0;
    const CharHeroActive* hero = CharCliHeroFindAgent(agent);
    if (!hero || hero->hero >= SKILL_LIST_HERO_NONE)
        return SKILL_LIST_USERS;
    // Slot 0 is the controlled character, so hero 37 lands in the last slot, 38.
    return hero->hero + 1;
}

uint32_t GmCtlSkListContextGetState(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupKey) {
    // Must come before CheckKey, which is fatal for preference type 5.
    if (!agent || prefType == GM_CTL_SKILL_LIST_PREF_NONE)
        return 1;
    const GroupKey key{prefType, sortMethod, groupKey};
    CheckKey(key);
    const GroupRecord* r = Find(User(agent), key);
    return r ? r->expanded : DefaultState(key);
}

void GmCtlSkListContextToggle(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupKey) {
    const GroupKey key{prefType, sortMethod, groupKey};
    CheckKey(key);
    UserRecord& user = User(agent);
    GroupRecord* r = Find(user, key);
    if (!r)
        r = Create(user, key);
    Store(agent, r, r->expanded ? 0 : 1);
}

void GmCtlSkListContextSetState(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupKey,
                                uint32_t expanded) {
    const GroupKey key{prefType, sortMethod, groupKey};
    CheckKey(key);
    UserRecord& user = User(agent);
    GroupRecord* r = Find(user, key);
    if (!r)
        r = Create(user, key);
    // Reduced to 0 or 1, since Store compares the values and would take 1 and 2 for a change.
    Store(agent, r, expanded ? 1 : 0);
}

void GmCtlSkListContextOnAttribute(uint32_t agent, uint32_t attribute) {
    const uint32_t index = GmCtlSkListContextUserOf(agent);
    if (index >= SKILL_LIST_USERS || attribute > ATTRIBUTE_LAST)
        return;
    Follow(agent, Users()[index], attribute);
}

void GmCtlSkListContextUpdateUser(uint32_t agent) {
    const uint32_t index = GmCtlSkListContextUserOf(agent);
    ASSERTMSG(index != SKILL_LIST_USERS, "SkillListContext::SKILL_LIST_USERS != skillListUser");
    // The test reads a before the decrement, so the body sees 50 down to 0 and the unsigned
    // counter still ends the loop.
    for (uint32_t a = ATTRIBUTE_LAST + 1; a-- > 0;)
        Follow(agent, Users()[index], a);
}

void GmCtlSkListContextUpdateAll() {
    // Agents are collected first, so that the broadcasts of the updates do not run in the middle
    // of the hero enumeration.
    std::vector<uint32_t> agents;
    if (const uint32_t own = CharCliAgentGetControlled())
        agents.push_back(own);
    uint32_t iterator = 0;
    while (const CharHeroActive* hero = CharCliHeroEnumActive(&iterator))
        if (hero->hero < SKILL_LIST_HERO_NONE)
            agents.push_back(hero->agent);
    for (uint32_t agent : agents)
        GmCtlSkListContextUpdateUser(agent);
}

void GmCtlSkListContextOnPlayer(const GmCtlSkListPlayer& record) {
    if (record.playerId == MissionCliGetPlayerId() && GmCtlSkListContextUserOf(record.agent) < SKILL_LIST_USERS)
        GmCtlSkListContextUpdateUser(record.agent);
}

void GmCtlSkListContextReset() {
    for (UserRecord& user : Users()) {
        while (GroupRecord* r = user.groups.Head()) {
            // Create allocated the records and they are freed here, each unlinked first so that
            // the table never holds a freed one.
            user.groups.Unlink(r);
            delete r;
        }
        user.attributes.clear();
    }
}
