// libFuzzer target for the Shore chunk (downloaded map data): the first input byte splits
// the rest into the chunk and a packed list of texture names; the import must neither
// crash, read outside either, nor stop on a fatal assertion, and a strip is built for
// every chain it accepts.
#include "Engine/Map/Shore/Shore.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t split = std::min<size_t>(data[0], size - 1);
    std::vector<uint8_t> chunk(data + 1, data + 1 + split);
    size_t units = (size - 1 - split) / 2;
    std::vector<char16_t> names(units + 2, u'\0');
    std::memcpy(names.data(), data + 1 + split, units * 2);
    const float rect[4] = {0, 0, 2 * 3072.0f, 2 * 3072.0f};
    CShore* shore = ShoreImport(rect, uint32_t(chunk.size()), chunk.empty() ? nullptr : chunk.data(), names.data());
    ShoreFree(shore);
    // The strip builder over points taken from the chunk bytes.
    if (chunk.size() >= 16) {
        std::vector<Coord2f> points(chunk.size() / 8);
        std::memcpy(points.data(), chunk.data(), points.size() * 8);
        if (points.size() >= 2) {
            TArray<ShoreVertex> vertices(64);
            TArray<uint16_t> indices(64);
            const float area[4] = {-1e30f, -1e30f, 1e30f, 1e30f};
            ShoreBuildStrip(points.data(), uint32_t(points.size()), data[0] & 1, 0.0f, 0.5f, {128, 128}, area,
                            &vertices, &indices);
        }
    }
    return 0;
}
