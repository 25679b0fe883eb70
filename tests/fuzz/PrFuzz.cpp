// libFuzzer target for the props chunk (downloaded map data): writer-made Stripped and
// Bloated chunks edited by the input, or the input itself, are expanded (collision outlines
// from the model writer's prop) and imported, and the imported props answer their lookups,
// without a crash, a read outside the chunk or a fatal assertion.
#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Props/PrApi.h"
#include "MapWriter/PropWriter.h"
#include "ModelWriter/ModelWriter.h"

#include <cstring>
#include <vector>

namespace {

struct Handle : CRefObject {};

const MdlBytes& Collision() {
    static const MdlBytes bytes = ModelWriterPropCollision();
    return bytes;
}

// Outlines for every model: the writer's prop.
PrModelOps Ops() {
    PrModelOps ops = {};
    ops.loadCollision = [](const char16_t*) -> HFile { return HandleCreate(new Handle, "HFile", 0, nullptr, nullptr); };
    ops.getCollision = [](HFile, TArray<uint8_t>* vertices, TArray<uint8_t>* radii) {
        for (const auto& [id, bytes] : ModelWriterReadChunks(Collision())) {
            TArray<uint8_t>* out = id == 4004 ? vertices : id == 4007 ? radii : nullptr;
            if (out && bytes.size() > 8)
                out->AppendRun(bytes.data() + 8, uint32_t(bytes.size() - 8));
        }
    };
    ops.fileExists = [](uint32_t fileId) { return fileId % 2 == 0; };
    return ops;
}

std::vector<uint8_t> Seed(uint32_t which) {
    PropWriterChunk chunk;
    chunk.ids = {{4, 0}, {9, 1}};
    chunk.withTextures = which & 1;
    chunk.textures = {{1, 2}};
    if (which & 2) {
        PropWriterBloated a, b;
        a.points = {{1, 2}, {3, 4}};
        b.name = 1;
        b.flags = 0x42;
        return PropWriterBloat({a, b}, {{1, 2, 3, 1, 4, 1, 0}}, {0, 1}, {{1, 2}, {3, 4}}, chunk);
    }
    PropWriterStripped a, b;
    a.points = {{-3, 5}, {7, 7}};
    a.angles = {10, 20, 30};
    b.name = 2;
    b.position = {500, 500, 0};
    return PropWriterStrip({a, b}, chunk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const PrModelOps ops = Ops();
    PrSetModelOps(&ops);
    static const std::vector<char16_t> names = PropWriterNames({u"house.mdl", u"0x000012", u"tree.mdl"});
    std::vector<uint8_t> chunk;
    if (data[0] & 0x80) {
        chunk.assign(data + 1, data + size);
    } else {
        // The seed with input bytes written over it from a position the input picks.
        chunk = Seed(data[0]);
        const size_t at = size > 2 ? (data[1] * 7u) % chunk.size() : 0;
        for (size_t i = 2; i < size && at + i - 2 < chunk.size(); ++i)
            chunk[at + i - 2] ^= data[i];
    }
    if (chunk.empty())
        return 0;
    MapParams params{};
    params.rect[0] = -3072, params.rect[1] = -3072, params.rect[2] = 3072, params.rect[3] = 3072;
    TArray<uint8_t> bloated;
    if (PrBloat(uint32_t(chunk.size()), chunk.data(), names.data(), nullptr, &bloated)) {
        CProps* props = PrImport(&params, bloated.Count(), bloated.Ptr(), names.data(), 1);
        if (!props)
            __builtin_trap();  // the expansion's own output always reads back
        PrDestroy(props);
    }
    if (CProps* props = PrImport(&params, uint32_t(chunk.size()), chunk.data(), names.data(), data[0] & 1)) {
        TArray<PrPlacement> placements;
        PrGetPlacements(props, &placements);
        TArray<PrPathVertex> vertices;
        TArray<Coord2f> portals;
        PrGetPathPoints(props, &vertices, &portals);
        uint32_t planes = 0;
        PrGetPathSegmentCount(props, &planes);
        for (uint32_t id = 0; id < 16; ++id)
            if (int32_t index = PrFindProp(props, id); index >= 0 && uint32_t(index) >= PrGetCount(props))
                __builtin_trap();
        PrDestroy(props);
    }
    return 0;
}
