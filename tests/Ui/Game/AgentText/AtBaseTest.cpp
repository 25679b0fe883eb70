// Texts over agents: projection over the agent, the screen clamp, and the stacking of
// plates that would cover one another.
#include "AtTest.h"

#include <memory>

#include "Support/LogCapture.h"
#include "Ui/Game/AgentText/AtAvoid.h"
#include "Ui/Game/AgentText/AtImage.h"

namespace AtBaseTest_cpp {

namespace {

using AtBaseTest = AtTest;

TEST_F(AtBaseTest, APlateSitsAtItsAgentsFeetAndHidesBehindTheCameraOrWithoutItsAgent) {
    const FrameId own = AddName(AT_TEST_OWN, m_name.c_str());
    const FrameId gone = AddName(42, m_name.c_str());  // no such agent
    ASSERT_NE(own, 0u);
    ASSERT_NE(gone, 0u);
    CAtBase* at = AtBaseGet(own);
    ASSERT_NE(at, nullptr);
    // Plates start hidden until a pass finds their agent on the screen.
    EXPECT_TRUE(at->m_flags & AT_FLAG_HIDDEN);
    EXPECT_FALSE(FrameIsShown(own));

    LookAtOwn();
    AgentTextUpdate();
    EXPECT_FALSE(at->m_flags & AT_FLAG_HIDDEN);
    EXPECT_TRUE(FrameIsShown(own));
    // The camera looks at the feet: the plate's anchor is the screen's middle, two units below.
    const Coord2f size = GmViewGetSize();
    EXPECT_NEAR(at->m_anchor.x, size.x / 2, 0.01f);
    EXPECT_LT(at->m_anchor.y, size.y / 2);
    EXPECT_GT(at->m_anchor.y, size.y / 2 - 5);
    EXPECT_FLOAT_EQ((at->m_rect.x0 + at->m_rect.x1) / 2, at->m_anchor.x);
    FramePosition placed{};
    FrameGetPosition(own, &placed);
    EXPECT_EQ((std::pair{placed.sx, placed.sy}), (std::pair{at->m_pos.x, at->m_pos.y}));
    EXPECT_TRUE(AtBaseGet(gone)->m_flags & AT_FLAG_HIDDEN);

    // Turned round: the agent is behind the camera.
    Look({100, 200, AT_TEST_GROUND}, {100, 800, AT_TEST_GROUND});
    AgentTextUpdate();
    EXPECT_TRUE(at->m_flags & AT_FLAG_HIDDEN);
    EXPECT_FALSE(FrameIsShown(own));
    // Looking past it to one side: off the screen's edge.
    Look({100, -500, AT_TEST_GROUND}, {2000, 100, AT_TEST_GROUND});
    AgentTextUpdate();
    EXPECT_FALSE(FrameIsShown(own));
    LookAtOwn();
    AgentTextUpdate();
    EXPECT_TRUE(FrameIsShown(own));
}

TEST_F(AtBaseTest, APlateKeepsOnTheScreenOnlyByItsEdgeThatIsOff) {
    const FrameId own = AddName(AT_TEST_OWN, m_name.c_str());
    CAtBase* at = AtBaseGet(own);
    ASSERT_NE(at, nullptr);
    const float W = GmViewGetSize().x;
    struct Case {
        const char* what;
        float anchorX, width;
        float left, right;
    } cases[] = {
        {"inside", 320, 100, 270, 370},
        {"over the right edge", W - 10, 100, W - 101, W - 1},
        {"over the left edge", 10, 100, 1, 101},
        // Wider than the screen: the right edge wins and the left goes off.
        {"wider than the screen", 320, W + 200, -201, W - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        at->m_anchor = Coord2f{c.anchorX, 200};
        at->PlaceRect(c.width, 20);
        EXPECT_FLOAT_EQ(at->m_rect.x0, c.left);
        EXPECT_FLOAT_EQ(at->m_rect.x1, c.right);
        EXPECT_FLOAT_EQ(at->m_rect.y0, 190);
        EXPECT_FLOAT_EQ(at->m_pos.x, c.left);
    }
}

TEST_F(AtBaseTest, ClearsEndTheAgentsPlatesAndIdsBeyondTheRangesAreRefused) {
    CLogCapture log;
    AddName(AT_TEST_OWN, m_name.c_str());
    AddName(AT_TEST_OWN, m_name.c_str());
    AddName(AT_TEST_OTHER, m_name.c_str());
    EXPECT_EQ(AtAvoidCount(), 3u);
    FrameBroadcast(UI_MSG_AGENT_TEXT_REMOVE, Word(AT_TEST_OWN), nullptr);
    EXPECT_TRUE(Texts(GM_VIEW_AGENT_RANGE_TEXT_2, AT_TEST_OWN).empty());
    EXPECT_EQ(Texts(GM_VIEW_AGENT_RANGE_TEXT_2, AT_TEST_OTHER).size(), 1u);
    EXPECT_EQ(AtAvoidCount(), 1u);
    // A second clear finds nothing to do.
    FrameBroadcast(UI_MSG_AGENT_TEXT_REMOVE, Word(AT_TEST_OWN), nullptr);
    EXPECT_EQ(AtAvoidCount(), 1u);

    log.TakeAll();
    AddName(0x1000000, m_name.c_str());
    AddName(AT_TEST_OWN, nullptr);
    EXPECT_TRUE(Texts(GM_VIEW_AGENT_RANGE_TEXT_2, AT_TEST_OWN).empty());
    EXPECT_EQ(AtAvoidCount(), 1u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"GmView: agent 16777216 has no overlay code in range 0x3000000",
                                        "Agent text: a name plate of agent 40 without a name ignored"}));

    // The view's end takes the rest with it; the next view starts afresh.
    LeaveGame();
    EXPECT_EQ(AtAvoidCount(), 0u);
    EXPECT_FALSE(AgentTextIsInitialised());
}

TEST_F(AtBaseTest, PlatesOfOnePlaceStackInTheOrderTheyWereMade) {
    LookAtOwn();
    const FrameId first = AddName(AT_TEST_OWN, m_name.c_str());
    const FrameId second = AddName(AT_TEST_OWN, m_name.c_str());
    const FrameId third = AddName(AT_TEST_OWN, m_name.c_str());
    AgentTextUpdate();
    const FrameRect a = AtBaseGet(first)->m_rect, b = AtBaseGet(second)->m_rect, c = AtBaseGet(third)->m_rect;
    EXPECT_GT(a.y1, a.y0);
    EXPECT_FLOAT_EQ(b.y0, a.y1);
    EXPECT_FLOAT_EQ(c.y0, b.y1);
    EXPECT_FLOAT_EQ(c.x0, a.x0);
    FramePosition placed{};
    FrameGetPosition(third, &placed);
    EXPECT_FLOAT_EQ(placed.sy, c.y0);
    // A second pass finds the same layout (the sorted lists alternate).
    AgentTextUpdate();
    EXPECT_FLOAT_EQ(AtBaseGet(third)->m_rect.y0, c.y0);
}

// A text of a set whose layout the test gives.
class CPlacedText : public CAtBase {
public:
    CPlacedText(FrameId frame, AtSet* set, FrameRect rect, bool hidden)
        : CAtBase(frame), m_set(set), m_given(rect), m_hiddenGiven(hidden) {
        AtSetAdd(m_set, &m_node, this);
    }
    ~CPlacedText() override { AtSetRemove(m_set, &m_node); }
    void Update() override {
        m_rect = m_given;
        m_pos = Coord2f{m_given.x0, m_given.y0};
        m_flags = m_hiddenGiven ? m_flags | AT_FLAG_HIDDEN : m_flags & ~AT_FLAG_HIDDEN;
    }
    AtSet* m_set;
    AtSetNode m_node;
    FrameRect m_given;
    bool m_hiddenGiven;
};

TEST_F(AtBaseTest, EachTextIsPushedUpUntilItCoversNoneBelowIt) {
    struct Placed {
        FrameRect rect;
        bool hidden;
    };
    struct Case {
        const char* what;
        std::vector<Placed> texts;  // in creation order
        std::vector<float> bottoms;
    } cases[] = {
        {"one place", {{{0, 0, 10, 10}, false}, {{0, 0, 10, 10}, false}, {{0, 0, 10, 10}, false}}, {0, 10, 20}},
        {"touching", {{{0, 0, 10, 10}, false}, {{0, 10, 10, 20}, false}}, {0, 10}},
        {"side by side", {{{0, 0, 10, 10}, false}, {{10, 5, 20, 15}, false}}, {0, 5}},
        {"the lower one stays", {{{0, 5, 10, 15}, false}, {{0, 0, 10, 10}, false}}, {10, 0}},
        {"hidden pushes nothing", {{{0, 0, 10, 10}, true}, {{0, 5, 10, 15}, false}}, {0, 5}},
        // Lower centres go first: the third, pushed onto the first, then pushes the second.
        {"chain", {{{0, 0, 10, 10}, false}, {{5, 10, 15, 20}, false}, {{0, 4, 10, 8}, false}}, {0, 14, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AtSet set("s_testCount", "!s_testCount");
        AtSetInit(&set);
        std::vector<std::unique_ptr<CPlacedText>> texts;
        for (const Placed& p : c.texts)
            texts.push_back(std::make_unique<CPlacedText>(
                FrameCreate(View(), 0, 7000, nullptr, nullptr, nullptr), &set, p.rect, p.hidden));
        AtSetUpdate(&set);
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_FLOAT_EQ(texts[i]->m_rect.y0, c.bottoms[i]) << i;
            EXPECT_FLOAT_EQ(texts[i]->m_pos.y, c.bottoms[i]) << i;
        }
        for (auto& text : texts)
            FrameDestroy(text->m_frame);
        texts.clear();
        EXPECT_EQ(set.count, 0u);
    }
}

}  // namespace

namespace {

TEST_F(AtBaseTest, AKeyGlyphStaysOnTheScreensBorderAndBelowItWhenItsAgentIsBehind) {
    const AtImageCreate create{AT_TEST_OWN, nullptr, 0, 0, 0, 16, 16};
    const FrameId glyph = FrameCreate(View(), 0, 81, AtImageProc, const_cast<AtImageCreate*>(&create), nullptr);
    CAtBase* at = AtBaseGet(glyph);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(AtBaseEdgeCount(), 1u);
    const Coord2f screen = GmViewGetSize();
    struct Case {
        const char* what;
        Coord3f eye, target;
        bool bottom;
    } cases[] = {
        {"in sight", {100, -500, AT_TEST_GROUND}, {100, 100, AT_TEST_GROUND}, false},
        {"off to the side", {100, -500, AT_TEST_GROUND}, {2000, 100, AT_TEST_GROUND}, false},
        {"behind the camera", {100, 200, AT_TEST_GROUND}, {100, 800, AT_TEST_GROUND}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Look(c.eye, c.target);
        AgentTextUpdate();
        EXPECT_TRUE(FrameIsShown(glyph));
        EXPECT_FALSE(at->m_flags & AT_FLAG_HIDDEN);
        // Over the head (height 72 + 28) and never off the screen: 16 + 3 units square.
        EXPECT_GE(at->m_rect.x0, 1);
        EXPECT_LE(at->m_rect.x1, screen.x - 1);
        EXPECT_GE(at->m_rect.y0, 1);
        EXPECT_LE(at->m_rect.y1, screen.y - 1);
        EXPECT_FLOAT_EQ(at->m_rect.x1 - at->m_rect.x0, 19);
        if (c.bottom)
            EXPECT_FLOAT_EQ(at->m_rect.y0, 1);  // the anchor at y = -1, clamped up by the size
        else
            EXPECT_GT(at->m_anchor.y, screen.y / 2);
    }
    FrameDestroy(glyph);
    EXPECT_EQ(AtBaseEdgeCount(), 0u);
}

}  // namespace

}  // namespace AtBaseTest_cpp
