// Direct3D 9, DXGI and DirectDraw as the Direct3D 9 device back end uses them, under our
// own names with the public values of those interfaces. Linux has none of them: this is
// an in-memory stand-in that keeps adapters, objects and state, so that the back end's
// logic runs and is tested. Which libraries are present, whether the creator throws, the
// adapters (caps, identifiers, display modes, desktop mode, format and multisample
// answers, DXGI and DirectDraw memory) are set by D3d9StandInConfigure; by default the
// d3d9 library is missing, so the program keeps drawing through OpenGL ES 3. Every call
// goes through one path that may answer a fault a test queued for it and, once a test
// configured the stand-in, logs it ("Name(args) = result"). Objects are reference counted as the real ones are.
#pragma once

#include <cstdint>
#include <array>
#include <map>
#include <string>
#include <vector>

// ---- Results ----
using D3dResult = int32_t;
inline constexpr D3dResult D3D_OK = 0;
inline constexpr D3dResult D3DERR_DEVICELOST = static_cast<D3dResult>(0x88760868);
inline constexpr D3dResult D3DERR_DEVICENOTRESET = static_cast<D3dResult>(0x88760869);
inline constexpr D3dResult D3DERR_NOTAVAILABLE = static_cast<D3dResult>(0x8876086A);
inline constexpr D3dResult D3DERR_INVALIDCALL = static_cast<D3dResult>(0x8876086C);
inline constexpr D3dResult D3DERR_DRIVERINTERNALERROR = static_cast<D3dResult>(0x88760827);
inline constexpr D3dResult D3DERR_OUTOFVIDEOMEMORY = static_cast<D3dResult>(0x8876017C);
inline constexpr D3dResult D3D_E_OUTOFMEMORY = static_cast<D3dResult>(0x8007000E);
inline constexpr D3dResult D3D_E_FAIL = static_cast<D3dResult>(0x80004005);
// Not a result of the interface: a fault that makes the call throw instead of answering.
inline constexpr D3dResult D3D9_FAULT_THROW = static_cast<D3dResult>(0xE06D7363);
inline bool D3dFailed(D3dResult r) {
    return r < 0;
}

// ---- Formats, device types, multisampling ----
inline constexpr uint32_t D3DFMT_UNKNOWN = 0;
inline constexpr uint32_t D3DFMT_R8G8B8 = 20;
inline constexpr uint32_t D3DFMT_A8R8G8B8 = 21;
inline constexpr uint32_t D3DFMT_X8R8G8B8 = 22;
inline constexpr uint32_t D3DFMT_R5G6B5 = 23;
inline constexpr uint32_t D3DFMT_X1R5G5B5 = 24;
inline constexpr uint32_t D3DFMT_A1R5G5B5 = 25;
inline constexpr uint32_t D3DFMT_A4R4G4B4 = 26;
inline constexpr uint32_t D3DFMT_R3G3B2 = 27;
inline constexpr uint32_t D3DFMT_A8 = 28;
inline constexpr uint32_t D3DFMT_A8R3G3B2 = 29;
inline constexpr uint32_t D3DFMT_X4R4G4B4 = 30;
inline constexpr uint32_t D3DFMT_G16R16 = 34;
inline constexpr uint32_t D3DFMT_A8P8 = 40;
inline constexpr uint32_t D3DFMT_L8 = 50;
inline constexpr uint32_t D3DFMT_A8L8 = 51;
inline constexpr uint32_t D3DFMT_A4L4 = 52;
inline constexpr uint32_t D3DFMT_V8U8 = 60;
inline constexpr uint32_t D3DFMT_V16U16 = 64;
inline constexpr uint32_t D3DFMT_R32F = 114;
// Four-character formats, first character in the lowest byte.
inline constexpr uint32_t D3dFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t D3DFMT_DXT1 = D3dFourCC('D', 'X', 'T', '1');
inline constexpr uint32_t D3DFMT_DXT2 = D3dFourCC('D', 'X', 'T', '2');
inline constexpr uint32_t D3DFMT_DXT3 = D3dFourCC('D', 'X', 'T', '3');
inline constexpr uint32_t D3DFMT_DXT4 = D3dFourCC('D', 'X', 'T', '4');
inline constexpr uint32_t D3DFMT_DXT5 = D3dFourCC('D', 'X', 'T', '5');
inline constexpr uint32_t D3DFMT_INTZ = D3dFourCC('I', 'N', 'T', 'Z');
inline constexpr uint32_t D3DFMT_D24S8 = 75;
inline constexpr uint32_t D3DFMT_D16 = 80;
inline constexpr uint32_t D3DFMT_INDEX16 = 101;
inline constexpr uint32_t D3DDEVTYPE_HAL = 1;
inline constexpr uint32_t D3DDEVTYPE_REF = 2;
inline constexpr uint32_t D3DMULTISAMPLE_NONE = 0;
inline constexpr uint32_t D3DMULTISAMPLE_NONMASKABLE = 1;  // 2..16: that many samples
inline constexpr uint32_t D3D_SDK_VERSION = 32;

// ---- Devices, resources and locks ----
inline constexpr uint32_t D3DCREATE_PUREDEVICE = 0x10;
inline constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr uint32_t D3DSWAPEFFECT_DISCARD = 1;
inline constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 1;
inline constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 1;
inline constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;
inline constexpr uint32_t D3DPOOL_DEFAULT = 0;
inline constexpr uint32_t D3DPOOL_MANAGED = 1;
inline constexpr uint32_t D3DPOOL_SYSTEMMEM = 2;
inline constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
inline constexpr uint32_t D3DUSAGE_SOFTWAREPROCESSING = 0x10;
inline constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
inline constexpr uint32_t D3DRTYPE_SURFACE = 1;
inline constexpr uint32_t D3DRTYPE_TEXTURE = 3;
inline constexpr uint32_t D3DLOCK_NO_DIRTY_UPDATE = 0x8000;
inline constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
inline constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
inline constexpr uint32_t D3DLOCK_DISCARD = 0x2000;
inline constexpr uint32_t D3DLOCK_READONLY = 0x10;
inline constexpr uint32_t D3DCLEAR_TARGET = 0x1;
inline constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
inline constexpr uint32_t D3DCLEAR_STENCIL = 0x4;
inline constexpr uint32_t D3DTEXF_NONE = 0;
inline constexpr uint32_t D3DTEXF_POINT = 1;
inline constexpr uint32_t D3DRS_CLIPPLANEENABLE = 152;
inline constexpr uint32_t D3DRS_FILLMODE = 8;
inline constexpr uint32_t D3DRS_ALPHATESTENABLE = 15;
inline constexpr uint32_t D3DRS_SRCBLEND = 19;
inline constexpr uint32_t D3DRS_DESTBLEND = 20;
inline constexpr uint32_t D3DRS_CULLMODE = 22;
inline constexpr uint32_t D3DRS_ALPHAREF = 24;
inline constexpr uint32_t D3DRS_ALPHAFUNC = 25;
inline constexpr uint32_t D3DRS_DITHERENABLE = 26;
inline constexpr uint32_t D3DRS_ALPHABLENDENABLE = 27;
inline constexpr uint32_t D3DRS_FOGCOLOR = 34;
inline constexpr uint32_t D3DRS_STENCILPASS = 55;
inline constexpr uint32_t D3DRS_STENCILFUNC = 56;
inline constexpr uint32_t D3DSAMP_ADDRESSU = 1;
inline constexpr uint32_t D3DSAMP_ADDRESSV = 2;
inline constexpr uint32_t D3DSAMP_MAGFILTER = 5;
inline constexpr uint32_t D3DSAMP_MINFILTER = 6;
inline constexpr uint32_t D3DSAMP_MIPFILTER = 7;
inline constexpr uint32_t D3DSAMP_MIPMAPLODBIAS = 8;
inline constexpr uint32_t D3DSAMP_MAXANISOTROPY = 10;
inline constexpr uint32_t D3DTSS_COLOROP = 1;
inline constexpr uint32_t D3DTSS_COLORARG1 = 2;
inline constexpr uint32_t D3DTSS_COLORARG2 = 3;
inline constexpr uint32_t D3DTSS_ALPHAOP = 4;
inline constexpr uint32_t D3DTSS_ALPHAARG1 = 5;
inline constexpr uint32_t D3DTSS_ALPHAARG2 = 6;
inline constexpr uint32_t D3DTSS_BUMPENVMAT00 = 7;
inline constexpr uint32_t D3DTSS_BUMPENVMAT01 = 8;
inline constexpr uint32_t D3DTSS_BUMPENVMAT10 = 9;
inline constexpr uint32_t D3DTSS_BUMPENVMAT11 = 10;
inline constexpr uint32_t D3DTSS_TEXCOORDINDEX = 11;
inline constexpr uint32_t D3DTSS_TEXTURETRANSFORMFLAGS = 24;
inline constexpr uint32_t D3DRS_AMBIENT = 139;
inline constexpr uint32_t D3DRS_LOCALVIEWER = 142;
inline constexpr uint32_t D3DRS_NORMALIZENORMALS = 143;
inline constexpr uint32_t D3DRS_ZENABLE = 7;
inline constexpr uint32_t D3DRS_ZWRITEENABLE = 14;
inline constexpr uint32_t D3DRS_ZFUNC = 23;
inline constexpr uint32_t D3DRS_FOGENABLE = 28;
inline constexpr uint32_t D3DRS_TEXTUREFACTOR = 60;
inline constexpr uint32_t D3DRS_MULTISAMPLEANTIALIAS = 161;
inline constexpr uint32_t D3DRS_COLORWRITEENABLE = 168;
inline constexpr uint32_t D3DRS_DEPTHBIAS = 195;
inline constexpr uint32_t D3DCMP_EQUAL = 3;
inline constexpr uint32_t D3DCMP_LESSEQUAL = 4;
inline constexpr uint32_t D3DCMP_ALWAYS = 8;

// ---- Capability bits the back end reads ----
inline constexpr uint32_t D3DCAPS2_FULLSCREENGAMMA = 0x20000;
inline constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
inline constexpr uint32_t D3DDEVCAPS_HWRASTERIZATION = 0x80000;
inline constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr uint32_t D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
inline constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
inline constexpr uint32_t D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
inline constexpr uint32_t D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
inline constexpr uint32_t D3D_SHADER_VERSION(uint32_t kind, uint32_t major, uint32_t minor) {
    return kind << 16 | major << 8 | minor;
}
inline constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor) {
    return D3D_SHADER_VERSION(0xFFFE, major, minor);
}
inline constexpr uint32_t D3DPS_VERSION(uint32_t major, uint32_t minor) {
    return D3D_SHADER_VERSION(0xFFFF, major, minor);
}

// ---- Vertex formats and declarations ----
inline constexpr uint32_t D3DFVF_XYZ = 0x2;
inline constexpr uint32_t D3DFVF_XYZRHW = 0x4;
inline constexpr uint32_t D3DFVF_TEX1 = 0x100;
inline constexpr uint32_t D3DFVF_XYZB1 = 0x6;
inline constexpr uint32_t D3DFVF_NORMAL = 0x10;
inline constexpr uint32_t D3DFVF_DIFFUSE = 0x40;
inline constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr uint32_t D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
inline constexpr uint8_t D3DDECLTYPE_FLOAT2 = 1;
inline constexpr uint8_t D3DDECLTYPE_FLOAT3 = 2;
inline constexpr uint8_t D3DDECLTYPE_D3DCOLOR = 4;
inline constexpr uint8_t D3DDECLTYPE_UNUSED = 17;
inline constexpr uint8_t D3DDECLUSAGE_POSITION = 0;
inline constexpr uint8_t D3DDECLUSAGE_BLENDINDICES = 2;
inline constexpr uint8_t D3DDECLUSAGE_NORMAL = 3;
inline constexpr uint8_t D3DDECLUSAGE_TEXCOORD = 5;
inline constexpr uint8_t D3DDECLUSAGE_TANGENT = 6;
inline constexpr uint8_t D3DDECLUSAGE_BINORMAL = 7;
inline constexpr uint8_t D3DDECLUSAGE_COLOR = 10;

struct D3dVertexElement {
    uint16_t stream;  // 0xFF ends the list
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
    bool operator==(const D3dVertexElement&) const = default;
};
inline constexpr D3dVertexElement D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

// ---- Records ----
// The device capabilities the back end reads.
struct D3dCaps {
    uint32_t deviceType;
    uint32_t adapterOrdinal;
    uint32_t caps2;
    uint32_t devCaps;
    uint32_t textureCaps;
    uint32_t textureFilterCaps;
    uint32_t cubeTextureFilterCaps;
    uint32_t maxAnisotropy;
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
    uint32_t maxUserClipPlanes;
    uint32_t vertexShaderVersion;
    uint32_t maxVertexShaderConst;
    uint32_t pixelShaderVersion;
};

struct D3dAdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    uint64_t driverVersion;  // four 16-bit parts, most significant first
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subSysId;
    uint32_t revision;
};

struct D3dDisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    uint32_t format;
};

struct DxgiAdapterDesc {
    char16_t description[128];
    uint32_t vendorId;
    uint32_t deviceId;
    uint64_t dedicatedVideoMemory;
    uint64_t dedicatedSystemMemory;
    uint64_t sharedSystemMemory;
};

struct D3dPresentParameters {
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
    uint32_t backBufferFormat;
    uint32_t backBufferCount;
    uint32_t multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t swapEffect;
    uintptr_t deviceWindow;
    uint32_t windowed;
    uint32_t enableAutoDepthStencil;
    uint32_t autoDepthStencilFormat;
    uint32_t flags;
    uint32_t fullScreenRefreshRate;
    uint32_t presentationInterval;
};

struct D3dSurfaceDesc {
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t multiSampleType = 0;
    uint32_t pool = 0;
};

struct D3dViewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
};

struct D3dGammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

struct D3dColorValue {
    float r, g, b, a;
};
struct D3dMaterial {
    D3dColorValue diffuse, ambient, specular, emissive;
    float power;
};

// ---- Objects ----
struct D3d9Module;
struct D3d9Object;
struct D3d9Device;
struct D3d9VertexDecl;
struct D3d9Surface;
struct D3d9Buffer;  // a vertex or an index buffer
struct D3d9Texture;  // a 2D or a cube texture
struct DxgiFactory;
struct DxgiAdapter;
struct DdrawObject;

// Libraries by name ("d3d9.dll", "dxgi.dll", "ddraw.dll"); null when absent.
D3d9Module* D3d9LoadLibrary(const char* name);
void D3d9FreeLibrary(D3d9Module* module);
// The library's entry points; each fails as its library's configuration says.
D3d9Object* D3d9Direct3DCreate9(D3d9Module* d3d9, uint32_t sdkVersion);  // may throw
D3dResult D3d9CreateDxgiFactory(D3d9Module* dxgi, DxgiFactory** factory);
D3dResult D3d9DirectDrawCreate(D3d9Module* ddraw, DdrawObject** ddraw7);

// IDirect3D9.
uint32_t D3d9AddRef(D3d9Object* d3d);
uint32_t D3d9Release(D3d9Object* d3d);
uint32_t D3d9GetAdapterCount(D3d9Object* d3d);
D3dResult D3d9GetAdapterIdentifier(D3d9Object* d3d, uint32_t adapter, uint32_t flags, D3dAdapterIdentifier* id);
D3dResult D3d9GetDeviceCaps(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, D3dCaps* caps);
uint32_t D3d9GetAdapterModeCount(D3d9Object* d3d, uint32_t adapter, uint32_t format);
D3dResult D3d9EnumAdapterModes(D3d9Object* d3d, uint32_t adapter, uint32_t format, uint32_t mode,
                               D3dDisplayMode* out);
D3dResult D3d9GetAdapterDisplayMode(D3d9Object* d3d, uint32_t adapter, D3dDisplayMode* out);
D3dResult D3d9CheckDeviceMultiSampleType(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, uint32_t format,
                                         bool windowed, uint32_t type, uint32_t* qualityLevels);
// Whether the adapter takes a format for a resource type and usage, and a depth format
// with a render-target format: D3D_OK or D3DERR_NOTAVAILABLE.
D3dResult D3d9CheckDeviceFormat(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                uint32_t usage, uint32_t resourceType, uint32_t format);
D3dResult D3d9CheckDepthStencilMatch(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                     uint32_t renderTargetFormat, uint32_t depthFormat);
// A device on an adapter for the caller's window. Null with the result on failure.
D3dResult D3d9CreateDevice(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, uintptr_t window,
                           uint32_t behaviorFlags, const D3dPresentParameters* params, D3d9Device** device);

// IDirect3DDevice9.
uint32_t D3d9DeviceRelease(D3d9Device* device);
uint32_t D3d9DeviceAddRef(D3d9Device* device);
D3dResult D3d9DeviceTestCooperativeLevel(D3d9Device* device);
D3dResult D3d9DeviceReset(D3d9Device* device, const D3dPresentParameters* params);
D3dResult D3d9DeviceGetDisplayMode(D3d9Device* device, uint32_t swapChain, D3dDisplayMode* mode);
D3dResult D3d9DeviceSetDialogBoxMode(D3d9Device* device, bool enable);
D3dResult D3d9DeviceBeginScene(D3d9Device* device);
D3dResult D3d9DeviceEndScene(D3d9Device* device);
D3dResult D3d9DevicePresent(D3d9Device* device);
void D3d9DeviceGetGammaRamp(D3d9Device* device, uint32_t swapChain, D3dGammaRamp* ramp);
void D3d9DeviceSetGammaRamp(D3d9Device* device, uint32_t swapChain, uint32_t flags, const D3dGammaRamp* ramp);
D3dResult D3d9DeviceSetRenderState(D3d9Device* device, uint32_t state, uint32_t value);
D3dResult D3d9DeviceSetSamplerState(D3d9Device* device, uint32_t sampler, uint32_t state, uint32_t value);
D3dResult D3d9DeviceSetTextureStageState(D3d9Device* device, uint32_t stage, uint32_t state, uint32_t value);
D3dResult D3d9DeviceSetVertexShaderConstantF(D3d9Device* device, uint32_t start, const float* values, uint32_t count);
D3dResult D3d9DeviceSetPixelShaderConstantF(D3d9Device* device, uint32_t start, const float* values, uint32_t count);
// Shader objects from token streams of count words (the stand-in never reads past them).
// A stream its validator refuses answers D3DERR_INVALIDCALL; null turns shading off.
struct D3d9PixelShader;
struct D3d9VertexShader;
D3dResult D3d9DeviceCreatePixelShader(D3d9Device* device, const uint32_t* tokens, uint32_t count,
                                      D3d9PixelShader** shader);
D3dResult D3d9DeviceCreateVertexShader(D3d9Device* device, const uint32_t* tokens, uint32_t count,
                                       D3d9VertexShader** shader);
D3dResult D3d9DeviceSetPixelShader(D3d9Device* device, D3d9PixelShader* shader);
D3dResult D3d9DeviceSetVertexShader(D3d9Device* device, D3d9VertexShader* shader);
uint32_t D3d9PixelShaderRelease(D3d9PixelShader* shader);
uint32_t D3d9VertexShaderRelease(D3d9VertexShader* shader);
// What the validator holds a stream to; tests lower them.
struct D3d9ShaderLimits {
    uint32_t vsConstants = 256, psConstants = 32, temps = 32, inputs = 16, textures = 16, outputs = 16;
};
// 1 when a stream of count words is a well-formed shader of the kind (pixel or vertex):
// version, known opcodes with their lengths, parameter register types and ranges,
// relative addressing through a0.x only, dcl and def forms, and an end token.
uint32_t D3d9ShaderValidate(const uint32_t* tokens, uint32_t count, bool pixel, const D3d9ShaderLimits& limits);
D3dResult D3d9DeviceSetMaterial(D3d9Device* device, const D3dMaterial* material);
D3dResult D3d9DeviceEvictManagedResources(D3d9Device* device);
D3dResult D3d9DeviceGetBackBuffer(D3d9Device* device, D3d9Surface** surface);
D3dResult D3d9DeviceGetDepthStencilSurface(D3d9Device* device, D3d9Surface** surface);
D3dResult D3d9SurfaceGetDesc(D3d9Surface* surface, D3dSurfaceDesc* desc);
uint32_t D3d9SurfaceRelease(D3d9Surface* surface);
// Surfaces hold their pixels (a texture level's surface holds the texture's). A lock
// while locked, or of a surface without pixels in memory (depth), is an invalid call.
D3dResult D3d9SurfaceLockRect(D3d9Surface* surface, void** bits, uint32_t* pitch, uint32_t flags);
D3dResult D3d9SurfaceUnlockRect(D3d9Surface* surface);
D3dResult D3d9TextureGetSurfaceLevel(D3d9Texture* texture, uint32_t level, D3d9Surface** surface);
// Default-pool surfaces count against the adapter's video memory, as textures do.
D3dResult D3d9DeviceCreateDepthStencilSurface(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                              uint32_t multiSample, uint32_t quality, bool discard,
                                              D3d9Surface** surface);
D3dResult D3d9DeviceCreateRenderTarget(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                       uint32_t multiSample, uint32_t quality, bool lockable, D3d9Surface** surface);
D3dResult D3d9DeviceCreateOffscreenPlainSurface(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                                uint32_t pool, D3d9Surface** surface);
// Copies pixels when both surfaces have the same size and format (a resolve otherwise
// only succeeds).
D3dResult D3d9DeviceStretchRect(D3d9Device* device, D3d9Surface* source, D3d9Surface* dest, uint32_t filter);
// A default-pool surface into a system-memory one of the same size and format.
D3dResult D3d9DeviceGetRenderTargetData(D3d9Device* device, D3d9Surface* source, D3d9Surface* dest);
D3dResult D3d9DeviceSetRenderTarget(D3d9Device* device, uint32_t index, D3d9Surface* surface);
D3dResult D3d9DeviceSetDepthStencilSurface(D3d9Device* device, D3d9Surface* surface);
D3dResult D3d9DeviceClear(D3d9Device* device, uint32_t flags, uint32_t color, float z, uint32_t stencil);
D3dResult D3d9DeviceSetClipPlane(D3d9Device* device, uint32_t index, const float plane[4]);
D3dResult D3d9DeviceSetViewport(D3d9Device* device, const D3dViewport* viewport);
// Draws. Primitive types as Direct3D numbers them.
inline constexpr uint32_t D3DPT_LINELIST = 2;
inline constexpr uint32_t D3DPT_LINESTRIP = 3;
inline constexpr uint32_t D3DPT_TRIANGLELIST = 4;
D3dResult D3d9DeviceDrawPrimitive(D3d9Device* device, uint32_t type, uint32_t startVertex, uint32_t primitiveCount);
D3dResult D3d9DeviceDrawIndexedPrimitive(D3d9Device* device, uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                         uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount);
D3dResult D3d9DeviceDrawPrimitiveUP(D3d9Device* device, uint32_t type, uint32_t primitiveCount, const void* data,
                                    uint32_t stride);
// What a draw saw: the call, its numbers, and a snapshot of the device's state.
struct D3d9DrawRecord {
    std::string call;  // "DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP"
    uint32_t type = 0, primitiveCount = 0, start = 0, vertexCount = 0, startIndex = 0;
    int32_t baseVertex = 0;
    uint32_t fvf = 0;                   // 0 with a declaration
    bool declaration = false;
    bool vertexShader = false, pixelShader = false;
    uint32_t streamStride = 0;
    std::vector<uint8_t> vertices;      // DrawPrimitiveUP's data
    uint32_t textureMask = 0;           // stages with a texture
    std::map<uint32_t, uint32_t> renderStates;
    std::map<uint32_t, std::array<float, 4>> vsConstants;
    std::map<uint32_t, std::array<float, 4>> psConstants;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> samplerStates;  // by (sampler, state)
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> stageStates;    // by (stage, state)
    std::map<uint32_t, std::array<float, 4>> clipPlanes;              // by index, as last set
    D3dViewport viewport{};
    std::string renderTarget;           // "WxH" of the colour target, "back" for the back buffer
};
// The draws since the last take.
std::vector<D3d9DrawRecord> D3d9StandInTakeDraws();
// A test writes the next back buffers' pixels through this (each GetBackBuffer copies it).
void D3d9DeviceFillBackBuffer(D3d9Device* device, uint8_t value);
// Vertex and index buffers (index format D3DFMT_INDEX16); default-pool memory counts
// against the adapter's video memory.
D3dResult D3d9DeviceCreateVertexBuffer(D3d9Device* device, uint32_t size, uint32_t usage, uint32_t fvf, uint32_t pool,
                                       D3d9Buffer** buffer);
D3dResult D3d9DeviceCreateIndexBuffer(D3d9Device* device, uint32_t size, uint32_t usage, uint32_t format,
                                      uint32_t pool, D3d9Buffer** buffer);
D3dResult D3d9DeviceSetStreamSource(D3d9Device* device, uint32_t stream, D3d9Buffer* buffer, uint32_t offset,
                                    uint32_t stride);
D3dResult D3d9DeviceSetIndices(D3d9Device* device, D3d9Buffer* buffer);
D3dResult D3d9BufferLock(D3d9Buffer* buffer, uint32_t offset, uint32_t size, void** data, uint32_t flags);
D3dResult D3d9BufferUnlock(D3d9Buffer* buffer);
uint32_t D3d9BufferRelease(D3d9Buffer* buffer);
// Textures: a cube texture has six faces of edge width; level and face are locked alone.
D3dResult D3d9DeviceCreateTexture(D3d9Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                  uint32_t format, uint32_t pool, bool cube, D3d9Texture** texture);
D3dResult D3d9TextureLockRect(D3d9Texture* texture, uint32_t face, uint32_t level, void** bits, uint32_t* pitch,
                              uint32_t flags);
D3dResult D3d9TextureUnlockRect(D3d9Texture* texture, uint32_t face, uint32_t level);
D3dResult D3d9TextureAddDirtyRect(D3d9Texture* texture, const uint32_t rect[4]);
uint32_t D3d9TextureSetLOD(D3d9Texture* texture, uint32_t lod);  // the lod before
void D3d9TextureSetPriority(D3d9Texture* texture, uint32_t priority);
void D3d9TexturePreLoad(D3d9Texture* texture);
uint32_t D3d9TextureRelease(D3d9Texture* texture);
// Copies a system-memory texture into a default-pool one of the same shape.
D3dResult D3d9DeviceUpdateTexture(D3d9Device* device, D3d9Texture* source, D3d9Texture* dest);
D3dResult D3d9DeviceSetTexture(D3d9Device* device, uint32_t stage, D3d9Texture* texture);
// What a test looks at of a texture: shape, lod, and a level's bytes (face 0 for 2D).
struct D3d9TextureDesc {
    uint32_t width, height, levels, usage, format, pool, lod, priority;
    bool cube;
};
D3d9TextureDesc D3d9TextureDescribe(const D3d9Texture* texture);
const uint8_t* D3d9TextureBytes(const D3d9Texture* texture, uint32_t face, uint32_t level);
D3d9Texture* D3d9DeviceBoundTexture(const D3d9Device* device, uint32_t stage);

// What a test looks at: a render state (0 when never set), the device's parameters and
// behaviour flags, a buffer's bytes, size and pool.
uint32_t D3d9DeviceRenderState(const D3d9Device* device, uint32_t state);
uint32_t D3d9DeviceSamplerState(const D3d9Device* device, uint32_t sampler, uint32_t state);
uint32_t D3d9DeviceStageState(const D3d9Device* device, uint32_t stage, uint32_t state);
// Vertex shader constant register (four floats; zero when never set).
void D3d9DeviceVertexConstant(const D3d9Device* device, uint32_t reg, float out[4]);
D3dPresentParameters D3d9DeviceParameters(const D3d9Device* device);
uint32_t D3d9DeviceBehaviorFlags(const D3d9Device* device);
const uint8_t* D3d9BufferBytes(const D3d9Buffer* buffer);
uint32_t D3d9BufferSize(const D3d9Buffer* buffer);
uint32_t D3d9BufferPool(const D3d9Buffer* buffer);
D3dResult D3d9DeviceSetFVF(D3d9Device* device, uint32_t fvf);
D3dResult D3d9DeviceCreateVertexDeclaration(D3d9Device* device, const D3dVertexElement* elements,
                                            D3d9VertexDecl** decl);
D3dResult D3d9DeviceSetVertexDeclaration(D3d9Device* device, D3d9VertexDecl* decl);
uint32_t D3d9VertexDeclRelease(D3d9VertexDecl* decl);
// The elements a declaration was made with, end marker included (for tests).
std::vector<D3dVertexElement> D3d9VertexDeclElements(const D3d9VertexDecl* decl);

// IDXGIFactory and IDXGIAdapter.
uint32_t DxgiFactoryRelease(DxgiFactory* factory);
D3dResult DxgiFactoryEnumAdapters(DxgiFactory* factory, uint32_t index, DxgiAdapter** adapter);
D3dResult DxgiAdapterGetDesc(DxgiAdapter* adapter, DxgiAdapterDesc* desc);
uint32_t DxgiAdapterRelease(DxgiAdapter* adapter);

// IDirectDraw7 (asked for by its interface id) and its video memory query.
D3dResult DdrawQueryDirectDraw7(DdrawObject* ddraw, DdrawObject** ddraw7);
D3dResult DdrawGetAvailableVidMem(DdrawObject* ddraw7, uint32_t* total, uint32_t* free);
uint32_t DdrawRelease(DdrawObject* ddraw);

// The operating system's version as the driver rules know it: major version in the low
// byte, minor in the next (the stand-in's configured word; 0, no Windows version, here).
uint32_t D3d9GetOsVersion();

// ---- The stand-in's configuration (tests) ----
struct D3d9StandInAdapter {
    D3dCaps caps{};
    bool capsFail = false;
    D3dAdapterIdentifier identifier{};
    D3dDisplayMode desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<D3dDisplayMode> modes;  // answered for the display format X8R8G8B8
    // Maskable sample counts offered for X8R8G8B8 in full screen, and the non-maskable
    // type's quality levels (none when nonMaskable is false).
    std::vector<uint32_t> samples;
    bool nonMaskable = false;
    uint32_t nonMaskableQualityLevels = 0;
    bool dxgi = true;  // whether DXGI lists this adapter
    uint64_t dxgiDedicated = 0;
    uint64_t dxgiShared = 0;
    uint32_t ddrawTotal = 0;
    // Devices: behaviour-flag bits that make creation fail, depth formats refused, and
    // the video memory default-pool resources may take (0: no limit).
    uint32_t refusedBehaviorBits = 0;
    std::vector<uint32_t> refusedDepthFormats;
    std::vector<uint32_t> refusedRefreshRates;  // in full screen
    uint64_t videoMemory = 0;
    // Formats offered for textures and for render targets (all with D24S8 and D16), and
    // whether "INTZ" depth textures are.
    std::vector<uint32_t> textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5,
                                            D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A8L8,     D3DFMT_L8,
                                            D3DFMT_A8,       D3DFMT_DXT1,     D3DFMT_DXT3,     D3DFMT_DXT5};
    std::vector<uint32_t> renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    bool intz = false;
};

struct D3d9StandInConfig {
    bool d3d9 = false;
    bool dxgi = false;
    bool ddraw = false;
    bool createThrows = false;  // Direct3DCreate9 throws
    bool createFails = false;   // Direct3DCreate9 answers null
    bool dxgiFactoryFails = false;
    uint32_t osVersion = 0;
    std::vector<D3d9StandInAdapter> adapters;
};

// The validator's limits for shaders created from now on.
void D3d9StandInSetShaderLimits(const D3d9ShaderLimits& limits);
// Replaces the configuration; live objects keep the one they were made with.
void D3d9StandInConfigure(const D3d9StandInConfig& config);
// Back to the default (d3d9 missing), faults and log cleared.
void D3d9StandInReset();
// The next count calls of the named call ("GetDeviceCaps", "SetFVF", …) answer result
// (D3D9_FAULT_THROW: throw) instead of doing their work.
void D3d9StandInFault(const char* call, D3dResult result, uint32_t count = 1);
// The calls made since the last take, each as "Name(args) = result".
std::vector<std::string> D3d9StandInTakeLog();
// Objects alive (libraries, Direct3D objects, devices, declarations, factories, adapters,
// DirectDraw objects), for leak checks.
uint32_t D3d9StandInLiveObjects();
