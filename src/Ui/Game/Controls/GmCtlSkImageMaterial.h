// The skill image's material files (made by tools/make-model-shaders): texture 0 the icon,
// texture 1 the frame cells; the desaturated one takes a third, the fallback shade. Both
// are tinted by the model colour.
#pragma once

#include <cstdint>

extern const uint32_t GM_CTL_SKILL_IMAGE_MATERIAL_BYTES;
extern const uint8_t GM_CTL_SKILL_IMAGE_MATERIAL[];
extern const uint32_t GM_CTL_SKILL_IMAGE_DESATURATED_MATERIAL_BYTES;
extern const uint8_t GM_CTL_SKILL_IMAGE_DESATURATED_MATERIAL[];
