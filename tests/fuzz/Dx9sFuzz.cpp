// libFuzzer target for material shader data: arbitrary bytes as a "DX9S" chunk through
// the validation and, when it accepts them, through every shader record's resolution and
// hash. Nothing may read outside the bytes nor trip an assertion.
#include "Engine/Gr/Dx9/DxShared.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
    return 0;
}
