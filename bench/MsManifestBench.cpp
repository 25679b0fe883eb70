// Decoding a manifest's delta-coded id list of 50,000 ids (mostly one-byte codes, with
// the two- and four-byte forms mixed in as real manifests have them) beside memcpy of
// the ids already decoded: the floor of any decoder that writes its ids out. The copy
// reads 4 bytes per id where the list holds about 1.2, so it is not the same work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "Mission/Cli/MsCliManifest.h"

namespace {

constexpr uint32_t IDS = 50000;

struct List {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> ids;
};

List MakeList() {
    List list;
    uint32_t seed = 5;
    uint32_t id = 0x01000000;
    list.ids.push_back(id);
    list.bytes = {static_cast<uint8_t>(IDS & 0xFF), static_cast<uint8_t>(IDS >> 8)};
    for (int i = 0; i < 4; ++i)
        list.bytes.push_back(static_cast<uint8_t>(id >> (8 * i)));
    while (list.ids.size() < IDS) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t pick = seed >> 24;
        if (pick < 230) {  // one byte
            const uint32_t b = (seed >> 8) % 254;
            list.bytes.push_back(static_cast<uint8_t>(b));
            id += b + 1;
        } else if (pick < 250) {  // 254 and 16 bits
            const uint32_t v = (seed >> 4) & 0xFFFF;
            list.bytes.insert(list.bytes.end(), {254, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
            id += v + 255;
        } else {  // 255 and 32 bits
            const uint32_t v = (seed >> 2) & 0xFFFFF;
            list.bytes.push_back(255);
            for (int i = 0; i < 4; ++i)
                list.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
            id += v;
        }
        list.ids.push_back(id);
    }
    return list;
}

const List& TheList() {
    static const List list = MakeList();
    return list;
}

void Decode(benchmark::State& state) {
    const List& list = TheList();
    std::vector<uint32_t> out;
    for (auto _ : state) {
        out.clear();
        MsManifestDecode(list.bytes.data(), static_cast<uint32_t>(list.bytes.size()), &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * IDS);
}

void Copy(benchmark::State& state) {
    const List& list = TheList();
    std::vector<uint32_t> out(IDS);
    for (auto _ : state) {
        memcpy(out.data(), list.ids.data(), IDS * sizeof(uint32_t));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * IDS);
}

const bool s_registered = [] {
    const List& list = TheList();
    std::vector<uint32_t> out;
    BenchCheck(MsManifestDecode(list.bytes.data(), static_cast<uint32_t>(list.bytes.size()), &out) &&
                   out == list.ids,
               "the manifest decoder gives the ids the list was made from");
    BenchRegister("MsManifestDecode50k/ours", Decode);
    BenchRegister("MsManifestDecode50k/memcpy", Copy);
    BenchNotSameWork("MsManifestDecode50k/memcpy", "copies ids already decoded: the floor of writing them out");
    return true;
}();

}  // namespace
