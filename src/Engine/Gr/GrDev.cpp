// The device object: creation, destruction, modes, metrics and dirty state, and the
// device slots of the callback table.
#include "Engine/Gr/GrDev.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPerfInt.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr uint32_t DEVICE_TAG = FourCC("grdv");

// Probing skips a back end that reports this capability.
constexpr uint32_t GR_CAPS_NOT_DEFAULT = 0x80000;

// Indexed by metric: the state bits to resend when that metric changes. Metrics may share a bit,
// as window x and y share 0x400, so changing either resends both. A metric with 0 is stored but
// triggers no state update.
constexpr uint32_t kMetricDirtyBits[GR_METRICS] = {
    0x1, 0x4, 0x8, 0x10, 0x20, 0x100, 0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000, 0x4000,
    0x8000, 0x20000, 0x800, GR_DIRTY_BORDERLESS | 0x2000 | 0x400, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// These checks tie the table's order to the metric enum; a metric inserted in the middle without
// its entry here shifts the values and should fail them.
static_assert(kMetricDirtyBits[GR_METRIC_BORDERLESS] == 0x82400);
static_assert(kMetricDirtyBits[GR_METRIC_WINDOW_X] == 0x400 && kMetricDirtyBits[GR_METRIC_WINDOW_Y] == 0x400);
static_assert(kMetricDirtyBits[GR_METRIC_REFRESH_RATE] == 0x800 && kMetricDirtyBits[GR_METRIC_VERTICAL_SYNC] == 0x800);

constexpr int32_t GR_SHADER_QUALITY_DEFAULT = 3;

// Not an owning pointer: the first device created successfully fills it, GrDeviceSetDefault
// replaces it and the destructor clears it.
CGrDevice* s_defaultDevice;
// Counted in the constructor, so a device whose creation fails is included until it is deleted.
uint32_t s_liveDevices;
uint32_t s_defaultInterface;  // 0 until probed

// The mode and metric getters call this first, since applying state lets the back end write real
// values back through the callback table. Inside a frame nothing is sent, and the getters then
// return what is stored. A failed send is ignored here; the dirty bits stay for the next try.
void SendStateIfIdle(CGrDevice* device) {
    if (!device->InFrame() && device->m_dirty)
        GrDevSendStateObj(device);
}

// Dirty bits describe the current mode only. A value stored for another mode needs no mark,
// because GrDeviceSetMode marks everything when that mode is selected.
void SetMetricValue(CGrDevice* device, uint32_t mode, uint32_t metric, int32_t value, bool mark) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    device->m_metrics[mode][metric] = value;
    device->m_metricValid[mode] |= uint32_t{1} << metric;
    if (mark && mode == device->m_mode)
        device->m_dirty |= kMetricDirtyBits[metric];
}

// Returns 0 both for a metric never set and for a stored 0; IGrDeviceGetMetric tells the two
// apart.
int32_t ReadMetric(const CGrDevice* device, uint32_t mode, uint32_t metric) {
    // The range test comes first because m_mode equals GR_MODES while no mode is selected, which
    // would index past the arrays.
    if (mode >= GR_MODES || !(device->m_metricValid[mode] & (uint32_t{1} << metric)))
        return 0;
    return device->m_metrics[mode][metric];
}

// For commands whose payload is one word. The flush also sends whatever was queued on the device
// before, and its result is the caller's answer.
bool QueueAndFlush(CGrDevice* device, uint32_t cmdType, uint32_t value) {
    auto* cmd = static_cast<DdiCmdFlag*>(GrDevCommandAllocObj(device, GR_QUEUE_RENDER, sizeof(DdiCmdFlag)));
    cmd->hdr.cmd = cmdType;
    cmd->value = value;
    return GrDevFlushObj(device);
}

}  // namespace

// ---- The object ----

CGrDevice::CGrDevice() : CIGrIdObject(DDI_TYPE_DEVICE) {
    // Shader quality is the one metric that is valid from the start, in every mode.
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        m_metrics[mode][GR_METRIC_SHADER_QUALITY] = GR_SHADER_QUALITY_DEFAULT;
        m_metricValid[mode] = uint32_t{1} << GR_METRIC_SHADER_QUALITY;
    }
    // Gives the stack a default entry at its base.
    m_hazeStack.Append(GrHaze{});
    ++s_liveDevices;

    static const char16_t* const kSeries[] = {u"Time", u"Smooth time"};
    static const uint32_t kColors[] = {0xFF4040FF, 0xFFFFFF00};
    static const float kRange[2] = {0.0f, 100.0f};
    m_frameGraph = IGrPerfGraphCreate(u"Frame Time (ms)", 2, kSeries, kColors, kRange, 0, nullptr);
}

// The order matters: the hooks and the destroy command need the device's id, and the back end may
// call the table with it during the flush, so the id is freed only afterwards. The objects the
// device holds are released after the back end has handled the destroy command.
CGrDevice::~CGrDevice() {
    IGrDevRunHook(GR_DEV_HOOK_RELEASE_RENDER_QUEUE, m_id);
    IGrDevRunHook(GR_DEV_HOOK_FONT_FRAME_UPDATE, 0);
    auto* cmd = static_cast<DdiCmdRecord*>(GrDevCommandAllocObj(this, GR_QUEUE_RENDER, sizeof(DdiCmdRecord)));
    cmd->cmd = DDI_CMD_DESTROY_DEVICE;
    GrDevFlushObj(this);
    IGrIdDeviceFree(m_id);

    if (m_debugHook)
        RefObjectRelease(m_debugHook);
    for (CIGrTexture* texture : {m_cursor, m_colorTarget, m_depthTarget})
        if (texture)
            RefObjectRelease(texture);
    m_debugHook = nullptr;
    m_cursor = m_colorTarget = m_depthTarget = nullptr;
    MemFree(m_title);
    IGrIdObjectRelease(m_frameGraph);
    // No other live device takes over. Until one is created or GrDeviceSetDefault is called, a
    // null handle has nothing to resolve to.
    if (s_defaultDevice == this)
        s_defaultDevice = nullptr;
    // Frustums are shared between devices, so they go with the last one.
    if (!--s_liveDevices) {
        IGrTransDestroyFrustums();
        IGrDevRunHook(GR_DEV_HOOK_GLYPH_CACHE_AGE, 1);
    }
}

uint32_t IGrDeviceGetCount() {
    return s_liveDevices;
}

// A null handle stands for the default device, which must then exist; other handles are checked
// against the tag and the type.
CGrDevice* GrDevFromHandle(HGrDevice device) {
    if (!device) {
        ASSERT(s_defaultDevice);
        return s_defaultDevice;
    }
    return static_cast<CGrDevice*>(IGrIdObjectFromHandle(device, DEVICE_TAG, DDI_TYPE_DEVICE));
}

// For the callback slots, which get the device index that back ends use instead of a handle.
CGrDevice* IGrDevFromId(uint32_t device) {
    return static_cast<CGrDevice*>(IGrIdObjectDeref(DDI_TYPE_DEVICE, device));
}

// ---- Creation and identity ----

HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice templateDevice) {
    CGrDevice* templ =
        templateDevice
            ? static_cast<CGrDevice*>(IGrIdObjectFromHandle(templateDevice, DEVICE_TAG, DDI_TYPE_DEVICE))
            : nullptr;
    // The constructor already registers the device and counts it as live, so the failure path
    // below has to delete it.
    auto* device = new CGrDevice;
    if (interfaceId == GR_INTERFACE_DEFAULT)
        interfaceId = GrDevDefaultInterface();
    device->m_interfaceId = interfaceId;
    if (templ) {
        // The template passes on the metrics of all modes, their valid bits, the current mode and
        // the title. Its shader constants, haze and debug mode are not copied. This has to come
        // before the create command, since the back end can read these fields through the
        // callbacks while it handles that command.
        MemCopy(device->m_metrics, templ->m_metrics, sizeof(device->m_metrics));
        MemCopy(device->m_metricValid, templ->m_metricValid, sizeof(device->m_metricValid));
        device->m_mode = templ->m_mode;
        ASSERTMSG(!device->m_title, "!m_title");
        if (templ->m_title)
            device->m_title = StrDupAnsi(templ->m_title);
    }

    auto* cmd = static_cast<DdiCmdCreateDevice*>(
        GrDevCommandAllocObj(device, GR_QUEUE_RENDER, sizeof(DdiCmdCreateDevice)));
    cmd->hdr.cmd = DDI_CMD_CREATE_DEVICE;
    cmd->adapter = adapter;
    cmd->callbacks = GrDdiGetCallbacks();
    // The back end creates its device inside this flush. On failure the destructor runs in full,
    // so a destroy command still follows and the live count drops again.
    if (!GrDevFlushObj(device)) {
        delete device;
        return nullptr;
    }

    // Done only after success, so a failed device never becomes the default.
    if (!s_defaultDevice)
        s_defaultDevice = device;
    ASSERT(PropIsInteractive());
    return HandleCreate(device, "HGrDevice", DEVICE_TAG, nullptr, nullptr);
}

bool GrDeviceIsCreated() {
    return s_defaultDevice != nullptr;
}

// A null handle would resolve to the present default and change nothing, hence the assert.
void GrDeviceSetDefault(HGrDevice device) {
    ASSERT(device);
    s_defaultDevice = GrDevFromHandle(device);
}

uint32_t GrDeviceGetInterface(HGrDevice device) {
    return GrDevFromHandle(device)->m_interfaceId;
}

uint32_t GrDeviceGetDebugMode(HGrDevice device) {
    return GrDevFromHandle(device)->m_debugMode;
}

uint32_t GrDeviceGetResetCount(HGrDevice device) {
    return GrDevFromHandle(device)->m_resetCount;
}

bool GrDeviceQueryAdapter(uint32_t interfaceId, uint32_t adapter, uint32_t nameChars, char16_t* name,
                          uint32_t* caps, uint32_t* value) {
    // The outputs are emptied first, so a caller that ignores a false result still reads an empty
    // name and zeros.
    if (nameChars && name)
        name[0] = 0;
    if (caps)
        *caps = 0;
    if (value)
        *value = 0;
    if (interfaceId == GR_INTERFACE_DEFAULT)
        interfaceId = GrDevDefaultInterface();
    // This goes straight to the interface, with device index 0, because adapters can be queried
    // before any device exists. No queue is involved, so the size word is filled in here.
    DdiCmdGetAdapterInfo cmd{};
    cmd.hdr = {sizeof(cmd), DDI_CMD_GET_ADAPTER_INFO};
    cmd.adapter = adapter;
    cmd.nameCapacity = nameChars;
    cmd.name = name;
    cmd.caps = caps;
    cmd.value = value;
    return GrDevCallInterface(interfaceId, 0, sizeof(cmd), &cmd) == DDI_STATUS_OK;
}

// An adapter or mode index out of range gives an error status, so this returns false with all four
// outputs zeroed beforehand. A caller can count mode up from 0 until that happens.
bool GrDeviceEnumModes(uint32_t interfaceId, uint32_t adapter, uint32_t mode, uint32_t* width, uint32_t* height,
                       uint32_t* colorBits, uint32_t* refreshRate) {
    ASSERT(width);
    ASSERT(height);
    ASSERT(refreshRate);
    ASSERT(colorBits);
    *width = *height = *colorBits = *refreshRate = 0;
    if (interfaceId == GR_INTERFACE_DEFAULT)
        interfaceId = GrDevDefaultInterface();
    DdiCmdGetDisplayMode cmd{};
    cmd.hdr = {sizeof(cmd), DDI_CMD_GET_DISPLAY_MODE};
    cmd.adapter = adapter;
    cmd.mode = mode;
    cmd.width = width;
    cmd.height = height;
    cmd.colorBits = colorBits;
    cmd.refreshRate = refreshRate;
    return GrDevCallInterface(interfaceId, 0, sizeof(cmd), &cmd) == DDI_STATUS_OK;
}

// Runs the probe once and keeps the answer until GrDevShutdown. Interface id 0 means "default" and
// is never a result, so it can serve as the mark for not yet probed.
uint32_t GrDevDefaultInterface() {
    if (s_defaultInterface)
        return s_defaultInterface;
    // GLES3 when no probed back end qualifies: the one Linux always has.
    uint32_t chosen = GR_INTERFACE_GLES3;
    // The first interface that answers OK for adapter 0 without the excluding capability wins. The
    // null interface answers DDI_STATUS_NULL and so drops out; DX9 is preferred to GLES3 when both
    // qualify.
    for (uint32_t interfaceId : {GR_INTERFACE_NULL, GR_INTERFACE_DX9, GR_INTERFACE_GLES3}) {
        uint32_t caps = 0;
        DdiCmdGetAdapterInfo cmd{};
        cmd.hdr = {sizeof(cmd), DDI_CMD_GET_ADAPTER_INFO};
        cmd.caps = &caps;
        if (GrDevCallInterface(interfaceId, 0, sizeof(cmd), &cmd) == DDI_STATUS_OK && !(caps & GR_CAPS_NOT_DEFAULT)) {
            chosen = interfaceId;
            break;
        }
    }
    // The fallback is stored as well, so a probe in which nothing qualified isn't repeated.
    s_defaultInterface = chosen;
    return chosen;
}

// Gives DDI_INVALID_ID when there is no default device.
uint32_t GrDevGetDefaultId() {
    return s_defaultDevice ? s_defaultDevice->m_id : DDI_INVALID_ID;
}

// All devices must be gone by now. Clearing the stored interface makes the next use probe again.
void GrDevShutdown() {
    ASSERT(!s_liveDevices);
    s_defaultInterface = 0;
}

// ---- Modes, metrics and state ----

uint32_t GrDevMetricDirtyBits(uint32_t metric) {
    ASSERT(metric < GR_METRICS);
    return kMetricDirtyBits[metric];
}

// The result is GR_MODES while no mode is selected.
uint32_t GrDeviceGetMode(HGrDevice device) {
    CGrDevice* devicePtr = GrDevFromHandle(device);
    SendStateIfIdle(devicePtr);
    return devicePtr->m_mode;
}

void GrDeviceSetMode(HGrDevice device, uint32_t mode) {
    ASSERT(mode < GR_MODES);
    CGrDevice* devicePtr = GrDevFromHandle(device);
    // Selecting the current mode again must not mark anything, or it would cause a full state
    // update for nothing.
    if (mode == devicePtr->m_mode)
        return;
    devicePtr->m_mode = mode;
    // Any metric may differ between two modes, so all state is resent.
    devicePtr->m_dirty |= GR_DIRTY_ALL;
}

int32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric) {
    ASSERT(metric < GR_METRICS);
    CGrDevice* devicePtr = GrDevFromHandle(device);
    SendStateIfIdle(devicePtr);
    return ReadMetric(devicePtr, devicePtr->m_mode, metric);
}

int32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    CGrDevice* devicePtr = GrDevFromHandle(device);
    SendStateIfIdle(devicePtr);
    return ReadMetric(devicePtr, mode, metric);
}

void GrDeviceSetMetric(HGrDevice device, uint32_t mode, uint32_t metric, int32_t value) {
    // These two limits can't be set through this call; GrDevSetMetricValue and the callback slot
    // do accept them.
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CX);
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CY);
    SetMetricValue(GrDevFromHandle(device), mode, metric, value, true);
}

void GrDevSetMetricValue(HGrDevice device, uint32_t mode, uint32_t metric, int32_t value, bool mark) {
    SetMetricValue(GrDevFromHandle(device), mode, metric, value, mark);
}

void GrDeviceSetTitle(HGrDevice device, const char16_t* title) {
    ASSERT(title);
    CGrDevice* devicePtr = GrDevFromHandle(device);
    uint32_t bytes = StrLen(title) * 3 + 1;  // UTF-8 takes at most 3 bytes per UTF-16 unit
    auto* narrow = static_cast<char*>(MEMALLOC(bytes, 0));
    OsStrToNarrow(narrow, bytes, title);
    // The old string is freed here, so a pointer from IGrDeviceGetTitle holds only until the next
    // title is set.
    MemFree(devicePtr->m_title);
    devicePtr->m_title = narrow;
    devicePtr->m_dirty |= GR_DIRTY_TITLE;
}

void GrDeviceSetConstant(HGrDevice device, uint32_t index, const float value[4]) {
    CGrDevice* devicePtr = GrDevFromHandle(device);
    TArray<GrDevConstant>& constants = devicePtr->m_constants;
    // Setting index 5 when there are 2 constants grows the array to 6 and zeroes entries 2 to 5.
    // The back end is given the whole array, so the skipped entries must hold defined values.
    if (index >= constants.Count()) {
        uint32_t old = constants.Count();
        constants.Grow(index + 1, index + 1);
        MemZero(constants.Ptr() + old, (index + 1 - old) * sizeof(GrDevConstant));
    }
    // No dirty bit is set: constants aren't part of the applied state, and the back end fetches
    // them through IGrDeviceGetConstants.
    MemCopy(constants[index].value, value, sizeof(GrDevConstant));
}

// With nothing dirty this succeeds without contacting the back end. The bits are cleared only
// after a successful flush, so a failed update is tried again by the next call.
bool GrDevSendStateObj(CGrDevice* device) {
    if (!device->m_dirty)
        return true;
    bool ok = QueueAndFlush(device, DDI_CMD_APPLY_STATE, device->m_dirty);
    if (ok)
        device->m_dirty = 0;
    return ok;
}

bool GrDevSendState(HGrDevice device) {
    return GrDevSendStateObj(GrDevFromHandle(device));
}

// Must not be called inside a subframe. Unlike the getters, it reports whether the state was
// applied.
bool GrDeviceValidate(HGrDevice device) {
    CGrDevice* ptr = GrDevFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    return GrDevSendStateObj(ptr);
}

bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material) {
    CGrDevice* devicePtr = GrDevFromHandle(device);
    ASSERT(devicePtr);
    ASSERT(!devicePtr->InSubFrame());
    CIGrMaterial* materialPtr = IGrMaterialFromHandle(material);
    ASSERT(materialPtr);
    // A material that isn't ready gives false without any command being sent, so the caller may
    // ask again later.
    if (!IGrMaterialIsReadyObject(materialPtr))
        return false;
    // Only shaderId is used; the others are there because the query fills them all.
    uint32_t shaderId, stateFlags, collageId, materialFlags, sortOrder;
    IGrMaterialGetRenderInfo(materialPtr, &shaderId, &stateFlags, &collageId, &materialFlags, &sortOrder);
    return QueueAndFlush(devicePtr, DDI_CMD_PREPARE_MATERIAL, shaderId);
}

bool GrDeviceDisableCaps(HGrDevice device, uint32_t bits) {
    return QueueAndFlush(GrDevFromHandle(device), DDI_CMD_DISABLE_CAPS, bits);
}

// Same lookup as ReadMetric, but falls back to the default of 3 instead of 0 when no mode is
// selected or the metric was never set.
uint32_t IGrDeviceGetShaderQuality(uint32_t device) {
    CGrDevice* devicePtr = IGrDevFromId(device);
    uint32_t mode = devicePtr->m_mode;
    if (mode < GR_MODES && devicePtr->m_metricValid[mode] & (uint32_t{1} << GR_METRIC_SHADER_QUALITY))
        return static_cast<uint32_t>(devicePtr->m_metrics[mode][GR_METRIC_SHADER_QUALITY]);
    return GR_SHADER_QUALITY_DEFAULT;
}

// ---- Device slots of the callback table: they read or write fields, nothing more ----

void IGrDeviceGetConstants(uint32_t device, uint32_t* count, const float** values) {
    CGrDevice* devicePtr = IGrDevFromId(device);
    *count = devicePtr->m_constants.Count();
    *values = reinterpret_cast<const float*>(devicePtr->m_constants.Ptr());
}

bool IGrDeviceGetMetric(uint32_t device, uint32_t metric, int32_t* value) {
    CGrDevice* devicePtr = IGrDevFromId(device);
    uint32_t mode = devicePtr->m_mode;
    // A mode must be selected before a back end asks for metrics; IGrDeviceGetMode tells whether
    // one is.
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    if (!(devicePtr->m_metricValid[mode] & (uint32_t{1} << metric)))
        return false;
    *value = devicePtr->m_metrics[mode][metric];
    return true;
}

bool IGrDeviceGetMode(uint32_t device, uint32_t* mode) {
    CGrDevice* devicePtr = IGrDevFromId(device);
    // GR_MODES, one past the last mode, stands for no selection.
    if (devicePtr->m_mode == GR_MODES)
        return false;
    *mode = devicePtr->m_mode;
    return true;
}

uint32_t IGrDeviceGetState(uint32_t device) {
    return IGrDevFromId(device)->m_state;
}

const char* IGrDeviceGetTitle(uint32_t device) {
    CGrDevice* devicePtr = IGrDevFromId(device);
    return devicePtr->m_title ? devicePtr->m_title : "Untitled";
}

// With mark, a new refresh rate in the current mode sets bit 0x800; without it, the value is only
// recorded and causes no further state update.
void IGrDeviceSetMetric(uint32_t device, uint32_t mode, uint32_t metric, int32_t value, bool mark) {
    ASSERT(mode < GR_MODES);
    SetMetricValue(IGrDevFromId(device), mode, metric, value, mark);
}

// Differs from GrDeviceSetMode in that the caller decides about the dirty bits: without markAll
// the switch itself asks for no new state update.
void IGrDeviceSetModeIndex(uint32_t device, uint32_t mode, bool markAll) {
    ASSERT(mode < GR_MODES);
    CGrDevice* devicePtr = IGrDevFromId(device);
    if (mode == devicePtr->m_mode)
        return;
    devicePtr->m_mode = mode;
    if (markAll)
        devicePtr->m_dirty |= GR_DIRTY_ALL;
}

// Code that keeps the value of GrDeviceGetResetCount can compare it later to notice that a reset
// took place.
void IGrDeviceNotifyReset(uint32_t device) {
    CGrDevice* devicePtr = IGrDevFromId(device);
    ++devicePtr->m_resetCount;
    devicePtr->m_skipPresent = true;
}
