// Adapter enumeration: once per load of the runtime, one record per usable adapter with
// everything the back end decides on (compatibility flags, a capability word distilled
// from the device caps, shader versions, stages, video memory, names). Two commands answer
// from the table without a device.
#include "Engine/Gr/Dx9/Dx9Int.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsSysInfo.h"
#include "Engine/Gr/GrDdi.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Probes each Direct3D adapter and boils its caps, memory size and compatibility flags down into
// one record in a shared table. Dx9EnumAdapters refills that table, and the lookups and the two
// commands then read it, so they find nothing until it has run. Within AddAdapter the order
// matters: compatibility data comes first, then memory, then capability bits that later rules may
// force on or take away again. Rejected adapters leave no record, so a table index can differ from
// the Direct3D ordinal kept in the record's adapter field.
std::vector<Dx9AdapterInfo> s_adapters;

constexpr uint32_t VIDEO_MEMORY_MAX = 0xDFFFFFFF;
constexpr uint32_t VIDEO_MEMORY_DEFAULT = 0x20000000;

// Returns 0 when the factory is null or a query fails, which AddAdapter takes as the cue to try
// DirectDraw. The record's description is replaced only on success.
uint32_t DxgiMemory(DxgiFactory* factory, uint32_t adapter, Dx9AdapterInfo* record) {
    DxgiAdapter* dxgiAdapter = nullptr;
    if (!factory || D3dFailed(DxgiFactoryEnumAdapters(factory, adapter, &dxgiAdapter)))
        return 0;
    DxgiAdapterDesc desc;
    uint64_t memory = 0;
    if (!D3dFailed(DxgiAdapterGetDesc(dxgiAdapter, &desc))) {
        // Dedicated plus shared, held below the top of the 32-bit range even on overflow.
        const uint64_t sum = desc.dedicatedVideoMemory + desc.sharedSystemMemory;
        // A wrapped unsigned sum is smaller than either operand, so the comparison detects
        // overflow. For example, 0x10000000 dedicated plus 0xF0000000 shared gives 0x100000000,
        // which is held at 0xDFFFFFFF, so the cast on return cannot truncate.
        memory = sum < desc.dedicatedVideoMemory ? VIDEO_MEMORY_MAX : std::min<uint64_t>(sum, VIDEO_MEMORY_MAX);
        std::memcpy(record->description, desc.description, sizeof(record->description));
        record->description[127] = 0;
    }
    DxgiAdapterRelease(dxgiAdapter);
    return static_cast<uint32_t>(memory);
}

uint32_t DirectDrawMemory() {
    D3d9Module* module = D3d9LoadLibrary("ddraw.dll");
    if (!module)
        return VIDEO_MEMORY_DEFAULT;
    uint32_t total = 0;
    DdrawObject* ddraw = nullptr;
    if (!D3dFailed(D3d9DirectDrawCreate(module, &ddraw))) {
        DdrawObject* ddraw7 = nullptr;
        if (!D3dFailed(DdrawQueryDirectDraw7(ddraw, &ddraw7))) {
            if (D3dFailed(DdrawGetAvailableVidMem(ddraw7, &total, nullptr)))
                total = 0;
            DdrawRelease(ddraw7);
        }
        DdrawRelease(ddraw);
    }
    // The library goes last because the objects released above run code inside it.
    D3d9FreeLibrary(module);
    return total ? std::min(total, VIDEO_MEMORY_MAX) : VIDEO_MEMORY_DEFAULT;
}

// Capacity must be at least 1, since the terminator is written even for empty text. With capacity
// 4, "Résumé" becomes "R?s".
void Narrow(char* out, size_t capacity, const char16_t* text) {
    size_t i = 0;
    for (; i + 1 < capacity && text[i]; ++i)
        out[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    out[i] = 0;
}

void MultisampleCaps(D3d9Object* d3d, Dx9AdapterInfo* r) {
    if (r->compatFlags & COMPAT_NO_MULTISAMPLE)
        return;
    const uint32_t samples[] = {2, 3, 4, 8};
    const uint32_t bits[] = {0x400, 0x800, 0x1000, 0x2000};
    // Set by a hit at 2, 3 or 4 samples but not at 8, so a device offering only 8 still gets the
    // non-maskable probe below.
    bool maskable = false;
    for (size_t i = 0; i < 4; ++i) {
        if (!D3dFailed(D3d9CheckDeviceMultiSampleType(d3d, r->adapter, r->deviceType, D3DFMT_X8R8G8B8, false,
                                                      samples[i], nullptr))) {
            r->devCaps |= bits[i];
            maskable |= samples[i] < 8;
        }
    }
    uint32_t quality = 0;
    if (maskable || D3dFailed(D3d9CheckDeviceMultiSampleType(d3d, r->adapter, r->deviceType, D3DFMT_X8R8G8B8, false,
                                                             D3DMULTISAMPLE_NONMASKABLE, &quality)))
        return;
    r->nonMaskableAa = 1;
    r->devCaps |= 0x400;
    // The same quality count maps to different bits by vendor. A count of 2 adds 0x800 and 0x1000
    // here, but only 0x1000 in the other branch.
    if (r->vendorId == 0x10DE) {
        const uint32_t table[5] = {0, 0, 1, 2, 2};
        std::memcpy(r->aaQualityTable, table, sizeof(table));
        if (quality > 0)
            r->devCaps |= 0x800;
        if (quality > 1)
            r->devCaps |= 0x1000;
    } else {
        const uint32_t table[5] = {0, 0, 0, 1, 1};
        std::memcpy(r->aaQualityTable, table, sizeof(table));
        if (quality > 0)
            r->devCaps |= 0x1000;
    }
}

void AddAdapter(D3d9Object* d3d, DxgiFactory* factory, uint32_t adapter, uint32_t deviceType) {
    D3dCaps caps;
    if (D3dFailed(D3d9GetDeviceCaps(d3d, adapter, deviceType, &caps)))
        return;
    const bool hwRaster = (caps.devCaps & D3DDEVCAPS_HWRASTERIZATION) != 0;
    // A HAL device must rasterize in hardware and any other type must not. Both rejections come
    // before the table grows, so no half-filled record is left behind.
    if (hwRaster != (deviceType == D3DDEVTYPE_HAL))
        return;
    // The reference holds only while nothing else is added to the table, because growth would move
    // the records.
    Dx9AdapterInfo& r = s_adapters.emplace_back();
    std::memset(&r, 0, sizeof(r));
    r.adapter = adapter;
    r.deviceType = deviceType;
    r.maxUserClipPlanes = caps.maxUserClipPlanes;
    r.pixelShaderVersion = caps.pixelShaderVersion;
    r.maxTextureStages = std::min(caps.maxTextureBlendStages, caps.maxSimultaneousTextures);
    r.vertexShaderVersion = caps.vertexShaderVersion;
    // Must follow the memset, which would wipe its results, and precede every read of compatFlags
    // and vendorId below.
    Dx9CompatApply(d3d, &r);

    uint32_t memory = DxgiMemory(factory, adapter, &r);
    if (!memory)
        memory = DirectDrawMemory();
    r.videoMemory = memory;
    // Reported before the compatibility overrides below, so the system information carries the
    // detected memory size. The shift turns bytes into megabytes: 0x20000000 becomes 512.
    if (adapter == 0) {
        OsVideoInfo info{};
        info.firstId = r.vendorId;
        info.secondId = r.deviceId;
        info.videoMemoryMb = r.videoMemory >> 20;
        Narrow(info.description, sizeof(info.description), r.description);
        Narrow(info.secondText, sizeof(info.secondText), r.driverVersion);
        OsSetVideoInfo(&info);
    }
    if (!r.maxUserClipPlanes)
        r.compatFlags |= COMPAT_NO_USER_CLIP_PLANES;
    // The 16 MB override wins when both flags are set.
    if (r.compatFlags & COMPAT_VIDEO_MEMORY_16MB)
        r.videoMemory = 0x1000000;
    else if (r.compatFlags & COMPAT_VIDEO_MEMORY_64MB)
        r.videoMemory = 0x4000000;

    // An alias of the record's own word, so the bits MultisampleCaps adds at the end land beside
    // these.
    uint32_t& c = r.devCaps;
    if (caps.cubeTextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT)
        c |= 0x1;
    // The levels accumulate: a maximum of 8 sets 0x2 and 0x4, a maximum of 16 sets 0x8 as well.
    if ((caps.textureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) && !(r.compatFlags & COMPAT_NO_ANISOTROPY)) {
        if (caps.maxAnisotropy >= 4)
            c |= 0x2;
        if (caps.maxAnisotropy >= 8)
            c |= 0x4;
        if (caps.maxAnisotropy >= 16)
            c |= 0x8;
    }
    if (caps.textureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR)
        c |= 0x10;
    if (caps.caps2 & D3DCAPS2_FULLSCREENGAMMA)
        c |= 0x20;
    if (deviceType == D3DDEVTYPE_HAL) {
        c |= 0x40;
        if (hwRaster)
            c |= 0x80;
        if (caps.devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
            c |= 0x100;
    }
    // Set when textures need not be powers of two, or when the device allows other sizes under
    // conditions.
    if ((caps.textureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.textureCaps & D3DPTEXTURECAPS_POW2))
        c |= 0x4000;
    // Version codes grow with the version, so plain comparisons work and lower tiers stay set: 2.0
    // gives 0x8000, 0x10000 and 0x20000.
    const uint32_t ps = r.pixelShaderVersion;
    if (ps >= D3DPS_VERSION(1, 1))
        c |= 0x8000;
    if (ps >= D3DPS_VERSION(1, 4))
        c |= 0x10000;
    if (ps >= D3DPS_VERSION(2, 0))
        c |= 0x20000;
    if (ps >= D3DPS_VERSION(3, 0))
        c |= 0x40000;
    if (deviceType == D3DDEVTYPE_REF)
        c |= 0x80000;
    if (r.vertexShaderVersion >= D3DVS_VERSION(1, 1))
        c |= 0x2000000;
    c |= 0x8000000;

    // Runs after the caps tests so that it overrides what the hardware reported, and before the
    // pixel shader rule, which can still remove the vertex shader bit.
    if (r.compatFlags & COMPAT_SOFTWARE_VERTEX_SHADERS) {
        ASSERTMSG(r.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING,
                  "device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING");
        r.vertexShaderVersion = D3DVS_VERSION(1, 1);
        c |= 0x2000000 | 0x100;
    }
    // Vertex shaders are dropped when the device has no pixel shaders. This test precedes
    // COMPAT_NO_PIXEL_SHADERS, so that flag alone does not take the vertex shader bit away.
    if (!(c & 0x8000))
        c &= ~0x2000000u;
    if (r.compatFlags & COMPAT_NO_PIXEL_SHADERS)
        c &= ~0x8000u;
    if (r.compatFlags & COMPAT_NO_VERTEX_SHADERS)
        c &= ~0x2000000u;
    // Constants follow the final state of the bit, not the reported version. A device reporting
    // 200 keeps 200, while 512 is cut to 256.
    if (c & 0x2000000) {
        c |= 0x1000000;
        r.vsConstFlag = 128;
        r.vsConstCount = std::clamp<uint32_t>(caps.maxVertexShaderConst, 96, 256);
    } else {
        r.vsConstFlag = 0;
        r.vsConstCount = 0;
    }
    MultisampleCaps(d3d, &r);
}

}  // namespace

// Rebuilds the table from scratch, so indices handed out before a repeat call may name other
// adapters afterwards.
void Dx9EnumAdapters(D3d9Object* d3d, DxgiFactory* factory) {
    ASSERTMSG(d3d, "d3d");
    s_adapters.clear();
    const uint32_t count = D3d9GetAdapterCount(d3d);
    for (uint32_t a = 0; a < count; ++a)
        AddAdapter(d3d, factory, a, D3DDEVTYPE_HAL);
    s_adapters.shrink_to_fit();
}

void Dx9EnumFree() {
    s_adapters = {};
}

uint32_t Dx9EnumGetCount() {
    return static_cast<uint32_t>(s_adapters.size());
}

// Takes a table index, not a Direct3D ordinal. The caller gets a copy that outlives a rebuild, and
// out is untouched on failure.
bool Dx9EnumGetAdapter(uint32_t index, Dx9AdapterInfo* out) {
    if (index >= s_adapters.size())
        return false;
    *out = s_adapters[index];
    return true;
}

uint32_t Dx9GetAdapterInfo(const DdiCmdGetAdapterInfo* cmd) {
    D3d9Object* d3d = Dx9BindGet();
    if (!d3d)
        return DDI_STATUS_UNAVAILABLE;
    if (cmd->adapter >= s_adapters.size())
        return DDI_STATUS_NO_DEVICE;
    const Dx9AdapterInfo& r = s_adapters[cmd->adapter];
    D3dAdapterIdentifier id;
    DX9_CHECK(D3d9GetAdapterIdentifier(d3d, r.adapter, 0, &id));
    // The capacity test also guards the terminator write. Longer names are cut to fit.
    if (cmd->name && cmd->nameCapacity) {
        uint32_t i = 0;
        // Going through unsigned char keeps a byte such as 0xE9 at 233 where plain char is signed.
        for (; i + 1 < cmd->nameCapacity && id.description[i]; ++i)
            cmd->name[i] = static_cast<unsigned char>(id.description[i]);
        cmd->name[i] = 0;
    }
    if (cmd->caps)
        *cmd->caps = r.devCaps;
    // This is the size after any compatibility override, so it can be lower than what was reported
    // to the system information.
    if (cmd->value)
        *cmd->value = r.videoMemory;
    return DDI_STATUS_OK;
}

uint32_t Dx9GetDisplayMode(const DdiCmdGetDisplayMode* cmd) {
    D3d9Object* d3d = Dx9BindGet();
    if (!d3d)
        return DDI_STATUS_UNAVAILABLE;
    if (cmd->adapter >= s_adapters.size())
        return DDI_STATUS_NO_DEVICE;
    // Direct3D expects its own ordinal, so the table index is translated first.
    const uint32_t adapter = s_adapters[cmd->adapter].adapter;
    // The mode number indexes the X8R8G8B8 list, and the same format must be passed to the count
    // and to the enumeration for the two to agree.
    if (cmd->mode >= D3d9GetAdapterModeCount(d3d, adapter, D3DFMT_X8R8G8B8))
        return DDI_STATUS_BAD_MODE;
    D3dDisplayMode mode;
    DX9_CHECK(D3d9EnumAdapterModes(d3d, adapter, D3DFMT_X8R8G8B8, cmd->mode, &mode));
    // Counts colour bits only, so the 32-bit formats report 24 because alpha or padding is left
    // out.
    const bool wide = mode.format == D3DFMT_R8G8B8 || mode.format == D3DFMT_A8R8G8B8 || mode.format == D3DFMT_X8R8G8B8;
    if (cmd->width)
        *cmd->width = mode.width;
    if (cmd->height)
        *cmd->height = mode.height;
    if (cmd->colorBits)
        *cmd->colorBits = wide ? 24 : 16;
    if (cmd->refreshRate)
        *cmd->refreshRate = mode.refreshRate;
    return DDI_STATUS_OK;
}
