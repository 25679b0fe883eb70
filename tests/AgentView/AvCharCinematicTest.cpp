// A cut scene's hold on character views: scripts played through the cinematic client's own
// operations against real character views whose models carry a scripted sequence and
// deformers; fades on the views' clock, a lip-synced voice through recorded sounds, held
// items, scripted sequences and deformer poses, and what the script's end gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvModelWorld.h"
#include "AgentView/AvSeq.h"
#include "AgentView/AvSound.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/ModelObj.h"
#include "Mission/CiCliScriptWriter.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cinematic/CiCliScript.h"
namespace AvTest {
namespace AvCharCinematicTest_cpp {
namespace {

using IAgentView::CViewChar;

constexpr uint32_t kMonster = 0x20000000;
constexpr uint32_t kClassOneOff = 0x200;
constexpr uint32_t kScene = 0xC1E00010;     // a scripted sequence of the character's model
constexpr uint32_t kBrow = 0xDEF00020;      // a deformer of the model
constexpr uint32_t kLipSync = 0x339EC012;   // the mouth's deformer
constexpr uint32_t kToken = 7;
constexpr uint32_t kVoiceFile = 0x51234;

struct World {
    std::map<uint32_t, std::vector<uint32_t>> classes;
    // Asking for the type of an item missing here throws, as the lookup uses at(), while itemKnown
    // merely answers no. Item 0, the empty slot, is left out on purpose of the lookup: the table
    // lists 1 and 2.
    std::map<uint32_t, uint32_t> itemTypes;
    uint32_t equipment[2] = {};
};
World s_world;

constexpr AvCharQueries kAvCharCinematicQueries = {
    .ownAgent = [] { return 0u; },
    .agentGetRelation = [](uint32_t) { return 1u; },
    .markerGetPosition = [](uint32_t, AgentPoint* p) { *p = {}; return false; },
    .classRecord =
        [](uint32_t classId) {
            auto it = s_world.classes.find(classId);
            // The pointer leads into the map's own vector, so it is good until SetUp resets
            // s_world for the next test.
            return it == s_world.classes.end() ? static_cast<const uint32_t*>(nullptr) : it->second.data();
        },
    .itemKnown = [](uint32_t item) { return s_world.itemTypes.count(item) != 0; },
    .mapMode = [] { return 1u; },
    .agentEquipment = [](uint32_t, uint32_t slot) { return slot < 2 ? s_world.equipment[slot] : 0u; },
    .itemType = [](uint32_t item) { return s_world.itemTypes.at(item); },
};

// Sounds: the script's handles from 0x100, the views' own handles from 0x200; which still
// play, their levels, and what became of each.
struct AvCharCinematicSounds {
    // Two separate ranges let a check tell from the number alone whether the script's handle or
    // the view's copy was stopped.
    uintptr_t nextPlayed = 0x100, nextCopy = 0x200;
    std::vector<uint32_t> playedFiles;
    // Leads from a view's copy to the script's handle it was made from, and its size also counts
    // how many copies were ever made.
    std::map<uintptr_t, uintptr_t> copyOf;
    // Lists script handles only. A copy plays as long as its original is in here, so removing
    // 0x100 also ends 0x200.
    std::set<uintptr_t> playing;
    float level = 0.0f;
    // The view's stops and the script's stops go into this one list, which makes the order between
    // the two visible to a test.
    std::vector<std::pair<uintptr_t, uint32_t>> stopped;  // handle, fade
    std::vector<uintptr_t> closed;
};
AvCharCinematicSounds s_avCharCinematicSounds;

HSound Handle(uintptr_t h) {
    return reinterpret_cast<HSound>(h);
}
uintptr_t Id(HSound h) {
    return reinterpret_cast<uintptr_t>(h);
}

constexpr AvSoundOps kSounds = {
    .play3d = [](const char16_t*, uint32_t, const Coord3f&, float) { return static_cast<HSound>(nullptr); },
    .isPlaying =
        [](HSound sound) {
            auto it = s_avCharCinematicSounds.copyOf.find(Id(sound));
            // A handle that was not made by duplicate counts as silent, since only copies are
            // looked up.
            return it != s_avCharCinematicSounds.copyOf.end() && s_avCharCinematicSounds.playing.count(it->second) != 0;
        },
    .setPosition = [](HSound, const Coord3f&) { return true; },
    .stop = [](HSound sound, uint32_t fade) { s_avCharCinematicSounds.stopped.push_back({Id(sound), fade}); },
    .close = [](HSound sound) { s_avCharCinematicSounds.closed.push_back(Id(sound)); },
    .duplicate =
        [](HSound sound) {
            // The link is stored under the current number before it is counted up, so the handle
            // returned is the one just recorded.
            s_avCharCinematicSounds.copyOf[s_avCharCinematicSounds.nextCopy] = Id(sound);
            return Handle(s_avCharCinematicSounds.nextCopy++);
        },
    .level = [](HSound) { return s_avCharCinematicSounds.level; },
};

void* ScriptPlay(uint32_t fileId, uint32_t, const float*) {
    s_avCharCinematicSounds.playedFiles.push_back(fileId);
    s_avCharCinematicSounds.playing.insert(s_avCharCinematicSounds.nextPlayed);
    return Handle(s_avCharCinematicSounds.nextPlayed++);
}
// Records the stop but leaves the handle in the playing set, so a voice ends by itself only when a
// test says so.
void ScriptStop(void* sound, uint32_t fade) {
    s_avCharCinematicSounds.stopped.push_back({Id(static_cast<HSound>(sound)), fade});
}

// Joins a real character view to a real script player. Character builds the model and the view,
// Play starts a script that knows the character as token 7, and Frame moves both on together.
class AvCharCinematicTest : public AvModelWorld {
protected:
    void SetUp() override {
        AvModelWorld::SetUp();
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        s_world = {};
        s_world.classes[kMonster + 1] = {1234, 0, 0, 0, kClassOneOff, 0, 0, 1};
        s_world.itemTypes = {{1, 15}, {2, 24}};
        s_world.equipment[0] = 1;
        s_world.equipment[1] = 2;
        s_avCharCinematicSounds = {};
        AvSetCharQueries(&kAvCharCinematicQueries);
        AvSoundSetOps(&kSounds);
        // The character side of the cinematic's own table, with sounds recorded instead of
        // played and the rest of the game left out.
        const CiCliOps& game = *CiCliGetOps();
        // The character operations are copied one by one out of the current table before m_ops
        // takes its place. Those not copied stay null from m_ops{}, so scripts here may use only
        // statements that these entries serve.
        m_ops.viewValid = game.viewValid;
        m_ops.viewPosition = game.viewPosition;
        m_ops.viewHeight = game.viewHeight;
        m_ops.charSetOpacity = game.charSetOpacity;
        m_ops.charAttachLipSync = game.charAttachLipSync;
        m_ops.charStopLipSync = game.charStopLipSync;
        m_ops.charSetHeldProps = game.charSetHeldProps;
        m_ops.charAnimate = game.charAnimate;
        m_ops.charEndAnimation = game.charEndAnimation;
        m_ops.charStartDeformer = game.charStartDeformer;
        m_ops.charStopDeformer = game.charStopDeformer;
        m_ops.charSetDeformerValue = game.charSetDeformerValue;
        m_ops.soundPlay = ScriptPlay;
        m_ops.soundStop = ScriptStop;
        // Only the address is handed over, so m_ops is a member of the fixture and TearDown
        // withdraws it before the fixture goes.
        CiCliSetOps(&m_ops);
    }
    void TearDown() override {
        CiCliSetOps(nullptr);
        AvSoundSetOps(nullptr);
        AvSetCharQueries(nullptr);
        AvModelWorld::TearDown();
        // The device may be null here: the assertion in SetUp returns early when it can't be
        // created, and TearDown still runs.
        if (m_device)
            HandleClose(m_device);
        GrDevShutdown();
    }

    // A character of agent 1 whose model has an idle, the scripted sequence (twice) and
    // the brow and mouth deformers on its node, each one second long.
    CViewChar* Character() {
        ModelTest::XGeometry geometry;
        geometry.geosets.resize(1);
        ModelTest::XSkeleton skeleton;
        // The scene is listed twice on purpose, giving the model two records with one id. Tests
        // can then ask for the first or the second occurrence.
        std::vector<uint32_t> ids = {SeqCode(CharAnimGetRow(2).sequenceId, 'u'), kScene, kScene, kBrow, kLipSync};
        std::sort(ids.begin(), ids.end());
        // The sort places the idle by its code, so the scene's index is searched for rather than
        // fixed. The search finds the first of the two, and the second follows directly after it.
        m_firstScene = int32_t(std::find(ids.begin(), ids.end(), kScene) - ids.begin());
        // Each sequence runs from 0 to 100000 and lasts a second, so a time of 25000 in a later
        // check is a quarter of the way in.
        for (uint32_t id : ids)
            skeleton.seqs.push_back({id, 0, 100000});
        skeleton.sequences = uint32_t(ids.size());
        skeleton.deformers = {{kLipSync, 0, {1}}, {kBrow, 0, {1}}};
        std::sort(skeleton.deformers.begin(), skeleton.deformers.end(),
                  [](const auto& a, const auto& b) { return a.id < b.id; });
        HFile file = FileOpenArchiveId(m_archive, 0x6100, MDL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
        EXPECT_NE(file, nullptr);
        const ModelTest::Bytes data = ModelTest::Container(
            {{MDL_CHUNK_X_GEOMETRY, geometry.Chunk()}, {MDL_CHUNK_X_SKELETON, skeleton.Chunk()}});
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
        // Has to be set before the view is created below, which takes its model from this state.
        FakeCharCompositeState().modelFile = ModelTest::Coded(0x6100);
        // The agent comes first and is taken up by AgentUpdate; only then is a view created for it
        // under the same id.
        EXPECT_TRUE(AgAgentCreate(Standing(1, 100.0f, 0.0f)));
        AgentUpdate(0);
        AvCreateCharView(1, kMonster + 1);
        auto* view = static_cast<CViewChar*>(AvCharFind(1));
        EXPECT_NE(view, nullptr);
        if (view) {
            view->SetEquipment(0, 1);
            view->SetEquipment(1, 2);
        }
        // Lets the new view settle for a step, then forgets the composite calls made so far. Tests
        // that compare the calls see only what they caused themselves.
        Step(0.05f);
        FakeCharCompositeState().calls.clear();
        return view;
    }
    // A script of track 1 whose statements name the character as the token.
    std::unique_ptr<CiCliScript> Play(const CScript& script) {
        std::unique_ptr<CiCliScript> s = CiCliScriptBuild(script.Bytes().data(), uint32_t(script.Bytes().size()));
        // The token must be known before the track starts, as the statements name the character
        // only by this number.
        CiCliScriptDefineToken(s.get(), kToken, 1, u"Hero");
        CiCliScriptPlayTrack(s.get(), 1, [](CiCliScript*) { return true; });
        return s;
    }
    // One frame of the cut scene and of the views.
    static void Frame(CiCliScript* s, float dt) {
        // The script goes first, so that a statement firing in this frame already acts in the
        // views' step of the same frame.
        CiCliScriptAdvance(s, dt);
        Step(dt);
    }
    static void Step(float dt) {
        AvUpdate(dt);
        Collect(dt);
    }
    // The model's deformers of the sequence: {flags, time, weight} each.
    static std::vector<std::vector<float>> Deformers(CViewChar* view, uint32_t id) {
        std::vector<std::vector<float>> out;
        for (const ModelDeformer& d : ModelFromHandle(view->m_model)->m_deformers)
            if (d.player.sequence->id == id)
                out.push_back({float(d.player.flags), float(d.player.time), d.weight});
        return out;
    }

    HGrDevice m_device = nullptr;
    CiCliOps m_ops{};
    int32_t m_firstScene = -1;  // the model's record of the first scripted sequence
};

// The fade runs on the views' clock from 1 to 0.2 in a second, so each frame takes off 0.8 x dt.
// After 0.1 s it stands at 0.92, after 0.6 s at 0.52, and then it holds at 0.2.
TEST_F(AvCharCinematicTest, OpacityFadesToTheScriptsTargetOnTheViewsClockAndTheEndGivesItBackAtOnce) {
    CViewChar* view = Character();
    ASSERT_NE(view, nullptr);
    CScript script(true);
    // Fires at 100 ms on track 1, which the first frame of 0.1 s just reaches. That whole frame
    // already counts for the fade.
    script.St(37, 1, 100).U32(kToken).U8(20).U16(1000);  // to 20% over a second
    auto s = Play(script);
    struct Case {
        float dt;
        float alpha;
        // The opacity is alpha x 255 cut down to a whole number: 0.92 gives 234.6 and so 234, 0.52
        // gives 132.
        uint32_t opacity;
    };
    // The fade starts with the frame the statement fires in and stops at its target.
    const Case cases[] = {{0.1f, 0.92f, 234}, {0.5f, 0.52f, 132}, {0.5f, 0.2f, 51}, {0.5f, 0.2f, 51}};
    for (const Case& c : cases) {
        Frame(s.get(), c.dt);
        EXPECT_NEAR(view->m_alpha, c.alpha, 1e-4f);
        EXPECT_EQ(view->m_baseOpacity, c.opacity);
    }
    CiCliScriptDestroy(std::move(s));
    EXPECT_EQ(view->m_alpha, 1.0f) << "the end gives full opacity back without a fade";
    EXPECT_EQ(view->m_baseOpacity, 255u);
    // Percents beyond a hundred are full opacity; no time is at once.
    for (auto [percent, alpha] : {std::pair{0u, 0.0f}, std::pair{250u, 1.0f}}) {
        CScript at(true);
        at.St(37, 1, 0).U32(kToken).U8(percent).U16(0);
        auto once = Play(at);
        Frame(once.get(), 0.01f);
        EXPECT_EQ(view->m_alpha, alpha) << percent;
        EXPECT_EQ(view->m_baseOpacity, uint32_t(alpha * 255.0f)) << percent;
    }
}

// The script plays the voice as 0x100 and the view takes a copy, 0x200, whose level opens the
// mouth. Both ways of ending must close the copy and remove the deformer, but only a voice that
// still plays is stopped.
TEST_F(AvCharCinematicTest, TheVoiceDrivesTheMouthUntilItEndsOrTheScriptStopsIt) {
    struct Case {
        const char* name;
        bool endsByItself;
    };
    for (const Case& c : {Case{"stopped by the script's end", false}, Case{"ends by itself", true}}) {
        SCOPED_TRACE(c.name);
        // Starts the handle numbers again at 0x100 and 0x200, which the checks below expect in the
        // second pass too.
        s_avCharCinematicSounds = {};
        CViewChar* view = Character();
        ASSERT_NE(view, nullptr);
        CScript script(true);
        script.St(19, 1, 0).U32(kToken).U32(kVoiceFile).U8(100);
        auto s = Play(script);
        CiCliScriptAdvance(s.get(), 0.01f);
        EXPECT_EQ(s_avCharCinematicSounds.playedFiles, std::vector<uint32_t>{kVoiceFile});
        EXPECT_EQ(Id(view->m_lipSyncSound), 0x200u) << "the view holds its own handle of the voice";
        EXPECT_EQ(s_avCharCinematicSounds.copyOf[0x200], 0x100u);
        // The level poses the mouth: half way, then clamped to the end.
        for (auto [level, time] : {std::pair{0.5f, 50000.0f}, std::pair{3.0f, 100000.0f}}) {
            s_avCharCinematicSounds.level = level;
            AvUpdate(0.01f);
            EXPECT_EQ(Deformers(view, kLipSync), (std::vector<std::vector<float>>{{0.0f, time, 1.0f}})) << level;
            Collect(0.01f);
        }
        if (c.endsByItself) {
            // Emptying the set ends 0x100 and through copyOf also 0x200. A single update must
            // notice it and close the copy.
            s_avCharCinematicSounds.playing.clear();
            AvUpdate(0.01f);
            EXPECT_TRUE(s_avCharCinematicSounds.stopped.empty()) << "an ended voice is not stopped again";
            EXPECT_EQ(s_avCharCinematicSounds.closed, std::vector<uintptr_t>{0x200});
            CiCliScriptDestroy(std::move(s));
        } else {
            CiCliScriptDestroy(std::move(s));
            EXPECT_EQ(s_avCharCinematicSounds.stopped, (std::vector<std::pair<uintptr_t, uint32_t>>{{0x200, 0}, {0x100, 500}}))
                << "the view's handle at once, the script's own with its fade";
            // The view closes just its own copy; the script's handle 0x100 is left to the script.
            EXPECT_EQ(s_avCharCinematicSounds.closed, std::vector<uintptr_t>{0x200});
        }
        EXPECT_EQ(view->m_lipSyncSound, nullptr);
        EXPECT_TRUE(Deformers(view, kLipSync).empty());
        // The next pass creates agent 1 again, so the view, the agent and the agent list must all
        // be done with it first.
        AvCharRelease(1);
        AgAgentDestroy(1);
        AgentUpdate(0);
    }
}

// Calls the lip-sync entry directly, without a script. The second voice stops the first copy
// without a fade, while the character's release stops the last one with a fade of 250.
TEST_F(AvCharCinematicTest, ANewVoiceReplacesTheOldAndAViewThatGoesLetsItsVoiceGo) {
    CViewChar* view = Character();
    ASSERT_NE(view, nullptr);
    // No script plays these voices, so they are marked as playing by hand. Otherwise the views
    // would take them for ended and never stop them.
    s_avCharCinematicSounds.playing = {0x100, 0x101};
    AvCharSetLipSync(1, Handle(0x100));
    AvCharSetLipSync(1, Handle(0x101));
    EXPECT_EQ(s_avCharCinematicSounds.stopped, (std::vector<std::pair<uintptr_t, uint32_t>>{{0x200, 0}}));
    EXPECT_EQ(Id(view->m_lipSyncSound), 0x201u);
    EXPECT_EQ(Deformers(view, kLipSync).size(), 1u) << "the mouth's deformer started again";
    AvCharRelease(1);
    EXPECT_EQ(s_avCharCinematicSounds.stopped.back(), (std::pair<uintptr_t, uint32_t>{0x201, 250}))
        << "stopped with the character's other sounds";
    EXPECT_EQ(s_avCharCinematicSounds.closed, (std::vector<uintptr_t>{0x200, 0x201}));
    // Without a view every entry is dropped.
    AvCharSetLipSync(1, Handle(0x100));
    AvCharSetFade(1, 0.0f, 0);
    AvCharPlayCinematic(1, kScene, 1, 1);
    AvCharStartDeformer(1, kBrow, 0);
    // Still the two copies from before: the call without a view made no third one, so no handle is
    // left that nobody would close.
    EXPECT_EQ(s_avCharCinematicSounds.copyOf.size(), 2u);
}

// Statement 44 with 1 empties both hands and with 0 fills them again. The second statement names
// no items, so 1 and 2 must come from the character's equipment.
TEST_F(AvCharCinematicTest, HeldItemsEmptyAndComeBackFromTheCharactersOwnEquipment) {
    CViewChar* view = Character();
    ASSERT_NE(view, nullptr);
    CScript script(true);
    script.St(44, 1, 100).U32(kToken).U8(1);
    script.St(44, 1, 600).U32(kToken).U8(0);
    auto s = Play(script);
    Frame(s.get(), 0.2f);
    Step(0.05f);
    EXPECT_EQ(FakeCharCompositeState().calls, (std::vector<std::string>{"#1 slot 0 item 0", "#1 slot 1 item 0"}));
    EXPECT_EQ(view->m_heldItem[0] | view->m_heldItem[1], 0u);
    FakeCharCompositeState().calls.clear();
    // Brings the script to 0.7 s and so past the statement at 600 ms; the first frame ended at 0.2
    // s, between the two.
    Frame(s.get(), 0.5f);
    Step(0.05f);
    EXPECT_EQ(FakeCharCompositeState().calls, (std::vector<std::string>{"#1 slot 0 item 1", "#1 slot 1 item 2"}));
    EXPECT_EQ(view->m_heldItem[0], 1u);
    EXPECT_EQ(view->m_heldItem[1], 2u);
    CiCliScriptDestroy(std::move(s));
}

// A looping scene runs as animation 60 and is sent back to rest by statement 54. A scene played
// once runs as 59, and the same statement must not cut it short.
TEST_F(AvCharCinematicTest, AScriptedSequencePlaysLoopingOrOnceAndEndsBackToRest) {
    CViewChar* view = Character();
    ASSERT_NE(view, nullptr);
    const uint32_t rest = view->m_animation;
    struct Case {
        uint32_t code;
        // Counted from 1 as the script writes it, so occurrence 2 is the record one after the
        // first scene.
        uint32_t occurrence;
        uint32_t animation;   // while it plays
        int32_t occurrenceIndex;  // the record of the model from the first scene's (-1: either)
        uint32_t afterEnd;        // once statement 54 ran
    };
    const Case cases[] = {
        {51, 0, 60, -1, rest},  // looping, a random one of the two
        {53, 2, 60, 1, rest},   // looping, the second
        {52, 1, 59, 0, 59},     // once: the end statement leaves it alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CScript script(true);
        script.St(c.code, 1, 0).U32(kToken).U32(kScene);
        // Statement 51 carries no occurrence, because it takes either of the two records at
        // random; the check below accepts both.
        if (c.code != 51)
            script.U32(c.occurrence);
        script.St(54, 1, 300).U32(kToken);
        auto s = Play(script);
        Frame(s.get(), 0.1f);
        EXPECT_EQ(view->m_animation, c.animation);
        EXPECT_EQ(view->m_sequenceId, kScene);
        if (c.occurrenceIndex >= 0)
            EXPECT_EQ(view->m_sequenceIndex, m_firstScene + c.occurrenceIndex);
        else
            EXPECT_TRUE(view->m_sequenceIndex == m_firstScene || view->m_sequenceIndex == m_firstScene + 1)
                << view->m_sequenceIndex;
        // Reaches 0.35 s, beyond the end statement at 300 ms but well within the scene's one
        // second. A scene still playing has therefore not simply run out.
        Frame(s.get(), 0.25f);
        EXPECT_EQ(view->m_animation, c.afterEnd);
        CiCliScriptDestroy(std::move(s));
        // The scene played once is still running at this point, so each case puts the character
        // back to rest by hand for the next.
        view->PlayAnimation(rest);
    }
}

// Walks one deformer through its four statements, one for each stage. The stages end at 0.05,
// 0.15, 0.25 and 0.35 s, and each passes exactly one of the statements at 0, 100, 200 and 300 ms.
TEST_F(AvCharCinematicTest, DeformersHoldAPoseTheScriptSeeksOrPlayThroughOnce) {
    CViewChar* view = Character();
    ASSERT_NE(view, nullptr);
    CScript script(true);
    script.St(55, 1, 0).U32(kToken).U32(kBrow);            // held
    script.St(57, 1, 100).U32(kToken).U32(kBrow).U8(25);   // posed a quarter in
    script.St(56, 1, 200).U32(kToken).U32(kBrow);          // gone
    script.St(58, 1, 300).U32(kToken).U32(kBrow);          // played once
    auto s = Play(script);
    struct Stage {
        float dt;
        // Flags 12 belong to the held pose and 4 to the one played once. The held one stays at
        // time 0 and then at 25000 although the model runs on, while the other has moved to 10000
        // after 0.1 s.
        std::vector<std::vector<float>> deformers;
    };
    const Stage stages[] = {
        {0.05f, {{12.0f, 0.0f, 1.0f}}},
        {0.1f, {{12.0f, 25000.0f, 1.0f}}},
        {0.1f, {}},
        {0.1f, {{4.0f, 10000.0f, 1.0f}}},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.dt);
        CiCliScriptAdvance(s.get(), stage.dt);
        AvUpdate(stage.dt);
        Collect(0.1f);
        EXPECT_EQ(Deformers(view, kBrow), stage.deformers);
    }
    // Carries the deformer from 0.1 s past the end of its second, with one more pass before its
    // absence is checked.
    Collect(1.0f);
    Collect(0.1f);
    EXPECT_TRUE(Deformers(view, kBrow).empty()) << "a deformer played once goes at its end";
    CiCliScriptDestroy(std::move(s));
}

// Uses no script, so nothing but AvCinematicEnd can end the loop and refill the hands. The
// assertions before it make sure that the scene was playing and the hands were empty, or the final
// checks would prove nothing.
TEST_F(AvCharCinematicTest, LeavingTheCinematicModeEndsScriptedSequencesAndRefillsTheHands) {
    CViewChar* view = Character();
    ASSERT_NE(view, nullptr);
    const uint32_t rest = view->m_animation;
    AvCinematicBegin();
    AvCharPlayCinematic(1, kScene, 1, 1);
    AvCharEquipHands(1, 1);
    Step(0.05f);
    ASSERT_EQ(view->m_animation, 60u);
    ASSERT_EQ(view->m_heldItem[0] | view->m_heldItem[1], 0u);
    AvCinematicEnd();
    Step(0.05f);
    EXPECT_EQ(view->m_animation, rest);
    EXPECT_EQ(view->m_heldItem[0], 1u);
    EXPECT_EQ(view->m_heldItem[1], 2u);
}

}  // namespace
}  // namespace AvCharCinematicTest_cpp
}  // namespace AvTest
