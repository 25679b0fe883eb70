#include "Engine/Gr/Dx9/Dx9DevFixture.h"

#include <cstring>

namespace {

// The table's functions carry no test pointer, so they reach the current test's record through
// this; it is null outside SetUp and TearDown.
Dx9FakeOs* s_os;

struct FakeWindow : GrWindow {
    GrWindowCallback callback;
    void* param;
};

// The owner hears of the destruction while the window still exists; the callback and its parameter
// live in the window, so the delete has to come last.
void Destroy(GrWindow* window) {
    auto* w = static_cast<FakeWindow*>(window);
    w->callback(w->param, {GR_WINDOW_NOTIFY_DESTROYED, 0, 0});
    --s_os->windowsLive;
    delete w;
}
OsWindowHandle Handle(GrWindow* window) {
    return reinterpret_cast<OsWindowHandle>(window);
}
void Record(const std::string& call) {
    s_os->windowCalls.push_back(call);
}
// Joins the values with ", ". The 64-bit element type keeps large unsigned values positive, so
// 0xC8C8C8C8 prints as 3368601800, and a bool prints as 0 or 1.
std::string Numbers(std::initializer_list<int64_t> values) {
    std::string out;
    for (int64_t v : values)
        out += (out.empty() ? "" : ", ") + std::to_string(v);
    return out;
}
uintptr_t Monitor(GrWindow*) {
    return s_os->monitor;
}
bool IsMinimized(GrWindow*) {
    return s_os->minimized;
}
GrWindowRect ClientRect(GrWindow*) {
    return s_os->clientRect;
}
// Hands the wanted rectangle back unchanged, as if the window had no border to allow for.
GrWindowRect FitRect(GrWindow*, const GrWindowRect& desired, bool corner) {
    Record("FitRect(" + Numbers({desired.left, desired.top, desired.right, desired.bottom, corner}) + ")");
    return desired;
}
void SetFullScreenSize(GrWindow*, uint32_t width, uint32_t height) {
    Record("SetFullScreenSize(" + Numbers({width, height}) + ")");
}
// The display-change event is sent before this returns, so the device receives it in the middle of
// its own mode change.
void SetMode(GrWindow*, uint32_t mode, uint32_t style, OsWindowHandle) {
    Record("SetMode(" + Numbers({mode, style}) + ")");
    if (s_os->displayChangeOnSetMode)
        s_os->callback(s_os->callbackParam, {GR_WINDOW_NOTIFY_DISPLAY_CHANGED, 0, 0});
}
void Move(GrWindow*, int32_t x, int32_t y, int32_t width, int32_t height) {
    Record("Move(" + Numbers({x, y, width, height}) + ")");
}
void SetTitle(GrWindow*, const char* title) {
    Record(std::string("SetTitle(") + title + ")");
}
void Show(GrWindow*) {
    Record("Show()");
}
void ClearCursor(GrWindow*) {
    Record("ClearCursor()");
}
void SetCursor(GrWindow*, uint32_t format, const void* colour, const uint8_t* alpha, int32_t hotX, int32_t hotY) {
    // The corner pixel's colour and alpha tell the test what was built.
    uint32_t corner = 0;
    // Format 5 has two-byte pixels and the rest are read as four bytes; the zeroed variable keeps
    // the upper half defined after the short copy.
    std::memcpy(&corner, colour, format == 5 ? 2 : 4);
    Record("SetCursor(" + Numbers({format, corner, alpha[0], hotX, hotY}) + ")");
}
// The entries are matched by position. Show and ClearCursor have the same signature, so swapping
// them would still compile.
const GrWindowOps s_windowOps = {Destroy,  Handle,  Monitor, IsMinimized, ClientRect,  FitRect,  SetFullScreenSize,
                                 SetMode, Move, SetTitle, Show,        ClearCursor, SetCursor};

// A refusal returns before the counters move, so windowsMade counts only windows that were really
// handed out.
GrWindow* CreateWindow(const char*, uint32_t, GrWindowCallback callback, void* param) {
    if (s_os->refuseWindow)
        return nullptr;
    ++s_os->windowsMade;
    ++s_os->windowsLive;
    auto* w = new FakeWindow;
    w->ops = &s_windowOps;
    w->callback = callback;
    w->param = param;
    s_os->callback = callback;
    s_os->callbackParam = param;
    return w;
}
uint64_t SystemTime() {
    return s_os->now;
}
// The clock counts 100 ns units, so 1 ms is 10000 of them and Sleep(5) adds 50000. Code that waits
// for a time to pass gets there without real delay.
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
void ImeCommand(uint32_t command, uint32_t arg1, uint32_t arg2) {
    s_os->imeCommands.push_back({command, arg1, arg2});
}
const Dx9DevOs s_fakeOs = {CreateWindow, SystemTime, Sleep, Ime, QueueMessage, CompactQueue, LogSection, ImeCommand};

}  // namespace

void Dx9DevTest::SetUp() {
    D3d9StandInReset();
    s_os = &m_os;
    m_realOs = Dx9DevSetOs(&s_fakeOs);
}

// The device goes first, while the fake table and s_os are still in place, because destroying its
// window runs through both. A test may have destroyed the device already, hence the check.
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

// The flags are set after Create, which zeroes them, and before the device is made, so that its
// creation already sees them. The log is emptied at the end to leave only the test's own calls.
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

// Takes the whole log, so lines with another prefix are dropped and a second call cannot find
// them.
std::vector<std::string> Dx9DevTest::Calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (std::string& line : D3d9StandInTakeLog()) {
        if (line.rfind(prefix, 0) == 0)
            out.push_back(std::move(line));
    }
    return out;
}
