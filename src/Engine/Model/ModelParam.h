// Per-model values that the character composites set: keyed values the model keeps for
// its owner, the material parameter vectors as floats, and the 4 x 4 default texture.
// Interactive thread only; a null or stale model handle is fatal.
#pragma once

#include <cstdint>

struct HandleRec;
using HModel = HandleRec*;
using HGrTexture = HandleRec*;

// Stores value under key on the model (replacing an earlier one).
void ModelSetKeyedValue(HModel model, uint32_t key, uint32_t value);
// The value stored under key; defaultValue when none is.
uint32_t ModelGetKeyedValue(HModel model, uint32_t key, uint32_t defaultValue);
// Material parameter vector index (0..3; 3 the part colour) from four floats.
void ModelSetParam(HModel model, uint32_t index, const float values[4]);
// A white 4 x 4 texture.
HGrTexture ModelCreateDefaultTexture(uint32_t flags);
