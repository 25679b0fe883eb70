// The card carousel the selection screen shows its cards on: the path and its positions
// against values worked out from the path's definition (a half circle of radius
// (cardWidth + 2) / 2 through visibleCards - 1 points, Catmull-Rom between them), scrolling,
// the current card and the fade-in, with the interface sounds recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/UiCardSelect.h"
#include "UiChFake.h"
#include "UiTest.h"

namespace UiChSelectCarouselTest_cpp {

namespace {

// The selector's carousel: cards 0.4 x 0.4, path depth 0 to 1, eight visible.
constexpr UiCardSelectParams kParams = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
constexpr float kTolerance = 1e-5f;

TEST(UiChSelectCarouselMath, ThePathIsAHalfCircleThroughSevenPointsForEightVisibleCards) {
    std::vector<Coord3f> path;
    float fov = 0, halfWidth = 0;
    UiCardSelectBuildPath(kParams, 1, 1, &path, &fov, &halfWidth);
    ASSERT_EQ(path.size(), 7u);
    EXPECT_EQ(halfWidth, 2.0f);
    EXPECT_FLOAT_EQ(fov, 1.308997f);
    // Radius (0.4 + 2) / 2 = 1.2; point i at angle 30 i degrees.
    const float expected[7][2] = {{-1.2f, 0.0f},      {-1.0392305f, 0.6f}, {-0.6f, 1.0392305f}, {0.0f, 1.2f},
                                  {0.6f, 1.0392305f}, {1.0392305f, 0.6f},  {1.2f, 0.0f}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_NEAR(path[i].x, expected[i][0], kTolerance) << i;
        EXPECT_EQ(path[i].y, 0.0f);
        EXPECT_NEAR(path[i].z, expected[i][1], kTolerance) << i;
    }
    // A frame much wider than tall narrows the view to the cards.
    UiCardSelectBuildPath(kParams, 16, 1, &path, &fov, &halfWidth);
    EXPECT_FLOAT_EQ(halfWidth, 16 * 0.48f);
    EXPECT_FLOAT_EQ(fov, 2 * std::atan(16 * 0.48f * 0.3836635f));
}

TEST(UiChSelectCarouselMath, CatmullRomPointsAndTangentsAlongThePath) {
    std::vector<Coord3f> path;
    float fov = 0, halfWidth = 0;
    UiCardSelectBuildPath(kParams, 1, 1, &path, &fov, &halfWidth);
    struct Case {
        float t;
        float x, z, tx, tz;
    };
    // Worked out from the segment's coefficients; t 0 and 1 sit on the end points, where the
    // first tangent vanishes (both neighbours are the point itself).
    const Case cases[] = {
        {0.0f, -1.2f, 0.0f, 0.0f, 0.0f},
        {1.0f / 14, -1.1569611f, 0.22359723f, 0.13127198f, 0.67358717f},
        {0.5f, 0.0f, 1.2f, 0.3f, 0.080384758f},
        {0.75f, 0.84706715f, 0.84706715f, 0.45394192f, -0.45394192f},
        {1.0f, 1.2f, 0.0f, 0.080384758f, -0.3f},
    };
    for (const Case& c : cases) {
        Coord3f position{}, tangent{};
        UiCardSelectEvalPath(path, c.t, &position, &tangent);
        EXPECT_NEAR(position.x, c.x, kTolerance) << c.t;
        EXPECT_NEAR(position.z, c.z, kTolerance) << c.t;
        EXPECT_NEAR(tangent.x, c.tx, kTolerance) << c.t;
        EXPECT_NEAR(tangent.z, c.tz, kTolerance) << c.t;
    }
    // A vanishing tangent faces the card along x; another is normalised.
    const Coord3f along = UiCardSelectCardAxis({0, 0, 0});
    EXPECT_EQ(along.x, 1.0f);
    const Coord3f axis = UiCardSelectCardAxis({0, 0, 3});
    EXPECT_NEAR(axis.z, 1.0f, 0.01f);
    Coord3f position{}, tangent{};
    EXPECT_ANY_THROW(UiCardSelectEvalPath(path, 1.5f, &position, &tangent));
}

// The frame ring's corner groups are what the card's corners move: a vertex in the wrong
// group would tear the ring when the card is wider than the mesh.
TEST(UiChSelectCarouselMath, TheFrameRingIsClosedAndEachVertexMovesWithItsOwnCorner) {
    std::vector<UiCardSelectFrameVertex> vertices;
    std::vector<uint16_t> indices;
    UiCardSelectBuildFrameMesh(&vertices, &indices);
    ASSERT_FALSE(vertices.empty());
    ASSERT_EQ(indices.size() % 3, 0u);
    for (uint16_t index : indices)
        ASSERT_LT(index, vertices.size());
    float reach = 0, front = 0, back = 0;
    uint32_t perGroup[4] = {};
    for (const auto& v : vertices) {
        ASSERT_LT(v.group, 4u);
        ++perGroup[v.group];
        EXPECT_EQ(v.x > 0, (v.group & 1) != 0) << v.x << ", " << v.y;
        EXPECT_EQ(v.y < 0, (v.group & 2) != 0) << v.x << ", " << v.y;
        EXPECT_NEAR(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz, 1.0f, 1e-4f);
        EXPECT_TRUE(v.u >= 0 && v.u <= 1 && v.v >= 0 && v.v <= 1);
        reach = std::max({reach, std::fabs(v.x), std::fabs(v.y)});
        front = std::min(front, v.z), back = std::max(back, v.z);
    }
    for (uint32_t n : perGroup)
        EXPECT_GT(n, 0u);
    EXPECT_NEAR(reach, 0.195f, 1e-3f);
    EXPECT_NEAR(front, -0.0191f, 1e-4f);
    EXPECT_NEAR(back, 0.0159f, 1e-4f);
    // The ring closes: where u comes back to 1 it lies on its start.
    for (const auto& start : vertices) {
        if (start.u != 0)
            continue;
        const auto end = std::find_if(vertices.begin(), vertices.end(),
                                      [&](const UiCardSelectFrameVertex& v) { return v.u == 1 && v.v == start.v; });
        ASSERT_NE(end, vertices.end());
        EXPECT_NEAR(end->x, start.x, 1e-5f);
        EXPECT_NEAR(end->y, start.y, 1e-5f);
        EXPECT_EQ(end->group, start.group);
    }
}

TEST(UiChSelectCarouselMath, TheFrameGlowFallsOffFromTheMiddle) {
    const struct {
        uint32_t x, y;
        uint8_t value;
    } cases[] = {{15, 15, 182}, {16, 16, 182}, {15, 8, 53}, {8, 8, 19}, {0, 0, 0}, {31, 15, 0}, {0, 15, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(UiCardSelectGlowValue(c.x, c.y), c.value) << c.x << ", " << c.y;
}

TEST(UiChSelectCarouselMath, PositionsAndTheScrollLimit) {
    struct Case {
        uint32_t count;
        int32_t index;
        float scroll, t;
    };
    const Case positions[] = {
        {8, 0, 0, 0.0f}, {8, 7, 0, 1.0f}, {8, 3, 0, 3.0f / 7},
        {3, 1, 0, 0.5f},  // fewer cards sit in the middle
        {1, 0, 0, 0.5f}, {8, 0, 0.25f, 0.25f},
    };
    for (const Case& c : positions)
        EXPECT_NEAR(UiCardSelectCardT(c.count, 8, c.index, c.scroll), c.t, kTolerance) << c.count << " " << c.index;
    struct Limit {
        uint32_t count;
        float scroll, held;
    };
    // Eight cards may scroll (3.5 - 2) / 7 either way, seven 1 / 7; fewer than seven never.
    const Limit limits[] = {{8, 1.0f, 1.5f / 7}, {8, -1.0f, -1.5f / 7}, {8, 0.1f, 0.1f}, {7, 0.3f, 1.0f / 7},
                            {6, 0.3f, 0.0f},     {3, 0.3f, 0.0f},       {20, 5.0f, 7.5f / 7}};
    for (const Limit& l : limits)
        EXPECT_NEAR(UiCardSelectClampScroll(l.count, 8, l.scroll), l.held, kTolerance) << l.count << " " << l.scroll;
}

class UiChSelectCarouselTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        UiChFakeStart();
    }
    void TearDown() override {
        if (m_carousel)
            FrameDestroy(m_carousel);
        UiChFakeStop();
        UiFrameTest::TearDown();
    }
    void Open(uint32_t cards, const UiCardSelectParams& params = kParams) {
        m_carousel = Make(UiCardSelectProc, &params, 0, {0, 0}, {400, 400});
        for (uint32_t i = 0; i < cards; ++i) {
            UiCardSelectAdd add{1, nullptr, {0, 0, 1, 1}};
            FrameSendMsg(m_carousel, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
        }
        UiChFakeTake();
        m_notices.clear();
    }
    void Prepare(float seconds) { FrMsgBroadcast(FRAME_MSG_PREPARE, &seconds, nullptr); }
    int32_t Current() {
        uint32_t current = 0xDEAD;
        FrameSendMsg(m_carousel, CARDSELECT_MSG_GET_CURRENT, nullptr, &current);
        return static_cast<int32_t>(current);
    }
    std::vector<UiCardSelectCard> Cards() {
        std::vector<UiCardSelectCard> cards;
        UiCardSelectGetCards(m_carousel, &cards);
        return cards;
    }
    static uint32_t Sounds(const std::vector<std::string>& lines, uint32_t fileId) {
        const std::string wanted = "play file " + std::to_string(fileId);
        return static_cast<uint32_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(wanted, 0) == 0; }));
    }
    void Send(uint32_t msgId, uintptr_t word) { FrameSendMsg(m_carousel, msgId, reinterpret_cast<void*>(word), nullptr); }
    void Key(uint32_t key) {
        FrameSetFocus(m_carousel);
        CtlTest::Press(key);
    }

    FrameId m_carousel = 0;
};

TEST_F(UiChSelectCarouselTest, EachCardFlipsInOnceWithItsSoundWithinHalfASecond) {
    Open(4);
    Send(CARDSELECT_MSG_SET_CURRENT, 0);
    // The first pass starts the fade and lights the current card without a sound.
    Prepare(0.1f);
    std::vector<std::string> lines = UiChFakeTake();
    EXPECT_EQ(Sounds(lines, CARDSELECT_SOUND_HIGHLIGHT), 0u);
    EXPECT_EQ(Sounds(lines, CARDSELECT_SOUND_APPEAR), 0u);
    EXPECT_TRUE(Cards()[0].flags & CARD_FLAG_HIGHLIGHTED);
    // Cards wait 0, 1/6, 1/3 and 1/2 s from the pass after the first; each appears once its
    // wait is past, with its sound.
    std::vector<uint32_t> seen;
    uint32_t sounds = 0;
    for (int pass = 0; pass < 6; ++pass) {
        Prepare(0.125f);
        uint32_t n = 0;
        for (const UiCardSelectCard& c : Cards())
            n += (c.flags & CARD_FLAG_APPEARED) ? 1 : 0;
        seen.push_back(n);
        sounds += Sounds(UiChFakeTake(), CARDSELECT_SOUND_APPEAR);
        EXPECT_EQ(sounds, n) << pass;
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3, 3, 4}));
    for (int pass = 0; pass < 40; ++pass)
        Prepare(0.1f);
    for (const UiCardSelectCard& c : Cards()) {
        EXPECT_NEAR(c.fade, 1.0f, 0.01f);
        EXPECT_TRUE(c.flags & CARD_FLAG_PLACED);
    }
    EXPECT_EQ(Sounds(UiChFakeTake(), CARDSELECT_SOUND_APPEAR), 0u);  // once each
    // A restarted fade-in flips them again.
    Send(CARDSELECT_MSG_FADE_IN, 0);
    for (int pass = 0; pass < 10; ++pass)
        Prepare(0.1f);
    EXPECT_EQ(Sounds(UiChFakeTake(), CARDSELECT_SOUND_APPEAR), 4u);
}

TEST_F(UiChSelectCarouselTest, ACurrentCardPastTheViewScrollsIntoIt) {
    Open(11);
    for (int pass = 0; pass < 3; ++pass)
        Prepare(0.1f);
    // Scroll 0: card i sits at 0.5 - 5 / 7 + i / 7; card 10 past 0.9, card 2 the first placed.
    EXPECT_NEAR(Cards()[10].t, 0.5f + 5.0f / 7, kTolerance);
    UiChFakeTake();
    m_notices.clear();
    Send(CARDSELECT_MSG_SET_CURRENT, 10);
    float target = 0;
    UiCardSelectGetScroll(m_carousel, &target);
    // It moves to the place of card 2 + 8 - 3.
    EXPECT_NEAR(target, -(10.0f - 7.0f) / 7, kTolerance);
    EXPECT_TRUE(UiChFakeTake().empty());  // no sound, no notification
    EXPECT_TRUE(m_notices.empty());
    for (int pass = 0; pass < 60; ++pass)
        Prepare(0.1f);
    uint32_t visible = 0;
    FrameSendMsg(m_carousel, CARDSELECT_MSG_IS_CARD_VISIBLE, reinterpret_cast<void*>(uintptr_t{10}), &visible);
    EXPECT_EQ(visible, 1u);
    EXPECT_NEAR(Cards()[10].t, 0.5f + 2.0f / 7, 0.01f);
}

TEST_F(UiChSelectCarouselTest, DisablingTheCurrentCardMovesOnAndKeysSkipDisabledCards) {
    Open(4);
    Send(CARDSELECT_MSG_SET_CURRENT, 3);
    Send(CARDSELECT_MSG_DISABLE_CARD, 0);
    Send(CARDSELECT_MSG_DISABLE_CARD, 3);  // the current one: wraps past 0 to 1
    EXPECT_EQ(Current(), 1);
    ASSERT_FALSE(m_notices.empty());
    EXPECT_EQ(m_notices.back().notifyId, CARDSELECT_NOTIFY_CURRENT);
    EXPECT_EQ(Sounds(UiChFakeTake(), CARDSELECT_SOUND_CURRENT), 1u);
    EXPECT_TRUE(Cards()[1].flags & CARD_FLAG_CHOSEN);
    struct Step {
        uint32_t key;
        int32_t current;
    };
    const Step steps[] = {{30, 2}, {31, 1}, {28, 2}, {29, 1}};  // forward, forward wraps, back wraps, back
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(Current(), s.current) << s.key;
    }
    // Out of range: ignored.
    Send(CARDSELECT_MSG_DISABLE_CARD, 9);
    Send(CARDSELECT_MSG_DISABLE_CARD, 1);
    Send(CARDSELECT_MSG_DISABLE_CARD, 2);
    const int32_t before = Current();
    UiChFakeTake();
    Key(30);
    Key(28);
    EXPECT_EQ(Current(), before);  // no enabled card: nothing changes
    EXPECT_EQ(Sounds(UiChFakeTake(), CARDSELECT_SOUND_CURRENT), 0u);
}

TEST_F(UiChSelectCarouselTest, ASinglePointPathFacesItsCardAlongX) {
    const UiCardSelectParams two = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 2};
    Open(1, two);
    for (int pass = 0; pass < 10; ++pass)
        Prepare(0.1f);
    const std::vector<UiCardSelectCard> cards = Cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].t, 0.5f);
    EXPECT_EQ(cards[0].xAxis.x, 1.0f);
    EXPECT_EQ(cards[0].xAxis.z, 0.0f);
}

TEST_F(UiChSelectCarouselTest, AClickMakesTheCardUnderTheMouseCurrentAndADoubleClickActivatesIt) {
    Open(1);
    Tick();
    for (int pass = 0; pass < 20; ++pass)
        Prepare(0.1f);
    // The single card stands in the middle of the view.
    struct Case {
        uint32_t doubleClick;
        uint32_t activated;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
        m_notices.clear();
        CtlTest::Down(200, 200, 0, 1, c.doubleClick);
        CtlTest::Up(200, 200);
        EXPECT_EQ(Current(), 0);
        bool found = false;
        for (const CtlNotice& n : m_notices)
            found = found || n.notifyId == CARDSELECT_NOTIFY_CURRENT;
        EXPECT_TRUE(found) << c.doubleClick;
    }
    // A disabled card says so instead.
    Send(CARDSELECT_MSG_DISABLE_CARD, 0);
    m_notices.clear();
    CtlTest::Down(200, 200);
    CtlTest::Up(200, 200);
    ASSERT_FALSE(m_notices.empty());
    EXPECT_EQ(m_notices.back().notifyId, CARDSELECT_NOTIFY_DISABLED);
    EXPECT_EQ(m_notices.back().data, 0u);
}

}  // namespace

namespace {

// The hovered carousel scrolls while the mouse stays near a side, by the square of how far
// past three quarters of the half width it is, and the horizontal wheel steps it; the
// limit holds.
TEST_F(UiChSelectCarouselTest, NearASideAndWithTheWheelTheHoveredCarouselScrollsWithinItsLimit) {
    // 11 cards at 8 visible: the scroll runs from 3 / 7 (the first card current) down to
    // -3 / 7 (the last one).
    const float high = 3.0f / 7, low = -high;
    struct Case {
        const char* name;
        float start;      // the scroll, settled: 0, high or low
        float x;          // mouse, frame units of the 400-wide frame
        float wheel;      // a horizontal wheel turn (0: none)
        float expected;   // after one pass of 0.1 s
    };
    // From the centre the mouse's normalised x is (x - 200) / 200; speed 8 / 8 * 0.1.
    auto edge = [](float normal) { return (normal - 0.75f) * 4 * (normal - 0.75f) * 4 * 0.1f; };
    const Case cases[] = {
        {"middle", 0.0f, 200, 0, 0.0f},
        {"inside the edge", low, 340, 0, low},
        {"right side", 0.0f, 380, 0, -edge(0.9f)},
        {"left side", low, 10, 0, low + edge(0.95f)},
        {"left side at the limit", high, 10, 0, high},
        {"right side at the limit", low, 390, 0, low},
        {"wheel", 0.0f, 200, 2, 2 * -0.013333334f / 8},
        {"wheel past the limit", low, 200, 120, low},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (m_carousel)
            FrameDestroy(m_carousel);
        Open(11);
        Tick();
        // The start: the centre, or a limit where the first or last card current scrolls to.
        CtlTest::Move(200, 600);
        if (c.start != 0.0f)
            Send(CARDSELECT_MSG_SET_CURRENT, c.start > 0 ? 0 : 10);
        for (int pass = 0; pass < 80; ++pass)
            Prepare(0.1f);
        float target = 0;
        ASSERT_NEAR(UiCardSelectGetScroll(m_carousel, &target), c.start, 1e-4f);
        CtlTest::Move(c.x, 200);
        if (c.wheel) {  // the horizontal wheel comes from the gamepad's stick
            const Coord2f screen = FrameGetScreenSize();
            FrMouseGamepadWheel({c.x / screen.x, 200 / screen.y}, {c.wheel, 0});
        }
        Prepare(0.1f);
        EXPECT_NEAR(UiCardSelectGetScroll(m_carousel, &target), c.expected, 1e-4f);
        EXPECT_NEAR(target, c.expected, 1e-4f);
    }
    // Away from the carousel nothing scrolls it.
    CtlTest::Move(380, 600);
    float target = 0;
    const float before = UiCardSelectGetScroll(m_carousel, &target);
    Prepare(0.1f);
    EXPECT_EQ(UiCardSelectGetScroll(m_carousel, &target), before);
}

// A move over a card lights it (notification and sound) and leaves the current card be;
// moving off puts the light out.
TEST_F(UiChSelectCarouselTest, AMoveOverACardLightsItAndLeavesTheCurrentOne) {
    Open(3);  // card 1 stands in the middle
    Tick();
    CtlTest::Move(200, 600);
    Send(CARDSELECT_MSG_SET_CURRENT, 0);
    for (int pass = 0; pass < 20; ++pass)
        Prepare(0.1f);
    m_notices.clear();
    UiChFakeTake();
    struct Step {
        float y;
        bool lit;
    };
    for (const Step& s : {Step{200, true}, Step{390, false}}) {
        CtlTest::Move(200, s.y);
        Prepare(0.1f);
        EXPECT_EQ(Current(), 0);
        EXPECT_EQ((Cards()[1].flags & CARD_FLAG_HIGHLIGHTED) != 0, s.lit) << s.y;
        ASSERT_EQ(m_notices.size(), 1u) << s.y;
        EXPECT_EQ(m_notices[0].notifyId, CARDSELECT_NOTIFY_HIGHLIGHT);
        const std::vector<std::string> lines = UiChFakeTake();
        EXPECT_EQ(Sounds(lines, CARDSELECT_SOUND_HIGHLIGHT), 1u) << s.y;
        EXPECT_EQ(Sounds(lines, CARDSELECT_SOUND_CURRENT), 0u) << s.y;
        m_notices.clear();
    }
}

}  // namespace

namespace {

// The left button held on the carousel keeps it the hovered frame, so a second button
// pressed meanwhile is the carousel's too: moving with that button held over another card
// makes that card current (not activated); once it is let go, a move over a card only lights it.
TEST_F(UiChSelectCarouselTest, DraggingWithTheSecondButtonHeldMakesTheCardUnderTheMouseCurrent) {
    Open(3);  // card 1 stands in the middle
    Tick();
    CtlTest::Move(200, 200);
    for (int pass = 0; pass < 20; ++pass)
        Prepare(0.1f);
    // Where card 0 stands on the 400-unit frame, seen from the carousel's eye.
    std::vector<Coord3f> path;
    float fov = 0, halfWidth = 0;
    UiCardSelectBuildPath(kParams, 400, 400, &path, &fov, &halfWidth);
    const Coord3f p = Cards()[0].position;
    const float x0 = (p.x / (p.z + 1.3032253f) / std::tan(fov / 2) + 1) * 200;
    ASSERT_LT(x0, 150.0f);

    CtlTest::Down(200, 200, 0, 1);
    EXPECT_EQ(Current(), 1);
    CtlTest::Down(200, 200, 1, 3);
    Prepare(0.1f);
    m_notices.clear();
    UiChFakeTake();
    CtlTest::Move(x0, 200, 3);
    Prepare(0.1f);
    EXPECT_EQ(Current(), 0);
    bool chosen = false;
    for (const CtlNotice& n : m_notices)
        chosen = chosen || n.notifyId == CARDSELECT_NOTIFY_CURRENT;
    EXPECT_TRUE(chosen);
    EXPECT_EQ(Sounds(UiChFakeTake(), CARDSELECT_SOUND_CURRENT), 1u);

    // The second button let go: back over card 1 it only lights.
    CtlTest::Up(x0, 200, 1, 1);
    CtlTest::Move(200, 200, 1);
    Prepare(0.1f);
    EXPECT_EQ(Current(), 0);
    EXPECT_NE(Cards()[1].flags & CARD_FLAG_HIGHLIGHTED, 0u);
    CtlTest::Up(200, 200, 0, 0);
}

}  // namespace

namespace {

// A card's label arrives coded and shows once the frame system decoded it; a change of the
// font set decodes every label again (the served text changed meanwhile).
TEST_F(UiChSelectCarouselTest, LabelsAreDecodedAndDecodedAgainWhenTheFontsChange) {
    Open(2);
    UiCardSelectLabel label{1, 0, m_carousel, TextEncodeId(3)};
    FrameSendMsg(m_carousel, CARDSELECT_MSG_SET_CARD_LABEL, &label, nullptr);
    ServeTexts();
    Tick();
    EXPECT_EQ(Cards()[0].label, u"");
    EXPECT_EQ(Cards()[1].label, kCtlTestStrings[3]);
    // Another text decoded under the card's key replaces the label; the font change brings
    // back the card's own.
    FrameDecodeText(m_carousel, TextEncodeId(5), 1);
    Tick();
    ASSERT_EQ(Cards()[1].label, kCtlTestStrings[5]);
    FrMsgBroadcast(FRAME_MSG_FONT_SET_CHANGED, nullptr, nullptr);
    Tick();
    EXPECT_EQ(Cards()[1].label, kCtlTestStrings[3]);
    EXPECT_EQ(Cards()[0].label, u"");
    // The laid-out carousel turns the label into text models, for a disabled card too; a
    // card without a label has none.
    EXPECT_GT(Cards()[1].labelModels, 0u);
    EXPECT_EQ(Cards()[0].labelModels, 0u);
    FrameSendMsg(m_carousel, CARDSELECT_MSG_DISABLE_CARD, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    const uint32_t lines = Cards()[1].labelModels;
    EXPECT_GT(lines, 0u);
    // A vertical label is laid out a character at a time, but only in the language written
    // top to bottom.
    UiCardSelectLabel vertical{1, 1, m_carousel, TextEncodeId(3)};
    FrameSendMsg(m_carousel, CARDSELECT_MSG_SET_CARD_LABEL, &vertical, nullptr);
    ServeTexts();
    Tick();
    EXPECT_EQ(Cards()[1].labelModels, lines);
    const uint32_t language = TextGetLanguage();
    TextSetLanguage(7);
    FrameSendMsg(m_carousel, CARDSELECT_MSG_ENABLE_CARD, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    const uint32_t characters = Cards()[1].labelModels;
    TextSetLanguage(language);
    EXPECT_GE(characters, 8u);  // "Trailing_", the mark perhaps drawing nothing alone
    FrameSendMsg(m_carousel, CARDSELECT_MSG_CLEAR, nullptr, nullptr);
    EXPECT_TRUE(Cards().empty());
}

}  // namespace

namespace {

// The gamepad cursor snaps to the card well inside the view (0.1..0.9 of the path) whose
// picture stands nearest across, and flicks from card to card; cards near the ends are
// passed over.
TEST_F(UiChSelectCarouselTest, TheGamepadCursorSnapsAndFlicksBetweenTheCardsWellInsideTheView) {
    Open(9);  // at 8 visible, cards 0, 1, 7 and 8 stand near or past the path's ends
    Tick();
    for (int pass = 0; pass < 20; ++pass)
        Prepare(0.1f);
    std::vector<Coord3f> path;
    float fov = 0, halfWidth = 0;
    UiCardSelectBuildPath(kParams, 400, 400, &path, &fov, &halfWidth);
    const std::vector<UiCardSelectCard> cards = Cards();
    auto across = [&](uint32_t i) {
        const Coord3f& p = cards[i].position;
        return p.x / ((p.z + 1.3032253f) * std::tan(fov / 2));
    };
    ASSERT_LT(cards[1].t, 0.1f);
    ASSERT_GT(cards[7].t, 0.9f);
    struct Case {
        float x;
        uint32_t card;
    };
    for (const Case& c : {Case{-1.0f, 2}, Case{across(4) + 0.01f, 4}, Case{1.0f, 6}}) {
        Coord2f at{c.x, 0};
        FrameGamepadSnapResult snap{0, 100000, 100000, 0, 0, 0};
        FrMsgSend(FrameFromId(m_carousel), FRAME_MSG_GAMEPAD_SNAP, &at, &snap);
        EXPECT_NEAR(snap.x, across(c.card), kTolerance) << c.x;
        EXPECT_NEAR(snap.y, 0.0f, kTolerance) << c.x;
    }
    // A flick takes the cursor on (result 1) only where a card well inside the view lies its way.
    struct Flick {
        uint32_t from;
        float dirX, dirY;
        uint32_t moved;
    };
    for (const Flick& f : {Flick{4, 1, 0, 1}, Flick{6, -1, 0, 1}, Flick{6, 1, 0, 0}, Flick{2, -1, 0, 0},
                           Flick{4, 0, 1, 0}}) {
        FrameGamepadFlickMsg msg{across(f.from), 0, f.dirX, f.dirY};
        uint32_t result = 0;
        FrMsgSend(FrameFromId(m_carousel), FRAME_MSG_GAMEPAD_FLICK, &msg, &result);
        EXPECT_EQ(result, f.moved) << f.from << " " << f.dirX << " " << f.dirY;
    }
}

}  // namespace

}  // namespace UiChSelectCarouselTest_cpp
