// The agent views' effect work: resolving an animation row for a weapon slot through a
// model's animation set, on the set's first build (the model's codes read and sorted into
// runs, then the row resolved through ids, fallbacks and the slot's preferences) and from
// its cache; and one frame of 100 live weapon streaks (fade, lay, unlock, collect). Times
// are per call in µs. No library does either job; the figures stand alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvSeq.h"
#include "AgentView/AvStreak.h"
#include "BenchDrawCounter.h"
#include "BenchArchive.h"
#include "BenchViewWorld.h"
#include "BenchRatio.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelBloat.h"
#include "Engine/Model/ModelViewStack.h"
#include "ModelWriter/ModelWriter.h"
#include "fakes/FakeMapWorld.h"

namespace {

HArchive EffectArchive() {
    return BenchSharedArchive();
}

// A stored writer-made model received into the archive: one box, the sequences given (in
// order) and two streak points 40 apart on its one node.
std::u16string Received(uint32_t fileId, std::vector<uint32_t> codes) {
    EffectArchive();
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {ModelWriterLayer{}}}};
    geometry.geosets = {ModelWriterBox(10.0f, 0.0f, -20.0f, 0)};
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    skeleton.nodeTracks.resize(1);
    skeleton.nodeTracks[0].flags = 2 << 8;
    skeleton.attachments = {{STREAK_POINT_ID, {0.0f, 0.0f, 0.0f}}, {STREAK_POINT_ID, {0.0f, 0.0f, -40.0f}}};
    std::sort(codes.begin(), codes.end());
    for (uint32_t code : codes)
        skeleton.sequences.push_back({code, 0, 100000});
    const MdlBytes bytes = CModelWriter().Geometry(geometry).Skeleton(skeleton).Bytes(MDL_RIFF_MODEL);
    HFile file = FileOpenArchiveId(EffectArchive(), fileId, MDL_STREAM_STORED, FILE_OPEN_WRITE, nullptr);
    BenchCheck(file != nullptr, "AvEffect: the model cannot be stored");
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
    BenchCheck(ModelBloatFile(fileId, uint32_t(bytes.size()), bytes.data(), nullptr) == 1, "AvEffect: the model expands");
    char16_t name[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, name);
    return name;
}

// A character model's codes: every row's base id in three letters (the slot's own missing,
// so resolution walks the preference list), and a few variants of one code.
std::vector<uint32_t> CharacterCodes() {
    std::vector<uint32_t> codes;
    for (uint32_t row = 0; row < CHAR_ANIMATIONS; ++row) {
        const CharAnimRow r = CharAnimGetRow(row);
        if (r.sequenceId < 0xFFFFFFFC)
            for (char letter : {'u', 's', 'b'})
                codes.push_back(SeqCode(r.sequenceId, letter));
    }
    for (int i = 0; i < 3; ++i)
        codes.push_back(SeqCode(0x33E46F23, 'u'));
    return codes;
}

void BM_AnimSetRow(benchmark::State& state) {
    // The model's materials are made on a device: the world's counting one, not whatever
    // device an earlier case left as the default.
    BenchViewWorld world;
    const bool firstBuild = state.range(0) == 0;
    const std::u16string name = Received(0x7100, CharacterCodes());
    const float at[3] = {0.0f, 0.0f, 0.0f};
    HModel model = ModelCreate(name.c_str(), at, 0, nullptr);
    CAnimSet* held = firstBuild ? nullptr : AnimSetGet(model, 0);
    uint32_t row = 0, code = 0, index = 0;
    for (auto _ : state) {
        if (firstBuild) {
            CAnimSet* set = AnimSetGet(model, 0);
            benchmark::DoNotOptimize(AnimSetGetSequence(set, 10, row, &code, &index));
            AnimSetRelease(set);
            AnimSetCacheShutdown();  // the next get builds the set again
        } else {
            benchmark::DoNotOptimize(AnimSetGetSequence(held, 10, row, &code, &index));
        }
        row = (row + 1) % CHAR_ANIMATIONS;
    }
    if (held)
        AnimSetRelease(held);
    AnimSetCacheShutdown();
    HandleClose(model);
}
BENCH_CASE(BM_AnimSetRow)->Arg(0)->Name("AnimSetRow/first build/ours")->Unit(benchmark::kMicrosecond);
BENCH_CASE(BM_AnimSetRow)->Arg(1)->Name("AnimSetRow/cached/ours")->Unit(benchmark::kMicrosecond);

// 100 streaks of a 128-segment class, each over a second, on one swinging weapon; a
// retired streak is started again so that 100 stay live. One iteration is one 60 Hz frame.
void BM_Streaks100(benchmark::State& state) {
    BenchViewWorld world;
    const std::u16string name = Received(0x7200, {1});
    const float at[3] = {0.0f, 0.0f, 0.0f};
    HModel weapon = ModelCreate(name.c_str(), at, 0, nullptr);
    constexpr float kFrame = 1.0f / 60.0f;
    uint32_t frame = 0;
    auto swing = [&] {
        const float angle = float(frame) * 0.2f;
        ModelSetPositionForward(weapon, {100.0f * std::cos(angle), 100.0f * std::sin(angle), 0.0f},
                                {-std::sin(angle), std::cos(angle), 0.0f});
        ModelAnimate(weapon, kFrame, nullptr, 0);
    };
    swing();
    for (uint32_t i = 0; i < 100; ++i)
        AvStreakCreate(3, weapon, 1.0f, 1, 0);
    AvModelList models;
    for (auto _ : state) {
        ++frame;
        swing();
        for (uint32_t live = AvStreakGetLive(); live < 100; ++live)
            AvStreakCreate(3, weapon, 1.0f, 1, 0);
        AvStreakUpdateAll(kFrame, &models);
        for (HandleRec* model : models)
            HandleClose(model);
        models.SetCount(models.Alloc(), 0);
    }
    BenchCheck(AvStreakGetLive() == 100, "Streaks100: 100 streaks live");
    HandleClose(weapon);
}
BENCH_CASE(BM_Streaks100)->Name("Streaks100/frame/ours")->Unit(benchmark::kMicrosecond);

}  // namespace
