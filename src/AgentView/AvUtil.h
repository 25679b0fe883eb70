// Small helpers of the agent views: reading a model's action points through one scratch
// array that is empty between calls (so the readers are not re-entrant).
#pragma once

#include <cstdint>

struct HandleRec;
using HModel = HandleRec*;

// The first action point with the id; zeros and 0 when the model has none.
int AvGetActionPoint(HModel model, uint32_t id, float out[3]);
// count points of 12 bytes; 0 when the model has fewer.
int AvGetActionPoints(HModel model, uint32_t id, uint32_t count, float* out);
// Frees the scratch array.
void AvUtilShutdown();

template <class T>
class TArray;
using AvRenderList = TArray<HandleRec*>;
// Animates the model into the list, each renderer model appended as a handle of its own.
void AvAnimateInto(HModel model, float seconds, AvRenderList* out);
