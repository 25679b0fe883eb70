// Affine placements of the renderer: a 3 x 4 matrix of floats (rows of a column-vector
// transform, column 3 the translation, implied fourth row 0 0 0 1) and a flags word that
// says which kinds of terms it holds, so callers can take cheaper paths (translation-only
// and scale-only texture transforms, the orthogonal inverse). A x B applies B first.
// All arithmetic is single precision; square roots are the table approximations of
// RtlMath.h. Outputs may not alias inputs unless a function says so. Nothing allocates.
#pragma once

#include <cstdint>

enum : uint32_t {
    GR_MATRIX_ROTATION = 0x1,           // an off-diagonal term of the 3 x 3 block is not 0
    GR_MATRIX_SCALE = 0x2,              // a row's squared length differs from 1 by more than 0.01
    GR_MATRIX_NON_UNIFORM_SCALE = 0x4,  // the rows' squared lengths differ (always with 0x2)
    GR_MATRIX_SHEAR = 0x8,              // only set through the flags a caller passes to a row product
    GR_MATRIX_ORTHO = 0x10,             // an orthographic projection (third row is depth, w = 1)
};

// Parts GrMatrixStrip removes.
enum : uint32_t {
    GR_STRIP_TRANSLATION = 0x1,
    GR_STRIP_ROTATION = 0x2,
    GR_STRIP_SCALE = 0x4,
};

struct GrMatrix {
    float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};  // starts as the identity
    uint32_t flags = 0;

    // Stores a x b here and returns this record (the second form of GrMatrixMultiply).
    GrMatrix& Multiply(const GrMatrix& a, const GrMatrix& b);
};
static_assert(sizeof(GrMatrix) == 13 * 4);

// Identity, flags 0.
void GrMatrixIdentity(GrMatrix* m);
// The three rows of four floats as given, flags computed from them.
void GrMatrixFromRows(GrMatrix* m, const float row0[4], const float row1[4], const float row2[4]);
// A 2D transform: rows (a0, a1, 0, a2), (b0, b1, 0, b2), (0, 0, 1, 0), flags from the 2 x 2 block.
void GrMatrixFromRows2d(GrMatrix* m, const float a[3], const float b[3]);
// The flags GrMatrixFromRows gives a 3 x 3 block.
uint32_t GrMatrixCalcFlags(const GrMatrix& m);
// out = a x b, flags a.flags | b.flags.
void GrMatrixMultiply(GrMatrix* out, const GrMatrix& a, const GrMatrix& b);
// out = R x m, R the matrix of the rows; flags m.flags | flags.
void GrMatrixRowsMultiply(GrMatrix* out, const float row0[4], const float row1[4], const float row2[4],
                          uint32_t flags, const GrMatrix& m);
// out = m x R; flags m.flags | flags.
void GrMatrixMultiplyRows(GrMatrix* out, const GrMatrix& m, const float row0[4], const float row1[4],
                          const float row2[4], uint32_t flags);
// out = T(v) x m: v added to m's translation (out may be m).
void GrMatrixPreTranslate(GrMatrix* out, const float v[3], const GrMatrix& m);
// out = m x T(v): the translation becomes m's block times v plus m's translation (out may be m).
void GrMatrixPostTranslate(GrMatrix* out, const GrMatrix& m, const float v[3]);
// General inverse in place; a determinant at or below 1e-8 gives all twelve elements 0.
// The flags stay.
void GrMatrixInvert(GrMatrix* m);
// Inverse of a rotation with uniform scale, in place (fatal with non-uniform scale or shear).
void GrMatrixInvertOrthogonal(GrMatrix* m);
// The largest row length: 1 without GR_MATRIX_SCALE.
float GrMatrixGetMaxScale(const GrMatrix& m);
// Removes translation, rotation and/or scale (GR_STRIP_*) in place, clearing their flags.
void GrMatrixStrip(GrMatrix* m, uint32_t mask);
// (x, y, z) -> m (x, y, z, 1), and the 3 x 3 block alone for vectors (out may be p).
void GrMatrixTransformPoint(float out[3], const GrMatrix& m, const float p[3]);
void GrMatrixTransformVector(float out[3], const GrMatrix& m, const float v[3]);
// The frame of an eye looking along direction: rows normalise(up x direction),
// normalise(direction x row 0) and direction itself, each with translation -(origin . row).
void GrMatrixLookAt(GrMatrix* out, const float origin[3], const float direction[3], const float up[3]);
