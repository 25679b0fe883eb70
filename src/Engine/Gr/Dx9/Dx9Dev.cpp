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
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool s_updating;
bool s_deviceInfoWritten;

GrWindow* RealCreateWindow(const char* title, uint32_t flags, GrWindowCallback callback, void* param) {
    return Win32WindowCreate(title, flags, callback, param);
}
void RealQueueMessage(OsWindowHandle window, uint32_t message) {
    OsInputQueueMessage(window, message, 0, 0);
}
const Dx9DevOs s_realOs = {RealCreateWindow, ExeTimeGetSystemTime, IoSleep,         ImeSetEnabled,
                           RealQueueMessage, OsInputCompactQueue,  ErrLogSection};
const Dx9DevOs* s_os = &s_realOs;

constexpr uint32_t MULTISAMPLE_TYPES[] = {0, 2, 3, 4, 8};
constexpr uint64_t FILETIME_PER_MS = 10000;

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

uint32_t SurfaceBytes(D3d9Surface* surface) {
    if (!surface)
        return 0;
    D3dSurfaceDesc desc;
    D3d9SurfaceGetDesc(surface, &desc);
    return desc.width * desc.height * Dx9FormatBits(desc.format) / 8;
}

void WriteDeviceInfo(Dx9Context* context) {
    if (s_deviceInfoWritten)
        return;
    s_deviceInfoWritten = true;
    D3dAdapterIdentifier id;
    DX9_CHECK(D3d9GetAdapterIdentifier(Dx9BindGet(), context->adapterInfo.adapter, 0, &id));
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
    context->softwareVertexProcessing = 1;
    return true;
}

}  // namespace

const Dx9DevOs* Dx9DevSetOs(const Dx9DevOs* os) {
    const Dx9DevOs* before = s_os;
    s_os = os ? os : &s_realOs;
    return before;
}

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
    if (context->adapterInfo.devCaps & DEVCAPS_VERTEX_SHADERS)
        context->maxSkinBones = (context->adapterInfo.vsConstCount - 53) / 3;
    return DDI_STATUS_OK;
}

bool Dx9DevCreateOrReset(Dx9Context* context) {
    Dx9DevReleaseDefaultPool(context, false);
    const Dx9AdapterInfo& a = context->adapterInfo;
    const bool fullScreen = context->devMode == GR_MODE_FULLSCREEN;
    D3dPresentParameters params{};
    params.backBufferFormat = context->desktopMode.format;
    if (fullScreen) {
        const uint32_t desktopBits = Dx9FormatBits(context->desktopMode.format);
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

    std::vector<uint32_t> depthFormats = {D3DFMT_D24S8, D3DFMT_D16};
    if (!fullScreen && (a.compatFlags & COMPAT_WINDOWED_DEPTH16))
        depthFormats = {D3DFMT_D16};
    const bool reset = context->device != nullptr;
    bool made = false;
    if (reset) {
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
    context->stencilAvailable = params.autoDepthStencilFormat == D3DFMT_D24S8;
    context->devLost = 0;
    if (fullScreen)
        DX9_CHECK(D3d9DeviceSetDialogBoxMode(context->device, dialogBoxMode != 0));
    DX9_CHECK(D3d9DeviceGetDisplayMode(context->device, 0, &context->displayMode));
    context->depthFormat = params.autoDepthStencilFormat;
    context->multisampleType = params.multiSampleType;
    context->multisampleQuality = params.multiSampleQuality;
    context->videoMemory = a.videoMemory;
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
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    D3d9DeviceSetGammaRamp(context->device, 0, 0, &ramp);
}

bool Dx9DevUpdate(Dx9Context* context, uint32_t flags) {
    ASSERTMSG(!s_updating, "!s_updating");
    if (!(flags & DX9_UPDATE_RESET))
        return context->device != nullptr;
    s_updating = true;
    const bool ok = Dx9DevCreateOrReset(context);
    s_updating = false;
    return ok;
}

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

namespace {

void EndScene(Dx9Context* context) {
    if (!context->inScene)
        return;
    D3d9DeviceEndScene(context->device);
    context->inScene = 0;
}

}  // namespace

int32_t Dx9DevPresent(Dx9Context* context, const DdiCmdPresent* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (!context->devWindow)
        return DDI_STATUS_OK;
    EndScene(context);
    const D3dDisplayMode& d = context->displayMode;
    const bool wide = d.format == D3DFMT_R8G8B8 || d.format == D3DFMT_A8R8G8B8 || d.format == D3DFMT_X8R8G8B8;
    const uint32_t bytes = d.width * d.height * (wide ? 4 : 2) + SurfaceBytes(context->backBufferSurface) +
                           SurfaceBytes(context->depthSurface) + SurfaceBytes(context->rtDepthSurface);
    AddCounter(GR_COUNTER_VIDMEM_RESOURCES, context->frameTextureBytes);
    AddCounter(GR_COUNTER_VIDMEM_TOTAL, bytes + context->frameTextureBytes);
    ReleaseSurface(&context->backBufferSurface);
    ReleaseSurface(&context->depthSurface);
    if (!cmd->value) {
        if (D3d9DevicePresent(context->device) == D3DERR_DEVICELOST)
            context->devLost = 1;
        if (context->frameIntervalMs) {
            // The next frame is measured from before this sleep, so the sleep itself
            // counts toward it.
            const uint64_t now = s_os->SystemTime();
            const uint64_t elapsed = (now - context->lastPresentTime) / FILETIME_PER_MS;
            if (elapsed < context->frameIntervalMs)
                s_os->Sleep(context->frameIntervalMs - static_cast<uint32_t>(elapsed));
            context->lastPresentTime = now;
        }
    }
    Dx9BufferFrame(context);
    Dx9TexBudget(context, bytes);
    context->frameNumber = context->frameNumber == UINT32_MAX ? 1 : context->frameNumber + 1;
    context->frameTextureBytes = 0;
    s_os->CompactQueue(WindowHandle(context));
    if (context->driverError) {
        context->driverError = 0;
        s_os->QueueMessage(WindowHandle(context), DX9_MSG_DRIVER_ERROR);
    }
    return DDI_STATUS_OK;
}

int32_t Dx9DevRefresh(Dx9Context* context) {
    ASSERTMSG(context->device, "context->device");
    EndScene(context);
    if (!context->devLost && !(context->adapterInfo.compatFlags & COMPAT_NO_REFRESH_RESET))
        Dx9DevCreateOrReset(context);
    return DDI_STATUS_OK;
}

int32_t Dx9DevDestroyWindow(Dx9Context* context) {
    if (context->devWindow) {
        context->devWindow->ops->Destroy(context->devWindow);
        ASSERTMSG(!context->devWindow, "!context->devWindow");
    }
    return DDI_STATUS_OK;
}

void Dx9DevWindowEvent(void* param, const GrWindowNotify& notify) {
    auto* context = static_cast<Dx9Context*>(param);
    if (notify.kind == GR_WINDOW_NOTIFY_DESTROYED) {
        context->devWindow = nullptr;
        context->devMode = GR_MODE_HIDDEN;
    }
}

void Dx9DevReleaseSurfaces(Dx9Context* context, bool all) {
    ReleaseSurface(&context->backBufferSurface);
    ReleaseSurface(&context->depthSurface);
    ReleaseSurface(&context->readbackSurface);
    if (all && context->device) {
        D3d9DeviceRelease(context->device);
        context->device = nullptr;
    }
}

void Dx9DevReleaseDefaultPool(Dx9Context* context, bool all) {
    if (all)
        Dx9ShaderDestroyAll(context);
    Dx9DeclCacheFree(context);
    Dx9BufferDestroyAll(context);
    Dx9TexReleaseAll(context, all);
    ReleaseSurface(&context->rtDepthSurface);
    context->rtDepthWidth = context->rtDepthHeight = 0;
}

int32_t Dx9DevDestroyHandler(Dx9Context* context) {
    ASSERTMSG(!s_updating, "!s_updating");
    s_updating = true;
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
