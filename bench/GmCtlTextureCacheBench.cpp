// The skill icon cache beside the usual std::unordered_map over a std::list in use order
// doing the same jobs with the same counted handles: a reference taken with the texture
// (found, moved to the most recent end, a new handle) and given back, a texture of a held
// icon, each over 1000 cached icons in a scrambled order (the figure per item is one
// operation); and the trim of 2000 icons, every other one held, down to 1000 (the figure
// is one trim).
//
// Note (AddRef): both sides spend about a third of their time in the handle layer (the new
// handle, its release and their reference counts). Ours searches the table twice per
// operation as the reference does, with the slot's hash compare first (HashFindDword about
// 18 % against the std::unordered_map find's 13 %); the move to the most recent end is two
// list links on both sides. Ratios moved between 0.8x and 1.0x at load 30.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <random>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "BenchRatio.h"
#include "Ui/Game/Controls/GmCtlTextureCache.h"

namespace {

constexpr uint32_t ICONS = 1000, LOOKUPS = 4096;

struct Icon : CRefObject {};

HGrTexture MakeTexture(const char16_t*, uint32_t) {
    return HandleCreate(new Icon, "HGrTexture", 0, nullptr, nullptr);
}
const GmCtlTextureCacheOps kOps = {MakeTexture};

std::vector<uint32_t> Order() {
    std::vector<uint32_t> keys(LOOKUPS);
    std::mt19937 random(ICONS);
    for (uint32_t& k : keys)
        k = 1 + random() % ICONS;
    return keys;
}

// The reference: records in a list in use order, found through a hash map.
class CStdCache {
public:
    struct Record {
        uint32_t fileId;
        HGrTexture texture;
        uint32_t references;
    };
    ~CStdCache() {
        for (Record& r : m_order)
            HandleClose(r.texture);
    }
    void AddRef(uint32_t fileId, HGrTexture* texture) {
        auto found = m_index.find(fileId);
        if (found == m_index.end()) {
            m_order.push_back(Record{fileId, MakeTexture(nullptr, 0), 0});
            found = m_index.emplace(fileId, std::prev(m_order.end())).first;
        }
        ++found->second->references;
        if (texture) {
            *texture = HandleDuplicate(found->second->texture);
            m_order.splice(m_order.end(), m_order, found->second);
        }
    }
    void GetTexture(uint32_t fileId, HGrTexture* texture) {
        auto found = m_index.find(fileId);
        *texture = HandleDuplicate(found->second->texture);
        m_order.splice(m_order.end(), m_order, found->second);
    }
    void Release(uint32_t fileId) { --m_index.find(fileId)->second->references; }
    void Preload(uint32_t fileId) {
        if (!m_index.count(fileId)) {
            m_order.push_back(Record{fileId, MakeTexture(nullptr, 0), 0});
            m_index.emplace(fileId, std::prev(m_order.end()));
        }
    }
    void Trim(uint32_t maxCount) {
        if (m_order.size() <= maxCount)
            return;
        size_t toFree = m_order.size() - maxCount;
        for (auto it = m_order.begin(); it != m_order.end() && toFree;) {
            if (it->references) {
                ++it;
                continue;
            }
            HandleClose(it->texture);
            m_index.erase(it->fileId);
            it = m_order.erase(it);
            --toFree;
        }
    }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_order.size()); }

private:
    std::list<Record> m_order;  // least recently used first
    std::unordered_map<uint32_t, std::list<Record>::iterator> m_index;
};

template <class Cache>
void Fill(Cache& cache) {
    for (uint32_t id = 1; id <= ICONS; ++id)
        cache.Preload(id);
}

template <class Cache>
void AddRefRelease(benchmark::State& state, Cache& cache) {
    Fill(cache);
    const std::vector<uint32_t> keys = Order();
    for (auto _ : state) {
        for (uint32_t key : keys) {
            HGrTexture texture = nullptr;
            cache.AddRef(key, &texture);
            benchmark::DoNotOptimize(texture);
            HandleClose(texture);
            cache.Release(key);
        }
    }
    BenchCheck(cache.GetCount() == ICONS, "an icon was loaded twice");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LOOKUPS);
}

template <class Cache>
void GetTexture(benchmark::State& state, Cache& cache) {
    Fill(cache);
    for (uint32_t id = 1; id <= ICONS; ++id)
        cache.AddRef(id, nullptr);
    const std::vector<uint32_t> keys = Order();
    for (auto _ : state) {
        for (uint32_t key : keys) {
            HGrTexture texture = nullptr;
            cache.GetTexture(key, &texture);
            benchmark::DoNotOptimize(texture);
            HandleClose(texture);
        }
    }
    for (uint32_t id = 1; id <= ICONS; ++id)
        cache.Release(id);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LOOKUPS);
}

template <class Cache>
void Trim(benchmark::State& state, Cache& cache) {
    for (uint32_t id = 1; id <= 2 * ICONS; ++id)
        cache.Preload(id);
    for (uint32_t id = 2; id <= 2 * ICONS; id += 2)
        cache.AddRef(id, nullptr);
    for (auto _ : state) {
        cache.Trim(ICONS);
        state.PauseTiming();
        BenchCheck(cache.GetCount() == ICONS, "the trim left the wrong count");
        for (uint32_t id = 1; id <= 2 * ICONS; id += 2)
            cache.Preload(id);
        state.ResumeTiming();
    }
    for (uint32_t id = 2; id <= 2 * ICONS; id += 2)
        cache.Release(id);
}

void OursAddRef(benchmark::State& state) {
    GmCtlTextureCache cache(&kOps);
    AddRefRelease(state, cache);
}
void StdAddRef(benchmark::State& state) {
    CStdCache cache;
    AddRefRelease(state, cache);
}
void OursGetTexture(benchmark::State& state) {
    GmCtlTextureCache cache(&kOps);
    GetTexture(state, cache);
}
void StdGetTexture(benchmark::State& state) {
    CStdCache cache;
    GetTexture(state, cache);
}
void OursTrim(benchmark::State& state) {
    GmCtlTextureCache cache(&kOps);
    Trim(state, cache);
}
void StdTrim(benchmark::State& state) {
    CStdCache cache;
    Trim(state, cache);
}

const bool s_registered = [] {
    BenchRegister("GmCtlTextureCacheAddRef/1000/ours", OursAddRef);
    BenchRegister("GmCtlTextureCacheAddRef/1000/std_unordered_map_list", StdAddRef);
    BenchRegister("GmCtlTextureCacheGetTexture/1000/ours", OursGetTexture);
    BenchRegister("GmCtlTextureCacheGetTexture/1000/std_unordered_map_list", StdGetTexture);
    BenchRegister("GmCtlTextureCacheTrim/2000to1000/ours", OursTrim)->Unit(benchmark::kMicrosecond);
    BenchRegister("GmCtlTextureCacheTrim/2000to1000/std_unordered_map_list", StdTrim)
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
