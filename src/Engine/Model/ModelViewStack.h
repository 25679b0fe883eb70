// Model placement and the model view stack. Owners place their models (position, facing,
// uniform scale); the view stack holds the camera that billboards, the level of detail and
// impostors take their eye and billboard rotation from. A caller drawing models with
// another camera (an interface 3D view, an impostor render) pushes a view, sets it, draws
// and pops back to the world view.
// Policies: interactive thread only. Facing vectors off unit length are logged; the stack
// starts with a neutral camera at the origin looking along (0, 1, 0) and holds at most
// nine views; misuse (scale out of range, a tenth view, popping the last) is fatal.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

struct HandleRec;
using HModel = HandleRec*;

// Stack depth that is never reached.
inline constexpr uint32_t MODEL_VIEW_ABUSE = 10;

struct ModelView {
    Coord3f eye;
    float billboard[3][4];          // turns local axes to face the camera
    float verticalBillboard[3][4];  // rotation about the vertical axis only
};

// Full placement; a facing vector off unit length puts back the default orientation. 0.
uint32_t ModelSetPosition(HModel model, const Coord3f& position, const Coord3f& forward, const Coord3f& up);
// Placement with the default up vector; forward is used even when off unit length.
void ModelSetPositionForward(HModel model, const Coord3f& position, const Coord3f& forward);
// Placement by translation alone.
void ModelSetPositionOnly(HModel model, const Coord3f& position);
// Uniform scale, 0 < scale < 10000.
void ModelSetScale(HModel model, float scale);
float ModelGetScale(HModel model);

// The current view from the screen-centre ray's direction and the eye.
void ModelViewSet(const Coord3f& direction, const Coord3f& eye);
// Pushes a copy of the current view.
void ModelViewPush();
// Back to the view below.
void ModelViewPop();
// The current view.
const ModelView& ModelViewGet();
// Views on the stack.
uint32_t ModelViewCount();
// Nonzero: new materials are built at once instead of over later frames.
void ModelSetInstantMaterials(uint32_t instant);
