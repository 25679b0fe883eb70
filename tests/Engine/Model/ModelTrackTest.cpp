// Effect tracks: colours with opacity, visibility, cloud steps, sound positions and values.
#include "Engine/Gr/GrDdiIds.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelTrack.h"
#include "ModelFixture.h"

namespace ModelTrackTest_cpp {

namespace {

using namespace ModelTest;

// Animates small models frame by frame and checks what their tracks write into the submodels, the
// sound operations and the lights. The fixture replaces the sound operations with fakes that
// record values in one global and take the end of a sound from another, so both are reset before
// each test. Frame runs the whole animation step on a model, and the checks then read the model or
// its graphics instance. The light test instead updates the tracks directly and reads the values
// from a fake device's command records.
struct SoundCall {
    HSound sound;
    uint32_t key;
    int32_t value;
};
std::vector<SoundCall> s_values;
// While this is set the fake reports each sound as over, which makes the model drop it in its next
// frame.
bool s_soundsEnd;

// Returns no handle; the model still keeps an entry for each of its loop sounds, and the tests
// count those.
HSound FakePlay(const char16_t*, uint32_t, const Coord3f&, float) {
    return nullptr;
}
// The return value says whether the sound still plays, so the flag is inverted.
bool FakePosition(HSound, const Coord3f&) {
    return !s_soundsEnd;
}
void RecordValue(HSound sound, uint32_t key, int32_t value) {
    s_values.push_back({sound, key, value});
}
constexpr ModelSoundOps kModelTrackRecording{FakePlay, FakePosition, RecordValue};

class ModelTrackTest : public ModelObjTest {
protected:
    void SetUp() override {
        ModelObjTest::SetUp();
        s_values.clear();
        s_soundsEnd = false;
        m_savedSound = ModelSetSoundOps(&kModelTrackRecording);
    }
    void TearDown() override {
        ModelSetSoundOps(m_savedSound);
        ModelObjTest::TearDown();
    }
    // Returns how many graphics models the frame put into its list. The ticks are an advance, not
    // an absolute time.
    uint32_t Frame(HModel model, int32_t ticks, uint32_t flags = 0) {
        TArray<HGrModel> list;
        ModelAnimateModel(Obj(model), ticks, &list, flags);
        return list.Count();
    }
    // A skeleton whose one node moves, so every frame takes the full path.
    static XSkeleton Animated() {
        XSkeleton s;
        s.nodes.resize(1);
        // The two keys span the whole sequence, so the node has a new position at each time within
        // it.
        s.nodes[0].tTimes = {0, 100000};
        s.nodes[0].t = {{0, 0, 0}, {1, 0, 0}};
        s.seqs = {{1, 0, 100000}};
        return s;
    }

    const ModelSoundOps* m_savedSound = nullptr;
};

TEST_F(ModelTrackTest, AFadedModelTakesItsFadeSetAndColoursOfItsAlpha) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    geometry.animId = 0x55;
    XSkeleton skeleton = Animated();
    // The id matches the geometry's animId, which ties the track to this geometry. Both keys hold
    // the same colour, so the result does not depend on the time.
    skeleton.colours = {{0x55, {0, 100000}, {0xFF204060u, 0xFF204060u}}};
    HModel model = Create(Expanded(0xC00, geometry.Chunk(), skeleton.Chunk()));
    // The switch takes no model and so is not limited to this one; it is turned off again right
    // after the one frame that needs it.
    ModelSetInstantMaterials(true);
    ModelSetOpacity(model, 128);
    Frame(model, 1000);
    ModelSetInstantMaterials(false);
    const CModel* m = Obj(model);
    EXPECT_EQ(m->m_alpha, 128u);
    EXPECT_EQ(Gr(model)->m_submodel[0].material, IGrMaterialFromHandle(m->m_fadeMaterials->mtls[0]));
    const uint32_t colour = Gr(model)->m_submodel[0].colour;
    // The track's alpha of 255 scaled by the opacity 128 gives 128, with one step allowed for
    // rounding; the colour bits must pass unchanged.
    EXPECT_NEAR(double(colour >> 24), 128.0, 1.0);
    EXPECT_EQ(colour & 0xFFFFFF, 0x204060u);
}

TEST_F(ModelTrackTest, AVisibilityTrackSwitchesAtItsKeys) {
    XGeometry geometry;
    geometry.geosets.resize(2);
    geometry.visLists = {{{0, 1}}};
    XSkeleton skeleton = Animated();
    skeleton.vis = {{31, 1, {100, 200, 300}}};  // group bit 31 stays set
    HModel model = Create(Expanded(0xC01, geometry.Chunk(), skeleton.Chunk()));
    const struct {
        int32_t advance;
        uint32_t visible;
    } steps[] = {{150, 1}, {50, 0}, {99, 0}, {1, 1}, {1000, 1}};
    for (const auto& s : steps) {
        Frame(model, s.advance);
        EXPECT_EQ(Gr(model)->m_submodel[1].visible, s.visible) << Obj(model)->m_playTime;
        EXPECT_EQ(Gr(model)->m_submodel[0].visible, 1u);
    }
}

TEST_F(ModelTrackTest, CloudsStepInChunksOfFiveMilliseconds) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    geometry.clouds.resize(1);
    HModel model = Create(Expanded(0xC02, geometry.Chunk(), Animated().Chunk()));
    // A frame of 3 ms is 300 ticks and a chunk is 500. The first frame is carried over; the second
    // makes 600, which is used up whole, so 0 remains and not 100.
    const int32_t left[] = {300, 0, 300, 0};
    for (int32_t expected : left) {
        Frame(model, ModelSecondsToTicks(0.003f));
        EXPECT_EQ(Obj(model)->m_cloudTicks, expected);
    }
}

TEST_F(ModelTrackTest, EndedSoundsGoInTheNextFrame) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton = Animated();
    skeleton.loopSounds = 1;
    const struct {
        bool ended;
        size_t left;
        bool live;
    } cases[] = {{false, 1, true}, {true, 0, false}};
    uint32_t fileId = 0xC03;
    for (const auto& c : cases) {
        HModel model = Create(Expanded(fileId++, geometry.Chunk(), skeleton.Chunk(),
                                       {{MDL_CHUNK_X_SOUNDS, NameList({Coded(0xC99)})}}));
        // The sound is there as soon as the model is created, and the flag is set only afterwards,
        // so its removal is the work of the frame.
        ASSERT_EQ(Obj(model)->m_loopSounds.size(), 1u);
        s_soundsEnd = c.ended;
        Frame(model, 100);
        EXPECT_EQ(Obj(model)->m_loopSounds.size(), c.left);
        EXPECT_EQ((Obj(model)->m_flags & MODEL_FLAG_LIVE_SOUNDS) != 0, c.live);
    }
}

TEST_F(ModelTrackTest, AnEqualSoundValueIsSentOnce) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton = Animated();
    skeleton.loopSounds = 2;
    HModel model = Create(Expanded(0xC05, geometry.Chunk(), skeleton.Chunk(),
                                   {{MDL_CHUNK_X_SOUNDS, NameList({Coded(0xC99)})}}));
    const struct {
        uint32_t key, value;
        size_t calls;
    } steps[] = {{5, 7, 2}, {5, 7, 2}, {5, 8, 4}, {3, 8, 6}};
    for (const auto& s : steps) {
        ModelSetSoundValue(model, s.key, s.value);
        EXPECT_EQ(s_values.size(), s.calls);
    }
    ASSERT_EQ(Obj(model)->m_soundValues.size(), 2u);
    // Key 3 was set last but comes first, so the list is kept in key order, with one entry per
    // key.
    EXPECT_EQ(Obj(model)->m_soundValues[0].first, 3u);
}

TEST_F(ModelTrackTest, StoppingEmittersWithoutStopKeepsTheParts) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    geometry.clouds.resize(1);
    HModel model = Create(Expanded(0xC06, geometry.Chunk(), Animated().Chunk()));
    // Both calls act on the same model, so the second one has to hide the part even though its
    // emitters were stopped before.
    for (uint32_t stop : {0u, 1u}) {
        EXPECT_EQ(ModelStopEmitters(model, stop), 0.0f);
        Frame(model, 100);
        EXPECT_EQ(Gr(model)->m_submodel[0].visible, stop ? 0u : 1u) << stop;
    }
}

TEST_F(ModelTrackTest, LightTracksSetTheColourIntensityAndRangeOfTheirLight) {
    // One ranged omni light whose colour, intensity and far distance are keyed over a
    // second; its near distance has no keys and keeps the record's.
    XGeometry geometry;
    geometry.geosets.resize(1);
    geometry.lights = {{0, {10, 20, 30}, 1.0f, 5.0f, 100.0f}};
    XGeometry::LightAnim anim;
    // Keys are in seconds and colours in 0 to 255. Of the value tracks, 0 is the intensity and 2
    // the far distance; 1 is left empty, so the near distance stays 5.
    anim.colours = {{0.0f, {0, 0, 0}}, {1.0f, {200, 100, 50}}};
    anim.values[0] = {{0.0f, 0.5f}, {1.0f, 1.5f}};
    anim.values[2] = {{0.0f, 50.0f}, {1.0f, 150.0f}};
    XGeometry::LightAnim stray;
    // The geometry has one light, so index 2 matches none, and the track must be passed over
    // without disturbing the first.
    stray.light = 2;  // names no light
    geometry.lightAnims = {anim, stray};
    HModel model = Create(Expanded(0x2700, geometry.Chunk(), Animated().Chunk()));
    ASSERT_EQ(Obj(model)->m_lights.size(), 1u);

    // The renderer hands a selected light's values to the device: read them there.
    CFakeGrBackEnd& fake = m_fake;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrBound bound;
    GrBoundFromBox(&bound, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
    const struct {
        int32_t time;
        float r, g, b, nearDist, farDist;
    } cases[] = {{0, 0, 0, 0, 5, 50},
                 {50000, 100.0f / 255.0f, 50.0f / 255.0f, 25.0f / 255.0f, 5, 100},
                 {100000, 200.0f / 255.0f * 1.5f, 100.0f / 255.0f * 1.5f, 50.0f / 255.0f * 1.5f, 5, 150}};
    for (const auto& c : cases) {
        ModelTrackUpdateLights(Obj(model), c.time);
        // Old records are dropped so that the single light command found below belongs to this
        // time.
        fake.Clear();
        uint32_t mask = 0, used = 0;
        ASSERT_TRUE(IGrLightSelect(GrDevFromHandle(device), nullptr, nullptr, bound, true, &mask, &used));
        // The selection only queues the light; the flush brings the command to the fake, where it
        // can be read.
        GrDeviceFlush(device);
        const std::vector<FakeGrRecord> sent = fake.Records(DDI_CMD_SET_LIGHT);
        ASSERT_EQ(sent.size(), 1u) << c.time;
        const auto record = sent.back().As<DdiCmdSetLight>();
        float values[11];
        // The first word is the light type and the rest are floats stored as raw words, so they
        // are copied bit by bit. Values 0 to 2 are the colour already multiplied by the intensity,
        // 9 is the near and 10 the far distance.
        std::memcpy(values, record.data + 1, sizeof(values));
        EXPECT_EQ(record.data[0], GR_LIGHT_OMNI);
        EXPECT_NEAR(values[0], c.r, 1e-5f) << c.time;
        EXPECT_NEAR(values[1], c.g, 1e-5f) << c.time;
        EXPECT_NEAR(values[2], c.b, 1e-5f) << c.time;
        EXPECT_EQ(values[9], c.nearDist) << c.time;
        EXPECT_EQ(values[10], c.farDist) << c.time;
    }
    Drop(model);
    HandleClose(device);
    IGrLightShutdown();
}

}  // namespace

}  // namespace ModelTrackTest_cpp
