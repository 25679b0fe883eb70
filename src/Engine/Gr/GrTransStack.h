// The transform stacks' state, shared by GrTrans.cpp and the stack operations that GrTrans.h
// defines inline (push, pop, the current matrix and the row product run for every placed
// object, where a call would cost as much as the work). Only the transform module writes it.
#pragma once

#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

namespace IGrTrans {

constexpr uint32_t PUSH_COUNT = 30;
constexpr uint32_t MATRIX_COUNT = 96;
// The stack that mirrors the projection with its inverse, after the five transforms.
constexpr uint32_t INVERSE_PROJECTION = 5;

struct GrTransStack {
    uint32_t pushLevels[PUSH_COUNT] = {};  // entry k: the matrix index saved by the push to depth k
    uint32_t m_pushIndex = 0;
    GrMatrix matrices[MATRIX_COUNT];
    uint32_t m_matrixIndex = 0;  // the current matrix
};

extern GrTransStack g_stacks[INVERSE_PROJECTION + 1];

// The rest of a push, a pop or a product on the projection or the view: the inverse
// projection follows and the frustum snapshot is released.
void CameraPushed(uint32_t transform);
void CameraPopped(uint32_t transform, uint32_t count);
void CameraMultiply(uint32_t transform, const float row0[4], const float row1[4], const float row2[4]);

}  // namespace IGrTrans
