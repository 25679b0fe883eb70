// A surfaceless EGL context with OpenGL ES 3 from Mesa, current on the test's thread,
// for tests that only compile and link shaders (no window, no X server).
#pragma once

#include <EGL/egl.h>

class GlShaderTestContext {
public:
    // Makes the context current; false (and nothing current) when EGL offers none.
    bool Make();
    ~GlShaderTestContext();

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};
