// The game client's interface to the authentication and game servers. Every request
// that expects an answer is a transaction: transactions queue in creation order and run
// one at a time; each ends by posting its result as a Gc event (an event 36 record with
// no target in the Gc event context) whose data begins with a 32-bit result, 0 for
// success. The layer also mirrors the signed-in account for the interface.
//
// Policies:
// - Everything runs on the Gc event context's thread; nothing here locks.
// - Gc event data layouts are fixed, padding included: the event log records them.
// - Tokens, digests and the portal user id live in wiping storage and are never logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"

// Gc event ids (event 36 message ids); 4 to 9 are the socket events of GcConn.h.
enum : uint32_t {
    GC_EVENT_SESSION_VALUE = 10,
    GC_EVENT_ACCOUNT_CREATED = 13,
    GC_EVENT_SIGN_IN = 14,
    GC_EVENT_EMAIL_STATUS = 15,
    GC_EVENT_ACCOUNT_NAME_CHANGED = 16,
    GC_EVENT_EMAIL_RESENT = 17,
    GC_EVENT_PASSWORD_RESET = 18,
    GC_EVENT_PASSWORD_CHANGED = 19,
    GC_EVENT_AUTH_DATA_SET = 21,
    GC_EVENT_RIGHTS_UPDATED = 26,
    GC_EVENT_DISTRICT_COUNTS = 27,
    GC_EVENT_GAME_REQUEST = 29,
    GC_EVENT_GAME_CONNECT = 30,
    GC_EVENT_GAME_LOST = 31,
    GC_EVENT_CHARACTER_DELETED = 33,
    GC_EVENT_CHARACTER_PLAY = 35,
    GC_EVENT_CHARACTER_CREATED = 36,
    GC_EVENT_CHARACTER_RENAMED = 37,
    GC_EVENT_FRIEND_UPDATE = 38,
    GC_EVENT_FRIEND_LOOKUP = 39,
    GC_EVENT_PLAYER_40 = 40,
    GC_EVENT_PLAYER_41 = 41,
    GC_EVENT_LOGIN_STATE = 43,
    GC_EVENT_MESSAGE_44 = 44,
    GC_EVENT_MESSAGE_45 = 45,
    GC_EVENT_MESSAGE_46 = 46,
    GC_EVENT_FRIEND_ADDED = 48,
    GC_EVENT_FRIEND_COUNT = 50,
    GC_EVENT_MOTD_DONE = 51,
    GC_EVENT_SHOP_INIT = 55,
    GC_EVENT_SHOP_CATALOG = 56,
    GC_EVENT_SHOP_CHECKOUT = 59,
    GC_EVENT_SHOP_END = 62,
    // The portal's token is ready (no data; the token stays in the portal module): the
    // sign-in transaction is made on the Gc context's thread, not the request thread.
    GC_EVENT_PORTAL_TOKEN = 63,
    GC_EVENT_LATENCY = 162,
    GC_EVENT_SHOP_PROMOTION_BITS = 193,
    GC_EVENT_CHARACTER_PAID_RENAME = 203,
    GC_EVENT_SECOND_FACTOR = 205,
    GC_EVENT_SAVED_CREDENTIALS = 210,
};

// Transaction errors besides the servers' own codes.
enum : uint32_t {
    GC_ERROR_CANCELLED = 1,
    GC_ERROR_GAME_UNREACHABLE = 5,
    GC_ERROR_SESSION_CHANGED = 7,
    GC_ERROR_TOO_MANY_ITEMS = 10,
    GC_ERROR_NO_AUTH_SERVER = 26,
    GC_ERROR_AUTH_UNREACHABLE = 58,
};

// Kind ids (low 16 bits of a transaction's kind).
enum : uint32_t {
    GC_KIND_SIGN_IN = 1,
    GC_KIND_CHANGE_ACCOUNT_NAME = 2,
    GC_KIND_RESEND_EMAIL = 3,
    GC_KIND_RESET_PASSWORD = 4,
    GC_KIND_CHANGE_PASSWORD = 5,
    GC_KIND_SET_AUTH_DATA = 7,
    GC_KIND_DELETE_CHARACTER = 12,
    GC_KIND_DISTRICT_COUNTS = 14,
    GC_KIND_REQUEST_GAME = 15,
    GC_KIND_CONNECT_GAME = 16,
    GC_KIND_PLAY_CHARACTER = 17,
    GC_KIND_CREATE_CHARACTER = 18,
    GC_KIND_RENAME_CHARACTER = 19,
    GC_KIND_FRIEND_UPDATE = 22,
    GC_KIND_FRIEND_LOOKUP = 24,
    GC_KIND_SHOP_INIT = 28,
    GC_KIND_SHOP_CATALOG = 29,
    GC_KIND_SHOP_CHECKOUT = 30,
    GC_KIND_SHOP_END = 33,
    GC_KIND_SHOP_PROMOTION_BITS = 34,
};
// Class flags of a kind; GC_CANCEL_LEAVE_GAME only ever appears in a cancel mask.
inline constexpr uint32_t GC_KIND_FLAG_AUTH = 0x80000000u;
inline constexpr uint32_t GC_KIND_FLAG_GAME_JOIN = 0x40000000u;
inline constexpr uint32_t GC_CANCEL_LEAVE_GAME = 0x20000000u;
inline constexpr uint32_t GC_KIND_FLAG_POST_LOGIN_STATE = 0x10000000u;

inline constexpr uint32_t GC_CHAR_NAME_CHARS = 20;
inline constexpr uint32_t GC_ACCOUNT_NAME_CHARS = 64;
inline constexpr uint32_t GC_AUTH_DATA_MAX_BYTES = 2048;
inline constexpr uint32_t GC_SHOP_MAX_ITEMS = 128;

// The portal's error record inside the sign-in record.
struct GcPortalError {
    uint16_t code;
    uint16_t server;
    uint16_t module;
    uint16_t line;
};

// Event 14.
struct GcSignInRecord {
    uint32_t result;
    char16_t provider[32];
    char16_t loginName[GC_ACCOUNT_NAME_CHARS];
    char16_t characterName[GC_CHAR_NAME_CHARS];
    NetAddress server;
    uint32_t region;
    GcPortalError portalError;
    uint32_t emailStatus;
    uint32_t loginValueA;
    uint32_t accountType;
    uint8_t accountKey[16];
    uint8_t characterId[16];
    uint32_t padding;
    uint64_t rights1;
    uint64_t rights2;
    uint32_t loginValueB;
    uint32_t loginValueC;
    uint32_t valueX;
    uint32_t valueY;
};
static_assert(sizeof(GcSignInRecord) == 352 && offsetof(GcSignInRecord, rights1) == 320);

// Event 33.
struct GcDeleteCharacterRecord {
    uint32_t result;
    char16_t name[GC_CHAR_NAME_CHARS];
};
static_assert(sizeof(GcDeleteCharacterRecord) == 44);

// Event 27.
struct GcDistrictCountsRecord {
    uint32_t result;
    uint32_t request[3];
    uint32_t total;
    uint32_t counts[11];
};
static_assert(sizeof(GcDistrictCountsRecord) == 64);

// Event 29.
struct GcRequestGameRecord {
    uint32_t result;
    int32_t gameType;
    uint32_t value1;
    uint32_t value2;
    int32_t region;
    uint32_t value3;
    uint8_t characterId[16];
    uint8_t value16[16];
    NetAddress server;
    uint32_t value4;
};
static_assert(sizeof(GcRequestGameRecord) == 84);

// Event 30: the join's values as requested, and its result.
struct GcConnectGameRecord {
    uint32_t result;
    uint32_t gameType;
    uint32_t mapId;
    NetAddress server;
    uint32_t transferKey;
    uint32_t guildLogin;
    uint32_t extra;
};
static_assert(sizeof(GcConnectGameRecord) == 48);

// Event 35.
struct GcPlayCharacterRecord {
    uint32_t result;
    char16_t name[GC_CHAR_NAME_CHARS];
    uint8_t characterId[16];
    NetAddress server;
    uint32_t value;
};
static_assert(sizeof(GcPlayCharacterRecord) == 88);

// Event 36.
struct GcCreateCharacterRecord {
    uint32_t result;
    uint32_t summaryBytes;
    char16_t name[GC_CHAR_NAME_CHARS];
    uint8_t summary[64];
};
static_assert(sizeof(GcCreateCharacterRecord) == 112);

// Events 37 and 203.
struct GcRenameRecord {
    uint32_t result;
    char16_t newName[GC_CHAR_NAME_CHARS];
    char16_t oldName[GC_CHAR_NAME_CHARS];
};
static_assert(sizeof(GcRenameRecord) == 84);

// Event 38.
struct GcFriendUpdateRecord {
    uint32_t result;
    uint32_t state;
    uint8_t friendId[16];
    char16_t characterName[GC_CHAR_NAME_CHARS];
    char16_t friendName[GC_CHAR_NAME_CHARS];
};
static_assert(sizeof(GcFriendUpdateRecord) == 104);

// Event 39.
struct GcFriendLookupRecord {
    uint32_t result;
    uint8_t friendId[16];
    char16_t name[GC_CHAR_NAME_CHARS];
};
static_assert(sizeof(GcFriendLookupRecord) == 60);

// Event 56.
struct GcShopCatalogRecord {
    uint32_t result;
    uint32_t currency;
    uint32_t discountFlag;
    uint32_t itemCount;
    uint32_t itemIds[GC_SHOP_MAX_ITEMS];
    float values[12][GC_SHOP_MAX_ITEMS];  // float k of 16-byte value j of item i: [4 * j + k][i]
    char16_t names[GC_SHOP_MAX_ITEMS][16];
};
static_assert(sizeof(GcShopCatalogRecord) == 10768);

// Event 59. Today's wire fills only the result and the status; the sale's currency, order
// number and amounts read 0 until the reply carries them.
struct GcShopCheckoutRecord {
    uint32_t result;
    uint32_t status;
    uint32_t currency;     // of the sale's amounts, below 4
    uint32_t orderNumber;
    float amounts[5];      // [2] is the amount charged
};
static_assert(sizeof(GcShopCheckoutRecord) == 36);
static_assert(offsetof(GcShopCheckoutRecord, currency) == 8);
static_assert(offsetof(GcShopCheckoutRecord, orderNumber) == 12);
static_assert(offsetof(GcShopCheckoutRecord, amounts) == 16);

// Event 46.
struct GcMessage46Record {
    uint32_t a;
    uint32_t b;
    char16_t text1[512];
    char16_t text2[512];
};
static_assert(sizeof(GcMessage46Record) == 2056);

// Events 40 and 41.
struct GcPlayerRecord {
    char16_t name[GC_CHAR_NAME_CHARS];
    uint32_t a, c, d, b;
};
static_assert(sizeof(GcPlayerRecord) == 56);

// Event 44.
struct GcMessage44Record {
    uint8_t id[16];
    char16_t name1[GC_CHAR_NAME_CHARS];
    char16_t name2[GC_CHAR_NAME_CHARS];
    uint32_t value;
};
static_assert(sizeof(GcMessage44Record) == 100);

// A character of the account.
struct GcCharacterEntry {
    uint32_t state;  // 3600 after a successful delete
    uint32_t summaryBytes;
    uint8_t id[16];
    char16_t name[GC_CHAR_NAME_CHARS];
    uint8_t summary[64];
    uint32_t value;
};

// A friend of the account.
struct GcFriendEntry {
    uint8_t id[16];
    uint32_t value;
    char16_t name1[GC_CHAR_NAME_CHARS];
    char16_t name2[GC_CHAR_NAME_CHARS];
    uint64_t time;
    char16_t text[256];
};

// ---- Start-up, shutdown and the transaction pump -----------------------------------

// Starts the layer on the calling thread's event context; false when a step failed.
bool GcApiInitialize(uint32_t serverPort);
// Destroys pending transactions silently and closes every connection.
void GcApiShutdown();
// Runs the head transaction as far as it goes, then the next while the head changes.
void GcTransPump();
// The waiting (state 3) transaction id gets its answer; true when the error is 0.
bool GcTransComplete(uint32_t transId, uint32_t error);
// Cancels every pending transaction whose kind shares a class bit with the mask or
// whose kind id equals its low 16 bits; GC_CANCEL_LEAVE_GAME also leaves the game server.
void GcTransCancelMatching(uint32_t mask);
// Cancels the requests of a kind id.
void NetGameClientCancel(uint32_t kindId);
// Posts a Gc event into the Gc event context.
void GcApiPostEvent(uint32_t msgId, const void* data, uint32_t bytes);
// Posts event 43 with the sign-in state.
void GcApiPostLoginState();
void GcApiSetFlushDelay(uint32_t ms);
void GcApiLogout();
void GcApiPoll();
// The event log's redaction of Gc events (EvtRedactProc): blanks event 5's seed and
// event 210's password; the start-up's one redaction procedure passes event 36 on here.
void GcApiRedactEvent(uint32_t id, void* data, uint32_t bytes);
// Reads an event 36 record {target, message id, bytes, data}: true with its message id,
// data and length for a record of the layer's own listeners (no target), false otherwise.
bool GcApiReadEvent(const void* data, uint32_t* msgId, const uint8_t** record, uint32_t* bytes);

// ---- Requests (each posts its event when it finishes) ------------------------------

// The sign-in with a portal game token (the portal flow calls it).
void GcApiLoginWithToken(const uint8_t portalUserId[16], const uint8_t token[16], const char16_t* provider,
                         const char16_t* loginName, const char16_t* characterName, bool noCharacterNamed);
void GcApiChangeAccountName(const char16_t* newName, const char16_t* password);
void GcApiResendEmail();
void GcApiResetPassword(const char16_t* accountName);
void GcApiChangePassword(const char16_t* oldPassword, const char16_t* newPassword);
// False while the account data is unknown or for more than 2048 bytes; true without a
// request when it is unchanged.
bool GcApiSetAuthData(uint32_t bytes, const void* data);
void GcApiDeleteCharacter(const char16_t* name);
void GcApiRequestDistrictCounts(uint32_t value1, uint32_t value2, uint32_t value3);
void GcApiRequestGame(int32_t gameType, uint32_t value1, uint32_t value2, int32_t region, const char16_t* name,
                      const uint8_t characterId[16], const uint8_t value16[16], uint32_t value3);
void GcApiRequestGameDefault();
void GcApiConnectGame(uint32_t value1, uint32_t value2, const NetAddress* server, uint32_t value3,
                      uint32_t value4, uint32_t value5);
void GcApiPlayCharacter(const char16_t* name);
void GcApiCreateCharacter(const char16_t* name, const uint8_t id[16], uint32_t summaryBytes, const void* summary);
void GcApiRenameCharacter(const char16_t* oldName, const char16_t* newName);
void GcApiRenameCharacterPaid(const char16_t* oldName, const char16_t* newName);
void GcApiUpdateFriendByName(const char16_t* characterName, const char16_t* friendName, uint32_t state);
void GcApiUpdateFriendById(const uint8_t friendId[16], const char16_t* friendName, uint32_t state);
void GcApiFriendLookup(const uint8_t friendId[16], const char16_t* name);
void GcApiShopInit();
void NetGameClientShopCatalog();
void NetGameClientShopCheckout(uint32_t itemCount, const uint32_t* itemIds, const uint32_t* quantities,
                               uint32_t value);
void NetGameClientShopEnd();
void GcApiShopPromotionBits();

// ---- Account state -----------------------------------------------------------------

uint32_t GcApiGetLoginKind();
void GcApiGetAccountName(char16_t* buffer, uint32_t chars);
uint32_t GcApiGetAccountType();
uint32_t GcApiGetAccountRegion();
int32_t GcApiGetDistrictRegion();
void GcApiSetDistrictRegion(int32_t region);
uint64_t GcApiGetAccountRights(bool effective);
uint64_t GcApiGetAccountRightsEx(bool effective);
uint32_t GcApiGetAccountFeatureCount(uint32_t featureId);
uint32_t GcApiGetLoginValueC();
void GcApiAddLoginValueC();
// The session value in *value and the session state (-1 until the welcome arrived).
int GcApiGetAuthStatus(int32_t* value);
int GcApiGetMotdState();
// Whether the account data arrived (GcApiGetAuthData may be asked).
bool GcApiHasAuthData();
void GcApiGetAuthData(std::vector<uint8_t>* data);
bool NetGameClientGetCharacter(uint32_t index, GcCharacterEntry* entry);
void GcApiGetCharacterInfo(const char16_t* name, GcCharacterEntry* entry);
bool GcApiGetFriendInfo(const uint8_t friendId[16], GcFriendEntry* entry);
int GcApiCheckServer();
bool GcApiIsLoggedIn();
// Whether the account service connection is signed in, so friend requests can be made.
bool GcApiIsFriendServiceReady();
void GcApiGetClientGuid(uint8_t guid[16]);
void GcApiGetLatency(uint32_t* latest, uint32_t* average);
// Forgets the latency samples (a new game connection, or a pause that made them stale).
void GcApiClearLatency();
// A handheld client was suspended for gap (100-ns units): the latency samples go.
void GcApiClientSuspended(uint64_t gap);
void GcApiSetNetInfo(float value, uint32_t count);
void GcApiGetNetInfo(float* value, uint32_t* count);

// Writers used by the channels.
void GcApiAddLatencySample(uint32_t ms);
GcCharacterEntry* GcApiCharacterFindOrAdd(const char16_t* name, bool add);
void GcApiFriendAdd(const uint8_t friendId[16], uint32_t value, uint32_t packedDate, const char16_t* name1,
                    const char16_t* name2, const char16_t* text);
void GcApiSetRights(uint64_t rights1, uint64_t rights2, uint32_t featureCount, const uint32_t* features);
void GcApiResetAccount();
