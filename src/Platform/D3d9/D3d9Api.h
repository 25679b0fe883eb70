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
inline constexpr uint32_t D3DDEVTYPE_HAL = 1;
inline constexpr uint32_t D3DDEVTYPE_REF = 2;
inline constexpr uint32_t D3DMULTISAMPLE_NONE = 0;
inline constexpr uint32_t D3DMULTISAMPLE_NONMASKABLE = 1;  // 2..16: that many samples
inline constexpr uint32_t D3D_SDK_VERSION = 32;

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

// ---- Objects ----
struct D3d9Module;
struct D3d9Object;
struct D3d9Device;
struct D3d9VertexDecl;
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
// A device on an adapter (the window is the caller's; the parameters come with the
// device's own issue). Null with the result on failure.
D3dResult D3d9CreateDevice(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, D3d9Device** device);

// IDirect3DDevice9.
uint32_t D3d9DeviceRelease(D3d9Device* device);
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
