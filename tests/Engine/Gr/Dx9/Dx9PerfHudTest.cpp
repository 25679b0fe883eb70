// The performance overlay over the stand-in: samples placed between the plot's lines,
// the layout at 1024 x 768 seen in the drawn line list and strips, graph selection with
// Tab, and keys flipping the shown graph's toggles.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/GrTex.h"

#include <cstring>

namespace Dx9PerfHudTest_cpp {

namespace {

// Drives the performance overlay through the command stream and judges it by what it draws at
// present and by the toggle bits it leaves in the fake core. A test makes the device with the
// overlay on, describes graphs in the core, sends samples and then presents. The graph must be
// described before its first sample, since a sample for an id the core doesn't know creates
// nothing.
class Dx9PerfHudTest : public Dx9DevTest {
protected:
    // The client size is set before the commands run, so the layout follows the requested size.
    // Failures are only noted, as the fatal assertions of the test library can't be used in a
    // function that returns a value.
    Dx9Context* MakeHud(uint32_t width, uint32_t height) {
        EXPECT_EQ(Create({Adapter()}), DDI_STATUS_OK);
        m_os.clientRect = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        DdiTestCommands cmds;
        cmds.Add<DdiCmdApplyState>(DDI_CMD_APPLY_STATE)->value = 0x80;
        cmds.Add<DdiCmdPerfHud>(DDI_CMD_PERF_HUD)->value = 1;
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        return Context();
    }
    void AddGraph(uint32_t id, uint32_t series, float minimum, float maximum) {
        DdiFakeGraph& g = m_core.graphs[id];
        g.title = u"Graph";
        // Series are appended, so a second call for the same id would add to the first. Their
        // colours differ only in the lowest byte.
        for (uint32_t i = 0; i < series; ++i) {
            g.series.push_back(u"Series");
            g.colours.push_back(0xFF00FF00u + i);
        }
        g.range[0] = minimum;
        g.range[1] = maximum;
        g.toggleNames = {u"One", u"Two"};
    }
    // The command holds a bare pointer with no count, so the caller has to pass one value for each
    // series of the graph. The command runs before the function returns, while the vector is still
    // alive.
    int32_t Sample(uint32_t graph, const std::vector<float>& values) {
        DdiTestCommands cmds;
        auto* cmd = cmds.Add<DdiCmdPerfGraph>(DDI_CMD_PERF_GRAPH);
        cmd->graphId = graph;
        cmd->values = values.data();
        return Run(cmds);
    }
    static float Y(const D3d9DrawRecord& draw, uint32_t point) {
        float xy[2];
        // The vertices are logged as raw bytes, so a point is found by the stride of its stream
        // and copied out; x comes first and y second.
        std::memcpy(xy, draw.vertices.data() + size_t{point} * draw.streamStride, sizeof(xy));
        return xy[1];
    }
    static float X(const D3d9DrawRecord& draw, uint32_t point) {
        float x;
        std::memcpy(&x, draw.vertices.data() + size_t{point} * draw.streamStride, sizeof(x));
        return x;
    }
};

TEST_F(Dx9PerfHudTest, SamplesSitBetweenThePlotsLinesAtItsLayout) {
    MakeHud(1024, 768);
    AddGraph(1, 1, 0, 100);
    for (float v : {100.0f, 150.0f, -5.0f, 50.0f})
        EXPECT_EQ(Sample(1, {v}), DDI_STATUS_OK);
    // Four samples were sent, but the graph is held in the core only once.
    EXPECT_EQ(m_core.held, (std::vector<std::pair<uint32_t, uint32_t>>{{DDI_TYPE_PERF_GRAPH, 1}}));
    D3d9StandInTakeDraws();
    EXPECT_EQ(Present(), DDI_STATUS_OK);
    const auto draws = D3d9StandInTakeDraws();
    ASSERT_GE(draws.size(), 2u);
    // The border's first side spans the plot's top line.
    const D3d9DrawRecord& lines = draws[0];
    EXPECT_EQ(lines.type, D3DPT_LINELIST);
    EXPECT_EQ(lines.fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(lines.primitiveCount, 4u + 9u);  // border and nine grid lines
    EXPECT_FLOAT_EQ(X(lines, 0), 4.0f);
    EXPECT_FLOAT_EQ(Y(lines, 0), 154.0f);
    EXPECT_FLOAT_EQ(X(lines, 1), 836.0f);
    EXPECT_FLOAT_EQ(Y(lines, 4), 614.0f);  // the second side ends on the bottom line
    const D3d9DrawRecord& strip = draws[1];
    EXPECT_EQ(strip.type, D3DPT_LINESTRIP);
    // The strip has its full 416 points from the start, two pixels apart: 832 in all, the width
    // between x = 4 and x = 836.
    EXPECT_EQ(strip.vertexCount, 416u);
    EXPECT_FLOAT_EQ(X(strip, 415), 4.0f + 2 * 415);
    struct Point {
        const char* what;
        uint32_t index;
        float y;
    };
    // The plot is 614 - 154 = 460 high for the range 0 to 100. A sample of 50 lies 230 above the
    // bottom line, at 384; 150 and -5 are held at the edges.
    const Point points[] = {
        {"at the maximum: the top line", 0, 154.0f},
        {"above it: clamped there", 1, 154.0f},
        {"below the minimum: the bottom line", 2, 614.0f},
        {"half way", 3, 384.0f},
        {"no sample yet: the bottom line", 4, 614.0f},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.what);
        EXPECT_FLOAT_EQ(Y(strip, p.index), p.y);
    }
    // The texts follow as textured triangles.
    EXPECT_EQ(draws.back().fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(draws.back().type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(draws.back().textureMask, 1u);
}

TEST_F(Dx9PerfHudTest, TabCyclesTheLiveGraphsAndKeysFlipTheShownGraphsToggles) {
    Dx9Context* context = MakeHud(640, 480);
    AddGraph(1, 1, 0, 10);
    AddGraph(3, 2, 0, 10);
    Sample(1, {1});
    Sample(3, {1, 2});
    Sample(2, {1});  // not live in the core: nothing is made
    Dx9PerfHud* hud = context->perfHud;
    // Samples alone select nothing; a graph is picked when the overlay is first drawn.
    EXPECT_EQ(Dx9PerfHudShown(hud), 0u);
    Present();  // the draw picks the first live graph
    EXPECT_EQ(Dx9PerfHudShown(hud), 1u);
    struct Step {
        const char* what;
        uint32_t kind;
        int32_t value;
        uint32_t shown;
        uint32_t toggles3;  // graph 3's toggle bits afterwards
    };
    // The steps build on each other. Graph 3 goes from 0 to bit 10, then adds bits 0 and 5, and
    // loses bit 10 again when the key is repeated. The bits flip although the graph names only two
    // toggles. For the tab key, the value 1 means shift is down.
    const Step steps[] = {
        {"tab", GR_WINDOW_NOTIFY_TAB, 0, 3, 0},
        {"tab wraps to 1", GR_WINDOW_NOTIFY_TAB, 0, 1, 0},
        {"shift tab goes back", GR_WINDOW_NOTIFY_TAB, 1, 3, 0},
        {"'a' is key 10", GR_WINDOW_NOTIFY_SYSCHAR, 'a', 3, 1u << 10},
        {"'w' is key 0", GR_WINDOW_NOTIFY_SYSCHAR, 'w', 3, (1u << 10) | 1u},
        {"'5' is key 5", GR_WINDOW_NOTIFY_SYSCHAR, '5', 3, (1u << 10) | 1u | (1u << 5)},
        {"'a' again flips back", GR_WINDOW_NOTIFY_SYSCHAR, 'a', 3, 1u | (1u << 5)},
        {"other characters do nothing", GR_WINDOW_NOTIFY_SYSCHAR, '!', 3, 1u | (1u << 5)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Event(s.kind, s.value);
        EXPECT_EQ(Dx9PerfHudShown(hud), s.shown);
        EXPECT_EQ(m_core.graphs[3].toggles, s.toggles3);
    }
    // Graph 1 was on show for a while, but no character came during that time, so its bits are
    // untouched.
    EXPECT_EQ(m_core.graphs[1].toggles, 0u);
    // Releasing the shown graph shows the next live one; releasing that one shows none.
    DdiTestCommands release;
    auto* r = release.Add<DdiCmdRelease>(DDI_CMD_RELEASE);
    r->type = DDI_TYPE_PERF_GRAPH;
    r->id = 3;
    EXPECT_EQ(Run(release), DDI_STATUS_OK);
    EXPECT_EQ(Dx9PerfHudShown(hud), 1u);
    // The same command is sent again with another id; its record is still in the buffer.
    r->id = 1;
    EXPECT_EQ(Run(release), DDI_STATUS_OK);
    EXPECT_EQ(Dx9PerfHudShown(hud), 0u);
    // Switched off, nothing is drawn at present.
    DdiTestCommands off;
    off.Add<DdiCmdPerfHud>(DDI_CMD_PERF_HUD)->value = 0;
    // Sent while the overlay is still on, so that a graph exists again and the empty log below is
    // due to the switch alone.
    Sample(1, {1});
    EXPECT_EQ(Run(off), DDI_STATUS_OK);
    D3d9StandInTakeDraws();
    Present();
    EXPECT_TRUE(D3d9StandInTakeDraws().empty());
}

}  // namespace

}  // namespace Dx9PerfHudTest_cpp
