// The world travel map's labels while dragging: one pointer move of a drag across a world of
// 100 or 400 known maps spread evenly over its 4096 x 3072 map pixels (the centre moves, the
// labels inside the widened view are kept, created or destroyed and placed again), the figure
// per item being one move, on the counting back end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchArchive.h"
#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Base/Rtl/Prop.h"
#include "Const/Tool/ConstTables.h"
#include "Mission/Cli/MsCliApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/Services/UiConstRows.h"

namespace {

constexpr uint32_t WORLD = 6;

struct Maps {
    std::vector<ConstMissionRec> rows = std::vector<ConstMissionRec>(MISSIONS);
    std::vector<uint32_t> ids;
    CBitArray known;
} s_maps;

const UiConstRows kRows = [] {
    UiConstRows rows = *UiConstRowsDefault();
    rows.mission = [](uint32_t id) { return static_cast<const ConstMissionRec*>(&s_maps.rows[id]); };
    rows.worldMissions = [](uint32_t, uint32_t* count) {
        *count = static_cast<uint32_t>(s_maps.ids.size());
        return static_cast<const uint32_t*>(s_maps.ids.data());
    };
    return rows;
}();

const GmMapOps kMapOps = [] {
    GmMapOps ops = *GmMapGetOps();
    ops.knownMaps = [] { return static_cast<const CBitArray*>(&s_maps.known); };
    ops.isObserver = [] { return false; };
    return ops;
}();

// Maps on a grid over the world's bounds, outposts named, known.
void Spread(uint32_t count) {
    s_maps.ids.clear();
    const uint32_t columns = count == 100 ? 10 : 20, rows = count / columns;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* w = s_maps.rows[i].word;
        w[GM_MAP_WORD_WORLD] = WORLD;
        w[GM_MAP_WORD_KIND] = 5;
        w[GM_MAP_WORD_SUCCESSOR] = MISSIONS;
        w[GM_MAP_WORD_FRONTIER_GROUP] = GM_MAP_FRONTIER_NONE;
        w[GM_MAP_WORD_NAME] = 688;
        w[GM_MAP_WORD_POSITION] = 100 + (i % columns) * 3896 / columns;
        w[GM_MAP_WORD_POSITION + 1] = 100 + (i / columns) * 2872 / rows;
        BitArraySet(&s_maps.known, i);
        s_maps.ids.push_back(i);
    }
}

FrameMouseMsg Mouse(float x, float y, uint32_t button, uint32_t held) {
    return FrameMouseMsg{button, 0, x, y, 1, held, 0};
}

void BM_MapWorldDragRefresh(benchmark::State& state) {
    BenchSharedArchive();  // the art files are looked up there (and missing)
    BenchFrameDevice device;
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    Spread(static_cast<uint32_t>(state.range(0)));
    UiConstRowsSet(&kRows);
    GmMapSetOps(&kMapOps);
    {
        const FrameId map =
            FrameCreate(0, 0, 0, GmMapWorldProc, reinterpret_cast<void*>(uintptr_t{WORLD}), nullptr);
        FrameSetRect(map, {0, 0}, {1280, 1024});
        FrameLayoutPass();
        CGmMapWorld* w = GmMapWorldGet(map);
        // Zoomed in (the whole world's zoom key, then its transition), then a right-button drag.
        FrameKeyMsg key{GM_MAP_WORLD_KEY_ZOOM, 0, 0};
        FrMsgSend(FrameFromId(map), FRAME_MSG_KEY_DOWN, &key, nullptr);
        FrameUpdateMsg update{0.5f, 0.5f};
        FrMsgSend(FrameFromId(map), FRAME_MSG_UPDATE, &update, nullptr);
        FrameMouseMsg down = Mouse(0, 0, 2, FRAME_MOUSE_RIGHT);
        FrMsgSend(FrameFromId(map), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
        BenchCheck(w->state == GM_MAP_WORLD_DRAGGING, "dragging");
        // Back and forth across a third of the frame: labels leave and enter the view.
        float x = 0, step = 0.02f;
        for (auto _ : state) {
            x += step;
            if (x > 0.6f || x < -0.6f)
                step = -step;
            FrameMouseMsg move = Mouse(x, 0, 0, FRAME_MOUSE_RIGHT);
            FrMsgSend(FrameFromId(map), FRAME_MSG_MOUSE_MOVE, &move, nullptr);
        }
        FrameDestroy(map);
    }
    GmMapSetOps(nullptr);
    UiConstRowsSet(nullptr);
    PropContextSet(saved);
    PropContextDestroy(context);
}
BENCH_CASE(BM_MapWorldDragRefresh)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
