// The party search's order at 500 listings: a category filled with every listing the party
// client holds, then sorted by PtSearchPartyCompare (what the window does when it opens on
// a full district), beside std::stable_sort of the listing ids with the same order. The
// listings mix the four request groups (asked both ways, asked by the own party, asking
// it, neither) and scrambled sort values with ties. The figure per item is one listing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Engine/Controls/CtlFrameList.h"
#include "GamePeer/GamePeer.h"
#include "Mission/Party/PyCliApi.h"
#include "Pref/PrApi.h"
#include "Ui/Game/Party/PtSearch.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/UiOps.h"
#include "fuzz/FuzzGameWindow.h"

namespace {

constexpr uint32_t LISTINGS = 500;
constexpr uint32_t OWN = LISTINGS + 1;
constexpr uint32_t CATEGORY = 1;

void Serve(uint32_t id, const std::string& words) {
    const MsgSendDef* def = GamePeerFindDef(false, id);
    BenchCheck(def != nullptr, "the party search message's definition");
    std::istringstream in(words);
    std::vector<uint8_t> record = GamePeerFullRecord(*def, in);
    PyCliMsgDispatch(record.data(), nullptr);
}

std::string Listing(uint32_t id, uint32_t sortValue) {
    // Id, district, language, size, second count, category, status, description (16
    // words), leader name (10), professions, level, sort value.
    std::string words = std::to_string(id) + " 1 0 2 0 " + std::to_string(CATEGORY) + " 0";
    for (uint32_t i = 0; i < 26; ++i)
        words += i == 16 ? " 76" : " 0";  // the leader "L"
    return words + " 1 2 20 " + std::to_string(sortValue);
}

// A property context with the party client holding the listings and the own one.
class Listings {
public:
    Listings() {
        m_ops = *UiDefaultOps();
        m_ops.prefFlag = PrefGetFlag;
        m_savedOps = UiGetOps();
        UiSetOps(&m_ops);
        std::mt19937 random(LISTINGS);
        Serve(476, Listing(OWN, 0));
        Serve(477, std::to_string(OWN));
        for (uint32_t id = 1; id <= LISTINGS; ++id) {
            Serve(476, Listing(id, random() % 50));
            m_ids.push_back(id);
        }
        for (uint32_t id : m_ids) {
            const uint32_t group = random() % 4;
            if (group == 0 || group == 1)
                Serve(474, std::to_string(OWN) + " " + std::to_string(id));
            if (group == 0 || group == 2)
                Serve(474, std::to_string(id) + " " + std::to_string(OWN));
        }
        std::shuffle(m_ids.begin(), m_ids.end(), random);
    }
    ~Listings() {
        PartyCliReset();
        UiSetOps(m_savedOps);
    }
    Listings(const Listings&) = delete;
    Listings& operator=(const Listings&) = delete;

    // The category filled with the listings in their scrambled order and sorted; its rows'
    // ids in list order.
    std::vector<uint32_t> Fill() const {
        const FrameId frame = FrameCreate(0, 0, 91, PtSearchPartyCategoryProc,
                                          reinterpret_cast<void*>(uintptr_t{CATEGORY}), nullptr);
        for (uint32_t id : m_ids)
            FrameSendMsg(frame, PT_SEARCH_CATEGORY_MSG_FILL, const_cast<PartyCliSearchEntry*>(PartyCliSearchGet(id)),
                         nullptr);
        FrameSendMsg(frame, PT_SEARCH_CATEGORY_MSG_SORT, nullptr, nullptr);
        std::vector<uint32_t> ids;
        const FrameId list = FrameGetChild(frame, PT_SEARCH_CATEGORY_CHILD_ENTRIES);
        for (FrameId row = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); row;
             row = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, row))
            ids.push_back(static_cast<uint32_t>(FrameGetChildCode(row)));
        FrameDestroy(frame);
        FrameReleaseIds();
        return ids;
    }

    std::vector<uint32_t> Sorted() const {
        std::vector<uint32_t> ids = m_ids;
        std::stable_sort(ids.begin(), ids.end(), [](uint32_t a, uint32_t b) { return PtSearchPartyAfter(b, a); });
        return ids;
    }

private:
    fuzz_game_window::Run m_run{true, true, true};
    UiOps m_ops{};
    const UiOps* m_savedOps = nullptr;
    std::vector<uint32_t> m_ids;
};

void Ours(benchmark::State& state) {
    Listings listings;
    BenchCheck(listings.Fill() == listings.Sorted(), "the category's order differs from the stable sort's");
    for (auto _ : state)
        benchmark::DoNotOptimize(listings.Fill());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LISTINGS);
}

void StdStableSort(benchmark::State& state) {
    Listings listings;
    for (auto _ : state)
        benchmark::DoNotOptimize(listings.Sorted());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LISTINGS);
}

const bool s_registered = [] {
    BenchRegister("PtSearchList/500/ours", Ours)->Unit(benchmark::kMillisecond);
    BenchRegister("PtSearchList/500/std_stable_sort", StdStableSort)->Unit(benchmark::kMillisecond);
    BenchNotSameWork("PtSearchList/500/std_stable_sort",
                     "orders the ids only; ours also makes each row's frames and texts before sorting them");
    return true;
}();

}  // namespace
