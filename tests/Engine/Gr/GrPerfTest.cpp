/*
 * Checks how counts added during a frame turn into current-frame, last-frame, last-second, average
 * and total figures, and how performance graphs reach the back end. Time comes from s_now through
 * FakeTick, so a test moves the clock by hand and then calls IGrPerfFrameStep, which closes the
 * frame and takes a snapshot. The period figures are checked against those snapshots. The graph
 * tests play the back end's part: they query graphs by id through the callback table and read the
 * commands the fake device recorded after a flush.
 */
#include "Engine/Gr/GrPerf.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/FourCC.h"
#include "Engine/Gr/GrPerfInt.h"
#include "GrDevFixture.h"
#include "Support/Fatal.h"

#include <vector>

namespace GrPerfTest_cpp {

namespace {

uint32_t s_now;
uint32_t FakeTick() {
    return s_now;
}

class GrPerfTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        // The start value is 4096 ticks below the 32-bit limit, so a test has to advance further
        // than that to cross zero.
        s_now = 0xFFFFF000;  // the clock wraps during the test
        // The fake source goes in before GrPerfInit, so a tick read during initialisation is
        // already on the same scale as the later frames.
        ExeTimeSetTickSourceForTest(FakeTick);
        GrPerfInit();
    }
    void TearDown() override {
        ExeTimeSetTickSourceForTest(nullptr);
        GrDevTest::TearDown();
    }
    // 60 frames at 60 per second, each with `draws` draw calls.
    void Second(uint32_t draws) {
        for (int frame = 0; frame < 60; ++frame) {
            // One frame in three lasts 16 and the others 17, so 20 * 16 + 40 * 17 makes exactly
            // 1000 ticks for the 60 frames.
            s_now += frame % 3 ? 17 : 16;
            GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, draws);
            IGrPerfFrameStep();
        }
    }
};

TEST_F(GrPerfTest, PeriodsAroundTheFirstPresent) {
    GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 7);
    // Triangles go through the internal call because GrPerfAddCounter stops with a fatal error for
    // this counter.
    IGrPerfAddCounter(GR_COUNTER_TRIANGLES, 300);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT_FRAME), 7u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_FRAME_AVERAGE), 0u);  // needs two snapshots
    // The 7 draws are pending in the open frame; the total takes them in only when
    // IGrPerfFrameStep closes it.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_TOTAL), 0u);
    s_now += 20;
    IGrPerfFrameStep();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME), 7u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_FRAME), 300u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 1u);
    // Closing a frame clears the pending value of every counter, the frame counter included.
    for (uint32_t counter = 0; counter < GR_COUNTERS; ++counter)
        EXPECT_EQ(GrPerfGetCounter(counter, GR_PERIOD_CURRENT_FRAME), 0u) << counter;
    // Both limits are exclusive, so the first value past the end is already fatal.
    EXPECT_FATAL(GrPerfGetCounter(GR_COUNTERS, 0), "counter < GR_COUNTERS");
    EXPECT_FATAL(GrPerfGetCounter(0, GR_PERIODS), "period < GR_PERIODS");
}

TEST_F(GrPerfTest, TheFrameListSpansTheLastSecond) {
    Second(10);
    Second(11);
    // Sixty frame intervals need 61 snapshots, one at each end. The 120 frames so far would give
    // more, so the older ones have been dropped.
    EXPECT_EQ(IGrPerfGetSnapshotCount(), 61u);
    // Only the second batch lies in the window: 60 * 11 = 660, and 660 / 60 gives the average of
    // 11. The total still covers both batches, 600 + 660 = 1260, so it does not depend on the
    // snapshots that were dropped.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_SECOND), 660u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_FRAME_AVERAGE), 11u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND), 60u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_TOTAL), 1260u);

    // Rounded to nearest: 61 draws over 2 frames is 31 per frame.
    s_now += 5000;
    // The clock has now moved 2000 + 5000 ticks, past the 4096 left before the wrap, so ages must
    // come out right across zero.
    GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 61);
    IGrPerfFrameStep();
    // The long frame pushes out all but its own two ends. A snapshot older than a second has to
    // stay as the start of the interval, or there would be nothing to subtract from.
    EXPECT_EQ(IGrPerfGetSnapshotCount(), 2u);
    // This second frame adds no draws, so the average is 61 / 2 = 30.5, which rounds up to 31.
    s_now += 10;
    IGrPerfFrameStep();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_FRAME_AVERAGE), 31u);
}

TEST_F(GrPerfTest, OnlyBackEndCountersMayBeAddedFromOutside) {
    // These seven numbers are the accepted counters, matching the seven comparisons in the fatal
    // text below.
    for (uint32_t counter : {2u, 6u, 7u, 14u, 15u, 16u, 17u})
        GrPerfAddCounter(counter, 1);
    EXPECT_FATAL(GrPerfAddCounter(GR_COUNTER_TRIANGLES, 5),
                 "(counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) || "
                 "(counter == GR_COUNTER_MATERIAL_PASSES) || (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) || "
                 "(counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || (counter == GR_COUNTER_VIDMEM_RESOURCES) || "
                 "(counter == GR_COUNTER_VIDMEM_TOTAL)");
    // Back ends receive this same function in their callback table, so the restriction holds for
    // them too.
    EXPECT_EQ(GrDdiGetCallbacks()->GrPerfAddCounter, &GrPerfAddCounter);
}

// ---- Graphs ----

std::vector<const char16_t*> Names(uint32_t n) {
    // Holds 33 names, one more than a graph accepts, so the limit can be tested from both sides; n
    // must not exceed 33. The vector copies pointers to string literals, which stay valid for the
    // whole run.
    static const char16_t* const kNames[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k",
                                             u"l", u"m", u"n", u"o", u"p", u"q", u"r", u"s", u"t", u"u", u"v",
                                             u"w", u"x", u"y", u"z", u"0", u"1", u"2", u"3", u"4", u"5", u"6"};
    return std::vector<const char16_t*>(kNames, kNames + n);
}

TEST_F(GrPerfTest, GraphsTakeAtMostThirtyTwoToggles) {
    const char16_t* series[] = {u"Time"};
    const uint32_t colors[] = {0xFF00FF00};
    const float range[2] = {0, 50};
    std::vector<const char16_t*> toggles = Names(33);
    HGrPerfGraph graph = GrPerfGraphCreate(u"Graph", 1, series, colors, range, 32, toggles.data());
    ASSERT_NE(graph, nullptr);
    HandleClose(graph);
    EXPECT_FATAL(GrPerfGraphCreate(u"Graph", 1, series, colors, range, 33, toggles.data()), "toggleCount <= 32");
    // Each of these calls spoils one argument and keeps the others valid, so the fatal text shows
    // which check fired. Null toggle names go with a count of zero.
    EXPECT_FATAL(GrPerfGraphCreate(nullptr, 1, series, colors, range, 0, nullptr), "title");
    EXPECT_FATAL(GrPerfGraphCreate(u"Graph", 0, series, colors, range, 0, nullptr), "seriesCount");
    EXPECT_FATAL(GrPerfGraphCreate(u"Graph", 1, nullptr, colors, range, 0, nullptr), "seriesName");
    EXPECT_FATAL(GrPerfGraphCreate(u"Graph", 1, series, nullptr, range, 0, nullptr), "seriesColor");
}

TEST_F(GrPerfTest, BackEndsReadGraphsAndUpdatesGoToTheDefaultDevice) {
    HGrDevice device = Create();
    const char16_t* series[] = {u"Time", u"Smooth"};
    const uint32_t colors[] = {0xFF0000FF, 0xFFFF0000};
    const float range[2] = {1, 9};
    std::vector<const char16_t*> toggles = Names(2);
    HGrPerfGraph graph = GrPerfGraphCreate(u"Frame", 2, series, colors, range, 2, toggles.data());
    auto* object = static_cast<CGrPerfGraph*>(HandleGetObject(graph, FourCC("grpg")));
    // The id is copied out because it is used again after the handle is closed, when the object
    // must no longer be touched.
    uint32_t id = object->m_id;

    const char16_t* title = nullptr;
    uint32_t seriesCount = 0, toggleCount = 0, toggleBits = 0;
    const char16_t* const* names = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const uint32_t* seriesColors = nullptr;
    float gotRange[2] = {};
    GrDdiGetCallbacks()->IGrPerfGraphGetInfo(id, &title, &seriesCount, &names, &seriesColors, gotRange,
                                             &toggleCount, &toggleNames, &toggleBits);
    EXPECT_EQ(std::u16string(title), u"Frame");
    ASSERT_EQ(seriesCount, 2u);
    EXPECT_EQ(std::u16string(names[1]), u"Smooth");
    EXPECT_EQ(seriesColors[1], 0xFFFF0000u);
    EXPECT_EQ(gotRange[1], 9.0f);
    EXPECT_EQ(toggleCount, 2u);
    EXPECT_EQ(std::u16string(toggleNames[1]), u"b");
    // All 32 bits start set, although this graph has only two toggles.
    EXPECT_EQ(toggleBits, 0xFFFFFFFFu);
    GrDdiGetCallbacks()->IGrPerfGraphSetToggles(id, 2);

    const float values[2] = {16.5f, 17.0f};
    // Clearing first leaves only the records of this update. GrPerfGraphUpdate takes no device;
    // its command turns up once the test's device is flushed.
    m_fake.Clear();
    GrPerfGraphUpdate(graph, values);
    EXPECT_TRUE(GrDevFlush(device));
    std::vector<FakeGrRecord> updates = m_fake.Records(DDI_CMD_PERF_GRAPH);
    ASSERT_EQ(updates.size(), 1u);
    auto cmd = updates[0].As<DdiCmdPerfGraph>();
    EXPECT_EQ(cmd.graphId, id);
    EXPECT_EQ(cmd.values[0], 16.5f);
    EXPECT_EQ(cmd.values[1], 17.0f);

    // The back end drew it: closing the graph releases it on that device.
    GrDdiGetCallbacks()->IGrIdMarkHeld(IdOf(device), DDI_TYPE_PERF_GRAPH, id);
    HandleClose(graph);
    m_fake.Clear();
    EXPECT_TRUE(GrDevFlush(device));
    ASSERT_EQ(m_fake.Records(DDI_CMD_RELEASE).size(), 1u);
    EXPECT_EQ(m_fake.Records(DDI_CMD_RELEASE)[0].As<DdiCmdRelease>().type, DDI_TYPE_PERF_GRAPH);

    // An absent id: only the counts are written.
    seriesCount = toggleCount = 5;
    // The 5s and this title are markers: a count that was not written, or a title that was, would
    // show.
    title = u"kept";
    GrDdiGetCallbacks()->IGrPerfGraphGetInfo(id, &title, &seriesCount, &names, &seriesColors, gotRange,
                                             &toggleCount, &toggleNames, &toggleBits);
    EXPECT_EQ(seriesCount, 0u);
    EXPECT_EQ(toggleCount, 0u);
    EXPECT_EQ(std::u16string(title), u"kept");
}

TEST_F(GrPerfTest, EveryDeviceOwnsAFrameTimeGraph) {
    HGrDevice device = Create();
    // The graph comes with the device, and no test code creates it. It has two series and no
    // toggles.
    CGrPerfGraph* graph = GrDevFromHandle(device)->m_frameGraph;
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(std::u16string(graph->m_title), u"Frame Time (ms)");
    ASSERT_EQ(graph->m_seriesNames.Count(), 2u);
    EXPECT_EQ(std::u16string(graph->m_seriesNames[1]), u"Smooth time");
    EXPECT_EQ(graph->m_seriesColors[0], 0xFF4040FFu);
    EXPECT_EQ(graph->m_seriesColors[1], 0xFFFFFF00u);
    EXPECT_EQ(graph->m_range[1], 100.0f);
    EXPECT_EQ(graph->m_toggleNames.Count(), 0u);
}

}  // namespace

}  // namespace GrPerfTest_cpp
