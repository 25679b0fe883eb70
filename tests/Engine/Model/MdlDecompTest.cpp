// Expansion of stored model containers chunk by chunk: name lists, collision chunks,
// geometry with its geosets and reduced lists, and the skeleton's key tracks, sequences
// and sound events. Stored files come from the model writer.
#include "Engine/Model/MdlDecomp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/MdlFile.h"
#include "ModelWriter/ModelWriter.h"
#include "Support/LogCapture.h"

namespace MdlDecompTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;
using Chunks = std::map<uint32_t, Bytes>;

// Copies the words in host byte order. The cases mix these with byte literals, so {1, 0, 0, 0}
// equals Words({1}) on a little-endian machine.
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes out(words.size() * 4);
    memcpy(out.data(), std::data(words), out.size());
    return out;
}

Bytes Serialise(HRiff riff) {
    TArray<uint8_t> bytes;
    RiffWrite(riff, &bytes);
    return Bytes(bytes.begin(), bytes.end());
}

// What one expansion leaves behind: its result, the chunks of both output containers by chunk id,
// and the error lines it logged.
struct Expanded {
    bool ok = false;
    Chunks model, collision;
    std::vector<std::string> errors;
};

Expanded Expand(const Bytes& stored) {
    // The capture must exist before the expansion starts, or its error lines would be missed.
    CLogCapture log;
    Expanded result;
    char16_t path[FILE_ID_PATH_CHARS];
    // The failure lines print this id as 0x001234, so FailureLines must change along with it.
    FileMakeIdPath(0x1234, path);
    HRiff source = RiffOpen(RIFF_OPEN_NO_COPY, uint32_t(stored.size()), stored.data());
    // Opened without a copy, so the stored bytes have to outlive the handle; it is closed before
    // this function returns.
    HRiff model = RiffCreate(2);
    HRiff collision = RiffCreate(2);
    result.ok = IMdlDecompBloatRiff(path, source, model, collision);
    // Both containers are read back even when the expansion fails, because the tests check which
    // chunks are still written then.
    for (const auto& [id, bytes] : ModelWriterReadChunks(Serialise(model)))
        result.model[id] = bytes;
    for (const auto& [id, bytes] : ModelWriterReadChunks(Serialise(collision)))
        result.collision[id] = bytes;
    HandleClose(source);
    HandleClose(model);
    HandleClose(collision);
    result.errors = log.Take(LOG_TYPE_ERROR);
    return result;
}

// The two lines logged for a failed chunk, in order: its number, stored size and flags, then the
// checksum of its stored bytes. They are compared as whole strings, so the wording and the
// hexadecimal format count.
std::vector<std::string> FailureLines(uint32_t chunk, const Bytes& data, uint32_t flags = 0) {
    char line[160];
    snprintf(line, sizeof(line), "Model Decomp failed on '0x001234' chunk %u size %zu flags %x", chunk, data.size(),
             flags);
    char sum[40];
    snprintf(sum, sizeof(sum), "checksum %x", IMdlDecompChecksum(uint32_t(data.size()), data.data()));
    return {line, sum};
}

TEST(MdlDecomp, NameListsOpaqueAndCollisionChunks) {
    struct Case {
        const char* what;
        uint32_t id;
        Bytes stored;
        uint32_t outId;
        bool inModel;
        Bytes expected;  // empty: no output chunk
        bool fails;
    };
    // A version word of 1 followed by the eight bytes of the list. Name lists lose the version on
    // expansion, which is why the expected bytes start at offset 4, whereas the opaque chunk keeps
    // its own.
    const Bytes names = {1, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0};
    const Case cases[] = {
        {"texture names", 3003, names, 4005, true, Bytes(names.begin() + 4, names.end()), false},
        {"version only", 3003, Words({1}), 4005, true, {}, false},
        {"sound names, version 2", 3004, Words({2, 0}), 4006, true, {}, true},
        {"spawn names", 3009, names, 4014, true, Bytes(names.begin() + 4, names.end()), false},
        {"opaque keeps its version", 3006, Words({1, 7}), 4009, true, Words({1, 7}), false},
        {"opaque version 0", 3006, Words({0, 7}), 4009, true, {}, true},
        {"collision {2, 0}", 3002, Words({2, 0}), 4004, false, Words({2, 0}), false},
        {"collision of 7 bytes", 3002, {2, 0, 0, 0, 0, 0, 0}, 4004, false, {}, false},
        {"collision {3, 0}", 3002, Words({3, 0}), 4004, false, {}, true},
        {"collision too short", 3002, Words({2, 1, 0}), 4004, false, {}, true},
        {"hulls of 4 bytes", 3007, Words({1}), 4011, false, {}, false},
        {"hulls with no record", 3007, Words({1, 0}), 4011, false, {}, true},
        // One record of k = 1 item; bytes after it are not copied.
        {"hulls", 3007, Words({1, 1, 9, 1, 1, 2, 3, 4, 99}), 4011, false, Words({1, 1, 9, 1, 1, 2, 3, 4}), false},
    };
    for (const Case& c : cases) {
        const Expanded x = Expand(CModelWriter().Chunk(c.id, c.stored).Bytes());
        EXPECT_EQ(x.ok, !c.fails) << c.what;
        // An id is looked up in just the container where it belongs, so a chunk written to the
        // wrong one counts as missing.
        const Chunks& chunks = c.inModel ? x.model : x.collision;
        const auto found = chunks.find(c.outId);
        // A chunk that is quietly skipped and one that fails both leave no output; the error lines
        // below tell them apart.
        if (c.expected.empty()) {
            EXPECT_EQ(found, chunks.end()) << c.what;
        } else {
            ASSERT_NE(found, chunks.end()) << c.what;
            EXPECT_EQ(found->second, c.expected) << c.what;
        }
        EXPECT_EQ(x.errors, c.fails ? FailureLines(c.id, c.stored) : std::vector<std::string>{}) << c.what;
        // The class flags go to the collision container whatever else happens.
        EXPECT_EQ(x.collision.at(4012), Words({1, 0, 0})) << c.what;
    }
}

TEST(MdlDecomp, ChecksumOfTheFailureLine) {
    // With no bytes the start value comes back and the null pointer is not read.
    EXPECT_EQ(IMdlDecompChecksum(0, nullptr), 0xA20B56F5u);
    const uint8_t one = 1;
    // h = ((0xA20B56F5 ^ (1 ^ 4)) * 2) mod 2^32
    EXPECT_EQ(IMdlDecompChecksum(1, &one), uint32_t((0xA20B56F5u ^ 5u) * 2u));
}

// A flat grid of n x n quads in the z = 0 plane with texture coordinates over [0, 1].
ModelWriterGeoset Grid(uint32_t n) {
    // Gives (n + 1) x (n + 1) vertices and 6 x n x n indices, so 25 and 96 for n = 4. n must be at
    // least 1 for the texture coordinates to be finite, and at most 255 for the 16-bit indices.
    ModelWriterGeoset g;
    g.texCoords.resize(1);
    for (uint32_t y = 0; y <= n; ++y) {
        for (uint32_t x = 0; x <= n; ++x) {
            g.positions.push_back({float(x) * 10.0f, float(y) * 10.0f, 0.0f});
            g.normals.push_back({0.0f, 0.0f, 1.0f});
            g.texCoords[0].push_back({float(x) / float(n), float(y) / float(n)});
        }
    }
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            // The corners of one quad: for n = 4 and x = y = 1 they are 6, 7, 11 and 12. Both
            // triangles share the diagonal from a to d.
            const auto a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                       d = uint16_t(c + 1);
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    }
    // A single group holds all the vertices and uses one transform, number 0.
    g.groupSizes = {uint16_t(g.positions.size())};
    g.groupTransforms = {1};
    g.transforms = {0};
    return g;
}

struct GeosetRecord {
    uint32_t I, I1, I2, V, word;
};

// Reads the first geoset's record, straight after the geometry header. The word at offset 0 is
// skipped, and the five read here are part of a record of 36 bytes.
GeosetRecord ReadRecord(const Bytes& chunk) {
    const uint8_t* r = chunk.data() + MDL_GEO_HEADER;
    return {MdlLoad32(r + 4), MdlLoad32(r + 8), MdlLoad32(r + 12), MdlLoad32(r + 16), MdlLoad32(r + 20)};
}

TEST(MdlDecomp, GeosetsExpandWithTheirReducedLists) {
    struct Case {
        const char* what;
        uint32_t flags;
        float reduce1, reduce2;
        bool reduced1, reduced2;  // a list written
    };
    const Case cases[] = {
        {"no reduction asked", 0, 0.0f, 0.0f, false, false},
        {"flags 0x2 and 0x4 reduce nothing", 0x6, 1e9f, 1e9f, false, false},
        {"a reduction below 0.9 of the list", 0, 1e9f, 0.0f, true, false},
        {"the same second list is not written", 0, 1e9f, 1e9f, true, false},
        {"a bound too small to collapse keeps I1 = I", 0, 1e-12f, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        ModelWriterGeometry geometry;
        geometry.reduce1 = c.reduce1;
        geometry.reduce2 = c.reduce2;
        geometry.classFlags = 0x8000;
        geometry.geosets.push_back(Grid(4));
        geometry.geosets[0].flags = c.flags;
        const Expanded x = Expand(CModelWriter().Geometry(geometry).Bytes());
        ASSERT_TRUE(x.ok) << c.what;
        EXPECT_TRUE(x.errors.empty()) << c.what;
        const Bytes& chunk = x.model.at(4000);
        // One geoset went in, and the header is expected to say 1 here.
        EXPECT_EQ(MdlLoad32(chunk.data() + 68), 1u);
        const GeosetRecord r = ReadRecord(chunk);
        EXPECT_EQ(r.I, 96u);
        EXPECT_EQ(r.V, 25u);
        EXPECT_EQ(r.word, 0x15u);  // position, normal, one texture set
        // Equal counts mean that no reduced list was written, so the comparison stands for the
        // list's presence.
        EXPECT_EQ(r.I1 != r.I, c.reduced1) << c.what;
        if (c.reduced1) {
            // 0.9 x 96 = 86.4, so a reduced list has at most 86 indices.
            EXPECT_LT(float(r.I1), 0.9f * float(r.I));
        }
        EXPECT_EQ(r.I2, r.I1) << c.what;  // the second bound reduces no further than the first
        // Record, indices, reduced list(s), 25 vertices of 32 bytes, one transform count
        // and one transform number.
        const uint32_t lists = r.I * 2 + (r.I1 != r.I ? r.I1 * 2 : 0) + (r.I2 != r.I1 ? r.I2 * 2 : 0);
        // Without reduction this is the header plus 36 + 192 + 800 + 8 = 1036 bytes. An exact size
        // also shows that no unexpected section was added.
        EXPECT_EQ(chunk.size(), MDL_GEO_HEADER + 36 + lists + 25 * 32 + 4 + 4) << c.what;
        // The geometry's class flags land in the second word of the collision container's chunk,
        // which is {1, 0, 0} for a model without geometry.
        EXPECT_EQ(x.collision.at(4012), Words({1, 0x8000, 0}));
    }
}

TEST(MdlDecomp, GeosetVerticesAreDecodedInTheRendererLayout) {
    ModelWriterGeoset g;
    g.indices = {0, 1, 2, 2, 3, 4};
    for (int i = 0; i < 5; ++i) {
        g.positions.push_back({float(i), 2.0f * float(i), 0.5f});
        // The normal has unit length, as 0.36 + 0.64 = 1; a normal far off the unit sphere makes
        // the chunk fail.
        g.normals.push_back({0.0f, 0.6f, -0.8f});
    }
    // U runs (3, 2) with integer parts (0, 1) and fractions 0; V keeps one run.
    g.texCoords = {{{0.0f, 0.25f}, {0.0f, 0.25f}, {0.0f, 0.25f}, {1.0f, 0.25f}, {1.0f, 0.25f}}};
    // Vertices 0 and 1 form the first group and 2 to 4 the second. The first uses one transform
    // and the second two, taken in turn from the list 4, 5, 6.
    g.groupSizes = {2, 3};
    g.groupTransforms = {1, 2};
    g.transforms = {4, 5, 6};
    g.seams = {{3, 7, 8}};
    ModelWriterGeometry geometry;
    geometry.geosets = {g};
    const Expanded x = Expand(CModelWriter().Geometry(geometry).Bytes());
    ASSERT_TRUE(x.ok);
    const Bytes& chunk = x.model.at(4000);
    const GeosetRecord r = ReadRecord(chunk);
    EXPECT_EQ(r.word, 0x17u);  // two groups bring the group index
    // Position, group index, normal and one texture pair: 36 bytes. The grid's vertices take 32,
    // because a single group writes no group index.
    const uint32_t stride = 12 + 4 + 12 + 8;
    // Skips the header, the 36-byte record and six 2-byte indices. The 12 holds as long as no
    // reduced list follows them.
    const uint8_t* vertices = chunk.data() + MDL_GEO_HEADER + 36 + 12;
    const float us[5] = {0, 0, 0, 1, 1};
    const uint32_t groups[5] = {0, 0, 1, 1, 1};
    for (int i = 0; i < 5; ++i) {
        float v[9];
        memcpy(v, vertices + i * stride, 12);
        // Jumps over the group index at offset 12, so v[3] to v[5] hold the normal and v[6] and
        // v[7] the texture pair.
        memcpy(v + 3, vertices + i * stride + 16, 20);
        EXPECT_EQ(v[0], float(i));
        // The normal passes through a packed form and comes back with a small error, while the
        // positions are compared exactly.
        EXPECT_NEAR(v[4], 0.6f, 1e-3f);
        EXPECT_NEAR(v[5], -0.8f, 1e-3f);
        EXPECT_EQ(v[6], us[i]);
        EXPECT_NEAR(v[7], 0.25f, 1e-4f);
        EXPECT_EQ(MdlLoad32(vertices + i * stride + 12), groups[i]);
    }
    const uint8_t* tail = vertices + 5 * stride;
    // Transform counts 1 and 2, the transforms 4, 5, 6, then the seam 3, 7, 8. Comparing up to the
    // chunk's end also shows that nothing follows.
    const Bytes expectedTail = Words({1, 2, 4, 5, 6, 3, 7, 8});
    EXPECT_EQ(Bytes(tail, chunk.data() + chunk.size()), expectedTail);
}

TEST(MdlDecomp, GeometryChunksThatFail) {
    ModelWriterGeometry lights5;
    lights5.lights.resize(5);
    ModelWriterGeometry badNormal;
    badNormal.geosets.push_back(Grid(1));
    badNormal.geosets[0].normals[2] = {-1.0f, -1.0f, 0.0f};  // far outside the unit circle
    ModelWriterGeometry badIndex;
    badIndex.geosets.push_back(Grid(1));
    // A grid of one quad has vertices 0 to 3, so 4 is the first index out of range.
    badIndex.geosets[0].indices[4] = 4;
    Bytes extra = CModelWriter::GeometryChunk(ModelWriterGeometry{});
    // The chunk is valid up to this one surplus byte.
    extra.push_back(0);
    const std::pair<const char*, Bytes> cases[] = {
        {"five lights", CModelWriter::GeometryChunk(lights5)},
        {"20 bytes", Bytes(20, 0)},
        {"a packed vector off the unit sphere", CModelWriter::GeometryChunk(badNormal)},
        {"an index past the vertices", CModelWriter::GeometryChunk(badIndex)},
        {"bytes after the last section", extra},
    };
    for (const auto& [what, chunk] : cases) {
        // The name list is there to show that a failing geometry chunk does not stop the expansion
        // of the others.
        const Expanded x = Expand(CModelWriter().Chunk(3000, chunk).Chunk(3003, Words({1, 0})).Bytes());
        EXPECT_FALSE(x.ok) << what;
        EXPECT_EQ(x.model.count(4000), 0u) << what;
        EXPECT_EQ(x.model.count(4005), 1u) << what;  // the other chunks are still written
        EXPECT_EQ(x.errors, FailureLines(3000, chunk)) << what;
    }
    // Four bytes or less: nothing to expand, and no failure.
    const Expanded small = Expand(CModelWriter().Chunk(3000, Words({38})).Bytes());
    EXPECT_TRUE(small.ok);
    EXPECT_EQ(small.model.count(4000), 0u);
}

// The expanded skeleton's sections up to the sound events.
struct SkeletonView {
    // These point into the chunk's bytes and own nothing, so the chunk must outlive the view.
    const uint8_t* header;
    const uint8_t* tracks;
    const uint8_t* sequences;
    const uint8_t* soundIndices;
    const uint8_t* soundEvents;
};

// Walks the sections in file order, because the key blocks vary in length and later sections have
// no fixed offset. It follows the stored counts without checking them against the chunk's size, so
// it needs a chunk from a successful expansion.
SkeletonView View(const Bytes& chunk) {
    SkeletonView v{};
    v.header = chunk.data();
    const uint8_t* at = chunk.data() + MDL_SKEL_HEADER + MdlLoad32(v.header + 20) * 16 + MdlLoad32(v.header + 52) * 24;
    v.tracks = at;
    const uint32_t tracks = MdlLoad32(v.header + 44);
    // A fixed record of 16 bytes for each track comes first, then the key blocks in the same
    // order.
    at += tracks * 16;
    for (uint32_t i = 0; i < tracks; ++i)
        at += 6 + 16 * MdlLoad16(at) + 20 * MdlLoad16(at + 2) + 16 * MdlLoad16(at + 4);
    at += MdlLoad16(v.header + 60) * 5;
    v.sequences = at;
    at += MdlLoad32(v.header + 24) * 23;
    v.soundIndices = at;
    v.soundEvents = at + MdlLoad32(v.header + 64) * 4;
    return v;
}

TEST(MdlDecomp, RotationWordsBecomeQuaternions) {
    ModelWriterSkeleton skeleton;
    ModelWriterNodeTrack track;
    track.translationTimes = {0, 100};
    track.translations = {{1, 2, 3}, {4, 5, 6}};
    track.rotationTimes = {50};
    // Three words of 32767 must come out as the rotation that turns nothing, (0, 0, 0, 1).
    track.rotationWords = {{32767, 32767, 32767}};
    skeleton.nodeTracks = {track};
    // A skeleton without a sequence fails to expand, so one is given although this test does not
    // look at it.
    skeleton.sequences = {{7}};
    const Expanded x = Expand(CModelWriter().Skeleton(skeleton).Bytes());
    ASSERT_TRUE(x.ok);
    const Bytes& chunk = x.model.at(4001);
    const SkeletonView v = View(chunk);
    EXPECT_EQ(MdlLoad32(v.header + 44), 1u);
    // One track, so its key block starts after a single 16-byte record.
    const uint8_t* block = v.tracks + 16;
    EXPECT_EQ(MdlLoad16(block), 2);
    EXPECT_EQ(MdlLoad16(block + 2), 1);
    EXPECT_EQ(MdlLoad32(block + 6 + 4), 100u);
    float translation[3];
    // A block stores all the times before the values: 6 bytes of counts, two times, then the
    // second vector 12 bytes further on.
    memcpy(translation, block + 6 + 8 + 12, 12);
    EXPECT_EQ(translation[2], 6.0f);
    // Two translation keys of 4 + 12 bytes lie before the rotations.
    const uint8_t* rotation = block + 6 + 32;
    EXPECT_EQ(MdlLoad32(rotation), 50u);
    float q[4];
    memcpy(q, rotation + 4, 16);
    EXPECT_NEAR(q[0], 0.0f, 1e-4f);
    EXPECT_NEAR(q[1], 0.0f, 1e-4f);
    EXPECT_NEAR(q[2], 0.0f, 1e-4f);
    EXPECT_NEAR(q[3], 1.0f, 1e-6f);
}

TEST(MdlDecomp, SoundEventsFindTheirSequences) {
    ModelWriterSkeleton skeleton;
    skeleton.sequences = {{5}, {9}, {9}, {9}, {12}, {12}};
    // The fields are the time, the sequence id, which sequence of that id counted from 0, and the
    // sound.
    skeleton.soundEvents = {
        {30, 9, 2, 1},                        // the third sequence of id 9: index 3
        {10, 9, 2, 2},                        // same sequence, earlier
        {40, 12, 2, 3},                       // id 12 has two sequences: dropped
        {70, MDL_SOUND_NO_SEQUENCE_ID, 0, 4}, // belongs to no sequence
        {20, 5, 0, 5},
    };
    skeleton.soundEntries = {{1, 2, 3}};
    const Expanded x = Expand(CModelWriter().Skeleton(skeleton).Bytes());
    ASSERT_TRUE(x.ok);
    // The dropped event is reported, but the expansion still succeeds.
    EXPECT_EQ(x.errors, std::vector<std::string>{"Model (0x001234): Sound effect missing sequence 12:2"});
    const Bytes& chunk = x.model.at(4001);
    const SkeletonView v = View(chunk);
    ASSERT_EQ(MdlLoad32(v.header + 64), 4u);
    EXPECT_EQ(MdlLoad32(v.header + 68), 1u);
    // Events come out sorted by sequence index and then by time, with those of no sequence last.
    // Ids 5, 9, 9, 9, 12, 12 sit at indices 0 to 5, so the third 9 is index 3.
    const uint32_t indices[4] = {0, 3, 3, MDL_SOUND_NO_SEQUENCE_INDEX};
    // The event without a sequence went in with time 70 and comes out with time 0.
    const int32_t times[4] = {20, 10, 30, 0};
    const uint32_t sounds[4] = {5, 2, 1, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(MdlLoad32(v.soundIndices + 4 * i), indices[i]);
        EXPECT_EQ(int32_t(MdlLoad32(v.soundEvents + 18 * i)), times[i]);
        EXPECT_EQ(MdlLoad32(v.soundEvents + 18 * i + 4), sounds[i]);
    }
    // Four events of 18 bytes end at 72, and the one sound entry fills the last 12 bytes of the
    // chunk.
    EXPECT_EQ(Bytes(v.soundEvents + 72, v.soundEvents + 84), Words({1, 2, 3}));
    EXPECT_EQ(v.soundEvents + 84, chunk.data() + chunk.size());
}

// Sequence id 0 is an id like any other (the drop animations name theirs so).
TEST(MdlDecomp, SequencesOfIdZeroExpandAndKeepTheirSoundEvents) {
    ModelWriterSkeleton skeleton;
    skeleton.sequences = {{0}, {0}, {7}};
    // Sequence 1 of id 0 is at index 1, and the first of id 7 at index 2. Treating id 0 as no
    // sequence would lose the first event.
    skeleton.soundEvents = {{10, 0, 1, 1}, {20, 7, 0, 2}};  // the second sequence of id 0; id 7's
    const Expanded x = Expand(CModelWriter().Skeleton(skeleton).Bytes());
    ASSERT_TRUE(x.ok);
    EXPECT_TRUE(x.errors.empty());
    const SkeletonView v = View(x.model.at(4001));
    ASSERT_EQ(MdlLoad32(v.header + 24), 3u);
    const uint32_t ids[3] = {0, 0, 7};
    // The id sits at byte 1 of a 23-byte sequence record, so it is not aligned.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(MdlLoad32(v.sequences + 23 * i + 1), ids[i]) << i;
    ASSERT_EQ(MdlLoad32(v.header + 64), 2u);
    EXPECT_EQ(MdlLoad32(v.soundIndices), 1u);
    EXPECT_EQ(MdlLoad32(v.soundIndices + 4), 2u);
}

TEST(MdlDecomp, SkeletonChunksThatFail) {
    ModelWriterSkeleton noSequence;
    ModelWriterSkeleton badTimes;
    badTimes.sequences = {{1}};
    ModelWriterNodeTrack track;
    track.translationTimes = {5, 11, 17};
    track.translations.resize(3);
    badTimes.nodeTracks = {track};
    Bytes broken = CModelWriter::SkeletonChunk(badTimes);
    // The offset fits just this skeleton of one track with three keys; changing the tracks, keys
    // or sequences moves the byte.
    broken[44 + 8 + 22 + 2] = 0x0A;  // the third time falls below the second
    const std::pair<const char*, Bytes> cases[] = {
        {"no sequence", CModelWriter::SkeletonChunk(noSequence)},
        {"a decreasing key time", broken},
        {"a short header", Bytes(40, 0)},
    };
    for (const auto& [what, chunk] : cases) {
        const Expanded x = Expand(CModelWriter().Chunk(3001, chunk).Bytes());
        EXPECT_FALSE(x.ok) << what;
        EXPECT_EQ(x.model.count(4001), 0u) << what;
        ASSERT_GE(x.errors.size(), 2u) << what;
        // A failure may log details of its own first, so the last two lines are compared. The size
        // check above keeps end() - 2 inside the list.
        const std::vector<std::string> tail(x.errors.end() - 2, x.errors.end());
        EXPECT_EQ(tail, FailureLines(3001, chunk)) << what;
    }
}

}  // namespace

}  // namespace MdlDecompTest_cpp
