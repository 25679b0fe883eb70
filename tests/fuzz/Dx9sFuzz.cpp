// libFuzzer target for material shader data: arbitrary bytes as a "DX9S" chunk through
// the validation and, when it accepts them, through every shader record's resolution and
// hash, then as a binary material on the Direct3D 9 stand-in device: made, every pass
// applied and its vertex program bound, released. Nothing may read outside the bytes nor
// trip an assertion.
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrFvf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const std::vector<uint8_t>* s_chunk;
const uint32_t kLayerMap[4] = {0, 1, 2, 3};

bool IsBinary(uint32_t) { return true; }
const void* BinaryChunk(uint32_t, uint32_t, uint32_t* flags, uint32_t* targets, uint32_t* count,
                        const uint32_t** map) {
    *flags = 0;
    *targets = 0;
    *count = 4;
    *map = kLayerMap;
    return s_chunk->data();
}
// The stage material the refused chunks fall back on has no passes.
bool NoPasses(uint32_t, uint32_t, uint32_t*, void*, uint32_t*, uint32_t*, uint32_t*) { return false; }
uint32_t ConstantIndex(const char*, uint32_t) { return 0; }

// A context on a stand-in device whose adapter runs every shader version, made once.
Dx9Context* Context() {
    static Dx9Context* context = [] {
        static GrDdiCallbacks callbacks{};
        callbacks.IGrMatIsBinary = IsBinary;
        callbacks.IGrMatGetBinaryChunk = BinaryChunk;
        callbacks.IGrMatGetPassData = NoPasses;
        callbacks.GrMatConstRegisterCount = ConstantIndex;
        DdiCmdCreateDevice create{};
        create.hdr.size = sizeof(create);
        create.hdr.cmd = DDI_CMD_CREATE_DEVICE;
        create.callbacks = &callbacks;
        Dx9DdiEntry(0, sizeof(create), &create);
        Dx9Context* made = Dx9DdiGetContext(0);
        D3d9StandInConfig config;
        config.d3d9 = true;
        config.adapters.resize(1);
        D3d9StandInConfigure(config);
        Dx9BindAddRef();
        D3dPresentParameters params{};
        D3d9CreateDevice(Dx9BindGet(), 0, D3DDEVTYPE_HAL, 1, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                         &made->device);
        made->adapterInfo.pixelShaderVersion = 0xFFFF0300;
        made->adapterInfo.vertexShaderVersion = 0xFFFE0300;
        made->adapterInfo.maxTextureStages = 4;
        made->hazeEnabled = 1;
        Dx9StateReset(made);
        return made;
    }();
    return context;
}

void DrawEveryPass(const std::vector<uint8_t>& chunk) {
    s_chunk = &chunk;
    Dx9Context* context = Context();
    for (uint32_t quality = 1; quality <= 3; ++quality) {
        context->shaderQuality = quality;
        Dx9Shader* shader = Dx9ShaderGetOrCreate(context, 1);
        for (uint32_t pass = 0; pass < shader->PassCount(); ++pass) {
            Dx9PassInfo info{};
            uint32_t last = 0;
            Dx9ShaderApplyPass(context, 1, pass, &info, &last);
            Dx9ShaderBindVertexProgram(context, 1, 0, pass, Dx9FvfFromGr(GR_FVF_POSITION | GR_FVF_NORMAL |
                                                                        GR_FVF_TEXCOORDS(2)),
                                       1, 1, nullptr, 0);
        }
        Dx9ShaderRelease(context, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so any read past it is caught.
    std::vector<uint8_t> chunk(data, data + size);
    if (size >= 8)
        memcpy(chunk.data(), "DX9S", 4);  // let most inputs reach the deeper checks
    auto bytes = static_cast<uint32_t>(size);
    if (!Dx9ShaderDataValidate(chunk.data(), bytes))
        return 0;
    uint32_t shaders;
    memcpy(&shaders, chunk.data() + 0x10, 4);
    for (uint32_t i = 0; i < shaders; ++i) {
        DxShaderRecord record = Dx9ShaderDataGetShader(chunk.data(), i);
        DxShaderEntry entry;
        DxShaderEntryInit(&entry, record);
        if (!DxShaderEntryEqual(entry, record) || entry.hash != Dx9ShaderCacheHash(record))
            __builtin_trap();
        DxShaderEntryDestroy(&entry);
    }
    // The material reads the size word: it must describe exactly these bytes.
    const uint32_t payload = bytes - 8;
    memcpy(chunk.data() + 4, &payload, 4);
    if (Dx9ShaderDataValidate(chunk.data(), bytes))
        DrawEveryPass(chunk);
    return 0;
}
