// The lit footprint material file (made by tools/make-model-shaders): texture 0 is the print.
#pragma once

#include <cstdint>

extern const uint32_t AV_FOOTPRINT_MATERIAL_BYTES;
extern const uint8_t AV_FOOTPRINT_MATERIAL[];
