// Observer mode: the list of games the player may watch, refreshed at most every 15 s.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/CliRecord.h"
#include "Mission/Msn/MsnContext.h"

namespace {

constexpr uint32_t kTeams = 2;
constexpr uint32_t kTeamNameUnits = 48;

// Reads one game into observePending. The visible list stays as it was until 413 closes the batch.
bool On412(const void* record, void*) {
    CRecord r(record);
    auto rec = std::make_unique<MsnObserveRec>();
    MsnObserveGame& game = rec->game;
    game.gameKey = r.U32();
    game.valueA = r.U32();
    game.valueB = r.U32();
    game.valueC = r.U32();
    game.valueD = r.U32();
    game.valueE = r.U32();
    game.teamCount = r.U32();
    // The count comes from the record and bounds the writes to teams and pool, so it is tested
    // before the loop.
    if (game.teamCount > kTeams)
        return MsnRefuse(412, "count <= 2");
    for (uint32_t t = 0; t < game.teamCount; ++t) {
        MsnObserveTeam& team = game.teams[t];
        const uint32_t first = r.U32();
        team.flag0 = first & 1;
        // The shift binds tighter than the mask: a word of 2 gives flag0 = 0 and flag1 = 1.
        team.flag1 = first >> 1 & 1;
        team.value = r.U32();
        for (uint32_t& e : team.emblem)
            e = r.U32();
        r.Text(rec->pool[t], kTeamNameUnits);
        // The name points into the record's own pool. The lists move the owning pointer and not
        // the record, so it stays valid.
        team.name = rec->pool[t];
    }
    MsnGet()->observePending.push_back(std::move(rec));
    return true;
}

bool On413(const void*, void*) {
    MsnState* state = MsnGet();
    // The index goes first because the next line frees the records it points to.
    state->observeByKey.clear();
    state->observe = std::move(state->observePending);
    state->observePending.clear();
    for (const auto& rec : state->observe)
        state->observeByKey.emplace(rec->game.gameKey, rec.get());  // the first of a key wins
    MsnBroadcast(UI_MSG_MISSION_OBSERVE_LIST, nullptr);
    return true;
}

const GameMsgHandler kHandlers[] = {{412, On412}, {413, On413}};

}  // namespace

uint32_t MsnObserveHandlers(const GameMsgHandler** out) {
    *out = kHandlers;
    return sizeof(kHandlers) / sizeof(kHandlers[0]);
}

uint32_t MissionCliObserveCount() {
    return static_cast<uint32_t>(MsnGet()->observe.size());
}

// The pointer is good until the next 413 or a reset replaces the list.
const MsnObserveGame* MissionCliObserveGet(uint32_t index) {
    const MsnState* state = MsnGet();
    return index < state->observe.size() ? &state->observe[index]->game : nullptr;
}

const MsnObserveGame* MissionCliObserveFind(uint32_t gameKey) {
    const MsnState* state = MsnGet();
    auto it = state->observeByKey.find(gameKey);
    return it == state->observeByKey.end() ? nullptr : &it->second->game;
}

void MissionCliObserveListRequest() {
    MsnState* state = MsnGet();
    const uint32_t now = TimeGetMs();
    // Unsigned subtraction stays right when the clock wraps: asked at 0xFFFFFFF0 and now 0x10
    // gives 32 ms. A fresh list is announced again without asking the server.
    if (state->observeAsked && now - state->observeAskedAt < MSN_OBSERVE_FRESH_MS) {
        MsnBroadcast(UI_MSG_MISSION_OBSERVE_LIST, nullptr);
        return;
    }
    state->observeAsked = true;
    state->observeAskedAt = now;
    const uint32_t id = CLI_MSG_MISSION_OBSERVE_LIST;
    MsnSend(&id, 1);
}

void MissionCliObserveRequest(uint32_t gameKey) {
    // A list update may drop the game between the browser drawing it and the click: the
    // request is refused and the browser is refreshed from the list (asked anew when it
    // is older than the throttle allows).
    if (!MissionCliObserveFind(gameKey)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: observe request refused: game %u is not in the list", gameKey);
        MsnBroadcast(UI_MSG_MISSION_OBSERVE_DONE, nullptr);
        MissionCliObserveListRequest();
        return;
    }
    const uint32_t words[] = {CLI_MSG_MISSION_OBSERVE, gameKey};
    MsnSend(words, 2);
    // Lets MissionCliObserveEnd know that a request is open. The refused path above sends its own
    // done message and leaves this alone.
    MsnGet()->observeRequested = true;
}

void MissionCliObserveEnd() {
    MsnState* state = MsnGet();
    if (!state->observeRequested)
        return;
    // Cleared before the broadcast, so a second call, even from a receiver, sends nothing more.
    state->observeRequested = false;
    MsnBroadcast(UI_MSG_MISSION_OBSERVE_DONE, nullptr);
}
