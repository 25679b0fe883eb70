// Agent events sent by the test game server, through the character channel into the real
// character views of the agent views' world: what each event leaves in the view's queues
// and in the character module's state.
#include "AgentView/AvChar.h"
#include "AgentView/AvModelWorld.h"
#include "AgentView/AvTrigger.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsPlayer.h"
#include "Char/Composite/Data/CpsData.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "ChCliPeerTest.h"
#include "Char/Cli/ChCliAgentEvent.h"
#include "Char/Cli/ChCliApi.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Support/MsgRecord.h"

#include <bit>
#include <cmath>
#include <utility>
#include <vector>

namespace ChCliViewEventTest_cpp {

namespace {

using IAgentView::ActionChar;
using IAgentView::CViewChar;
using IAgentView::EffectChar;

constexpr uint32_t kAgent = 40;
constexpr uint32_t kPlayer = 1;

// The bundle messages heard: {id, agent, item} (the item 0 when dropped).
std::vector<std::vector<uint32_t>> s_bundles;
uintptr_t BundleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_BUNDLE_EQUIPPED) {
        const auto* ui = static_cast<const CharUiBundle*>(data);
        s_bundles.push_back({hdr->msgId, ui->agent, ui->item});
    } else if (hdr->msgId == UI_MSG_BUNDLE_DROPPED) {
        s_bundles.push_back({hdr->msgId, *static_cast<const uint32_t*>(data), 0});
    }
    return FrameCallBaseProc(hdr, data, result);
}

class ChCliViewEventTest : public ChCliPeerOver<AvTest::AvModelWorld> {
protected:
    // The client's modules have their contexts, as the views' queries reach them.
    ChCliViewEventTest() {
        m_contextFlags = PROP_FLAG_INTERACTIVE;
        m_charClient = true;
    }
    void SetUp() override {
        ChCliPeerOver::SetUp();
        // A new character context registers its agent factory again, over the world's
        // recording one: its characters make their views as the client's do.
        CharCliContextReset();
    }
    void TearDown() override {
        AgentClearAll(1);
        ChCliPeerOver::TearDown();
    }

    // A player's character standing in the world, and its view.
    CViewChar* PlayerView() { return ChCliPeerOver::PlayerView(kAgent, kPlayer, 100.0f); }
    static ChCliContext* C() { return ChCliContextGet(); }
    static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

    // The codes and first three arguments of the view's queued actions.
    static std::vector<std::vector<uintptr_t>> Actions(const CViewChar* view) {
        std::vector<std::vector<uintptr_t>> actions;
        for (const ActionChar* a = view->m_actionQueue.Head(); a; a = view->m_actionQueue.Next(a))
            actions.push_back({a->code, a->args[0], a->args[1], a->args[2]});
        return actions;
    }
    static void Drain() {
        for (int i = 0; i < 40; ++i)
            AvUpdate(0.1f);
    }
};

TEST_F(ChCliViewEventTest, TheHeldBundleTellsTheWindowsAndEveryItemReachesTheViewsSlot) {
    CViewChar* view = PlayerView();
    ASSERT_NE(view, nullptr);
    ItCliItemCreate({901, 0x1111, 6, 0, 0, 0, 0, 0, 0});  // a bundle
    ItCliItemCreate({902, 0x2222, 3, 0, 0, 0, 0, 0, 0});
    s_bundles.clear();
    FrameId listener = FrameCreate(0, 0, 1, BundleProc, nullptr, nullptr);
    FrameRegisterBroadcast(listener, UI_MSG_BUNDLE_EQUIPPED);
    FrameRegisterBroadcast(listener, UI_MSG_BUNDLE_DROPPED);
    struct Case {
        uint32_t item;
        std::vector<uint32_t> heard;
    };
    const Case cases[] = {
        {901, {UI_MSG_BUNDLE_EQUIPPED, kAgent, 901}},
        {902, {UI_MSG_BUNDLE_DROPPED, kAgent, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Drain();
        Server({110, kAgent, 0, c.item});
        EXPECT_EQ(s_bundles, std::vector<std::vector<uint32_t>>{c.heard});
        s_bundles.clear();
        EXPECT_EQ(Actions(view), (std::vector<std::vector<uintptr_t>>{{9, 0, c.item, 0}}))
            << "slot 0 equips the view's slot 0";
    }
}

// The game's own query table answers the views from the item client: an equipped item's kind
// is its type byte, which picks the view's weapon variant and sound class; an item the item
// client does not hold is refused and the hand stays as it was.
TEST_F(ChCliViewEventTest, AHeldItemsKindIsItsTypeInTheItemClient) {
    CViewChar* view = PlayerView();
    ASSERT_NE(view, nullptr);
    struct Case {
        uint32_t item, type;  // type 0: not in the item client
        uint8_t kind, soundClass;
        uint32_t variant;
    };
    const Case cases[] = {
        {911, 2, 2, 2, 2},     // a sword
        {912, 36, 36, 6, 11},
        {913, 32, 32, 4, 9},
        {914, 0, 32, 4, 9},    // unknown: the last item stays in hand
        {0, 0, 46, 0, 0},      // an empty hand
    };
    for (const Case& c : cases)
        if (c.type)
            ItCliItemCreate({c.item, 0x1000 + c.item, c.type, 0, 0, 0, 0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Server({110, kAgent, 0, c.item});
        Drain();
        EXPECT_EQ(view->m_heldKind[0], c.kind);
        EXPECT_EQ(view->m_soundClass, c.soundClass);
        EXPECT_EQ(view->m_animVariant, c.variant);
    }
}

TEST_F(ChCliViewEventTest, Event22PlaysThePendingValueOfHighestRankAndClearsThemAll) {
    CViewChar* view = PlayerView();
    ASSERT_NE(view, nullptr);
    struct Case {
        std::vector<uint32_t> pending;  // values of A..E (0: not sent)
        std::vector<uintptr_t> action;  // the view's action after the sequence id
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, {7, 4, 0}},  // D before E and C
        {{1, 2, 3, 0, 5}, {8, 5, 0}},  // E before C
        {{1, 2, 3, 0, 0}, {6, 3, 0}},
        {{1, 2, 0, 0, 0}, {5, 1, 2}},  // an animation: A its flags, B its value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action[0]);
        Drain();
        for (uint32_t i = 0; i < 5; ++i)
            if (c.pending[i])
                Server({158, 23 + i, kAgent, c.pending[i]});
        Server({158, 22, kAgent, 0x5EC});
        EXPECT_EQ(Actions(view),
                  (std::vector<std::vector<uintptr_t>>{{c.action[0], 0x5EC, c.action[1], c.action[2]}}));
        EXPECT_EQ(std::vector<uint32_t>(C()->pendingEventValues, C()->pendingEventValues + 5),
                  std::vector<uint32_t>(5, 0));
    }
}

TEST_F(ChCliViewEventTest, TheSyntheticClientLeavesRecordAndModelButStillTakesTheLastValue) {
    CViewChar* view = PlayerView();
    ASSERT_NE(view, nullptr);
    for (const bool synth : {true, false}) {
        SCOPED_TRACE(synth);
        C()->clientFlags = synth ? CHAR_CLIENT_FLAG_SYNTH : 0;
        const uint32_t before = CharCliAgentRecordGrow(kAgent)->compositeBase;
        const size_t calls = FakeCharCompositeState().calls.size();
        Server({158, 0, kAgent, before + 7});
        Server({158, 10, kAgent, synth ? 91u : 92u});
        EXPECT_EQ(CharCliAgentRecordGrow(kAgent)->compositeBase, synth ? before : before + 7);
        EXPECT_EQ(FakeCharCompositeState().calls.size() > calls, !synth) << "the view's model is rebuilt";
        EXPECT_EQ(C()->lastEventValue, synth ? 91u : 92u);
    }
}

TEST_F(ChCliViewEventTest, FloatEvent16HandsTheLastValueToTheViewOnce) {
    CViewChar* view = PlayerView();
    ASSERT_NE(view, nullptr);
    Drain();
    Server({158, 10, kAgent, 31});
    Server({162, 16, kAgent, 7, Bits(-0.25f)});
    Server({162, 16, kAgent, 7, Bits(-0.25f)});
    std::vector<uint32_t> values;  // the value each damage shown carries
    for (const EffectChar* e = view->m_effects.Head(); e; e = view->m_effects.Next(e))
        if (e->words[0] == 7)
            values.push_back(e->words[2]);
    EXPECT_EQ(values, (std::vector<uint32_t>{31, 0}));
    EXPECT_EQ(C()->lastEventValue, 0u);
}

TEST_F(ChCliViewEventTest, ADeadStatusEmptiesThePoolsStopsTheControlledCharacterAndReachesItsView) {
    C()->playerControlledId = kPlayer;
    CViewChar* view = PlayerView();
    ASSERT_NE(view, nullptr);
    ChCliBase* own = C()->playerControlledChar;
    ASSERT_NE(own, nullptr);
    Server({158, 41, kAgent, 480});
    AgentMoveTo(kAgent, {2000.0f, 0.0f, 0, 0}, 1.0f, 0, 0);
    AgentUpdate(100);
    float velocity[2];
    AgentGetVelocity(velocity, kAgent);
    ASSERT_GT(std::hypot(velocity[0], velocity[1]), 0.0f) << "walking before";
    Server({239, kAgent, CHAR_STATUS_DEAD});
    AgentUpdate(100);
    AgentGetVelocity(velocity, kAgent);
    EXPECT_EQ(std::hypot(velocity[0], velocity[1]), 0.0f);
    EXPECT_EQ(own->m_status, CHAR_STATUS_DEAD);
    for (const CharPool& pool : C()->agentPools[kAgent].pool) {
        EXPECT_EQ(CharPoolValueAt(&pool, AgentGetTime()), 0.0f);
        EXPECT_EQ(pool.rate, 0.0f);
    }
    EXPECT_TRUE(view->m_data->status & CHAR_STATUS_DEAD) << "the view's record is dead";
}

}  // namespace

// The costume hats of set 58 wear aura 41; set 57's wear none.
TEST_F(ChCliViewEventTest, TheSameCostumeAgainTakesItsAuraOffAndPutsItBackOn) {
    CViewChar* view = PlayerView();
    ASSERT_NE(view, nullptr);
    constexpr uint32_t kAura = 41, kAuraEffect = 0;
    const uint32_t auraHat = 903, plainHat = 904;
    ItCliItemCreate({auraHat, ConstCostumeGetHatProfessionValue(58, 1), 3, 0, 0, 0, 0, 0, 0});
    ItCliItemCreate({plainHat, ConstCostumeGetHatProfessionValue(57, 1), 3, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(ConstCostumeGetHatSetValue(58), kAura);
    ASSERT_EQ(ConstCostumeGetHatSetValue(57), 44u);
    struct Case {
        uint32_t hat;
        std::vector<std::vector<uint32_t>> auras;  // {aura, on} in the order the view got them
    };
    const Case cases[] = {
        {auraHat, {{kAura, 1}}},
        {auraHat, {{kAura, 0}, {kAura, 1}}},
        {plainHat, {{kAura, 0}}},
        {plainHat, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hat);
        Drain();
        const EffectChar* before = view->m_effects.Tail();
        Server({109, kAgent, 1, 2, 3, 4, 5, 6, 7, 0, c.hat});
        std::vector<std::vector<uint32_t>> auras;
        for (const EffectChar* e = before ? view->m_effects.Next(before) : view->m_effects.Head(); e;
             e = view->m_effects.Next(e))
            if (e->code == kAuraEffect)
                auras.push_back({e->words[0], e->words[1]});
        EXPECT_EQ(auras, c.auras);
    }
}

namespace {

// The character views with the composites as the program has them: the writer's sample
// character's composite data in the archive, loaded as the game's start loads it, and the item
// client taking the item messages.
class ChCliViewCompositeTest : public ChCliViewEventTest {
protected:
    ChCliViewCompositeTest() { m_itemChannel = true; }
    void SetUp() override {
        ChCliViewEventTest::SetUp();
        const CpsSampleFiles sample = CpsWriterSampleCharacter(1, false);
        const std::vector<uint8_t> data = CpsWriterBuild(sample.data);
        HFile file = FileOpenArchiveId(m_archive, CPS_DATA_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), static_cast<uint32_t>(data.size()));
        HandleClose(file);
        CpsInitialize();
        AvCharSetCompositeOps(nullptr);
    }
    void TearDown() override {
        ChCliViewEventTest::TearDown();
        CpsReleaseAll();
        CpsDataReset();
    }
    // Item message 349 {id, file, type, model value, dye, formula, count, flags, value}: a
    // composite chest piece (its file the composite id) in a dye.
    void Chest(uint32_t itemId, uint32_t dye) {
        Server({349, itemId, CPS_SAMPLE_CHEST, 0, 0, dye, 0, 1, ITEM_FLAG_COMPOSITE, 0});
    }
    static uint32_t WornColour(const CViewChar* view) {
        CpsSummary summary{};
        if (!view->m_composite || !CpsGetSummary(view->m_composite, &summary) || !summary.count)
            return 0;
        return summary.colours[0];
    }
};

}  // namespace

// A worn piece changes with its item: the character wears the chest piece the server put on
// it (character message 110), and the item's new dye (item message 349 again) reaches the
// composite the view dresses it in.
TEST_F(ChCliViewCompositeTest, ADyedWornPieceChangesOnTheCharacter) {
    CViewChar* view = PlayerView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_composite, nullptr);
    constexpr uint32_t kChest = 905;
    Chest(kChest, 0x0102);
    Server({110, kAgent, 4, kChest});  // equipment slot 4: the view's and the composite's chest slot 3
    Drain();
    ASSERT_EQ(CpsGetSlotItem(view->m_composite, 3), kChest);
    EXPECT_EQ(WornColour(view), 0x0102u);
    Chest(kChest, 0x0304);
    EXPECT_EQ(WornColour(view), 0x0304u);
}

}  // namespace ChCliViewEventTest_cpp
