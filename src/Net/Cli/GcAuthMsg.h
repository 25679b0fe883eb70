// The authentication channel's message definitions (channel 3): what the client sends
// and what the server answers, as field codes. The client registers them; the loopback
// test server registers the same codes the other way round.
#pragma once

#include <cstdint>

#include "Net/Msg/MsgChannel.h"

// Describes the channel's messages in two ways: an enum that names the ids of each direction, and
// one constant array of codes per message whose first element repeats the id. The arrays are
// gathered into CLIENT and SERVER, where each entry pairs an array with its length. Nothing runs
// here; it is all fixed at compile time. A change to a message therefore touches its enum value,
// the first element of its array and its entry in the table, and nothing in this header checks
// these against each other.
inline constexpr uint32_t GC_AUTH_CHANNEL = 3;

// Client to server.
enum : uint32_t {
    // Client and server ids are separate number spaces, so an id means something only together
    // with its direction: 7 is AUTH_CLI_DELETE_CHARACTER here and AUTH_SRV_CHARACTER below.
    // Definitions C6, C8, C16, C20, C34, C40, C46 and C49 have no name in this enum, so a gap here
    // is not always a free number.
    AUTH_CLI_KEEP_ALIVE = 0,
    AUTH_CLI_HELLO_NAMES = 1,
    AUTH_CLI_HELLO_BUILD = 2,
    AUTH_CLI_SHOP_INIT = 4,
    AUTH_CLI_CHANGE_ACCOUNT_NAME = 5,
    AUTH_CLI_DELETE_CHARACTER = 7,
    AUTH_CLI_CREATE_CHARACTER = 9,
    AUTH_CLI_PLAY_CHARACTER = 10,
    AUTH_CLI_DISTRICT_COUNTS = 11,
    AUTH_CLI_FRIEND_UPDATE_BY_ID = 12,
    AUTH_CLI_SIGN_OUT = 13,
    AUTH_CLI_FRIEND_STATUS = 14,
    AUTH_CLI_CHAT_TEXT = 17,
    AUTH_CLI_LANGUAGE = 22,
    AUTH_CLI_RESEND_EMAIL = 23,
    AUTH_CLI_RESET_PASSWORD = 24,
    AUTH_CLI_CHANGE_PASSWORD = 25,
    AUTH_CLI_FRIEND_UPDATE_BY_NAME = 26,
    AUTH_CLI_FRIEND_LOOKUP = 27,
    AUTH_CLI_AUTH_DATA_CHUNK = 32,
    AUTH_CLI_AUTH_DATA_START = 33,
    AUTH_CLI_MOTD_CRC = 35,
    AUTH_CLI_GAME_REQUEST = 37,
    AUTH_CLI_LOGIN_OPTION = 38,
    AUTH_CLI_SHOP_CATALOG = 39,
    AUTH_CLI_GAME_REQUEST_DEFAULT = 41,
    AUTH_CLI_RENAME_CHARACTER = 42,
    AUTH_CLI_SHOP_CHECKOUT = 44,
    AUTH_CLI_SHOP_END = 45,
    AUTH_CLI_SHOP_PROMOTION_BITS = 53,
    AUTH_CLI_RENAME_CHARACTER_PAID = 55,
    AUTH_CLI_PORTAL_LOGIN = 56,
};

// Server to client.
enum : uint32_t {
    // Unlike the client ids, each of these has an S array and each S array has a name here. A new
    // one needs both, plus its entry in SERVER.
    AUTH_SRV_KEEP_ALIVE = 0,
    AUTH_SRV_SESSION = 1,
    AUTH_SRV_BETA_INVITES = 2,
    AUTH_SRV_COMPLETE = 3,
    AUTH_SRV_TEXT = 4,
    AUTH_SRV_CHARACTER = 7,
    AUTH_SRV_SERVER = 8,
    AUTH_SRV_GAME_SERVER = 9,
    AUTH_SRV_FRIEND_STATE = 10,
    // The number in this name and the next two is not the id: MESSAGE_44 to MESSAGE_46 are ids 11
    // to 13, defined by S11 to S13.
    AUTH_SRV_MESSAGE_44 = 11,
    AUTH_SRV_MESSAGE_45 = 12,
    AUTH_SRV_MESSAGE_46 = 13,
    AUTH_SRV_FRIEND = 16,
    AUTH_SRV_SIGN_IN = 17,
    AUTH_SRV_FRIEND_ADDED = 18,
    AUTH_SRV_FRIENDS_DONE = 19,
    AUTH_SRV_EMAIL_STATUS = 20,
    AUTH_SRV_AUTH_DATA = 22,
    AUTH_SRV_MOTD_CHUNK = 23,
    AUTH_SRV_RIGHTS = 24,
    AUTH_SRV_DISTRICT_COUNTS = 26,
    AUTH_SRV_COMPLETE_VALUES = 27,
    AUTH_SRV_SHOP_STATUS = 28,
    AUTH_SRV_SHOP_CATALOG = 29,
    // Again the number in the name differs from the id: PLAYER_40 is 32 and PLAYER_41 is 33. C40
    // and C41 are client definitions and have nothing to do with these.
    AUTH_SRV_PLAYER_40 = 32,
    AUTH_SRV_PLAYER_41 = 33,
    AUTH_SRV_SHOP_ITEM = 35,
    AUTH_SRV_SHOP_BITS = 38,
};

namespace GcAuthDefs {
// clang-format off
inline constexpr uint32_t C0[] = {0, 0x404};
// Not every definition goes on with 0x404 after the id. On the client side this one, C17, C38 and
// C46 do not.
inline constexpr uint32_t C1[] = {1, 0x2017, 0x2017};
inline constexpr uint32_t C2[] = {2, 0x404, 0x1005};
inline constexpr uint32_t C4[] = {4, 0x404};
inline constexpr uint32_t C5[] = {5, 0x404, 0x404, 0x1409, 0x1409, 0x4017};
inline constexpr uint32_t C6[] = {6, 0x404, 0x404};
inline constexpr uint32_t C7[] = {7, 0x404, 0x1417};
inline constexpr uint32_t C8[] = {8, 0x404, 0x1417};
// In these tables 0x6 appears only directly after a code ending in 0B or 2B, and each such code is
// followed by it, as 0x400B is here. Edit the two elements as a pair.
inline constexpr uint32_t C9[] = {9, 0x404, 0x1417, 0x400B, 0x6};
inline constexpr uint32_t C10[] = {10, 0x404, 0x1417};
inline constexpr uint32_t C11[] = {11, 0x404, 0x404, 0x404, 0x404};
inline constexpr uint32_t C12[] = {12, 0x404, 0x404, 0x1005};
// GcAuthCmdSendSignOut takes no transId, yet this definition has the same 0x404 as requests that
// do, so the code alone does not show that a message belongs to a transaction.
inline constexpr uint32_t C13[] = {13, 0x404};
inline constexpr uint32_t C14[] = {14, 0x404};
inline constexpr uint32_t C16[] = {16, 0x404};
inline constexpr uint32_t C17[] = {17, 0x10017};
inline constexpr uint32_t C20[] = {20, 0x404, 0x404, 0x4017, 0x4017, 0x10017};
inline constexpr uint32_t C22[] = {22, 0x404};
inline constexpr uint32_t C23[] = {23, 0x404};
inline constexpr uint32_t C24[] = {24, 0x404, 0x4017};
inline constexpr uint32_t C25[] = {25, 0x404, 0x404, 0x1409, 0x1409};
inline constexpr uint32_t C26[] = {26, 0x404, 0x404, 0x1417, 0x1417};
inline constexpr uint32_t C27[] = {27, 0x404, 0x1005, 0x1417};
inline constexpr uint32_t C32[] = {32, 0x404, 0x2000B, 0x6};
inline constexpr uint32_t C33[] = {33, 0x404, 0x404};
inline constexpr uint32_t C34[] = {34, 0x404};
inline constexpr uint32_t C35[] = {35, 0x404};
inline constexpr uint32_t C37[] = {37, 0x404, 0x404, 0x404, 0x404, 0x404, 0x1005};
inline constexpr uint32_t C38[] = {38, 0x104};
inline constexpr uint32_t C39[] = {39, 0x404};
inline constexpr uint32_t C40[] = {40, 0x404, 0x1C17, 0x1C17, 0x2017, 0x2017, 0xC17, 0x1C17, 0x1C17};
// C37 and C41 both have seven elements and differ, apart from the id, only in the last one: 0x1005
// there, 0x404 here.
inline constexpr uint32_t C41[] = {41, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
inline constexpr uint32_t C42[] = {42, 0x404, 0x1417, 0x1417};
inline constexpr uint32_t C44[] = {44, 0x404, 0x805, 0x404, 0x802B, 0x6, 0x802B, 0x6};
inline constexpr uint32_t C45[] = {45, 0x404};
// Holds nothing but its id, which gives it length 1, the shortest in either table.
inline constexpr uint32_t C46[] = {46};
inline constexpr uint32_t C49[] = {49, 0x404};
inline constexpr uint32_t C53[] = {53, 0x404};
// The same codes as C42, so only the id separates the two renames.
inline constexpr uint32_t C55[] = {55, 0x404, 0x1417, 0x1417};
inline constexpr uint32_t C56[] = {56, 0x404, 0x1005, 0x1005, 0x1417, 0x2017};

inline constexpr uint32_t S0[] = {0, 0x404};
inline constexpr uint32_t S1[] = {1, 0x404, 0x404};
inline constexpr uint32_t S2[] = {2, 0x404, 0x404};
inline constexpr uint32_t S3[] = {3, 0x404, 0x404};
inline constexpr uint32_t S4[] = {4, 0x404, 0x80017};
inline constexpr uint32_t S7[] = {7, 0x404, 0x1005, 0x404, 0x1417, 0x400B, 0x6};
inline constexpr uint32_t S8[] = {8, 0x404, 0x404, 0x1805, 0x404};
inline constexpr uint32_t S9[] = {9, 0x404, 0x404, 0x404, 0x1805, 0x404};
inline constexpr uint32_t S10[] = {10, 0x404, 0x404, 0x1005, 0x1417};
inline constexpr uint32_t S11[] = {11, 0x404, 0x1005, 0x1417, 0x1417};
inline constexpr uint32_t S12[] = {12, 0x404, 0x1417, 0x10017};
inline constexpr uint32_t S13[] = {13, 0x404, 0x404, 0x10017, 0x10017};
inline constexpr uint32_t S16[] = {16, 0x404, 0x404, 0x1005, 0x1417, 0x1417, 0x10017};
inline constexpr uint32_t S17[] = {17, 0x404, 0x404, 0x404, 0x805, 0x805, 0x1005, 0x1005, 0x404, 0xC80B, 0x6, 0x104, 0x404};
// The same codes as S16; S32 and S33 are another such pair. A reader can tell them apart only by
// the id.
inline constexpr uint32_t S18[] = {18, 0x404, 0x404, 0x1005, 0x1417, 0x1417, 0x10017};
inline constexpr uint32_t S19[] = {19, 0x404};
inline constexpr uint32_t S20[] = {20, 0x404, 0x404};
inline constexpr uint32_t S22[] = {22, 0x404, 0x8000B, 0x6};
// The only server definition whose second element is not 0x404.
inline constexpr uint32_t S23[] = {23, 0x10000B, 0x6};
inline constexpr uint32_t S24[] = {24, 0x404, 0x805, 0x805, 0xC80B, 0x6};
inline constexpr uint32_t S26[] = {26, 0x404, 0xB0C, 0x104, 0x104};
inline constexpr uint32_t S27[] = {27, 0x404, 0x404, 0x404, 0x404};
inline constexpr uint32_t S28[] = {28, 0x404, 0x404};
inline constexpr uint32_t S29[] = {29, 0x404, 0x404, 0x404};
inline constexpr uint32_t S32[] = {32, 0x404, 0x204, 0x104, 0x104, 0x1417};
inline constexpr uint32_t S33[] = {33, 0x404, 0x204, 0x104, 0x104, 0x1417};
inline constexpr uint32_t S35[] = {35, 0x404, 0x404, 0x1005, 0x1005, 0x1005, 0x1017};
inline constexpr uint32_t S38[] = {38, 0x404, 0x404};
// clang-format on

#define GC_AUTH_DEF(codes) {codes, sizeof(codes) / 4}
// Every definition, in id order.
inline constexpr MsgSendDef CLIENT[] = {
    GC_AUTH_DEF(C0), GC_AUTH_DEF(C1), GC_AUTH_DEF(C2), GC_AUTH_DEF(C4), GC_AUTH_DEF(C5), GC_AUTH_DEF(C6),
    GC_AUTH_DEF(C7), GC_AUTH_DEF(C8), GC_AUTH_DEF(C9), GC_AUTH_DEF(C10), GC_AUTH_DEF(C11), GC_AUTH_DEF(C12),
    GC_AUTH_DEF(C13), GC_AUTH_DEF(C14), GC_AUTH_DEF(C16), GC_AUTH_DEF(C17), GC_AUTH_DEF(C20),
    GC_AUTH_DEF(C22), GC_AUTH_DEF(C23), GC_AUTH_DEF(C24), GC_AUTH_DEF(C25), GC_AUTH_DEF(C26),
    GC_AUTH_DEF(C27), GC_AUTH_DEF(C32), GC_AUTH_DEF(C33), GC_AUTH_DEF(C34), GC_AUTH_DEF(C35),
    GC_AUTH_DEF(C37), GC_AUTH_DEF(C38), GC_AUTH_DEF(C39), GC_AUTH_DEF(C40), GC_AUTH_DEF(C41),
    GC_AUTH_DEF(C42), GC_AUTH_DEF(C44), GC_AUTH_DEF(C45), GC_AUTH_DEF(C46), GC_AUTH_DEF(C49),
    GC_AUTH_DEF(C53), GC_AUTH_DEF(C55), GC_AUTH_DEF(C56),
};
// GC_AUTH_DEF takes the length as sizeof / 4, which counts the id too: S0 gives 2 and S17 gives
// 13. This needs the array itself as argument; a pointer would give a wrong length.
inline constexpr MsgSendDef SERVER[] = {
    GC_AUTH_DEF(S0), GC_AUTH_DEF(S1), GC_AUTH_DEF(S2), GC_AUTH_DEF(S3), GC_AUTH_DEF(S4), GC_AUTH_DEF(S7),
    GC_AUTH_DEF(S8), GC_AUTH_DEF(S9), GC_AUTH_DEF(S10), GC_AUTH_DEF(S11), GC_AUTH_DEF(S12), GC_AUTH_DEF(S13),
    GC_AUTH_DEF(S16), GC_AUTH_DEF(S17), GC_AUTH_DEF(S18), GC_AUTH_DEF(S19), GC_AUTH_DEF(S20),
    GC_AUTH_DEF(S22), GC_AUTH_DEF(S23), GC_AUTH_DEF(S24), GC_AUTH_DEF(S26), GC_AUTH_DEF(S27),
    GC_AUTH_DEF(S28), GC_AUTH_DEF(S29), GC_AUTH_DEF(S32), GC_AUTH_DEF(S33), GC_AUTH_DEF(S35),
    GC_AUTH_DEF(S38),
};
// The number of entries, 40 here and 28 for the server, not the highest id plus one. Nor is a
// position an id: there is no id 3, so CLIENT[3] is C4.
inline constexpr uint32_t CLIENT_COUNT = sizeof(CLIENT) / sizeof(CLIENT[0]);
inline constexpr uint32_t SERVER_COUNT = sizeof(SERVER) / sizeof(SERVER[0]);
#undef GC_AUTH_DEF
}  // namespace GcAuthDefs
