// Built-in shader programs and material files of the ground-cover sprite clusters, generated
// by tools/make-model-shaders from our own shader-model sources.
#pragma once

#include <cstdint>

enum : uint32_t {
    ZN_SHADER_CLUSTER_VS = 0,          // vertex program: sway and light-texture coordinates
    ZN_SHADER_CLUSTER_PS,              // pixel program of plain sprites
    ZN_SHADER_CLUSTER_FLAGGED_PS,      // pixel program of flagged sprites
    ZN_SHADER_CLUSTER_MAT0,            // material files for devices without those programs,
    ZN_SHADER_CLUSTER_MAT1,            // per map material variant
    ZN_SHADER_CLUSTER_FLAGGED_MAT0,
    ZN_SHADER_CLUSTER_FLAGGED_MAT1,
    ZN_SHADERS,
};

struct ZnShaderBlob {
    const uint8_t* data;
    uint32_t size;
};

// The bytes of one built-in program or material file.
ZnShaderBlob ZnShaderGet(uint32_t id);
// The constant names a built-in program declares, in register order.
const char* const* ZnShaderGetConstants(uint32_t id, uint32_t* count);
