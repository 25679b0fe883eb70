// Model rendering: GrDeviceRenderModels over 10,000 submodels (100 models of 100, twenty
// materials in one key-sorted group), queueing, culling, sorting and writing draw batches,
// against std::stable_sort alone on the same keys. The back end only counts draws.
#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds one fixed scene on first use, then times rendering it beside a plain sort of keys made by
// the same material formula. TheScene installs the counting entry table, creates the device, sets
// the camera, then makes materials and models; later calls return that same scene. The registered
// case first renders once untimed and checks that all 10,000 submodels were drawn, so dropped work
// cannot pass for speed.
constexpr uint32_t kModels = 100;
constexpr uint32_t kSubmodels = 100;
constexpr uint32_t kMaterials = 20;

struct Scene {
    HGrDevice device = nullptr;
    std::vector<HGrModel> models;
};

Scene& TheScene() {
    // Set once, on the first call. The scene is never deleted, so the handles stay usable for
    // every case that asks for them.
    static Scene* s_scene = [] {
        auto* scene = new Scene;
        GrDevSetEntryTable(&kBenchCounting);
        scene->device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        // The transform stacks outlive every device and the builders multiply onto the
        // current matrix: start from identity, whatever camera an earlier case left.
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        const float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0}, up[3] = {0, 0, 1};
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.5f, 1000, 1, GR_PERSPECTIVE_HORIZONTAL);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        // One triangle at y = 10, straight ahead of the eye, with x and z within 1 of the view
        // axis. It must stay in view, since the draw check expects nothing to be culled.
        const float v[9] = {-1, 10, -1, 1, 10, -1, 0, 10, 1};
        const uint16_t indices[3] = {0, 1, 2};
        HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, indices, 0);
        std::vector<HGrMaterial> materials;
        for (uint32_t i = 0; i < kMaterials; ++i) {
            std::vector<uint32_t> pixels(16, 0xFF000000 + i);
            void* levels[1] = {pixels.data()};
            HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_NO_MIPS);
            const uint32_t op = 3;  // translucent: group 11, sorted by key
            materials.push_back(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0));
        }
        GrTransIdentity(GR_TRANSFORM_WORLD);
        for (uint32_t m = 0; m < kModels; ++m) {
            std::vector<HGrGeoset> geosets(kSubmodels, geoset);
            std::vector<HGrMaterial> chosen;
            // 13 shares no factor with 20, so a model's neighbouring submodels differ in material
            // and each material comes up 5 times per model. For m = 1, s = 2: (7 + 26) % 20 = 13.
            for (uint32_t s = 0; s < kSubmodels; ++s)
                chosen.push_back(materials[(m * 7 + s * 13) % kMaterials]);
            HGrModel model = GrModelCreate(kSubmodels, geosets.data(), chosen.data(), nullptr, nullptr);
            GrModelSetWorldTransform(model, 0);
            GrModelCaptureFrustum(model);
            scene->models.push_back(model);
        }
        return scene;
    }();
    // Cases that run in between make devices of their own.
    GrDeviceSetDefault(s_scene->device);
    return *s_scene;
}

void OursRender(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        GrDeviceRenderModels(scene.device, kModels, scene.models.data(), 0);
        // The flush is part of the timed work, and each pass ends with it before the next one
        // queues.
        GrDeviceFlush(scene.device);
    }
    state.SetItemsProcessed(state.iterations() * kModels * kSubmodels);
}

struct Key {
    uint32_t shader, collage, frustum;
};

void StableSortKeys(benchmark::State& state) {
    std::vector<Key> keys;
    for (uint32_t m = 0; m < kModels; ++m)
        for (uint32_t s = 0; s < kSubmodels; ++s) {
            uint32_t material = (m * 7 + s * 13) % kMaterials;
            // Shader and collage both carry the material number, so the first field already
            // separates different materials. The 500 keys of one material tie on all three fields
            // and keep their order.
            keys.push_back({material, material, 1});
        }
    std::vector<Key> work;
    for (auto _ : state) {
        // Restores the unsorted order, or every pass after the first would sort sorted keys. This
        // copy of 10,000 keys is timed too.
        work = keys;
        std::stable_sort(work.begin(), work.end(), [](const Key& a, const Key& b) {
            if (a.shader != b.shader)
                return a.shader < b.shader;
            if (a.collage != b.collage)
                return a.collage < b.collage;
            return a.frustum < b.frustum;
        });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kModels * kSubmodels);
}

const bool s_registered = [] {
    BenchRegister("RenderModels10k/ours", [](benchmark::State& state) {
        Scene& scene = TheScene();
        // The library may call this function several times while it settles the iteration count,
        // so the counter starts from zero each time.
        g_benchDraws = 0;
        GrDeviceRenderModels(scene.device, kModels, scene.models.data(), 0);
        GrDeviceFlush(scene.device);
        BenchCheck(g_benchDraws == kModels * kSubmodels,
                   "GrDeviceRenderModels draws every submodel (" + std::to_string(g_benchDraws) + " drawn)");
        OursRender(state);
    });
    BenchRegister("RenderModels10k/std-stable-sort", StableSortKeys);
    BenchNotSameWork("RenderModels10k", "ours also culls, queues and writes the draw batches; the reference only sorts");
    return true;
}();

}  // namespace
