/*
 * Opens a Mesa surfaceless display and makes an OpenGL ES 3 context current with no surface, each
 * step needing the handle from the one before. Both handles go straight into members, so the
 * destructor can tell how far a failed setup came.
 */
#include "GlShaderTestContext.h"

#include <EGL/eglext.h>

bool GlShaderTestContext::Make() {
    auto getDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay)
        return false;
    m_display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor;
    if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, &major, &minor))
        return false;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    // The call succeeds even when no config matches, so the count is checked as well.
    if (!eglChooseConfig(m_display, configAttribs, &config, 1, &count) || !count)
        return false;
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttribs);
    if (m_context == EGL_NO_CONTEXT)
        return false;
    return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context);
}

GlShaderTestContext::~GlShaderTestContext() {
    if (m_display == EGL_NO_DISPLAY)
        return;
    // Destroying a context that is still current only marks it for deletion, so it is unbound
    // first.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT)
        eglDestroyContext(m_display, m_context);
}
