// The stage packer: turns a layered fixed-function material (layers, each a texture
// operation with layer flags) into passes of texture stages that fit the stage limits a
// back end gives per pass. The material builder calls it once per pass. Impossible layer
// stacks are fatal, except where the layers come from downloaded material files: there the
// caller asks for a refusal instead.
#pragma once

#include "Engine/Gr/GrMatFlags.h"

#include <cstdint>

// Whether an operation is one of the load operations (0, 1, 2).
bool CheckLoadOp(uint32_t op);

// Packs the layers from the first and writes the stages and end record of one pass.
// stageCounts[p] holds the stages available in pass p for every p up to pass (earlier
// entries as earlier calls returned them); on return stageCounts[pass] is what the pass
// uses. *last is 1 when the pass consumes the last layer. Each record gets colorOp,
// alphaOp, flags, texLayer and texArray (-1); the caller fills the rest. False when the
// layers end before the pass, or (soft only) when the layers cannot be packed.
bool GrStageBuildPass(uint32_t layerCount, const uint32_t* ops, const uint32_t* layerFlags, uint32_t pass,
                      uint32_t* stageCounts, GrMatStage* stages, uint32_t* last, bool soft = false);
