// libFuzzer target for converting a downloaded map from Stripped to Bloated
// (MapDataConvert with the parts' own bloat handlers): any bytes convert or are refused
// without a crash or a fatal assertion; a refusal writes nothing, and a conversion
// gives a container that the loader takes without a crash.
#include "FuzzMap.h"

#include "Base/Services/Riff.h"
#include "Engine/Map/Map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> seed = FuzzMapSeed(MAP_STAGE_STRIP);
    const std::vector<uint8_t> file = FuzzMapFile(seed, data, size);
    if (file.empty())
        return 0;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> output;
    if (!MapDataConvert(u"FILT", uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress,
                        &output)) {
        if (output.Count())
            __builtin_trap();
        return 0;
    }
    if (RiffGetType(output.Count(), output.Ptr()) != MAP_RIFF_TYPE_CLIENT)
        __builtin_trap();
    MsProgressInit(&progress, nullptr, nullptr);
    if (CMap* map = MapDataLoad(MAP_TYPE_CLIENT, kFuzzMapName, output.Count(), output.Ptr(), &progress))
        MapDataDestroy(map);
    return 0;
}
