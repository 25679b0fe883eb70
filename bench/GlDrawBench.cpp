// The OpenGL ES 3 back end's draw path: the CPU cost of one draw batch of 1,000 geoset
// draws of one texture-stage material (collecting, regrouping, per-draw state through the
// caches, uniforms, the draw calls) against a raw GL loop issuing the same 1,000
// glDrawElements with one program, vertex array and two uniforms per draw. Needs an X
// display (run under xvfb-run); without one the cases are not registered.
#include "BenchRatio.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlInt.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kDraws = 1000;
constexpr uint32_t kDevice = 1;
uint32_t s_drawCalls;

// A triangle of position and one texture coordinate set.
constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
constexpr float kVertices[3][5] = {{-0.5f, -0.5f, 0.5f, 0, 0}, {0.5f, -0.5f, 0.5f, 1, 0}, {0, 0.5f, 0.5f, 0, 1}};
constexpr uint16_t kIndices[3] = {0, 1, 2};
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const uint32_t kNoTextures[1] = {0};

bool Metric(uint32_t, uint32_t metric, int32_t* value) {
    if (metric == 10 || metric == 11) {
        *value = 64;
        return true;
    }
    return false;
}
bool Mode(uint32_t, uint32_t* mode) {
    *mode = 2;
    return true;
}
uint32_t State(uint32_t) { return 0; }
const char* Title(uint32_t) { return "bench"; }
void SetMetric(uint32_t, uint32_t, uint32_t, int32_t, bool) {}
void SetModeIndex(uint32_t, uint32_t, bool) {}
void Vertices(uint32_t, uint32_t* count, const void** vertices, uint32_t* fvf) {
    *count = 3;
    *vertices = kVertices;
    *fvf = kFvf;
}
void Indices(uint32_t, uint32_t* count, const uint16_t** indices, uint32_t* active) {
    *count = 3;
    *indices = kIndices;
    *active = 3;
}
void Held(uint32_t, uint32_t, uint32_t) {}
void Counter(uint32_t counter, uint32_t amount) {
    if (counter == 2)
        s_drawCalls += amount;
}
bool PassData(uint32_t, uint32_t pass, uint32_t* stageCount, void* stages, uint32_t* flags, uint32_t* mask,
              uint32_t* last) {
    const GrMatStage records[2] = {{0x3 | 0x400 | 0x800, 13, 13, 0, 0, 0, -1, -1, -1}, {0, 0, 24, 0, -1, -1, -1, -1, -1}};
    *flags = 0;
    *mask = 0;
    if (pass != 0 || stageCount[pass] < 2)
        return false;
    memcpy(stages, records, sizeof records);
    stageCount[pass] = 2;
    *last = 1;
    return true;
}
bool NotBinary(uint32_t) { return false; }
void TextureSet(uint32_t, uint32_t* count, const uint32_t** ids) {
    *count = 0;
    *ids = kNoTextures;
}
void Frustum(uint32_t, float* view, float* projection, float* eye) {
    memcpy(view, kIdentity, sizeof kIdentity);
    memcpy(projection, kIdentity, sizeof kIdentity);
    eye[0] = eye[1] = eye[2] = 0;
}
void Palette(uint32_t, uint32_t, uint32_t* count, const float** buffer) {
    *count = 1;
    *buffer = kIdentity;
}

GrDdiCallbacks MakeTable() {
    GrDdiCallbacks t{};
    t.IGrDeviceGetMetric = Metric;
    t.IGrDeviceGetMode = Mode;
    t.IGrDeviceGetState = State;
    t.IGrDeviceGetTitle = Title;
    t.IGrDeviceSetMetric = SetMetric;
    t.IGrDeviceSetModeIndex = SetModeIndex;
    t.IGrGeosetGetVertices = Vertices;
    t.IGrGeosetGetIndices = Indices;
    t.IGrFvfConvert = IGrFvfConvert;
    t.IGrIdMarkHeld = Held;
    t.GrPerfAddCounter = Counter;
    t.IGrMatGetPassData = PassData;
    t.IGrMatIsBinary = NotBinary;
    t.IGrIdObjectQuery = TextureSet;
    t.IGrTransGetFrustumMatrices = Frustum;
    t.IGrTransGetSubmodelPalette4x4 = Palette;
    return t;
}
const GrDdiCallbacks s_table = MakeTable();

// 8-aligned command bytes.
struct Commands {
    std::vector<uint64_t> words;
    size_t bytes = 0;
    template <class T>
    T* Add(uint32_t cmd) {
        uint32_t size = DdiCmdSize(sizeof(T));
        size_t at = bytes;
        bytes += size;
        words.resize((bytes + 7) / 8);
        auto* rec = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(words.data()) + at);
        memset(rec, 0, size);
        rec->hdr.size = size;
        rec->hdr.cmd = cmd;
        return rec;
    }
    int32_t Run() { return GlDdiEntry(kDevice, static_cast<uint32_t>(bytes), words.data()); }
};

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
    cmds.Add<DdiCmdCreateDevice>(DDI_CMD_CREATE_DEVICE)->callbacks = &s_table;
    cmds.Add<DdiCmdApplyState>(DDI_CMD_APPLY_STATE)->value = GL_APPLY_WINDOW_MODE | GL_APPLY_VIEWPORT;
    s_made = cmds.Run() == DDI_STATUS_OK && GlDdiGetContext(kDevice)->devSurface != EGL_NO_SURFACE;
    return s_made == 1;
}

Commands MakeBatch() {
    Commands cmds;
    cmds.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
    auto* material = cmds.Add<DdiCmdBatchMaterial>(DDI_CMD_BATCH_MATERIAL);
    material->materialId = 1;
    cmds.Add<DdiCmdBatchCollage>(DDI_CMD_BATCH_COLLAGE)->collageId = 1;
    for (uint32_t i = 0; i < kDraws; ++i) {
        auto* draw = cmds.Add<DdiCmdBatchDraw>(DDI_CMD_BATCH_DRAW_GEOSET);
        draw->modelId = i;
        draw->geometryId = 1 + i % 16;
        draw->frustumId = 1;
        draw->color = 0xFF000000 | i;
        draw->sequence = 1;
    }
    reinterpret_cast<DdiCmdDrawBatch*>(cmds.words.data())->bytes = static_cast<uint32_t>(cmds.bytes);
    return cmds;
}

void Ours(benchmark::State& state) {
    if (!MakeDevice()) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    Commands batch = MakeBatch();
    s_drawCalls = 0;
    batch.Run();
    glFinish();
    BenchCheck(s_drawCalls == kDraws && glGetError() == GL_NO_ERROR, "the batch issues one draw call per draw");
    for (auto _ : state) {
        batch.Run();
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
    benchmark::RegisterBenchmark("GlDrawBatch1000/ours", Ours);
    benchmark::RegisterBenchmark("GlDrawBatch1000/raw-gl-loop", RawLoop);
    BenchNotSameWork("GlDrawBatch1000",
                     "ours also collects, regroups and filters every draw's state; the raw loop only draws");
    return true;
}();

}  // namespace
