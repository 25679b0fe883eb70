// The character views of 200 characters on the default map. The queues: every frame each
// character queues a damage action, the damage it does to its neighbour (an effect bound
// to that action) and an attack stop, and the frame schedules, parks, releases and applies
// them all. Items per second count actions and effects; "allocs/frame" is the heap calls
// of one steady frame after the pools have grown (the target is 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvSeq.h"
#include "BenchArchive.h"
#include "BenchCharWorld.h"
#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "BenchHeapCount.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelBloat.h"
#include "ModelWriter/ModelWriter.h"
#include "fakes/FakeMap.h"
#include "fakes/FakeMapWorld.h"
#include "fakes/NullCharComposites.h"

namespace {

constexpr uint32_t kChars = 200;
constexpr uint32_t kItemsPerChar = 3;  // two actions and one effect

// 200 characters with views standing in rows, made in a context of their own.
struct World : BenchCharWorld {
    explicit World(const AvCharCompositeOps* composites = &NullCharComposites::kOps)
        : BenchCharWorld(kChars, 20, 100.0f, composites) {}
    // One frame of fighting: every character strikes its neighbour.
    static void Frame() {
        for (uint32_t id = 1; id <= kChars; ++id) {
            AvCharOnEvent1(id);
            AvCharOnFloat16(id % kChars + 1, id, -0.0001f, 0, 0);
            AvCharOnEvent3(id);
        }
        AvUpdate(1.0f / 30.0f);
    }
};

void CharQueues(benchmark::State& state) {
    World world;
    // The pools grow over the first frames; after that a frame allocates nothing.
    for (int i = 0; i < 10; ++i)
        World::Frame();
    int64_t allocs = -1;
    if (BenchHeap::COUNTED) {
        BenchHeap::StartCounting();
        World::Frame();
        BenchHeap::StopCounting();
        allocs = BenchHeap::s_allocs.load();
    }
    for (auto _ : state)
        World::Frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kChars * kItemsPerChar);
    state.counters["allocs/frame"] = double(allocs);
}
BENCH_CASE(CharQueues)->Name("AvCharQueues/ours")->Unit(benchmark::kMicrosecond);

// Every character walking or running back and forth, its view choosing its animation and
// its models collected: one frame of the agents, the views and the collection.
void Animate(benchmark::State& state, const AvCharCompositeOps* composites) {
    World world(composites);
    const auto* view = static_cast<IAgentView::CViewChar*>(AvCharFind(1));
    BenchCheck(view && (composites == &NullCharComposites::kOps || view->m_model), "AvChar: the views have models");
    AvModelList models;
    uint32_t token = 0;
    uint32_t frame = 0;
    uint64_t collected = 0;
    const auto step = [&] {
        if (frame++ % 60 == 0) {
            ++token;
            for (uint32_t id = 1; id <= kChars; ++id) {
                AgentPoint at;
                AgentGetPosition(&at, id);
                at.x += (token & 1) ? 400.0f : -400.0f;
                AgentMoveTo(id, at, id % 2 ? 0.4f : 1.0f, 0, token);
            }
        }
        AgentUpdate(33);
        AvUpdate(1.0f / 30.0f);
        uint32_t first = 0, count = 0;
        AvCollectModels(1.0f / 30.0f, &models, &first, &count);
        collected += models.Count();
        for (HandleRec* model : models)
            HandleClose(model);
        models.SetCount(models.Alloc(), 0);
    };
    for (int i = 0; i < 10; ++i)
        step();
    collected = 0;
    for (auto _ : state)
        step();
    state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
    state.counters["models/frame"] = double(collected) / double(std::max<int64_t>(state.iterations(), 1));
}

void CharAnimate(benchmark::State& state) {
    Animate(state, &NullCharComposites::kOps);
}
BENCH_CASE(CharAnimate)->Name("AvCharAnimate/ours")->Unit(benchmark::kMicrosecond);

// A writer-made character model received into the archive: two boxes on a skeleton whose
// upper node sways, with every animation row's sequence (one second each, events 2 and 6 at
// 0.2 and 0.7 s): choice and update hand sequences to real models, and collection advances
// them ("models/frame" counts those handed on to be drawn).
std::u16string CharacterModel() {
    constexpr uint32_t kFileId = 0x7300;
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {ModelWriterLayer{}}}};
    geometry.geosets = {ModelWriterBox(20.0f, 0.0f, -36.0f, 0), ModelWriterBox(12.0f, -36.0f, -72.0f, 1)};
    ModelWriterSkeleton skeleton;
    // The bounding cylinder (slot 0 serves all three): radius 20, 80 high. A view's radius
    // places it in the partition's cells; without one it is never collected.
    std::array<uint8_t, 16> cylinder{};
    const float bounds[3] = {20.0f, 0.0f, -80.0f};
    std::memcpy(cylinder.data() + 4, bounds, sizeof bounds);
    skeleton.cylinders = {cylinder};
    skeleton.nodeTracks.resize(2);
    const uint16_t zero = ModelWriterAngleWord(0);
    ModelWriterNodeTrack& swinging = skeleton.nodeTracks[1];
    swinging.pivot = {0.0f, 0.0f, -36.0f};
    swinging.flags = 1;  // hangs on the root
    swinging.rotationTimes = {0, 50000, 100000};
    swinging.rotationWords = {{zero, zero, zero}, {ModelWriterAngleWord(0.5f), zero, zero}, {zero, zero, zero}};
    skeleton.eventTimes = {20000, 70000};
    skeleton.eventValues = {2, 6};
    std::vector<uint32_t> codes;
    for (uint32_t row = 0; row < CHAR_ANIMATIONS; ++row) {
        const uint32_t id = CharAnimGetRow(row).sequenceId;
        if (id < 0xFFFFFFFC)
            codes.push_back(SeqCode(id, 'u'));
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    for (uint32_t code : codes)
        skeleton.sequences.push_back({code, 0, 100000, 0, 2});
    const MdlBytes bytes = CModelWriter().Geometry(geometry).Skeleton(skeleton).Bytes(MDL_RIFF_MODEL);
    HFile file = FileOpenArchiveId(BenchSharedArchive(), kFileId, MDL_STREAM_STORED, FILE_OPEN_WRITE, nullptr);
    BenchCheck(file != nullptr, "AvChar: the model cannot be stored");
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
    BenchCheck(ModelBloatFile(kFileId, uint32_t(bytes.size()), bytes.data(), nullptr) == 1, "AvChar: the model expands");
    char16_t name[FILE_ID_PATH_CHARS];
    FileMakeIdPath(kFileId, name);
    return name;
}

// Composites that are each a model of the character file.
std::u16string s_characterFile;
HComposite ModelComposite(uint32_t, uint32_t, const Coord3f& position, HModel* model, float* scale) {
    const float at[3] = {position.x, position.y, position.z};
    HComposite composite = ModelCreate(s_characterFile.c_str(), at, 0, nullptr);
    *model = composite ? HandleDuplicate(composite) : nullptr;
    *scale = 1.0f;
    return composite;
}
HModel CompositeModel(HComposite composite) {
    return composite ? HandleDuplicate(composite) : nullptr;
}
void CompositeRelease(HComposite composite) {
    if (composite)
        HandleClose(composite);
}
constexpr AvCharCompositeOps kModelComposites = {
    NullCharComposites::Player,        ModelComposite,           NullCharComposites::SetItem,
    NullCharComposites::SetSlotItem,   NullCharComposites::GetSlotItem, NullCharComposites::SetControlled,
    NullCharComposites::Refresh,       NullCharComposites::TeamColour,  CompositeModel,
    CompositeRelease};

// The class the characters are: a model of their own, one-off sequence codes.
constexpr uint32_t kClassRecord[8] = {1234, 0, 0, 0, 0x200, 0, 0, 1};
constexpr AvCharQueries kModelQueries = {
    .ownAgent = [] { return 0u; },
    .agentGetRelation = [](uint32_t) { return 1u; },
    .markerGetPosition = [](uint32_t, AgentPoint* p) { *p = {}; return false; },
    .classRecord = [](uint32_t) { return static_cast<const uint32_t*>(kClassRecord); },
};

void CharAnimateModels(benchmark::State& state) {
    if (s_characterFile.empty())
        s_characterFile = CharacterModel();
    AvSetCharQueries(&kModelQueries);
    Animate(state, &kModelComposites);
    AvSetCharQueries(nullptr);
}
BENCH_CASE(CharAnimateModels)->Name("AvCharAnimateModels/ours")->Unit(benchmark::kMicrosecond);

}  // namespace
