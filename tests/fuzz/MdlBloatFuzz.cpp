// libFuzzer target for model expansion: arbitrary stored model containers (or edits of a
// writer-made model with a geoset, three nodes, a sequence, sound events, name lists,
// collision chunks and an animation file list) expand or fail chunk by chunk without a
// crash or a fatal assertion, and expanding again gives the same bytes. Animation files
// are looked up through a file table that finds none, so nothing touches the disk.
#include "FuzzMap.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlDecomp.h"
#include "ModelWriter/ModelWriter.h"

namespace {

// Builds the stored model that inputs edit. It is one chained writer expression, so the geometry,
// skeleton, name lists and raw chunks all land in a single container.
std::vector<uint8_t> Seed() {
    ModelWriterGeoset g;
    g.texCoords.resize(1);
    // Nine vertices in rows of three, so vertex (x, y) has index y * 3 + x. The height x * y keeps
    // the sheet from being flat, and the normal has unit length (0.36 + 0.64 = 1).
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            g.positions.push_back({float(x), float(y), float(x * y)});
            g.normals.push_back({0.0f, 0.6f, 0.8f});
            g.texCoords[0].push_back({float(x) * 0.5f, float(y) * 1.5f});
        }
    }
    // Two triangles per cell, 24 indices in all. The last cell has a = 4 and gives 4, 5, 8 and 4,
    // 8, 7, so the highest index is 8, the last vertex.
    for (uint16_t y = 0; y < 2; ++y) {
        for (uint16_t x = 0; x < 2; ++x) {
            const auto a = uint16_t(y * 3 + x);
            g.indices.insert(g.indices.end(), {a, uint16_t(a + 1), uint16_t(a + 4), a, uint16_t(a + 4),
                                               uint16_t(a + 3)});
        }
    }
    // The sizes add up to the nine vertices, and the two counts below to the two entries of
    // transforms.
    g.groupSizes = {4, 5};
    g.groupTransforms = {1, 1};
    g.transforms = {0, 1};
    g.seams = {{2, 1, 1}};
    ModelWriterGeometry geometry;
    geometry.reduce1 = 10.0f;
    geometry.lights.resize(1);
    geometry.geosets = {g};
    ModelWriterSkeleton skeleton;
    skeleton.cylinders.resize(1);
    // Node 0 keeps empty tracks, node 1 only moves and node 2 only turns. Each track has as many
    // values as times: three translations, two rotation triples.
    skeleton.nodeTracks.resize(3);
    skeleton.nodeTracks[1].translationTimes = {0, 10, 40};
    skeleton.nodeTracks[1].translations.resize(3);
    skeleton.nodeTracks[2].rotationTimes = {0, 300};
    skeleton.nodeTracks[2].rotationWords = {{100, 40000, 9}, {65535, 0, 32767}};
    skeleton.eventTimes = {5};
    skeleton.eventValues = {1};
    skeleton.sequences = {{3, 0, 100, 0, 1}};
    skeleton.soundEvents = {{10, 3, 0, 0}, {20, 0xD3BDF2C9, 0, 0}};
    skeleton.soundEntries = {{0, 1, 2}};
    // This path is made from a file id and shares the 3005 list with a plain name, so both forms
    // are present.
    char16_t anim[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x4321, anim);
    return CModelWriter()
        .Geometry(geometry)
        .Skeleton(skeleton)
        .Names(3003, {u"a.dds"})
        .Names(3005, {anim, u"b.mdl"})
        .Chunk(3002, {2, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
        .Chunk(3006, {1, 0, 0, 0, 7})
        .Chunk(3007, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                      15, 16})
        .Bytes(2);
}

HandleRec* NoArchive(uint32_t, uint8_t, uint32_t) {
    return nullptr;
}
HandleRec* NoPath(const char16_t*, uint32_t) {
    return nullptr;
}
bool NoFile(uint32_t, uint8_t) {
    return false;
}
// No look-up here returns a handle, so a write has no valid target and counts as a failure.
void NoWrite(HandleRec*, const void*, uint32_t) {
    __builtin_trap();
}
constexpr MdlFileOps kNoFiles = {NoArchive, NoPath, NoFile, NoWrite, FileIsLoaded};

// Runs one expansion into two fresh containers. Both are written out even when it fails, so the
// caller can compare what a failed run left behind. The path is the same on each call, which
// leaves the source as the only input that varies.
std::vector<uint8_t> Expand(HRiff source, bool* ok) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x1234, path);
    HRiff model = RiffCreate(2);
    HRiff collision = RiffCreate(2);
    *ok = IMdlDecompBloatRiff(path, source, model, collision);
    TArray<uint8_t> bytes;
    RiffWrite(model, &bytes);
    RiffWrite(collision, &bytes);
    HandleClose(model);
    HandleClose(collision);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> seed = Seed();
    // Must outlive the source, which is opened over these bytes without a copy.
    const std::vector<uint8_t> file = FuzzMapFile(seed, data, size);
    if (file.empty() || file.size() > 0x100000)
        return 0;
    MdlDecompSetFileOps(&kNoFiles);
    HRiff source = RiffOpen(RIFF_OPEN_NO_COPY, uint32_t(file.size()), file.data());
    if (!source)
        return 0;
    bool first = false, second = false;
    const std::vector<uint8_t> a = Expand(source, &first);
    const std::vector<uint8_t> b = Expand(source, &second);
    // Both runs share one source, so a run that altered it, or state left over from the first,
    // shows up as different bytes or a different result.
    if (a != b || first != second)
        __builtin_trap();
    HandleClose(source);
    return 0;
}
