// The environment on the device: which lights each light zone holds, what the renderer is
// sent again as the light group changes from frame to frame, the view light's direction,
// and the haze and post-processing the blended environment sets.
#include "Engine/Map/Environment/EnvLight.h"

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevFixture.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Environment/EnvApi.h"
#include "Engine/Map/Environment/EnvData.h"
#include "Engine/Model/ModelTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace EnvDeviceTest_cpp {

namespace {

constexpr float ENV_DEVICE_RECT[4] = {-3000, -3000, 3000, 3000};

// What a light sent to the renderer holds.
struct SentLight {
    float colour[3], secondary[3], direction[3];
};

class EnvDeviceTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        m_device = Create();
        m_group = EnvGetDefault();
        m_group.light = {{255, 200, 200}, 0.5f, {255, 0, 51}, 0.8f};
        m_group.lightAngle = 0.5f;
    }
    void TearDown() override {
        EnvLightDestroy(&m_light);
        GrDeviceFlush(m_device);
        IGrLightShutdown();
        GrDevTest::TearDown();
    }
    // A draw under the default zone takes its lights; a light enters a slot, and is sent,
    // when it has none or changed since it took it.
    void Select() {
        GrBound bound;
        GrBoundFromBox(&bound, {-1, -1, -1}, {1, 1, 1});
        uint32_t mask = 0, used = 0;
        EXPECT_TRUE(IGrLightSelect(GrDevFromHandle(m_device), nullptr, nullptr, bound, false, &mask, &used));
    }
    // The lights sent since the last flush, in order; the flush empties every slot.
    std::vector<SentLight> Flush() {
        GrDeviceFlush(m_device);
        std::vector<SentLight> sent;
        for (const FakeGrRecord& record : m_fake.Records(DDI_CMD_SET_LIGHT)) {
            const DdiCmdSetLight cmd = record.As<DdiCmdSetLight>();
            EXPECT_EQ(cmd.data[0], GR_LIGHT_DIRECTIONAL);
            SentLight light;
            std::memcpy(&light, cmd.data + 1, sizeof(light));
            sent.push_back(light);
        }
        m_fake.Clear();
        return sent;
    }
    std::vector<SentLight> Sent() {
        Select();
        return Flush();
    }

    HGrDevice m_device = nullptr;
    EnvParams m_group{};
    CEnvLight m_light;
};

void ExpectNear(const float (&actual)[3], std::initializer_list<float> expected, const char* what) {
    const float* e = expected.begin();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], e[i], 1e-5f) << what << " " << i;
}

TEST_F(EnvDeviceTest, EachZoneHoldsItsLights) {
    EnvLightInit(&m_light, ENV_DEVICE_RECT, m_group);
    const float cosA = std::cos(0.5f), sinA = std::sin(0.5f);
    auto expectSun = [&](const SentLight& sun) {
        ExpectNear(sun.colour, {0.8f, 0.0f, 0.16f}, "colour");
        ExpectNear(sun.secondary, {0.5f, 0.5f * 200 / 255, 0.5f * 200 / 255}, "secondary");
        ExpectNear(sun.direction, {cosA, 0.0f, sinA}, "direction");
    };
    // The renderer's own zone: the sun alone.
    std::vector<SentLight> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    expectSun(sent[0]);
    // Zone A adds the view light, white at 0.35 of the sun; zone B holds only the sun's copy.
    EnvSelectLightZone(&m_light, 1);
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    const SentLight& view = sent[0].colour[1] > 0 ? sent[0] : sent[1];
    ExpectNear(view.colour, {0.28f, 0.28f, 0.28f}, "view light");
    expectSun(sent[0].colour[1] > 0 ? sent[1] : sent[0]);
    EnvSelectLightZone(&m_light, 2);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    expectSun(sent[0]);
    EnvSelectLightZone(&m_light, 0);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(EnvDeviceTest, OnlyWhatTheGroupChangedIsSentAgain) {
    EnvLightInit(&m_light, ENV_DEVICE_RECT, m_group);
    const Coord3f view = {1, 0, 0};
    struct Case {
        const char* label;
        void (*change)(EnvParams*);
        size_t sent;
    };
    const Case cases[] = {
        {"a constant environment", [](EnvParams*) {}, 0},
        {"another sun intensity", [](EnvParams* p) { p->light.sunIntensity = 0.4f; }, 1},
        {"another secondary colour", [](EnvParams* p) { p->light.secondary[2] = 0; }, 1},
        {"another angle", [](EnvParams* p) { p->lightAngle = 1.0f; }, 1},
        {"the same again", [](EnvParams*) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EnvParams next = m_group;
        c.change(&next);
        Select();  // the sun takes its slot
        EnvLightUpdate(&m_light, view, m_group, next);
        m_group = next;
        EXPECT_EQ(Sent().size(), 1 + c.sent);
    }
    EXPECT_NEAR(EnvGetSunDirection(&m_light).x, std::cos(1.0f), 1e-6f);
    EXPECT_NEAR(EnvGetSunDirection(&m_light).z, std::sin(1.0f), 1e-6f);
    // The sun's copy in zone B follows the same changes.
    EnvSelectLightZone(&m_light, 2);
    const std::vector<SentLight> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ExpectNear(sent[0].colour, {0.4f, 0.0f, 0.08f}, "colour");
    ExpectNear(sent[0].secondary, {0.5f, 0.5f * 200 / 255, 0.0f}, "secondary");
    ExpectNear(sent[0].direction, {std::cos(1.0f), 0.0f, std::sin(1.0f)}, "direction");
}

TEST_F(EnvDeviceTest, TheViewLightComesFromBehindAndAboveTheViewer) {
    EnvLightInit(&m_light, ENV_DEVICE_RECT, m_group);
    EnvSelectLightZone(&m_light, 1);
    const float s = std::sqrt(3.0f) / 2;
    struct Case {
        Coord3f view;
        float direction[3];
    };
    // Every frame sends the view light again; a view without a horizontal part keeps the last.
    const Case cases[] = {
        {{1, 0, 0}, {-0.5f, 0, s}},
        {{0, 2, 0}, {0, -0.5f, s}},
        {{0, 0, 1}, {0, -0.5f, s}},
        {{0, 1, 1}, {0, -std::cos(3.14159265f / 12), std::sin(3.14159265f / 12)}},
    };
    for (const Case& c : cases) {
        Select();  // the sun and the view light take their slots
        EnvLightUpdate(&m_light, c.view, m_group, m_group);
        const std::vector<SentLight> sent = Sent();
        ASSERT_EQ(sent.size(), c.view.x || c.view.y ? 3u : 2u) << c.view.x << c.view.y << c.view.z;
        // The view light is the white one; its last state is what draws now.
        const SentLight& view = sent.back().colour[1] > 0 ? sent.back() : sent[sent.size() - 2];
        ExpectNear(view.direction, {c.direction[0], c.direction[1], c.direction[2]}, "view");
    }
}

struct Haze {
    uint32_t colour;
    float start, end;
    bool operator==(const Haze&) const = default;
};
struct HazeHeight {
    float first, second;
    bool operator==(const HazeHeight&) const = default;
};

TEST_F(EnvDeviceTest, TheHazeIsSetUpThenSentOnlyWhenItChangesAndClearedAtTheEnd) {
    auto sent = [&] {
        GrDeviceFlush(m_device);
        std::pair<std::vector<Haze>, std::vector<HazeHeight>> out;
        for (const FakeGrRecord& r : m_fake.Records(DDI_CMD_SET_HAZE)) {
            const auto cmd = r.As<DdiCmdSetHaze>();
            out.first.push_back({cmd.color, cmd.start, cmd.end});
        }
        for (const FakeGrRecord& r : m_fake.Records(DDI_CMD_SET_HAZE_HEIGHT)) {
            const auto cmd = r.As<DdiCmdSetHazeHeight>();
            out.second.push_back({cmd.first, cmd.second});
        }
        m_fake.Clear();
        return out;
    };
    sent();
    CEnvironment* environment = EnvCreate(ENV_DEVICE_RECT);
    // The built-in fog: colour 128, 128, 96 from 5000 to 15000, heights -1000 and -1000.
    auto [haze, height] = sent();
    EXPECT_EQ(haze, (std::vector<Haze>{{0xFF808060, 5000, 15000}}));
    EXPECT_EQ(height, (std::vector<HazeHeight>{{1000, 1000}}));
    EnvParams& base = environment->base.params;
    struct Case {
        const char* label;
        void (*change)(EnvParams*);
        std::vector<Haze> haze;
        std::vector<HazeHeight> height;
    };
    const Case cases[] = {
        {"nothing changed", [](EnvParams*) {}, {}, {}},
        {"the factor doubles the end", [](EnvParams*) { EnvSetFactor(2); }, {{0xFF808060, 5000, 30000}}, {}},
        {"another colour", [](EnvParams* p) { p->fog.colour[2] = 0xFF; }, {{0xFF8080FF, 5000, 30000}}, {}},
        {"a height alone", [](EnvParams* p) { p->fog.heightEnd = -500; }, {}, {{1000, 500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.change(&base);
        EnvUpdate(environment, nullptr, 0.1f, {0, 0, 0}, {1, 0, 0});
        std::tie(haze, height) = sent();
        EXPECT_EQ(haze, c.haze);
        EXPECT_EQ(height, c.height);
    }
    EnvSetFactor(1);
    // Post-processing follows the blended block: bloom, then tint strength, colour and
    // saturation as the base the post effects start from.
    base.post = {0.25f, 0.75f, 0.5f, {255, 0, 51}};
    EnvUpdate(environment, nullptr, 0.1f, {0, 0, 0}, {1, 0, 0});
    PostProcState post;
    PostProcGetState(&post);
    EXPECT_FLOAT_EQ(post.bloom, 0.25f);
    EXPECT_FLOAT_EQ(post.tint[0], 0.5f);
    EXPECT_FLOAT_EQ(post.tint[1], 0.75f);
    EXPECT_NEAR(post.colour[2], 0.2f, 1e-6f);
    sent();
    EnvDestroy(environment);
    std::tie(haze, height) = sent();
    EXPECT_EQ(haze, (std::vector<Haze>{{0, 0, 0}}));
    EXPECT_EQ(height, (std::vector<HazeHeight>{{0, 0}}));
    PostProcUpdate(0.1f);  // the defaults are the bases from now on
    PostProcGetState(&post);
    EXPECT_EQ(post.bloom, 0.0f);
    EXPECT_EQ(post.tint[1], 1.0f);
}

TEST(EnvDevice, TheEnvironmentUpdatesItsLightsAndLeavesTheRenderersZoneOnDestruction) {
    CEnvironment* environment = EnvCreate(ENV_DEVICE_RECT);
    const CIGrLightZone* own = GrLightZoneGetDefault();
    EnvSelectLightZone(environment, 2);
    EXPECT_NE(GrLightZoneGetDefault(), own);
    environment->base.params.lightAngle = 0.25f;
    EnvUpdate(environment, nullptr, 0.1f, {0, 0, 0}, {1, 0, 0});
    EXPECT_NEAR(EnvGetSunDirection(environment).z, std::sin(0.25f), 1e-6f);
    EnvDestroy(environment);
    EXPECT_EQ(GrLightZoneGetDefault(), own);
    IGrLightShutdown();
}

TEST(EnvDevice, TheWindReachesTheModelsAtItsSpeedAndGustsTurnIt) {
    CEnvironment* environment = EnvCreate(ENV_DEVICE_RECT);
    auto update = [&](float elapsed) {
        EnvUpdate(environment, nullptr, elapsed, {0, 0, 0}, {1, 0, 0});
        return ModelGetWind();
    };
    const Coord3f sentinel = {7, 7, 7};
    ModelSetWind(sentinel);
    Coord3f wind = update(0.1f);  // the built-in calm: nothing changed, nothing set
    EXPECT_EQ(wind.x, 7.0f);
    // A steady wind along y, rising at 30 degrees, at speed 2.
    environment->base.params.wind = {1.5707963f, 0.5235988f, 0.0f, 2.0f};
    wind = update(0.1f);
    EXPECT_NEAR(wind.x, 0.0f, 1e-5f);
    EXPECT_NEAR(wind.y, 2.0f * std::cos(0.5235988f), 1e-5f);
    EXPECT_NEAR(wind.z, 2.0f * 0.5f, 1e-5f);
    ModelSetWind(sentinel);
    EXPECT_EQ(update(0.1f).x, 7.0f);  // steady: left alone
    // A full gust blows level, at the same speed, and turns as time goes on.
    environment->base.params.wind.gust = 1.0f;
    const Coord3f first = update(0.5f);
    const Coord3f second = update(0.5f);
    for (const Coord3f& w : {first, second}) {
        EXPECT_NEAR(w.z, 0.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(w.x, w.y), 2.0f, 1e-4f);
    }
    EXPECT_GT(std::hypot(first.x - second.x, first.y - second.y), 0.01f);
    EnvDestroy(environment);
    ModelSetWind({0, 0, 0});
    IGrLightShutdown();
}

}  // namespace

}  // namespace EnvDeviceTest_cpp
