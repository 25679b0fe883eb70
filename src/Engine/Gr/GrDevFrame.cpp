// Frame operations of the graphics device: sub-frames, drawing state, render targets,
// cursor, read-back and the present with its per-frame upkeep.
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrPerfInt.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Frames this long or longer, in seconds, bypass the smoothing in FrameTime.
constexpr float HITCH_SECONDS = 0.25f;
constexpr float SMOOTHING = 0.125f;
constexpr float START_SMOOTHED = 0.03f;
// Counter time is kept in units of 100 ns, so 10000 of them make the millisecond FrameTime divides
// by.
constexpr uint64_t COUNTER_NS_PER_UNIT = 100;

GrDevHook s_hooks[GR_DEV_HOOKS];
// The smoothing state is shared by all devices, while the time of the last present is kept per
// device.
float s_smoothed = START_SMOOTHED;
float s_remainder;
float s_shown;

// Appends a render-queue record with its command word set. T must begin with the DdiCmdRecord
// header, and extra reserves payload bytes behind the struct. Fill the record before queueing
// another: a later append may move the queue's storage and leave the pointer dangling.
template <class T>
T* Queue(CGrDevice* device, uint32_t cmd, uint32_t extra = 0) {
    auto* record = static_cast<T*>(GrDevCommandAllocObj(device, GR_QUEUE_RENDER, sizeof(T) + extra));
    reinterpret_cast<DdiCmdRecord*>(record)->cmd = cmd;
    return record;
}

// Commands with an in-frame flag: outside a frame their dirty bit is set too.
uint32_t InFrameFlag(CGrDevice* device, uint32_t dirtyBit) {
    if (device->InFrame())
        return 1;
    // The queued command still goes out. The bit makes the next state send apply the value again,
    // and it stays set until such a send succeeds.
    device->m_dirty |= dirtyBit;
    return 0;
}

// Sends the top of the haze stack, so the caller must change the stack first. Colour and range
// travel apart from the height values, but both commands share GR_DIRTY_HAZE.
void QueueHaze(CGrDevice* device) {
    const GrHaze& top = device->m_hazeStack.Last();
    auto* haze = Queue<DdiCmdSetHaze>(device, DDI_CMD_SET_HAZE);
    haze->color = top.color;
    haze->start = top.start;
    haze->end = top.end;
    haze->inFrame = InFrameFlag(device, GR_DIRTY_HAZE);
}

void QueueHazeHeight(CGrDevice* device) {
    const GrHaze& top = device->m_hazeStack.Last();
    auto* height = Queue<DdiCmdSetHazeHeight>(device, DDI_CMD_SET_HAZE_HEIGHT);
    height->first = top.first;
    height->second = top.second;
    height->inFrame = InFrameFlag(device, GR_DIRTY_HAZE);
}

// Swaps a held texture reference.
void Replace(CIGrTexture** slot, CIGrTexture* texture) {
    // The new reference is taken before the old one is dropped. If both are the same texture
    // holding its last reference, the reverse order would destroy it.
    if (texture)
        RefObjectAddRef(texture);
    if (*slot)
        RefObjectRelease(*slot);
    *slot = texture;
}

uint32_t TextureId(CIGrTexture* texture) {
    return texture ? IGrTextureGetId(texture) : DDI_INVALID_ID;
}

// Feeds the frame graph with the measured and the smoothed time since the last present. In both
// branches shown plus new remainder equals s plus old remainder, so time held back by smoothing is
// carried over, not lost.
void FrameTime(CGrDevice* device) {
    uint64_t now = ExeTimeGetCounterNs() / COUNTER_NS_PER_UNIT;
    if (!device->m_frameGraph) {
        // The time is recorded even without a graph, so a graph attached later starts from the
        // latest present and not from a stale one.
        device->m_lastPresentTime = now;
        return;
    }
    uint64_t dt = now - device->m_lastPresentTime;
    // The integer division drops fractions of a millisecond: 16.7 ms is 167000 units and gives 16.
    float ms = static_cast<float>(dt / 10000);
    float s = ms / 1000.0f;
    if (s < HITCH_SECONDS) {
        // From the start values, a 16 ms frame gives smoothed 0.03 + (0.016 - 0.03) / 8 = 0.02825,
        // shown the same, and remainder 0.016 - 0.02825 = -0.01225. The next frames pay that back
        // an eighth at a time.
        s_smoothed = s_smoothed + (s - s_smoothed) * SMOOTHING;
        s_shown = s_smoothed + s_remainder * SMOOTHING;
        s_remainder = s_remainder + (s - s_shown);
    } else {
        // A long frame is shown at once with the whole remainder settled. s_smoothed is left
        // alone, so one hitch does not distort the frames after it.
        s_shown = s + s_remainder;
        s_remainder = 0;
    }
    device->m_lastPresentTime = now;
    const float values[2] = {ms, s_shown * 1000.0f};
    IGrPerfGraphUpdate(device->m_frameGraph, values);
}

}  // namespace

GrDevHook GrDevSetHook(uint32_t slot, GrDevHook hook) {
    ASSERT(slot < GR_DEV_HOOKS);
    GrDevHook old = s_hooks[slot];
    s_hooks[slot] = hook;
    return old;
}

void IGrDevRunHook(uint32_t slot, uint32_t arg) {
    if (s_hooks[slot])
        s_hooks[slot](arg);
}

void IGrDevResetFrameTime() {
    s_smoothed = START_SMOOTHED;
    s_remainder = 0;
    s_shown = 0;
}

void IGrDevGetFrameTime(float* shown, float* remainder) {
    *shown = s_shown;
    *remainder = s_remainder;
}

// Called before drawing is queued. The first call after a present opens the frame, and the first
// call after a flush opens a sub-frame; further calls change nothing.
void IGrDevEnterSubFrame(CGrDevice* device) {
    device->m_inFrame = true;
    if (device->m_inSubFrame)
        return;
    // Dirty state is sent before the sub-frame is marked open, so the drawing that follows finds
    // it applied. The result is not needed here: after a failed send the word stays dirty and the
    // next sub-frame tries again.
    if (device->m_dirty)
        GrDevSendStateObj(device);
    device->m_inSubFrame = true;
}

// Closes the sub-frame but not the frame: m_inFrame stays set until GrDevicePresent. It calls
// GrDevFlushQueues and not GrDevFlushObj because the render references must be released between
// the flush and the light update.
bool IGrDevEndSubFrame(CGrDevice* device) {
    bool ok = GrDevFlushQueues(device);
    // The model references outlive the flush: the draw records name their geometry.
    IGrDevRunHook(GR_DEV_HOOK_RELEASE_RENDER_QUEUE, device->m_id);
    IGrDevRunHook(GR_DEV_HOOK_LIGHT_UPDATE, 0);
    device->m_inSubFrame = false;
    return ok;
}

void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float* planes) {
    CGrDevice* ptr = GrDevFromHandle(device);
    // The planes follow the record as four floats each, so 6 planes add 96 bytes. With count 0
    // planes is not read and may be null.
    auto* record = Queue<DdiCmdSetClipPlanes>(ptr, DDI_CMD_SET_CLIP_PLANES, count * 4 * sizeof(float));
    record->count = count;
    if (count)
        MemCopy(DdiCmdClipPlanes(record), planes, count * 4 * sizeof(float));
    record->inFrame = InFrameFlag(ptr, GR_DIRTY_CLIP_PLANES);
}

void GrDeviceSetViewport(HGrDevice device, const float viewport[4]) {
    // Together the checks bound all four values: x0 <= x1 and x1 <= 1 also keep x0 within 1. An
    // empty viewport (x0 equal to x1) passes, while a NaN fails since every comparison with it is
    // false.
    ASSERTMSG(viewport[0] >= 0, "viewport.x0 >= 0");
    ASSERTMSG(viewport[1] >= 0, "viewport.y0 >= 0");
    ASSERTMSG(viewport[2] >= viewport[0], "viewport.x1 >= viewport.x0");
    ASSERTMSG(viewport[3] >= viewport[1], "viewport.y1 >= viewport.y0");
    ASSERTMSG(viewport[2] <= 1, "viewport.x1 <= 1");
    ASSERTMSG(viewport[3] <= 1, "viewport.y1 <= 1");
    CGrDevice* ptr = GrDevFromHandle(device);
    auto* record = Queue<DdiCmdSetViewport>(ptr, DDI_CMD_SET_VIEWPORT);
    record->x0 = viewport[0];
    record->y0 = viewport[1];
    record->x1 = viewport[2];
    record->y1 = viewport[3];
    record->inFrame = InFrameFlag(ptr, GR_DIRTY_VIEWPORT);
}

void GrDevSetRenderTargets(HGrDevice device, CIGrTexture* color, CIGrTexture* depth, bool useDepthBuffer) {
    CGrDevice* ptr = GrDevFromHandle(device);
    // Drawing already queued belongs to the old targets, so it is handed over while their
    // references are still held. Only then are the references replaced and the new binding queued.
    GrDevSendStateObj(ptr);
    GrDevFlushObj(ptr);
    Replace(&ptr->m_colorTarget, color);
    Replace(&ptr->m_depthTarget, depth);
    auto* record = Queue<DdiCmdSetRenderTarget>(ptr, DDI_CMD_SET_RENDER_TARGET);
    record->colorId = TextureId(color);
    record->depthId = TextureId(depth);
    record->useDepthBuffer = useDepthBuffer;
}

void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer, HGrTexture depthTexture) {
    // The back buffer must be bound with a depth buffer, and a depth texture makes sense only when
    // depth is used. A colour texture may go without depth.
    ASSERT(texture || useDepthBuffer);
    ASSERT(!depthTexture || useDepthBuffer);
    CGrDevice* ptr = GrDevFromHandle(device);
    CIGrTexture* texturePtr = nullptr;
    CIGrTexture* depthPtr = nullptr;
    if (texture) {
        texturePtr = IGrTextureFromHandle(texture);
        // Binding a texture needs the previous sub-frame ended, for example by GrDeviceFlush.
        // Returning to the back buffer without a depth texture is allowed inside one.
        ASSERT(!ptr->InSubFrame());
    }
    if (depthTexture) {
        depthPtr = static_cast<CIGrTexture*>(HandleGetObject(depthTexture, FourCC("grtx")));
        ASSERT(depthPtr);
        ASSERT(!ptr->InSubFrame());
    }
    GrDevSetRenderTargets(device, texturePtr, depthPtr, useDepthBuffer);
    // With a texture bound the sub-frame stays open for the drawing to come. For the back buffer
    // it is ended at once, which also hands over the binding just queued.
    IGrDevEnterSubFrame(ptr);
    // Everything drawn into a texture is submitted before drawing returns to the screen.
    if (!texturePtr)
        IGrDevEndSubFrame(ptr);
}

void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const int32_t hotSpot[2]) {
    CGrDevice* ptr = GrDevFromHandle(device);
    CIGrTexture* texturePtr = nullptr;
    if (texture) {
        texturePtr = IGrTextureFromHandle(texture);
        ASSERT(!ptr->InSubFrame());
    }
    GrDevSendStateObj(ptr);
    GrDevFlushObj(ptr);
    if (texturePtr)
        IGrTextureMakeResident(texturePtr);
    // The device holds a reference for as long as the cursor is set, so the id in the record keeps
    // naming a live texture after the caller lets go of its own.
    Replace(&ptr->m_cursor, texturePtr);
    auto* record = Queue<DdiCmdSetCursor>(ptr, DDI_CMD_SET_CURSOR);
    record->textureId = TextureId(texturePtr);
    // The hot spot is read even when there is no texture, so hotSpot must not be null.
    record->hotSpotX = hotSpot[0];
    record->hotSpotY = hotSpot[1];
}

void GrDevicePushHaze(HGrDevice device) {
    CGrDevice* ptr = GrDevFromHandle(device);
    // The top is copied to a local first, because Append may move the storage that a reference
    // would point into. Nothing is queued, as the values in force stay the same.
    GrHaze top = ptr->m_hazeStack.Last();
    ptr->m_hazeStack.Append(top);
}

void GrDevicePopHaze(HGrDevice device) {
    CGrDevice* ptr = GrDevFromHandle(device);
    TArray<GrHaze>& stack = ptr->m_hazeStack;
    // The base record must stay: QueueHaze and the setters read the last element without checking
    // for an empty stack.
    ASSERTMSG(stack.Count() > 1, "m_hazeStack.Count() > 1");
    stack.Grow(0, stack.Count() - 1);
    // The uncovered record differs from what the back end last received, so both parts are sent
    // again.
    QueueHaze(ptr);
    QueueHazeHeight(ptr);
}

void GrDeviceSetHaze(HGrDevice device, uint32_t color, float start, float end) {
    CGrDevice* ptr = GrDevFromHandle(device);
    GrHaze& top = ptr->m_hazeStack.Last();
    top.color = color;
    top.start = start;
    top.end = end;
    QueueHaze(ptr);
}

void GrDeviceSetHazeHeight(HGrDevice device, float first, float second) {
    CGrDevice* ptr = GrDevFromHandle(device);
    GrHaze& top = ptr->m_hazeStack.Last();
    top.first = first;
    top.second = second;
    QueueHazeHeight(ptr);
}

void GrDeviceClear(HGrDevice device, uint32_t flags, uint32_t color) {
    CGrDevice* ptr = GrDevFromHandle(device);
    IGrDevEnterSubFrame(ptr);
    // The debug object gets the addresses of the local copies and may change them, so this must
    // come before the record is filled.
    GrDebugClearHook(ptr->m_debugHook, &flags, &color);
    auto* record = Queue<DdiCmdClear>(ptr, DDI_CMD_CLEAR);
    record->flags = flags;
    record->color = color;
}

bool GrDeviceFlush(HGrDevice device) {
    CGrDevice* ptr = GrDevFromHandle(device);
    // Entering first sends dirty state even when nothing was drawn since the last flush.
    IGrDevEnterSubFrame(ptr);
    return IGrDevEndSubFrame(ptr);
}

void GrDevicePresent(HGrDevice device) {
    CGrDevice* ptr = GrDevFromHandle(device);
    // A present without any drawing still opens a frame here, so dirty state is sent and the check
    // below holds.
    IGrDevEnterSubFrame(ptr);
    ASSERT(ptr->InFrame());
    FrameTime(ptr);
    // The skip request is passed on in the record and cleared, so it affects one present only.
    Queue<DdiCmdPresent>(ptr, DDI_CMD_PRESENT)->value = ptr->m_skipPresent;
    ptr->m_skipPresent = false;
    if (ptr->InSubFrame())
        IGrDevEndSubFrame(ptr);
    // From here until the next sub-frame, viewport, clip plane and haze calls mark their dirty
    // bits again.
    ptr->m_inFrame = false;

    // The upkeep runs after the flush, when the back end has consumed the frame's records. None of
    // these steps takes a device, so with several devices they run once for each device's present.
    IGrDevRunHook(GR_DEV_HOOK_FONT_FRAME_UPDATE, 0);
    IGrDevRunHook(GR_DEV_HOOK_LIGHT_FRAME_STATS, 0);
    IGrPerfFrameStep();
    IGrTextureResetModifyCount();
    IGrDevRunHook(GR_DEV_HOOK_MATERIAL_FRAME_UPDATE, 0);
    IGrTextureFrameUpdate();
    GrTexCubeFrameStep();
    IGrDevRunHook(GR_DEV_HOOK_GLYPH_CACHE_AGE, 0);
}

bool GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture) {
    CGrDevice* ptr = GrDevFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    Queue<DdiCmdCopyToTexture>(ptr, DDI_CMD_COPY_TO_TEXTURE)->textureId = IGrTextureGetId(texturePtr);
    return GrDevFlushObj(ptr);
}

// Copies at most the area common to both sizes: a 640x480 destination with 320x240 pixels gets
// 320x240 of them, and the rest of its memory is left as it was.
void IGrDevReadPixelsConvert(void* destBits, uint32_t destFormat, const uint32_t* destDims, const void* pixels,
                             uint32_t pixelFormat, const uint32_t* pixelDims, uint32_t pitch) {
    uint32_t bitCount = ImgFmtGetBitCount(destFormat);
    if (!pixels) {
        // Without source pixels the whole destination is zeroed. The size_t cast keeps the byte
        // count of a large image from overflowing 32 bits.
        std::memset(destBits, 0, size_t{destDims[0]} * destDims[1] * bitCount / 8);
        return;
    }
    Coord2u dims = {std::min(destDims[0], pixelDims[0]), std::min(destDims[1], pixelDims[1])};
    if (!dims.x || !dims.y)
        return;
    void* const destLevels[1] = {destBits};
    const void* const sourceLevels[1] = {pixels};
    // Destination rows are packed without padding and as wide as destDims, not the clipped width:
    // 640 pixels of 32 bits give 2560 bytes.
    const uint32_t destPitch[1] = {destDims[0] * bitCount / 8};
    const uint32_t sourcePitch[1] = {pitch};
    ImgBlt(destLevels, nullptr, destFormat, destPitch, sourceLevels, nullptr, pixelFormat, sourcePitch, dims, 1, 0,
           nullptr);
}

bool GrDeviceReadPixels(HGrDevice device, uint32_t format, const uint32_t dims[2], void* bits) {
    uint32_t flags = ImgFmtClassify(format);
    // Compressed formats are refused because the converter works out sizes and row pitch from bits
    // per pixel.
    ASSERT(!(flags & IMG_FMT_COMPRESSED));
    ASSERT(bits);
    CGrDevice* ptr = GrDevFromHandle(device);
    // Pending drawing is submitted first so that the pixels include it. The return value covers
    // only the later flush that carries the read-back.
    if (ptr->InSubFrame())
        IGrDevEndSubFrame(ptr);
    auto* record = Queue<DdiCmdReadPixels>(ptr, DDI_CMD_READ_PIXELS);
    record->convert = IGrDevReadPixelsConvert;
    record->format = format;
    record->dims[0] = dims[0];
    record->dims[1] = dims[1];
    // The record carries the caller's pointer, not a copy, so the flush must happen before
    // returning, while the buffer is sure to exist.
    record->bits = bits;
    return GrDevFlushObj(ptr);
}

void GrDeviceRefresh(HGrDevice device) {
    CGrDevice* ptr = GrDevFromHandle(device);
    GrDevFlushObj(ptr);
    // The record is built on the stack and passed directly, without a queue. Its status is not
    // looked at: the reset count rises either way, and callers rebuild their targets.
    DdiCmdRecord refresh = {sizeof(DdiCmdRecord), DDI_CMD_REFRESH};
    GrDevCallInterface(ptr->m_interfaceId, ptr->m_id, sizeof(refresh), &refresh);
    ++ptr->m_resetCount;
}

uintptr_t GrDeviceGetWindow(HGrDevice device) {
    CGrDevice* ptr = GrDevFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    GrDevSendStateObj(ptr);
    uintptr_t window = 0;
    // The back end writes through this pointer to a local variable, so the record must be flushed
    // before the function returns. If nothing is written, the result stays 0.
    Queue<DdiCmdGetWindow>(ptr, DDI_CMD_GET_WINDOW)->window = &window;
    GrDevFlushObj(ptr);
    return window;
}

bool GrDeviceImeCommand(HGrDevice device, uint32_t command, uint32_t arg1, uint32_t arg2) {
    ASSERT(command <= 6);
    CGrDevice* ptr = GrDevFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    auto* record = Queue<DdiCmdIme>(ptr, DDI_CMD_IME);
    record->command = command;
    record->arg1 = arg1;
    record->arg2 = arg2;
    return GrDevFlushObj(ptr);
}

void GrDevicePreloadTextures(HGrDevice device, uint32_t count, const HGrTexture* textures) {
    if (!count)
        return;
    CGrDevice* ptr = GrDevFromHandle(device);
    std::vector<uint32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = IGrTextureGetId(IGrTextureFromHandle(textures[i]));
    // This only marks the ids. The flush sends the marks ahead of the queues and clears them
    // afterwards, so they last for one flush.
    IGrIdPreload(ptr->m_id, count, ids.data(), 0xFFFFFFFF, 0);
    GrDevFlushObj(ptr);
}

void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode) {
    ASSERTMSG(mode < GR_DEBUGS, "debugMode < GR_DEBUGS");
    CGrDevice* ptr = GrDevFromHandle(device);
    if (ptr->m_debugHook)
        RefObjectRelease(ptr->m_debugHook);
    // The device owns the new object's reference and drops it at the next mode change.
    // GrDeviceClear passes the object to its hook.
    ptr->m_debugHook = GrDebugCreate(mode);
    ptr->m_debugMode = mode;
}
