// The automated tournaments' shared pieces: the tournament record as these windows read it
// from the mission client, its state, and the per-game-UI context that remembers the
// instance last viewed in each tournament (it outlives the window until the game-UI context
// is reset).
// Policies:
// - The mission client's record is read in one place (AtnTournamentGet); a record the
//   server sent with id 0 counts as absent, and a type or period outside the known values
//   is logged and marked invalid so that the windows leave out only what depends on it.
// - The remembered instances are a table keyed by tournament id: a server's id never sizes
//   an array.
#pragma once

#include <cstdint>

struct MsnTournament;

inline constexpr uint32_t ATN_TYPE_INVALID = 0xFFFFFFFF;
inline constexpr uint32_t ATN_PERIOD_INVALID = 0xFFFFFFFF;
inline constexpr uint32_t ATN_PERIODS = 6;
inline constexpr uint32_t ATN_TICKET_TYPES = 32;

// A tournament as the windows use it. Times are seconds since the epoch (TimeToFileTime).
struct AtnTournament {
    uint32_t id;
    uint32_t type;  // 0 or 1, else ATN_TYPE_INVALID
    uint32_t nameText;
    uint32_t description;  // text id, 100298 for none
    uint32_t start;
    uint32_t secondTime;
    uint32_t thirdTime;
    uint32_t period;  // 0..5, else ATN_PERIOD_INVALID
    uint32_t stageCount;
    uint32_t currentStage;
    uint32_t instanceCount;
    uint32_t extraNumber;
    uint32_t ticketCount;
    uint32_t ticketType;
    uint32_t number1;
    uint32_t number2;
    uint32_t kind;  // the mission client's schedule word (ConstTournamentGetDescription)
};

// Tournament states.
enum : uint32_t {
    ATN_STATE_NONE = 0,
    ATN_STATE_NOT_STARTED = 1,
    ATN_STATE_RUNNING = 2,
    ATN_STATE_FINISHED = 3,
};

// The mission client's record of a tournament as the windows read it.
AtnTournament AtnTournamentFrom(const MsnTournament& rec);
// False when the mission client does not hold the tournament (or id is 0).
bool AtnTournamentGet(uint32_t id, AtnTournament* out);
uint32_t AtnTournamentGetState(const AtnTournament& tourn);

// A party of a tournament instance as the windows read it.
struct AtnParty {
    const char16_t* name;
    const char16_t* tag;  // empty when none
    int32_t opponent;     // index of the opposing party, -1 for none
    uint32_t statsA[4];
    uint32_t statsB[4];
    uint32_t extraA[2];  // set A: plain, printed with three digits
    uint32_t extraB[2];
    uint32_t number;
    bool active;
    uint32_t rating;
    uint32_t status;
};
// False when the mission client holds no such party.
bool AtnPartyGet(uint32_t tournId, uint32_t instance, uint32_t index, AtnParty* out);
uint32_t AtnPartyCount(uint32_t tournId, uint32_t instance);

// The game-UI context's family operations (fatal "!s_context" on a second create).
void AtnContextCreate();
void AtnContextDestroy();
void AtnContextReset();
// The instance remembered for a tournament, 0 when none (fatal "s_context" without a context).
uint32_t AtnContextGetInstance(uint32_t tournId);
void AtnContextSetInstance(uint32_t tournId, uint32_t instance);
