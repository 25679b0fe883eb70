// The game frame "Game", child 2 of the root: every full-screen state of the client is
// one of its children (the screens, by fixed child code), and it switches between them on
// the client modules' UI messages, on the screens' notifications and on connection events.
// It answers the interface-state query, keeps the district preferences when the player
// arrives in an outpost, and switches the download mode one whole frame after a screen
// change asked for it. Every travel request ends here, as does entering the world with a
// character, and the upload of the controlled character's summary.
// Policies:
// - One game frame at a time; its state lives in file statics.
// - What it asks of its neighbours goes through one table of operations (UiGameOps.h), so
//   that tests drive the machine without a server, a map or stored preferences.
// - Records of UI messages come from the client modules: missing data reads as zeros, and
//   values a server chose (district language and territory) are checked before use.
#pragma once

#include <cstdint>

#include "Base/Crypt/SecretBuf.h"
#include "Engine/Frame/FrApi.h"

// Interface states (UiGetState).
enum : uint32_t {
    UI_STATE_ACCOUNT_EDIT = 0,
    UI_STATE_PREGAME_LOGIN = 1,
    UI_STATE_PREGAME_CHAR_SELECT = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
    UI_STATE_CHAR_CREATE = 4,
    UI_STATE_PREGAME_EMPTY = 5,
    UI_STATE_STORE = 6,
    UI_STATE_LOADING = 7,
    UI_STATE_GAME = 8,
    UI_STATE_GAME_LEAVING = 9,
    UI_STATE_NONE = 10,
};

// Child code of the game frame under the root.
inline constexpr int32_t UI_ROOT_CHILD_GAME = 2;

// The screens: child codes of the game frame.
enum : int32_t {
    UI_GAME_CHILD_LOADING = 0,
    UI_GAME_CHILD_ACCOUNT_CREATE = 1,
    UI_GAME_CHILD_ACCOUNT_EDIT = 2,
    UI_GAME_CHILD_CHAR_CREATE = 3,
    UI_GAME_CHILD_STORE = 4,
    UI_GAME_CHILD_PREGAME = 5,
    CONTROL_GAME_VIEW = 6,
    UI_GAME_CHILD_SKILL_TEXT_OFFER = 7,
    UI_GAME_CHILD_LOGIN_WAIT = 8,
    UI_GAME_CHILD_RECONNECT = 9,
    UI_GAME_CHILD_RECONNECT_LOGIN = 10,
    UI_GAME_CHILD_NOTICE = 11,
    UI_GAME_CHILD_QUESTION = 12,
    UI_GAME_CHILD_TRAVEL_WAIT = 13,
    UI_GAME_CHILD_ERROR_TEXT = 14,
    UI_GAME_CHILD_ERROR_REQUEST = 16,
    UI_GAME_CHILD_ERROR_LEAVE = 17,
    UI_GAME_CHILDREN = 18,
};

// s_flags bits.
enum : uint32_t {
    UI_GAME_FLAG_LOGIN_PENDING = 0x1,
    UI_GAME_FLAG_LOGIN_RECORD = 0x2,
    UI_GAME_FLAG_LEAVE_TO_LOGIN = 0x4,
    UI_GAME_FLAG_LEAVING = 0x8,
};

// Records of the UI messages the game frame sends or reads.
struct UiMsgGameLeave {
    uint32_t leave;
    uint32_t toCharSelect;
};
struct UiMsgPlayState {
    uint32_t playing;
    uint32_t value;
};
// Pre-game notification 15: the login request (null: none).
struct UiGameLoginRequest {
    uint32_t flag;
};
// Pre-game notification 11 and the store's create data.
struct UiGameStoreOpen {
    uint32_t words[3];
};
// Character creation's notification 9 and pre-game notification 13.
struct UiGameCharacterRecord {
    uint8_t characterKey[16];
    const char16_t* name;
    uint32_t mapId;
    uint32_t friendStatus;
    uint32_t summaryBytes;
    const uint8_t* summary;
};
// The account record of a successful login (pre-game notification 12).
inline constexpr uint32_t UI_GAME_ACCOUNT_EMAIL_OFFSET = 68;
inline constexpr uint32_t UI_GAME_ACCOUNT_ID_OFFSET = 284;
inline constexpr uint32_t UI_GAME_ACCOUNT_KEY_OFFSET = 320;
inline constexpr uint32_t UI_GAME_ACCOUNT_RECORD_BYTES = 336;
// The result record of a lost connection shown in the request-error dialog.
inline constexpr uint32_t UI_GAME_LOST_RECORD_BYTES = 84;

// A travel destination (nine words, as the last destination is kept).
enum : uint32_t {
    UI_TRAVEL_GUILD_HALL = 0,
    UI_TRAVEL_MAP = 1,
    UI_TRAVEL_RETURN = 2,
    UI_TRAVEL_NONE = 3,
};
struct UiTravelDest {
    uint8_t guildId[16];
    uint32_t district;  // 0: any
    int32_t language;   // -1: any
    uint32_t mapId;     // MISSIONS: none
    int32_t territory;  // -3: the current one
    uint32_t kind;
};
static_assert(sizeof(UiTravelDest) == 36);
// Data of UI_MSG_TRAVEL_DISTRICT.
struct UiMsgTravelDistrict {
    uint32_t mapId;
    int32_t territory;
    int32_t language;
    uint32_t district;
};

// Destinations, each from the defaults (kind UI_TRAVEL_NONE before a builder sets one).
UiTravelDest UiTravelDestGuildHall(const uint8_t guildId[16]);
UiTravelDest UiTravelDestMap(uint32_t mapId);
UiTravelDest UiTravelDestDistrict(uint32_t mapId, uint32_t district, int32_t language, int32_t territory);
UiTravelDest UiTravelDestReturn();
// A guild id of sixteen zero bytes names no guild.
bool UiGuildIdIsZero(const uint8_t guildId[16]);

// Moves the player: through the party client while in a map, else by a redirect of the
// mission client behind the network-wait dialog.
void UiGameTravel(const UiTravelDest& dest, uint32_t partyFlag);
// Enters the world with the chosen character (map MISSIONS and a null guild: from its
// summary); the summary is kept as the stored character summary.
void UiGameEnterWorld(uint32_t mapId, const uint8_t* guildId, uint32_t friendStatus, uint32_t summaryBytes,
                      const uint8_t* summary);
// Uploads the controlled character's summary when it changed (map MISSIONS: where it stands).
void UiGameSendCharacterSummary(uint32_t mapId, uint32_t word, uint32_t value);
// The last destination handed to UiGameTravel (kind UI_TRAVEL_NONE before the first).
const UiTravelDest& UiGameGetLastDestination();

// The game frame's procedure (the root creates it).
uintptr_t UiGameProc(const FrameMsgHdr* hdr, void* data, void* result);
// The current state: UI_STATE_NONE while no game frame answers.
uint32_t UiGetState();
// The password given on the command line (read by the start-up, never carried in the
// login record); the game frame hands it to the pre-game scene once, or wipes it when it
// goes.
void UiSetPassword(CSecretBuf&& password);
