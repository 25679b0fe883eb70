#include "KsViewInput.h"

#include <cmath>
#include <sstream>

#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "Engine/Agent/AgApi.h"
#include "ModelWriter/ModelWriter.h"

bool ViewInputSplit(std::istream& in, std::string* rest, std::vector<ViewInput>* inputs, std::string* error) {
    double at = 0;
    uint32_t number = 0;
    for (std::string line; std::getline(in, line); *rest += '\n') {
        ++number;
        std::istringstream step(line);
        std::string what;
        step >> what;
        if (what == "at") {
            // Checked by the server's reader; the inputs below play from this time.
            double seconds = 0;
            if (step >> seconds)
                at = seconds;
        }
        if (what != "select" && what != "target" && what != "cursor") {
            *rest += line;
            continue;
        }
        ViewInput input{at, what};
        const int count = what == "cursor" ? 2 : 1;
        for (int k = 0; k < count; ++k)
            step >> input.values[k];
        if (!step || !std::isfinite(input.values[0]) || !std::isfinite(input.values[1]) ||
            (count == 1 && (input.values[0] < 0 || input.values[0] != std::floor(input.values[0])))) {
            *error = "line " + std::to_string(number) + ": " + what + (count == 1 ? " needs an agent id" : " needs X Y");
            return false;
        }
        inputs->push_back(input);
    }
    return true;
}

bool ViewInputPlayer::PlayUntil(double clock, std::string* error) {
    // The clock is a sum of fixed steps: an input landing a rounding short of its time counts.
    for (; m_next < m_inputs.size() && m_inputs[m_next].at <= clock + 1e-6; ++m_next) {
        const ViewInput& input = m_inputs[m_next];
        const uint32_t agentId = input.what == "cursor" ? 0 : uint32_t(input.values[0]);
        if (agentId && !ManagerFindAgent(agentId)) {
            *error = input.what + " " + std::to_string(agentId) + ": the agent has no view";
            return false;
        }
        if (input.what == "select")
            AvSelectSetSelected(agentId);
        else if (input.what == "target")
            AvSelectSetTarget(agentId);
        else
            AvSetTargetCursor(AgentPoint{input.values[0], input.values[1], 0, 0});
    }
    return true;
}

namespace {

// A 64 x 64 white ring from 0.7 to 0.95 of the half size (clear at the edges, which the
// ground beyond the square repeats); dashed: in eight arcs with gaps.
std::vector<uint8_t> Ring(bool dashed) {
    std::vector<uint32_t> argb(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const float dx = (float(x) - 31.5f) / 32.0f, dy = (float(y) - 31.5f) / 32.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float turn = std::atan2(dy, dx) / 6.2831853f + 0.5f;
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
