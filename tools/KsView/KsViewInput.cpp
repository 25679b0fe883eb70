/*
 * Turns a script's named calls into an agent selection, a manual target or a ground cursor
 * position, and makes the files that show them. ViewInputCall checks the name, the word count and
 * then the argument, and touches the agent views only once all of them pass, so a refused call
 * leaves the views as they were. ViewInputAddFiles appends two textures drawn by Ring and a box
 * model to the caller's list.
 */
#include "KsViewInput.h"

#include <cmath>
#include <cstring>

#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "Engine/Agent/AgApi.h"
#include "ModelWriter/ModelWriter.h"

bool ViewInputCall(const std::string& name, const std::vector<uint32_t>& words, std::string* error) {
    const bool agent = name == "select" || name == "target";
    if ((!agent && name != "cursor") || words.size() != (agent ? 1u : 2u)) {
        *error = "no call " + name + " of " + std::to_string(words.size()) + " words";
        return false;
    }
    if (!agent) {
        float point[2];
        std::memcpy(point, words.data(), sizeof point);
        if (!std::isfinite(point[0]) || !std::isfinite(point[1])) {
            *error = "cursor needs X Y";
            return false;
        }
        AvSetTargetCursor(AgentPoint{point[0], point[1], 0, 0});
        return true;
    }
    const uint32_t agentId = words[0];
    // Zero skips the lookup, since it stands for no agent and clears the selection or target.
    if (agentId && !ManagerFindAgent(agentId)) {
        *error = name + " " + std::to_string(agentId) + ": the agent has no view";
        return false;
    }
    if (name == "select")
        AvSelectSetSelected(agentId);
    else
        AvSelectSetTarget(agentId);
    return true;
}

namespace {

// A 64 x 64 white ring from 0.7 to 0.95 of the half size (clear at the edges, which the
// ground beyond the square repeats); dashed: in eight arcs with gaps.
std::vector<uint8_t> Ring(bool dashed) {
    std::vector<uint32_t> argb(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // Texel centres run from -0.984 to 0.984, so even the middle of a side lies beyond the
            // 0.95 limit and the border stays clear.
            const float dx = (float(x) - 31.5f) / 32.0f, dy = (float(y) - 31.5f) / 32.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float turn = std::atan2(dy, dx) / 6.2831853f + 0.5f;
            // Each eighth of a turn keeps its first 0.6, giving a 27 degree arc and an 18 degree
            // gap.
            const bool gap = dashed && std::fmod(turn * 8.0f, 1.0f) > 0.6f;
            argb[y * 64 + x] = r > 0.7f && r < 0.95f && !gap ? 0xFFFFFFFFu : 0x00FFFFFFu;
        }
    return ModelWriterDds(64, 64, argb);
}

}  // namespace

void ViewInputAddFiles(std::vector<std::pair<uint32_t, std::vector<uint8_t>>>* files) {
    files->emplace_back(AV_SELECT_TEXTURE_FILE, Ring(false));
    files->emplace_back(AV_SELECT_TEXTURE_DASHED_FILE, Ring(true));
    files->emplace_back(AV_SELECT_CURSOR_FILE, CpsWriterBoxModel(8.0f, 40.0f));
}
