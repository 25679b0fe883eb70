// The map's prop entries: switching a prop layer's path map and picking the nearest drawn
// prop along a ray (with the neighbours scripted).
#include "Engine/Map/Map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/FakeMapSound.h"
#include "fakes/FakeMapWorld.h"

namespace MapPropsTest_cpp {

namespace {

using Lines = std::vector<std::string>;

class MapPropsTest : public testing::Test {
protected:
    void SetUp() override {
        world = &FakeMapWorldInstall();
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        world->trace.clear();
    }
    void TearDown() override {
        MapUnload();
        FakeMapWorldRemove();
    }
    Lines Trace() {
        Lines trace;
        trace.swap(world->trace);
        return trace;
    }
    FakeMapWorld* world;
    CFakeMapSound sound;
};

TEST_F(MapPropsTest, APropLayersPathMapIsSwitchedOnlyWhenPropAndPlaneExist) {
    world->propOfId7 = 3;
    MapSetPropPathEnabled(7, 1, false);
    MapSetPropPathEnabled(7, 2, true);
    EXPECT_EQ(Trace(), (Lines{"pathSetPlaneEnabled 131 0", "pathSetPlaneEnabled 132 1"}));
    MapSetPropPathEnabled(8, 1, false);  // no such prop
    world->propMapMissing = true;        // a layer without a path map
    MapSetPropPathEnabled(7, 1, false);
    EXPECT_TRUE(Trace().empty());
}

TEST_F(MapPropsTest, PickingKeepsTheNearestPropWhoseBoundsAndModelsAreHit) {
    // Prop 0: bounds hit, models missed; 1: hit at 300; 2: bounds missed; 3: hit at 200;
    // 4: models at 250, beyond the hit already found.
    world->propCount = 5;
    world->propPicks = {{100, -1}, {150, 300}, {-1, 50}, {180, 200}, {100, 250}};
    float t = 1000.0f;
    uint32_t index = 9;
    EXPECT_TRUE(MapPickProp({0, 0, 0}, {1, 0, 0}, &t, &index));
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(t, 200.0f);
    // The bounds test gets a copy of t; the model test gets t as it has shrunk.
    EXPECT_EQ(Trace(), (Lines{"prIntersectBounds 0", "prIntersectModels 0 1000", "prIntersectBounds 1",
                              "prIntersectModels 1 1000", "prIntersectBounds 2", "prIntersectBounds 3",
                              "prIntersectModels 3 300", "prIntersectBounds 4", "prIntersectModels 4 200"}));
    world->propCount = 1;
    t = 1000.0f;
    EXPECT_FALSE(MapPickProp({0, 0, 0}, {1, 0, 0}, &t, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(t, 1000.0f);
}

}  // namespace

}  // namespace MapPropsTest_cpp
