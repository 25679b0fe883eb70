// libFuzzer target for the map window: an open window (free or inset, world map or the
// area's image, with or without heroes and observer dots) fed the server's explored-map
// transfers and cell marks, map markers set and removed, quests and their markers, the hero
// flags, and views centred on any agent or marker, with points, flags and ids of any value;
// in between it is resized, clicked, dragged, wheeled, dropped on, ticked and drawn.
// Nothing may read or write outside a buffer, fail an assertion, hang or leak.
#include "Base/Rtl/Prop.h"
#include "Char/CharMsg.h"
#include "Const/Tool/ConstTables.h"
#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Services/UiConstRows.h"
#include "FuzzDevice.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace fuzz_game_record;

namespace {

constexpr uint32_t kMap = 11, kAgents = 4;

struct World {
    uint32_t viewAgent = 0, viewMarker = 0;
    Coord2f at[kAgents + 1] = {};
    float mapRect[4] = {};
    ConstMissionRec record{};
    uint32_t kind = 1;
    bool observer = false;
} s_world;

const CompassOps kViews = {
    .viewAgent = [] { return s_world.viewAgent; },
    .viewMarker = [] { return s_world.viewMarker; },
    .agentValid = [](uint32_t agent) { return agent >= 1 && agent <= kAgents; },
    .enumAgents =
        [](uint32_t mask, std::vector<uint32_t>* ids) {
            for (uint32_t a = 1; a <= kAgents; ++a)
                if (mask & (1u << a))
                    ids->push_back(a);
        },
    .target = [] { return 0u; },
    .nameColor = [](uint32_t agent) { return 0xFF000000u | agent * 0x30507u; },
    .agentPoint = [](uint32_t agent) { return agent <= kAgents ? s_world.at[agent] : Coord2f{}; },
};

const GmMapOps kMapOps = [] {
    GmMapOps ops = *GmMapGetOps();
    ops.isObserver = [] { return s_world.observer; };
    ops.mapKind = [] { return s_world.kind; };
    ops.mapRect = [](float rect[4]) { memcpy(rect, s_world.mapRect, sizeof s_world.mapRect); };
    return ops;
}();

const UiConstRows kRows = [] {
    UiConstRows rows = *UiConstRowsDefault();
    rows.mission = [](uint32_t) { return static_cast<const ConstMissionRec*>(&s_world.record); };
    return rows;
}();

// A coordinate: the interesting values often, any float sometimes.
float Coordinate(Input* in) {
    static const float kValues[] = {0,    96,     -96,    4800,  -4800, 48000, 1e9f, -1e30f, 1e-30f, 0.5f,
                                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
    const uint32_t b = in->Byte();
    if (b < 200)
        return kValues[b % (sizeof kValues / sizeof kValues[0])] + static_cast<float>(in->Byte()) * 8;
    const uint32_t bits = in->Word();
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

uint32_t Bits(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return bits;
}

void Dispatch(std::vector<uint32_t> words) {
    words.resize(words.size() + 64, 0);  // room for the text fields, empty
    CharMsgDispatch(words.data(), nullptr);
}

void Mouse(FrameId window, uint32_t msgId, Input* in) {
    FrameMouseMsg mouse{in->Byte() % 3u, in->Byte() % 4u, Coordinate(in) / 4800, Coordinate(in) / 4800, 1,
                        in->Byte() % 8u, in->Byte() % 8u};
    if (msgId == FRAME_MSG_MOUSE_WHEEL || msgId == FRAME_MSG_MOUSE_HWHEEL)
        mouse.button = Bits(Coordinate(in));
    FrMsgSend(FrameFromId(window), msgId, &mouse, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        FuzzBackEnd();
        FrTickReset(GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr));
        FuzzUiStart();
        FrTickClientSize(640, 480);
        return true;
    }();
    (void)started;
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    GmContextCreate();
    Input in{{data, size}};
    s_world = {};
    for (float& v : s_world.mapRect)
        v = Coordinate(&in);
    s_world.record.word[GM_MAP_WORD_WORLD] = 1 + in.Byte() % 5;
    for (uint32_t w = 16; w <= 25; ++w)
        s_world.record.word[w] = in.Byte() < 128 ? in.Byte() * 16 : in.Word();
    s_world.kind = in.Byte() & 1;
    s_world.observer = in.Byte() < 40;
    for (Coord2f& p : s_world.at)
        p = {Coordinate(&in), Coordinate(&in)};
    s_world.viewAgent = in.Byte() % (kAgents + 2);
    MsCliContextGet()->mapId = kMap;
    CompassSetOps(&kViews);
    GmMapSetOps(&kMapOps);
    UiConstRowsSet(&kRows);
    // Heroes (pool, then active as agents 3 and 4) and a flag for all of them, before or after
    // the window opens.
    if (in.Byte() & 1) {
        Dispatch({114, 5, 1});
        Dispatch({114, 6, 1});
        Dispatch({113, 5, 3, 9, 0});
        Dispatch({113, 6, 4, 9, 0});
    }
    const uint32_t styles = in.Byte() & 1 ? 0x1300 : 0;
    const FrameId window = FrameCreate(0, styles, 8, MapWindowProc, nullptr, nullptr);
    FrameSetAnchors(window, {0, 0}, {static_cast<float>(in.Byte()), static_cast<float>(in.Byte())},
                    FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameLayoutPass();
    for (int step = 0; step < 64 && in.size; ++step) {
        switch (in.Byte() % 14u) {
            case 0: Dispatch({138, in.Byte() % 5u * 32, in.Byte() % 40u, 0}); break;
            case 1: Dispatch({139, in.Byte() % 200u, in.Byte() % 64u}); break;
            case 2: {
                // A marker: 140 id, position, plane, tint, flags, icon.
                const uint32_t id = in.Byte() < 200 ? in.Byte() % 40u : in.Word();
                Dispatch({140, id, Bits(Coordinate(&in)), Bits(Coordinate(&in)), in.Byte(), in.Byte() % 10u,
                          in.Byte() % 4u, in.Word()});
                break;
            }
            case 3: Dispatch({141, in.Byte() < 200 ? in.Byte() % 40u : in.Word()}); break;
            case 4: {
                // A quest added, given a marker, flagged, activated or removed.
                static const uint32_t kQuestMsgs[] = {72, 76, 80, 82, 81, 79};
                const uint32_t msg = kQuestMsgs[in.Byte() % 6];
                const uint32_t id = in.Byte() % 4;
                if (msg == 81)
                    Dispatch({81, id});
                else if (msg == 79)
                    Dispatch({79, id, 0});
                else
                    Dispatch({msg, id, Bits(Coordinate(&in)), Bits(Coordinate(&in)), 0, 11});
                break;
            }
            case 5: Dispatch({102, Bits(Coordinate(&in)), Bits(Coordinate(&in)), 0}); break;
            case 6: Dispatch({101, in.Byte() % 6u, Bits(Coordinate(&in)), Bits(Coordinate(&in)), 0}); break;
            case 7:
                s_world.viewMarker = in.Byte() % 40;
                s_world.viewAgent = in.Byte() % (kAgents + 2);
                FrameBroadcast(UI_MSG_VIEW_AGENT, nullptr, nullptr);
                break;
            case 8: {
                static const uint32_t kMouse[] = {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_MOVE, FRAME_MSG_MOUSE_UP,
                                                  FRAME_MSG_MOUSE_WHEEL, FRAME_MSG_MOUSE_HWHEEL};
                Mouse(window, kMouse[in.Byte() % 5], &in);
                break;
            }
            case 9: {
                uint32_t accepted = 0;
                FrameDropMsg drop{Coordinate(&in) / 4800, Coordinate(&in) / 4800, in.Byte() % 2u, nullptr, &accepted, 0,
                                  0};
                FrMsgSend(FrameFromId(window), in.Byte() & 1 ? FRAME_MSG_DROP : FRAME_MSG_DRAG_OVER, &drop, nullptr);
                break;
            }
            case 10: {
                const float anchor[2] = {Coordinate(&in), Coordinate(&in)};
                FrameSendMsg(window, GM_MAP_WINDOW_MSG_ANCHOR, const_cast<float*>(anchor), nullptr);
                FrameLayoutPass();
                FrContentUpdate(0);
                break;
            }
            case 11:
                FrameSetSize(window, {static_cast<float>(in.Byte()), static_cast<float>(in.Byte())});
                FrameLayoutPass();
                break;
            case 12: {
                // A pass of the program's loop: the render draws only after an update
                // has moved the clock.
                FrTickUpdate(1 + in.Byte());
                uint32_t rendered = 0;
                FrTickRender(&rendered);
                break;
            }
            default: FuzzUiPrepare(in.Byte()); break;
        }
    }
    FrameDestroy(window);
    FrameReleaseIds();
    UiConstRowsSet(nullptr);
    GmMapSetOps(nullptr);
    CompassSetOps(nullptr);
    GmContextDestroy();
    PropContextSet(saved);
    PropContextDestroy(context);
    FuzzBackEnd().Clear();
    return 0;
}
