// libFuzzer target for loading a map file (MapDataLoad over the client's chunk table, with
// the parts' own handlers): any bytes give a map or a refusal, never a crash, a read
// outside the file or a fatal assertion, and a refused file leaves nothing behind.
#include "FuzzMap.h"

#include "Engine/Map/Map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> seed = FuzzMapSeed(MAP_STAGE_BLOAT);
    // An exact-size copy so that a read one byte past the file is caught.
    const std::vector<uint8_t> file = FuzzMapFile(seed, data, size);
    if (file.empty())
        return 0;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    if (CMap* map = MapDataLoad(MAP_TYPE_CLIENT, kFuzzMapName, uint32_t(file.size()), file.data(), &progress))
        MapDataDestroy(map);
    return 0;
}
