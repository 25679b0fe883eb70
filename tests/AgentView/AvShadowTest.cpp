/*
 * Checks which shadows get a silhouette texture and which share the blob texture, and how a shadow
 * changes from one to the other. The fixture builds a device that reports render-to-texture
 * support, and Frame then runs the module in its required order: plan by distance, update each
 * shadow, finish the transitions. The plan works on distances reported by earlier updates, so a
 * moved caster counts only from the next plan on. Results are read from the shadow's own fields
 * and from its overlay; group 0 means silhouette and -1 means blob.
 */
#include "AgentView/AvShadow.h"

#include <cmath>
#include <deque>
#include <vector>

#include "AvModelWorld.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Model/ModelViewStack.h"
#include "Support/Fatal.h"
namespace AvTest {
namespace AvShadowTest_cpp {
namespace {

constexpr int32_t kRenderToTexture = 0x100000;

int32_t s_preference = 0;
int32_t Preference() {
    return s_preference;
}

class AvShadowTest : public AvModelWorld {
public:
    struct Caster {
        HModel model;
        HShadow shadow;
        // The position reported to the shadow. It is separate from the model's own, so a test can
        // move it without moving the model.
        Coord3f at;
    };

    void SetUp() override {
        AvModelWorld::SetUp();
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        Caps(kRenderToTexture);
        s_preference = 0;
        m_queries.shadowPreference = Preference;
        AvSetCharQueries(&m_queries);
    }
    void TearDown() override {
        for (Caster& c : m_casters)
            HandleCloseSafe(c.shadow);
        m_casters.clear();
        AvShadowSetQuality(0);
        AvSetCharQueries(nullptr);
        AvModelWorld::TearDown();
        HandleClose(m_device);
        GrDevShutdown();
    }
    void Caps(int32_t caps) { GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps); }

    // A caster x units east of the viewpoint (the origin).
    Caster& Add(float x, uint32_t priority = 0, float scale = 1.0f) {
        const Coord3f at{x, 0.0f, 0.0f};
        HModel model = Model(at);
        ModelSetScale(model, scale);
        m_casters.push_back({model, AvShadowCreate(model, at, priority), at});
        return m_casters.back();
    }
    static CShadow* S(const Caster& c) { return AvShadowGet(c.shadow); }
    static float Distance(const Caster& c) { return std::sqrt(c.at.x * c.at.x + c.at.y * c.at.y); }

    // One frame as the agent views run it: plans, every shadow's update, then the swap.
    uint32_t Frame(float dt) {
        AvShadowUpdateProximity({0.0f, 0.0f, 0.0f});
        uint32_t silhouettes = 0;
        for (Caster& c : m_casters)
            silhouettes += AvShadowUpdate(c.shadow, c.model, c.at, 0, dt, 1.0f, Distance(c)) ? 1 : 0;
        AvShadowEndTransitions();
        return silhouettes;
    }
    // Frames until no shadow is fading (at most 2 s).
    void Settle() {
        // One exchange fades out and in at a rate of 4 per second, about half a second in all, so
        // 2 s leaves room to spare.
        for (int i = 0; i < 20; ++i)
            Frame(0.1f);
    }
    std::vector<int32_t> Groups() const {
        std::vector<int32_t> groups;
        for (const Caster& c : m_casters)
            groups.push_back(S(c)->m_group);
        return groups;
    }
    // The texture the overlay draws and the module's, by their renderer ids (handles differ).
    static uint32_t Id(HandleRec* texture) { return IGrTextureGetId(IGrTextureFromHandle(texture)); }
    static uint32_t LayerTexture(const Caster& c) {
        HandleRec* texture = MapOverlayGetLayerTexture(S(c)->m_overlay, 0);
        const uint32_t id = Id(texture);
        HandleClose(texture);
        return id;
    }
    static uint32_t Blob() { return Id(AvShadowGetBlobTexture()); }
    static uint32_t Texture(const Caster& c) { return Id(AvShadowGetTexture(S(c)->m_textureIndex)); }

    HGrDevice m_device = nullptr;
    AvCharQueries m_queries{};
    std::deque<Caster> m_casters;  // references stay valid as casters are added
};

TEST_F(AvShadowTest, AtQualityTwoOnlyThePriorityOrTheNearestShadowIsASilhouette) {
    AvShadowSetQuality(2);
    // The nearest caster is neither first nor last, so the result cannot come from the order of
    // creation.
    Add(300.0f);
    Add(100.0f);
    Add(200.0f);
    Settle();
    EXPECT_EQ(Groups(), (std::vector<int32_t>{-1, 0, -1}));
    EXPECT_EQ(LayerTexture(m_casters[1]), Texture(m_casters[1]));
    EXPECT_EQ(LayerTexture(m_casters[0]), Blob());

    // A priority shadow takes the texture at once, however far it is.
    const Caster& priority = Add(900.0f, 1);
    // No frame has run since the priority shadow was added: its creation alone moves the texture
    // over, and the old owner drops to the blob with no fade.
    EXPECT_EQ(S(priority)->m_group, 0);
    EXPECT_EQ(S(m_casters[1])->m_group, -1);
    EXPECT_EQ(S(m_casters[1])->m_fadeRate, 0.0f);
    Settle();
    EXPECT_EQ(Groups(), (std::vector<int32_t>{-1, -1, -1, 0}));
    EXPECT_EQ(Frame(0.1f), 1u);
}

TEST_F(AvShadowTest, TheTenthBecomingNinthFadesBothOutThenInWithTheirNewKinds) {
    AvShadowSetQuality(3);
    for (int i = 1; i <= 10; ++i)
        Add(100.0f * float(i));
    Settle();
    std::vector<int32_t> expected(9, 0);
    expected.push_back(-1);
    ASSERT_EQ(Groups(), expected);

    Caster& ninth = m_casters[8];
    Caster& tenth = m_casters[9];
    tenth.at.x = 850.0f;  // now nearer than the ninth
    // A step of 0 reports the new distance without moving any fade. This frame planned before the
    // report came in, so the plan has to run again to see that 850 is less than 900.
    Frame(0.0f);          // the views report where they are
    AvShadowUpdateProximity({0.0f, 0.0f, 0.0f});
    for (const Caster* c : {&ninth, &tenth}) {
        EXPECT_EQ(S(*c)->m_inProximityTransition, 1u);
        EXPECT_EQ(S(*c)->m_fadeRate, 4.0f);
    }
    EXPECT_EQ(S(ninth)->m_pendingGroup, -1);
    EXPECT_EQ(S(tenth)->m_pendingGroup, 0);
    EXPECT_EQ(S(m_casters[0])->m_inProximityTransition, 0u);

    // Fading out over 0.25 s; nothing swaps before it ends.
    const struct {
        // A positive rate fades out. At 4 per second each 0.1 s takes off 0.4: 1, 0.6, 0.2, and
        // then 0 rather than -0.2. The groups swap in the frame that reaches 0.
        float dt, fade;
        int32_t ninthGroup, tenthGroup;
    } steps[] = {{0.1f, 0.6f, 0, -1}, {0.1f, 0.2f, 0, -1}, {0.1f, 0.0f, -1, 0}};
    for (const auto& step : steps) {
        Frame(step.dt);
        if (step.fade > 0.0f) {
            EXPECT_NEAR(S(ninth)->m_fade, step.fade, 1e-6f);
        }
        EXPECT_EQ(S(ninth)->m_group, step.ninthGroup) << step.fade;
        EXPECT_EQ(S(tenth)->m_group, step.tenthGroup) << step.fade;
    }
    // Swapped: both fade in from 0 at the same rate.
    for (const Caster* c : {&ninth, &tenth}) {
        EXPECT_EQ(S(*c)->m_fade, 0.0f);
        EXPECT_EQ(S(*c)->m_fadeRate, -4.0f);
        EXPECT_EQ(S(*c)->m_blobDirty, 1u);
    }
    EXPECT_EQ(LayerTexture(ninth), Blob());
    EXPECT_EQ(LayerTexture(tenth), Texture(tenth));
    Frame(0.125f);
    EXPECT_NEAR(S(tenth)->m_fade, 0.5f, 1e-6f);
    Frame(0.125f);
    for (const Caster* c : {&ninth, &tenth}) {
        EXPECT_EQ(S(*c)->m_fade, 1.0f);
        EXPECT_EQ(S(*c)->m_fadeRate, 0.0f);
    }
}

TEST_F(AvShadowTest, VisibilityFadesBetweenOneThousandAndTheFarDistanceOfThePreference) {
    // Half-bright ambient light: the shadow's tint is f x (255 - darkness x 255).
    m_world->light.secondaryColour = {0.5f, 0.5f, 0.5f};
    m_world->light.secondaryIntensity = 1.0f;
    // The light gives 128 of 255, so the darkness is 127 / 255 and a fully visible shadow has the
    // tint 255 - 127 = 128.
    const float darkness = 1.0f - 128.0f / 255.0f;
    const struct {
        int32_t preference;
        // The expected values fit a straight fall that starts at 1000: (1500 - 1250) / 500 = 0.5
        // for preferences 0 and 2, and (2500 - 1250) / 1500 for preference 4.
        float distance, visibility;
    } cases[] = {{4, 1250.0f, 1250.0f / 1500.0f}, {0, 1250.0f, 0.5f}, {2, 1250.0f, 0.5f},
                 {0, 1000.0f, 1.0f},              {4, 600.0f, 1.0f}};
    AvShadowSetQuality(1);
    const Caster& c = Add(0.0f);
    for (const auto& k : cases) {
        s_preference = k.preference;
        AvShadowUpdate(c.shadow, c.model, c.at, 0, 0.1f, 1.0f, k.distance);
        MapModelList models(4);
        MapOverlayListRender(MapGet(), 0.0f, &models);
        ASSERT_EQ(models.Count(), 1u);
        // With visibility 0.5 the channel is 0.5 x 128 = 64, or 0x40; multiplying by 0x010101
        // copies it into all three colours, giving 0xFF404040.
        const uint32_t channel = uint32_t(std::lround(k.visibility * (255.0f - darkness * 255.0f)));
        EXPECT_EQ(IGrModelFromHandle(models[0])->m_submodel[0].colour, 0xFF000000u | channel * 0x010101u)
            << k.preference << " " << k.distance;
    }
    // Past the far distance the shadow is not drawn at all.
    EXPECT_FALSE(AvShadowUpdate(c.shadow, c.model, c.at, 0, 0.1f, 1.0f, 1600.0f));
}

TEST_F(AvShadowTest, ALargeModelAlwaysHasABlobAndNeverTransitions) {
    AvShadowSetQuality(4);
    // The unscaled model has a radius of 36, so this one comes to 150. It is also the nearer
    // caster, so only its size can keep it from a silhouette.
    const Caster& large = Add(10.0f, 0, 150.0f / 36.0f);  // radius 150
    const Caster& small = Add(20.0f);
    // These frames are checked one by one, since a fade could start and end unseen inside Settle.
    for (int i = 0; i < 5; ++i) {
        Frame(0.1f);
        EXPECT_EQ(S(large)->m_inProximityTransition, 0u);
        EXPECT_EQ(S(large)->m_fadeRate, 0.0f);
    }
    Settle();
    EXPECT_EQ(S(large)->m_group, -1);
    EXPECT_FALSE(S(large)->m_registered);
    EXPECT_EQ(LayerTexture(large), Blob());
    EXPECT_EQ(S(small)->m_group, 0);
}

TEST_F(AvShadowTest, QualityZeroTurnsEverySilhouetteIntoABlobAtOnce) {
    AvShadowSetQuality(3);
    for (int i = 1; i <= 4; ++i)
        Add(100.0f * float(i));
    Settle();
    ASSERT_EQ(Groups(), (std::vector<int32_t>(4, 0)));
    AvShadowSetQuality(0);
    // No frame runs between the change and these checks, so the setter itself must do the whole
    // swap.
    for (const Caster& c : m_casters) {
        EXPECT_EQ(S(c)->m_group, -1);
        EXPECT_EQ(S(c)->m_fade, 1.0f);
        EXPECT_EQ(S(c)->m_fadeRate, 0.0f);
        EXPECT_EQ(LayerTexture(c), Blob());
    }
    EXPECT_EQ(Frame(0.1f), 0u);
    EXPECT_FATAL(AvShadowSetQuality(5), "No valid case for switch variable 'value'");
}

TEST_F(AvShadowTest, QualityFourRendersAtMostThirtyTwoSilhouettesAndNoneWithoutRenderToTexture) {
    AvShadowSetQuality(4);
    // The casters are added in order of distance, 20 to 800, so an index below 32 means one of the
    // 32 nearest.
    for (int i = 1; i <= 40; ++i)
        Add(20.0f * float(i));
    Settle();
    EXPECT_EQ(Frame(0.1f), 32u);
    for (size_t i = 0; i < m_casters.size(); ++i)
        EXPECT_EQ(S(m_casters[i])->m_group, i < 32 ? 0 : -1) << i;

    // A device that cannot render to a texture: blobs for everyone.
    AvShadowSetQuality(1);
    // The caps change while another quality is set, so that going back to 4 takes place under the
    // new caps.
    Caps(0);
    AvShadowSetQuality(4);
    Settle();
    EXPECT_EQ(Frame(0.1f), 0u);
    EXPECT_EQ(Groups(), std::vector<int32_t>(40, -1));
}

TEST_F(AvShadowTest, TheOverlayRectangleOnlyGrowsUntilFiveHundredQuietUpdates) {
    AvShadowSetQuality(2);
    // The reach of the model's bounds is measured from the shadow's position: placed 20
    // units off the model, the shadow sees it 20 units wider.
    Caster& c = Add(0.0f);
    ASSERT_EQ(S(c)->m_group, 0);
    const auto width = [&] {
        float rect[4], half;
        MapOverlayGetShape(S(c)->m_overlay, rect, &half);
        return rect[3] - rect[1];
    };
    const float centred = width();
    c.at.x = 20.0f;
    Frame(0.0f);  // growth shows at once, with the margin
    const float wide = width();
    // The reach grows by 20 and counts on both sides, hence 40.
    EXPECT_NEAR(wide, centred + 40.0f, 1e-3f);
    c.at.x = 0.0f;
    // One update short of the window the rectangle has not moved at all, although the reach shrank
    // at the first of them.
    for (uint32_t i = 1; i < AV_SHADOW_WINDOW; ++i)
        Frame(0.0f);
    EXPECT_EQ(width(), wide);
    Frame(0.0f);  // the 500th quiet update takes the largest reach seen, without the margin
    // The centred width was taken right after creation and includes the margin on both sides, so
    // the new width is smaller by two margins.
    EXPECT_NEAR(width(), centred - 2.0f * AV_SHADOW_MARGIN, 1e-3f);
}

TEST_F(AvShadowTest, TheSilhouetteStretchesAwayFromTheSunHeldBetweenFortyAndEightyFiveDegrees) {
    constexpr float kDegree = 3.14159265f / 180.0f;
    const struct {
        float sun, used;  // degrees above the horizon
    } cases[] = {{90.0f, 85.0f}, {20.0f, 40.0f}, {60.0f, 60.0f}};
    AvShadowSetQuality(2);
    for (const auto& c : cases) {
        m_world->sun = {std::cos(c.sun * kDegree), 0.0f, std::sin(c.sun * kDegree)};
        // The module restarts with the new sun in place, and no caster is alive at that point
        // because each case closes its own. The quality set before the loop outlives the restart,
        // as the group check below shows.
        AvShadowShutdown();
        AvShadowInit();
        Caster& caster = Add(0.0f);
        ASSERT_EQ(S(caster)->m_group, 0) << c.sun;
        float rect[4], half;
        MapOverlayGetShape(S(caster)->m_overlay, rect, &half);
        const float e = S(caster)->m_extent, h = S(caster)->m_height;
        EXPECT_GT(h, 0.0f);
        EXPECT_NEAR(rect[0], -e, 1e-3f) << c.sun;
        // The sun stands along x, so this edge stretches while the opposite one stays at the plain
        // extent. For a sun at 20 degrees the angle used is 40, giving a stretch of about 1.19
        // heights instead of 2.75.
        EXPECT_NEAR(rect[2], e + h / std::tan(c.used * kDegree), 1e-2f) << c.sun;
        // The entry leaves the list together with its shadow, or TearDown would close the handle a
        // second time.
        HandleClose(caster.shadow);
        m_casters.pop_back();
    }
}

}  // namespace
}  // namespace AvShadowTest_cpp
}  // namespace AvTest
