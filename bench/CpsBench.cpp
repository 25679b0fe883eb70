// Composites: loading a composite data file of 20,000 records from the archive (ms), and
// building a 512 x 256 skin blit texture from eight tinted, masked parts: the time to queue
// the blits (the frame's modification budget spent) and the time the renderer then takes to
// apply them. Player composites: the time and heap calls to build an 8-part player
// composite with two linked items (created, dressed and updated until clean), and to
// rebuild it after one item changes. No library does any of these jobs; the figures
// stand alone.
#include "BenchHeapCount.h"
#include "BenchArchive.h"
#include "BenchRatio.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsBase.h"
#include "Char/Composite/CpsComponent.h"
#include "Char/Composite/CpsPlayer.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "Engine/Model/ModelApi.h"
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

// The composite data is read by file id from the default archive: this archive is made the
// default again each time, since other cases make the shared one the default.
HArchive s_archive = nullptr;

HArchive BenchArchive() {
    if (!s_archive) {
        s_archive = BenchOpenTempArchive("/tmp/ks-cpsbench-XXXXXX");
        std::atexit([] { HandleClose(s_archive); });
    }
    FileSetDefaultArchive(s_archive);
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
BENCH_CASE(BM_CpsDataLoad)->Name("CpsDataLoad/ours")->Unit(benchmark::kMillisecond);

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
BENCH_CASE(BM_CpsBlitBuild)->Name("CpsBlitQueue/ours")->Arg(0)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCH_CASE(BM_CpsBlitBuild)->Name("CpsBlitApply/ours")->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Player composites ----

constexpr uint32_t kWeaponItem = 1;
constexpr uint32_t kShieldItem = 2;
constexpr uint32_t kHairItem = 3;
// Profession 1, race 0, sex 0; hair colour 3, skin colour 2, face 1.
constexpr uint32_t kAppearance = 0x108C44;

CpsSlotItemData BenchItem(uint32_t itemId) {
    if (itemId == kHairItem)
        return {CPS_SAMPLE_HAIR_ITEM, 0, 0, 0, 0, 0x20000000 | CPS_ITEM_COMPOSITE};
    // Two linked items (links 0 and 1) of the sample's weapon model, undyed.
    return {CPS_SAMPLE_WEAPON_FILE, uint8_t(itemId == kWeaponItem ? 5 : 1), 0, 0, 0, 0x20000000};
}
uint32_t BenchConfig(const char*, uint32_t defaultValue) {
    return defaultValue;
}
constexpr CpsBaseOps kBenchItems = {BenchItem, BenchConfig};

// The sample character with eight geometry parts when dressed: the chest item lies over
// the torso and the headpiece has geometry of its own.
void StorePlayerSample() {
    CpsSampleFiles sample = CpsWriterSampleCharacter(1, true);
    sample.data.records[CPS_SAMPLE_CHEST].word |= CPS_WORD_OVERLAY;
    sample.data.records[CPS_SAMPLE_HEADPIECE].file[0] = CPS_SAMPLE_PART_FILE + 3;
    sample.files.emplace_back(CPS_DATA_FILE_ID, CpsWriterBuild(sample.data));
    for (const auto& [fileId, bytes] : sample.files) {
        HFile file = FileOpenArchiveId(BenchArchive(), fileId, 0, FILE_OPEN_WRITE, nullptr);
        BenchCheck(file != nullptr, "CpsPlayer: the sample cannot be stored");
        FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
        HandleClose(file);
    }
    BenchCheck(CpsDataLoad(CPS_DATA_FILE_ID), "CpsPlayer: the sample's data file loads");
}

// A dressed player composite, updated until nothing is pending.
HCompositePlayer BuildPlayer() {
    HCompositePlayer player = CpsCreatePlayer(0, 0, kAppearance, {0, 0, 0}, nullptr, nullptr);
    CpsSetItem(player, CPS_SAMPLE_CHEST, 0x4C9A, 0);
    CpsSetItem(player, CPS_SAMPLE_HEADPIECE, 0, 0);
    CpsSetSlotItem(player, 0, kWeaponItem, 0);
    CpsSetSlotItem(player, 1, kShieldItem, 0);
    CpsUpdate();
    return player;
}

void CheckPlayer(HCompositePlayer player) {
    const auto* composite = static_cast<CICompositePlayer*>(HandleGetObject(player, FourCC("comp")));
    uint32_t parts = 0;
    for (uint8_t index : composite->m_componentClassIndex)
        parts += index != 255;
    uint32_t links = 0;
    for (HModel link : composite->m_linkModels)
        links += link != nullptr;
    BenchCheck(CpsBaseGetDirtyCount() == 0 && links == 2 && parts == 2, "CpsPlayer: dressed, linked and clean");
}

void SetUpPlayers() {
    BenchArchive();
    StorePlayerSample();
    CpsBaseSetOps(&kBenchItems);
    ModelSetKeepUnused(1);  // the part files stay loaded between composites
    GrTextureSetModifyBudget(0);
}

void TearDownPlayers() {
    GrTextureSetModifyBudget(1);
    CpsReleaseAll();
    ModelSetKeepUnused(0);
    ModelShutdown();
    CpsBaseSetOps(nullptr);
    CpsDataReset();
}

void BM_CpsPlayerBuild(benchmark::State& state) {
    SetUpPlayers();
    HCompositePlayer first = BuildPlayer();
    CheckPlayer(first);
    int64_t allocs = 0;
    if (BenchHeap::COUNTED) {
        BenchHeap::StartCounting();
        HCompositePlayer counted = BuildPlayer();
        HandleClose(counted);
        BenchHeap::StopCounting();
        allocs = BenchHeap::s_allocs.load();
    }
    // The first composite stays, as the controlled player's would: the texture caches live on.
    for (auto _ : state)
        HandleClose(BuildPlayer());
    if (BenchHeap::COUNTED)
        state.counters["allocs/composite"] = double(allocs);
    HandleClose(first);
    TearDownPlayers();
}
BENCH_CASE(BM_CpsPlayerBuild)->Name("CpsPlayerBuild/ours")->Unit(benchmark::kMicrosecond);

void BM_CpsPlayerItemChange(benchmark::State& state) {
    SetUpPlayers();
    HCompositePlayer player = BuildPlayer();
    CheckPlayer(player);
    // One item change: the hair item put into its slot and rebuilt; then taken off again
    // (also one change, rebuilt) so the next round starts alike.
    auto change = [&](uint32_t item) {
        CpsSetSlotItem(player, 4, item, 0);
        CpsUpdate();
    };
    int64_t allocs = 0;
    if (BenchHeap::COUNTED) {
        BenchHeap::StartCounting();
        change(kHairItem);
        BenchHeap::StopCounting();
        allocs = BenchHeap::s_allocs.load();
        change(0);
    }
    for (auto _ : state) {
        change(kHairItem);
        change(0);
    }
    state.SetItemsProcessed(2 * static_cast<int64_t>(state.iterations()));
    if (BenchHeap::COUNTED)
        state.counters["allocs/change"] = double(allocs);
    HandleClose(player);
    TearDownPlayers();
}
BENCH_CASE(BM_CpsPlayerItemChange)->Name("CpsPlayerItemChange/ours")->Unit(benchmark::kMicrosecond);

}  // namespace
