// libFuzzer target for the Environment chunk (downloaded map data): writer-made chunks edited
// by the input, or the input itself, are imported; an imported environment is set up over a map,
// blended at points taken from the input and faded between its tags, without a crash, a read
// outside the chunk, a fatal assertion or a name left in the pool.
#include "Engine/Map/Environment/EnvApi.h"
#include "Engine/Map/Environment/EnvData.h"
#include "FuzzMap.h"
#include "MapWriter/EnvWriter.h"

#include <vector>

namespace {

const char16_t NAMES[] = u"a.tga\0B.TGA\0b.tga\0";

std::vector<uint8_t> Build(bool wide, bool polygons) {
    EnvWriterLayout layout;
    layout.version = wide ? 0x10010 : 16;
    EnvWriterAddDefaults(&layout);
    EnvWriterAddDefaults(&layout);
    const uint8_t colour[3] = {200, 10, 30};
    layout.tables[2][1] = EnvWriterFog(colour, 100, 900, -10, -20);
    const uint16_t strings[4] = {0, 1, 2, 0xFFFF};
    layout.tables[5][1] = EnvWriterSky(3, strings, 4, 5, 6, 7, wide, 8);
    layout.baseRow[4] = 1;
    for (int i = 0; i < 4; ++i) {
        EnvWriterZone zone;
        zone.row[i * 2] = 1;
        zone.row[2] = i & 1;
        zone.x = 500 + 400 * i, zone.y = 800, zone.inner = 100 * (i & 1), zone.outer = 300;
        layout.zones.push_back(zone);
    }
    layout.tags = {{1, 0, 0}, {2, 1, 1}, {3, 0xFFFF, 0}, {4, 3, 0}};
    layout.writePolygons = polygons;
    layout.polygons = {{2, {1200, 700, 1500, 700, 1300, 1000}}, {3, {1600, 600, 1900, 900}}};
    return EnvWriterBuild(layout);
}

const std::vector<uint8_t>& Seed(uint32_t which) {
    static const std::vector<uint8_t> seeds[3] = {Build(false, false), Build(true, true), Build(false, true)};
    return seeds[which % 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> chunk = FuzzMapFile(Seed(data[0] >> 1), data + 1, size - 1);
    const float rect[4] = {0, 0, 3072, 3072};
    CEnvironment* environment =
        EnvCreateFromChunk(rect, uint32_t(chunk.size()), chunk.data(), NAMES, nullptr, nullptr);
    if (environment) {
        for (size_t i = 0; i + 1 < size && i < 16; i += 2) {
            EnvFade(environment, data[i] % 6, data[i + 1] % 5 ? 1 + data[i + 1] % 5 % 4 : 99);
            EnvUpdate(environment, nullptr, 0.1f, {float(data[i]) * 12.0f, float(data[i + 1]) * 12.0f, 0}, {0, 1, 0});
            EnvGetVisibleDistance(environment);
        }
        EnvDestroy(environment);
    }
    if (EnvStrCount())
        __builtin_trap();
    return 0;
}
