// The game view's loop over an empty world, for tests that run the real view: no agents to
// collect, pick or update, no map to update or draw, so the scene is the clear colour; the
// loop's other neighbours (the camera, the frame services, the device) stay the program's.
#pragma once

#include "Ui/Game/GmViewLoop.h"

inline GmViewLoopOps GmViewLoopEmptyWorldOps() {
    GmViewLoopSetOps(nullptr);
    GmViewLoopOps ops = GmViewLoopGetOps();
    ops.avSetCamera = [](const float*, const float*) {};
    ops.avUpdate = [](float) {};
    ops.avCollect = [](float, TArray<HandleRec*>*, uint32_t* first, uint32_t* count) { *first = *count = 0; };
    ops.avPick = [](uint32_t, const float*) { return 0u; };
    ops.avClearHover = [] {};
    ops.modelUpdate = [](float) {};
    ops.mapReady = [] { return false; };
    ops.mapUpdate = [](float, const Coord3f&, const Coord3f&, const Coord3f&, Coord3f*) {};
    ops.mapRenderReflection = [](float, uint32_t, HandleRec* const*) {};
    ops.mapRenderScene = [](float, TArray<HandleRec*>*, TArray<HandleRec*>*, uint32_t*, uint32_t*) {};
    ops.postProcRender = [](TArray<HandleRec*>*, const TArray<HandleRec*>*, bool, const uint32_t*) {};
    return ops;
}
