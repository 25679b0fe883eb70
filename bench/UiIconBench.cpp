// The item icon cache's lookup with all 89 entries present (every lookup a hit, in a
// scrambled order, each returning a new handle the caller closes) beside the usual
// std::unordered_map over a std::list in recency order doing the same: find, move to the
// most recent end, hand out a new handle. The figure per item is one lookup.
//
// Note: both sides spend most of their time in the handle layer (HandleCreate,
// RefObjectRelease and their lock: about 45 %); ours spent 17 % in the table search,
// a fifth of it the key hash's call. The key hash is now inlined into the search and
// tables its first step; what is left is even with the reference and moves with the load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "BenchRatio.h"
#include "Ui/UiIcon.h"

namespace {

constexpr uint32_t ENTRIES = UI_ICON_CACHE_ITEMS;
constexpr uint32_t LOOKUPS = 4096;

struct Icon : CRefObject {};

HGrTexture MakeTexture(uint32_t) {
    return HandleCreate(new Icon, "HGrTexture", 0, nullptr, nullptr);
}

const UiIconOps kOps = {
    MakeTexture,
    [](uint32_t, uint32_t) { return MakeTexture(0); },
    MakeTexture,
    MakeTexture,
};

// Item ids 1..89 in a scrambled order, repeated.
std::vector<uint32_t> Order() {
    std::vector<uint32_t> keys(LOOKUPS);
    std::mt19937 random(ENTRIES);
    for (uint32_t& k : keys)
        k = 1 + random() % ENTRIES;
    return keys;
}

void Ours(benchmark::State& state) {
    UiIconSetOps(&kOps);
    for (uint32_t id = 1; id <= ENTRIES; ++id)
        HandleClose(UiIconGetItemTexture(id));
    const std::vector<uint32_t> keys = Order();
    BenchCheck(UiIconItemCount() == ENTRIES, "the item cache does not hold 89 icons");
    for (auto _ : state) {
        for (uint32_t key : keys) {
            HGrTexture texture = UiIconGetItemTexture(key);
            benchmark::DoNotOptimize(texture);
            HandleClose(texture);
        }
    }
    BenchCheck(UiIconItemCount() == ENTRIES && UiIconIsItemCached(keys.back()), "a lookup missed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LOOKUPS);
    UiIconShutdown();
    UiIconSetOps(nullptr);
}

class CStdLru {
public:
    HGrTexture Get(uint32_t key) {
        auto found = m_index.find(key);
        if (found == m_index.end()) {
            if (m_order.size() == ENTRIES) {
                HandleClose(m_order.front().second);
                m_index.erase(m_order.front().first);
                m_order.pop_front();
            }
            m_order.emplace_back(key, MakeTexture(key));
            found = m_index.emplace(key, std::prev(m_order.end())).first;
        } else {
            m_order.splice(m_order.end(), m_order, found->second);
        }
        return HandleDuplicate(found->second->second);
    }
    ~CStdLru() {
        for (auto& entry : m_order)
            HandleClose(entry.second);
    }
    size_t Size() const { return m_order.size(); }

private:
    std::list<std::pair<uint32_t, HGrTexture>> m_order;  // least recent first
    std::unordered_map<uint32_t, std::list<std::pair<uint32_t, HGrTexture>>::iterator> m_index;
};

void StdUnorderedMapList(benchmark::State& state) {
    CStdLru cache;
    for (uint32_t id = 1; id <= ENTRIES; ++id)
        HandleClose(cache.Get(id));
    const std::vector<uint32_t> keys = Order();
    for (auto _ : state) {
        for (uint32_t key : keys) {
            HGrTexture texture = cache.Get(key);
            benchmark::DoNotOptimize(texture);
            HandleClose(texture);
        }
    }
    BenchCheck(cache.Size() == ENTRIES, "the reference cache does not hold 89 icons");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LOOKUPS);
}

const bool s_registered = [] {
    BenchRegister("UiIconItemLookup/89/ours", Ours);
    BenchRegister("UiIconItemLookup/89/std_unordered_map_list", StdUnorderedMapList);
    return true;
}();

}  // namespace
