// The compass in the game view: its measure and projection, the turn with the camera (or
// none when locked), the centre following the viewed character, agent dots, the target
// ring and view arrow, the active quest's marker and burst, the map markers in explored
// ground, and the minimap window fed from world-map chunks or the map's own image.
#include "GmHudTest.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Char/Cli/ChCliQuest.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Compass/CompassMap.h"
#include "Ui/Game/Compass/CompassMarker.h"
#include "Ui/Game/Compass/CompassModel.h"
#include "Ui/Game/Compass/CompassQuestEffect.h"
#include "Ui/Game/Compass/CompassTarget.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/UiArt.h"

namespace GmCompassTest_cpp {

namespace {

// Agent-view kinds that land in exactly the passes named: the first dimmed pass only, the
// second-half pass only, and the third dimmed and the last normal pass.
constexpr uint32_t KIND_DIM = 0x800000, KIND_HALF = 0x10, KIND_DIM_AND_NORMAL = 0x1;
constexpr uint32_t OWN = GM_HUD_TEST_OWN;
constexpr Coord2f OWN_AT = {100, 100};

// The agent views as the compass sees them.
struct Views {
    uint32_t viewAgent = OWN, viewMarker = 0, target = 0;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> kinds;  // agent: kind, name colour
};
Views s_views;

const CompassOps kGmCompassOps = {
    .viewAgent = [] { return s_views.viewAgent; },
    .viewMarker = [] { return s_views.viewMarker; },
    .agentValid = [](uint32_t agent) { return s_views.kinds.count(agent) != 0; },
    .enumAgents =
        [](uint32_t mask, std::vector<uint32_t>* ids) {
            for (const auto& [agent, kind] : s_views.kinds)
                if (kind.first & mask)
                    ids->push_back(agent);
        },
    .target = [] { return s_views.target; },
    .nameColor = [](uint32_t agent) { return s_views.kinds.at(agent).second; },
    .agentPoint =
        [](uint32_t agent) {
            float xy[2];
            AgentGetPoint(xy, agent);
            return Coord2f{xy[0], xy[1]};
        },
};

std::string Float(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return std::to_string(bits);
}

// An agent like the own character at (x, y).
std::string Agent(uint32_t id, float x, float y) {
    return "msg 32 " + std::to_string(id) + " 0x3000004d 1 1 " + std::to_string(x) + " " + std::to_string(y) +
           " 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0";
}
// A map marker (140: id, position, plane, tint, flags, icon).
std::string Marker(uint32_t id, float x, float y, uint32_t flags, uint32_t tint = 0) {
    return "words 140 " + std::to_string(id) + " " + Float(x) + " " + Float(y) + " 0 " + std::to_string(tint) + " " +
           std::to_string(flags) + " 50465";
}
// A quest in the log with its marker (72), and the quest made active (82) or its marker
// moved (80).
std::string Quest(uint32_t id, float x, float y) {
    return "words 72 " + std::to_string(id) + " " + Float(x) + " " + Float(y) + " 0 11 0";
}
std::string QuestMsg(uint32_t msg, uint32_t id, float x, float y) {
    return "msg " + std::to_string(msg) + " " + std::to_string(id) + " " + std::to_string(x) + " " +
           std::to_string(y) + " 0 11";
}

bool SameRows(const GrMatrix& a, const GrMatrix& b) {
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-6f)
                return false;
    return true;
}

bool Near(Coord2f a, Coord2f b, float eps = 0.01f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps;
}

class GmCompassTest : public GmHudTest {
protected:
    void SetUp() override {
        s_views = {};
        s_views.kinds[OWN] = {KIND_DIM, 0xFF20A0E0};
        CompassSetOps(&kGmCompassOps);
        GmHudTest::SetUp();
        Look(0, 1);
    }
    void TearDown() override {
        PrefStoreFlag(PREF_FLAG_COMPASS_LOCK, 0, false);
        GmHudTest::TearDown();
        CompassSetOps(nullptr);
    }
    // The view's compass, or the test's own (an observer's view has none).
    FrameId Compass() const { return m_compass ? m_compass : ViewChild(GM_VIEW_CHILD_COMPASS); }
    FrameId m_compass = 0;
    CompassState State() const {
        CompassState state{};
        CompassGetState(Compass(), &state);
        return state;
    }
    FrameId Burst() const { return FrameGetChild(Compass(), COMPASS_CHILD_QUEST_EFFECT); }
    // The compass's tick (and its burst's) with the elapsed seconds.
    void Prepare(float seconds = 0.05f) {
        if (const FrameId burst = Burst())
            FrMsgSend(FrameFromId(burst), FRAME_MSG_PREPARE, &seconds, nullptr);
        FrMsgSend(FrameFromId(Compass()), FRAME_MSG_PREPARE, &seconds, nullptr);
    }
    // Points the camera along (x, y).
    static void Look(float x, float y) {
        GmCamState* cam = GmCamGetCamState();
        cam->camera.current = {0, 0, 0};
        cam->target.current = {x * 100, y * 100, 0};
    }
    // A new agent with a view of the kind.
    void AddAgent(uint32_t id, float x, float y, uint32_t kind, uint32_t color = 0xFF808080) {
        Serve(Agent(id, x, y));
        s_views.kinds[id] = {kind, color};
    }
    const CompassTargetView& Target() const { return CompassTargetGetView(State().target); }
    std::vector<CompassDot> DotsOf(uint32_t agent) const {
        std::vector<CompassDot> dots;
        for (const CompassDot& d : Target().dots)
            if (d.agent == agent)
                dots.push_back(d);
        return dots;
    }
    // The layer point of a world point in the compass as it stands.
    Coord2f Projected(Coord2f world) const {
        const CompassState s = State();
        const float s0 = s.rect.x1 - s.rect.x0, s1 = s.rect.y1 - s.rect.y0;
        return CompassToLayer(CompassRotate(CompassOffset(world, s.centre), s.rotation), s0, s1, s.rect.y0);
    }
    const CompassMarkerEntry* MarkerEntry(uint32_t markerId) const {
        uint32_t count = 0;
        const CompassMarkerEntry* entries = CompassMarkerGetEntries(State().markers, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (entries[i].markerId == markerId)
                return &entries[i];
        return nullptr;
    }
    // The dial's texture transform of a stage.
    GrMatrix DialStage(uint32_t stage) const {
        uint32_t count = 0;
        const GrMatrix* slots = nullptr;
        IGrModelGetTexTransform(IGrModelFromHandle(CompassModelGetModel(State().dial)), &count, &slots);
        EXPECT_GT(count, stage);
        return slots[stage];
    }
};

TEST_F(GmCompassTest, MeasuresTallerThanWideAndTestsHitsOnTheDisc) {
    struct Case {
        Coord2f room, size;
    };
    for (const Case& c : {Case{{200, 300}, {200, 220}}, Case{{200, 200}, {181.818f, 200}}, Case{{200, 220}, {200, 220}}}) {
        Coord2f size{};
        FrameMeasureMsg msg{c.room.x, c.room.y, &size};
        FrMsgSend(FrameFromId(Compass()), FRAME_MSG_MEASURE, &msg, nullptr);
        EXPECT_TRUE(Near(size, c.size)) << c.room.x << " x " << c.room.y << ": " << size.x << " x " << size.y;
    }
    // The layers take the square at the top of the frame; the disc's edge is at 0.40625.
    const FrameRect r = CompassLayerRect(200, 220);
    EXPECT_TRUE(Near({r.x0, r.y0}, {0, 20}) && Near({r.x1, r.y1}, {200, 220}));
    FrameSetSize(Compass(), {200, 220});
    Tick();
    struct Hit {
        Coord2f at;
        uint32_t hit;
    };
    for (const Hit& h : {Hit{{100, 120}, 1}, Hit{{100 + 81, 120}, 1}, Hit{{100 + 82, 120}, 0}, Hit{{2, 218}, 0},
                         Hit{{100, 10}, 0}}) {
        uint32_t result = 7;
        FrameHitTestMsg msg{h.at.x, h.at.y, 200, 220, &result};
        FrMsgSend(FrameFromId(Compass()), FRAME_MSG_HIT_TEST_DETAIL, &msg, nullptr);
        EXPECT_EQ(result, h.hit) << h.at.x << ", " << h.at.y;
    }
}

TEST_F(GmCompassTest, ClicksMapBackToTheWorldFromTheViewAgent) {
    const FrameRect r{0, 20, 200, 220};
    for (Coord2f rotation : {Coord2f{0, 1}, Coord2f{1, 0}, Coord2f{0.6f, -0.8f}}) {
        for (Coord2f world : {Coord2f{100, 100}, Coord2f{4600, 100}, Coord2f{-2000, 3000}}) {
            const Coord2f at = CompassToLayer(CompassRotate(CompassOffset(world, OWN_AT), rotation), 200, 200, 20);
            const Coord2f back = CompassToWorld(at, r, rotation, OWN_AT);
            EXPECT_TRUE(Near(back, world, 0.5f)) << rotation.x << "," << rotation.y << ": " << back.x << ", " << back.y;
        }
    }
    // 4500 units east sits on the rim, north-up.
    const Coord2f rim = CompassToLayer(CompassRotate(CompassOffset({4600, 100}, OWN_AT), {0, 1}), 200, 200, 20);
    EXPECT_TRUE(Near(rim, {100 + 0.40625f * 200, 120}, 0.01f));
}

TEST_F(GmCompassTest, TurnsWithTheCameraUnlessLocked) {
    AddAgent(41, OWN_AT.x + 1000, OWN_AT.y, KIND_DIM);
    Serve(Marker(7, OWN_AT.x + 2000, OWN_AT.y, COMPASS_MARKER_FLAG_ALWAYS | COMPASS_MARKER_FLAG_SHOWN));
    Look(1, 0);  // east
    Prepare();
    CompassState s = State();
    const float side = s.rect.x1 - s.rect.x0, mid = (s.rect.y0 + s.rect.y1) / 2;
    // Unlocked, the view direction points up: what lies east is drawn above the centre.
    EXPECT_TRUE(Near(s.rotation, {1, 0}));
    EXPECT_TRUE(Near(DotsOf(41).at(0).at, {side / 2, mid + 1000 * COMPASS_SCALE * side}, 0.05f));
    EXPECT_TRUE(Near(MarkerEntry(7)->at, {side / 2, mid + 2000 * COMPASS_SCALE * side}, 0.05f));
    EXPECT_EQ(DotsOf(OWN).size(), 1u);
    EXPECT_FALSE(Target().arrowShown);
    EXPECT_FALSE(SameRows(DialStage(0), DialStage(1))) << "the dial's first stage turns";

    PrefStoreFlag(PREF_FLAG_COMPASS_LOCK, 1, false);
    Look(0, -1);  // the camera turns; the compass does not
    Prepare();
    s = State();
    EXPECT_TRUE(Near(s.rotation, {0, 1}));
    EXPECT_TRUE(Near(DotsOf(41).at(0).at, {side / 2 + 1000 * COMPASS_SCALE * side, mid}, 0.05f));
    EXPECT_TRUE(Near(MarkerEntry(7)->at, {side / 2 + 2000 * COMPASS_SCALE * side, mid}, 0.05f));
    // The viewed character has the arrow instead of a dot.
    EXPECT_TRUE(DotsOf(OWN).empty());
    EXPECT_TRUE(Target().arrowShown);
    EXPECT_TRUE(Near(Target().arrowAt, {side / 2, mid}, 0.05f));
    EXPECT_TRUE(SameRows(DialStage(0), DialStage(1))) << "north-up, the stages line up";
}

TEST_F(GmCompassTest, CentreJumpsToTheViewAgentButGlidesWhileObserving) {
    AddAgent(41, 3100, 100, KIND_DIM);
    s_views.viewAgent = 41;
    Prepare(0.1f);
    EXPECT_TRUE(Near(State().centre, {3100, 100}));

    LeaveGame();
    EnterGame(GM_HUD_TEST_MAP, 1, 1, 0, "msg 31 100000;" + Agent(OWN, OWN_AT.x, OWN_AT.y) + ";words 88 77 40;msg 34 40 1");
    ASSERT_TRUE(MissionCliIsObserver());
    m_compass = FrameCreate(View(), 0, 99, CompassProc, nullptr, nullptr);
    FrameSetSize(m_compass, {200, 220});
    Tick();
    ASSERT_NE(State().map, nullptr);
    s_views.viewAgent = OWN;
    Prepare(0.1f);
    Prepare(5);
    EXPECT_TRUE(Near(State().centre, OWN_AT, 1));
    s_views.viewAgent = 41;
    Prepare(0.1f);
    const float x = State().centre.x;
    EXPECT_GT(x, 150);
    EXPECT_LT(x, 3000);
    for (int i = 0; i < 60; ++i)
        Prepare(0.1f);
    EXPECT_TRUE(Near(State().centre, {3100, 100}, 5));
}

TEST_F(GmCompassTest, DotsReachTheRimDimmedPassesHalveColourAndTheTargetGetsTheRing) {
    AddAgent(41, OWN_AT.x + 4500, OWN_AT.y, KIND_DIM_AND_NORMAL, 0xC0A0E040);
    AddAgent(42, OWN_AT.x + 4600, OWN_AT.y, KIND_DIM_AND_NORMAL);
    AddAgent(43, OWN_AT.x, OWN_AT.y - 3000, KIND_HALF);
    s_views.target = 43;
    Prepare();
    // Exactly 4500 units away is drawn (by two passes); 4600 is not drawn at all.
    const std::vector<CompassDot> rim = DotsOf(41);
    ASSERT_EQ(rim.size(), 2u);
    EXPECT_TRUE(DotsOf(42).empty());
    EXPECT_EQ(rim[0].color, 0xC0507020u) << "dimmed: half the red, green and blue, the full alpha";
    EXPECT_EQ(rim[1].color, 0xC0A0E040u);
    EXPECT_TRUE(Near(rim[0].at, Projected({OWN_AT.x + 4500, OWN_AT.y})));
    // The target's dot has the ring, on the texture's second half.
    const std::vector<CompassDot> target = DotsOf(43);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].u0, 0.5f);
    const CompassState s = State();
    EXPECT_TRUE(Target().ringShown);
    EXPECT_TRUE(Near(Target().ringAt, target[0].at));
    EXPECT_FLOAT_EQ(Target().ringScale, 3 * CompassSide(s.rect) * 6 / 256);
    s_views.target = 42;  // out of range: no ring
    Prepare();
    EXPECT_FALSE(Target().ringShown);
}

TEST_F(GmCompassTest, ActiveQuestPulsesOnTheRimAndOtherQuestsChangeNothing) {
    Serve(Quest(5, OWN_AT.x + 10000, OWN_AT.y) + ";" + QuestMsg(82, 5, OWN_AT.x + 10000, OWN_AT.y));
    ViewCalls();
    uint32_t active = 0;
    ASSERT_TRUE(CharCliQuestGetActive(&active, nullptr, nullptr));
    ASSERT_EQ(active, 5u);
    ASSERT_EQ(CompassTargetGetQuest(State().target), 5u);
    const FrameId burst = Burst();
    ASSERT_NE(burst, 0u);
    float low = 2, high = 0;
    for (int i = 0; i < 40; ++i) {
        Prepare(0.1f);
        ASSERT_TRUE(Target().questOnRim);
        low = std::min(low, Target().questPulse), high = std::max(high, Target().questPulse);
    }
    EXPECT_GE(low, 1.4f - 1e-4f);
    EXPECT_LE(high, 1.6f + 1e-4f);
    EXPECT_LT(low, 1.45f);
    EXPECT_GT(high, 1.55f);
    const Coord2f rim = Target().questAt;
    const CompassState s = State();
    EXPECT_TRUE(Near(rim, {(COMPASS_RADIUS + 0.5f) * CompassSide(s.rect), (s.rect.y0 + s.rect.y1) / 2}, 0.05f));

    // Another quest's marker message leaves the active one's marker alone.
    Serve("words 79 6 0;" + QuestMsg(76, 6, OWN_AT.x, OWN_AT.y));
    Prepare(0);
    EXPECT_EQ(CompassTargetGetQuest(State().target), 5u);
    EXPECT_TRUE(Near(Target().questAt, rim));
    EXPECT_TRUE(ViewCalls().empty());

    // The active quest's marker set again restarts the burst with its sound; under the
    // character the marker fades out.
    const FrameId before = Burst();
    Serve(QuestMsg(80, 5, OWN_AT.x, OWN_AT.y));
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"sound 0x1df4e 0x0"}));
    Tick();
    EXPECT_NE(Burst(), 0u);
    EXPECT_NE(Burst(), before);
    Prepare(0.1f);
    EXPECT_FALSE(Target().questOnRim);
    EXPECT_EQ(Target().questAlpha, 0u);

    Serve("msg 81 5");
    EXPECT_FALSE(Target().questShown);
    EXPECT_EQ(Burst(), 0u);
}

TEST_F(GmCompassTest, QuestBurstFadesInHoldsAndEndsAfterOneSecond) {
    float size = 65;
    const FrameId burst = FrameCreate(Compass(), 0, 5, CompassQuestEffectProc, &size, nullptr);
    struct Step {
        float at;
        uint32_t alpha;
    };
    const Step steps[] = {{0.05f, 108}, {0.1f, 216}, {0.5f, 216}, {0.9f, 216}, {0.95f, 108}, {1.0f, 0}};
    float age = 0;
    for (const Step& s : steps) {
        float dt = s.at - age;
        FrMsgSend(FrameFromId(burst), FRAME_MSG_PREPARE, &dt, nullptr);
        age = s.at;
        CompassQuestEffectValues v{};
        CompassQuestEffectGetValues(burst, &v);
        EXPECT_NEAR(static_cast<float>(v.alpha), static_cast<float>(s.alpha), 1.0f) << "at " << s.at;
    }
    float dt = 0.05f;
    FrMsgSend(FrameFromId(burst), FRAME_MSG_PREPARE, &dt, nullptr);
    EXPECT_EQ(FrameGetChild(Compass(), 5), 0);
}

TEST_F(GmCompassTest, MarkersShowInExploredGroundAndFadeTowardTheCentre) {
    constexpr uint32_t SHOWN = COMPASS_MARKER_FLAG_SHOWN, ALWAYS = COMPASS_MARKER_FLAG_ALWAYS;
    Serve("msg 138 256 512 0");  // world 0's explored grid of 256 x 512 cells, nothing explored yet
    Serve(Marker(1, OWN_AT.x, OWN_AT.y, SHOWN) + ";" + Marker(2, OWN_AT.x, OWN_AT.y, SHOWN | ALWAYS) + ";" +
          Marker(3, OWN_AT.x, OWN_AT.y, ALWAYS, 3));
    Prepare();
    EXPECT_FALSE(MarkerEntry(1)->visible);
    EXPECT_TRUE(MarkerEntry(2)->visible) << "bit 0 shows it in unexplored ground";
    EXPECT_FALSE(MarkerEntry(3)->visible) << "without bit 1 never";
    // The cells around the own point are explored: the map's world-map rectangle places its
    // ground (a texel a world-map pixel, 32 pixels a cell) in the world's grid.
    const uint32_t* window = CompassGetMapRecord()->word + GM_MAP_WORD_GAME_RECT;
    float mapRect[4];
    CompassGetMapRect(mapRect);
    const float texelX = (OWN_AT.x - mapRect[0]) / COMPASS_MAP_TEXEL + static_cast<float>(window[0]);
    const float texelY = (mapRect[3] - OWN_AT.y) / COMPASS_MAP_TEXEL + static_cast<float>(window[1]);
    Serve("msg 139 " + std::to_string(static_cast<uint32_t>(texelX / 32)) + " " +
          std::to_string(static_cast<uint32_t>(texelY / 32)));
    Prepare();
    EXPECT_TRUE(MarkerEntry(1)->visible);
    EXPECT_FALSE(MarkerEntry(3)->visible);

    // Alpha by distance: invisible at the centre, brighter toward the rim, 191 beyond it.
    struct Case {
        float distance;
        uint32_t alpha;
    };
    const Case cases[] = {{0, 0}, {1000, 140}, {2000, 158}, {4000, 172}, {6000, 191}};
    uint32_t id = 10;
    for (const Case& c : cases)
        Serve(Marker(id++, OWN_AT.x, OWN_AT.y + c.distance, SHOWN | ALWAYS));
    Prepare();
    const CompassState s = State();
    id = 10;
    for (const Case& c : cases) {
        const CompassMarkerEntry* e = MarkerEntry(id++);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->alpha, c.alpha) << c.distance;
    }
    // Beyond the range the icon sits on the rim.
    const float side = CompassSide(s.rect);
    EXPECT_TRUE(Near(MarkerEntry(14)->at, {side / 2, s.rect.y0 + side * (0.5f + COMPASS_RADIUS)}, 0.05f));

    // Sixteen icons share an atlas (seven so far: the shown markers, explored or not); the
    // seventeenth starts a second one; a marker set again keeps its cell.
    EXPECT_EQ(CompassMarkerGetAtlasCount(s.markers), 1u);
    const int32_t cell = MarkerEntry(2)->cell;
    for (uint32_t m = 20; m < 29; ++m)  // cells 8 to 16
        Serve(Marker(m, OWN_AT.x, OWN_AT.y + 100, SHOWN | ALWAYS));
    EXPECT_EQ(CompassMarkerGetAtlasCount(s.markers), 1u);
    Serve(Marker(30, OWN_AT.x, OWN_AT.y + 100, SHOWN | ALWAYS));
    EXPECT_EQ(CompassMarkerGetAtlasCount(s.markers), 2u);
    Serve(Marker(2, OWN_AT.x + 50, OWN_AT.y, SHOWN | ALWAYS, 2));
    EXPECT_EQ(MarkerEntry(2)->cell, cell);
    // A hit on an icon finds it.
    Prepare();
    EXPECT_EQ(CompassMarkerHitTest(s.markers, MarkerEntry(14)->at, nullptr), 14u);
    EXPECT_EQ(CompassMarkerFindNear(s.markers, {OWN_AT.x, OWN_AT.y + 6000}), 14u);
}

// ---- The minimap window ----

// World-map chunks whose blocks say where they come from: {chunk x, chunk y, block x, block
// y} in the first four bytes, 0xC0 after; chunk (1, 1) is missing from the archive.
struct Chunks {
    float mapRect[4] = {0, 0, 512 * 96, 512 * 96};
    ConstMissionRec record{};
    std::vector<std::string> reads;
    uint32_t chunkSide = COMPASS_MAP_CHUNK;
};
Chunks* s_chunks;

void** CodedImage(uint32_t side, uint8_t a, uint8_t b) {
    void** bits = GrImageAlloc(GR_FORMAT_DXT1, Coord2u{side, side}, 1, nullptr);
    auto* blocks = static_cast<uint8_t*>(bits[0]);
    for (uint32_t y = 0; y < side / 4; ++y)
        for (uint32_t x = 0; x < side / 4; ++x) {
            uint8_t* block = blocks + (y * (side / 4) + x) * 8;
            const uint8_t bytes[8] = {a, b, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0xC0, 0xC0, 0xC0, 0xC0};
            memcpy(block, bytes, 8);
        }
    return bits;
}

const CompassMapOps kMapOps = {
    .mapRect = [](float rect[4]) { memcpy(rect, s_chunks->mapRect, sizeof s_chunks->mapRect); },
    .mapRecord = [] { return static_cast<const ConstMissionRec*>(&s_chunks->record); },
    .mapKind = [] { return MISSION_MAP_GAME; },
    .region = [] { return 3u; },
    .chunkFile =
        [](uint32_t world, uint32_t x, uint32_t y) -> const char16_t* {
            static std::u16string name;
            if (world != 3 || (x == 1 && y == 1))
                return nullptr;
            name = u"chunk";
            name += static_cast<char16_t>(u'0' + x);
            name += static_cast<char16_t>(u'0' + y);
            return name.c_str();
        },
    .readImage =
        [](const char16_t* path, void*** bits, uint32_t**, uint32_t* format, Coord2u* dims, uint32_t*) {
            const std::u16string p = path;
            s_chunks->reads.emplace_back(p.begin(), p.end());
            if (p.rfind(u"chunk", 0) == 0) {
                const uint32_t side = s_chunks->chunkSide;
                *bits = CodedImage(side, static_cast<uint8_t>(p[5] - u'0'), static_cast<uint8_t>(p[6] - u'0'));
                *format = GR_FORMAT_DXT1;
                *dims = {side, side};
                return true;
            }
            if (s_chunks->record.word[26] && p == std::u16string(UiArtName(s_chunks->record.word[26]))) {
                *bits = CodedImage(64, 0xAA, 0xBB);
                *format = GR_FORMAT_DXT1;
                *dims = {64, 64};
                return true;
            }
            return false;
        },
};

class GmCompassMapTest : public GmCompassTest {
protected:
    void SetUp() override {
        GmCompassTest::SetUp();
        s_chunks = &m_chunks;
        // The map lies at world-map texels (256, 256) .. (768, 768): chunks 0 and 1 each way.
        m_chunks.record.word[22] = 256, m_chunks.record.word[23] = 256;
        m_chunks.record.word[24] = 768, m_chunks.record.word[25] = 768;
        CompassMapSetOps(&kMapOps);
    }
    void TearDown() override {
        if (m_map)
            CompassMapDestroy(m_map);
        CompassMapSetOps(nullptr);
        s_chunks = nullptr;
        GmCompassTest::TearDown();
    }
    // The world point at map texel (x, y).
    static Coord2f World(float x, float y) { return {x * 96, 512 * 96 - y * 96}; }
    CompassMapStats Update(Coord2f centre) {
        if (!m_map)
            m_map = CompassMapCreate({0, 20, 200, 220});
        CompassMapUpdate(m_map, centre, {0, 1});
        CompassMapStats stats{};
        CompassMapGetStats(m_map, &stats);
        return stats;
    }
    // The window's block for map texel (x, y).
    std::vector<uint8_t> BlockAt(int32_t x, int32_t y) const {
        const uint8_t* blocks = CompassMapGetBlocks(m_map);
        const uint32_t bx = static_cast<uint32_t>((x % 128 + 128) % 128) / 4;
        const uint32_t by = static_cast<uint32_t>((y % 128 + 128) % 128) / 4;
        const uint8_t* b = blocks + (by * 32 + bx) * 8;
        return {b, b + 8};
    }
    // What a chunk holds at map texel (x, y).
    static std::vector<uint8_t> ChunkBlock(int32_t x, int32_t y) {
        const int32_t wx = x + 256, wy = y + 256;
        return {static_cast<uint8_t>(wx / 512), static_cast<uint8_t>(wy / 512), static_cast<uint8_t>(wx % 512 / 4),
                static_cast<uint8_t>(wy % 512 / 4), 0xC0, 0xC0, 0xC0, 0xC0};
    }
    Chunks m_chunks;
    CompassMap* m_map = nullptr;
};

const std::vector<uint8_t> kFallback(8, 0xFF);

TEST_F(GmCompassMapTest, WindowCopiesOnlyUncoveredStripsFromCachedChunks) {
    // Centre at map texel (250, 250): the window (192, 192) .. (320, 320) over chunks (0, 0)
    // to (1, 1) of the world map, all copied at once; chunk (1, 1) is missing.
    CompassMapStats s = Update(World(250, 250));
    EXPECT_EQ(s.fills, 1u);
    EXPECT_EQ((std::vector<int32_t>{s.window[0], s.window[1], s.window[2], s.window[3]}),
              (std::vector<int32_t>{192, 192, 320, 320}));
    EXPECT_EQ(s.blocksCopied, 32u * 32u);
    EXPECT_EQ(BlockAt(200, 200), ChunkBlock(200, 200));
    EXPECT_EQ(BlockAt(300, 200), ChunkBlock(300, 200));
    EXPECT_EQ(BlockAt(200, 300), ChunkBlock(200, 300));
    EXPECT_EQ(BlockAt(300, 300), kFallback);
    EXPECT_EQ(s.chunkLoads, 4u);

    // 100 units copy nothing.
    s = Update(World(251.04f, 250));
    EXPECT_EQ(s.fills, 1u);
    // Crossing a 32-texel line (3072 units) copies one strip of 32 columns.
    float x = 251;
    while (s.window[2] == 320)
        s = Update(World(x += 1, 250));
    EXPECT_EQ(x, 274);
    EXPECT_EQ(s.fills, 2u);
    EXPECT_EQ(s.blocksCopied, 32u / 4 * 128 / 4);
    EXPECT_EQ(BlockAt(348, 200), ChunkBlock(348, 200));
    EXPECT_EQ(s.chunkLoads, 4u) << "the chunks in the cache are not read again";

    // A teleport refills the whole window; beyond the map's edge (texel 512) the fallback
    // shows.
    s = Update(World(480, 250));
    EXPECT_EQ(s.fills, 3u);
    EXPECT_EQ(s.blocksCopied, 32u * 32u);
    EXPECT_EQ(BlockAt(420, 200), ChunkBlock(420, 200));
    EXPECT_EQ(BlockAt(420, 300), kFallback);
    EXPECT_EQ(BlockAt(520, 250), kFallback);
}

TEST_F(GmCompassMapTest, OwnMinimapTilesAndAnEmptyWorldRectangleFallsBack) {
    m_chunks.record.word[26] = 4242;
    CompassMapStats s = Update(World(100, 100));
    EXPECT_EQ(s.chunkLoads, 0u);
    for (int32_t x : {40, 100, 130})
        EXPECT_EQ(BlockAt(x, 70), (std::vector<uint8_t>{0xAA, 0xBB, static_cast<uint8_t>(x % 64 / 4),
                                                        static_cast<uint8_t>(70 % 64 / 4), 0xC0, 0xC0, 0xC0, 0xC0}));
    CompassMapDestroy(m_map);
    m_map = nullptr;
    m_chunks.record.word[26] = 0;
    m_chunks.record.word[24] = 256;  // x0 == x1
    s = Update(World(100, 100));
    EXPECT_EQ(s.chunkLoads, 0u);
    EXPECT_EQ(BlockAt(100, 100), kFallback);
}

TEST_F(GmCompassMapTest, ContentThatBreaksTheLayoutShowsTheFallbackAndIsLogged) {
    struct Case {
        const char* what;
        uint32_t worldX0, chunkSide;
        const char* logged;
    };
    const Case cases[] = {
        {"a world-map rectangle off the block grid", 258, COMPASS_MAP_CHUNK, "(worldTexRect.x0 & 3) == 0"},
        {"a chunk of another size", 256, 256, "m_imageDims == CONST_WORLD_CHUNK_SIZE"},
    };
    for (const Case& c : cases) {
        if (m_map)
            CompassMapDestroy(m_map);
        m_map = nullptr;
        m_chunks.record.word[22] = c.worldX0;
        m_chunks.chunkSide = c.chunkSide;
        CLogCapture log;
        Update(World(250, 250));
        EXPECT_EQ(BlockAt(200, 200), kFallback) << c.what;
        const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
    }
}

}  // namespace

}  // namespace GmCompassTest_cpp
