// The composite module's entry points that the composite textures call.
#pragma once

#include <cstdint>

// The geometry file of a composite item as the controlled player wears it; 0 when none.
uint32_t CpsGetItemGeometry(uint32_t compositeId);
