// The Direct3D 9 back end's draw path on the stand-in device: the same batch of 1,000
// geoset draws of one texture-stage material as the OpenGL ES 3 draw benchmark
// (collecting, regrouping, per-draw state through the shadows, constants, the draw
// calls). Counters: device calls a draw makes with the shadows, and the calls one draw
// makes when nothing is shadowed (the first draw after a reset), which is what every draw
// would cost without them. The stand-in keeps a text log of every call; taking it is part
// of each round, as a real driver's cost would be.
#include "BenchDrawStream.h"
#include "BenchRatio.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Int.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kDevice = 1;
using IBenchDraw::Commands;
using IBenchDraw::kDraws;
using IBenchDraw::s_drawCalls;

// A capable adapter on the stand-in and a device on it, made for one run and destroyed after
// it. The stand-in is the process's: other cases configure it and reset it when they end,
// which leaves a device kept from an earlier run unlogged (its draws no longer recorded).
struct Device {
    Dx9Context* context = nullptr;
    Device() {
        D3d9StandInConfig config;
        config.d3d9 = true;
        config.adapters.resize(1);
        D3dCaps& caps = config.adapters[0].caps;
        caps.devCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        caps.maxTextureBlendStages = 8;
        caps.maxSimultaneousTextures = 4;
        caps.maxUserClipPlanes = 6;
        caps.vertexShaderVersion = D3DVS_VERSION(3, 0);
        caps.maxVertexShaderConst = 1024;
        caps.pixelShaderVersion = D3DPS_VERSION(3, 0);
        D3d9StandInConfigure(config);
        Commands cmds;
        cmds.Add<DdiCmdCreateDevice>(DDI_CMD_CREATE_DEVICE)->callbacks = &IBenchDraw::s_table;
        if (cmds.Run(Dx9DdiEntry, kDevice) != DDI_STATUS_OK)
            return;
        Dx9Context* made = Dx9DdiGetContext(kDevice);
        made->windowRect = {0, 0, 64, 48};
        made->desktopMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
        if (Dx9DevCreateOrReset(made))
            context = made;
    }
    ~Device() {
        alignas(8) DdiCmdRecord destroy{DdiCmdSize(sizeof(DdiCmdRecord)), DDI_CMD_DESTROY_DEVICE};
        Dx9DdiEntry(kDevice, destroy.size, &destroy);
        D3d9StandInReset();
    }
};

// Device calls of one run of a batch.
size_t CallsOf(Commands& batch) {
    D3d9StandInTakeLog();
    batch.Run(Dx9DdiEntry, kDevice);
    D3d9StandInTakeDraws();
    return D3d9StandInTakeLog().size();
}

void Ours(benchmark::State& state) {
    Device device;
    Dx9Context* context = device.context;
    BenchCheck(context != nullptr, "a Direct3D 9 device on the stand-in");
    Commands batch = IBenchDraw::MakeBatch();
    s_drawCalls = 0;
    batch.Run(Dx9DdiEntry, kDevice);
    BenchCheck(s_drawCalls == kDraws && D3d9StandInTakeDraws().size() == kDraws,
               "the batch issues one draw call per draw");
    const size_t shadowed = CallsOf(batch);
    // One draw with every shadow forgotten: what each draw would send without them.
    Commands one = IBenchDraw::MakeBatch();
    one.bytes = DdiCmdSize(sizeof(DdiCmdDrawBatch)) + DdiCmdSize(sizeof(DdiCmdBatchMaterial)) +
                DdiCmdSize(sizeof(DdiCmdBatchCollage)) + DdiCmdSize(sizeof(DdiCmdBatchDraw));
    reinterpret_cast<DdiCmdDrawBatch*>(one.words.data())->bytes = static_cast<uint32_t>(one.bytes);
    Dx9StateReset(context);
    const size_t cold = CallsOf(one);
    for (auto _ : state) {
        batch.Run(Dx9DdiEntry, kDevice);
        benchmark::DoNotOptimize(D3d9StandInTakeDraws());
        benchmark::DoNotOptimize(D3d9StandInTakeLog());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    state.counters["calls/draw"] = static_cast<double>(shadowed) / kDraws;
    state.counters["calls/draw unshadowed"] = static_cast<double>(cold);
}

const bool s_registered = [] {
    BenchRegister("Dx9DrawBatch1000/ours", Ours);
    BenchNote("Dx9DrawBatch1000", "the stream of GlDrawBatch1000/ours, on the Direct3D 9 stand-in");
    return true;
}();

}  // namespace
