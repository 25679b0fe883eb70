// The debug display a map owner asks of a model: an effect number 0..10 naming the debug
// model drawn over it (0 none). The number is kept with the model; the debug models
// themselves are not drawn yet.
#pragma once

#include <cstdint>

struct HandleRec;
using HModel = HandleRec*;

// Replaces the model's debug display (fatal above 10).
void ModelSetDebugEffect(HModel model, uint32_t effect);
// The debug display last set (0 none).
uint32_t ModelGetDebugEffect(HModel model);
