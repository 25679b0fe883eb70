// The Direct3D 9 device back end's own records and services, shared by its modules: the
// process-wide binding to the runtime, the adapter table with its driver-compatibility
// flags, vertex formats and declarations, and the fatal check of device calls. The
// back end runs over the platform layer's Direct3D 9 (an in-memory stand-in here).
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Window/Win32Window.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/GrDdi.h"
#include "Platform/D3d9/D3d9Api.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct Dx9ShaderCache;
struct Dx9PerfHud;

// Driver-compatibility flags (`compatFlags`) the back end reads.
enum : uint32_t {
    COMPAT_NO_USER_CLIP_PLANES = 0x1,
    COMPAT_WINDOW_OPTION = 0x2,
    COMPAT_NO_ANISOTROPY = 0x10,
    COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING = 0x40,
    COMPAT_LOCK_WITHOUT_FLAGS = 0x100,
    COMPAT_NO_MULTISAMPLE = 0x200,
    COMPAT_NO_BUMP_MAPPING = 0x400,  // stage materials: no bump environment mapping
    COMPAT_NO_PIXEL_SHADERS = 0x800,
    COMPAT_RT16_ON_16BIT_DISPLAY = 0x4,
    COMPAT_NO_HEIGHT_HAZE = 0x8,
    COMPAT_FULLSCREEN_ONLY = 0x40000,
    COMPAT_CLEAR_BACK_BUFFER = 0x80000,
    COMPAT_NO_DEVICE_TEXT = 0x400000,
    COMPAT_TARGET_DEPTH_ALWAYS = 0x800000,
    COMPAT_NO_RT_TEXTURES = 0x1000,
    COMPAT_NO_REFRESH_RESET = 0x2000,
    COMPAT_WINDOWED_DEPTH16 = 0x4000,
    COMPAT_NO_32BIT_TEXTURES = 0x8000,
    COMPAT_NO_VERTEX_SHADERS = 0x10000,
    COMPAT_SOFTWARE_SKINNING = 0x20000,
    COMPAT_NO_FLAGGED_DXT1 = 0x200000,
    COMPAT_SOFTWARE_VERTEX_SHADERS = 0x4000000,
    COMPAT_VIDEO_MEMORY_16MB = 0x8000000,
    COMPAT_VIDEO_MEMORY_64MB = 0x10000000,
};

// Back-end vertex format bits beyond the FVF codes: vectors FVF codes cannot express
// (texture coordinates are always two floats, so the coordinate-size bits are free).
enum : uint32_t {
    D3DFVF_TANGENT = 0x10000,
    D3DFVF_BITANGENT = 0x20000,
    D3DFVF_TANGENT_FRAME = 0x40000,  // normal, tangent and bitangent as three packed colours
    DX9_FVF_DECL_BITS = 0x70000,
};

// One usable adapter, copied into a context when its device is made.
struct Dx9AdapterInfo {
    uint32_t adapter;
    uint32_t compatFlags;
    uint32_t deviceType;
    uint32_t devCaps;
    uint32_t deviceId;
    uint32_t vendorId;
    uint32_t maxUserClipPlanes;
    uint32_t vsConstCount;
    uint32_t vsConstFlag;
    uint32_t nonMaskableAa;
    uint32_t aaQualityTable[5];
    uint32_t familyDefault0;
    uint32_t familyDefault1;
    uint32_t pixelShaderVersion;
    uint32_t maxTextureStages;
    uint32_t vertexShaderVersion;
    uint32_t videoMemory;
    char16_t vendorName[32];
    char16_t description[128];
    char16_t driverVersion[20];
};

// A cached vertex declaration, keyed by its back-end format.
struct Dx9DeclRecord {
    uint32_t format;
    HashLink link;
    D3d9VertexDecl* decl;
};

// Capability-word bits (`devCaps`) the device reads.
enum : uint32_t {
    DEVCAPS_GAMMA_RAMP = 0x20,
    DEVCAPS_NORMALIZE_NORMALS = 0x100,
    DEVCAPS_STENCIL = 0x800000,  // published only: the depth buffer has a stencil
    DEVCAPS_VERTEX_SHADERS = 0x2000000,
};

// Window input messages the device posts.
enum : uint32_t {
    DX9_MSG_DRIVER_ERROR = 0x8000,
    DX9_MSG_DEVICE_RESET = 0x8001,
};

struct Dx9BufferAllocator;
struct DxBufferAlloc;

struct Dx9GeosetVb {
    DxBufferAlloc* vertex;
    uint32_t fvf;
    uint32_t softwareSkinned;
};
struct Dx9GeosetIb {
    DxBufferAlloc* index;
    uint32_t vertexCount;
};

// What the draw code last sent to the device, so that unchanged state is not sent again;
// back to the template (nothing known) whenever the device's state is reset. A shadow
// of -1 matches no value: the next draw sends it.
struct Dx9DrawState {
    float camera[4] = {};
    uint32_t texturesId = DDI_INVALID_ID;  // current textures record's object
    int64_t ambientColor = -1;  // D3DRS_AMBIENT
    int64_t colorWrite = -1;
    int64_t textureFactor = -1;
    int64_t depthBias = -1;  // the float's bits
    int64_t depthFunc = -1;
    int64_t depthWrite = -1;
    int64_t depthEnable = -1;
    int64_t drawFlags = -1;  // fog (0x100) and multisampling (0x200) bits
    uint32_t frustumId = DDI_INVALID_ID;
    float ambient[4] = {};
    uint32_t dirCount = 0;
    uint32_t dirLights[8] = {};
    uint32_t omniCount = 0;
    uint32_t omniLights[8] = {};
    float projection[16] = {};
    float view[16] = {};
    float viewProj[16] = {};
    uint32_t pass = DDI_INVALID_ID;
    const void* shaderRecord = nullptr;  // the current DDI_CMD_BATCH_MATERIAL record
};

// The record of one DDI device index, from DDI_CMD_CREATE_DEVICE to DDI_CMD_DESTROY_DEVICE.
// It holds what the back end's modules share about the device; the modules that come with
// later commands add their own fields.
struct Dx9Context {
    uint32_t deviceIndex = 0;
    Dx9AdapterInfo adapterInfo{};
    D3d9Device* device = nullptr;   // null until created and after a failed creation
    uint32_t devLost = 0;           // Present or Reset reported a lost device
    uint32_t drawInBatch = 0;       // a draw batch is being executed
    uint32_t driverError = 0;       // a call reported a driver internal error
    Dx9DrawState drawState;
    uint32_t inScene = 0;           // between BeginScene and EndScene
    uint32_t frameNumber = 0;
    uint32_t videoMemory = 0;        // budget in bytes, the adapter's
    uint32_t frameTextureBytes = 0;  // bytes of the textures used this frame
    uint32_t maxSkinBones = 0;
    uint32_t multisampleType = 0;
    uint32_t multisampleQuality = 0;
    uint32_t softwareVertexProcessing = 0;
    uint32_t stencilAvailable = 0;
    uint32_t depthFormat = 0;
    uint32_t devMode = 0;                        // GR_MODE_*
    GrWindow* devWindow = nullptr;               // null once the window is destroyed
    GrWindowRect windowRect{};                   // client rectangle in screen pixels
    D3dDisplayMode desktopMode{};
    D3dDisplayMode displayMode{};
    uint64_t lastPresentTime = 0;                // file time of the last present
    uint32_t frameIntervalMs = 0;                // 0: no frame-rate cap
    float viewport[4] = {};
    uint32_t devRenderTarget = DDI_INVALID_ID;  // DDI_INVALID_ID: the back buffer
    uint32_t cursorTextureId = DDI_INVALID_ID;
    uint32_t clipFrustumId = DDI_INVALID_ID;
    D3d9Surface* backBufferSurface = nullptr;    // fetched on demand, released at present
    D3d9Surface* depthSurface = nullptr;
    D3d9Surface* rtDepthSurface = nullptr;
    uint32_t rtDepthWidth = 0;
    uint32_t rtDepthHeight = 0;
    D3d9Surface* readbackSurface = nullptr;
    uint32_t readbackWidth = 0, readbackHeight = 0, readbackFormat = 0;
    D3dSurfaceDesc backBufferDesc{};             // read at every update that places the window
    std::vector<float> clipPlaneArray;           // four floats a plane
    uint32_t clipPlanes = 0;                     // planes applied
    uint32_t depthDisabled = 0;                  // the render target has no depth surface
    int32_t cursorHotSpot[2] = {};
    uint32_t hazeEnabled = 0;
    uint32_t hazeColorArgb = 0;
    float hazeColor[4] = {};
    float hazeParams[4] = {};                    // start, end, 1 / (end - start), end / (end - start)
    uint32_t hazeHeightEnabled = 0;
    float hazeHeight[4] = {};
    Dx9PerfHud* perfHud = nullptr;
    uintptr_t devMonitor = 0;
    uint32_t pendingUpdate = 0;                  // update bits that arrived during an update
    uint32_t trilinearFiltering = 0;
    uint32_t shaderQuality = 3;
    bool bound = false;  // the creation took a reference on the runtime
    THashTable<Dx9DeclRecord>* declCache = nullptr;
    uint32_t currentFvf = 0;
    // Buffers.
    Dx9BufferAllocator* bufferAllocator = nullptr;
    std::vector<Dx9GeosetVb> geosetVbArray;
    std::vector<Dx9GeosetIb> geosetIbArray;
    D3d9Buffer* streamBuffer = nullptr;  // the draw state's bound stream and index buffer
    uint32_t streamStride = 0;
    D3d9Buffer* indexBuffer = nullptr;
    // The state cache: per managed state a dirty bit (not at its default) and its value.
    uint32_t rsDirty[2] = {};
    uint32_t rsValue[64] = {};
    uint32_t samplerDirty[7] = {};
    uint32_t samplerValue[7][32] = {};
    uint32_t tssDirty[7] = {};
    uint32_t tssValue[7][32] = {};
    float vsConstants[53][4] = {};
    float psConstants[8][4] = {};
    D3d9PixelShader* currentPixelShader = nullptr;
    D3d9VertexShader* currentVertexShader = nullptr;
    int32_t builtinConstRegs[54] = {};
    std::vector<Dx9Shader*> shaderArray;  // by material id; every live object is in its slot
    Dx9ShaderCache* shaderCache = nullptr;  // from the first state reset until the objects go
    Dx9Light lights[32] = {};
    // Textures.
    std::vector<Dx9Texture*> texArray;
    TList<Dx9Texture> textureList{offsetof(Dx9Texture, listLink)};  // least recently used first
    uint32_t reducedTextureCount = 0;
    uint32_t lastReduceFrame = 0;
    uint32_t textureLodBias = 0;
    uint32_t boundTextureCount = 0;
    uint32_t boundTextureIds[7] = {};
    uint32_t texSupportedFormats = 0;
    uint32_t texSupportedRenderTargets = 0;
};

// ---- Device ----
// The operating-system services the device uses; tests swap in their own.
struct Dx9DevOs {
    GrWindow* (*CreateWindow)(const char* title, uint32_t flags, GrWindowCallback callback, void* param);
    uint64_t (*SystemTime)();  // file time, 100 ns units
    void (*Sleep)(uint32_t ms);
    void (*ImeSetEnabled)(bool enable);
    void (*QueueMessage)(OsWindowHandle window, uint32_t message);
    void (*CompactQueue)(OsWindowHandle window);
    void (*LogSection)(const char* title, const char* text);
    // The input method's sub-commands 0-6 of the device's command.
    void (*ImeCommand)(uint32_t command, uint32_t arg1, uint32_t arg2);
};
// Installs a table (null: the real services); returns the one before.
const Dx9DevOs* Dx9DevSetOs(const Dx9DevOs* os);
// The renderer core's operations, as the last device creation handed them over.
const GrDdiCallbacks& Dx9Callbacks();

int32_t Dx9DevCreateHandler(Dx9Context* context, const DdiCmdCreateDevice* cmd);
int32_t Dx9DevDestroyHandler(Dx9Context* context);
int32_t Dx9DevPresent(Dx9Context* context, const DdiCmdPresent* cmd);
int32_t Dx9DevRefresh(Dx9Context* context);
int32_t Dx9DevDestroyWindow(Dx9Context* context);
// 0, or 2 when the device is lost and cannot be reset now.
int32_t Dx9DevBeginScene(Dx9Context* context);
// Creates the device or resets it; false with `devLost` set.
bool Dx9DevCreateOrReset(Dx9Context* context);
void Dx9DevApplyGamma(Dx9Context* context);
void Dx9DevReleaseSurfaces(Dx9Context* context, bool all);
void Dx9DevReleaseDefaultPool(Dx9Context* context, bool all);
// Applies dirty-state bits to the window and device; false without a window or when the
// device could not be made or reset (`devLost` stays set).
bool Dx9DevUpdate(Dx9Context* context, uint32_t flags);
void Dx9DevWindowEvent(void* param, const GrWindowNotify& notify);
inline constexpr uint32_t DX9_UPDATE_RESET = 0x80;
void Dx9DevEndScene(Dx9Context* context);
// The adapter's desktop mode (1024 x 768 X8R8G8B8 while the display is lost), told to the
// window and the core.
void Dx9DevReadDesktopMode(Dx9Context* context);
// The window's rectangle from the metrics, fitted to its monitor when windowed.
void Dx9DevPlaceWindow(Dx9Context* context, uint32_t flags);
void Dx9DevMoveWindow(Dx9Context* context);
const Dx9DevOs& Dx9DevGetOs();

// ---- Device state commands ----
int32_t Dx9DevClear(Dx9Context* context, const DdiCmdClear* cmd);
int32_t Dx9DevSetClipPlanes(Dx9Context* context, const DdiCmdSetClipPlanes* cmd);
// Applies the stored clip planes, transformed by matrix (row vectors) when one is given;
// 0, or 7 when a call failed.
int32_t Dx9DevApplyClipPlanes(Dx9Context* context, const float* matrix);
// The planes for a frustum (DDI_INVALID_ID: untransformed, without a matrix).
void Dx9DevSetClipTransform(Dx9Context* context, const float* matrix, uint32_t frustumId);
int32_t Dx9DevSetViewport(Dx9Context* context, const DdiCmdSetViewport* cmd);
int32_t Dx9DevApplyViewport(Dx9Context* context);
int32_t Dx9DevSetRenderTarget(Dx9Context* context, const DdiCmdSetRenderTarget* cmd);
int32_t Dx9DevCopyToTexture(Dx9Context* context, const DdiCmdCopyToTexture* cmd);
int32_t Dx9DevReadPixels(Dx9Context* context, const DdiCmdReadPixels* cmd);
int32_t Dx9DevSetCursor(Dx9Context* context, const DdiCmdSetCursor* cmd);
void Dx9DevApplyCursor(Dx9Context* context);
int32_t Dx9DevDisableCaps(Dx9Context* context, const DdiCmdDisableCaps* cmd);
int32_t Dx9DevGetDeviceText(Dx9Context* context, const DdiCmdGetDeviceText* cmd);
int32_t Dx9DevGetWindow(Dx9Context* context, const DdiCmdGetWindow* cmd);
int32_t Dx9DevSetHaze(Dx9Context* context, const DdiCmdSetHaze* cmd);
int32_t Dx9DevSetHazeHeight(Dx9Context* context, const DdiCmdSetHazeHeight* cmd);
int32_t Dx9DevIme(Dx9Context* context, const DdiCmdIme* cmd);
int32_t Dx9DevPerfHud(Dx9Context* context, const DdiCmdPerfHud* cmd);
// GR_FORMAT of a display format for read-back (fatal for others).
uint32_t Dx9DevReadbackFormat(uint32_t displayFormat);

// ---- Entry and contexts ----
// Dispatches one record (context may be null only for types 12, 26 and 27).
int32_t Dx9DdiDispatch(uint32_t deviceIndex, Dx9Context* context, const DdiCmdRecord* record, uint32_t* bytes);
uint32_t IDxDeviceGetRenderTarget(const Dx9Context* context);
// The context of a device index (null when none), the table's size and whether a thread
// owns the back end (tests).
Dx9Context* Dx9DdiGetContext(uint32_t deviceIndex);
uint32_t Dx9DdiContextCount();
bool Dx9DdiIsThreadBound();

// ---- Draw batches ----
// DDI_CMD_DRAW_BATCH inside or opening a scene: 0, 2 (lost) or 3 (a driver internal error).
int32_t Dx9DrawBatch(Dx9Context* context, const DdiCmdDrawBatch* batch);
// grTime of a file time: seconds within an 8-hour period.
float Dx9DrawTimeOf(uint64_t fileTime);

// ---- Binding ----
// The Direct3D object, loading the runtime when needed; null when it is not available.
D3d9Object* Dx9BindGet();
// Loads when needed and adds a reference; whether Direct3D 9 is available.
bool Dx9BindAddRef();
// Drops a reference; the last one unloads the runtime and frees the adapter table.
void Dx9BindRelease();
// Loads the runtime and enumerates the adapters; false when Direct3D 9 cannot be had.
bool Dx9Load();
// Raises the fatal "!FAILED(result), result = 0x%x" at the caller's place.
[[noreturn]] void Dx9CheckFailed(D3dResult result, const char* file, int line);
#define DX9_CHECK(expr)                                   \
    do {                                                  \
        D3dResult dx9Result_ = (expr);                    \
        if (D3dFailed(dx9Result_))                        \
            Dx9CheckFailed(dx9Result_, __FILE__, __LINE__); \
    } while (0)

// ---- Vertex formats ----
// The back-end format of a renderer (GR_FVF) format.
uint32_t Dx9FvfFromGr(uint32_t grFvf);
// The renderer (GR_FVF) format of a back-end format made by Dx9FvfFromGr.
uint32_t Dx9FvfToGr(uint32_t fvf);
// Sets a back-end format on the device: an FVF code, or a cached vertex declaration.
void Dx9FvfSet(Dx9Context* context, uint32_t fvf);
// Releases every cached declaration and the cache.
void Dx9DeclCacheFree(Dx9Context* context);

// ---- Adapters ----
void Dx9EnumAdapters(D3d9Object* d3d, DxgiFactory* factory);
void Dx9EnumFree();
// Copies adapter record index; false when there is none.
bool Dx9EnumGetAdapter(uint32_t index, Dx9AdapterInfo* out);
uint32_t Dx9EnumGetCount();
// The compatibility pass for one adapter record (identifier, names, flags, family defaults).
void Dx9CompatApply(D3d9Object* d3d, Dx9AdapterInfo* record);
// The hardware family of a device (0 when none) and its vendor's class (0 when unknown).
uint32_t Dx9CompatFamily(uint32_t vendorId, uint32_t deviceId, uint32_t* vendorClass);
// The operating-system class of a version word (major in the low byte, minor in the high).
uint32_t Dx9CompatOsClass(uint32_t version);

uint32_t Dx9GetAdapterInfo(const DdiCmdGetAdapterInfo* cmd);
uint32_t Dx9GetDisplayMode(const DdiCmdGetDisplayMode* cmd);
