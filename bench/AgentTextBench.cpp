// Texts over agents. "AgentTextPass/<n>" (µs): one frame's pass of the plate stacking over
// n name plates of agents standing on one spot, so that the plates stack n high:
// each plate projected, sorted and pushed up past every plate below it. "AgentTextProject" (ns an agent): the
// projection of an agent's anchor to the screen as a plate does it (view and projection
// transforms, the divide, the screen test), "/ours" beside "/glm" doing the same with
// glm::project over the same matrices.
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "AgentView/AvView.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/AgentText/AtAvoid.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/AgentText/AtName.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiOps.h"
#include "fuzz/FuzzArchive.h"

namespace {

// The agents of the pass stand on one spot, so every plate covers all the others; the
// projection's agents stand in a row.
uint32_t Valid(uint32_t) {
    return 1;
}
void OneSpot(float out[3], uint32_t) {
    out[0] = out[1] = out[2] = 0;
}
void Position(float out[3], uint32_t agent) {
    out[0] = static_cast<float>(agent % 64) * 4;
    out[1] = 0;
    out[2] = 0;
}
float Height(uint32_t) {
    return 72;
}
uint32_t NotRaised(uint32_t) {
    return 0;
}
constexpr AtAgentOps kOneSpot = {Valid, OneSpot, Height, NotRaised};
constexpr AtAgentOps kRow = {Valid, Position, Height, NotRaised};

constexpr float kEye[3] = {0, -700, -40}, kTarget[3] = {0, 0, -40}, kUp[3] = {0, 0, -1};

// The frame system with a 1280 x 1024 view, the plates opaque (no fading), the texts module
// over the bench's agents.
struct Scene {
    explicit Scene(const AtAgentOps* agents) {
        static const bool archive = (FuzzArchive(), true);
        (void)archive;
        FrameStartup();
        FrTickClientSize(1280, 1024);
        ops = *UiDefaultOps();
        ops.prefFlag = [](uint32_t pref) { return pref == PREF_FLAG_NAME_PLATES_OPAQUE ? 1u : 0u; };
        ops.prefValue = [](uint32_t) { return 0u; };
        UiSetOps(&ops);
        AtSetAgentOps(agents);
        AgentTextInit();
        view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, nullptr, nullptr, nullptr);
        FrameLayoutPass();
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransLookAt(GR_TRANSFORM_VIEW, kEye, kTarget, kUp);
        FrameSetProjection(view, 1.0f, 48000, 0);
    }
    ~Scene() {
        FrameDestroy(view);
        AgentTextShutdown();
        AtSetAgentOps(nullptr);
        UiSetOps(nullptr);
        FrameShutdown();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    UiOps ops{};
    FrameId view = 0;
};

void AgentTextPass(benchmark::State& state) {
    Scene scene(&kOneSpot);
    const auto count = static_cast<uint32_t>(state.range(0));
    const std::u16string name = TextEncodeId(0);
    for (uint32_t agent = 1; agent <= count; ++agent) {
        IAgentView::AvUiAgentText record{};
        record.agentId = agent;
        record.name = name.c_str();
        record.depth = -6;
        AgentTextOnUiMsg(scene.view, UI_MSG_AGENT_TEXT_ADD, &record);
    }
    BenchCheck(AtAvoidCount() == count, "a plate is missing");
    AgentTextUpdate();
    // The first plate stays; the last one sits above all the others.
    const CAtBase* first = AtBaseGet(FrameGetChild(scene.view, GM_VIEW_AGENT_RANGE_TEXT_2 + 1));
    const CAtBase* last =
        AtBaseGet(FrameGetChild(scene.view, GM_VIEW_AGENT_RANGE_TEXT_2 + static_cast<int32_t>(count)));
    const float height = first ? first->m_rect.y1 - first->m_rect.y0 : 0;
    BenchCheck(first && last && height > 0 &&
                   std::abs(last->m_rect.y0 - (first->m_rect.y0 + static_cast<float>(count - 1) * height)) < 1,
               "the plates do not stack");
    for (auto _ : state)
        AgentTextUpdate();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCH_CASE(AgentTextPass)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kProjected = 1024;

// Profile of ours (perf): the point transform took a third, waiting on its own stores: it
// stored its three rows one by one (each waiting on the one before, since the output could
// alias the matrix) and read and wrote coordinates in pairs, which the single-float stores
// around it cannot forward. Both fixed in the matrix code (0.55× to about 0.8×), and the plate
// transforms through the current matrices without the array loop. Not at 1.0×: the rest is
// the plate's own work, which glm skips: the agent's validity, place and height through the
// agent callbacks, and the parent frame's size looked up through the frame system.
void AgentTextProjectOurs(benchmark::State& state) {
    Scene scene(&kRow);
    const std::u16string name = TextEncodeId(0);
    IAgentView::AvUiAgentText record{};
    record.agentId = 1;
    record.name = name.c_str();
    AgentTextOnUiMsg(scene.view, UI_MSG_AGENT_TEXT_ADD, &record);
    CAtBase* plate = AtBaseGet(FrameGetChild(scene.view, GM_VIEW_AGENT_RANGE_TEXT_2 + 1));
    BenchCheck(plate != nullptr, "no plate");
    BenchNote("AgentTextProject", "ours also asks the agent callbacks and finds the parent frame's size");
    for (auto _ : state) {
        for (uint32_t agent = 1; agent <= kProjected; ++agent) {
            plate->m_agent = agent;
            benchmark::DoNotOptimize(plate->UpdateAnchor());
        }
        benchmark::DoNotOptimize(plate->m_anchor);
    }
    state.SetItemsProcessed(state.iterations() * kProjected);
}
BENCH_CASE(AgentTextProjectOurs)->Name("AgentTextProject/ours")->Unit(benchmark::kNanosecond);

void AgentTextProjectGlm(benchmark::State& state) {
    const glm::mat4 view = glm::lookAt(glm::vec3(kEye[0], kEye[1], kEye[2]),
                                       glm::vec3(kTarget[0], kTarget[1], kTarget[2]), glm::vec3(kUp[0], kUp[1], kUp[2]));
    const glm::mat4 projection = glm::perspective(1.0f, 1280.0f / 1024.0f, 1.0f, 48000.0f);
    const glm::vec4 viewport(0, 0, 1280, 1024);
    glm::vec3 sum(0);
    for (auto _ : state) {
        for (uint32_t agent = 1; agent <= kProjected; ++agent) {
            float at[3];
            Position(at, agent);
            const glm::vec3 screen =
                glm::project(glm::vec3(at[0], at[1], at[2] + 2), view, projection, viewport);
            const bool on = screen.x >= 0 && screen.x <= 1280 && screen.y >= 0 && screen.y <= 1024 && screen.z < 1;
            sum += on ? screen : glm::vec3(0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kProjected);
}
BENCH_CASE(AgentTextProjectGlm)->Name("AgentTextProject/glm")->Unit(benchmark::kNanosecond);

}  // namespace
