// libFuzzer target for cloth expansion: arbitrary stored cloth records (the first byte picks
// how many) expand or are refused with a log line, never a crash; an accepted expansion
// has a consistent first header, and expanding again gives the same bytes.
#include "Base/Rtl/Array.h"
#include "Engine/Model/ModelCloth.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x100000)
        return 0;
    uint32_t count = 1 + data[0] % 3;
    std::vector<uint8_t> records(data + 1, data + size);
    records.reserve(1);
    TArray<uint8_t> first;
    bool ok = ModelClothExpand(count, records.data(), static_cast<uint32_t>(records.size()), &first);
    if (!ok) {
        if (first.Count())
            std::abort();  // a refusal leaves the output as it was
        return 0;
    }
    // The first expanded record's header lies inside the output and is consistent.
    if (first.Count() < sizeof(ModelClothHeader))
        std::abort();
    ModelClothHeader h;
    std::memcpy(&h, first.Ptr(), sizeof(h));
    if (h.softLockCount != h.vertexCount - h.lockCount || h.reducedVertexCount > h.vertexCount)
        std::abort();
    TArray<uint8_t> second;
    if (!ModelClothExpand(count, records.data(), static_cast<uint32_t>(records.size()), &second) ||
        second.Count() != first.Count() || std::memcmp(first.Ptr(), second.Ptr(), first.Count()))
        std::abort();
    return 0;
}
