// libFuzzer target for the Water chunk (downloaded map data): the first input byte splits the
// rest into the chunk and a packed list of noise texture names; the import must neither crash,
// read outside either, nor stop on a fatal assertion.
#include "Engine/Map/MapWater.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t split = std::min<size_t>(data[0], size - 1);
    std::vector<uint8_t> chunk(data + 1, data + 1 + split);
    // The names as the map hands them: UTF-16 units ended by an empty name.
    size_t units = (size - 1 - split) / 2;
    std::vector<char16_t> names(units + 2, u'\0');
    std::memcpy(names.data(), data + 1 + split, units * 2);
    CMapWater* water = MapWaterImport(uint32_t(chunk.size()), chunk.empty() ? nullptr : chunk.data(), names.data());
    MapWaterGetQuality(water);
    MapWaterFree(water);
    return 0;
}
