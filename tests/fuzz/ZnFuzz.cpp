// libFuzzer target for the Zones chunk (stored map data): writer-made Stripped or Bloated
// chunks edited by the input, or the input itself, convert and import without a read outside
// the data, a fatal assertion or a leak; imported zones then follow a camera sweep over the
// map, queue their models and report their placements. Models are counted numbers here.
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Zones/ZnApi.h"
#include "MapWriter/ZnWriter.h"

#include <vector>

namespace {

// Builds the chunk that edited inputs start from: one definition with three differing layers, and
// two zones that both use it through id 3.
ZnWriterChunk SeedChunk() {
    ZnWriterLayer grass;
    grass.size = 5.0f;
    grass.pattern = 1;
    grass.files = {u"Grass.spr"};
    ZnWriterLayer bush;
    bush.size = 30.0f;
    bush.pattern = 0;
    bush.scale = 0.4f;
    bush.files = {u"BushA.mdl", u"BushB.mdl"};
    bush.cumulative = {0.5f, 1.0f};
    bush.flags = {0x4, 0x848};
    ZnWriterLayer tree;
    tree.size = 90.0f;
    tree.pattern = 3;
    tree.flags = {0x21};
    ZnWriterChunk chunk;
    chunk.defs.push_back({3, u"Meadow", {grass, bush, tree}});
    chunk.textures = {{0, 4}};
    ZnWriterZone zone;
    zone.defId = 3;
    zone.seed = 9;
    zone.vertices = {{-2000, -2000}, {-1500, 2500}, {2900, 2000}, {500, 200}, {2500, -2500}};
    chunk.zones.push_back(zone);
    // The same zone object is pushed a second time, so this triangle keeps defId 3 and seed 9;
    // only its outline and quantHeight change.
    zone.vertices = {{100, 100}, {100, 900}, {900, 100}};
    zone.quantHeight = 20000;
    chunk.zones.push_back(zone);
    return chunk;
}

// Counts the models now open and also numbers the next handle: the first open gives 1 << 4 = 16,
// the second 32. The handles are never null, and nothing in these ops dereferences them.
uintptr_t s_models = 0;

const ZnOps kOps = {
    [](const char16_t*, const float*, uint32_t) { return reinterpret_cast<HandleRec*>(++s_models << 4); },
    [](HandleRec*) { --s_models; },
    [](HandleRec*, uint32_t) {},
    [](HandleRec*, const Coord3f&, const Coord3f&, const Coord3f&) {},
    [](HandleRec*, float) {},
    [](HandleRec*, float) {},
    [](HandleRec*, uint32_t) {},
    [](HandleRec* model, float, MapModelList* list, uint32_t) { list->Append(model); },
    [](const char16_t*, uint32_t*, TArray<uint8_t>*) { return false; },
    [](HandleRec*, const Coord3f&, const Coord3f&, float*) { return true; },
    [](uint32_t, uint32_t, const uint32_t** end) -> const uint32_t* {
        // Static because the caller keeps reading through the returned pointer after the call;
        // every bit is set.
        static const std::vector<uint32_t> bits(13 * 400, ~0u);
        *end = bits.data() + bits.size();
        return bits.data();
    },
    // No sprite file loads: every sprite gets the default quad.
    [](uint32_t count, const char16_t* const*, HandleRec** geosets, uint32_t*, HandleRec**, uint32_t*,
       uint32_t* textureCount) {
        for (uint32_t i = 0; i < count; ++i)
            geosets[i] = nullptr;
        *textureCount = 0;
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Byte 0 holds the option bits, so an empty input has nothing to choose with.
    if (size < 1)
        return 0;
    static const ZnWriterChunk chunk = SeedChunk();
    static const std::u16string names = ZnWriterPackedNames(chunk);
    static MapParams params = [] {
        MapParams p;
        MapParamsInitDefault(&p, 2 * 3072.0f, 2 * 3072.0f);
        return p;
    }();
    static CTerrain* terrain = TrnCreateTerrain(&params, 0);
    // The ops must be in place before the import, since models are opened and closed through them.
    ZnSetOps(&kOps);
    std::vector<uint8_t> stream;
    bool stripped = data[0] & 1;
    if (data[0] & 2) {
        stream = stripped ? ZnWriterStripped(chunk) : ZnWriterBloated(chunk);
        // Each edit takes three bytes: a high-first 16-bit offset, wrapped to the stream, and the
        // new value. Bytes 01 02 FF write 255 at offset 258 modulo the stream size; one or two
        // bytes left over are ignored.
        for (size_t i = 1; i + 2 < size; i += 3)
            stream[(size_t(data[i]) << 8 | data[i + 1]) % stream.size()] = data[i + 2];
    } else {
        stream.assign(data + 1, data + size);
    }
    TArray<uint8_t> bloated(256);
    if (stripped) {
        // ZnImport is given only the Bloated form, so a Stripped stream is converted first, and
        // one that is refused ends the run.
        if (!ZnStripRect(params.rect, uint32_t(stream.size()), stream.data(), &bloated))
            return 0;
    } else {
        bloated.AppendRun(stream.data(), uint32_t(stream.size()));
    }
    // Bit 2 cuts the names short.
    std::u16string list = (data[0] & 4) ? std::u16string(u"Grass.spr\0\0", 11) : names;
    // The names go in as a bare pointer without a length. The short list therefore spells out 11
    // units, nine letters and two zeros, to keep its own terminators.
    CZones* zones = ZnImport(&params, 0, bloated.Count(), bloated.Ptr(), list.c_str());
    if (zones) {
        ZnSetTerrain(zones, terrain);
        MapModelList models(64);
        for (uint32_t step = 0; step < 3; ++step) {
            // The steps put x at -3000, -500 and 2000; bit 3 mirrors y, so the sweep takes the
            // other diagonal.
            float x = -3000.0f + 2500.0f * float(step), y = (data[0] & 8) ? -x : x;
            ZnUpdate(zones, {x, y, -800.0f}, {x + 300.0f, y, 0.0f});
            models.SetCount(models.Alloc(), 0);
            ZnQueueModels(zones, 1, 0.1f, 1.0f, step, &models);
            ZnQueueModels(zones, 0, 0.1f, 1.0f, step, &models);
        }
        TArray<ZnPlacement> placements(64);
        // Bit 4 asks for placements and bits 5 to 7 pick the level: 0x70 gives 3, then modulo
        // ZONE_LEVEL_COUNT.
        if (data[0] & 0x10)
            ZnGetPlacements(zones, (data[0] >> 5) % ZONE_LEVEL_COUNT, 1, &placements);
        ZnDestroy(zones);
    }
    // Checked after ZnDestroy, and also when the import returned null, so a refused chunk must
    // have closed its models too.
    if (s_models)
        __builtin_trap();  // a model left open
    ZnSetOps(nullptr);
    return 0;
}
