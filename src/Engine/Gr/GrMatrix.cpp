/*
 * Builds, combines, inverts and applies 3x4 affine matrices that act on column vectors: the first
 * three columns hold rotation and scale, the fourth the translation. Each matrix also carries
 * flags describing its 3x3 block. Building from rows derives the flags from the values, while
 * products merely merge the flags of their operands. GrMatrixGetMaxScale and
 * GrMatrixInvertOrthogonal rely on the flags instead of examining the block, so code that writes
 * elements directly must update the flags too.
 */
#include "Engine/Gr/GrMatrix.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrMatrixRows.h"

#include <cmath>
#include <cstring>

namespace {

// The fourth element is translation and is left out of the length.
float RowLengthSq(const float* row) {
    return row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
}

// Flags of a block from its off-diagonal terms and its rows' squared lengths.
uint32_t FlagsFromTerms(bool offDiagonal, const float* lengthsSq, uint32_t rows) {
    // Off-diagonal terms are tested exactly by the callers, while lengths have a tolerance of 0.01
    // on the square: a scale of 1.004 (1.008 squared) counts as none, 1.01 (1.0201) as scaled.
    uint32_t flags = offDiagonal ? uint32_t{GR_MATRIX_ROTATION} : 0u;
    bool scaled = false;
    for (uint32_t r = 0; r < rows; ++r)
        scaled = scaled || std::fabs(lengthsSq[r] - 1.0f) > 0.01f;
    // Rows are compared with row 0 only once some row is scaled: squared lengths 4, 4, 9 give both
    // scale flags, 4, 4, 4 only the first.
    if (scaled) {
        flags |= GR_MATRIX_SCALE;
        for (uint32_t r = 1; r < rows; ++r) {
            if (std::fabs(lengthsSq[0] - lengthsSq[r]) > 0.01f)
                flags |= GR_MATRIX_NON_UNIFORM_SCALE;
        }
    }
    return flags;
}

void CopyRows(float out[3][4], const float* row0, const float* row1, const float* row2) {
    for (int c = 0; c < 4; ++c) {
        out[0][c] = row0[c];
        out[1][c] = row1[c];
        out[2][c] = row2[c];
    }
}

}  // namespace

// This object is the output, so it must be neither a nor b; GrMatrixMultiply asserts that.
GrMatrix& GrMatrix::Multiply(const GrMatrix& a, const GrMatrix& b) {
    GrMatrixMultiply(this, a, b);
    return *this;
}

void GrMatrixIdentity(GrMatrix* m) {
    *m = GrMatrix{};
}

uint32_t GrMatrixCalcFlags(const GrMatrix& m) {
    bool off = m.m[0][1] != 0 || m.m[0][2] != 0 || m.m[1][0] != 0 || m.m[1][2] != 0 || m.m[2][0] != 0 ||
               m.m[2][1] != 0;
    float lengths[3] = {RowLengthSq(m.m[0]), RowLengthSq(m.m[1]), RowLengthSq(m.m[2])};
    return FlagsFromTerms(off, lengths, 3);
}

void GrMatrixFromRows(GrMatrix* m, const float row0[4], const float row1[4], const float row2[4]) {
    CopyRows(m->m, row0, row1, row2);
    m->flags = GrMatrixCalcFlags(*m);
}

// Places a 2D transform in the xy plane: the third value of each input row becomes translation,
// and z passes through unchanged.
void GrMatrixFromRows2d(GrMatrix* m, const float a[3], const float b[3]) {
    const float row0[4] = {a[0], a[1], 0, a[2]};
    const float row1[4] = {b[0], b[1], 0, b[2]};
    const float row2[4] = {0, 0, 1, 0};
    CopyRows(m->m, row0, row1, row2);
    // Only the two given rows are judged. A 2D scale of 2 gives 4 and 4 and counts as uniform;
    // GrMatrixCalcFlags would also see the unit z row and call it non-uniform.
    float lengths[2] = {a[0] * a[0] + a[1] * a[1], b[0] * b[0] + b[1] * b[1]};
    m->flags = FlagsFromTerms(a[1] != 0 || b[0] != 0, lengths, 2);
}

void GrMatrixMultiply(GrMatrix* out, const GrMatrix& a, const GrMatrix& b) {
    ASSERT(out != &a && out != &b);
    IGrMatrix::MultiplyRows(out->m, a.m[0], a.m[1], a.m[2], b.m[0], b.m[1], b.m[2]);
    // Merged flags may claim too much: a scale of 2 times a scale of 0.5 is still flagged as
    // scaled. That costs a shortcut but does not hide a property that either operand was flagged
    // with.
    out->flags = a.flags | b.flags;
}

// Bare rows carry no flags, so the caller states them; they are merged without being checked
// against the values.
void GrMatrixRowsMultiply(GrMatrix* out, const float row0[4], const float row1[4], const float row2[4],
                          uint32_t flags, const GrMatrix& m) {
    ASSERT(out != &m);
    IGrMatrix::MultiplyRows(out->m, row0, row1, row2, m.m[0], m.m[1], m.m[2]);
    out->flags = m.flags | flags;
}

void GrMatrixMultiplyRows(GrMatrix* out, const GrMatrix& m, const float row0[4], const float row1[4],
                          const float row2[4], uint32_t flags) {
    ASSERT(out != &m);
    IGrMatrix::MultiplyRows(out->m, m.m[0], m.m[1], m.m[2], row0, row1, row2);
    out->flags = m.flags | flags;
}

// Moves the result after m has been applied, so v is added to the translation as it is. The block
// and its flags do not change, and out may be m.
void GrMatrixPreTranslate(GrMatrix* out, const float v[3], const GrMatrix& m) {
    if (out != &m)
        *out = m;
    for (int r = 0; r < 3; ++r)
        out->m[r][3] = m.m[r][3] + v[r];
}

void GrMatrixPostTranslate(GrMatrix* out, const GrMatrix& m, const float v[3]) {
    if (out != &m)
        *out = m;
    // Here v is applied before m and so goes through its block. With a scale of 2, translation 1
    // and v 1 along x, this gives 3, while GrMatrixPreTranslate gives 2. Each row reads only its
    // own old translation, so working in place is fine.
    for (int r = 0; r < 3; ++r)
        out->m[r][3] = m.m[r][0] * v[0] + m.m[r][1] * v[1] + m.m[r][2] * v[2] + m.m[r][3];
}

void GrMatrixInvert(GrMatrix* m) {
    const float(*a)[4] = m->m;
    float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // A determinant not above 1e-8 zeroes all elements and leaves the flags; the negated test
    // catches NaN as well. The limit is absolute, so a uniform scale of 0.002 (determinant 8e-9)
    // already falls under it.
    if (!(det > 1e-8f)) {
        for (auto& row : m->m)
            row[0] = row[1] = row[2] = row[3] = 0;
        return;
    }
    // The pointer a refers to the matrix being overwritten, so the whole inverse and the old
    // translation are taken into locals before the first store.
    float inv[3][3] = {
        {c00 / det, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det, (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det},
        {c01 / det, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det, (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det},
        {c02 / det, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det, (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det},
    };
    float t[3] = {a[0][3], a[1][3], a[2][3]};
    for (int r = 0; r < 3; ++r) {
        m->m[r][0] = inv[r][0];
        m->m[r][1] = inv[r][1];
        m->m[r][2] = inv[r][2];
        // The inverse must undo the translation after the block is inverted: a scale of 2 with
        // translation 4 gives 0.5 and -2.
        m->m[r][3] = -(inv[r][0] * t[0] + inv[r][1] * t[1] + inv[r][2] * t[2]);
    }
}

void GrMatrixInvertOrthogonal(GrMatrix* m) {
    ASSERTMSG(!(m->flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)),
              "!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))");
    // For perpendicular rows of equal length s, the inverse is the transpose divided by s squared:
    // a scale of 2 becomes 2 / 4 = 0.5. Row 0 stands for all three, which is why non-uniform scale
    // and shear are refused, and it must not be zero.
    float s2 = RowLengthSq(m->m[0]);
    GrMatrix old = *m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m->m[r][c] = old.m[c][r] / s2;
        m->m[r][3] = -(old.m[0][r] * old.m[0][3] + old.m[1][r] * old.m[1][3] + old.m[2][r] * old.m[2][3]) / s2;
    }
}

float GrMatrixGetMaxScale(const GrMatrix& m) {
    // The flags decide how much is measured: no scale returns 1 without reading the block, uniform
    // scale reads one row, and otherwise the longest row wins, so squared lengths 4, 9, 1 give 3.
    if (!(m.flags & GR_MATRIX_SCALE))
        return 1.0f;
    float l0 = RowLengthSq(m.m[0]);
    if (!(m.flags & GR_MATRIX_NON_UNIFORM_SCALE))
        return MathSqrt(l0);
    return MathSqrt(MathMax(l0, MathMax(RowLengthSq(m.m[1]), RowLengthSq(m.m[2]))));
}

void GrMatrixStrip(GrMatrix* m, uint32_t mask) {
    if (mask & GR_STRIP_ROTATION) {
        float diag[3] = {1, 1, 1};
        // When scale is to be kept, the row lengths have to be read before the block is
        // overwritten: rows of length 2, 2, 3 leave a diagonal of 2, 2, 3. Stripping both leaves
        // the identity block.
        if (!(mask & GR_STRIP_SCALE)) {
            for (int r = 0; r < 3; ++r)
                diag[r] = MathSqrt(RowLengthSq(m->m[r]));
        }
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m->m[r][c] = r == c ? diag[r] : 0.0f;
        }
    } else if (mask & GR_STRIP_SCALE) {
        // Scale alone is removed by bringing each row to about unit length, which keeps its
        // direction.
        for (auto& row : m->m) {
            float k = MathFastRecipSqrt(RowLengthSq(row));
            row[0] *= k;
            row[1] *= k;
            row[2] *= k;
        }
    }
    if (mask & GR_STRIP_TRANSLATION)
        m->m[0][3] = m->m[1][3] = m->m[2][3] = 0;
    if (mask & GR_STRIP_SCALE)
        m->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (mask & GR_STRIP_ROTATION)
        m->flags &= ~GR_MATRIX_ROTATION;
}

namespace {

// A coordinate kept to a register of its own. Callers store and read points one float at a
// time; a paired 8-byte load or store of two coordinates (which the vectoriser otherwise
// makes) does not forward to or from such single-float accesses, and each one then waits
// until the memory is written.
inline float Alone(float v) {
#if defined(__x86_64__)
    // The empty statement emits no instruction, but its in-out SSE operand makes the compiler
    // treat the value as changed, so it cannot be merged with its neighbours. Other targets just
    // return v.
    __asm__("" : "+x"(v));
#endif
    return v;
}

inline float LoadAlone(const float* p) {
    return Alone(*p);
}

}  // namespace

// The three rows are worked out before any is stored: out may alias the matrix as far as
// the compiler knows, and storing row by row made each row wait for the one before.
void GrMatrixTransformPoint(float out[3], const GrMatrix& m, const float p[3]) {
    // All three coordinates are read before anything is written, so out may be the same array as
    // p.
    const float x = LoadAlone(p), y = LoadAlone(p + 1), z = LoadAlone(p + 2);
    const float r0 = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3];
    const float r1 = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3];
    const float r2 = m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3];
    out[0] = Alone(r0);
    out[1] = Alone(r1);
    out[2] = Alone(r2);
}

void GrMatrixTransformVector(float out[3], const GrMatrix& m, const float v[3]) {
    const float x = LoadAlone(v), y = LoadAlone(v + 1), z = LoadAlone(v + 2);
    // Translation is left out, as a direction has no position. The result is not normalised and
    // takes on any scale in m.
    const float r0 = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z;
    const float r1 = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z;
    const float r2 = m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z;
    out[0] = Alone(r0);
    out[1] = Alone(r1);
    out[2] = Alone(r2);
}

void GrMatrixLookAt(GrMatrix* out, const float origin[3], const float direction[3], const float up[3]) {
    Coord3f d = {direction[0], direction[1], direction[2]};
    // Side is up cross direction, and the true up is direction cross side. Direction is used as
    // given, so it should have unit length, and it must not be parallel to up, which would make
    // side zero. Direction +z with up +y gives side +x and an identity block.
    Coord3f s = {up[1] * d.z - up[2] * d.y, up[2] * d.x - up[0] * d.z, up[0] * d.y - up[1] * d.x};
    MathVec3NormalizeInPlace(&s);
    Coord3f u = {d.y * s.z - d.z * s.y, d.z * s.x - d.x * s.z, d.x * s.y - d.y * s.x};
    MathVec3NormalizeInPlace(&u);
    const Coord3f rows[3] = {s, u, d};
    for (int r = 0; r < 3; ++r) {
        out->m[r][0] = rows[r].x;
        out->m[r][1] = rows[r].y;
        out->m[r][2] = rows[r].z;
        // Takes the origin to zero: with the identity block and an origin of z = -5, the z
        // translation is 5.
        out->m[r][3] = -(rows[r].x * origin[0] + rows[r].y * origin[1] + rows[r].z * origin[2]);
    }
    out->flags = GrMatrixCalcFlags(*out);
}
