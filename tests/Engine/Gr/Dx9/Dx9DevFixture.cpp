#include "Engine/Gr/Dx9/Dx9DevFixture.h"

#include <cstring>

namespace {

Dx9FakeOs* s_os;

struct FakeWindow : GrWindow {
    GrWindowCallback callback;
    void* param;
};

void Destroy(GrWindow* window) {
    auto* w = static_cast<FakeWindow*>(window);
    w->callback(w->param, {GR_WINDOW_NOTIFY_DESTROYED, 0, 0});
    --s_os->windowsLive;
    delete w;
}
OsWindowHandle Handle(GrWindow* window) {
    return reinterpret_cast<OsWindowHandle>(window);
}
uintptr_t Monitor(GrWindow*) {
    return 1;
}
bool IsMinimized(GrWindow*) {
    return false;
}
GrWindowRect ClientRect(GrWindow*) {
    return {0, 0, 640, 480};
}
GrWindowRect FitRect(GrWindow*, const GrWindowRect& desired, bool) {
    return desired;
}
void SetFullScreenSize(GrWindow*, uint32_t, uint32_t) {}
void SetMode(GrWindow*, uint32_t, uint32_t, OsWindowHandle) {}
void Move(GrWindow*, int32_t, int32_t, int32_t, int32_t) {}
void SetTitle(GrWindow*, const char*) {}
void Show(GrWindow*) {}
void ClearCursor(GrWindow*) {}
void SetCursor(GrWindow*, uint32_t, const void*, const uint8_t*, int32_t, int32_t) {}
const GrWindowOps s_windowOps = {Destroy,  Handle,  Monitor, IsMinimized, ClientRect,  FitRect,  SetFullScreenSize,
                                 SetMode, Move, SetTitle, Show,        ClearCursor, SetCursor};

GrWindow* CreateWindow(const char*, uint32_t, GrWindowCallback callback, void* param) {
    if (s_os->refuseWindow)
        return nullptr;
    ++s_os->windowsMade;
    ++s_os->windowsLive;
    auto* w = new FakeWindow;
    w->ops = &s_windowOps;
    w->callback = callback;
    w->param = param;
    return w;
}
uint64_t SystemTime() {
    return s_os->now;
}
void Sleep(uint32_t ms) {
    s_os->sleeps.push_back(ms);
    s_os->now += uint64_t{ms} * 10000;
}
void Ime(bool enable) {
    s_os->ime.push_back(enable);
}
void QueueMessage(OsWindowHandle, uint32_t message) {
    s_os->messages.push_back(message);
}
void CompactQueue(OsWindowHandle) {}
void LogSection(const char* title, const char* text) {
    s_os->sections.push_back(std::string(title) + ": " + text);
}
const Dx9DevOs s_fakeOs = {CreateWindow, SystemTime, Sleep, Ime, QueueMessage, CompactQueue, LogSection};

}  // namespace

void Dx9DevTest::SetUp() {
    D3d9StandInReset();
    s_os = &m_os;
    m_realOs = Dx9DevSetOs(&s_fakeOs);
}

void Dx9DevTest::TearDown() {
    if (Context())
        Destroy();
    EXPECT_EQ(m_os.windowsLive, 0u);
    EXPECT_EQ(D3d9StandInLiveObjects(), 0u);
    Dx9DevSetOs(m_realOs);
    s_os = nullptr;
    D3d9StandInReset();
}

D3d9StandInAdapter Dx9TestAdapter(uint32_t vendor, uint32_t device, uint64_t driver) {
    D3d9StandInAdapter a;
    a.caps.caps2 = D3DCAPS2_FULLSCREENGAMMA;
    a.caps.devCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    a.caps.textureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    a.caps.textureFilterCaps = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFLINEAR;
    a.caps.cubeTextureFilterCaps = D3DPTFILTERCAPS_MIPFPOINT;
    a.caps.maxAnisotropy = 16;
    a.caps.maxTextureBlendStages = 8;
    a.caps.maxSimultaneousTextures = 4;
    a.caps.maxUserClipPlanes = 6;
    a.caps.vertexShaderVersion = D3DVS_VERSION(3, 0);
    a.caps.maxVertexShaderConst = 1024;
    a.caps.pixelShaderVersion = D3DPS_VERSION(3, 0);
    a.identifier.vendorId = vendor;
    a.identifier.deviceId = device;
    a.identifier.driverVersion = driver;
    std::strcpy(a.identifier.description, "Stand-in Adapter");
    a.samples = {2, 4, 8};
    a.dxgiDedicated = 256u << 20;
    a.dxgiShared = 256u << 20;
    return a;
}

int32_t Dx9DevTest::Create(std::vector<D3d9StandInAdapter> adapters, uint32_t adapter) {
    D3d9StandInConfig config;
    config.d3d9 = true;
    config.dxgi = true;
    config.adapters = std::move(adapters);
    D3d9StandInConfigure(config);
    DdiTestCommands cmds;
    auto* create = cmds.Add<DdiCmdCreateDevice>(DDI_CMD_CREATE_DEVICE);
    create->adapter = adapter;
    create->callbacks = m_core.Table();
    const int32_t status = Run(cmds);
    // The driver rules' flags for the stand-in's adapter are not the test's subject: tests
    // set the ones they look at.
    if (Context())
        Context()->adapterInfo.compatFlags = 0;
    return status;
}

Dx9Context* Dx9DevTest::MakeDevice(D3d9StandInAdapter adapter, uint32_t compat) {
    EXPECT_EQ(Create({adapter}), DDI_STATUS_OK);
    Dx9Context* context = Context();
    context->adapterInfo.compatFlags = compat;
    context->windowRect = {0, 0, 640, 480};
    context->desktopMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    EXPECT_TRUE(Dx9DevCreateOrReset(context));
    D3d9StandInTakeLog();
    return context;
}

std::vector<std::string> Dx9DevTest::Calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (std::string& line : D3d9StandInTakeLog()) {
        if (line.rfind(prefix, 0) == 0)
            out.push_back(std::move(line));
    }
    return out;
}
