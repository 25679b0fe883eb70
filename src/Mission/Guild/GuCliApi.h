// The guild client: the client module (slot PROP_ID_GUILD) that mirrors what the server
// tells about guilds: a table of guild records by guild index, the player's own guild,
// rank and alliance, the member roster, the invitations received, the event log, the
// announcement and the sorted guild list. The guild windows read it through the getters
// and make requests through the guild transactions, which check the player's rank first.
//
// Policies:
// - A guild index of 0 names the own guild in every getter; a guild the table does not
//   hold answers the getter's default.
// - Server messages that name a record the client does not hold are dropped with one log
//   line and change nothing.
// - Counters exist for list kinds 0-1, invitation kinds 0-2 and ranks 0-5 only: a record
//   of another kind or rank is stored but counted nowhere, and logged.
#pragma once

#include <cstdint>

inline constexpr uint32_t GUILD_RANKS = 6;
inline constexpr uint32_t GUILD_RANK_LEADER = 5;
inline constexpr uint32_t GUILD_KEY_BYTES = 16;
inline constexpr uint32_t GUILD_NAME_CHARS = 32;
inline constexpr uint32_t GUILD_TAG_CHARS = 6;  // five and the terminator
inline constexpr uint32_t GUILD_PLAYER_CHARS = 20;
inline constexpr uint32_t GUILD_TEXT_CHARS = 64;
inline constexpr uint32_t GUILD_ANNOUNCEMENT_CHARS = 256;
inline constexpr uint32_t GUILD_EMBLEM_WORDS = 7;
inline constexpr uint32_t GUILD_LIST_KINDS = 2;
inline constexpr uint32_t GUILD_INVITE_KINDS = 3;
inline constexpr uint32_t GUILD_FACTION_NONE = 4;
inline constexpr uint32_t GUILD_TERRITORY_NONE = 7;
// The emblem is shown from this level, the guild hall from the next.
inline constexpr uint32_t GUILD_EMBLEM_LEVEL = 20;
inline constexpr uint32_t GUILD_HALL_LEVEL = 40;
// Alliance relation of the leading guild; relation 2 also withdraws invitations of kind 0.
inline constexpr uint32_t GUILD_RELATION_LEADER = 3;

// Guild record flags.
inline constexpr uint32_t GUILD_FLAG_ALLIED = 0x01;
inline constexpr uint32_t GUILD_FLAG_LONG = 0x02;
inline constexpr uint32_t GUILD_FLAG_FLAGGED = 0x04;
inline constexpr uint32_t GUILD_FLAG_MARKED = 0x08;

// Codes of UI_MSG_GUILD_TRANSACTION_FAILED raised by the client itself.
inline constexpr uint32_t GUILD_CODE_NO_INVITATION = 17;
inline constexpr uint32_t GUILD_CODE_RANK = 25;

struct GuildCliGuild {
    uint8_t key[GUILD_KEY_BYTES];
    uint32_t guildIndex;
    uint32_t valueC;
    uint32_t level;
    char16_t name[GUILD_NAME_CHARS];
    uint32_t valueD;
    uint32_t faction;
    uint32_t factionPoints;
    uint32_t valueE;
    char16_t tag[GUILD_TAG_CHARS];
    uint32_t flags;
    uint32_t emblem[GUILD_EMBLEM_WORDS];
    uint32_t territory;
};

struct GuildCliAlliance {
    uint32_t guildIndex;
    uint32_t value;
    uint32_t relation;
    uint8_t key[GUILD_KEY_BYTES];
};

struct GuildCliListEntry {
    uint32_t value8;
    uint32_t kind;
    uint32_t value;
    char16_t name[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS];
    uint32_t emblem[GUILD_EMBLEM_WORDS];
    uint32_t number;
};

struct GuildCliEvent {
    uint32_t kind;
    char16_t text[GUILD_TEXT_CHARS];
    uint32_t position;
};

struct GuildCliInvite {
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS];
    char16_t inviter[GUILD_NAME_CHARS];
    uint32_t valueA;
    uint32_t arrivalMs;
    uint32_t valueB;
    uint32_t slot;
    uint32_t kind;
    uint8_t key[GUILD_KEY_BYTES];
};

struct GuildCliMember {
    char16_t name[GUILD_PLAYER_CHARS];
    char16_t secondName[GUILD_PLAYER_CHARS];
    char16_t thirdName[GUILD_PLAYER_CHARS];
    char16_t text[GUILD_TEXT_CHARS];
    uint32_t valueF;
    uint32_t changeMs;
    uint32_t valueG;
    uint32_t rank;
    uint32_t valueH;
    uint32_t slot;
};

// ---- UI message records ------------------------------------------------------------

struct UiMsgGuildAllianceEntry {
    const GuildCliAlliance* entry;
};
struct UiMsgGuildIndex {  // alliance removed
    uint32_t guildIndex;
};
struct UiMsgGuildJoined {
    const char16_t* name;
    const char16_t* tag;
    uint32_t emblem[GUILD_EMBLEM_WORDS];
};
struct UiMsgGuildValue {  // player rank, value E, value C, value D, hall map
    uint32_t value;
};
struct UiMsgGuildRecord {
    uint32_t guildIndex;
    const GuildCliGuild* record;
};
struct UiMsgGuildEvent {
    const GuildCliEvent* event;
};
struct UiMsgGuildFaction {
    uint32_t faction;
    uint32_t points;
};
struct UiMsgGuildInviteAdded {
    const GuildCliInvite* invite;
};
struct UiMsgGuildSlot {  // invitation or member removed
    uint32_t slot;
};
struct UiMsgGuildLevel {
    uint32_t guildIndex;
    uint32_t level;
};
struct UiMsgGuildMemberAdded {
    const char16_t* name;
};
struct UiMsgGuildMemberChanged {
    const char16_t* name;
    uint32_t previousChangeMs;
    uint32_t previousValueH;
};
struct UiMsgGuildAnnouncement {
    const char16_t* text;
    const char16_t* author;  // an empty text when the announcement is empty
};
struct UiMsgGuildTransactionFailed {
    uint32_t transactionId;
    uint32_t code;
};

// ---- Operations --------------------------------------------------------------------

struct GuCliOps {
    void (*broadcast)(uint32_t msgId, void* data);
    void (*send)(uint32_t bytes, const void* record);
    void (*chatAddCoded)(uint32_t type, const char16_t* text);
    uint32_t (*timeMs)();
    const char16_t* (*characterName)();
};
const GuCliOps* GuCliGetOps();
// Replaces the table (null restores the default).
void GuCliSetOps(const GuCliOps* ops);

// ---- Slot, resets, messages --------------------------------------------------------

// Create and destroy functions of slot PROP_ID_GUILD (registered at start-up).
void* GuCliContextCreate();
void GuCliContextDestroy(void* context);
// The leave step's reset: no own guild, rank 0, alliance entries without guild, no records.
void GuildCliReset();
// The reset of a successful map connection: only the own guild and the rank.
void GuildCliResetOwn();
// Everything emptied (before a rejoin); UI_MSG_GUILD_CLEARED.
void GuildCliClear();
// Registers the guild channel's server messages (277-307) once.
void GuCliMsgRegister();
// One decoded server record (tests and the registration's dispatcher).
void GuCliMsgHandle(const void* record);

// ---- Getters -----------------------------------------------------------------------

uint32_t GuildCliGetPlayerGuild();
const uint8_t* GuildCliGetPlayerRecord();  // the own guild key
uint32_t GuildCliGetPlayerRank();
uint32_t GuildCliGetLoginValue();
const GuildCliGuild* GuildCliGetGuild(uint32_t guildIndex);
const char16_t* GuildCliGetName(uint32_t guildIndex);
const char16_t* GuildCliGetTag(uint32_t guildIndex);
uint32_t GuildCliGetLevel(uint32_t guildIndex);
const uint32_t* GuildCliGetEmblem(uint32_t guildIndex);  // null below the emblem level
uint32_t GuildCliGetValueC(uint32_t guildIndex);
uint32_t GuildCliGetValueD(uint32_t guildIndex);
uint32_t GuildCliGetValueE(uint32_t guildIndex);
void GuildCliGetFaction(uint32_t guildIndex, uint32_t* faction, uint32_t* points);
uint32_t GuildCliGetTerritory(uint32_t guildIndex);
bool GuildCliIsAllied(uint32_t guildIndex);
bool GuildCliIsFlagged(uint32_t guildIndex);
uint32_t GuildCliGetMarkedGuild();
uint32_t GuildCliGetHallMap();  // MISSIONS below the hall level
// The guild holding a contested map, and the frontier value the maps' thresholds are
// compared with. No server message fills them yet: no map has a guild, the value is 0.
struct GuildCliMapGuild {
    uint32_t side;  // 0 or 1, another value for neither
    uint32_t number;
    const char16_t* name;
    const char16_t* tag;
    uint32_t tabard[7];
    uint32_t emblem;
};
const GuildCliMapGuild* GuildCliFindMapGuild(uint32_t mapId);
uint32_t GuildCliGetFrontierValue();
const char16_t* GuildCliGetAnnouncement();
const char16_t* GuildCliGetAnnouncementAuthor();
const char16_t* GuildCliGetCharacterName();  // null when empty
bool GuildCliIsRosterComplete();
bool GuildCliIsLeader();
uint32_t GuildCliGetAllianceLeader();  // 0 without an alliance
const uint8_t* GuildCliAllianceGetKey(uint32_t guildIndex);
uint32_t GuildCliAllianceGetRelation(uint32_t guildIndex);
// The next alliance entry (null starts); the own entry when the list is empty.
const GuildCliAlliance* GuildCliAllianceNext(const GuildCliAlliance* entry);
void GuildCliAllianceFaction(uint32_t* faction, uint32_t* points);
const GuildCliListEntry* GuildCliListFind(uint32_t number);
uint32_t GuildCliListGetValue();
uint32_t GuildCliListCount(uint32_t kind);
const GuildCliEvent* GuildCliEventGet(uint32_t position);
const GuildCliInvite* GuildCliInviteGet(uint32_t slot);
const uint8_t* GuildCliInviteGetKey(uint32_t slot);
uint32_t GuildCliInviteCount(uint32_t kind);
// The next occupied slot after *cursor (0 starts); false at the end.
bool GuildCliInviteNext(uint32_t* cursor);
const GuildCliMember* GuildCliMemberGet(uint32_t slot);
// The member of that name (null: none).
const GuildCliMember* GuildCliMemberFind(const char16_t* name);
bool GuildCliMemberNext(uint32_t* cursor);
uint32_t GuildCliMemberCount();
uint32_t GuildCliMemberCountRank(uint32_t rank);
uint32_t GuildCliMemberCountOfficers();

// ---- Transactions (each either sends its request or raises the failure) -------------

void GuildCliRequest179(uint32_t transactionId, const char16_t* name);
void GuildCliRequest180(uint32_t transactionId, const char16_t* name);
void GuildCliRequest181(uint32_t transactionId, const char16_t* name, uint32_t mode);
void GuildCliInviteAccept(uint32_t transactionId, uint32_t slot);
void GuildCliInviteDecline(uint32_t transactionId, uint32_t slot);
void GuildCliRequest184(uint32_t transactionId, const char16_t* name);
void GuildCliRequest185(uint32_t transactionId, uint16_t value);
void GuildCliRequest186(uint32_t transactionId, const char16_t* name);
void GuildCliRequest187(uint32_t transactionId);
void GuildCliRequest188(uint32_t transactionId);
void GuildCliRequest189(uint32_t transactionId, const char16_t* name);
void GuildCliRequest191(uint32_t transactionId, const char16_t* name, uint32_t mode);
void GuildCliSetAnnouncement(uint32_t transactionId, const char16_t* text);
// The windows' transaction types 1-18 with their operand (a name, a slot or a value).
void GuildCliTransaction(uint32_t type, uint32_t transactionId, const char16_t* name, uint32_t value);
