// libFuzzer target for model loading and building: arbitrary expanded model containers (or
// edits of the expansion of a writer-made model with materials, a geoset, lights, a
// sequence, sound events and name lists) give a model or the placeholder cylinder with a
// load-code line, never a crash, a read outside the file or a fatal assertion; and every
// record goes again with the last model. The input is the one plain file the file table
// opens; animation files it names are not found.
#include "FuzzSupport.h"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelObj.h"
#include "FuzzMap.h"
#include "ModelWriter/ModelWriter.h"
#include "FuzzModelInput.h"

namespace {

std::vector<uint8_t> Seed() {
    ModelWriterGeoset g;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    g.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    g.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    g.indices = {0, 1, 2, 1, 3, 2};
    g.groupSizes = {2, 2};
    g.groupTransforms = {1, 1};
    g.transforms = {0, 1};
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0x3, 2, 0, 0, {ModelWriterLayer{}, ModelWriterLayer{0x50, -2, 0, 3, 0}}}};
    geometry.lights.resize(1);
    geometry.geosets = {g};
    ModelWriterSkeleton skeleton;
    skeleton.cylinders.resize(1);
    skeleton.nodeTracks.resize(2);
    skeleton.nodeTracks[1].translationTimes = {0, 10, 40};
    skeleton.nodeTracks[1].translations.resize(3);
    skeleton.sequences = {{3, 0, 100, 0, 0}};
    skeleton.soundEvents = {{10, 3, 0, 0}, {20, 0xD3BDF2C9, 0, 0}};
    skeleton.soundEntries = {{0, 1, 2}};
    const std::vector<uint8_t> stored = CModelWriter()
                                            .Geometry(geometry)
                                            .Skeleton(skeleton)
                                            .Names(3003, {u"a.dds"})
                                            .Names(3004, {u"loop.wav"})
                                            .Bytes(2);
    HRiff source = RiffOpen(RIFF_OPEN_NO_COPY, uint32_t(stored.size()), stored.data());
    HRiff model = RiffCreate(2), collision = RiffCreate(2);
    IMdlDecompBloatRiff(u"seed.mdl", source, model, collision);
    TArray<uint8_t> bytes;
    RiffWrite(model, &bytes);
    HandleClose(model);
    HandleClose(collision);
    HandleClose(source);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> seed = Seed();
    static const std::string folder = [] {
        std::string dir = FuzzTempPath("ks-mdlload-XXXXXX");
        if (!mkdtemp(dir.data()))
            std::abort();
        return std::string(dir);
    }();
    const std::vector<uint8_t> file = FuzzMapFile(seed, data, size);
    if (file.empty() || file.size() > 0x100000)
        return 0;
    const std::string path = folder + "/model.mdl";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    g_fuzzModelPath.assign(path.begin(), path.end());
    MdlDecompSetFileOps(&kFuzzModelInputOnly);
    ModelSetKeepUnused(0);

    const float origin[3] = {0, 0, 0};
    HModel a = ModelCreate(g_fuzzModelPath.c_str(), origin, 0, nullptr);
    HModel b = ModelCreate(g_fuzzModelPath.c_str(), origin, 0x4, nullptr);
    if (!a || !b || ModelIsValid(a) != ModelIsValid(b))
        __builtin_trap();
    if (ModelIsValid(a))
        ModelLink(a, file.size() >= 4 ? MdlLoad32(file.data()) : 0, b, 0x1);
    HandleClose(b);
    HandleClose(a);
    if (ModelGetCount() || ModelGetUnusedCount() || ModelFileDataIsLoaded(MDL_KIND_SKELETON, g_fuzzModelPath.c_str()) ||
        ModelFileDataIsLoaded(MDL_KIND_GEOMETRY, g_fuzzModelPath.c_str()))
        __builtin_trap();
    return 0;
}
