// The back end's entry: the thread binding, the context table, the walk over a command
// buffer and the dispatch of each record to the part that carries it out.
#include "Engine/Gr/Gles3/GlDdi.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Ime/Ime.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/DxDdiWalk.h"
#include "Engine/Gr/Gles3/GlInt.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"


namespace {

// Slots are indexed by device index. GlDdiEntry grows the table and a slot stays null until
// CreateDevice fills it. The table owns its contexts: CreateDevice allocates them and
// DestroyDevice deletes them.
std::vector<GlContext*> s_contexts;
// A default-constructed thread id in here means that no thread holds the back end;
// GlDdiIsThreadBound tests exactly that.
DxDdiOwner s_owner;
// One set serves every device. A creation record that brings callbacks replaces the set for
// devices that already exist too.
GrDdiCallbacks s_callbacks;

void TrimContexts() {
    DxDdiTrim(&s_contexts, &s_owner);
}

// Wraps the context argument in place, so a record that needs a device stops at the assertion
// instead of passing a null slot on.
GlContext* Need(GlContext* context) {
    ASSERT(context);
    return context;
}

int32_t CreateDevice(uint32_t deviceIndex, const DdiCmdCreateDevice* cmd) {
    // Copied by value, so the caller's structure need not outlive the record. A creation without
    // callbacks keeps the set already there.
    if (cmd->callbacks)
        s_callbacks = *cmd->callbacks;
    auto* context = new GlContext{};
    // Stored without a bounds check: GlDdiEntry has already made the slot for this index.
    s_contexts[deviceIndex] = context;
    context->deviceIndex = deviceIndex;
    // The context stays in the table even when the device could not be made; the
    // destruction that follows removes it.
    return GlDeviceCreate(context, cmd->adapter);
}

// The GL and window teardown still reads the context, so it runs before the delete. The slot is
// nulled before the trim so that the trim never meets a dangling pointer.
int32_t DestroyDevice(uint32_t deviceIndex, GlContext* context) {
    int32_t status = GlDeviceDestroy(Need(context));
    delete context;
    s_contexts[deviceIndex] = nullptr;
    TrimContexts();
    return status;
}

// The release calls give no result, so a known type reports success. Performance graphs have
// nothing to release here and are accepted even without a device.
int32_t Release(GlContext* context, const DdiCmdRelease* cmd) {
    switch (cmd->type) {
    case DDI_TYPE_GEOSET: GlBufferReleaseGeoset(Need(context), cmd->id); break;
    case DDI_TYPE_PERF_GRAPH: break;
    case DDI_TYPE_MATERIAL: GlShaderRelease(Need(context), cmd->id); break;
    case DDI_TYPE_TEXTURE: GlTextureRelease(Need(context), cmd->id); break;
    default: FATAL("No valid case for switch variable 'cmd.type'");
    }
    return DDI_STATUS_OK;
}

// Only the status and a debug line tell of the skipped record. GlDdiDispatch has already stored
// the record's length by then, so the walk can still step over it.
int32_t NotImplemented(uint32_t type) {
    LogMsgAnsi(LOG_TYPE_DEBUG, "GlES DDI command not implemented: %d", static_cast<int>(type));
    return DDI_STATUS_NOT_IMPLEMENTED;
}

}  // namespace

const GrDdiCallbacks& GlCallbacks() {
    return s_callbacks;
}

uint32_t IGlDeviceGetRenderTarget(const GlContext* context) {
    return context->devRenderTarget;
}

bool GlDdiIsThreadBound() {
    return s_owner.thread != std::thread::id();
}

uint32_t GlDdiContextCount() {
    return static_cast<uint32_t>(s_contexts.size());
}

// Gives null both for an index past the table and for a slot without a device, so callers need
// only the one test.
GlContext* GlDdiGetContext(uint32_t deviceIndex) {
    return deviceIndex < s_contexts.size() ? s_contexts[deviceIndex] : nullptr;
}

int32_t GlDdiEntry(uint32_t deviceIndex, uint32_t byteCount, const void* buffer) {
    // Widening to size_t before adding 1 keeps the largest 32-bit index from wrapping to 0 where
    // size_t is 64 bits. Index 2 on an empty table leaves three null slots.
    if (s_contexts.size() < size_t{deviceIndex} + 1)
        s_contexts.resize(size_t{deviceIndex} + 1, nullptr);
    // The lambda captures nothing, so the device index travels in the pointer argument. The
    // context is looked up again for each record because an earlier record of the same buffer may
    // have created or destroyed it.
    auto dispatch = [](void* arg, const DdiCmdRecord* record, uint32_t* bytes) {
        const auto deviceIndex = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
        return GlDdiDispatch(deviceIndex, GlDdiGetContext(deviceIndex), record, bytes);
    };
    return DxDdiWalk(&s_owner, byteCount, buffer, dispatch, reinterpret_cast<void*>(uintptr_t{deviceIndex}), false);
}

int32_t GlDdiDispatch(uint32_t deviceIndex, GlContext* context, const DdiCmdRecord* record, uint32_t* bytes) {
    *bytes = DdiCmdStep(record);
    // The command id alone decides which structure the record is cast to, so an id and its
    // structure must change together.
    switch (record->cmd) {
    case DDI_CMD_CLEAR: return GlDeviceClear(Need(context), reinterpret_cast<const DdiCmdClear*>(record));
    case DDI_CMD_SET_CLIP_PLANES:
        return GlSetClipPlanes(Need(context), reinterpret_cast<const DdiCmdSetClipPlanes*>(record));
    case DDI_CMD_DESTROY_WINDOW: return GlDeviceDestroyWindow(Need(context));
    case DDI_CMD_SET_CURSOR: return GlDeviceSetCursor(Need(context), reinterpret_cast<const DdiCmdSetCursor*>(record));
    case DDI_CMD_DESTROY_DEVICE: return DestroyDevice(deviceIndex, context);
    case DDI_CMD_GET_WINDOW: return GlDeviceGetWindow(Need(context), reinterpret_cast<const DdiCmdGetWindow*>(record));
    case DDI_CMD_SET_HAZE: return GlSetHaze(Need(context), reinterpret_cast<const DdiCmdSetHaze*>(record));
    case DDI_CMD_SET_HAZE_HEIGHT:
        return GlSetHazeHeight(Need(context), reinterpret_cast<const DdiCmdSetHazeHeight*>(record));
    case DDI_CMD_CREATE_DEVICE: return CreateDevice(deviceIndex, reinterpret_cast<const DdiCmdCreateDevice*>(record));
    case DDI_CMD_REFRESH: return GlDeviceRefresh(Need(context));
    // Accepted without work, and without asking for a device.
    case DDI_CMD_PERF_HUD:
    case DDI_CMD_PERF_GRAPH: return DDI_STATUS_OK;
    case DDI_CMD_PRESENT: return GlDevicePresent(Need(context), reinterpret_cast<const DdiCmdPresent*>(record));
    case DDI_CMD_READ_PIXELS:
        return GlTextureReadPixels(Need(context), reinterpret_cast<const DdiCmdReadPixels*>(record));
    case DDI_CMD_APPLY_STATE:
        return GlDeviceApplyState(Need(context), reinterpret_cast<const DdiCmdApplyState*>(record)->value);
    case DDI_CMD_COPY_TO_TEXTURE:
        return GlTextureCopyToTexture(Need(context), reinterpret_cast<const DdiCmdCopyToTexture*>(record));
    case DDI_CMD_SET_RENDER_TARGET:
        return GlTextureSetRenderTarget(Need(context), reinterpret_cast<const DdiCmdSetRenderTarget*>(record));
    case DDI_CMD_SET_VIEWPORT:
        return GlDeviceSetViewport(Need(context), reinterpret_cast<const DdiCmdSetViewport*>(record));
    case DDI_CMD_DRAW_BATCH: return GlDrawBatch(Need(context), reinterpret_cast<const DdiCmdDrawBatch*>(record));
    // These belong inside the data of a draw batch, which GlDrawBatch handles; one met at the top
    // level means a malformed stream.
    case DDI_CMD_BATCH_COLLAGE:
    case DDI_CMD_BATCH_DRAW_DYNASET:
    case DDI_CMD_BATCH_DRAW_GEOSET: FATAL("Encountered draw command outside of draw batch");
    // Needs no device: the caps are a constant. GlDdiEntry has nevertheless made a slot for the
    // index, hence the trim here as well as after a destruction.
    case DDI_CMD_GET_ADAPTER_INFO: {
        const auto* cmd = reinterpret_cast<const DdiCmdGetAdapterInfo*>(record);
        if (cmd->caps)
            *cmd->caps = GL_CAPS;
        TrimContexts();
        return DDI_STATUS_OK;
    }
    case DDI_CMD_GET_DISPLAY_MODE: {
        const auto* cmd = reinterpret_cast<const DdiCmdGetDisplayMode*>(record);
        // Only the one adapter, and only a record with somewhere to answer.
        if (cmd->adapter != 0 || !cmd->width || !cmd->height || !cmd->colorBits || !cmd->refreshRate)
            return DDI_STATUS_BAD_MODE;
        return GlDisplayGetMode(cmd->mode, cmd->width, cmd->height, cmd->colorBits, cmd->refreshRate)
                   ? DDI_STATUS_OK
                   : DDI_STATUS_BAD_MODE;
    }
    // Passed without Need because Release checks the context itself, for the types that use it.
    case DDI_CMD_RELEASE: return Release(context, reinterpret_cast<const DdiCmdRelease*>(record));
    case DDI_CMD_SET_LIGHT: return GlSetLight(Need(context), reinterpret_cast<const DdiCmdSetLight*>(record));
    case DDI_CMD_PREPARE_MATERIAL:
        return GlShaderPrepare(Need(context), reinterpret_cast<const DdiCmdPrepareMaterial*>(record)->materialId);
    case DDI_CMD_PRELOAD: return GlTexturePreload(Need(context), reinterpret_cast<const DdiCmdPreload*>(record));
    case DDI_CMD_UPDATE_TEXTURE:
        return GlTextureUpdate(Need(context), reinterpret_cast<const DdiCmdUpdateTexture*>(record));
    case DDI_CMD_IME: {
        const auto* cmd = reinterpret_cast<const DdiCmdIme*>(record);
        ImeDeviceCommand(cmd->command, cmd->arg1, cmd->arg2);
        return DDI_STATUS_OK;
    }
    default:
        // Caps, device text, the unnamed ids.
        return NotImplemented(record->cmd);
    }
}
