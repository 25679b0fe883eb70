// The character roster and skill bars against the standard containers, at 1k agents:
// "RosterLookup" reads a player's agent, a monster class record and a per-agent record
// (arrays indexed by id) against std::unordered_map; "HotKeyLookup" finds the hot key of a
// (skill, copy) of an agent (states sorted by agent, eight keys each) and "PendingInsert"
// adds and releases pending uses (sorted per agent) against std::map.
//
// Note: a third of "RosterLookup" was the character context fetch (three out-of-line calls
// to a thread-local per record); the fetch is inline now. "HotKeyLookup" searched the states
// with a key function called through a pointer per step (a fifth of its time); the keys are
// lambdas now, compared inline.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BenchRatio.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"

namespace {

constexpr uint32_t AGENTS = 1000;

// A property context of its own (char and mission slots) for one benchmark.
class ScopedContext {
public:
    ScopedContext() : m_saved(PropContextGet()), m_context(PropContextCreate(PROP_FLAG_INTERACTIVE)) {
        PropContextSet(m_context);
    }
    ~ScopedContext() {
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
    }
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    PropContext* m_saved;
    PropContext* m_context;
};
constexpr uint32_t FIRST_SKILL = 3400;

// Checks once that ours and the references hold the same content.
void CheckOnce();

// Ids in a scattered order.
uint32_t AgentAt(uint32_t i) {
    return 1 + (i * 7919) % AGENTS * 3;
}

struct StdRoster {
    std::unordered_map<uint32_t, CharPlayer> players;
    std::unordered_map<uint32_t, CharMonsterClass> classes;
    std::unordered_map<uint32_t, CharAgentCharRecord> records;
};

void FillRoster(StdRoster* std) {
    for (uint32_t i = 0; i < AGENTS; ++i) {
        uint32_t data[8] = {0, 0, 0, 0, 0, 0, 0, i};
        CharCliPlayerSet(i, AgentAt(i), data, u"P");
        uint32_t words[8] = {i, 0, 0, 0, 0, 0, 0, i};
        CharCliMonsterClassSet(i, words, u"M");
        CharCliAgentSetModelParams(AgentAt(i), i);
        CharPlayer player{};
        player.agent = AgentAt(i);
        std->players[i] = player;
        std->classes[i] = CharMonsterClass{{i, 0, 0, 0, 0, 0, 0, i}, nullptr, nullptr, 0, 0};
        CharAgentCharRecord record{};
        record.modelParams = i;
        std->records[AgentAt(i)] = record;
    }
}

void OursRosterLookup(benchmark::State& state) {
    CheckOnce();
    ScopedContext context;
    StdRoster unused;
    FillRoster(&unused);
    uint32_t i = 0, sum = 0;
    const CharAgentCharRecord* records = ChCliContextGet()->agentCharRecords.Ptr();
    for (auto _ : state) {
        uint32_t id = (i * 613) % AGENTS;
        uint32_t agent = CharCliPlayerGetAgent(id);
        sum += agent + CharCliGetClassRecord(CHAR_CLASS_MONSTER_BASE + id)[7] + records[agent].modelParams;
        ++i;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void StdRosterLookup(benchmark::State& state) {
    ScopedContext context;
    StdRoster std;
    FillRoster(&std);
    uint32_t i = 0, sum = 0;
    for (auto _ : state) {
        uint32_t id = (i * 613) % AGENTS;
        uint32_t agent = std.players.find(id)->second.agent;
        sum += agent + std.classes.find(id)->second.word[7] + std.records.find(agent)->second.modelParams;
        ++i;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

using StdBars = std::map<std::pair<uint32_t, uint32_t>, CharHotKey>;  // (agent, skill << 16 | copy)

void FillBars(StdBars* std) {
    for (uint32_t i = 0; i < AGENTS; ++i) {
        uint32_t agent = AgentAt(i);
        uint32_t skills[CHAR_SKILL_HOTKEYS], copies[CHAR_SKILL_HOTKEYS] = {};
        for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
            skills[k] = FIRST_SKILL + k;
            (*std)[{agent, skills[k] << 16}] = CharHotKey{0, 0, 0, skills[k], 0};
        }
        ChCliSkillBarSet(agent, CHAR_SKILL_HOTKEYS, skills, copies, 1);
    }
}

void OursHotKeyLookup(benchmark::State& state) {
    CheckOnce();
    ScopedContext context;
    StdBars unused;
    FillBars(&unused);
    uint32_t i = 0;
    for (auto _ : state) {
        ChCliSkillRechargeDone(AgentAt((i * 613) % AGENTS), FIRST_SKILL + i % CHAR_SKILL_HOTKEYS, 0);
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void StdHotKeyLookup(benchmark::State& state) {
    ScopedContext context;
    StdBars std;
    FillBars(&std);
    uint32_t i = 0;
    for (auto _ : state) {
        auto found = std.find({AgentAt((i * 613) % AGENTS), (FIRST_SKILL + i % CHAR_SKILL_HOTKEYS) << 16});
        if (found != std.end())
            found->second.rechargeEnd = 0;
        ++i;
    }
    benchmark::DoNotOptimize(std);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

constexpr uint32_t PENDING = 4;

void OursPendingInsert(benchmark::State& state) {
    CheckOnce();
    ScopedContext context;
    StdBars unused;
    FillBars(&unused);
    for (auto _ : state) {
        for (uint32_t i = 0; i < AGENTS; ++i) {
            for (uint32_t p = PENDING; p-- > 0;)
                ChCliSkillPendingAdd(AgentAt(i), FIRST_SKILL + p, 0);
        }
        for (uint32_t i = 0; i < AGENTS; ++i) {
            for (uint32_t p = 0; p < PENDING; ++p)
                ChCliSkillPendingRelease(AgentAt(i), FIRST_SKILL + p, 0);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * AGENTS * PENDING);
}

void StdPendingInsert(benchmark::State& state) {
    std::map<uint32_t, std::map<uint32_t, uint32_t>> pending;
    for (auto _ : state) {
        for (uint32_t i = 0; i < AGENTS; ++i) {
            for (uint32_t p = PENDING; p-- > 0;)
                ++pending[AgentAt(i)][(FIRST_SKILL + p) << 16];
        }
        for (uint32_t i = 0; i < AGENTS; ++i) {
            std::map<uint32_t, uint32_t>& uses = pending[AgentAt(i)];
            for (uint32_t p = 0; p < PENDING; ++p) {
                auto found = uses.find((FIRST_SKILL + p) << 16);
                if (!--found->second)
                    uses.erase(found);
            }
        }
    }
    benchmark::DoNotOptimize(pending);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * AGENTS * PENDING);
}

void CheckSameContent() {
    ScopedContext context;
    StdRoster roster;
    FillRoster(&roster);
    bool same = true;
    for (uint32_t id = 0; id < AGENTS; ++id) {
        uint32_t agent = CharCliPlayerGetAgent(id);
        same = same && agent == roster.players[id].agent &&
               CharCliGetClassRecord(CHAR_CLASS_MONSTER_BASE + id)[7] == roster.classes[id].word[7] &&
               ChCliContextGet()->agentCharRecords[agent].modelParams == roster.records[agent].modelParams;
    }
    BenchCheck(same, "the roster holds what the hash maps hold");
    StdBars bars;
    FillBars(&bars);
    for (const auto& [key, hotKey] : bars) {
        const CharHotKeyState* s = ChCliSkillFindState(key.first);
        same = same && s && s->hotKey[hotKey.skill - FIRST_SKILL].skill == hotKey.skill;
    }
    BenchCheck(same, "the skill bars hold what std::map holds");
}

// Checked at the first run: the modules' slots register in static initialisers of their own.
void CheckOnce() {
    static const bool s_checked = (CheckSameContent(), true);
    (void)s_checked;
}

const bool s_registered = [] {
    BenchRegister("RosterLookup/1k/ours", OursRosterLookup);
    BenchRegister("RosterLookup/1k/std_unordered_map", StdRosterLookup);
    BenchRegister("HotKeyLookup/1k_x8/ours", OursHotKeyLookup);
    BenchRegister("HotKeyLookup/1k_x8/std_map", StdHotKeyLookup);
    BenchRegister("PendingInsert/1k_x4/ours", OursPendingInsert);
    BenchRegister("PendingInsert/1k_x4/std_map", StdPendingInsert);
    BenchNote("PendingInsert/1k_x4", "ours also broadcasts a UI message per first addition and last release");
    return true;
}();

}  // namespace
