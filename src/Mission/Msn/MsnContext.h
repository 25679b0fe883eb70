// The mission state of MsnApi.h as the mission context holds it, shared by the sources of
// this folder and the mission context only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Const/MissionCliConfig.h"
#include "Mission/Msn/MsnApi.h"
#include "Net/Msg/GameMsgCat.h"

struct MsnClock {
    uint32_t limit = 0;
    uint32_t time = 0;  // the start while running, else the elapsed time
    uint32_t flags = 0;
    std::u16string caption;
};

struct MsnFeatEntry {
    MsnFeat feat{};
    std::u16string buffer;  // the text and the names, each terminated; feat points into it
};
struct MsnFeatGroup {
    uint32_t group = 0;
    uint32_t subKey = 0;
    std::vector<std::unique_ptr<MsnFeatEntry>> entries;  // by entry index, empty slots null
    bool shown = false;
    uint32_t shownAt = 0;
};

struct MsnBar {
    MsnProgress rec{};
    std::u16string text1;
    std::u16string text2;
};

// A named value; the table's node comes first, so the table's hash offset is 0.
struct MsnNamed {
    CMissionCliConfigNode node;
    char name[129];
    char16_t text[256];
};

struct MsnObserveRec {
    MsnObserveGame game{};
    char16_t pool[2][48] = {};
};

struct MsnBracket {
    uint32_t time = 0;
    uint32_t version = 0;
    std::vector<MsnParticipant> participants;
};
struct MsnTournRec {
    MsnTournament rec{};
    std::map<uint32_t, MsnBracket> brackets;
};
struct MsnTournTable {
    std::vector<std::unique_ptr<MsnTournRec>> byIndex;
    uint32_t count = 0;
};
// Bit 1 of the tournament flags: a notice is shown.
inline constexpr uint32_t MSN_TOURN_NOTICE_SHOWN = 0x02;

struct MsnTeam {
    uint32_t token = 0;
    uint32_t partyId = 0;
    uint32_t flags = 0;
    uint32_t color = 0;
    uint32_t territory = MSN_TERRITORY_NONE;
    char16_t name[20] = {};
    std::unique_ptr<MsnTeamAccount> account;
    std::unique_ptr<MsnTeamGuild> guild;
};

struct MsnScore {
    MsnScoreRec rec{};
    std::u16string text1;
    std::u16string text2;
    uint32_t timer = 0;  // the start while running, else the elapsed time
};

struct MsnState {
    MsnState();
    ~MsnState();
    MsnState(const MsnState&) = delete;
    MsnState& operator=(const MsnState&) = delete;

    // 18.123's pieces.
    std::unique_ptr<MsnClock> clock;
    std::unordered_map<uint32_t, std::unique_ptr<MsnFeatGroup>> feats;  // by group << 16 | sub key
    std::unique_ptr<MsnBar> bars[MSN_PROGRESS_BARS];
    std::vector<char16_t> notice;
    std::vector<std::unique_ptr<MsnNamed>> namedNodes;  // owns the nodes of the three tables
    THashTable<CMissionCliConfigNode> ints;
    THashTable<CMissionCliConfigNode> texts;
    THashTable<CMissionCliConfigNode> config;
    // Observer mode.
    std::vector<std::unique_ptr<MsnObserveRec>> observe;  // committed, in arrival order
    std::unordered_map<uint32_t, MsnObserveRec*> observeByKey;
    std::vector<std::unique_ptr<MsnObserveRec>> observePending;
    bool observeAsked = false;
    uint32_t observeAskedAt = 0;
    bool observeRequested = false;  // an observe request (142) waits for its end
    // Tournaments.
    MsnTournTable tables[2];
    uint32_t current = 0;
    uint32_t target = 0;
    std::vector<MsnRegistration> registrations;
    std::vector<MsnParticipant> pending;
    uint32_t tournFlags = 0;
    // Teams and scores.
    std::vector<std::unique_ptr<MsnTeam>> teams;  // in arrival order
    std::unordered_map<uint32_t, MsnTeam*> teamByParty;
    uint32_t teamNumber = 0;
    std::vector<std::unique_ptr<MsnScore>> scores;  // by score index, empty slots null
};

// Empties what the mission client's reset empties.
void MsnReset(MsnState* state);

// ---- Shared by this folder's sources ------------------------------------------------------

// The current mission context's state (fatal without one).
MsnState* MsnGet();
// Logs why a server message is dropped; returns true, as every handler does.
bool MsnRefuse(uint32_t id, const char* text);
void MsnBroadcast(uint32_t msgId, void* data);
void MsnSend(const uint32_t* words, uint32_t count);
// A server's text as a literal parameter of a coded text: the units a coded text cannot
// carry (below STRING_CHAR_FIRST) are dropped.
std::u16string MsnLiteral(const char16_t* text);
// What a clock or score timer shows: its elapsed time (now minus the start while running,
// else the frozen time), or with a limit the time left, never below 0.
uint32_t MsnTimeShown(bool running, uint32_t time, uint32_t limit);
// The handlers of each topic's server messages.
uint32_t MsnValueHandlers(const GameMsgHandler** out);
uint32_t MsnObserveHandlers(const GameMsgHandler** out);
uint32_t MsnTournHandlers(const GameMsgHandler** out);
uint32_t MsnTeamHandlers(const GameMsgHandler** out);
// Every handler of this folder, appended to the mission channel's own.
void MsnAppendHandlers(std::vector<GameMsgHandler>* handlers);
// Runs this folder's handler of a decoded record; false for an id without one here.
bool MsnDispatch(const void* record);
