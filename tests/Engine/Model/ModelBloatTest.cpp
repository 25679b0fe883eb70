// Model expansion into a temporary archive: the streams a stored file expands into, the
// download's two calls for a file with impostor images, failures and injected faults,
// expansions on two threads, and the merging of animation files the model names.
#include "Engine/Model/ModelBloat.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "ModelWriter/ModelWriter.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

namespace ModelBloatTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;
using Chunks = std::map<uint32_t, Bytes>;

// The log prints these ids with six digits, so kModel appears as 0x000100 and kAnim as 0x000200 in
// the expected error lines below.
constexpr uint32_t kModel = 0x100;
constexpr uint32_t kAnim = 0x200;

// A global, because the file operations are plain function pointers and can carry no state of
// their own. SetUp clears it, so a test that sets it does not affect the next one.
bool s_failCollisionOpen = false;

// Refuses one open, the collision stream opened for writing, and passes everything else to the
// real function. The null archive argument relies on SetUp having made the test archive the
// default.
HandleRec* FaultyOpenArchive(uint32_t fileId, uint8_t stream, uint32_t flags) {
    if (s_failCollisionOpen && stream == MDL_STREAM_COLLISION && (flags & FILE_OPEN_WRITE))
        return nullptr;
    return FileOpenArchiveId(nullptr, fileId, stream, flags, nullptr);
}

// The path form of a file id, which is how a model's list of animation files names another file of
// the archive.
std::u16string Coded(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return path;
}

// Builds a square grid of n by n cells with uneven heights (0, 1 or 2). n = 2 gives 9 vertices and
// 8 triangles, so 24 indices. n must be at least 1, since the texture coordinates divide by it,
// and at most 254, since the group size must fit 16 bits: n = 255 would give 65536 vertices and
// store 0.
ModelWriterGeoset ModelBloatGrid(uint32_t n) {
    ModelWriterGeoset g;
    g.texCoords.resize(1);
    for (uint32_t y = 0; y <= n; ++y) {
        for (uint32_t x = 0; x <= n; ++x) {
            g.positions.push_back({float(x), float(y), float((x * y) % 3)});
            g.normals.push_back({0.0f, 0.0f, 1.0f});
            g.texCoords[0].push_back({float(x) / float(n), float(y) / float(n)});
        }
    }
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            // The cell's corners are a, b to its right, c in the next row and d opposite a. Both
            // triangles share the diagonal a-d. With n = 2, x = 1 and y = 0 they are 1, 2, 4 and
            // 5, which gives the indices 1 2 5 and 1 5 4.
            const auto a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                       d = uint16_t(c + 1);
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    }
    // One group spans the whole vertex list and has one transform, number 0, so the three arrays
    // agree with each other.
    g.groupSizes = {uint16_t(g.positions.size())};
    g.groupTransforms = {1};
    g.transforms = {0};
    return g;
}

ModelWriterSkeleton Skeleton(std::vector<ModelWriterSequence> sequences) {
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    skeleton.cylinders[0][4] = 1;
    skeleton.sequences = std::move(sequences);
    return skeleton;
}

class ModelBloatTest : public ::testing::Test {
protected:
    // The archive has to be the default before anything is expanded, because ModelBloatFile takes
    // no archive while Put and Get name m_archive themselves.
    void SetUp() override {
        uint32_t error = 0;
        m_archive = FileArchiveOpen(m_temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                    nullptr);
        // A failed assertion here skips the test body, but TearDown still runs, which is why it
        // checks m_archive before closing it.
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        s_failCollisionOpen = false;
        MdlDecompSetFileOps(&m_ops);
    }
    void TearDown() override {
        // The table is a member of the fixture and goes away with it, so the expander must let go
        // of it before the fixture is destroyed.
        MdlDecompSetFileOps(nullptr);
        if (m_archive)
            HandleClose(m_archive);
        EXPECT_TRUE(WaitFilesIdle());
    }

    // Returns void because ASSERT_NE needs that. A failed open therefore ends this helper but not
    // the calling test, which goes on and fails at its own checks.
    void Put(uint32_t fileId, uint8_t stream, const Bytes& data) {
        HFile file = FileOpenArchiveId(m_archive, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
    }
    bool Has(uint32_t fileId, uint8_t stream) { return FileIdExists(m_archive, fileId, stream); }
    // A stream that does not exist reads as empty, just like one of zero length. Tests that must
    // tell the two apart ask Has as well.
    Bytes Get(uint32_t fileId, uint8_t stream) {
        HFile file = FileOpenArchiveId(m_archive, fileId, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        // The bytes are copied while the lock is held, since the pointer belongs to the file and
        // not to the caller.
        Bytes out(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    // Keyed by chunk id, so a repeated id would keep its last copy. Callers fetch chunks with
    // at(), which throws and so fails the test when the chunk is missing.
    Chunks GetChunks(uint32_t fileId, uint8_t stream) {
        Chunks chunks;
        for (const auto& [id, bytes] : ModelWriterReadChunks(Get(fileId, stream)))
            chunks[id] = bytes;
        return chunks;
    }
    // Stores a file in stream 0 and expands it as the download does.
    uint32_t Receive(uint32_t fileId, const Bytes& stored) {
        // The stored bytes go into the archive as well as into the call, because unpacking the
        // impostor images can work from the file id alone.
        Put(fileId, MDL_STREAM_STORED, stored);
        return ModelBloatFile(fileId, uint32_t(stored.size()), stored.data(), nullptr);
    }
    // The expanded sequences of a model: (skeleton index, id) each.
    std::vector<std::pair<uint32_t, uint32_t>> Sequences(uint32_t fileId) {
        // Walks the expanded skeleton by hand. The sequences start after the header, the 16-byte
        // records counted at offset 20 and the 5-byte records counted at offset 60. Their own
        // count is at offset 24.
        const Bytes skeleton = GetChunks(fileId, MDL_STREAM_EXPANDED).at(MDL_CHUNK_X_SKELETON);
        const uint8_t* h = skeleton.data();
        // No attachment points, node tracks or section 0x80 in these files.
        const uint8_t* at = h + MDL_SKEL_HEADER + MdlLoad32(h + 20) * 16 + MdlLoad16(h + 60) * 5;
        std::vector<std::pair<uint32_t, uint32_t>> out;
        // Byte 0 of a record is the skeleton index and the id follows at byte 1, unaligned, hence
        // MdlLoad32 instead of a cast.
        for (uint32_t i = 0; i < MdlLoad32(h + 24); ++i, at += MDL_SEQ_BYTES)
            out.emplace_back(at[0], MdlLoad32(at + 1));
        return out;
    }

    // Declared first and so destroyed last: the folder outlives the archive file, which TearDown
    // closes.
    CTempFolder m_temp;
    HArchive m_archive = nullptr;
    // A copy of the real operations. A test replaces one entry and installs the table again, and
    // the other entries keep working.
    MdlFileOps m_ops = *MdlDecompFileOps();
    CLogCapture m_log;
};

TEST_F(ModelBloatTest, AModelExpandsIntoStreams2And11) {
    ModelWriterGeometry geometry;
    geometry.classFlags = 0x1000;
    geometry.geosets = {ModelBloatGrid(2)};
    ModelWriterSkeleton skeleton = Skeleton({{3}});
    skeleton.classFlags = 0x20;
    const Bytes stored = CModelWriter()
                             .Geometry(geometry)
                             .Skeleton(skeleton)
                             .Names(MDL_CHUNK_TEXTURES, {u"a.dds"})
                             .Chunk(MDL_CHUNK_COLLISION, {2, 0, 0, 0, 0, 0, 0, 0})
                             .Bytes();
    EXPECT_EQ(Receive(kModel, stored), 1u);
    const Chunks model = GetChunks(kModel, MDL_STREAM_EXPANDED);
    // Byte 4 of the container holds its type, which expansion carries over from the stored file.
    EXPECT_EQ(Get(kModel, MDL_STREAM_EXPANDED)[4], 2);
    // Three chunks in total, with the three ids below adding up to 3, means exactly one of each
    // and nothing else. The stored collision chunk shows up in the other stream instead.
    EXPECT_EQ(model.size(), 3u);
    EXPECT_EQ(model.count(MDL_CHUNK_X_GEOMETRY) + model.count(MDL_CHUNK_X_SKELETON) + model.count(MDL_CHUNK_X_TEXTURES),
              3u);
    const Chunks collision = GetChunks(kModel, MDL_STREAM_COLLISION);
    const uint32_t classes[3] = {1, 0x1000, 0x20};
    // The record is three 32-bit words: 1, then the geometry's class flags, then the skeleton's.
    // The comparison reads the array's memory directly, so it expects a little-endian machine.
    EXPECT_EQ(collision.at(MDL_CHUNK_X_CLASS_FLAGS), Bytes((const uint8_t*)classes, (const uint8_t*)classes + 12));
    EXPECT_EQ(collision.at(MDL_CHUNK_X_CYLINDERS).size(), 8u + 16);
    EXPECT_EQ(collision.at(MDL_CHUNK_X_COLLISION).size(), 8u);
    EXPECT_FALSE(Has(kModel, MDL_STREAM_UI_IMPOSTOR));
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
}

TEST_F(ModelBloatTest, AFileWithImpostorImagesTakesTwoCalls) {
    const Bytes image = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 'i', 'm', 'g'};
    const Bytes stored = CModelWriter()
                             .Skeleton(Skeleton({{3}}))
                             .Chunk(MDL_CHUNK_UI_IMPOSTOR, image)
                             .Chunk(MDL_CHUNK_UI_IMPOSTOR2, {9, 9})
                             .Bytes(MDL_RIFF_MODEL_UI);
    Put(kModel, MDL_STREAM_STORED, stored);
    void* context = nullptr;
    // Given a context pointer, the first call expands the model and leaves the images for later.
    // The non-null context is the sign that a second call is due.
    EXPECT_EQ(ModelBloatFile(kModel, uint32_t(stored.size()), stored.data(), &context), 1u);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(Has(kModel, MDL_STREAM_EXPANDED));
    EXPECT_TRUE(Has(kModel, MDL_STREAM_COLLISION));
    EXPECT_FALSE(Has(kModel, MDL_STREAM_UI_IMPOSTOR));
    EXPECT_FALSE(Has(kModel, MDL_STREAM_UI_IMPOSTOR2));
    const Bytes expanded = Get(kModel, MDL_STREAM_EXPANDED);
    EXPECT_EQ(expanded[4], MDL_RIFF_MODEL_UI);

    // The second call takes the same context, writes both image streams and sets the pointer back
    // to null.
    EXPECT_EQ(ModelBloatFile(kModel, uint32_t(stored.size()), stored.data(), &context), 1u);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(Get(kModel, MDL_STREAM_UI_IMPOSTOR), image);
    EXPECT_EQ(Get(kModel, MDL_STREAM_UI_IMPOSTOR2), (Bytes{9, 9}));
    EXPECT_EQ(Get(kModel, MDL_STREAM_EXPANDED), expanded);  // not expanded again

    // Without a context one call does both; the unpacking alone needs chunk 4003.
    const Bytes without = CModelWriter().Skeleton(Skeleton({{3}})).Bytes(MDL_RIFF_MODEL_UI);
    Put(kAnim, MDL_STREAM_STORED, without);
    // This file has no image chunk and 0x999 does not exist. Both give 0, and the first leaves no
    // stream behind.
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(kAnim), 0u);
    EXPECT_FALSE(Has(kAnim, MDL_STREAM_UI_IMPOSTOR));
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x999), 0u);
    // Stores the file with images over the one without, then expands it with a null context, so
    // the images must be there after a single call.
    EXPECT_EQ(Receive(kAnim, stored), 1u);
    EXPECT_EQ(Get(kAnim, MDL_STREAM_UI_IMPOSTOR), image);
}

TEST_F(ModelBloatTest, AFailedChunkIsLeftOutAndTheOthersAreWritten) {
    ModelWriterGeometry lights;
    // Five lights are more than the geometry expansion accepts, which makes this chunk fail while
    // the skeleton stays valid.
    lights.lights.resize(5);
    const Bytes stored = CModelWriter().Geometry(lights).Skeleton(Skeleton({{3}})).Bytes();
    // A result of 0 does not mean that nothing was written: the skeleton chunk is in the archive
    // all the same.
    EXPECT_EQ(Receive(kModel, stored), 0u);
    const Chunks model = GetChunks(kModel, MDL_STREAM_EXPANDED);
    EXPECT_EQ(model.count(MDL_CHUNK_X_GEOMETRY), 0u);
    EXPECT_EQ(model.count(MDL_CHUNK_X_SKELETON), 1u);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR).size(), 2u);
}

TEST_F(ModelBloatTest, AFailedFirstCallFinishesTheFileAtOnce) {
    // The download drops the context of a failed expansion: nothing may stay open.
    ModelWriterGeometry lights;
    lights.lights.resize(5);
    const Bytes stored =
        CModelWriter().Geometry(lights).Chunk(MDL_CHUNK_UI_IMPOSTOR, {1, 2, 3}).Bytes(MDL_RIFF_MODEL_UI);
    void* context = nullptr;
    // Even though a context was offered, the failed call unpacks the images itself and leaves the
    // pointer null, so no second call is needed.
    EXPECT_EQ(ModelBloatFile(kModel, uint32_t(stored.size()), stored.data(), &context), 0u);
    EXPECT_EQ(context, nullptr);
    EXPECT_TRUE(Has(kModel, MDL_STREAM_EXPANDED));
    EXPECT_EQ(Get(kModel, MDL_STREAM_UI_IMPOSTOR), (Bytes{1, 2, 3}));
}

TEST_F(ModelBloatTest, NothingIsWrittenWhenAStreamCannotBeOpened) {
    const Bytes stored = CModelWriter().Skeleton(Skeleton({{3}})).Bytes();
    s_failCollisionOpen = true;
    m_ops.openArchive = FaultyOpenArchive;
    // Installed again after the change, so the new entry counts whether the table was copied or
    // referenced.
    MdlDecompSetFileOps(&m_ops);
    void* context = nullptr;
    // A stream that cannot be opened still gives 1, unlike a chunk that fails to expand. Neither
    // stream may hold data, so a model is never left with one half of its output.
    EXPECT_EQ(ModelBloatFile(kModel, uint32_t(stored.size()), stored.data(), &context), 1u);
    EXPECT_EQ(context, nullptr);
    EXPECT_TRUE(Get(kModel, MDL_STREAM_EXPANDED).empty());
    EXPECT_TRUE(Get(kModel, MDL_STREAM_COLLISION).empty());
    // Other container types are not models: nothing to do.
    const Bytes map = CModelWriter().Bytes(3);
    EXPECT_EQ(ModelBloatFile(kModel, uint32_t(map.size()), map.data(), nullptr), 1u);
    EXPECT_TRUE(Get(kModel, MDL_STREAM_EXPANDED).empty());
}

TEST_F(ModelBloatTest, ExpansionsOnTwoThreadsGiveTheSameBytes) {
    ModelWriterGeometry geometry;
    geometry.reduce1 = 0.5f;
    geometry.reduce2 = 1e9f;
    geometry.geosets = {ModelBloatGrid(12), ModelBloatGrid(7)};
    const Bytes stored = CModelWriter().Geometry(geometry).Skeleton(Skeleton({{3}, {4}})).Bytes();
    // The threads write to different file ids but share the archive and the stored bytes. Their
    // return values are not looked at; the comparison with the third expansion, made on the main
    // thread, stands in for them.
    std::thread a([&] { ModelBloatFile(0x301, uint32_t(stored.size()), stored.data(), nullptr); });
    std::thread b([&] { ModelBloatFile(0x302, uint32_t(stored.size()), stored.data(), nullptr); });
    a.join();
    b.join();
    EXPECT_EQ(ModelBloatFile(0x303, uint32_t(stored.size()), stored.data(), nullptr), 1u);
    const Bytes first = Get(0x301, MDL_STREAM_EXPANDED);
    // Guards the comparisons below, which would also hold between empty results.
    ASSERT_GT(first.size(), 2000u);
    EXPECT_EQ(Get(0x302, MDL_STREAM_EXPANDED), first);
    EXPECT_EQ(Get(0x303, MDL_STREAM_EXPANDED), first);
    EXPECT_EQ(Get(0x302, MDL_STREAM_COLLISION), Get(0x301, MDL_STREAM_COLLISION));
}

TEST_F(ModelBloatTest, AnimationFilesMergeTheirSequences) {
    // The animation file has two sequences of an id the model has, and one of its own.
    EXPECT_EQ(Receive(kAnim, CModelWriter().Skeleton(Skeleton({{9}, {9}, {11}})).Bytes()), 1u);
    const Bytes stored = CModelWriter()
                             .Skeleton(Skeleton({{5}, {9}}))
                             .Names(MDL_CHUNK_ANIM_FILES, {Coded(kAnim)})
                             .Bytes();
    EXPECT_EQ(Receive(kModel, stored), 1u);
    // Index 0 marks the model's own sequences and 1 those of the first merged file. Both sequences
    // with id 9 are dropped because the model has that id, and 11 is appended.
    EXPECT_EQ(Sequences(kModel), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}, {0, 9}, {1, 11}}));
    // The chunk's layout is a 32-bit count followed by each name in little-endian UTF-16 with its
    // terminator. Adding u'\0' to the string makes the loop write the terminator too.
    Bytes names = {1, 0, 0, 0};
    for (char16_t ch : Coded(kAnim) + u'\0')
        names.insert(names.end(), {uint8_t(ch), uint8_t(ch >> 8)});
    EXPECT_EQ(GetChunks(kModel, MDL_STREAM_EXPANDED).at(MDL_CHUNK_X_ANIM_FILES), names);
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
}

TEST_F(ModelBloatTest, AnAnimationFileThatDoesNotMatchIsSkipped) {
    ModelWriterSkeleton anim = Skeleton({{9}});
    // One node track against none in the model is enough for the merge to refuse the file.
    anim.nodeTracks.resize(1);
    EXPECT_EQ(Receive(kAnim, CModelWriter().Skeleton(anim).Bytes()), 1u);
    const Bytes stored =
        CModelWriter().Skeleton(Skeleton({{5}})).Names(MDL_CHUNK_ANIM_FILES, {Coded(kAnim), Coded(0x777)}).Bytes();
    EXPECT_EQ(Receive(kModel, stored), 1u);
    // The lines follow the order of the names: first the file with other counts, then the one that
    // does not exist. Neither failure stops the model's own expansion.
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"MdlBloat: Animation counts differ", "failed to combine skeleton 0x000200",
                                        "MdlBloat: unable to find anim file 0x777", "MdlBloat: Parse error",
                                        "failed to combine skeleton 0x000777"}));
    EXPECT_EQ(Sequences(kModel), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}}));
    EXPECT_EQ(GetChunks(kModel, MDL_STREAM_EXPANDED).count(MDL_CHUNK_X_ANIM_FILES), 0u);
}

TEST_F(ModelBloatTest, SelfNamingFilesAndCyclesExpandOnce) {
    // A model that names itself.
    const Bytes self =
        CModelWriter().Skeleton(Skeleton({{5}})).Names(MDL_CHUNK_ANIM_FILES, {Coded(kModel)}).Bytes();
    EXPECT_EQ(Receive(kModel, self), 1u);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"MdlBloat: anim file 0x000100 already merged, skipped"});
    EXPECT_EQ(Sequences(kModel), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}}));

    // Two files naming each other: the animation file is expanded first (the model has
    // no expanded form yet), then the model merges it and meets itself in its list.
    const Bytes anim =
        CModelWriter().Skeleton(Skeleton({{7}})).Names(MDL_CHUNK_ANIM_FILES, {Coded(kModel)}).Bytes();
    Receive(kAnim, anim);
    // Empties the log, so that the next check sees the lines of the model's expansion alone.
    m_log.Take(LOG_TYPE_ERROR);
    const Bytes model =
        CModelWriter().Skeleton(Skeleton({{5}})).Names(MDL_CHUNK_ANIM_FILES, {Coded(kAnim)}).Bytes();
    EXPECT_EQ(Receive(kModel, model), 1u);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"MdlBloat: anim file 0x000100 already merged, skipped"});
    EXPECT_EQ(Sequences(kModel), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}, {1, 7}}));
}

TEST_F(ModelBloatTest, MergingStopsAt255Files) {
    // 256 animation files, expanded only, each with one sequence of id 100 + i (written
    // without a commit after each).
    FileSetAutoFlush(m_archive, false);
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < 256; ++i) {
        // A skeleton built by hand: header and one sequence record, with the sequence count at
        // offset 24 and the id at byte 1 of the record. Counts not set here stay zero.
        Bytes skeleton(MDL_SKEL_HEADER + MDL_SEQ_BYTES, 0);
        MdlStore32(skeleton.data(), MDL_FILE_VERSION);
        MdlStore32(skeleton.data() + 12, 0x1234);
        MdlStore32(skeleton.data() + 16, 0x5678);
        MdlStore32(skeleton.data() + 24, 1);
        MdlStore32(skeleton.data() + MDL_SKEL_HEADER + 1, 100 + i);
        // Goes straight into the expanded stream. No stored form exists, so the merge has to work
        // from this one.
        Put(0x1000 + i, MDL_STREAM_EXPANDED, CModelWriter().Chunk(MDL_CHUNK_X_SKELETON, skeleton).Bytes());
        names.push_back(Coded(0x1000 + i));
    }
    ModelWriterSkeleton model = Skeleton({{5}});
    model.withTracks = false;
    EXPECT_EQ(Receive(kModel, CModelWriter().Skeleton(model).Names(MDL_CHUNK_ANIM_FILES, names).Bytes()), 1u);
    const auto sequences = Sequences(kModel);
    // The model's own sequence plus 255 merged ones. The last merged file has i = 254, hence index
    // 255, the largest a byte holds, and id 100 + 254 = 354. File i = 255, which is 0x10ff, is the
    // one skipped.
    ASSERT_EQ(sequences.size(), 256u);
    EXPECT_EQ(sequences.back(), (std::pair<uint32_t, uint32_t>{255, 354}));
    const auto errors = m_log.Take(LOG_TYPE_ERROR);
    // back() on an empty vector is undefined, so an empty log has to end the test here.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "MdlBloat: more than 255 anim files, 0x0010ff skipped");
}

}  // namespace

}  // namespace ModelBloatTest_cpp
