/*
 * Drives the environment reverb and the occlusion of sounds against a scripted map. Reverb tests
 * load a small table, let script sounds signal its entries and read the blended result after
 * stepping the engine. Occlusion tests call the per-sound update directly, carrying each sound's
 * target and next test time between calls, and count the sight queries that reach the map. The EAX
 * switch, the quality, the occlusion cap and the map operations are global, so the fixture sets up
 * the map and undoes the rest in its teardown.
 */
#include "Engine/Sound/SndEnv.h"

#include "Engine/Map/MapCore.h"
#include "Engine/Sound/SndUtility.h"
#include "Support/LogCapture.h"
#include "SndTestSupport.h"

#include <cmath>

namespace SndEnvTest_cpp {

namespace {

// A scripted map: loaded or not, every line blocked with a nearest hit or not, and the
// queries it answered.
struct ScriptedMap {
    bool created = true;
    bool blocked = true;
    float nearest = 0.5f;
    uint32_t queries = 0;
    uint32_t flags = 0;
    // Starts at a value the tests don't expect, so the 0 checked later must have come from a
    // query.
    float limit = -1.0f;
};
ScriptedMap s_map;

bool ScriptedIsCreated() {
    return s_map.created;
}
uint32_t ScriptedQuerySight(const Coord3f&, const Coord3f&, uint32_t flags, float* nearest, float limit) {
    ++s_map.queries;
    s_map.flags = flags;
    s_map.limit = limit;
    *nearest = s_map.nearest;
    // The hit fraction is written even when nothing blocks, so the caller has to go by the
    // returned count.
    return s_map.blocked ? 1 : 0;
}
constexpr MapOps SCRIPTED_MAP = {ScriptedIsCreated, ScriptedQuerySight};

class SndEnvTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        s_map = ScriptedMap{};
        MapSetOps(&SCRIPTED_MAP);
    }
    void TearDown() override {
        SndTest::TearDown();  // frees the table
        SndSetEax(false);
        // A fade of zero length followed by an update lifts any cap a test left behind, which
        // would otherwise muffle the sounds of the next test.
        SndOcclusionFadeTo(1.0f, 0);
        SndOcclusionUpdate();
        MapSetOps(nullptr);
    }
    // The sections become indexes 0, 1 and 2 in file order. Hall has ordinary values except for a
    // pan component of 2, Cave has out-of-range, infinite and NaN values, and Plain has text where
    // a number belongs.
    void LoadTable() {
        std::u16string path = PutProfile(u"eax.ini",
                                         u"[Hall]\nRoomEffect=-1000\nReverb=1000\nDecayTime=1.49\n"
                                         u"ReflectionsPan=0.5,-0.25,2\nRoomRolloffFactor=1.5\n"
                                         u"[Cave]\nRoomEffect=-20000\nDecayTime=inf\nEchoDepth=nan\n"
                                         u"[Plain]\nReverb=loud\nAirAbsorptionHF=-1e30\n");
        ASSERT_TRUE(SndLoadEaxFile(path.c_str()));
    }
    // A script sound that signals an environment and then waits, at an own volume.
    HSound Signal(int32_t index, float volume) {
        CScriptAsm script;
        // The long wait keeps the sound alive, and with it its signal, through all the steps a
        // test takes.
        script.Push(index).Op(29).Wait(100000);
        HSound handle = Keep(SndPlay(Put(m_nextId++, script.Build()).c_str(), SND_TYPE_EFFECT));
        SndSetSoundVolume(handle, volume);
        return handle;
    }
    // One sound's record after an update at the given distance from the ear.
    SndSoundEnvironment Occlusion(float distance, float* target, uint32_t* nextTest) {
        SndSoundEnvironment env;
        SndSoundEnvGetDefault(&env);
        SndSoundEnvUpdate({distance, 0.0f, -120.0f}, -500, &env, target, nextTest);
        return env;
    }

    // Counts up so that each script gets a file of its own.
    uint32_t m_nextId = 0x500;
};

TEST_F(SndEnvTest, SectionsBecomeEnvironmentsWithClampedValuesAndDefaults) {
    LoadTable();
    EXPECT_EQ(3u, SndEnvCount());
    Start();
    SndSetEax(true);
    // Each alone at full volume gives exactly its environment.
    struct Expect {
        int32_t index;
        int32_t roomEffect;
        int32_t reverb;
        float decayTime;
        float reflectionsPan[3];
        float echoDepth;
        float airAbsorptionHf;
    };
    // Numbers out of range go to the nearest limit: pan 2 to 1, room effect -20000 to -10000, an
    // infinite decay to 20.1, absorption -1e30 to -100. Unreadable text and missing keys take the
    // default, such as reverb 200, and the NaN echo depth ends as 0.
    const Expect expects[] = {
        {0, -1000, 1000, 1.49f, {0.5f, -0.25f, 1.0f}, 0.0f, -5.0f},
        {1, -10000, 200, 20.1f, {0.0f, 0.0f, 0.0f}, 0.0f, -5.0f},
        {2, -1000, 200, 1.49f, {0.0f, 0.0f, 0.0f}, 0.0f, -100.0f},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.index);
        HSound handle = Signal(e.index, 1.0f);
        Step(100);
        Step(100);
        const SndEnvironment& env = SndEnvCurrent();
        EXPECT_EQ(e.roomEffect, env.roomEffect);
        EXPECT_EQ(e.reverb, env.reverb);
        EXPECT_EQ(e.decayTime, env.decayTime);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(e.reflectionsPan[i], env.reflectionsPan[i]);
        EXPECT_EQ(e.echoDepth, env.echoDepth);
        EXPECT_EQ(e.airAbsorptionHf, env.airAbsorptionHf);
        EXPECT_EQ(1.0f, env.reverbPan[0]);
        for (float value : {env.decayTime, env.echoDepth, env.airAbsorptionHf})
            EXPECT_FALSE(std::isnan(value));
        // Without this the sound would still count as a source and blend into the next case.
        SndStop(handle, 0);
    }
}

TEST_F(SndEnvTest, AQuietSourcePullsOnlyPartWayFromTheMinimum) {
    LoadTable();
    Start();
    SndSetEax(true);
    Signal(0, 0.1f);  // -2000 mB: weight 0.1
    Step(100);
    // Taken once the blend has settled, so that the second step, which computes the same result,
    // can be shown to send nothing.
    uint32_t sent = m_device.m_environmentsSet;
    Step(100);
    const SndEnvironment& env = SndEnvCurrent();
    // Each value moves from its minimum by a tenth of the distance to the table's value. Room
    // effect: from -10000 to -1000 is 9000, a tenth is 900, giving -9100. Reverb: a tenth of 11000
    // gives -8900.
    EXPECT_EQ(-10000 + 900, env.roomEffect);
    EXPECT_EQ(-10000 + 1100, env.reverb);
    EXPECT_NEAR(0.1f + 0.1f * 1.39f, env.decayTime, 1e-6f);
    EXPECT_NEAR(-1.0f + 0.1f * 1.5f, env.reflectionsPan[0], 1e-6f);
    EXPECT_NEAR(0.15f, env.roomRolloffFactor, 1e-6f);
    EXPECT_EQ(sent, m_device.m_environmentsSet);  // unchanged: not sent again
}

TEST_F(SndEnvTest, OnlyTheFirstFourSourcesCountAndBadIndexesAreDropped) {
    LoadTable();
    Start();
    SndSetEax(true);
    CLogCapture log;
    Signal(7, 1.0f);  // beyond the table of three, at the head of the sources
    Step(100);
    for (int i = 0; i < 5; ++i)
        Signal(0, 1.0f);
    Step(100);
    Step(100);
    // At full volume each source adds its whole 1.5, so four give 6. If the bad index used up one
    // of the four places, the sum would be 4.5.
    EXPECT_NEAR(4 * 1.5f, SndEnvCurrent().roomRolloffFactor, 1e-6f);  // a fifth would make 7.5
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Sound: environment 7 is not in the table of 3"}));
}

TEST_F(SndEnvTest, UnreadableFilesAndEaxOffLeaveTheReverbSilent) {
    CLogCapture log;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x1234, path);
    EXPECT_FALSE(SndLoadEaxFile(path));
    EXPECT_FALSE(SndLoadEaxFile(nullptr));
    // Just one entry: the null path fails without logging.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Sound: Failed to load eax init file 0x001234"}));
    Start();
    EXPECT_EQ(SND_VOLUME_MIN, SndEnvCurrent().roomEffect);
    EXPECT_EQ(0, SndEnvCurrent().roomEffectHf);
    SndSetEax(true);
    // Switching EAX on takes effect at once, with no step in between.
    EXPECT_EQ(-1000, SndEnvCurrent().roomEffect);

    SndSetEax(false);
    // High enough for occlusion tests, as the blocked case below shows, so only the EAX switch can
    // account for the missing query.
    SndSetQuality(3);
    float target = 1.0f;
    uint32_t nextTest = 0;
    SndSoundEnvironment env = Occlusion(3000.0f, &target, &nextTest);
    EXPECT_EQ(SND_VOLUME_MIN, env.room);
    EXPECT_EQ(SND_VOLUME_MIN, env.roomHf);
    EXPECT_EQ(1.0f, target);
    EXPECT_EQ(0, env.occlusion);
    EXPECT_EQ(0u, s_map.queries);
}

TEST_F(SndEnvTest, BlockedSoundsAreOccludedByDistance) {
    Start();
    SndSetEax(true);
    SndSetQuality(3);
    struct Case {
        float distance;
        float target;
        uint32_t queries;
    };
    // At 200 the sound is too near to be tested. Beyond that a blocked sound gets quieter with
    // distance, from 0.4 at 300 down to 0.2 at 5995.2.
    const Case cases[] = {{200.0f, 1.0f, 0}, {5995.2f, 0.2f, 1}, {300.0f, 0.4f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        s_map.queries = 0;
        float target = 1.0f;
        uint32_t nextTest = 0;
        SndSoundEnvironment env = Occlusion(c.distance, &target, &nextTest);
        EXPECT_NEAR(c.target, target, 0.001f);
        EXPECT_EQ(c.queries, s_map.queries);
        // The record holds millibels and the target is linear, so one is converted before
        // comparing. A sound's first update applies the target in full.
        EXPECT_NEAR(c.target, SndMillibelsToVolume(env.occlusion), 0.001f);
        EXPECT_EQ(-500, env.room);
    }
    EXPECT_EQ(0x1Cu, s_map.flags);
    EXPECT_EQ(0.0f, s_map.limit);

    // No map, a far hit, and a low quality leave the sound clear.
    for (int variant = 0; variant < 3; ++variant) {
        s_map = ScriptedMap{};
        s_map.created = variant != 0;
        // The hit at 0.5 occludes in the cases above while 0.75 doesn't, so where the nearest hit
        // lies matters, not only that there is one.
        s_map.nearest = variant == 1 ? 0.75f : 0.5f;
        SndSetQuality(variant == 2 ? 2 : 3);
        // Starts at 0 so that the expected 1 has to be written by the update.
        float target = 0.0f;
        uint32_t nextTest = 0;
        Occlusion(3000.0f, &target, &nextTest);
        EXPECT_EQ(1.0f, target) << variant;
    }
}

TEST_F(SndEnvTest, TestsAreRationedPerFrameAndRepeatedEverySecondAndAHalf) {
    Start();
    SndSetEax(true);
    SndSetQuality(3);
    float targets[5];
    uint32_t nextTests[5];
    for (int i = 0; i < 5; ++i) {
        targets[i] = 1.0f;
        nextTests[i] = SndGetTime() - 1;  // tested before, due now
    }
    // Starts a new frame's ration: of the five due sounds below only three get a query.
    SndOcclusionUpdate();
    for (int i = 0; i < 5; ++i)
        Occlusion(3000.0f, &targets[i], &nextTests[i]);
    EXPECT_EQ(3u, s_map.queries);
    float first = 1.0f;
    // Zero marks a sound that has never been tested, which lets it pass although the ration is
    // used up.
    uint32_t firstNext = 0;
    Occlusion(3000.0f, &first, &firstNext);  // a sound's first test is always allowed
    EXPECT_EQ(4u, s_map.queries);

    // The tested ones come due again after 1.5 to 2 s.
    Step(1499);
    SndOcclusionUpdate();
    for (int i = 0; i < 3; ++i)
        Occlusion(3000.0f, &targets[i], &nextTests[i]);
    EXPECT_EQ(4u, s_map.queries);
    // Brings the total to 2001 ms, past the longest delay, so all three are due whatever delay
    // each one got.
    Step(502);
    SndOcclusionUpdate();
    for (int i = 0; i < 3; ++i)
        Occlusion(3000.0f, &targets[i], &nextTests[i]);
    EXPECT_EQ(7u, s_map.queries);
}

TEST_F(SndEnvTest, TheOcclusionCapFadesEverySoundDown) {
    // With nothing in the way the target stays at 1, so any occlusion in the record comes from the
    // cap.
    s_map.blocked = false;
    Start();
    SndSetEax(true);
    SndSetQuality(3);
    float target = 1.0f;
    uint32_t nextTest = 0;
    SndSoundEnvironment env;
    SndSoundEnvGetDefault(&env);
    SndOcclusionFadeTo(0.1f, 2000);
    int32_t last = 0;
    for (uint32_t ms = 0; ms < 2000; ms += 100) {
        Step(100);
        SndOcclusionUpdate();
        // The same record goes through every update, so the checks follow one sound and would
        // catch the level rising again during the fade.
        SndSoundEnvUpdate({3000.0f, 0.0f, -120.0f}, 0, &env, &target, &nextTest);
        EXPECT_LE(env.occlusion, last);
        last = env.occlusion;
    }
    // The cap of 0.1 is -2000 mB, reached after 20 steps of 100 ms.
    EXPECT_LE(env.occlusion, -2000);
    EXPECT_EQ(1.0f, target);  // clear, only capped
}

TEST(MapCore, WithoutAMapNothingIsLoadedAndNothingBlocks) {
    MapSetOps(nullptr);
    EXPECT_FALSE(MapIsCreated());
    float nearest = 0.0f;
    EXPECT_EQ(0u, MapQuerySight({0, 0, 0}, {100, 0, 0}, 0x1C, &nearest, 0.0f));
    s_map = ScriptedMap{};
    MapSetOps(&SCRIPTED_MAP);
    EXPECT_TRUE(MapIsCreated());
    // Equal ends are answered without asking the map, as the query count shows. Ends one unit
    // apart do reach it.
    EXPECT_EQ(0u, MapQuerySight({1, 2, 3}, {1, 2, 3}, 0x1C, &nearest, 0.0f));  // identical ends
    EXPECT_EQ(0u, s_map.queries);
    EXPECT_EQ(1u, MapQuerySight({1, 2, 3}, {1, 2, 4}, 0x1C, &nearest, 0.0f));
    EXPECT_EQ(0.5f, nearest);
    // This test has no fixture to clean up after it, so it must take the scripted map out itself.
    MapSetOps(nullptr);
}

}  // namespace

}  // namespace SndEnvTest_cpp
