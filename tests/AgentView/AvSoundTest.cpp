/*
 * Replaces the sound calls of the agent views with a recorder and checks what they would have
 * played: file, flags, place, range and script values. Where chance decides, the tests either look
 * ahead in the shared random generator or repeat the call and bound the counts. The music tests
 * build on the same fixture: they place characters, raise the alert, note a fight and let
 * simulated time pass, then read the battle value and music state that result. Cues are tested
 * apart from that, by key, distance and age.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvModelWorld.h"
#include "AgentView/AvMusic.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvTrigger.h"
#include "Base/Rtl/File.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Support/Fatal.h"

namespace AvSoundTest_cpp {

using namespace AvTest;

namespace {

// What the views asked of the game sound: each sound with its script values and whether
// it was released.
struct Played {
    uint32_t fileId;  // 0: a name that is no file id
    uint32_t flags;
    Coord3f at;
    float range;
    std::map<uint32_t, int32_t> values;
    bool released = false;
};
std::vector<Played> s_played;

// The handle is the entry's position in the record counted from 1, so the first one is not null.
// Clearing the record restarts the numbering, so a handle kept from before could name another
// sound.
HSound RecordPlay(const char16_t* name, uint32_t flags, const Coord3f& position, float range) {
    s_played.push_back({ExtractArchiveFileId(name, nullptr), flags, position, range, {}});
    return reinterpret_cast<HSound>(uintptr_t(s_played.size()));
}
Played& Of(HSound sound) {
    return s_played.at(reinterpret_cast<uintptr_t>(sound) - 1);
}
constexpr AvSoundOps kRecording = {
    .play3d = RecordPlay,
    .setScriptValue = [](HSound sound, uint32_t key, int32_t value) { Of(sound).values[key] = value; },
    .release = [](HSound sound) { Of(sound).released = true; },
};

// The agent-view clock's draws: the context generator's state, read without drawing.
RandState* Generator() {
    return static_cast<RandState*>(PropGet(PROP_ID_RANDOM));
}
uint32_t PeekRandom() {
    // Copying the state and putting it back makes this value the very one that the next RandNext
    // returns.
    const RandState saved = *Generator();
    const uint32_t value = RandNext();
    *Generator() = saved;
    return value;
}
// Draws until the next draw would let the crowd sound play.
void NextDrawPlaysCrowd() {
    // The winning draw is left for the code under test. This works only while the crowd roll is
    // the first draw a hit makes; the crowd tests keep to the default mask with its single target
    // bit.
    while (PeekRandom() % 6 != 0)
        RandNext();
}

uint32_t Count(uint32_t fileId) {
    return uint32_t(std::count_if(s_played.begin(), s_played.end(), [&](const Played& p) { return p.fileId == fileId; }));
}

class AvSoundTest : public AvModelWorld {
public:
    void SetUp() override {
        AvModelWorld::SetUp();
        s_played.clear();
        AvSoundSetOps(&kRecording);
        m_quality = SndGetQuality();
    }
    void TearDown() override {
        SndSetQuality(m_quality);
        AvSoundSetOps(nullptr);
        AvModelWorld::TearDown();
    }
    static void Hit(uint32_t category, uint32_t mask = 0x1, uint32_t own = 0) {
        AvSoundPlayImpact(nullptr, category, mask, {1, 2, 3}, 500.0f, false, false, own);
    }
    uint32_t m_quality = 0;
};

TEST_F(AvSoundTest, ImpactsPickTheirFileByCategoryAndTargetBitAndPassTheirScriptFlags) {
    const struct {
        // The target bit selects the sound within a category: 0x200 is bit 9 and still plays,
        // while 0x400 is bit 10 and is silent. File id 0 stands for silence here.
        uint32_t category, mask, fileId;
    } cases[] = {
        {1, 0x1, 0x137C7}, {2, 0x200, 0x13212}, {7, 0x10, 0x2ACD4}, {4, 0x100, 0x2ACCF},
        {0, 0x2, 0x1347A},  // no struck model: the table's category 3
        {1, 0x400, 0},      // a bit beyond the table plays nothing
    };
    for (const auto& c : cases) {
        s_played.clear();
        AvSoundInit();
        AvSoundPlayImpact(nullptr, c.category, c.mask, {1, 2, 3}, 500.0f, true, false, 1);
        if (!c.fileId) {
            EXPECT_TRUE(s_played.empty()) << c.category;
            continue;
        }
        ASSERT_EQ(s_played.size(), 1u) << c.category;
        EXPECT_EQ(s_played[0].fileId, c.fileId);
        // The 0x2000 comes with the last argument; the call below that passes 0 gives plain 0x1.
        EXPECT_EQ(s_played[0].flags, 0x2001u);
        EXPECT_EQ(s_played[0].range, 500.0f);
        // The whole map is compared, so a flag that is false must not be sent at all, not even as
        // 0.
        EXPECT_EQ(s_played[0].values, (std::map<uint32_t, int32_t>{{AV_SOUND_KEY_IMPACT_A, 1}}));
        EXPECT_TRUE(s_played[0].released);
    }
    s_played.clear();
    AvSoundPlayImpact(nullptr, 3, 0x1, {}, 0.0f, false, true, 0);
    ASSERT_EQ(s_played.size(), 1u);
    EXPECT_EQ(s_played[0].flags, 0x1u);
    EXPECT_EQ(s_played[0].values, (std::map<uint32_t, int32_t>{{AV_SOUND_KEY_IMPACT_B, 1}}));
    EXPECT_FATAL(Hit(1, 0), "targets");
}

TEST_F(AvSoundTest, AMaskOfTwoTargetsPicksEachEvenly) {
    for (int i = 0; i < 600; ++i)
        Hit(1, 0x5);
    EXPECT_EQ(Count(0x137C7) + Count(0x137CE), 600u);
    // Each file expects 300 of the 600 hits with a standard deviation of about 12, so 240 is
    // nearly five deviations away and chance will hardly break it.
    EXPECT_GT(Count(0x137C7), 240u);
    EXPECT_GT(Count(0x137CE), 240u);
}

TEST_F(AvSoundTest, AStruckModelAnswersForCategoryZeroBeforeTheTable) {
    // The second event of target bit 1, then the common fallback.
    const std::u16string both = File(0x6200, {1}, 1.0f, {}, 0, {{0x33D97C67, 0x6201}, {0x371374D6, 0x6202}});
    const std::u16string fallback = File(0x6210, {1}, 1.0f, {}, 0, {{0x371374D6, 0x6202}});
    const std::u16string none = File(0x6220, {1});
    const struct {
        // The model's own event wins, then its fallback event; with neither, the table answers
        // just as it does without a model.
        const std::u16string* file;
        uint32_t fileId;
    } cases[] = {{&both, 0x6201}, {&fallback, 0x6202}, {&none, 0x1347A}};
    for (const auto& c : cases) {
        s_played.clear();
        AvSoundPlayImpact(Create(*c.file), 0, 0x2, {}, 0.0f, false, false, 0);
        ASSERT_EQ(s_played.size(), 1u);
        EXPECT_EQ(s_played[0].fileId, c.fileId);
    }
}

TEST_F(AvSoundTest, SixteenHitsWithinSixSecondsMakeTheCrowdPossibleAndQuietRestartsTheCount) {
    constexpr uint32_t kCrowd = 0x13468;  // category 2's
    auto hitExpectingCrowd = [&](bool crowd, const char* when) {
        // With the draw fixed in its favour, a crowd that stays silent can only be held back by
        // the hit count.
        NextDrawPlaysCrowd();
        const uint32_t before = Count(kCrowd);
        Hit(2);
        EXPECT_EQ(Count(kCrowd) - before, crowd ? 1u : 0u) << when;
    };
    for (int i = 0; i < 15; ++i) {
        hitExpectingCrowd(false, "first fifteen");
        // Fifteen steps of 0.3 s put the sixteenth hit 4.5 s after the first, inside the six
        // seconds.
        AvTriggerUpdate(0.3f);
    }
    hitExpectingCrowd(true, "sixteenth");
    // A category without a crowd sound never plays one.
    NextDrawPlaysCrowd();
    Hit(1);
    EXPECT_EQ(Count(kCrowd), 1u);

    // After more than 12 s of quiet the count starts again at the hit: eight now and seven
    // 5.9 s later are fifteen; the next makes sixteen within the new window.
    AvTriggerUpdate(12.5f);
    for (int i = 0; i < 8; ++i)
        hitExpectingCrowd(false, "after the quiet");
    AvTriggerUpdate(5.9f);
    for (int i = 0; i < 7; ++i)
        hitExpectingCrowd(false, "end of the new window");
    hitExpectingCrowd(true, "sixteenth of the new window");

    // On each further hit the crowd comes with a chance of one in six.
    const uint32_t before = Count(kCrowd);
    // No time passes in this loop, so the crowd stays possible throughout. 600 hits at one in six
    // give 100 on average, and the bounds lie more than four standard deviations away.
    for (int i = 0; i < 600; ++i)
        Hit(2);
    const uint32_t crowds = Count(kCrowd) - before;
    EXPECT_GT(crowds, 60u);
    EXPECT_LT(crowds, 140u);
}

TEST_F(AvSoundTest, WhooshesAndScriptedHitsCarryTheirScriptValues) {
    const struct {
        float flight;
        // The value is the flight time in milliseconds less 220, but at least 100: 0.5 s gives 500
        // - 220 = 280, while 0.3 s gives 80 and is raised to 100.
        int32_t ms;
    } cases[] = {{0.3f, 100}, {0.22f, 100}, {0.5f, 280}, {2.0f, 1780}};
    for (const auto& c : cases) {
        s_played.clear();
        AvSoundPlayWhoosh(c.flight, {0, 0, 0}, {100, -200, 10}, 0);
        ASSERT_EQ(s_played.size(), 1u);
        EXPECT_EQ(s_played[0].fileId, AV_SOUND_FILE_WHOOSH);
        EXPECT_EQ(s_played[0].values, (std::map<uint32_t, int32_t>{{AV_SOUND_KEY_WHOOSH_MS, c.ms}})) << c.flight;
        // The sound sits nine tenths of the way from the first point to the second.
        EXPECT_NEAR(s_played[0].at.x, 90.0f, 1e-4f);
        EXPECT_NEAR(s_played[0].at.y, -180.0f, 1e-4f);
        EXPECT_NEAR(s_played[0].at.z, 9.0f, 1e-4f);
        EXPECT_TRUE(s_played[0].released);
    }
    s_played.clear();
    AvSoundPlayScriptedHit(3, 0x28, 7, {}, 1);
    ASSERT_EQ(s_played.size(), 1u);
    EXPECT_EQ(s_played[0].fileId, AV_SOUND_FILE_SCRIPTED_HIT);
    EXPECT_EQ(s_played[0].flags, 0x2001u);
    // The mask 0x28 has bits 3 and 5 set, and the target reported is the higher of them.
    EXPECT_EQ(s_played[0].values, (std::map<uint32_t, int32_t>{{AV_SOUND_KEY_HIT_CLASS, 3},
                                                               {AV_SOUND_KEY_HIT_STRENGTH, 7},
                                                               {AV_SOUND_KEY_HIT_TARGET, 5}}));
    EXPECT_TRUE(s_played[0].released);
}

TEST_F(AvSoundTest, GearPlaysByQualityAndTheFirstMatchingFlag) {
    const struct {
        // Quality 0 plays nothing, quality 1 only gear with own set, and quality 2 both. When
        // several flags are set, one decides: 0x242 holds 0x2, 0x40 and 0x200, and 0x2 wins;
        // without it, 0x240 gives another file. Flag 0x1 and kind 2 have no sound.
        uint32_t quality, kind, flags, own, fileId;
    } cases[] = {
        {0, 0, 0x20, 1, 0},       {1, 0, 0x20, 1, 0x382FB}, {1, 0, 0x20, 0, 0},
        {2, 0, 0x20, 0, 0x382FB}, {2, 1, 0x242, 0, 0x3828D}, {2, 1, 0x240, 0, 0x382CF},
        {2, 0, 0x40, 0, 0x382B9}, {2, 0, 0x1, 0, 0},         {2, 2, 0x20, 0, 0},
    };
    for (const auto& c : cases) {
        s_played.clear();
        SndSetQuality(c.quality);
        AvSoundPlayGear(c.kind, c.flags, {}, c.own);
        if (!c.fileId) {
            EXPECT_TRUE(s_played.empty()) << c.quality << " " << c.kind << " " << c.flags;
            continue;
        }
        ASSERT_EQ(s_played.size(), 1u);
        EXPECT_EQ(s_played[0].fileId, c.fileId);
        EXPECT_EQ(s_played[0].flags, c.own ? 0x2041u : 0x41u);
    }
}

TEST_F(AvSoundTest, FootstepsFindTheModelsSoundBySurfaceGaitAndFoot) {
    // Surfaces and gaits count from 1, with 20 entries to a surface, two for each gait. The offset
    // of 22 brings the first entry to 0; foot 1, gait 2, surface 3 lands at 1 + 60 + 4 - 22 = 43.
    auto index = [](uint32_t foot, uint32_t gait, uint32_t surface) { return foot + 20 * surface + 2 * gait - 22; };
    EXPECT_EQ(AvSoundFootstepEvent(index(0, 1, 1)), 0xD5197425u);
    EXPECT_EQ(AvSoundFootstepEvent(index(1, 1, 1)), 0xD51974AFu);
    std::set<uint32_t> distinct;
    for (uint32_t i = 0; i < AV_SOUND_FOOTSTEPS; ++i)
        distinct.insert(AvSoundFootstepEvent(i));
    EXPECT_EQ(distinct.size(), AV_SOUND_FOOTSTEPS - 20);  // surface 12 repeats surface 2

    HModel model = Create(File(0x6300, {1}, 1.0f, {}, 0,
                               {{AvSoundFootstepEvent(index(0, 4, 2)), 0x6302},
                                {AvSoundFootstepEvent(index(1, 2, 3)), 0x6301}}));
    const struct {
        uint32_t foot, gait, surface, fileId;
    } cases[] = {
        {1, 2, 3, 0x6301}, {1, 0, 3, 0x6301},  // gait 0 is 2
        {0, 4, 12, 0x6302},                    // as surface 2
        {0, 4, 3, 0}, {0, 4, 13, 0},           // no sound; beyond the table
    };
    for (const auto& c : cases) {
        s_played.clear();
        AvSoundPlayFootstep(model, c.foot, c.gait, c.surface, {}, 1);
        EXPECT_EQ(s_played.empty() ? 0u : s_played[0].fileId, c.fileId) << c.foot << c.gait << c.surface;
    }
    // Surface 0 is a fatal error, whereas surface 13, past the end of the table, is just silent.
    EXPECT_FATAL(AvSoundPlayFootstep(model, 0, 1, 0, {}, 0), "tileType");
    EXPECT_FATAL(AvSoundPlayEffect(1, {}, 0), "effect < SOUND_EFFECTS");
}

// ---- Combat music ----

struct MusicScript {
    std::map<uint32_t, uint32_t> relation;
    uint32_t mapMode = 1;
};
MusicScript s_music;
constexpr AvCharQueries kMusicQueries = {
    .ownAgent = [] { return 0u; },
    .agentGetRelation = [](uint32_t agentId) { return s_music.relation[agentId]; },
    .markerGetPosition = [](uint32_t, AgentPoint* p) { *p = {}; return false; },
    .mapMode = [] { return s_music.mapMode; },
};

class AvMusicTest : public AvSoundTest {
public:
    void SetUp() override {
        AvSoundTest::SetUp();
        s_music = {};
        AvSetCharQueries(&kMusicQueries);
        SndSetMusicState(0, 0);
        SetCamera(0, 0, 0, 1, 0, 0);
    }
    void TearDown() override {
        // Alerts are counted. A test that stops at a failed assertion, or adds an alert without
        // releasing it, leaves some behind, and they would reach the next test.
        while (ManagerIsAlert())
            ManagerAlertRelease();
        SndSetMusicState(0, 0);
        AvSetCharQueries(nullptr);
        AvSoundTest::TearDown();
    }
    // A character at x with a presented level: allegiance 1 counted (the party) or 3 (a foe).
    IAgentView::CViewChar* Char(uint32_t id, uint32_t allegiance, uint32_t level, float x, uint32_t flags = 0,
                                bool counted = true) {
        s_music.relation[id] = allegiance;
        EXPECT_TRUE(AgAgentCreate(Standing(id, x, 0.0f)));
        AgentUpdate(0);
        AvCreateCharView(id, 1);
        auto* view = static_cast<IAgentView::CViewChar*>(AvCharFind(id));
        view->m_dataVisible.level = uint8_t(level);
        view->m_state2 |= flags | (allegiance == 1 && counted ? uint32_t(AV_CHAR_COUNTED) : 0u);
        return view;
    }
    static void Seconds(float seconds) {
        // Time moves in whole steps of 0.25 s, so 1.1 becomes five steps or 1.25 s, and 0 runs
        // none.
        for (float t = 0.0f; t < seconds; t += 0.25f)
            AvUpdate(0.25f);
    }
    static int32_t Battle() { return SndGetValue(AV_MUSIC_VALUE_BATTLE); }
};

TEST_F(AvMusicTest, IntensityWeighsNearFoesAgainstThePartysLevels) {
    Char(1, 1, 12, 0.0f);
    Char(2, 1, 8, 50.0f);
    Char(3, 1, 30, 80.0f, 0, false);  // uncounted members add nothing
    const struct {
        // The intensity is the foe's weight over the counted party levels, 12 + 8 = 20, and a
        // battle needs at least 0.5. Level 10 just reaches it; level 30 beyond 1200 weighs 30 / 3
        // = 10 and does too; a boss of level 3 weighs 12 and gives 0.6.
        uint32_t level, flags;
        float x;
        int32_t boss;
        bool battle;
    } cases[] = {
        {10, 0, 500.0f, 0, true},                  // 10 / 20
        {9, 0, 500.0f, 0, false},                  // 0.45
        {30, 0, 1500.0f, 0, true},                 // beyond 1200: a third
        {28, 0, 1500.0f, 0, false},                // 9 / 20
        {40, 0, 2500.0f, 0, false},                // out of reach
        {3, AV_CHAR_GLOW, 500.0f, 1, true},        // a boss counts four times
            };
    uint32_t id = 10;
    for (const auto& c : cases) {
        ++id;
        IAgentView::CViewChar* foe = Char(id, 3, c.level, c.x, c.flags);
        ManagerAlertAdd();
        AvMusicNoteFight();
        Seconds(1.1f);
        EXPECT_EQ(Battle(), c.battle ? 1 : 0) << c.level << " at " << c.x;
        EXPECT_EQ(SndGetMusicState(), c.battle ? 2 : 0);
        // The foe goes and time passes: the battle ends and leaves what it was.
        foe->m_dataVisible.level = 0;
        Seconds(6.0f);
        EXPECT_EQ(Battle(), 0);
        EXPECT_EQ(SndGetMusicState(), 0);
        if (c.battle) {
            EXPECT_EQ(SndGetValue(AV_MUSIC_VALUE_BOSS), c.boss) << c.level;
        }
        ManagerAlertRelease();
        AvCharRelease(id);
    }
}

TEST_F(AvMusicTest, BattleNeedsAGameMapAnAlertAndARecentFight) {
    Char(1, 1, 10, 0.0f);
    // A foe of level 20 against a party of 10 gives intensity 2, well over the threshold, so only
    // the conditions varied below can prevent a battle.
    Char(2, 3, 20, 300.0f);
    const struct {
        uint32_t mapMode;
        bool alert;
        float sinceFight;
        bool battle;
    } cases[] = {
        {1, true, 0.0f, true}, {0, true, 0.0f, false}, {1, false, 0.0f, false}, {1, true, 31.0f, false},
    };
    for (const auto& c : cases) {
        s_music.mapMode = c.mapMode;
        // The wait comes after the fight is noted and before the alert: 31 s of it makes the fight
        // too old although the alert is fresh.
        AvMusicNoteFight();
        Seconds(c.sinceFight);
        if (c.alert)
            ManagerAlertAdd();
        Seconds(1.1f);
        EXPECT_EQ(Battle(), c.battle ? 1 : 0) << c.mapMode << c.alert << c.sinceFight;
        EXPECT_EQ(SndGetMusicState(), c.battle ? 2 : 0);
        if (c.alert)
            ManagerAlertRelease();
        // Out of the alert for 30 s ends any battle.
        Seconds(31.0f);
        EXPECT_EQ(Battle(), 0);
    }
    // The sound scripts' callback ends the battle once the fight has calmed.
    ManagerAlertAdd();
    AvMusicNoteFight();
    Seconds(1.1f);
    ASSERT_EQ(SndGetMusicState(), 2);
    // The callback ends nothing while the intensity is high. Lowering the foe to level 2 makes it
    // 2 / 10 = 0.2, and after another second the same call returns the music to state 0.
    SndInvokeCallback(AV_MUSIC_CALLBACK_KEY);
    EXPECT_EQ(SndGetMusicState(), 2);  // intensity 2.0
    static_cast<IAgentView::CViewChar*>(AvCharFind(2))->m_dataVisible.level = 2;
    Seconds(1.0f);
    SndInvokeCallback(AV_MUSIC_CALLBACK_KEY);
    EXPECT_EQ(SndGetMusicState(), 0);
}

TEST_F(AvMusicTest, CuesKeepFourPerCategoryForTwelveSeconds) {
    constexpr uint32_t kCategory0 = 0x363540B9, kCategory2 = 0x43394F1D;
    std::vector<uint32_t> keys;
    AvMusicCue(1, {10, 0, 0}, kCategory0);
    AvMusicGetCues(0, &keys);
    EXPECT_TRUE(keys.empty());  // only in music states 1 and 3
    SndSetMusicState(1, 0);
    for (uint32_t key = 1; key <= 5; ++key)
        AvMusicCue(key, {10, 0, 0}, kCategory0);
    AvMusicGetCues(0, &keys);
    EXPECT_EQ(keys, (std::vector<uint32_t>{2, 3, 4, 5}));
    AvMusicCue(3, {10, 0, 0}, kCategory0);  // the same key moves to the end
    // The reach is 1800: this cue is one unit too far and is dropped, while the one at exactly
    // 1800 below is kept. The unknown category key on the next line is dropped as well.
    AvMusicCue(9, {1801, 0, 0}, kCategory2);
    AvMusicCue(9, {10, 0, 0}, 0x12345678);
    AvMusicUpdate(6.0f);
    AvMusicCue(7, {0, 1800, 0}, kCategory2);
    AvMusicGetCues(0, &keys);
    // Key 2 is gone too: cueing key 3 again into a full category also cost the oldest entry,
    // turning 2, 3, 4, 5 into 4, 5, 3.
    EXPECT_EQ(keys, (std::vector<uint32_t>{4, 5, 3}));
    AvMusicGetCues(2, &keys);
    EXPECT_EQ(keys, (std::vector<uint32_t>{7}));
    AvMusicCancelCue(4);
    AvMusicUpdate(6.0f);  // twelve seconds on: only the later cue lives
    AvMusicGetCues(0, &keys);
    EXPECT_TRUE(keys.empty());
    AvMusicGetCues(2, &keys);
    EXPECT_EQ(keys, (std::vector<uint32_t>{7}));
    // In state 4 the next update clears the cues, even though key 7 has about half its time left.
    SndSetMusicState(4, 0);
    AvMusicUpdate(0.1f);
    AvMusicGetCues(2, &keys);
    EXPECT_TRUE(keys.empty());
    // Track 22 puts the music in state 0 and track 3 in state 4, while track 23 leaves the state
    // as it is.
    AvMusicPlayTrack(22);
    EXPECT_EQ(SndGetMusicState(), 0);
    AvMusicPlayTrack(3);
    EXPECT_EQ(SndGetMusicState(), 4);
    AvMusicPlayTrack(23);
    EXPECT_EQ(SndGetMusicState(), 4);
}

}  // namespace

}  // namespace AvSoundTest_cpp
