/*
 * Checks dressed figures kept by slot and flags kept by index. The figure test reads the fake
 * composite's call log to see what dressing and releasing did, and counts the models handed out
 * for a viewpoint. The flag test compares the flag positions with the number of live ghosts, so a
 * flag that is moved or taken up must leave no ghost behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "AgentView/AvApi.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvMannequin.h"
#include "AgentView/AvModelWorld.h"
#include "Engine/Model/ModelObj.h"
#include "Support/Fatal.h"

namespace AvMannequinTest_cpp {

using namespace AvTest;

namespace {

class AvMannequinTest : public AvModelWorld {
public:
    // Counts log entries equal to the whole text, so an expected 1 also fails when a call is made
    // twice.
    static uint32_t Calls(const std::string& text) {
        const auto& calls = FakeCharCompositeState().calls;
        return uint32_t(std::count(calls.begin(), calls.end(), text));
    }
    // Each model in the list comes with a handle to close; closing leaves the list's count as it
    // was.
    static uint32_t Drawn(const float viewpoint[3]) {
        AvModelList models;
        AvMannequinDrawAll(viewpoint, 1.0f, &models);
        for (HandleRec* model : models)
            HandleClose(model);
        return models.Count();
    }
};

TEST_F(AvMannequinTest, FiguresAreDressedAtTheirPlaceAndDrawnOnlyNearTheViewpoint) {
    const float facing[2] = {0.0f, 1.0f};
    // 63 is the last valid slot.
    AvMannequinSetPosition(63, {1000.0f, 0.0f, 0.0f}, facing);
    const uint32_t items[2] = {0x11, 0x22}, colours[2] = {3, 4}, indices[2] = {5, 6};
    AvMannequinDress(63, 0xABC, 2, items, colours, indices);
    EXPECT_EQ(Calls("#1 player body 2 detail 0 appearance 0xabc"), 1u);
    EXPECT_EQ(Calls("#1 item 0x11 dye 3 index 5"), 1u);
    EXPECT_EQ(Calls("#1 item 0x22 dye 4 index 6"), 1u);
    // This log entry writes the item in decimal: 17 is 0x11 and 34 below is 0x22.
    EXPECT_EQ(Calls("files of item 17 flags 16"), 1u);
    EXPECT_EQ(Calls("files of item 34 flags 16"), 1u);
    // The pose is fixed: drawn at 2.5 times, nearer than 5000 units only.
    const struct {
        float x;
        uint32_t drawn;
    } cases[] = {{1000.0f, 1}, {5999.0f, 1}, {6000.0f, 0}, {-4001.0f, 0}};
    // With the figure at x = 1000, 5999 is 4999 away and drawn, 6000 is exactly 5000 away and not,
    // and -4001 is 5001 away on the other side.
    for (const auto& c : cases) {
        const float viewpoint[3] = {c.x, 0.0f, 0.0f};
        EXPECT_EQ(Drawn(viewpoint), c.drawn) << c.x;
    }
    // Dressing again replaces the figure; clearing empties the slot.
    AvMannequinDress(63, 0xABC, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Calls("#1 release"), 1u);
    AvMannequinClear(63);
    AvMannequinClear(64);  // beyond the table: nothing
    EXPECT_EQ(Calls("#2 release"), 1u);
    const float near[3] = {1000.0f, 0.0f, 0.0f};
    EXPECT_EQ(Drawn(near), 0u);
    EXPECT_FATAL(AvMannequinSetPosition(64, {}, facing), "index < 64");
}

TEST_F(AvMannequinTest, FlagsStandOnceEachAndShareTheirModels) {
    const uint32_t files[AV_FLAGS] = {0x3E2E2, 0x3E2E7, 0x3E2E8, 0x3E2E9, 0x3E2E7, 0x3E2E7, 0x3E2E7, 0x3E2E7};
    for (uint32_t flag = 0; flag < AV_FLAGS; ++flag)
        EXPECT_EQ(AvFlagModelFile(flag), files[flag]) << flag;

    s_ground.altitude = -40.0f;
    AvFlagPlace(2, 100.0f, 200.0f, 0);
    // Placing the same flag again moves it: one ghost stays live, at the second position.
    AvFlagPlace(2, 300.0f, 400.0f, 0);
    EXPECT_EQ(AvGhostGetLive(), 1u);
    Coord3f at{};
    ASSERT_TRUE(AvFlagGetPosition(2, &at));
    EXPECT_EQ(at.x, 300.0f);
    EXPECT_EQ(at.y, 400.0f);
    EXPECT_FALSE(AvFlagGetPosition(1, &at));
    AvFlagRemove(2);
    EXPECT_EQ(AvGhostGetLive(), 0u);
    EXPECT_FALSE(AvFlagGetPosition(2, &at));

    // While the views are hidden a flag is not planted, and one planted before is taken up.
    AvFlagPlace(5, 1.0f, 2.0f, 0);
    AvHideAll();
    AvFlagPlace(5, 3.0f, 4.0f, 0);
    AvFlagPlace(6, 3.0f, 4.0f, 0);
    // The views are shown again before asking, so the checks also prove that showing does not
    // plant the held-back flags.
    AvShowAll();
    EXPECT_FALSE(AvFlagGetPosition(5, &at));
    EXPECT_FALSE(AvFlagGetPosition(6, &at));
    EXPECT_EQ(AvGhostGetLive(), 0u);
    EXPECT_FATAL(AvFlagPlace(AV_FLAGS, 0.0f, 0.0f, 0), "flag < AV_FLAGS");
}

}  // namespace

}  // namespace AvMannequinTest_cpp
