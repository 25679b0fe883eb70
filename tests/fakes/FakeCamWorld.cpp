/*
 * Answers the camera's queries from a world the test fills in, through a table of functions handed
 * to GmCamSetOps. They all work on one FakeCamWorld behind a global pointer, which they do not
 * check, so FakeCamWorldInstall must come first. What the camera does, such as changing an agent's
 * alpha or the character's facing, is recorded there for the test to read back.
 */
#include "FakeCamWorld.h"

#include <cmath>
#include <stdexcept>

namespace {

// Owned here: set by FakeCamWorldInstall and null again after FakeCamWorldRemove.
FakeCamWorld* s_world;

FakeCamWorld& W() {
    return *s_world;
}

FakeCamAgent* Find(uint32_t agent) {
    auto it = W().agents.find(agent);
    return it == W().agents.end() ? nullptr : &it->second;
}

// Throws for an unknown agent, so a camera that asks about one it should have skipped fails the
// test instead of getting made-up values.
FakeCamAgent& Need(uint32_t agent) {
    FakeCamAgent* a = Find(agent);
    if (!a)
        throw std::runtime_error("camera asked an agent without a view");
    return *a;
}

void Enum(uint32_t mask, std::vector<uint32_t>* ids) {
    for (const auto& [id, agent] : W().agents) {
        if (agent.kindMask & mask)
            ids->push_back(id);
    }
}

void EnumInRect(const float rect[4], uint32_t mask, std::vector<uint32_t>* ids) {
    for (const auto& [id, agent] : W().agents) {
        const Coord3f& p = agent.position;
        // The rect is min x, min y, max x, max y. All four edges count as inside, and height is
        // ignored.
        if ((agent.kindMask & mask) && p.x >= rect[0] && p.x <= rect[2] && p.y >= rect[1] && p.y <= rect[3])
            ids->push_back(id);
    }
}

bool QueryLine(const Coord2f& start, const Coord2f& end, TArray<Coord3f>* points) {
    if (!W().hasMap)
        return false;
    // A scripted profile replaces the sampling below, including its return value.
    if (W().profile)
        return W().profile(start, end, points);
    const uint32_t n = W().profileSamples;
    for (uint32_t i = 0; i < n; ++i) {
        // Spreads the samples evenly with both ends included: five give 0, 0.25, 0.5, 0.75 and 1.
        // A single sample sits at the start, which also avoids dividing by zero.
        const float f = n > 1 ? float(i) / float(n - 1) : 0.0f;
        const float x = start.x + (end.x - start.x) * f;
        const float y = start.y + (end.y - start.y) * f;
        points->Append({x, y, W().height(x, y)});
    }
    return true;
}

uint32_t QuerySight(const Coord3f&, const Coord3f&, uint32_t, float* fraction) {
    // Counted before the early return, so queries that hit nothing are included.
    ++W().sightQueries;
    // A fraction of 1 or more means a clear line, and the caller's fraction is then left
    // unwritten.
    if (!W().hasMap || W().sightFraction >= 1.0f)
        return 0;
    *fraction = W().sightFraction;
    return 1;
}

bool GetRect(float rect[4]) {
    if (!W().hasMap)
        return false;
    for (int i = 0; i < 4; ++i)
        rect[i] = W().rect[i];
    return true;
}

bool Grid(uint32_t rect[4]) {
    if (!W().hasMap)
        return false;
    rect[0] = 0;
    rect[1] = 0;
    // Counts grid points, not cells: a map four cells wide has five columns. The result is an
    // exclusive end, which is how Heights loops over it.
    rect[2] = uint32_t((W().rect[2] - W().rect[0]) / GMCAM_TERRAIN_CELL) + 1;
    rect[3] = uint32_t((W().rect[3] - W().rect[1]) / GMCAM_TERRAIN_CELL) + 1;
    return true;
}

// Writes row by row, with row 0 at the largest y and columns running up from the smallest x. The
// buffer needs one float per point, so {0, 0, 5, 5} takes 25.
void Heights(const uint32_t rect[4], float* heights) {
    for (uint32_t row = rect[1]; row < rect[3]; ++row) {
        for (uint32_t col = rect[0]; col < rect[2]; ++col)
            *heights++ = W().height(W().rect[0] + GMCAM_TERRAIN_CELL * float(col),
                                    W().rect[3] - GMCAM_TERRAIN_CELL * float(row));
    }
}

// The entries are matched to GmCamOps by position, so their order must follow its members. The
// lambdas capture nothing, which lets them convert to plain function pointers.
const GmCamOps s_ops = {
    [](uint32_t agent) -> uint32_t { return Find(agent) ? 1 : 0; },
    [](float out[3], uint32_t agent) {
        const Coord3f& p = Need(agent).position;
        out[0] = p.x;
        out[1] = p.y;
        out[2] = p.z;
    },
    [](float out[2], uint32_t agent) {
        out[0] = Need(agent).facing.x;
        out[1] = Need(agent).facing.y;
    },
    [](uint32_t agent) { return Need(agent).height; },
    []() { return W().viewAgent; },
    [](uint32_t agent, uint32_t alpha) {
        // Called only for its throw on an unknown agent.
        Need(agent);
        W().alphaCalls.emplace_back(agent, alpha);
    },
    [](uint32_t agent) { return Need(agent).status; },
    [](uint32_t agent) { return Need(agent).statsFlags; },
    Enum,
    EnumInRect,
    [](uint32_t agent) { return Need(agent).team; },
    [](float out[2]) {
        out[0] = W().charFacing.x;
        out[1] = W().charFacing.y;
    },
    [](const float direction[2]) {
        W().charFacing = {direction[0], direction[1]};
        // Keeps the history, while charFacing holds just the latest direction.
        W().charFacings.push_back(W().charFacing);
    },
    []() { return W().turnedRecently; },
    [](bool inside) { W().viewInside = inside; },
    []() { return W().viewAgent; },
    [](uint32_t markerId, float xy[2]) {
        auto it = W().markers.find(markerId);
        if (it == W().markers.end())
            return false;
        xy[0] = it->second.x;
        xy[1] = it->second.y;
        return true;
    },
    [](float, float position[3], float target[3], float* fov, uint32_t* flags) {
        position[0] = W().cinePosition.x;
        position[1] = W().cinePosition.y;
        position[2] = W().cinePosition.z;
        target[0] = W().cineTarget.x;
        target[1] = W().cineTarget.y;
        target[2] = W().cineTarget.z;
        *fov = W().cineFov;
        *flags = W().cineFlags;
    },
    []() { return W().mapId; },
    [](uint32_t) { return false; },
    QueryLine,
    QuerySight,
    [](float x, float y) { return W().hasMap ? W().height(x, y) : 0.0f; },
    [](float x, float y) { return W().hasMap ? W().height(x, y) : 0.0f; },
    GetRect,
    Grid,
    Heights,
    [](uint32_t budget) { W().terrainBudgets.push_back(budget); },
    []() {
        // Random values come from the test's queue, then settle at 0.5: with 0.1 and 0.9 queued,
        // the draws are 0.1, 0.9, 0.5, 0.5.
        if (W().randoms.empty())
            return 0.5f;
        const float v = W().randoms.front();
        W().randoms.pop_front();
        return v;
    },
    [](const char16_t*) {},
};

}  // namespace

FakeCamWorld& FakeCamWorldInstall() {
    // Drops a world left by an earlier install, so each one starts from defaults. References to
    // the old world dangle from here on.
    delete s_world;
    s_world = new FakeCamWorld;
    GmCamSetOps(&s_ops);
    return *s_world;
}

void FakeCamWorldRemove() {
    // The table is withdrawn before the world is deleted, so the camera cannot reach a freed world
    // through it. The null pointer set afterwards keeps a second removal or the next install from
    // deleting it twice.
    GmCamSetOps(nullptr);
    delete s_world;
    s_world = nullptr;
}

FakeCamWorld& FakeCamWorldGet() {
    return *s_world;
}
