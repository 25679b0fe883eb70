// Composite models: the time and heap calls to make an 8-part composite (a skeleton of
// eight bending transforms and eight writer-made box parts welded at their seams), and to
// combine the same list again on a living composite (the parts stay loaded).
#include "BenchHeapCount.h"
#include "BenchModelFile.h"
#include "BenchRatio.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelObj.h"
#include "ModelWriter/ModelWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes a skeleton and its box parts to disk once, then times two ways of joining them into one
// model. OursComposite makes, combines and closes a whole composite per iteration, while
// OursRecombine keeps one alive and only sets its geometry files again. Both run CheckComposite
// first, which also writes the files before any timing. Heap calls are counted on a separate pass,
// outside the timed loop.
constexpr uint32_t kParts = 8;

// The names point into the strings of parts. Adding to parts or copying a Files would leave them
// pointing at the wrong strings.
struct Files {
    std::u16string skeleton;
    std::vector<std::u16string> parts;
    std::vector<const char16_t*> names;
};

const Files& TheFiles() {
    static Files files = [] {
        Files f;
        char dir[] = "/tmp/ks-bench-composite-XXXXXX";
        BenchCheck(mkdtemp(dir) != nullptr, "temporary folder");
        const std::string folder = dir;
        BenchWriteExpanded(folder + "/skeleton.mdl", ModelWriterCompositeSkeleton(kParts));
        const std::string skeleton = folder + "/skeleton.mdl";
        f.skeleton.assign(skeleton.begin(), skeleton.end());
        for (uint32_t k = 0; k < kParts; ++k) {
            const std::string path = folder + "/part" + std::to_string(k) + ".mdl";
            BenchWriteExpanded(path, ModelWriterCompositePart(k, kParts));
            f.parts.emplace_back(path.begin(), path.end());
        }
        // Runs only after parts is complete, since growing that vector can move its strings.
        for (const std::u16string& p : f.parts)
            f.names.push_back(p.c_str());
        return f;
    }();
    return files;
}

// One composite made and combined; its combined vertex count (the welds leave 4 per joint).
uint32_t MakeComposite(HModel* out) {
    const Files& f = TheFiles();
    HModel model = ModelCreateSkeleton(f.skeleton.c_str(), {0, 0, 0}, 0, nullptr);
    ModelSetGeometryFiles(model, kParts, f.names.data(), nullptr);
    *out = model;
    const CMdlGeometry* g = ModelFromHandle(model)->m_geom;
    // Returns 0 when nothing was combined, which makes the check in CheckComposite fail instead of
    // reading a missing geoset.
    return g->m_geosets.empty() ? 0 : g->m_geosets[0].vertexCount;
}

void CheckComposite() {
    HModel model = nullptr;
    // Eight boxes of 8 vertices make 64, and seven joints each merge 4, leaving 36.
    BenchCheck(MakeComposite(&model) == 8 * kParts - 4 * (kParts - 1) && ModelIsValid(model),
               "eight parts weld into one geoset");
    HandleClose(model);
}

void OursComposite(benchmark::State& state) {
    ModelSetKeepUnused(1);  // the part files stay loaded between composites
    CheckComposite();
    int64_t allocs = 0;
    // The check above has already made one composite, so this pass counts a repeat like the timed
    // ones, not the first load.
    if (BenchHeap::COUNTED) {
        HModel model = nullptr;
        BenchHeap::StartCounting();
        MakeComposite(&model);
        HandleClose(model);
        BenchHeap::StopCounting();
        allocs = BenchHeap::s_allocs.load();
    }
    for (auto _ : state) {
        HModel model = nullptr;
        MakeComposite(&model);
        HandleClose(model);
    }
    if (BenchHeap::COUNTED)
        state.counters["allocs/composite"] = double(allocs);
    // Undoes the setting from the start of the case before shutting down, so it does not carry
    // over to later cases.
    ModelSetKeepUnused(0);
    ModelShutdown();
}

void OursRecombine(benchmark::State& state) {
    const Files& f = TheFiles();
    CheckComposite();
    HModel model = nullptr;
    MakeComposite(&model);
    int64_t allocs = 0;
    if (BenchHeap::COUNTED) {
        BenchHeap::StartCounting();
        // The model already has this list combined, so the count covers a repeat, as in the timed
        // loop.
        ModelSetGeometryFiles(model, kParts, f.names.data(), nullptr);
        BenchHeap::StopCounting();
        allocs = BenchHeap::s_allocs.load();
    }
    for (auto _ : state)
        ModelSetGeometryFiles(model, kParts, f.names.data(), nullptr);
    BenchCheck(ModelIsValid(model), "the composite stays valid");
    if (BenchHeap::COUNTED)
        state.counters["allocs/combine"] = double(allocs);
    // The handle is closed before ModelShutdown, while the model system is still up.
    HandleClose(model);
    ModelShutdown();
}

}  // namespace

BENCH_CASE(OursComposite)->Unit(benchmark::kMillisecond);
BENCH_CASE(OursRecombine)->Unit(benchmark::kMillisecond);
