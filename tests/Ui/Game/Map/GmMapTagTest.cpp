// Location tags and labels: the image set chosen by world, location type, progress and the
// party's mode; a rebuild that touches only what changed; the pulse under the test clock;
// the label's name colour and the broadcasts that rebuild a tag.
#include "GmMapUiTest.h"

#include "Base/Rtl/Random.h"
#include "Char/Cli/ChCliQuest.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Game/Controls/GmCtlLocation.h"
#include "Ui/Game/Map/GmMapCtlLocationTag.h"

#include <cmath>
#include <string>
#include <vector>

// Found by argument-dependent lookup: the record is declared at global scope.
static std::ostream& operator<<(std::ostream& out, const GmMapImageToken& t) {
    return out << "{" << t.type << ", " << t.listIndex << ", " << t.imageIndex << ", " << t.pulse << "}";
}

namespace GmMapTagTest_cpp {

using namespace GmMapTest;

namespace {

using Tokens = std::vector<GmMapImageToken>;
// Shorthand for the tables: List(8, 0, 1) is list 8, image 0, pulsing. Arguments left out mean
// image 0 and no pulse.
constexpr GmMapImageToken List(uint32_t list, uint32_t image = 0, uint32_t pulse = 0) {
    return {GM_MAP_TOKEN_LIST_IMAGE, list, image, pulse};
}
constexpr GmMapImageToken kFillBack{GM_MAP_TOKEN_FACTION_FILL_BACKGROUND, 58, 0, 0};
constexpr GmMapImageToken kFillEmblem{GM_MAP_TOKEN_FACTION_FILL_EMBLEM, 58, 0, 0};
constexpr GmMapImageToken kPlaceholder{GM_MAP_TOKEN_PLACEHOLDER, 0, 0, 0};


class GmMapTagTest : public GmMapUiTest {
protected:
    static Tokens Build(uint32_t mapId, uint32_t mode = 0, bool hovered = false) {
        TArray<GmMapImageToken> set;
        GmMapTagBuildImageSet(mapId, mode, hovered, &set);
        return Tokens(set.begin(), set.end());
    }
    // By default the tag covers 200 to 264 both ways, which is why (232, 232) hovers it and (10,
    // 10) does not. The map id goes by the address of a parameter, so the tag must read it during
    // creation.
    FrameId Tag(uint32_t mapId, Coord2f at = {200, 200}) {
        return Make(GmMapCtlLocationTagProc, &mapId, 0, at, {64, 64});
    }
    static Tokens Shown(FrameId tag) {
        uint32_t count = 0;
        const GmMapImageToken* t = GmMapTagGetImages(tag, &count);
        return Tokens(t, t + count);
    }
    static FrameId Image(FrameId tag, uint32_t i) {
        return FrameGetChild(tag, GM_MAP_TAG_CHILD_IMAGE_FIRST + static_cast<int32_t>(i));
    }
};

TEST_F(GmMapTagTest, TheImageSetFollowsWorldLocationTypeProgressAndPartyMode) {
    struct Case {
        const char* what;
        uint32_t map, world, type, flags, mode;
        bool alt;
        uint32_t progress01, progress23;  // CharCliTestProgressSets01 and 23 of the map
        Tokens expected;
    };
    // Two rows are computed: map 503 takes image 503 mod 5 = 3, and town 44 takes 10 + 44 mod 5 =
    // 14. Mode 1 is the whole world.
    const Case cases[] = {
        {"world 0 outpost done twice in alternate mode", 40, 0, 5, 0, 0, true, 0, 3, {List(53), List(52), List(55)}},
        {"world 0 outpost never done pulses", 41, 0, 5, 0, 0, false, 0, 0, {List(7), List(8, 0, 1)}},
        {"the whole world picks image id mod 5", 503, 0, 5, 0, 1, false, 0, 0, {List(1, 3), List(2, 3, 1)}},
        {"a town in the whole world", 44, 1, 12, 0, 1, false, 0, 0, {List(1, 10 + 44 % 5)}},
        {"always known", 42, 3, 4, GM_MAP_FLAG_ALWAYS_KNOWN, 0, false, 0, 0, {List(3)}},
        {"always known in the whole world", 42, 3, 4, GM_MAP_FLAG_ALWAYS_KNOWN, 1, false, 0, 0, {List(4)}},
        {"world 6", 43, 6, 5, 0, 0, false, 0, 0, {kPlaceholder}},
        {"world 2 progress 2 contested", 45, 2, 5, 0, 0, false, 2, 0,
         {List(16), kFillBack, kFillEmblem, List(18), List(19)}},
        {"world 2 progress 0 in alternate mode", 46, 2, 6, 0, 0, true, 0, 0, {List(51, 0, 1), List(50)}},
        {"world 4 hall of a kind without a picture", 47, 4, 7, 0, 0, false, 0, 0, {kPlaceholder}},
        {"world 5 explorable", 48, 5, 10, 0, 0, false, 0, 0, {List(43)}},
        {"shown through its successor", 374, 0, 5, GM_MAP_FLAG_SHOWN_BY_SUCCESSOR, 1, false, 0, 0, {List(27), List(28)}},
        {"an unknown successor map", 375, 0, 5, GM_MAP_FLAG_SHOWN_BY_SUCCESSOR, 0, false, 0, 0, {kPlaceholder}},
    };
    for (const Case& c : cases) {
        uint32_t* w = Map(c.map, c.world, c.type, c.flags);
        // Compared as a std::string because the label is a bare pointer, so the text here must
        // match the row's label exactly. Group 0 counts as a holder, not as the lack of one: the
        // row expects the faction fill.
        if (c.what == std::string("world 2 progress 2 contested"))
            w[GM_MAP_WORD_FRONTIER_GROUP] = 0;
        // The value's bits 2 and 1 become two flags: 3 sets both, 2 the first alone, 0 neither.
        // Both progress sets and the mode are written for each row, so a row does not inherit them
        // from the one before.
        Progress(c.map, 0, c.progress01 & 2, c.progress01 & 1);
        Progress(c.map, 1, c.progress23 & 2, c.progress23 & 1);
        AltMode(c.alt);
        EXPECT_EQ(Build(c.map, c.mode), c.expected) << c.what;
    }
    // A contested world 2 hall draws the faction fill only while a side holds it.
    uint32_t* hall = Map(49, 2, 7);
    AltMode(false);
    EXPECT_EQ(Build(49), (Tokens{List(15)}));
    hall[GM_MAP_WORD_FRONTIER_GROUP] = 1;
    EXPECT_EQ(Build(49), (Tokens{List(15), kFillBack, kFillEmblem}));
}

TEST_F(GmMapTagTest, HoverFlipsTheListImagesAndTouchesOnlyTheChildrenThatChanged) {
    Map(40, 0, 5);
    Progress(40, 0, true, true);
    const FrameId tag = Tag(40);
    Tick();
    ASSERT_EQ(Shown(tag), (Tokens{List(10), List(9), List(7)}));
    // Kept for comparison after the rebuilds: equal ids show that a child was updated in place and
    // not replaced.
    const FrameId first = Image(tag, 0), last = Image(tag, 2);
    Move(232, 232);
    Tick();
    EXPECT_EQ(Shown(tag), (Tokens{List(10), List(9), List(7, 1)})) << "only the plain list image follows the hover";
    EXPECT_EQ(Image(tag, 0), first);
    EXPECT_EQ(Image(tag, 2), last);
    // A smaller set drops the surplus children.
    Progress(40, 0, false, false);
    // Leaving the tag ends the hover and brings on the rebuild that picks up the changed progress.
    // Three tokens become two, so child 2 goes, while child 0 stays and shows list 7 instead of
    // 10.
    Move(10, 10);
    Tick();
    EXPECT_EQ(Shown(tag), (Tokens{List(7), List(8, 0, 1)}));
    EXPECT_EQ(Image(tag, 2), 0u);
    EXPECT_EQ(Image(tag, 0), first);
}

TEST_F(GmMapTagTest, APulsingPictureBreathesEveryOnePointThreeSecondsUntilNothingPulses) {
    Map(41, 0, 5);
    RandSeed(7, 11);
    // Predicts the tag's random first delay, up to 1.3 seconds. Seeding again with the same pair
    // makes the tag draw the same number, as long as the delay is the first number drawn after the
    // seeding.
    const float first = RandFloat() * 1.3f;
    RandSeed(7, 11);
    const FrameId tag = Tag(41);
    ASSERT_EQ(Shown(tag), (Tokens{List(7), List(8, 0, 1)}));
    const FrameId pulse = Image(tag, 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(pulse), 0.2f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Image(tag, 0)), 1.0f);
    // Steps of 10 ms from the creation; the fades follow the timers.
    float now = 0;
    auto until = [&](float t) {
        // Half a step of slack keeps float rounding in the running sum from adding a tick too
        // many.
        while (now + 0.005f < t) {
            Tick(10);
            now += 0.01f;
        }
    };
    struct Sample {
        float after;  // seconds after the first timer
        float opacity;
    };
    // Opacity climbs from 0.2 to 0.5 in 0.2 seconds, then falls back over the remaining 1.1. So
    // 0.1 is halfway up and 0.75 (0.2 + 0.55) halfway down, both 0.35, and 1.4 is 0.1 into the
    // next cycle.
    const Sample samples[] = {{0.1f, 0.35f}, {0.2f, 0.5f}, {0.75f, 0.35f}, {1.3f, 0.2f}, {1.4f, 0.35f}, {2.6f, 0.2f}};
    until(first);
    EXPECT_NEAR(FrameGetOpacity(pulse), 0.2f, 0.03f) << "still before the first timer";
    for (const Sample& s : samples) {
        // The extra 0.01 leaves one more step for a timer that fires on a tick. A step changes the
        // rising opacity by 0.015, well inside the tolerance of 0.04.
        until(first + s.after + 0.01f);
        EXPECT_NEAR(FrameGetOpacity(pulse), s.opacity, 0.04f) << s.after;
    }
    // In alternate mode with the map done nothing pulses: the timers stop with the pulse.
    Progress(41, 1, true, true);
    AltMode(true);
    Tick();
    ASSERT_EQ(Shown(tag), (Tokens{List(53), List(52), List(55)}));
    const float held = FrameGetOpacity(Image(tag, 1));
    // 200 ticks of 10 ms are 2 seconds, longer than one 1.3 second cycle, so a timer still running
    // would show.
    for (int i = 0; i < 200; ++i)
        Tick(10);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Image(tag, 1)), held);
    EXPECT_FLOAT_EQ(held, 1.0f);
}

TEST_F(GmMapTagTest, AQuestLeavingTheLogRebuildsOnlyWhenItIsTheMapsRequiredQuestAndDone) {
    uint32_t* w = Map(40, 0, 5);
    w[14] = 900;
    const FrameId tag = Tag(40);
    ASSERT_EQ(Shown(tag), (Tokens{List(7), List(8, 0, 1)}));
    Progress(40, 0, true, false);  // no broadcast the tag hears
    QuestsDone(900);
    ASSERT_TRUE(BitArrayTest(CharCliGetQuestCompletionBits(), 900));
    for (uint32_t quest : {899u, 901u}) {
        FrameBroadcast(UI_MSG_QUEST_REMOVED, &quest, nullptr);
        EXPECT_EQ(Shown(tag).size(), 2u) << quest;
    }
    uint32_t quest = 900;
    // The rebuild reads the progress afresh: the first flag alone gives lists 9 and 7, where both
    // flags gave 10, 9 and 7 in the hover test.
    FrameBroadcast(UI_MSG_QUEST_REMOVED, &quest, nullptr);
    EXPECT_EQ(Shown(tag), (Tokens{List(9), List(7)}));
}

TEST_F(GmMapTagTest, TheLabelNamesItsMapInQuestGreenAndCarriesATagOnlyWhereOneIsShown) {
    struct Case {
        const char* what;
        uint32_t map, kind, questMap;
        bool green, tag;
    };
    // Map 17 is green although the quest map is 837, so the match is more than plain equality of
    // ids. MISSIONS in the last row means no quest map.
    const Case cases[] = {
        {"the active quest's map", 50, 5, 50, true, true},
        {"another map", 51, 5, 50, false, true},
        {"map 17 for quest map 837", 17, 5, 837, true, true},
        {"a name-only map", 52, 2, MISSIONS, false, false},
    };
    for (const Case& c : cases) {
        Map(c.map, 0, c.kind);
        m_rows->questMap = c.questMap;
        uint32_t id = c.map;
        const FrameId label = Make(GmMapCtlLocationLabelProc, &id, 0, {100, 100}, {120, 100});
        Tick();
        const FrameId name = FrameGetChild(label, GM_MAP_LABEL_CHILD_NAME);
        ASSERT_NE(name, 0u) << c.what;
        uintptr_t color = 0;
        FrameSendMsg(name, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
        EXPECT_EQ(color == GM_MAP_LABEL_QUEST_COLOR, c.green) << c.what;
        EXPECT_EQ(FrameGetChild(label, GM_MAP_LABEL_CHILD_TAG) != 0, c.tag) << c.what;
        // The mode is sent to the label and not to its tag child, so the name-only map, which has
        // no tag, is covered too. The value 1 travels as the pointer itself.
        FrameSendMsg(label, GM_MAP_TAG_MSG_SET_MODE, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
        EXPECT_FALSE(FrameIsShown(name)) << "the whole world shows no names";
        FrameDestroy(label);
    }
}

}  // namespace

}  // namespace GmMapTagTest_cpp
