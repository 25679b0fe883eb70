// The Direct3D 9 back end's entry: the thread binding, the context table, the walk over a
// command buffer and the dispatch of each record to the module that carries it out.
// Device life, buffers, draw batches, textures, state commands, material shaders and the
// performance display live in their own modules.
#include "Base/Os/Assert.h"
#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/DxDdiWalk.h"

#include <vector>

namespace {

// Indexed by device index, with null in slots that hold no device. CreateDevice fills a slot with
// a context it allocates and DestroyDevice deletes it, so the table owns what it points to.
std::vector<Dx9Context*> s_contexts;
// Handed to DxDdiWalk on each entry and to Trim; a default thread id in it means no thread is
// bound, which Dx9DdiIsThreadBound tests.
DxDdiOwner s_owner;
// One set serves all devices: a creation that brings callbacks replaces it for devices already
// made as well.
GrDdiCallbacks s_callbacks;

// Guards the records that require a device. Creation, destruction and the adapter queries skip it
// because they can run with a null context.
Dx9Context* Need(Dx9Context* context) {
    ASSERTMSG(context, "context");
    return context;
}

void Trim() {
    DxDdiTrim(&s_contexts, &s_owner);
}

int32_t CreateDevice(uint32_t deviceIndex, const DdiCmdCreateDevice* cmd) {
    // A second creation on a live index would lose the first device and everything it
    // holds; the renderer core always destroys first.
    ASSERTMSG(!s_contexts[deviceIndex], "!context");
    // A creation without callbacks keeps the earlier set. The copy comes before
    // Dx9DevCreateHandler because that handler already asks them for the window title.
    if (cmd->callbacks)
        s_callbacks = *cmd->callbacks;
    auto* context = new Dx9Context{};
    context->deviceIndex = deviceIndex;
    // Stored before the handler runs and left there even if it fails, so a later destroy record
    // finds the context and gives back whatever part of it was set up.
    s_contexts[deviceIndex] = context;
    return Dx9DevCreateHandler(context, cmd);
}

// Accepts an empty slot and then reports success, so a repeated destroy does nothing apart from
// the trim.
int32_t DestroyDevice(uint32_t deviceIndex, Dx9Context* context) {
    int32_t status = DDI_STATUS_OK;
    if (context) {
        status = Dx9DevDestroyHandler(context);
        delete context;
    }
    // The slot is cleared before the table goes to Trim, so the deleted context is no longer
    // reachable through it.
    s_contexts[deviceIndex] = nullptr;
    Trim();
    return status;
}

int32_t Release(Dx9Context* context, const DdiCmdRelease* cmd) {
    switch (cmd->type) {
        case DDI_TYPE_GEOSET:
            Dx9BufferReleaseGeosetIb(context, cmd->id);
            Dx9BufferReleaseGeosetVb(context, cmd->id);
            break;
        case DDI_TYPE_MATERIAL: Dx9ShaderRelease(context, cmd->id); break;
        case DDI_TYPE_TEXTURE: Dx9TexRelease(context, cmd->id); break;
        case DDI_TYPE_PERF_GRAPH: Dx9PerfGraphRelease(context, cmd->id); break;
        default: FATAL("No valid case for switch variable 'cmd.type'");
    }
    return DDI_STATUS_OK;
}

// Callback for DxDdiWalk that unpacks the index Dx9DdiEntry put into the pointer argument. The
// context is looked up again for each record, because a create or destroy record earlier in the
// same buffer changes the table.
int32_t Dispatch(void* arg, const DdiCmdRecord* record, uint32_t* bytes) {
    const auto deviceIndex = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    return Dx9DdiDispatch(deviceIndex, Dx9DdiGetContext(deviceIndex), record, bytes);
}

}  // namespace

int32_t Dx9DdiEntry(uint32_t deviceIndex, uint32_t byteCount, const void* buffer) {
    // Grows the table so that the index has a slot before any record runs: index 2 on an empty
    // table gives three null slots. Widening to size_t before adding 1 keeps the largest 32-bit
    // index from wrapping to 0 where size_t is 64 bits.
    if (s_contexts.size() < size_t{deviceIndex} + 1)
        s_contexts.resize(size_t{deviceIndex} + 1, nullptr);
    return DxDdiWalk(&s_owner, byteCount, buffer, Dispatch, reinterpret_cast<void*>(uintptr_t{deviceIndex}), true);
}

// Routes one record by its command number. The step to the next record is stored first, so the
// caller gets it on whichever path returns. The context may be null here; cases that cannot work
// without one pass it through Need.
int32_t Dx9DdiDispatch(uint32_t deviceIndex, Dx9Context* context, const DdiCmdRecord* record, uint32_t* bytes) {
    *bytes = DdiCmdStep(record);
    switch (record->cmd) {
        case DDI_CMD_CREATE_DEVICE:
            return CreateDevice(deviceIndex, reinterpret_cast<const DdiCmdCreateDevice*>(record));
        case DDI_CMD_DESTROY_DEVICE: return DestroyDevice(deviceIndex, context);
        case DDI_CMD_GET_ADAPTER_INFO: {
            const uint32_t status = Dx9GetAdapterInfo(reinterpret_cast<const DdiCmdGetAdapterInfo*>(record));
            Trim();
            return static_cast<int32_t>(status);
        }
        case DDI_CMD_GET_DISPLAY_MODE:
            return static_cast<int32_t>(Dx9GetDisplayMode(reinterpret_cast<const DdiCmdGetDisplayMode*>(record)));
        case DDI_CMD_DRAW_BATCH:
            // A lost device inside its scene skips the whole batch, its inner records too.
            if ((Need(context)->devLost || context->driverError) && context->inScene)
                return DDI_STATUS_OK;
            return Dx9DrawBatch(context, reinterpret_cast<const DdiCmdDrawBatch*>(record));
        // These belong inside a draw batch record, so meeting one at this level means the buffer
        // is malformed and the run stops.
        case DDI_CMD_BATCH_COLLAGE:
        case DDI_CMD_BATCH_DRAW_DYNASET:
        case DDI_CMD_BATCH_DRAW_GEOSET: FATAL("Encountered draw command outside of draw batch");
        case DDI_CMD_BATCH_MATERIAL: return DDI_STATUS_NOT_IMPLEMENTED;
        case DDI_CMD_RELEASE: return Release(Need(context), reinterpret_cast<const DdiCmdRelease*>(record));
        case DDI_CMD_PRESENT:
            return Dx9DevPresent(Need(context), reinterpret_cast<const DdiCmdPresent*>(record));
        case DDI_CMD_REFRESH: return Dx9DevRefresh(Need(context));
        case DDI_CMD_DESTROY_WINDOW: return Dx9DevDestroyWindow(Need(context));
        case DDI_CMD_SET_LIGHT: return Dx9SetLight(Need(context), reinterpret_cast<const DdiCmdSetLight*>(record));
        // Reports a missing and a lost device with separate statuses, whereas the preload below
        // quietly succeeds in both cases.
        case DDI_CMD_PREPARE_MATERIAL:
            if (!Need(context)->device)
                return DDI_STATUS_NO_DEVICE;
            if (context->devLost)
                return DDI_STATUS_DEVICE_LOST;
            return Dx9ShaderPrepare(context, reinterpret_cast<const DdiCmdPrepareMaterial*>(record)->materialId);
        case DDI_CMD_PRELOAD:
            if (Need(context)->device && !context->devLost)
                Dx9TexPreload(context, reinterpret_cast<const DdiCmdPreload*>(record));
            return DDI_STATUS_OK;
        case DDI_CMD_UPDATE_TEXTURE: {
            const auto* update = reinterpret_cast<const DdiCmdUpdateTexture*>(record);
            // A lost device rebuilds the texture when it is next used.
            if (Need(context)->devLost)
                return Dx9TexRelease(context, update->textureId);
            return context->device ? Dx9TexUpdate(context, update) : DDI_STATUS_OK;
        }
        case DDI_CMD_CLEAR: return Dx9DevClear(Need(context), reinterpret_cast<const DdiCmdClear*>(record));
        case DDI_CMD_SET_CLIP_PLANES:
            return Dx9DevSetClipPlanes(Need(context), reinterpret_cast<const DdiCmdSetClipPlanes*>(record));
        case DDI_CMD_COPY_TO_TEXTURE:
            return Dx9DevCopyToTexture(Need(context), reinterpret_cast<const DdiCmdCopyToTexture*>(record));
        case DDI_CMD_SET_CURSOR: return Dx9DevSetCursor(Need(context), reinterpret_cast<const DdiCmdSetCursor*>(record));
        case DDI_CMD_DISABLE_CAPS:
            return Dx9DevDisableCaps(Need(context), reinterpret_cast<const DdiCmdDisableCaps*>(record));
        case DDI_CMD_GET_DEVICE_TEXT:
            return Dx9DevGetDeviceText(Need(context), reinterpret_cast<const DdiCmdGetDeviceText*>(record));
        case DDI_CMD_GET_WINDOW: return Dx9DevGetWindow(Need(context), reinterpret_cast<const DdiCmdGetWindow*>(record));
        case DDI_CMD_SET_HAZE: return Dx9DevSetHaze(Need(context), reinterpret_cast<const DdiCmdSetHaze*>(record));
        case DDI_CMD_SET_HAZE_HEIGHT:
            return Dx9DevSetHazeHeight(Need(context), reinterpret_cast<const DdiCmdSetHazeHeight*>(record));
        case DDI_CMD_IME: return Dx9DevIme(Need(context), reinterpret_cast<const DdiCmdIme*>(record));
        case DDI_CMD_PERF_HUD: return Dx9DevPerfHud(Need(context), reinterpret_cast<const DdiCmdPerfHud*>(record));
        case DDI_CMD_READ_PIXELS:
            return Dx9DevReadPixels(Need(context), reinterpret_cast<const DdiCmdReadPixels*>(record));
        // A window that is already gone makes this a successful no-op. Otherwise a false result
        // from Dx9DevUpdate, which it gives when the device could not be made or reset, becomes
        // DDI_STATUS_NOT_APPLIED.
        case DDI_CMD_APPLY_STATE:
            ASSERTMSG(Dx9BindGet(), "d3d");
            if (!Need(context)->devWindow)
                return DDI_STATUS_OK;
            return Dx9DevUpdate(context, reinterpret_cast<const DdiCmdApplyState*>(record)->value)
                       ? DDI_STATUS_OK
                       : DDI_STATUS_NOT_APPLIED;
        case DDI_CMD_SET_RENDER_TARGET:
            return Dx9DevSetRenderTarget(Need(context), reinterpret_cast<const DdiCmdSetRenderTarget*>(record));
        case DDI_CMD_SET_VIEWPORT:
            return Dx9DevSetViewport(Need(context), reinterpret_cast<const DdiCmdSetViewport*>(record));
        case DDI_CMD_PERF_GRAPH:
            return Dx9PerfGraphUpdate(Need(context), reinterpret_cast<const DdiCmdPerfGraph*>(record));
        default: return DDI_STATUS_NOT_IMPLEMENTED;  // 19, 31 and unknown types
    }
}

const GrDdiCallbacks& Dx9Callbacks() {
    return s_callbacks;
}

uint32_t IDxDeviceGetRenderTarget(const Dx9Context* context) {
    return context->devRenderTarget;
}

// Null means either an index past the table or a slot without a device.
Dx9Context* Dx9DdiGetContext(uint32_t deviceIndex) {
    return deviceIndex < s_contexts.size() ? s_contexts[deviceIndex] : nullptr;
}

// Counts slots, empty ones included: a table grown for index 2 alone gives 3.
uint32_t Dx9DdiContextCount() {
    return static_cast<uint32_t>(s_contexts.size());
}

bool Dx9DdiIsThreadBound() {
    return s_owner.thread != std::thread::id();
}
