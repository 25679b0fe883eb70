// Character animation and movement: the movement tables, the combat stance, ambient idles,
// death and resurrection, knock-downs, animation ends, footsteps and the speed limits, on
// character views whose composites are models written by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvFootprint.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvProj.h"
#include "AgentView/AvModelWorld.h"
#include "AgentView/AvSeq.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvStreak.h"
#include "AgentView/AvTrigger.h"
#include "Base/Rtl/File.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "fakes/FakeAgentView.h"

namespace AvTest {
namespace {

using IAgentView::CTrigger;
using IAgentView::CViewChar;

constexpr uint32_t kMonster = 0x20000000;
constexpr uint32_t kClassHero = 0x10;
constexpr uint32_t kClassOneOff = 0x200;
constexpr uint32_t kSeqWaterStandForTest = 0xC45A93E0;

struct Script {
    std::map<uint32_t, std::vector<uint32_t>> classes;
    uint32_t ownPlayer = 0;
    uint32_t mapMode = 0;
    uint32_t mapId = 0;
    std::map<uint32_t, uint32_t> itemTypes;  // the items the item client holds
    std::map<uint32_t, uint32_t> itemFiles;  // their model files
};
Script s_script;

const uint32_t* ClassRecord(uint32_t classId) {
    auto it = s_script.classes.find(classId);
    return it == s_script.classes.end() ? nullptr : it->second.data();
}
constexpr AvCharQueries kQueries = {
    .ownAgent = [] { return 0u; },
    .agentGetRelation = [](uint32_t) { return 1u; },
    .markerGetPosition = [](uint32_t, AgentPoint* p) { *p = {}; return false; },
    .classRecord = ClassRecord,
    .ownPlayerId = [] { return s_script.ownPlayer; },
    .itemKnown = [](uint32_t item) { return s_script.itemTypes.count(item) != 0; },
    .mapMode = [] { return s_script.mapMode; },
    .itemType = [](uint32_t item) { return s_script.itemTypes.at(item); },
    .itemModelFile = [](uint32_t item) { return s_script.itemFiles.count(item) ? s_script.itemFiles.at(item) : 0u; },
    .mapId = [] { return s_script.mapId; },
};

std::vector<uint32_t> s_posted;
uintptr_t ListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    s_posted.push_back(hdr->msgId);
    s_posted.push_back(uint32_t(reinterpret_cast<uintptr_t>(data)));
    return FrameCallBaseProc(hdr, data, result);
}

// The sequence code a row answers in the plain variant.
uint32_t Code(uint32_t row) {
    return SeqCode(CharAnimGetRow(row).sequenceId, 'u');
}

class AvCharMotionTest : public AvModelWorld {
protected:
    void SetUp() override {
        AvModelWorld::SetUp();
        // Models animate on the (recording) device.
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        s_script = {};
        s_posted.clear();
        AvSetCharQueries(&kQueries);
        FrameId listener = FrameCreate(0, 0, 1, ListenProc, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_AV_CHAR_DYING_DONE, UI_MSG_AV_CHAR_RESURRECTED})
            FrameRegisterBroadcast(listener, id);
    }
    void TearDown() override {
        AvSetCharQueries(nullptr);
        AvModelWorld::TearDown();
        if (m_device)
            HandleClose(m_device);
        GrDevShutdown();
    }
    // The composites are models of a file with a sequence of each row's code.
    void Rows(uint32_t fileId, std::vector<SeqSpec> specs) {
        FakeCharCompositeState().modelFile = SeqFile(fileId, std::move(specs));
    }
    static void Class(uint32_t classId, uint32_t flags) { s_script.classes[classId] = {1234, 0, 0, 0, flags, 0, 0, 1}; }
    CViewChar* Char(uint32_t id, uint32_t classId, uint32_t playerId = 0) {
        EXPECT_TRUE(AgAgentCreate(Standing(id, 100.0f * id, 0.0f)));
        AgentUpdate(0);
        if (playerId)
            AvCreatePlayerView(id, classId, playerId);
        else
            AvCreateCharView(id, classId);
        return static_cast<CViewChar*>(AvCharFind(id));
    }
    // One frame: triggers, views and the collection that hands sequences to the models.
    static void Step(float dt) {
        AvUpdate(dt);
        Collect(dt);
    }
    static void Run(float seconds, float dt = 0.05f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            Step(dt);
    }
    // The view's pending triggers of a type, as seconds until they fall due.
    static std::vector<float> Due(CViewChar* view, uint32_t type) {
        std::vector<float> due;
        for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
            if (t->type == type)
                due.push_back(t->fireTime - float(AvTriggerGetClock()));
        return due;
    }
    static CTrigger* Pending(CViewChar* view, uint32_t type) {
        for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
            if (t->type == type)
                return t;
        return nullptr;
    }
    // The character and its agent go, so a next case may use the id again.
    static void Gone(uint32_t id) {
        AvCharRelease(id);
        AgAgentDestroy(id);
        AgentUpdate(0);
    }
    HGrDevice m_device = nullptr;

    // Error lines with the text since the last look.
    uint32_t Logged(const std::string& text) {
        uint32_t n = 0;
        for (const std::string& line : m_log.Take(LOG_TYPE_ERROR))
            n += line.find(text) != std::string::npos;
        return n;
    }
};

TEST(AvCharMoveTest, EveryTableByEightSectorsAndTheStandingTurns) {
    // Rows by sector, for the slowed, sprint, run in combat, run and walk tables.
    constexpr uint32_t kTables[5][8] = {{29, 29, 29, 20, 18, 19, 29, 29},
                                        {30, 30, 26, 20, 18, 19, 25, 30},
                                        {21, 23, 26, 20, 18, 19, 25, 22},
                                        {24, 28, 26, 20, 18, 19, 25, 27},
                                        {17, 17, 17, 20, 18, 19, 17, 17}};
    struct Case {
        float speed;
        uint32_t status;
        bool player;
        bool combat;
        uint32_t table;
    };
    const Case cases[] = {
        {400.0f, 0x8, true, true, 0},   {315.01f, 0, true, false, 1},   {315.01f, 0, false, true, 2},
        {150.01f, 0, false, true, 2},   {150.01f, 0, true, false, 3},   {315.01f, 0, false, false, 3},
        {314.99f, 0, true, false, 3},   {149.99f, 0, false, true, 4},   {20.0f, 0, true, false, 4},
    };
    const float facingAngle = 0.5f;
    const float f[2] = {std::cos(facingAngle), std::sin(facingAngle)};
    for (const Case& c : cases) {
        for (uint32_t sector = 0; sector < 8; ++sector) {
            // Sector k lies k eighths of a turn clockwise of the facing.
            const float angle = facingAngle - float(sector) * std::numbers::pi_v<float> / 4.0f;
            const float v[2] = {c.speed * std::cos(angle), c.speed * std::sin(angle)};
            EXPECT_EQ(AvCharChooseMove(v, f, 0, c.status, c.player, c.combat), kTables[c.table][sector])
                << "speed " << c.speed << " table " << c.table << " sector " << sector;
        }
    }
    // Backwards-left at 45 degrees, facing +x: c = -0.7071 with the left sign.
    const float ahead[2] = {1.0f, 0.0f};
    const float backLeft[2] = {-200.0f * std::numbers::sqrt2_v<float> / 2, 200.0f * std::numbers::sqrt2_v<float> / 2};
    EXPECT_EQ(AvCharChooseMove(backLeft, ahead, 0, 0, false, true), kTables[2][5]);
    // Exactly 150 and 315 units a second ahead: the run and the sprint tables.
    const float run[2] = {150.0f, 0.0f}, sprint[2] = {315.0f, 0.0f}, walk[2] = {149.99f, 0.0f};
    EXPECT_EQ(AvCharChooseMove(run, ahead, 0, 0, false, false), 24u);
    EXPECT_EQ(AvCharChooseMove(sprint, ahead, 0, 0, true, false), 30u);
    EXPECT_EQ(AvCharChooseMove(walk, ahead, 0, 0, false, false), 17u);
    const float still[2] = {0.0f, 0.0f};
    EXPECT_EQ(AvCharChooseMove(still, ahead, AV_FLAG_TURN_UP, 0, true, false), 31u);
    EXPECT_EQ(AvCharChooseMove(still, ahead, AV_FLAG_TURN_DOWN, 0, true, false), 32u);
    EXPECT_EQ(AvCharChooseMove(still, ahead, 0, 0, true, false), CHAR_ANIMATIONS);
}

TEST_F(AvCharMotionTest, AWalkingAgentWalksRunsAndGoesIdleWhereItStops) {
    Rows(0x5100, {{Code(2), 1.0f}, {Code(17), 0.8f}, {Code(24), 0.6f}});
    Class(kMonster + 1, kClassOneOff);
    CViewChar* view = Char(1, kMonster + 1);
    Step(0.05f);
    EXPECT_EQ(view->m_animation, 2u);
    for (const auto& [fraction, row] : {std::pair{0.5f, 17u}, std::pair{1.0f, 24u}}) {
        SCOPED_TRACE(fraction);
        AgentPoint target = {view->m_pos[0] + 2000.0f, 0.0f, 0, 0};
        AgentMoveTo(1, target, fraction, 0, 1);
        for (int frame = 0; frame < 10; ++frame) {
            AgentUpdate(50);
            Step(0.05f);
        }
        EXPECT_EQ(view->m_animation, row);
        EXPECT_EQ(view->m_sequenceId, Code(row));
        EXPECT_TRUE(view->m_state & AV_CHAR_MOVING);
    }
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
        Run(3.0f);
        view->CombatStanceEnter();
        Run(3.9f);
        EXPECT_TRUE(view->m_state2 & AV_CHAR_COMBAT) << "renewed by the second event";
        EXPECT_TRUE(view->m_animation == 3 || view->m_animation == 7);
        Run(0.2f);
        EXPECT_FALSE(view->m_state2 & AV_CHAR_COMBAT);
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
    for (const Case& c : {Case{kMonster + 1, 0, 5.0f, 15.0f}, Case{kMonster + 2, 0, 60.0f, 400.0f},
                          Case{kMonster + 3, 7, 5.0f, 20.0f}}) {
        SCOPED_TRACE(c.classId);
        CViewChar* view = Char(c.classId - kMonster, c.classId, c.playerId);
        const std::vector<float> due = Due(view, 9);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_GE(due[0], c.low);
        EXPECT_LE(due[0], c.high);
    }
    CViewChar* view = static_cast<CViewChar*>(AvCharFind(1));
    Step(0.05f);
    AvTriggerFire(Pending(view, 9));
    EXPECT_EQ(view->m_animation, 6u);
    ASSERT_EQ(Due(view, 9).size(), 1u) << "re-armed";
    Run(0.6f);
    EXPECT_EQ(view->m_animation, 2u) << "the ambient idle goes back to its idle";
}

// A character's loot is carried hidden until its death is presented, or until its view goes
// while it lies dead; a living character's view going keeps it hidden.
TEST_F(AvCharMotionTest, CarriedLootFallsWhenTheDeathIsShownOrTheDeadViewGoes) {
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
    auto shown = [](uint32_t item) {
        auto* view = static_cast<IAgentView::CItemView*>(ManagerFindItem(item));
        return view && (view->m_flags & AV_ITEM_SHOWN);
    };
    auto carry = [](uint32_t item, uint32_t carrier) {
        AvOnCarryEvent(item, carrier);
        EXPECT_TRUE(AgAgentCreate(Standing(item, 30.0f, 0.0f)));
        AgentUpdate(0);
        AvCreateItemView(item, 1);
    };
    CViewChar* dying = Char(1, kMonster + 1);
    Char(2, kMonster + 1);
    CViewChar* dead = Char(3, kMonster + 1);
    carry(90, 1);
    carry(91, 2);
    carry(92, 3);
    dead->EffectStatus(AV_CHAR_STATUS_DEAD, false);
    dead->EffectFlush();
    Step(0.05f);
    EXPECT_TRUE(shown(92)) << "the death shown lets the loot fall";
    for (uint32_t item : {90u, 91u})
        EXPECT_FALSE(shown(item)) << item;

    AvCharRelease(2);
    EXPECT_FALSE(shown(91)) << "a living carrier's view going drops nothing";
    dying->m_dataVisible.status |= AV_CHAR_STATUS_DEAD;  // presented dead, its death not yet shown
    AvCharRelease(1);
    EXPECT_TRUE(shown(90));
    AvItemSetQueries(nullptr);
}

TEST_F(AvCharMotionTest, DeathGoesPendingThenDyingThenDeadAndResurrectionRises) {
    Rows(0x5400, {{Code(2), 1.0f}, {Code(62), 1.5f}, {Code(34), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    for (const float health : {0.0f, 0.5f}) {
        SCOPED_TRACE(health);
        CViewChar* view = Char(1, kMonster + 1);
        AvSetViewAgent(1);
        Step(0.05f);
        s_posted.clear();
        view->EffectStatus(AV_CHAR_STATUS_DEAD, false);
        view->EffectFlush();
        EXPECT_TRUE(view->m_state2 & AV_CHAR_DEATH_PENDING);
        EXPECT_FALSE(view->m_state2 & AV_CHAR_DEAD);
        Step(0.05f);
        EXPECT_EQ(view->m_animation, 62u);
        EXPECT_TRUE(view->m_state2 & AV_CHAR_DEAD);
        EXPECT_FALSE(view->m_state2 & AV_CHAR_DEATH_PENDING);
        Run(1.0f);
        EXPECT_TRUE(s_posted.empty());
        Run(0.6f);
        EXPECT_EQ(s_posted, (std::vector<uint32_t>{UI_MSG_AV_CHAR_DYING_DONE, 1}));
        EXPECT_EQ(view->m_animation, 62u) << "the dead lie still";

        view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].valueB = health;
        s_posted.clear();
        m_log.TakeAll();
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
    const Case cases[] = {{4, {0}, false},  {5, {1}, false},  {6, {2}, false},    {8, {2}, false},
                          {12, {2}, false}, {56, {57}, false}, {41, {3, 7}, true}, {2, {2}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        CViewChar* view = Char(1, kMonster + 1);
        view->PlayAnimation(c.from);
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
    s_script.ownPlayer = 7;
    s_script.mapMode = 2;
    for (const uint32_t playerId : {7u, 8u}) {
        SCOPED_TRACE(playerId);
        CViewChar* view = Char(1, kMonster + 1, playerId);
        view->PlayAnimation(17);
        Step(0.0f);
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
    AvFootprintShutdown();
    AvFootprintInit();
    const struct {
        uint32_t secondWord;  // 0x200: prints of the first pair of kinds
        float uLow, uHigh;
    } cases[] = {{0, 0.0f, 0.5f}, {0x200, 0.5f, 1.0f}};
    uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondWord);
        CViewChar* view = Char(++id, kMonster + 1);
        view->m_state2 |= c.secondWord;
        SetCamera(view->m_pos[0], -300.0f, -300.0f, view->m_pos[0], 0.0f, 0.0f);
        Step(0.05f);
        EXPECT_NE(view->m_shadow, nullptr);
        // Both feet step on one spot: one print, of the character's kind.
        view->TriggerCreate(0.01f, 10, 0, 0);
        view->TriggerCreate(0.02f, 10, 1, 0);
        Step(0.05f);
        const AvFootprintChunk* chunk = AvFootprintFindChunk(0, 0);
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->queue.size(), id);
        const auto* v = reinterpret_cast<const AvFootprintVertex*>(chunk->vertices.data());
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
    view->PlayAnimationTimed(2, 1.0f / 51.0f);
    EXPECT_EQ(view->m_animSpeed, 1.0f);
    EXPECT_EQ(Logged("Animation scale limit exceeded"), 1u);
    view->PlayAnimationTimed(2, 1.0f / 49.0f);
    EXPECT_NEAR(view->m_animSpeed, 49.0f, 1e-3f);
    EXPECT_EQ(Logged("Animation scale limit exceeded"), 0u);
    AvModelList models;
    view->CollectModels(0, 300.0f, &models);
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
        view->ActionAttack(3, 0, 0);
        view->ActionProcess();
        EXPECT_EQ(view->m_animation, c.now);
        ASSERT_EQ(Due(view, 6).size(), 1u);
        EXPECT_NEAR(Due(view, 6)[0], c.impact, 1e-5f);
        EXPECT_NEAR(Due(view, 8)[0], c.impact - 0.05f, 1e-5f);
        const std::vector<float> windUp = Due(view, 4);
        EXPECT_EQ(windUp.size(), c.windUpEnd < 0.0f ? 0u : 1u);
        if (!windUp.empty()) {
            EXPECT_NEAR(windUp[0], c.windUpEnd, 1e-5f);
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
    for (const auto& [interval, modifier] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f},
                                             std::pair{std::numeric_limits<float>::quiet_NaN(), 1.0f},
                                             std::pair{1.0f, std::numeric_limits<float>::infinity()}}) {
        view->SetAttackSpeed(interval, modifier);
        EXPECT_EQ(Logged("attack speed"), 1u);
        EXPECT_EQ(view->m_attackInterval, 1.5f);
        EXPECT_EQ(view->m_attackModifier, 0.8f);
    }
}

// How many models are linked at each attachment point of the model.
std::map<uint32_t, size_t> Linked(HModel model) {
    std::map<uint32_t, size_t> linked;
    for (const ModelAttachState& state : ModelFromHandle(model)->m_actionPoints)
        linked[state.attachId] += state.children ? state.children->size() : 0;
    return linked;
}

// Loads the model file into the preload cache.
void Preloaded(const char16_t* name) {
    for (int i = 0; i < 100 && !ModelPreload(name); ++i) {
        WaitFilesIdle();
        ModelPreloadUpdate();
    }
}

TEST_F(AvCharMotionTest, AProfessionModelLinksOneModelToEachHandAndGoesAtOnceWithoutParticles) {
    constexpr uint32_t kHandA = 0x5F19EA9B, kHandB = 0x0932B878;
    FakeCharCompositeState().modelFile = File(0x5C00, {Code(2)}, 1.0f, {kHandA, kHandB});
    const std::u16string held = File(0x5C01, {1});
    Class(kMonster + 1, kClassOneOff);
    CViewChar* view = Char(1, kMonster + 1);
    EXPECT_EQ(view->LinkObjectAdd(5, 0, held.c_str(), 1.0f, 0x2) != nullptr, true);
    EXPECT_EQ(Linked(view->m_model), (std::map<uint32_t, size_t>{{kHandA, 1}, {kHandB, 1}}));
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
    MdlDecompSetFileOps(&ModelTest::kHoldingOps);
    ModelTest::s_held = {0x5D01};
    view->PendingGhostByFile(0x5D01, 0);
    Step(0.05f);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u) << "its model is still being read";
    EXPECT_EQ(AvGhostGetLive(), 0u);
    ModelTest::ReleaseHeld(0x5D01);
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x5D01, path);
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
    view->LinkObjectAdd(1, 4, marker.c_str(), 1.0f, 0x3);
    AvCharOnEvent11(1, 2);
    EXPECT_EQ(markers(), std::vector<uint32_t>{2}) << "the marker's own key is kept";
    EXPECT_EQ(AvCharHasHeadMarker(1), 1u);
    AvCharOnEvent11(1, 8);
    EXPECT_EQ(Logged("AvCharOnEvent11 (agent 1): marker 8"), 1u) << "beyond the table";
    EXPECT_EQ(markers(), std::vector<uint32_t>{2});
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
    EXPECT_EQ(Logged("(agent 1): effect 6553"), 2u) << "one line each";
    // An effect without a model shows nothing either way.
    ASSERT_EQ(ConstEffectGet(5)->word[1], 0u);
    AvCharOnEvent20(1, 0, 5);
    EXPECT_EQ(AvCharEvent160(9, at, 5, 2, 0), nullptr);
    Step(0.05f);
    EXPECT_EQ(AvCharPendingGhostCount() + AvGhostGetLive(), 0u);
}

TEST_F(AvCharMotionTest, EnteringWaterAsksForBothWaterGhostsForTheViewAgentOnly) {
    Rows(0x5E00, {{Code(2), 1.0f}});
    File(0x1E0A1, {1});
    File(0x1E0A2, {kSeqWaterStandForTest});
    Class(kMonster + 1, kClassOneOff);
    for (const bool viewAgent : {false, true}) {
        SCOPED_TRACE(viewAgent);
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

// Sounds as handles numbered from 1, with which still play and what became of them.
struct Sounds {
    std::vector<std::pair<std::u16string, uint32_t>> played;  // name, flags
    std::set<uintptr_t> playing;
    std::vector<uintptr_t> closed, stopped;
    uint32_t moves = 0;
};
Sounds s_sounds;
constexpr AvSoundOps kRecordingSounds = {
    .play3d = [](const char16_t* name, uint32_t flags, const Coord3f&, float) {
        s_sounds.played.push_back({name, flags});
        s_sounds.playing.insert(s_sounds.played.size());
        return reinterpret_cast<HSound>(uintptr_t(s_sounds.played.size()));
    },
    // A second handle of sound n is n + 1000, playing while n plays.
    .isPlaying = [](HSound sound) { return s_sounds.playing.count(reinterpret_cast<uintptr_t>(sound) % 1000) != 0; },
    .setPosition = [](HSound, const Coord3f&) { return ++s_sounds.moves, true; },
    .stop = [](HSound sound, uint32_t) { s_sounds.stopped.push_back(reinterpret_cast<uintptr_t>(sound)); },
    .close = [](HSound sound) { s_sounds.closed.push_back(reinterpret_cast<uintptr_t>(sound)); },
    .duplicate = [](HSound sound) { return reinterpret_cast<HSound>(reinterpret_cast<uintptr_t>(sound) + 1000); },
    .level = [](HSound) { return 0.5f; },
};

TEST_F(AvCharMotionTest, TheSingleSoundSlotRefusesASecondSoundWhileTheFirstPlays) {
    Rows(0x5F00, {{Code(2), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    s_sounds = {};
    AvSoundSetOps(&kRecordingSounds);
    CViewChar* view = Char(1, kMonster + 1, 7);
    view->PlaySound(u"first", 0x40 | 0x10000 | 0x1);
    EXPECT_EQ(view->m_lipSyncSound, reinterpret_cast<HSound>(uintptr_t(1001))) << "0x10000: the mouth follows it";
    view->PlaySound(u"second", 0x1);
    EXPECT_EQ(s_sounds.played, (std::vector<std::pair<std::u16string, uint32_t>>{{u"first", 0x2001}}));
    Step(0.05f);
    EXPECT_EQ(s_sounds.moves, 1u) << "the slot's sound follows the character";
    s_sounds.playing.erase(1);
    view->PlaySound(u"third", 0x1);
    EXPECT_EQ(s_sounds.closed, std::vector<uintptr_t>{1});
    EXPECT_EQ(s_sounds.played.back().first, u"third");
    Step(0.05f);
    EXPECT_EQ(view->m_lipSyncSound, nullptr) << "the ended voice lets the mouth go";
    EXPECT_EQ(s_sounds.closed, (std::vector<uintptr_t>{1, 1001}));
    Gone(1);
    EXPECT_EQ(s_sounds.stopped, std::vector<uintptr_t>{2}) << "stopped with the character";
    EXPECT_EQ(s_sounds.closed, (std::vector<uintptr_t>{1, 1001, 2}));
    AvSoundSetOps(nullptr);
}

TEST_F(AvCharMotionTest, AFootstepSoundsOfItsSurfaceAndGearAndSplashesForTheViewAgent) {
    // Step sounds of the model by surface group (surface / 4) for gaits 2 and 3, foot 0.
    constexpr uint32_t kStep = 0x7000, kCostumeStep = 0x7100;
    auto event = [](uint32_t gait, uint32_t group) { return AvSoundFootstepEvent(20 * group + 2 * gait - 22); };
    std::vector<std::pair<uint32_t, uint32_t>> sounds;
    for (uint32_t group : {1u, 3u, 8u, 9u, 11u})
        sounds.push_back({event(2, group), kStep + group});
    sounds.push_back({event(3, 1), kCostumeStep + 1});
    std::sort(sounds.begin(), sounds.end());  // the model looks its sounds up by event id
    FakeCharCompositeState().modelFile = File(0x5E00, {Code(2)}, 1.0f, {}, 0, sounds);
    File(9167, {1});   // the splashes of the plain ground and of kind 44
    File(51367, {1});
    Class(kMonster + 1, kClassOneOff);
    s_script.classes[kMonster + 2] = {1234, 0, 0, 0, kClassOneOff | 0x20, 3, 0, 1};  // wears profession 3
    const float rect[4] = {-10000.0f, -1000.0f, 10000.0f, 1000.0f};
    std::copy(rect, rect + 4, MapGet()->parameters.rect);
    s_sounds = {};
    AvSoundSetOps(&kRecordingSounds);
    const uint32_t quality = SndGetQuality();
    SndSetQuality(2);
    constexpr uint32_t kGearCloth = 0x382FB, kGearLeather = 0x382B9;
    const struct Case {
        const char* what;
        uint32_t classId, playerId;
        bool viewAgent;
        uint32_t tileKind;
        float waterHeight;  // z grows downwards: the character at 0 stands below water above it
        uint32_t mapId;
        uint32_t flags3, flags2;  // item class flags of slots 3 and 2
        std::vector<uint32_t> sounds;
        uint32_t splashes;
    } cases[] = {
        {"ground without a kind", kMonster + 1, 0, true, 0, 1.0f, 0, 0, 0, {kStep + 1}, 1},
        {"not the view agent", kMonster + 1, 0, false, 0, 1.0f, 0, 0, 0, {kStep + 1}, 0},
        {"a kind without a splash", kMonster + 1, 0, true, 12, 1.0f, 0, 0, 0, {kStep + 3}, 0},
        {"a kind with a splash of its own", kMonster + 1, 0, true, 44, 1.0f, 0, 0, 0, {kStep + 11}, 1},
        {"shallow water", kMonster + 1, 0, true, 12, -10.0f, 0, 0, 0, {kStep + 8}, 0},
        {"deep water", kMonster + 1, 0, true, 12, -30.0f, 0, 0, 0, {kStep + 9}, 0},
        {"water of a map without water steps", kMonster + 1, 0, true, 12, -10.0f, 677, 0, 0, {kStep + 3}, 0},
        {"the costume's profession", kMonster + 2, 0, false, 0, 1.0f, 0, 0, 0, {kCostumeStep + 1}, 0},
        {"a player's cloth", kMonster + 1, 9, false, 0, 1.0f, 0, 0x10, 0x8, {kStep + 1, kGearCloth}, 0},
        {"a player's leather", kMonster + 1, 9, false, 0, 1.0f, 0, 0, 0x8, {kStep + 1, kGearLeather}, 0},
    };
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_world->tileKind = c.tileKind;
        m_world->waterHeight = c.waterHeight;
        s_script.mapId = c.mapId;
        FakeCharCompositeState().slotClassFlags[3] = c.flags3;
        FakeCharCompositeState().slotClassFlags[2] = c.flags2;
        CViewChar* view = Char(++id, c.classId, c.playerId);
        AvSetViewAgent(c.viewAgent ? id : 0);
        Step(0.05f);
        const uint32_t ghostsBefore = AvGhostGetLive() + AvCharPendingGhostCount();
        s_sounds.played.clear();
        view->TriggerCreate(0.01f, 10, 0, 0);
        Step(0.05f);
        std::vector<uint32_t> files;
        for (const auto& [name, flags] : s_sounds.played)
            files.push_back(ExtractArchiveFileId(name.c_str(), nullptr));
        EXPECT_EQ(files, c.sounds);
        EXPECT_EQ(AvGhostGetLive() + AvCharPendingGhostCount() - ghostsBefore, c.splashes);
        Gone(id);
    }
    AvSetViewAgent(0);
    SndSetQuality(quality);
    AvSoundSetOps(nullptr);
}

TEST_F(AvCharMotionTest, AStatusWeaponKindReplacesTheHeldModelsButKindThreeOnlyForStavesAndHammers) {
    Rows(0x6000, {{Code(2), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    s_script.itemTypes = {{1, 15}, {2, 24}};
    CViewChar* view = Char(1, kMonster + 1, 7);
    view->SetEquipment(0, 1);
    view->SetEquipment(1, 2);
    FakeCharCompositeState().calls.clear();
    view->EffectStatus(3u << 16, true);
    view->EffectFlush();
    EXPECT_TRUE(FakeCharCompositeState().calls.empty()) << "kind 3 with a kind-15 item changes nothing";
    EXPECT_TRUE(view->m_linkObjects.empty());
    view->EffectStatus(4u << 16, true);
    view->EffectFlush();
    EXPECT_EQ(FakeCharCompositeState().calls, (std::vector<std::string>{"#1 slot 0 item 0", "#1 slot 1 item 0"}));
    ASSERT_EQ(view->m_linkObjects.size(), 2u);
    EXPECT_EQ(view->m_linkObjects[0]->kind, 9u);
    EXPECT_EQ(view->m_linkObjects[1]->kind, 8u);
    EXPECT_EQ(view->m_animVariant, 9u);
    FakeCharCompositeState().calls.clear();
    view->EffectStatus(0, true);
    view->EffectFlush();
    EXPECT_EQ(FakeCharCompositeState().calls, (std::vector<std::string>{"#1 slot 0 item 1", "#1 slot 1 item 2"}))
        << "the items come back";
    EXPECT_EQ(view->m_animVariant, 1u) << "the shield's stance again";
}

TEST(AvCharStanceTest, TheMainHandKindPicksVariantAndSoundClassAndAShieldMostStances) {
    struct Case {
        uint32_t kind0, kind1;
        bool heldOption;
        uint32_t subtype;
        uint32_t variant, soundClass;
    };
    const Case cases[] = {
        {5, 46, false, 0, 4, 1},   {27, 24, false, 0, 1, 7},  {22, 24, false, 3, 7, 9},  {36, 24, false, 0, 11, 6},
        {2, 24, false, 0, 1, 2},   {6, 46, true, 0, 3, 0},    {6, 46, false, 0, 6, 0},   {15, 46, false, 0, 3, 3},
        {26, 46, false, 4, 8, 12}, {26, 46, false, 5, 8, 13}, {22, 46, false, 6, 7, 8},  {22, 46, false, 7, 7, 10},
        {22, 46, false, 13, 7, 10}, {22, 46, false, 8, 7, 14}, {22, 46, false, 11, 7, 11}, {22, 46, false, 99, 7, 3},
        {28, 46, false, 0, 5, 0},  {42, 46, false, 0, 5, 0},  {32, 46, false, 0, 9, 4},  {35, 46, false, 0, 10, 5},
        {46, 46, false, 0, 0, 0},  {46, 24, false, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const AvCharStance stance = AvCharStanceOf(c.kind0, c.kind1, c.heldOption, c.subtype);
        EXPECT_EQ(stance.variant, c.variant) << c.kind0 << "/" << c.kind1 << " subtype " << c.subtype;
        EXPECT_EQ(stance.soundClass, c.soundClass) << c.kind0 << "/" << c.kind1 << " subtype " << c.subtype;
    }
}

TEST_F(AvCharMotionTest, NewHeldItemsShowAtOnceWhenRestingElseFromTheNextChoice) {
    const uint32_t idle = CharAnimGetRow(2).sequenceId, ambient = CharAnimGetRow(6).sequenceId;
    Rows(0x5900, {{SeqCode(idle, 'u'), 1.0f}, {SeqCode(idle, 'b'), 1.0f}, {SeqCode(ambient, 'u'), 0.5f}});
    Class(kMonster + 1, kClassOneOff);
    s_script.itemTypes = {{1, 5}};  // a bow
    for (const bool resting : {true, false}) {
        SCOPED_TRACE(resting);
        CViewChar* view = Char(1, kMonster + 1);
        if (!resting)
            view->PlayAnimation(6);
        Step(0.0f);
        view->SetEquipment(0, 1);
        EXPECT_EQ(view->m_animVariant, 4u);
        EXPECT_EQ(view->m_soundClass, 1u);
        EXPECT_EQ(view->m_sequenceId, resting ? SeqCode(idle, 'b') : SeqCode(ambient, 'u'));
        if (!resting) {
            AvTriggerFire(Pending(view, 3));
            EXPECT_EQ(view->m_animation, 2u);
            EXPECT_EQ(view->m_sequenceId, SeqCode(idle, 'b'));
        }
        view->SetHeldItems(999, 0);
        EXPECT_EQ(view->m_heldKind[0], 46u) << "an item the client lacks holds nothing";
        EXPECT_EQ(view->m_animVariant, 0u);
        EXPECT_EQ(view->m_soundClass, 0u);
        Gone(1);
    }
}

// What the windows were told of skills starting.
std::vector<AvUiCharSkill> s_skills;
uintptr_t SkillListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_AV_CHAR_SKILL_START)
        s_skills.push_back(*static_cast<const AvUiCharSkill*>(data));
    return FrameCallBaseProc(hdr, data, result);
}

constexpr uint32_t kSkillPlain = 3400;      // activation 0
constexpr uint32_t kSkillAttack = 3430;     // type 14, 1 s, its own swings 0x6A10 and 0x6A11, streak 5
constexpr uint32_t kSkillOwnCast = 3431;    // type 22 with flag 0x100, 1 s
constexpr uint32_t kSkillQuick = 3432;      // 0.05 s, effect 2000 (model 0x6A00)

TEST_F(AvCharMotionTest, ASkillCastsSoThatItsEndAnimationLandsOnTheImpactAndTellsTheWindows) {
    // End animations with their event 1 at 0.3 s; the own cast's end has none.
    std::vector<SeqSpec> rows = {{Code(2), 1.0f}, {Code(36), 1.0f}, {Code(37), 1.0f}, {Code(38), 1.0f},
                                 {Code(46), 0.8f}};
    for (uint32_t end : {48u, 49u, 50u, 51u, 52u})
        rows.push_back({Code(end), 1.0f, {{1, 0.3f}}});
    Rows(0x6B00, rows);
    Class(kMonster + 1, kClassOneOff);
    FrameId listener = FrameCreate(0, 0, 1, SkillListenProc, nullptr, nullptr);
    FrameRegisterBroadcast(listener, UI_MSG_AV_CHAR_SKILL_START);
    struct Case {
        const char* what;
        uint32_t skill;
        float override;  // the next-skill duration, negative: none
        uint32_t target;
        uint32_t now;    // the animation playing at once
        float speed;
        float endDue;    // the type-5 trigger, negative: none
        uint32_t end;    // the animation the type-5 trigger plays
    };
    const Case cases[] = {
        {"instant", kSkillPlain, -1.0f, 0, 2, 1.0f, -1.0f, 0},
        {"under 0.1 s by the record", kSkillQuick, -1.0f, 0, 2, 1.0f, -1.0f, 0},
        {"under 0.1 s by the override", kSkillPlain, 0.09f, 2, 2, 1.0f, -1.0f, 0},
        {"short, on itself", kSkillPlain, 0.6f, 0, 36, 1.0f, 0.3f, 52},
        {"medium, on another", kSkillPlain, 1.2f, 2, 37, 1.0f, 0.9f, 51},
        {"medium, on itself", kSkillPlain, 1.5f, 1, 36, 1.0f, 1.2f, 50},
        {"long, on another", kSkillPlain, 2.0f, 2, 37, 1.0f, 1.7f, 49},
        {"long, on itself", kSkillPlain, 2.0f, 0, 36, 1.0f, 1.7f, 48},
        {"too close to the end's event: stretched", kSkillPlain, 0.36f, 0, 52, 0.3f / 0.36f, -1.0f, 0},
        {"own cast of a chant, its end without an event", kSkillOwnCast, -1.0f, 2, 38, 1.0f, 1.0f, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CViewChar* view = Char(1, kMonster + 1);
        ASSERT_EQ(view->m_animation, 2u);
        s_skills.clear();
        if (c.override >= 0.0f)
            view->ActionSetSkillDuration(c.override);
        view->ActionSkillInstant(c.target, c.skill);
        view->ActionProcess();
        const float t = c.override >= 0.0f ? c.override : AvCharSkillActivation(c.skill);
        ASSERT_EQ(s_skills.size(), 1u);
        EXPECT_EQ(s_skills[0].agentId, 1u);
        EXPECT_EQ(s_skills[0].skillId, c.skill);
        EXPECT_EQ(s_skills[0].impact, t);
        EXPECT_EQ(s_skills[0].activation, t);
        EXPECT_EQ(view->m_runningSkill, c.skill);
        EXPECT_EQ(view->m_animation, c.now);
        EXPECT_NEAR(view->m_animSpeed, c.speed, 1e-5f);
        ASSERT_EQ(Due(view, 6).size(), 1u);
        EXPECT_NEAR(Due(view, 6)[0], t, 1e-5f);
        const std::vector<float> end = Due(view, 5);
        ASSERT_EQ(end.size(), c.endDue < 0.0f ? 0u : 1u);
        if (!end.empty()) {
            EXPECT_NEAR(end[0], c.endDue, 1e-5f);
            AvTriggerFire(Pending(view, 5));
            EXPECT_EQ(view->m_animation, c.end);
            EXPECT_EQ(view->m_animSpeed, 1.0f) << "its event 1 falls on the impact at its own pace";
        }
        Gone(1);
    }
    // The override serves one skill only; the record's effect shows as a ghost.
    File(0x6A00, {1});
    const uint32_t ghosts = AvCharPendingGhostCount() + AvGhostGetLive();
    CViewChar* view = Char(1, kMonster + 1);
    view->ActionSetSkillDuration(2.0f);
    view->ActionSkillInstant(0, kSkillPlain);
    view->ActionSkillInstant(0, kSkillQuick);
    view->ActionProcess();
    ASSERT_EQ(s_skills.size(), 3u);
    EXPECT_EQ(s_skills[2].impact, AvCharSkillActivation(kSkillQuick));
    EXPECT_EQ(AvCharPendingGhostCount() + AvGhostGetLive(), ghosts + 1) << "effect 2000 of the quick skill";
    Gone(1);
    FrameDestroy(listener);
}

TEST_F(AvCharMotionTest, AnAttackSkillSwingsItsOwnSequenceOrThePlainAttackOnItsTiming) {
    Rows(0x6C00, {{Code(2), 1.0f}, {Code(35), 1.0f}, {Code(41), 1.0f, {{1, 0.3f}}}, {Code(42), 1.0f, {{1, 0.3f}}},
                  {0x6A10, 1.0f, {{1, 0.5f}}}});
    Class(kMonster + 1, kClassOneOff);
    FrameId listener = FrameCreate(0, 0, 1, SkillListenProc, nullptr, nullptr);
    FrameRegisterBroadcast(listener, UI_MSG_AV_CHAR_SKILL_START);
    struct Case {
        uint32_t skill;
        bool alternate;
        uint32_t now, after;  // at once, and after the wind-up
        uint32_t sequence;
        float impact;
    };
    const Case cases[] = {
        // 1 s x modifier 0.8: impact at 0.4 s, before the own swing's event at 0.5 s.
        {kSkillAttack, false, 45, 45, 0x6A10, 0.4f},
        // The alternate's own swing 0x6A11 is missing: the alternate attack, 1.25 x, at 40 %.
        {kSkillAttack, true, 35, 42, Code(42), 0.4f},
        // Not an attack skill: no swing, the activation time is the impact.
        {kSkillPlain, false, 2, 2, Code(2), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.skill << (c.alternate ? " alternate" : ""));
        CViewChar* view = Char(1, kMonster + 1);
        CViewChar* target = Char(2, kMonster + 1);
        view->SetAttackSpeed(1.5f, 0.8f);
        s_skills.clear();
        if (c.alternate)
            AvCharSetAlternateAttack();
        view->ActionAttack(21, 2, c.skill);
        view->ActionProcess();
        ASSERT_EQ(s_skills.size(), 1u);
        EXPECT_NEAR(s_skills[0].impact, c.impact, 1e-5f);
        EXPECT_EQ(s_skills[0].activation, AvCharSkillActivation(c.skill));
        EXPECT_EQ(view->m_runningSkill, c.skill);
        EXPECT_EQ(view->m_animation, c.now);
        if (CTrigger* windUp = Pending(view, 4))
            AvTriggerFire(windUp);
        EXPECT_EQ(view->m_animation, c.after);
        EXPECT_EQ(view->m_sequenceId, c.sequence);
        const bool attack = c.skill == kSkillAttack;
        EXPECT_EQ(Due(view, 6).size(), attack ? 1u : 0u);
        EXPECT_EQ((target->m_state2 & AV_CHAR_COMBAT) != 0, attack) << "the target takes its stance";
        Gone(1);
        Gone(2);
        Step(0.05f);
    }
    FrameDestroy(listener);
}

TEST_F(AvCharMotionTest, ADanceRegistersOnePartnerForItsProfessionsAndOthersDanceAlone) {
    constexpr uint32_t kDance = 0x43394F1D, kAlone = 0x31939CBB, kWave = 0x6D10;
    Rows(0x6D00, {{Code(2), 1.0f}, {kDance, 2.0f}, {kAlone, 2.0f}, {kWave, 1.0f}});
    File(193187, {kDance});
    File(272500, {1});
    Class(kMonster + 1, kClassOneOff);
    const auto linked = [](CViewChar* view, uint32_t kind) {
        return std::count_if(view->m_linkObjects.begin(), view->m_linkObjects.end(),
                             [kind](const IAgentView::LinkObject* o) { return o->kind == kind; });
    };
    // Partners and auras by profession and flags.
    struct Case {
        uint32_t profession, flags;
        uint32_t sequence;
        uint32_t ghosts;
        long auras;
    };
    const Case cases[] = {
        {7, 0x2, kDance, 1, 0}, {3, 0x2, kAlone, 0, 0}, {7, 0x4, kAlone, 0, 0},
        {9, 0x4, kDance, 0, 1}, {9, 0x2, kAlone, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "profession " << c.profession << " flags " << c.flags);
        CViewChar* view = Char(1, kMonster + 1);
        view->SetProfessions(c.profession, 0);
        view->ActionAnimation(kDance, 0, c.flags);
        view->ActionProcess();
        EXPECT_EQ(view->m_animation, 12u);
        EXPECT_EQ(view->m_sequenceId, c.sequence);
        EXPECT_EQ(AvGhostGetLive(), c.ghosts);
        EXPECT_EQ(linked(view, 1), c.auras);
        Gone(1);
        EXPECT_EQ(AvGhostGetLive(), 0u) << "the partner goes with the dancer";
    }
    CViewChar* view = Char(1, kMonster + 1);
    view->SetProfessions(7, 0);
    view->ActionAnimation(kDance, 0, 0x2);
    view->ActionAnimation(kDance, 0, 0x2 | 0x8);
    view->ActionProcess();
    EXPECT_EQ(AvGhostGetLive(), 1u) << "a second dance adds none";
    EXPECT_TRUE(view->m_state2 & AV_CHAR_DANCE_GHOST);
    // Another emote with the restart mark and without keeping the dance sends the partner off.
    view->ActionAnimation(kWave, 0, 0x10);
    view->ActionProcess();
    EXPECT_EQ(view->m_animation, 13u);
    EXPECT_EQ(view->m_sequenceId, kWave);
    EXPECT_EQ(AvGhostGetLive(), 0u);
    EXPECT_FALSE(view->m_state2 & AV_CHAR_DANCE_GHOST);
    // The same sequence again with restart and keep changes nothing; one the model lacks rests.
    view->ActionAnimation(kWave, 0, 0x10 | 0x8);
    view->ActionProcess();
    EXPECT_EQ(view->m_animation, 13u);
    view->ActionAnimation(0x6DFF, 0, 0);
    view->ActionProcess();
    EXPECT_EQ(view->m_animation, 2u);
    Gone(1);
}

TEST_F(AvCharMotionTest, AClassAnimationIsChosenByAppearanceAndProfession) {
    struct Case {
        bool field6;
        uint32_t profession;
        uint32_t sequence;
    };
    const Case cases[] = {
        {false, 1, 0x3730E023}, {false, 3, 0x51A96BA6}, {false, 7, 0x352AB742}, {false, 9, 0xD18C4B3A},
        {false, 2, 0x3730E013}, {true, 3, 0x4EF90442},  {true, 7, 0x3730E015},  {true, 9, 0xD18C4B39},
        {true, 1, 0x3730E013},  {true, 0, 0x3730E023},  {false, 0, 0x3730E023},
    };
    std::vector<SeqSpec> rows = {{Code(2), 1.0f}};
    std::set<uint32_t> sequences;
    for (const Case& c : cases)
        sequences.insert(c.sequence);
    for (uint32_t id : sequences)
        rows.push_back({id, 1.0f});
    Rows(0x6E00, rows);
    Class(kMonster + 1, kClassOneOff);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field6 << " profession " << c.profession);
        CViewChar* view = Char(1, kMonster + 1);
        view->SetProfessions(c.profession, 0);
        if (c.field6)
            view->m_state2 |= AV_CHAR_APPEARANCE_6;
        view->ActionClassAnimation(6, 0x1234, 0);
        view->ActionProcess();
        EXPECT_EQ(view->m_animation, 12u);
        EXPECT_EQ(view->m_sequenceId, c.sequence);
        Gone(1);
    }
}

// Shots: what was played, where, and the script values set.
struct Shots {
    std::vector<std::pair<std::u16string, Coord3f>> played;
    std::vector<std::pair<uint32_t, int32_t>> values;
};
Shots s_shots;
constexpr AvSoundOps kRecordingShots = {
    .play3d = [](const char16_t* name, uint32_t, const Coord3f& at, float) {
        s_shots.played.push_back({name, at});
        return static_cast<HSound>(nullptr);
    },
    .setScriptValue = [](HSound, uint32_t key, int32_t value) { s_shots.values.push_back({key, value}); },
    .release = [](HSound) {},
};

TEST_F(AvCharMotionTest, AParkedShotLeavesAtTheStrikeForTheGroundAtItsPointAndLongBowShotsWhoosh) {
    Rows(0x6F00, {{Code(2), 1.0f}});
    const std::u16string arrow = File(0x6A00, {PROJ_FLIGHT_SEQUENCE});  // the model of effect 2000
    Preloaded(arrow.c_str());
    File(14392, {1});
    // Item 7 is a thrown weapon (kind 36) with a model of its own, item 8 a bow; effect 143
    // has no model.
    Preloaded(File(0x6A10, {PROJ_FLIGHT_SEQUENCE}).c_str());
    s_script.itemTypes = {{7, 36}, {8, 5}};
    s_script.itemFiles = {{7, 0x6A10}, {8, 0x6A10}};
    Class(kMonster + 1, kClassOneOff);
    AvSoundSetOps(&kRecordingShots);
    char16_t whoosh[FILE_ID_PATH_CHARS];
    FileMakeIdPath(AV_SOUND_FILE_WHOOSH, whoosh);
    struct Case {
        uint32_t variant;
        float seconds;
        uint32_t effect;
        bool flies, whooshes;
        uint32_t held = 0;
    };
    const Case cases[] = {
        {4, 0.5f, 2000, true, true},     // a bow shot of more than 0.25 s
        {4, 0.25f, 2000, true, false},   // not longer than 0.25 s
        {0, 0.5f, 2000, true, false},    // not a bow
        {4, 0.5f, 5, false, false},      // an effect without a model: no shot, the arrival still comes
        {0, 0.5f, 143, true, false, 7},  // a thrown weapon flies as its own model
        {0, 0.5f, 5, false, false, 7},   // ... only for effect 143
        {4, 0.5f, 143, false, false, 8}, // ... and only when it is thrown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " " << c.seconds << " s effect " << c.effect
                                        << " holding " << c.held);
        s_shots = {};
        CViewChar* view = Char(1, kMonster + 1);  // at (100, 0)
        view->SetHeldItems(c.held, 0);
        view->m_animVariant = c.variant;
        // The drawn arrow (type 2) hangs on the character until it leaves.
        view->TriggerCreate(0.0f, 2, 0, 0);
        AvTriggerFire(Pending(view, 2));
        ASSERT_EQ(view->m_linkObjects.size(), 1u);
        const float point[3] = {700.0f, 0.0f, 0.0f};
        view->ActionProjectile(point, c.seconds, 9, c.effect);
        view->ActionProcess();
        EXPECT_EQ(AvProjGetLive(), 0u) << "parked until the strike";
        ASSERT_NE(Pending(view, 6), nullptr);
        AvTriggerFire(Pending(view, 6));
        EXPECT_TRUE(view->m_linkObjects.empty());
        EXPECT_EQ(AvProjGetLive(), c.flies ? 1u : 0u);
        ASSERT_EQ(Due(view, 14).size(), 1u);
        EXPECT_NEAR(Due(view, 14)[0], c.seconds, 1e-5f);
        EXPECT_EQ(Pending(view, 14)->data, c.effect);
        EXPECT_EQ(Pending(view, 14)->value, 9u);
        const auto whooshes = std::count_if(s_shots.played.begin(), s_shots.played.end(),
                                            [&](const auto& p) { return p.first == whoosh; });
        EXPECT_EQ(whooshes, c.whooshes ? 1 : 0);
        if (c.whooshes) {
            // Near the end of a flight from the hand, kept above the ground, to 24 above the ground.
            const Coord3f at = s_shots.played.back().second;
            EXPECT_GT(at.x, 100.0f + 0.85f * 600.0f);
            EXPECT_LT(at.x, 700.0f);
            EXPECT_LT(at.z, 0.0f);
            EXPECT_EQ(s_shots.values, (std::vector<std::pair<uint32_t, int32_t>>{{AV_SOUND_KEY_WHOOSH_MS, 280}}));
        }
        Gone(1);
        Run(c.seconds + 0.2f);
        EXPECT_EQ(AvProjGetLive(), 0u);
    }
    AvSoundSetOps(nullptr);
}

TEST_F(AvCharMotionTest, ASwingTrailsItsWeaponUntilTheStrikeOnceSeenAndVisible) {
    // No impact event: every swing comes after a wind-up, whose end starts the streak.
    FakeCharCompositeState().modelFile =
        File(0x6F10, {Code(2), Code(35), Code(41)}, 1.0f, {STREAK_POINT_ID, STREAK_POINT_ID});
    Class(kMonster + 1, kClassOneOff);
    struct Case {
        const char* what;
        bool collected;
        uint8_t opacity;
        uint32_t weaponKind;  // status bits 16..23
        uint32_t streaks;
    } cases[] = {
        {"an empty hand trails the body", true, 255, 0, 1},
        {"weapon kind 14: class 21", true, 255, 14, 1},
        {"weapon kind 15: class 12", true, 255, 15, 1},
        {"models not collected yet", false, 255, 6, 0},
        {"invisible", true, 0, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CViewChar* view = Char(1, kMonster + 1);
        PlacePoints(view->m_model, STREAK_POINT_ID, {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -10.0f}});
        if (c.collected)
            Step(0.05f);
        view->m_opacity = c.opacity;
        view->m_dataVisible.status |= c.weaponKind << 16;
        view->SetAttackSpeed(1.0f, 1.0f);
        view->ActionAttack(3, 0, 0);
        view->ActionProcess();
        ASSERT_EQ(view->m_animation, 35u);
        const uint32_t before = AvStreakGetLive();  // earlier cases' may still fade
        AvTriggerFire(Pending(view, 4));
        EXPECT_EQ(view->m_animation, 41u);
        EXPECT_EQ(AvStreakGetLive(), before + c.streaks);
        Gone(1);
    }
}

}  // namespace
}  // namespace AvTest
