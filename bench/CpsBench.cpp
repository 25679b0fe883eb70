// Composites: loading a composite data file of 20,000 records from the archive (ms), and
// building a 512 x 256 skin blit texture from eight tinted, masked parts: the time to queue
// the blits (the frame's modification budget spent) and the time the renderer then takes to
// apply them. No library does either job; the figures stand alone.
#include "BenchRatio.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Composite/CpsComponent.h"
#include "Char/Composite/CpsTex.h"
#include "Char/Composite/Data/CpsData.h"
#include "CompositeWriter/CpsDataWriter.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t RECORDS = 20000;

HArchive BenchArchive() {
    static HArchive s_archive = [] {
        char pattern[] = "/tmp/ks-cpsbench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        std::string sys = std::string(pattern) + "/content.dat";
        char16_t path[MAX_PATH];
        if (!OsPathFromSystem(sys.c_str(), path, MAX_PATH))
            std::abort();
        uint32_t error = 0;
        HArchive archive = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (!archive)
            std::abort();
        FileSetDefaultArchive(archive);
        std::atexit([] { HandleClose(BenchArchive()); });
        return archive;
    }();
    return s_archive;
}

// Three races with lists in every profession and type; records with one to eleven files.
std::vector<uint8_t> DataFile() {
    CpsWriterFile file;
    file.races = 3;
    uint32_t seed = 1;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (uint32_t race = 0; race < 3; ++race)
        for (uint32_t profession = 0; profession < 11; ++profession)
            for (uint32_t type = 0; type < 20; ++type) {
                CpsWriterList list{race, profession, type, {}};
                for (uint32_t i = next() % 12; i; --i)
                    list.ids.push_back(static_cast<uint16_t>(1 + next() % (RECORDS - 1)));
                file.lists.push_back(std::move(list));
            }
    file.records.resize(RECORDS);
    for (uint32_t id = 1; id < RECORDS; ++id) {
        CpsWriterRecord& record = file.records[id];
        record.word = CpsWriterWord(next() % 20, next() % 11);
        for (uint32_t slot = 0; slot < 11; ++slot)
            if (next() % 3 == 0)
                record.file[slot] = 100000 + 2 * (next() % 50000);
    }
    return CpsWriterBuild(file);
}

void BM_CpsDataLoad(benchmark::State& state) {
    const std::vector<uint8_t> bytes = DataFile();
    HFile file = FileOpenArchiveId(BenchArchive(), CPS_DATA_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
    BenchCheck(file != nullptr, "CpsDataLoad: the file cannot be stored");
    FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    HandleClose(file);
    uint32_t count = 0;
    BenchCheck(CpsDataLoad(CPS_DATA_FILE_ID) && (CpsDataGetRecords(&count), count == RECORDS),
               "CpsDataLoad: 20,000 records");
    for (auto _ : state) {
        benchmark::DoNotOptimize(CpsDataLoad(CPS_DATA_FILE_ID));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    CpsDataReset();
}
BENCHMARK(BM_CpsDataLoad)->Name("CpsDataLoad/ours")->Unit(benchmark::kMillisecond);

HGrTexture s_target = nullptr;
HGrTexture TargetOf(HModel, uint32_t blitId) {
    return blitId == MODEL_TEX_BLITID_SKIN ? HandleDuplicate(s_target) : nullptr;
}

HGrTexture Dxt5(Coord2u dims, uint32_t colour) {
    uint32_t levels = GrImageCalcLevelCount(dims);
    void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    for (uint32_t level = 0; level < levels; ++level) {
        Coord2u d = {dims.x >> level ? dims.x >> level : 1, dims.y >> level ? dims.y >> level : 1};
        auto* pixels = static_cast<uint32_t*>(argb[level]);
        for (uint32_t i = 0; i < d.x * d.y; ++i)
            pixels[i] = colour ^ (i * 0x10101u);
    }
    void** bits = ImgMemAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
    GrImageBltAll(bits, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, dims, levels, 0);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT5, dims, levels, GR_TEXTURE_ENABLE_MODIFICATION);
    GrImageFree(argb);
    GrImageFree(bits);
    return texture;
}

// Eight parts of profession 1 in the skin blit: components 0..6 and a second part over
// component 3, each with its mask and a skin tint.
void BM_CpsBlitBuild(benchmark::State& state) {
    const bool queueOnly = state.range(0) == 0;
    CpsTexOps ops = CpsTexGetOps();
    ops.getBlitTexture = TargetOf;
    CpsTexSetOps(&ops);
    const uint32_t components[8] = {0, 1, 2, 3, 4, 5, 6, 3};
    std::vector<CpsComponent> parts(8);
    const uint8_t skin[5] = {140, 70, 20, 60, 130};
    for (uint32_t i = 0; i < 8; ++i) {
        CpsComponentInit(&parts[i]);
        parts[i].m_id = 1;
        parts[i].flags = CPS_COMPONENT_TINT_BLIT0;
        parts[i].m_texture[2] = Dxt5({256, 256}, 0xFF806040 + i);
        parts[i].m_texture[3] = Dxt5({256, 256}, 0x80000000);
        CpsComponentSetTint0(&parts[i], skin);
    }
    HGrTexture scratch = Dxt5({4, 4}, 0xFF000000);
    HModel model = reinterpret_cast<HModel>(uintptr_t{1});
    double queued = 0;
    double applied = 0;
    for (auto _ : state) {
        s_target = CpsTexCreateBlitTexture(MODEL_TEX_BLITID_SKIN, 0, 0);
        // Spend the frame's budget, so every blit waits in the queue as in a busy frame.
        GrTextureSetModifyBudget(1);
        IGrTextureResetModifyCount();
        for (uint32_t i = 0; i < GR_TEXTURE_MODIFY_BUDGET && IGrTextureGetModifyCount() < GR_TEXTURE_MODIFY_BUDGET; ++i)
            GrTextureAdjust(scratch, 0, 1, 0, 1, 1);
        BenchCheck(IGrTextureGetModifyCount() >= GR_TEXTURE_MODIFY_BUDGET, "CpsBlitBuild: the budget is spent");
        auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < 8; ++i)
            CpsComponentBlit(&parts[i], model, 1, 0, components[i], 0);
        auto mid = std::chrono::steady_clock::now();
        // The renderer's next passes: everything queued is applied.
        GrTextureSetModifyBudget(0);
        IGrTextureModifyPass();
        IGrTextureMakeResident(IGrTextureFromHandle(s_target));
        auto end = std::chrono::steady_clock::now();
        queued += std::chrono::duration<double>(mid - start).count();
        applied += std::chrono::duration<double>(end - mid).count();
        state.SetIterationTime(std::chrono::duration<double>(queueOnly ? mid - start : end - mid).count());
        BenchCheck(IGrTextureGetPendingCount() == 0, "CpsBlitBuild: the queue is applied");
        HandleClose(s_target);
    }
    state.counters["queue_us"] = benchmark::Counter(queued * 1e6 / static_cast<double>(state.iterations()));
    state.counters["apply_us"] = benchmark::Counter(applied * 1e6 / static_cast<double>(state.iterations()));
    for (CpsComponent& part : parts)
        CpsComponentClear(&part);
    HandleClose(scratch);
    GrTextureSetModifyBudget(1);
    CpsTexSetOps(nullptr);
}
BENCHMARK(BM_CpsBlitBuild)->Name("CpsBlitQueue/ours")->Arg(0)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CpsBlitBuild)->Name("CpsBlitApply/ours")->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
