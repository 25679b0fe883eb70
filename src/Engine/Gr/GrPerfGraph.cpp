/*
 * Builds performance graphs, stores their newest values and hands both to the back end by graph
 * id. A graph is a reference-counted object; the renderer's modules can use it directly, while
 * other callers get a handle that is resolved back to the object on update. An update overwrites
 * the stored values and then queues a draw command on the default device, if there is one. The
 * back end reads the rest through the info query and writes its toggle choice back into the graph.
 */
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrPerfInt.h"

namespace {

constexpr uint32_t PERF_GRAPH_TAG = FourCC("grpg");

CGrPerfGraph* GraphFromId(uint32_t graphId) {
    return static_cast<CGrPerfGraph*>(IGrIdObjectDeref(DDI_TYPE_PERF_GRAPH, graphId));
}

void FreeStrings(TArray<char16_t*>* strings) {
    for (char16_t* str : *strings)
        MemFree(str);
    strings->Release();
}

}  // namespace

CGrPerfGraph::~CGrPerfGraph() {
    MemFree(m_title);
    FreeStrings(&m_seriesNames);
    FreeStrings(&m_toggleNames);
}

CGrPerfGraph* IGrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesNames,
                                 const uint32_t* seriesColors, const float range[2], uint32_t toggleCount,
                                 const char16_t* const* toggleNames) {
    ASSERT(title);
    ASSERT(seriesCount);
    ASSERTMSG(seriesNames, "seriesName");
    ASSERTMSG(seriesColors, "seriesColor");
    // Each toggle is one bit of the 32-bit m_toggleBits.
    ASSERT(toggleCount <= 32);

    auto* graph = new CGrPerfGraph;
    IGrIdObjectAddRef(graph);
    graph->m_title = StrDup(title);
    for (uint32_t i = 0; i < seriesCount; ++i) {
        ASSERTMSG(seriesNames[i], "seriesName");
        graph->m_seriesNames.Append(StrDup(seriesNames[i]));
        graph->m_seriesColors.Append(seriesColors[i]);
    }
    graph->m_range[0] = range[0];
    graph->m_range[1] = range[1];
    for (uint32_t i = 0; i < toggleCount; ++i)
        graph->m_toggleNames.Append(StrDup(toggleNames[i]));
    // Sizes the array once, to one float per series; updates copy exactly this many, and a graph
    // not yet updated holds zeros.
    float* values = graph->m_values.AllocTail(seriesCount);
    MemZero(values, seriesCount * sizeof(float));
    return graph;
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesNames,
                               const uint32_t* seriesColors, const float range[2], uint32_t toggleCount,
                               const char16_t* const* toggleNames) {
    ASSERT(PropIsInteractive());
    CGrPerfGraph* graph =
        IGrPerfGraphCreate(title, seriesCount, seriesNames, seriesColors, range, toggleCount, toggleNames);
    HGrPerfGraph handle = HandleCreate(graph, "HGrPerfGraph", PERF_GRAPH_TAG, nullptr, nullptr);
    IGrIdObjectRelease(graph);  // the handle holds it now
    return handle;
}

void IGrPerfGraphUpdate(CGrPerfGraph* graph, const float* values) {
    // Reads one float per series, so three series take 12 bytes from values. The copy is made even
    // when no device exists to draw it.
    MemCopy(graph->m_values.Ptr(), values, graph->m_values.Bytes());
    uint32_t device = GrDevGetDefaultId();
    if (device == DDI_INVALID_ID)
        return;  // nobody to draw it
    auto* cmd = static_cast<DdiCmdPerfGraph*>(IGrDevCommandAlloc(device, GR_QUEUE_RENDER, sizeof(DdiCmdPerfGraph)));
    cmd->hdr.cmd = DDI_CMD_PERF_GRAPH;
    cmd->graphId = graph->m_id;
    // Points into the graph instead of carrying a copy, so the graph has to live until the command
    // is consumed, and a further update before then changes what the command refers to.
    cmd->values = graph->m_values.Ptr();
}

void GrPerfGraphUpdate(HGrPerfGraph graph, const float* values) {
    IGrPerfGraphUpdate(
        static_cast<CGrPerfGraph*>(IGrIdObjectFromHandle(graph, PERF_GRAPH_TAG, DDI_TYPE_PERF_GRAPH)), values);
}

void IGrPerfGraphGetInfo(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                         const char16_t* const** seriesNames, const uint32_t** seriesColors, float* range,
                         uint32_t* toggleCount, const char16_t* const** toggleNames, uint32_t* toggleBits) {
    // The other outputs stay unwritten here, so callers test seriesCount first; a live graph has
    // at least one series.
    if (!IdMgrIsPresent(IGrIdGetManager(DDI_TYPE_PERF_GRAPH), graphId)) {
        *seriesCount = 0;
        *toggleCount = 0;
        return;
    }
    // The title, names and colours are returned as pointers into the graph and stay owned by it;
    // only the range, counts and bits are copied.
    CGrPerfGraph* graph = GraphFromId(graphId);
    *title = graph->m_title;
    *seriesCount = graph->m_seriesNames.Count();
    *seriesNames = graph->m_seriesNames.Ptr();
    *seriesColors = graph->m_seriesColors.Ptr();
    range[0] = graph->m_range[0];
    range[1] = graph->m_range[1];
    *toggleCount = graph->m_toggleNames.Count();
    *toggleNames = graph->m_toggleNames.Ptr();
    *toggleBits = graph->m_toggleBits;
}

void IGrPerfGraphSetToggles(uint32_t graphId, uint32_t bits) {
    GraphFromId(graphId)->m_toggleBits = bits;
}
