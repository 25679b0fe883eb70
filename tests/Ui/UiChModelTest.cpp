// The pre-game character model, the previews' shared slot rule and idle sequence, and the
// summary view of a character-list entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Char/CharData.h"
#include "Const/ConstApi.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelObj.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/UiCharModel.h"
#include "UiChFake.h"

namespace UiChModelTest_cpp {

namespace {

using Lines = std::vector<std::string>;

std::vector<float> g_animated;  // seconds of each animation of a character model

// Creating still yields a real model, but animating only notes the seconds asked for, and the
// third entry does nothing. The tests can so check how much time a model was moved by without
// looking at its pose.
const ModelOps kRecordingModels = {
    [](const char16_t* filename, const float position[3], uint32_t, const HGrTexture*) {
        return ModelCreateAt(filename, {position[0], position[1], position[2]});
    },
    [](HModel, float seconds, TArray<HGrModel>*, uint32_t) { g_animated.push_back(seconds); },
    [](HModel, uint32_t, uint32_t) {},
};

// Models come from Make, which leaves their release to TearDown. A test that releases a model
// itself has to create it directly, as the one on the controlled model does.
class UiChModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestInstallFatalHook();
        UiChFakeStart();
        ModelSetOps(&kRecordingModels);
        g_animated.clear();
    }
    void TearDown() override {
        // The models are released while the recording table and the fake are still in place,
        // because releasing can call into them.
        for (UiChModel* model : m_models)
            model->Release();
        ModelSetOps(nullptr);
        UiChFakeStop();
    }
    // Creating a model and giving it its first appearance already leaves lines such as "create 0"
    // and "play 0 flags 0". They are dropped here with any animation, so that a test sees only
    // what it causes itself.
    UiChModel* Make(uint32_t appearance = 0) {
        UiChModel* model = UiChModel::Create();
        model->SetAppearance(appearance);
        m_models.push_back(model);
        UiChFakeTake();
        g_animated.clear();
        return model;
    }
    // One entry for each model from Make, to be released exactly once.
    std::vector<UiChModel*> m_models;
};

TEST_F(UiChModelTest, AnInvisibleModelKeepsItsPoseWhileItsClockRuns) {
    UiChModel* model = Make();
    model->SetTargetOpacity(0);
    // Four units of opacity a second: 0.1 s leaves 0.6 and animates; 0.2 s more reach 0.
    model->Update(0.1f, nullptr);
    EXPECT_FLOAT_EQ(model->Opacity(), 0.6f);
    // 0.6 less 4 * 0.2 would be -0.2, so the opacity is held at 0. That is why the next check can
    // ask for exactly 0.
    model->Update(0.2f, nullptr);
    EXPECT_EQ(model->Opacity(), 0.0f);
    model->Update(0.5f, nullptr);
    // The second update is missing although it began at 0.6: the opacity moves first, and having
    // arrived at 0 the model is no longer animated.
    EXPECT_EQ(g_animated, std::vector<float>{0.1f});
    // The clock counts all three steps, 0.1 + 0.2 + 0.5, whether the model was visible or not.
    EXPECT_FLOAT_EQ(model->Time(), 0.8f);
    model->SetTargetOpacity(1);
    model->Update(0.05f, nullptr);
    // Visible again at 4 * 0.05 = 0.2, the model is animated by this step alone. The 0.7 s spent
    // invisible are not made up for.
    EXPECT_EQ(g_animated, (std::vector<float>{0.1f, 0.05f}));
}

TEST_F(UiChModelTest, SequencesComeFromTheirListOrFromListOne) {
    struct Case {
        uint32_t kind;
        // From a sequence id to how many sequences it has and the index of the first. The one
        // played is first + random % count.
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> sequences;
        uint32_t random;
        uint32_t index;
    };
    // In the first row the pick is 10 + 4 % 3 = 11. In the second, kind 3 has a list of its own,
    // which wins over list 1: 6 + 1 % 2 = 7. In the third, the random number 5 has nothing to
    // choose from and plays no part.
    const Case cases[] = {
        {0, {{0x8985FC38, {3, 10}}}, 4, 10 + 4 % 3},  // list 0 is empty: list 1's id
        {3, {{0x7F6FAA22, {2, 6}}, {0x8985FC38, {3, 10}}}, 1, 7},
        {4, {}, 5, 0},  // no sequence of the id: sequence 0
    };
    for (const Case& c : cases) {
        UiChModel* model = Make();
        g_chWorld.sequences = c.sequences;
        g_chWorld.random = c.random;
        model->PlaySequence(c.kind, 2);
        // The flags given to PlaySequence arrive unchanged.
        EXPECT_EQ(UiChFakeTake(), Lines{"play " + std::to_string(c.index) + " flags 2"}) << c.kind;
        EXPECT_EQ(model->SequenceIndex(), c.index);
        EXPECT_EQ(model->Time(), 0.0f);
    }
    // A random start advances by a fiftieth step of the sequence's length.
    UiChModel* model = Make();
    // With a count of 1 the pick is sequence 3 whatever the random number is.
    g_chWorld.sequences = {{0x8985FC38, {1, 3}}};
    model->PlaySequence(1, 0);
    // Set after the sequence has been chosen, so the number serves the random start alone.
    g_chWorld.random = 60;
    model->RequestRandomStart();
    model->Update(0.1f, nullptr);
    const float seconds = 1.0f + 3;  // the fake's length of sequence 3
    // 60 % 50 is 10, and 10 * 0.01 * 4 s gives 0.4 s. The 0.1 s passed to Update does not show:
    // the random start takes the place of that step.
    EXPECT_EQ(g_animated, std::vector<float>{static_cast<float>(60 % 50) * 0.01f * seconds});
}

TEST_F(UiChModelTest, TheSlotRuleEmptiesTheOffHandAndHiddenSlots) {
    constexpr uint32_t SWORD = 11, SHIELD = 12, STAFF = 13, HELM = 14;
    g_chWorld.itemTypes = {{SWORD, 2}, {SHIELD, 24}, {STAFF, 35}, {HELM, 7}};
    g_chWorld.itemFlags = {{STAFF, UI_CHAR_ITEM_TWO_HANDED}};
    // The idle letters: w for a sword, s for a shield, y for a staff.
    g_chWorld.sequences = {{UiCharModelIdleSequenceId('w'), {1, 20}},
                           {UiCharModelIdleSequenceId('s'), {1, 30}},
                           {UiCharModelIdleSequenceId('y'), {1, 40}}};
    struct Case {
        // Indexed by slot: 0 is the main hand, 1 the off hand and 4 the head. Entries not written
        // out are 0, which is no item.
        uint32_t items[9];
        uint32_t slot, flags;
        Lines calls;
    };
    // A change to either hand sets both, the off hand first, and then plays an idle; the other
    // slots set only themselves. In the first row the two-handed staff empties the off hand, dye
    // included. In the second the idle flag plays the shield's sequence 30 before the sword's 20
    // and turns flags 16 into 18. The two helm rows differ only in the flag that hides the head.
    const Case cases[] = {
        {{STAFF, SHIELD}, 1, 0, {"slot 1 item 0 dye 0", "slot 0 item 13 dye 3", "play 40 flags 16"}},
        {{SWORD, SHIELD}, 1, UI_CHAR_SLOT_IDLE_FLAG,
         {"slot 1 item 12 dye 4", "slot 0 item 11 dye 3", "play 30 flags 18", "play 20 flags 18"}},
        {{SWORD, SHIELD}, 0, 0, {"slot 1 item 12 dye 4", "slot 0 item 11 dye 3", "play 20 flags 16"}},
        {{0, 0, 0, 0, HELM}, 4, UI_CHAR_SLOT_HIDE_HEAD, {"slot 4 item 0 dye 0"}},
        {{0, 0, 0, 0, HELM}, 4, 0, {"slot 4 item 14 dye 7"}},
        {{0, 0, 0, 0, 0, 0, 0, 99}, 7, 0, {"slot 7 item 0 dye 10"}},  // unknown items count as none
    };
    UiChModel* model = Make();
    for (const Case& c : cases) {
        // Slot n has dye n + 3, so a line's dye shows that it was read from the right slot. An
        // item that is hidden by the rule gets dye 0, while an unknown item keeps its slot's dye.
        const uint32_t dyes[9] = {3, 4, 5, 6, 7, 8, 9, 10, 11};
        UiCharModelSetSlot(model->Composite(), model->Model(), c.items, dyes, c.slot, c.flags);
        EXPECT_EQ(UiChFakeTake(), c.calls) << c.slot << " " << c.flags;
    }
    // Without a sequence of any letter of its order the idle is sequence 0.
    g_chWorld.sequences.clear();
    UiCharModelPlayIdle(model->Model(), SWORD, false);
    EXPECT_EQ(UiChFakeTake(), Lines{"play 0 flags 16"});
}

// The profession is not passed to DressStarter but comes from the model's appearance, here 5.
TEST_F(UiChModelTest, TheStarterOutfitFollowsChapterAndProfession) {
    CLogCapture log;
    const uint32_t monk = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 5);
    // The key holds the chapter from bit 16, the slot from bit 8 and the profession below. 2 << 16
    // | 3 << 8 | 5 is thus slot 3 of chapter 2 for profession 5.
    g_chWorld.starters = {{2u << 16 | 0 << 8 | 5, 501}, {2u << 16 | 3 << 8 | 5, 504}, {1u << 16 | 1 << 8 | 0, 402}};
    const uint32_t record = ConstCharGetAppearanceNumber(1);
    ASSERT_NE(record, 0u);
    UiChModel* model = Make(monk);
    model->DressStarter(2, record);
    // The last number of an item line is 100 plus the slot, giving 100 and 103. Slots without an
    // entry in the table leave no line.
    EXPECT_EQ(UiChFakeTake(), (Lines{"clear items", "item 501 " + std::to_string(record) + " 100",
                                     "item 504 " + std::to_string(record) + " 103"}));
    // A chapter the table lacks takes chapter 1 without a profession, and a colour that is no
    // appearance record a random one.
    g_chWorld.random = 2;
    model->DressStarter(9, 14);
    // Chapter 9 falls back to key 1 << 16 | 1 << 8 | 0, item 402 in slot 1. The random number 2
    // picks the appearance number that replaces 14.
    EXPECT_EQ(UiChFakeTake(), (Lines{"clear items", "item 402 " + std::to_string(ConstCharGetAppearanceNumber(2)) +
                                                        " 101"}));
    // The first outfit is found without complaint; the second call, with both its fallbacks, logs
    // one error.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

TEST_F(UiChModelTest, TheHeightRangeSpansTheSmallestAndLargestBody) {
    const uint32_t appearance = CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, 3) | 0x5;
    UiChModel* model = Make(appearance);
    float range[2], height;
    model->GetHeightRange(range, &height);
    EXPECT_EQ(height, UiChFakeHeight(appearance));
    // The height runs from -8 to 7, the span of a signed four-bit value, and is cast because the
    // packing takes an unsigned number. Both ends are expected without the other bits, 0x5, of the
    // model's appearance.
    EXPECT_EQ(range[0], UiChFakeHeight(CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, static_cast<uint32_t>(-8))));
    EXPECT_EQ(range[1], UiChFakeHeight(CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, 7)));
    // Guards the checks above, which would prove little if all heights were alike.
    EXPECT_LT(range[0], range[1]);
    // The body is given back its own size.
    model->GetHeightRange(range, &height);
    EXPECT_EQ(height, UiChFakeHeight(appearance));
}

TEST_F(UiChModelTest, TheControlledModelLeavesTheCompositeWhenItGoes) {
    // Not from Make: the test releases the model itself, and it wants the lines that Make would
    // drop.
    UiChModel* model = UiChModel::Create();
    model->SetAppearance(0);
    model->MakeControlled();
    EXPECT_EQ(UiChModel::Controlled(), model);
    model->SetAppearance(0x10);  // re-applied to the same composite
    model->Release();
    EXPECT_EQ(UiChModel::Controlled(), nullptr);
    // There is a single "create", so the second appearance made no new composite. "controlled
    // none" comes from Release, which also clears the pointer that Controlled() returns.
    EXPECT_EQ(UiChFakeTake(), (Lines{"create 0", "play 0 flags 0", "controlled set", "controlled none"}));
}

TEST_F(UiChModelTest, CharacterLightsLiveFromTheFirstAcquireToTheLastRelease) {
    for (uint32_t variant : {0u, 1u}) {
        ModelSetShaderVariant(variant);
        // Counted anew for each variant, so that only the handles of the lights show in the
        // differences.
        const uint32_t handles = HandleGetAllocCount();
        UiCharModelLightsAcquire();
        const uint32_t withLights = HandleGetAllocCount();
        EXPECT_EQ(withLights, handles + 3);  // the zone and two lights
        // A further user shares the lights that are there, so the number of handles stays the
        // same.
        UiCharModelLightsAcquire();
        EXPECT_EQ(HandleGetAllocCount(), withLights);
        UiCharModelLightsRelease();
        // One user is left after the first release, and the lights stay for it; the second release
        // frees them.
        EXPECT_EQ(UiCharModelLightsUsers(), 1u);
        UiCharModelLightsRelease();
        EXPECT_EQ(HandleGetAllocCount(), handles);
    }
    // The variant is global state that the loop leaves at 1, so it is put back for the tests that
    // follow.
    ModelSetShaderVariant(0);
    EXPECT_FATAL(UiCharModelLightsRelease(), "s_charLightRefCount");
}

// ---- The summary ----

std::vector<uint8_t> Packed(const uint32_t words[CHAR_SUMMARY_WORDS]) {
    TArray<uint8_t> out;
    CharSummaryPack(words, &out);
    return {out.begin(), out.end()};
}

TEST(UiChSummaryTest, UnpackingTakesEveryFieldOrTheDefaults) {
    // All words start at 0, so the fields not set below are expected to read 0.
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_APPEARANCE] = 0x1234567;
    words[CHAR_SUMMARY_SERVER_VALUE] = 3;
    // The third of the words that Unpack puts into detail, which is why 9 is expected at
    // detail[2].
    words[CHAR_SUMMARY_GUILD + 2] = 9;
    words[CHAR_SUMMARY_ITEM_COUNT] = 2;
    // Items are stored by column, not one after another: all first values, then all second, then
    // all third. With the count of 2 this gives {700, 0, 6} and {701, 5, 0}.
    words[CHAR_SUMMARY_ITEM_FIRST] = 700;
    words[CHAR_SUMMARY_ITEM_FIRST + 1] = 701;
    words[CHAR_SUMMARY_ITEM_SECOND + 1] = 5;
    words[CHAR_SUMMARY_ITEM_THIRD] = 6;
    words[CHAR_SUMMARY_LEVEL] = 17;
    words[CHAR_SUMMARY_MAP] = 250;
    words[CHAR_SUMMARY_MAP_VALUE] = 77;
    words[CHAR_SUMMARY_PVP] = 1;
    words[CHAR_SUMMARY_SECONDARY] = 4;
    words[CHAR_SUMMARY_DISPLAY] = 1;
    const std::vector<uint8_t> full = Packed(words);
    const uint8_t eight[8] = {0x62, 0x77, 0x65, 0x6E, 1, 2, 3, 4};
    const uint8_t zero[1] = {0};
    const uint8_t broken[3] = {9, 9, 9};

    UiChSummary s;
    // Starts out true, so the false expected below must have been written by Unpack.
    bool error = true;
    ASSERT_TRUE(s.Unpack(static_cast<uint32_t>(full.size()), full.data(), &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(s.appearance, words[CHAR_SUMMARY_APPEARANCE]);
    EXPECT_EQ(s.chapter, 3);
    EXPECT_EQ(s.items, (std::vector<UiChSummaryItem>{{700, 0, 6}, {701, 5, 0}}));
    EXPECT_EQ(std::vector<uint32_t>(s.detail, s.detail + 4), (std::vector<uint32_t>{0, 0, 9, 0}));
    EXPECT_TRUE(s.HasDetail());
    EXPECT_EQ((std::vector<int32_t>{s.level, s.mapId, s.isPvp, s.profSecondary, s.flag14}),
              (std::vector<int32_t>{17, 250, 1, 4, 1}));
    EXPECT_EQ(s.mapValue, 77u);
    // The primary profession is not a word of its own; it is read out of the appearance.
    EXPECT_EQ(s.GetPrimaryProfession(), CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, 0x1234567));
    uint32_t id, colour, extra;
    EXPECT_TRUE(s.GetItem(1, &id, &colour, &extra));
    EXPECT_EQ(id, 701u);
    // An index past the last item fails and sets the outputs to 0, so values from the call before
    // do not linger.
    EXPECT_FALSE(s.GetItem(2, &id, &colour, &extra));
    EXPECT_EQ(id + colour + extra, 0u);

    struct Case {
        const uint8_t* bytes;
        uint32_t length;
        bool valid;
        uint32_t appearance;
    };
    // The eight-byte form is valid, and its first four bytes, low byte first, are the appearance.
    // A single zero byte is a valid empty summary. The three bytes are refused.
    const Case cases[] = {{eight, 8, true, 0x6E657762}, {zero, 1, true, 0}, {broken, 3, false, 0}};
    for (const Case& c : cases) {
        // Filled with the full summary before each case, so the defaults checked below must have
        // been written anew, by a refused input too.
        ASSERT_TRUE(s.Unpack(static_cast<uint32_t>(full.size()), full.data(), &error));
        EXPECT_EQ(s.Unpack(c.length, c.bytes, &error), c.valid) << c.length;
        EXPECT_EQ(error, !c.valid);
        EXPECT_EQ(s.appearance, c.appearance);
        // The default chapter is 1, not 0.
        EXPECT_EQ(s.chapter, 1);
        EXPECT_EQ(s.mapValue, UI_CH_SUMMARY_NO_MAP_VALUE);
        EXPECT_TRUE(s.items.empty());
        EXPECT_FALSE(s.HasDetail());
        EXPECT_EQ(s.level + s.mapId + s.profSecondary, 0);
    }
}

TEST(UiChSummaryTest, SetReportsAChangeOnlyWhenAStoredValueDiffers) {
    const uint32_t detail[4] = {1, 0, 0, 0}, ids[2] = {5, 6}, colours[2] = {7, 8};
    UiChSummary s;
    // Fixes the other arguments, so that a reported change can come only from the four that vary.
    auto set = [&](bool pvp, int32_t chapter, uint32_t count, int32_t mapId) {
        return s.Set(pvp, true, mapId, 3, detail, 0x42, chapter, count, ids, colours, nullptr, 2, 20, false);
    };
    EXPECT_TRUE(set(false, 2, 2, 100));
    EXPECT_FALSE(set(false, 2, 2, 100));
    // One item fewer is a change, though the item that stays is the same.
    EXPECT_TRUE(set(false, 2, 1, 100));
    // A PvP character of chapter 1 is kept as chapter 0, and setting it again is no change.
    EXPECT_TRUE(set(true, 1, 1, 100));
    EXPECT_EQ(s.chapter, 0);
    // The comparison has to use the chapter as it is kept. Set against the stored 0, the 1 passed
    // in would otherwise count as a change each time.
    EXPECT_FALSE(set(true, 1, 1, 100));
    // A map whose flags have 0x400 keeps the stored place; maps past the table never do.
    const UiChMapInfo maps = {[](uint32_t mapId) { return mapId == 200 ? 0x400u : 0u; },
                              [](uint32_t) { return CONST_TEXT_NONE; }};
    UiChSetMapInfo(&maps);
    // Nothing else differs, and since map 200 is not taken over, the call reports no change.
    EXPECT_FALSE(set(true, 1, 1, 200));
    EXPECT_EQ(s.mapId, 100);
    EXPECT_TRUE(set(true, 1, 1, 900));
    EXPECT_EQ(s.mapId, 900);
    // The table is a local of this test, so it is taken out again before the test ends.
    UiChSetMapInfo(nullptr);
}

}  // namespace

}  // namespace UiChModelTest_cpp
