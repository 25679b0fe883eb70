// The life of one Direct3D 9 device in its context: the window made at creation, the
// device made (or reset) with its presentation parameters and fallbacks, the gamma ramp,
// scenes, presents with memory counters and frame pacing, and the teardown.
#include "Engine/Gr/Dx9/Dx9Int.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Ime/Ime.h"
#include "Base/Os/OsInput.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Set while Dx9DevUpdate or Dx9DevDestroyHandler runs, for all contexts at once. Dx9DevWindowEvent
// reads it to tell window changes caused by this code from those made by the user, and both
// functions assert that it is clear before setting it.
bool s_updating;
bool s_deviceInfoWritten;

GrWindow* RealCreateWindow(const char* title, uint32_t flags, GrWindowCallback callback, void* param) {
    return Win32WindowCreate(title, flags, callback, param);
}
void RealQueueMessage(OsWindowHandle window, uint32_t message) {
    OsInputQueueMessage(window, message, 0, 0);
}
const Dx9DevOs s_realOs = {RealCreateWindow,    ExeTimeGetSystemTime, IoSleep,       ImeSetEnabled,
                           RealQueueMessage,    OsInputCompactQueue,  ErrLogSection, ImeDeviceCommand};
const Dx9DevOs* s_os = &s_realOs;

constexpr uint32_t MULTISAMPLE_TYPES[] = {0, 2, 3, 4, 8};
// FILETIME counts units of 100 ns, 10000 to the millisecond.
constexpr uint64_t FILETIME_PER_MS = 10000;

// False means that the callback is not installed or gave no value. Callers preset their variable
// to the default they want, since without a callback it is left untouched.
bool GetMetric(Dx9Context* context, uint32_t metric, int32_t* value) {
    const GrDdiCallbacks& cb = Dx9Callbacks();
    return cb.IGrDeviceGetMetric && cb.IGrDeviceGetMetric(context->deviceIndex, metric, value);
}

void SetMetric(Dx9Context* context, uint32_t mode, uint32_t metric, uint32_t value) {
    if (Dx9Callbacks().IGrDeviceSetMetric)
        Dx9Callbacks().IGrDeviceSetMetric(context->deviceIndex, mode, metric, static_cast<int32_t>(value), false);
}

void AddCounter(uint32_t counter, uint32_t amount) {
    if (Dx9Callbacks().GrPerfAddCounter)
        Dx9Callbacks().GrPerfAddCounter(counter, amount);
}

OsWindowHandle WindowHandle(Dx9Context* context) {
    return context->devWindow ? context->devWindow->ops->Handle(context->devWindow) : 0;
}

void ReleaseSurface(D3d9Surface** surface) {
    if (*surface)
        D3d9SurfaceRelease(*surface);
    *surface = nullptr;
}

// A missing surface counts as 0 bytes. A 1024 by 768 surface of 32 bits gives 1024 * 768 * 32 / 8
// = 3145728.
uint32_t SurfaceBytes(D3d9Surface* surface) {
    if (!surface)
        return 0;
    D3dSurfaceDesc desc;
    D3d9SurfaceGetDesc(surface, &desc);
    return desc.width * desc.height * Dx9FormatBits(desc.format) / 8;
}

// Logs the adapter once per process, for the first device made; the flag is global, so devices on
// other adapters add no section.
void WriteDeviceInfo(Dx9Context* context) {
    if (s_deviceInfoWritten)
        return;
    s_deviceInfoWritten = true;
    D3dAdapterIdentifier id;
    DX9_CHECK(D3d9GetAdapterIdentifier(Dx9BindGet(), context->adapterInfo.adapter, 0, &id));
    // Four 16-bit parts from the top down: 0x00080011000A0400 prints as 8.17.0010.1024. The shift
    // by 20 below turns bytes into megabytes, 268435456 into 256.
    const uint64_t v = id.driverVersion;
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
                  "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
                  id.vendorId, id.deviceId, static_cast<unsigned>(v >> 48 & 0xFFFF),
                  static_cast<unsigned>(v >> 32 & 0xFFFF), static_cast<unsigned>(v >> 16 & 0xFFFF),
                  static_cast<unsigned>(v & 0xFFFF), id.description, context->adapterInfo.compatFlags,
                  context->adapterInfo.videoMemory >> 20);
    s_os->LogSection("DirectX Device Info", text);
}

// One creation attempt. An exception out of the runtime is turned into an ordinary failure, so
// CreateWithDepth can go on to its next choice.
D3dResult CreateDevice(Dx9Context* context, uint32_t flags, D3dPresentParameters* params) {
    const Dx9AdapterInfo& a = context->adapterInfo;
    D3dResult result;
    try {
        result = D3d9CreateDevice(Dx9BindGet(), a.adapter, a.deviceType, WindowHandle(context), flags, params,
                                  &context->device);
    } catch (...) {
        result = D3D_E_FAIL;
    }
    if (D3dFailed(result)) {
        // Dx9DevCreateOrReset takes a non-null device as the sign to reset rather than create, so
        // a failed attempt must leave null.
        context->device = nullptr;
        return result;
    }
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        SetMetric(context, mode, GR_METRIC_VIDEO_MEMORY, a.videoMemory);
        SetMetric(context, mode, GR_METRIC_FAMILY_DEFAULT0, a.familyDefault0);
        SetMetric(context, mode, GR_METRIC_FAMILY_DEFAULT1, a.familyDefault1);
        SetMetric(context, mode, GR_METRIC_DEVICE_ID, a.deviceId);
        SetMetric(context, mode, GR_METRIC_VENDOR_ID, a.vendorId);
    }
    WriteDeviceInfo(context);
    return result;
}

// Creation attempts for one depth format: pure then plain hardware-chosen processing on a
// hardware adapter, then software processing.
bool CreateWithDepth(Dx9Context* context, D3dPresentParameters* params) {
    if (context->adapterInfo.deviceType == D3DDEVTYPE_HAL) {
        const uint32_t processing = context->softwareVertexProcessing ? D3DCREATE_SOFTWARE_VERTEXPROCESSING
                                                                      : D3DCREATE_HARDWARE_VERTEXPROCESSING;
        if (!D3dFailed(CreateDevice(context, processing | D3DCREATE_PUREDEVICE, params)) ||
            !D3dFailed(CreateDevice(context, processing, params)))
            return true;
    }
    if (D3dFailed(CreateDevice(context, D3DCREATE_SOFTWARE_VERTEXPROCESSING, params)))
        return false;
    // Records the choice that worked, which can differ from the one Dx9DevCreateOrReset worked out
    // from the capabilities.
    context->softwareVertexProcessing = 1;
    return true;
}

}  // namespace

const Dx9DevOs* Dx9DevSetOs(const Dx9DevOs* os) {
    const Dx9DevOs* before = s_os;
    s_os = os ? os : &s_realOs;
    return before;
}

// Binds the runtime, finds the adapter and makes the window, in that order, but makes no device:
// that waits for Dx9DevCreateOrReset. On failure it returns without undoing anything, and
// Dx9DevDestroyHandler cleans up from the fields set so far.
int32_t Dx9DevCreateHandler(Dx9Context* context, const DdiCmdCreateDevice* cmd) {
    context->devMode = GR_MODE_HIDDEN;
    if (!Dx9BindAddRef())
        return DDI_STATUS_UNAVAILABLE;
    context->bound = true;
    if (!Dx9EnumGetAdapter(cmd->adapter, &context->adapterInfo))
        return DDI_STATUS_NO_DEVICE;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    const char* title = cb.IGrDeviceGetTitle ? cb.IGrDeviceGetTitle(context->deviceIndex) : "Untitled";
    const uint32_t windowOption = (context->adapterInfo.compatFlags & COMPAT_WINDOW_OPTION) ? 1 : 0;
    context->devWindow = s_os->CreateWindow(title, windowOption, Dx9DevWindowEvent, context);
    if (!context->devWindow)
        return DDI_STATUS_NO_DEVICE;
    context->viewport[0] = context->viewport[1] = 0.0f;
    context->viewport[2] = context->viewport[3] = 1.0f;
    context->frameNumber = 1;
    context->devRenderTarget = context->cursorTextureId = context->clipFrustumId = DDI_INVALID_ID;
    context->devMode = GR_MODE_WINDOWED;
    // Whole bones of three constants each, after 53 are set aside: 256 constants give 203 / 3 =
    // 67.
    if (context->adapterInfo.devCaps & DEVCAPS_VERTEX_SHADERS)
        context->maxSkinBones = (context->adapterInfo.vsConstCount - 53) / 3;
    return DDI_STATUS_OK;
}

// Makes the device when the context has none and resets it otherwise, from desktopMode and
// windowRect, which Dx9DevReadDesktopMode and Dx9DevPlaceWindow must have filled. A failure sets
// devLost and returns false, so Dx9DevBeginScene tries again later.
bool Dx9DevCreateOrReset(Dx9Context* context) {
    // Direct3D 9 refuses a reset while resources of the default pool are alive, so they go first.
    // Passing false keeps the material shaders.
    Dx9DevReleaseDefaultPool(context, false);
    const Dx9AdapterInfo& a = context->adapterInfo;
    const bool fullScreen = context->devMode == GR_MODE_FULLSCREEN;
    D3dPresentParameters params{};
    params.backBufferFormat = context->desktopMode.format;
    if (fullScreen) {
        const uint32_t desktopBits = Dx9FormatBits(context->desktopMode.format);
        // The depth defaults to that of the desktop, and a metric replaces it. The result is
        // rounded to one of two formats and written back: 24 becomes 32, 8 becomes 16.
        int32_t bits = desktopBits >= 24 ? 32 : 16;
        GetMetric(context, GR_METRIC_COLOR_BITS, &bits);
        bits = bits <= 16 ? 16 : 32;
        SetMetric(context, context->devMode, GR_METRIC_COLOR_BITS, static_cast<uint32_t>(bits));
        int32_t refresh = 0;
        GetMetric(context, GR_METRIC_REFRESH_RATE, &refresh);
        params.fullScreenRefreshRate = static_cast<uint32_t>(refresh);
        params.backBufferFormat = bits == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    }
    int32_t value = 0;
    params.presentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    // Without the metric the default interval stands; a metric of 0 presents at once, another
    // value waits for the vertical blank.
    if (GetMetric(context, GR_METRIC_VERTICAL_SYNC, &value))
        params.presentationInterval = value ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    int32_t level = 0;
    if (!(a.compatFlags & COMPAT_NO_MULTISAMPLE) && GetMetric(context, GR_METRIC_MULTISAMPLE, &level) && level > 0) {
        // Levels past the table take its last entry.
        const uint32_t l = std::min<uint32_t>(static_cast<uint32_t>(level), 4);
        if (a.nonMaskableAa) {
            params.multiSampleType = D3DMULTISAMPLE_NONMASKABLE;
            params.multiSampleQuality = a.aaQualityTable[l];
        } else {
            params.multiSampleType = MULTISAMPLE_TYPES[l];
        }
    }
    int32_t dialogBoxMode = 0;
    if (GetMetric(context, GR_METRIC_DIALOG_BOX_MODE, &dialogBoxMode) && dialogBoxMode)
        params.flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    s_os->ImeSetEnabled(fullScreen);
    params.backBufferWidth = static_cast<uint32_t>(std::max(1, context->windowRect.right - context->windowRect.left));
    params.backBufferHeight = static_cast<uint32_t>(std::max(1, context->windowRect.bottom - context->windowRect.top));
    params.swapEffect = D3DSWAPEFFECT_DISCARD;
    params.deviceWindow = WindowHandle(context);
    params.windowed = fullScreen ? 0 : 1;
    params.enableAutoDepthStencil = 1;

    // Tried in order, so a stencil buffer is obtained where possible and a 16-bit depth buffer
    // without stencil is the fallback.
    std::vector<uint32_t> depthFormats = {D3DFMT_D24S8, D3DFMT_D16};
    if (!fullScreen && (a.compatFlags & COMPAT_WINDOWED_DEPTH16))
        depthFormats = {D3DFMT_D16};
    const bool reset = context->device != nullptr;
    bool made = false;
    if (reset) {
        // References held on the device's surfaces would make the reset fail. The device itself
        // stays, as false is passed.
        Dx9DevReleaseSurfaces(context, false);
        for (uint32_t format : depthFormats) {
            params.autoDepthStencilFormat = format;
            D3d9DeviceTestCooperativeLevel(context->device);
            if (!D3dFailed(D3d9DeviceReset(context->device, &params))) {
                made = true;
                break;
            }
        }
    } else {
        context->softwareVertexProcessing = (a.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) ||
                                            !(a.devCaps & DEVCAPS_VERTEX_SHADERS);
        for (uint32_t format : depthFormats) {
            params.autoDepthStencilFormat = format;
            if (CreateWithDepth(context, &params)) {
                made = true;
                break;
            }
        }
    }
    if (!made) {
        context->devLost = 1;
        return false;
    }
    // The format field still holds the one the loop stopped at, so it tells which attempt
    // succeeded.
    context->stencilAvailable = params.autoDepthStencilFormat == D3DFMT_D24S8;
    context->devLost = 0;
    if (fullScreen)
        DX9_CHECK(D3d9DeviceSetDialogBoxMode(context->device, dialogBoxMode != 0));
    DX9_CHECK(D3d9DeviceGetDisplayMode(context->device, 0, &context->displayMode));
    context->depthFormat = params.autoDepthStencilFormat;
    context->multisampleType = params.multiSampleType;
    context->multisampleQuality = params.multiSampleQuality;
    context->videoMemory = a.videoMemory;
    // Render states fall back to their defaults on creation and reset, so they are set anew each
    // time. Dithering is for 16-bit back buffers only.
    DX9_CHECK(D3d9DeviceSetRenderState(context->device, D3DRS_NORMALIZENORMALS,
                                       (a.devCaps & DEVCAPS_NORMALIZE_NORMALS) ? 1 : 0));
    DX9_CHECK(D3d9DeviceSetRenderState(context->device, D3DRS_DITHERENABLE,
                                       Dx9FormatBits(params.backBufferFormat) == 16 ? 1 : 0));
    DX9_CHECK(D3d9DeviceSetRenderState(context->device, D3DRS_LOCALVIEWER, 0));
    D3dMaterial material{};
    material.diffuse = material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    DX9_CHECK(D3d9DeviceSetMaterial(context->device, &material));
    Dx9StateReset(context);
    Dx9TexRecreate(context);
    Dx9DevApplyGamma(context);
    SetMetric(context, context->devMode, GR_METRIC_CAPS,
              a.devCaps | (context->stencilAvailable ? uint32_t{DEVCAPS_STENCIL} : 0u));
    // Only a reset is announced to the window and the renderer core; a first creation is not.
    if (reset) {
        s_os->QueueMessage(WindowHandle(context), DX9_MSG_DEVICE_RESET);
        if (Dx9Callbacks().IGrDeviceNotifyReset)
            Dx9Callbacks().IGrDeviceNotifyReset(context->deviceIndex);
    }
    return true;
}

void Dx9DevApplyGamma(Dx9Context* context) {
    int32_t metric = 0;
    if (!(context->adapterInfo.devCaps & DEVCAPS_GAMMA_RAMP) || !GetMetric(context, GR_METRIC_GAMMA, &metric))
        return;
    // The metric is 16.16 fixed point, so 65536 is 1.0, and 0 also counts as 1.0. At 131072, g is
    // 2 and entry 64 becomes floor(65535 * sqrt(64 / 255)) = 32831.
    const double g = metric ? metric / 65536.0 : 1.0;
    D3dGammaRamp current;
    D3d9DeviceGetGammaRamp(context->device, 0, &current);
    D3dGammaRamp ramp;
    for (uint32_t i = 0; i < 256; ++i) {
        const auto v = static_cast<uint16_t>(std::floor(65535.0 * std::pow(i / 255.0, 1.0 / g)));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = v;
    }
    // An unchanged ramp would not be sent to the display again; the lowest bit of the
    // brightest entries is not visible.
    if (!std::memcmp(&ramp, &current, sizeof(ramp))) {
        // The last entries go from 65535 to 65534, which is enough to make the table differ. On
        // the next call the plain ramp differs from this one and goes out as computed.
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    D3d9DeviceSetGammaRamp(context->device, 0, 0, &ramp);
}

namespace {

// Update bits.
constexpr uint32_t UPDATE_RESET_BITS = 0x2b8d;
// The masks overlap and are tested for any common bit. A request of 0x80 matches the reset,
// desktop mode, clip plane, cursor, gamma and viewport masks, while 0x20 matches gamma alone and
// causes no reset.
constexpr uint32_t UPDATE_DESKTOP_MODE = 0x880;
constexpr uint32_t UPDATE_PLACEMENT = 0x400;
constexpr uint32_t UPDATE_FRAME_RATE = 0x10;
constexpr uint32_t UPDATE_SHADERS = 0x1000;
constexpr uint32_t UPDATE_TITLE = 0x10000;
constexpr uint32_t UPDATE_CLIP_PLANES = 0x2082;
constexpr uint32_t UPDATE_CURSOR = 0x2080;
constexpr uint32_t UPDATE_GAMMA = 0x20a0;
constexpr uint32_t UPDATE_VIEWPORT = 0x42080;
constexpr uint32_t UPDATE_FILTERING = 0x24000;
constexpr uint32_t UPDATE_LEVEL_BIAS = 0x8000;
constexpr uint32_t UPDATE_KEEP_POSITION = 0x80000;
constexpr uint32_t UPDATE_DISPLAY_CHANGE = 0x2005;
constexpr uint32_t DEVCAPS_TRILINEAR = 0x10;

int32_t MetricOr(Dx9Context* context, uint32_t metric, int32_t fallback) {
    int32_t value = fallback;
    return GetMetric(context, metric, &value) ? value : fallback;
}

void SetMetricMarked(Dx9Context* context, uint32_t metric, int32_t value) {
    if (Dx9Callbacks().IGrDeviceSetMetric)
        Dx9Callbacks().IGrDeviceSetMetric(context->deviceIndex, context->devMode, metric, value, true);
}

void SetModeIndex(Dx9Context* context, uint32_t mode) {
    context->devMode = mode;
    if (Dx9Callbacks().IGrDeviceSetModeIndex)
        Dx9Callbacks().IGrDeviceSetModeIndex(context->deviceIndex, mode, false);
}

void ReadBackBufferDesc(Dx9Context* context) {
    context->backBufferDesc = {};
    if (!context->device)
        return;
    D3d9Surface* back = nullptr;
    DX9_CHECK(D3d9DeviceGetBackBuffer(context->device, &back));
    D3d9SurfaceGetDesc(back, &context->backBufferDesc);
    // Getting the back buffer adds a reference, and one left over would make the next reset fail.
    D3d9SurfaceRelease(back);
    SetMetric(context, context->devMode, GR_METRIC_WIDTH, context->backBufferDesc.width);
    SetMetric(context, context->devMode, GR_METRIC_HEIGHT, context->backBufferDesc.height);
}

}  // namespace

void Dx9DevReadDesktopMode(Dx9Context* context) {
    const D3dResult result =
        D3d9GetAdapterDisplayMode(Dx9BindGet(), context->adapterInfo.adapter, &context->desktopMode);
    if (result == D3DERR_DEVICELOST)
        context->desktopMode = {1024, 768, 0, D3DFMT_X8R8G8B8};
    else
        DX9_CHECK(result);
    // The creation event can arrive before Dx9DevCreateHandler has stored the window pointer,
    // hence the test.
    if (GrWindow* window = context->devWindow)
        window->ops->SetFullScreenSize(window, context->desktopMode.width, context->desktopMode.height);
    SetMetric(context, context->devMode, GR_METRIC_DISPLAY_REFRESH, context->desktopMode.refreshRate);
}

// Works out the window rectangle, keeps it in windowRect for the back buffer size and writes it
// back to the metrics, from which Dx9DevMoveWindow later moves the window. The window itself is
// not moved here.
void Dx9DevPlaceWindow(Dx9Context* context, uint32_t flags) {
    GrWindow* window = context->devWindow;
    GrWindowRect rect = window->ops->ClientRect(window);
    const bool windowed = context->devMode == GR_MODE_WINDOWED;
    int32_t value = 0;
    if (windowed) {
        const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
        // Moving an edge carries the opposite one along, to keep the size. Position comes before
        // size, since the size is measured from left and top: 0 to 800 with X = 100 becomes 100 to
        // 900, and a width of 1024 then makes it 100 to 1124.
        if (GetMetric(context, GR_METRIC_WINDOW_X, &value)) {
            rect.left = value;
            rect.right = value + width;
        }
        if (GetMetric(context, GR_METRIC_WINDOW_Y, &value)) {
            rect.top = value;
            rect.bottom = value + height;
        }
    }
    if (GetMetric(context, GR_METRIC_WIDTH, &value))
        rect.right = rect.left + value;
    if (GetMetric(context, GR_METRIC_HEIGHT, &value))
        rect.bottom = rect.top + value;
    // Remembered so that a later move can be recognised as going to another monitor.
    context->devMonitor = window->ops->Monitor(window);
    if (windowed)
        rect = window->ops->FitRect(window, rect, (flags & UPDATE_KEEP_POSITION) != 0);
    context->windowRect = rect;
    SetMetric(context, context->devMode, GR_METRIC_WINDOW_X, static_cast<uint32_t>(rect.left));
    SetMetric(context, context->devMode, GR_METRIC_WINDOW_Y, static_cast<uint32_t>(rect.top));
    SetMetric(context, context->devMode, GR_METRIC_WIDTH, static_cast<uint32_t>(rect.right - rect.left));
    SetMetric(context, context->devMode, GR_METRIC_HEIGHT, static_cast<uint32_t>(rect.bottom - rect.top));
}

void Dx9DevMoveWindow(Dx9Context* context) {
    if (context->devMode == GR_MODE_HIDDEN)
        return;
    const int32_t x = MetricOr(context, GR_METRIC_WINDOW_X, 0), y = MetricOr(context, GR_METRIC_WINDOW_Y, 0);
    if (context->devMode == GR_MODE_FULLSCREEN) {
        ASSERTMSG(!x, "!x");
        ASSERTMSG(!y, "!y");
    }
    GrWindow* window = context->devWindow;
    window->ops->Move(window, x, y, MetricOr(context, GR_METRIC_WIDTH, 0), MetricOr(context, GR_METRIC_HEIGHT, 0));
}

// Brings window and device in line with the metrics that the flags mark as changed. Work follows a
// fixed order: mode, desktop format, window rectangle, device, then the settings that live on the
// device. Returns false without a window or when the device cannot be made; the later settings are
// then left out.
bool Dx9DevUpdate(Dx9Context* context, uint32_t flags) {
    GrWindow* window = context->devWindow;
    if (!window)
        return false;
    // Takes in what a display change left while an earlier update was running. It is cleared
    // before the work starts, so a change arriving during this update survives for the next one.
    flags |= context->pendingUpdate;
    context->pendingUpdate = 0;
    Dx9DevEndScene(context);
    ASSERTMSG(!s_updating, "!s_updating");
    s_updating = true;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    uint32_t mode = context->devMode;
    if (cb.IGrDeviceGetMode)
        cb.IGrDeviceGetMode(context->deviceIndex, &mode);
    if ((context->adapterInfo.compatFlags & COMPAT_FULLSCREEN_ONLY) && mode == GR_MODE_WINDOWED)
        mode = GR_MODE_FULLSCREEN;
    SetModeIndex(context, mode);
    // In windowed mode the back buffer takes the desktop's format, which may have changed, so it
    // is read on each update.
    if (context->devMode == GR_MODE_WINDOWED || (flags & UPDATE_DESKTOP_MODE))
        Dx9DevReadDesktopMode(context);
    if (flags & UPDATE_SHADERS)
        Dx9ShaderDestroyAll(context);
    if (flags & UPDATE_TITLE)
        window->ops->SetTitle(window, cb.IGrDeviceGetTitle ? cb.IGrDeviceGetTitle(context->deviceIndex) : "Untitled");
    if (flags & UPDATE_FRAME_RATE) {
        const int32_t rate = MetricOr(context, GR_METRIC_FRAME_RATE, 0);
        // Whole milliseconds: a rate of 60 gives 16. A rate of 0 or above 1000 gives 0, which
        // turns pacing off in Dx9DevPresent.
        context->frameIntervalMs = rate > 0 ? 1000u / static_cast<uint32_t>(rate) : 0u;
    }
    const bool reset = (flags & UPDATE_RESET_BITS) && !window->ops->IsMinimized(window);
    if (reset) {
        const uint32_t state = cb.IGrDeviceGetState ? cb.IGrDeviceGetState(context->deviceIndex) : 0;
        window->ops->SetMode(window, context->devMode, static_cast<uint32_t>(MetricOr(context, GR_METRIC_BORDERLESS, 0)),
                             state);
        // Must precede the device: it fills windowRect, from which the back buffer size is taken.
        Dx9DevPlaceWindow(context, flags);
        const bool made = Dx9DevCreateOrReset(context);
        ReadBackBufferDesc(context);
        // The flag has to be cleared by hand on this early return, or the next update would stop
        // at the assertion.
        if (!made) {
            ASSERTMSG(context->devLost, "context->devLost");
            s_updating = false;
            return false;
        }
        Dx9DevMoveWindow(context);
        window->ops->Show(window);
    } else {
        if (flags & UPDATE_PLACEMENT) {
            Dx9DevPlaceWindow(context, flags);
            Dx9DevMoveWindow(context);
        }
        // The reset path does this inside Dx9DevCreateOrReset; here the shaders were destroyed on
        // a device that lives on, so the state is reset separately.
        if ((flags & UPDATE_SHADERS) && context->device)
            Dx9StateReset(context);
    }
    if (!context->devLost && context->device) {
        if (flags & UPDATE_CLIP_PLANES)
            Dx9DevApplyClipPlanes(context, nullptr);
        if (flags & UPDATE_CURSOR)
            Dx9DevApplyCursor(context);
        if (flags & UPDATE_GAMMA)
            Dx9DevApplyGamma(context);
        if (flags & UPDATE_VIEWPORT)
            Dx9DevApplyViewport(context);
    }
    // Trilinear filtering takes both the metric and the capability. The shaders are destroyed so
    // that none built under the old choice stays in use.
    if (flags & UPDATE_FILTERING) {
        context->trilinearFiltering =
            MetricOr(context, GR_METRIC_TRILINEAR, 0) && (context->adapterInfo.devCaps & DEVCAPS_TRILINEAR) ? 1 : 0;
        Dx9ShaderDestroyAll(context);
        if (context->device)
            Dx9StateReset(context);
    }
    if (flags & UPDATE_SHADERS)
        context->shaderQuality = static_cast<uint32_t>(MetricOr(context, GR_METRIC_SHADER_QUALITY, 3));
    if ((flags & UPDATE_LEVEL_BIAS) && context->device)
        Dx9TexSetLevelBias(context, static_cast<uint32_t>(MetricOr(context, GR_METRIC_TEXTURE_LOD, 0)));
    s_updating = false;
    return true;
}

// Opens a scene on demand and may be called repeatedly within one. A lost device gets one attempt
// at recovery here, so drawing can resume without help from the caller.
int32_t Dx9DevBeginScene(Dx9Context* context) {
    if (context->inScene)
        return DDI_STATUS_OK;
    if (context->devLost && !Dx9DevUpdate(context, DX9_UPDATE_RESET))
        return DDI_STATUS_DEVICE_LOST;
    ASSERTMSG(context->device, "context->device");
    if (D3dFailed(D3d9DeviceBeginScene(context->device)))
        return DDI_STATUS_DEVICE_LOST;
    context->inScene = 1;
    return DDI_STATUS_OK;
}

void Dx9DevEndScene(Dx9Context* context) {
    if (!context->inScene)
        return;
    D3d9DeviceEndScene(context->device);
    context->inScene = 0;
}

const Dx9DevOs& Dx9DevGetOs() {
    return *s_os;
}

// Ends the frame: closes the scene, counts video memory, presents and paces, then does the
// bookkeeping for buffers and textures. A non-zero value in the record leaves out presentation and
// pacing but keeps the bookkeeping.
int32_t Dx9DevPresent(Dx9Context* context, const DdiCmdPresent* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (!context->devWindow)
        return DDI_STATUS_OK;
    Dx9DevEndScene(context);
    const D3dDisplayMode& d = context->displayMode;
    const bool wide = d.format == D3DFMT_R8G8B8 || d.format == D3DFMT_A8R8G8B8 || d.format == D3DFMT_X8R8G8B8;
    // Measured before the surfaces below are released, and used again for the texture budget. A
    // display of 1024 by 768 with 4 bytes a pixel adds 3145728.
    const uint32_t bytes = d.width * d.height * (wide ? 4 : 2) + SurfaceBytes(context->backBufferSurface) +
                           SurfaceBytes(context->depthSurface) + SurfaceBytes(context->rtDepthSurface);
    AddCounter(GR_COUNTER_VIDMEM_RESOURCES, context->frameTextureBytes);
    AddCounter(GR_COUNTER_VIDMEM_TOTAL, bytes + context->frameTextureBytes);
    ReleaseSurface(&context->backBufferSurface);
    ReleaseSurface(&context->depthSurface);
    if (!cmd->value) {
        if (context->perfHud && !context->devLost) {
            Dx9StateSetBlit(context);
            Dx9PerfHudDraw(context->perfHud, context);
        }
        if (D3d9DevicePresent(context->device) == D3DERR_DEVICELOST)
            context->devLost = 1;
        if (context->frameIntervalMs) {
            // The next frame is measured from before this sleep, so the sleep itself
            // counts toward it.
            const uint64_t now = s_os->SystemTime();
            const uint64_t elapsed = (now - context->lastPresentTime) / FILETIME_PER_MS;
            // With an interval of 16 ms and 10 ms gone, it sleeps 6. A frame that took the whole
            // interval or longer does not sleep.
            if (elapsed < context->frameIntervalMs)
                s_os->Sleep(context->frameIntervalMs - static_cast<uint32_t>(elapsed));
            context->lastPresentTime = now;
        }
    }
    Dx9BufferFrame(context);
    Dx9TexBudget(context, bytes);
    // Starts at 1 in Dx9DevCreateHandler and wraps from UINT32_MAX back to 1, passing over 0.
    context->frameNumber = context->frameNumber == UINT32_MAX ? 1 : context->frameNumber + 1;
    context->frameTextureBytes = 0;
    s_os->CompactQueue(WindowHandle(context));
    // Cleared and reported once per frame. While it is set, Dx9DdiDispatch skips draw batches
    // within an open scene.
    if (context->driverError) {
        context->driverError = 0;
        s_os->QueueMessage(WindowHandle(context), DX9_MSG_DRIVER_ERROR);
    }
    return DDI_STATUS_OK;
}

int32_t Dx9DevRefresh(Dx9Context* context) {
    ASSERTMSG(context->device, "context->device");
    Dx9DevEndScene(context);
    // Resets with the window rectangle and desktop mode of the last update. A device already lost
    // is left to Dx9DevBeginScene.
    if (!context->devLost && !(context->adapterInfo.compatFlags & COMPAT_NO_REFRESH_RESET))
        Dx9DevCreateOrReset(context);
    return DDI_STATUS_OK;
}

int32_t Dx9DevDestroyWindow(Dx9Context* context) {
    if (context->devWindow) {
        // Destroy must deliver GR_WINDOW_NOTIFY_DESTROYED before it returns, because it is
        // Dx9DevWindowEvent that clears devWindow; the assertion checks this.
        context->devWindow->ops->Destroy(context->devWindow);
        ASSERTMSG(!context->devWindow, "!context->devWindow");
    }
    return DDI_STATUS_OK;
}

namespace {

// A switch to a mode by the window's keys: the previous mode comes back when the device
// cannot be had in the new one.
void SwitchMode(Dx9Context* context, uint32_t mode) {
    const uint32_t before = context->devMode;
    // The renderer core has to hear of the mode first, since Dx9DevUpdate asks it for the mode
    // again. The window is tested before each update because events during the previous one may
    // have cleared it.
    SetModeIndex(context, mode);
    if (context->devWindow && Dx9DevUpdate(context, DX9_UPDATE_RESET))
        return;
    if (mode == GR_MODE_FULLSCREEN) {
        // The requested refresh rate may be what the display refuses: the default next.
        const int32_t refresh = MetricOr(context, GR_METRIC_REFRESH_RATE, 0);
        SetMetric(context, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0);
        if (context->devWindow && Dx9DevUpdate(context, DX9_UPDATE_RESET))
            return;
        // The default rate did not help either, so the requested one is put back before the old
        // mode returns.
        SetMetric(context, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, static_cast<uint32_t>(refresh));
    }
    SetModeIndex(context, before);
    if (context->devWindow)
        Dx9DevUpdate(context, DX9_UPDATE_RESET);
}

}  // namespace

// Receives the window's events with the context given at creation. Events can arrive in the middle
// of Dx9DevUpdate, which moves and resizes the window itself, so several cases test s_updating.
void Dx9DevWindowEvent(void* param, const GrWindowNotify& notify) {
    auto* context = static_cast<Dx9Context*>(param);
    GrWindow* window = context->devWindow;
    switch (notify.kind) {
        case GR_WINDOW_NOTIFY_CREATED:
            if (Dx9BindGet())
                Dx9DevReadDesktopMode(context);
            break;
        case GR_WINDOW_NOTIFY_DESTROYED:
            context->devWindow = nullptr;
            context->devMonitor = 0;
            context->devMode = GR_MODE_HIDDEN;
            break;
        case GR_WINDOW_NOTIFY_MOVED:
            // Positions that come from this code's own moves or from minimising are not the user's
            // choice and must not reach the metrics.
            if (s_updating || !window || window->ops->IsMinimized(window))
                break;
            SetMetricMarked(context, GR_METRIC_WINDOW_X, notify.a);
            SetMetricMarked(context, GR_METRIC_WINDOW_Y, notify.b);
            // On another monitor the device must be made again there.
            if (context->devMode == GR_MODE_WINDOWED && window->ops->Monitor(window) != context->devMonitor)
                SetMetricMarked(context, GR_METRIC_WIDTH, MetricOr(context, GR_METRIC_WIDTH, 0));
            break;
        case GR_WINDOW_NOTIFY_RESIZED:
            if (s_updating)
                break;
            SetMetricMarked(context, GR_METRIC_WIDTH, notify.a);
            SetMetricMarked(context, GR_METRIC_HEIGHT, notify.b);
            break;
        case GR_WINDOW_NOTIFY_DISPLAY_CHANGED:
            // In full screen only the stored desktop mode is refreshed. In a window the device is
            // to be reset, but an update under way cannot be entered again, so the request waits
            // in pendingUpdate.
            if (context->devMode == GR_MODE_FULLSCREEN)
                Dx9DevReadDesktopMode(context);
            else if (context->devMode == GR_MODE_WINDOWED && s_updating)
                context->pendingUpdate = UPDATE_DISPLAY_CHANGE;
            else if (context->devMode == GR_MODE_WINDOWED)
                Dx9DevUpdate(context, UPDATE_DISPLAY_CHANGE);
            break;
        case GR_WINDOW_NOTIFY_FULLSCREEN: SwitchMode(context, GR_MODE_FULLSCREEN); break;
        case GR_WINDOW_NOTIFY_WINDOWED: SwitchMode(context, GR_MODE_WINDOWED); break;
        case GR_WINDOW_NOTIFY_TAB:
            if (context->perfHud)
                Dx9PerfHudSelect(context->perfHud, notify.a != 0);
            break;
        case GR_WINDOW_NOTIFY_SYSCHAR:
            if (context->perfHud)
                Dx9PerfHudKey(context->perfHud, static_cast<uint32_t>(notify.a) & 0xFF);
            break;
        default: break;
    }
}

// Releases the surface references before the device they belong to. With all set, device becomes
// null, so a later Dx9DevCreateOrReset would create a new one.
void Dx9DevReleaseSurfaces(Dx9Context* context, bool all) {
    ReleaseSurface(&context->backBufferSurface);
    ReleaseSurface(&context->depthSurface);
    ReleaseSurface(&context->readbackSurface);
    if (all && context->device) {
        D3d9DeviceRelease(context->device);
        context->device = nullptr;
    }
}

// Drops what must not be alive at a reset. With all set, as at destruction, the shaders go too.
void Dx9DevReleaseDefaultPool(Dx9Context* context, bool all) {
    if (all)
        Dx9ShaderDestroyAll(context);
    Dx9DeclCacheFree(context);
    Dx9BufferDestroyAll(context);
    Dx9TexReleaseAll(context, all);
    ReleaseSurface(&context->rtDepthSurface);
    context->rtDepthWidth = context->rtDepthHeight = 0;
}

// Teardown runs from dependents to owners: the performance display and pool resources, the
// surfaces, the device, the window and last the runtime reference. It also accepts a context whose
// creation failed part way, since the window and the reference are given back only if present.
int32_t Dx9DevDestroyHandler(Dx9Context* context) {
    ASSERTMSG(!s_updating, "!s_updating");
    s_updating = true;
    Dx9PerfHudFree(context->perfHud);
    context->perfHud = nullptr;
    Dx9DevReleaseDefaultPool(context, true);
    Dx9DevReleaseSurfaces(context, true);
    if (context->devWindow) {
        context->devWindow->ops->Destroy(context->devWindow);
        ASSERTMSG(!context->devWindow, "!context->devWindow");
    } else {
        ASSERTMSG(context->devMode == GR_MODE_HIDDEN, "context->devMode == GR_MODE_HIDDEN");
    }
    s_updating = false;
    // A creation refused before it bound the runtime has no reference to give back.
    if (context->bound)
        Dx9BindRelease();
    context->bound = false;
    return DDI_STATUS_OK;
}
