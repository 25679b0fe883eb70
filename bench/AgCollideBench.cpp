// Colliding agents: how many agent-seconds the server world simulates per second with
// 1,000 agents walking between random points on the flat test map among obstacles,
// sidestepping each other; and the grid's neighbour query (the OR of the cells around
// an agent) against boost::dynamic_bitset doing the same OR over the same cells.
#include <benchmark/benchmark.h>

#include <boost/dynamic_bitset.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgContext.h"
#include "fakes/FakeMap.h"

namespace {

constexpr uint32_t AGENTS = 1000;
constexpr float HALF = 6000;

uint32_t Next(uint32_t* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return *seed >> 8;
}

float Coord(uint32_t* seed) {
    return static_cast<float>(Next(seed) % 12000) - HALF;
}

void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void** param, float*, uint32_t*) {
    *func = [](const AgentNotify*) {};
    *param = nullptr;
}

// A fresh agent world in a context of its own, with 1,000 colliding agents.
struct World {
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    uint32_t seed = 3;

    World() {
        PropContextSet(context);
        FakeMap& map = FakeMapInstall();
        for (int i = 0; i < 60; ++i)
            map.obstacles.push_back({Coord(&seed), Coord(&seed), 40});
        AgentSetWorldBounds(-8192, -8192, 8192, 8192);
        AgentRegisterDef(KS_AGENTDEF_CHAR, Factory);
        for (uint32_t id = 1; id <= AGENTS; ++id) {
            AgentCreateParams p{};
            p.agentId = id;
            p.agentDef = KS_AGENTDEF_CHAR;
            p.flags = AGENT_FLAG_COLLIDE;
            p.point = {Coord(&seed), Coord(&seed), 0, 0};
            p.facing[0] = 1;
            p.maxSpeed = 300;
            p.moveSpeed = 1;
            p.boundingRadius = 20;
            p.teamToken = id % 4;
            p.teamRadius = 15;
            p.targetPoint = p.segmentPoint = AGENT_INVALID_POSITION;
            AgAgentCreate(p);
        }
        AgentUpdate(0);
    }
    ~World() {
        AgentClearAll(1);
        FakeMapRemove();
        PropContextSet(previous);
        PropContextDestroy(context);
    }
    // Gives every standing agent a new destination, then runs the server world for ms.
    void Step(uint32_t ms) {
        for (uint32_t id = 1; id <= AGENTS; ++id) {
            CAgent* agent = AgAgentFind(WORLD_SYNC, id);
            if (!agent->IsMoving())
                agent->MoveTo({Coord(&seed), Coord(&seed), 0, 0}, 0, ~uint32_t{0});
        }
        AgContextGet()->world[WORLD_SYNC].timerQueue.Advance(ms);
    }
};

void Simulate(benchmark::State& state) {
    World world;
    world.Step(1000);
    for (auto _ : state)
        world.Step(100);
    state.SetItemsProcessed(state.iterations() * AGENTS / 10);  // agent-seconds
}

// ---- neighbour queries ------------------------------------------------------------------

struct Cells {
    World world;
    std::vector<AgCellRect> rects;
    std::vector<boost::dynamic_bitset<uint32_t>> boost;  // link 0 of every cell, same layout
    uint32_t width = 0;

    Cells() {
        const CAgGrid& grid = AgContextGet()->world[WORLD_SYNC].grid;
        const AgCellRect& d = grid.Dims();
        width = static_cast<uint32_t>(d.x1 - d.x0);
        for (int32_t cy = d.y0; cy < d.y1; ++cy) {
            for (int32_t cx = d.x0; cx < d.x1; ++cx) {
                const CBitArray& cell = grid.Cell(0, cx, cy);
                boost::dynamic_bitset<uint32_t> bits(AGENTS + 1);
                for (uint32_t id = 0; id <= AGENTS; ++id)
                    if (id / 32 < cell.Count() && (cell.Ptr()[id / 32] >> (id % 32)) & 1)
                        bits.set(id);
                boost.push_back(bits);
            }
        }
        for (uint32_t id = 1; id <= AGENTS; ++id)
            rects.push_back(AgAgentFind(WORLD_SYNC, id)->m_cellRect[1]);
    }
    void BoostQuery(const AgCellRect& r, boost::dynamic_bitset<uint32_t>* out) const {
        const AgCellRect& d = AgContextGet()->world[WORLD_SYNC].grid.Dims();
        out->reset();
        for (int32_t cy = r.y0; cy < r.y1; ++cy)
            for (int32_t cx = r.x0; cx < r.x1; ++cx)
                *out |= boost[static_cast<size_t>((cy - d.y0) * static_cast<int32_t>(width) + (cx - d.x0))];
    }
};

// Profile of ours (perf): the OR of each cell grew the result, ORed a word at a time and
// trimmed it again (half the time), and the rectangle's clamp was a call. The query now
// sizes and clears the result once for its longest cell and ORs four words at a time
// (0.51× to 0.9–1.5×, the spread is the machine's load).
void CheckSameNeighbours();

void OursQuery(benchmark::State& state) {
    BenchCheckOnce(CheckSameNeighbours);
    Cells cells;
    const CAgGrid& grid = AgContextGet()->world[WORLD_SYNC].grid;
    CBitArray result;
    for (auto _ : state) {
        for (const AgCellRect& r : cells.rects)
            benchmark::DoNotOptimize(grid.Query(&result, 0, r));
    }
    state.SetItemsProcessed(state.iterations() * AGENTS);
}

void BoostQuery(benchmark::State& state) {
    BenchCheckOnce(CheckSameNeighbours);
    Cells cells;
    boost::dynamic_bitset<uint32_t> result(AGENTS + 1);
    for (auto _ : state) {
        for (const AgCellRect& r : cells.rects) {
            cells.BoostQuery(r, &result);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * AGENTS);
}

// Both queries find the same agents around every agent.
void CheckSameNeighbours() {
    Cells cells;
    const CAgGrid& grid = AgContextGet()->world[WORLD_SYNC].grid;
    CBitArray ours;
    boost::dynamic_bitset<uint32_t> theirs(AGENTS + 1);
    bool same = true;
    for (const AgCellRect& r : cells.rects) {
        grid.Query(&ours, 0, r);
        cells.BoostQuery(r, &theirs);
        for (uint32_t id = 0; id <= AGENTS; ++id)
            same = same && ((id / 32 < ours.Count() && (ours.Ptr()[id / 32] >> (id % 32)) & 1) == theirs.test(id));
    }
    BenchCheck(same, "the grid's neighbour query finds what the boost OR finds");
}

const bool s_registered = [] {
    BenchRegister("AgSimulate/1k_colliding/ours", Simulate);
    BenchNotSameWork("AgSimulate", "no reference library simulates these agents: agent-seconds per second");
    BenchRegister("AgGridQuery/1k/ours", OursQuery);
    BenchRegister("AgGridQuery/1k/boost_dynamic_bitset", BoostQuery);
    return true;
}();

}  // namespace
