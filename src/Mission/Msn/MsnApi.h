// The mission client's game state besides map and travel: the mission clock, feats, the
// progress bars, the notice text, the named values the server tunes the client with, the
// observable games, the tournaments with their registrations and brackets, the teams of a
// game map and its score boxes. The server pushes all of it while a game runs; the
// interface reads it here and hears of changes by UI messages.
//
// Policies:
// - The state lives in the mission context and is emptied by the mission client's reset
//   (the named values and the team-notice number survive it: the server sends them with
//   each connection and they tune the client, not the game).
// - Times come from TimeGetMs (milliseconds, compared by signed difference) and
//   TimeGetSeconds, so tests move the context clock.
// - A server message that names what the client does not hold, or an index past a table,
//   is refused with one log line before anything changes.
// - Pointers handed out stay valid until the next server message of their table.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/MissionCli.h"

inline constexpr uint32_t MSN_PROGRESS_BARS = 32;
inline constexpr uint32_t MSN_FEAT_NAMES = 8;
// Feats and the observe list are fresh for this long after they arrive.
inline constexpr uint32_t MSN_FEAT_FRESH_MS = 60000;
inline constexpr uint32_t MSN_OBSERVE_FRESH_MS = 15000;
// Bracket requests: none within this time, the version is forgotten after the other.
inline constexpr uint32_t MSN_BRACKET_QUIET_MS = 2000;
inline constexpr uint32_t MSN_BRACKET_STALE_MS = 60001;
// The notice text takes at most this many units between two showings.
inline constexpr uint32_t MSN_NOTICE_MAX_UNITS = 65536;

// Clock flags besides the two the server sends.
inline constexpr uint32_t MSN_CLOCK_RUNNING = 0x04;

// Team flags.
enum : uint32_t {
    TEAM_PARTY_FLAG_ACCOUNT = 0x01,
    TEAM_PARTY_FLAG_GUILD = 0x02,
    TEAM_PARTY_FLAG_EMBLEM = 0x04,
};
// The territory of a team without one.
inline constexpr uint32_t MSN_TERRITORY_NONE = 7;

// Score flags.
enum : uint32_t {
    MSN_SCORE_TIMER = 0x02,
    MSN_SCORE_RUNNING = 0x08,
};

// Notice colours.
inline constexpr uint32_t MSN_COLOR_GREEN = 0xFF00FF00;
inline constexpr uint32_t MSN_COLOR_RED = 0xFFFF0000;
inline constexpr uint32_t MSN_COLOR_WHITE = 0xFFFFFFFF;

// Requests of this part of the mission channel.
enum : uint32_t {
    CLI_MSG_MISSION_FEAT_REQUEST = 141,
    CLI_MSG_MISSION_OBSERVE = 142,
    CLI_MSG_MISSION_OBSERVE_LIST = 143,
    CLI_MSG_MISSION_BRACKET_REQUEST = 150,
};

// ---- Records ---------------------------------------------------------------------------

struct MsnFeat {
    uint32_t group;
    uint32_t value8;
    uint32_t subKey;
    uint32_t entryIndex;
    uint32_t value32;
    const char16_t* text;
    uint32_t nameCount;
    const char16_t* names[MSN_FEAT_NAMES];  // unused ones null
};

struct MsnProgress {
    uint32_t id;
    const char16_t* text1;  // null when absent
    const char16_t* text2;
    int32_t flags;
    float rate;
    float value;  // 0..1
    uint32_t valueA;
    uint32_t valueB;
};

struct MsnObserveTeam {
    uint32_t value;
    uint32_t flag0;
    uint32_t flag1;
    uint32_t emblem[7];
    const char16_t* name;
};
struct MsnObserveGame {
    uint32_t gameKey;
    uint32_t valueA;
    uint32_t valueB;
    uint32_t valueC;
    uint32_t valueD;
    uint32_t valueE;
    uint32_t teamCount;
    MsnObserveTeam teams[2];  // those past the count are zero
};

// A tournament, in the order of its message but for the elapsed seconds (fifth field),
// which become the start, and fields 20 and 21, which change places.
struct MsnTournament {
    uint32_t index;
    uint32_t kind;  // 1: shown where the map kind word is 4, 0: where it is 15, else everywhere
    uint32_t nameText;
    uint32_t field4;
    uint32_t field6;
    uint32_t field7;
    uint32_t duration;  // seconds
    uint32_t field9;
    uint32_t field10;
    uint32_t number1;
    uint32_t field12;
    uint32_t number2;
    uint32_t field14[5];  // fields 14 to 18
    uint32_t field19;
    uint32_t field21;
    uint32_t field20;
    uint32_t field22;
    uint32_t state;  // 1, 2 and 3 give notices
    uint32_t start;  // seconds since the epoch
};

struct MsnRegistration {
    uint32_t index;
    uint32_t type;
    uint32_t status;
    char16_t name[32];
};

struct MsnParticipant {
    uint32_t field1;
    char16_t name[32];
    char16_t tag[5];
    int32_t field4;  // -1 for 0xFFFF
    uint32_t field5[4];  // fields 5 to 8
    uint32_t field10;
    uint32_t field9;
    uint32_t field11[4];  // fields 11 to 14
    uint32_t field16;
    uint32_t field15;
    uint32_t field17[3];  // fields 17 to 19
    uint32_t position;    // in its bracket, from 1
    uint32_t field20;
};

struct MsnTeamAccount {
    uint32_t valueA;
    uint32_t valueB;
    char16_t name[20];
};
struct MsnTeamGuild {
    uint32_t valueA;
    uint32_t valueB;
    uint32_t emblem[7];
    char16_t name[32];
    char16_t tag[5];
};

// ---- UI message records (valid only during the broadcast) -------------------------------

struct UiMsgNoticeLine {
    const char16_t* text;
    const char16_t* second;  // null when none
    uint32_t zero;
    float duration;  // -1
    uint32_t color;  // ARGB
};
struct UiMsgMissionClock {
    uint32_t flag0;
    uint32_t flag1;
    const char16_t* caption;
};
struct UiMsgMissionFeatReady {
    uint32_t group;
    uint32_t subKey;
};
struct UiMsgMissionProgress {
    uint32_t id;
};
struct UiMsgMissionNoticeText {
    const char16_t* text;
};
struct UiMsgMissionBracket {
    uint32_t index;
    uint32_t bracket;
};
// All zero removes the notice.
struct UiMsgMissionTournamentNotice {
    const char16_t* text;
    uint32_t kind;  // 4, 5 or 6
    uint32_t index;
    uint32_t secondsLeft;
};
struct MsnScoreRec {
    int32_t flags;
    uint32_t limit;
    const char16_t* text1;
    uint32_t value1;
    const char16_t* text2;
    uint32_t value2;
    uint32_t value3;
    uint32_t value4;
};
struct UiMsgMissionScore {
    uint32_t index;
    const MsnScoreRec* score;
};
struct UiMsgMissionScoreRemoved {
    uint32_t index;
};

// ---- Clock, feats, progress bars, named values --------------------------------------------

// False and 0 without a clock; else the elapsed time when the limit is 0, else the time
// left (never below 0).
bool MissionCliClockGet(uint32_t* ms);
const MsnFeat* MissionCliFeatGet(uint32_t group, uint32_t subKey, uint32_t entryIndex);
// Answers at once from a group shown within the last minute, else asks the server (141).
void MissionCliFeatRequest(uint32_t group, uint32_t subKey);
// Moves every bar by its rate (the game view calls it once a frame).
void MissionCliProgressAdvance(float seconds);
// False and zeros when the bar is absent.
bool MissionCliProgressGet(uint32_t id, MsnProgress* out);
// The server's named integer and text values (386, 387); the default / null when absent.
int32_t MissionCliValueGet(const char* name, int32_t defaultValue);
const char16_t* MissionCliValueGetText(const char* name);

// ---- Observer mode ------------------------------------------------------------------------

uint32_t MissionCliObserveCount();
const MsnObserveGame* MissionCliObserveGet(uint32_t index);
const MsnObserveGame* MissionCliObserveFind(uint32_t gameKey);
// Asks for a fresh list (143) unless one was asked for within 15 s; then only rebroadcasts.
void MissionCliObserveListRequest();
// Asks to observe a listed game (142); a key not listed is a programming error.
void MissionCliObserveRequest(uint32_t gameKey);
// Broadcast (no data) once when an observe request ends: the client starts the travel the
// server answered with, its game connection closes, or the game was no longer listed.
inline constexpr uint32_t UI_MSG_MISSION_OBSERVE_DONE = FRAME_UI_MSG + 0x10B;
// Ends the pending observe request, if any (UI_MSG_MISSION_OBSERVE_DONE).
void MissionCliObserveEnd();

// ---- Tournaments --------------------------------------------------------------------------

// The next present record from *cursor on (the cursor moves past it), or null.
const MsnTournament* MissionCliTournamentNext(uint32_t* cursor);
uint32_t MissionCliTournamentCount();
const MsnParticipant* MissionCliTournamentParticipant(uint32_t index, uint32_t bracket, uint32_t position);
uint32_t MissionCliTournamentBracketCount(uint32_t index, uint32_t bracket);
// Asks for a bracket (150) unless it arrived or was asked for within 2 s.
void MissionCliTournamentBracketRequest(uint32_t index, uint32_t bracket);
// The bracket the player's party is registered in (its registration's type), 0 when none.
uint32_t MissionCliTournamentGetPlayerInstance(uint32_t index);

// ---- Teams (all but MissionCliValidateTeam only on a game map) ------------------------------

// Coded text: the account, guild or team name; text 3 without a team.
const char16_t* MissionCliTeamGetName(uint32_t partyId);
uint32_t MissionCliTeamGetColor(uint32_t partyId);
uint32_t MissionCliTeamGetValueA(uint32_t partyId);
uint32_t MissionCliTeamGetValueB(uint32_t partyId);
// The team's rank (value A) and rating (value B); 0 when it has none.
uint32_t MissionCliTeamGetRank(uint32_t partyId);
uint32_t MissionCliTeamGetRating(uint32_t partyId);
// The guild emblem's seven values when the team shows it, else null.
const uint32_t* MissionCliTeamGetEmblem(uint32_t partyId);
uint32_t MissionCliTeamGetTerritory(uint32_t partyId);
uint32_t MissionCliTeamGetCount();
// The party id of the (skip + 1)-th team of the token; false when there is none.
bool MissionCliTeamFromToken(uint32_t token, uint32_t skip, uint32_t* partyId);
// Appends the token of every team, in arrival order.
void MissionCliGetTeams(TArray<uint32_t>* tokens);
bool MissionCliValidateTeam(uint32_t token);

// ---- Scores -------------------------------------------------------------------------------

// 0 without a timer; else the elapsed time when the limit is 0, else the time left.
uint32_t MissionCliScoreGetTime(uint32_t index);
