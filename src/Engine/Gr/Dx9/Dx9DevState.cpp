// The device commands outside draw batches: clears, user clip planes, the viewport,
// render targets with their depth surfaces, copies and read-backs of the back buffer,
// the cursor image, capability masking, haze, the input method's sub-commands and the
// performance display switch. Expected conditions (lost device, out of video memory,
// a driver error) become statuses; any other failed call is fatal.
#include "Engine/Gr/Dx9/Dx9Int.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>

namespace {

// Dx9DevSetCursor tests this bit and, when the device lacks it, refuses the command without
// storing anything.
constexpr uint32_t DEVCAPS_HW_CURSOR = 0x40;
// Bits 0x8000, 0x1000000 and 0x2000000; Dx9DevDisableCaps asserts that a request holds at least
// one of them.
constexpr uint32_t DEVCAPS_ALLOW_DISABLE = 0x3008000;

// Accepts null, so exits with an optional surface need no test of their own. The caller's pointer
// keeps its old value and must be cleared by hand where it lives on.
void ReleaseSurface(D3d9Surface* surface) {
    if (surface)
        D3d9SurfaceRelease(surface);
}

// Takes references to the back buffer and its depth surface once and keeps them in the context.
// This must come before the first switch of targets: Direct3D returns whichever depth surface is
// bound at that moment, so a later call could pick up one belonging to a texture target. The kept
// references have to be released before a device reset can succeed.
void HoldTargets(Dx9Context* context) {
    if (!context->backBufferSurface)
        DX9_CHECK(D3d9DeviceGetBackBuffer(context->device, &context->backBufferSurface));
    if (!context->depthSurface)
        DX9_CHECK(D3d9DeviceGetDepthStencilSurface(context->device, &context->depthSurface));
}

// The depth surface for texture targets larger than the back buffer, grown to hold the
// target; 8 when video memory ran out (no surface until the next reset releases it).
int32_t GrowTargetDepth(Dx9Context* context, uint32_t width, uint32_t height) {
    if (context->rtDepthWidth >= width && context->rtDepthHeight >= height)
        return DDI_STATUS_OK;
    // The old surface goes first, so its memory is free for the larger one.
    if (context->rtDepthSurface) {
        D3d9SurfaceRelease(context->rtDepthSurface);
        context->rtDepthSurface = nullptr;
    }
    // Managed resources have a system memory copy and are uploaded again on use, so evicting them
    // makes room without losing data.
    D3d9DeviceEvictManagedResources(context->device);
    // Each dimension keeps its own maximum: a 1024x256 target followed by a 256x1024 one gives
    // 1024x1024, and after that both fit without another creation.
    context->rtDepthWidth = std::max(context->rtDepthWidth, width);
    context->rtDepthHeight = std::max(context->rtDepthHeight, height);
    const D3dResult result =
        D3d9DeviceCreateDepthStencilSurface(context->device, context->rtDepthWidth, context->rtDepthHeight,
                                            context->depthFormat, D3DMULTISAMPLE_NONE, 0, true, &context->rtDepthSurface);
    // Lack of video memory is the one failure passed back as a status; DX9_CHECK takes the others.
    if (result == D3DERR_OUTOFVIDEOMEMORY)
        return DDI_STATUS_OUT_OF_VIDEO_MEMORY;
    DX9_CHECK(result);
    return DDI_STATUS_OK;
}

// Copies the back buffer into the read-back surface; 0, 2 lost, 7 not available, 9 failed.
int32_t ReadBackBuffer(Dx9Context* context, uint32_t width, uint32_t height) {
    const uint32_t format = context->displayMode.format;
    // GetRenderTargetData needs a destination of the same size and format as its source, so a
    // change in either one replaces the kept surface.
    if (!context->readbackSurface || context->readbackWidth != width || context->readbackHeight != height ||
        context->readbackFormat != format) {
        ReleaseSurface(context->readbackSurface);
        context->readbackSurface = nullptr;
        const D3dResult result = D3d9DeviceCreateOffscreenPlainSurface(context->device, width, height, format,
                                                                      D3DPOOL_SYSTEMMEM, &context->readbackSurface);
        // Logs the arguments while they are at hand; DX9_CHECK below still deals with the failure.
        if (result == D3DERR_INVALIDCALL)
            LogMsgAnsi(LOG_TYPE_ERROR, "(%u, %u, %u)\n", width, height, format);
        DX9_CHECK(result);
        // Recorded only after the creation passed its check, so these fields describe a surface
        // that exists.
        context->readbackWidth = width;
        context->readbackHeight = height;
        context->readbackFormat = format;
    }
    D3d9Surface* back = nullptr;
    DX9_CHECK(D3d9DeviceGetBackBuffer(context->device, &back));
    D3d9Surface* resolved = nullptr;
    // GetRenderTargetData rejects a multisampled source, so the samples are first resolved into a
    // plain render target of the same size.
    if (context->backBufferDesc.multiSampleType != D3DMULTISAMPLE_NONE) {
        auto create = [&] {
            return D3d9DeviceCreateRenderTarget(context->device, width, height, format, D3DMULTISAMPLE_NONE, 0, false,
                                                &resolved);
        };
        D3dResult result = create();
        // One retry after evicting managed resources, as the first failure may only mean that
        // video memory is full.
        if (D3dFailed(result)) {
            D3d9DeviceEvictManagedResources(context->device);
            result = create();
        }
        if (D3dFailed(result)) {
            // Not fatal: resolved stays null, the read below tries the back buffer itself, and the
            // result of that call decides the status.
            LogMsgAnsi(LOG_TYPE_ERROR,
                       "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
                       width, height, format, static_cast<uint32_t>(result));
        } else {
            result = D3d9DeviceStretchRect(context->device, back, resolved, D3DTEXF_POINT);
            if (D3dFailed(result)) {
                LogMsgAnsi(LOG_TYPE_ERROR, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", width,
                           height, format, static_cast<uint32_t>(result));
                // Cleared as well as released, because the read below chooses its source by
                // testing this pointer.
                D3d9SurfaceRelease(resolved);
                resolved = nullptr;
            }
        }
    }
    const D3dResult result =
        D3d9DeviceGetRenderTargetData(context->device, resolved ? resolved : back, context->readbackSurface);
    // Both temporary surfaces are released before the result is examined, so none of the returns
    // below can leak them.
    ReleaseSurface(resolved);
    D3d9SurfaceRelease(back);
    if (result == D3DERR_DEVICELOST)
        return DDI_STATUS_DEVICE_LOST;
    if (result == D3DERR_NOTAVAILABLE)
        return DDI_STATUS_NULL;
    return D3dFailed(result) ? DDI_STATUS_FAILED : DDI_STATUS_OK;
}

}  // namespace

// Names the display format in the terms that the convert callback of Dx9DevReadPixels receives.
// Formats with unused bits share a case with their alpha twins since the bit layout is the same,
// so alpha read from an X format carries no meaning. A format not listed is fatal.
uint32_t Dx9DevReadbackFormat(uint32_t displayFormat) {
    switch (displayFormat) {
        case D3DFMT_R8G8B8: return GR_FORMAT_RGB888;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return GR_FORMAT_ARGB8888;
        case D3DFMT_R5G6B5: return GR_FORMAT_RGB565;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: return GR_FORMAT_ARGB1555;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: return GR_FORMAT_ARGB4444;
        default: FATAL("No valid case for switch variable 'mode.Format'");
    }
}

int32_t Dx9DevClear(Dx9Context* context, const DdiCmdClear* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (const int32_t status = Dx9DevBeginScene(context))
        return status;
    uint32_t flags = 0;
    // With COMPAT_CLEAR_BACK_BUFFER, a clear of depth alone on the back buffer also clears colour;
    // texture targets are cleared just as requested.
    if ((cmd->flags & DDI_CLEAR_COLOR) ||
        (context->devRenderTarget == DDI_INVALID_ID && (context->adapterInfo.compatFlags & COMPAT_CLEAR_BACK_BUFFER)))
        flags |= D3DCLEAR_TARGET;
    if (cmd->flags & DDI_CLEAR_DEPTH) {
        // Dx9DevSetRenderTarget may have bound no depth surface in this state, and Direct3D fails
        // a depth clear without one.
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        flags |= D3DCLEAR_ZBUFFER;
    }
    // A stencil request on a device without stencil is dropped silently instead of failing the
    // whole clear.
    if ((cmd->flags & DDI_CLEAR_STENCIL) && context->stencilAvailable) {
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        flags |= D3DCLEAR_STENCIL;
    }
    // Depth 1.0 is the far end, so the less-or-equal test of a first pass accepts whatever is
    // drawn next.
    DX9_CHECK(D3d9DeviceClear(context->device, flags, cmd->color, 1.0f, 0));
    return DDI_STATUS_OK;
}

// Keeps a copy of the planes, four floats each, so they outlast the command and can be transformed
// again for each new frustum. Outside a frame or on a lost device they are only stored; clipPlanes
// keeps its old count until Dx9DevApplyClipPlanes runs.
int32_t Dx9DevSetClipPlanes(Dx9Context* context, const DdiCmdSetClipPlanes* cmd) {
    ASSERTMSG(context->device, "context->device");
    const float* planes = DdiCmdClipPlanes(cmd);
    context->clipPlaneArray.assign(planes, planes + size_t{cmd->count} * 4);
    if (cmd->inFrame && !context->devLost)
        Dx9DevApplyClipPlanes(context, nullptr);
    return DDI_STATUS_OK;
}

// Loads the stored planes into the device, multiplied as row vectors by m, or unchanged when m is
// null. The draw code passes the inverse transpose of view times projection, which takes planes to
// clip space, where Direct3D expects them when a vertex shader is bound.
int32_t Dx9DevApplyClipPlanes(Dx9Context* context, const float* m) {
    const auto n = static_cast<uint32_t>(context->clipPlaneArray.size() / 4);
    context->clipPlanes = n;
    // The count is already recorded at this point because SetTransforms in the draw code reads it
    // to emulate a plane through the projection.
    if (context->adapterInfo.compatFlags & COMPAT_NO_USER_CLIP_PLANES)
        return DDI_STATUS_OK;
    // Untransformed planes belong to no frustum; clearing the id makes the draw code transform
    // them again when it next sets up a frustum.
    if (!m)
        context->clipFrustumId = DDI_INVALID_ID;
    bool ok = true;
    for (uint32_t i = 0; i < n; ++i) {
        float plane[4];
        const float* p = &context->clipPlaneArray[size_t{i} * 4];
        for (uint32_t j = 0; j < 4; ++j)
            plane[j] = m ? p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + p[3] * m[12 + j] : p[j];
        // A failure is remembered but does not stop the loop, so the remaining planes and the
        // enable mask are still sent.
        ok &= !D3dFailed(D3d9DeviceSetClipPlane(context->device, i, plane));
    }
    // One bit for each plane: 3 planes give 7, and 0 planes give 0, which switches clipping off.
    // 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t enable = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    ok &= !D3dFailed(D3d9DeviceSetRenderState(context->device, D3DRS_CLIPPLANEENABLE, enable));
    return ok ? DDI_STATUS_OK : DDI_STATUS_NULL;
}

// Records which frustum the device's planes were transformed for, so the draw code can skip the
// work while it stays the same. With a null matrix, Dx9DevApplyClipPlanes resets the id to
// invalid, which is why the assertion ties a valid id to a matrix.
void Dx9DevSetClipTransform(Dx9Context* context, const float* matrix, uint32_t frustumId) {
    ASSERTMSG(frustumId == DDI_INVALID_ID || matrix, "frustumId == DDI_INVALID_ID || matrix");
    context->clipFrustumId = frustumId;
    Dx9DevApplyClipPlanes(context, matrix);
}

// The rectangle is stored as fractions of the target even when it cannot be applied yet, so a
// later Dx9DevApplyViewport can use it. That is why a lost device still gives an OK status here.
int32_t Dx9DevSetViewport(Dx9Context* context, const DdiCmdSetViewport* cmd) {
    context->viewport[0] = cmd->x0;
    context->viewport[1] = cmd->y0;
    context->viewport[2] = cmd->x1;
    context->viewport[3] = cmd->y1;
    if (!cmd->inFrame)
        return DDI_STATUS_OK;
    ASSERTMSG(context->device, "context->device");
    if (context->devLost)
        return DDI_STATUS_OK;
    return Dx9DevApplyViewport(context);
}

int32_t Dx9DevApplyViewport(Dx9Context* context) {
    ASSERTMSG(context->device, "context->device");
    uint32_t width = context->backBufferDesc.width, height = context->backBufferDesc.height;
    // The fractions are scaled by the current target, so devRenderTarget must be up to date before
    // this is called.
    if (context->devRenderTarget != DDI_INVALID_ID)
        Dx9TexGetSize(context, context->devRenderTarget, &width, &height);
    DxViewportCheckSize(context->devRenderTarget, width, height, context->backBufferDesc.width,
                        context->backBufferDesc.height);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float* v = context->viewport;
    // The fractions count y upward from the bottom edge.
    const uint32_t x = MathRoundToUnsigned(v[0] * w), right = MathRoundToUnsigned(v[2] * w);
    // On an 800x600 target, the rectangle {0, 0.5, 1, 1} gives y = 0 and bottom = 300, the upper
    // half of the image.
    const uint32_t y = MathRoundToUnsigned((1.0f - v[3]) * h), bottom = MathRoundToUnsigned((1.0f - v[1]) * h);
    // The edges are rounded and the size is their difference, so two viewports sharing a fraction
    // meet on the same pixel with no gap or overlap.
    const D3dViewport viewport = {x, y, right - x, bottom - y, 0.0f, 1.0f};
    return D3dFailed(D3d9DeviceSetViewport(context->device, &viewport)) ? DDI_STATUS_NULL : DDI_STATUS_OK;
}

int32_t Dx9DevSetRenderTarget(Dx9Context* context, const DdiCmdSetRenderTarget* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (context->devLost)
        return DDI_STATUS_DEVICE_LOST;
    // Must precede the target changes below, while the original depth surface may still be the one
    // bound.
    HoldTargets(context);
    context->devRenderTarget = cmd->colorId;
    D3d9Surface* depthTarget = nullptr;
    // Dx9TexGetSurface hands over a reference here, which both the driver error exit and the
    // common exit have to release.
    if (cmd->depthId != DDI_INVALID_ID) {
        Dx9TexSurface depth;
        Dx9TexGetSurface(context, cmd->depthId, false, true, &depth);
        depthTarget = depth.surface;
        ASSERTMSG(depthTarget, "depthTarget");
    }
    int32_t status = DDI_STATUS_OK;
    if (cmd->colorId == DDI_INVALID_ID) {
        context->depthDisabled = 0;
        DX9_CHECK(D3d9DeviceSetRenderTarget(context->device, 0, context->backBufferSurface));
        DX9_CHECK(D3d9DeviceSetDepthStencilSurface(context->device, depthTarget ? depthTarget : context->depthSurface));
        // Setting a render target resets Direct3D's viewport to the full target, so the stored one
        // is applied again. The texture branch leaves the full-size viewport in place.
        Dx9DevApplyViewport(context);
    } else {
        Dx9TexSurface colour;
        status = Dx9TexGetSurface(context, cmd->colorId, false, true, &colour);
        if (colour.surface) {
            // While this is set, SetDepth in the draw code turns off depth writes and Dx9DevClear
            // asserts on depth clears, even if the compatibility flag below binds a depth surface.
            context->depthDisabled = cmd->useDepthBuffer ? 0 : 1;
            D3d9Surface* depth = nullptr;
            if (cmd->useDepthBuffer || (context->adapterInfo.compatFlags & COMPAT_TARGET_DEPTH_ALWAYS)) {
                const D3dSurfaceDesc& back = context->backBufferDesc;
                if (depthTarget) {
                    // Direct3D wants a depth surface at least as large as the target and with the
                    // same multisampling. The back buffer's own serves only if it meets both: with
                    // a 1024x768 back buffer, a 2048x512 target is too wide and gets the separate
                    // surface.
                    depth = depthTarget;
                } else if (back.width < colour.width || back.height < colour.height ||
                           back.multiSampleType != D3DMULTISAMPLE_NONE) {
                    // Running out of memory does not stop the switch: the target is bound without
                    // depth and this status is returned at the end.
                    status = GrowTargetDepth(context, colour.width, colour.height);
                    depth = context->rtDepthSurface;
                } else {
                    depth = context->depthSurface;
                }
            }
            const D3dResult result = D3d9DeviceSetRenderTarget(context->device, 0, colour.surface);
            // driverError makes later draw batches return early. This exit bypasses the releases
            // below, so it does them itself.
            if (result == D3DERR_DRIVERINTERNALERROR) {
                D3d9SurfaceRelease(colour.surface);
                ReleaseSurface(depthTarget);
                context->driverError = 1;
                return DDI_STATUS_SKIPPED;
            }
            DX9_CHECK(result);
            // Depth may be null here, which unbinds the previous surface rather than leaving an
            // unsuitable one attached.
            DX9_CHECK(D3d9DeviceSetDepthStencilSurface(context->device, depth));
            // The device holds its own reference to a bound target, so the local one can go.
            D3d9SurfaceRelease(colour.surface);
        }
    }
    ReleaseSurface(depthTarget);
    return status;
}

int32_t Dx9DevCopyToTexture(Dx9Context* context, const DdiCmdCopyToTexture* cmd) {
    if (context->devLost)
        return DDI_STATUS_DEVICE_LOST;
    Dx9DevEndScene(context);
    // The source is the back buffer, so the command is valid only while that is the current
    // target.
    ASSERTMSG(context->devRenderTarget == DDI_INVALID_ID, "context->devRenderTarget == DDI_INVALID_ID");
    D3d9Surface* back = nullptr;
    DX9_CHECK(D3d9DeviceGetBackBuffer(context->device, &back));
    D3dSurfaceDesc backDesc;
    D3d9SurfaceGetDesc(back, &backDesc);
    Dx9TexSurface dest;
    Dx9TexGetSurface(context, cmd->textureId, false, false, &dest);
    // Stays in force when the texture has no surface or its size differs from the back buffer's;
    // nothing is copied then.
    int32_t status = DDI_STATUS_NULL;
    if (dest.surface && dest.width == backDesc.width && dest.height == backDesc.height) {
        const D3dResult result = D3d9DeviceStretchRect(context->device, back, dest.surface, D3DTEXF_NONE);
        // A lost device is an expected outcome and becomes a status; other failures log both
        // formats before going to Dx9CheckFailed.
        if (result == D3DERR_DEVICELOST) {
            status = DDI_STATUS_DEVICE_LOST;
        } else {
            if (D3dFailed(result)) {
                D3dSurfaceDesc destDesc;
                D3d9SurfaceGetDesc(dest.surface, &destDesc);
                LogMsgAnsi(LOG_TYPE_ERROR, "Failed to copy %u to %u.\n", context->displayMode.format, destDesc.format);
                Dx9CheckFailed(result, __FILE__, __LINE__);
            }
            status = DDI_STATUS_OK;
        }
    }
    ReleaseSurface(dest.surface);
    D3d9SurfaceRelease(back);
    return status;
}

int32_t Dx9DevReadPixels(Dx9Context* context, const DdiCmdReadPixels* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (context->devLost)
        return DDI_STATUS_DEVICE_LOST;
    Dx9DevEndScene(context);
    // The performance display is drawn before the copy, so it shows up in the pixels that are
    // read. The remembered vertex format is dropped afterwards because this drawing happens
    // outside the batch code.
    if (context->perfHud) {
        Dx9StateSetBlit(context);
        Dx9PerfHudDraw(context->perfHud, context);
        context->currentFvf = 0;
    }
    int32_t status = DDI_STATUS_OK;
    D3d9Surface* copy = nullptr;
    bool ownCopy = false;  // a texture's copy goes back; the read-back surface is kept
    uint32_t format = 0;
    uint32_t dims[2] = {};
    if (context->devRenderTarget != DDI_INVALID_ID) {
        Dx9TexSurface texture;
        status = Dx9TexGetSurface(context, context->devRenderTarget, true, false, &texture);
        copy = texture.surface;
        ownCopy = true;
        format = texture.format;
        dims[0] = texture.width;
        dims[1] = texture.height;
    } else if (context->backBufferDesc.width && context->backBufferDesc.height) {
        // A back buffer with a zero dimension skips this branch: copy stays null and convert is
        // called with null pixels and zero dimensions.
        dims[0] = context->backBufferDesc.width;
        dims[1] = context->backBufferDesc.height;
        format = Dx9DevReadbackFormat(context->displayMode.format);
        status = ReadBackBuffer(context, dims[0], dims[1]);
        copy = context->readbackSurface;
    }
    // The caller always hears back once; pixels only from a copy that worked (a failed
    // copy would hand over an earlier frame's pixels).
    void* pixels = nullptr;
    uint32_t pitch = 0;
    const bool usable = copy && status == DDI_STATUS_OK && dims[0] && dims[1];
    if (usable && D3dFailed(D3d9SurfaceLockRect(copy, &pixels, &pitch, D3DLOCK_READONLY))) {
        pixels = nullptr;
        pitch = 0;
    }
    // Has to run before the unlock, as the pixel pointer is valid only while the surface is
    // locked.
    cmd->convert(cmd->bits, cmd->format, cmd->dims, pixels, format, dims, pitch);
    if (pixels)
        D3d9SurfaceUnlockRect(copy);
    if (ownCopy)
        ReleaseSurface(copy);
    return status;
}

// The texture id and hot spot are kept in the context, so Dx9DevApplyCursor can rebuild the image
// without a new command.
int32_t Dx9DevSetCursor(Dx9Context* context, const DdiCmdSetCursor* cmd) {
    if (!(context->adapterInfo.devCaps & DEVCAPS_HW_CURSOR))
        return DDI_STATUS_NULL;
    context->cursorTextureId = cmd->textureId;
    context->cursorHotSpot[0] = cmd->hotSpotX;
    context->cursorHotSpot[1] = cmd->hotSpotY;
    Dx9DevApplyCursor(context);
    return DDI_STATUS_OK;
}

void Dx9DevApplyCursor(Dx9Context* context) {
    GrWindow* window = context->devWindow;
    if (!window)
        return;
    // Display modes of 24 bits or more get a 32-bit cursor image, the others a 16-bit one. The
    // colour buffer is sized for the larger case, 32 * 32 * 4 = 4096 bytes.
    const bool wide = Dx9FormatBits(context->displayMode.format) >= 24;
    const uint32_t format = wide ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB565;
    uint8_t alpha[32 * 32];
    uint8_t colour[32 * 32 * 4];
    // An invalid id and a failed build end the same way, with the window's cursor cleared.
    if (context->cursorTextureId == DDI_INVALID_ID ||
        !DxCursorBuild(Dx9Callbacks(), context->cursorTextureId, format, alpha, colour)) {
        window->ops->ClearCursor(window);
        return;
    }
    window->ops->SetCursor(window, format, colour, alpha, context->cursorHotSpot[0], context->cursorHotSpot[1]);
}

int32_t Dx9DevDisableCaps(Dx9Context* context, const DdiCmdDisableCaps* cmd) {
    uint32_t bits = cmd->disabledDevCaps;
    ASSERTMSG(bits & DEVCAPS_ALLOW_DISABLE, "cmd.disabledDevCaps & allowDisable");
    // Bit 0x1000000 may not outlive 0x2000000: a request for 0x2000000 clears 0x3000000.
    if (bits & 0x2000000)
        bits |= 0x1000000;
    context->adapterInfo.devCaps &= ~bits;
    // Publishes the reduced set where a callback exists. Stencil support is kept in its own field,
    // so its bit is merged in here.
    if (Dx9Callbacks().IGrDeviceSetMetric)
        Dx9Callbacks().IGrDeviceSetMetric(
            context->deviceIndex, context->devMode, GR_METRIC_CAPS,
            static_cast<int32_t>(context->adapterInfo.devCaps | (context->stencilAvailable ? DEVCAPS_STENCIL : 0u)),
            false);
    return DDI_STATUS_OK;
}

int32_t Dx9DevGetDeviceText(Dx9Context* context, const DdiCmdGetDeviceText* cmd) {
    *cmd->flag = (context->adapterInfo.compatFlags & COMPAT_NO_DEVICE_TEXT) ? 0 : 1;
    // The text is optional: a caller wanting just the flag passes no buffer or zero capacity.
    if (cmd->text && cmd->capacity)
        StrCopy(cmd->text, context->adapterInfo.description, cmd->capacity);
    return DDI_STATUS_OK;
}

// Writes 0 when the context has no window, and still reports OK.
int32_t Dx9DevGetWindow(Dx9Context* context, const DdiCmdGetWindow* cmd) {
    ASSERTMSG(Dx9BindGet(), "d3d");
    *cmd->window = context->devWindow ? context->devWindow->ops->Handle(context->devWindow) : 0;
    return DDI_STATUS_OK;
}

int32_t Dx9DevSetHaze(Dx9Context* context, const DdiCmdSetHaze* cmd) {
    context->hazeEnabled = DxHazeParams(cmd->start, cmd->end, context->hazeParams) ? 1 : 0;
    // When the parameters switch haze off, the previous colour stays in the context untouched.
    if (!context->hazeEnabled)
        return DDI_STATUS_OK;
    // Bytes become fractions: 0xFF8000 gives 1.0, about 0.502 and 0. Alpha is fixed at 1.0
    // whatever the top byte holds, while hazeColorArgb keeps the value whole.
    context->hazeColor[0] = static_cast<float>(cmd->color >> 16 & 0xFF) / 255.0f;
    context->hazeColor[1] = static_cast<float>(cmd->color >> 8 & 0xFF) / 255.0f;
    context->hazeColor[2] = static_cast<float>(cmd->color & 0xFF) / 255.0f;
    context->hazeColor[3] = 1.0f;
    context->hazeColorArgb = cmd->color;
    return DDI_STATUS_OK;
}

// On adapters with COMPAT_NO_HEIGHT_HAZE the command is accepted but changes nothing.
int32_t Dx9DevSetHazeHeight(Dx9Context* context, const DdiCmdSetHazeHeight* cmd) {
    if (!(context->adapterInfo.compatFlags & COMPAT_NO_HEIGHT_HAZE))
        context->hazeHeightEnabled = DxHazeHeightParams(cmd->first, cmd->second, context->hazeHeight) ? 1 : 0;
    return DDI_STATUS_OK;
}

int32_t Dx9DevIme(Dx9Context* context, const DdiCmdIme* cmd) {
    if (!context->devWindow)
        return DDI_STATUS_OK;
    // Commands 0 to 6 are passed on and a larger number is fatal, but without a window the command
    // is ignored before this check.
    if (cmd->command > 6)
        FATAL("No valid case for switch variable 'command'");
    Dx9DevGetOs().ImeCommand(cmd->command, cmd->arg1, cmd->arg2);
    return DDI_STATUS_OK;
}

int32_t Dx9DevPerfHud(Dx9Context* context, const DdiCmdPerfHud* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (context->devLost)
        return DDI_STATUS_DEVICE_LOST;
    // The display is created on the first enable and only switched off later, so enabling it again
    // reuses the same object.
    if (cmd->value) {
        if (!context->perfHud)
            context->perfHud = Dx9PerfHudCreate(context);
        Dx9PerfHudSetEnabled(context->perfHud, true);
    } else if (context->perfHud) {
        Dx9PerfHudSetEnabled(context->perfHud, false);
    }
    return DDI_STATUS_OK;
}
