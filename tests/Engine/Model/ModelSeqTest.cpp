// Sequence players: plays, crossfades, overlays, seams, events, spawns and fallbacks.
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelTrack.h"
#include "ModelFixture.h"

namespace ModelSeqTest_cpp {

namespace {

using namespace ModelTest;

// Plays sequences on small generated models and checks the play time, the blend state and the
// events after exact advances. Most tests create a model, start a sequence or overlay, step it
// with ModelSeqAdvance, and read the model's fields or the returned blend weight. Times are in
// ticks, 100000 to the second. Sound events end up in this list through the replaced sound
// operations, so it has to be cleared before each test and wherever earlier events would confuse a
// check.
std::vector<int32_t> s_soundTimes;  // the played sounds, by the range their event carries

// The range serves as a tag: a test gives each event its own range and reads back which ones fired
// and in what order.
HSound RecordPlay(const char16_t*, uint32_t, const Coord3f&, float range) {
    s_soundTimes.push_back(int32_t(range));
    return nullptr;
}
bool KeepPlaying(HSound, const Coord3f&) {
    return true;
}
void NoValue(HSound, uint32_t, int32_t) {}
constexpr ModelSoundOps kRecording{RecordPlay, KeepPlaying, NoValue};

class ModelSeqTest : public ModelObjTest {
protected:
    void SetUp() override {
        ModelObjTest::SetUp();
        s_soundTimes.clear();
        // Kept so that TearDown can put back the operations that were active before, ahead of the
        // base class's own cleanup.
        m_savedSound = ModelSetSoundOps(&kRecording);
    }
    void TearDown() override {
        ModelSetSoundOps(m_savedSound);
        ModelObjTest::TearDown();
    }
    // A model of sequences {1, 2, 3} of 0..100000 unless given.
    HModel Sequenced(uint32_t fileId, std::vector<XSkeleton::Seq> seqs = {{1, 0, 100000}, {2, 0, 100000}, {3, 0, 100000}}) {
        XGeometry geometry;
        geometry.geosets.resize(1);
        XSkeleton skeleton;
        skeleton.seqs = std::move(seqs);
        return Create(Expanded(fileId, geometry.Chunk(), skeleton.Chunk()));
    }
    // Gives 0 for no sequence, so a failed check prints an id instead of reading through null.
    static uint32_t Id(const MdlSequence* s) { return s ? s->id : 0; }
    // Log lines since the last call that contain text.
    size_t Logged(const char* text) {
        size_t n = 0;
        for (const std::string& line : m_log.TakeAll())
            n += line.find(text) != std::string::npos;
        return n;
    }

    const ModelSoundOps* m_savedSound = nullptr;
};

TEST_F(ModelSeqTest, PlayingTheSequenceThatPlaysKeepsItsTimeOnlyWithFlag10) {
    HModel model = Sequenced(0xB00);
    CModel* m = Obj(model);
    ModelSeqAdvance(m, 30000);
    // With the flag the repeated play changes nothing: the time stays 30000 and no blend begins.
    // Without it the sequence restarts at 0 and fades for 20000 ticks from its own old position.
    ModelPlaySequenceId(model, 1, MODEL_PLAY_KEEP_TIME);
    EXPECT_EQ(m->m_playTime, 30000);
    EXPECT_EQ(m->m_blendTime, 0);
    ModelPlaySequenceId(model, 1, 0);
    EXPECT_EQ(m->m_playTime, 0);
    EXPECT_EQ(m->m_blendTime, 20000);
    EXPECT_EQ(m->m_blend.time, 30000);  // crossfading from itself
}

TEST_F(ModelSeqTest, APlayDuringACrossfadeKeepsItsOldSequenceWhileItDominates) {
    const struct {
        int32_t advance;
        uint32_t blendId;  // the old sequence after playing 3
    } cases[] = {{8000, 1}, {12000, 2}};
    // The crossfade lasts 20000 ticks, so its middle is at 10000. At 8000 sequence 1 still has the
    // larger share and stays the one faded from; at 12000 sequence 2 has taken over and replaces
    // it.
    for (const auto& c : cases) {
        HModel model = Sequenced(0xB01);
        ModelPlaySequenceId(model, 2, 0);  // crossfade from 1
        ModelSeqAdvance(Obj(model), c.advance);
        ModelPlaySequenceId(model, 3, 0);
        EXPECT_EQ(Id(Obj(model)->m_blend.sequence), c.blendId) << c.advance;
        EXPECT_EQ(Id(Obj(model)->m_curSequence), 3u);
        Drop(model);
    }
}

TEST_F(ModelSeqTest, APlayDuringAnOverlayFadesTheOldMainSequenceOnlyWhenItDominates) {
    const struct {
        float ratio;
        uint32_t blendId;
        int32_t blendTime;
        float blendRatio;
    } cases[] = {{0.3f, 1, 6000, 0.7f}, {0.6f, 2, 100000, 0.6f}};
    for (const auto& c : cases) {
        HModel model = Sequenced(0xB02);
        // The second argument is a record index, not an id: index 1 is the sequence with id 2. At
        // ratio 0.3 the main sequence holds 0.7 and becomes the one faded from; at 0.6 the overlay
        // outweighs it and keeps its full second.
        ModelBlendSequence(model, 1, 0.0f, 1.0f, 0.0f, 0.0f, c.ratio);
        ModelPlaySequenceId(model, 3, 0);
        const CModel* m = Obj(model);
        EXPECT_EQ(Id(m->m_blend.sequence), c.blendId) << c.ratio;
        EXPECT_EQ(m->m_blendTime, c.blendTime) << c.ratio;
        EXPECT_FLOAT_EQ(m->m_blendRatio, c.blendRatio);
        EXPECT_TRUE(m->m_flags & MODEL_FLAG_OVERLAY_BLEND);
        Drop(model);
    }
}

TEST_F(ModelSeqTest, PlayOnceHoldsItsEndAndReportsTheChangeOnce) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton;
    skeleton.seqs = {{1, 0, 1000}};
    skeleton.soundEvents = {{0, 900}};
    HModel model = Create(Expanded(0xB03, geometry.Chunk(), skeleton.Chunk(),
                                   {{MDL_CHUNK_X_SOUNDS, NameList({Coded(0xB99)})}}));
    CModel* m = Obj(model);
    ModelPlaySequenceId(model, 1, MODEL_PLAY_ONCE | MODEL_PLAY_CUT);
    const struct {
        int32_t advance;
        bool changed;
        size_t sounds;
    } steps[] = {{500, true, 0}, {1000, true, 1}, {1000, false, 1}};
    // The times are 500, then 1500 held at the end of 1000, then 1000 again. The second step
    // passes the event at 900, and the third neither changes the pose nor repeats the sound.
    for (const auto& s : steps) {
        // Cleared before each step so that the flag tells whether this advance set it.
        m->m_flags &= ~MODEL_FLAG_POSE_DIRTY;
        ModelSeqAdvance(m, s.advance);
        EXPECT_EQ((m->m_flags & MODEL_FLAG_POSE_DIRTY) != 0, s.changed);
        EXPECT_EQ(s_soundTimes.size(), s.sounds);
    }
    EXPECT_EQ(m->m_playTime, 1000);
}

TEST_F(ModelSeqTest, LoopEventsFireAcrossTheSeam) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton;
    skeleton.seqs = {{1, 5000, 6000}};
    // Each event's range tells which fired.
    skeleton.soundEvents = {{0, 100, 0, 100.0f}, {0, 300, 0, 300.0f}, {0, 950, 0, 950.0f}};
    HModel model = Create(Expanded(0xB04, geometry.Chunk(), skeleton.Chunk(),
                                   {{MDL_CHUNK_X_SOUNDS, NameList({Coded(0xB99)})}}));
    CModel* m = Obj(model);
    ModelSeqAdvance(m, 900);
    // The first advance already passed the events at 100 and 300, which must not be counted again.
    s_soundTimes.clear();
    // From 5900 the advance reaches 6200 and wraps to 5200. Event times count from the sequence
    // start, so those at 5950 and 5100 are passed in that order and the one at 5300 is not
    // reached.
    ModelSeqAdvance(m, 300);
    EXPECT_EQ(m->m_playTime, 5200);
    EXPECT_EQ(s_soundTimes, (std::vector<int32_t>{950, 100}));
}

TEST_F(ModelSeqTest, LongLoopsBlendAcrossTheirSeam) {
    const struct {
        int32_t end;
        int32_t at;
        float weight;
    } cases[] = {{30000, 4000, 0.3f}, {30000, 15000, 0.0f}, {30000, 27000, 0.35f}, {20000, 4000, 0.0f}};
    for (const auto& c : cases) {
        HModel model = Sequenced(0xB05 + uint32_t(c.end), {{1, 0, c.end}});
        EXPECT_FLOAT_EQ(ModelSeqAdvance(Obj(model), c.at), c.weight) << c.end << " at " << c.at;
        Drop(model);
    }
}

TEST_F(ModelSeqTest, ACrossfadeWhoseFirstFrameHasNoTicksEnds) {
    HModel model = Sequenced(0xB06, {{1, 0, 1000}, {2, 0, 1000}});  // too short to blend their seams
    ModelPlaySequenceId(model, 2, 0);
    ASSERT_EQ(Obj(model)->m_blendTime, 20000);
    // A first advance of 0 ticks drops the whole fade of 20000 instead of leaving it pending, and
    // the new sequence shows alone with weight 0.
    EXPECT_EQ(ModelSeqAdvance(Obj(model), 0), 0.0f);
    EXPECT_EQ(Obj(model)->m_blendTime, 0);
}

TEST_F(ModelSeqTest, AnOverlayRampsInAndOut) {
    HModel model = Sequenced(0xB07);
    // Half a second is 50000 ticks, with ramps of 10000 at both ends. The weight is therefore 0.5
    // at 5000, and again at 45000, when 5000 are left.
    ModelBlendSequence(model, 1, 0.0f, 0.5f, 0.1f, 0.1f, 1.0f);
    ModelBlendSequence(model, 2, 0.0f, 0.5f, 0.1f, 0.1f, 0.5f);  // no effect while one runs
    EXPECT_EQ(Id(Obj(model)->m_blend.sequence), 2u);
    const struct {
        int32_t elapsed;
        float weight;
    } cases[] = {{5000, 0.5f}, {10000, 1.0f}, {40000, 1.0f}, {45000, 0.5f}, {50000, 0.0f}};
    int32_t at = 0;
    for (const auto& c : cases) {
        // The advance takes a difference, while the table lists the time since the overlay began.
        EXPECT_FLOAT_EQ(ModelSeqAdvance(Obj(model), c.elapsed - at), c.weight) << c.elapsed;
        at = c.elapsed;
    }
    EXPECT_FALSE(Obj(model)->m_flags & MODEL_FLAG_OVERLAY_BLEND);
}

TEST_F(ModelSeqTest, SpawnEventsFireInTheAdvancedInterval) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton spawned;
    // The same number in the parent's attachIds gives the spawned model its place, action point 0.
    spawned.linkPoint = 7;
    const std::u16string first = Expanded(0xB11, geometry.Chunk(), spawned.Chunk());
    const std::u16string second = Expanded(0xB12, geometry.Chunk(), spawned.Chunk());
    XSkeleton skeleton;
    skeleton.attachIds = {7};
    skeleton.seqs = {{1, 0, 100000}};
    skeleton.spawns = {{1000, 0}, {2000, 1}};
    HModel model = Create(Expanded(0xB10, geometry.Chunk(), skeleton.Chunk(),
                                   {{MDL_CHUNK_X_SPAWN_NAMES, NameList({first, second})}}));
    CModel* m = Obj(model);
    // Starting at 1500 skips the first event; the advance to 2500 passes only the one at 2000, so
    // one child made from the second file is expected.
    m->m_playTime = 1500;
    ModelSeqAdvance(m, 1000);
    ASSERT_EQ(m->m_linkCount, 1u);
    ASSERT_TRUE(m->m_actionPoints[0].children);
    EXPECT_EQ((*m->m_actionPoints[0].children)[0]->m_skel->m_name, second);
    EXPECT_TRUE((*m->m_actionPoints[0].children)[0]->m_flags & MODEL_FLAG_ONE_SHOT_LINK);
}

TEST_F(ModelSeqTest, SpawnsThatWouldRecurseAreRefused) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton;
    skeleton.spawns = {{MODEL_SPAWN_AT_BUILD, 0}};
    const Bytes self = skeleton.Chunk();
    // One file spawns itself, the other two spawn each other. All are written before any model is
    // created, since building one reads the next.
    const struct {
        uint32_t fileId, target;
    } files[] = {{0xB20, 0xB20}, {0xB21, 0xB22}, {0xB22, 0xB21}};
    for (const auto& f : files)
        Expanded(f.fileId, geometry.Chunk(), self, {{MDL_CHUNK_X_SPAWN_NAMES, NameList({Coded(f.target)})}});
    for (uint32_t start : {0xB20u, 0xB21u}) {
        Logged("");
        HModel model = Create(Coded(start));
        // One refusal per start shows that the chain stops at the first repeat: B21 may spawn B22,
        // but B22 may not spawn B21 again.
        EXPECT_EQ(Logged("spawn of"), 1u) << std::hex << start;
        Drop(model);
    }
}

TEST_F(ModelSeqTest, FallbacksAreFollowedOnce) {
    const uint32_t pairs[][2] = {{10, 20}, {20, 30}};
    ModelSetSequenceFallbacks(2, pairs);
    const struct {
        std::vector<XSkeleton::Seq> seqs;
        uint32_t played;
    } cases[] = {{{{1}, {30}}, 1}, {{{1}, {20}}, 20}, {{{1}, {10}}, 10}};
    // Each case has other sequences and so gets its own file.
    uint32_t fileId = 0xB30;
    // Playing 10 looks for 10 and then for 20, but does not go on from 20 to 30. The first model
    // has only 30 and therefore stays on sequence 1.
    for (const auto& c : cases) {
        HModel model = Sequenced(fileId++, c.seqs);
        ModelPlaySequenceId(model, 10, MODEL_PLAY_CUT);
        EXPECT_EQ(Id(Obj(model)->m_curSequence), c.played);
    }
}

TEST_F(ModelSeqTest, QueriesOfRecords) {
    HModel model = Sequenced(0xB40, {{4, 0, 50000, 0, 0, 2.5f}, {9, 100, 200}});
    ModelSequenceInfo info{};
    // An index past the end is logged and answered with record 0, whose 50000 ticks are 0.5
    // seconds.
    ModelQuerySequence(model, 3, &info);
    EXPECT_EQ(Logged("Attempt to query invalid sequence 3 on model"), 1u);
    EXPECT_EQ(info.id, 4u);
    EXPECT_FLOAT_EQ(info.seconds, 0.5f);
    EXPECT_FLOAT_EQ(info.value, 2.5f);
    uint32_t count = 0, start = 0;
    ModelGetSequenceRange(model, 9, &count, &start);
    EXPECT_EQ(count, 1u);
    // The start is the record index of the first sequence with that id, here 1, and not a time.
    EXPECT_EQ(start, 1u);
    TArray<uint32_t> ids;
    ModelGetSequenceIds(model, &ids);
    ASSERT_EQ(ids.Count(), 2u);
    EXPECT_EQ(ids[1], 9u);

    HModel placeholder = Create(u"no such model");
    // Filled with ones so that the zeros below must come from the query; a model without a file
    // still gives a usable handle.
    info = {1, 1.0f, 1.0f};
    ModelQuerySequence(placeholder, 0, &info);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(info.seconds, 0.0f);
}

}  // namespace

}  // namespace ModelSeqTest_cpp
