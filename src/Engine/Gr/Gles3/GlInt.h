// The OpenGL ES 3 back end's own declarations: the per-device context record that every
// part of the back end works on, and the functions the parts call of one another.
// Only the back end's sources include this (it brings in EGL and GLES).
#pragma once

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrShaderLimits.h"
#include "Engine/Gr/Window/Win32Window.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdint>
#include <vector>

inline constexpr uint32_t GL_CAPS = 0x07B3C1F1;
inline constexpr uint32_t GL_SKINNING_LIMIT = 67;
inline constexpr uint32_t GL_LIGHTS = 32;
inline constexpr uint32_t GL_SAMPLERS = 8;
inline constexpr uint32_t NODEF = 0xFFFFFFFF;

// Apply-state flags (DDI_CMD_APPLY_STATE and the pending refresh flags).
enum : uint32_t {
    GL_APPLY_WINDOW_MODE = 0x2B8D,
    GL_APPLY_PLACEMENT = 0x400,
    GL_APPLY_CLIP_PLANES = 0x2082,
    GL_APPLY_CURSOR = 0x2080,
    GL_APPLY_VIEWPORT = 0x42080,
    GL_APPLY_SHADER_DETAIL = 0x24000,
    GL_APPLY_SHADER_QUALITY = 0x1000,
    GL_APPLY_TEX_FILTER = 0x8000,
    GL_APPLY_TITLE = 0x10000,
    GL_APPLY_CORNER = 0x80000,
    GL_APPLY_DISPLAY_CHANGE = 0x2005,
    GL_APPLY_GAMMA = 0x20,
    GL_APPLY_SWAP_INTERVAL = 0x800,  // vertical sync (with the refresh rate)
};

namespace IGles3 {

inline constexpr uint32_t BUFFER_GUARD_VALUE = 0xBFFBB0F0;
inline constexpr uint32_t BUFFER_GUARD_FREED = 0xDEADBEEF;
inline constexpr uint32_t BUFFER_CLASS_SIZE = 262144;
inline constexpr uint32_t BUFFER_SHARED_LIMIT = BUFFER_CLASS_SIZE * 2 / 3;  // 174762
inline constexpr uint32_t BUFFER_UNUSED_FRAMES = 600;

struct GlBuffer;

struct GlBufferAlloc {
    GlBuffer* buffer;  // none once the buffer was recycled
    uint32_t fvf;      // 0 for indices
    uint32_t guardValue;
    uint32_t offset;
    uint32_t size;  // used bytes plus padding
    uint32_t stride;
    uint32_t used;
    bool dynamic;
};

struct GlBuffer {
    GLenum target;
    GLuint name;
    uint8_t* shadow;
    uint32_t fill;
    uint32_t live;
    bool dynamic;
    bool dedicated;
    uint32_t lastUse;
    uint32_t shadowFrame;
    uint32_t size;
    std::vector<GlBufferAlloc*> allocs;
};

struct GlBufferAllocator {
    std::vector<GlBufferAlloc*> all;
    std::vector<GlBuffer*> buffers;  // in order of last use
    std::vector<GlBuffer*> shared[2];     // by kind: 0 index, 1 vertex
    std::vector<GlBuffer*> dedicated[2];
    std::vector<GlBufferAlloc*> dynamicList;
    std::vector<GlBufferAlloc*> pool;
    uint32_t frame = 1;
};

struct GlVertexArray {
    GLuint array;
    GlBufferAlloc* vertexHeld;
    GlBufferAlloc* indexBound;
    GlBufferAlloc* cachedVertex;
    GlBufferAlloc* cachedIndex;
    uint32_t cachedFvf;
    bool cachedSoftware;
    uint32_t cachedIndexCount;
};

struct GlDepthTexture {
    uint32_t width, height;
    GLuint name;
    uint32_t refCount;
};

struct GlTexture {
    GLuint name;
    uint8_t* buffer;  // kept copy of the level chain, or null
    GlDepthTexture* depth;
    uint32_t width, height;
    uint32_t flags;
    uint32_t format;  // GR_FORMATS until chosen
    uint32_t bits;
    uint32_t lastUse;
    uint32_t levels;
    uint32_t firstLevel;
    uint32_t id;
    uint32_t type;
    uint32_t sizeEstimate;
};

}  // namespace IGles3

class GlShader;
struct GlShaderCache;
struct GlProgram;

struct GlShaderBinding;

// The draw selection: what the last draws set, so equal state issues nothing.
struct GlDrawSelected {
    const void* item;
    GlShader* shader;
    uint32_t materialId;
    GLuint fragmentShader;
    const GlShaderBinding* vertexShader;
    GlProgram* program;
    uint32_t textureSet;
    uint32_t pass;
    int32_t locations[54];
    uint32_t frustumId;
    float view[16], projection[16], viewProj[16];
    float camera[4];
    uint32_t dirLights[8], dirCount;
    uint32_t omniLights[8], omniCount;
    float ambient[4];
    uint32_t textureFactor;
    bool textureFactorSet;
    uint32_t colorMask;  // bit per channel r, g, b, a
    GLenum depthFunc;
    bool depthWrite, depthTest;
    int32_t depthBias;
    uint32_t drawFlags;
    int32_t depthTextureState;  // -1 unknown, else the bound flag
};

struct GlLight {
    uint32_t type;
    float vector[3];
    float color[4];
    float color2[4];
    float invFar;
    float far;
};

// std140 block GlFragmentRenderState (binding point 0).
struct GlFragmentRenderState {
    float textureFactor[4];
    float fogColor[4];
    float samplerBiases[8];
    float bumpEnvMat[8][4];
    float discardSettings[4];
};
static_assert(sizeof(GlFragmentRenderState) == 208);

struct GlContext {
    uint32_t clipPlanes;
    uint32_t deviceIndex;
    bool depthDisabled;
    uint32_t caps;
    bool drawInBatch;
    uint32_t frame;
    // Haze.
    bool fogEnabled;
    float fogColor[4];
    uint32_t fogColorRaw;
    float fogParams[4];
    bool hazeHeightEnabled;
    float hazeHeightParams[4];
    GlLight lights[GL_LIGHTS];
    uint32_t skinningLimit;
    uint32_t shaderQuality;
    uint32_t shaderDetail;
    float maxAnisotropy;
    // Buffers.
    GLuint bufferActiveArray;
    IGles3::GlBufferAllocator* bufferAllocator;
    std::vector<IGles3::GlVertexArray> dynasetArray;
    std::vector<IGles3::GlVertexArray> geosetArray;
    // User clip planes (four floats each); the cached plane state, -1 for none.
    std::vector<float> userClipPlanes;
    uint32_t userClipPlaneCount;
    int32_t cachedPlaneState;
    // Cursor.
    int32_t cursorHotX, cursorHotY;
    uint32_t cursorTexture;
    // Render targets.
    GLuint rtFramebuffer;
    GLuint boundFramebuffer;
    GLuint copyFramebuffer;  // draw side of DDI_CMD_COPY_TO_TEXTURE
    GLuint rtDepthTexture;
    uint32_t rtDepthWidth, rtDepthHeight;
    // Window and surface.
    uint32_t devMode;
    GrWindowRect windowRect;
    uintptr_t monitor;
    uint32_t devRenderTarget;
    float viewport[4];
    // The pixel rectangle last given to glViewport and the size of the target it lies on:
    // clears stay inside it.
    int32_t viewportRect[4];
    uint32_t viewportTarget[2];
    GrWindow* devWindow;
    uint32_t pendingFlags;
    EGLConfig config;
    EGLSurface devSurface;
    // The surface went with its window: commands draw nothing and succeed, as they do
    // without a window, instead of reporting a lost device.
    bool surfaceWentWithWindow;
    EGLint surfaceWidth, surfaceHeight;
    EGLint swapInterval;  // 1 while the swap waits for the display's refresh
    EGLContext devContext;
    // Cached GL state.
    bool depthMask;
    // Render, sampler and fragment state.
    uint64_t rsSet, rsPinned;
    uint32_t rs[SHADER_RS_COUNT];
    uint32_t samplerSet[GL_SAMPLERS];
    uint32_t sampler[GL_SAMPLERS][SHADER_SAMPLER_STATE_COUNT];
    GLuint samplers[GL_SAMPLERS + 1];
    GLuint fragmentBuffer;
    GlFragmentRenderState fragment;
    // Textures.
    std::vector<uint32_t> boundSlots;
    uint32_t activeUnit;
    std::vector<GlShader*> shaderArray;
    GlShaderCache* shaderCache;
    GlDrawSelected drawSelected;
    bool trilinear;
    std::vector<IGles3::GlTexture*> texArray;
    std::vector<IGles3::GlDepthTexture*> depthCache;
    std::vector<IGles3::GlTexture*> texList;  // in order of last use
    uint32_t texDetail;
    uint32_t texSupported;
    uint32_t texSupportedRenderTargets;
};

// ---- Entry and dispatch ----
// The callback table copied at device creation.
const GrDdiCallbacks& GlCallbacks();
// The status of a drawing command finding no surface.
int32_t GlNoSurfaceStatus(const GlContext* context);
int32_t GlDdiDispatch(uint32_t deviceIndex, GlContext* context, const DdiCmdRecord* record, uint32_t* bytes);
uint32_t IGlDeviceGetRenderTarget(const GlContext* context);
// Thread binding state, for the tests of the entry.
bool GlDdiIsThreadBound();
uint32_t GlDdiContextCount();
GlContext* GlDdiGetContext(uint32_t deviceIndex);

// ---- EGL display, device and window surface ----
bool GlEglInit();
EGLDisplay GlEglGetDisplay();
bool GlEglAcquire();
void GlEglRelease();
// The display's modes by index (false past the last), the current mode's refresh rate
// (0 when unknown) and the adapter's PCI vendor and device ids (0 when unknown).
bool GlDisplayGetMode(uint32_t index, uint32_t* width, uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate);
uint32_t GlDisplayGetRefresh();
void GlDisplayGetAdapterIds(uint32_t* vendor, uint32_t* device);
// Sets the screen's CRTC to its output's mode of that size with the rate nearest the one
// given, keeping the screen's own mode for GlDisplayRestoreMode; false when the server
// offers no such mode or the mode is larger than the screen.
bool GlDisplaySetMode(uint32_t width, uint32_t height, uint32_t refreshRate);
// Puts the screen's own mode back (nothing when the game's mode is not set).
void GlDisplayRestoreMode();
// Sets every CRTC's gamma ramp for a gamma (1.0: the screen's own ramps again); false
// when the server offers no CRTC gamma.
bool GlDisplaySetGamma(double gamma);
// Puts the screen's own ramps back (nothing when the game's gamma is not set).
void GlDisplayRestoreGamma();
int32_t GlDeviceCreate(GlContext* context, uint32_t adapter);
int32_t GlDeviceDestroy(GlContext* context);
int32_t GlDeviceClear(GlContext* context, const DdiCmdClear* cmd);
int32_t GlDeviceDestroyWindow(GlContext* context);
int32_t GlDeviceSetCursor(GlContext* context, const DdiCmdSetCursor* cmd);
int32_t GlDeviceGetWindow(GlContext* context, const DdiCmdGetWindow* cmd);
int32_t GlDeviceRefresh(GlContext* context);
int32_t GlDevicePresent(GlContext* context, const DdiCmdPresent* cmd);
int32_t GlDeviceApplyState(GlContext* context, uint32_t flags);
int32_t GlDeviceSetViewport(GlContext* context, const DdiCmdSetViewport* cmd);
void GlDeviceApplyViewport(GlContext* context);
// glViewport of a pixel rectangle on a target of the size, remembered for clears.
void GlDeviceSetViewportRect(GlContext* context, const int32_t rect[4], uint32_t width, uint32_t height);
// The pixel rectangle of viewport fractions on a target (x, y, width, height).
void GlViewportRect(const float fractions[4], uint32_t width, uint32_t height, int32_t out[4]);

// ---- Buffers and vertex arrays ----
IGles3::GlBufferAlloc* GlBufferAllocate(GlContext* context, bool isVertex, uint32_t stride, uint32_t count,
                                        bool dynamic);
void GlBufferUpload(GlContext* context, IGles3::GlBufferAlloc* alloc);
void GlBufferTouch(GlContext* context, IGles3::GlBufferAlloc* alloc);
uint32_t GlBufferAllocRange(const IGles3::GlBufferAlloc* alloc, uint32_t* first, uint32_t* count);
// The alloc's CPU shadow, made again when it was dropped.
uint8_t* GlBufferShadow(GlContext* context, IGles3::GlBufferAlloc* alloc);
void GlBufferEndFrame(GlContext* context);
void GlBufferReleaseGeoset(GlContext* context, uint32_t id);
void GlBufferReleaseAll(GlContext* context);
// Hands an allocation to the dynamic list: it is freed at the end of the frame.
void GlBufferRetire(GlContext* context, IGles3::GlBufferAlloc* alloc);
// Binds (making on first use) the vertex array of a DDI index in an array.
IGles3::GlVertexArray* GlBufferBindArray(GlContext* context, std::vector<IGles3::GlVertexArray>& arrays, uint32_t id);
// Binds a draw's vertex array and points it at the draw's allocations (index may be none).
void GlBufferBindDraw(GlContext* context, const DdiCmdBatchDraw* draw, IGles3::GlBufferAlloc* vertexAlloc,
                      IGles3::GlBufferAlloc* indexAlloc);
void GlFvfBind(GlContext* context, uint32_t fvf, uint32_t byteOffset);
uint32_t GlFvfGetAttribLocation(uint32_t fvf, uint32_t component);
uint32_t GlFvfStride(uint32_t fvf);
int32_t GlBufferPrepareGeoset(GlContext* context, uint32_t materialFlags, const DdiCmdBatchDraw* draw, bool* software,
                              uint32_t* fvf, IGles3::GlBufferAlloc** vertexAlloc, IGles3::GlBufferAlloc** indexAlloc,
                              uint32_t* indexCount);
int32_t GlBufferPrepareDynaset(GlContext* context, const DdiCmdBatchDraw* draw, bool* software, uint32_t* fvf,
                               IGles3::GlBufferAlloc** vertexAlloc, IGles3::GlBufferAlloc** indexAlloc,
                               uint32_t* indexCount);
// The edges of triangles (three indices each) as line pairs, for wireframe fill: an edge of
// zero length is left out and an edge a triangle repeats is drawn once, so the degenerate
// triangle (a, b, b) is the one line a-b. Returns the number of indices written to out.
uint32_t GlBufferTrianglesToLines(const uint16_t* indices, uint32_t indexCount, std::vector<uint16_t>* out);
// A transient index allocation holding the draw's triangle edges as lines, bound to the
// draw's vertex array; none when the draw has no edge.
IGles3::GlBufferAlloc* GlBufferPrepareLines(GlContext* context, const DdiCmdBatchDraw* draw,
                                            IGles3::GlBufferAlloc* vertexAlloc, IGles3::GlBufferAlloc* indexAlloc,
                                            uint32_t indexCount, uint32_t* lineCount);
// Sorts triangles (three indices each) by the distances, largest key first; flag is one
// of the sort draw flags 0x20000 (nearest vertex), 0x40000 (sum), 0x80000 (farthest).
void GlBufferSortTriangles(uint16_t* indices, uint32_t indexCount, const float* distances, uint32_t flag);

// ---- Render state, shader objects and device draw state ----
void GlStateInit(GlContext* context);
void GlStateDestroy(GlContext* context);
uint32_t GlRsGetDefault(uint32_t state);
uint32_t GlRsGetCurrent(const GlContext* context, uint32_t state);
// Whether a render state number has a GL mapping here.
bool GlRsIsHandled(uint32_t state);
uint32_t GlSamplerGetDefault(uint32_t state);
uint32_t GlTssGetDefault(uint32_t stage, uint32_t state);
void GlRsSet(GlContext* context, uint32_t state, uint32_t value);
void GlRsApplyBlock(GlContext* context, uint32_t count, const uint32_t* words);
// Uploads the fragment render-state block (after a field of it changed).
void GlStateUploadFragment(GlContext* context);
void GlSamplerApplyBlock(GlContext* context, uint32_t sampler, uint32_t count, const uint32_t* words);
// Samplers 0 to count - 1 filter nearest (a patterned line reads its pattern texel by
// texel), or go back to the filters their states give.
void GlSamplerSetNearest(GlContext* context, uint32_t count, bool nearest);
const char* GlShaderConstGetName(uint32_t id);
uint32_t GlShaderConstFind(const char* name);
GlShader* GlShaderGetObject(GlContext* context, uint32_t materialId);
// The draw selection as a new surface starts it (GL's own defaults for depth and colour).
void GlDrawResetSelection(GlContext* context);
int32_t GlShaderPrepare(GlContext* context, uint32_t materialId);
void GlShaderRelease(GlContext* context, uint32_t materialId);
void GlShaderDestroyAll(GlContext* context);
int32_t GlSetHaze(GlContext* context, const DdiCmdSetHaze* cmd);
int32_t GlSetHazeHeight(GlContext* context, const DdiCmdSetHazeHeight* cmd);
int32_t GlSetLight(GlContext* context, const DdiCmdSetLight* cmd);
int32_t GlSetClipPlanes(GlContext* context, const DdiCmdSetClipPlanes* cmd);

// ---- Textures and render targets ----
void GlTextureCreate(GlContext* context, uint32_t id);
int32_t GlTextureGetTarget(GlContext* context, uint32_t id, bool asSource, bool mustBeTarget, uint32_t* format,
                           uint32_t* dims, GLuint* name, GLuint* depthName);
int32_t GlTextureGetView(GlContext* context, IGles3::GlTexture* texture, bool asSource, GLuint* name,
                         GLuint* depthName);
void GlTextureBindSet(GlContext* context, uint32_t count, const uint32_t* ids);
void GlTextureUnbindAll(GlContext* context);
bool GlTextureGetSize(GlContext* context, uint32_t id, uint32_t* dims);
void GlTextureRelease(GlContext* context, uint32_t id);
void GlTextureDestroyAll(GlContext* context);
void GlTextureRebuildAll(GlContext* context);
void GlTextureSetDetail(GlContext* context, uint32_t value);
// The GL formats the back end supports (masks by pixel format).
void GlTextureComputeMasks(GlContext* context);
int32_t GlTextureSetRenderTarget(GlContext* context, const DdiCmdSetRenderTarget* cmd);
int32_t GlTextureReadPixels(GlContext* context, const DdiCmdReadPixels* cmd);
// Copies the bound target (back buffer or texture) into a render-target texture, from the
// bottom-left corner, over the size both share; 7 for a texture that is no render target.
int32_t GlTextureCopyToTexture(GlContext* context, const DdiCmdCopyToTexture* cmd);
int32_t GlTexturePreload(GlContext* context, const DdiCmdPreload* cmd);
int32_t GlTextureUpdate(GlContext* context, const DdiCmdUpdateTexture* cmd);
