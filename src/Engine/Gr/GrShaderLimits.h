// The sizes of the material shaders' managed state tables, shared by both devices: a
// compiled shader's state blocks index them the same way on either.
#pragma once

#include <cstdint>

inline constexpr uint32_t SHADER_RS_COUNT = 64;
inline constexpr uint32_t SHADER_SAMPLER_STATE_COUNT = 32;
inline constexpr uint32_t SHADER_TSS_COUNT = 32;
inline constexpr uint32_t SHADER_MAX_STAGES = 7;
