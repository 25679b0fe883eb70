// The camera the models take their level of detail from, and the material switch of
// renders that cannot wait for materials to stream in. Minimal body until the model view
// stack lands: the values are kept and read by nothing.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

// The LOD view: the screen-centre ray's direction and the eye.
void ModelViewSet(const Coord3f& direction, const Coord3f& eye);
// Nonzero: new materials are built at once instead of over later frames.
void ModelSetInstantMaterials(uint32_t instant);
