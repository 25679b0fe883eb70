/*
 * Steps firework shows forward and checks the particles they leave, the limit on live objects, the
 * single light, the fade curve and the palettes. The fixture seeds both random generators before
 * each test and keeps the shows it makes, and TearDown destroys them and expects the live count to
 * be back at zero. That count is shared by all shows, so a show left behind by one test would
 * disturb the next.
 */
#include "Engine/Map/Environment/EnvFireworks.h"

#include "Base/Rtl/Random.h"
#include "MapGrFixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace EnvFireworksTest_cpp {

namespace {

const Coord3f FOCUS = {0, 0, 0}, VIEW = {0, 1, 0};

class EnvFireworksTest : public MapGrFixture {
protected:
    void SetUp() override {
        MapGrFixture::SetUp();
        // There are two separate generators, and both need fixed seeds for a show to repeat.
        RandSeed(11, 17);
        RandRuntimeSeed(5);
    }
    void TearDown() override {
        for (CFireworks* show : m_shows)
            FireworksDestroy(show);
        m_shows.clear();
        EXPECT_EQ(FireworksGetLiveCount(), 0u);
        MapGrFixture::TearDown();
    }
    CFireworks* Show(uint32_t selector = 0) {
        // The fixture owns the show; a test that destroys one itself has to take it out of m_shows
        // as well.
        m_shows.push_back(FireworksCreate(nullptr, nullptr, nullptr, nullptr, nullptr, selector));
        return m_shows.back();
    }
    static uint32_t Lights(const CFireworks* show) {
        uint32_t n = 0;
        for (const auto& array : show->particles)
            for (const FireworksParticle& p : array)
                n += p.light;
        return n;
    }

    std::vector<CFireworks*> m_shows;
};

TEST_F(EnvFireworksTest, ALargeStepFiresEachLauncherOnce) {
    CFireworks* show = Show();
    for (int frame = 0; frame < 2; ++frame) {
        // Particles stay in the arrays between updates, so they are cleared to let each frame's
        // counts stand alone. The light's particle goes with them, so lightDriver is reset for the
        // next burst to take the light again.
        for (auto& array : show->particles)
            array.clear();
        show->lightDriver = false;
        FireworksUpdate(show, 100.0f, FOCUS, VIEW);
        // The flash lived and died within the step; one ring (its flash, 59 stars, the light)
        // and one sphere (99 stars and the light) burst, each rocket leaving one trail.
        EXPECT_EQ(show->particles[0].size(), 61u);
        EXPECT_EQ(show->particles[1].size(), 100u);
        EXPECT_EQ(show->particles[2].size(), 2u);
        EXPECT_TRUE(show->particles[3].empty());
        EXPECT_EQ(FireworksGetLiveCount(), 0u);
        EXPECT_EQ(Lights(show), 1u);
    }
}

TEST_F(EnvFireworksTest, NoMoreThanNineteenObjectsLiveAndASeededShowRepeats) {
    auto run = [&](std::vector<float>* trace) {
        // Seeding inside the run gives both runs the same start, whatever was drawn before.
        RandSeed(3, 4);
        RandRuntimeSeed(9);
        std::vector<CFireworks*> shows;
        // Twelve shows, alternating between the two palettes, compete for the one shared limit.
        for (int i = 0; i < 12; ++i)
            shows.push_back(Show(i & 1));
        uint32_t most = 0;
        for (int frame = 0; frame < 200; ++frame)
            for (CFireworks* show : shows) {
                FireworksUpdate(show, 0.05f, FOCUS, VIEW);
                // The count is global, so it is read after each show's update and not just once
                // per frame.
                most = std::max(most, FireworksGetLiveCount());
            }
        for (CFireworks* show : shows)
            for (const auto& array : show->particles)
                for (const FireworksParticle& p : array)
                    trace->insert(trace->end(), p.position, p.position + 3);
        // Destroying the shows here brings the live count down before the second run, and erasing
        // them keeps TearDown from destroying them again.
        for (CFireworks* show : shows) {
            FireworksDestroy(show);
            std::erase(m_shows, show);
        }
        return most;
    };
    std::vector<float> first, second;
    // The peak must be reached exactly, one below the constant, so a show that never comes near
    // the limit fails too.
    EXPECT_EQ(run(&first), FIREWORKS_MAX_OBJECTS - 1);
    EXPECT_EQ(run(&second), FIREWORKS_MAX_OBJECTS - 1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

TEST_F(EnvFireworksTest, AFlashDoesNotTakeTheLightFromALivingBurst) {
    CFireworks* show = Show();
    // The large step leaves a burst that holds the light.
    FireworksUpdate(show, 100.0f, FOCUS, VIEW);
    ASSERT_TRUE(show->lightDriver);
    ASSERT_TRUE(show->particles[0].back().light);  // the ring's last particle
    // A timer at zero makes the first launcher fire in the next update. That step is short, so the
    // new flash is still alive when it is examined.
    show->timers[0] = 0.0f;
    FireworksUpdate(show, 0.01f, FOCUS, VIEW);
    EXPECT_EQ(Lights(show), 1u);
    const FireworksParticle& flash = show->particles[0].back();
    EXPECT_EQ(flash.startSize, 250.0f);
    EXPECT_EQ(flash.light, 0u);
}

TEST_F(EnvFireworksTest, FadesRiseHoldAndFall) {
    struct Case {
        float t, fadeIn, hold, fade;
    };
    // The last row rises over 0.1 and holds for another 0.3: at 0.05 the fade is 0.05 / 0.1 = 0.5,
    // at 0.2 it is full, and at 0.7 it is (1 - 0.7) / (1 - 0.4) = 0.5.
    const Case cases[] = {
        {0.0f, 0, 0, 1.0f},      {0.25f, 0, 0, 0.75f},     {1.0f, 0, 0, 0.0f},       // linear from full
        {0.05f, 0.1f, 0.3f, 0.5f}, {0.2f, 0.1f, 0.3f, 1.0f}, {0.7f, 0.1f, 0.3f, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FireworksFade(c.t, c.fadeIn, c.hold), c.fade) << c.t << " " << c.fadeIn << " " << c.hold;
}

TEST_F(EnvFireworksTest, TheSelectorPicksThePalette) {
    for (uint32_t selector : {0u, 1u}) {
        CFireworks* show = Show(selector);
        std::vector<uint32_t> palette;
        for (uint32_t i = 0; i < 6; ++i)
            palette.push_back(FireworksPaletteColour(selector, i));
        uint32_t stars = 0;
        for (int frame = 0; frame < 6; ++frame) {
            FireworksUpdate(show, 3.0f, FOCUS, VIEW);
            for (uint32_t k : {0u, 1u})
                for (const FireworksParticle& p : show->particles[k]) {
                    if (p.colour == 0xFFFFFFFFu)
                        continue;  // flashes
                    ++stars;
                    EXPECT_NE(std::find(palette.begin(), palette.end(), p.colour), palette.end()) << std::hex
                                                                                                  << p.colour;
                }
        }
        // Without this, a show that fired no stars would pass the colour check unnoticed.
        EXPECT_GT(stars, 0u);
    }
    EXPECT_EQ(FireworksPaletteColour(0, 0), 0xFF10F7FFu);
    // Selectors above 1 are accepted as well.
    EXPECT_EQ(FireworksPaletteColour(7, 5), 0xFFA36990u);
}

}  // namespace

}  // namespace EnvFireworksTest_cpp
