// Model limits shared by the constant tables and the model module.
#pragma once

#include <cstdint>

// Blit texture slots of a composite model.
inline constexpr uint32_t MODEL_NUM_TEX_BLITIDS = 6;
