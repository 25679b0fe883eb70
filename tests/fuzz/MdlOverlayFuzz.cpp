// libFuzzer target for the overlay views: arbitrary collision data (path points and hull
// planes) in a model file goes through every overlay kind without a crash, a read outside
// the data or a fatal assertion. The input is the path point chunk and the hull chunk, split
// at the offset its first two bytes give, either raw or as edits of a seed (FuzzMapFile) of
// two paths, a single point, a cube and a one-plane body. The model is a plain file in a
// temporary folder, the only one the file table opens.
#include "FuzzSupport.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelOverlay.h"
#include "FuzzMap.h"
#include "FuzzModelInput.h"

namespace {

template <typename T>
void Put(std::vector<uint8_t>* out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // One by one: gcc 12 at -O3 takes a range insert into an empty vector for a write
    // past its end (-Wstringop-overflow, a false positive).
    for (uint8_t b : bytes)
        out->push_back(b);
}

std::vector<uint8_t> Container(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& chunks) {
    HRiff riff = RiffCreate(MDL_RIFF_MODEL);
    for (const auto& [id, bytes] : chunks) {
        TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, id);
        chunk->AppendRun(bytes.data(), uint32_t(bytes.size()));
        RiffChunkUnlockWrite(riff, id);
    }
    TArray<uint8_t> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// A model of one triangle part with normals and a position-only mesh, and the collision
// chunks given.
std::vector<uint8_t> Model(const std::vector<uint8_t>& records, const std::vector<uint8_t>& hulls) {
    std::vector<uint8_t> geometry(MDL_GEO_HEADER, 0);
    MdlStore32(geometry.data(), MDL_FILE_VERSION);
    geometry[24] = 1;
    geometry[28] = 1;
    const uint8_t material[8 + 9] = {0, 0, 0, 0, 0, 0, 0, 1, 0x19, 0, 0, 0, 0, 0, 0, 0, 0};
    geometry.insert(geometry.end(), material, material + sizeof(material));
    MdlStore32(geometry.data() + 68, 1);
    Put<uint32_t>(&geometry, 0);  // material 0, part flags
    for (uint32_t v : {3u, 3u, 3u, 3u, 0x5u, 1u, 1u, 0u})  // positions and normals
        Put(&geometry, v);
    for (uint16_t i : {0, 1, 2})
        Put(&geometry, i);
    for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f})
        Put(&geometry, f);
    Put<uint32_t>(&geometry, 1);
    Put<uint32_t>(&geometry, 0);
    MdlStore16(geometry.data() + 76, 1);
    Put<uint32_t>(&geometry, 3);
    Put<uint32_t>(&geometry, 3);
    for (uint16_t i : {0, 2, 1})
        Put(&geometry, i);
    for (float f : {-100.f, -100.f, 0.f, 100.f, -100.f, 0.f, 0.f, 100.f, 0.f})
        Put(&geometry, f);
    std::vector<uint8_t> skeleton(MDL_SKEL_HEADER, 0);
    MdlStore32(skeleton.data(), MDL_FILE_VERSION);
    MdlStore32(skeleton.data() + 24, 1);
    MdlStore32(skeleton.data() + 44, 1);
    Put<uint32_t>(&skeleton, 0);
    for (float f : {36.0f, 72.0f, 0.0f})  // the first bounding cylinder
        Put(&skeleton, f);
    skeleton.resize(MDL_SKEL_HEADER + 16 + 16 + 6 + MDL_SEQ_BYTES, 0);
    return Container({{MDL_CHUNK_X_GEOMETRY, geometry}, {MDL_CHUNK_X_SKELETON, skeleton},
                      {MDL_CHUNK_X_COLLISION, records}, {MDL_CHUNK_X_HULLS, hulls}});
}

// Split offset (u16), the path records chunk, the hull chunk.
std::vector<uint8_t> Seed() {
    std::vector<uint8_t> records, hulls;
    Put<uint32_t>(&records, 2);
    Put<uint32_t>(&records, 6);
    const struct {
        uint8_t flags, kind;
        float x, y, z;
    } points[] = {{0, 0, 0, 0, 0}, {0, 0, 100, 0, 0}, {2, 0, 100, 100, 0},
                  {0, 1, 500, 0, -10}, {2, 1, 500, 100, -10}, {1, 0, 1000, 1000, 5}};
    for (const auto& p : points) {
        for (uint8_t b : {uint8_t(0), p.flags, p.kind, uint8_t(0)})
            Put(&records, b);
        for (float f : {p.x, p.y, p.z})
            Put(&records, f);
    }
    Put<uint32_t>(&hulls, 1);
    Put<uint32_t>(&hulls, 2);
    Put<uint32_t>(&hulls, 1);
    Put<uint32_t>(&hulls, 6);
    for (float f : {1.f, 0.f, 0.f, -10.f, -1.f, 0.f, 0.f, -10.f, 0.f, 1.f, 0.f, -10.f, 0.f, -1.f, 0.f, -10.f,
                    0.f, 0.f, 1.f, -10.f, 0.f, 0.f, -1.f, -10.f})
        Put(&hulls, f);
    Put<uint32_t>(&hulls, 3);
    Put<uint32_t>(&hulls, 1);
    for (float f : {0.f, 0.f, 1.f, -5.f})
        Put(&hulls, f);
    std::vector<uint8_t> out;
    Put<uint16_t>(&out, uint16_t(records.size()));
    for (const std::vector<uint8_t>* part : {&records, &hulls})
        for (uint8_t b : *part)
            out.push_back(b);
    return out;
}

void WriteInput(const std::vector<uint8_t>& bytes) {
    static const std::string folder = [] {
        std::string dir = FuzzTempPath("ks-mdloverlay-XXXXXX");
        if (!mkdtemp(dir.data()))
            std::abort();
        return std::string(dir);
    }();
    const std::string path = folder + "/model.mdl";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    g_fuzzModelPath.assign(path.begin(), path.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0x40000)
        return 0;
    MdlDecompSetFileOps(&kFuzzModelInputOnly);
    ModelSetKeepUnused(0);
    static const std::vector<uint8_t> seed = Seed();
    const std::vector<uint8_t> input = FuzzMapFile(seed, data, size);
    if (input.size() < 2)
        return 0;
    const size_t split = std::min<size_t>(input.size() - 2, size_t{input[0]} | size_t{input[1]} << 8);
    const std::vector<uint8_t> records(input.begin() + 2, input.begin() + 2 + long(split));
    const std::vector<uint8_t> hulls(input.begin() + 2 + long(split), input.end());
    WriteInput(Model(records, hulls));
    const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(g_fuzzModelPath.c_str(), origin, 0, nullptr);
    for (uint32_t kind = 0; kind <= 11; ++kind)
        ModelSetOverlayEffect(model, kind);
    HandleClose(model);
    return 0;
}
