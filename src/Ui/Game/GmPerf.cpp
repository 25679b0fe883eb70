/*
 * Shows a line of renderer and network figures in each monitor frame and feeds sound figures to
 * one graph shared by them. Control runs in a loop: creating the first monitor starts a timer,
 * whose handler encodes the text, asks for its decoding per monitor and arms the timer again. The
 * decoded text returns as a frame message, is stored in the monitor, and is what painting draws.
 * The graph is fed separately, from the prepare broadcast. Figures, timer and graph are reached
 * through the replaceable table s_gmPerfOps.
 */
#include "Ui/Game/GmPerf.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Text/TextApi.h"
#include "Net/Msg/MsgPerf.h"

namespace {

constexpr uint32_t TEXT_LAYER = 6, TEXT_LAYER_MASK = 1u << TEXT_LAYER;
constexpr uint32_t TEXT_EFFECTS = 16, TEXT_COLOUR = 0xFFFFFFFF;
// Index of u"Memory" in kSeriesNames. The sound kind doubles as the series index, so names,
// colours and kinds must keep one order.
constexpr uint32_t SOUND_MEMORY = 3;
// Brings a byte count into the graph's range of 0 to 100: 52428800 bytes become 50.
constexpr float BYTES_TO_MIB = 1.0f / (1024.0f * 1024.0f);
// The renderer's figures: counter 12 over period 2, counter 4 over period 3; the network's
// larger rate of counters 1 and 0.
constexpr uint32_t COUNTER_A = 12, PERIOD_A = 2, COUNTER_B = 4, PERIOD_B = 3;

constexpr const char16_t* kSeriesNames[GM_PERF_SERIES] = {u"Sounds", u"Streams", u"Scripts", u"Memory",
                                                          u"Cache Misses"};
constexpr uint32_t kSeriesColours[GM_PERF_SERIES] = {0xFF00FF00, 0xFFFFFF40, 0xFF8080FF, 0xFFFF0000, 0xFFFF00FF};
constexpr float kRange[2] = {0.0f, 100.0f};

struct Monitor {
    // The coded text is kept after decoding because a font set change decodes it again.
    std::u16string coded, decoded;
    FrameId frameId;
};
// The monitors in creation order, and what they share.
std::vector<Monitor*> s_monitors;
// Null while no monitor exists, and also if the table's graphCreate gave none; users check it
// first.
HandleRec* s_graph = nullptr;

void TimerCreate(float seconds, EvtHandler handler) {
    EvtTimerCreate(seconds, handler, 0);
}
void TimerDestroy(EvtHandler handler) {
    EvtTimerDestroy(handler, 0);
}
HandleRec* GraphCreate(const char16_t* title, uint32_t count, const char16_t* const* names, const uint32_t* colours,
                       const float range[2]) {
    return GrPerfGraphCreate(title, count, names, colours, range, 0, nullptr);
}
constexpr GmPerfOps kDefaultOps = {
    TimerCreate, TimerDestroy, GraphCreate, GrPerfGraphUpdate, HandleClose, GrPerfGetCounter, MsgPerfGetRate,
    SndGetPerfValue,
};
const GmPerfOps* s_gmPerfOps = &kDefaultOps;

Monitor* Get(const FrameMsgHdr* hdr) {
    auto* monitor = static_cast<Monitor*>(*hdr->param);
    ASSERTMSG(monitor, "ptr");
    return monitor;
}

void OnCreate(const FrameMsgHdr* hdr) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
    FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_PREPARE);
    auto* monitor = new Monitor{{}, {}, hdr->frameId};
    *hdr->param = monitor;
    // Listed before the timer starts, so that the handler finds this monitor.
    s_monitors.push_back(monitor);
    if (s_monitors.size() == 1) {
        s_graph = s_gmPerfOps->graphCreate(u"Sounds", GM_PERF_SERIES, kSeriesNames, kSeriesColours, kRange);
        // A delay of zero brings the first text without waiting out the refresh interval.
        s_gmPerfOps->timerCreate(0.0f, GmPerfUpdateText);
    }
}

void OnDestroy(const FrameMsgHdr* hdr) {
    Monitor* monitor = static_cast<Monitor*>(*hdr->param);
    // A frame whose creation stored no monitor has nothing to undo.
    if (!monitor)
        return;
    // Leaves the list before it is freed: GmPerfUpdateText takes presence in the list as proof
    // that a pointer is still alive.
    std::erase(s_monitors, monitor);
    delete monitor;
    *hdr->param = nullptr;
    if (!s_monitors.empty())
        return;
    // The handler arms its own successor, so the chain has to be cut when the last monitor goes.
    s_gmPerfOps->timerDestroy(GmPerfUpdateText);
    if (s_graph)
        s_gmPerfOps->graphClose(s_graph);
    s_graph = nullptr;
}

// Every monitor hears the frame's prepare: only the first feeds the shared graph, which
// would otherwise get each frame's figures once per monitor.
void OnPrepare(FrameId frameId) {
    // The front is the oldest monitor left; when it is destroyed, the next one takes over the
    // feeding.
    if (!s_graph || s_monitors.empty() || s_monitors.front()->frameId != frameId)
        return;
    float values[GM_PERF_SERIES];
    for (uint32_t kind = 0; kind < GM_PERF_SERIES; ++kind)
        values[kind] = static_cast<float>(s_gmPerfOps->soundValue(kind));
    values[SOUND_MEMORY] *= BYTES_TO_MIB;
    s_gmPerfOps->graphUpdate(s_graph, values);
}

}  // namespace

const GmPerfOps* GmPerfGetOps() {
    return s_gmPerfOps;
}

void GmPerfSetOps(const GmPerfOps* ops) {
    // The pointer is kept, not the table's contents, so the table must outlive its use. Swap it
    // while no monitor exists, or a graph opened through one table is closed through another.
    s_gmPerfOps = ops ? ops : &kDefaultOps;
}

void GmPerfUpdateText(const EvtMsgHdr*, const void*) {
    // The larger rate, not the sum: 300 and 120 give 300.
    const uint32_t net = std::max(s_gmPerfOps->netRate(1), s_gmPerfOps->netRate(0));
    const std::u16string coded = TextEncode(GM_PERF_TEXT, TEXT_PARAM_NUM1, s_gmPerfOps->rendererCounter(COUNTER_A, PERIOD_A),
                                            TEXT_PARAM_NUM2, s_gmPerfOps->rendererCounter(COUNTER_B, PERIOD_B),
                                            TEXT_PARAM_NUM3, net, TEXT_PARAM_END);
    // A decode may answer at once and a monitor may go meanwhile: walk a copy.
    const std::vector<Monitor*> monitors = s_monitors;
    for (Monitor* monitor : monitors) {
        // Compares pointer values only, so a monitor deleted earlier in this walk is skipped
        // without being touched.
        if (std::find(s_monitors.begin(), s_monitors.end(), monitor) == s_monitors.end())
            continue;
        // Stored before the request, since the request reads the monitor's own copy.
        monitor->coded = coded;
        FrameDecodeText(monitor->frameId, monitor->coded.c_str(), 0);
    }
    s_gmPerfOps->timerCreate(GM_PERF_REFRESH_SECONDS, GmPerfUpdateText);
}

uintptr_t GmPerfProc(const FrameMsgHdr* hdr, void* data, void*) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(hdr); break;
        case FRAME_MSG_DESTROY: OnDestroy(hdr); break;
        case FRAME_MSG_PAINT: {
            const Monitor* monitor = Get(hdr);
            const auto* paint = static_cast<const FramePaintMsg*>(data);
            if (!monitor->decoded.empty() && paint)
                FrameAddContentText(hdr->frameId, monitor->decoded.c_str(), 0xFFFFFFFF,
                                    FrameRect{0, 0, paint->width, paint->height}, 0, 0, TEXT_EFFECTS, TEXT_COLOUR,
                                    nullptr, nullptr, TEXT_LAYER);
            break;
        }
        case FRAME_MSG_TEXT_STYLE:
            FrameUpdateLayout(hdr->frameId);
            FrameInvalidate(hdr->frameId);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            Monitor* monitor = Get(hdr);
            ASSERTMSG(hdr->frameId == monitor->frameId, "frameId == prop->frameId");
            const auto* decoded = static_cast<const FrameTextDecodedMsg*>(data);
            // A message without text empties the line, and painting then adds nothing.
            monitor->decoded = decoded && decoded->text ? decoded->text : u"";
            // Layer 6 gives the mask 64, the layer on which painting puts the text.
            FrameInvalidateLayers(hdr->frameId, TEXT_LAYER_MASK);
            FrameUpdateLayout(hdr->frameId);
            break;
        }
        case FRAME_MSG_FONT_SET_CHANGED: {
            Monitor* monitor = Get(hdr);
            ASSERTMSG(hdr->frameId == monitor->frameId, "frameId == prop->frameId");
            // Before the first refresh there is nothing to decode again; the timer will bring the
            // first text.
            if (!monitor->coded.empty())
                FrameDecodeText(hdr->frameId, monitor->coded.c_str(), 0);
            break;
        }
        case FRAME_MSG_PREPARE: OnPrepare(hdr->frameId); break;
        default: break;
    }
    return 0;
}
