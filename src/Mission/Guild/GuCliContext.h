// The guild client's context record, shared by the module's own sources only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/SparePool.h"
#include "Mission/Guild/GuCliApi.h"

struct GuildKey {
    uint8_t bytes[GUILD_KEY_BYTES];
    bool operator==(const GuildKey& o) const;
};
struct GuildKeyHash {
    size_t operator()(const GuildKey& key) const;
};
GuildKey GuildKeyOf(const uint8_t* bytes);

// Pending member update parts.
inline constexpr uint32_t GUILD_UPDATE_SECOND_NAME = 0x01;
inline constexpr uint32_t GUILD_UPDATE_TEXT = 0x02;
inline constexpr uint32_t GUILD_UPDATE_VALUES = 0x04;
inline constexpr uint32_t GUILD_UPDATE_RANK = 0x08;

struct GuildMemberUpdate {
    uint32_t flags;
    char16_t secondName[GUILD_PLAYER_CHARS];
    char16_t text[GUILD_TEXT_CHARS];
    uint32_t valueF;
    uint32_t valueH;
    uint32_t rank;
};

struct GuCliContext {
    GuCliContext();
    ~GuCliContext();
    GuCliContext(const GuCliContext&) = delete;
    GuCliContext& operator=(const GuCliContext&) = delete;

    // Alliance: the own entry and the others, the leading one first.
    std::unique_ptr<GuildCliAlliance> allianceOwn;
    std::vector<std::unique_ptr<GuildCliAlliance>> alliance;
    char16_t characterName[GUILD_PLAYER_CHARS] = {};
    bool rosterComplete = false;
    uint32_t ownIndex = 0;
    uint8_t ownKey[GUILD_KEY_BYTES] = {};
    uint32_t hallMap;
    char16_t announcement[GUILD_ANNOUNCEMENT_CHARS] = {};
    char16_t author[GUILD_PLAYER_CHARS] = {};
    uint32_t rank = 0;
    uint32_t loginValue = 0;
    // Guild list.
    std::vector<GuildCliListEntry> list;
    uint32_t listCounts[GUILD_LIST_KINDS] = {};
    uint32_t listValue = 0;
    uint32_t listValue8 = 0;
    bool listComplete = true;
    // Event log.
    std::vector<GuildCliEvent> events;
    // Guild table.
    CSparePool pool;
    std::vector<GuildCliGuild*> guilds;
    std::unordered_map<GuildKey, GuildCliGuild*, GuildKeyHash> guildsByKey;
    uint32_t markedIndex = 0;
    // Invitations and members in slots (slot 0 is never used) with free lists.
    std::vector<std::unique_ptr<GuildCliInvite>> invites;
    std::vector<uint32_t> inviteFree;
    uint32_t inviteCounts[GUILD_INVITE_KINDS] = {};
    std::vector<std::unique_ptr<GuildCliMember>> members;
    std::vector<uint32_t> memberFree;
    std::unordered_map<std::u16string, uint32_t> membersByName;
    uint32_t memberCount = 0;
    uint32_t rankCounts[GUILD_RANKS] = {};
    std::unique_ptr<GuildMemberUpdate> memberUpdate;
};

// The current property context's record; fatal "s_context" when the slot is empty.
GuCliContext* GuCliContextGet();
const GuCliOps& GuCliOpsNow();
void GuCliBroadcast(uint32_t msgId, void* data = nullptr);
// The record at a guild index (0 is the own guild), null when not held.
GuildCliGuild* GuCliFind(GuCliContext* c, uint32_t guildIndex);
// The record at an index, made from the pool when absent.
GuildCliGuild* GuCliFindOrMake(GuCliContext* c, uint32_t guildIndex);
void GuCliFreeGuilds(GuCliContext* c);
// The alliance entry with a key (listed or own), null when none.
GuildCliAlliance* GuCliAllianceFind(GuCliContext* c, const uint8_t* key);
// Every listed alliance entry freed.
void GuCliAllianceFreeList(GuCliContext* c);
// The invitation in a slot removed: slot freed, its kind counted down; no broadcast.
void GuCliInviteRemove(GuCliContext* c, uint32_t slot);
void GuCliMemberRemove(GuCliContext* c, uint32_t slot);
void GuCliMembersFree(GuCliContext* c);
void GuCliInvitesFree(GuCliContext* c);
// What 304 and the full reset share: no own guild, no alliance, no roster or events.
void GuCliClearOwn(GuCliContext* c, bool copyName);
void GuCliCopyCharacterName(GuCliContext* c);
