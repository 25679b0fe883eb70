// The agent-view world with model files: a temporary archive as the default one, model files
// written field by field into it (sequences, attachment points, link point), a fake tick
// clock the models and the millisecond clock read, and helpers to place a model's
// attachment points where a test wants them.
#pragma once

#include "AvTestWorld.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/ModelFixture.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Model/ModelSeq.h"

namespace AvTest {

class AvModelWorld : public AvTestWorld {
public:
    void SetUp() override {
        // The default archive belongs to the process's default context: set before the
        // agent world makes its own.
        uint32_t error = 0;
        m_archive = FileArchiveOpen(m_temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                    nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        MdlDecompSetFileOps(&ModelTest::kCountingOps);
        ModelTest::s_tick = 0x7FFFFF00u;
        ExeTimeSetTickSourceForTest(ModelTest::FakeTick);
        AvTestWorld::SetUp();
    }
    void TearDown() override {
        for (HModel model : m_files)
            HandleClose(model);
        m_files.clear();
        AvTestWorld::TearDown();
        ModelPreloadShutdown();
        ExeTimeSetTickSourceForTest(nullptr);
        MdlDecompSetFileOps(nullptr);
        HandleClose(m_archive);
        EXPECT_TRUE(WaitFilesIdle());
    }

    // Writes a model file (sequences in id order, each `seconds` long) and answers its name.
    // Sound files named for event ids come as {event id, sound file id} pairs. A particle
    // life above 0 gives the model a cloud whose one emitter makes particles of that life.
    std::u16string File(uint32_t fileId, const std::vector<uint32_t>& seqIds, float seconds = 1.0f,
                        const std::vector<uint32_t>& attachIds = {}, uint32_t linkPoint = 0,
                        const std::vector<std::pair<uint32_t, uint32_t>>& sounds = {}, float particleLife = 0.0f) {
        ModelTest::XGeometry geometry;
        geometry.geosets.resize(1);  // one piece: a model that draws
        if (particleLife > 0.0f) {
            geometry.clouds.resize(1);
            geometry.clouds[0].node = -1;
            geometry.clouds[0].lifetime = {particleLife, particleLife};
        }
        ModelTest::XSkeleton skeleton;
        std::vector<uint32_t> sorted = seqIds;
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t id : sorted)
            skeleton.seqs.push_back({id, 0, int32_t(seconds * 100000.0f)});
        skeleton.sequences = uint32_t(seqIds.size());
        skeleton.attachIds = attachIds;
        skeleton.linkPoint = linkPoint;
        if (!attachIds.empty()) {
            skeleton.nodes.resize(1);
            skeleton.nodes[0].flags = uint32_t(attachIds.size()) << 8;
        }
        std::vector<std::u16string> soundNames;
        for (const auto& [eventId, soundFile] : sounds) {
            skeleton.soundEntries.push_back({uint32_t(soundNames.size()), 0, eventId});
            soundNames.push_back(ModelTest::Coded(soundFile));
        }
        HFile file = FileOpenArchiveId(m_archive, fileId, MDL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
        EXPECT_NE(file, nullptr);
        std::vector<std::pair<uint32_t, ModelTest::Bytes>> chunks;
        if (!soundNames.empty())
            chunks.emplace_back(MDL_CHUNK_X_SOUNDS, ModelTest::NameList(soundNames));
        chunks.emplace_back(MDL_CHUNK_X_GEOMETRY, geometry.Chunk());
        chunks.emplace_back(MDL_CHUNK_X_SKELETON, skeleton.Chunk());
        const ModelTest::Bytes data = ModelTest::Container(chunks);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
        return ModelTest::Coded(fileId);
    }
    // A sequence of its own length with its events {event id, seconds}.
    struct SeqSpec {
        uint32_t id;
        float seconds;
        std::vector<std::pair<uint8_t, float>> events = {};
    };
    // Writes a model file of these sequences and answers its name.
    std::u16string SeqFile(uint32_t fileId, std::vector<SeqSpec> specs) {
        std::sort(specs.begin(), specs.end(), [](const SeqSpec& a, const SeqSpec& b) { return a.id < b.id; });
        ModelTest::XGeometry geometry;
        geometry.geosets.resize(1);
        ModelTest::XSkeleton skeleton;
        for (const SeqSpec& spec : specs) {
            ModelTest::XSkeleton::Seq seq{spec.id, 0, int32_t(spec.seconds * 100000.0f)};
            seq.firstEvent = uint8_t(skeleton.events.size());
            for (const auto& [value, at] : spec.events)
                skeleton.events.push_back({int32_t(at * 100000.0f), value});
            seq.endEvent = uint8_t(skeleton.events.size());
            skeleton.seqs.push_back(seq);
        }
        skeleton.sequences = uint32_t(specs.size());
        HFile file = FileOpenArchiveId(m_archive, fileId, MDL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
        EXPECT_NE(file, nullptr);
        const ModelTest::Bytes data = ModelTest::Container(
            {{MDL_CHUNK_X_GEOMETRY, geometry.Chunk()}, {MDL_CHUNK_X_SKELETON, skeleton.Chunk()}});
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
        return ModelTest::Coded(fileId);
    }
    // A model of a file the test keeps until its end.
    HModel Create(const std::u16string& name, const Coord3f& at = {0.0f, 0.0f, 0.0f}) {
        const float position[3] = {at.x, at.y, at.z};
        m_files.push_back(ModelCreate(name.c_str(), position, 0, nullptr));
        return m_files.back();
    }
    // Puts the model's attachment points of the id at the positions (in order).
    static void PlacePoints(HModel model, uint32_t id, const std::vector<Coord3f>& at) {
        CModel* m = ModelFromHandle(model);
        m->m_flags |= 0x2000000;
        size_t next = 0;
        for (ModelAttachState& state : m->m_actionPoints)
            if (state.attachId == id && next < at.size())
                state.position = at[next++];
    }
    static void AdvanceMs(uint32_t ms) { ModelTest::s_tick += ms; }
    // A modifiable 4 x 4 texture of one colour, and the colour of one of its texels.
    static HGrTexture SolidTexture(uint32_t argb) {
        std::vector<uint32_t> pixels(16, argb);
        void* levels[1] = {pixels.data()};
        return GrTextureCreate(levels, GR_FORMAT_ARGB8888, {4, 4}, 1,
                               GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_MIPS);
    }
    static uint32_t TexelOf(HGrTexture texture) {
        return static_cast<const uint32_t*>(IGrTexture2dData(IGrTextureFromHandle(texture))->m_bits[0])[5];
    }

    CTempFolder m_temp;
    HArchive m_archive = nullptr;
    std::vector<HModel> m_files;
};

}  // namespace AvTest
