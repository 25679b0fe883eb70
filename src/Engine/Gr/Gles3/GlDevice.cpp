// EGL display, device, window surface and the device-level commands: a device gets the
// game window, an EGL config and context at creation; the first window-mode apply makes
// the window surface, and every refresh or mode change makes it again (releasing all GL
// buffers). The display is EGL's X11 platform display on the window layer's connection.
#include "Base/Os/Assert.h"
#include "Base/Os/Ime/Ime.h"
#include "Base/Os/Linux/OsX11.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Gles3/GlInt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// 0x4000000 is 67,108,864 bytes, or 64 MiB. It is a fixed figure reported to the engine for every
// mode, not one asked of the driver.
constexpr int32_t VIDEO_MEMORY_BYTES = 0x4000000;

// One display is shared by all devices. The count follows GlEglAcquire calls, including those that
// found no display, since the device's destruction gives its reference back either way.
struct {
    EGLDisplay display = EGL_NO_DISPLAY;
    uint32_t m_refCount = 0;
} s_egl;

// Set while GlDeviceApplyState or GlDeviceDestroy changes a window. WindowNotify then ignores
// moves and resizes, which would otherwise be written to the metrics half way through, and puts
// off a display change. The flag covers all devices at once.
bool s_updating;

const char* EglErrorText(EGLint error) {
    switch (error) {
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    default: return "EGL error";
    }
}

// False when the callback is missing or refuses. With no callback the value is left untouched, so
// callers that ignore the result set their default first.
bool GetMetric(GlContext* context, uint32_t metric, int32_t* value) {
    const GrDdiCallbacks& cb = GlCallbacks();
    return cb.IGrDeviceGetMetric && cb.IGrDeviceGetMetric(context->deviceIndex, metric, value);
}

// Metrics are kept per mode, so values that hold for the whole display have to be written once for
// each mode. Without a callback the write is dropped.
void SetMetric(GlContext* context, uint32_t mode, uint32_t metric, int32_t value, bool mark) {
    if (GlCallbacks().IGrDeviceSetMetric)
        GlCallbacks().IGrDeviceSetMetric(context->deviceIndex, mode, metric, value, mark);
}

bool IsMinimized(GlContext* context) {
    return context->devWindow && context->devWindow->ops->IsMinimized(context->devWindow);
}

// The window's Destroy must deliver GR_WINDOW_NOTIFY_DESTROYED before it returns: WindowNotify is
// what clears devWindow, and the assertion checks that it did.
void DestroyWindow(GlContext* context) {
    if (context->devWindow)
        context->devWindow->ops->Destroy(context->devWindow);
    ASSERTMSG(!context->devWindow, "!context->devWindow");
}

// Receives the context that GlDeviceCreate handed to the window, so the context must outlive the
// window.
void WindowNotify(void* param, const GrWindowNotify& notify) {
    auto* context = static_cast<GlContext*>(param);
    switch (notify.kind) {
    case GR_WINDOW_NOTIFY_DESTROYED:
        GlDisplayRestoreGamma();
        GlDisplayRestoreMode();
        // The surface goes before its window: drawing into or tearing down a surface
        // whose window is already gone makes the display library report errors it then
        // never frees (the window's close button ends the window before the device).
        if (context->devSurface != EGL_NO_SURFACE) {
            EGLDisplay display = GlEglGetDisplay();
            // Keeping the context current without a surface is tried first; where EGL refuses
            // that, everything is unbound. Either way the surface is no longer current, which it
            // must be for EGL to destroy it at once rather than later.
            if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->devContext))
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroySurface(display, context->devSurface);
            context->devSurface = EGL_NO_SURFACE;
            // Lets GlNoSurfaceStatus tell a closed window, after which commands quietly succeed,
            // from a surface that could not be made.
            context->surfaceWentWithWindow = true;
        }
        context->devWindow = nullptr;
        context->monitor = 0;
        // GlDeviceDestroy asserts this mode for a device without a window.
        context->devMode = GR_MODE_HIDDEN;
        break;
    case GR_WINDOW_NOTIFY_MOVED: {
        // Neither the back end's own moves nor those of a minimized window may replace the stored
        // position.
        if (s_updating || IsMinimized(context))
            break;
        SetMetric(context, context->devMode, GR_METRIC_WINDOW_X, notify.a, false);
        SetMetric(context, context->devMode, GR_METRIC_WINDOW_Y, notify.b, false);
        int32_t width;
        // When a window lands on another monitor, its width is written back unchanged, but with
        // the mark set, which the other metric writes here leave off. The remembered monitor is
        // not updated here; UpdateWindowRect does that.
        if (context->devMode == GR_MODE_WINDOWED && context->devWindow &&
            context->devWindow->ops->Monitor(context->devWindow) != context->monitor &&
            GetMetric(context, GR_METRIC_WIDTH, &width))
            SetMetric(context, context->devMode, GR_METRIC_WIDTH, width, true);
        break;
    }
    case GR_WINDOW_NOTIFY_RESIZED:
        if (s_updating)
            break;
        SetMetric(context, context->devMode, GR_METRIC_WIDTH, notify.a, false);
        SetMetric(context, context->devMode, GR_METRIC_HEIGHT, notify.b, false);
        break;
    case GR_WINDOW_NOTIFY_DISPLAY_CHANGED:
        if (context->devMode != GR_MODE_WINDOWED)
            break;
        // A nested GlDeviceApplyState would fail its assertion, so the flag waits in pendingFlags
        // and is merged into the next apply.
        if (s_updating)
            context->pendingFlags = GL_APPLY_DISPLAY_CHANGE;
        else if (context->devWindow)
            GlDeviceApplyState(context, GL_APPLY_DISPLAY_CHANGE);
        break;
    default: break;
    }
}

// Makes the window surface again; false when the surface or making it current failed
// (the device then has no surface and a later apply retries).
bool CreateSurface(GlContext* context) {
    EGLDisplay display = GlEglGetDisplay();
    // Done before the context is unbound below, because GL deletes objects in the current context.
    GlBufferReleaseAll(context);
    ImeSetEnabled(context->devMode == GR_MODE_FULLSCREEN);
    if (context->devSurface != EGL_NO_SURFACE) {
        // A surface that is still current outlives its destruction, and EGL refuses a second
        // window surface on the same window. The old one therefore has to be unbound and destroyed
        // before the new one is made.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(display, context->devSurface);
        context->devSurface = EGL_NO_SURFACE;
    }
    // From here on a missing surface is a failure to report, not the result of a closed window.
    context->surfaceWentWithWindow = false;
    if (!context->devWindow)
        return false;
    auto handle = static_cast<EGLNativeWindowType>(context->devWindow->ops->Handle(context->devWindow));
    context->devSurface = eglCreateWindowSurface(display, context->config, handle, nullptr);
    if (context->devSurface == EGL_NO_SURFACE) {
        LogMsgAnsi(LOG_TYPE_ERROR, "eglCreateWindowSurface failed: %s", EglErrorText(eglGetError()));
        return false;
    }
    if (!eglMakeCurrent(display, context->devSurface, context->devSurface, context->devContext)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "eglMakeCurrent failed: %s", EglErrorText(eglGetError()));
        // A surface that cannot be made current is not kept: other methods take a set devSurface
        // to mean that drawing is possible.
        eglDestroySurface(display, context->devSurface);
        context->devSurface = EGL_NO_SURFACE;
        return false;
    }
    // Reads away an error flag left from before, so that it is not blamed on the calls that
    // follow.
    glGetError();
    context->maxAnisotropy = 1.0f;
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    // The anisotropy limit may be queried only where the extension is listed, as GL otherwise
    // rejects the name. Without it the limit stays 1.0, meaning no anisotropy.
    for (GLint i = 0; i < extensions; ++i) {
        const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name && !strcmp(name, "GL_EXT_texture_filter_anisotropic"))
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &context->maxAnisotropy);
    }
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
        SetMetric(context, mode, GR_METRIC_VIDEO_MEMORY, VIDEO_MEMORY_BYTES, false);
    // The cached GL state starts from GL's own defaults again.
    context->depthMask = true;
    context->boundFramebuffer = 0;
    GlStateInit(context);
    GlTextureRebuildAll(context);
    SetMetric(context, context->devMode, GR_METRIC_CAPS, static_cast<int32_t>(context->caps), false);
    return true;
}

// Works out where the window should be: its present client area, overridden by the metrics that
// are set, then fitted if windowed. The result goes back into the metrics. Needs a window.
void UpdateWindowRect(GlContext* context, uint32_t flags) {
    GrWindow* window = context->devWindow;
    GrWindowRect rect = window->ops->ClientRect(window);
    // The size is taken before the left and top edges are replaced, so a new position does not
    // stretch the window. With a client area from 100 to 900 and a stored x of 50, the width stays
    // 800 and the right edge becomes 850.
    int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    int32_t value;
    if (context->devMode == GR_MODE_WINDOWED) {
        if (GetMetric(context, GR_METRIC_WINDOW_X, &value))
            rect.left = value;
        if (GetMetric(context, GR_METRIC_WINDOW_Y, &value))
            rect.top = value;
    }
    if (GetMetric(context, GR_METRIC_WIDTH, &value))
        width = value;
    if (GetMetric(context, GR_METRIC_HEIGHT, &value))
        height = value;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    // This is the monitor that WindowNotify compares against when the window moves.
    context->monitor = window->ops->Monitor(window);
    if (context->devMode == GR_MODE_WINDOWED)
        rect = window->ops->FitRect(window, rect, (flags & GL_APPLY_CORNER) != 0);
    context->windowRect = rect;
    // PlaceWindow and ApplyDisplayMode read the metrics, not windowRect, so the fitted values must
    // be written back before they run.
    SetMetric(context, context->devMode, GR_METRIC_WINDOW_X, rect.left, false);
    SetMetric(context, context->devMode, GR_METRIC_WINDOW_Y, rect.top, false);
    SetMetric(context, context->devMode, GR_METRIC_WIDTH, rect.right - rect.left, false);
    SetMetric(context, context->devMode, GR_METRIC_HEIGHT, rect.bottom - rect.top, false);
}

// Reads position and size from the metrics, so UpdateWindowRect has to run first. A hidden window
// is not placed.
void PlaceWindow(GlContext* context) {
    if (context->devMode == GR_MODE_HIDDEN)
        return;
    int32_t x = 0, y = 0, width = 0, height = 0;
    GetMetric(context, GR_METRIC_WINDOW_X, &x);
    GetMetric(context, GR_METRIC_WINDOW_Y, &y);
    GetMetric(context, GR_METRIC_WIDTH, &width);
    GetMetric(context, GR_METRIC_HEIGHT, &height);
    if (context->devMode == GR_MODE_FULLSCREEN) {
        // A full-screen window starts at the screen's origin, so a stored offset is a programming
        // error.
        ASSERT(!x);
        ASSERT(!y);
        context->devWindow->ops->SetFullScreenSize(context->devWindow, static_cast<uint32_t>(width),
                                                   static_cast<uint32_t>(height));
    }
    context->devWindow->ops->Move(context->devWindow, x, y, width, height);
}

// Full screen runs the screen in the chosen mode; a window leaves the desktop's own. The
// display's refresh rate, told in every mode, follows.
void ApplyDisplayMode(GlContext* context) {
    // The zero defaults matter: without a metrics callback the size stays 0 and the screen mode is
    // left alone. A negative rate is raised to 0, since the conversion to unsigned would turn it
    // into a huge one.
    int32_t width = 0, height = 0, rate = 0;
    GetMetric(context, GR_METRIC_WIDTH, &width);
    GetMetric(context, GR_METRIC_HEIGHT, &height);
    GetMetric(context, GR_METRIC_REFRESH_RATE, &rate);
    if (context->devMode != GR_MODE_FULLSCREEN)
        GlDisplayRestoreMode();
    else if (width > 0 && height > 0)
        GlDisplaySetMode(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                         static_cast<uint32_t>(std::max(rate, 0)));
    // Read after the mode switch, so that it tells the rate now in force and not the earlier one.
    const auto refresh = static_cast<int32_t>(GlDisplayGetRefresh());
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
        SetMetric(context, mode, GR_METRIC_DISPLAY_REFRESH, refresh, false);
}

// Without a window nothing happens; the context keeps texture and hot spot, and an apply with
// GL_APPLY_CURSOR can set them later.
void UpdateCursor(GlContext* context) {
    GrWindow* window = context->devWindow;
    if (!window)
        return;
    // A cursor is 32 by 32 pixels: 1024 alpha bytes, and 4096 colour bytes at four per pixel.
    uint8_t alpha[32 * 32];
    uint8_t colour[32 * 32 * 4];
    // The id is tested first, so the builder is never asked for the invalid texture. A failed
    // build also clears the cursor, and the half-filled arrays are not used.
    if (context->cursorTexture == DDI_INVALID_ID ||
        !DxCursorBuild(GlCallbacks(), context->cursorTexture, GR_FORMAT_ARGB8888, alpha, colour)) {
        window->ops->ClearCursor(window);
        return;
    }
    window->ops->SetCursor(window, GR_FORMAT_ARGB8888, colour, alpha, context->cursorHotX, context->cursorHotY);
}

}  // namespace

// ---- The EGL display ----

bool GlEglInit() {
    // The display rides on the window layer's X connection; no display, no EGL.
    Display* x11 = OsX11Display();
    // The bound API decides what kind of context eglCreateContext makes, and EGL keeps that choice
    // per thread.
    if (x11 && eglBindAPI(EGL_OPENGL_ES_API)) {
        s_egl.display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11, nullptr);
        if (s_egl.display != EGL_NO_DISPLAY) {
            if (eglInitialize(s_egl.display, nullptr, nullptr))
                return true;
            LogMsgAnsi(LOG_TYPE_ERROR, "eglInitialize failed: %s", EglErrorText(eglGetError()));
        }
    }
    // Every failure path ends here with no display stored, so the next GlEglGetDisplay tries
    // again.
    s_egl.display = EGL_NO_DISPLAY;
    return false;
}

// Initialises on first use; the result may still be no display, which GlEglAcquire reports to the
// creation.
EGLDisplay GlEglGetDisplay() {
    if (s_egl.display == EGL_NO_DISPLAY)
        GlEglInit();
    return s_egl.display;
}

bool GlEglAcquire() {
    EGLDisplay display = GlEglGetDisplay();
    // Counted even when there is no display: the refused device stays in the table, and
    // GlDeviceDestroy gives this reference back.
    ++s_egl.m_refCount;
    return display != EGL_NO_DISPLAY;
}

// The last release forgets the handle, so the next GlEglGetDisplay goes through GlEglInit again.
void GlEglRelease() {
    ASSERT(s_egl.m_refCount);
    if (!--s_egl.m_refCount)
        s_egl.display = EGL_NO_DISPLAY;
}

// ---- Device creation and teardown ----

int32_t GlDeviceCreate(GlContext* context, uint32_t adapter) {
    // No window yet: a device refused before it has one tears down as a hidden one.
    context->devMode = GR_MODE_HIDDEN;
    context->devSurface = EGL_NO_SURFACE;
    context->devContext = EGL_NO_CONTEXT;
    if (!GlEglAcquire())
        return DDI_STATUS_UNAVAILABLE;
    if (adapter != 0)
        return DDI_STATUS_NO_DEVICE;
    context->caps = GL_CAPS;
    const GrDdiCallbacks& cb = GlCallbacks();
    const char* title = cb.IGrDeviceGetTitle ? cb.IGrDeviceGetTitle(context->deviceIndex) : "Untitled";
    context->devWindow = Win32WindowCreate(title, 0, WindowNotify, context);
    if (!context->devWindow)
        return DDI_STATUS_NO_DEVICE;

    // The viewport is held as fractions of the target, as left, bottom, right and top edges; 0, 0,
    // 1, 1 covers all of it.
    context->viewport[0] = context->viewport[1] = 0.0f;
    context->viewport[2] = context->viewport[3] = 1.0f;
    // Frame numbers start at 1, and GlDevicePresent skips 0 when they wrap.
    context->frame = 1;
    context->cachedPlaneState = -1;
    context->cursorTexture = DDI_INVALID_ID;
    context->devMode = GR_MODE_WINDOWED;
    // The invalid id stands for the window's own surface as the target.
    context->devRenderTarget = DDI_INVALID_ID;
    context->skinningLimit = GL_SKINNING_LIMIT;
    context->shaderQuality = 3;
    context->maxAnisotropy = 1.0f;
    context->texDetail = 0;
    context->devSurface = EGL_NO_SURFACE;
    context->devContext = EGL_NO_CONTEXT;

    EGLDisplay display = GlEglGetDisplay();
    // The sizes are minimums, so EGL may return a config with more bits. Window support need not
    // be asked for, as it is EGL's default surface type.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                    EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLint configs = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count is tested as well.
    if (eglChooseConfig(display, configAttribs, &context->config, 1, &configs) && configs >= 1) {
        const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        context->devContext = eglCreateContext(display, context->config, EGL_NO_CONTEXT, contextAttribs);
        if (context->devContext != EGL_NO_CONTEXT) {
            // The adapter's identity and the display's refresh rate, in every mode.
            uint32_t vendor, device;
            GlDisplayGetAdapterIds(&vendor, &device);
            const uint32_t refresh = GlDisplayGetRefresh();
            for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
                SetMetric(context, mode, GR_METRIC_VENDOR_ID, static_cast<int32_t>(vendor), false);
                SetMetric(context, mode, GR_METRIC_DEVICE_ID, static_cast<int32_t>(device), false);
                SetMetric(context, mode, GR_METRIC_DISPLAY_REFRESH, static_cast<int32_t>(refresh), false);
            }
            return DDI_STATUS_OK;
        }
    }
    // When no config matched, EGL has no error to report and the log shows the general text.
    LogMsgAnsi(LOG_TYPE_ERROR, "EGL config or context failed: %s", EglErrorText(eglGetError()));
    // The notification this causes sets the mode back to hidden, as the later GlDeviceDestroy
    // requires of a device without a window.
    DestroyWindow(context);
    return DDI_STATUS_NO_DEVICE;
}

int32_t GlDeviceDestroy(GlContext* context) {
    // Read directly, not through GlEglGetDisplay, which would initialise a display just to tear it
    // down.
    EGLDisplay display = s_egl.display;
    if (display == EGL_NO_DISPLAY) {
        // A device whose creation found no display has nothing to tear down; the
        // reference its creation took is given back.
        if (s_egl.m_refCount)
            GlEglRelease();
        return DDI_STATUS_OK;
    }
    ASSERT(!s_updating);
    // Keeps notifications sent during the teardown from writing metrics or starting an apply.
    s_updating = true;
    GlDisplayRestoreGamma();
    GlDisplayRestoreMode();
    // Without a surface (its window already gone) the context is made current alone, so
    // that its objects are still deleted in it.
    eglMakeCurrent(display, context->devSurface, context->devSurface, context->devContext);
    // GL objects are deleted in the current context, so these four calls must come before the
    // unbinding.
    GlShaderDestroyAll(context);
    GlBufferReleaseAll(context);
    GlTextureDestroyAll(context);
    GlStateDestroy(context);
    // EGL puts off destroying a context or surface that is still current, so both are released
    // first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context->devContext != EGL_NO_CONTEXT)
        eglDestroyContext(display, context->devContext);
    if (context->devSurface != EGL_NO_SURFACE)
        eglDestroySurface(display, context->devSurface);
    context->devContext = EGL_NO_CONTEXT;
    context->devSurface = EGL_NO_SURFACE;
    // The surface is already gone, so WindowNotify skips its own surface teardown. Without a
    // window, either creation was refused early or the window was destroyed before the device.
    if (context->devWindow)
        DestroyWindow(context);
    else
        ASSERTMSG(context->devMode == GR_MODE_HIDDEN, "context->devMode == GR_MODE_HIDDEN");
    s_updating = false;
    // Comes last, since it may drop the display that the calls above use.
    GlEglRelease();
    return DDI_STATUS_OK;
}

// ---- Commands ----

int32_t GlNoSurfaceStatus(const GlContext* context) {
    return context->surfaceWentWithWindow ? DDI_STATUS_OK : DDI_STATUS_NO_DEVICE;
}

int32_t GlDeviceClear(GlContext* context, const DdiCmdClear* cmd) {
    ASSERTMSG(context->devContext != EGL_NO_CONTEXT, "context->devContext");
    if (context->devSurface == EGL_NO_SURFACE)
        return GlNoSurfaceStatus(context);
    GLbitfield bits = 0;
    if (cmd->flags & DDI_CLEAR_COLOR) {
        // The colour is packed as alpha, red, green, blue from the top byte down. 0x80FF4000 gives
        // red 1.0, green 64/255 or about 0.25, blue 0 and alpha 128/255 or about 0.5.
        uint32_t c = cmd->color;
        glClearColor(static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (cmd->flags & DDI_CLEAR_DEPTH) {
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        // GL clears depth only while depth writes are on. The cached flag is changed with the GL
        // state so that the two stay in step.
        if (!context->depthMask) {
            glDepthMask(GL_TRUE);
            context->depthMask = true;
        }
        if (context->devRenderTarget == DDI_INVALID_ID) {
            context->rtDepthTexture = 0;
            context->rtDepthWidth = context->rtDepthHeight = 0;
        }
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (cmd->flags & DDI_CLEAR_STENCIL) {
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear fills the viewport whatever the last draw left: the colour writes a pass
    // switched off would keep it from the colour buffer, and without a scissor it would
    // reach past the viewport into the rest of the target (other pictures of a sheet).
    if ((bits & GL_COLOR_BUFFER_BIT) && context->drawSelected.colorMask != 0xF) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        context->drawSelected.colorMask = 0xF;
    }
    const int32_t* r = context->viewportRect;
    // True when the viewport leaves part of the target uncovered. On a 1024 by 512 target, a
    // rectangle at 0, 0 of 512 by 512 ends at 512, short of 1024, so the clear is scissored; one
    // of 1024 by 512 is not.
    const bool partial = r[0] > 0 || r[1] > 0 || uint32_t(r[0] + r[2]) < context->viewportTarget[0] ||
                         uint32_t(r[1] + r[3]) < context->viewportTarget[1];
    if (partial) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(r[0], r[1], r[2], r[3]);
    }
    glClear(bits);
    // The scissor serves this clear alone; left on, it would cut off later draws.
    if (partial)
        glDisable(GL_SCISSOR_TEST);
    return DDI_STATUS_OK;
}

// The device itself stays. WindowNotify takes the surface down, and later clears and presents
// return success without drawing.
int32_t GlDeviceDestroyWindow(GlContext* context) {
    DestroyWindow(context);
    return DDI_STATUS_OK;
}

int32_t GlDeviceSetCursor(GlContext* context, const DdiCmdSetCursor* cmd) {
    context->cursorHotX = cmd->hotSpotX;
    context->cursorHotY = cmd->hotSpotY;
    context->cursorTexture = cmd->textureId;
    UpdateCursor(context);
    return DDI_STATUS_OK;
}

int32_t GlDeviceGetWindow(GlContext* context, const DdiCmdGetWindow* cmd) {
    ASSERTMSG(s_egl.display != EGL_NO_DISPLAY, "display");
    if (cmd->window)
        *cmd->window = context->devWindow ? context->devWindow->ops->Handle(context->devWindow) : 0;
    return DDI_STATUS_OK;
}

// Only remakes an existing surface; a device that has none gets it from an apply with
// GL_APPLY_WINDOW_MODE.
int32_t GlDeviceRefresh(GlContext* context) {
    if (context->devSurface == EGL_NO_SURFACE)
        return DDI_STATUS_NO_DEVICE;
    if (!CreateSurface(context))
        return DDI_STATUS_NO_DEVICE;
    // The interval belongs to the surface.
    eglSwapInterval(GlEglGetDisplay(), context->swapInterval);
    return DDI_STATUS_OK;
}

int32_t GlDevicePresent(GlContext* context, const DdiCmdPresent* cmd) {
    if (context->devSurface == EGL_NO_SURFACE)
        return GlNoSurfaceStatus(context);
    if (!context->devWindow)
        return DDI_STATUS_OK;
    // A nonzero value leaves out the swap, yet the frame still ends: the buffers' end-of-frame
    // work and the frame count go on.
    if (!cmd->value)
        eglSwapBuffers(GlEglGetDisplay(), context->devSurface);
    GlBufferEndFrame(context);
    // The count goes from its largest value to 1, so 0 is never a frame number.
    context->frame = context->frame == UINT32_MAX ? 1 : context->frame + 1;
    OsInputCompactQueue(context->devWindow->ops->Handle(context->devWindow));
    return DDI_STATUS_OK;
}

// Carries out the parts chosen by the flags. The mode is settled first because it decides how the
// later steps treat window, screen and gamma. A failed surface does not stop the rest; its status
// is returned at the end.
int32_t GlDeviceApplyState(GlContext* context, uint32_t payloadFlags) {
    ASSERTMSG(s_egl.display != EGL_NO_DISPLAY, "display");
    // Takes in a display change put off by WindowNotify. The pending flags are cleared even if
    // there is no window to apply them to.
    uint32_t flags = payloadFlags | context->pendingFlags;
    context->pendingFlags = 0;
    if (!context->devWindow)
        return DDI_STATUS_OK;
    ASSERT(!s_updating);
    s_updating = true;
    int32_t status = DDI_STATUS_OK;
    const GrDdiCallbacks& cb = GlCallbacks();
    uint32_t mode;
    if (cb.IGrDeviceGetMode && cb.IGrDeviceGetMode(context->deviceIndex, &mode))
        context->devMode = mode;
    if (cb.IGrDeviceSetModeIndex)
        cb.IGrDeviceSetModeIndex(context->deviceIndex, context->devMode, false);
    GrWindow* window = context->devWindow;
    if (flags & GL_APPLY_TITLE)
        window->ops->SetTitle(window, cb.IGrDeviceGetTitle ? cb.IGrDeviceGetTitle(context->deviceIndex) : "Untitled");
    // The order matters: the rectangle depends on the window's mode, the screen mode and placement
    // read the metrics the rectangle step writes, and the surface is made once the window has its
    // place. A minimized window skips all this and can only take the placement branch.
    if ((flags & GL_APPLY_WINDOW_MODE) && !IsMinimized(context)) {
        int32_t style = 0;
        GetMetric(context, GR_METRIC_BORDERLESS, &style);
        OsWindowHandle parent = cb.IGrDeviceGetState ? cb.IGrDeviceGetState(context->deviceIndex) : 0;
        window->ops->SetMode(window, context->devMode, static_cast<uint32_t>(style), parent);
        UpdateWindowRect(context, flags);
        ApplyDisplayMode(context);
        PlaceWindow(context);
        if (CreateSurface(context)) {
            EGLDisplay display = GlEglGetDisplay();
            // The viewport is worked out from the size EGL reports, since the window system may
            // not give the size that was asked for.
            eglQuerySurface(display, context->devSurface, EGL_WIDTH, &context->surfaceWidth);
            eglQuerySurface(display, context->devSurface, EGL_HEIGHT, &context->surfaceHeight);
        } else {
            status = DDI_STATUS_NO_DEVICE;
        }
        window->ops->Show(window);
    } else if (flags & GL_APPLY_PLACEMENT) {
        UpdateWindowRect(context, flags);
        PlaceWindow(context);
    }
    if ((flags & GL_APPLY_SWAP_INTERVAL) && context->devSurface != EGL_NO_SURFACE) {
        int32_t vsync = 1;
        GetMetric(context, GR_METRIC_VERTICAL_SYNC, &vsync);
        // Any nonzero setting becomes an interval of 1. It is kept in the context so that
        // GlDeviceRefresh can set it again on a new surface.
        context->swapInterval = vsync ? 1 : 0;
        eglSwapInterval(GlEglGetDisplay(), context->swapInterval);
    }
    // Gamma is the full screen's; a window leaves the desktop's own.
    if (flags & GL_APPLY_GAMMA) {
        int32_t gamma = 0;
        GetMetric(context, GR_METRIC_GAMMA, &gamma);
        // The metric is fixed point with 65536 as 1.0, so 98304 gives 1.5. Zero counts as unset
        // and gives 1.0.
        GlDisplaySetGamma(context->devMode == GR_MODE_FULLSCREEN && gamma ? gamma / 65536.0 : 1.0);
    }
    if (flags & GL_APPLY_CLIP_PLANES) {
        context->clipPlanes = context->userClipPlaneCount;
        context->cachedPlaneState = -1;
    }
    if (flags & GL_APPLY_CURSOR)
        UpdateCursor(context);
    if ((flags & GL_APPLY_VIEWPORT) && context->devSurface != EGL_NO_SURFACE)
        GlDeviceApplyViewport(context);
    if (flags & GL_APPLY_SHADER_DETAIL) {
        int32_t detail = 0;
        GetMetric(context, 14, &detail);
        context->shaderDetail = static_cast<uint32_t>(detail);
        // A new detail level discards all shaders. GlStateInit needs a current context, so without
        // a surface it is left to CreateSurface, which calls it too.
        GlShaderDestroyAll(context);
        if (context->devSurface != EGL_NO_SURFACE)
            GlStateInit(context);
    }
    if (flags & GL_APPLY_SHADER_QUALITY) {
        int32_t quality = 3;
        GetMetric(context, GR_METRIC_SHADER_QUALITY, &quality);
        context->shaderQuality = static_cast<uint32_t>(quality);
    }
    if (flags & GL_APPLY_TEX_FILTER) {
        int32_t filter = 0;
        GetMetric(context, 13, &filter);
        GlTextureSetDetail(context, static_cast<uint32_t>(filter));
    }
    // No path returns between setting the flag and here; an early return would leave notifications
    // ignored and trip the assertion in the next apply.
    s_updating = false;
    return status;
}

// Turns edge fractions into x, y, width and height in pixels. Edges are rounded, not sizes, so
// neighbouring viewports meet without gap or overlap. At width 1025 the middle is 512.5, which
// rounds to 513: the left half is 513 wide, and the right half starts at 513 and is 512 wide.
void GlViewportRect(const float fractions[4], uint32_t width, uint32_t height, int32_t out[4]) {
    auto round = [](float v) { return v <= 0.0f ? 0u : static_cast<uint32_t>(std::lround(v)); };
    uint32_t x = round(fractions[0] * static_cast<float>(width));
    uint32_t y = round(fractions[1] * static_cast<float>(height));
    uint32_t right = round(fractions[2] * static_cast<float>(width));
    uint32_t top = round(fractions[3] * static_cast<float>(height));
    out[0] = static_cast<int32_t>(x);
    out[1] = static_cast<int32_t>(y);
    out[2] = static_cast<int32_t>(right - x);
    out[3] = static_cast<int32_t>(top - y);
}

void GlDeviceApplyViewport(GlContext* context) {
    uint32_t width = static_cast<uint32_t>(context->surfaceWidth);
    uint32_t height = static_cast<uint32_t>(context->surfaceHeight);
    uint32_t dims[2];
    // The surface size also stands in when the render target's size cannot be had.
    if (context->devRenderTarget != DDI_INVALID_ID && GlTextureGetSize(context, context->devRenderTarget, dims)) {
        width = dims[0];
        height = dims[1];
    }
    DxViewportCheckSize(context->devRenderTarget, width, height, static_cast<uint32_t>(context->surfaceWidth),
                        static_cast<uint32_t>(context->surfaceHeight));
    int32_t rect[4];
    GlViewportRect(context->viewport, width, height, rect);
    GlDeviceSetViewportRect(context, rect, width, height);
}

// Keeps the rectangle and target size beside the GL call because GlDeviceClear decides from them
// whether to scissor; a viewport set without this method would leave it with old numbers.
void GlDeviceSetViewportRect(GlContext* context, const int32_t rect[4], uint32_t width, uint32_t height) {
    glViewport(rect[0], rect[1], rect[2], rect[3]);
    std::copy(rect, rect + 4, context->viewportRect);
    context->viewportTarget[0] = width;
    context->viewportTarget[1] = height;
}

int32_t GlDeviceSetViewport(GlContext* context, const DdiCmdSetViewport* cmd) {
    context->viewport[0] = cmd->x0;
    context->viewport[1] = cmd->y0;
    context->viewport[2] = cmd->x1;
    context->viewport[3] = cmd->y1;
    // The fractions are stored in any case. Outside a frame GL is left alone, and an apply with
    // GL_APPLY_VIEWPORT can put them into force later.
    if (cmd->inFrame) {
        if (context->devSurface == EGL_NO_SURFACE)
            return GlNoSurfaceStatus(context);
        GlDeviceApplyViewport(context);
    }
    return DDI_STATUS_OK;
}
