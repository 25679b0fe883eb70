// Shared between the transform stacks and the frustum snapshots.
#pragma once

#include "Engine/Gr/GrMatrix.h"

// The inverse-projection stack's current matrix.
const GrMatrix* IGrTransGetInverseProjection();
// The projection or view changed: the current snapshot is released.
void IGrTransFrustumInvalidate();
// out = view^-1 p for a view without non-uniform scale: the transposed block applied to
// p - translation (vectors: p alone), divided by the squared length of column 0 when scaled.
void IGrTransInverseRigidPoint(float out[3], const GrMatrix& view, const float p[3], bool point);
