/*
 * Answers Direct3D 9, DXGI and DirectDraw calls from a configured description of adapters, keeping
 * state and pixels in plain memory and rendering nothing. A call typically builds a Call, which
 * takes a queued fault if there is one, then checks its arguments, updates its bookkeeping and
 * logs the answer through Done. Control runs from a library handle to a root object, then to a
 * device and its resources, with reference counts tying the lifetimes together. Draws copy the
 * device state into records that tests collect beside the log. Configure before creating root
 * objects, because each keeps the configuration current at its creation.
 */
#include "Platform/D3d9/D3d9Api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

// One lock guards the configuration, the log, the faults and the object count; objects
// themselves are used by one thread at a time, as the back end uses them.
namespace {

std::mutex s_mutex;
// Replaced as a whole and not edited in place, so an object that holds the old pointer goes on
// reading the old adapters undisturbed.
std::shared_ptr<const D3d9StandInConfig> s_config = std::make_shared<D3d9StandInConfig>();
// Keyed by the name a Call is built with; the pair is the answer to give and how many more calls
// get it. An entry is erased when its count reaches zero.
std::map<std::string, std::pair<D3dResult, uint32_t>> s_faults;
std::vector<std::string> s_log;
std::vector<D3d9DrawRecord> s_draws;
bool s_logging;  // only once a test configured the stand-in: the program's calls are not kept
// Raised by Born and lowered by Gone, so creation and final release must stay paired or the leak
// count drifts.
uint32_t s_live;

// Hands out a shared pointer copied under the lock, so the caller can read the configuration after
// the lock is gone, even if a test replaces it meanwhile.
std::shared_ptr<const D3d9StandInConfig> Config() {
    std::lock_guard lock(s_mutex);
    return s_config;
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

// The one path of every call: a queued fault answers instead of the work (or throws);
// the call and its answer are logged.
class Call {
public:
    // Building the object already spends one count of a matching fault, even in calls that do not
    // ask Faulted afterwards. A fault queued with count 2 drops to 1 here and stays; the next call
    // drops it to 0 and erases it.
    Call(const char* name, std::string args) : m_name(name), m_args(std::move(args)) {
        std::lock_guard lock(s_mutex);
        auto it = s_faults.find(name);
        if (it == s_faults.end())
            return;
        // The answer is copied out before the entry can be erased, so Result stays valid whatever
        // happens to the table.
        m_fault = true;
        m_result = it->second.first;
        if (--it->second.second == 0)
            s_faults.erase(it);
    }
    // Whether a fault answers; it is logged (and thrown) here.
    bool Faulted() {
        // A call that returns early on true must not call Done as well, since the answer has been
        // logged here and a second line would appear.
        if (!m_fault)
            return false;
        if (m_result == D3D9_FAULT_THROW) {
            // Logged before the throw because no Done runs once the exception leaves the call.
            Log("throw");
            throw std::runtime_error(m_name);
        }
        Log(Hex(static_cast<uint32_t>(m_result)));
        return true;
    }
    // Meaningful after Faulted returned true; without a fault it is still D3D_OK.
    D3dResult Result() const { return m_result; }
    D3dResult Done(D3dResult r) {
        Log(Hex(static_cast<uint32_t>(r)));
        return r;
    }
    // The unnamed bool only selects this overload, which logs a count or flag in decimal:
    // Done(30u, true) logs 30, where the result overload would log 0x1e.
    uint32_t Done(uint32_t value, bool) {
        Log(std::to_string(value));
        return value;
    }

private:
    // Takes the lock itself, and std::mutex is not recursive, so no caller may hold s_mutex here.
    // Lines appear in order of completion: a call nested inside another is logged before the outer
    // one.
    void Log(const std::string& answer) {
        std::lock_guard lock(s_mutex);
        if (s_logging)
            s_log.push_back(m_name + "(" + m_args + ") = " + answer);
    }
    std::string m_name;
    std::string m_args;
    bool m_fault = false;
    D3dResult m_result = D3D_OK;
};

// Joins numbers for the log, so {7, 0, 22} becomes "7, 0, 22". The string overload below serves
// calls that mix decimal with hex, float or size texts.
std::string Args(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values)
        out += (out.empty() ? "" : ", ") + std::to_string(v);
    return out;
}

std::string Args(std::initializer_list<std::string> values) {
    std::string out;
    for (const std::string& v : values)
        out += (out.empty() ? "" : ", ") + v;
    return out;
}

void Born() {
    std::lock_guard lock(s_mutex);
    ++s_live;
}
void Gone() {
    std::lock_guard lock(s_mutex);
    --s_live;
}

// Declared ahead because the surface and texture code needs it before its definition near the end.
uint32_t FormatBits(uint32_t format);

}  // namespace

// A handle is one of the static entries in D3d9LoadLibrary. It has no reference count and is not
// part of the live object count.
struct D3d9Module {
    std::string name;
};

// Each object keeps the configuration it was made with.
struct D3d9Object {
    uint32_t refs = 1;
    std::shared_ptr<const D3d9StandInConfig> config;
    // Returns null for an index past the end, which callers turn into D3DERR_INVALIDCALL. The
    // pointer leads into the held configuration, so it is good for as long as that configuration
    // is held.
    const D3d9StandInAdapter* Adapter(uint32_t index) const {
        return index < config->adapters.size() ? &config->adapters[index] : nullptr;
    }
};

// Holds a reference on its D3d9Object, and that is what keeps the adapter pointer valid, as it
// points into the object's configuration.
struct D3d9Device {
    uint32_t refs = 1;
    D3d9Object* d3d = nullptr;
    const D3d9StandInAdapter* adapter = nullptr;
    uint32_t behaviorFlags = 0;
    D3dPresentParameters params{};
    uint32_t fvf = 0;
    // Holds a reference. A declaration and a nonzero fvf exclude each other: setting either one
    // clears the other.
    D3d9VertexDecl* decl = nullptr;
    // The maps hold just the states that were set; the readers further down report 0 for a missing
    // key, not Direct3D's default.
    std::map<uint32_t, uint32_t> renderStates;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> samplerStates;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> stageStates;
    // Keyed by register number, four floats to a register.
    std::map<uint32_t, std::array<float, 4>> vsConstants;
    std::map<uint32_t, std::array<float, 4>> psConstants;
    std::map<uint32_t, std::array<float, 4>> clipPlanes;
    D3dMaterial material{};
    D3dGammaRamp gamma{};
    bool inScene = false;
    uint64_t defaultBytes = 0;  // default-pool memory in use
    uint32_t defaultObjects = 0;  // default-pool resources and surfaces alive (a reset needs none)
    // Plain pointers without a reference: binding a texture does not keep it alive.
    D3d9Texture* bound[8] = {};
    // The byte copied into the pixels of a back buffer when it is fetched.
    uint8_t backBufferFill = 0;
    // Whether a shader is set is all that is remembered; the shader objects are neither kept nor
    // referenced.
    bool vertexShader = false, pixelShader = false;
    // Stride of stream 0, the one stream that reaches the draw records.
    uint32_t streamStride = 0;
    D3dViewport viewport{};
    // Names target 0 for the draw records: "back" for a back buffer, otherwise its size, such as
    // "256x256".
    std::string renderTarget = "back";
};

// Covers three cases: a surface with its own pixels, a depth surface without pixels, and a view of
// a texture level. SurfaceBits hides the difference from code that reads or copies pixels.
struct D3d9Surface {
    uint32_t refs = 1;
    D3d9Device* device = nullptr;
    D3dSurfaceDesc desc{};
    std::vector<uint8_t> bytes;  // own pixels; none for depth surfaces
    uint32_t pitch = 0;
    // Holds a reference on the texture, given back when the surface goes.
    D3d9Texture* texture = nullptr;  // a texture level's surface shows the level's pixels
    uint32_t level = 0;
    bool locked = false;
    bool created = false;  // made by a create call: holds a device reference
    bool backBuffer = false;
    // Stays 0 for back buffers and the automatic depth surface, so fetching them does not count
    // against the adapter's video memory.
    uint64_t memory = 0;   // default-pool bytes held
};

// Holds a device reference. With 3 levels to a face, face 2 level 1 is at index 2 * 3 + 1 = 7, in
// both levels and locked; pitches and rows are shared by the faces and take the level alone.
struct D3d9Texture {
    uint32_t refs = 1;
    D3d9Device* device = nullptr;
    D3d9TextureDesc desc{};
    std::vector<std::vector<uint8_t>> levels;  // face-major: face * levels + level
    std::vector<uint32_t> pitches;             // per level
    std::vector<uint32_t> rows;                // per level: pixel rows, or block rows
    std::vector<bool> locked;
    uint64_t bytes = 0;
};

// Holds a device reference. The bytes are sized once at creation, so a pointer to them stays good
// until the final release.
struct D3d9Buffer {
    uint32_t refs = 1;
    D3d9Device* device = nullptr;
    bool vertex = false;
    uint32_t usage = 0;
    uint32_t pool = 0;
    std::vector<uint8_t> bytes;
    bool locked = false;
};

// The elements include the closing marker with stream 0xFF, so a reader gets the list as Direct3D
// expects to see it.
struct D3d9VertexDecl {
    uint32_t refs = 1;
    std::vector<D3dVertexElement> elements;
};

struct DxgiFactory {
    uint32_t refs = 1;
    std::shared_ptr<const D3d9StandInConfig> config;
};

// Holds the configuration itself because adapter points into it; it can therefore outlive the
// factory that listed it.
struct DxgiAdapter {
    uint32_t refs = 1;
    const D3d9StandInAdapter* adapter = nullptr;
    std::shared_ptr<const D3d9StandInConfig> config;
};

struct DdrawObject {
    uint32_t refs = 1;
    std::shared_ptr<const D3d9StandInConfig> config;
};

namespace {

// Shared final release for types that own nothing but their configuration. A queued fault is
// counted down but does not alter the answer, so a release cannot be made to fail.
template <typename T>
uint32_t ReleaseObject(const char* name, T* object) {
    Call call(name, "");
    uint32_t left = --object->refs;
    if (!left) {
        delete object;
        Gone();
    }
    return call.Done(left, true);
}

}  // namespace

D3d9Module* D3d9LoadLibrary(const char* name) {
    Call call("LoadLibrary", name);
    auto config = Config();
    // Decided before the fault check, but a fault still wins over it. Names other than the three
    // listed count as absent.
    bool present = (!std::strcmp(name, "d3d9.dll") && config->d3d9) || (!std::strcmp(name, "dxgi.dll") && config->dxgi) ||
                   (!std::strcmp(name, "ddraw.dll") && config->ddraw);
    if (call.Faulted())
        return nullptr;
    if (!present) {
        call.Done(0u, true);
        return nullptr;
    }
    // The log shows 1 instead of the handle, so its text does not depend on addresses.
    call.Done(1u, true);
    // One handle per library, as the loader gives: a handle forgotten without freeing costs
    // nothing.
    static D3d9Module s_modules[] = {{"d3d9.dll"}, {"dxgi.dll"}, {"ddraw.dll"}};
    for (D3d9Module& m : s_modules) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

// Null is ignored without a log line. The handle is static, so freeing it just records the call.
void D3d9FreeLibrary(D3d9Module* module) {
    if (!module)
        return;
    Call call("FreeLibrary", module->name);
    call.Done(0u, true);
}

// Gives null for a missing module, a configured failure or a foreign SDK version. The new object
// starts with one reference and the configuration of this moment.
D3d9Object* D3d9Direct3DCreate9(D3d9Module* d3d9, uint32_t sdkVersion) {
    Call call("Direct3DCreate9", std::to_string(sdkVersion));
    auto config = Config();
    // Comes before the fault check, so the configured throw wins; the log then shows the code in
    // hex, where a queued throw shows the word "throw".
    if (config->createThrows) {
        call.Done(D3D9_FAULT_THROW);
        throw std::runtime_error("Direct3DCreate9");
    }
    if (call.Faulted())
        return nullptr;
    if (!d3d9 || config->createFails || sdkVersion != D3D_SDK_VERSION) {
        call.Done(0u, true);
        return nullptr;
    }
    call.Done(1u, true);
    Born();
    return new D3d9Object{1, config};
}

// The out pointer is cleared first, so the caller sees null after a fault or failure alike. The
// other create calls follow the same pattern.
D3dResult D3d9CreateDxgiFactory(D3d9Module* dxgi, DxgiFactory** factory) {
    *factory = nullptr;
    Call call("CreateDXGIFactory", "");
    auto config = Config();
    if (call.Faulted())
        return call.Result();
    if (!dxgi || config->dxgiFactoryFails)
        return call.Done(D3D_E_FAIL);
    Born();
    *factory = new DxgiFactory{1, config};
    return call.Done(D3D_OK);
}

// Has no failure switch of its own in the configuration: just a missing module or a queued fault
// makes it fail.
D3dResult D3d9DirectDrawCreate(D3d9Module* ddraw, DdrawObject** object) {
    *object = nullptr;
    Call call("DirectDrawCreate", "");
    if (call.Faulted())
        return call.Result();
    if (!ddraw)
        return call.Done(D3D_E_FAIL);
    Born();
    *object = new DdrawObject{1, Config()};
    return call.Done(D3D_OK);
}

// Not logged and not open to faults; D3d9CreateDevice uses it too, and its log stays free of an
// extra line.
uint32_t D3d9AddRef(D3d9Object* d3d) {
    return ++d3d->refs;
}

uint32_t D3d9Release(D3d9Object* d3d) {
    return ReleaseObject("Release", d3d);
}

// Does not ask Faulted, because a count has no error value to give; a fault queued under this name
// is merely used up.
uint32_t D3d9GetAdapterCount(D3d9Object* d3d) {
    Call call("GetAdapterCount", "");
    return call.Done(static_cast<uint32_t>(d3d->config->adapters.size()), true);
}

// The flags reach the log and do not change the answer.
D3dResult D3d9GetAdapterIdentifier(D3d9Object* d3d, uint32_t adapter, uint32_t flags, D3dAdapterIdentifier* id) {
    Call call("GetAdapterIdentifier", Args({adapter, flags}));
    if (call.Faulted())
        return call.Result();
    const D3d9StandInAdapter* a = d3d->Adapter(adapter);
    if (!a)
        return call.Done(D3DERR_INVALIDCALL);
    *id = a->identifier;
    return call.Done(D3D_OK);
}

// A known adapter can still refuse through capsFail, answered with D3DERR_NOTAVAILABLE so that
// callers can tell it from a bad index.
D3dResult D3d9GetDeviceCaps(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, D3dCaps* caps) {
    Call call("GetDeviceCaps", Args({adapter, deviceType}));
    if (call.Faulted())
        return call.Result();
    const D3d9StandInAdapter* a = d3d->Adapter(adapter);
    if (!a)
        return call.Done(D3DERR_INVALIDCALL);
    if (a->capsFail)
        return call.Done(D3DERR_NOTAVAILABLE);
    *caps = a->caps;
    // The request overrides whatever the configuration holds in these two fields, so the caps name
    // the adapter and device type asked for.
    caps->deviceType = deviceType;
    caps->adapterOrdinal = adapter;
    return call.Done(D3D_OK);
}

namespace {

// The adapter lists its modes for the display format X8R8G8B8 only.
std::vector<D3dDisplayMode> ModesOf(const D3d9StandInAdapter& a, uint32_t format) {
    // Other formats get an empty list, which makes the mode count 0 and turns every index in
    // D3d9EnumAdapterModes into an invalid call.
    return format == D3DFMT_X8R8G8B8 ? a.modes : std::vector<D3dDisplayMode>{};
}

}  // namespace

// An unknown adapter is reported as having 0 modes, since the call has no result code.
uint32_t D3d9GetAdapterModeCount(D3d9Object* d3d, uint32_t adapter, uint32_t format) {
    Call call("GetAdapterModeCount", Args({adapter, format}));
    const D3d9StandInAdapter* a = d3d->Adapter(adapter);
    return call.Done(a ? static_cast<uint32_t>(ModesOf(*a, format).size()) : 0u, true);
}

// Valid mode indices run from 0 to the count given by D3d9GetAdapterModeCount for the same format,
// less one.
D3dResult D3d9EnumAdapterModes(D3d9Object* d3d, uint32_t adapter, uint32_t format, uint32_t mode,
                               D3dDisplayMode* out) {
    Call call("EnumAdapterModes", Args({adapter, format, mode}));
    if (call.Faulted())
        return call.Result();
    const D3d9StandInAdapter* a = d3d->Adapter(adapter);
    if (!a)
        return call.Done(D3DERR_INVALIDCALL);
    std::vector<D3dDisplayMode> modes = ModesOf(*a, format);
    if (mode >= modes.size())
        return call.Done(D3DERR_INVALIDCALL);
    *out = modes[mode];
    return call.Done(D3D_OK);
}

D3dResult D3d9GetAdapterDisplayMode(D3d9Object* d3d, uint32_t adapter, D3dDisplayMode* out) {
    Call call("GetAdapterDisplayMode", Args({adapter}));
    if (call.Faulted())
        return call.Result();
    const D3d9StandInAdapter* a = d3d->Adapter(adapter);
    if (!a)
        return call.Done(D3DERR_INVALIDCALL);
    *out = a->desktop;
    return call.Done(D3D_OK);
}

// qualityLevels may be null. Where it is given it is zeroed before the fault check, so a failed
// query leaves 0 and not the caller's old value.
D3dResult D3d9CheckDeviceMultiSampleType(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, uint32_t format,
                                         bool windowed, uint32_t type, uint32_t* qualityLevels) {
    Call call("CheckDeviceMultiSampleType", Args({adapter, deviceType, format, windowed ? 1u : 0u, type}));
    if (qualityLevels)
        *qualityLevels = 0;
    if (call.Faulted())
        return call.Result();
    const D3d9StandInAdapter* a = d3d->Adapter(adapter);
    if (!a)
        return call.Done(D3DERR_INVALIDCALL);
    // The adapter's answers stand for X8R8G8B8 in full screen; nothing else is offered.
    if (format != D3DFMT_X8R8G8B8 || windowed)
        return call.Done(D3DERR_NOTAVAILABLE);
    // No multisampling is offered by each known adapter, with one quality level.
    if (type == D3DMULTISAMPLE_NONE) {
        if (qualityLevels)
            *qualityLevels = 1;
        return call.Done(D3D_OK);
    }
    if (type == D3DMULTISAMPLE_NONMASKABLE) {
        if (!a->nonMaskable)
            return call.Done(D3DERR_NOTAVAILABLE);
        if (qualityLevels)
            *qualityLevels = a->nonMaskableQualityLevels;
        return call.Done(D3D_OK);
    }
    // The maskable types carry their sample count as their value, so a list of 2 and 4 accepts
    // types 2 and 4 and refuses 8.
    for (uint32_t s : a->samples) {
        if (s == type) {
            if (qualityLevels)
                *qualityLevels = 1;
            return call.Done(D3D_OK);
        }
    }
    return call.Done(D3DERR_NOTAVAILABLE);
}

namespace {

bool Contains(const std::vector<uint32_t>& list, uint32_t value) {
    for (uint32_t v : list) {
        if (v == value)
            return true;
    }
    return false;
}

}  // namespace

// Checks run in a fixed order: queued fault, then invalid arguments, then what the adapter
// refuses. Nothing is counted or referenced until all have passed, so a refused device leaves no
// trace but its log line.
D3dResult D3d9CreateDevice(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, uintptr_t window,
                           uint32_t behaviorFlags, const D3dPresentParameters* params, D3d9Device** device) {
    *device = nullptr;
    // Behaviour flags are logged in hex and the depth format in decimal, with 0 when there are no
    // parameters.
    Call call("CreateDevice", Args({std::to_string(adapter), std::to_string(deviceType), Hex(behaviorFlags),
                                      std::to_string(params ? params->autoDepthStencilFormat : 0)}));
    if (call.Faulted())
        return call.Result();
    const D3d9StandInAdapter* a = d3d->Adapter(adapter);
    if (!a || !params || !window)
        return call.Done(D3DERR_INVALIDCALL);
    // One refused behaviour bit is enough. The refresh rate matters in full screen alone; a
    // windowed device passes with a listed rate.
    if ((behaviorFlags & a->refusedBehaviorBits) || Contains(a->refusedDepthFormats, params->autoDepthStencilFormat) ||
        (!params->windowed && Contains(a->refusedRefreshRates, params->fullScreenRefreshRate)))
        return call.Done(D3DERR_NOTAVAILABLE);
    Born();
    // Keeps the Direct3D object, and with it the configuration behind the adapter pointer, alive
    // until the device is gone.
    D3d9AddRef(d3d);
    auto* made = new D3d9Device{};
    made->d3d = d3d;
    made->adapter = a;
    made->behaviorFlags = behaviorFlags;
    // Copied, so the caller's structure may change afterwards; back buffer size and display mode
    // are read from this copy. In the ramp below, i * 257 spreads 0..255 over 16 bits: 0 gives 0,
    // 128 gives 32896 and 255 gives 65535.
    made->params = *params;
    // The display starts with a linear ramp.
    for (uint32_t i = 0; i < 256; ++i)
        made->gamma.red[i] = made->gamma.green[i] = made->gamma.blue[i] = static_cast<uint16_t>(i * 257);
    *device = made;
    return call.Done(D3D_OK);
}

// On the last reference the declaration goes first and the Direct3D object last. The nested
// D3d9Release logs its own line, so "Release" stands before "DeviceRelease" in the log.
uint32_t D3d9DeviceRelease(D3d9Device* device) {
    Call call("DeviceRelease", "");
    uint32_t left = --device->refs;
    if (!left) {
        if (device->decl)
            D3d9VertexDeclRelease(device->decl);
        // Read before the delete, because the object is released after the device memory is gone.
        D3d9Object* d3d = device->d3d;
        delete device;
        Gone();
        D3d9Release(d3d);
    }
    return call.Done(left, true);
}

uint32_t D3d9DeviceAddRef(D3d9Device* device) {
    return ++device->refs;
}

D3dResult D3d9DeviceSetFVF(D3d9Device* device, uint32_t fvf) {
    Call call("SetFVF", Hex(fvf));
    if (call.Faulted())
        return call.Result();
    device->fvf = fvf;
    // A vertex format replaces a declaration, so the device gives up its reference and draws
    // report one or the other.
    if (device->decl) {
        D3d9VertexDeclRelease(device->decl);
        device->decl = nullptr;
    }
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceCreateVertexDeclaration(D3d9Device*, const D3dVertexElement* elements, D3d9VertexDecl** decl) {
    *decl = nullptr;
    std::vector<D3dVertexElement> list;
    // Copies up to and including the marker with stream 0xFF. That marker is the sole end of the
    // walk, so the array must contain one.
    for (const D3dVertexElement* e = elements;; ++e) {
        list.push_back(*e);
        if (e->stream == 0xFF)
            break;
    }
    // The marker is left out of the logged number: three elements and the marker make a list of 4,
    // logged as "3 elements".
    Call call("CreateVertexDeclaration", std::to_string(list.size() - 1) + " elements");
    if (call.Faulted())
        return call.Result();
    Born();
    *decl = new D3d9VertexDecl{1, std::move(list)};
    return call.Done(D3D_OK);
}

// Null takes the declaration away; either way the vertex format is cleared.
D3dResult D3d9DeviceSetVertexDeclaration(D3d9Device* device, D3d9VertexDecl* decl) {
    Call call("SetVertexDeclaration", "");
    if (call.Faulted())
        return call.Result();
    // Referenced before the old one is released, so that setting the current declaration again
    // works. If the device holds the last reference, the count goes 1, 2, 1; the other order would
    // reach 0 and delete it.
    if (decl)
        ++decl->refs;
    if (device->decl)
        D3d9VertexDeclRelease(device->decl);
    device->decl = decl;
    device->fvf = 0;
    return call.Done(D3D_OK);
}

// Leaves no log line, so the device can drop a declaration inside another call without disturbing
// the log.
uint32_t D3d9VertexDeclRelease(D3d9VertexDecl* decl) {
    uint32_t left = --decl->refs;
    if (!left) {
        delete decl;
        Gone();
    }
    return left;
}

std::vector<D3dVertexElement> D3d9VertexDeclElements(const D3d9VertexDecl* decl) {
    return decl->elements;
}

// Answers D3D_OK unless a fault is queued, which is how a test plays a lost device.
D3dResult D3d9DeviceTestCooperativeLevel(D3d9Device*) {
    Call call("TestCooperativeLevel", "");
    if (call.Faulted())
        return call.Result();
    return call.Done(D3D_OK);
}

// A refusal leaves the device as it was. Success replaces the parameters and ends the scene, while
// render states, constants and bindings keep their values.
D3dResult D3d9DeviceReset(D3d9Device* device, const D3dPresentParameters* params) {
    Call call("Reset", std::to_string(params->autoDepthStencilFormat));
    if (call.Faulted())
        return call.Result();
    // A reset needs every default-pool resource and surface released first.
    if (device->defaultObjects)
        return call.Done(D3DERR_INVALIDCALL);
    // The same depth and refresh refusals as at device creation; behaviour flags are fixed by then
    // and are not looked at again.
    if (Contains(device->adapter->refusedDepthFormats, params->autoDepthStencilFormat) ||
        (!params->windowed && Contains(device->adapter->refusedRefreshRates, params->fullScreenRefreshRate)))
        return call.Done(D3DERR_NOTAVAILABLE);
    device->params = *params;
    device->inScene = false;
    return call.Done(D3D_OK);
}

// A windowed device reports the adapter's desktop mode. In full screen the mode is put together
// from the present parameters, so it follows a successful reset.
D3dResult D3d9DeviceGetDisplayMode(D3d9Device* device, uint32_t swapChain, D3dDisplayMode* mode) {
    Call call("GetDisplayMode", Args({swapChain}));
    if (call.Faulted())
        return call.Result();
    const D3dPresentParameters& p = device->params;
    *mode = p.windowed ? device->adapter->desktop
                       : D3dDisplayMode{p.backBufferWidth, p.backBufferHeight, p.fullScreenRefreshRate, p.backBufferFormat};
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceSetDialogBoxMode(D3d9Device*, bool enable) {
    Call call("SetDialogBoxMode", Args({enable ? 1u : 0u}));
    if (call.Faulted())
        return call.Result();
    return call.Done(D3D_OK);
}

// Scenes do not nest: a second begin without an end is an invalid call. Draws check the same flag
// and are refused outside a scene.
D3dResult D3d9DeviceBeginScene(D3d9Device* device) {
    Call call("BeginScene", "");
    if (call.Faulted())
        return call.Result();
    if (device->inScene)
        return call.Done(D3DERR_INVALIDCALL);
    device->inScene = true;
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceEndScene(D3d9Device* device) {
    Call call("EndScene", "");
    if (call.Faulted())
        return call.Result();
    if (!device->inScene)
        return call.Done(D3DERR_INVALIDCALL);
    device->inScene = false;
    return call.Done(D3D_OK);
}

D3dResult D3d9DevicePresent(D3d9Device*) {
    Call call("Present", "");
    if (call.Faulted())
        return call.Result();
    return call.Done(D3D_OK);
}

// The gamma calls have no result code, so a queued fault does not stop them; they log 0.
void D3d9DeviceGetGammaRamp(D3d9Device* device, uint32_t swapChain, D3dGammaRamp* ramp) {
    Call call("GetGammaRamp", Args({swapChain}));
    *ramp = device->gamma;
    call.Done(0u, true);
}

void D3d9DeviceSetGammaRamp(D3d9Device* device, uint32_t swapChain, uint32_t flags, const D3dGammaRamp* ramp) {
    Call call("SetGammaRamp", Args({swapChain, flags}));
    device->gamma = *ramp;
    call.Done(0u, true);
}

// Takes any state and value without checking; the last value set is the one that draws record.
D3dResult D3d9DeviceSetRenderState(D3d9Device* device, uint32_t state, uint32_t value) {
    Call call("SetRenderState", Args({state, value}));
    if (call.Faulted())
        return call.Result();
    device->renderStates[state] = value;
    return call.Done(D3D_OK);
}

// The pair of sampler and state is the key, so the same state on two samplers is kept apart.
D3dResult D3d9DeviceSetSamplerState(D3d9Device* device, uint32_t sampler, uint32_t state, uint32_t value) {
    Call call("SetSamplerState", Args({sampler, state, value}));
    if (call.Faulted())
        return call.Result();
    device->samplerStates[{sampler, state}] = value;
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceSetTextureStageState(D3d9Device* device, uint32_t stage, uint32_t state, uint32_t value) {
    Call call("SetTextureStageState", Args({stage, state, value}));
    if (call.Faulted())
        return call.Result();
    device->stageStates[{stage, state}] = value;
    return call.Done(D3D_OK);
}

// The count is in registers, not floats. Start 10 with count 2 puts values 0..3 in register 10 and
// values 4..7 in register 11, 16 bytes each.
D3dResult D3d9DeviceSetVertexShaderConstantF(D3d9Device* device, uint32_t start, const float* values, uint32_t count) {
    Call call("SetVertexShaderConstantF", Args({start, count}));
    if (call.Faulted())
        return call.Result();
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(device->vsConstants[start + i].data(), values + 4 * i, 16);
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceSetPixelShaderConstantF(D3d9Device* device, uint32_t start, const float* values, uint32_t count) {
    Call call("SetPixelShaderConstantF", Args({start, count}));
    if (call.Faulted())
        return call.Result();
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(device->psConstants[start + i].data(), values + 4 * i, 16);
    return call.Done(D3D_OK);
}

// Has the same layout as the vertex shader type, so one pair of templates creates and releases
// both, yet the compiler keeps the two from being mixed up.
struct D3d9PixelShader {
    uint32_t refs = 1;
    std::vector<uint32_t> tokens;
};
struct D3d9VertexShader {
    uint32_t refs = 1;
    std::vector<uint32_t> tokens;
};

namespace {

// Read when a shader is created; changing it does not affect shaders that already exist.
D3d9ShaderLimits s_shaderLimits;

// Parameter tokens after an opcode (dest and sources), -1 for opcodes no stream may hold.
int32_t ShaderParamCount(uint32_t op, uint32_t major, uint32_t minor) {
    // Indexed by opcode. Entries whose count depends on the shader version are overridden by the
    // tests below, so the table alone is not the answer for them.
    static constexpr int8_t kCounts[97] = {
        0, 2, 3, 3, 4, 3, 2, 2, 3, 3, 3, 3, 3, 3, 2, 2,   // nop .. log
        2, 3, 4, 2, 3, 3, 3, 3, 3, 1, 2, 2, 0, 0, 1, 2,   // lit .. dcl
        3, 3, 4, 2, 2, 0, 1, 0, 1, 2, 0, 0, 0, 2, 2, 2,   // pow .. defb (sincos, rep by version)
        5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2, -1, 3, 2, 2, 2,  // texcoord .. logp (tex by version)
        4, 5, 2, 2, 2, 2, 2, 1, 4, 3, 4, 2, 2, 5, 3, 3,   // cnd .. texldl
        1};
    // The validator accepts version 1.4 for pixel shaders alone, so the version numbers suffice
    // and the shader kind need not be passed in.
    const bool ps14 = major == 1 && minor == 4;
    if (op == 0xFFFD)  // phase, of ps 1.4 only
        return ps14 ? 0 : -1;
    // Stands after the phase test, since that opcode lies far outside the table, and before any
    // lookup.
    if (op >= std::size(kCounts))
        return -1;
    // Must precede the general rule for opcode 66 below, which would give 1 for every 1.x version,
    // including 1.4.
    if ((op == 64 || op == 66) && ps14)  // texcrd and texld take a source in ps 1.4
        return 2;
    if (op == 37)  // sincos takes two scratch registers before 3.0
        return major >= 3 ? 2 : 4;
    if (op == 66)  // tex takes a coordinate and a sampler from 2.0
        return major >= 2 ? 3 : 1;
    return kCounts[op];
}

// Decides whether a register type exists in this kind of shader and its number is below the limit.
// With a temps limit of 12, registers 0 to 11 pass and 12 fails.
bool ShaderRegisterFits(const D3d9ShaderLimits& l, uint32_t type, uint32_t number, bool pixel) {
    switch (type) {
    case 0: return number < l.temps;
    case 1: return number < l.inputs;
    case 2: return number < (pixel ? l.psConstants : l.vsConstants);
    case 3: return pixel ? number < l.textures : number == 0;  // texture, or a0
    case 4: return !pixel && number < 3;                       // oPos, oFog, oPts
    case 5: return !pixel && number < 2;                       // oD0, oD1
    case 6: return !pixel && number < l.outputs;
    case 7: case 14: return number < 16;                       // integer and boolean constants
    case 8: return pixel && number < 4;
    case 9: case 15: case 19: return number == 0;              // depth, aL, p0
    case 10: return pixel && number < l.textures;
    case 17: return pixel && number < 2;                       // vPos, vFace
    case 18: return number < 2048;
    default: return false;
    }
}

// The type is split in the token: its low three bits sit at bits 28 to 30 and its high two at bits
// 11 and 12. For 0xA0000800 the parts are 2 and 8, giving type 10.
uint32_t ShaderRegisterType(uint32_t param) {
    return ((param >> 28) & 7) | ((param >> 8) & 0x18);
}

}  // namespace

// Walks the stream once and returns 1 for a well-formed shader within the limits, 0 otherwise. It
// checks structure and register ranges, not what the instructions compute. The count covers all
// words, version and end token included.
uint32_t D3d9ShaderValidate(const uint32_t* tokens, uint32_t count, bool pixel, const D3d9ShaderLimits& limits) {
    // The shortest stream is a version token and an end token.
    if (!tokens || count < 2)
        return 0;
    uint32_t version = tokens[0];
    uint32_t major = (version >> 8) & 0xFF, minor = version & 0xFF;
    // The high word tells the kind: 0xFFFF for pixel, 0xFFFE for vertex. A shader passed to the
    // wrong create call is turned away here.
    if ((version >> 16) != (pixel ? 0xFFFFu : 0xFFFEu))
        return 0;
    // Accepts pixel shaders 1.1 to 1.4, vertex shader 1.1, and 2.0, 2.1 and 3.0 for both kinds.
    bool known = major == 1 ? (pixel ? minor >= 1 && minor <= 4 : minor == 1)
                            : (major == 2 && minor <= 1) || (major == 3 && minor == 0);
    if (!known)
        return 0;
    uint32_t pos = 1;
    while (pos < count) {
        uint32_t instruction = tokens[pos++];
        // The end token has to be the very last word; words after it make the stream invalid.
        if (instruction == 0x0000FFFF)
            return pos == count;
        uint32_t op = instruction & 0xFFFF;
        if (op == 0xFFFE) {  // a comment: its words are skipped
            // The length is in bits 16 to 30: 0x0003FFFE skips three words.
            uint32_t length = (instruction >> 16) & 0x7FFF;
            // Compared with the words left instead of adding to pos, so a large length cannot
            // wrap; pos does not exceed count here.
            if (length > count - pos)
                return 0;
            pos += length;
            continue;
        }
        int32_t params = ShaderParamCount(op, major, minor);
        if (params < 0)
            return 0;
        // Remembered so that the words consumed can be compared with the length written in the
        // instruction.
        uint32_t start = pos;
        // The one way the instruction's operands are read, so a truncated stream ends in a refusal
        // and not in a read past the end.
        auto next = [&](uint32_t* word) {
            if (pos >= count)
                return false;
            *word = tokens[pos++];
            return true;
        };
        // Checks one register token: bit 31 has to be set, the register has to fit, and with bit
        // 13 set the relative address must be allowed for this version and kind.
        auto parameter = [&](bool dest) {
            uint32_t word;
            if (!next(&word) || !(word & 0x80000000u))
                return false;
            uint32_t type = ShaderRegisterType(word);
            if (!ShaderRegisterFits(limits, type, word & 0x7FF, pixel))
                return false;
            if (!(word & 0x2000))
                return true;
            // In 1.x the address register is implied and no further word follows.
            if (major < 2)  // c[a0.x + n] in a vertex shader only
                return !pixel && !dest && type == 2;
            // From 2.0 a second token names the address register, which has to be type 3, number
            // 0, in a vertex shader. It counts towards the instruction length.
            uint32_t address;
            return next(&address) && (address & 0x80000000u) && ShaderRegisterType(address) == 3 &&
                   (address & 0x7FF) == 0 && !pixel;
        };
        bool ok = true;
        // Raw values cannot go through the register check: 1.0 is stored as 0x3F800000, with bit
        // 31 clear, and would be refused.
        if (op == 81 || op == 48 || op == 47) {  // def, defi, defb: a register, then raw values
            uint32_t word;
            // The register defined must be of the opcode's own kind: float constant, integer
            // constant or boolean constant.
            uint32_t type = op == 81 ? 2 : op == 48 ? 7 : 14;
            ok = next(&word) && (word & 0x80000000u) && ShaderRegisterType(word) == type &&
                 ShaderRegisterFits(limits, type, word & 0x7FF, pixel);
            // Starts at 1 because the register was already read as the first parameter.
            for (int32_t i = 1; ok && i < params; ++i)
                ok = next(&word);
        } else if (op == 31) {  // dcl: the usage word, then the declared register
            // The usage word needs bit 31 like a register token but names no register, so it skips
            // the range check.
            uint32_t usage;
            ok = next(&usage) && (usage & 0x80000000u) && parameter(true);
        } else {
            // The first parameter is treated as the destination, which matters for 1.x, where
            // relative addressing is allowed in sources alone.
            for (int32_t i = 0; ok && i < params; ++i)
                ok = parameter(i == 0);
        }
        if (!ok)
            return 0;
        // From 2.0, bits 24 to 27 hold the number of words that follow. An add with a destination
        // and two plain sources says 3, as in 0x03000002; a relative address in one source makes
        // it 4. Versions 1.x are not checked for this.
        if (major >= 2 && ((instruction >> 24) & 0xF) != pos - start)
            return 0;
    }
    return 0;  // no end token
}

void D3d9StandInSetShaderLimits(const D3d9ShaderLimits& limits) {
    s_shaderLimits = limits;
}

namespace {

// Common to both shader kinds. Invalid code fails with D3DERR_INVALIDCALL before anything is
// counted; valid code is copied, so the caller may discard its array.
template <class Shader>
D3dResult CreateShader(const char* name, bool pixel, const uint32_t* tokens, uint32_t count, Shader** shader) {
    Call call(name, Args({count}));
    *shader = nullptr;
    if (call.Faulted())
        return call.Result();
    if (!D3d9ShaderValidate(tokens, count, pixel, s_shaderLimits))
        return call.Done(D3DERR_INVALIDCALL);
    *shader = new Shader{1, std::vector<uint32_t>(tokens, tokens + count)};
    Born();
    return call.Done(D3D_OK);
}

// Works like ReleaseObject but writes no log line.
template <class Shader>
uint32_t ReleaseShader(Shader* shader) {
    if (--shader->refs)
        return shader->refs;
    delete shader;
    Gone();
    return 0;
}

}  // namespace

D3dResult D3d9DeviceCreatePixelShader(D3d9Device*, const uint32_t* tokens, uint32_t count, D3d9PixelShader** shader) {
    return CreateShader("CreatePixelShader", true, tokens, count, shader);
}

D3dResult D3d9DeviceCreateVertexShader(D3d9Device*, const uint32_t* tokens, uint32_t count,
                                       D3d9VertexShader** shader) {
    return CreateShader("CreateVertexShader", false, tokens, count, shader);
}

uint32_t D3d9PixelShaderRelease(D3d9PixelShader* shader) {
    return ReleaseShader(shader);
}

uint32_t D3d9VertexShaderRelease(D3d9VertexShader* shader) {
    return ReleaseShader(shader);
}

// Takes no reference. Draws record just whether a pixel shader was set; null clears the flag.
D3dResult D3d9DeviceSetPixelShader(D3d9Device* device, D3d9PixelShader* shader) {
    Call call("SetPixelShader", shader ? "shader" : "null");
    if (call.Faulted())
        return call.Result();
    device->pixelShader = shader != nullptr;
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceSetVertexShader(D3d9Device* device, D3d9VertexShader* shader) {
    Call call("SetVertexShader", shader ? "shader" : "null");
    if (call.Faulted())
        return call.Result();
    device->vertexShader = shader != nullptr;
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceSetMaterial(D3d9Device* device, const D3dMaterial* material) {
    Call call("SetMaterial", "");
    if (call.Faulted())
        return call.Result();
    device->material = *material;
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceEvictManagedResources(D3d9Device*) {
    Call call("EvictManagedResources", "");
    if (call.Faulted())
        return call.Result();
    return call.Done(D3D_OK);
}

namespace {

// Makes a new surface on each fetch, sized from the present parameters. It takes no device
// reference, but it counts as a default-pool object, so a reset is refused until the caller
// releases it.
D3dResult MakeSurface(const char* name, D3d9Device* device, uint32_t format, D3d9Surface** surface) {
    *surface = nullptr;
    Call call(name, "");
    if (call.Faulted())
        return call.Result();
    Born();
    ++device->defaultObjects;
    const D3dPresentParameters& p = device->params;
    auto* made = new D3d9Surface{};
    made->device = device;
    made->desc = {format, p.backBufferWidth, p.backBufferHeight, p.multiSampleType, D3DPOOL_DEFAULT};
    // These depth formats get no pixels, and locking or copying such a surface is therefore
    // refused or skipped.
    if (format != D3DFMT_D24S8 && format != D3DFMT_D16) {
        // A back buffer 640 wide at 32 bits gets a pitch of 640 * 32 / 8 = 2560 bytes, without
        // padding between rows.
        made->pitch = p.backBufferWidth * FormatBits(format) / 8;
        made->bytes.assign(size_t{made->pitch} * p.backBufferHeight, device->backBufferFill);
    }
    *surface = made;
    return call.Done(D3D_OK);
}

std::string SurfaceText(const D3d9Surface* surface) {
    if (!surface)
        return "null";
    return std::to_string(surface->desc.width) + "x" + std::to_string(surface->desc.height);
}

// Uses the short form, so 1.0 is logged as 1 and 0.5 as 0.5.
std::string FloatText(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
    return text;
}

// A surface a create call makes: pixels unless depth, default-pool memory counted.
D3dResult CreateSurface(Call& call, D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                        uint32_t multiSample, uint32_t pool, bool depth, D3d9Surface** surface) {
    // Logs through the caller's Call, so the whole creation leaves one line under the name of the
    // public function.
    if (!width || !height)
        return call.Done(D3DERR_INVALIDCALL);
    // Depth formats other than D16 are counted at 32 bits a pixel.
    const uint32_t bits = depth ? (format == D3DFMT_D16 ? 16 : 32) : FormatBits(format);
    // Widened to 64 bits before multiplying, so large sizes do not overflow; 1024 x 768 at 32 bits
    // comes to 3145728 bytes.
    const uint64_t bytes = uint64_t{width} * height * bits / 8;
    const uint64_t limit = device->adapter->videoMemory;
    // A limit of 0 means no limit, and filling memory exactly is allowed. Checked before any count
    // changes, so a refusal needs no undoing.
    if (pool == D3DPOOL_DEFAULT && limit && device->defaultBytes + bytes > limit)
        return call.Done(D3DERR_OUTOFVIDEOMEMORY);
    Born();
    D3d9DeviceAddRef(device);
    auto* made = new D3d9Surface{};
    made->device = device;
    made->desc = {format, width, height, multiSample, pool};
    made->created = true;
    if (!depth) {
        made->pitch = width * bits / 8;
        made->bytes.assign(bytes, 0);
    }
    // Other pools cost no video memory and do not hold up a reset. The size is stored so that
    // release gives back exactly what was taken.
    if (pool == D3DPOOL_DEFAULT) {
        made->memory = bytes;
        device->defaultBytes += bytes;
        ++device->defaultObjects;
    }
    *surface = made;
    return call.Done(D3D_OK);
}

uint8_t* SurfaceBits(D3d9Surface* surface, uint32_t* pitch);

}  // namespace

// Marks the surface so that D3d9DeviceSetRenderTarget can tell it from an ordinary target of the
// same size. After a failure the pointer is null and there is nothing to mark.
D3dResult D3d9DeviceGetBackBuffer(D3d9Device* device, D3d9Surface** surface) {
    const D3dResult result = MakeSurface("GetBackBuffer", device, device->params.backBufferFormat, surface);
    if (*surface)
        (*surface)->backBuffer = true;
    return result;
}

D3dResult D3d9DeviceGetDepthStencilSurface(D3d9Device* device, D3d9Surface** surface) {
    return MakeSurface("GetDepthStencilSurface", device, device->params.autoDepthStencilFormat, surface);
}

D3dResult D3d9SurfaceGetDesc(D3d9Surface* surface, D3dSurfaceDesc* desc) {
    *desc = surface->desc;
    return D3D_OK;
}

// Writes no line for itself, but the device release it may cause does.
uint32_t D3d9SurfaceRelease(D3d9Surface* surface) {
    uint32_t left = --surface->refs;
    if (!left) {
        D3d9Device* device = surface->device;
        D3d9Texture* texture = surface->texture;
        // A view of a texture level was not charged itself; the texture carries the memory and the
        // object count, so they must not be taken off here.
        if (!texture && surface->desc.pool == D3DPOOL_DEFAULT) {
            --device->defaultObjects;
            device->defaultBytes -= surface->memory;
        }
        // Saved along with the two pointers above, since they are needed after the delete. The
        // device comes last because this may be its final reference.
        const bool created = surface->created;
        delete surface;
        Gone();
        if (texture)
            D3d9TextureRelease(texture);
        if (created)
            D3d9DeviceRelease(device);
    }
    return left;
}

// Refused for a surface that is already locked or has no pixels. The pitch is written before that
// check, so rely on it only after success.
D3dResult D3d9SurfaceLockRect(D3d9Surface* surface, void** bits, uint32_t* pitch, uint32_t flags) {
    *bits = nullptr;
    Call call("SurfaceLockRect", Hex(flags));
    if (call.Faulted())
        return call.Result();
    uint8_t* pixels = SurfaceBits(surface, pitch);
    if (surface->locked || !pixels)
        return call.Done(D3DERR_INVALIDCALL);
    surface->locked = true;
    *bits = pixels;
    return call.Done(D3D_OK);
}

// A queued fault does not prevent unlocking; unlocking without a lock is an invalid call.
D3dResult D3d9SurfaceUnlockRect(D3d9Surface* surface) {
    Call call("SurfaceUnlockRect", "");
    if (!surface->locked)
        return call.Done(D3DERR_INVALIDCALL);
    surface->locked = false;
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceCreateDepthStencilSurface(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                              uint32_t multiSample, uint32_t quality, bool discard,
                                              D3d9Surface** surface) {
    *surface = nullptr;
    Call call("CreateDepthStencilSurface",
              Args({width, height, format, multiSample, quality, discard ? 1u : 0u}));
    if (call.Faulted())
        return call.Result();
    // Depth surfaces are always in the default pool, so they count as memory and block a reset.
    // Quality and discard are merely logged.
    return CreateSurface(call, device, width, height, format, multiSample, D3DPOOL_DEFAULT, true, surface);
}

D3dResult D3d9DeviceCreateRenderTarget(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                       uint32_t multiSample, uint32_t quality, bool lockable, D3d9Surface** surface) {
    *surface = nullptr;
    Call call("CreateRenderTarget", Args({width, height, format, multiSample, quality, lockable ? 1u : 0u}));
    if (call.Faulted())
        return call.Result();
    return CreateSurface(call, device, width, height, format, multiSample, D3DPOOL_DEFAULT, false, surface);
}

D3dResult D3d9DeviceCreateOffscreenPlainSurface(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                                uint32_t pool, D3d9Surface** surface) {
    *surface = nullptr;
    Call call("CreateOffscreenPlainSurface", Args({width, height, format, pool}));
    if (call.Faulted())
        return call.Result();
    // The pool comes from the caller: a system memory surface is free of the video memory limit
    // and can receive D3d9DeviceGetRenderTargetData.
    return CreateSurface(call, device, width, height, format, 0, pool, false, surface);
}

// Copies pixels just when size, format and pitch agree. Any scaling, conversion or depth copy
// still answers D3D_OK and leaves the destination bytes alone.
D3dResult D3d9DeviceStretchRect(D3d9Device*, D3d9Surface* source, D3d9Surface* dest, uint32_t filter) {
    Call call("StretchRect", Args({SurfaceText(source), SurfaceText(dest), std::to_string(filter)}));
    if (call.Faulted())
        return call.Result();
    uint32_t sourcePitch = 0, destPitch = 0;
    const uint8_t* from = SurfaceBits(source, &sourcePitch);
    uint8_t* to = SurfaceBits(dest, &destPitch);
    const D3dSurfaceDesc &s = source->desc, &d = dest->desc;
    if (from && to && s.width == d.width && s.height == d.height && s.format == d.format && sourcePitch == destPitch)
        std::memcpy(to, from, size_t{sourcePitch} * s.height);
    return call.Done(D3D_OK);
}

// Stricter than D3d9DeviceStretchRect: a pair that does not match is an invalid call, and the
// destination must be in system memory.
D3dResult D3d9DeviceGetRenderTargetData(D3d9Device*, D3d9Surface* source, D3d9Surface* dest) {
    Call call("GetRenderTargetData", Args({SurfaceText(source), SurfaceText(dest)}));
    if (call.Faulted())
        return call.Result();
    uint32_t sourcePitch = 0, destPitch = 0;
    const uint8_t* from = SurfaceBits(source, &sourcePitch);
    uint8_t* to = SurfaceBits(dest, &destPitch);
    const D3dSurfaceDesc &s = source->desc, &d = dest->desc;
    // A multisampled surface must be resolved first.
    if (!from || !to || s.multiSampleType || d.pool != D3DPOOL_SYSTEMMEM || s.width != d.width ||
        s.height != d.height || s.format != d.format)
        return call.Done(D3DERR_INVALIDCALL);
    std::memcpy(to, from, size_t{sourcePitch} * s.height);
    return call.Done(D3D_OK);
}

// Target 0 cannot be empty, while null for a higher index is accepted. Just target 0 is
// remembered, and no reference is taken.
D3dResult D3d9DeviceSetRenderTarget(D3d9Device* device, uint32_t index, D3d9Surface* surface) {
    Call call("SetRenderTarget", Args({std::to_string(index), SurfaceText(surface)}));
    if (call.Faulted())
        return call.Result();
    if (!surface && index == 0)
        return call.Done(D3DERR_INVALIDCALL);
    if (index == 0)
        device->renderTarget = surface->backBuffer ? "back" : SurfaceText(surface);
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceSetDepthStencilSurface(D3d9Device*, D3d9Surface* surface) {
    Call call("SetDepthStencilSurface", SurfaceText(surface));
    if (call.Faulted())
        return call.Result();
    return call.Done(D3D_OK);
}

// The clear appears in the log alone; the pixels of the target do not change, so a later read sees
// what was there before.
D3dResult D3d9DeviceClear(D3d9Device*, uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    Call call("Clear", Args({Hex(flags), Hex(color), FloatText(z), std::to_string(stencil)}));
    if (call.Faulted())
        return call.Result();
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceSetClipPlane(D3d9Device* device, uint32_t index, const float plane[4]) {
    Call call("SetClipPlane", Args({std::to_string(index), FloatText(plane[0]), FloatText(plane[1]),
                                    FloatText(plane[2]), FloatText(plane[3])}));
    if (call.Faulted())
        return call.Result();
    std::memcpy(device->clipPlanes[index].data(), plane, 16);
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceSetViewport(D3d9Device* device, const D3dViewport* v) {
    Call call("SetViewport", Args({std::to_string(v->x), std::to_string(v->y), std::to_string(v->width),
                                   std::to_string(v->height), FloatText(v->minZ), FloatText(v->maxZ)}));
    if (call.Faulted())
        return call.Result();
    device->viewport = *v;
    return call.Done(D3D_OK);
}

// Affects back buffers fetched from now on; the pixels of one already fetched stay as they are.
// Not logged.
void D3d9DeviceFillBackBuffer(D3d9Device* device, uint8_t value) {
    device->backBufferFill = value;
}

namespace {

// Serves vertex and index buffers. The contents start as zeros, where a real driver leaves them
// undefined.
D3dResult MakeBuffer(const char* name, D3d9Device* device, bool vertex, uint32_t size, uint32_t usage,
                     uint32_t pool, D3d9Buffer** buffer) {
    *buffer = nullptr;
    Call call(name, Args({size, usage, pool}));
    if (call.Faulted())
        return call.Result();
    if (!size)
        return call.Done(D3DERR_INVALIDCALL);
    const uint64_t limit = device->adapter->videoMemory;
    // With a limit of 1000 and 900 in use, 100 more bytes fit and 200 are refused.
    if (pool == D3DPOOL_DEFAULT && limit && device->defaultBytes + size > limit)
        return call.Done(D3DERR_OUTOFVIDEOMEMORY);
    Born();
    D3d9DeviceAddRef(device);
    auto* made = new D3d9Buffer{};
    made->device = device;
    made->vertex = vertex;
    made->usage = usage;
    made->pool = pool;
    made->bytes.assign(size, 0);
    if (pool == D3DPOOL_DEFAULT) {
        device->defaultBytes += size;
        ++device->defaultObjects;
    }
    *buffer = made;
    return call.Done(D3D_OK);
}

}  // namespace

// The unnamed parameter is neither stored nor logged.
D3dResult D3d9DeviceCreateVertexBuffer(D3d9Device* device, uint32_t size, uint32_t usage, uint32_t, uint32_t pool,
                                       D3d9Buffer** buffer) {
    return MakeBuffer("CreateVertexBuffer", device, true, size, usage, pool, buffer);
}

D3dResult D3d9DeviceCreateIndexBuffer(D3d9Device* device, uint32_t size, uint32_t usage, uint32_t format,
                                      uint32_t pool, D3d9Buffer** buffer) {
    // Turned away before a Call exists, so this refusal leaves no log line and uses up no queued
    // fault.
    if (format != D3DFMT_INDEX16) {
        *buffer = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return MakeBuffer("CreateIndexBuffer", device, false, size, usage, pool, buffer);
}

D3dResult D3d9DeviceSetStreamSource(D3d9Device* device, uint32_t stream, D3d9Buffer* buffer, uint32_t offset,
                                    uint32_t stride) {
    // The buffer is logged by its size, and 0 stands for none.
    Call call("SetStreamSource", Args({stream, buffer ? D3d9BufferSize(buffer) : 0u, offset, stride}));
    if (call.Faulted())
        return call.Result();
    if (stream == 0)
        device->streamStride = buffer ? stride : 0;
    return call.Done(D3D_OK);
}

D3dResult D3d9DeviceSetIndices(D3d9Device*, D3d9Buffer* buffer) {
    Call call("SetIndices", Args({buffer ? D3d9BufferSize(buffer) : 0u}));
    if (call.Faulted())
        return call.Result();
    return call.Done(D3D_OK);
}

D3dResult D3d9BufferLock(D3d9Buffer* buffer, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    *data = nullptr;
    Call call("Lock", Args({std::to_string(offset), std::to_string(size), Hex(flags)}));
    if (call.Faulted())
        return call.Result();
    // Size 0 locks the whole buffer.
    const uint64_t end = uint64_t{offset} + (size ? size : buffer->bytes.size() - offset);
    // Offset 64 with size 32 fits in 100 bytes, as it ends at 96. The separate offset test is
    // needed for size 0: with offset 120 the subtraction wraps, and with 64-bit sizes the sum
    // comes back to 100, which the end test alone would accept.
    if (buffer->locked || offset > buffer->bytes.size() || end > buffer->bytes.size())
        return call.Done(D3DERR_INVALIDCALL);
    buffer->locked = true;
    *data = buffer->bytes.data() + offset;
    return call.Done(D3D_OK);
}

D3dResult D3d9BufferUnlock(D3d9Buffer* buffer) {
    Call call("Unlock", "");
    if (!buffer->locked)
        return call.Done(D3DERR_INVALIDCALL);
    buffer->locked = false;
    return call.Done(D3D_OK);
}

// Gives the memory back before the delete and releases the device last, because that may delete
// the device whose counters are changed here.
uint32_t D3d9BufferRelease(D3d9Buffer* buffer) {
    uint32_t left = --buffer->refs;
    if (!left) {
        D3d9Device* device = buffer->device;
        if (buffer->pool == D3DPOOL_DEFAULT) {
            device->defaultBytes -= buffer->bytes.size();
            --device->defaultObjects;
        }
        delete buffer;
        Gone();
        D3d9DeviceRelease(device);
    }
    return left;
}


D3dResult D3d9CheckDeviceFormat(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                uint32_t usage, uint32_t resourceType, uint32_t format) {
    Call call("CheckDeviceFormat", Args({adapter, deviceType, adapterFormat, usage, resourceType, format}));
    if (call.Faulted())
        return call.Result();
    const D3d9StandInAdapter* a = d3d->Adapter(adapter);
    if (!a)
        return call.Done(D3DERR_INVALIDCALL);
    // Depth usage is looked at first, then render target. Depth formats work unless listed as
    // refused, except INTZ, which has its own switch; render target and texture formats work only
    // if listed.
    bool ok;
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        ok = format == D3DFMT_INTZ ? a->intz : !Contains(a->refusedDepthFormats, format);
    else if (usage & D3DUSAGE_RENDERTARGET)
        ok = Contains(a->renderTargetFormats, format);
    else
        ok = Contains(a->textureFormats, format);
    return call.Done(ok ? D3D_OK : D3DERR_NOTAVAILABLE);
}

// Decided by the render target format alone; the depth format goes to the log.
D3dResult D3d9CheckDepthStencilMatch(D3d9Object* d3d, uint32_t adapter, uint32_t, uint32_t, uint32_t renderTargetFormat,
                                     uint32_t depthFormat) {
    Call call("CheckDepthStencilMatch", Args({renderTargetFormat, depthFormat}));
    if (call.Faulted())
        return call.Result();
    const D3d9StandInAdapter* a = d3d->Adapter(adapter);
    if (!a)
        return call.Done(D3DERR_INVALIDCALL);
    return call.Done(Contains(a->renderTargetFormats, renderTargetFormat) ? D3D_OK : D3DERR_NOTAVAILABLE);
}

D3dResult D3d9DeviceCreateTexture(D3d9Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                  uint32_t format, uint32_t pool, bool cube, D3d9Texture** texture) {
    *texture = nullptr;
    Call call(cube ? "CreateCubeTexture" : "CreateTexture",
              Args({std::to_string(width), std::to_string(height), std::to_string(levels), Hex(usage), Hex(format),
                    std::to_string(pool)}));
    if (call.Faulted())
        return call.Result();
    // Zero levels is refused and does not ask for a full chain. Cube faces must be square.
    if (!width || !height || !levels || (cube && width != height))
        return call.Done(D3DERR_INVALIDCALL);
    // Built before the memory check because the total is known only after all levels are measured;
    // a refusal then deletes it, before anything was counted.
    auto* t = new D3d9Texture{};
    t->device = device;
    t->desc = {width, height, levels, usage, format, pool, 0, 0, cube};
    const uint32_t faces = cube ? 6 : 1;
    for (uint32_t level = 0; level < levels; ++level) {
        // Each level halves the size and stops at 1: 256 x 64 at level 7 is 2 x 1.
        const uint32_t w = std::max<uint32_t>(1, width >> level), h = std::max<uint32_t>(1, height >> level);
        // Block formats lock as rows of 4 x 4 blocks, however small the level.
        const bool blocks = format >= D3DFMT_DXT1 && format <= D3DFMT_DXT5;
        // A block covers 16 pixels, so 4 bits a pixel make 8 bytes for DXT1 and 8 bits make 16 for
        // the others.
        const uint32_t blockBytes = 16 * FormatBits(format) / 8;
        // Rounds up to whole blocks: a DXT1 level 10 pixels wide has 3 blocks in a row and a pitch
        // of 24 bytes.
        t->pitches.push_back(blocks ? (w + 3) / 4 * blockBytes : std::max<uint32_t>(1, w * FormatBits(format) / 8));
        t->rows.push_back(blocks ? (h + 3) / 4 : h);
        // Faces share their sizes, so each level is measured once and multiplied by 6 for a cube.
        t->bytes += uint64_t{t->pitches.back()} * t->rows.back() * faces;
    }
    // The face is the outer loop because locking and reading compute the index as face * levels +
    // level.
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level)
            t->levels.emplace_back(size_t{t->pitches[level]} * t->rows[level], 0);
    }
    t->locked.assign(t->levels.size(), false);
    const uint64_t limit = device->adapter->videoMemory;
    if (pool == D3DPOOL_DEFAULT && limit && device->defaultBytes + t->bytes > limit) {
        delete t;
        return call.Done(D3DERR_OUTOFVIDEOMEMORY);
    }
    if (pool == D3DPOOL_DEFAULT) {
        device->defaultBytes += t->bytes;
        ++device->defaultObjects;
    }
    Born();
    D3d9DeviceAddRef(device);
    *texture = t;
    return call.Done(D3D_OK);
}

D3dResult D3d9TextureLockRect(D3d9Texture* texture, uint32_t face, uint32_t level, void** bits, uint32_t* pitch,
                              uint32_t flags) {
    *bits = nullptr;
    Call call("LockRect", Args({face, level, flags}));
    if (call.Faulted())
        return call.Result();
    const uint32_t index = face * texture->desc.levels + level;
    // The level needs its own test: on a cube with 4 levels, face 0 level 4 gives index 4, which
    // is really face 1 level 0.
    if (level >= texture->desc.levels || index >= texture->levels.size() || texture->locked[index])
        return call.Done(D3DERR_INVALIDCALL);
    texture->locked[index] = true;
    *bits = texture->levels[index].data();
    *pitch = texture->pitches[level];
    return call.Done(D3D_OK);
}

// Not logged, and no fault applies.
D3dResult D3d9TextureUnlockRect(D3d9Texture* texture, uint32_t face, uint32_t level) {
    const uint32_t index = face * texture->desc.levels + level;
    if (index >= texture->locked.size() || !texture->locked[index])
        return D3DERR_INVALIDCALL;
    texture->locked[index] = false;
    return D3D_OK;
}

D3dResult D3d9TextureAddDirtyRect(D3d9Texture*, const uint32_t rect[4]) {
    Call call("AddDirtyRect", Args({rect[0], rect[1], rect[2], rect[3]}));
    if (call.Faulted())
        return call.Result();
    return call.Done(D3D_OK);
}

// Returns the previous value. The new one is clamped to the last level, so 9 on a texture with 4
// levels becomes 3; a texture has at least one level, so the subtraction cannot wrap.
uint32_t D3d9TextureSetLOD(D3d9Texture* texture, uint32_t lod) {
    Call call("SetLOD", Args({lod}));
    const uint32_t before = texture->desc.lod;
    // Only managed textures have a level of detail.
    if (texture->desc.pool == D3DPOOL_MANAGED)
        texture->desc.lod = std::min(lod, texture->desc.levels - 1);
    return call.Done(before, true);
}

void D3d9TextureSetPriority(D3d9Texture* texture, uint32_t priority) {
    Call call("SetPriority", Args({priority}));
    texture->desc.priority = priority;
    call.Done(0u, true);
}

void D3d9TexturePreLoad(D3d9Texture*) {
    Call call("PreLoad", "");
    call.Done(0u, true);
}

// Follows the order of the buffer release. A surface taken from one of the levels holds a
// reference, so the pixels last until that surface is released too.
uint32_t D3d9TextureRelease(D3d9Texture* texture) {
    uint32_t left = --texture->refs;
    if (!left) {
        D3d9Device* device = texture->device;
        if (texture->desc.pool == D3DPOOL_DEFAULT) {
            device->defaultBytes -= texture->bytes;
            --device->defaultObjects;
        }
        delete texture;
        Gone();
        D3d9DeviceRelease(device);
    }
    return left;
}

// Goes from system memory to the default pool. All source levels are copied in index order,
// whatever was marked dirty, and extra destination levels are left alone.
D3dResult D3d9DeviceUpdateTexture(D3d9Device*, D3d9Texture* source, D3d9Texture* dest) {
    Call call("UpdateTexture", "");
    if (call.Faulted())
        return call.Result();
    if (source->desc.pool != D3DPOOL_SYSTEMMEM || dest->desc.pool != D3DPOOL_DEFAULT ||
        source->levels.size() > dest->levels.size())
        return call.Done(D3DERR_INVALIDCALL);
    for (size_t i = 0; i < source->levels.size(); ++i)
        dest->levels[i] = source->levels[i];
    return call.Done(D3D_OK);
}

// Stages 0 to 7 exist; null empties a stage.
D3dResult D3d9DeviceSetTexture(D3d9Device* device, uint32_t stage, D3d9Texture* texture) {
    Call call("SetTexture", Args({stage, texture ? 1u : 0u}));
    if (call.Faulted())
        return call.Result();
    if (stage >= 8)
        return call.Done(D3DERR_INVALIDCALL);
    device->bound[stage] = texture;
    return call.Done(D3D_OK);
}

D3d9TextureDesc D3d9TextureDescribe(const D3d9Texture* texture) {
    return texture->desc;
}

// Does no range check, so face and level must exist. Like the other readers here it is not logged,
// and tests can look without changing the log.
const uint8_t* D3d9TextureBytes(const D3d9Texture* texture, uint32_t face, uint32_t level) {
    return texture->levels[face * texture->desc.levels + level].data();
}

// The stage must be below 8.
D3d9Texture* D3d9DeviceBoundTexture(const D3d9Device* device, uint32_t stage) {
    return device->bound[stage];
}

// A state that was not set reads as 0, the same as one set to 0.
uint32_t D3d9DeviceRenderState(const D3d9Device* device, uint32_t state) {
    auto it = device->renderStates.find(state);
    return it == device->renderStates.end() ? 0 : it->second;
}

uint32_t D3d9DeviceSamplerState(const D3d9Device* device, uint32_t sampler, uint32_t state) {
    auto it = device->samplerStates.find({sampler, state});
    return it == device->samplerStates.end() ? 0 : it->second;
}

uint32_t D3d9DeviceStageState(const D3d9Device* device, uint32_t stage, uint32_t state) {
    auto it = device->stageStates.find({stage, state});
    return it == device->stageStates.end() ? 0 : it->second;
}

// A register that was not written reads as four zeros.
void D3d9DeviceVertexConstant(const D3d9Device* device, uint32_t reg, float out[4]) {
    auto it = device->vsConstants.find(reg);
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = it == device->vsConstants.end() ? 0.0f : it->second[i];
}

D3dPresentParameters D3d9DeviceParameters(const D3d9Device* device) {
    return device->params;
}

uint32_t D3d9DeviceBehaviorFlags(const D3d9Device* device) {
    return device->behaviorFlags;
}

const uint8_t* D3d9BufferBytes(const D3d9Buffer* buffer) {
    return buffer->bytes.data();
}

uint32_t D3d9BufferSize(const D3d9Buffer* buffer) {
    return static_cast<uint32_t>(buffer->bytes.size());
}

uint32_t D3d9BufferPool(const D3d9Buffer* buffer) {
    return buffer->pool;
}

uint32_t DxgiFactoryRelease(DxgiFactory* factory) {
    return ReleaseObject("FactoryRelease", factory);
}

// Index counts listed adapters only. If the second of three is unknown to DXGI, index 1 gives the
// third and index 2 ends the list with the not-found code.
D3dResult DxgiFactoryEnumAdapters(DxgiFactory* factory, uint32_t index, DxgiAdapter** adapter) {
    *adapter = nullptr;
    Call call("EnumAdapters", Args({index}));
    if (call.Faulted())
        return call.Result();
    // The factory lists the adapters that DXGI knows, in Direct3D's order.
    uint32_t listed = 0;
    // Iterates by reference because the new object keeps the address of the entry, not a copy.
    for (const D3d9StandInAdapter& a : factory->config->adapters) {
        if (!a.dxgi)
            continue;
        // Compares first and counts afterwards, so the first listed adapter is index 0.
        if (listed++ == index) {
            Born();
            *adapter = new DxgiAdapter{1, &a, factory->config};
            return call.Done(D3D_OK);
        }
    }
    return call.Done(static_cast<D3dResult>(0x887A0002));  // not found
}

D3dResult DxgiAdapterGetDesc(DxgiAdapter* adapter, DxgiAdapterDesc* desc) {
    Call call("GetDesc", "");
    if (call.Faulted())
        return call.Result();
    *desc = {};
    const D3d9StandInAdapter& a = *adapter->adapter;
    // Stops at 127 characters, leaving the last place to the zero written by the clearing above.
    // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (size_t i = 0; i < 127 && a.identifier.description[i]; ++i)
        desc->description[i] = static_cast<unsigned char>(a.identifier.description[i]);
    desc->vendorId = a.identifier.vendorId;
    desc->deviceId = a.identifier.deviceId;
    desc->dedicatedVideoMemory = a.dxgiDedicated;
    desc->sharedSystemMemory = a.dxgiShared;
    return call.Done(D3D_OK);
}

uint32_t DxgiAdapterRelease(DxgiAdapter* adapter) {
    return ReleaseObject("AdapterRelease", adapter);
}

// Makes a separate object with its own reference count, so both it and the original need
// releasing.
D3dResult DdrawQueryDirectDraw7(DdrawObject* ddraw, DdrawObject** ddraw7) {
    *ddraw7 = nullptr;
    Call call("QueryInterface", "IDirectDraw7");
    if (call.Faulted())
        return call.Result();
    Born();
    *ddraw7 = new DdrawObject{1, ddraw->config};
    return call.Done(D3D_OK);
}

// Either pointer may be null. Both values are zeroed before the fault check, and on success both
// receive the same figure, so all memory appears free.
D3dResult DdrawGetAvailableVidMem(DdrawObject* ddraw7, uint32_t* total, uint32_t* free) {
    Call call("GetAvailableVidMem", "");
    if (total)
        *total = 0;
    if (free)
        *free = 0;
    if (call.Faulted())
        return call.Result();
    // DirectDraw answers for the primary adapter.
    uint32_t memory = ddraw7->config->adapters.empty() ? 0 : ddraw7->config->adapters[0].ddrawTotal;
    if (total)
        *total = memory;
    if (free)
        *free = memory;
    return call.Done(D3D_OK);
}

uint32_t DdrawRelease(DdrawObject* ddraw) {
    return ReleaseObject("DdrawRelease", ddraw);
}

uint32_t D3d9GetOsVersion() {
    return Config()->osVersion;
}

// Objects made earlier keep their old configuration. Also starts the recording of calls and draws;
// what is already in the log and the fault table stays.
void D3d9StandInConfigure(const D3d9StandInConfig& config) {
    std::lock_guard lock(s_mutex);
    s_config = std::make_shared<D3d9StandInConfig>(config);
    s_logging = true;
}

// Returns settings and records to their initial state. The live count is kept, because objects
// still alive will lower it when they are released.
void D3d9StandInReset() {
    std::lock_guard lock(s_mutex);
    s_config = std::make_shared<D3d9StandInConfig>();
    s_faults.clear();
    s_log.clear();
    s_draws.clear();
    s_logging = false;
    s_shaderLimits = {};
}

// The next calls with this name get the result, or throw for D3D9_FAULT_THROW. A new entry
// replaces the old one and does not add to it; count 0 cancels. The name must match the one the
// Call is built with, such as "Lock" for D3d9BufferLock.
void D3d9StandInFault(const char* call, D3dResult result, uint32_t count) {
    std::lock_guard lock(s_mutex);
    if (count)
        s_faults[call] = {result, count};
    else
        s_faults.erase(call);
}

// Empties the log as it returns it, so each line is seen once and the next call starts from there.
std::vector<std::string> D3d9StandInTakeLog() {
    std::lock_guard lock(s_mutex);
    return std::exchange(s_log, {});
}

uint32_t D3d9StandInLiveObjects() {
    std::lock_guard lock(s_mutex);
    return s_live;
}

namespace {

// Bits for one pixel. Compressed formats give their average, 4 for DXT1 and 8 for the rest, which
// keeps the size sums in whole numbers. Formats not named count as 16.
uint32_t FormatBits(uint32_t format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_G16R16:
        case D3DFMT_V16U16:
        case D3DFMT_R32F:
        case D3DFMT_INTZ: return 32;
        case D3DFMT_R8G8B8: return 24;
        case D3DFMT_DXT1: return 4;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        case D3DFMT_A8:
        case D3DFMT_L8:
        case D3DFMT_A4L4:
        case D3DFMT_R3G3B2: return 8;
        default: return 16;
    }
}

}  // namespace

namespace {

// Writes the pitch in either case and returns null when there are no pixels. The level works
// directly as an index because D3d9TextureGetSurfaceLevel refuses cubes, leaving face 0 alone.
uint8_t* SurfaceBits(D3d9Surface* surface, uint32_t* pitch) {
    if (surface->texture) {
        *pitch = surface->texture->pitches[surface->level];
        return surface->texture->levels[surface->level].data();
    }
    *pitch = surface->pitch;
    return surface->bytes.empty() ? nullptr : surface->bytes.data();
}

}  // namespace

// Each call makes a new surface that shares the level's pixels, so writing through one shows in
// the texture.
D3dResult D3d9TextureGetSurfaceLevel(D3d9Texture* texture, uint32_t level, D3d9Surface** surface) {
    *surface = nullptr;
    Call call("GetSurfaceLevel", Args({level}));
    if (call.Faulted())
        return call.Result();
    if (level >= texture->desc.levels || texture->desc.cube)
        return call.Done(D3DERR_INVALIDCALL);
    Born();
    // The surface holds the texture, and the texture holds the device, so the surface needs no
    // device reference of its own and leaves created false.
    ++texture->refs;
    auto* made = new D3d9Surface{};
    made->device = texture->device;
    made->desc = {texture->desc.format, std::max<uint32_t>(1, texture->desc.width >> level),
                  std::max<uint32_t>(1, texture->desc.height >> level), 0, texture->desc.pool};
    made->texture = texture;
    made->level = level;
    *surface = made;
    return call.Done(D3D_OK);
}

namespace {

// Copies the state by value, so later changes to the device do not alter a draw already recorded.
D3d9DrawRecord Snapshot(const D3d9Device* device, const char* call, uint32_t type, uint32_t primitiveCount) {
    D3d9DrawRecord r;
    r.call = call;
    r.type = type;
    r.primitiveCount = primitiveCount;
    r.fvf = device->fvf;
    r.declaration = device->decl != nullptr;
    r.vertexShader = device->vertexShader;
    r.pixelShader = device->pixelShader;
    r.streamStride = device->streamStride;
    // One bit for each stage with a texture: stages 0 and 2 give 1 + 4 = 5.
    for (uint32_t i = 0; i < 8; ++i) {
        if (device->bound[i])
            r.textureMask |= 1u << i;
    }
    r.renderStates = device->renderStates;
    r.vsConstants = device->vsConstants;
    r.psConstants = device->psConstants;
    r.samplerStates = device->samplerStates;
    r.stageStates = device->stageStates;
    r.clipPlanes = device->clipPlanes;
    r.viewport = device->viewport;
    r.renderTarget = device->renderTarget;
    return r;
}

// Completes a draw prepared by its caller. Outside a scene the record is dropped and the call is
// invalid; without a configured test the draw succeeds unrecorded.
D3dResult Draw(Call& call, const D3d9Device* device, D3d9DrawRecord record) {
    if (!device->inScene)
        return call.Done(D3DERR_INVALIDCALL);
    {
        // The block ends the lock before Done, which logs under the same mutex and would otherwise
        // deadlock.
        std::lock_guard lock(s_mutex);
        if (s_logging)
            s_draws.push_back(std::move(record));
    }
    return call.Done(D3D_OK);
}

// Ten triangles in a list need 30 vertices, ten joined lines need 11. Other primitive types give
// 0.
uint32_t VertexCount(uint32_t type, uint32_t primitives) {
    switch (type) {
        case D3DPT_LINELIST: return primitives * 2;
        case D3DPT_LINESTRIP: return primitives + 1;
        case D3DPT_TRIANGLELIST: return primitives * 3;
        default: return 0;
    }
}

}  // namespace

D3dResult D3d9DeviceDrawPrimitive(D3d9Device* device, uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    Call call("DrawPrimitive", Args({type, startVertex, primitiveCount}));
    if (call.Faulted())
        return call.Result();
    D3d9DrawRecord r = Snapshot(device, "DrawPrimitive", type, primitiveCount);
    r.start = startVertex;
    r.vertexCount = VertexCount(type, primitiveCount);
    return Draw(call, device, std::move(r));
}

D3dResult D3d9DeviceDrawIndexedPrimitive(D3d9Device* device, uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                         uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) {
    // Logged as strings because the base vertex is signed, and a negative one must show its minus
    // sign.
    Call call("DrawIndexedPrimitive", Args({std::to_string(type), std::to_string(baseVertex), std::to_string(minIndex),
                                            std::to_string(vertexCount), std::to_string(startIndex),
                                            std::to_string(primitiveCount)}));
    if (call.Faulted())
        return call.Result();
    D3d9DrawRecord r = Snapshot(device, "DrawIndexedPrimitive", type, primitiveCount);
    r.baseVertex = baseVertex;
    // For indexed draws start holds the lowest index used, where D3d9DeviceDrawPrimitive stores
    // the first vertex.
    r.start = minIndex;
    r.vertexCount = vertexCount;
    r.startIndex = startIndex;
    return Draw(call, device, std::move(r));
}

D3dResult D3d9DeviceDrawPrimitiveUP(D3d9Device* device, uint32_t type, uint32_t primitiveCount, const void* data,
                                    uint32_t stride) {
    Call call("DrawPrimitiveUP", Args({type, primitiveCount, stride}));
    if (call.Faulted())
        return call.Result();
    D3d9DrawRecord r = Snapshot(device, "DrawPrimitiveUP", type, primitiveCount);
    r.vertexCount = VertexCount(type, primitiveCount);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copied because the data belongs to the caller and may be gone when a test looks. Two
    // triangles with a stride of 20 take 6 * 20 = 120 bytes; a primitive type that VertexCount
    // does not know takes none.
    r.vertices.assign(bytes, bytes + size_t{r.vertexCount} * stride);
    // Replaces the stride of stream 0 from the snapshot, since these vertices do not come from a
    // stream.
    r.streamStride = stride;
    return Draw(call, device, std::move(r));
}

// Hands over the records and leaves the list empty, like the log.
std::vector<D3d9DrawRecord> D3d9StandInTakeDraws() {
    std::lock_guard lock(s_mutex);
    return std::exchange(s_draws, {});
}
