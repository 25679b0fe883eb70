// Model effects: the shader variant every model's materials are built for (1 on maps of
// high detail, else 0). Minimal body until the model effects land: the variant is kept.
#pragma once

#include <cstdint>

// Selects the shader variant (0 or 1) for materials built from now on.
void ModelSetShaderVariant(uint32_t value);
// The current shader variant.
uint32_t ModelGetShaderVariant();
