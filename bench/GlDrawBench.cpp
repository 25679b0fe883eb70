// The OpenGL ES 3 back end's draw path: the CPU cost of one draw batch of 1,000 geoset
// draws of one texture-stage material (collecting, regrouping, per-draw state through the
// caches, uniforms, the draw calls) against a raw GL loop issuing the same 1,000
// glDrawElements with one program, vertex array and two uniforms per draw. Needs an X
// display (run under xvfb-run); without one the cases are not registered.
#include "BenchDrawStream.h"
#include "BenchRatio.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlInt.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kDevice = 1;
using IBenchDraw::kDraws;
using IBenchDraw::kIdentity;
using IBenchDraw::s_drawCalls;
using IBenchDraw::kVertices;
using IBenchDraw::kIndices;
using Commands = IBenchDraw::Commands;

// Makes the device (once) and its context current: another case (the shader compile)
// makes a context of its own current on this thread.
bool MakeDevice() {
    static int s_made = -1;
    if (s_made == 1) {
        const GlContext* context = GlDdiGetContext(kDevice);
        return eglMakeCurrent(GlEglGetDisplay(), context->devSurface, context->devSurface, context->devContext);
    }
    if (s_made != -1)
        return false;
    s_made = 0;
    Commands cmds;
    cmds.Add<DdiCmdCreateDevice>(DDI_CMD_CREATE_DEVICE)->callbacks = &IBenchDraw::s_table;
    cmds.Add<DdiCmdApplyState>(DDI_CMD_APPLY_STATE)->value = GL_APPLY_WINDOW_MODE | GL_APPLY_VIEWPORT;
    s_made = cmds.Run(GlDdiEntry, kDevice) == DDI_STATUS_OK && GlDdiGetContext(kDevice)->devSurface != EGL_NO_SURFACE;
    return s_made == 1;
}

void Ours(benchmark::State& state) {
    if (!MakeDevice()) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    Commands batch = IBenchDraw::MakeBatch();
    s_drawCalls = 0;
    batch.Run(GlDdiEntry, kDevice);
    glFinish();
    BenchCheck(s_drawCalls == kDraws && glGetError() == GL_NO_ERROR, "the batch issues one draw call per draw");
    for (auto _ : state) {
        batch.Run(GlDdiEntry, kDevice);
        glFlush();
    }
    glFinish();
    state.SetItemsProcessed(state.iterations() * kDraws);
}

constexpr char kVertexText[] =
    "#version 300 es\nlayout(location = 0) in vec3 a_position;\nuniform vec4 u_world[4];\n"
    "void main() { gl_Position = vec4(a_position, 1.0) * mat4(u_world[0], u_world[1], u_world[2], u_world[3]); }\n";
constexpr char kFragmentText[] =
    "#version 300 es\nprecision highp float;\nuniform vec4 u_color;\nout vec4 fragColor;\n"
    "void main() { fragColor = u_color; }\n";

GLuint Compile(GLenum type, const char* text) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// The same draws as the least a hand-written renderer issues: one program, vertex array
// and uniform set, then 1,000 glDrawElements (the floor the batch's per-draw state
// filtering is measured against).
void RawLoop(benchmark::State& state) {
    if (!MakeDevice()) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    GLuint program = glCreateProgram();
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexText), fs = Compile(GL_FRAGMENT_SHADER, kFragmentText);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    BenchCheck(linked == GL_TRUE, "the raw loop's program links");
    GLuint vao, buffers[2];
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    glUseProgram(program);
    GLint color = glGetUniformLocation(program, "u_color"), world = glGetUniformLocation(program, "u_world");
    glUniform4f(color, 1, 0, 0, 1);
    glUniform4fv(world, 4, kIdentity);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kDraws; ++i)
            glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
        glFlush();
    }
    glFinish();
    state.SetItemsProcessed(state.iterations() * kDraws);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(2, buffers);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GlDdiGetContext(kDevice)->bufferActiveArray = 0;
    GlDdiGetContext(kDevice)->drawSelected.program = nullptr;
}

const bool s_registered = [] {
    BenchRegister("GlDrawBatch1000/ours", Ours);
    BenchRegister("GlDrawBatch1000/raw-gl-loop", RawLoop);
    BenchNotSameWork("GlDrawBatch1000",
                     "ours also collects, regroups and filters every draw's state; the raw loop only draws");
    return true;
}();

}  // namespace
