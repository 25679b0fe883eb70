// Impostors per frame: 1,000 models of 10 files, all beyond their impostor distance, each
// frame the impostor upkeep (ModelUpdate) and each model's decision (ModelAnimate appends its
// quad) with the quads drawn, against drawing the 1,000 models themselves with
// GrDeviceRenderModels; both capture the frustum for what they draw. The back end only
// counts draws. Each run builds its scene and takes it down again.
#include "BenchDrawCounter.h"
#include "BenchHeapCount.h"
#include "BenchModelFile.h"
#include "BenchRatio.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelImpostor.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelViewStack.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFiles = 10;
constexpr uint32_t kModels = 1000;
constexpr float kFrame = 1.0f / 60.0f;

// A two-box model that may stand in as a picture, each file a little taller than the last.
MdlBytes ImpostorFile(uint32_t k) {
    ModelWriterGeometry geometry;
    ModelWriterLayer layer;
    layer.texFlags = 0x9;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {layer}}};
    const float top = -40.0f - 4.0f * float(k);
    geometry.geosets = {ModelWriterBox(20.0f, 0.0f, top / 2, 0), ModelWriterBox(12.0f, top / 2, top, 0)};
    ModelWriterSkeleton skeleton;
    skeleton.sections = 0x2;
    skeleton.cylinders = {{}};
    const float radius = 20.0f, height = -top;
    std::memcpy(&skeleton.cylinders[0][4], &radius, 4);
    std::memcpy(&skeleton.cylinders[0][8], &height, 4);
    skeleton.sequences = {{1, 0, 100000}};
    skeleton.nodeTracks.resize(1);
    return CModelWriter().Geometry(geometry).Skeleton(skeleton).Names(MDL_CHUNK_TEXTURES, {u"skin.dds"}).Bytes(
        MDL_RIFF_MODEL);
}

// The scene of one run: made at its start and taken down at its end (also when a check
// fails), so the process's device and models are as they were for the other cases.
struct Scene {
    HGrDevice device = nullptr;
    std::vector<HModel> models;
    std::vector<HGrModel> own;  // each model's renderer model

    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() {
        for (HModel model : models)
            HandleClose(model);
        ModelSetInstantMaterials(false);
        ModelShutdown();
        if (device)
            HandleClose(device);
    }

    void Build() {
        GrDevSetEntryTable(&kBenchCounting);
        device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        BenchCheck(device != nullptr, "the counting device is made");
        GrDeviceSetDefault(device);  // other cases may keep a device of their own
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(IMPOSTOR_RENDER_TO_TEXTURE_CAP));
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.5f, 100000, 1, GR_PERSPECTIVE_HORIZONTAL);
        const float eye[3] = {0, -20000, 0}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        ModelViewSet({0.0f, 1.0f, 0.0f}, {0.0f, -20000.0f, 0.0f});
        ImpostorsCreateGraphics();
        BenchCheck(ImpostorsAvailable(), "impostors are available");
        char dir[] = "/tmp/ks-bench-impostor-XXXXXX";
        BenchCheck(mkdtemp(dir) != nullptr, "temporary folder");
        std::vector<std::u16string> files;
        for (uint32_t k = 0; k < kFiles; ++k) {
            const std::string path = std::string(dir) + "/model" + std::to_string(k) + ".mdl";
            BenchWriteExpanded(path, ImpostorFile(k));
            files.emplace_back(path.begin(), path.end());
        }
        // A 40 x 25 grid 100 apart, facings turning through the octants.
        ModelSetInstantMaterials(true);
        for (uint32_t i = 0; i < kModels; ++i) {
            const float at[3] = {100.0f * float(i % 40) - 2000.0f, 100.0f * float(i / 40), 0.0f};
            HModel model = ModelCreate(files[i % kFiles].c_str(), at, 0, nullptr);
            if (ModelIsValid(model))
                models.push_back(model);
            BenchCheck(ModelIsValid(model) && ModelFromHandle(model)->m_impostor, "the model has an impostor");
            const float turn = 0.7f * float(i);
            ModelSetPosition(model, {at[0], at[1], at[2]}, {std::sin(turn), std::cos(turn), 0.0f}, {0.0f, 0.0f, -1.0f});
            own.push_back(ModelFromHandle(model)->m_grModel);
        }
        for (uint32_t k = 0; k < kFiles; ++k) {
            const std::string path(files[k].begin(), files[k].end());
            std::remove(path.c_str());
        }
        std::remove(dir);
        // The pictures are rendered and faded in before the frames measured.
        for (int frame = 0; frame < 4; ++frame) {
            ModelUpdate(0.5f);
            TArray<HGrModel> list;
            for (HModel m : models)
                ModelAnimate(m, 0.5f, &list, 0);
            GrModelCaptureFrustumArray(list.Count(), list.Ptr());
            GrDeviceRenderModels(device, list.Count(), list.Ptr(), 0);
            GrDeviceFlush(device);
        }
    }
};

// One frame: upkeep, the decision of every model, the quads drawn; the quads appended.
uint32_t ImpostorFrame(Scene& s, TArray<HGrModel>* list) {
    list->SetCount(list->Alloc(), 0);
    ModelUpdate(kFrame);
    uint32_t alone = 0;
    for (HModel m : s.models)
        alone += ModelAnimateModel(ModelFromHandle(m), int32_t(kFrame * 100000.0f), list, 0) == 1;
    GrModelCaptureFrustumArray(list->Count(), list->Ptr());
    GrDeviceRenderModels(s.device, list->Count(), list->Ptr(), 0);
    GrDeviceFlush(s.device);
    return alone;
}

void OursImpostors(benchmark::State& state) {
    Scene s;
    s.Build();
    TArray<HGrModel> list;
    BenchCheck(ImpostorFrame(s, &list) == kModels && list.Count() == kModels,
               "every model stands in as its impostor alone");
    int64_t allocs = 0;
    if (BenchHeap::COUNTED) {
        BenchHeap::StartCounting();
        ImpostorFrame(s, &list);
        BenchHeap::StopCounting();
        allocs = BenchHeap::s_allocs.load();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ImpostorFrame(s, &list));
    if (BenchHeap::COUNTED)
        state.counters["allocs/frame"] = double(allocs);
}

void AllModels(benchmark::State& state) {
    Scene s;
    s.Build();
    g_benchDraws = 0;
    GrModelCaptureFrustumArray(kModels, s.own.data());
    GrDeviceRenderModels(s.device, kModels, s.own.data(), 0);
    GrDeviceFlush(s.device);
    BenchCheck(g_benchDraws == 2 * kModels, "every part of every model is drawn");
    for (auto _ : state) {
        GrModelCaptureFrustumArray(kModels, s.own.data());
        GrDeviceRenderModels(s.device, kModels, s.own.data(), 0);
        GrDeviceFlush(s.device);
    }
}

const bool s_registered = [] {
    BenchRegister("ModelImpostors1000/ours", OursImpostors)->Unit(benchmark::kMicrosecond);
    BenchRegister("ModelImpostors1000/models", AllModels)->Unit(benchmark::kMicrosecond);
    BenchNotSameWork("ModelImpostors1000/models",
                     "draws the 1,000 models themselves; ours keeps the impostors, decides per model and draws the "
                     "1,000 quads");
    return true;
}();

}  // namespace
