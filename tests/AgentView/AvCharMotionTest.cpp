// Character animation and movement: the movement tables, the combat stance, ambient idles,
// death and resurrection, knock-downs, animation ends, footsteps and the speed limits, on
// character views whose composites are models written by the test.
#include "AvCharMotion.h"
namespace AvTest {
namespace AvCharMotionTest_cpp {
namespace {

// Each expected row is looked up as table by sector, so the table number in a case says which rule
// must win and the sector which direction was faced. The checks after the loops cover the exact
// thresholds and a standing character.
TEST(AvCharMoveTest, EveryTableByEightSectorsAndTheStandingTurns) {
    // Rows by sector, for the slowed, sprint, run in combat, run and walk tables.
    constexpr uint32_t kTables[5][8] = {{29, 29, 29, 20, 18, 19, 29, 29},
                                        {30, 30, 26, 20, 18, 19, 25, 30},
                                        {21, 23, 26, 20, 18, 19, 25, 22},
                                        {24, 28, 26, 20, 18, 19, 25, 27},
                                        {17, 17, 17, 20, 18, 19, 17, 17}};
    // The last field is an index into kTables, not a row: 0 is slowed, 1 sprint, 2 run in combat,
    // 3 run, 4 walk.
    struct Case {
        float speed;
        uint32_t status;
        bool player;
        bool combat;
        uint32_t table;
    };
    // The order of precedence shows in the cases. Status 0x8 gives the slowed table even at 400
    // for a player in combat. At 315.01 a player out of combat sprints, a non-player in combat
    // takes the combat run, and a non-player out of combat just runs. Below 150 combat no longer
    // matters: 149.99 in combat is still a walk.
    const Case cases[] = {
        {400.0f, 0x8, true, true, 0},   {315.01f, 0, true, false, 1},   {315.01f, 0, false, true, 2},
        {150.01f, 0, false, true, 2},   {150.01f, 0, true, false, 3},   {315.01f, 0, false, false, 3},
        {314.99f, 0, true, false, 3},   {149.99f, 0, false, true, 4},   {20.0f, 0, true, false, 4},
    };
    // A facing off the axes makes the sectors depend on the angle between velocity and facing; a
    // choice made from world directions would fail here.
    const float facingAngle = 0.5f;
    const float f[2] = {std::cos(facingAngle), std::sin(facingAngle)};
    for (const Case& c : cases) {
        for (uint32_t sector = 0; sector < 8; ++sector) {
            // Sector k lies k eighths of a turn clockwise of the facing.
            const float angle = facingAngle - float(sector) * std::numbers::pi_v<float> / 4.0f;
            // The length of the vector is the speed of the case, so one vector carries both what
            // the thresholds and what the sectors are judged by.
            const float v[2] = {c.speed * std::cos(angle), c.speed * std::sin(angle)};
            EXPECT_EQ(AvCharChooseMove(v, f, 0, c.status, c.player, c.combat), kTables[c.table][sector])
                << "speed " << c.speed << " table " << c.table << " sector " << sector;
        }
    }
    // Backwards-left at 45 degrees, facing +x: c = -0.7071 with the left sign.
    const float ahead[2] = {1.0f, 0.0f};
    // The components are about -141.4 and 141.4, a speed of 200. The direction is 135 degrees
    // counter-clockwise of the facing, which is 225 clockwise: sector 5, row 19 of the combat run.
    const float backLeft[2] = {-200.0f * std::numbers::sqrt2_v<float> / 2, 200.0f * std::numbers::sqrt2_v<float> / 2};
    EXPECT_EQ(AvCharChooseMove(backLeft, ahead, 0, 0, false, true), kTables[2][5]);
    // Exactly 150 and 315 units a second ahead: the run and the sprint tables.
    const float run[2] = {150.0f, 0.0f}, sprint[2] = {315.0f, 0.0f}, walk[2] = {149.99f, 0.0f};
    EXPECT_EQ(AvCharChooseMove(run, ahead, 0, 0, false, false), 24u);
    EXPECT_EQ(AvCharChooseMove(sprint, ahead, 0, 0, true, false), 30u);
    EXPECT_EQ(AvCharChooseMove(walk, ahead, 0, 0, false, false), 17u);
    const float still[2] = {0.0f, 0.0f};
    // With no velocity the third argument decides: the turn flags give rows 31 and 32, and without
    // one the answer is CHAR_ANIMATIONS, which callers must not take for a row to play.
    EXPECT_EQ(AvCharChooseMove(still, ahead, AV_FLAG_TURN_UP, 0, true, false), 31u);
    EXPECT_EQ(AvCharChooseMove(still, ahead, AV_FLAG_TURN_DOWN, 0, true, false), 32u);
    EXPECT_EQ(AvCharChooseMove(still, ahead, 0, 0, true, false), CHAR_ANIMATIONS);
}

TEST_F(AvCharMotionTest, AWalkingAgentWalksRunsAndGoesIdleWhereItStops) {
    // The three rows are those the test expects to see, each with its own sequence code, so
    // m_sequenceId can be told apart as well as m_animation.
    Rows(0x5100, {{Code(2), 1.0f}, {Code(17), 0.8f}, {Code(24), 0.6f}});
    Class(kMonster + 1, kClassOneOff);
    CViewChar* view = Char(1, kMonster + 1);
    Step(0.05f);
    EXPECT_EQ(view->m_animation, 2u);
    // The character is neither a player nor in combat, so only the 150 threshold matters: half
    // speed must stay below it for row 17, full speed must reach it for row 24.
    for (const auto& [fraction, row] : {std::pair{0.5f, 17u}, std::pair{1.0f, 24u}}) {
        SCOPED_TRACE(fraction);
        // The target is taken anew from the present position on each pass, far enough ahead that
        // the agent is still under way after ten frames, half a second in all.
        AgentPoint target = {view->m_pos[0] + 2000.0f, 0.0f, 0, 0};
        AgentMoveTo(1, target, fraction, 0, 1);
        for (int frame = 0; frame < 10; ++frame) {
            // The agent's time and the view's time are advanced separately, 50 here and 0.05 in
            // the step; both must move by the same amount or the view would see a wrong speed.
            AgentUpdate(50);
            Step(0.05f);
        }
        EXPECT_EQ(view->m_animation, row);
        EXPECT_EQ(view->m_sequenceId, Code(row));
        EXPECT_TRUE(view->m_state & AV_CHAR_MOVING);
    }
    // A move to the spot where the agent already stands ends the walk, and the view must then fall
    // back to idle without being told.
    AgentPoint here = {view->m_pos[0], 0.0f, 0, 0};
    AgentMoveTo(1, here, 1.0f, 0, 2);
    for (int frame = 0; frame < 10; ++frame) {
        AgentUpdate(50);
        Step(0.05f);
    }
    EXPECT_EQ(view->m_animation, 2u);
    EXPECT_FALSE(view->m_state & AV_CHAR_MOVING);
}

TEST_F(AvCharMotionTest, TheStanceLastsFourSecondsAfterTheLastCombatEventAndCountsTheAlert) {
    // Row 7 is there beside the combat idle 3 because the stance may change over to it while it
    // lasts; the checks during the stance accept either.
    Rows(0x5200, {{Code(2), 1.0f}, {Code(3), 1.0f}, {Code(7), 1.0f}});
    Class(kMonster + 1, kClassOneOff | kClassHero);  // counted outside game maps
    Class(kMonster + 2, kClassOneOff);
    for (const uint32_t classId : {kMonster + 1, kMonster + 2}) {
        SCOPED_TRACE(classId);
        const bool counted = classId == kMonster + 1;
        CViewChar* view = Char(classId - kMonster, classId);
        Step(0.05f);
        view->CombatStanceEnter();
        EXPECT_EQ(view->m_animation, 3u) << "the idle takes the combat idle";
        EXPECT_EQ(ManagerIsAlert(), counted);
        // The second event comes 3.0 s after the first. At 3.9 s more the stance is 6.9 s old but
        // only 3.9 s from its renewal, so it still holds; another 0.2 s makes 4.1 s and ends it.
        // Without the renewal it would have ended 1 s into the second run.
        Run(3.0f);
        view->CombatStanceEnter();
        Run(3.9f);
        EXPECT_TRUE(view->m_state2 & AV_CHAR_COMBAT) << "renewed by the second event";
        EXPECT_TRUE(view->m_animation == 3 || view->m_animation == 7);
        Run(0.2f);
        EXPECT_FALSE(view->m_state2 & AV_CHAR_COMBAT);
        // This holds for the uncounted class from the start; for the counted one it shows that the
        // end of the stance gives back what its start added.
        EXPECT_FALSE(ManagerIsAlert());
        EXPECT_EQ(view->m_animation, 2u);
        Gone(classId - kMonster);
    }
}

TEST_F(AvCharMotionTest, AmbientIdlesAreArmedByKindAndPlayFromTheirIdle) {
    Rows(0x5300, {{Code(2), 1.0f}, {Code(6), 0.5f}});
    Class(kMonster + 1, 0);
    Class(kMonster + 2, kClassOneOff);
    Class(kMonster + 3, 0);
    struct Case {
        uint32_t classId;
        uint32_t playerId;
        float low, high;
    };
    // The three kinds differ in class flags and player id: no flag waits 5 to 15 s, kClassOneOff
    // 60 to 400 s, and a view made with a player id 5 to 20 s. Only the bounds are checked, as the
    // delay itself is not fixed.
    for (const Case& c : {Case{kMonster + 1, 0, 5.0f, 15.0f}, Case{kMonster + 2, 0, 60.0f, 400.0f},
                          Case{kMonster + 3, 7, 5.0f, 20.0f}}) {
        SCOPED_TRACE(c.classId);
        CViewChar* view = Char(c.classId - kMonster, c.classId, c.playerId);
        // Read straight after creation, before a step moves the clock, so the remaining time is
        // the full delay; creating the view must arm exactly one trigger of type 9.
        const std::vector<float> due = Due(view, 9);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_GE(due[0], c.low);
        EXPECT_LE(due[0], c.high);
    }
    // The loop leaves its characters standing, so the first one is found again by its agent id.
    CViewChar* view = static_cast<CViewChar*>(AvCharFind(1));
    Step(0.05f);
    // Fired by hand, which spares running up to 15 s of frames. Row 6 lasts 0.5 s, so the 0.6 s
    // run below goes past its end.
    AvTriggerFire(Pending(view, 9));
    EXPECT_EQ(view->m_animation, 6u);
    ASSERT_EQ(Due(view, 9).size(), 1u) << "re-armed";
    Run(0.6f);
    EXPECT_EQ(view->m_animation, 2u) << "the ambient idle goes back to its idle";
}

// A character's loot is carried hidden until its death is presented, or until its view goes
// while it lies dead; a living character's view going keeps it hidden.
TEST_F(AvCharMotionTest, CarriedLootFallsWhenTheDeathIsShownOrTheDeadViewGoes) {
    // Static, because the item code is given its address and uses it after this statement. In the
    // record answer the comma expression first fills the record and then returns true; its 0x5500
    // is the model file written below.
    static constexpr AvItemQueries kLoot = {
        .record = [](uint32_t, AvItemRecord* out) { return *out = {7, 0, 0x5500, 0, 0}, true; },
        .name = [](uint32_t, uint32_t style) -> const void* { return TextEncodeId(style); },
        .otherName = [](uint32_t) -> const void* { return TextEncodeId(300); },
        .compositeModel = [](uint32_t, const float*) -> HModel { return nullptr; },
    };
    FakeAgentViewRemoveMakers();  // real item views
    AvItemSetQueries(&kLoot);
    File(0x5500, {AV_ITEM_SEQ_GROUND});
    Rows(0x5400, {{Code(2), 1.0f}, {Code(62), 1.5f}});
    Class(kMonster + 1, kClassOneOff);
    // An item without a view counts as not shown, the same as one whose flag is clear.
    auto shown = [](uint32_t item) {
        auto* view = static_cast<IAgentView::CItemView*>(ManagerFindItem(item));
        return view && (view->m_flags & AV_ITEM_SHOWN);
    };
    // The carry event comes before the item's agent and view exist, so the carrier is already
    // known when the view is made and the item can start out hidden.
    auto carry = [](uint32_t item, uint32_t carrier) {
        AvOnCarryEvent(item, carrier);
        EXPECT_TRUE(AgAgentCreate(Standing(item, 30.0f, 0.0f)));
        AgentUpdate(0);
        AvCreateItemView(item, 1);
    };
    // Agent 1 will be dead without its death shown, agent 2 stays alive, and agent 3 dies in the
    // ordinary way; items 90, 91 and 92 are theirs in that order.
    CViewChar* dying = Char(1, kMonster + 1);
    Char(2, kMonster + 1);
    CViewChar* dead = Char(3, kMonster + 1);
    carry(90, 1);
    carry(91, 2);
    carry(92, 3);
    // The status is queued, the flush makes the death pending, and the next step starts the dying
    // animation, which is the moment the loot may fall.
    dead->EffectStatus(AV_CHAR_STATUS_DEAD, false);
    dead->EffectFlush();
    Step(0.05f);
    EXPECT_TRUE(shown(92)) << "the death shown lets the loot fall";
    for (uint32_t item : {90u, 91u})
        EXPECT_FALSE(shown(item)) << item;

    AvCharRelease(2);
    EXPECT_FALSE(shown(91)) << "a living carrier's view going drops nothing";
    // The bit is written straight into the visible data, past the effect queue, so no death
    // animation starts and the release itself has to let the loot go.
    dying->m_dataVisible.status |= AV_CHAR_STATUS_DEAD;  // presented dead, its death not yet shown
    AvCharRelease(1);
    EXPECT_TRUE(shown(90));
    // The queries are withdrawn so that their answers do not outlast this test.
    AvItemSetQueries(nullptr);
}

TEST_F(AvCharMotionTest, DeathGoesPendingThenDyingThenDeadAndResurrectionRises) {
    Rows(0x5400, {{Code(2), 1.0f}, {Code(62), 1.5f}, {Code(34), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    // Both passes die and rise alike; the health present at the resurrection only decides whether
    // an error line is written.
    for (const float health : {0.0f, 0.5f}) {
        SCOPED_TRACE(health);
        CViewChar* view = Char(1, kMonster + 1);
        AvSetViewAgent(1);
        Step(0.05f);
        // Messages are stored as pairs of message id and data, so after this clear one message
        // makes a vector of two numbers, the second being the agent id.
        s_posted.clear();
        view->EffectStatus(AV_CHAR_STATUS_DEAD, false);
        view->EffectFlush();
        EXPECT_TRUE(view->m_state2 & AV_CHAR_DEATH_PENDING);
        EXPECT_FALSE(view->m_state2 & AV_CHAR_DEAD);
        Step(0.05f);
        EXPECT_EQ(view->m_animation, 62u);
        EXPECT_TRUE(view->m_state2 & AV_CHAR_DEAD);
        EXPECT_FALSE(view->m_state2 & AV_CHAR_DEATH_PENDING);
        // Row 62 lasts 1.5 s: after 1.0 s nothing may be posted, and the further 0.6 s passes the
        // end.
        Run(1.0f);
        EXPECT_TRUE(s_posted.empty());
        Run(0.6f);
        EXPECT_EQ(s_posted, (std::vector<uint32_t>{UI_MSG_AV_CHAR_DYING_DONE, 1}));
        EXPECT_EQ(view->m_animation, 62u) << "the dead lie still";

        // The health has to be in place before the status is cleared, because the resurrection
        // looks at it.
        view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].valueB = health;
        s_posted.clear();
        // Emptied here so that the count below takes in only lines written from the resurrection
        // on.
        m_log.TakeAll();
        // No flush is called this time: the following step alone must bring the change to view.
        view->EffectStatus(0, false);
        Step(0.05f);
        EXPECT_EQ(view->m_animation, 34u);
        EXPECT_FALSE(view->m_state2 & AV_CHAR_DEAD);
        EXPECT_EQ(s_posted, (std::vector<uint32_t>{UI_MSG_AV_CHAR_RESURRECTED, 1}));
        EXPECT_EQ(Logged("Health non-zero on resurrect"), health != 0.0f ? 1u : 0u);
        Run(1.0f);
        EXPECT_EQ(view->m_animation, 2u);
        Gone(1);
    }
}

// Fall and rise last 1 s and 2 s. In 1.5 s both must play at double speed, the rise starting at
// 0.5. In 4 s they are not slowed down: the rise starts at 4 - 2 = 2 s, and the character lies
// still for the second between.
TEST_F(AvCharMotionTest, AKnockDownFitsFallAndRiseIntoItsDuration) {
    Rows(0x5500, {{Code(2), 1.0f}, {Code(56), 1.0f}, {Code(58), 2.0f}});
    Class(kMonster + 1, kClassOneOff);
    struct Case {
        float seconds;
        float speed;  // both parts play at it
        float riseAt;
    };
    for (const Case& c : {Case{1.5f, 2.0f, 0.5f}, Case{4.0f, 1.0f, 2.0f}}) {
        SCOPED_TRACE(c.seconds);
        CViewChar* view = Char(1, kMonster + 1);
        Step(0.05f);
        view->EffectKnockDown(c.seconds);
        view->EffectFlush();
        EXPECT_EQ(view->m_animation, 56u);
        EXPECT_FLOAT_EQ(view->m_animSpeed, c.speed);
        // The trigger of type 19 starts the rise, so its due time is where the rise begins within
        // the duration.
        const std::vector<float> due = Due(view, 19);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_FLOAT_EQ(due[0], c.riseAt);
        AvTriggerFire(Pending(view, 19));
        EXPECT_EQ(view->m_animation, 58u);
        EXPECT_FLOAT_EQ(view->m_animSpeed, c.speed);
        Gone(1);
    }
}

TEST_F(AvCharMotionTest, AnAnimationsEndChoosesTheNext) {
    Rows(0x5600, {{Code(2), 1.0f}, {Code(3), 1.0f}, {Code(7), 1.0f}, {Code(4), 1.0f}, {Code(41), 0.5f},
                  {Code(56), 1.0f}, {Code(57), 1.0f}, {Code(12), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    struct Case {
        uint32_t from;
        std::set<uint32_t> next;
        bool combat;
    };
    // Rows 5, 6 and 8 have no sequence in the file above, yet an end trigger is expected for them
    // too. Row 41 is the one case that ends in the combat stance, where either combat idle may
    // follow; row 2 follows itself.
    const Case cases[] = {{4, {0}, false},  {5, {1}, false},  {6, {2}, false},    {8, {2}, false},
                          {12, {2}, false}, {56, {57}, false}, {41, {3, 7}, true}, {2, {2}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        CViewChar* view = Char(1, kMonster + 1);
        view->PlayAnimation(c.from);
        // A step of zero length hands the sequence to the model without moving the clock, so the
        // end trigger is set but not yet due and can be fired by hand.
        Step(0.0f);
        CTrigger* end = Pending(view, 3);
        ASSERT_NE(end, nullptr);
        AvTriggerFire(end);
        EXPECT_TRUE(c.next.count(view->m_animation)) << view->m_animation;
        EXPECT_EQ((view->m_state2 & AV_CHAR_COMBAT) != 0, c.combat);
        Gone(1);
    }
}

TEST_F(AvCharMotionTest, FootstepsFallAtTheWalksEventsForTheOwnCharacterOnly) {
    Rows(0x5700, {{Code(2), 1.0f}, {Code(17), 1.0f, {{2, 0.25f}, {6, 0.75f}}}});
    Class(kMonster + 1, kClassOneOff);
    // The script is filled after SetUp has reset it, and kQueries reads it at each call, so the
    // values take effect for the views made below.
    s_script.ownPlayer = 7;
    s_script.mapMode = 2;
    for (const uint32_t playerId : {7u, 8u}) {
        SCOPED_TRACE(playerId);
        CViewChar* view = Char(1, kMonster + 1, playerId);
        view->PlayAnimation(17);
        Step(0.0f);
        // The row lasts 1 s and no time has passed, so the two events give step triggers due at
        // 0.25 and 0.75 s; player 8 walks the same row and gets none.
        EXPECT_EQ(Due(view, 10), playerId == 7 ? (std::vector<float>{0.25f, 0.75f}) : std::vector<float>{});
        Gone(1);
    }
}

TEST_F(AvCharMotionTest, ANearCharacterCastsAShadowAndItsFootstepsLeavePrintsOfItsKind) {
    Rows(0x5B00, {{Code(2), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    // The characters stand on y = 0: a map around the origin.
    const float rect[4] = {-1000.0f, -1000.0f, 1000.0f, 1000.0f};
    std::copy(rect, rect + 4, MapGet()->parameters.rect);
    // Footprints are shut down and started again after the map rectangle is set, so that they
    // start with this map and with no prints from before.
    AvFootprintShutdown();
    AvFootprintInit();
    const struct {
        uint32_t secondWord;  // 0x200: prints of the first pair of kinds
        float uLow, uHigh;
    } cases[] = {{0, 0.0f, 0.5f}, {0x200, 0.5f, 1.0f}};
    uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondWord);
        // The id also sets the position, x = 100 and then 200, so the second character's print
        // falls on a fresh spot and is not taken for a repeat of the first.
        CViewChar* view = Char(++id, kMonster + 1);
        view->m_state2 |= c.secondWord;
        // This puts the camera about 424 units from the point it looks at, near enough for a
        // shadow; the later one is about 3015 away.
        SetCamera(view->m_pos[0], -300.0f, -300.0f, view->m_pos[0], 0.0f, 0.0f);
        Step(0.05f);
        EXPECT_NE(view->m_shadow, nullptr);
        // Both feet step on one spot: one print, of the character's kind.
        view->TriggerCreate(0.01f, 10, 0, 0);
        // Both triggers fall due within the one step of 0.05 s. The second foot finds the spot
        // taken, so each character adds one print and the queue length equals the id.
        view->TriggerCreate(0.02f, 10, 1, 0);
        Step(0.05f);
        const AvFootprintChunk* chunk = AvFootprintFindChunk(0, 0);
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->queue.size(), id);
        const auto* v = reinterpret_cast<const AvFootprintVertex*>(chunk->vertices.data());
        // The newest print's vertices are the last ones in use, so the loop starts at the total
        // less that print's own count. Their u must stay in the half of the texture for the kind,
        // with a little room for rounding.
        for (uint32_t i = chunk->vertexCount - chunk->queue.back().vertexCount; i < chunk->vertexCount; ++i) {
            EXPECT_GE(v[i].u, c.uLow - 1e-6f);
            EXPECT_LE(v[i].u, c.uHigh + 1e-6f);
        }
        // Beyond the shadow distance the shadow goes.
        SetCamera(view->m_pos[0], -3000.0f, -300.0f, view->m_pos[0], 0.0f, 0.0f);
        Step(0.05f);
        EXPECT_EQ(view->m_shadow, nullptr);
        Gone(id);
    }
}

TEST_F(AvCharMotionTest, SpeedsAboveFiftyAndOverlongFramesAreLoggedAndSurvived) {
    Rows(0x5800, {{Code(2), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    CViewChar* view = Char(1, kMonster + 1);
    // The idle lasts 1 s, so fitting it into 1/51 s would need a speed of 51. That is above the
    // limit of 50: it is logged and the speed is 1, not 50. At 1/49 s the speed of 49 is taken as
    // it is.
    view->PlayAnimationTimed(2, 1.0f / 51.0f);
    EXPECT_EQ(view->m_animSpeed, 1.0f);
    EXPECT_EQ(Logged("Animation scale limit exceeded"), 1u);
    view->PlayAnimationTimed(2, 1.0f / 49.0f);
    EXPECT_NEAR(view->m_animSpeed, 49.0f, 1e-3f);
    EXPECT_EQ(Logged("Animation scale limit exceeded"), 0u);
    AvModelList models;
    // Collected at speed 49, a frame of 300 s becomes 300 * 49 = 14,700 s of animation.
    view->CollectModels(0, 300.0f, &models);
    // The list holds handles that the caller must close, or the models would stay referenced after
    // the test.
    for (HandleRec* model : models)
        HandleClose(model);
    EXPECT_EQ(Logged("scale=49"), 1u) << "a scaled time of 14,700 s is clamped";
}

TEST_F(AvCharMotionTest, AttacksLandOnTheirImpactWithAWindUpWhenTheSwingIsEarly) {
    Rows(0x5A00, {{Code(2), 1.0f}, {Code(35), 1.0f}, {Code(41), 1.0f, {{1, 0.3f}}}, {Code(42), 1.0f, {{1, 0.3f}}}});
    Class(kMonster + 1, kClassOneOff);
    struct Case {
        float interval;
        bool alternate;
        uint32_t now;          // the animation playing at once
        float speed;           // of the attack animation
        float impact;          // the type-6 trigger
        float windUpEnd;       // the type-4 trigger, or none (negative)
        float secondStrike;    // the type-7 trigger, or none (negative)
    };
    // The impact is due at half the interval, the animation's own event at 0.3 s. For 0.6 they
    // agree. For 0.68 the impact is at 0.34, only 0.04 late, so the swing is slowed to 0.3 / 0.34.
    // For 1.0 it is 0.2 s late, so row 35 plays for 0.2 s and the swing follows at normal speed.
    const Case cases[] = {
        {0.6f, false, 41, 1.0f, 0.3f, -1.0f, -1.0f},          // impact on event 1
        {0.68f, false, 41, 0.3f / 0.34f, 0.34f, -1.0f, -1.0f}, // within 0.05 s: stretched
        {1.0f, false, 35, 1.0f, 0.5f, 0.2f, -1.0f},           // later: the wind-up first
        {1.0f, true, 35, 1.0f, 0.5f, 0.2f, 1.075f},           // 1.25 s, striking at 40 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << (c.alternate ? " alternate" : ""));
        CViewChar* view = Char(1, kMonster + 1);
        view->SetAttackSpeed(c.interval, 1.0f);
        if (c.alternate)
            AvCharSetAlternateAttack();
        // The attack is started and then processed by hand; no step runs in this test, so all due
        // times below count from the same moment.
        view->ActionAttack(3, 0, 0);
        view->ActionProcess();
        EXPECT_EQ(view->m_animation, c.now);
        ASSERT_EQ(Due(view, 6).size(), 1u);
        EXPECT_NEAR(Due(view, 6)[0], c.impact, 1e-5f);
        // A trigger of type 8 goes 0.05 s ahead of the impact, whichever way the swing is fitted.
        EXPECT_NEAR(Due(view, 8)[0], c.impact - 0.05f, 1e-5f);
        const std::vector<float> windUp = Due(view, 4);
        EXPECT_EQ(windUp.size(), c.windUpEnd < 0.0f ? 0u : 1u);
        if (!windUp.empty()) {
            EXPECT_NEAR(windUp[0], c.windUpEnd, 1e-5f);
            // The end of the wind-up starts the swing itself: row 41, or 42 for the alternate
            // attack.
            AvTriggerFire(Pending(view, 4));
        }
        EXPECT_EQ(view->m_animation, c.alternate ? 42u : 41u);
        EXPECT_NEAR(view->m_animSpeed, c.speed, 1e-5f);
        const std::vector<float> second = Due(view, 7);
        EXPECT_EQ(second.size(), c.secondStrike < 0.0f ? 0u : 1u);
        if (!second.empty()) {
            EXPECT_NEAR(second[0], c.secondStrike, 1e-5f);
        }
        Gone(1);
    }
}

TEST_F(AvCharMotionTest, AZeroOrUnboundedAttackSpeedIsRefusedAndTheOldOneKept) {
    Rows(0x5B00, {{Code(2), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    CViewChar* view = Char(1, kMonster + 1);
    view->SetAttackSpeed(1.5f, 0.8f);
    // Zero and not-a-number are tried as intervals, zero and infinity as modifiers. The other
    // value is valid each time, and neither of the old two may change when one is refused.
    for (const auto& [interval, modifier] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f},
                                             std::pair{std::numeric_limits<float>::quiet_NaN(), 1.0f},
                                             std::pair{1.0f, std::numeric_limits<float>::infinity()}}) {
        view->SetAttackSpeed(interval, modifier);
        // Looking at the log takes all its error lines, matching or not, so each pass counts its
        // own.
        EXPECT_EQ(Logged("attack speed"), 1u);
        EXPECT_EQ(view->m_attackInterval, 1.5f);
        EXPECT_EQ(view->m_attackModifier, 0.8f);
    }
}

// How many models are linked at each attachment point of the model.
std::map<uint32_t, size_t> Linked(HModel model) {
    std::map<uint32_t, size_t> linked;
    // A point without children still gets an entry of 0, which is why the last check of the next
    // test expects both hands with 0 and not an empty map. Points that share an id are added up.
    for (const ModelAttachState& state : ModelFromHandle(model)->m_actionPoints)
        linked[state.attachId] += state.children ? state.children->size() : 0;
    return linked;
}

TEST_F(AvCharMotionTest, AProfessionModelLinksOneModelToEachHandAndGoesAtOnceWithoutParticles) {
    constexpr uint32_t kHandA = 0x5F19EA9B, kHandB = 0x0932B878;
    FakeCharCompositeState().modelFile = File(0x5C00, {Code(2)}, 1.0f, {kHandA, kHandB});
    const std::u16string held = File(0x5C01, {1});
    Class(kMonster + 1, kClassOneOff);
    CViewChar* view = Char(1, kMonster + 1);
    // One call must fill both hands, though it makes a single link object.
    EXPECT_EQ(view->LinkObjectAdd(5, 0, held.c_str(), 1.0f, 0x2) != nullptr, true);
    EXPECT_EQ(Linked(view->m_model), (std::map<uint32_t, size_t>{{kHandA, 1}, {kHandB, 1}}));
    // The same kind and key give back the existing object even with different flags, so no second
    // model is linked.
    EXPECT_EQ(view->LinkObjectAdd(5, 0, held.c_str(), 1.0f, 0x3), view->m_linkObjects[0]) << "reused";
    view->LinkObjectRemove(5, 0);
    EXPECT_TRUE(view->m_linkObjects.empty());
    EXPECT_EQ(Linked(view->m_model), (std::map<uint32_t, size_t>{{kHandA, 0}, {kHandB, 0}}));
}

TEST_F(AvCharMotionTest, APendingGhostByFileWaitsForItsModelAndSpawnsOnTheNextPoll) {
    Rows(0x5D00, {{Code(2), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    CViewChar* view = Char(1, kMonster + 1);
    File(0x5D01, {1});
    // Reads of the ids in s_held are held back from here on, which keeps the ghost's model loading
    // until the test releases it. The id must be listed before the ghost is asked for.
    MdlDecompSetFileOps(&ModelTest::kHoldingOps);
    ModelTest::s_held = {0x5D01};
    view->PendingGhostByFile(0x5D01, 0);
    Step(0.05f);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u) << "its model is still being read";
    EXPECT_EQ(AvGhostGetLive(), 0u);
    ModelTest::ReleaseHeld(0x5D01);
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x5D01, path);
    // This waits until the model is in the cache but runs no step, so a ghost that appeared now
    // would have come from the loading and not from the poll.
    Preloaded(path);
    EXPECT_EQ(AvGhostGetLive(), 0u) << "only the poll spawns it";
    Step(0.05f);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    EXPECT_EQ(AvGhostGetLive(), 1u);
}

TEST_F(AvCharMotionTest, AHeadMarkerReplacesTheOthersAndEvent12TakesThemAll) {
    Rows(0x5D10, {{Code(2), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    CViewChar* view = Char(1, kMonster + 1);
    const std::u16string marker = File(0x5D11, {1});
    const auto markers = [view] {
        std::vector<uint32_t> keys;
        for (const IAgentView::LinkObject* object : view->m_linkObjects)
            if (object->kind == 3)
                keys.push_back(object->key);
        return keys;
    };
    // Markers 4 and 2 stand; another kind stays through it all.
    view->LinkObjectAdd(3, 4, marker.c_str(), 1.0f, 0x3);
    view->LinkObjectAdd(3, 2, marker.c_str(), 1.0f, 0x3);
    // Kind 1 with key 4 shares its key with a head marker, so a removal that went by key alone
    // would take it too.
    view->LinkObjectAdd(1, 4, marker.c_str(), 1.0f, 0x3);
    // Marker 2 already stands: the event must remove marker 4 and add no second 2.
    AvCharOnEvent11(1, 2);
    EXPECT_EQ(markers(), std::vector<uint32_t>{2}) << "the marker's own key is kept";
    EXPECT_EQ(AvCharHasHeadMarker(1), 1u);
    AvCharOnEvent11(1, 8);
    EXPECT_EQ(Logged("AvCharOnEvent11 (agent 1): marker 8"), 1u) << "beyond the table";
    EXPECT_EQ(markers(), std::vector<uint32_t>{2});
    // All objects of kind 3 go; the one object left is that of kind 1.
    AvCharOnEvent12(1);
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(view->m_linkObjects.size(), 1u);
    EXPECT_EQ(AvCharHasHeadMarker(1), 0u);
    AvCharOnEvent11(9, 2);  // no view: nothing
    AvCharOnEvent12(9);
}

TEST_F(AvCharMotionTest, AnEffectBeyondTheTableMakesNoGhostAndIsLogged) {
    Rows(0x5D20, {{Code(2), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    Char(1, kMonster + 1);
    const float at[3] = {300.0f, 40.0f, 0.0f};
    AvCharOnEvent20(1, 0, 0xFFFF);
    EXPECT_EQ(AvCharEvent160(1, at, 0x10000, 2, 0), nullptr);
    // The two numbers are 65535 and 65536, so the common start 6553 finds both lines in one look.
    EXPECT_EQ(Logged("(agent 1): effect 6553"), 2u) << "one line each";
    // An effect without a model shows nothing either way.
    ASSERT_EQ(ConstEffectGet(5)->word[1], 0u);
    AvCharOnEvent20(1, 0, 5);
    EXPECT_EQ(AvCharEvent160(9, at, 5, 2, 0), nullptr);
    Step(0.05f);
    // Pending and live ghosts are added together, since the step may already have turned one into
    // the other.
    EXPECT_EQ(AvCharPendingGhostCount() + AvGhostGetLive(), 0u);
}

TEST_F(AvCharMotionTest, EnteringWaterAsksForBothWaterGhostsForTheViewAgentOnly) {
    Rows(0x5E00, {{Code(2), 1.0f}});
    // The models of the two water ghosts are written beforehand, so that both requests find a
    // file.
    File(0x1E0A1, {1});
    File(0x1E0A2, {kSeqWaterStandForTest});
    Class(kMonster + 1, kClassOneOff);
    // The character that is not the view agent comes first, so no ghost of the other pass can
    // spoil its count of 0.
    for (const bool viewAgent : {false, true}) {
        SCOPED_TRACE(viewAgent);
        // Heights grow downwards: 1000 puts the surface far below the character, while its own z
        // less 30 puts it 30 units above the feet, enough to count as deep water as well.
        m_world->waterHeight = 1000.0f;
        CViewChar* view = Char(1, kMonster + 1);
        AvSetViewAgent(viewAgent ? 1 : 0);
        Step(0.05f);
        EXPECT_FALSE(view->m_state2 & AV_CHAR_IN_WATER);
        m_world->waterHeight = view->m_pos[2] - 30.0f;
        Step(0.05f);
        EXPECT_TRUE(view->m_state2 & AV_CHAR_IN_WATER);
        EXPECT_TRUE(view->m_state2 & AV_CHAR_DEEP_WATER);
        EXPECT_EQ(AvCharPendingGhostCount() + AvGhostGetLive(), viewAgent ? 2u : 0u);
        Gone(1);
        Step(0.05f);
    }
}

}  // namespace
}  // namespace AvCharMotionTest_cpp
}  // namespace AvTest
