// The process-wide binding to Direct3D 9 and DXGI, shared by every device context and by
// the commands that answer without a device, and the fatal check of device calls.
#include "Engine/Gr/Dx9/Dx9Int.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct Binding {
    D3d9Object* d3d = nullptr;
    D3d9Module* d3d9 = nullptr;
    DxgiFactory* factory = nullptr;
    D3d9Module* dxgi = nullptr;
    bool dxgiFailed = false;
    uint32_t refCount = 0;
};
Binding s_bind;

void Unload() {
    Dx9EnumFree();
    if (s_bind.d3d)
        D3d9Release(s_bind.d3d);
    D3d9FreeLibrary(s_bind.d3d9);
    if (s_bind.factory)
        DxgiFactoryRelease(s_bind.factory);
    D3d9FreeLibrary(s_bind.dxgi);
    s_bind = {};
}

void UnloadAtExit() {
    if (s_bind.d3d9)
        Unload();
}

}  // namespace

bool Dx9Load() {
    try {
        if (!s_bind.d3d9) {
            s_bind.d3d9 = D3d9LoadLibrary("d3d9.dll");
            if (!s_bind.d3d9)
                return false;
            static const bool s_atExit = std::atexit(UnloadAtExit) == 0;
            (void)s_atExit;
        }
        if (!s_bind.d3d) {
            s_bind.d3d = D3d9Direct3DCreate9(s_bind.d3d9, D3D_SDK_VERSION);
            if (!s_bind.d3d)
                return false;
            // DXGI only tells the adapters' memory: without it enumeration falls back.
            if (!s_bind.dxgi && !s_bind.dxgiFailed) {
                s_bind.dxgi = D3d9LoadLibrary("dxgi.dll");
                s_bind.dxgiFailed = !s_bind.dxgi;
            }
            if (s_bind.dxgi && D3dFailed(D3d9CreateDxgiFactory(s_bind.dxgi, &s_bind.factory))) {
                s_bind.dxgiFailed = true;
                s_bind.factory = nullptr;
            }
        }
        Dx9EnumAdapters(s_bind.d3d, s_bind.factory);
        return true;
    } catch (...) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Direct3D9 initialization exception caught");
        // What the runtime left behind cannot be trusted to release.
        s_bind.d3d = nullptr;
        s_bind.d3d9 = nullptr;
        return false;
    }
}

D3d9Object* Dx9BindGet() {
    if (!s_bind.d3d && !Dx9Load())
        return nullptr;
    return s_bind.d3d;
}

bool Dx9BindAddRef() {
    if (!Dx9BindGet())
        return false;
    ++s_bind.refCount;
    return true;
}

void Dx9BindRelease() {
    ASSERTMSG(s_bind.refCount, "m_refCount");
    if (--s_bind.refCount == 0)
        Unload();
}

void Dx9CheckFailed(D3dResult result, const char* file, int line) {
    char text[64];
    std::snprintf(text, sizeof(text), "!FAILED(result), result = 0x%x", static_cast<uint32_t>(result));
    ErrAssertFail(text, file, line);
}
