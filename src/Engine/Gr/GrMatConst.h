// Named shader constants: every name gets a stable index (from 0, in creation order) and a
// register count, so material programs and device code address constants by index
// (GrDeviceSetConstant). Back ends translate through callback slots 24 and 25. Renderer
// thread only; the registry never fails.
#pragma once

#include <cstdint>

// The index of a constant, created on first use. A known name asked with another register
// count logs "Constant %s already specified as %u registers not %u." and keeps the smaller.
uint32_t GrMatConstRegisterCount(const char* name, uint32_t registerCount);
// GrMatConstRegisterCount(name, 1).
uint32_t GrMatConstRegister(const char* name);
// The name of an index; "" when no name has it.
const char* IGrMatConstGetName(uint32_t index);
