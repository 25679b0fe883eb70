// The graphics device: the one front end through which the client draws.
// A device owns a back-end device context chosen by interface id, keeps what the back
// end reads (three modes of 26 metrics with valid masks, a title, shader constants, the
// haze stack) and turns every request into command records (GrDdi.h) in three queues that
// GrDevFlush hands, in order, to the back end's entry on the caller's thread. State changes
// are collected in one dirty word and sent as DDI_CMD_APPLY_STATE; the word is cleared only
// after a flush succeeded, so a failed send is retried at the next occasion.
// There is no render thread: every device operation, flush and back-end call runs on the
// thread that drives the frames. A null HGrDevice means the default device (the first one
// created, or the one named by GrDeviceSetDefault); bad arguments are fatal.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"

#include <cstdint>

using HGrDevice = HandleRec*;
using HGrMaterial = HandleRec*;

// Modes, each with its own metrics.
enum : uint32_t {
    GR_MODE_FULLSCREEN = 0,
    GR_MODE_HIDDEN = 1,
    GR_MODE_WINDOWED = 2,
    GR_MODES = 3,  // also: no mode selected
};

// Metrics (unnamed ones are settings between the option dialogs and the back ends).
enum : uint32_t {
    GR_METRIC_COLOR_BITS = 0,
    GR_METRIC_DIALOG_BOX_MODE = 2,  // a lockable back buffer with dialog boxes in full screen
    GR_METRIC_FRAME_RATE = 3,
    GR_METRIC_GAMMA = 4,
    GR_METRIC_MULTISAMPLE = 5,
    GR_METRIC_WINDOW_X = 6,
    GR_METRIC_WINDOW_Y = 7,
    GR_METRIC_REFRESH_RATE = 8,
    GR_METRIC_SHADER_QUALITY = 9,
    GR_METRIC_WIDTH = 10,
    GR_METRIC_HEIGHT = 11,
    GR_METRIC_TEX_FILTER_MODE = 12,
    GR_METRIC_TEXTURE_LOD = 13,
    GR_METRIC_TRILINEAR = 14,
    GR_METRIC_VERTICAL_SYNC = 15,
    GR_METRIC_BORDERLESS = 16,
    GR_METRIC_DEVICE_ID = 17,  // the adapter's PCI device id (0 when unknown)
    GR_METRIC_VENDOR_ID = 18,  // the adapter's PCI vendor id (0 when unknown)
    GR_METRIC_CAPS = 19,
    GR_METRIC_FAMILY_DEFAULT0 = 20,  // the adapter family's two default settings
    GR_METRIC_FAMILY_DEFAULT1 = 21,
    GR_METRIC_DISPLAY_REFRESH = 22,  // the display mode's refresh rate (0 when unknown)
    GR_METRIC_TEXTURE_MAX_CX = 23,  // written by the back end only
    GR_METRIC_TEXTURE_MAX_CY = 24,  // written by the back end only
    GR_METRIC_VIDEO_MEMORY = 25,
    GR_METRICS = 26,
};

inline constexpr uint32_t GR_DEBUGS = 6;

// Dirty bits of DDI_CMD_APPLY_STATE besides those of the metrics (GrDevMetricDirtyBits).
enum : uint32_t {
    GR_DIRTY_CLIP_PLANES = 0x2,
    GR_DIRTY_HAZE = 0x40,
    GR_DIRTY_TITLE = 0x10000,
    GR_DIRTY_VIEWPORT = 0x40000,
    GR_DIRTY_BORDERLESS = 0x80000,  // set only by a change of GR_METRIC_BORDERLESS
    GR_DIRTY_ALL = 0xFFFFFFFF & ~GR_DIRTY_BORDERLESS,
};

// ---- Creation and identity ----
// A new device on an interface (GR_INTERFACE_DEFAULT: the probed default) and adapter,
// copying modes, metrics and title of a template device when one is given; null when the
// back end refuses it. The first device becomes the default.
HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice templateDevice);
// Whether a default device exists.
bool GrDeviceIsCreated();
// Makes a device (not null) the default.
void GrDeviceSetDefault(HGrDevice device);
uint32_t GrDeviceGetInterface(HGrDevice device);
uint32_t GrDeviceGetDebugMode(HGrDevice device);
// Raised when the back end reset its device; callers compare it to rebuild render targets.
uint32_t GrDeviceGetResetCount(HGrDevice device);
// Asks an interface (0: the default) about an adapter; outputs are cleared first. True on status 0.
bool GrDeviceQueryAdapter(uint32_t interfaceId, uint32_t adapter, uint32_t nameChars, char16_t* name,
                          uint32_t* caps, uint32_t* value);
// A display mode of an adapter; all outputs required and cleared first. True when it exists.
bool GrDeviceEnumModes(uint32_t interfaceId, uint32_t adapter, uint32_t mode, uint32_t* width, uint32_t* height,
                       uint32_t* colorBits, uint32_t* refreshRate);

// ---- Modes, metrics and state ----
// Reads (GrDeviceGetMode, GrDeviceGetMetric) first send dirty state when not in a frame.
uint32_t GrDeviceGetMode(HGrDevice device);  // GR_MODES while none is selected
// Selects a mode; a different one makes all state but GR_DIRTY_BORDERLESS dirty.
void GrDeviceSetMode(HGrDevice device, uint32_t mode);
// A metric of the current mode; 0 when it has no value or no mode is selected.
int32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric);
// A metric of a given mode; 0 when it has no value.
int32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric);
// Stores a metric (not the texture limits); in the current mode it marks its dirty bits.
void GrDeviceSetMetric(HGrDevice device, uint32_t mode, uint32_t metric, int32_t value);
// Sets the title (required), kept as UTF-8.
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);
// Stores a shader constant (index from the shader-constant registry), growing the array.
void GrDeviceSetConstant(HGrDevice device, uint32_t index, const float value[4]);
// Sends the dirty state; true when nothing was dirty or the flush succeeded. Not in a sub-frame.
bool GrDeviceValidate(HGrDevice device);
// Has the back end build a ready material's programs (DDI_CMD_PREPARE_MATERIAL) and flushes;
// false without sending anything when the material is not ready. Not in a sub-frame.
bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);
// Queues DDI_CMD_DISABLE_CAPS and flushes; the flush result.
bool GrDeviceDisableCaps(HGrDevice device, uint32_t bits);

// ---- Internal operations of the renderer ----
// The dirty bits a change of a metric in the current mode sets.
uint32_t GrDevMetricDirtyBits(uint32_t metric);
// Stores a metric and its valid bit; with mark, in the current mode, marks its dirty bits.
void GrDevSetMetricValue(HGrDevice device, uint32_t mode, uint32_t metric, int32_t value, bool mark);
// Queues the dirty word (if any) and flushes; clears it on success. The flush result.
bool GrDevSendState(HGrDevice device);
// The default interface: probed once per process (3, 1, 2: the first answering adapter
// info with status 0 and without capability 0x80000), else GLES3.
uint32_t GrDevDefaultInterface();
// The default device's DDI id, or DDI_INVALID_ID.
uint32_t GrDevGetDefaultId();
// Shader quality of a device by DDI id: its metric in the current mode, else 3.
uint32_t IGrDeviceGetShaderQuality(uint32_t device);
// Devices alive; when the last one goes, the frustum snapshots are destroyed with it.
uint32_t IGrDeviceGetCount();

// ---- Device slots of the callback table (GrDdiCallbacks 2-9), by device index ----
void IGrDeviceGetConstants(uint32_t device, uint32_t* count, const float** values);
bool IGrDeviceGetMetric(uint32_t device, uint32_t metric, int32_t* value);
bool IGrDeviceGetMode(uint32_t device, uint32_t* mode);
uint32_t IGrDeviceGetState(uint32_t device);
const char* IGrDeviceGetTitle(uint32_t device);
void IGrDeviceSetMetric(uint32_t device, uint32_t mode, uint32_t metric, int32_t value, bool mark);
void IGrDeviceSetModeIndex(uint32_t device, uint32_t mode, bool markAll);
void IGrDeviceNotifyReset(uint32_t device);

// ---- Command stream ----
// A new record of size bytes (rounded up to DDI_RECORD_ALIGN) at the end of a queue, its
// size word written and the rest zeroed; the caller writes type and payload at once. A
// record for the queue being flushed goes to the next queue ((queue + 1) mod 3).
void* GrDevCommandAlloc(HGrDevice device, uint32_t queue, uint32_t size);
// The same for a device known by its DDI id.
void* IGrDevCommandAlloc(uint32_t device, uint32_t queue, uint32_t size);
// Hands the queues (releases, updates, rendering) to the back end and empties them.
// True when every queue handed over was accepted, or all were empty.
bool GrDevFlush(HGrDevice device);
// Hands a buffer straight to an interface's entry (requests that pass no queue).
int32_t GrDevCallInterface(uint32_t interfaceId, uint32_t device, uint32_t byteCount, const void* buffer);

// The back-end entry of each interface id (slot 0 unused). The default table has the null
// entry for GR_INTERFACE_NULL and an entry answering DDI_STATUS_UNAVAILABLE for a back end
// this program does not have.
struct GrDdiEntryTable {
    GrDdiEntry entry[GR_INTERFACES];
};
// Replaces the table (null: the default one); returns the one in use before.
const GrDdiEntryTable* GrDevSetEntryTable(const GrDdiEntryTable* table);

// ---- Frame operations (GrDevFrame.cpp) ----
// Between two presents a frame is drawn in sub-frames; a sub-frame is the stretch of queued
// drawing that one flush ends. Clip planes, viewport and haze are always queued; issued
// outside a frame they also mark their dirty bit, so the back end applies them again.
class CIGrTexture;
using HGrTexture = HandleRec*;
void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float* planes);
// viewport {x0, y0, x1, y1}, each within 0..1, x0 <= x1, y0 <= y1.
void GrDeviceSetViewport(HGrDevice device, const float viewport[4]);
// Binds a colour texture (null: the back buffer) and a depth texture; switching back to the
// back buffer submits everything drawn into the texture.
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer, HGrTexture depthTexture);
// Sends dirty state, flushes, replaces the target references and queues DDI_CMD_SET_RENDER_TARGET.
void GrDevSetRenderTargets(HGrDevice device, CIGrTexture* color, CIGrTexture* depth, bool useDepthBuffer);
// The hardware cursor (null texture: none), sent with the next flush.
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const int32_t hotSpot[2]);
void GrDevicePushHaze(HGrDevice device);
// Fatal on the base record.
void GrDevicePopHaze(HGrDevice device);
void GrDeviceSetHaze(HGrDevice device, uint32_t color, float start, float end);
void GrDeviceSetHazeHeight(HGrDevice device, float first, float second);
// flags DDI_CLEAR_*; colour ARGB.
void GrDeviceClear(HGrDevice device, uint32_t flags, uint32_t color);
// Ends the sub-frame; the flush result.
bool GrDeviceFlush(HGrDevice device);
// Ends the frame: present, frame-time graph and the per-frame upkeep of every module.
void GrDevicePresent(HGrDevice device);
bool GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture);
// Reads dims {width, height} of the back end's pixels into bits of an uncompressed format.
bool GrDeviceReadPixels(HGrDevice device, uint32_t format, const uint32_t dims[2], void* bits);
// The read-back routine the back end calls (see GrDdiReadPixelsFn).
void IGrDevReadPixelsConvert(void* destBits, uint32_t destFormat, const uint32_t* destDims, const void* pixels,
                             uint32_t pixelFormat, const uint32_t* pixelDims, uint32_t pitch);
// Flushes, hands DDI_CMD_REFRESH straight to the back end and raises the reset count.
void GrDeviceRefresh(HGrDevice device);
// The native window, or 0 when the back end has none.
uintptr_t GrDeviceGetWindow(HGrDevice device);
bool GrDeviceImeCommand(HGrDevice device, uint32_t command, uint32_t arg1, uint32_t arg2);
// Marks the textures' current data for preload and flushes.
void GrDevicePreloadTextures(HGrDevice device, uint32_t count, const HGrTexture* textures);
// Selects a debug mode (below GR_DEBUGS) and its debug object.
void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode);

// Steps of modules outside the device that frames and device destruction run, each null
// until its module installs it: the argument is the device id for the render queue, the
// all flag for the glyph cache, else 0.
enum : uint32_t {
    GR_DEV_HOOK_RELEASE_RENDER_QUEUE = 0,  // models: drop a device's render references
    GR_DEV_HOOK_LIGHT_UPDATE = 1,          // lights: forget the light slots after a flush
    GR_DEV_HOOK_FONT_FRAME_UPDATE = 2,
    GR_DEV_HOOK_LIGHT_FRAME_STATS = 3,
    GR_DEV_HOOK_MATERIAL_FRAME_UPDATE = 4,
    GR_DEV_HOOK_GLYPH_CACHE_AGE = 5,  // arg 1: free every entry
    GR_DEV_HOOKS = 6,
};
using GrDevHook = void (*)(uint32_t arg);
// Installs a hook (null removes it); returns the one before.
GrDevHook GrDevSetHook(uint32_t slot, GrDevHook hook);
// Frame-time smoothing back to its start (0.03 s, no remainder).
void IGrDevResetFrameTime();
// The last frame time shown by the graph, in seconds, and the carried remainder.
void IGrDevGetFrameTime(float* shown, float* remainder);

// Forgets the probed default interface and resets the module, as at start; no device may live.
void GrDevShutdown();
