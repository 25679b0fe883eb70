// Character views: the per-agent records, the composite model and appearance, the name
// colours, and the actions and effects that reach the presented state at their impact.
#include "AgentView/AvChar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvHealthBar.h"
#include "AgentView/AvModelWorld.h"
#include "AgentView/AvTrigger.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Text/TextApi.h"
namespace AvTest {
namespace AvCharTest_cpp {
namespace {

using IAgentView::CCharData;
using IAgentView::CViewChar;

// Class ids in these tests are one of these bases plus a small number, so kAvCharMonster + 1 is
// 0x20000001, the id that shows up in the composite call lines.
constexpr uint32_t kAvCharMonster = 0x20000000;
constexpr uint32_t kPlayer = 0x30000000;

// The game's clients as the character views see them, scripted per test.
struct Script {
    // The tests fill word 0 with a model file, word 3 with an appearance, word 4 with flags and
    // word 7 with a level. A class id without an entry makes ClassRecord return null.
    std::map<uint32_t, std::vector<uint32_t>> classes;  // class id -> 8 words
    std::map<uint32_t, uint32_t> bases;
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> parts;  // (agent, part) -> word, dye
    std::set<uint32_t> knownItems;
    // Read through operator[], so asking for a player that was not scripted inserts an entry and
    // answers 0.
    std::map<uint32_t, uint32_t> linked;
    uint32_t ownPlayer = 0;
    uint32_t mapMode = 0;
    uint32_t mapFlags = 0;
    uint32_t gameMapValue = 0;
    bool fullDetail = false;
    uint32_t relation = 1;
    const char16_t* ownName = nullptr;
    std::map<uint32_t, std::u16string> tags;  // guild id -> tag
    uint32_t playerGuild = 0;
    std::set<uint32_t> flaggedGuilds;
    uint32_t guildCount = 0;
    std::map<uint32_t, std::array<uint32_t, 7>> emblems;  // guild id -> emblem record
    std::set<uint32_t> counted;  // agents the party counts in a game map
};
// Kept outside Script, so SetUp does not reset it: words encoded by one test stay for the tests
// that run after it in the same process.
CTextWords s_agentName;  // every agent's coded name
Script s_script;

// The pointer leads into the vector held by the map. It stays good only until that entry is
// reassigned or s_script is replaced, so a test must not do either while something still reads the
// record.
const uint32_t* ClassRecord(uint32_t classId) {
    auto it = s_script.classes.find(classId);
    return it == s_script.classes.end() ? nullptr : it->second.data();
}
// A missing part answers 0 and leaves *dye as it was, so the dye means something only when the
// returned word is not 0.
uint32_t CompositePart(uint32_t agentId, uint32_t part, uint32_t* dye) {
    auto it = s_script.parts.find({agentId, part});
    if (it == s_script.parts.end())
        return 0;
    *dye = it->second.second;
    return it->second.first;
}
// Function pointers cannot carry captures, so each answer is looked up in the global s_script at
// the time of the call, and a test can change an answer in mid-run. The own agent is 100 plus the
// own player: player 3 gives agent 103, an id that no test creates, so it does not coincide with a
// view under test.
constexpr AvCharQueries kAvCharQueries = {
    .ownAgent = [] { return s_script.ownPlayer ? 100u + s_script.ownPlayer : 0u; },
    .agentGetRelation = [](uint32_t) { return s_script.relation; },
    .markerGetPosition = [](uint32_t, AgentPoint* p) { *p = {}; return false; },
    .classRecord = ClassRecord,
    .ownPlayerId = [] { return s_script.ownPlayer; },
    .compositeBase = [](uint32_t agentId) { return s_script.bases.count(agentId) ? s_script.bases[agentId] : 0u; },
    .compositePart = CompositePart,
    .itemKnown = [](uint32_t item) { return s_script.knownItems.count(item) != 0; },
    .agentName = [](uint32_t) -> const void* { return s_agentName.Ptr(); },
    .isCounted = [](uint32_t agentId, uint32_t, uint32_t) { return s_script.counted.count(agentId) != 0; },
    .linkedCount = [](uint32_t playerId) { return s_script.linked[playerId]; },
    .mapMode = [] { return s_script.mapMode; },
    .mapFlags = [] { return s_script.mapFlags; },
    .gameMapValue = [] { return s_script.gameMapValue; },
    .fullDetail = [] { return s_script.fullDetail; },
    .ownName = [] { return s_script.ownName; },
    .guildTag = [](uint32_t guild) {
        return s_script.tags.count(guild) ? s_script.tags[guild].c_str() : static_cast<const char16_t*>(nullptr);
    },
    .playerGuild = [] { return s_script.playerGuild; },
    .guildFlagged = [](uint32_t guild) { return s_script.flaggedGuilds.count(guild) != 0; },
    .guildCount = [](uint32_t) { return s_script.guildCount; },
    .guildEmblem = [](uint32_t guild) {
        return s_script.emblems.count(guild) ? s_script.emblems[guild].data() : static_cast<const uint32_t*>(nullptr);
    },
};

// The character views' own UI messages as heard: id and words.
std::vector<Heard> s_charHeard;
// Only the three character messages are recorded. Every message, recorded or not, still goes on to
// the base procedure, which the frame needs for its ordinary handling.
uintptr_t CharListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_MSG_AV_CHAR_STATUS: {
            const auto* r = static_cast<const AvUiCharStatus*>(data);
            // The word order is agent, status, changed bits; the expected lists in the status test
            // rely on it.
            s_charHeard.push_back({hdr->msgId, {r->agentId, r->status, r->changed}});
            break;
        }
        case UI_MSG_AV_CHAR_LEVEL:
        case UI_MSG_AV_CHAR_MARKER: {
            const auto* r = static_cast<const AvUiCharValue*>(data);
            s_charHeard.push_back({hdr->msgId, {r->agentId, r->value}});
            break;
        }
        default:
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

int s_calls = 0;
std::vector<int> s_order;
// The argument is a small number carried in a pointer and is never dereferenced. It identifies
// which callback ran, so s_order shows the sequence as well as the count.
void Called(void* argument) {
    ++s_calls;
    s_order.push_back(int(reinterpret_cast<uintptr_t>(argument)));
}

// The views read their effect models from the archive the program always has.
class AvCharTest : public AvModelWorld {
protected:
    void SetUp() override {
        AvModelWorld::SetUp();
        // Emptied before the queries are installed below, so a view cannot pick up answers left by
        // an earlier test.
        s_script = {};
        s_charHeard.clear();
        s_calls = 0;
        s_order.clear();
        AvSetCharQueries(&kAvCharQueries);
        FrameId listener = FrameCreate(0, 0, 1, CharListenProc, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_AV_CHAR_STATUS, UI_MSG_AV_CHAR_LEVEL, UI_MSG_AV_CHAR_MARKER})
            FrameRegisterBroadcast(listener, id);
    }
    void TearDown() override {
        // Taken out before the base tears the world down, so nothing that runs during the teardown
        // asks the scripted queries.
        AvSetCharQueries(nullptr);
        AvModelWorld::TearDown();
    }
    // A monster class with a model file, its flags and level.
    static void Class(uint32_t classId, uint32_t flags = 0, uint32_t level = 0) {
        // Class(kAvCharMonster + 1, 0, 12) gives {1234, 0, 0, 0, 0, 0, 0, 12}: flags go to word 4
        // and the level to word 7.
        s_script.classes[classId] = {1234, 0, 0, 0, flags, 0, 0, level};
    }
    // A standing agent with a character view (a player's when playerId is given).
    CViewChar* Char(uint32_t id, uint32_t classId, uint32_t playerId = 0) {
        // Agents stand 100 units apart along x, by id: agent 5 is at x = 500. The agent is made
        // before its view, and the view is then looked up by id because the create calls here are
        // not used for a result.
        EXPECT_TRUE(AgAgentCreate(Standing(id, 100.0f * id, 0.0f)));
        AgentUpdate(0);
        if (playerId)
            AvCreatePlayerView(id, classId, playerId);
        else
            AvCreateCharView(id, classId);
        return static_cast<CViewChar*>(AvCharFind(id));
    }
    static void Frame(float dt = 0.03f) { AvUpdate(dt); }
    // The character and its agent go (a next case may use the id again).
    static void Gone(uint32_t id) {
        // The reverse of Char: the view goes before the agent it belongs to, and the zero-time
        // update follows the destruction so that the id can be used again.
        AvCharRelease(id);
        AgAgentDestroy(id);
        AgentUpdate(0);
    }
    // Reads the fraction as presented, which can lag behind the record. After a damage of 0.25 the
    // record's valueB is 0.75 at once, while this still gives 1.0 until the effect has been
    // applied in a frame.
    static float Health(uint32_t id) {
        AvCharStatRecord stat;
        AvCharGetStats(id, &stat);
        return stat.fraction;
    }
    static uint32_t Lines(const std::vector<std::string>& lines, const std::string& text) {
        return uint32_t(std::count(lines.begin(), lines.end(), text));
    }
    static const std::vector<std::string>& Calls() { return FakeCharCompositeState().calls; }
};

// Compared field by field so that a failure names the field that differs. The floats are compared
// exactly, because the records are expected to be copies and not recomputed values.
void ExpectSameRecord(const CCharData& a, const CCharData& b) {
    EXPECT_EQ(a.guildId, b.guildId);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.teamColour, b.teamColour);
    EXPECT_EQ(a.unused, b.unused);
    EXPECT_EQ(a.poseVariant, b.poseVariant);
    EXPECT_EQ(a.status, b.status);
    for (uint32_t s = 0; s < AV_CHAR_STATS; ++s) {
        EXPECT_EQ(a.stats[s].rateA, b.stats[s].rateA);
        EXPECT_EQ(a.stats[s].rateB, b.stats[s].rateB);
        EXPECT_EQ(a.stats[s].valueA, b.stats[s].valueA);
        EXPECT_EQ(a.stats[s].valueB, b.stats[s].valueB);
        EXPECT_EQ(a.stats[s].maximum, b.stats[s].maximum);
    }
}

TEST_F(AvCharTest, ARecordMadeBeforeItsViewKeepsLevelNoneAndTheViewTakesTheClassLevel) {
    Class(kAvCharMonster + 1, 0, 12);
    // No agent or view 5 exists yet. The event alone makes the record and stores the maximum of
    // 480, which the view created later must present and not overwrite.
    AvCharOnEvent41(5, AV_CHAR_STAT_HEALTH, 480);
    // The same answer comes back for a record without a view and for no record at all, so the
    // level alone cannot tell these two cases apart.
    EXPECT_EQ(AvCharGetLevel(5), AV_CHAR_LEVEL_NONE);
    EXPECT_EQ(AvCharGetLevel(6), AV_CHAR_LEVEL_NONE) << "no record at all";
    Char(5, kAvCharMonster + 1);
    EXPECT_EQ(AvCharGetLevel(5), 12u);
    AvCharStatRecord health;
    AvCharGetStats(5, &health);
    EXPECT_EQ(health.maximum, 480u) << "the view presents what the record held";
}

TEST_F(AvCharTest, DestroyingAViewResetsTheRecordOfAnUncountedCharacterOnly) {
    Class(kAvCharMonster + 1, 0);
    Class(kAvCharMonster + 2, 0x10);  // a hero class: counted outside game maps
    for (const uint32_t classId : {kAvCharMonster + 1, kAvCharMonster + 2}) {
        SCOPED_TRACE(classId);
        const uint32_t id = classId - kAvCharMonster;
        Char(id, classId);
        // Every group of fields gets a value unlike the initial one before the release; otherwise
        // a reset and an untouched record could look the same.
        AvCharOnEvent65(id, 3);
        AvCharOnEvent66(id, 9);
        AvCharOnFloat52(id, 0, AV_CHAR_STAT_HEALTH, -0.5f, 0, 0);
        AvCharSetStatusB(id, 0x4);
        CharDataGet(id)->unused = 7;
        // Copied by value, since the record itself may be reset by the release that follows.
        const CCharData before = *CharDataGet(id);
        AvCharRelease(id);
        CCharData expected = before;
        // For class 1 the record goes back to its initial contents except for two fields that
        // survive the reset: unused stays 7 and poseVariant stays 9. For class 2, with flag 0x10,
        // the record must be exactly what it was before the release.
        if (classId == kAvCharMonster + 1) {
            expected = *CharDataInitial();
            expected.unused = 7;
            expected.poseVariant = 9;
        }
        ExpectSameRecord(*CharDataFind(id), expected);
    }
}

TEST_F(AvCharTest, StatusWritesTellTheWindowsTheChangedNotifiedBits) {
    struct Case {
        uint32_t from, to;
        std::vector<Heard> heard;
    };
    // The changed word is the old status XOR the new one, limited to the notified bits: 0x2 to
    // 0x8000 gives 0x8002. The status word is limited in the same way, so in the last case the
    // windows hear 0 although the stored status is 0x4. When no notified bit changes, nothing is
    // sent.
    const Case cases[] = {
        {0, AV_CHAR_STATUS_DEAD, {{UI_MSG_AV_CHAR_STATUS, {9, 0x10, 0x10}}}},
        {0x10, 0x11, {}},  // bit 0x1 is not told
        {0x2, 0x8000, {{UI_MSG_AV_CHAR_STATUS, {9, 0x8000, 0x8002}}}},
        {0x80000004, 0x4, {{UI_MSG_AV_CHAR_STATUS, {9, 0, 0x80000000}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Puts agent 9 into the starting status whatever the case before left. The messages this
        // write causes are dropped, so only the second write is judged.
        AvCharSetStatusA(9, c.from);
        s_charHeard.clear();
        AvCharSetStatusA(9, c.to);
        EXPECT_EQ(s_charHeard, c.heard);
        EXPECT_EQ(AvCharGetStatus(9), c.to);
    }
    // A death stops both bars where they are.
    AvCharSetStatusA(9, 0);
    // Gives the energy bar a running rate first, so that the zero found after the death shows that
    // the death stopped it.
    AvCharSetBarB(9, AV_CHAR_STAT_ENERGY, 0.25f);
    AvCharSetStatusA(9, AV_CHAR_STATUS_DEAD);
    EXPECT_EQ(CharDataFind(9)->stats[AV_CHAR_STAT_ENERGY].rateB, 0.0f);
    EXPECT_EQ(CharDataFind(9)->stats[AV_CHAR_STAT_HEALTH].valueB, 0.0f);
}

TEST_F(AvCharTest, StatsMoveByClampedAddsRegenerateAndReadEmptyWhenDead) {
    struct Case {
        float from, change, to, applied;
    };
    // The return value is the part of the change that took effect: 0.75 + 0.5 stops at 1.0 and
    // returns 0.25. A value already below 0 is not lowered further, but a gain on it counts in
    // full, so -0.25 + 0.125 gives -0.125. A NaN change does nothing. All the numbers are exact in
    // binary, which allows exact comparison.
    const Case cases[] = {
        {0.5f, 0.25f, 0.75f, 0.25f},   {0.75f, 0.5f, 1.0f, 0.25f},     {0.25f, -0.5f, 0.0f, -0.25f},
        {0.0f, -0.5f, 0.0f, 0.0f},     {-0.25f, -0.25f, -0.25f, 0.0f}, {-0.25f, 0.125f, -0.125f, 0.125f},
        {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        float value = c.from;
        EXPECT_EQ(CharStatClampedAdd(&value, c.change), c.applied) << c.from << " + " << c.change;
        EXPECT_EQ(value, c.to);
    }
    // Health starts full, so the change of -0.75 leaves 0.25. At a rate of 0.5 a second the first
    // second gives 0.75, and the next would give 1.25 but is held at 1.0.
    AvCharOnEvent41(9, AV_CHAR_STAT_HEALTH, 200);
    AvCharOnFloat52(9, 0, AV_CHAR_STAT_HEALTH, -0.75f, 0, 0);
    AvCharSetBarB(9, AV_CHAR_STAT_HEALTH, 0.5f);
    EXPECT_EQ(Health(9), 0.25f);
    Frame(1.0f);
    EXPECT_EQ(Health(9), 0.75f);
    Frame(1.0f);
    EXPECT_EQ(Health(9), 1.0f);
    AvCharSetStatusA(9, AV_CHAR_STATUS_DEAD);
    AvCharStatRecord dead;
    AvCharGetStats(9, &dead);
    // Death empties the presented fraction and the rate, while valueA and the maximum keep what
    // they held before.
    EXPECT_EQ(dead.fraction, 0.0f);
    EXPECT_EQ(dead.rateB, 0.0f);
    EXPECT_EQ(dead.valueA, 1.0f);
    EXPECT_EQ(dead.maximum, 200u);
    EXPECT_EQ(dead.status, AV_CHAR_STATUS_DEAD);
}

// The health bar over a character: drawn outside map mode 0, for characters neither the own
// one nor dead, 100 to 3000 units from the camera, when hurt or highlighted, while the views
// are shown; centred 16 units over the head facing the camera, larger when highlighted, in
// the name colour; flag 0x80 adds the second, smaller bar higher up.
TEST_F(AvCharTest, HealthBarsShowOverHurtOrHighlightedCharactersInSight) {
    Class(kAvCharMonster + 1);
    // Player 3 needs a class record, even one of zeros, because ClassRecord answers null for an id
    // that was not scripted.
    s_script.classes[kPlayer + 3] = {0, 0, 0, 0, 0, 0, 0, 0};
    s_script.ownPlayer = 3;
    CViewChar* hurt = Char(1, kAvCharMonster + 1);
    CViewChar* whole = Char(2, kAvCharMonster + 1);
    CViewChar* own = Char(3, kPlayer + 3, 3);
    CViewChar* dead = Char(4, kAvCharMonster + 1);
    for (uint32_t id : {1u, 3u, 4u})
        AvCharOnFloat52(id, 0, AV_CHAR_STAT_HEALTH, -0.5f, 0, 0);
    AvCharSetStatusA(4, AV_CHAR_STATUS_DEAD);
    // The changes above reach the presented state in a frame; the assertion after it makes sure
    // that the hurt character really shows 0.5 before any bar is judged.
    Frame();
    ASSERT_EQ(Health(1), 0.5f);
    for (CViewChar* view : {hurt, whole, own, dead})
        view->m_flags |= AV_FLAG_GROUND_FAILED;  // no shadows: this world has no texture files
    // The collected list may hold other handles than the view does, so bars are recognised by the
    // model behind the handle and not by the handle value.
    auto grModel = [](HandleRec* model) { return model ? IGrModelFromHandle(model) : nullptr; };
    struct Case {
        CViewChar* view;
        uint32_t mapMode;
        float distance;
        uint32_t flags;
        bool hidden;
        uint32_t bars;  // 0, the bar, or both
    };
    // The distances sit just on either side of the limits: 99 and 3001 draw nothing, 101 and 2999
    // draw the bar. The unhurt character needs a flag to get a bar: 0x100 gives the first, 0x80
    // gives both.
    const Case cases[] = {
        {hurt, 1, 500.0f, 0, false, 1},      {hurt, 2, 500.0f, 0, false, 1},    {hurt, 0, 500.0f, 0, false, 0},
        {hurt, 1, 99.0f, 0, false, 0},       {hurt, 1, 101.0f, 0, false, 1},    {hurt, 1, 2999.0f, 0, false, 1},
        {hurt, 1, 3001.0f, 0, false, 0},     {hurt, 1, 500.0f, 0, true, 0},     {whole, 1, 500.0f, 0, false, 0},
        {whole, 1, 500.0f, 0x100, false, 1}, {whole, 1, 500.0f, 0x80, false, 2}, {hurt, 1, 500.0f, 0x10, false, 1},
        {own, 1, 500.0f, 0, false, 0},       {dead, 1, 500.0f, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view->m_agentId << " mode " << c.mapMode << " at " << c.distance
                                        << " flags " << c.flags << (c.hidden ? " hidden" : ""));
        s_script.mapMode = c.mapMode;
        // 0x190 is 0x100, 0x80 and 0x10 together, the flags the cases use. The views are shared
        // between cases, so the flags of the last case must be cleared before the new ones are
        // set.
        c.view->SetFlags(0x190, false);
        c.view->SetFlags(c.flags, true);
        if (c.hidden)
            AvHideAll();
        const float* at = c.view->m_pos;
        // The camera stands the given distance away along -x, at the character's own height, and
        // looks straight at it, so the distance measured is exactly the one in the case.
        SetCamera(at[0] - c.distance, at[1], at[2], at[0], at[1], at[2]);
        AvModelList models;
        c.view->CollectModels(0, 0.0f, &models);
        uint32_t bars[2] = {};
        for (HandleRec* model : models) {
            // A comparison adds 0 or 1, so this counts how often each bar was collected and would
            // also catch a bar drawn twice.
            for (uint32_t k = 0; k < 2; ++k)
                bars[k] += grModel(model) == grModel(c.view->m_healthBarModels[k]);
        }
        if (c.hidden)
            AvShowAll();
        EXPECT_EQ(bars[0], c.bars >= 1 ? 1u : 0u);
        EXPECT_EQ(bars[1], c.bars == 2 ? 1u : 0u);
        if (c.bars) {
            // Placed over the head, its width across the view and its height up (z points down).
            const float scale = c.flags ? 2.25f : 1.0f;
            const GrMatrix* m = IGrModelGetWorldMatrix(grModel(c.view->m_healthBarModels[0]), 0);
            EXPECT_FLOAT_EQ(m->m[0][3], at[0]);
            EXPECT_FLOAT_EQ(m->m[1][3], at[1]);
            EXPECT_FLOAT_EQ(m->m[2][3], at[2] - c.view->Height() - 16.0f);
            const float* view = AvGetCameraDir2();
            // The first matrix column is the direction of the bar's width. A dot product of 0 with
            // the camera direction means that the bar lies square across the view, and the next
            // check takes the length of that column as the scale.
            EXPECT_NEAR(m->m[0][0] * view[0] + m->m[1][0] * view[1], 0.0f, 1e-4f);
            EXPECT_FLOAT_EQ(std::hypot(m->m[0][0], m->m[1][0]), scale);
            EXPECT_EQ(m->m[2][0], 0.0f);
            EXPECT_FLOAT_EQ(m->m[2][1], -scale);
            EXPECT_EQ(grModel(c.view->m_healthBarModels[0])->m_submodel[0].colour, c.view->GetNameColour(false));
            // The bar is laid for what the view shows: the empty part starts at half.
            EXPECT_EQ(c.view->m_healthBar[18].x, c.view == hurt ? 0.0f : 13.5f);
        }
        if (c.bars == 2) {
            const GrMatrix* m = IGrModelGetWorldMatrix(grModel(c.view->m_healthBarModels[1]), 0);
            // The second bar is checked at about 29 units over the head, 13 above the first, with
            // a tolerance of 2.5. Its scale is a fixed 1.5, not the 2.25 of the highlighted first
            // bar.
            EXPECT_NEAR(m->m[2][3], at[2] - c.view->Height() - 29.0f, 2.5f);
            EXPECT_FLOAT_EQ(m->m[2][1], -1.5f);
        }
        for (HandleRec* model : models)
            HandleClose(model);
    }
}

TEST_F(AvCharTest, NamesCarryTheGuildTagByItsKindAndDeadNonPlayersAreWrapped) {
    // Later strings embed this coded name, so it is encoded first and copied into a string that
    // the expected texts are built from.
    TextEncodeInto(&s_agentName, 4321, TEXT_PARAM_END);
    const std::u16string name = s_agentName.Ptr();
    // Builds the expected text for a tag kind: the coded name is the first parameter and the
    // literal tag the second; only the text id differs between kinds.
    auto tagged = [&](uint32_t textId) {
        CTextWords words;
        return std::u16string(
            TextEncodeInto(&words, textId, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_LIT2, u"KS", TEXT_PARAM_END));
    };
    CTextWords deadWords;
    const std::u16string dead = TextEncodeInto(&deadWords, 2027, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END);
    struct Case {
        const char* what;
        uint32_t player;  // 0: a monster; 3: the own character
        bool dead;
        uint32_t guild, mode, playerGuild, count;
        const char16_t* ownName;
        std::u16string text;
    };
    // In mode 0 the player's own guild gives text 2068, and a flagged guild gives 32577 when the
    // count is 2 but 2067 when it is 1. In mode 1 even the own guild gives 2067. For the own
    // character a non-empty own name removes the tag, yet the text shown is still the coded agent
    // name and not "Own".
    const Case cases[] = {
        {"a monster", 0, false, 0, 0, 0, 0, nullptr, name},
        {"a dead monster", 0, true, 0, 0, 0, 0, nullptr, dead},
        {"a player without a guild", 4, false, 0, 0, 0, 0, nullptr, name},
        {"a guild without a tag", 4, false, 8, 0, 0, 0, nullptr, name},
        {"the own guild", 4, false, 7, 0, 7, 0, nullptr, tagged(2068)},
        {"a flagged guild of several", 4, false, 7, 0, 9, 2, nullptr, tagged(32577)},
        {"a flagged guild of one", 4, false, 7, 0, 9, 1, nullptr, tagged(2067)},
        {"outside an outpost", 4, false, 7, 1, 7, 2, nullptr, tagged(2067)},
        {"a dead player keeps the tag", 4, true, 7, 0, 7, 0, nullptr, tagged(2068)},
        {"the own character before its name", 3, false, 7, 0, 7, 0, u"", tagged(2068)},
        {"the own character with its name", 3, false, 7, 0, 7, 0, u"Own", name},
    };
    s_script.ownPlayer = 3;
    // Only guild 7 has a tag. Guild 8 makes the tag query answer null, and the name must then stay
    // plain.
    s_script.tags[7] = u"KS";
    s_script.flaggedGuilds = {7};
    Class(kAvCharMonster + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_script.mapMode = c.mode;
        s_script.playerGuild = c.playerGuild;
        s_script.guildCount = c.count;
        s_script.ownName = c.ownName;
        if (c.player)
            s_script.classes[kPlayer + c.player] = {0, 0, 0, 0, 0, 0, 0, 0};
        CViewChar* view = Char(5, c.player ? kPlayer + c.player : kAvCharMonster + 1, c.player);
        view->SetGuild(c.guild);
        // The dead bit is written straight into the view's visible copy, which is the state
        // GetText presents, so no frame has to run first.
        if (c.dead)
            view->m_dataVisible.status |= AV_CHAR_STATUS_DEAD;
        IAgentView::TextInfo text{};
        view->GetText(&text, nullptr);
        ASSERT_NE(text.text, nullptr);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(text.text)), c.text);
        Gone(5);
    }
}

TEST_F(AvCharTest, APlayersGuildEmblemAndTeamColourFollowTheMapsRuleAndTheHiddenFlag) {
    s_script.ownPlayer = 3;
    s_script.classes[kPlayer + 4] = {0, 0, 0, 0x123456, 0, 0, 0, 0};
    s_script.emblems[7] = {1, 2, 3, 4, 5, 33, 0};  // word 5: the emblem
    struct Case {
        const char* what;
        uint32_t mapFlags, teamColour, guild;
        bool hidden;
        std::vector<std::string> calls;
    };
    // The clear comes first in every case, then at most one call. With map flag 0x40000 the emblem
    // is applied in team colour 2 even when hidden, or the team colour alone when the guild has no
    // emblem. Without the flag the emblem is applied with colour 0, and only if it is not hidden.
    const Case cases[] = {
        {"the guild's emblem", 0, 2, 7, false, {"#1 clear emblem", "#1 tabard emblem 33 team colour 0"}},
        {"hidden", 0, 2, 7, true, {"#1 clear emblem"}},
        {"the map's rule shows it with the team colour", 0x40000, 2, 7, true,
         {"#1 clear emblem", "#1 tabard emblem 33 team colour 2"}},
        {"a guild without an emblem under the rule", 0x40000, 2, 8, false, {"#1 clear emblem", "#1 team colour 2"}},
        {"neither", 0, 2, 8, false, {"#1 clear emblem"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_script.mapFlags = c.mapFlags;
        // A fresh set of fakes for each case starts the composite numbers over, which is why every
        // expected line begins with #1.
        FakeCharCompositesInstall();
        CViewChar* view = Char(5, kPlayer + 4, 4);
        view->m_flags |= AV_FLAG_MODEL_HITS;  // its models were collected
        view->m_dataVisible.teamColour = uint8_t(c.teamColour);
        view->m_dataVisible.guildId = uint16_t(c.guild);
        // The calls made while the view was built are dropped, leaving only those that the byte
        // write below causes.
        FakeCharCompositeState().calls.clear();
        // The sense is inverted here: 0 hides the emblem and 1 shows it.
        AvCharSetByte(5, c.hidden ? 0 : 1);
        EXPECT_EQ(Calls(), c.calls);
        Gone(5);
    }
}

TEST_F(AvCharTest, RefreshingTargetablesRecountsCharactersOutsideOutpostsOnly) {
    Class(kAvCharMonster + 1);
    CViewChar* a = Char(5, kAvCharMonster + 1);
    CViewChar* b = Char(6, kAvCharMonster + 1);
    // Only this character enters combat stance, so the alert can depend on it alone; the other one
    // is there to show that being counted is not enough.
    a->CombatStanceEnter();
    auto counted = [&] {
        return std::vector<bool>{(a->m_state2 & AV_CHAR_COUNTED) != 0, (b->m_state2 & AV_CHAR_COUNTED) != 0};
    };
    ASSERT_EQ(counted(), (std::vector<bool>{false, false}));
    struct Step {
        const char* what;
        uint32_t mode;
        std::set<uint32_t> listed;
        uint32_t agent;  // 0: every character
        std::vector<bool> counted;
    };
    // The steps share the two views, so each starts from the marks the last one left. In the
    // second, both agents are listed but only 6 is refreshed, so 5 stays uncounted. In the third,
    // 5 gains the mark and 6 loses it.
    const Step steps[] = {
        {"an outpost changes nothing", 0, {5, 6}, 0, {false, false}},
        {"one character", 1, {5, 6}, 6, {false, true}},
        {"every character", 1, {5}, 0, {true, false}},
        {"nobody listed", 1, {}, 0, {false, false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        s_script.mapMode = step.mode;
        s_script.counted = step.listed;
        if (step.agent)
            AvCharRefreshTargetable(step.agent);
        else
            AvCharRefreshAllTargetable();
        EXPECT_EQ(counted(), step.counted);
        // The character in combat stance raises the alert while it counts.
        EXPECT_EQ(ManagerIsAlert(), step.counted[0]);
    }
    Gone(5);
    Gone(6);
}

TEST_F(AvCharTest, NameColoursByDeathAllegianceMapAndMemberList) {
    const uint32_t team = ConstColorGetArgb(2), light = ConstColorGetArgbLight(2);
    // Three quarters of each colour channel with the alpha kept. Each channel is taken out and
    // scaled before it is shifted back, so no bits run into its neighbour; integer division rounds
    // down, and 255 becomes 191.
    const uint32_t dimmed = (team & 0xFF000000) | ((team >> 16 & 0xFF) * 3 / 4) << 16 |
                            ((team >> 8 & 0xFF) * 3 / 4) << 8 | (team & 0xFF) * 3 / 4;
    struct Case {
        uint32_t mode, flags, gameMapValue, allegiance;
        bool dead;
        uint32_t player, teamColour, linked;
        bool light;
        uint32_t colour;
    };
    // Without the map rule the colour follows allegiance: 1 is green, 3 red, and the dead are
    // grey. In a game map with value 2, allegiance 3 turns grey unless the character has a team
    // colour. Flag 0x40000 puts the team colour ahead of this, dimmed for the dead. In mode 0
    // players have colours of their own, which depend on the own player and the linked count.
    const Case cases[] = {
        {0, 0, 0, 1, false, 0, 0, 0, false, 0xFF00FF00},
        {0, 0, 0, 3, false, 0, 0, 0, false, 0xFFFF0000},
        {0, 0, 0, 6, false, 0, 0, 0, false, 0xFFA0FF00},
        {0, 0, 0, 3, true, 0, 0, 0, false, 0xFFA0A0A0},
        {1, 0, 1, 3, false, 0, 0, 0, false, 0xFFFF0000},
        {1, 0, 2, 3, false, 0, 0, 0, false, 0xFFA0A0A0},
        {1, 0, 2, 3, false, 0, 2, 0, false, 0xFFFF0000},  // a team colour without the map's rule
        {1, 0x40000, 0, 3, false, 0, 2, 0, false, team},
        {1, 0x40000, 0, 3, false, 0, 2, 0, true, light},
        {1, 0x40000, 0, 3, true, 0, 2, 0, false, dimmed},
        {1, 0, 0, 1, false, 4, 0, 0, false, 0xFF00FF00},  // players in a game map as everyone
        {0, 0, 0, 1, false, 3, 0, 0, false, 0xFF40FF40},  // the own character
        {0, 0, 0, 1, false, 4, 0, 1, false, 0xFF9BBEFF},
        {0, 0, 0, 1, true, 4, 0, 2, false, 0xFF6060FF},
    };
    s_script.ownPlayer = 3;
    Class(kAvCharMonster + 1);
    uint32_t id = 0;
    for (const Case& c : cases) {
        // The loop releases the view but leaves the agent in the world, so every case takes a new
        // id. They run from 1 to 14, which keeps clear of agent 20 below.
        SCOPED_TRACE(++id);
        s_script.mapMode = c.mode;
        s_script.mapFlags = c.flags;
        s_script.gameMapValue = c.gameMapValue;
        s_script.relation = c.allegiance;
        s_script.linked[c.player] = c.linked;
        if (c.player)
            s_script.classes[kPlayer + c.player] = {0, 0, 0, 0, 0, 0, 0, 0};
        // Team colour and status go into the record before the view exists. The new view takes
        // them over when it is created, so the colour can be read without running a frame.
        AvCharOnEvent65(id, c.teamColour);
        AvCharSetStatusA(id, c.dead ? AV_CHAR_STATUS_DEAD : 0);
        Char(id, c.player ? kPlayer + c.player : kAvCharMonster + 1, c.player);
        EXPECT_EQ(AvCharGetNameColor(id, c.light), c.colour);
        AvCharRelease(id);
    }
    // The selection and target circles take the colour at alpha 96 and 192.
    s_script.mapMode = 1;
    s_script.mapFlags = 0x40000;
    AvCharOnEvent65(20, 2);
    IAgentView::SelectStyle style;
    Char(20, kAvCharMonster + 1)->GetSelectStyle(0, &style);
    // Style 0 takes the plain team colour and style 1 the light one; in both only the alpha byte
    // is replaced.
    EXPECT_EQ(style.colour, (team & 0x00FFFFFF) | 0x60000000);
    AvCharFind(20)->GetSelectStyle(1, &style);
    EXPECT_EQ(style.colour, (light & 0x00FFFFFF) | 0xC0000000);
}

TEST_F(AvCharTest, ModelsComeFromTheAppearanceTheClassOrTheAgentsBase) {
    const uint32_t appearance = 0x00123456;
    struct Case {
        const char* what;
        uint32_t mode;
        bool fullDetail, base;
        uint32_t player;
        std::vector<std::string> calls;
    };
    // The own player gets body 2 and is marked as controlled. Other players get detail 1 in mode
    // 0, and detail 0 with the preference set or in a game map. A base replaces the monster model
    // with a player body: part word 0x20033 comes out as item 0x33 with index 2, and word 0x44 at
    // part 3 as item 0x44 with index 43.
    const Case cases[] = {
        {"own player", 0, false, false, 3, {"#1 player body 2 detail 0 appearance 0x123456", "#1 controlled"}},
        {"other player", 0, false, false, 4, {"#1 player body 0 detail 1 appearance 0x123456"}},
        {"preference", 0, true, false, 4, {"#1 player body 0 detail 0 appearance 0x123456"}},
        {"game map", 1, false, false, 4, {"#1 player body 0 detail 0 appearance 0x123456"}},
        {"monster", 0, false, false, 0, {"#1 monster agent 5 class 0x20000001"}},
        {"base",
         0,
         false,
         true,
         0,
         {"#1 player body 0 detail 1 appearance 0x777", "#1 item 0x33 dye 5 index 2", "#1 item 0x44 dye 0 index 43"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty script, so that a base or part set by one case cannot
        // leak into the next; the class and own player have to be set again after it.
        s_script = {};
        AvSetCharQueries(&kAvCharQueries);
        Class(kAvCharMonster + 1);
        s_script.ownPlayer = 3;
        s_script.mapMode = c.mode;
        s_script.fullDetail = c.fullDetail;
        s_script.classes[kPlayer + c.player] = {0, 0, 0, appearance, 0, 0, 0, 0};
        if (c.base) {
            s_script.bases[5] = 0x777;
            s_script.parts[{5, 0}] = {0x20033, 5};
            s_script.parts[{5, 3}] = {0x44, 0};
        }
        FakeCharCompositesInstall();
        CViewChar* view = Char(5, c.player ? kPlayer + c.player : kAvCharMonster + 1, c.player);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_NE(view->m_model, nullptr);
        Gone(5);
        EXPECT_EQ(FakeCharCompositeState().live, 0u) << "the view releases its composite";
    }
}

// A global because the tick source is a lambda without captures; the test moves time on by
// assigning to it.
uint32_t s_detailTick = 0;

TEST_F(AvCharTest, AChangedDetailRebuildsPlayersKeepingTheirItemsOneViewPerTick) {
    s_script.ownPlayer = 3;
    for (uint32_t player : {4u, 5u})
        s_script.classes[kPlayer + player] = {0, 0, 0, 0x123456, 0, 0, 0, 0};
    Class(kAvCharMonster + 1);
    ExeTimeSetTickSourceForTest([] { return s_detailTick; });
    s_detailTick = 100;
    FakeCharCompositesInstall();
    CViewChar* a = Char(5, kPlayer + 4, 4);
    CViewChar* b = Char(6, kPlayer + 5, 5);
    Char(7, kAvCharMonster + 1);
    // Written directly into the fake composite, so the only way for it to be there at the end is
    // that the rebuild carried it over.
    FakeCharCompositeState().slots[a->m_composite][2] = 0x2A;  // what the player wears
    Frame();
    EXPECT_EQ(a->m_detail, 1u);
    EXPECT_EQ(b->m_detail, 1u);
    // Counts every player body built so far, including the first build of each view, so the test
    // subtracts the count taken before the detail changes. The monster has another kind of line
    // and would not be counted.
    auto rebuilds = [] {
        const std::vector<std::string>& calls = Calls();
        return uint32_t(std::count_if(calls.begin(), calls.end(), [](const std::string& line) {
            return line.find(" player body ") != std::string::npos;
        }));
    };
    const uint32_t made = rebuilds();
    // Every character at full detail: one player is rebuilt per tick, the monster never.
    s_script.fullDetail = true;
    // Two frames at tick 100 rebuild one player between them, tick 101 rebuilds the other, and at
    // tick 102 nothing is left to do. The limit is therefore per tick and not per frame.
    const struct {
        uint32_t tick;
        uint32_t rebuilt;  // players rebuilt so far
    } frames[] = {{100, 1}, {100, 1}, {101, 2}, {102, 2}};
    for (const auto& f : frames) {
        s_detailTick = f.tick;
        Frame();
        EXPECT_EQ(rebuilds() - made, f.rebuilt) << f.tick;
    }
    EXPECT_EQ(a->m_detail, 0u);
    EXPECT_EQ(b->m_detail, 0u);
    EXPECT_EQ(FakeCharCompositeState().slots[a->m_composite][2], 0x2Au) << "the items are kept";
    // The tick source outlives the test, so it is put back here; otherwise tests that run later
    // would see a clock that stands still.
    ExeTimeSetTickSourceForTest(nullptr);
    for (uint32_t id : {5u, 6u, 7u})
        Gone(id);
}

TEST_F(AvCharTest, AnUnreportedItemIsLoggedAndChangesNothing) {
    Class(kAvCharMonster + 1);
    // Item 778 is known and 777 is not. The first must leave the call list as it was after
    // creation, and the second must reach its slot, which shows that an earlier refusal does not
    // block later items.
    s_script.knownItems = {778};
    Char(5, kAvCharMonster + 1);
    AvCharSetItem(5, 0, 777);
    Frame();
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"(AgentId=5) equipped unreported item #777"});
    EXPECT_EQ(Calls(), std::vector<std::string>{"#1 monster agent 5 class 0x20000001"});
    AvCharSetItem(5, 1, 778);
    Frame();
    EXPECT_EQ(Calls().back(), "#1 slot 1 item 778");
}

TEST_F(AvCharTest, TransformingTwiceReleasesTheFirstModelAndTheEndRestoresModelAndScale) {
    for (uint32_t c = 1; c <= 3; ++c)
        Class(kAvCharMonster + c);
    // The next composite created takes this scale. The agent's own model gets 1.25, and both
    // transformation models get the 2.0 set further down.
    FakeCharCompositeState().nextScale = 1.25f;
    CViewChar* view = Char(5, kAvCharMonster + 1);
    HComposite own = view->m_composite;
    FakeCharCompositeState().nextScale = 2.0f;
    AvCharTransform(5, kAvCharMonster + 2);
    // Starts a second transformation without ending the first. Composite #2 must be released
    // before #3 is built, while #1, the agent's own, has to survive because the end returns to it.
    AvCharTransform(5, kAvCharMonster + 3);
    // Each transformation model takes the held items of the hands.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"#1 monster agent 5 class 0x20000001",
                                                 "#2 monster agent 5 class 0x20000002", "#2 slot 0 item 0",
                                                 "#2 slot 1 item 0", "#2 release",
                                                 "#3 monster agent 5 class 0x20000003", "#3 slot 0 item 0",
                                                 "#3 slot 1 item 0"}));
    EXPECT_EQ(view->m_scale, 2.0f);
    EXPECT_EQ(ModelFromHandle(view->m_model), ModelFromHandle(view->m_transformModel));
    AvCharTransformEnd(5);
    EXPECT_EQ(Calls().back(), "#3 release");
    // The models behind the handles are compared, since two handles can differ and still refer to
    // the same model.
    EXPECT_EQ(ModelFromHandle(view->m_model), ModelFromHandle(own));
    EXPECT_EQ(view->m_scale, 1.25f);
    EXPECT_EQ(view->m_transformClass, 0u);
}

TEST_F(AvCharTest, AScaleOutsideItsRangeIsLoggedAndOneUsed) {
    Class(kAvCharMonster + 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 19.5 is accepted and 20.0 is not, so the upper limit itself is outside the range. NaN is
    // included because it fails ordinary comparisons.
    const std::pair<float, float> cases[] = {{1.25f, 1.25f}, {19.5f, 19.5f}, {0.05f, 1.0f},
                                             {20.0f, 1.0f},  {0.0f, 1.0f},   {nan, 1.0f}};
    uint32_t id = 0;
    for (const auto& [scale, used] : cases) {
        SCOPED_TRACE(scale);
        FakeCharCompositeState().nextScale = scale;
        EXPECT_EQ(Char(++id, kAvCharMonster + 1)->m_scale, used);
        // An accepted scale equals the one used and logs nothing. For NaN the comparison is false
        // as well, so one error is expected there too.
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR).size(), used == scale ? 0u : 1u);
    }
}

TEST_F(AvCharTest, EffectsBoundToAStrikeReachTheirTargetOnlyWhenItLands) {
    Class(kAvCharMonster + 1);
    // With 0 no trigger is made and the damage shows within the first frames. With 0.5 the swing
    // is pending before the action starts, so the damage has to wait for it.
    for (const float strike : {0.0f, 0.5f}) {
        SCOPED_TRACE(strike);
        CViewChar* a = Char(1, kAvCharMonster + 1);
        Char(2, kAvCharMonster + 1);
        if (strike > 0.0f)
            a->TriggerCreate(strike, 8, 0, 0);  // the swing lands later
        AvCharOnEvent1(1);
        AvCharOnFloat16(2, 1, -0.25f, 0, 0);
        // The record and the presented value part here: the record falls from 1.0 to 0.75 with the
        // event, and only the display waits for the strike.
        EXPECT_EQ(CharDataFind(2)->stats[AV_CHAR_STAT_HEALTH].valueB, 0.75f) << "the record at once";
        float clock = 0.0f;
        Frame();
        clock += 0.03f;
        // With steps of 0.03 the clock passes 0.5 after 17 frames, at 0.51. Health must read full
        // before each frame of this loop, and one more frame after it lets the effect arrive.
        while (clock < strike) {
            EXPECT_EQ(Health(2), 1.0f) << "before the strike at " << clock;
            Frame();
            clock += 0.03f;
        }
        Frame();
        EXPECT_EQ(Health(2), 0.75f);
        Gone(1);
        Gone(2);
    }
}

TEST_F(AvCharTest, AnEffectWhoseBindingHasNoViewIsAppliedNextFrame) {
    Class(kAvCharMonster + 1);
    Char(1, kAvCharMonster + 1);
    Char(2, kAvCharMonster + 1);
    AvCharOnEvent1(1);
    // The acting character's view goes after its action has begun but before the damage arrives,
    // so the damage names a source that has no view to wait for. It must still be applied, though
    // not before the next frame.
    AvCharRelease(1);
    AvCharOnFloat16(2, 1, -0.25f, 0, 0);
    EXPECT_EQ(Health(2), 1.0f);
    Frame();
    EXPECT_EQ(Health(2), 0.75f);
    // A gain is no damage: taken as none, logged.
    AvCharOnFloat16(2, 1, 0.5f, 0, 0);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"(AgentId=2) damage of 0.5 is a gain; taken as 0"});
    EXPECT_EQ(CharDataFind(2)->stats[AV_CHAR_STAT_HEALTH].valueB, 0.75f);
}

TEST_F(AvCharTest, AHeadOlderThanTwoSecondsCatchesUpInOneFrame) {
    Class(kAvCharMonster + 1);
    // The two times lie on either side of two seconds. At 1.0 the strike comes while the head is
    // still young, so actions remain queued in that frame; at 2.5 the head is too old and both
    // queues must be empty as soon as the strike lands.
    for (const float strike : {1.0f, 2.5f}) {
        SCOPED_TRACE(strike);
        CViewChar* a = Char(1, kAvCharMonster + 1);
        a->TriggerCreate(strike, 8, 0, 0);
        for (int i = 0; i < 3; ++i) {
            AvCharOnEvent1(1);
            AvCharOnEvent3(1);
        }
        float clock = 0.0f;
        while (clock < strike) {
            EXPECT_NE(a->m_actionQueue.Head(), nullptr);
            // Steps of 0.25 add up exactly in binary, so the clock meets 1.0 after 4 frames and
            // 2.5 after 10 without rounding.
            Frame(0.25f);
            clock += 0.25f;
        }
        const bool caughtUp = !a->m_actionQueue.Head() && !a->m_actionSidelineQueue.Head();
        EXPECT_EQ(caughtUp, strike > 2.0f);
        Gone(1);
    }
}

TEST_F(AvCharTest, ABlockedQueueWhoseTriggerNeverComesIsReleasedAfterSixSeconds) {
    Class(kAvCharMonster + 1);
    CViewChar* a = Char(1, kAvCharMonster + 1);
    // The trigger is due at 100 seconds, far beyond the 8 seconds the test runs, so only the
    // timeout can release the queue.
    a->TriggerCreate(100.0f, 8, 0, 0);
    AvCharOnEvent1(1);
    AvCharOnEvent3(1);
    float clock = 0.0f;
    // Twelve frames of half a second, with the head still expected after the last one, at 6.0
    // seconds. The four frames that follow leave some room, so the test does not fix the exact
    // frame of the release.
    for (; clock < 6.0f; clock += 0.5f) {
        Frame(0.5f);
        EXPECT_NE(a->m_actionQueue.Head(), nullptr) << clock;
    }
    for (int i = 0; i < 4; ++i)
        Frame(0.5f);
    EXPECT_EQ(a->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(a->m_actionSidelineQueue.Head(), nullptr);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"ActionChar queue congestion"});
}

TEST_F(AvCharTest, ACallAfterActionsRunsAtOnceOnAnEmptySequenceElseInItsTurn) {
    Class(kAvCharMonster + 1);
    Char(1, kAvCharMonster + 1);
    // Nothing is queued yet, so the callback has run by the time the call returns.
    AvCallAfterActions(1, Called, reinterpret_cast<void*>(uintptr_t{1}));
    EXPECT_EQ(s_calls, 1);
    AvCharOnEvent3(1);
    AvCallAfterActions(1, Called, reinterpret_cast<void*>(uintptr_t{2}));
    // Agent 2 has neither an agent nor a view here, yet its call waits behind agent 1's action:
    // the order is one sequence shared by all agents. The action and the two calls make the count
    // of 3.
    AvCallAfterActions(2, Called, reinterpret_cast<void*>(uintptr_t{3}));
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(AvCharSequenceCount(), 3u);
    Frame();
    EXPECT_EQ(s_order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(AvCharSequenceCount(), 0u);
}

TEST_F(AvCharTest, AFloodOfActionsDrainsOverFramesWithoutAFatalStop) {
    Class(kAvCharMonster + 1);
    CViewChar* a = Char(1, kAvCharMonster + 1);
    Char(2, kAvCharMonster + 1);
    // One run stops after 500 actions; the rest runs next frame.
    for (int i = 0; i < 600; ++i)
        AvCharOnEvent3(1);
    Frame();
    // 600 queued less the 500 that one run allows leaves 100 for the next frame.
    EXPECT_EQ(AvCharSequenceCount(), 100u);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"ActionChar run of agent 1 stopped after 500 actions"});
    Frame();
    EXPECT_EQ(AvCharSequenceCount(), 0u);
    for (int i = 0; i < 5000; ++i) {
        AvCharOnEvent1(1);
        // 5000 hits of 0.0001 add up to about 0.5, so health stays well above 0 and the lower
        // limit never swallows a hit that went missing.
        AvCharOnFloat16(2, 1, -0.0001f, 0, 0);
        AvCharOnEvent3(1);
    }
    // Even a flush gives up after its pass limit, so the caller cannot count on an empty queue
    // when it returns.
    a->FlushPending();
    EXPECT_EQ(Lines(m_log.Take(LOG_TYPE_ERROR), "FlushPending of agent 1 stopped after 100 passes"), 1u);
    EXPECT_NE(a->m_actionQueue.Head(), nullptr) << "the rest waits for the next frames";
    uint32_t frames = 0;
    // The frame limit ends the loop if the queue never drains, so the test fails on the checks
    // below instead of hanging.
    while ((a->m_actionQueue.Head() || a->m_actionSidelineQueue.Head()) && frames < 2000) {
        Frame(0.1f);
        ++frames;
    }
    EXPECT_GT(frames, 1u);
    EXPECT_EQ(a->m_actionQueue.Head(), nullptr);
    Frame();
    // With the queues empty, no action or effect object may remain alive; a count above 0 would
    // mean that one was dropped without being freed.
    EXPECT_EQ(AvActionGetLive(), 0u);
    EXPECT_EQ(AvEffectGetLive(), 0u);
    EXPECT_EQ(Health(2), CharDataFind(2)->stats[AV_CHAR_STAT_HEALTH].valueB) << "every effect applied";
}

TEST(AvHealthBarTest, TheBarsQuadsFollowTheFillAndTheHighlight) {
    struct Case {
        float fraction;
        bool highlighted;
    };
    for (const Case c : {Case{1.0f, false}, Case{0.5f, true}, Case{0.01f, false}, Case{0.0f, false}}) {
        SCOPED_TRACE(c.fraction);
        AvHealthBarVertex v[AV_HEALTH_BAR_VERTICES];
        AvHealthBarFill(v, c.fraction, c.highlighted);
        // The end cap is 1/63 of the bar, or half of the fill when that is less. At 0.5 the edges
        // are 0, 0.016, 0.484, 0.5 and 1. At 0.01 the cap is 0.005, so the two caps meet and the
        // middle quad has no width; at 0 the first three quads all vanish.
        const float cap = std::min(c.fraction / 2.0f, 1.0f / 63.0f);
        const float x = -13.5f;
        const float edges[5] = {0.0f, cap, c.fraction - cap, c.fraction, 1.0f};
        for (int q = 0; q < 4; ++q) {
            const AvHealthBarVertex* quad = v + 6 * q;
            EXPECT_FLOAT_EQ(quad[0].x, x + 27.0f * edges[q]);
            EXPECT_FLOAT_EQ(quad[1].x, x + 27.0f * edges[q + 1]);
            // The 252 texels of the bar start 2 texels in, so u runs from 2/256 to 254/256 and the
            // outermost columns are not sampled at the ends.
            EXPECT_FLOAT_EQ(quad[1].u, (edges[q + 1] * 252.0f + 2.0f) / 256.0f);
            EXPECT_EQ(quad[0].y, -1.5f);
            EXPECT_EQ(quad[2].y, 1.5f);
            // Rows 0 and 1 are the filled and empty parts when highlighted, rows 2 and 3 the same
            // when not. Each row is 32 texels high in an atlas of 128; v starts 2 texels in and
            // spans 28, which is 0.21875.
            const uint32_t row = (c.highlighted ? 0 : 2) + (q == 3 ? 1 : 0);
            EXPECT_EQ(quad[0].v, float(row * 32 + 2) / 128.0f);
            EXPECT_EQ(quad[2].v, quad[0].v + 0.21875f);
        }
    }
    // A change of 0.004 is too small to redraw and one of 0.01 is enough. Reaching 0 is the
    // exception: a change of 0.002 counts there, since otherwise a sliver of health would stay on
    // an empty bar.
    EXPECT_FALSE(AvHealthBarNeedsRedraw(1.0f, 0.996f));
    EXPECT_TRUE(AvHealthBarNeedsRedraw(1.0f, 0.99f));
    EXPECT_TRUE(AvHealthBarNeedsRedraw(0.002f, 0.0f)) << "reaching exactly 0 always shows";
    EXPECT_FALSE(AvHealthBarNeedsRedraw(0.0f, 0.0f));
    // The atlas: clear margins, opaque bars, clear outermost columns.
    const uint8_t* atlas = AvHealthBarAtlas();
    // Four bytes per texel with alpha last. The checks look at row 2, which starts at y = 64: its
    // top line is margin, and ten lines further down lies the bar.
    const auto alpha = [atlas](uint32_t x, uint32_t y) { return atlas[(y * AV_HEALTH_BAR_ATLAS_WIDTH + x) * 4 + 3]; };
    EXPECT_EQ(alpha(100, 2 * 32), 0);
    EXPECT_EQ(alpha(100, 2 * 32 + 10), 255);
    EXPECT_EQ(alpha(0, 2 * 32 + 10), 0);
}

}  // namespace
}  // namespace AvCharTest_cpp
}  // namespace AvTest
