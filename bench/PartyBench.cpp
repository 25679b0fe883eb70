// Party member lookups by agent id against std::unordered_map: each round plays a burst of
// 40 membership messages (heroes and henchmen added and removed) into a party of eight
// players, then finds every agent member four times. Ours rebuilds the members list and
// its sorted indexes once, at the first lookup after the burst; the reference rebuilds a
// hash map of agent id to members position from the same arrays after every burst. The
// figure is the time per lookup, rebuild included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "BenchRatio.h"
#include "Base/Rtl/Prop.h"
#include "Mission/Party/PyCliApi.h"
#include "Support/MsgRecord.h"

namespace {

constexpr uint32_t PARTY = 5;
constexpr uint32_t PLAYERS = 8;
constexpr uint32_t HEROES = 16;
constexpr uint32_t HENCHMEN = 4;
constexpr uint32_t AGENTS = HEROES + HENCHMEN;
constexpr uint32_t ROUNDS = 4;
constexpr uint32_t LOOKUPS = AGENTS * ROUNDS;

void Broadcast(uint32_t, void*) {}
void Send(uint32_t, const void*) {}
const PyCliOps kOps = {Broadcast, Send, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// A property context of its own with the party slot, and the party's players.
class ScopedParty {
public:
    ScopedParty() : m_saved(PropContextGet()), m_context(PropContextCreate(PROP_FLAG_INTERACTIVE)) {
        PyCliSetOps(&kOps);
        PropContextSet(m_context);
        Play(MsgRec(465).U32(PARTY));
        for (uint32_t p = 0; p < PLAYERS; ++p)
            Play(MsgRec(458).Words({PARTY, 1 + p, 0}));
        Play(MsgRec(466).U32(PARTY));
        // Two sets of agents take turns, so every burst removes the last one's.
        for (uint32_t set = 0; set < 2; ++set) {
            std::vector<MsgRec>& burst = m_bursts[set];
            for (uint32_t h = 0; h < HEROES; ++h)
                burst.push_back(std::move(MsgRec(449).Words({PARTY, 1 + h % PLAYERS, Agent(set, h), 1, 0})));
            for (uint32_t h = 0; h < HENCHMEN; ++h)
                burst.push_back(std::move(MsgRec(446).Words({PARTY, Agent(set, HEROES + h)}).Text(u"H", 20).Words({0, 0})));
            for (uint32_t h = 0; h < HEROES; ++h)
                burst.push_back(std::move(MsgRec(450).Words({PARTY, 1 + h % PLAYERS, Agent(1 - set, h)})));
            for (uint32_t h = 0; h < HENCHMEN; ++h)
                burst.push_back(std::move(MsgRec(447).Words({PARTY, Agent(1 - set, HEROES + h)})));
        }
    }
    ~ScopedParty() {
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
        PyCliSetOps(nullptr);
    }
    ScopedParty(const ScopedParty&) = delete;
    ScopedParty& operator=(const ScopedParty&) = delete;

    static uint32_t Agent(uint32_t set, uint32_t i) { return 1000 + set * 100 + (i * 37) % AGENTS; }
    // Plays the burst of a round: its set's agents come, the other set's go.
    void Burst(uint32_t round) {
        for (const MsgRec& r : m_bursts[round & 1])
            Play(r);
    }

private:
    static void Play(const MsgRec& r) { PyCliMsgDispatch(r.bytes.data(), nullptr); }

    PropContext* m_saved;
    PropContext* m_context;
    std::vector<MsgRec> m_bursts[2];
};

// The reference's rebuild: agent id to members position, in the members list's order.
void StdRebuild(std::unordered_map<uint32_t, uint32_t>* map) {
    map->clear();
    uint32_t position = 0;
    for (uint32_t p = 0; const PartyCliPlayer* player = PartyCliGetPlayer(PARTY, p); ++p) {
        ++position;
        for (uint32_t h = 0; const PartyCliHero* hero = PartyCliGetHero(PARTY, h); ++h) {
            if (hero->ownerPlayerId == player->playerId)
                (*map)[hero->agentId] = position++;
        }
    }
    for (uint32_t h = 0; const PartyCliHenchman* henchman = PartyCliGetHenchman(PARTY, h); ++h)
        (*map)[henchman->agentId] = position++;
}

void CheckOnce() {
    static const bool s_checked = [] {
        ScopedParty party;
        party.Burst(0);
        std::unordered_map<uint32_t, uint32_t> map;
        StdRebuild(&map);
        bool same = map.size() == AGENTS;
        for (uint32_t i = 0; i < AGENTS; ++i) {
            const uint32_t agent = ScopedParty::Agent(0, i);
            const PartyCliMember* m = PartyCliFindMemberByAgent(PARTY, agent);
            same = same && m && map.count(agent) && m->position == map[agent];
        }
        BenchCheck(same, "the members index holds what the hash map holds");
        return true;
    }();
    (void)s_checked;
}

void OursLookup(benchmark::State& state) {
    CheckOnce();
    ScopedParty party;
    uint32_t round = 0, sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        party.Burst(round);
        state.ResumeTiming();
        for (uint32_t i = 0; i < LOOKUPS; ++i)
            sum += PartyCliFindMemberByAgent(PARTY, ScopedParty::Agent(round & 1, i % AGENTS))->position;
        ++round;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LOOKUPS);
}

void StdLookup(benchmark::State& state) {
    ScopedParty party;
    std::unordered_map<uint32_t, uint32_t> map;
    uint32_t round = 0, sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        party.Burst(round);
        state.ResumeTiming();
        StdRebuild(&map);
        for (uint32_t i = 0; i < LOOKUPS; ++i)
            sum += map.find(ScopedParty::Agent(round & 1, i % AGENTS))->second;
        ++round;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LOOKUPS);
}

const bool s_registered = [] {
    BenchRegister("PartyMemberLookup/40_msgs/ours", OursLookup);
    BenchRegister("PartyMemberLookup/40_msgs/std_unordered_map", StdLookup);
    BenchNote("PartyMemberLookup/40_msgs", "items are lookups; each burst's rebuild is in the time");
    return true;
}();

}  // namespace
