// libFuzzer target for collision data: arbitrary collision containers go through every
// reader, and arbitrary position-only meshes of a model (its collision layers) through the
// ray, altitude and patch tests, without a crash, a read outside the data or a fatal
// assertion. The input's first byte picks the use (bit 7); the rest is raw bytes or edits of
// a seed (FuzzMapFile): a container with every collision chunk, or a section of two meshes.
// The files are plain files in a temporary folder, the only ones the file table opens.
#include "FuzzSupport.h"
#include <cmath>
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
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelObj.h"
#include "FuzzMap.h"
#include "FuzzModelInput.h"

namespace {

std::vector<uint8_t> Container(uint32_t type, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& chunks) {
    HRiff riff = RiffCreate(type);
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

// A model whose chunk 4000 holds a layered material, a triangle geoset and the input as
// its position-only mesh section (the mesh count from the input's second byte).
std::vector<uint8_t> MeshModel(const uint8_t* data, size_t size) {
    std::vector<uint8_t> geometry(MDL_GEO_HEADER, 0);
    MdlStore32(geometry.data(), MDL_FILE_VERSION);
    geometry[24] = 1;
    geometry[28] = 1;
    const uint8_t material[8 + 9] = {0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
    geometry.insert(geometry.end(), material, material + sizeof(material));
    MdlStore32(geometry.data() + 68, 1);
    const uint32_t geoset[9] = {3, 3, 3, 3, 1, 1, 1, 0, 0};
    const size_t at = geometry.size();
    geometry.resize(at + 36 + 6 + 36 + 8, 0);
    std::memcpy(geometry.data() + at + 4, geoset, 32);
    const uint16_t indices[3] = {0, 1, 2};
    std::memcpy(geometry.data() + at + 36, indices, 6);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(geometry.data() + at + 42, positions, 36);
    MdlStore32(geometry.data() + at + 78, 1);
    MdlStore16(geometry.data() + 76, size ? data[0] : 0);
    if (size)
        geometry.insert(geometry.end(), data + 1, data + size);
    std::vector<uint8_t> skeleton(MDL_SKEL_HEADER, 0);
    MdlStore32(skeleton.data(), MDL_FILE_VERSION);
    MdlStore32(skeleton.data() + 24, 1);
    MdlStore32(skeleton.data() + 44, 1);
    skeleton.resize(skeleton.size() + 16 + 6 + MDL_SEQ_BYTES, 0);
    return Container(MDL_RIFF_MODEL, {{MDL_CHUNK_X_GEOMETRY, geometry}, {MDL_CHUNK_X_SKELETON, skeleton}});
}

void WriteInput(const std::vector<uint8_t>& bytes) {
    static const std::string folder = [] {
        std::string dir = FuzzTempPath("ks-mdlcoll-XXXXXX");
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

template <typename T>
void Put(std::vector<uint8_t>* out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // One by one: gcc 12 at -O3 takes a range insert into an empty vector for a write
    // past its end (-Wstringop-overflow, a false positive).
    for (uint8_t b : bytes)
        out->push_back(b);
}

std::vector<uint8_t> CollisionSeed() {
    std::vector<uint8_t> flags, records, cylinders, hulls;
    for (uint32_t w : {1u, 0x10u, 0x20u})
        Put(&flags, w);
    Put<uint32_t>(&records, 2);
    Put<uint32_t>(&records, 2);
    records.resize(records.size() + 32, 3);
    Put<uint32_t>(&cylinders, 1);
    Put<uint32_t>(&cylinders, 1);
    for (float f : {0.0f, 36.0f, 72.0f, 0.0f})
        Put(&cylinders, f);
    Put<uint32_t>(&hulls, 1);
    Put<uint32_t>(&hulls, 2);
    for (uint32_t kind : {0u, 4u}) {
        Put(&hulls, kind);
        Put<uint32_t>(&hulls, 1);
        for (float f : {0.0f, 0.0f, 1.0f, -5.0f})
            Put(&hulls, f);
    }
    return Container(MDL_RIFF_MODEL, {{MDL_CHUNK_X_CLASS_FLAGS, flags}, {MDL_CHUNK_X_COLLISION, records},
                                      {MDL_CHUNK_X_CYLINDERS, cylinders}, {MDL_CHUNK_X_HULLS, hulls}});
}

// Two meshes: the count byte, then per mesh u32 i, u32 v, i u16 indices, v positions.
std::vector<uint8_t> MeshSeed() {
    std::vector<uint8_t> out{2};
    for (float z : {0.0f, -10.0f}) {
        Put<uint32_t>(&out, 6);
        Put<uint32_t>(&out, 4);
        for (uint16_t i : {0, 2, 1, 1, 2, 3})
            Put(&out, i);
        for (float f : {-50.f, -50.f, z, 50.f, -50.f, z, -50.f, 50.f, z, 50.f, 50.f, z + 5})
            Put(&out, f);
    }
    return out;
}

float Float(const uint8_t* data, size_t size, size_t at) {
    float f = 0.0f;
    if (at + 4 <= size)
        std::memcpy(&f, data + at, 4);
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0x40000)
        return 0;
    MdlDecompSetFileOps(&kFuzzModelInputOnly);
    ModelSetKeepUnused(0);
    static const std::vector<uint8_t> collisionSeed = CollisionSeed(), meshSeed = MeshSeed();
    const bool collision = data[0] & 0x80;
    const std::vector<uint8_t> input = FuzzMapFile(collision ? collisionSeed : meshSeed, data, size);
    if (collision) {
        WriteInput(input);
        HFile file = ModelLoadCollision(g_fuzzModelPath.c_str(), nullptr);
        uint32_t a = 0, b = 0;
        TArray<uint8_t> records, cylinders, flags, planes;
        TArray<uint32_t> counts;
        ModelReadCollisionInfo(file, &a, &b, &records, &cylinders);
        ModelReadCollisionPlanes(file, &flags, &counts, &planes);
        if (records.Count() % 16 || cylinders.Count() % 16 || planes.Count() % 16 || flags.Count() != counts.Count())
            __builtin_trap();
        HandleCloseSafe(file);
        return 0;
    }
    WriteInput(MeshModel(input.data(), input.size()));
    const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(g_fuzzModelPath.c_str(), origin, 0, nullptr);
    const uint32_t layers = input.empty() ? 0 : input[0];
    const Coord3f start = size >= 9 ? Coord3f{Float(data, size, size - 8), Float(data, size, size - 4), -50.0f}
                                    : Coord3f{10.0f, 5.0f, -50.0f};
    float distance = 100.0f, height = 0.0f;
    uint32_t layer = 0, checksum = 0;
    bool changed = false;
    HGrGeoset patch = nullptr;
    ModelIntersectRay(model, start, {0.0f, 0.0f, 1.0f}, 0.0f, &distance, &layer);
    ModelIntersectRay(model, start, {0.3f, 0.0f, 1.0f}, 0.5f, &distance, &layer);
    if (ModelIsValid(model) && layers) {
        ModelQueryAltitude(model, start, 1, 1.0f, &height);
        ModelGetCollisionPatch(model, start, 1, 1.0f, &patch, &checksum, &changed);
        ModelGetCollisionPatch(model, start, 1, 1.0f, &patch, &checksum, &changed);
        if (changed && patch)  // the same triangles twice keep their geoset
            __builtin_trap();
    }
    HandleCloseSafe(patch);
    HandleClose(model);
    return 0;
}
